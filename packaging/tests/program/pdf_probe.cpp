// Reads the PDF named by its argument through the document reader, as kovad
// and its helper programs do, and prints its text, then on a line of its
// own the file of the PDF module the process loaded. Exit status 1 when the
// PDF cannot be read, 2 on a wrong call.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kova/integrations/documents.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto text = kova::integrations::documents::extract(bytes, "pdf");
  if (!text) return 1;
  std::fwrite(text->text.data(), 1, text->text.size(), stdout);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find('/');
    if (at != std::string::npos && line.find("libkova_pdf_text.so") != std::string::npos) {
      std::printf("\nmodule: %s\n", line.substr(at).c_str());
      break;
    }
  }
  return 0;
}

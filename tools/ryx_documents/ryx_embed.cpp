// kova_ryx_embed <out-dir> <wire-contract.json> <catalog.json> <slots.json>
//
// Writes four sources into <out-dir> that give the routing documents' bytes
// and the catalog digest (the functions of embedded_documents.h). A document
// that cannot be read, or that is not UTF-8 ending in one LF, fails the
// build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "embed.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/utf8.h"

namespace {

// Besides valid UTF-8, the text must close with "}" or "]" directly before its final LF. Endings
// such as "}\r\n" or "}\n\n" are refused, as is an empty file. `out` may already be filled when
// this returns false.
bool read_document(const char* path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Stream buffer iterators skip no whitespace, so the bytes stay exactly as in the file.
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad() && kova::base::utf8::is_valid(out) &&
         (out.ends_with("}\n") || out.ends_with("]\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kova_ryx_embed <out-dir> <contract> <catalog> <slots>\n");
    // A wrong argument count gives status 2, and a failed read or write gives 1.
    return 2;
  }
  const std::string dir = argv[1];
  std::string contract;
  std::string catalog;
  std::string slots;
  // The three documents are read and checked before the first write, so a bad one leaves the
  // output folder untouched.
  for (const auto& [path, out] : {std::pair<const char*, std::string*>{argv[2], &contract},
                                  {argv[3], &catalog},
                                  {argv[4], &slots}}) {
    if (!read_document(path, *out)) {
      std::fprintf(stderr, "kova_ryx_embed: %s is not a routing document\n", path);
      return 1;
    }
  }
  // Hashes the same string that is embedded as action_catalog() below, including its final LF. Any
  // change to the catalog's bytes, even in whitespace, changes the digest.
  const std::string digest = kova::base::hex_encode(kova::base::sha256(catalog));
  constexpr std::string_view kInclude = "embedded_documents.h";
  // Writing stops at the first failure, and sources written before it remain in the folder.
  const bool written =
      kova_tools::write_embedded(dir + "/ryx_wire_contract.cpp", kInclude,
                                 "std::string_view kova::llama::ryx::embedded::wire_contract()",
                                 contract) &&
      kova_tools::write_embedded(dir + "/ryx_action_catalog.cpp", kInclude,
                                 "std::string_view kova::llama::ryx::embedded::action_catalog()",
                                 catalog) &&
      kova_tools::write_embedded(dir + "/ryx_slot_map.cpp", kInclude,
                                 "std::string_view kova::llama::ryx::embedded::slot_map()",
                                 slots) &&
      kova_tools::write_embedded(dir + "/ryx_catalog_sha256.cpp", kInclude,
                                 "std::string_view kova::llama::ryx::embedded::catalog_sha256()",
                                 digest);
  if (!written) {
    std::fprintf(stderr, "kova_ryx_embed: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

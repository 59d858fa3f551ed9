// The report font's bytes, taken into the program when it is built.
#include <cstddef>
#include <string_view>

#include "kova/os/content/report.h"

#ifndef KOVA_REPORT_FONT_FILE
#error "KOVA_REPORT_FONT_FILE names the TrueType file the reports embed"
#endif

// NOLINTBEGIN
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl kova_report_font_begin\n"
    ".hidden kova_report_font_begin\n"
    "kova_report_font_begin:\n"
    ".incbin \"" KOVA_REPORT_FONT_FILE
    "\"\n"
    ".globl kova_report_font_end\n"
    ".hidden kova_report_font_end\n"
    "kova_report_font_end:\n"
    ".popsection\n");
// The two names are labels in the assembly above, declared as arrays so that each name yields its
// address; C linkage keeps them unmangled and so equal to the labels.
extern "C" const char kova_report_font_begin[];
extern "C" const char kova_report_font_end[];
// NOLINTEND

namespace kova::os::content::report {

// The view borrows bytes that live as long as the program. Its length is the distance between the
// labels, and no terminating zero is added.
std::string_view embedded_font() noexcept {
  return {kova_report_font_begin,
          static_cast<std::size_t>(kova_report_font_end - kova_report_font_begin)};
}

}  // namespace kova::os::content::report

#include "kova/base/random.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kova::base {
namespace {

// From here on this process's getrandom fails with `error`; every other
// call goes through.
bool break_getrandom(int error) {
  std::array<sock_filter, 4> program = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  const sock_fprog filter{.len = static_cast<unsigned short>(program.size()),
                          .filter = program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Fills a few bytes from a source that fails with `error`.
void fill_from_broken_source(int error) {
  if (!break_getrandom(error)) std::abort();
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
}

// The stop names what the entropy source answered, so that a log tells a
// missing system call from a sandbox's refusal.
TEST(RandomDeathTest, AFailingEntropySourceStopsTheProcessWithItsErrorText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"no such system call", ENOSYS, "Function not implemented"},
      {"refused", EPERM, "Operation not permitted"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(fill_from_broken_source(c.error), std::string("entropy source failed: ") + c.text)
        << c.name;
  }
}

}  // namespace
}  // namespace kova::base

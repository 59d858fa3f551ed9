#include "unwound_frames.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOVA_JSON_SWEEPS_FAKE_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVA_JSON_SWEEPS_FAKE_STACK 1
#endif
#endif

#if defined(KOVA_JSON_SWEEPS_FAKE_STACK)
#include <sanitizer/asan_interface.h>
#endif

namespace kova::json::detail {

#if defined(KOVA_JSON_SWEEPS_FAKE_STACK)

// With detection of stack use after return on, the sanitizer keeps frames
// that hold addressed locals on a fake stack, a fixed number of frames per
// size class. A frame an exception unwinds stays taken until a sweep, which
// runs as the next frame is taken after a throw and frees only the frames
// below that one. After a refusal that next frame is taken by a destructor
// while the exception unwinds, deep in the read, so the read's outer frames
// between it and the entry point that caught (the decode of a large record
// holds the record itself) stay taken. Later sweeps run as deep or deeper,
// so those frames are never freed: their class fills up, and from then on
// every frame of that class searches the whole class before it falls back
// to the real stack. Every 64th refusal on a thread sweeps from the entry
// point instead, which frees every frame the refusals left; one more sweep
// in 64 refusals costs far less than a full class.
namespace {

constexpr unsigned kRefusalsPerSweep = 64;

// Takes a frame on the fake stack (its local's address escapes), so that the
// sweep asked for runs here, above the refused reads' frames.
[[gnu::noinline]] void take_fake_frame() noexcept {
  char local = 0;
  asm volatile("" : : "r"(&local) : "memory");
}

}  // namespace

void after_refused_read() noexcept {
  thread_local unsigned refusals = 0;
  if (++refusals % kRefusalsPerSweep != 0) return;
  __asan_handle_no_return();
  take_fake_frame();
}

#else

void after_refused_read() noexcept {}

#endif

}  // namespace kova::json::detail

// What an entry point does after a read it ran was refused: under the
// address sanitizer, gives back now and then the fake-stack frames that the
// refusals' exceptions unwound (unwound_frames.cpp says why).
#pragma once

namespace kova::json::detail {

// REQUIRES: called by an entry point after its read was refused, from a
// frame above every frame of that read. Does nothing outside the address
// sanitizer.
void after_refused_read() noexcept;

}  // namespace kova::json::detail

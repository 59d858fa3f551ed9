/*
 * Asking for the microphone is checked over a table of scripted permission states, with and
 * without a usage text, by the answer given and the number of requests made.
 */
#include "native_glue.h"

#include <gtest/gtest.h>

#include "voice_test_support.h"

namespace native_glue_test {

using kova::node_host::NativePermission;
using kova::node_host::testing::ScriptedMicrophone;
using kova::os::PermissionState;
namespace nh = kova::node_host;

TEST(NativeGlue, TheMicrophoneIsAskedForOnlyWhenUndecidedAndDeclared) {
  // The two sources stand for a program that declares why it uses the microphone and one that does
  // not: the second returns an empty optional.
  const kova::os::UsageSource declared = [](std::string_view) {
    return std::optional<std::string>("Кова слушает голосовые запросы.");
  };
  const kova::os::UsageSource missing = [](std::string_view) {
    return std::optional<std::string>();
  };
  struct Case {
    const char* name;
    std::deque<PermissionState> microphone;
    bool declared;
    NativePermission answer;
    int requests;
  };
  // The missing text matters just for an undecided microphone, which gives Undeclared and no
  // request. A granted or denied one keeps its own answer without the text.
  const Case cases[] = {
      {"granted, undeclared", {PermissionState::Granted}, false, NativePermission::Granted, 0},
      {"denied, undeclared", {PermissionState::Denied}, false, NativePermission::Denied, 0},
      {"restricted", {PermissionState::Restricted}, true, NativePermission::Restricted, 0},
      {"no device", {PermissionState::Unavailable}, true, NativePermission::Unavailable, 0},
      {"undecided, undeclared",
       {PermissionState::NotDetermined},
       false,
       NativePermission::Undeclared,
       0},
      {"undecided, then granted",
       {PermissionState::NotDetermined, PermissionState::Granted},
       true,
       NativePermission::Granted,
       1},
  };
  for (const Case& c : cases) {
    // A fresh probe for each row, so requests counts that row alone.
    ScriptedMicrophone probe(c.microphone);
    EXPECT_EQ(nh::microphone_request_access(probe, c.declared ? declared : missing), c.answer)
        << c.name;
    EXPECT_EQ(probe.requests.load(), c.requests) << c.name;
  }
}

}  // namespace native_glue_test

// The special members and equality of the social screens' steps, compiled
// here once instead of in every file that copies, moves or compares one.
#include "kova/place_social/social_action.h"

namespace kova::place_social {

KOVA_COMPILED_VARIANT_MEMBERS(SocialAction)

}  // namespace kova::place_social

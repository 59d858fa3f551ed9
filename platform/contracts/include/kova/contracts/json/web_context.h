// JSON forms of the web's value texts: each is a JSON string read through its
// rule, a refusal carrying its code ("web.link.not_canonical",
// "web.query.invalid"). Records of any domain hold them as fields.
#pragma once

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/web_context.h"
#include "kova/json/codecs.h"

namespace kova::json {

template <>
struct Codec<contracts::web_context::WebLink>
    : contracts::codec::ValidatedText<contracts::web_context::WebLink> {};
template <>
struct Codec<contracts::web_context::WebQuery>
    : contracts::codec::ValidatedText<contracts::web_context::WebQuery> {};

}  // namespace kova::json

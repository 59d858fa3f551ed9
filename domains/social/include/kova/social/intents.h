// The social intents the screens build: a publication from a reviewed draft,
// and a reply to or the removal of a comment.
//
//   auto request = intents::publish_intent(draft, connection, revision, new_id, now);
//   if (!request) show(request.error());
//   auto reply = intents::comment_intent(page, comment, "Спасибо!", account, revision, new_id);
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/social.h"
#include "kova/social/draft.h"

namespace kova::social::intents {

// A publish intent and the chosen media file's path. The path stays out of
// the payload (its media is empty): the caller attaches the prepared file's
// record before it dispatches the intent.
struct PublishRequest {
  cs::PublishIntent intent;
  std::optional<std::string> media_path;
  friend bool operator==(const PublishRequest&, const PublishRequest&) = default;
};

// The publish intent of `draft`, or the first refusal line: the review's
// (Draft::reviewable), then kIncompleteFields for a schedule text that is no
// future local moment and for more than one media line.
[[nodiscard]] std::expected<PublishRequest, std::string_view> publish_intent(
    const Draft& draft, const std::optional<cs::Account>& connection,
    const contracts::Uuid& connection_revision, const contracts::Uuid& intent_id,
    contracts::Timestamp now);

// A reply (when `reply` is given) or a moderation of `comment`, or none: the
// connection's account must be the reading's, byte for byte; a reply's text
// is trimmed and at most 4000 characters; the reading's resource (the
// publication's title) at most 100 and the target at most 128 characters.
// A reply on VK targets "<resource>_<comment id>", everything else the id.
[[nodiscard]] std::optional<cs::Intent> comment_intent(const cs::Comments& reading,
                                                       const cs::Comment& comment,
                                                       const std::optional<std::string>& reply,
                                                       const cs::Account& connection,
                                                       const contracts::Uuid& connection_revision,
                                                       const contracts::Uuid& intent_id);

}  // namespace kova::social::intents

/*
 * Turns a reviewed draft, or a comment from a reading, into an intent for the planner. Both
 * functions take the intent id and the connection revision from the caller and put them into the
 * result unchanged. Publishing reports why it refuses; the comment path just gives nothing.
 */
#include "kova/social/intents.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/social/text.h"

namespace kova::social::intents {

std::expected<PublishRequest, std::string_view> publish_intent(
    const Draft& draft, const std::optional<cs::Account>& connection,
    const contracts::Uuid& connection_revision, const contracts::Uuid& intent_id,
    contracts::Timestamp now) {
  // The review comes first so that its reasons win over those of schedule and media. It returns no
  // publication, hence the second build below.
  if (auto reviewed = draft.reviewable(connection); !reviewed) {
    return std::unexpected(reviewed.error());
  }
  auto publication = draft.publication();
  if (!publication) return std::unexpected(publication.error());
  std::optional<cs::PublicationWindow> window;
  // A blank schedule means no window. Any other text must give one, so a mistyped or past time
  // refuses the request instead of being dropped.
  if (!base::unicode::trim(draft.schedule).empty()) {
    window = schedule::window(draft.schedule, now);
    if (!window) return std::unexpected(kIncompleteFields);
  }
  std::vector<std::string> media = non_empty_lines(draft.media);
  // The review lets Telegram and VK drafts through with any number of media lines; the limit of
  // one is kept here.
  if (media.size() > 1) return std::unexpected(kIncompleteFields);
  std::optional<std::string> media_path;
  if (!media.empty()) media_path = std::move(media.front());
  // The payload's media stays empty and the path travels beside the intent, so whoever takes the
  // request still has the file to deal with.
  return PublishRequest{
      .intent = cs::PublishIntent{.intent_id = intent_id,
                                  .payload = cs::Payload{.publication = std::move(*publication),
                                                         .target = std::nullopt,
                                                         .connection_revision = connection_revision,
                                                         .schedule = window,
                                                         .media = std::nullopt}},
      .media_path = std::move(media_path)};
}

// The presence of `reply` chooses the kind: with it the result is a ReplyIntent carrying the
// trimmed reply, without it a ModerateIntent carrying the comment's own text.
std::optional<cs::Intent> comment_intent(const cs::Comments& reading, const cs::Comment& comment,
                                         const std::optional<std::string>& reply,
                                         const cs::Account& connection,
                                         const contracts::Uuid& connection_revision,
                                         const contracts::Uuid& intent_id) {
  if (connection != reading.account) return std::nullopt;
  std::string target = comment.id;
  // A VK reply needs the publication in its target: resource "15_20" and comment "7" give
  // "15_20_7". A moderation, and a reply on another platform, keep "7".
  if (reply && reading.account.platform == cs::Platform::Vk) {
    target = reading.resource + "_" + comment.id;
  }
  // A moderation carries the comment's text unchecked, as far as the
  // contract's publication text can hold it: a comment whose text is no
  // bounded text (an empty one among them) gives nothing.
  auto text = cs::Body::try_new(reply ? std::string(base::unicode::trim(*reply)) : comment.body);
  if (!text) return std::nullopt;
  // The resource stands in as the publication's title, so a resource that the title type refuses
  // also yields no intent.
  auto title = cs::Title::try_new(reading.resource);
  if (!title) return std::nullopt;
  auto bounded_target = cs::SocialText::try_new(std::move(target));
  if (!bounded_target) return std::nullopt;
  cs::Payload payload{.publication = cs::Publication{.account = connection,
                                                     .title = std::move(*title),
                                                     .body = std::move(*text),
                                                     .visibility = cs::Visibility::Public,
                                                     .revision = 1},
                      .target = std::move(*bounded_target),
                      .connection_revision = connection_revision,
                      .schedule = std::nullopt,
                      .media = std::nullopt};
  if (reply) {
    return cs::Intent{cs::ReplyIntent{.intent_id = intent_id, .payload = std::move(payload)}};
  }
  return cs::Intent{cs::ModerateIntent{.intent_id = intent_id, .payload = std::move(payload)}};
}

}  // namespace kova::social::intents

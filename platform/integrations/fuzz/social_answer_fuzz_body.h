// The properties the social answer fuzz target checks on every input,
// shared with the test that replays the seed corpus: the acknowledgement,
// counter and comment readers take any JSON answer to a value or one of
// their own error kinds, and what they return keeps its bounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/integrations/social.h"

namespace kova::integrations::social::fuzz {

namespace cs = contracts::social;

// Builds one of four effects around the same small payload, so that across the calls only the
// effect kind, platform and account vary. The results of `try_new` are dereferenced unchecked, so
// the literals must stay valid for their types.
inline cs::Effect answer_effect(std::size_t kind, cs::Platform platform, std::string account) {
  cs::Payload payload{.publication = {.account = {platform, std::move(account)},
                                      .title = *cs::Title::try_new("t"),
                                      .body = *cs::Body::try_new("b"),
                                      .visibility = cs::Visibility::Public,
                                      .revision = 1},
                      .target = *cs::SocialText::try_new("15_7"),
                      .connection_revision = contracts::Uuid::new_v4(),
                      .schedule = std::nullopt,
                      .media = std::nullopt};
  // `payload` is moved in exactly one branch. 3 and anything above it land in `default`, so a
  // fifth kind needs its own case here and a higher loop bound in `check_answer`.
  switch (kind) {
    case 0:
      return {cs::PublishEffect{std::move(payload)}};
    case 1:
      return {cs::UpdateEffect{std::move(payload)}};
    case 2:
      return {cs::ReplyEffect{std::move(payload)}};
    default:
      return {cs::ModerateEffect{std::move(payload)}};
  }
}

// A description of the first property `body` breaks, or none.
inline std::optional<std::string> check_answer(std::string_view body) {
  const auto answer = json::parse_json(body);
  // The readers take parsed JSON, so bytes that do not parse break no property and end the check
  // here.
  if (!answer) return std::nullopt;
  // Four kinds by three accounts: one answer is read as an acknowledgement 12 times.
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (const auto& [platform, account] :
         std::vector<std::pair<cs::Platform, std::string>>{{cs::Platform::YouTube, "UCmine"},
                                                           {cs::Platform::Telegram, "-1001"},
                                                           {cs::Platform::Vk, "-123"}}) {
      const auto id = acknowledgement(answer_effect(kind, platform, account), *answer);
      if (id && !cs::is_bounded_text(*id, 128)) return "an identifier outside the text bounds";
      if (!id && id.error() != SocialError::Uncertain && id.error() != SocialError::Rejected) {
        return "an acknowledgement failed with another kind than Uncertain or Rejected";
      }
    }
  }
  const cs::Account youtube{cs::Platform::YouTube, "UCmine"};
  const cs::Account vk{cs::Platform::Vk, "-123"};
  // The kinds the counter and comment readers may fail with. Unlike for an acknowledgement,
  // `Invalid` is accepted here and `Uncertain` is not.
  const auto reader_kind = [](SocialError error) {
    return error == SocialError::Invalid || error == SocialError::Rejected;
  };
  const auto yt = read_youtube_counters(youtube, "vid", *answer);
  // The conditional picks the test by outcome: a value must hold exactly 3 counters, an error must
  // be a reader kind.
  if (yt ? yt->size() != 3 : !reader_kind(yt.error())) return "YouTube counters out of shape";
  const auto v = read_vk_counters(vk, 42, *answer);
  if (v ? v->size() != 4 : !reader_kind(v.error())) return "VK counters out of shape";
  const auto tg = read_telegram_counters(*answer);
  // The size is tested first, so `front()` is never called on an empty list. The single counter
  // must also carry a value.
  if (tg ? tg->size() != 1 || !tg->front().value : !reader_kind(tg.error())) {
    return "Telegram counters out of shape";
  }
  const auto captured = *contracts::Timestamp::from_parts(1'800'000'000, 0);
  for (const cs::Account& account : {youtube, vk}) {
    const auto page = comments::read_comments(account, "42", captured, *answer);
    if (!page) {
      // `TooLarge` is accepted from the comments reader only; the counter readers above may not
      // return it.
      if (!reader_kind(page.error()) && page.error() != SocialError::TooLarge) {
        return "a comments reader failed with another kind";
      }
      // A permitted refusal for one account must not skip the check of the next.
      continue;
    }
    if (page->items.size() > cs::kMaxCommentsPerPage || !page->validate()) {
      return "a comments page that breaks its own rule";
    }
    for (const cs::Comment& comment : page->items) {
      // Lengths count UTF-8 characters, not bytes: a body of 4000 passes and 4001 fails. A blank
      // body is a failure, while the author is held only to its length.
      if (base::utf8::count(comment.body) > 4000 || base::unicode::is_blank(comment.body) ||
          base::utf8::count(comment.author) > 128 || !cs::is_bounded_text(comment.id, 128)) {
        return "a comment outside its bounds";
      }
    }
  }
  return std::nullopt;
}

}  // namespace kova::integrations::social::fuzz

// The routing request of an utterance and the host action of a proposal.
#include "kova/place_talk/talk_routing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/node_skills/computer_requests.h"
#include "kova/session/phone_requests.h"

namespace kova::place_talk {
namespace {

namespace ryx = llama::ryx;
namespace m = contracts::machine;
using contracts::ryx::RouteDecision;

// Each goes to a screen that asks before anything is done. The device
// commands carried out at once (media keys, volume, applications) are not
// offered: a proposal never runs unasked.
constexpr std::array<std::string_view, 2> kRoutedActions = {"automation.session.control",
                                                            "phone.call.place"};

// Counted in bytes of UTF-8, not characters, so an utterance in a non-Latin script reaches the
// limit with fewer letters.
constexpr std::size_t kUtteranceLimit = 4096;
// Every run of up to 15 words fits, since 15 words have 120 distinct runs. With 16 words there are
// 136, and the order in candidates_of decides which are left out.
constexpr std::size_t kCandidateLimit = 128;

// Punctuation around a word that belongs to no value.
constexpr std::u32string_view kEdgeMarks = U",.!?;:\"'()«»—…";

// Only the edges of a word are tested. The apostrophe in "o'clock" stays, and a leading "+" of a
// number stays because it is not in the set.
bool is_edge_mark(char32_t c) {
  return kEdgeMarks.find(c) != std::u32string_view::npos;
}

// Byte offsets into the utterance, with `end` one past the last byte. Both fall on character
// boundaries, so a span cut from them is valid UTF-8.
struct Word {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The words of `text` as byte ranges, without the punctuation at their edges.
std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::utf8::Decoded d = base::utf8::decode(text, pos);
    if (base::unicode::is_white_space(d.scalar)) {
      pos += d.length;
      continue;
    }
    // Each character is kept with its byte offset, because marks such as « and … take several
    // bytes and trimming from the right has to step over whole characters.
    std::vector<std::pair<std::size_t, char32_t>> chars;
    while (pos < text.size()) {
      d = base::utf8::decode(text, pos);
      if (base::unicode::is_white_space(d.scalar)) break;
      chars.emplace_back(pos, d.scalar);
      pos += d.length;
    }
    const std::size_t run_end = pos;
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && is_edge_mark(chars[first].second)) ++first;
    while (last > first && is_edge_mark(chars[last - 1].second)) --last;
    // A run made only of marks, such as a lone dash, gives no word. `pos` is already past it, so
    // the loop still advances.
    if (first == last) continue;
    // The word ends where the first trimmed mark begins, or at the end of the run if nothing was
    // trimmed on the right.
    words.push_back(Word{.start = chars[first].first,
                         .end = last == chars.size() ? run_end : chars[last].first});
  }
  return words;
}

// The id carries the range itself, so bytes 5 to 9 become "span:5-9". Distinct ranges therefore
// have distinct ids, which the lookup by id in selected_values depends on.
ryx::Candidate span_candidate(std::size_t start, std::size_t end) {
  return ryx::Candidate{.id = "span:" + std::to_string(start) + "-" + std::to_string(end),
                        .kind = "text",
                        .source = contracts::ryx::CandidateOrigin{
                            contracts::ryx::UtteranceSpan{.start = start, .end = end}}};
}

// The runs of words the service may choose values from, as many as it
// takes: the whole utterance, runs of up to four words (a name, a number),
// every tail (a mission at the end), then the longer runs.
std::vector<ryx::Candidate> candidates_of(std::string_view utterance) {
  constexpr std::size_t kShortRun = 4;
  const std::vector<Word> words = words_of(utterance);
  std::vector<ryx::Candidate> out;
  // Without this return, `words.size() - 1` below would wrap around to a huge index.
  if (words.empty()) return out;
  // The passes overlap: the last word alone is both a short run and a tail. This set keeps each
  // range once, at its earliest place. Three words give six candidates.
  std::set<std::pair<std::size_t, std::size_t>> taken;
  const auto add = [&](std::size_t first, std::size_t last) {
    const std::size_t start = words[first].start;
    const std::size_t end = words[last].end;
    if (out.size() < kCandidateLimit && taken.emplace(start, end).second) {
      out.push_back(span_candidate(start, end));
    }
  };
  const auto add_runs = [&](std::size_t from, std::size_t to) {
    for (std::size_t length = from; length <= to && out.size() < kCandidateLimit; ++length) {
      // Written as a sum so that a length greater than the word count ends the loop, where an
      // unsigned subtraction would wrap.
      for (std::size_t first = 0; first + length <= words.size(); ++first) {
        add(first, first + length - 1);
      }
    }
  };
  // The passes run in order of priority. Once the limit is reached `add` does nothing, so whatever
  // must survive a long utterance has to come early.
  add(0, words.size() - 1);
  add_runs(1, kShortRun);
  for (std::size_t first = 1; first < words.size(); ++first) add(first, words.size() - 1);
  add_runs(kShortRun + 1, words.size());
  return out;
}

// The digest of what the request offers: its actions and its values.
std::string context_digest(const ryx::RouteRequest& request) {
  std::string context;
  for (const std::string& action : request.available_action_ids) context += action + "\n";
  context += "\n";
  for (const ryx::Candidate& candidate : request.slot_candidates) context += candidate.id + "\n";
  return base::hex_encode(base::sha256(context));
}

// The values the answer selected, by slot: a candidate's text, or the
// enum value a reference names.
std::optional<std::map<std::string, std::string, std::less<>>> selected_values(
    const ryx::RouteResponse& answer, const ryx::RouteRequest& request,
    const ryx::ActionSlots& slots) {
  // One bad selection discards the whole answer, so a caller never gets a partial set of values.
  // If a slot is selected twice, the later value wins.
  std::map<std::string, std::string, std::less<>> values;
  for (const contracts::ryx::Selection& selection : answer.slots) {
    std::string_view id = selection.candidate_id;
    if (id.starts_with("enum:")) {
      id.remove_prefix(5);
      // What remains is the slot id, a colon and a zero-based index: "enum:target:1" is the second
      // enum value of "target". Searching from the right allows colons in the slot id.
      const std::size_t colon = id.rfind(':');
      if (colon == std::string_view::npos || id.substr(0, colon) != selection.slot_id) {
        return std::nullopt;
      }
      const std::string_view digits = id.substr(colon + 1);
      std::size_t position = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), position);
      // The number has to fill the rest of the id. An empty index, "1x" and "-1" are all refused.
      if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
      const auto slot = std::ranges::find(slots.slots, selection.slot_id, &ryx::Slot::slot_id);
      if (slot == slots.slots.end() || position >= slot->enum_values.size()) return std::nullopt;
      values[selection.slot_id] = slot->enum_values[position];
      continue;
    }
    const auto candidate =
        std::ranges::find(request.slot_candidates, selection.candidate_id, &ryx::Candidate::id);
    if (candidate == request.slot_candidates.end()) return std::nullopt;
    const std::optional<std::string_view> text = ryx::CandidateSource::value(*candidate, request);
    if (!text) return std::nullopt;
    values[selection.slot_id] = std::string(base::unicode::trim(*text));
  }
  return values;
}

// With the target "intercom", any number or mission is ignored. With "number", a valid number is
// required.
std::optional<session::SessionAction> call_action(
    const std::map<std::string, std::string, std::less<>>& values) {
  const auto target = values.find("target");
  if (target == values.end()) return std::nullopt;
  if (target->second == "intercom") {
    return session::phone_request_step(session::phone_request::CallLinkedPhone{});
  }
  const auto number = values.find("number");
  if (target->second != "number" || number == values.end()) return std::nullopt;
  auto valid = contracts::phone::PhoneNumber::try_new(number->second);
  if (!valid) return std::nullopt;
  std::optional<contracts::phone::PhoneStoreTitle> mission;
  // An empty mission counts as none, but one that PhoneStoreTitle refuses cancels the call instead
  // of being dropped silently.
  if (const auto given = values.find("mission"); given != values.end() && !given->second.empty()) {
    auto title = contracts::phone::PhoneStoreTitle::try_new(given->second);
    if (!title) return std::nullopt;
    mission = std::move(*title);
  }
  return session::phone_request_step(session::phone_request::CallRequested{
      .request =
          phone::ParsedCallRequest{.number = std::move(*valid), .mission = std::move(mission)}});
}

std::mutex& seams_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Returns a reference to shared state, so seams_mutex must be held for as long as the reference is
// used.
std::optional<ryx::RouteSeams>& seams_slot() {
  static std::optional<ryx::RouteSeams> seams;
  return seams;
}

}  // namespace

std::span<const std::string_view> routed_actions() noexcept {
  return kRoutedActions;
}

std::optional<ryx::RouteRequest> routing_request(std::string_view utterance,
                                                 std::uint64_t revision) {
  // These checks come before candidates_of, which decodes the text character by character.
  if (base::unicode::is_blank(utterance) || utterance.size() > kUtteranceLimit ||
      !base::utf8::is_valid(utterance)) {
    return std::nullopt;
  }
  // The utterance is copied unchanged because the candidates hold byte offsets into it. Trimming
  // or normalizing it here would shift every span.
  ryx::RouteRequest request{.schema_version = 2,
                            .request_id = contracts::Uuid::new_v4().to_string(),
                            .revision = revision,
                            .context_sha256 = {},
                            .catalog_sha256 = std::string(ryx::catalog_sha256()),
                            .contract_sha256 = ryx::contract_sha256(),
                            .utterance = std::string(utterance),
                            .previous_utterance = std::nullopt,
                            .cloud_allowed = true,
                            .available_action_ids = {kRoutedActions.begin(), kRoutedActions.end()},
                            .slot_candidates = candidates_of(utterance)};
  // Filled in last, as the digest covers the actions and candidates set above.
  request.context_sha256 = context_digest(request);
  return request;
}

// `request` must be the one that was answered, since the selected ids are looked up in its
// candidates and its utterance. Any check that fails yields no action.
std::optional<session::SessionAction> proposed_action(const ryx::RouteResponse& answer,
                                                      const ryx::RouteRequest& request) {
  if (answer.decision != RouteDecision::Proposed || !answer.action_id) return std::nullopt;
  const std::string& action = *answer.action_id;
  // The answer's action is checked against the fixed list again, so an id outside it goes no
  // further.
  if (std::ranges::find(kRoutedActions, action) == kRoutedActions.end()) return std::nullopt;
  const std::optional<ryx::SlotMap> map = ryx::read_slot_map();
  if (!map) return std::nullopt;
  const auto slots = map->find(action);
  if (slots == map->end()) return std::nullopt;
  const auto values = selected_values(answer, request, slots->second);
  if (!values) return std::nullopt;
  if (action == "automation.session.control") {
    const auto chosen = values->find("action");
    if (chosen == values->end()) return std::nullopt;
    // With other values refused here, the choice below can treat anything but "lock" as "sleep".
    if (chosen->second != "lock" && chosen->second != "sleep") return std::nullopt;
    return session::action::PlaceStep::of(
        node_skills::computer_request::kPlace,
        node_skills::ComputerRequest{node_skills::computer_request::ReviewSession{
            .action =
                chosen->second == "lock" ? m::SessionAction::Lock : m::SessionAction::Sleep}});
  }
  // Only "phone.call.place" gets this far. A further entry in kRoutedActions needs its own branch
  // above, or it would be handled as a call.
  return call_action(*values);
}

void use_routing_seams(std::optional<ryx::RouteSeams> seams) {
  const std::lock_guard lock(seams_mutex());
  seams_slot() = std::move(seams);
}

// The copy is made before the lock is released, so a later use_routing_seams does not replace the
// value a caller already holds.
std::optional<ryx::RouteSeams> routing_seams() {
  const std::lock_guard lock(seams_mutex());
  return seams_slot();
}

}  // namespace kova::place_talk

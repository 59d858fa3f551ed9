#include "kova/store/journal_columns.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kova/base/utf8.h"
#include "kova/contracts/day.h"
#include "kova/sql/vocabulary.h"

namespace kova::store::journal {
namespace {

using contracts::OperationState;

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The value of one hexadecimal digit of either case; -1 for anything else.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct StateName {
  OperationState state;
  std::string_view text;
};

// The engine's journal failure is the store's five-value journal error
// under the engine's names (`Invalid` is `Integrity`), value for value, so
// the conversion reads the store's one table of failure kinds.
constexpr bool same_journal_kind(sql::JournalError store, engine::JournalFailure port) {
  return static_cast<engine::JournalFailure>(store) == port;
}
static_assert(same_journal_kind(sql::JournalError::Unavailable,
                                engine::JournalFailure::Unavailable));
static_assert(same_journal_kind(sql::JournalError::NotFound, engine::JournalFailure::NotFound));
static_assert(same_journal_kind(sql::JournalError::Conflict, engine::JournalFailure::Conflict));
static_assert(same_journal_kind(sql::JournalError::Stale, engine::JournalFailure::Stale));
static_assert(same_journal_kind(sql::JournalError::Invalid, engine::JournalFailure::Integrity));

constexpr std::array<StateName, 7> kStoredStates = {{
    {OperationState::AwaitingConfirmation, "awaiting_confirmation"},
    {OperationState::Prepared, "prepared"},
    {OperationState::Claimed, "claimed"},
    {OperationState::Observed, "observed"},
    {OperationState::Succeeded, "succeeded"},
    {OperationState::Failed, "failed"},
    {OperationState::Unknown, "unknown"},
}};

}  // namespace

std::string& detail::written_back() {
  thread_local std::string text;
  return text;
}

std::string claim_token_text(const engine::ClaimToken& token) {
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : token.bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
  }
  return text;
}

std::expected<engine::ClaimToken, StoreFailure> read_claim_token(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(StoreFailure::Invalid);
  for (char c : text) {
    if (hex_value(c) < 0) return std::unexpected(StoreFailure::Invalid);
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 32) return std::unexpected(StoreFailure::Invalid);

  // Digits fill the token from its last (least significant) nibble up.
  engine::ClaimToken token;
  std::size_t nibble = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it, ++nibble) {
    const auto value = static_cast<std::uint8_t>(hex_value(*it));
    std::uint8_t& byte = token.bytes[15 - nibble / 2];
    byte = static_cast<std::uint8_t>(byte | (nibble % 2 == 0 ? value : value << 4));
  }
  return token;
}

std::string column_time_text(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
}

std::expected<contracts::Timestamp, StoreFailure> read_column_time(std::string_view text) {
  // A whole second is read from the writer's own text alone, which is then
  // the text column_time_text writes of it.
  if (const std::optional<contracts::Timestamp> whole =
          contracts::read_written_whole_second(text, contracts::TimestampForm::Offset)) {
    return *whole;
  }
  auto parsed = contracts::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(StoreFailure::Invalid);
  // column_time_text, into this thread's buffer: a time column is read for
  // every claim, observation and end of the journal.
  thread_local std::string written;
  written.clear();
  contracts::append_timestamp(written, parsed->utc, contracts::TimestampForm::Offset);
  if (written != text) return std::unexpected(StoreFailure::Invalid);
  return parsed->utc;
}

bool is_written_proof(const contracts::day::Evidence& evidence, std::string_view evidence_text,
                      std::string_view text) {
  // The evidences that give a proof hold the task after the change and the
  // day's revision as their last two fields, under the codecs the proof
  // writes them with, so the writer's texts end alike:
  //   evidence:   {"kind":...,"payload":{...,"after":<task>,"dayRevision":<n>}}
  //   projection: {"kind":"dayTask","payload":{"task":<task>,"dayRevision":<n>}}
  // and ',"after":' stands only once in the evidence's text: no other key
  // of it is "after", and a quote inside a string is escaped. The column is
  // then the proof's text exactly when what follows its opening is what
  // follows that key in the evidence's text.
  const bool known = std::visit(
      [](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        return std::is_same_v<Form, contracts::day::TaskCreatedV4Evidence> ||
               std::is_same_v<Form, contracts::day::TaskMutationEvidence>;
      },
      evidence.v);
  if (!known) return false;
  constexpr std::string_view kOpening = R"({"kind":"dayTask","payload":{"task":)";
  constexpr std::string_view kAfterKey = R"(,"after":)";
  if (!text.starts_with(kOpening)) return false;
  const std::string_view task_on = text.substr(kOpening.size());
  if (evidence_text.size() < task_on.size() + kAfterKey.size()) return false;
  const std::size_t at = evidence_text.size() - task_on.size();
  return evidence_text.substr(at - kAfterKey.size(), kAfterKey.size()) == kAfterKey &&
         evidence_text.substr(at) == task_on;
}

namespace {

// What only a prepared effect says of itself: its identifier and the time
// it was prepared.
struct PreparedOwnFields {
  contracts::EffectId effect_id;
  contracts::Timestamp prepared_at;
};

// The instant of `text` when it is the writer's own text of one in the
// automatic form, which a prepared effect's time is written in.
std::optional<contracts::Timestamp> written_automatic_time(std::string_view text) {
  using contracts::TimestampForm;
  if (auto whole = contracts::read_written_whole_second(text, TimestampForm::Automatic)) {
    return whole;
  }
  const auto parsed = contracts::parse_rfc3339_strict(text);
  if (!parsed) return std::nullopt;
  thread_local std::string written;
  written.clear();
  contracts::append_timestamp(written, parsed->utc, TimestampForm::Automatic);
  if (written != text) return std::nullopt;
  return parsed->utc;
}

// The readers of one field's text each where the writer's layout puts it,
// taking it from the front of `rest`; none (with `rest` anywhere) for a
// text the writer does not make of the field or its reader would not take.

// Inlined where it is called, so that each of its many calls with a
// constant part compares that part's bytes in place rather than through a
// call and memcmp of its length.
[[gnu::always_inline]] inline bool take_part(std::string_view& rest, std::string_view part) {
  if (rest.size() < part.size() || __builtin_memcmp(rest.data(), part.data(), part.size()) != 0) {
    return false;
  }
  rest.remove_prefix(part.size());
  return true;
}

// The text up to the next quote, which closes a string without escapes,
// and the quote.
std::optional<std::string_view> take_to_quote(std::string_view& rest) {
  const std::size_t end = rest.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view inside = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return inside;
}

// A quoted identifier; `identity` refuses the nil one, as its codec does.
// The canonical text is 36 characters, none of them a quote, so the quote
// that closes it stands right after them (a quote among them fails the
// identifier's reading, as a text cut short by it would).
std::optional<contracts::Uuid> take_id(std::string_view& rest, bool identity) {
  constexpr std::size_t kCanonical = 36;
  if (rest.size() < kCanonical + 2 || rest[0] != '"' || rest[kCanonical + 1] != '"') {
    return std::nullopt;
  }
  std::optional<contracts::Uuid> read =
      contracts::Uuid::parse_canonical(rest.substr(1, kCanonical));
  if (!read || (identity && read->is_nil())) return std::nullopt;
  rest.remove_prefix(kCanonical + 2);
  return read;
}

// A quoted instant in the automatic form.
std::optional<contracts::Timestamp> take_time(std::string_view& rest) {
  if (!take_part(rest, "\"")) return std::nullopt;
  const std::optional<std::string_view> inside = take_to_quote(rest);
  return inside ? written_automatic_time(*inside) : std::nullopt;
}

// An instant or null: the outer none when it is neither.
std::optional<std::optional<contracts::Timestamp>> take_optional_time(std::string_view& rest) {
  if (take_part(rest, "null")) return std::optional<contracts::Timestamp>();
  const std::optional<contracts::Timestamp> at = take_time(rest);
  if (!at) return std::nullopt;
  return std::optional<contracts::Timestamp>(*at);
}

// A quoted "YYYY-MM-DD", which the date's reader reads and its writer writes.
std::optional<contracts::CivilDate> take_date(std::string_view& rest) {
  if (!take_part(rest, "\"")) return std::nullopt;
  const std::optional<std::string_view> text = take_to_quote(rest);
  if (!text || text->size() != 10) return std::nullopt;
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (i == 4 || i == 7 ? c != '-' : c < '0' || c > '9') return std::nullopt;
  }
  const auto parsed = contracts::parse_date_relaxed(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A quoted title without a byte the writer escapes, which it writes as it
// is; the string's reader takes it when it is well-formed UTF-8.
std::optional<contracts::day::TaskTitle> take_title(std::string_view& rest) {
  if (!take_part(rest, "\"")) return std::nullopt;
  const std::optional<std::string_view> text = take_to_quote(rest);
  if (!text || text->find('\\') != std::string_view::npos ||
      std::ranges::any_of(*text, [](char c) { return static_cast<unsigned char>(c) < 0x20; }) ||
      !base::utf8::is_valid(*text)) {
    return std::nullopt;
  }
  auto title = contracts::day::TaskTitle::try_new(std::string(*text));
  if (!title) return std::nullopt;
  return *std::move(title);
}

// A safe integer (0 to 2^53 - 1) as the writer writes it: its decimal
// digits, without a leading zero.
std::optional<std::uint64_t> take_safe_integer(std::string_view& rest) {
  constexpr std::uint64_t kMax = (std::uint64_t{1} << 53) - 1;
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    if (digits == 16) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || (digits > 1 && rest[0] == '0') || value > kMax) return std::nullopt;
  rest.remove_prefix(digits);
  return value;
}

// The parts of the writer's text of a day plan that its prepared effect
// repeats (read_prepared_column shows the two layouts). A quote inside a
// string is escaped, so none of the keys looked for stands inside one, and
// no field of a day plan's own is named "risk".
struct PlanTextParts {
  std::string_view kind;             // "dayTaskCreate", quoted
  std::string_view identifiers;      // "operationId":"..","planId":".."
  std::string_view capability;       // ,"capability":".."
  std::string_view own;              // the plan's own fields
  std::string_view risk_and_answer;  // ,"risk":"..","confirmation":".."
};

std::optional<PlanTextParts> plan_text_parts(std::string_view text) {
  constexpr std::string_view kKindKey = R"({"kind":)";
  constexpr std::string_view kPayloadKey = R"(,"payload":{)";
  constexpr std::string_view kIntentKey = R"(,"intentId":)";
  constexpr std::string_view kCapabilityKey = R"(,"capability":)";
  constexpr std::string_view kRiskKey = R"(,"risk":)";
  constexpr std::string_view kPlannedKey = R"(,"plannedAt":)";
  constexpr auto npos = std::string_view::npos;
  if (!text.starts_with(kKindKey)) return std::nullopt;
  const std::size_t kind_end = text.find(kPayloadKey);
  if (kind_end == npos) return std::nullopt;
  const std::string_view payload = text.substr(kind_end + kPayloadKey.size());
  const std::size_t intent = payload.find(kIntentKey);
  const std::size_t capability = payload.find(kCapabilityKey, intent == npos ? 0 : intent);
  const std::size_t own = payload.find(',', capability == npos ? 0 : capability + 1);
  const std::size_t risk = payload.find(kRiskKey, own == npos ? 0 : own);
  const std::size_t planned = payload.find(kPlannedKey, risk == npos ? 0 : risk);
  if (intent == npos || capability == npos || own == npos || risk == npos || planned == npos ||
      own > risk) {
    return std::nullopt;
  }
  return PlanTextParts{
      .kind = text.substr(kKindKey.size(), kind_end - kKindKey.size()),
      .identifiers = payload.substr(0, intent),
      .capability = payload.substr(capability, own - capability),
      .own = payload.substr(own + 1, risk - own - 1),
      .risk_and_answer = payload.substr(risk, planned - risk),
  };
}

// The effect's own fields when `text` is the writer's text of the prepared
// effect of the day plan whose writer's text is `plan_text`.
std::optional<PreparedOwnFields> written_prepared_fields(std::string_view plan_text,
                                                         std::string_view text) {
  const std::optional<PlanTextParts> plan = plan_text_parts(plan_text);
  if (!plan) return std::nullopt;
  std::string_view rest = text;
  if (!take_part(rest, R"({"effectId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> effect_id = take_id(rest, true);
  if (!effect_id || !take_part(rest, ",") || !take_part(rest, plan->identifiers) ||
      !take_part(rest, plan->capability) || !take_part(rest, plan->risk_and_answer) ||
      !take_part(rest, R"(,"preparedAt":)")) {
    return std::nullopt;
  }
  const std::optional<contracts::Timestamp> prepared_at = take_time(rest);
  if (!prepared_at || !take_part(rest, R"(,"effect":{"kind":)") || !take_part(rest, plan->kind) ||
      !take_part(rest, R"(,"payload":{)") || !take_part(rest, plan->own) ||
      !take_part(rest, "}}}") || !rest.empty()) {
    return std::nullopt;
  }
  return PreparedOwnFields{*effect_id, *prepared_at};
}

// The value whose writer's text, one of `names` (indexed by value), is
// `text`.
template <class Enum, std::size_t N>
std::optional<Enum> written_name(const std::array<std::string_view, N>& names,
                                 std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The length of the object that opens `text`, through its closing brace;
// none when it does not close. Braces inside strings are passed over.
std::optional<std::size_t> object_length(std::string_view text) {
  if (!text.starts_with('{')) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return std::nullopt;
}

// The receipt when `text` is, field by field, the writer's text of one
// without an error (read_receipt_column shows the layout).
std::optional<contracts::Receipt> written_receipt(std::string_view text) {
  std::string_view rest = text;
  if (!take_part(rest, R"({"receiptId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> receipt_id = take_id(rest, false);
  if (!receipt_id || !take_part(rest, R"(,"operationId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> operation_id = take_id(rest, true);
  if (!operation_id || !take_part(rest, R"(,"effectId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> effect_id = take_id(rest, true);
  if (!effect_id || !take_part(rest, R"(,"capability":")")) return std::nullopt;
  const std::optional<std::string_view> capability_text = take_to_quote(rest);
  const std::optional<contracts::Capability> capability =
      capability_text ? contracts::capability_from_id(*capability_text) : std::nullopt;
  if (!capability || !take_part(rest, R"(,"outcome":")")) return std::nullopt;
  const std::optional<std::string_view> outcome_text = take_to_quote(rest);
  const auto outcome = outcome_text ? written_name<contracts::ReceiptOutcome>(
                                          contracts::kReceiptOutcomeTexts, *outcome_text)
                                    : std::nullopt;
  if (!outcome || !take_part(rest, R"(,"verification":")")) return std::nullopt;
  const std::optional<std::string_view> verification_text = take_to_quote(rest);
  const auto verification = verification_text
                                ? written_name<contracts::ReceiptVerification>(
                                      contracts::kReceiptVerificationTexts, *verification_text)
                                : std::nullopt;
  if (!verification || !take_part(rest, R"(,"observed":)")) return std::nullopt;
  contracts::Receipt receipt{
      .receipt_id = *receipt_id,
      .operation_id = *operation_id,
      .effect_id = *effect_id,
      .capability = *capability,
      .outcome = *outcome,
      .verification = *verification,
      .observed = std::nullopt,
      .error = std::nullopt,
      .created_at = {},
  };
  // A day task, the entity of most receipts, is read in place; any other
  // entity alone, as the writer's text of it.
  if (take_part(rest, R"({"kind":"task","id":)")) {
    const std::optional<contracts::Uuid> task_id = take_id(rest, false);
    if (!task_id || !take_part(rest, "}")) return std::nullopt;
    receipt.observed =
        contracts::ObservedEntity(contracts::day::ObservedEntity{contracts::TaskId{*task_id}});
  } else if (!take_part(rest, "null")) {
    const std::optional<std::size_t> length = object_length(rest);
    if (!length) return std::nullopt;
    bool written = false;
    auto observed =
        read_column_noting_written<contracts::ObservedEntity>(rest.substr(0, *length), written);
    if (!observed || !written) return std::nullopt;
    receipt.observed = *std::move(observed);
    rest.remove_prefix(*length);
  }
  if (!take_part(rest, R"(,"error":null,"createdAt":)")) return std::nullopt;
  const std::optional<contracts::Timestamp> created_at = take_time(rest);
  if (!created_at || !take_part(rest, "}") || !rest.empty()) return std::nullopt;
  receipt.created_at = *created_at;
  return receipt;
}

// A task in the writer's layout, with none of the fields it leaves out
// when absent.
std::optional<contracts::day::TaskProjection> take_task(std::string_view& rest) {
  namespace day = contracts::day;
  if (!take_part(rest, R"({"taskId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> task_id = take_id(rest, false);
  if (!task_id || !take_part(rest, R"(,"dayId":)")) return std::nullopt;
  const std::optional<contracts::CivilDate> day_id = take_date(rest);
  if (!day_id || !take_part(rest, R"(,"title":)")) return std::nullopt;
  std::optional<day::TaskTitle> title = take_title(rest);
  if (!title || !take_part(rest, R"(,"dueAt":)")) return std::nullopt;
  const auto due_at = take_optional_time(rest);
  if (!due_at || !take_part(rest, R"(,"state":")")) return std::nullopt;
  const std::optional<std::string_view> state_text = take_to_quote(rest);
  std::optional<day::TaskState> state;
  if (state_text == "open") state = day::TaskState::Open;
  if (state_text == "completed") state = day::TaskState::Completed;
  if (!state || !take_part(rest, R"(,"taskRevision":)")) return std::nullopt;
  const std::optional<std::uint64_t> task_revision = take_safe_integer(rest);
  if (!task_revision || !take_part(rest, R"(,"createdAt":)")) return std::nullopt;
  const std::optional<contracts::Timestamp> created_at = take_time(rest);
  if (!created_at || !take_part(rest, R"(,"updatedAt":)")) return std::nullopt;
  const std::optional<contracts::Timestamp> updated_at = take_time(rest);
  if (!updated_at || !take_part(rest, R"(,"completedAt":)")) return std::nullopt;
  const auto completed_at = take_optional_time(rest);
  if (!completed_at || !take_part(rest, R"(,"dueFiredAt":)")) return std::nullopt;
  const auto due_fired_at = take_optional_time(rest);
  if (!due_fired_at || !take_part(rest, "}")) return std::nullopt;
  return day::TaskProjection{
      .task_id = contracts::TaskId{*task_id},
      .day_id = *day_id,
      .title = *std::move(title),
      .due_at = *due_at,
      .state = *state,
      .task_revision = *task_revision,
      .created_at = *created_at,
      .updated_at = *updated_at,
      .completed_at = *completed_at,
      .due_fired_at = *due_fired_at,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt,
  };
}

// The evidence when `text` is, field by field, the writer's text of a day
// task's creation that each field's reader takes (read_evidence_column
// shows the layout); none for any other text.
std::optional<contracts::Evidence> written_task_created_evidence(std::string_view text) {
  namespace day = contracts::day;
  std::string_view rest = text;
  if (!take_part(rest, R"({"kind":"dayTaskCreated","payload":{"evidenceId":)")) {
    return std::nullopt;
  }
  const std::optional<contracts::Uuid> evidence_id = take_id(rest, false);
  if (!evidence_id || !take_part(rest, R"(,"operationId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> operation_id = take_id(rest, true);
  if (!operation_id || !take_part(rest, R"(,"effectId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> effect_id = take_id(rest, true);
  if (!effect_id || !take_part(rest, R"(,"observedAt":)")) return std::nullopt;
  const std::optional<contracts::Timestamp> observed_at = take_time(rest);
  if (!observed_at || !take_part(rest, R"(,"before":null,"after":)")) return std::nullopt;
  std::optional<day::TaskProjection> after = take_task(rest);
  if (!after || !take_part(rest, R"(,"dayRevision":)")) return std::nullopt;
  const std::optional<std::uint64_t> day_revision = take_safe_integer(rest);
  if (!day_revision || !take_part(rest, "}}") || !rest.empty()) return std::nullopt;
  using Forms = decltype(day::Evidence::v);
  return contracts::Evidence(day::Evidence{
      Forms(std::in_place_index<day::Evidence::kCreated>, day::TaskCreatedV4Evidence{
                                                              .evidence_id = *evidence_id,
                                                              .operation_id = *operation_id,
                                                              .effect_id = *effect_id,
                                                              .observed_at = *observed_at,
                                                              .before = std::nullopt,
                                                              .after = *std::move(after),
                                                              .day_revision = *day_revision,
                                                          })});
}

// The plan when `text` is, field by field, the writer's text of a day
// task's creation that each field's reader takes (read_plan_column shows
// the layout); none for any other text, which the declared reader decides.
std::optional<contracts::Plan> written_create_task_plan(std::string_view text) {
  namespace day = contracts::day;
  std::string_view rest = text;
  if (!take_part(rest, R"({"kind":"dayTaskCreate","payload":{"operationId":)")) {
    return std::nullopt;
  }
  const std::optional<contracts::Uuid> operation_id = take_id(rest, true);
  if (!operation_id || !take_part(rest, R"(,"planId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> plan_id = take_id(rest, false);
  if (!plan_id || !take_part(rest, R"(,"intentId":)")) return std::nullopt;
  const std::optional<contracts::Uuid> intent_id = take_id(rest, true);
  if (!intent_id || !take_part(rest, R"(,"capability":"day.task.create","taskId":)")) {
    return std::nullopt;
  }
  const std::optional<contracts::Uuid> task_id = take_id(rest, false);
  if (!task_id || !take_part(rest, R"(,"dayId":)")) return std::nullopt;
  const std::optional<contracts::CivilDate> day_id = take_date(rest);
  if (!day_id || !take_part(rest, R"(,"title":)")) return std::nullopt;
  std::optional<day::TaskTitle> title = take_title(rest);
  if (!title || !take_part(rest, R"(,"dueAt":)")) return std::nullopt;
  const auto due_at = take_optional_time(rest);
  if (!due_at || !take_part(rest, R"(,"risk":")")) return std::nullopt;
  const std::optional<std::string_view> risk_text = take_to_quote(rest);
  const auto risk = risk_text
                        ? written_name<contracts::RiskClass>(contracts::kRiskClassTexts, *risk_text)
                        : std::nullopt;
  if (!risk || !take_part(rest, R"(,"confirmation":")")) return std::nullopt;
  const std::optional<std::string_view> confirmation_text = take_to_quote(rest);
  const auto confirmation = confirmation_text
                                ? written_name<contracts::ConfirmationRequirement>(
                                      contracts::kConfirmationTexts, *confirmation_text)
                                : std::nullopt;
  if (!confirmation || !take_part(rest, R"(,"plannedAt":)")) return std::nullopt;
  const std::optional<contracts::Timestamp> planned_at = take_time(rest);
  if (!planned_at || !take_part(rest, "}}") || !rest.empty()) return std::nullopt;
  return contracts::Plan(day::Plan{day::CreateTaskPlan{
      .operation_id = *operation_id,
      .plan_id = *plan_id,
      .intent_id = *intent_id,
      .capability = contracts::Capability::DayTaskCreate,
      .task_id = contracts::TaskId{*task_id},
      .day_id = *day_id,
      .title = *std::move(title),
      .due_at = *due_at,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .risk = *risk,
      .confirmation = *confirmation,
      .planned_at = *planned_at,
  }});
}

}  // namespace

std::expected<contracts::Plan, StoreFailure> read_plan_column(std::string_view text,
                                                              bool& written) {
  if (std::optional<contracts::Plan> plan = written_create_task_plan(text)) {
    written = true;
    return *std::move(plan);
  }
  return read_column_noting_written<contracts::Plan>(text, written);
}

std::expected<contracts::Evidence, StoreFailure> read_evidence_column(std::string_view text,
                                                                      bool& written) {
  if (std::optional<contracts::Evidence> evidence = written_task_created_evidence(text)) {
    written = true;
    return *std::move(evidence);
  }
  return read_column_noting_written<contracts::Evidence>(text, written);
}

std::expected<contracts::Receipt, StoreFailure> read_receipt_column(std::string_view text) {
  if (std::optional<contracts::Receipt> receipt = written_receipt(text)) return *std::move(receipt);
  return read_column<contracts::Receipt>(text);
}

std::expected<contracts::PreparedEffect, StoreFailure> read_prepared_column(
    std::string_view text, const contracts::Plan& plan,
    const std::optional<std::string_view>& plan_text, const engine::CoreServices& core) {
  bool from_plan = false;
  return read_prepared_column(text, plan, plan_text, core, from_plan);
}

std::expected<contracts::PreparedEffect, StoreFailure> read_prepared_column(
    std::string_view text, const contracts::Plan& plan,
    const std::optional<std::string_view>& plan_text, const engine::CoreServices& core,
    bool& from_plan) {
  from_plan = false;
  if (plan_text && plan.as<contracts::day::Plan>() != nullptr) {
    if (const std::optional<PreparedOwnFields> own = written_prepared_fields(*plan_text, text)) {
      from_plan = true;
      return contracts::PreparedEffect{
          .effect_id = own->effect_id,
          .operation_id = plan.operation_id(),
          .plan_id = plan.plan_id(),
          .capability = plan.capability(),
          .risk = plan.risk(),
          .confirmation = plan.confirmation(),
          .prepared_at = own->prepared_at,
          .effect = core.effect_for_plan(plan),
      };
    }
  }
  return read_column<contracts::PreparedEffect>(text);
}

std::expected<contracts::ConfirmationProjection, StoreFailure> read_confirmation_column(
    std::string_view text) {
  auto confirmation = read_column<contracts::ConfirmationProjection>(text);
  if (!confirmation) return confirmation;
  if (column_text(*confirmation) != text) return std::unexpected(StoreFailure::Invalid);
  return confirmation;
}

std::string_view state_text(OperationState state) noexcept {
  for (const StateName& name : kStoredStates) {
    if (name.state == state) return name.text;
  }
  return {};
}

std::expected<OperationState, StoreFailure> read_state(std::string_view text) {
  for (const StateName& name : kStoredStates) {
    if (name.text == text) return name.state;
  }
  return std::unexpected(StoreFailure::Invalid);
}

engine::JournalFailure to_journal_failure(StoreFailure failure) noexcept {
  return static_cast<engine::JournalFailure>(sql::to_journal_error(failure));
}

}  // namespace kova::store::journal

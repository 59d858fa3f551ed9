#include "kova/store/journal_columns.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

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

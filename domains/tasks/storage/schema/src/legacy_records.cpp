/*
 * Reads day and task records in an older JSON format, checks them and converts them to the present
 * projection types. Decoding goes in two stages: the static readers settle the shape and keep ids,
 * dates and times as text, and the `validate` and `into_v4` methods then judge the values. The
 * decoders ending in `for_integrity` run both stages, while the plain ones stop after the first,
 * so their results still need validation. Conversion uses up its source. There is also a writer
 * for the day projection and a lookup that names the kind of a serialized value.
 */
#include "kova/task_schema/legacy_records.h"

#include <array>
#include <cstddef>
#include <set>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"

namespace kova::task_schema {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::Uuid;
using contracts::day::DayProjection;
using contracts::day::TaskProjection;
using contracts::day::TaskState;
using json::TextReader;
using json::TokenKind;
using sql::StoreFailure;

// The single refusal used here, so a caller cannot tell a malformed text from a record that breaks
// a rule.
std::unexpected<StoreFailure> legacy_refused() {
  return std::unexpected(StoreFailure::Invalid);
}

// Lets a plain condition be used with TRY, so that checks read as a flat list of statements.
std::expected<void, StoreFailure> legacy_require(bool holds) {
  if (!holds) return legacy_refused();
  return {};
}

// The reader's own message is dropped: every refusal is the same failure.
template <class T>
std::expected<T, StoreFailure> legacy_read(std::expected<T, json::Error>&& result) {
  if (!result) return legacy_refused();
  // A void result has no value to move out, so it needs a branch of its own.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Looks at the next token without consuming it, so the read that follows still finds it.
std::expected<TokenKind, StoreFailure> next_kind(TextReader& r) {
  return legacy_read(r.peek());
}

std::expected<void, StoreFailure> expect_kind(TextReader& r, TokenKind expected) {
  const TokenKind kind = TRY(next_kind(r));
  return legacy_require(kind == expected);
}

// Another element must follow (`more`), or the array must end here.
std::expected<void, StoreFailure> expect_element(TextReader& r, bool more) {
  const bool next = TRY(legacy_read(r.next_element()));
  return legacy_require(next == more);
}

std::expected<void, StoreFailure> expect_name(TextReader& r, bool object_form,
                                              std::string_view expected);

// Copies the string out, so the record does not depend on the reader or its input.
std::expected<std::string, StoreFailure> read_legacy_text(TextReader& r) {
  TRY(expect_kind(r, TokenKind::String));
  return std::string(TRY(legacy_read(r.read_string())));
}

// Accepts null or a string. A key that is absent altogether is a separate case, handled by
// `read_legacy_record`.
std::expected<std::optional<std::string>, StoreFailure> read_legacy_optional_text(TextReader& r) {
  if (TRY(next_kind(r)) == TokenKind::Null) {
    TRY(legacy_read(r.read_null()));
    return std::optional<std::string>();
  }
  return std::optional<std::string>(TRY(read_legacy_text(r)));
}

// A name read like an enumeration's: a string, or (where `object_form`) a
// one-key object whose key is the name and whose value is null.
std::expected<std::string, StoreFailure> read_legacy_name(TextReader& r, bool object_form) {
  // With `object_form` set, "open" and {"open":null} both give the name open. Without it only the
  // plain string passes.
  const TokenKind kind = TRY(next_kind(r));
  if (kind == TokenKind::String) return read_legacy_text(r);
  TRY(legacy_require(object_form && kind == TokenKind::Object));
  TRY(legacy_read(r.begin_object()));
  const auto key = TRY(legacy_read(r.next_key()));
  TRY(legacy_require(key.has_value()));
  // The key is copied before the reader moves on to the value.
  std::string name(*key);
  TRY(expect_kind(r, TokenKind::Null));
  TRY(legacy_read(r.read_null()));
  TRY(legacy_read(r.end_variant_object()));
  return name;
}

std::expected<void, StoreFailure> expect_name(TextReader& r, bool object_form,
                                              std::string_view expected) {
  const std::string name = TRY(read_legacy_name(r, object_form));
  return legacy_require(name == expected);
}

// Both states can be read, although conversion accepts only open tasks. A completed task therefore
// decodes and is refused later.
std::expected<TaskState, StoreFailure> read_legacy_state(TextReader& r) {
  const std::string name = TRY(read_legacy_name(r, true));
  if (name == "open") return TaskState::Open;
  if (name == "completed") return TaskState::Completed;
  return legacy_refused();
}

std::expected<std::uint64_t, StoreFailure> read_legacy_revision(TextReader& r) {
  TRY(expect_kind(r, TokenKind::Number));
  const json::Number number = TRY(legacy_read(r.read_number()));
  // Takes only numbers the reader holds as unsigned 64-bit integers, so a negative or fractional
  // revision is refused.
  TRY(legacy_require(number.kind == json::Number::Kind::U64));
  return number.u64;
}

// Reads a record given as an object or as an array of its `N` fields in
// declaration order. `field(r, index)` reads field `index`; only the fields
// in `optional_fields` may be missing from the object form.
template <std::size_t N, class ReadField>
std::expected<void, StoreFailure> read_legacy_record(TextReader& r,
                                                     const std::array<std::string_view, N>& keys,
                                                     std::uint32_t optional_fields,
                                                     ReadField&& field) {
  const TokenKind kind = TRY(next_kind(r));
  if (kind == TokenKind::Array) {
    TRY(legacy_read(r.begin_array()));
    // The array form has no names, so position decides and each field must be there, optional ones
    // included. A task given as five elements is refused even if only its due time is left out.
    for (std::size_t index = 0; index < N; ++index) {
      TRY(expect_element(r, true));
      TRY(field(r, index));
    }
    return expect_element(r, false);
  }
  TRY(legacy_require(kind == TokenKind::Object));
  TRY(legacy_read(r.begin_object()));
  std::uint32_t seen = 0;
  // In the object form the keys may come in any order.
  while (const auto key = TRY(legacy_read(r.next_key()))) {
    std::size_t index = 0;
    while (index < N && keys[index] != *key) ++index;
    // Refuses an unknown key and a repeated one. The index test has to come first: for an unknown
    // key the index equals N and has no bit in `seen`.
    TRY(legacy_require(index < N && (seen & (1u << index)) == 0));
    seen |= 1u << index;
    TRY(field(r, index));
  }
  // One bit per field, so N must stay below 32. With the six task fields this is 63. A task
  // without "dueAt" has seen 55, and 55 | 8 is 63, so it passes; without "title" as well it
  // reaches only 59 and fails.
  const std::uint32_t all = (1u << N) - 1;
  return legacy_require((seen | optional_fields) == all);
}

std::expected<LegacyV3Task, StoreFailure> read_legacy_task(TextReader& r) {
  // The order matters twice: it gives the index used in the switch below and the positions in the
  // array form.
  static constexpr std::array<std::string_view, 6> kKeys = {"taskId", "dayId", "title",
                                                            "dueAt",  "state", "createdAt"};
  LegacyV3Task task;
  // Called by `read_legacy_record` once per field present, with the reader standing at the value.
  const auto field = [&](TextReader& in, std::size_t index) -> std::expected<void, StoreFailure> {
    switch (index) {
      case 0:
        task.task_id = TRY(read_legacy_text(in));
        break;
      case 1:
        task.day_id = TRY(read_legacy_text(in));
        break;
      case 2:
        task.title = TRY(read_legacy_text(in));
        break;
      case 3:
        task.due_at = TRY(read_legacy_optional_text(in));
        break;
      case 4:
        task.state = TRY(read_legacy_state(in));
        break;
      default:
        task.created_at = TRY(read_legacy_text(in));
        break;
    }
    return {};
  };
  // Bit 3 is "dueAt". If the key is absent `due_at` keeps its empty state, the same result as an
  // explicit null.
  TRY(read_legacy_record(r, kKeys, 1u << 3, field));
  return task;
}

std::expected<LegacyV3Day, StoreFailure> read_legacy_day(TextReader& r) {
  static constexpr std::array<std::string_view, 3> kKeys = {"dayId", "revision", "tasks"};
  LegacyV3Day day;
  const auto field = [&](TextReader& in, std::size_t index) -> std::expected<void, StoreFailure> {
    switch (index) {
      case 0:
        day.day_id = TRY(read_legacy_text(in));
        break;
      case 1:
        day.revision = TRY(read_legacy_revision(in));
        break;
      default: {
        TRY(expect_kind(in, TokenKind::Array));
        TRY(legacy_read(in.begin_array()));
        day.tasks.clear();
        // Each task picks its own form, so an object and an array may stand side by side in one
        // list.
        while (TRY(legacy_read(in.next_element()))) {
          day.tasks.push_back(TRY(read_legacy_task(in)));
        }
        break;
      }
    }
    return {};
  };
  // No field is optional here: a day without tasks must still carry an empty list.
  TRY(read_legacy_record(r, kKeys, 0, field));
  return day;
}

// The task appears twice in this record, once on its own and once in the list of the day. Reading
// does not compare the two; `LegacyV3Evidence::validate` does.
std::expected<LegacyV3Created, StoreFailure> read_legacy_created(TextReader& r) {
  static constexpr std::array<std::string_view, 6> kKeys = {"evidenceId", "operationId", "effectId",
                                                            "observedAt", "task",        "day"};
  LegacyV3Created created;
  const auto field = [&](TextReader& in, std::size_t index) -> std::expected<void, StoreFailure> {
    switch (index) {
      case 0:
        created.evidence_id = TRY(read_legacy_text(in));
        break;
      case 1:
        created.operation_id = TRY(read_legacy_text(in));
        break;
      case 2:
        created.effect_id = TRY(read_legacy_text(in));
        break;
      case 3:
        created.observed_at = TRY(read_legacy_text(in));
        break;
      case 4:
        created.task = TRY(read_legacy_task(in));
        break;
      default:
        created.day = TRY(read_legacy_day(in));
        break;
    }
    return {};
  };
  TRY(read_legacy_record(r, kKeys, 0, field));
  return created;
}

// A whole text holding one adjacently tagged envelope whose only kind is
// `kind_name`. A payload met before the kind is held as text and read once
// the kind is known.
template <class T>
std::expected<T, StoreFailure> read_legacy_envelope(
    std::string_view text, std::string_view kind_name,
    std::expected<T, StoreFailure> (*read_payload)(TextReader&)) {
  TextReader r(text);
  const TokenKind kind = TRY(next_kind(r));
  std::optional<T> payload;
  // The array form is exactly two elements, the kind and then the payload, as in ["day", {...}].
  // The kind is known before the payload here, so nothing has to be held back.
  if (kind == TokenKind::Array) {
    TRY(legacy_read(r.begin_array()));
    TRY(expect_element(r, true));
    // Only a plain string is taken as the kind in this form, while the object form below also
    // takes {"day":null}.
    TRY(expect_name(r, false, kind_name));
    TRY(expect_element(r, true));
    payload = TRY(read_payload(r));
    TRY(expect_element(r, false));
  } else {
    TRY(legacy_require(kind == TokenKind::Object));
    TRY(legacy_read(r.begin_object()));
    bool kind_seen = false;
    std::optional<std::string_view> held;
    while (const auto key = TRY(legacy_read(r.next_key()))) {
      if (*key == "kind") {
        TRY(legacy_require(!kind_seen));
        kind_seen = true;
        TRY(expect_name(r, true, kind_name));
      } else if (*key == "payload") {
        // A second payload is refused whether the first one was read or is being held.
        TRY(legacy_require(!payload && !held));
        if (kind_seen) {
          payload = TRY(read_payload(r));
        } else {
          // Peeking moves up to the value, so the offset taken next marks where the value starts.
          TRY(next_kind(r));
          const std::size_t start = r.offset();
          TRY(legacy_read(r.skip_value()));
          // A view into the caller's text and not a copy; `text` outlives this function's use of
          // it. For {"payload":X,"kind":"day"} it covers just X.
          held = text.substr(start, r.offset() - start);
        }
      } else {
        return legacy_refused();
      }
    }
    // Both members are required. After this check either the payload has been read or its text is
    // held.
    TRY(legacy_require(kind_seen && (payload || held)));
    if (held) {
      TextReader inner(*held);
      payload = TRY(read_payload(inner));
      // The held text must be used up by the payload, just as the outer text must be used up
      // below.
      TRY(legacy_read(inner.finish()));
    }
  }
  TRY(legacy_read(r.finish()));
  // The payload is set on each path that gets here: the array branch reads it, and the object
  // branch has required it.
  return std::move(*payload);
}

std::expected<CivilDate, StoreFailure> parse_legacy_day(std::string_view text) {
  const auto date = contracts::parse_date_relaxed(text);
  if (!date) return legacy_refused();
  return *date;
}

// Writes the keys in the order in which the reader lists them. A missing due time is written as an
// explicit null, so a record read without "dueAt" gains the key when it is written again.
void append_legacy_task(std::string& out, const LegacyV3Task& task) {
  out += "{\"taskId\":";
  json::append_string(out, task.task_id);
  out += ",\"dayId\":";
  json::append_string(out, task.day_id);
  out += ",\"title\":";
  json::append_string(out, task.title);
  out += ",\"dueAt\":";
  if (task.due_at) {
    json::append_string(out, *task.due_at);
  } else {
    out += "null";
  }
  out += ",\"state\":\"";
  out += contracts::day::text(task.state);
  out += "\",\"createdAt\":";
  json::append_string(out, task.created_at);
  out += '}';
}

}  // namespace

std::expected<Timestamp, StoreFailure> LegacyTimestamp::parse(std::string_view text) {
  const auto parsed = contracts::parse_rfc3339_strict(text);
  if (!parsed) return legacy_refused();
  // Formats the parsed instant again and demands the same text. A valid time in another spelling
  // is refused: "2024-01-01T12:00:00+02:00" is 10:00 in UTC and so cannot come back unchanged.
  // With one spelling per instant, comparing two accepted texts is the same as comparing their
  // times.
  const std::string canonical =
      contracts::format_timestamp(parsed->utc, contracts::TimestampForm::Automatic);
  TRY(legacy_require(canonical == text));
  return parsed->utc;
}

std::expected<Uuid, StoreFailure> parse_legacy_id(std::string_view text, LegacyIdKind kind) {
  const auto id = Uuid::parse_canonical(text);
  if (!id) return legacy_refused();
  // The all-zero UUID is let through for tasks and evidence but refused for the remaining kinds,
  // such as operations and effects.
  const bool nil_allowed = kind == LegacyIdKind::Task || kind == LegacyIdKind::Evidence;
  TRY(legacy_require(nil_allowed || !id->is_nil()));
  return *id;
}

// Validates by converting a copy, which keeps these rules the same as those of `into_v4`. The copy
// is needed because conversion moves the title out.
std::expected<void, StoreFailure> LegacyV3Task::validate_atom() const {
  LegacyV3Task copy = *this;
  const TaskProjection converted = TRY(std::move(copy).into_v4());
  return legacy_require(converted.state == TaskState::Open);
}

// Consumes the task: the title is moved out, so the object must not be used afterwards, even after
// a refusal. Fields the old record does not have start out empty, the revision starts at 0 and
// `updated_at` takes the creation time.
std::expected<TaskProjection, StoreFailure> LegacyV3Task::into_v4() && {
  TRY(legacy_require(state == TaskState::Open));
  const Timestamp created = TRY(LegacyTimestamp::parse(created_at));
  const Uuid task = TRY(parse_legacy_id(task_id, LegacyIdKind::Task));
  const CivilDate day = TRY(parse_legacy_day(day_id));
  auto canonical_title = contracts::day::TaskTitle::try_new(std::move(title));
  if (!canonical_title) return legacy_refused();
  std::optional<Timestamp> due;
  if (due_at) due = TRY(LegacyTimestamp::parse(*due_at));
  return TaskProjection{
      .task_id = contracts::TaskId(task),
      .day_id = day,
      .title = std::move(*canonical_title),
      .due_at = due,
      .state = TaskState::Open,
      .task_revision = 0,
      .created_at = created,
      .updated_at = created,
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt,
  };
}

// Checks the day as a whole: its own date, the revision against the list, each task, and that no
// task is listed twice.
std::expected<void, StoreFailure> LegacyV3Day::validate() const {
  TRY(parse_legacy_day(day_id));
  // The revision must equal the number of tasks, so an empty day has revision 0 and a day at
  // revision 3 with two tasks is refused.
  TRY(legacy_require(revision <= kLegacyMaxRevision && revision == tasks.size()));
  for (const LegacyV3Task& task : tasks) {
    TRY(task.validate_atom());
    // Compared as text, so a task has to spell its day exactly as the day record does.
    TRY(legacy_require(task.day_id == day_id));
  }
  // Holds views into the tasks, which stay unchanged while the set exists. Comparing texts is
  // enough, since each id has passed the canonical parse in the loop above.
  std::set<std::string_view> identifiers;
  for (const LegacyV3Task& task : tasks) {
    TRY(legacy_require(identifiers.insert(task.task_id).second));
  }
  return {};
}

std::expected<DayProjection, StoreFailure> LegacyV3Day::into_v4() && {
  // Runs before anything is moved, because it needs the titles that the loop below takes away.
  TRY(validate());
  DayProjection day{.day_id = TRY(parse_legacy_day(day_id)), .revision = revision, .tasks = {}};
  day.tasks.reserve(tasks.size());
  // The tasks keep their order, and the first one that fails refuses the day.
  for (LegacyV3Task& task : tasks) day.tasks.push_back(TRY(std::move(task).into_v4()));
  return day;
}

// Checks each part on its own first and then how they fit: the creation time must equal the
// observed time, and the task must belong to the day and stand in its list.
std::expected<void, StoreFailure> LegacyV3Evidence::validate(const LegacyV3Created& created) {
  TRY(created.task.validate_atom());
  TRY(parse_legacy_id(created.evidence_id, LegacyIdKind::Evidence));
  TRY(parse_legacy_id(created.operation_id, LegacyIdKind::Operation));
  TRY(parse_legacy_id(created.effect_id, LegacyIdKind::Effect));
  TRY(LegacyTimestamp::parse(created.observed_at));
  TRY(created.day.validate());
  // Text comparison is enough, since both times have passed the check for the one accepted
  // spelling by now.
  TRY(legacy_require(created.task.created_at == created.observed_at &&
                     created.task.state == TaskState::Open));
  TRY(legacy_require(created.task.day_id == created.day.day_id));
  // Looks for an entry equal to the whole task, so a listed task with the same id but another
  // title does not count.
  for (const LegacyV3Task& listed : created.day.tasks) {
    if (listed == created.task) return {};
  }
  return legacy_refused();
}

// Settles the shape only. Call `validate_atom` or `into_v4` on the result to check its ids, times
// and title.
std::expected<LegacyV3Task, StoreFailure> decode_legacy_task(std::string_view text) {
  TextReader r(text);
  LegacyV3Task task = TRY(read_legacy_task(r));
  // Refuses text that goes on after the record.
  TRY(legacy_read(r.finish()));
  return task;
}

std::expected<LegacyV3Created, StoreFailure> decode_legacy_evidence(std::string_view text) {
  return read_legacy_envelope<LegacyV3Created>(text, "dayTaskCreated", &read_legacy_created);
}

std::expected<LegacyV3Day, StoreFailure> decode_legacy_projection(std::string_view text) {
  return read_legacy_envelope<LegacyV3Day>(text, "day", &read_legacy_day);
}

std::expected<contracts::Evidence, StoreFailure> decode_legacy_evidence_for_integrity(
    std::string_view text) {
  LegacyV3Created created = TRY(decode_legacy_evidence(text));
  // Has to come before the conversions below, which move the strings out of `created` and leave
  // nothing to compare.
  TRY(LegacyV3Evidence::validate(created));
  const Uuid evidence_id = TRY(parse_legacy_id(created.evidence_id, LegacyIdKind::Evidence));
  const Uuid operation_id = TRY(parse_legacy_id(created.operation_id, LegacyIdKind::Operation));
  const Uuid effect_id = TRY(parse_legacy_id(created.effect_id, LegacyIdKind::Effect));
  const Timestamp observed_at = TRY(LegacyTimestamp::parse(created.observed_at));
  // The task and the entry in the day are separate copies, so converting one does not disturb the
  // other.
  TaskProjection task = TRY(std::move(created.task).into_v4());
  DayProjection day = TRY(std::move(created.day).into_v4());
  contracts::day::LegacyTaskCreatedEvidence legacy{
      .evidence_id = evidence_id,
      .operation_id = operation_id,
      .effect_id = effect_id,
      .observed_at = observed_at,
      .task = std::move(task),
      .day = std::move(day),
  };
  using Variant = decltype(contracts::day::Evidence::v);
  return contracts::Evidence(contracts::day::Evidence{
      Variant(std::in_place_index<contracts::day::Evidence::kLegacyCreated>, std::move(legacy))});
}

std::expected<contracts::Projection, StoreFailure> decode_legacy_projection_for_integrity(
    std::string_view text) {
  LegacyV3Day day = TRY(decode_legacy_projection(text));
  // `into_v4` validates the day itself, so no separate call is needed here.
  return contracts::Projection(contracts::day::Projection{TRY(std::move(day).into_v4())});
}

// Writes the object form with the kind first, which `decode_legacy_projection` reads back without
// holding the payload. Nothing is validated: a day that breaks the rules is written as it is.
std::string write_legacy_projection(const LegacyV3Day& day) {
  std::string out = "{\"kind\":\"day\",\"payload\":{\"dayId\":";
  json::append_string(out, day.day_id);
  out += ",\"revision\":";
  out += std::to_string(day.revision);
  out += ",\"tasks\":[";
  for (std::size_t index = 0; index < day.tasks.size(); ++index) {
    if (index > 0) out += ',';
    append_legacy_task(out, day.tasks[index]);
  }
  out += "]}}";
  return out;
}

// Names the kind of a serialized object without reading its payload. The result refers to a
// constant and not to `text`, so it stays valid after the text is gone.
std::expected<std::string_view, StoreFailure> wire_kind(std::string_view text) {
  TextReader r(text);
  TRY(expect_kind(r, TokenKind::Object));
  TRY(legacy_read(r.begin_object()));
  // A repeated key keeps its last value.
  std::optional<std::string> kind;
  bool kind_is_text = false;
  while (const auto key = TRY(legacy_read(r.next_key()))) {
    if (*key != "kind") {
      // Other members are skipped whatever they hold, so unlike the envelope reader this accepts
      // unknown keys.
      TRY(legacy_read(r.skip_value()));
      continue;
    }
    const TokenKind value = TRY(next_kind(r));
    // Set anew for each "kind" met, so the last one decides. {"kind":"day","kind":1} is refused
    // even though the first value was text.
    kind_is_text = value == TokenKind::String;
    if (kind_is_text) {
      kind = std::string(TRY(legacy_read(r.read_string())));
    } else {
      kind.reset();
      TRY(legacy_read(r.skip_value()));
    }
  }
  // The object must end the text, so a kind is reported only after the whole input has been read.
  TRY(legacy_read(r.finish()));
  TRY(legacy_require(kind_is_text && kind.has_value()));
  static constexpr std::array<std::string_view, 4> kDayKinds = {"dayTaskCreated", "dayTaskStateSet",
                                                                "dayTaskDueSet", "dayTaskDueFire"};
  for (const std::string_view day_kind : kDayKinds) {
    // Returns the table entry and not `*kind`, which is a local string that ends with this
    // function.
    if (*kind == day_kind) return day_kind;
  }
  // An unlisted kind is an answer and not a failure; only a missing kind, one that is not text, or
  // malformed input is refused.
  return std::string_view("otherDomain");
}

}  // namespace kova::task_schema

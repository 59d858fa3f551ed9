#include "kova/wire/view.h"

#include <variant>

#include "support.h"

namespace kova::wire {

using namespace internal;
using types::ActionId;
using types::Body;
using types::Row;

std::string_view to_text(NodeView::Kind value) noexcept {
  return name_of(value);
}
std::string_view to_text(Mark value) noexcept {
  return name_of(value);
}
std::string_view to_text(Role value) noexcept {
  return name_of(value);
}
std::string_view to_text(Tone value) noexcept {
  return name_of(value);
}
std::string_view to_text(Art value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::RowMark value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::StatusKind value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::IconName value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::StepState value) noexcept {
  return name_of(value);
}
std::string_view to_text(types::SlotState value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const Body& body) noexcept {
  return kBodyKinds[body.v.index()];
}

namespace {

// ---- Writers of the records ----

void write_check(JsonWriter& w, const types::Check& check) {
  w.begin_object();
  w.key("done");
  w.boolean(check.done);
  w.key("action");
  write_text(w, check.action);
  w.end_object();
}

void write_status(JsonWriter& w, const types::RowStatus& status) {
  w.begin_object();
  w.key("kind");
  write_name(w, status.kind);
  w.key("text");
  w.string(status.text);
  w.end_object();
}

void write_rows(JsonWriter& w, const std::vector<Row>& rows) {
  write_list(w, rows, write_row);
}

void write_fact(JsonWriter& w, const Fact& fact) {
  w.begin_object();
  w.key("label");
  w.string(fact.label);
  w.key("value");
  w.string(fact.value);
  w.end_object();
}

void write_column(JsonWriter& w, const Column& column) {
  w.begin_object();
  w.key("title");
  w.string(column.title);
  w.key("rows");
  write_rows(w, column.rows);
  w.end_object();
}

void write_line(JsonWriter& w, const Line& line) {
  w.begin_object();
  w.key("text");
  w.string(line.text);
  w.key("mark");
  write_name(w, line.mark);
  w.end_object();
}

void write_action(JsonWriter& w, const Action& action) {
  w.begin_object();
  w.key("id");
  write_text(w, action.id);
  w.key("verb");
  w.string(action.verb);
  w.key("role");
  write_name(w, action.role);
  w.end_object();
}

void write_receipt(JsonWriter& w, const Receipt& receipt) {
  w.begin_object();
  w.key("tone");
  write_name(w, receipt.tone);
  w.key("operation");
  w.string(receipt.operation);
  w.key("title");
  w.string(receipt.title);
  write_omittable(w, "meta", receipt.meta, write_text);
  write_omittable(w, "open", receipt.open, write_text);
  write_omittable(w, "undo", receipt.undo, write_text);
  w.end_object();
}

// ---- Writers of the body contents ----

void write_content(JsonWriter& w, const std::string& text) {
  w.string(text);
}

void write_content(JsonWriter& w, const std::vector<types::Step>& steps) {
  write_list(w, steps, [](JsonWriter& o, const types::Step& step) {
    o.begin_object();
    o.key("text");
    o.string(step.text);
    o.key("state");
    write_name(o, step.state);
    o.end_object();
  });
}

void write_content(JsonWriter& w, const types::Change& change) {
  w.begin_object();
  w.key("before");
  w.string(change.before);
  w.key("after");
  w.string(change.after);
  write_nullable(w, "note", change.note, write_text);
  w.end_object();
}

void write_content(JsonWriter& w, const std::vector<types::Field>& fields) {
  write_list(w, fields, [](JsonWriter& o, const types::Field& field) {
    o.begin_object();
    o.key("id");
    write_text(o, field.id);
    o.key("label");
    o.string(field.label);
    o.key("value");
    o.string(field.value);
    o.key("placeholder");
    o.string(field.placeholder);
    o.key("secret");
    o.boolean(field.secret);
    o.key("multiline");
    o.boolean(field.multiline);
    o.end_object();
  });
}

void write_content(JsonWriter& w, const std::vector<types::Slot>& slots) {
  write_list(w, slots, [](JsonWriter& o, const types::Slot& slot) {
    o.begin_object();
    o.key("time");
    o.string(slot.time);
    o.key("title");
    o.string(slot.title);
    write_nullable(o, "detail", slot.detail, write_text);
    o.key("state");
    write_name(o, slot.state);
    o.end_object();
  });
}

void write_content(JsonWriter& w, const std::vector<types::RowGroup>& groups) {
  write_list(w, groups, [](JsonWriter& o, const types::RowGroup& group) {
    o.begin_object();
    write_nullable(o, "title", group.title, write_text);
    o.key("rows");
    write_rows(o, group.rows);
    o.end_object();
  });
}

void write_grid_event(JsonWriter& w, const types::GridEvent& event) {
  w.begin_object();
  w.key("title");
  w.string(event.title);
  w.key("start");
  w.u64(event.start);
  w.key("end");
  w.u64(event.end);
  write_nullable(w, "open", event.open, write_text);
  w.end_object();
}

void write_content(JsonWriter& w, const types::Week& week) {
  w.begin_object();
  w.key("days");
  write_list(w, week.days, [](JsonWriter& o, const types::WeekDay& day) {
    o.begin_object();
    o.key("label");
    o.string(day.label);
    o.key("today");
    o.boolean(day.today);
    o.key("events");
    write_list(o, day.events, write_grid_event);
    o.end_object();
  });
  w.end_object();
}

void write_month_day(JsonWriter& w, const types::MonthDay& day) {
  w.begin_object();
  w.key("day");
  w.u64(day.day);
  w.key("outside");
  w.boolean(day.outside);
  w.key("today");
  w.boolean(day.today);
  w.key("events");
  write_list(w, day.events, [](JsonWriter& o, const std::string& title) { o.string(title); });
  w.key("more");
  w.u64(day.more);
  write_nullable(w, "open", day.open, write_text);
  w.end_object();
}

void write_content(JsonWriter& w, const types::Month& month) {
  w.begin_object();
  w.key("title");
  w.string(month.title);
  w.key("weeks");
  write_list(w, month.weeks, [](JsonWriter& o, const std::vector<types::MonthDay>& week) {
    write_list(o, week, write_month_day);
  });
  w.end_object();
}

// ---- Readers ----

std::expected<types::Check, Error> read_check(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Check", {"done", "action"}));
  return types::Check{.done = TRY(r.field("done", read_bool)),
                      .action = TRY(r.field("action", read_id<ActionId>))};
}

std::expected<types::RowStatus, Error> read_status(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct RowStatus", {"kind", "text"}));
  return types::RowStatus{.kind = TRY(r.field("kind", read_name<types::StatusKind>)),
                          .text = TRY(r.field("text", read_text))};
}

std::expected<Fact, Error> read_fact(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Fact", {"label", "value"}));
  return Fact{.label = TRY(r.field("label", read_text)), .value = TRY(r.field("value", read_text))};
}

std::expected<Column, Error> read_column(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Column", {"title", "rows"}));
  return Column{.title = TRY(r.field("title", read_text)),
                .rows = TRY(r.field("rows", list_of(read_row)))};
}

std::expected<Line, Error> read_line(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Line", {"text", "mark"}));
  return Line{.text = TRY(r.field("text", read_text)),
              .mark = TRY(r.field("mark", read_name<Mark>))};
}

std::expected<Action, Error> read_action(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Action", {"id", "verb", "role"}));
  return Action{.id = TRY(r.field("id", read_id<ActionId>)),
                .verb = TRY(r.field("verb", read_text)),
                .role = TRY(r.field("role", read_name<Role>))};
}

std::expected<Receipt, Error> read_receipt(const JsonValue& v) {
  const Record r = TRY(
      Record::open(v, "struct Receipt", {"tone", "operation", "title", "meta", "open", "undo"}));
  return Receipt{.tone = TRY(r.field("tone", read_name<Tone>)),
                 .operation = TRY(r.field("operation", read_text)),
                 .title = TRY(r.field("title", read_text)),
                 .meta = TRY(r.omittable("meta", read_text)),
                 .open = TRY(r.omittable("open", read_id<ActionId>)),
                 .undo = TRY(r.omittable("undo", read_id<ActionId>))};
}

std::expected<types::Step, Error> read_step(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Step", {"text", "state"}));
  return types::Step{.text = TRY(r.field("text", read_text)),
                     .state = TRY(r.field("state", read_name<types::StepState>))};
}

std::expected<types::Change, Error> read_change(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Change", {"before", "after", "note"}));
  return types::Change{.before = TRY(r.field("before", read_text)),
                       .after = TRY(r.field("after", read_text)),
                       .note = TRY(r.nullable("note", read_text))};
}

std::expected<types::Field, Error> read_field(const JsonValue& v) {
  const Record r = TRY(Record::open(
      v, "struct Field", {"id", "label", "value", "placeholder", "secret", "multiline"}));
  return types::Field{.id = TRY(r.field("id", read_id<types::FieldId>)),
                      .label = TRY(r.field("label", read_text)),
                      .value = TRY(r.field("value", read_text)),
                      .placeholder = TRY(r.field("placeholder", read_text)),
                      .secret = TRY(r.field("secret", read_bool)),
                      .multiline = TRY(r.field("multiline", read_bool))};
}

std::expected<types::Slot, Error> read_slot(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Slot", {"time", "title", "detail", "state"}));
  return types::Slot{.time = TRY(r.field("time", read_text)),
                     .title = TRY(r.field("title", read_text)),
                     .detail = TRY(r.nullable("detail", read_text)),
                     .state = TRY(r.field("state", read_name<types::SlotState>))};
}

std::expected<types::RowGroup, Error> read_group(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct RowGroup", {"title", "rows"}));
  return types::RowGroup{.title = TRY(r.nullable("title", read_text)),
                         .rows = TRY(r.field("rows", list_of(read_row)))};
}

std::expected<types::GridEvent, Error> read_grid_event(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct GridEvent", {"title", "start", "end", "open"}));
  return types::GridEvent{.title = TRY(r.field("title", read_text)),
                          .start = TRY(r.field("start", read_unsigned<std::uint16_t>)),
                          .end = TRY(r.field("end", read_unsigned<std::uint16_t>)),
                          .open = TRY(r.nullable("open", read_id<ActionId>))};
}

std::expected<types::WeekDay, Error> read_week_day(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct WeekDay", {"label", "today", "events"}));
  return types::WeekDay{.label = TRY(r.field("label", read_text)),
                        .today = TRY(r.field("today", read_bool)),
                        .events = TRY(r.field("events", list_of(read_grid_event)))};
}

std::expected<types::Week, Error> read_week(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Week", {"days"}));
  return types::Week{.days = TRY(r.field("days", list_of(read_week_day)))};
}

std::expected<types::MonthDay, Error> read_month_day(const JsonValue& v) {
  const Record r = TRY(
      Record::open(v, "struct MonthDay", {"day", "outside", "today", "events", "more", "open"}));
  return types::MonthDay{.day = TRY(r.field("day", read_unsigned<std::uint8_t>)),
                         .outside = TRY(r.field("outside", read_bool)),
                         .today = TRY(r.field("today", read_bool)),
                         .events = TRY(r.field("events", list_of(read_text))),
                         .more = TRY(r.field("more", read_unsigned<std::uint16_t>)),
                         .open = TRY(r.nullable("open", read_id<ActionId>))};
}

std::expected<types::Month, Error> read_month(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Month", {"title", "weeks"}));
  return types::Month{.title = TRY(r.field("title", read_text)),
                      .weeks = TRY(r.field("weeks", list_of(list_of(read_month_day))))};
}

// The content of a body of the given kind, as an alternative of Body::v.
template <std::size_t Kind>
std::expected<Body, Error> read_content(const JsonValue& v) {
  if constexpr (Kind == 0) {
    return Body{TRY(read_text(v))};
  } else if constexpr (Kind == 1) {
    return Body{TRY(read_list(v, read_step))};
  } else if constexpr (Kind == 2) {
    return Body{TRY(read_change(v))};
  } else if constexpr (Kind == 3) {
    return Body{TRY(read_list(v, read_field))};
  } else if constexpr (Kind == 4) {
    return Body{TRY(read_list(v, read_slot))};
  } else if constexpr (Kind == 5) {
    return Body{TRY(read_list(v, read_group))};
  } else if constexpr (Kind == 6) {
    return Body{TRY(read_week(v))};
  } else {
    return Body{TRY(read_month(v))};
  }
}

}  // namespace

void write_row(JsonWriter& w, const Row& row) {
  w.begin_object();
  w.key("title");
  w.string(row.title);
  write_nullable(w, "detail", row.detail, write_text);
  write_nullable(w, "meta", row.meta, write_text);
  w.key("mark");
  write_name(w, row.mark);
  write_nullable(w, "open", row.open, write_text);
  write_nullable(w, "check", row.check, write_check);
  write_omittable(w, "status", row.status, write_status);
  write_omittable(w, "icon", row.icon, write_name<types::IconName>);
  w.end_object();
}

void write_body(JsonWriter& w, const Body& body) {
  w.begin_object();
  w.key("kind");
  w.string(kind_text(body));
  w.key("value");
  std::visit([&](const auto& content) { write_content(w, content); }, body.v);
  w.end_object();
}

void write_node_view(JsonWriter& w, const NodeView& view) {
  w.begin_object();
  w.key("kind");
  write_name(w, view.kind);
  write_nullable(w, "caption", view.caption, write_text);
  write_nullable(w, "name", view.name, write_text);
  w.key("facts");
  write_list(w, view.facts, write_fact);
  w.key("rows");
  write_rows(w, view.rows);
  write_nullable(w, "body", view.body, write_body);
  write_nullable(w, "column", view.column, write_column);
  w.key("line");
  write_line(w, view.line);
  w.key("actions");
  write_list(w, view.actions, write_action);
  write_omittable(w, "receipt", view.receipt, write_receipt);
  write_omittable(w, "hint", view.hint, write_text);
  write_omittable(w, "art", view.art, write_name<Art>);
  w.end_object();
}

std::expected<Row, Error> read_row(const JsonValue& v) {
  const Record r = TRY(Record::open(
      v, "struct Row", {"title", "detail", "meta", "mark", "open", "check", "status", "icon"}));
  return Row{.title = TRY(r.field("title", read_text)),
             .detail = TRY(r.nullable("detail", read_text)),
             .meta = TRY(r.nullable("meta", read_text)),
             .mark = TRY(r.field("mark", read_name<types::RowMark>)),
             .open = TRY(r.nullable("open", read_id<ActionId>)),
             .check = TRY(r.nullable("check", read_check)),
             .status = TRY(r.omittable("status", read_status)),
             .icon = TRY(r.omittable("icon", read_name<types::IconName>))};
}

std::expected<Body, Error> read_body(const JsonValue& v) {
  const std::size_t kind = TRY(read_kind(v, "struct Body", kBodyKinds));
  (void)TRY(Record::open(v, "struct Body", {"kind", "value"}));
  const JsonValue* content = v.find("value");
  if (content == nullptr) return std::unexpected(Error::missing_field("value"));
  static constexpr std::expected<Body, Error> (*kReaders[])(const JsonValue&) = {
      read_content<0>, read_content<1>, read_content<2>, read_content<3>,
      read_content<4>, read_content<5>, read_content<6>, read_content<7>};
  return kReaders[kind](*content);
}

std::expected<NodeView, Error> read_node_view(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct NodeView",
                                    {"kind", "caption", "name", "facts", "rows", "body", "column",
                                     "line", "actions", "receipt", "hint", "art"}));
  return NodeView{.kind = TRY(r.field("kind", read_name<NodeView::Kind>)),
                  .caption = TRY(r.nullable("caption", read_text)),
                  .name = TRY(r.nullable("name", read_text)),
                  .facts = TRY(r.field("facts", list_of(read_fact))),
                  .rows = TRY(r.field("rows", list_of(read_row))),
                  .body = TRY(r.nullable("body", read_body)),
                  .column = TRY(r.nullable("column", read_column)),
                  .line = TRY(r.field("line", read_line)),
                  .actions = TRY(r.field("actions", list_of(read_action))),
                  .receipt = TRY(r.omittable("receipt", read_receipt)),
                  .hint = TRY(r.omittable("hint", read_text)),
                  .art = TRY(r.omittable("art", read_name<Art>))};
}

}  // namespace kova::wire

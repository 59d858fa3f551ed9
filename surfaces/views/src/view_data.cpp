/*
 * Flattens the node's views and the session's feed into nested maps and lists of Qt values, read
 * by string key. What to show is decided by plain rule functions such as row_look, object_parts
 * and turn_parts; the code here asks them and writes their answers beside the texts. Control runs
 * from screen_data and feed_data through object_data to body_data, and from there to rows, a week
 * or a month. An absent text becomes an empty string. No state is kept between calls, so each call
 * builds its whole value afresh.
 */
#include "kova/views/view_data.h"

#include <chrono>
#include <variant>

#include "kova/views/body_layout.h"
#include "kova/views/display_text.h"
#include "kova/views/icons.h"
#include "kova/views/layout_rules.h"
#include "kova/views/speech.h"
#include "kova/views/words.h"

namespace kova::views {

namespace {

// The length is passed along because a string_view need not end in a null byte. QString copies the
// text, so the result may outlive the view.
QString utf8_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An absent text and a present but empty one both come out empty. Where the difference matters a
// separate flag is needed, as hasRecovery is for the device code.
QString maybe(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

// There is no default case, so a compiler that checks enum switches can point at a tint added
// without a name. A value outside the cases falls through to the plain text tint.
QString tint_text(Tint tint) {
  switch (tint) {
    case Tint::Text:
      return "text";
    case Tint::Secondary:
      return "secondary";
    case Tint::Quiet:
      return "quiet";
    case Tint::Kova:
      return "kova";
    case Tint::Error:
      return "error";
  }
  return "text";
}

QVariantList rows_data(std::span<const types::Row> rows) {
  QVariantList list;
  for (const types::Row& row : rows) list.append(row_data(row));
  return list;
}

QVariantMap week_data(const types::Week& week) {
  // One range serves the whole week. Every day's blocks are placed against it, so the same hour
  // stands at the same height in all columns and beside its label.
  const HourRange range = week_hours(week);
  QVariantList hours;
  // The highest hour is a band of its own, so both ends get a label: 9 to 18 gives ten labels,
  // from 09:00 to 18:00.
  for (int hour = range.lowest; hour <= range.highest; ++hour) {
    hours.append(QString::fromStdString(hour_label(hour)));
  }
  QVariantList days;
  for (const types::WeekDay& day : week.days) {
    QVariantList events;
    // The blocks come back in the order of day.events, not in order of time, one for each event.
    // The loop pairs them by index and relies on that.
    const std::vector<EventBlock> blocks = day_blocks(day.events, range);
    for (std::size_t i = 0; i < day.events.size(); ++i) {
      const types::GridEvent& event = day.events[i];
      const EventBlock& block = blocks[i];
      events.append(
          QVariantMap{{"title", QString::fromStdString(event.title)},
                      {"clock", QString::fromStdString(clock_text(event.start))},
                      {"top", block.top},
                      {"height", block.height},
                      {"lane", block.lane},
                      {"lanes", block.lanes},
                      {"oneLine", block.one_line},
                      {"titleLines", block.title_lines},
                      {"open", event.open ? QString::fromStdString(*event.open) : QString()}});
    }
    const DayLook look = week_day_look(day);
    days.append(QVariantMap{{"label", QString::fromStdString(day.label)},
                            {"today", day.today},
                            {"semibold", look.semibold},
                            {"tint", tint_text(look.tint)},
                            {"events", events}});
  }
  // The height follows the same bands as the labels: the range 9 to 18 has 10 bands, which at 40
  // each make 400.
  return QVariantMap{{"hours", hours}, {"days", days}, {"gridHeight", range.bands() * kGridHour}};
}

QVariantMap month_data(const types::Month& month) {
  QVariantList weeks;
  for (const auto& week : month.weeks) {
    QVariantList cells;
    for (const types::MonthDay& day : week) {
      QVariantList titles;
      for (const std::string& title : day.events) titles.append(QString::fromStdString(title));
      const DayLook look = month_day_look(day);
      // The cell lists the titles the day carries and leaves the remaining entries to "more": a
      // count of 12 reads "+12", a count of 0 gives an empty string.
      cells.append(QVariantMap{{"day", static_cast<int>(day.day)},
                               {"semibold", look.semibold},
                               {"tint", tint_text(look.tint)},
                               {"events", titles},
                               {"more", maybe(more_text(day.more))},
                               {"open", day.open ? QString::fromStdString(*day.open) : QString()}});
    }
    // The explicit QVariant keeps the week as one nested list. Given a bare QVariantList, append
    // takes the overload that joins lists, and the cells of all weeks would run together.
    weeks.append(QVariant(cells));
  }
  return QVariantMap{{"title", QString::fromStdString(month.title)}, {"weeks", weeks}};
}

// The receipt row's values: operation, title, meta, removed, opens, undo,
// open, undoId and secondLine.
QVariantMap receipt_values(const wire::Receipt& receipt, bool live) {
  const ReceiptLook look = receipt_look(receipt, live);
  // Both ids are written whenever the receipt carries them, whatever the look says. The flags
  // "opens" and "undo", not a filled id, tell what the row offers.
  return QVariantMap{
      {"operation", QString::fromStdString(receipt.operation)},
      {"title", QString::fromStdString(receipt.title)},
      {"meta", maybe(receipt.meta)},
      {"removed", look.removed},
      {"opens", look.opens},
      {"undo", look.undo},
      {"open", receipt.open ? QString::fromStdString(receipt.open->value()) : QString()},
      {"undoId", receipt.undo ? QString::fromStdString(receipt.undo->value()) : QString()},
      {"secondLine", QString::fromStdString(look.second_line)},
  };
}

// Every row, with the limit the list view cuts them to (-1 for none).
QVariantMap rows_values(const std::vector<types::Row>& rows, std::optional<std::size_t> limit) {
  // Nothing is cut here: the rows go out whole with the limit beside them. As -1 can't be a size,
  // a limit of 0 stays distinct from no limit.
  return QVariantMap{{"rows", rows_data(rows)}, {"limit", limit ? static_cast<int>(*limit) : -1}};
}

QVariantMap column_values(const wire::Column& column, std::optional<std::size_t> limit) {
  QVariantMap values = rows_values(column.rows, limit);
  values["title"] = QString::fromStdString(column.title);
  // Counts all rows, not those left after the limit: 8 rows with a limit of 3 still give 8.
  values["count"] = static_cast<int>(column.rows.size());
  return values;
}

}  // namespace

// Lists, columns and grouped bodies all get their rows through this function, so a key renamed
// here changes for all of them.
QVariantMap row_data(const types::Row& row) {
  const RowLook look = row_look(row);
  const std::optional<Icon> icon = icon_of(row.icon);
  // Both tables are indexed by the enumerator's value, so their order must match the enums in
  // RowLook. An enumerator added there needs a name here, or the lookup reads past the end.
  static constexpr const char* kLeading[] = {"none", "check", "newDot", "icon"};
  static constexpr const char* kTrailing[] = {"none", "status", "meta"};
  // A row without a check gives "done" false, just like one not yet done; "checkId" is filled only
  // when there is a check.
  return QVariantMap{
      {"title", QString::fromStdString(row.title)},
      {"detail", maybe(row.detail)},
      {"meta", maybe(row.meta)},
      {"status", row.status ? QString::fromStdString(row.status->text) : QString()},
      {"statusKind", row.status ? utf8_of(wire::to_text(row.status->kind)) : QString()},
      {"leading", kLeading[static_cast<int>(look.leading)]},
      {"icon", icon ? utf8_of(icon_name(*icon)) : QString()},
      {"trailing", kTrailing[static_cast<int>(look.trailing)]},
      {"button", look.button},
      {"struck", look.struck},
      {"hoverable", look.hoverable},
      {"selected", look.selected},
      {"open", row.open ? QString::fromStdString(row.open->value()) : QString()},
      {"done", row.check && row.check->done},
      {"checkId", row.check ? QString::fromStdString(row.check->action.value()) : QString()},
  };
}

// Takes the state as the text body_data wrote into a step's "state" and finds the enumerator by
// comparing wire texts. Unknown or empty text keeps the starting value Next, which gives a quiet
// circle.
QVariantMap step_mark_data(const QString& state) {
  static constexpr const char* kMarks[] = {"check", "dot", "circle", "cross"};
  types::StepState shown = types::StepState::Next;
  // A state missing from this list would never match and would be shown as Next. The marks above
  // are in turn indexed by enumerator value, so their order has to follow StepLook::Mark.
  for (const types::StepState s : {types::StepState::Done, types::StepState::Now,
                                   types::StepState::Next, types::StepState::Failed}) {
    if (state == utf8_of(wire::to_text(s))) shown = s;
  }
  const StepLook look = step_look(shown);
  return {{"icon", kMarks[static_cast<int>(look.mark)]}, {"tint", tint_text(look.mark_tint)}};
}

// The text is split first and emphasis then sees one paragraph at a time, so nothing it does can
// reach across a blank line. A text of line feeds only gives an empty list.
QStringList reading_paragraphs(const QString& text) {
  QStringList list;
  for (const std::string& p : paragraphs(text.toStdString()))
    list.append(QString::fromStdString(emphasis(p)));
  return list;
}

// "kind" names the alternative held, and beside it stand only the keys of that alternative: a
// change brings "before", "after" and "note", a week just "week".
QVariantMap body_data(const types::Body& body) {
  QVariantMap data{{"kind", utf8_of(wire::kind_text(body))}};
  std::visit(
      [&data]<class T>(const T& value) {
        // The choice is made at compile time because each branch uses members that only its own
        // type has; with a plain if the lambda would not compile for the other types.
        if constexpr (std::is_same_v<T, std::string>) {
          data["text"] = QString::fromStdString(value);
        } else if constexpr (std::is_same_v<T, std::vector<types::Step>>) {
          QVariantList list;
          for (const types::Step& step : value) {
            // Only the text's tint is given here. The mark's icon and tint come from
            // step_mark_data, which is handed the "state" text.
            list.append(QVariantMap{{"text", QString::fromStdString(step.text)},
                                    {"state", utf8_of(wire::to_text(step.state))},
                                    {"tint", tint_text(step_look(step.state).text_tint)}});
          }
          data["steps"] = list;
        } else if constexpr (std::is_same_v<T, types::Change>) {
          data["before"] = QString::fromStdString(value.before);
          data["after"] = QString::fromStdString(value.after);
          data["note"] = maybe(value.note);
        } else if constexpr (std::is_same_v<T, std::vector<types::Field>>) {
          QVariantList list;
          for (const types::Field& field : value) {
            // A secret is never shown again: its field starts empty.
            list.append(QVariantMap{
                {"id", QString::fromStdString(field.id.value())},
                {"label", QString::fromStdString(field.label)},
                {"value", field.secret ? QString() : QString::fromStdString(field.value)},
                {"placeholder", QString::fromStdString(field.placeholder)},
                {"secret", field.secret},
                {"multiline", field.multiline}});
          }
          data["fields"] = list;
        } else if constexpr (std::is_same_v<T, std::vector<types::Slot>>) {
          QVariantList list;
          for (const types::Slot& slot : value) {
            list.append(QVariantMap{{"time", QString::fromStdString(slot.time)},
                                    {"title", QString::fromStdString(slot.title)},
                                    {"detail", maybe(slot.detail)},
                                    {"state", utf8_of(wire::to_text(slot.state))}});
          }
          data["slots"] = list;
        } else if constexpr (std::is_same_v<T, std::vector<types::RowGroup>>) {
          QVariantList list;
          for (std::size_t i = 0; i < value.size(); ++i) {
            // The index matters: an untitled group gets no rule in first place but gets one
            // further down, while a titled group has a rule anywhere.
            const GroupHead head = group_head(value[i], i);
            list.append(QVariantMap{{"title", maybe(head.title)},
                                    {"rule", head.rule},
                                    {"rows", rows_data(value[i].rows)}});
          }
          data["groups"] = list;
        } else if constexpr (std::is_same_v<T, types::Week>) {
          data["week"] = week_data(value);
        } else {
          // Takes whatever alternative is not named above, which is the month. A new alternative
          // that month_data can't accept fails to compile here until it gets its own branch.
          data["month"] = month_data(value);
        }
      },
      body.v);
  return data;
}

QVariantMap object_data(const wire::NodeView& view, wire::Size size, bool with_column, bool named,
                        bool live, const std::optional<wire::DeviceState>& devices) {
  // The optionals below are dereferenced on the word of these parts alone. object_parts must
  // therefore set art, caption, name, column or body only when the view has the value.
  const ObjectParts parts = object_parts(view, size, with_column, named, devices);
  QVariantMap data{{"art", parts.art ? QString::fromStdString(*view.art) : QString()},
                   {"caption", parts.caption ? QString::fromStdString(*view.caption) : QString()},
                   {"name", parts.name ? QString::fromStdString(*view.name) : QString()},
                   {"largeName", parts.large_name},
                   {"live", live}};
  QVariantList facts;
  // parts.facts is a count, not a flag: the first so many facts are shown, and it must not exceed
  // view.facts.size().
  for (std::size_t i = 0; i < parts.facts; ++i) {
    facts.append(QVariantMap{{"label", QString::fromStdString(view.facts[i].label)},
                             {"value", QString::fromStdString(view.facts[i].value)}});
  }
  data["facts"] = facts;
  // A section left out is written as an empty map, so its key is there either way. Rows and column
  // share one row limit.
  data["rows"] = parts.rows ? rows_values(view.rows, parts.row_limit) : QVariantMap{};
  data["column"] = parts.column ? column_values(*view.column, parts.row_limit) : QVariantMap{};
  data["body"] = parts.body ? body_data(*view.body) : QVariantMap{};
  // This flag has to imply that devices is set and holds a code, since both are dereferenced
  // without a further check.
  if (parts.device_code) {
    data["deviceCode"] = QVariantMap{{"code", QString::fromStdString(*devices->code)},
                                     {"recovery", maybe(devices->recovery_seed)},
                                     {"hasRecovery", devices->recovery_seed.has_value()}};
  } else {
    data["deviceCode"] = QVariantMap{};
  }
  return data;
}

QVariantMap screen_data(const std::optional<wire::NodeView>& screen,
                        const std::optional<wire::DeviceState>& devices) {
  const ScreenArrangement arrangement = screen_arrangement(screen);
  // "objectMax" is -1 when the arrangement sets no maximum.
  QVariantMap data{{"title", QString::fromStdString(bar_title(screen))},
                   {"split", arrangement.one_plus_one},
                   {"grid", arrangement.grid},
                   {"column", arrangement.column},
                   {"objectMax", arrangement.object_max ? *arrangement.object_max : -1.0},
                   {"centred", arrangement.centred},
                   {"inset", arrangement.leading_inset}};
  // Nothing else guards *screen, so one_plus_one must be false when there is no screen. In that
  // case "object" and "side" are missing from the map altogether, unlike the empty maps
  // object_data writes.
  if (arrangement.one_plus_one) {
    // The column stands beside the object, so the object leaves it out.
    data["object"] = object_data(*screen, wire::Size::Screen, false, true, true, devices);
    // The side column keeps its title over an empty list: only the object's
    // own column section goes with its last row.
    if (arrangement.column) data["side"] = column_values(*screen->column, std::nullopt);
  }
  return data;
}

QVariantList feed_data(const surface_session::Session& session) {
  using namespace std::chrono;
  QVariantList list;
  const auto& feed = session.feed();
  for (std::size_t i = 0; i < feed.size(); ++i) {
    const surface_session::FeedTurn& turn = feed[i];
    const bool last = i + 1 == feed.size();
    // The parts depend on the turn's place in the feed and on the session's size, current turn and
    // screen. A turn that has not changed itself can thus come out differently on the next call.
    const TurnParts parts =
        turn_parts(turn, last, session.size(), session.current_turn(), session.screen());
    // Indexed by the value of parts.reply, so the order must match that enum.
    static constexpr const char* kReply[] = {"none", "live", "line"};
    // "stageText" is filled even when the turn has no stage, so "stage" decides whether it counts.
    // "began" is whole milliseconds since its clock's epoch, with 0 for a turn without a start.
    // "line" carries the emphasis and "lineText" the same words without it. The receipt and the
    // footer's time are dereferenced on the strength of their flags in parts.
    QVariantMap data{
        {"id", static_cast<qulonglong>(turn.id)},
        {"run", maybe(turn.run)},
        {"bubble", parts.bubble},
        {"said", maybe(turn.said)},
        {"from", maybe(turn.from)},
        {"stage", parts.stage},
        {"stageText", turn.stage ? QString::fromStdString(*turn.stage) : utf8_of(words::working)},
        {"began", turn.began
                      ? static_cast<double>(
                            duration_cast<milliseconds>(turn.began->time_since_epoch()).count())
                      : 0.0},
        {"reply", kReply[static_cast<int>(parts.reply)]},
        {"line", QString::fromStdString(emphasis(turn.line.text))},
        {"lineText", QString::fromStdString(turn.line.text)},
        {"lineMark", utf8_of(wire::to_text(turn.line.mark))},
        {"receipt",
         parts.receipt ? receipt_values(*turn.receipt, parts.receipt_live) : QVariantMap{}},
        {"footer", parts.footer ? seconds(*turn.took) : QString()},
        {"listenAgain", parts.listen_again},
    };
    // A turn shows its screen's column at every size: only the split screen
    // places the column beside the object, and it shows no feed.
    data["object"] = parts.object
                         ? object_data(*turn.screen, parts.object_size, true, parts.object_named,
                                       parts.object_live, session.devices())
                         : QVariantMap{};
    list.append(data);
  }
  return list;
}

}  // namespace kova::views

/*
 * Presents a session to QML: accessors turn its state into Qt values, and a few methods pass typed
 * text and palette choices back. The decisions themselves come from the layout, palette, pet and
 * speech functions; here their results are converted. The session's observer emits signals at
 * once, but rebuilding the screen and feed data waits for one queued refresh. The session is held
 * by reference and has to outlive its use here.
 */
#include "kova/views/session_model.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <chrono>

#include "kova/views/display_text.h"
#include "kova/views/layout_rules.h"
#include "kova/views/palette.h"
#include "kova/views/pet.h"
#include "kova/views/speech.h"
#include "kova/views/view_data.h"
#include "kova/views/words.h"

namespace kova::views {

namespace {

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The receipt row's values for the views.
QVariantMap receipt_map(const wire::Receipt& receipt, bool live) {
  // An absent optional becomes an empty string. When live is false, "open" and "undoId" may still
  // carry ids while "opens" and "undo" are false, so a view has to go by the flags.
  const ReceiptLook look = receipt_look(receipt, live);
  return QVariantMap{
      {"operation", QString::fromStdString(receipt.operation)},
      {"title", QString::fromStdString(receipt.title)},
      {"meta", receipt.meta ? QString::fromStdString(*receipt.meta) : QString()},
      {"removed", look.removed},
      {"opens", look.opens},
      {"undo", look.undo},
      {"open", receipt.open ? QString::fromStdString(receipt.open->value()) : QString()},
      {"undoId", receipt.undo ? QString::fromStdString(receipt.undo->value()) : QString()},
      {"secondLine", QString::fromStdString(look.second_line)},
  };
}

QVariantList action_list(const std::vector<wire::Action>& actions) {
  QVariantList list;
  for (const wire::Action& a : actions) {
    list.append(QVariantMap{{"id", QString::fromStdString(a.id.value())},
                            {"verb", QString::fromStdString(a.verb)},
                            {"role", text_of(wire::to_text(a.role))}});
  }
  return list;
}

}  // namespace

SessionModel::SessionModel(surface_session::Session& session, QObject* parent)
    : QObject(parent), session_(session) {
  // Screen and feed are filled before observing starts, so the first bindings already find data
  // without waiting for a change.
  screen_ = screen_data(session_.screen(), session_.devices());
  feed_.update(feed_data(session_));
  session_.observe([this](surface_session::Session::Property property) {
    using P = surface_session::Session::Property;
    switch (property) {
      case P::Screen:
      case P::Size:
      case P::Devices:
      case P::Feed:
      case P::Turn:
      case P::Working:
        // If Feed, Turn and Working change in one pass of the event loop, the first queues a
        // refresh and the other two find the flag set. One rebuild then covers all three.
        if (!refresh_due_) {
          refresh_due_ = true;
          // Queued, so the rebuild runs after the session has finished the change that called
          // here. With this as context, Qt drops the call if the model is destroyed first.
          QMetaObject::invokeMethod(
              this, [this] { refresh(); }, Qt::QueuedConnection);
        }
        break;
      default:
        break;
    }
    // Sent for every property, also those that need no rebuild. These signals come before the
    // queued refresh, so screen_ and feed_ may still hold the earlier data when handlers run.
    emit sessionChanged(static_cast<int>(property));
    emit changed();
  });
}

void SessionModel::refresh() {
  // Cleared before anything else, so a change set off by a screenChanged handler can queue a
  // further refresh instead of being lost.
  refresh_due_ = false;
  QVariantMap screen = screen_data(session_.screen(), session_.devices());
  // Comparing whole maps keeps screenChanged quiet when, for example, only the feed moved, and
  // spares the views from evaluating their screen bindings again.
  if (screen != screen_) {
    screen_ = std::move(screen);
    emit screenChanged();
  }
  feed_.update(feed_data(session_));
}

bool SessionModel::typeKey(const QString& text, int modifiers) {
  // A false result means the key was not taken and neither input nor size was touched, so the
  // caller can let it go elsewhere.
  if (!reply_takes_key(text, Qt::KeyboardModifiers(modifiers))) return false;
  session_.set_input(session_.input() + text.toStdString());
  // Settles to Rest from any size, unlike typeFromSelection, which leaves every size but Reply as
  // it is.
  session_.settle(wire::Size::Rest);
  return true;
}

bool SessionModel::typeFromSelection(const QString& text, int modifiers) {
  if (!reply_takes_key(text, Qt::KeyboardModifiers(modifiers))) return false;
  session_.set_input(session_.input() + text.toStdString());
  if (session_.size() == wire::Size::Reply) session_.settle(wire::Size::Rest);
  // Sent last, when the typed text is already in the input, so a handler that moves the focus
  // finds it there.
  emit keyboardReturned();
  return true;
}

void SessionModel::copy(const QString& text) const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QString SessionModel::presence() const {
  // The strings are values that views compare with, so changing one means changing its readers.
  // Having no default label lets compiler warnings point out a presence added later; the return
  // after the switch covers a value outside the enum.
  switch (session_.presence()) {
    case surface_session::Presence::Starting:
      return "starting";
    case surface_session::Presence::Live:
      return "live";
    case surface_session::Presence::Reconnecting:
      return "reconnecting";
    case surface_session::Presence::CannotStart:
      return "cannotStart";
    case surface_session::Presence::AnotherCopy:
      return "anotherCopy";
    case surface_session::Presence::Update:
      return "update";
  }
  return "starting";
}

QString SessionModel::speech_text() const {
  // Each speech accessor works out the speech anew from the session. They agree with one another
  // as long as the session does not change between the reads.
  return QString::fromStdString(speech_of(session_).line.text);
}

QString SessionModel::speech_rich() const {
  return QString::fromStdString(emphasis(speech_of(session_).line.text));
}

QString SessionModel::speech_mark() const {
  return text_of(wire::to_text(speech_of(session_).line.mark));
}

bool SessionModel::can_retry() const {
  return speech_of(session_).can_retry;
}

QVariantList SessionModel::actions() const {
  return action_list(speech_of(session_).actions);
}

bool SessionModel::rest_stage() const {
  return rest_group(session_.feed(), session_.current_turn()).stage;
}

QString SessionModel::stage() const {
  const auto& feed = session_.feed();
  // An empty feed and a last turn without a stage of its own both show the general word for
  // working.
  if (feed.empty() || !feed.back().stage) return text_of(words::working);
  return QString::fromStdString(*feed.back().stage);
}

double SessionModel::stage_began() const {
  using namespace std::chrono;
  const auto& feed = session_.feed();
  // Without a recorded start the present moment is used, so elapsed time begins near zero instead
  // of at the clock's epoch.
  const auto began = feed.empty() || !feed.back().began ? system_clock::now() : *feed.back().began;
  // Milliseconds as a double suit JavaScript's numbers, which hold whole values exactly up to
  // 2^53.
  return static_cast<double>(duration_cast<milliseconds>(began.time_since_epoch()).count());
}

QVariantMap SessionModel::rest_receipt() const {
  const auto& feed = session_.feed();
  // A true receipt flag implies that the feed is not empty and its last turn has a receipt, which
  // the two dereferences in the next step depend on.
  if (!rest_group(feed, session_.current_turn()).receipt) return {};
  return receipt_map(*feed.back().receipt, true);
}

QString SessionModel::seconds(double value) const {
  return views::seconds(value);
}

QStringList SessionModel::paragraphs(const QString& text) const {
  return reading_paragraphs(text);
}

QVariantMap SessionModel::rowsShown(int count, int limit, bool more) const {
  // QML passes plain ints, so a negative limit stands for no limit: count 5 with limit -1 gives 5
  // rows. A negative count becomes 0 before the cast, which would otherwise turn it into a huge
  // size.
  const RowsShown shown =
      rows_shown(static_cast<std::size_t>(std::max(0, count)),
                 limit < 0 ? std::nullopt : std::optional(static_cast<std::size_t>(limit)), more);
  return QVariantMap{{"rows", static_cast<int>(shown.rows)}, {"all", shown.all}};
}

QString SessionModel::artSource(const QString& word) const {
  if (word.isEmpty()) return {};
  const QString resource = art_resource(word);
  // The path is tested as a resource file and then given the qrc scheme that QML expects. Art that
  // does not exist gives an empty source, so the view does not try to load it.
  return QFile::exists(resource) ? "qrc" + resource : QString();
}

QString SessionModel::placeholder() const {
  const auto& screen = session_.screen();
  // A hint from the screen replaces the general one, even if it is an empty string.
  if (screen && screen->hint) return QString::fromStdString(*screen->hint);
  return text_of(words::input_hint);
}

QVariantList SessionModel::wave() const {
  QVariantList list;
  for (const double h : wave_heights(session_.voice().level)) list.append(h);
  return list;
}

QVariantList SessionModel::palette_keys() const {
  QVariantList list;
  // The namespace is needed, because this member's own name hides the free function. The same goes
  // for pet_turn.
  for (const PaletteKey& key : views::palette_keys(session_.palette())) {
    list.append(QVariantMap{{"id", QString::fromStdString(key.id)},
                            {"key", QString::fromStdString(key.key)}});
  }
  return list;
}

QVariantMap SessionModel::pet_turn() const {
  using namespace std::chrono;
  // The pointer leads into the session's feed, so its values are copied into the map here and the
  // pointer is not kept.
  const surface_session::FeedTurn* turn = views::pet_turn(session_.feed(), session_.current_turn());
  if (turn == nullptr) return {};
  const auto began = turn->began ? *turn->began : system_clock::now();
  // An empty map means there is no turn to show. "hasSaid" tells a turn without words from one
  // whose text is empty, as "said" is an empty string in both cases.
  return QVariantMap{
      {"hasSaid", turn->said.has_value()},
      {"said", turn->said ? QString::fromStdString(*turn->said) : QString()},
      {"working", turn->working},
      {"stage", turn->stage ? QString::fromStdString(*turn->stage) : text_of(words::working)},
      {"began", static_cast<double>(duration_cast<milliseconds>(began.time_since_epoch()).count())},
      {"receipt", turn->receipt ? receipt_map(*turn->receipt, true) : QVariantMap()}};
}

QVariantList SessionModel::paletteLines(const QString& query) const {
  // Indexed by the number of PaletteLine::Kind, so the order here has to follow that enum, and a
  // kind added there needs a word here.
  static constexpr const char* kKinds[] = {"header", "stop", "entry"};
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
  };
  QVariantList list;
  for (const PaletteLine& line :
       palette_lines(session_.palette(), session_.working(), query.toStdString())) {
    list.append(QVariantMap{{"kind", kKinds[static_cast<int>(line.kind)]},
                            {"title", QString::fromStdString(line.title)},
                            {"detail", optional_text(line.detail)},
                            {"shortcut", optional_text(line.shortcut)},
                            {"icon", optional_text(line.icon)},
                            {"id", QString::fromStdString(line.id)}});
  }
  return list;
}

bool SessionModel::paletteSubmit(const QString& query) {
  // Searches anew with the query instead of relying on lines built earlier, so the choice fits the
  // palette as it is now. False means nothing matched and nothing was chosen.
  const auto item = palette_submit(session_.palette(), query.toStdString());
  if (!item) return false;
  session_.choose(*item);
  return true;
}

void SessionModel::paletteChoose(const QString& id) {
  // The palette may have changed since its lines were drawn; an id that is no longer in it is
  // ignored.
  if (const auto item = palette_item(session_.palette(), id.toStdString())) {
    session_.choose(*item);
  }
}

QVariantMap SessionModel::palettePanel(double width, double height) const {
  const PalettePanel panel = palette_panel(width, height);
  return QVariantMap{{"width", panel.width},
                     {"contentHeight", panel.content_height},
                     {"top", panel.top},
                     {"padding", panel.padding},
                     {"spacing", panel.spacing}};
}

bool SessionModel::stoppable() const {
  const auto& voice = session_.voice();
  // A viseme is present while speaking, so work, listening and speaking can each be stopped.
  return session_.working() || voice.listening || voice.viseme.has_value();
}

bool SessionModel::can_send() const {
  // Stays true with an empty input while something can be stopped. Otherwise the input needs more
  // than what trimming takes away.
  return stoppable() || !surface_session::trimmed(session_.input()).empty();
}

}  // namespace kova::views

// The thin Qt face of the session for the QML views: one change signal,
// read-only properties computed from the session, and its commands.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "kova/surface_session/session.h"
#include "kova/views/feed_model.h"

namespace kova::views {

class SessionModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int size READ size NOTIFY changed)
  Q_PROPERTY(QString presence READ presence NOTIFY changed)
  Q_PROPERTY(QString speechText READ speech_text NOTIFY changed)
  Q_PROPERTY(QString speechRich READ speech_rich NOTIFY changed)
  Q_PROPERTY(QString speechMark READ speech_mark NOTIFY changed)
  Q_PROPERTY(bool canRetry READ can_retry NOTIFY changed)
  Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
  Q_PROPERTY(QString streaming READ streaming NOTIFY changed)
  Q_PROPERTY(QString input READ input WRITE set_input NOTIFY changed)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(bool listening READ listening NOTIFY changed)
  Q_PROPERTY(QString heard READ heard NOTIFY changed)
  Q_PROPERTY(bool unclear READ unclear NOTIFY changed)
  Q_PROPERTY(bool pausing READ pausing NOTIFY changed)
  Q_PROPERTY(QVariantList wave READ wave NOTIFY changed)
  Q_PROPERTY(bool stoppable READ stoppable NOTIFY changed)
  Q_PROPERTY(bool canSend READ can_send NOTIFY changed)
  Q_PROPERTY(bool restStage READ rest_stage NOTIFY changed)
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  Q_PROPERTY(double stageBegan READ stage_began NOTIFY changed)
  Q_PROPERTY(QVariantMap restReceipt READ rest_receipt NOTIFY changed)
  Q_PROPERTY(bool working READ working NOTIFY changed)
  Q_PROPERTY(double version READ version NOTIFY changed)
  // The screen layout and the feed (view_data.h); each is announced only
  // when what it shows changed, so a view keeps its state (typed text,
  // scroll) across the session's other changes.
  Q_PROPERTY(QVariantMap screenLayout READ screen_layout NOTIFY screenChanged)
  Q_PROPERTY(QObject* feed READ feed CONSTANT)
  // The pet's turn (pet.h): empty without a current turn, else hasSaid,
  // said, working, stage, began (ms since the epoch) and receipt (as
  // restReceipt, empty when none).
  Q_PROPERTY(QVariantMap petTurn READ pet_turn NOTIFY changed)
  // The catalogue's Ctrl+digit keys: {id, key} (palette.h).
  Q_PROPERTY(QVariantList paletteKeys READ palette_keys NOTIFY changed)

 public:
  explicit SessionModel(surface_session::Session& session, QObject* parent = nullptr);

  [[nodiscard]] int size() const { return static_cast<int>(session_.size()); }
  [[nodiscard]] QString presence() const;
  [[nodiscard]] QString speech_text() const;
  [[nodiscard]] QString speech_rich() const;
  [[nodiscard]] QString speech_mark() const;
  [[nodiscard]] bool can_retry() const;
  // The actions offered beside the line, in the node's order.
  [[nodiscard]] QVariantList actions() const;
  [[nodiscard]] QString streaming() const { return QString::fromStdString(session_.streaming()); }
  [[nodiscard]] QString input() const { return QString::fromStdString(session_.input()); }
  void set_input(const QString& text) { session_.set_input(text.toStdString()); }
  [[nodiscard]] QString placeholder() const;
  [[nodiscard]] bool listening() const { return session_.voice().listening; }
  [[nodiscard]] QString heard() const { return QString::fromStdString(session_.voice().heard); }
  [[nodiscard]] bool unclear() const { return session_.voice().unclear; }
  [[nodiscard]] bool pausing() const { return session_.voice().pausing; }
  [[nodiscard]] QVariantList wave() const;
  // The round action stops: the node works, listens or speaks.
  [[nodiscard]] bool stoppable() const;
  [[nodiscard]] bool can_send() const;

  // The rest layout shows the stage row of the newest turn (another turn
  // than the current one, still worked on) instead of the speech block.
  [[nodiscard]] bool rest_stage() const;
  // The newest turn's stage, or "Работаю".
  [[nodiscard]] QString stage() const;
  // When the newest turn's work began, in milliseconds since the epoch; the
  // time of asking when it has no start.
  [[nodiscard]] double stage_began() const;
  // The receipt row under the rest layout's speech block: empty when none,
  // else operation, title, meta, removed, opens, undo, open and undoId.
  [[nodiscard]] QVariantMap rest_receipt() const;
  [[nodiscard]] bool working() const { return session_.working(); }
  [[nodiscard]] double version() const { return static_cast<double>(session_.version()); }
  [[nodiscard]] QVariantMap screen_layout() const { return screen_; }
  [[nodiscard]] FeedModel* feed() { return &feed_; }

  // A duration in seconds as the views show it ("2,3 с" in Russian).
  Q_INVOKABLE QString seconds(double value) const;
  // The paragraphs of a body's running text as the reading view shows them
  // (reading_paragraphs).
  Q_INVOKABLE QStringList paragraphs(const QString& text) const;
  // The picture of an art word as an image source, "" when the app has none.
  Q_INVOKABLE QString artSource(const QString& word) const;
  // How many of `count` rows a list cut to `limit` (negative for none)
  // shows, and whether it offers "Все" for the rest when `more` is given:
  // rows and all (rows_shown).
  Q_INVOKABLE QVariantMap rowsShown(int count, int limit, bool more) const;

  [[nodiscard]] QVariantList palette_keys() const;
  [[nodiscard]] QVariantMap pet_turn() const;
  // The palette's lines for `query` (palette.h): kind ("header", "stop" or
  // "entry"), title, detail, shortcut, icon and id.
  Q_INVOKABLE QVariantList paletteLines(const QString& query) const;
  // Return in the palette: chooses the first match; false when nothing
  // matches (the palette stays open).
  Q_INVOKABLE bool paletteSubmit(const QString& query);
  // Chooses the palette's item `id` with the palette's version; nothing
  // without a palette or such an item.
  Q_INVOKABLE void paletteChoose(const QString& id);
  // The panel's width and its content's greatest height in a space.
  Q_INVOKABLE QVariantMap palettePanel(double width, double height) const;

  Q_INVOKABLE void submit() { session_.submit(); }
  Q_INVOKABLE void retry() { session_.retry(); }
  Q_INVOKABLE void act(const QString& id) { session_.act(id.toStdString()); }
  Q_INVOKABLE void back() { session_.back(); }
  Q_INVOKABLE void draft(const QString& field, const QString& value) {
    session_.draft(field.toStdString(), value.toStdString());
  }
  Q_INVOKABLE void expand() { session_.expand(); }
  // The bar's collapse: back to rest, nothing sent.
  Q_INVOKABLE void collapse() { session_.settle(wire::Size::Rest); }
  Q_INVOKABLE void repeatAnswer() { session_.repeat_answer(); }
  // The reply layout's typing: a key press whose text the input line takes
  // (reply_takes_key) is appended to the input and the window settles to
  // rest, where the input line has the focus. False when not taken.
  Q_INVOKABLE bool typeKey(const QString& text, int modifiers);
  // A key press in a text the user selected (which took the keyboard to
  // copy from): a character the input line takes is appended to the input,
  // as the reply layout's typing is, and the keyboard goes back to the
  // layout's input (keyboardReturned). False when not taken.
  Q_INVOKABLE bool typeFromSelection(const QString& text, int modifiers);
  // Puts `text` on the clipboard. On X11 it stays there while the app runs,
  // unless a clipboard manager takes a copy.
  Q_INVOKABLE void copy(const QString& text) const;
  Q_INVOKABLE void stop() { session_.stop(); }
  Q_INVOKABLE void call() { session_.call(); }
  Q_INVOKABLE void listen() { session_.listen(); }
  Q_INVOKABLE void press() {
    if (stoppable()) {
      session_.stop();
    } else {
      session_.submit();
    }
  }
  // Escape: stop while working, listening or speaking, else back.
  Q_INVOKABLE void escape() {
    if (stoppable()) {
      session_.stop();
    } else {
      session_.back();
    }
  }

  [[nodiscard]] surface_session::Session& session() { return session_; }

 signals:
  void changed();
  // Before `changed`, which of the session's properties changed
  // (surface_session::Session::Property).
  void sessionChanged(int property);
  void screenChanged();
  void keyboardReturned();

 private:
  // The screen and the feed are made again once for a burst of the
  // session's changes (one "show" changes several of its properties).
  void refresh();

  surface_session::Session& session_;
  QVariantMap screen_;
  FeedModel feed_;
  bool refresh_due_ = false;
};

}  // namespace kova::views

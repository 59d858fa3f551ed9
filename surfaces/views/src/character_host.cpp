#include "kova/views/character_host.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QScreen>
#include <QtQml>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace kova::views {
namespace {

double monotonic_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::filesystem::path program_folder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// The refresh interval of the screen that shows `surface`, in milliseconds.
int screen_refresh_ms(const CharacterSurface* surface) {
  QScreen* screen = surface->window() != nullptr ? surface->window()->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const double rate = screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
  return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

// Every character surface in the item tree under `item`.
std::vector<CharacterSurface*> surfaces_in(QQuickItem* item) {
  std::vector<CharacterSurface*> found;
  std::vector<QQuickItem*> pending{item};
  while (!pending.empty()) {
    QQuickItem* next = pending.back();
    pending.pop_back();
    if (auto* surface = qobject_cast<CharacterSurface*>(next); surface != nullptr) {
      found.push_back(surface);
    }
    for (QQuickItem* child : next->childItems()) pending.push_back(child);
  }
  return found;
}

}  // namespace

CharacterHost& CharacterHost::shared() {
  static CharacterHost* host = new CharacterHost();
  return *host;
}

CharacterHost::CharacterHost() {
  const std::optional<std::string> clips =
      character_clips(std::getenv("KOVA_CHARACTER_CLIPS"), program_folder());
  player_ = kova_character_new(clips ? clips->c_str() : nullptr);
}

void CharacterHost::trace(std::string_view message) {
  if (std::getenv("KOVA_DEBUG_CHARACTER") == nullptr) return;
  std::fprintf(stderr, "character.%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

bool CharacterHost::running() const {
  return link_ != nullptr && link_->isActive();
}

void CharacterHost::resume() {
  if (link_ == nullptr || !exposed()) return;
  // An interval set on a running timer starts its wait again: a stream of
  // changes (the pointer) must not hold the next frame back.
  if (link_->interval() != refresh_ms_) link_->setInterval(refresh_ms_);
  if (!link_->isActive()) link_->start();
}

bool CharacterHost::exposed() const {
  const CharacterSurface* surface = attached_;
  if (surface == nullptr || surface->window() == nullptr || !surface->window()->isExposed()) {
    return false;
  }
  return std::find(covered_.begin(), covered_.end(), surface->window()) == covered_.end();
}

void CharacterHost::covered(QWindow* window, bool whole) {
  std::erase_if(covered_, [&](const QPointer<QWindow>& w) { return w == nullptr || w == window; });
  if (whole) covered_.emplace_back(window);
  if (auto* quick = qobject_cast<QQuickWindow*>(window); quick != nullptr) {
    for (CharacterSurface* surface : surfaces_in(quick->contentItem())) surface->follow();
  }
  if (!whole) resume();
}

bool CharacterHost::is_covered(const QWindow* window) const {
  return std::find(covered_.begin(), covered_.end(), window) != covered_.end();
}

void CharacterHost::attach(CharacterSurface* surface) {
  if (surface == attached_) return;
  const auto width = static_cast<float>(surface->width());
  const auto height = static_cast<float>(surface->height());
  const float scale = surface->scale();
  const bool ok = kova_character_attach_target(player_, surface->target(), width, height, scale);
  trace(attach_trace(ok, width, height, scale));
  if (!ok) {
    // The renderer has let go of the old surface too: nothing is attached,
    // so a later show of either surface attaches again.
    attached_ = nullptr;
    link_.reset();
    return;
  }
  attached_ = surface;
  link_ = std::make_unique<QTimer>();
  link_->setTimerType(Qt::PreciseTimer);
  refresh_ms_ = screen_refresh_ms(surface);
  link_->setInterval(refresh_ms_);
  QObject::connect(link_.get(), &QTimer::timeout, this, [this] { tick(); });
  if (exposed()) link_->start();
  surface->bind_input();
  const QRectF place = surface->place();
  if (!place.isNull()) {
    kova_character_place(player_, true, static_cast<float>(place.center().x()),
                         static_cast<float>(place.center().y()), static_cast<float>(place.width()));
  }
}

void CharacterHost::show(CharacterSurface* surface) {
  trace("show");
  std::erase(surfaces_, surface);
  surfaces_.push_back(surface);
  attach(surface);
}

void CharacterHost::hide(CharacterSurface* surface) {
  trace("hide");
  std::erase(surfaces_, surface);
  if (surface != attached_ || surface == nullptr) return;
  kova_character_detach(player_);
  attached_ = nullptr;
  link_.reset();
  if (!surfaces_.empty()) attach(surfaces_.back());
}

void CharacterHost::resize(CharacterSurface* surface) {
  if (surface == nullptr || surface != attached_) return;
  kova_character_resize(player_, static_cast<float>(surface->width()),
                        static_cast<float>(surface->height()), surface->scale());
  resume();
}

void CharacterHost::error() {
  kova_character_error(player_);
  resume();
}

void CharacterHost::arrival() {
  kova_character_arrival(player_);
  resume();
}

void CharacterHost::click() {
  kova_character_click(player_);
  resume();
}

void CharacterHost::play(std::optional<std::string> clip, bool looping) {
  kova_character_play(player_, clip ? clip->c_str() : nullptr, clip ? looping : false);
  resume();
}

void CharacterHost::resume_after_sleep() {
  CharacterSurface* surface = attached_;
  if (surface == nullptr) return;
  link_.reset();
  kova_character_detach(player_);
  attached_ = nullptr;
  attach(surface);
}

void CharacterHost::tick() {
  if (link_ == nullptr) return;
  // A window that is covered whole shows nothing of a frame; its next
  // expose resumes the link.
  if (!exposed()) {
    link_->stop();
    return;
  }
  if (!kova_character_frame(player_, monotonic_seconds())) {
    link_->stop();
    return;
  }
  // A character that only breathes is drawn at the breathing rate.
  const double idle = kova_character_idle_delay(player_);
  const int wanted =
      idle > 0 ? std::max(refresh_ms_, static_cast<int>(std::lround(idle * 1000))) : refresh_ms_;
  if (link_->interval() != wanted) link_->setInterval(wanted);
}

CharacterSurface::CharacterSurface(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  target_ = {this,
             &CharacterSurface::present,
             formats_,
             1,
             KOVA_CHARACTER_ALPHA_OPAQUE | KOVA_CHARACTER_ALPHA_PREMULTIPLIED,
             &CharacterSurface::damage};
  // Made inside a window, the scene change came before this type existed.
  if (window() != nullptr) watch(window());
}

CharacterSurface::~CharacterSurface() {
  for (const auto& c : window_connections_) QObject::disconnect(c);
  CharacterHost::shared().hide(this);
}

QObject* CharacterSurface::session() const {
  return model_;
}

void CharacterSurface::set_session(QObject* model) {
  auto* m = qobject_cast<SessionModel*>(model);
  if (m == model_) return;
  if (model_ != nullptr) QObject::disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  events_ = {};
  if (model_ != nullptr) {
    QObject::connect(model_, &SessionModel::changed, this, [this] { rebuild(); });
  }
  rebuild();
  emit inputChanged();
}

QObject* CharacterSurface::theme() const {
  return theme_;
}

void CharacterSurface::set_theme(QObject* theme) {
  auto* t = qobject_cast<Theme*>(theme);
  if (t == theme_) return;
  if (theme_ != nullptr) QObject::disconnect(theme_, nullptr, this, nullptr);
  theme_ = t;
  if (theme_ != nullptr) QObject::connect(theme_, &Theme::changed, this, [this] { rebuild(); });
  rebuild();
  emit inputChanged();
}

QString CharacterSurface::mode() const {
  return mode_ == CharacterMode::Pet ? QStringLiteral("pet") : QStringLiteral("window");
}

void CharacterSurface::set_mode(const QString& mode) {
  const CharacterMode m =
      mode == QStringLiteral("pet") ? CharacterMode::Pet : CharacterMode::Window;
  if (m == mode_) return;
  mode_ = m;
  rebuild();
  emit inputChanged();
}

void CharacterSurface::set_place(const QRectF& place) {
  if (place == place_) return;
  place_ = place;
  bind_input();
  emit inputChanged();
}

float CharacterSurface::scale() const {
  if (window() != nullptr) return static_cast<float>(window()->devicePixelRatio());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    return static_cast<float>(screen->devicePixelRatio());
  }
  return 2;
}

void CharacterSurface::rebuild() {
  const bool dark = theme_ != nullptr && theme_->is_dark();
  const bool still = theme_ != nullptr && theme_->reduce_motion();
  const KovaCharacterInput before = input_;
  const std::uint32_t background_before = background_;
  background_ = character_background(mode_, dark);
  if (model_ != nullptr) {
    const surface_session::Session& s = model_->session();
    input_ = character_input(s, mode_, still);
    const CharacterEvents::Raised raised = events_.look(s.line(), s.size());
    if (raised.error) CharacterHost::shared().error();
    if (raised.arrival) CharacterHost::shared().arrival();
  }
  // Most changes of the session (each typed letter) leave the record as it
  // was: the character cannot change then, and no frame is asked for.
  if (std::memcmp(&before, &input_, sizeof input_) == 0 && background_before == background_) {
    return;
  }
  bind_input();
}

void CharacterSurface::bind_input() {
  CharacterHost& host = CharacterHost::shared();
  if (host.attached() != this) return;
  kova_character_input(host.player(), &input_);
  kova_character_background(host.player(), background_);
  if (!place_.isNull() && place_.width() > 0) {
    kova_character_place(host.player(), false, static_cast<float>(place_.center().x()),
                         static_cast<float>(place_.center().y()),
                         static_cast<float>(place_.width()));
  }
  host.resume();
}

void CharacterSurface::damage(void* user, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height) {
  auto* self = static_cast<CharacterSurface*>(user);
  self->damage_ = QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                        static_cast<int>(height));
  self->damage_known_ = true;
}

void CharacterSurface::present(void* user, const std::uint8_t* rgba, std::uint32_t width,
                               std::uint32_t height, std::uint32_t stride) {
  auto* self = static_cast<CharacterSurface*>(user);
  const auto w = static_cast<int>(width), h = static_cast<int>(height);
  QRect changed(0, 0, w, h);
  if (self->frame_.width() != w || self->frame_.height() != h) {
    self->frame_ = QImage(w, h, QImage::Format_RGBA8888_Premultiplied);
    self->whole_ = true;
  } else if (self->damage_known_) {
    changed = self->damage_ & changed;
  }
  self->damage_known_ = false;
  if (changed.isEmpty()) return;
  for (int row = changed.top(); row <= changed.bottom(); ++row) {
    std::copy_n(rgba + static_cast<std::size_t>(row) * stride +
                    static_cast<std::size_t>(changed.left()) * 4,
                static_cast<std::size_t>(changed.width()) * 4,
                self->frame_.scanLine(row) + static_cast<std::ptrdiff_t>(changed.left()) * 4);
  }
  self->pending_ |= changed;
  ++self->presented_;
  self->update();
}

QSGNode* CharacterSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (frame_.isNull() || window() == nullptr || CharacterHost::shared().attached() != this) {
    delete node;
    overlay_ = nullptr;
    return nullptr;
  }
  if (node == nullptr) {
    node = new QSGSimpleTextureNode();
    node->setOwnsTexture(true);
    overlay_ = nullptr;
    whole_ = true;
  }
  // The frame is one texture; while only a part of it changes (the orb at
  // rest), that part is a second, small texture over it, so that neither
  // the upload nor the redraw of the window covers more than it.
  const QRect all(QPoint(0, 0), frame_.size());
  const QRect covered = overlay_area_ | pending_;
  if (!whole_ && !pending_.isEmpty() &&
      2 * covered.width() * covered.height() > all.width() * all.height()) {
    whole_ = true;
  }
  if (whole_) {
    node->setTexture(
        window()->createTextureFromImage(frame_, QQuickWindow::TextureHasAlphaChannel));
    delete overlay_;
    overlay_ = nullptr;
    overlay_area_ = QRect();
    whole_ = false;
    uploaded_ = all;
  } else if (!pending_.isEmpty()) {
    overlay_area_ = covered;
    const bool added = overlay_ == nullptr;
    if (added) {
      overlay_ = new QSGSimpleTextureNode();
      overlay_->setOwnsTexture(true);
    }
    overlay_->setTexture(window()->createTextureFromImage(frame_.copy(overlay_area_),
                                                          QQuickWindow::TextureHasAlphaChannel));
    // A node joins the tree whole: the renderer makes its part on the add.
    if (added) node->appendChildNode(overlay_);
    uploaded_ = overlay_area_;
  }
  pending_ = QRect();
  const QRectF bounds = boundingRect();
  node->setRect(bounds);
  if (overlay_ != nullptr) {
    const double sx = bounds.width() / frame_.width(), sy = bounds.height() / frame_.height();
    overlay_->setRect(QRectF(bounds.x() + overlay_area_.x() * sx,
                             bounds.y() + overlay_area_.y() * sy, overlay_area_.width() * sx,
                             overlay_area_.height() * sy));
  }
  return node;
}

void CharacterSurface::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size()) CharacterHost::shared().resize(this);
}

void CharacterSurface::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange) watch(value.window);
  // The window went to a screen of another scale: scale() reads the new
  // one, and the renderer draws at it from the next frame.
  if (change == ItemDevicePixelRatioHasChanged) CharacterHost::shared().resize(this);
}

bool CharacterSurface::eventFilter(QObject* watched, QEvent* event) {
  // Exposed again after being covered whole: frames are wanted again.
  if (watched == watched_ && event->type() == QEvent::Expose) {
    CharacterHost& host = CharacterHost::shared();
    if (host.attached() == this) {
      QMetaObject::invokeMethod(
          this, [] { CharacterHost::shared().resume(); }, Qt::QueuedConnection);
    }
  }
  return QQuickItem::eventFilter(watched, event);
}

void CharacterSurface::watch(QQuickWindow* window) {
  if (watched_ != nullptr) watched_->removeEventFilter(this);
  for (const auto& c : window_connections_) QObject::disconnect(c);
  window_connections_.clear();
  watched_ = window;
  if (watched_ == nullptr) {
    CharacterHost::shared().hide(this);
    return;
  }
  watched_->installEventFilter(this);
  window_connections_.push_back(
      QObject::connect(watched_, &QWindow::visibilityChanged, this, [this] { follow(); }));
  window_connections_.push_back(
      QObject::connect(watched_, &QWindow::visibleChanged, this, [this] { follow(); }));
  follow();
}

void CharacterSurface::follow() {
  QWindow* w = watched_;
  const bool shown = w != nullptr && w->isVisible() && w->visibility() != QWindow::Hidden &&
                     w->visibility() != QWindow::Minimized &&
                     !CharacterHost::shared().is_covered(w);
  if (shown) {
    CharacterHost::shared().show(this);
  } else {
    CharacterHost::shared().hide(this);
  }
}

void register_character_types() {
  qmlRegisterType<CharacterSurface>("Kova.Character", 1, 0, "CharacterSurface");
}

}  // namespace kova::views

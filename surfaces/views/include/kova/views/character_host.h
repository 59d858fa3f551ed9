// The character on screen: one renderer handle for the life of the process,
// drawn into whichever character surface became visible most recently, with
// a display link that runs while the character moves.
//
// CharacterSurface is the item a scene or the pet puts behind its layout:
// it shows each frame the renderer presents as a texture, tells the host
// when its window is shown or hidden and when its size changes, and turns
// the session's state into the character's input record and events.
//
// The display link is a timer at the refresh rate of the surface's screen
// on CLOCK_MONOTONIC; it pauses when a frame reports rest and resumes on
// every call that can change what is drawn. While the character only
// breathes it ticks at the renderer's breathing rate, and it stands still
// while the surface's window is not exposed (hidden, minimised or covered
// whole). Only the part of a frame that changed is uploaded.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/character/kova_character.h"
#include "kova/views/character_rules.h"

class QSGSimpleTextureNode;

namespace kova::views {

class SessionModel;
class Theme;
class CharacterSurface;

class CharacterHost final : public QObject {
  Q_OBJECT

 public:
  // The one host, made on first use and never destroyed.
  static CharacterHost& shared();

  void show(CharacterSurface* surface);
  void hide(CharacterSurface* surface);
  void resize(CharacterSurface* surface);
  void error();
  void arrival();
  void click();
  void play(std::optional<std::string> clip, bool looping);
  // After the machine wakes: the attached surface is attached afresh.
  void resume_after_sleep();
  // "character." + message on standard error while KOVA_DEBUG_CHARACTER is set.
  static void trace(std::string_view message);

  [[nodiscard]] KovaCharacter* player() const { return player_; }
  [[nodiscard]] CharacterSurface* attached() const { return attached_; }
  [[nodiscard]] const std::vector<CharacterSurface*>& surfaces() const { return surfaces_; }
  // Whether the display link runs (not paused, and there is one).
  [[nodiscard]] bool running() const;
  // Un-pauses the display link at the refresh rate.
  void resume();
  // Whether `window` is covered whole by other windows (told by the shell):
  // its surfaces leave the host while it is, so that the renderer goes to
  // another visible surface, and come back when it shows again.
  void covered(QWindow* window, bool whole);
  [[nodiscard]] bool is_covered(const QWindow* window) const;
  // The display link's interval now, in milliseconds (0 without one).
  [[nodiscard]] int interval() const { return link_ != nullptr ? link_->interval() : 0; }
  // The refresh interval of the attached surface's screen, in milliseconds.
  [[nodiscard]] int refresh_interval() const { return refresh_ms_; }

 private:
  CharacterHost();
  void attach(CharacterSurface* surface);
  void tick();
  // Whether the attached surface's window shows any of it.
  [[nodiscard]] bool exposed() const;

  KovaCharacter* player_;
  std::vector<CharacterSurface*> surfaces_;
  QPointer<CharacterSurface> attached_;
  std::unique_ptr<QTimer> link_;
  int refresh_ms_ = 16;
  std::vector<QPointer<QWindow>> covered_;
};

// Not final: QML derives its element type from it.
class CharacterSurface : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QObject* session READ session WRITE set_session NOTIFY inputChanged)
  Q_PROPERTY(QObject* theme READ theme WRITE set_theme NOTIFY inputChanged)
  Q_PROPERTY(QString mode READ mode WRITE set_mode NOTIFY inputChanged)
  Q_PROPERTY(QRectF place READ place WRITE set_place NOTIFY inputChanged)

 public:
  explicit CharacterSurface(QQuickItem* parent = nullptr);
  ~CharacterSurface() override;

  [[nodiscard]] QObject* session() const;
  void set_session(QObject* model);
  [[nodiscard]] QObject* theme() const;
  void set_theme(QObject* theme);
  [[nodiscard]] QString mode() const;
  void set_mode(const QString& mode);
  [[nodiscard]] QRectF place() const { return place_; }
  // A null rectangle is no place.
  void set_place(const QRectF& place);

  // Sends the input, background and place to the renderer when this surface
  // is the attached one, and resumes the link.
  void bind_input();

  [[nodiscard]] const KovaCharacterTarget* target() const { return &target_; }
  [[nodiscard]] const KovaCharacterInput& input() const { return input_; }
  [[nodiscard]] std::uint32_t background() const { return background_; }
  [[nodiscard]] int presented() const { return presented_; }
  [[nodiscard]] const QImage& frame() const { return frame_; }
  // The part of the frame (pixels) the scene took last: the whole frame, or
  // the part over it that changed since the whole was taken.
  [[nodiscard]] QRect uploaded() const { return uploaded_; }
  // The backing scale of the window, the primary screen, or 2.
  [[nodiscard]] float scale() const;

 signals:
  void inputChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void present(void* user, const std::uint8_t* rgba, std::uint32_t width,
                      std::uint32_t height, std::uint32_t stride);
  static void damage(void* user, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height);
  friend class CharacterHost;
  void watch(QQuickWindow* window);
  void follow();
  void rebuild();

  QPointer<SessionModel> model_;
  QPointer<Theme> theme_;
  CharacterMode mode_ = CharacterMode::Window;
  QRectF place_;
  KovaCharacterInput input_{};
  std::uint32_t background_ = 0;
  CharacterEvents events_;
  std::uint32_t formats_[1] = {KOVA_CHARACTER_FORMAT_RGBA8_SRGB};
  KovaCharacterTarget target_{};
  QImage frame_;
  QRect damage_;  // told by the renderer for the frame it presents next
  bool damage_known_ = false;
  QRect pending_;                            // changed since the scene last took the frame
  bool whole_ = true;                        // the whole texture is to be made again
  QSGSimpleTextureNode* overlay_ = nullptr;  // the changing part, over the whole
  QRect overlay_area_;
  QRect uploaded_;
  int presented_ = 0;
  QPointer<QWindow> watched_;
  std::vector<QMetaObject::Connection> window_connections_;
};

// Makes CharacterSurface known to QML as Kova.Character's CharacterSurface.
void register_character_types();

}  // namespace kova::views

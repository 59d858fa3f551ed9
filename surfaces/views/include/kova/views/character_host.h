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
// every call that can change what is drawn.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/character/kova_character.h"
#include "kova/views/character_rules.h"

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
  // Un-pauses the display link.
  void resume();

 private:
  CharacterHost();
  void attach(CharacterSurface* surface);
  void tick();

  KovaCharacter* player_;
  std::vector<CharacterSurface*> surfaces_;
  QPointer<CharacterSurface> attached_;
  std::unique_ptr<QTimer> link_;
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
  // The backing scale of the window, the primary screen, or 2.
  [[nodiscard]] float scale() const;

 signals:
  void inputChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  static void present(void* user, const std::uint8_t* rgba, std::uint32_t width,
                      std::uint32_t height, std::uint32_t stride);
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
  bool fresh_ = false;
  int presented_ = 0;
  QPointer<QWindow> watched_;
  std::vector<QMetaObject::Connection> window_connections_;
};

// Makes CharacterSurface known to QML as Kova.Character's CharacterSurface.
void register_character_types();

}  // namespace kova::views

// The brain settings screen "Мозг и модель": where the assistant thinks (the
// cloud provider or the local model), the cloud server's address, model and
// key, and whether dialogue and commands may go to the cloud.
//
//   BrainForm form = BrainForm::loaded({.server = "https://…", .model = "m"});
//   form.fill("brain.key.0", "sk-…");       // taken: the current generation
//   BrainChange change = form.change();     // trimmed; no key unless one was typed
//   wire::NodeView view = form.view(std::nullopt, offer);   // the key field always empty
//
// The stored key never reaches the form: a load carries everything else,
// and the key field only ever holds what the user typed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kBrainScreenName = "Мозг и модель";
inline constexpr std::string_view kBrainSavingLine = "Сохраняю настройки мозга…";
inline constexpr std::string_view kBrainSavedLine = "Настройки мозга сохранены.";
inline constexpr std::string_view kBrainSaveFailedLine = "Не получилось сохранить.";
inline constexpr std::string_view kBrainReadFailedLine = "Не удалось прочитать настройки.";
inline constexpr std::string_view kBrainKeyPlaceholder =
    "Ключ не показываю; новый ввод заменит прежний.";
// What a model check asks the model.
inline constexpr std::string_view kModelCheckUtterance = "Скажи одно слово: готов";

// The brain settings as the settings worker reads them (never the key), or
// a change for it to store.
struct BrainChange {
  std::optional<std::string> server{};
  std::optional<std::string> key{};  // none: the stored key stays
  std::optional<std::string> model{};
  bool local = false;
  bool cloud_dialogue = false;
  bool cloud_commands = false;
  friend bool operator==(const BrainChange&, const BrainChange&) = default;
};

class BrainForm {
 public:
  // A form of generation 0 over what the worker read; no new key.
  [[nodiscard]] static BrainForm loaded(const BrainChange& read);

  // Takes a fill of "brain.base.<g>", "brain.model.<g>" or "brain.key.<g>"
  // of this form's generation: the address and the model as typed; the key
  // when it is not blank, a blank key clears what was typed.
  [[nodiscard]] bool fill(std::string_view field, const std::string& value);
  void choose_local(bool local) noexcept { local_ = local; }
  void set_cloud_dialogue(bool allowed) noexcept { cloud_dialogue_ = allowed; }
  void set_cloud_commands(bool allowed) noexcept { cloud_commands_ = allowed; }

  // What a save stores: the address, model and typed key trimmed, each
  // left out when nothing is left.
  [[nodiscard]] BrainChange change() const;
  // The screen; `line` replaces "Мозг и модель".
  [[nodiscard]] wire::NodeView view(std::optional<wire::Line> line, const OfferAction& offer) const;
  // "brain.<name>.<generation>".
  [[nodiscard]] std::string field_id(std::string_view name) const;

 private:
  std::string server_;
  std::string model_;
  std::optional<std::string> new_key_;
  bool local_ = false;
  bool cloud_dialogue_ = false;
  bool cloud_commands_ = false;
  std::uint32_t generation_ = 0;
};

}  // namespace kova::session

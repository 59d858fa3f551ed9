#include "kova/contracts/machine.h"

#include <algorithm>
#include <type_traits>

#include "kova/base/overloaded.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/text.h"

namespace kova::contracts::machine {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

bool over(std::string_view text, std::uint32_t max) noexcept {
  return utf8::count_up_to(text, max) > max;
}

Sha256Bytes sha256(std::string_view bytes) noexcept {
  base::Sha256 hasher;
  hasher.update(bytes);
  return std::move(hasher).finish();
}

constexpr std::string_view kMediaBindingTexts[] = {"PlayPause", "Stop", "Next", "Previous"};
constexpr std::string_view kSessionBindingTexts[] = {"Lock", "Sleep"};
constexpr std::string_view kActBindingTexts[] = {"Invoke", "Toggle", "Select", "Expand",
                                                 "Collapse"};

void add_window(FieldDigest& d, const WindowRef& target) {
  d.add_unsigned(target.process_id());
  d.add_unsigned(target.window_id());
  d.add_text(target.runtime_id());
}

RequestBinding binding_of(const OpenApplicationPlan& p) {
  FieldDigest d("kova.automation.app.open.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.application.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const QuitApplicationPlan& p) {
  FieldDigest d("kova.automation.app.quit.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.application.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const FocusWindowPlan& p) {
  FieldDigest d("kova.automation.window.focus.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.application.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const SetVolumePlan& p) {
  FieldDigest d("kova.automation.volume.set.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_unsigned(p.level.value());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const MediaControlPlan& p) {
  FieldDigest d("kova.automation.media.control.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(kMediaBindingTexts[static_cast<std::size_t>(p.action)]);
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const SessionControlPlan& p) {
  FieldDigest d("kova.automation.session.control.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(kSessionBindingTexts[static_cast<std::size_t>(p.action)]);
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const SetSettingPlan& p) {
  FieldDigest d("kova.automation.setting.set.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(json::to_json(p.setting));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const FileOpenPlan& p) {
  FieldDigest d("kova.automation.file.open.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text_digest(p.path.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const FileOrganizePlan& p) {
  FieldDigest d("kova.automation.file.organize.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text_digest(p.source.str());
  d.add_text_digest(p.destination.str());
  d.add_unsigned(p.expected.size_bytes);
  d.add_signed(p.expected.modified_ms);
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const ScreenCapturePlan& p) {
  FieldDigest d("kova.automation.screen.capture.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(json::to_json(p.target));
  // A stored path may hold bytes that are not UTF-8; the digest runs over the
  // repaired text so that the binding stays a function of what screens show.
  d.add_text_digest(utf8::to_valid(p.artifact_path));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const ActPlan& p) {
  FieldDigest d("kova.automation.element.act.request-binding.v1");
  d.add_uuid(p.intent_id);
  add_window(d, p.target);
  d.add_text(p.element_runtime_id.str());
  d.add_text(kActBindingTexts[static_cast<std::size_t>(p.act)]);
  d.add_time(p.planned_at, TimestampForm::Millis);
  RequestBinding first = std::move(d).finish();
  if (!p.expected) return first;
  FieldDigest second("kova.element-act.expected.v1");
  second.add_text('"' + first.to_hex() + '"');
  second.add_text(json::to_json(*p.expected));
  return std::move(second).finish();
}
RequestBinding binding_of(const InsertTextPlan& p) {
  FieldDigest d("kova.automation.text.insert.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text_digest(p.text.str());
  add_window(d, p.target);
  d.add_time(p.planned_at, TimestampForm::Millis);
  RequestBinding first = std::move(d).finish();
  if (!p.selection) return first;
  FieldDigest second("kova.insert-text.field-bound.v1");
  const auto& raw = first.bytes();
  second.add_text_digest(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  second.add_text_digest(json::to_json(*p.selection));
  return std::move(second).finish();
}

// "\" and "/" name the same separator in a capture path.
std::string slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool capture_kind_agrees(const ScreenCaptureTarget& target, CaptureSource source) {
  return std::holds_alternative<PrimaryScreen>(target.v) ? source == CaptureSource::Screen
                                                         : source == CaptureSource::Window;
}

// The components of a path in turn: "/" first for a rooted path, then each
// non-empty part between separators, "." kept only as the very first one.
class PathComponents {
 public:
  explicit PathComponents(std::string_view path) noexcept : rest_(path) {}

  // The next component, or nothing once the path is spent.
  std::optional<std::string_view> next() noexcept {
    if (first_ && rest_.starts_with('/')) {
      first_ = false;
      rest_.remove_prefix(1);
      return std::string_view("/");
    }
    while (!rest_.empty()) {
      const std::size_t end = rest_.find('/');
      const std::string_view part = rest_.substr(0, end);
      rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
      const bool leading = std::exchange(first_, false);
      if (part.empty() || (part == "." && !leading)) continue;
      return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  bool first_ = true;
};

}  // namespace

bool same_file_path(std::string_view a, std::string_view b) noexcept {
  if (a == b) return true;
  PathComponents left(a);
  PathComponents right(b);
  while (true) {
    const std::optional<std::string_view> l = left.next();
    const std::optional<std::string_view> r = right.next();
    if (l != r) return false;
    if (!l) return true;
  }
}

// ---------------------------------------------------------------- codes

std::string_view validation_code(ApplicationNameError error) noexcept {
  switch (error) {
    case ApplicationNameError::Empty:
      return "machine.application.empty";
    case ApplicationNameError::TooLong:
      return "machine.application.too_long";
    case ApplicationNameError::NotCanonical:
      return "machine.application.not_canonical";
  }
  return "machine.application.not_canonical";
}

std::string_view validation_code(ElementRuntimeIdError error) noexcept {
  switch (error) {
    case ElementRuntimeIdError::Empty:
      return "machine.element_id.empty";
    case ElementRuntimeIdError::TooLong:
      return "machine.element_id.too_long";
    case ElementRuntimeIdError::NotCanonical:
      return "machine.element_id.not_canonical";
  }
  return "machine.element_id.not_canonical";
}

std::string_view validation_code(InsertTextError error) noexcept {
  return error == InsertTextError::TooLong ? "machine.insert_text.too_long"
                                           : "machine.insert_text.not_canonical";
}

std::string_view validation_code(InputSourceError error) noexcept {
  switch (error) {
    case InputSourceError::Empty:
      return "machine.input_source.empty";
    case InputSourceError::TooLong:
      return "machine.input_source.too_long";
    case InputSourceError::NotCanonical:
      return "machine.input_source.not_canonical";
  }
  return "machine.input_source.not_canonical";
}

std::string_view validation_code(FilePathError error) noexcept {
  switch (error) {
    case FilePathError::NotCanonical:
      return "file.path.not_canonical";
    case FilePathError::TooLong:
      return "file.path.too_long";
    case FilePathError::NotAbsolute:
      return "file.path.not_absolute";
  }
  return "file.path.not_canonical";
}

std::string_view validation_code(VolumeLevelError /*error*/) noexcept {
  return "machine.volume.out_of_range";
}

std::string_view validation_code(PercentError /*error*/) noexcept {
  return "machine.percent.out_of_range";
}

std::string_view validation_code(WindowRefError /*error*/) noexcept {
  return "invalid source";
}

// ---------------------------------------------------------------- rules

std::expected<ApplicationName, ApplicationNameError> ApplicationName::try_new(std::string text) {
  if (unicode::is_blank(text)) return std::unexpected(ApplicationNameError::Empty);
  if (!unicode::is_trimmed(text)) return std::unexpected(ApplicationNameError::NotCanonical);
  if (over(text, kApplicationNameMaxChars)) return std::unexpected(ApplicationNameError::TooLong);
  constexpr std::string_view kForbidden = "|<>^%&!/\\\"'";
  // A window's class name may come in Latin-1 bytes, which JSON text cannot hold.
  if (!utf8::is_valid(text) || unicode::contains_control(text) ||
      text.find_first_of(kForbidden) != std::string::npos) {
    return std::unexpected(ApplicationNameError::NotCanonical);
  }
  return ApplicationName(std::move(text));
}

std::expected<ElementRuntimeId, ElementRuntimeIdError> ElementRuntimeId::try_new(std::string text) {
  if (text.empty()) return std::unexpected(ElementRuntimeIdError::Empty);
  if (over(text, kElementRuntimeIdMaxChars)) {
    return std::unexpected(ElementRuntimeIdError::TooLong);
  }
  if (unicode::contains_control(text)) return std::unexpected(ElementRuntimeIdError::NotCanonical);
  return ElementRuntimeId(std::move(text));
}

std::expected<InsertTextValue, InsertTextError> InsertTextValue::try_new(std::string text) {
  if (over(text, kInsertTextMaxChars)) return std::unexpected(InsertTextError::TooLong);
  if (unicode::contains_control(text, true)) return std::unexpected(InsertTextError::NotCanonical);
  return InsertTextValue(std::move(text));
}

std::expected<InputSourceId, InputSourceError> InputSourceId::try_new(std::string text) {
  if (text.empty()) return std::unexpected(InputSourceError::Empty);
  if (over(text, kInputSourceMaxChars)) return std::unexpected(InputSourceError::TooLong);
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == ':' || c == '_';
    if (!ok) return std::unexpected(InputSourceError::NotCanonical);
  }
  return InputSourceId(std::move(text));
}

std::expected<FilePath, FilePathError> FilePath::try_new(std::string text) {
  // A path is journaled as JSON text, which holds UTF-8 only: a name the file
  // system gave in other bytes would make a row that reads back as corrupt.
  if (!utf8::is_valid(text) || unicode::is_blank(text) || !unicode::is_trimmed(text)) {
    return std::unexpected(FilePathError::NotCanonical);
  }
  if (over(text, kFilePathMaxChars)) return std::unexpected(FilePathError::TooLong);
  if (unicode::contains_control(text)) return std::unexpected(FilePathError::NotCanonical);
  if (text.front() != '/') return std::unexpected(FilePathError::NotAbsolute);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    if (std::string_view(text).substr(start, end - start) == "..") {
      return std::unexpected(FilePathError::NotCanonical);
    }
    start = end + 1;
  }
  return FilePath(std::move(text));
}

std::expected<VolumeLevel, VolumeLevelError> VolumeLevel::try_new(std::uint8_t level) {
  if (level > 100) return std::unexpected(VolumeLevelError::OutOfRange);
  VolumeLevel out;
  out.value_ = level;
  return out;
}

std::expected<Percent, PercentError> Percent::try_new(std::uint8_t level) {
  if (level > 100) return std::unexpected(PercentError::OutOfRange);
  Percent out;
  out.value_ = level;
  return out;
}

std::expected<WindowRef, WindowRefError> WindowRef::try_new(ApplicationName application,
                                                            std::uint32_t process_id,
                                                            std::uint64_t window_id,
                                                            std::string runtime_id) {
  if (process_id == 0 || unicode::is_blank(runtime_id) || runtime_id.size() > kRuntimeIdMaxBytes) {
    return std::unexpected(WindowRefError::InvalidSource);
  }
  return WindowRef(std::move(application), process_id, window_id, std::move(runtime_id));
}

std::expected<SelectionExpectation, InsertTextError> SelectionExpectation::with_digest(
    std::string field_id, std::optional<Sha256Bytes> digest) {
  if (field_id.empty() || field_id.size() > kFieldIdMaxBytes ||
      unicode::contains_control(field_id)) {
    return std::unexpected(InsertTextError::NotCanonical);
  }
  return SelectionExpectation(std::move(field_id), digest);
}

std::expected<SelectionExpectation, InsertTextError> SelectionExpectation::try_new(
    std::string field_id, std::string_view content) {
  return with_digest(std::move(field_id), sha256(content));
}

bool SelectionExpectation::matches(std::string_view field_id, std::string_view content) const {
  if (!digest_) return field_id == field_id_;
  const auto fresh = try_new(std::string(field_id), content);
  return fresh && fresh->field_id_ == field_id_ && fresh->digest_ == digest_;
}

// ---------------------------------------------------------------- binding

RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding_of(plan); }, v);
}

// ---------------------------------------------------------------- matching

bool Effect::matches_evidence(const Evidence& evidence) const {
  if (v.index() != evidence.v.index()) return false;
  const auto& e = evidence.v;
  switch (v.index()) {
    case 0:
      return std::get<0>(v).application == std::get<0>(e).application &&
             std::get<0>(e).accepted_by_os;
    case 1:
      return std::get<1>(v).level == std::get<1>(e).level && std::get<1>(e).accepted_by_os;
    case 2:
      return std::get<2>(v).application == std::get<2>(e).application &&
             std::get<2>(e).accepted_by_os;
    case 3:
      return std::get<3>(v).action == std::get<3>(e).action && std::get<3>(e).events_accepted != 0;
    case 4:
      return std::get<4>(v).target == std::get<4>(e).target && std::get<4>(e).verified_by_readback;
    case 5: {
      const auto& effect = std::get<5>(v);
      const auto& seen = std::get<5>(e);
      return effect.target == seen.target && effect.element_runtime_id == seen.element_runtime_id &&
             effect.expected == seen.expected && effect.act == seen.act &&
             seen.verified_by_readback;
    }
    case 6:
      return std::get<6>(e).accepted_by_os;
    case 7:
      return std::get<7>(e).verified_by_readback;
    case 8: {
      const auto& effect = std::get<8>(v);
      const auto& seen = std::get<8>(e);
      return capture_kind_agrees(effect.target, seen.source) &&
             slashed(utf8::to_valid(effect.artifact_path)) == slashed(seen.artifact_path);
    }
    case 9:
      return std::get<9>(v).setting == std::get<9>(e).setting &&
             std::get<9>(e).verified_by_readback;
    case 10:
      return std::get<10>(v).action == std::get<10>(e).action && std::get<10>(e).accepted_by_os;
    case 11:
      return std::get<11>(v).application == std::get<11>(e).application &&
             std::get<11>(e).verified_by_readback;
    default:
      return false;
  }
}

Projection projection_of(const Evidence& evidence) {
  return std::visit(
      base::Overloaded{
          [](const ApplicationOpenedEvidence& e) {
            return Projection{ApplicationProjection{e.accepted_by_os}};
          },
          [](const VolumeChangedEvidence& e) {
            return Projection{VolumeProjection{e.accepted_by_os, e.level}};
          },
          [](const WindowFocusedEvidence& e) {
            return Projection{WindowProjection{e.accepted_by_os}};
          },
          [](const MediaKeyDeliveredEvidence& e) {
            return Projection{MediaProjection{e.events_accepted != 0}};
          },
          [](const TextInsertedEvidence& e) {
            return Projection{TextProjection{e.verified_by_readback}};
          },
          [](const ActEvidence& e) {
            return Projection{ElementProjection{e.act, e.verified_by_readback}};
          },
          [](const FileOpenedEvidence& e) { return Projection{FileProjection{e.accepted_by_os}}; },
          [](const FileOrganizedEvidence& e) {
            return Projection{FileOrganizedProjection{e.verified_by_readback}};
          },
          [](const ScreenCaptureCapturedEvidence& e) {
            return Projection{ScreenProjection{e.width_px, e.height_px, e.source}};
          },
          [](const SettingChangedEvidence& e) {
            return Projection{SettingProjection{e.setting.kind(), e.verified_by_readback}};
          },
          [](const SessionControlledEvidence& e) {
            return Projection{SessionProjection{e.action, e.accepted_by_os}};
          },
          [](const ApplicationQuitEvidence& e) {
            return Projection{ApplicationQuitProjection{e.verified_by_readback}};
          },
      },
      evidence.v);
}

bool Evidence::matches_projection(const Projection& projection) const {
  // Every projection field is an outcome field of the evidence, so the
  // projection the evidence implies must equal the stored one.
  return projection_of(*this) == projection;
}

ObservedEntity Evidence::observed_entity() const {
  // The entity is the projection without what it does not carry (the level).
  return std::visit(
      [](auto&& alternative) -> ObservedEntity {
        using A = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<A, VolumeProjection>) {
          return ObservedEntity{VolumeEntity{alternative.accepted_by_os}};
        } else {
          return ObservedEntity{alternative};
        }
      },
      projection_of(*this).v);
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const {
  if (v.index() != entity.v.index()) return false;
  if (const auto* volume = std::get_if<VolumeProjection>(&v)) {
    return std::get<VolumeEntity>(entity.v).accepted_by_os == volume->accepted_by_os;
  }
  return std::visit(
      [&](const auto& alternative) {
        using A = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<A, VolumeProjection>) {
          return false;
        } else {
          return std::get<A>(entity.v) == alternative;
        }
      },
      v);
}

}  // namespace kova::contracts::machine

// The window reading screens: the open windows ("Источники"), the consent
// to read one, the reading allowed, the source read with how it was read,
// and the line of each refusal of a reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/context/presentation.h"
#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/session/offers.h"
#include "kova/session/place_steps.h"
#include "kova/session/rows.h"
#include "kova/wire/view.h"
#include "kova/workflows/capture.h"

namespace kova::place_sources {

inline constexpr std::string_view kNoWindowLine = "Нет окна — нет доступа.";
inline constexpr std::string_view kUntitled = session::kUntitledWindow;
inline constexpr std::string_view kCompareField = "context.compare";
inline constexpr std::size_t kCompareLongest = 300;
// The analyses of a read.
inline constexpr std::size_t kRetell = 0;
inline constexpr std::size_t kExplain = 1;
inline constexpr std::size_t kCompare = 2;
// The steps the material asks of the user, as a list.
inline constexpr std::size_t kChecklist = 3;

// The reading modes of a window.
inline constexpr std::size_t kReadText = 0;
inline constexpr std::size_t kReadImage = 1;
inline constexpr std::size_t kDescribeScreen = 2;
// The decisions of an operation that waits for the user.
inline constexpr std::size_t kConfirm = 0;
inline constexpr std::size_t kDecline = 1;

inline constexpr std::string_view kScreenReadingName = "Чтение экрана";
inline constexpr std::string_view kCaptureName = "Снимок экрана";
inline constexpr std::string_view kCapturesName = "Папка снимков";
inline constexpr std::string_view kChooseElementVerb = "Выбрать элемент";
inline constexpr std::string_view kAnalyseVerb = "Разобрать источник";
inline constexpr std::string_view kElementsName = "Элементы окна";

// A button of the window reading screens.
struct ReadingStep {
  enum class Arg : std::uint8_t {
    ListSources,
    Pick,
    Allow,
    Read,
    ChooseEdit,
    EditSelection,
    ApplyEdit,
    DropEdit,
    DecideEdit,
    AnalysisMenu,
    CompareForm,
    Analyze,
    PickScreen,
    AllowScreen,
    CaptureScreen,
    OpenCaptures,
    Decide,
    ReadAgain,
    ShowGrant,
    ChooseElement,
    ShowRead,
    PickElement,
    VisionMenu,
    SetVision
  };
  Arg arg = Arg::ListSources;
  // Pick, PickScreen, Allow, AllowScreen: the window's row; Read: the
  // reading mode (kReadText, kReadImage, kDescribeScreen); EditSelection:
  // the edit's mode; Analyze: the analysis (kRetell, kExplain, kCompare);
  // Decide, DecideEdit: kConfirm or kDecline; PickElement: the element's row;
  // SetVision: 1 to switch vision on, 0 off.
  std::size_t row = 0;
  // ReadAgain: the read it reads again and the byte budget it was read
  // under.
  contracts::Uuid source_id{};
  std::uint32_t reading_limit = 0;
  friend bool operator==(const ReadingStep&, const ReadingStep&) = default;
};

[[nodiscard]] session::SessionAction reading_step(ReadingStep::Arg arg, std::size_t row = 0);
// «Прочитать заново» of the read `source_id`, read under `reading_limit`.
[[nodiscard]] session::SessionAction read_again_step(const contracts::Uuid& source_id,
                                                     std::uint32_t reading_limit);

// What a reading gave, as the source read screen shows it.
struct SourceRead {
  contracts::Uuid source_id;
  std::string origin;  // the application, or "DuckDuckGo"
  std::string text;
  contracts::Timestamp read_at;
  contracts::Timestamp fresh_until;
  std::string how_read;  // "Текст окна", "Распознанный текст", ...
  bool truncated = false;
  std::uint32_t reading_limit = 0;
};

// A source read elsewhere through a social platform's API, handed to the
// sources so that it becomes the read they show.
using session::SocialRead;
inline constexpr std::string_view kSocialApiReading = "Социальный API";
inline constexpr std::string_view kWindowTextReading = "Текст окна";
inline constexpr std::string_view kScreenDescriptionReading = "Описание экрана";
[[nodiscard]] session::SessionAction social_read_step(SocialRead read);

// The line each refusal of a reading is shown with ("Источник отказал.", ...).
[[nodiscard]] std::string_view refusal_line(workflows::capture::RefusalReason reason) noexcept;

[[nodiscard]] wire::NodeView window_sources_view(
    const std::vector<os::desktop::WindowEntry>& windows, std::optional<std::string> line,
    session::Offers& offers);
// The consent to read the window's visible text (offering its image
// instead), or with `image` its picture with the text recognised in it.
[[nodiscard]] wire::NodeView reading_consent_view(const os::desktop::WindowEntry& window,
                                                  std::size_t row, session::Offers& offers,
                                                  bool image = false);
// "Чтение разрешено.": reading the text, or for an image grant reading the
// image, describing the screen and the vision switch; the grant's detail.
[[nodiscard]] wire::NodeView reading_allowed_view(session::Offers& offers, bool image = false);
// The vision switch: screen images given to the local model or not.
[[nodiscard]] wire::NodeView vision_view(session::Offers& offers);
// The switch written (`written`), or not.
[[nodiscard]] wire::NodeView vision_set_view(bool written, session::Offers& offers);
// "Снимок окна получен.": the granted window's picture taken, with its size
// in pixels and bytes.
[[nodiscard]] wire::NodeView window_picture_view(std::string_view origin, std::uint32_t width,
                                                 std::uint32_t height, std::size_t bytes,
                                                 session::Offers& offers);
// A reading of the screen the context broker refused, with its reason's line.
[[nodiscard]] wire::NodeView screen_reading_refused_view(workflows::capture::RefusalReason reason,
                                                         session::Offers& offers);

// `actions` without "Выбрать элемент": for a window whose controls cannot
// be offered.
void without_choose_element(std::vector<wire::Action>& actions);
// A read whose analysis the local model cannot make (known unavailable):
// its screen does not offer «Разобрать источник».
void without_analysis(std::vector<wire::Action>& actions);
// The controls of a window could not be offered: the refusal's line.
[[nodiscard]] wire::NodeView elements_refused_view(workflows::capture::RefusalReason reason,
                                                   session::Offers& offers);

// A control of the read window offered to act on: its name as shown, its
// role, and the one act it is offered for.
struct OfferedElement {
  std::string name;
  std::string role;
  contracts::machine::ElementAction act = contracts::machine::ElementAction::Invoke;
  friend bool operator==(const OfferedElement&, const OfferedElement&) = default;
};
// The name a control is shown by: its label, else its role.
[[nodiscard]] std::string offered_element_name(const os::desktop::ElementEntry& element);
// "Элементы окна": a row for each control, opening its confirmation.
[[nodiscard]] wire::NodeView offered_elements_view(const std::vector<OfferedElement>& elements,
                                                   session::Offers& offers);
// The key both buttons of an element act's confirmation carry: the
// confirmation's id, then its operation's.
[[nodiscard]] std::array<std::uint8_t, 32> element_act_key(
    const contracts::ConfirmationId& confirmation, const contracts::OperationId& operation);
// How an operation ended, by its receipt; none without a status or before it
// ended.
[[nodiscard]] context::presentation::Outcome receipt_outcome(
    const std::optional<contracts::OperationStatusProjection>& status);
// Where an element act stands: "Выполнил.", "Не выполнил.", or unknown
// (also when it could not be run or still waits).
[[nodiscard]] wire::NodeView element_act_outcome_view(
    const std::optional<contracts::OperationStatusProjection>& status);

// Which operation a screen of the captures is about.
enum class CaptureAct : std::uint8_t { Capture, OpenFolder };
// Where a screen capture or the opening of the captures folder stands: done,
// failed, unknown, or waiting for the user's decision ("Выполнить",
// "Не выполнять"); none: the operation could not be started.
[[nodiscard]] wire::NodeView capture_status_view(
    CaptureAct act, const std::optional<contracts::OperationStatusProjection>& status,
    session::Offers& offers);
// The confirmation of `status` still awaited, if any.
[[nodiscard]] std::optional<contracts::ConfirmationProjection> awaited_confirmation(
    const contracts::OperationStatusProjection& status);
[[nodiscard]] wire::NodeView source_read_view(const SourceRead& read, contracts::Timestamp now,
                                              session::Offers& offers);

// "Что сделать с прочитанным?": retell, explain, or the comparison form;
// the list of steps the material asks for.
[[nodiscard]] wire::NodeView source_actions_view(session::Offers& offers);
// The criteria of a comparison; `refused` after criteria that were blank or
// too long.
[[nodiscard]] wire::NodeView compare_form_view(std::string_view criteria, bool refused,
                                               session::Offers& offers);
// The typed criteria trimmed, or none when blank or over 300 characters.
[[nodiscard]] std::optional<std::string> compare_criteria(std::string_view typed);

// "Что сделать с выделением?": shorten, rephrase, to Russian, to English.
[[nodiscard]] wire::NodeView selection_choice_view(session::Offers& offers);
// The edit shown before it is written: the selection and what replaces it,
// with where it lies and when it was read. `awaiting`: the write waits for
// the user's confirmation, which its buttons give or refuse.
[[nodiscard]] wire::NodeView selection_preview_view(std::string_view selected,
                                                    std::string_view proposed,
                                                    std::string_view target,
                                                    contracts::Timestamp read_at,
                                                    session::Offers& offers, bool awaiting = false);

}  // namespace kova::place_sources

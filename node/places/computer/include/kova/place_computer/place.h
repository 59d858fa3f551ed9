// The computer as a place of the node: the computer screen read from the
// machine's state, the volume and brightness forms, the media keys, the
// keyboard layouts, one setting changed after its decision, the screen
// locked or the computer put to sleep after its confirmation, and the
// focus, which turns do-not-disturb on and sets it back as it was. It also
// takes what the user types or says that the phrase intake left to the
// conversation or could not carry out, and carries out the device commands
// among it ("громче", "заблокируй экран", "закрой Telegram", ...). Every
// request is a reviewed command run through the operation engine on
// "kova-scene-host"; an outcome that is not known is never retried here.
//
//   register_place(place_computer::module());   // once, by the composition root
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/computer/presentation.h"
#include "kova/node_host/place.h"
#include "kova/node_host/reviewed_command.h"
#include "kova/node_skills/computer_requests.h"
#include "kova/node_skills/native_command.h"
#include "kova/os/native/executor.h"
#include "kova/place_computer/computer_action.h"
#include "kova/place_computer/computer_screens.h"

namespace kova::place_computer {

// Where the place reads the machine and carries out its requests: this
// computer's own services unless another is given (tests script one). Both
// are used on the workers, so they must be safe to call from any thread.
struct MachineService {
  struct Reading {
    MachineReading reading;
    bool brightness = false;  // whether the machine's brightness can be set
  };
  std::function<Reading()> read;
  // The installed applications' names.
  std::function<std::vector<std::string>()> applications;
  // What carries out the reviewed commands' effects; none: this computer's
  // hand-off.
  std::shared_ptr<os::native::NativeAdapter> adapter;
};
[[nodiscard]] MachineService this_computer();
// The machine as device command recognition reads it through `service`:
// each read once, when a branch of the recognition asks for it.
[[nodiscard]] std::unique_ptr<node_skills::NativeReads> machine_reads(MachineService service);

// How a request came back.
struct ComputerResult {
  enum class End : std::uint8_t { Awaiting, Ended, NotRun };
  End end = End::NotRun;
  ComputerOutcome outcome = ComputerOutcome::Unknown;
  std::optional<contracts::ConfirmationId> confirmation{};
  std::optional<contracts::OperationId> operation{};
};
// A reviewed command's reply read as the computer screens take it: a
// refusal was not run; a consent still open awaits; an ended operation
// gives its receipt's outcome, unknown for a failure whose outcome cannot
// be known ("executionFailed", "storageUnavailable",
// "scheduleWindowExpired"); anything else is unknown.
//
// An act on a window's element or a typed text is checked by the desktop
// readers before anything is done (the window, the element, a text field
// with the keyboard): their refusal is recorded as "executionFailed" not to
// be tried again, and did nothing. `RefusedBeforeActing` reads that one as
// failed; a failed execution that may be tried again stays unknown.
enum class FailedExecution : std::uint8_t { Unknowable, RefusedBeforeActing };
[[nodiscard]] ComputerResult computer_result(const node_host::host_effects::OperationReply& reply,
                                             FailedExecution failed = FailedExecution::Unknowable);

// How long a listed element may be chosen: its act expects the element
// as it was listed until then.
inline constexpr std::int64_t kElementChoiceSeconds = 60;

// The act on `element` of `window` as they were listed at `listed_at`:
// its fingerprint expected until a minute after the listing. None when the
// window or the element cannot be named in an intent.
[[nodiscard]] std::optional<contracts::machine::ActIntent> element_act_intent(
    const computer_steps::PickedWindow& window, const os::desktop::ElementEntry& element,
    contracts::machine::ElementAction act, contracts::Timestamp listed_at);

// `text` typed into the field of `window` that has the keyboard: the
// insertion a field's own typing takes, with the readers' checks (the
// window still the listed one, its focused element a text field and no
// password). None when the window cannot be named in an intent.
[[nodiscard]] std::optional<contracts::machine::InsertTextIntent> typed_text_intent(
    const computer_steps::PickedWindow& window, contracts::machine::InsertTextValue text);

class ComputerPlace final : public node_host::Place, public node_skills::MachineReadsSource {
 public:
  explicit ComputerPlace(node_host::PlaceContext& node) : node_(node), service_(this_computer()) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  bool fill(std::string_view field, const std::string& value) override;
  void close_editors() override;

  node_host::Answer handle_computer_action(const ComputerAction& action);
  // Reads and requests go to `service` from now on, and the recognition
  // elsewhere reads it too.
  void use_machine(MachineService service) { service_ = std::move(service); }
  [[nodiscard]] Reads recognition_reads() const override {
    return [service = service_] { return machine_reads(service); };
  }

  struct Focus {
    bool running = false;
    std::uint16_t minutes = 0;
    bool prior_on = false;
  };
  [[nodiscard]] const Focus& focus() const noexcept { return focus_; }
  [[nodiscard]] const std::optional<AmountForm>& amount_form() const noexcept { return amount_; }
  [[nodiscard]] const std::optional<FocusForm>& focus_form() const noexcept { return focus_form_; }
  [[nodiscard]] const std::optional<ElementTextForm>& element_form() const noexcept {
    return element_form_;
  }
  // The check of the last request submitted; none before the first.
  [[nodiscard]] std::optional<computer_steps::CheckComputer> last_request_check() const;

 private:
  using Kind = computer::presentation::RequestKind;
  node_host::Answer read_computer();
  node_host::Answer submit_amount(bool brightness);
  void show_amount_form(std::string_view line);
  // How a request is named on its consent and outcome screens when its kind
  // has no words of its own (opening or quitting an application).
  struct RequestWords {
    std::string verb;
    std::string success;
  };
  node_host::Answer submit_computer_request(Kind kind, std::uint8_t value,
                                            decltype(node_host::ReviewedCommand::kind) command,
                                            std::optional<ComputerAction> retry,
                                            std::optional<RequestWords> words = std::nullopt,
                                            const node_skills::native::Stamp* recognised = nullptr);
  // `check`, when given, is what "Проверить" offers on an outcome that
  // could not tell.
  void show_computer_result(Kind kind, std::uint8_t value,
                            const std::optional<ComputerAction>& retry,
                            const std::optional<RequestWords>& words, const ComputerResult& result,
                            const std::optional<ComputerAction>& check = std::nullopt);
  // Where the last request's operation stands, read from the journal and
  // shown as its outcome; "stale" before any request, or for a request
  // other than the last.
  node_host::Answer check_computer(const computer_steps::CheckComputer& check);
  node_host::Answer carry_out(const node_skills::NativeCommand& command);
  node_host::Answer decide(const computer_steps::DecideOperation& decide);
  node_host::Answer list_windows();
  node_host::Answer show_elements(const computer_steps::PickedWindow& window);
  node_host::Answer choose_element(const computer_steps::ChooseElement& choose);
  node_host::Answer submit_element_text();
  // Runs an element act or a typed text through the engine and shows its
  // consent when the engine asks for one: "after" names the act on its
  // consent screen, `success` is said once it is done, `failure` once the
  // system refused it.
  node_host::Answer submit_element_act(contracts::machine::Intent intent, std::string after,
                                       std::string success,
                                       std::string_view failure = kFailedOutcome);

  // The last request submitted (also one the worker then refused): what
  // its outcome is said with, and the intent it was planned under.
  struct LastRequest {
    Kind kind;
    std::uint8_t value = 0;
    std::optional<ComputerAction> retry;
    std::optional<RequestWords> words;
    contracts::Uuid intent_id;
    contracts::Timestamp requested_at;
  };

  node_host::PlaceContext& node_;
  MachineService service_;
  std::optional<LastRequest> last_request_;
  std::optional<MachineReading> reading_;
  std::optional<AmountForm> amount_;
  std::optional<FocusForm> focus_form_;
  std::optional<ElementTextForm> element_form_;
  std::uint32_t next_element_form_ = 0;
  Focus focus_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_computer

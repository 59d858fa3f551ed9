// Page actions: the guards that tie an action to a fresh snapshot, and the
// DevTools commands of each action.
#include "kova/os/browser/internal/mutate_node.h"

#include <chrono>
#include <mutex>

#include "kova/base/overloaded.h"
#include "kova/os/browser/browser.h"
#include "kova/os/browser/internal/page_snapshot.h"
#include "kova/os/browser/internal/response_json.h"
#include "kova/os/browser/internal/session.h"

namespace kova::os::browser {

namespace internal {

// Runs in the page with the target element as `this` and answers with one of three words that
// element_action reads. The first try block only checks and scrolls, so a throw there is
// "rejected"; the second acts, so a throw there is "unknown", as the page may already have
// changed. The hit test takes the middle of the box, clamped to the viewport: left 50 and width
// 100 give x = 100. It then walks up from the topmost element there, through shadow hosts, so a
// span inside a button passes while a button under an overlay is rejected.
const std::string_view MUTATE_NODE_FUNCTION = R"js(function (kind, value) {
  const element = this;
  const view = element.ownerDocument && element.ownerDocument.defaultView;
  if (!view) return "rejected";
  let option = null;
  try {
    if (!element.isConnected || element.matches(":disabled")) return "rejected";
    if (element.closest('[aria-disabled="true"], [inert]')) return "rejected";
    const type = typeof element.type === "string" ? element.type.toLowerCase() : "";
    if (type === "password" || type === "file") return "rejected";
    if (element.readOnly === true) return "rejected";
    if (kind === "fill" &&
        !(element instanceof view.HTMLInputElement || element instanceof view.HTMLTextAreaElement)) {
      return "rejected";
    }
    if (kind === "select") {
      if (!(element instanceof view.HTMLSelectElement)) return "rejected";
      for (const candidate of element.options) {
        if (candidate.disabled) continue;
        if (candidate.parentElement && candidate.parentElement.disabled) continue;
        if (candidate.value === value || candidate.text.trim() === value) {
          option = candidate;
          break;
        }
      }
      if (!option) return "rejected";
    }
    const style = view.getComputedStyle(element);
    if (style.visibility !== "visible" || style.display === "none" ||
        Number(style.opacity) === 0) {
      return "rejected";
    }
    if (element.getClientRects().length === 0) return "rejected";
    element.scrollIntoView({block: "center", inline: "nearest", behavior: "instant"});
    const box = element.getBoundingClientRect();
    const x = Math.min(Math.max(box.left + box.width / 2, 0), view.innerWidth - 1);
    const y = Math.min(Math.max(box.top + box.height / 2, 0), view.innerHeight - 1);
    let hit = element.ownerDocument.elementFromPoint(x, y);
    while (hit && hit.shadowRoot && typeof hit.shadowRoot.elementFromPoint === "function") {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    let inside = false;
    for (let at = hit; at; at = at.parentNode || at.host) {
      if (at === element) {
        inside = true;
        break;
      }
    }
    if (!inside) return "rejected";
  } catch (error) {
    return "rejected";
  }
  try {
    if (kind === "click") {
      element.click();
      return "accepted";
    }
    if (kind === "fill") {
      const prototype = element instanceof view.HTMLTextAreaElement
          ? view.HTMLTextAreaElement.prototype : view.HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, value);
      element.dispatchEvent(new view.Event("input", {bubbles: true}));
      element.dispatchEvent(new view.Event("change", {bubbles: true}));
      return element.value === value ? "accepted" : "unknown";
    }
    if (kind === "select") {
      element.value = option.value;
      element.dispatchEvent(new view.Event("input", {bubbles: true}));
      element.dispatchEvent(new view.Event("change", {bubbles: true}));
      return element.value === option.value ? "accepted" : "unknown";
    }
    return "unknown";
  } catch (error) {
    return "unknown";
  }
})js";

namespace {

using json::JsonValue;
namespace cb = contracts::browser;

constexpr auto kStampLifetime = std::chrono::seconds(30);

// What an action came to after its commands were sent; NoAnswer when a
// command got no successful response.
enum class Performed : std::uint8_t { Accepted, Rejected, Unknown, NoAnswer };

JsonValue no_params() {
  return JsonValue::object({});
}

// Returns a copy taken under stamps_mutex, so the caller can go on using the stamp after another
// thread changes the map. A tab without a stamp gives nullopt, which execute turns into a
// rejection.
std::optional<SnapshotStamp> cached_stamp(OwnedSession& session, const std::string& tab) {
  const std::lock_guard lock(session.stamps_mutex);
  const auto found = session.stamps.find(tab);
  if (found == session.stamps.end()) return std::nullopt;
  return found->second;
}

// A request that names no document is never fresh, which is what lets execute dereference
// request.document after this check.
bool stamp_is_fresh(const cb::Request& request, const SnapshotStamp& stamp) {
  if (!request.document || *request.document != stamp.document) return false;
  // The age is cut to whole seconds before the comparison: 29.9 s counts as 29 and passes, 30.0 s
  // does not. The clock is monotonic_now, so changes of the wall clock play no part.
  const auto age =
      std::chrono::duration_cast<std::chrono::seconds>(monotonic_now() - stamp.taken_at);
  return age < kStampLifetime;
}

// Takes the pointer that find returns, so a field absent from a response becomes a default
// JsonValue instead of a null dereference.
JsonValue copy_or_null(const JsonValue* value) {
  return value != nullptr ? *value : JsonValue();
}

// Four commands in a chain, each using an id from an earlier answer: frame, isolated world,
// element object, function call. The first one that fails ends the chain with NoAnswer.
Performed element_action(DevToolsConnection& connection, const OwnedSession& session,
                         std::uint32_t node, std::string_view kind, std::string_view text) {
  const auto tree = send_command(connection, session, "Page.getFrameTree", no_params());
  if (!tree) return Performed::NoAnswer;
  const JsonValue* frame = tree->find("frameTree");
  frame = frame != nullptr ? frame->find("frame") : nullptr;
  const JsonValue frame_id = copy_or_null(frame != nullptr ? frame->find("id") : nullptr);
  // An isolated world shares the page's DOM but has its own JavaScript globals, so prototypes or
  // functions the page has replaced do not change what the script sees or calls.
  const auto world =
      send_command(connection, session, "Page.createIsolatedWorld",
                   JsonValue::object({{"frameId", frame_id},
                                      {"worldName", JsonValue::string("kova-browser-control")}}));
  if (!world) return Performed::NoAnswer;
  // The context id makes the browser create the element's object inside the isolated world. A
  // function called on that object runs in the object's own world, so without the id the script
  // would run among the page's globals.
  const auto resolved = send_command(
      connection, session, "DOM.resolveNode",
      JsonValue::object({{"backendNodeId", JsonValue::u64(node)},
                         {"executionContextId", copy_or_null(world->find("executionContextId"))}}));
  if (!resolved) return Performed::NoAnswer;
  const JsonValue* object = resolved->find("object");
  const JsonValue object_id = copy_or_null(object != nullptr ? object->find("objectId") : nullptr);
  // kind and text travel as call arguments and are not pasted into the source, so quotation marks
  // or code in a fill text stay plain data. returnByValue puts the answer itself into
  // result.value.
  const auto called = send_command(
      connection, session, "Runtime.callFunctionOn",
      JsonValue::object(
          {{"objectId", object_id},
           {"functionDeclaration", JsonValue::string(std::string(MUTATE_NODE_FUNCTION))},
           {"arguments",
            JsonValue::array(
                {JsonValue::object({{"value", JsonValue::string(std::string(kind))}}),
                 JsonValue::object({{"value", JsonValue::string(std::string(text))}})})},
           {"returnByValue", JsonValue::boolean(true)}}));
  if (!called) return Performed::NoAnswer;
  const JsonValue* result = called->find("result");
  const JsonValue* value = result != nullptr ? result->find("value") : nullptr;
  // An answer without a string value does not tell whether the script got as far as acting, so it
  // counts as Unknown and not as Rejected.
  if (value == nullptr || value->kind() != JsonValue::Kind::String) return Performed::Unknown;
  if (value->as_string() == "accepted") return Performed::Accepted;
  if (value->as_string() == "rejected") return Performed::Rejected;
  return Performed::Unknown;
}

// Moves by entry id, not by a relative command: the target index is the current one plus step.
// With three entries and current index 2, step -1 opens entry 1, while step 1 gives 3, which is
// past the end.
Performed history_step(DevToolsConnection& connection, const OwnedSession& session, int step) {
  const auto history = send_command(connection, session, "Page.getNavigationHistory", no_params());
  if (!history) return Performed::NoAnswer;
  std::int64_t current = -1;
  if (const JsonValue* index = history->find("currentIndex"); index != nullptr) {
    // The bound is the largest std::int64_t, so the cast below keeps the value.
    if (index->kind() == JsonValue::Kind::U64 && index->as_u64() <= 0x7FFFFFFFFFFFFFFFULL) {
      current = static_cast<std::int64_t>(index->as_u64());
    } else if (index->kind() == JsonValue::Kind::I64) {
      current = index->as_i64();
    }
  }
  const JsonValue* entries = history->find("entries");
  if (entries == nullptr || entries->kind() != JsonValue::Kind::Array) return Performed::NoAnswer;
  const std::int64_t target = current + step;
  // At either end of the history no navigation command is sent; execute still reports this
  // NoAnswer as Unknown.
  if (target < 0 || target >= static_cast<std::int64_t>(entries->as_array().size())) {
    return Performed::NoAnswer;
  }
  const JsonValue& entry = entries->as_array()[static_cast<std::size_t>(target)];
  const auto moved = send_command(connection, session, "Page.navigateToHistoryEntry",
                                  JsonValue::object({{"entryId", copy_or_null(entry.find("id"))}}));
  return moved ? Performed::Accepted : Performed::NoAnswer;
}

// For commands whose response holds nothing to inspect. Accepted then means that the browser
// acknowledged the command, not that the page has finished reacting.
Performed answered(const std::optional<JsonValue>& response) {
  return response ? Performed::Accepted : Performed::NoAnswer;
}

Performed perform_action(const OwnedSession& session, DevToolsConnection& connection,
                         const cb::Action& action) {
  // The bare numbers are positions in the action variant. They must follow the order of its
  // alternatives here and in element_node alike, because std::get throws on a mismatch.
  switch (action.v.index()) {
    case cb::Action::kNavigate: {
      const auto& navigate = std::get<cb::Action::Navigate>(action.v);
      const auto response =
          send_command(connection, session, "Page.navigate",
                       JsonValue::object({{"url", JsonValue::string(navigate.url.str())}}));
      if (!response) return Performed::NoAnswer;
      // Page.navigate can answer successfully although the load failed, and then carries
      // errorText; a response alone is therefore not enough for Accepted.
      return response->find("errorText") != nullptr ? Performed::Unknown : Performed::Accepted;
    }
    case 1:
      return element_action(connection, session, std::get<cb::Action::Click>(action.v).node,
                            "click", "");
    case 2: {
      const auto& fill = std::get<cb::Action::Fill>(action.v);
      return element_action(connection, session, fill.node, "fill", fill.text.str());
    }
    case 3: {
      const auto& select = std::get<cb::Action::Select>(action.v);
      return element_action(connection, session, select.node, "select", select.value.str());
    }
    case 4: {
      const bool down = std::get<cb::Action::Scroll>(action.v).down;
      // The wheel event goes to whatever lies at point (200, 200) of the viewport, so a scrollable
      // panel there may move instead of the page. A positive deltaY scrolls down.
      return answered(
          send_command(connection, session, "Input.dispatchMouseEvent",
                       JsonValue::object({{"type", JsonValue::string("mouseWheel")},
                                          {"x", JsonValue::i64(200)},
                                          {"y", JsonValue::i64(200)},
                                          {"deltaX", JsonValue::i64(0)},
                                          {"deltaY", JsonValue::i64(down ? 600 : -600)}})));
    }
    case 5:
      return history_step(connection, session, -1);
    case 6:
      return history_step(connection, session, 1);
    case 7:
      return answered(send_command(connection, session, "Page.reload", no_params()));
    case 8: {
      const auto created =
          send_command(connection, session, "Target.createTarget",
                       JsonValue::object({{"url", JsonValue::string("about:blank")}}));
      if (!created) return Performed::NoAnswer;
      const JsonValue* target = created->find("targetId");
      return target != nullptr && target->kind() == JsonValue::Kind::String ? Performed::Accepted
                                                                            : Performed::Unknown;
    }
    case 9:
      return answered(send_command(connection, session, "Page.close", no_params()));
    default:
      return Performed::NoAnswer;
  }
}

// The node an element action addresses, if the action is one.
std::optional<std::uint32_t> element_node(const cb::Action& action) {
  switch (action.v.index()) {
    case 1:
      return std::get<cb::Action::Click>(action.v).node;
    case 2:
      return std::get<cb::Action::Fill>(action.v).node;
    case 3:
      return std::get<cb::Action::Select>(action.v).node;
    default:
      return std::nullopt;
  }
}

}  // namespace

}  // namespace internal

// Guards run first, the action last. Rejected means the requested action was not carried out;
// Unknown means that it may have been, so a caller cannot take it as permission to repeat.
NativeOutcome execute(const contracts::browser::Request& request) {
  using namespace internal;
  if (!request.valid()) return NativeOutcome::Rejected;
  if (is_revoked(request.session)) return NativeOutcome::Rejected;
  if (request.session != bridge_session()) return NativeOutcome::Rejected;
  // Stop is handled before the session lookup and the action lock, so it neither waits for a
  // running action nor needs a live session. The lifetime thread sees the revoked flag at its next
  // poll and ends the browser.
  if (request.action.v.index() == cb::Action::kStop) {
    revoke(request.session);
    return NativeOutcome::Accepted;
  }
  // The shared pointer keeps the session object alive to the end of this call, even if the
  // lifetime thread drops the registry entry meanwhile.
  const auto session = live_session(request.session);
  if (!session) return NativeOutcome::Rejected;
  // Held until return, so no other action of this session can slip in between the snapshot check
  // and the command that relies on it.
  const std::lock_guard action_lock(session->action_lock);
  if (!request.tab) return NativeOutcome::Rejected;
  const std::string& tab = *request.tab;
  auto connection = connect_target(*session, tab);
  if (!connection) return NativeOutcome::Rejected;
  const bool navigate = request.action.v.index() == cb::Action::kNavigate;
  // Navigation replaces the page and needs no snapshot. Other actions pass two tests: the cached
  // stamp, which costs no page commands, then a new snapshot whose digest must equal the requested
  // one. A text box whose recorded value went from "" to "a" in between changes the digest and
  // causes a rejection.
  if (!navigate) {
    const auto stamp = cached_stamp(*session, tab);
    if (!stamp || !stamp_is_fresh(request, *stamp)) return NativeOutcome::Rejected;
    const auto fresh = take_snapshot(*connection, *session, request.session, tab);
    if (!fresh || fresh->document != *request.document) return NativeOutcome::Rejected;
    // The id must be among the records just taken, since element_action hands it straight to
    // DOM.resolveNode.
    if (const auto node = element_node(request.action)) {
      bool listed = false;
      for (const cb::PageNode& candidate : fresh->nodes) listed = listed || candidate.id == *node;
      if (!listed) return NativeOutcome::Rejected;
    }
  }
  // Connecting and taking the snapshot take time, in which the session may have been revoked or
  // reached its deadline, so it is looked at again just before acting.
  if (!session->live()) return NativeOutcome::Rejected;
  if (navigate &&
      !std::get<cb::Action::Navigate>(request.action.v).url.str().starts_with("https://")) {
    return NativeOutcome::Rejected;
  }
  {
    const std::lock_guard lock(session->stamps_mutex);
    // Erased before the action, whatever its outcome: one stamp serves at most one action, and the
    // next one other than a navigation is rejected until a stamp is stored again. The inner scope
    // frees the mutex before commands are sent.
    session->stamps.erase(tab);
  }
  switch (perform_action(*session, *connection, request.action)) {
    case Performed::Accepted:
      return NativeOutcome::Accepted;
    case Performed::Rejected:
      return NativeOutcome::Rejected;
    // A missing answer does not prove that the browser ignored the command, so NoAnswer must not
    // become Rejected.
    case Performed::Unknown:
    case Performed::NoAnswer:
      return NativeOutcome::Unknown;
  }
  return NativeOutcome::Unknown;
}

}  // namespace kova::os::browser

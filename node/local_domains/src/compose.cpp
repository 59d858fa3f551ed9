// The two-step composition of a mail draft: the recipient's person first,
// when nobody holds that name, then the draft.
#include <string>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/local_domains/communications.h"
#include "kova/people_storage/people.h"

namespace kova::local_domains {
namespace {

namespace cm = contracts::communications_meetings;

}  // namespace

// Takes one step per call and hands the draft back on every path, so the caller keeps what was
// typed. Without a decision, a missing recipient is submitted and the call ends there, even if the
// creation succeeded at once; a later call that finds the name goes on to save the draft.
Communications::Composed Communications::compose(
    mail::composer::Draft draft, const std::optional<contracts::ConfirmationIntent>& decision) {
  const auto refused = [](mail::composer::Draft d) {
    return Composed{std::move(d), std::unexpected(entity_not_found())};
  };
  if (!draft.valid()) return refused(std::move(draft));
  if (!decision) {
    const std::string name(base::unicode::trim(draft.recipient()));
    auto named = store_.with_connection(
        [&name](sql::Connection& db) { return people_storage::read::named(db, name); });
    if (!named) return refused(std::move(draft));
    // Two layers to tell apart: an error refuses the draft, while an empty optional means that no
    // person has to be created and control falls through to the save.
    auto person = draft.recipient_intent(*named);
    if (!person) return refused(std::move(draft));
    if (*person) {
      auto created = submit(cm::Intent{std::move(**person)}, types::OperationOrigin::manual());
      return Composed{std::move(draft), std::move(created)};
    }
  } else {
    auto decided = decide_confirmation(store_, *decision);
    // The draft is saved only after a confirmed decision whose operation succeeded. An operation
    // still waiting has no ended outcome, which compares unequal to `Succeeded`, so its answer
    // goes back as it is.
    if (!decided || !decision->is_confirm() ||
        ended_outcome(decided) != contracts::ReceiptOutcome::Succeeded) {
      return Composed{std::move(draft), std::move(decided)};
    }
  }
  auto save = draft.intent();
  if (!save) return refused(std::move(draft));
  auto saved = submit(cm::Intent{std::move(*save)}, types::OperationOrigin::manual());
  return Composed{std::move(draft), std::move(saved)};
}

}  // namespace kova::local_domains

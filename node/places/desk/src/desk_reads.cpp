// The desk screens' reads and writes, as the local-domains reader runs them.
#include "desk_reads.h"

#include <algorithm>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/memory.h"
#include "kova/local_domains/notes.h"
#include "kova/node_host/calendar_port.h"
#include "kova/sql/index.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::place_desk {
namespace {

// The entries of one page of the operation history.
constexpr std::uint32_t kHistoryPageEntries = 20;

}  // namespace

// Turns one request into one answer: each request type has its own handler, and a new alternative
// in DeskRequest won't compile until a handler for it is added here. Failed reads travel inside
// the returned value, so a caller has to look into the answer before using it.
DeskRead serve(const DeskRequest& asked, node_host::ReaderWork& work) {
  namespace rq = desk_requests;
  namespace rd = desk_reads;
  using Read = decltype(DeskRead::v);
  const store::SqliteStore& store = work.store;
  // std::visit needs the same return type from every handler, so each one names Read and its own
  // answer struct converts into that variant. The request is cast to its base variant because
  // DeskRequest only derives from it.
  return DeskRead{std::visit(
      base::Overloaded{
          [&store](const rq::ReadTasks&) -> Read {
            return rd::Tasks{.tasks = node_host::read_tasks(store)};
          },
          [&work](const rq::ReadReviewDay& day) -> Read {
            // The desktop's calendar while it grants access, else the
            // local calendar document, as the day screen reads them.
            std::optional<std::vector<contracts::calendar::CalendarEvent>> events;
            if (work.calendar.permission() == node_host::CalendarAccess::Granted) {
              // With access granted, a failed read leaves `events` unset; the local document isn't
              // tried instead.
              if (auto read = work.calendar.read_events(day.from, day.to)) {
                events = *std::move(read);
              }
            } else {
              events = node_host::local_calendar_events(work.store, day.from, day.to);
            }
            // Unset events give known = false, which a screen can tell from a day that was read
            // and holds 0 events.
            if (!events) return rd::ReviewDay{};
            // Counts overlap with the half-open day, not just events that start in it. For a day
            // [100, 200), an event 190 to 250 counts, while one from 50 to 100 doesn't, since 100
            // < 100 is false.
            const auto on_the_day = std::ranges::count_if(*events, [&day](const auto& event) {
              return event.start < day.to && day.from < event.end;
            });
            return rd::ReviewDay{.known = true, .events = static_cast<std::uint64_t>(on_the_day)};
          },
          [&store](const rq::HostDecision& request) -> Read {
            // This decision goes through the host's own decide_operation, unlike the communication
            // and memory decisions below, which use decide_confirmation.
            return rd::HostDecision{.decided = node_host::decide_operation(store, request.decision)};
          },
          [&store](const rq::ComposeDraft& request) -> Read {
            auto composed =
                local_domains::Communications(store).compose(request.draft, request.decision);
            return rd::Composed{.draft = std::move(composed.draft),
                                .result = std::move(composed.result)};
          },
          [&store](const rq::ListDrafts&) -> Read {
            return rd::Drafts{.drafts = local_domains::Communications(store).drafts()};
          },
          [&store](const rq::ListPeople&) -> Read {
            return rd::People{.people = local_domains::Communications(store).people()};
          },
          [&store](const rq::CommunicationDecision& request) -> Read {
            // `store` is a const reference here, so the decision is given a non-const copy that
            // lives until the result is built.
            store::SqliteStore clone = store;
            return rd::EngineOutcome{
                .result = local_domains::decide_confirmation(clone, request.decision)};
          },
          [&store](const rq::WriteCommunication& request) -> Read {
            return rd::EngineOutcome{.result = local_domains::Communications(store).submit(
                                         request.intent, types::OperationOrigin::manual())};
          },
          [&store](const rq::RecallMemory& request) -> Read {
            // Recall runs before the blank check, so a blank query still returns episodes.
            rd::Recalled recalled{.episodes = local_domains::Memory(store).recall(request.query)};
            const std::string wanted =
                sql::index::fold_index_text(base::unicode::trim(request.query));
            // A query of spaces stops here with searched = false. Going on would put an empty term
            // in the list, and find would match it in every note.
            if (wanted.empty()) return recalled;
            recalled.searched = true;
            // The words that find the memories find the notes, in any of
            // their endings; a query without such words is looked for whole.
            std::vector<std::string> terms = sql::index::search_terms(request.query);
            if (terms.empty()) terms.push_back(wanted);
            // The two newest pages of notes: the search reads at most 100.
            const local_domains::Notes notes(store);
            std::optional<note_storage::NoteCursor> cursor;
            for (int page_index = 0; page_index < 2; ++page_index) {
              auto page = notes.read(cursor);
              // A failed page ends the note search but keeps the matches from the page before it.
              if (!page) break;
              for (auto& note : page->notes) {
                // The text is folded with the same function as the whole query, so case doesn't
                // part them. The newline keeps title "tea" and body "mug" from running together as
                // "teamug".
                const std::string text =
                    sql::index::fold_index_text(note.title.str() + "\n" + note.body.str());
                // One matching term is enough, and it may sit inside a word: "plan" is found in
                // "planning".
                if (std::ranges::any_of(terms, [&text](const std::string& term) {
                      return text.find(term) != std::string::npos;
                    })) {
                  recalled.notes.push_back(std::move(note));
                }
              }
              // Without this stop, an empty cursor would read the first page again and add its
              // matches twice.
              if (!page->next) break;
              cursor = page->next;
            }
            return recalled;
          },
          [&store](const rq::WriteMemory& request) -> Read {
            return rd::EngineOutcome{.result = local_domains::Memory(store).submit(
                                         request.intent, types::OperationOrigin::manual())};
          },
          [&store](const rq::MemoryDecision& request) -> Read {
            store::SqliteStore clone = store;
            return rd::EngineOutcome{
                .result = local_domains::decide_confirmation(clone, request.decision)};
          },
          [&store](const rq::ReadNotes& request) -> Read {
            auto read = local_domains::Notes(store).read_with_heads(request.cursor);
            // The error goes into `page`, and `heads` keeps its empty default.
            if (!read) return rd::Notes{.page = std::unexpected(read.error())};
            return rd::Notes{.page = std::move(read->page), .heads = std::move(read->heads)};
          },
          [&store](const rq::WriteNote& request) -> Read {
            // Note and memory writes carry the same intent type, so the request type alone decides
            // which facade runs it.
            return rd::EngineOutcome{.result = local_domains::Notes(store).submit(
                                         request.intent, types::OperationOrigin::manual())};
          },
          [&store](const rq::HistoryPage& request) -> Read {
            return rd::History{.page = store.with_connection([&request](sql::Connection& db) {
              return history::page::read_page(db, kHistoryPageEntries, request.before);
            })};
          },
          [&store](const rq::OperationStatusScreen& request) -> Read {
            return rd::StatusScreen{
                .status = node_host::operation_status_screen(store, request.operation)};
          },
      },
      static_cast<const DeskRequest::variant&>(asked))};
}

}  // namespace kova::place_desk

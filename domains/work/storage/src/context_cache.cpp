/*
 * Stores and reads an item's cached latent, gathers the materials that belong to an item or match
 * a query, and checks whether consent to training has held since a revision. A latent is written
 * against the head's exact revision and sequence and is read back by the same numbers and binding.
 * A material search first collects references in order of priority, then passes them one by one to
 * resolve_reference, which decides whether a record can be shown.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "context_internal.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/work_storage/context.h"
#include "kova/work_storage/read.h"

namespace kova::work_storage::context::cache {
namespace {

namespace c = kova::contracts;
namespace w = kova::contracts::work;

constexpr std::size_t kMaxQueryBytes = 4096;
constexpr std::uint32_t kMaxSearchLimit = 64;
// Terms past the sixteenth are dropped, which bounds the full-text expression whatever the query
// holds.
constexpr std::size_t kMaxQueryTerms = 16;
constexpr std::uint64_t kSearchWindowBytes = 384;
// The largest finite single-precision value, as bits.
constexpr std::uint32_t kMaxFiniteBits = 0x7F7FFFFFU;

// 64 lower-case hexadecimal digits.
bool binding_form(std::string_view binding) {
  return base::hex_decode_fixed<32>(binding, base::HexCase::Lower).has_value();
}

// 16384 little-endian words, none of them an infinity or a NaN.
bool latent_form(std::span<const std::uint8_t> latent) noexcept {
  // Checking the size first keeps the four-byte reads below inside the span.
  if (latent.size() != kLatentBytes) return false;
  for (std::size_t at = 0; at < latent.size(); at += 4) {
    const std::uint32_t word = static_cast<std::uint32_t>(latent[at]) |
                               static_cast<std::uint32_t>(latent[at + 1]) << 8 |
                               static_cast<std::uint32_t>(latent[at + 2]) << 16 |
                               static_cast<std::uint32_t>(latent[at + 3]) << 24;
    // Clearing the sign bit lets one comparison serve both signs: negative infinity, 0xFF800000,
    // becomes 0x7F800000, which is above the limit and refused.
    if ((word & 0x7FFFFFFFU) > kMaxFiniteBits) return false;
  }
  return true;
}

// Keeps the first occurrence, so a reference found again later does not lose its earlier place.
// The place matters because the search stops at its limit.
void add_candidate(std::vector<w::WorkRef>& candidates, w::WorkRef reference) {
  if (std::ranges::find(candidates, reference) == candidates.end()) {
    candidates.push_back(std::move(reference));
  }
}

// The full-text matches among the materials of `project` (or of none).
std::expected<std::vector<w::WorkRef>, StorageError> matched_materials(
    sql::Connection& db, const std::string& expression, const std::optional<c::Uuid>& project,
    std::uint32_t limit) {
  // IS matches a null project with rows that have none, where an equals sign would match nothing.
  // bm25 gives better matches smaller values, so ascending order puts the best first.
  auto select = TRY(storage_mapped(
      db.prepare("SELECT kind,identity FROM work_materials WHERE work_materials MATCH ?1 AND "
                 "project IS ?2 ORDER BY bm25(work_materials) LIMIT ?3")));
  std::optional<std::string> project_text;
  if (project) project_text = project->to_string();
  TRY(storage_mapped(select.bind(expression, project_text, static_cast<std::int64_t>(limit))));
  std::vector<w::WorkRef> found;
  while (TRY(storage_mapped(select.step()))) {
    // The row is rebuilt as the JSON form of a reference, so the WorkRef decoder checks the kind
    // and the identity together.
    std::string text = "{\"kind\":";
    json::append_string(text, TRY(context::stored_text(select, 0)));
    text += ",\"id\":";
    json::append_string(text, TRY(context::stored_text(select, 1)));
    text += "}";
    auto reference = json::from_text<w::WorkRef>(text);
    if (!reference) return std::unexpected(StorageError::Corrupt);
    found.push_back(std::move(*reference));
  }
  return found;
}

}  // namespace

// Turns free text into quoted words joined by OR: fix o'brien-42 becomes "fix" OR "o" OR "brien"
// OR "42". Since a term holds letters and digits alone, nothing in the query can act as full-text
// syntax. A query without any gives an empty expression.
std::string material_match(std::string_view query) {
  std::string expression;
  std::size_t terms = 0;
  std::string term;
  const auto close_term = [&] {
    // Neighbouring separators close an empty term, which must not add a pair of quotes.
    if (term.empty() || terms == kMaxQueryTerms) {
      term.clear();
      return;
    }
    if (terms != 0) expression += " OR ";
    expression += '"' + term + '"';
    ++terms;
    term.clear();
  };
  for (std::size_t at = 0; at < query.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(query, at);
    if (decoded.valid && (base::unicode::is_alphabetic(decoded.scalar) ||
                          base::unicode::is_numeric(decoded.scalar))) {
      term.append(query.substr(at, decoded.length));
    } else {
      // Bytes that do not decode end a term just as punctuation does.
      close_term();
    }
    at += decoded.length;
  }
  // The last term has no separator after it to close it.
  close_term();
  return expression;
}

// The head may have moved to a later sequence since the latent was stored, but not to another
// revision. A missing row and a mismatch in revision, sequence or binding all give the same empty
// result.
std::expected<std::optional<std::vector<std::uint8_t>>, StorageError> read_work_latent(
    sql::Connection& db, const c::WorkId& work_id, std::uint64_t revision, std::uint64_t sequence,
    std::string_view binding) {
  if (!binding_form(binding)) return std::unexpected(StorageError::Invalid);
  auto select = TRY(storage_mapped(db.prepare(
      "SELECT l.body FROM work_latents l JOIN work_heads h USING(work_id) WHERE l.work_id=?1 AND "
      "l.revision=?2 AND l.sequence=?3 AND l.binding=?4 AND h.revision=l.revision AND "
      "h.sequence>=l.sequence")));
  TRY(storage_mapped(select.bind(work_id.to_string(), context::sql_integer(revision),
                                 context::sql_integer(sequence), binding)));
  if (!TRY(storage_mapped(select.step()))) return std::optional<std::vector<std::uint8_t>>();
  return std::optional<std::vector<std::uint8_t>>(TRY(storage_mapped(select.column_blob(0))));
}

std::expected<bool, StorageError> cache_work_latent(sql::Connection& db, const c::WorkId& work_id,
                                                    std::uint64_t revision, std::uint64_t sequence,
                                                    std::string_view binding,
                                                    std::span<const std::uint8_t> latent) {
  if (!binding_form(binding) || !latent_form(latent)) {
    return std::unexpected(StorageError::Invalid);
  }
  // The row is selected from the head, so a latent computed at sequence 5 is not stored once the
  // head is at 6. A conflict on work_id replaces the item's previous latent. SQLite also needs the
  // WHERE clause here to tell ON CONFLICT from a join condition.
  auto insert = TRY(storage_mapped(db.prepare(
      "INSERT INTO work_latents(work_id,revision,sequence,binding,body) SELECT "
      "work_id,revision,sequence,?4,?5 FROM work_heads WHERE work_id=?1 AND revision=?2 AND "
      "sequence=?3 ON CONFLICT(work_id) DO UPDATE SET "
      "revision=excluded.revision,sequence=excluded.sequence,binding=excluded.binding,body="
      "excluded.body")));
  TRY(storage_mapped(insert.bind(work_id.to_string(), context::sql_integer(revision),
                                 context::sql_integer(sequence), binding, latent)));
  // False means the head is absent or no longer at the given revision and sequence; it is not an
  // error.
  return TRY(storage_mapped(insert.execute())) == 1;
}

std::expected<std::optional<WorkMaterial>, StorageError> work_material_window(
    sql::Connection& db, const c::WorkId& work_id, const w::WorkRef& reference, c::Timestamp now,
    std::uint64_t offset, std::uint64_t length) {
  const auto work = TRY(read::read(db, work_id));
  // NotFound speaks of the item; a record that cannot be shown gives an empty optional instead.
  if (!work) return std::unexpected(StorageError::NotFound);
  return resolve_reference(db, *work, reference, now, offset, length);
}

std::expected<std::vector<WorkMaterial>, StorageError> search_work_materials(
    sql::Connection& db, const c::WorkId& work_id, std::string_view query, std::uint32_t limit,
    c::Timestamp now) {
  if (query.size() > kMaxQueryBytes || limit == 0 || limit > kMaxSearchLimit) {
    return std::unexpected(StorageError::Invalid);
  }
  const auto work = TRY(read::read(db, work_id));
  if (!work) return std::unexpected(StorageError::NotFound);

  // Candidates start with the item's own links, followed by its processes, its operations and the
  // full-text matches. An empty query therefore still finds materials.
  std::vector<w::WorkRef> candidates = work->links;
  {
    auto processes = TRY(storage_mapped(db.prepare(
        "SELECT reference FROM work_processes WHERE work_id=?1 ORDER BY rowid DESC LIMIT 32")));
    TRY(storage_mapped(processes.bind(work_id.to_string())));
    while (TRY(storage_mapped(processes.step()))) {
      auto reference =
          json::from_text<w::WorkRef>(TRY(storage_mapped(processes.column_text_view(0))));
      if (!reference) return std::unexpected(StorageError::Corrupt);
      add_candidate(candidates, std::move(*reference));
    }
  }
  {
    auto operations = TRY(storage_mapped(
        db.prepare("SELECT j.operation_id FROM work_intake w JOIN operation_journal j "
                   "USING(intent_id) WHERE w.work_id=?1 ORDER BY j.rowid DESC LIMIT 16")));
    TRY(storage_mapped(operations.bind(work_id.to_string())));
    while (TRY(storage_mapped(operations.step()))) {
      const auto operation =
          c::Uuid::parse_canonical(TRY(storage_mapped(operations.column_text_view(0))));
      if (!operation || operation->is_nil()) return std::unexpected(StorageError::Corrupt);
      w::WorkRef reference;
      // Alternative 7 is an operation, in step with the last query of kMaterialText.
      reference.v.emplace<7>(*operation);
      add_candidate(candidates, std::move(reference));
    }
  }
  if (work->goal.project) {
    w::WorkRef project;
    project.v.emplace<0>(*work->goal.project);
    // The goal's project goes to the front, unless it is already a candidate, in which case it
    // keeps its place.
    if (std::ranges::find(candidates, project) == candidates.end()) {
      candidates.insert(candidates.begin(), std::move(project));
    }
  }
  const std::string expression = material_match(query);
  if (!expression.empty()) {
    for (w::WorkRef& reference :
         TRY(matched_materials(db, expression, work->goal.project, limit))) {
      add_candidate(candidates, std::move(reference));
    }
  }

  std::vector<WorkMaterial> found;
  for (const w::WorkRef& reference : candidates) {
    // The limit counts materials found, not candidates tried: with limit 2 and a first candidate
    // that has been removed, the second and third can still fill the result.
    if (found.size() == limit) break;
    auto material = TRY(resolve_reference(db, *work, reference, now, 0, kSearchWindowBytes));
    if (material) found.push_back(std::move(*material));
  }
  return found;
}

// The binding is the SHA-256 of a work id in hexadecimal. It cannot be turned back into the id, so
// the heads are scanned and hashed until one matches.
std::expected<bool, StorageError> work_training_consent_current(sql::Connection& db,
                                                                std::string_view binding,
                                                                std::uint64_t since) {
  if (!binding_form(binding) || since == 0) return false;
  auto heads = TRY(storage_mapped(db.prepare("SELECT work_id,revision,body FROM work_heads")));
  while (TRY(storage_mapped(heads.step()))) {
    const std::string work_id = TRY(storage_mapped(heads.column_text(0)));
    if (base::hex_encode(base::sha256(work_id)) != binding) continue;
    const std::int64_t revision = TRY(storage_mapped(heads.column_int64(1)));
    auto work = json::from_text<w::Work>(TRY(storage_mapped(heads.column_text_view(2))));
    if (!work) return std::unexpected(StorageError::Corrupt);
    // Consent at the head is not enough by itself: the head must also have reached the revision
    // the caller counts from.
    if (!work->training_consent || revision < 0 || static_cast<std::uint64_t>(revision) < since) {
      return false;
    }
    // Finds a version that withdrew consent in between. With since 3 and the head at 5, consent
    // withdrawn at 4 and given again at 5 still answers false.
    auto lapsed = TRY(storage_mapped(
        db.prepare("SELECT EXISTS(SELECT 1 FROM work_versions WHERE work_id=?1 AND revision>=?2 "
                   "AND json_extract(body,'$.trainingConsent')!=1)")));
    TRY(storage_mapped(lapsed.bind(work_id, context::sql_integer(since))));
    TRY(storage_mapped(lapsed.step_row()));
    return TRY(storage_mapped(lapsed.column_int64(0))) == 0;
  }
  // No head hashes to this binding, so there is no consent to rely on.
  return false;
}

}  // namespace kova::work_storage::context::cache

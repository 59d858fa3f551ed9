#include <array>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/discovery.h"
#include "kova/core/text.h"
#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "rows.h"

namespace kova::files_storage::search {

namespace {

namespace d = contracts::discovery;
using sql::mapped;

// The statement's parts. Parameters: ?1 the lower-cased text, ?2 match the
// text of content scopes, ?3 the kind ('' for any), ?4 the extension, ?5 and
// ?10 the modification bounds, ?6 and ?7 the size bounds, ?8 the scope, ?9
// the full-text expression, ?11 to ?13 the cursor's key, path and rank, ?14
// the folder to search within.
constexpr std::string_view kColumns =
    "SELECT e.path,e.name,e.kind,e.size,e.modified_ms,"
    "CASE WHEN ?2 AND s.content THEN substr(e.body,1,800) ELSE '' END,"
    "e.truncated,e.scope,s.revision ";
// The entries in the order of an index, for the orders that an index of
// the entries gives.
constexpr std::string_view kFromIndexed = "FROM discovery_entries e";
// The entries in the table's own order. The relevance order ranks first by
// how the name matches, which no index holds, so every match is sorted
// anyway: walking an index of the entries for the later keys would look
// each of them up in the table at random, a page read apiece once the
// table outgrows the connection's cache, where the table read in its own
// order reads each page once. Rowid lookups (the full-text prefilter)
// stay.
constexpr std::string_view kFromTable = "FROM discovery_entries e NOT INDEXED";
constexpr std::string_view kHead =
    " JOIN discovery_scopes s ON s.path=e.scope WHERE s.active=1"
    " AND (instr(e.search_name,?1)>0 OR (?2 AND s.content AND instr(e.search_body,?1)>0))"
    " AND (?3='' OR e.kind=?3)"
    " AND (?4 IS NULL OR lower(e.path) LIKE '%.'||?4)"
    " AND (?5 IS NULL OR e.modified_ms>=?5) AND (?10 IS NULL OR e.modified_ms<?10)"
    " AND (?6 IS NULL OR e.size>=?6) AND (?7 IS NULL OR e.size<=?7)"
    " AND (?8 IS NULL OR e.scope=?8)"
    " AND (?14 IS NULL OR e.path=?14 OR (substr(e.path,1,length(?14))=?14 AND "
    "substr(e.path,length(?14)+1,1) IN ('/',char(92))))";
constexpr std::string_view kPrefilter =
    " AND e.rowid IN (SELECT rowid FROM discovery_fts WHERE discovery_fts MATCH ?9)";

#define KOVA_DISCOVERY_RANK "(2*(e.search_name=?1)+(instr(e.search_name,?1)>0))"
struct OrderText {
  std::string_view paging;
  std::string_view order_by;
};
// Indexed by DiscoveryOrder: Relevance, Modified (newest first), Name, Size (largest first).
constexpr std::array<OrderText, 4> kOrders = {{
    {" AND (?13 IS NULL OR " KOVA_DISCOVERY_RANK " < ?13 OR (" KOVA_DISCOVERY_RANK
     " = ?13 AND (e.modified_ms<?11 OR (e.modified_ms=?11 AND e.path>?12))))",
     "(e.search_name=?1) DESC,(instr(e.search_name,?1)>0) DESC,e.modified_ms DESC,e.path"},
    {" AND (?11 IS NULL OR e.modified_ms<?11 OR (e.modified_ms=?11 AND e.path>?12)) AND (?13 IS "
     "NULL)",
     "e.modified_ms DESC,e.path"},
    {" AND (?11 IS NULL OR (e.name COLLATE NOCASE)>?11 OR ((e.name COLLATE NOCASE)=?11 AND "
     "e.path>?12)) AND (?13 IS NULL)",
     "e.name COLLATE NOCASE,e.path"},
    {" AND (?11 IS NULL OR e.size<?11 OR (e.size=?11 AND e.path>?12)) AND (?13 IS NULL)",
     "e.size DESC,e.path"},
}};
#undef KOVA_DISCOVERY_RANK

std::string statement_text(d::DiscoveryOrder order, bool prefilter) {
  const OrderText& parts = kOrders[static_cast<std::size_t>(order)];
  std::string text(kColumns);
  text += order == d::DiscoveryOrder::Relevance ? kFromTable : kFromIndexed;
  text += kHead;
  if (prefilter) text += kPrefilter;
  text += parts.paging;
  text += " ORDER BY ";
  text += parts.order_by;
  text += " LIMIT 51";
  return text;
}

// The full-text expression: the columns, then the text as one phrase in
// double quotes, its own double quotes doubled.
std::string match_expression(std::string_view lower, bool with_content) {
  std::string out = with_content ? "{name body} : \"" : "name : \"";
  for (const char c : lower) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The cursor's key, path and rank as bound to ?11, ?12 and ?13; a cursor of
// another order, or a size beyond the signed range, is none.
struct Keyset {
  std::optional<std::int64_t> number;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<std::int64_t> rank;
};

std::optional<Keyset> keyset(d::DiscoveryOrder order,
                             const std::optional<d::DiscoveryCursor>& cursor) {
  if (!cursor) return Keyset{};
  return std::visit(
      [order](const auto& c) -> std::optional<Keyset> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, d::RelevanceCursor>) {
          if (order != d::DiscoveryOrder::Relevance) return std::nullopt;
          Keyset out;
          out.number = c.modified_ms;
          out.path = c.path;
          out.rank = c.rank;
          return out;
        } else if constexpr (std::is_same_v<T, d::ModifiedCursor>) {
          if (order != d::DiscoveryOrder::Modified) return std::nullopt;
          Keyset out;
          out.number = c.modified_ms;
          out.path = c.path;
          return out;
        } else if constexpr (std::is_same_v<T, d::NameCursor>) {
          if (order != d::DiscoveryOrder::Name) return std::nullopt;
          Keyset out;
          out.name = c.name;
          out.path = c.path;
          return out;
        } else {
          if (order != d::DiscoveryOrder::Size ||
              c.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
          }
          Keyset out;
          out.number = static_cast<std::int64_t>(c.size);
          out.path = c.path;
          return out;
        }
      },
      cursor->value);
}

// The cursor that starts after `last`.
d::DiscoveryCursor cursor_after(d::DiscoveryOrder order, const DiscoveryHit& last,
                                std::string_view lower) {
  switch (order) {
    case d::DiscoveryOrder::Relevance: {
      const std::string name = core::to_lower(last.name);
      const auto rank = static_cast<std::uint8_t>((name == lower ? 2 : 0) +
                                                  (name.find(lower) != std::string::npos ? 1 : 0));
      return {d::RelevanceCursor{.path = last.path, .modified_ms = last.modified_ms, .rank = rank}};
    }
    case d::DiscoveryOrder::Modified:
      return {d::ModifiedCursor{.path = last.path, .modified_ms = last.modified_ms}};
    case d::DiscoveryOrder::Name:
      return {d::NameCursor{.name = last.name, .path = last.path}};
    case d::DiscoveryOrder::Size:
      break;
  }
  return {d::SizeCursor{.path = last.path, .size = last.size}};
}

std::expected<DiscoveryHit, sql::SqlError> read_hit(const sql::Statement& row) {
  DiscoveryHit hit;
  hit.path = TRY(row.column_text(0));
  hit.name = TRY(row.column_text(1));
  hit.kind = detail::kind_from_text(TRY(row.column_text_view(2)));
  hit.size = TRY(detail::column_unsigned(row, 3));
  hit.modified_ms = TRY(row.column_int64(4));
  hit.excerpt = TRY(row.column_text(5));
  hit.truncated = TRY(row.column_int64(6)) == 1;
  hit.scope = TRY(row.column_text(7));
  hit.revision = TRY(detail::column_unsigned(row, 8));
  return hit;
}

}  // namespace

std::expected<DiscoveryPage, StoreFailure> search_within(Connection& db, const d::Query& query,
                                                         std::optional<std::string_view> within) {
  if (within && (within->empty() || within->size() > kMaxPathBytes)) {
    return std::unexpected(StoreFailure::Invalid);
  }
  if (!query.valid()) return std::unexpected(StoreFailure::Invalid);
  const auto order_index = static_cast<std::size_t>(query.order);
  if (order_index >= kOrders.size()) return std::unexpected(StoreFailure::Invalid);
  std::string_view kind;
  switch (query.kind) {
    case d::DiscoveryKind::Any:
      break;
    case d::DiscoveryKind::File:
      kind = "file";
      break;
    case d::DiscoveryKind::Folder:
      kind = "folder";
      break;
    default:
      // A kind the index does not hold (applications and the like).
      return DiscoveryPage{};
  }
  const std::string lower = core::to_lower(query.text);
  const std::optional<Keyset> key = keyset(query.order, query.cursor);
  if (!key) return std::unexpected(StoreFailure::Invalid);

  // Three characters make a trigram; shorter texts are matched by the
  // substring tests alone.
  const bool prefilter = core::char_count(query.text) >= 3;
  const std::string text = statement_text(query.order, prefilter);
  const std::optional<std::string> match =
      prefilter ? std::optional(match_expression(lower, query.include_body)) : std::nullopt;
  auto statement = TRY(mapped(db.prepare_cached(text)));
  const auto bind = [&](const auto& cursor_key) {
    return statement->bind(lower, query.include_body, kind, query.extension, query.modified_from,
                           query.min_size, query.max_size, query.folder, match, query.modified_to,
                           cursor_key, key->path, key->rank, within);
  };
  TRY(mapped(query.order == d::DiscoveryOrder::Name ? bind(key->name) : bind(key->number)));

  DiscoveryPage page;
  while (TRY(mapped(statement->step()))) {
    if (page.hits.size() == kPageSize) {
      page.next = cursor_after(query.order, page.hits.back(), lower);
      break;
    }
    page.hits.push_back(TRY(mapped(read_hit(*statement))));
  }
  auto incomplete = TRY(mapped(db.prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM discovery_scopes WHERE active=1 AND incomplete=1)")));
  TRY(mapped(incomplete->step_row()));
  page.incomplete = TRY(mapped(incomplete->column_int64(0))) == 1;
  return page;
}

}  // namespace kova::files_storage::search

/*
 * Keeps float vectors as byte blobs in the index_vectors table and ranks them against a query
 * vector by cosine similarity. Writing checks the values, encodes them at four bytes each and
 * upserts one row; ranking scans the rows of one binding and dimension count, reads each blob in
 * place and keeps the best candidates. Scores are compared as integer keys, which gives the sort a
 * total order.
 */
#include "kova/sql/index/vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/index/constants.h"
#include "kova/sql/statement.h"

namespace kova::sql::index {
namespace {

float read_value(std::span<const std::uint8_t> body, std::size_t i) {
  // The bytes are joined low byte first whatever the host's byte order: 00 00 80 3F gives
  // 0x3F800000, which is 1.0f. Callers keep 4 * i + 3 inside the body.
  const std::uint32_t bits = static_cast<std::uint32_t>(body[4 * i]) |
                             static_cast<std::uint32_t>(body[4 * i + 1]) << 8 |
                             static_cast<std::uint32_t>(body[4 * i + 2]) << 16 |
                             static_cast<std::uint32_t>(body[4 * i + 3]) << 24;
  return std::bit_cast<float>(bits);
}

// A key whose unsigned order is the IEEE 754 total order of the floats
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::uint32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Negative floats grow in bits as they fall in value, so their bits are flipped; the others get
  // the top bit to land above them. So -1.0f (0xBF800000) becomes 0x407FFFFF and 1.0f (0x3F800000)
  // becomes 0xBF800000.
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

struct Scored {
  std::uint32_t key;
  std::string entity;
};

}  // namespace

std::vector<std::uint8_t> encode_vector(std::span<const float> values) {
  std::vector<std::uint8_t> out;
  out.reserve(values.size() * 4);
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return out;
}

std::optional<std::vector<float>> decode_vector(std::span<const std::uint8_t> body) {
  // A partial value at the end makes the blob unreadable, while an empty blob decodes to an empty
  // vector.
  if (body.size() % 4 != 0) return std::nullopt;
  std::vector<float> values(body.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = read_value(body, i);
  return values;
}

std::expected<void, StoreFailure> upsert_vector(Connection& db, std::string_view entity,
                                                std::string_view binding,
                                                std::span<const float> values) {
  if (values.empty() || values.size() > kMostDimensions) {
    return std::unexpected(StoreFailure::InvalidInput);
  }
  for (const float value : values) {
    if (!std::isfinite(value)) return std::unexpected(StoreFailure::InvalidInput);
  }
  // A second upsert for an entity replaces its binding too, so it no longer ranks under the former
  // one.
  Statement upsert = TRY(
      mapped(db.prepare("INSERT INTO index_vectors (source, entity, binding, dims, body) "
                        "VALUES (?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT (source, entity) DO UPDATE SET "
                        "binding = excluded.binding, dims = excluded.dims, body = excluded.body")));
  TRY(mapped(upsert.bind(kSource, entity, binding, values.size(), encode_vector(values))));
  TRY(mapped(upsert.execute()));
  return {};
}

std::expected<std::vector<std::string>, StoreFailure> rank_vectors(Connection& db,
                                                                   std::string_view binding,
                                                                   std::span<const float> values) {
  const std::size_t n = values.size();
  if (n == 0 || n > kMostDimensions) return std::vector<std::string>();
  float query_squares = 0;
  for (const float value : values) query_squares += value * value;
  const float query_norm = std::sqrt(query_squares);
  // The norm is a divisor below. Finite values can still overflow it: 1e20f squared is beyond
  // float's range.
  if (query_squares == 0 || !std::isfinite(query_norm)) return std::vector<std::string>();

  Statement select = TRY(mapped(db.prepare(
      "SELECT entity, body FROM index_vectors WHERE source = ?1 AND binding = ?2 AND dims = ?3")));
  TRY(mapped(select.bind(kSource, binding, n)));
  std::vector<Scored> scored;
  while (TRY(mapped(select.step()))) {
    std::string entity = TRY(mapped(select.column_text(0)));
    const std::span<const std::uint8_t> body = TRY(mapped(select.column_blob_view(1)));
    if (body.size() % 4 != 0) return std::unexpected(StoreFailure::Invalid);
    const std::size_t count = body.size() / 4;
    // The length comes from the blob, not from dims. Should they differ, the dot product covers
    // the shared part and the stored norm all of it: query (3, 4) against stored (3, 4, 12) gives
    // 25 / (13 * 5), about 0.38.
    const std::size_t common = std::min(n, count);
    float dot = 0;
    float squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const float stored = read_value(body, i);
      squares += stored * stored;
      if (i < common) dot += values[i] * stored;
    }
    const float similarity =
        count == 0 || squares == 0 ? 0.0f : dot / (std::sqrt(squares) * query_norm);
    scored.push_back(Scored{total_order_key(similarity), std::move(entity)});
  }
  // The select has no ORDER BY, so equal scores are settled by entity name to keep the result
  // repeatable.
  const auto better = [](const Scored& a, const Scored& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.entity < b.entity;
  };
  const std::size_t kept = std::min(scored.size(), kVectorCandidates);
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept),
                    scored.end(), better);
  std::vector<std::string> entities;
  entities.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) entities.push_back(std::move(scored[i].entity));
  return entities;
}

}  // namespace kova::sql::index

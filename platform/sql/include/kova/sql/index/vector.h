// The vector half of the shared index: embedding vectors stored as
// little-endian float32 blobs, ranked by cosine similarity computed here.
//
// Vectors are compared only with a query of the same binding (the 64-character
// name of the embedding that produced them) and the same dimension count.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::sql::index {

struct IndexVector {
  std::string binding;  // 64 characters
  std::vector<float> values;

  friend bool operator==(const IndexVector&, const IndexVector&) = default;
};

// 4 bytes per value, little-endian IEEE 754, in order.
[[nodiscard]] std::vector<std::uint8_t> encode_vector(std::span<const float> values);
// The values of a body; none when its length is not a multiple of 4.
[[nodiscard]] std::optional<std::vector<float>> decode_vector(std::span<const std::uint8_t> body);

// Writes the vector of `entity`, replacing a stored one. `InvalidInput`,
// before any statement, for 0 or more than 1024 values or a NaN or infinite
// value. A binding that is not 64 characters long fails the table's CHECK
// (`Invalid`).
[[nodiscard]] std::expected<void, StoreFailure> upsert_vector(Connection& db,
                                                              std::string_view entity,
                                                              std::string_view binding,
                                                              std::span<const float> values);

// The entities of the (at most 50) stored vectors of `binding` and the same
// dimension count most similar to `values`, best first; equal similarities in
// ascending byte order of the entity. Every such vector is a candidate (there
// is no threshold); an all-zero stored vector scores 0. A query vector that
// cannot be ranked (empty, over 1024 values, all zeros, or a norm that is not
// finite) gives no candidates and runs no statement. `Invalid` when a stored
// body's length is not a multiple of 4. Arithmetic is single precision.
[[nodiscard]] std::expected<std::vector<std::string>, StoreFailure> rank_vectors(
    Connection& db, std::string_view binding, std::span<const float> values);

}  // namespace kova::sql::index

// Number texts of the JSON writer and of error descriptions.
#pragma once

#include <cstdint>
#include <string>

namespace kova::json {

void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

// The shortest decimal digits that read back as the same double, laid out:
//   1e-5 <= |x| < 1e16: plain decimal with at least one fraction digit
//     ("30.0", "1.5", "0.00001", "1000000000000000.0");
//   otherwise exponent form without "+" or padding ("1e20", "1e-7",
//     "1.8446744073709552e19");
//   zero as "0.0" or "-0.0".
// Non-finite values: "NaN", "inf", "-inf" (the writer writes null for
// them instead; see append_json_f64).
void append_f64(std::string& out, double value);
// The same for a 32-bit float with its own shortest digits ("0.1", not
// "0.10000000149011612").
void append_f32(std::string& out, float value);

// A JSON number: append_f64 for finite values, "null" otherwise.
void append_json_f64(std::string& out, double value);
void append_json_f32(std::string& out, float value);

}  // namespace kova::json

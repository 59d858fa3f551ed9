#include "kova/contracts/json/operation_error.h"
#include "kova/json/declare.h"

namespace kova::json {

template <>
struct Describe<contracts::OperationErrorCode> {
  static constexpr std::string_view name = "OperationErrorCode";
  static constexpr auto names = contracts::kOperationErrorCodeTexts;
  // A buffered copy may give a code by its place in the list.
  static constexpr bool positions_when_buffered = true;
};

template <>
struct Describe<contracts::OperationError> {
  using T = contracts::OperationError;
  static constexpr std::string_view name = "OperationError";
  static constexpr auto fields =
      json::fields(req<&T::code>("code"), req<&T::recoverable>("recoverable"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::OperationErrorCode);
KOVA_JSON_DECLARE(kova::contracts::OperationError);

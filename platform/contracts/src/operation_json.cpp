// The JSON declarations of the operation records.
//
// The operation, intent and effect identifiers are identities (the nil UUID
// is refused with "nil identity"); plan, receipt and confirmation
// identifiers accept it. Every record also reads from the array of its
// values in declaration order, except the terminal payload, which is read
// only as an object.
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/operation.h"
#include "kova/contracts/json/operation_error.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"

namespace oc = kova::contracts;
namespace cc = kova::contracts::codec;

namespace kova::json {

// ---------------------------------------------------------------- string enums

template <>
struct Describe<oc::OperationState> {
  // Unlike OperationErrorCode, none of the enums in this file sets positions_when_buffered.
  static constexpr std::string_view name = "OperationState";
  // The accepted texts are the contracts' own table, so a text changed there changes the JSON
  // format as well.
  static constexpr auto names = oc::kOperationStateTexts;
};

template <>
struct Describe<oc::ReceiptOutcome> {
  static constexpr std::string_view name = "ReceiptOutcome";
  static constexpr auto names = oc::kReceiptOutcomeTexts;
};

template <>
struct Describe<oc::ReceiptVerification> {
  static constexpr std::string_view name = "ReceiptVerification";
  static constexpr auto names = oc::kReceiptVerificationTexts;
};

template <>
struct Describe<oc::ConfirmationStatus> {
  static constexpr std::string_view name = "ConfirmationStatus";
  static constexpr auto names = oc::kConfirmationStatusTexts;
};

template <>
struct Describe<oc::ConfirmationPrompt> {
  static constexpr std::string_view name = "ConfirmationPrompt";
  static constexpr auto names = oc::kConfirmationPromptTexts;
};

// ---------------------------------------------------------------- confirmations

template <>
struct Describe<oc::ConfirmationDescriptor> {
  using T = oc::ConfirmationDescriptor;
  static constexpr std::string_view name = "ConfirmationDescriptor";
  // The order of the entries is part of the format, since the array form is read by position:
  // capability is the fourth value and prompt the eighth. Only operationId goes through the
  // identity reader, so a nil operationId is refused while a nil confirmationId or planId is
  // accepted.
  static constexpr auto fields =
      json::fields(req<&T::confirmation_id>("confirmationId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"),
                   req<&T::plan_id>("planId"), req<&T::capability>("capability"),
                   req<&T::risk>("risk"), req<&T::requested_at>("requestedAt"),
                   req<&T::expires_at>("expiresAt"), req<&T::prompt>("prompt"));
};

template <>
struct Describe<oc::ConfirmationProjection> {
  using T = oc::ConfirmationProjection;
  static constexpr std::string_view name = "ConfirmationProjection";
  // The descriptor is nested under its own key, not flattened, so the array form has two values:
  // the descriptor and then the status.
  static constexpr auto fields =
      json::fields(req<&T::descriptor>("descriptor"), req<&T::status>("status"));
};

template <>
struct Describe<oc::ConfirmIntent> {
  using T = oc::ConfirmIntent;
  static constexpr std::string_view name = "ConfirmIntent";
  // ConfirmIntent and CancelIntent have the same two members. The payload alone cannot tell them
  // apart; the decision tag of ConfirmationIntent does.
  static constexpr auto fields =
      json::fields(req<&T::confirmation_id>("confirmationId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"));
};

template <>
struct Describe<oc::CancelIntent> {
  using T = oc::CancelIntent;
  static constexpr std::string_view name = "CancelIntent";
  static constexpr auto fields =
      json::fields(req<&T::confirmation_id>("confirmationId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"));
};

template <>
struct Describe<oc::ConfirmationIntent> {
  static constexpr std::string_view name = "ConfirmationIntent";
  // The tag and the record sit side by side, as in
  // {"decision":"confirm","payload":{"confirmationId":...,"operationId":...}}.
  static constexpr Tagging tagging = adjacently_tagged("decision", "payload");
  // The numbers are positions in the variant v, so reordering its alternatives without changing
  // them here would attach "confirm" to the cancelling record.
  static constexpr auto variants = json::variants<&oc::ConfirmationIntent::v>(
      newtype<0>("confirm", "Confirm"), newtype<1>("cancel", "Cancel"));
};

// ---------------------------------------------------------------- operations

template <>
struct Describe<oc::PendingOperation> {
  using T = oc::PendingOperation;
  static constexpr std::string_view name = "PendingOperation";
  // Nothing in this description ties the state to the confirmation. A record that awaits
  // confirmation but carries none still has the right shape; PendingOperation::invariant_error is
  // what refuses it. The confirmation has no skip_if_none, unlike the optional members of the
  // phone records.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"),
                   req<&T::plan_id>("planId"),
                   req<&T::effect_id, cc::deserialize_canonical_identity>("effectId"),
                   req<&T::request_binding>("requestBinding"), req<&T::capability>("capability"),
                   req<&T::state>("state"), opt<&T::confirmation>("confirmation"));
};

template <>
struct Describe<oc::Receipt> {
  using T = oc::Receipt;
  static constexpr std::string_view name = "Receipt";
  // The entity and the error are both optional because a sound receipt carries one of them: a
  // success has observed, a failure has error. That rule is kept by the terminal invariant check,
  // not by this list. In the array form they are the seventh and eighth values, with createdAt
  // after them.
  static constexpr auto fields =
      json::fields(req<&T::receipt_id>("receiptId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"),
                   req<&T::effect_id, cc::deserialize_canonical_identity>("effectId"),
                   req<&T::capability>("capability"), req<&T::outcome>("outcome"),
                   req<&T::verification>("verification"), opt<&T::observed>("observed"),
                   opt<&T::error>("error"), req<&T::created_at>("createdAt"));
};

namespace {

// The members of a terminal status, shared by the status's struct variant
// and the record read on its own.
constexpr auto terminal_fields() {
  using T = oc::TerminalOperation;
  // The first six members match those of PendingOperation in name, order and reader. The receipt
  // and the optional projection then stand where the pending record has its state.
  return json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                      req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"),
                      req<&T::plan_id>("planId"),
                      req<&T::effect_id, cc::deserialize_canonical_identity>("effectId"),
                      req<&T::request_binding>("requestBinding"), req<&T::capability>("capability"),
                      req<&T::receipt>("receipt"), opt<&T::projection>("projection"),
                      opt<&T::confirmation>("confirmation"));
}

}  // namespace

// The terminal payload on its own ("struct TerminalOperation"); inside a
// status it is the struct variant OperationStatusProjection::Terminal.
template <>
struct Describe<oc::TerminalOperation> {
  static constexpr std::string_view name = "TerminalOperation";
  static constexpr auto fields = terminal_fields();
  // Has to agree with no_array_form() on the Terminal variant below; otherwise the same payload
  // would be read from an array in one place and refused in the other.
  static constexpr bool array_form = false;
};

template <>
struct Describe<oc::OperationStatusProjection> {
  static constexpr std::string_view name = "OperationStatusProjection";
  static constexpr Tagging tagging = adjacently_tagged("status", "payload");
  // A pending status reads as {"status":"pending","payload":{...}}, with the payload left to
  // PendingOperation's own description, so the array form stays open to it. The terminal variant
  // lists its members in place instead of referring to the record, and so has to switch the array
  // form off for itself.
  static constexpr auto variants = json::variants<&oc::OperationStatusProjection::v>(
      newtype<0>("pending", "Pending"),
      struct_variant<1>("terminal", "Terminal", terminal_fields()).no_array_form());
};

template <>
struct Describe<oc::PreparedEffect> {
  using T = oc::PreparedEffect;
  static constexpr std::string_view name = "PreparedEffect";
  // The effect identifier comes before the operation identifier, the reverse of their order in
  // PendingOperation and Receipt, which matters when the record is read from an array. The
  // confirmation is required here, while the operation records leave it optional.
  static constexpr auto fields =
      json::fields(req<&T::effect_id, cc::deserialize_canonical_identity>("effectId"),
                   req<&T::operation_id, cc::deserialize_canonical_identity>("operationId"),
                   req<&T::plan_id>("planId"), req<&T::capability>("capability"),
                   req<&T::risk>("risk"), req<&T::confirmation>("confirmation"),
                   req<&T::prepared_at>("preparedAt"), req<&T::effect>("effect"));
};

}  // namespace kova::json

// The declarations follow all the descriptions because an explicit specialization must be declared
// before anything instantiates it. Each type described above has its line here, so a new
// description needs one too.
KOVA_JSON_DECLARE(kova::contracts::OperationState);
KOVA_JSON_DECLARE(kova::contracts::ReceiptOutcome);
KOVA_JSON_DECLARE(kova::contracts::ReceiptVerification);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationStatus);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationPrompt);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationDescriptor);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationProjection);
KOVA_JSON_DECLARE(kova::contracts::ConfirmIntent);
KOVA_JSON_DECLARE(kova::contracts::CancelIntent);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationIntent);
KOVA_JSON_DECLARE(kova::contracts::PendingOperation);
KOVA_JSON_DECLARE(kova::contracts::Receipt);
KOVA_JSON_DECLARE(kova::contracts::TerminalOperation);
KOVA_JSON_DECLARE(kova::contracts::OperationStatusProjection);
KOVA_JSON_DECLARE(kova::contracts::PreparedEffect);

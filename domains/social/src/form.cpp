/*
 * Builds the input fields of the social forms, giving each an id of the form number and a field
 * name. Draft::fill takes such an id apart again, so both sides depend on field_id for the same
 * layout.
 */
#include "kova/social/form.h"

#include <cstdlib>
#include <utility>

namespace kova::social {
namespace {

types::Field draft_field(std::uint32_t form_number, std::string_view field, std::string label,
                         std::string value, bool multiline) {
  auto id = types::FieldId::try_from(field_id(form_number, field));
  // "social.", at most ten digits, "." and a field name of the draft always
  // make an identifier.
  if (!id) std::abort();
  return types::Field{.id = std::move(*id),
                      .label = std::move(label),
                      .value = std::move(value),
                      .placeholder = "",
                      .secret = false,
                      .multiline = multiline};
}

}  // namespace

// field_id(7, "title") gives "social.7.title". An empty field gives "social.7.", which Draft::fill
// uses as its prefix.
std::string field_id(std::uint32_t form_number, std::string_view field) {
  std::string id = "social.";
  id += std::to_string(form_number);
  id += '.';
  id += field;
  return id;
}

namespace connection {
types::Field account_field(std::uint32_t form_number, std::string value) {
  return draft_field(form_number, "account", "Аккаунт или канал", std::move(value), false);
}
}  // namespace connection

namespace comments {
types::Field resource_field(std::uint32_t form_number, std::string value) {
  return draft_field(form_number, "resource", "Идентификатор публикации", std::move(value), false);
}
}  // namespace comments

namespace deal {
// The name must be one that Draft::fill lists, such as "terms" or "deadline", or the entered value
// finds no member to go to.
types::Field deal_field(std::uint32_t form_number, std::string_view field, std::string label,
                        std::string value, bool multiline) {
  return draft_field(form_number, field, std::move(label), std::move(value), multiline);
}
}  // namespace deal

}  // namespace kova::social

// The form fields the social screens show for an open draft. Each is named
// "social.<form number>.<field>", so a typed value reaches the draft through
// Draft::fill. Placeholder empty, never secret.
//
//   view.fields.push_back(connection::account_field(draft.form_number, draft.account));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova/types/body.h"

namespace kova::social {

// "social.<form number>.<field>".
[[nodiscard]] std::string field_id(std::uint32_t form_number, std::string_view field);

namespace connection {
// "social.<n>.account", "Аккаунт или канал", single line.
[[nodiscard]] types::Field account_field(std::uint32_t form_number, std::string value);
}  // namespace connection

namespace comments {
// "social.<n>.resource", "Идентификатор публикации", single line.
[[nodiscard]] types::Field resource_field(std::uint32_t form_number, std::string value);
}  // namespace comments

namespace deal {
// "social.<n>.<field>" with the given label, value and line mode.
// REQUIRES: `field` is one of the draft's field names.
[[nodiscard]] types::Field deal_field(std::uint32_t form_number, std::string_view field,
                                      std::string label, std::string value, bool multiline);
}  // namespace deal

}  // namespace kova::social

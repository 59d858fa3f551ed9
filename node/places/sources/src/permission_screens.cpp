/*
 * Builds the screens on which a person looks through source permissions and takes one back. The
 * list leads to a detail screen and that to a yes-or-no question; the steps on the way pass a row
 * number along, and the final one names the grant by its id. Rows and buttons are made through the
 * caller's session::Offers, so a view function both fills a NodeView and hands over the steps that
 * can be pressed on it. Grants are read here and never changed.
 */
#include "kova/place_sources/permission_screens.h"

#include <array>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/contracts/timestamp.h"
#include "kova/place_sources/web_search_screens.h"

namespace kova::place_sources {
namespace {

namespace cx = kova::contracts::context;
using Kind = wire::NodeView::Kind;
using wire::Role;

// source_label picks a name by the platform's numeric value, so the order here must follow that
// enum: value 1 reads "Telegram".
constexpr std::array<std::string_view, 5> kPlatformNames = {"YouTube", "Telegram", "VK",
                                                            "Instagram", "TikTok"};
// Indexed by the numeric value of the grant's data kind, so a new kind needs its words at the
// matching position.
constexpr std::array<std::string_view, 4> kDataKindWords = {"Видимый текст", "Чтение экрана",
                                                            "Статистика", "Комментарии"};

std::string permission_time(contracts::Timestamp at) { return contracts::format_utc_rfc3339(at); }

// The row travels inside the step. It stays 0 for a step such as Refresh, which concerns no single
// grant.
wire::Action permission_button(session::Offers& offers, PermissionStep::Arg arg,
                               std::string_view verb, Role role, std::size_t row = 0) {
  return offers.action(permission_step(arg, row), std::string(verb), role);
}

}  // namespace

session::SessionAction permission_step(PermissionStep::Arg arg, std::size_t row) {
  return session::action::PlaceStep::of(kPlaceName, PermissionStep{.arg = arg, .row = row});
}

// Holds the grant id and no row, so the step still means the same grant if the list has changed
// order since the question was drawn.
session::SessionAction revoke_grant_step(const contracts::Uuid& grant_id) {
  return session::action::PlaceStep::of(
      kPlaceName, PermissionStep{.arg = PermissionStep::Arg::Revoke, .grant_id = grant_id});
}

std::string source_label(const cx::ObservationSource& source) {
  // Each alternative needs its own lambda, and all of them must return std::string, because
  // std::visit accepts only one result type.
  return std::visit(
      base::Overloaded{
          [](const cx::WebSearch& web) { return "DuckDuckGo: " + web.web_query.str(); },
          [](const cx::SocialSource& social) {
            return std::string(
                       kPlatformNames[static_cast<std::size_t>(social.social_account.platform)]) +
                   ": " + social.resource;
          },
          [](const contracts::machine::WindowRef& window) {
            return std::string(window.application().str());
          },
      },
      source.value);
}

// DraftReply is the only purpose tested for; any other value gets the reading text, so a new
// purpose needs a case of its own.
std::string_view purpose_words(cx::ContextPurpose purpose) {
  return purpose == cx::ContextPurpose::DraftReply ? "Черновик ответа" : "Чтение и краткий ответ";
}

std::vector<types::Row> source_grant_rows(const std::vector<cx::ContextGrant>& grants,
                                          session::Offers& offers) {
  std::vector<types::Row> rows;
  rows.reserve(grants.size());
  // The index becomes the row of the Open step, so it has a meaning only against a list in this
  // same order.
  for (std::size_t i = 0; i < grants.size(); ++i) {
    rows.push_back(types::Row{.title = source_label(grants[i].source()),
                              .detail = std::string(purpose_words(grants[i].purpose())) + " · " +
                                        permission_time(grants[i].expires_at()),
                              .meta = std::nullopt,
                              .mark = types::RowMark::None,
                              .open = offers.offer(permission_step(PermissionStep::Arg::Open, i)),
                              .check = std::nullopt,
                              .status = std::nullopt,
                              .icon = std::nullopt});
  }
  return rows;
}

wire::NodeView permissions_view(const std::vector<cx::ContextGrant>& grants,
                                std::optional<std::string> line, session::Offers& offers) {
  wire::NodeView view{.kind = Kind::List, .name = std::string(kPermissionsName)};
  // A line from the caller wins over the texts chosen by the list, even when the list is empty.
  if (line) {
    view.line.text = *std::move(line);
  } else if (grants.empty()) {
    view.line.text = "Действующих разрешений нет.";
  } else if (grants.size() == kPermissionsShown) {
    // The 64 is plain text while the test uses kPermissionsShown, so the two must change together.
    // The test is for equality and expects a list already cut to that length.
    view.line.text = "Показаны первые 64 разрешения.";
  } else {
    view.line.text = "Вот действующие разрешения источников.";
  }
  view.rows = source_grant_rows(grants, offers);
  view.actions.push_back(
      permission_button(offers, PermissionStep::Arg::Refresh, "Обновить", Role::Quiet));
  return view;
}

// The row must be this grant's place in the list, since the revoke button hands it on to the
// question screen.
wire::NodeView permission_detail_view(const cx::ContextGrant& grant, std::size_t row,
                                      session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Object, .name = source_label(grant.source())};
  view.line.text = "Вот действующие разрешения источников.";
  view.facts = {
      wire::Fact{.label = "Цель", .value = std::string(purpose_words(grant.purpose()))},
      wire::Fact{.label = "Данные",
                 .value = std::string(kDataKindWords[static_cast<std::size_t>(grant.data_kind())])},
      wire::Fact{.label = "Действует до", .value = permission_time(grant.expires_at())},
      wire::Fact{.label = "Предел чтения", .value = std::to_string(grant.byte_limit()) + " байт"},
      wire::Fact{.label = "Куда",
                 .value = grant.destination() == cx::ContextDestination::Cloud ? "Облако"
                                                                               : "Только здесь"},
  };
  view.actions.push_back(
      permission_button(offers, PermissionStep::Arg::ConfirmRevoke, "Отозвать", Role::Danger, row));
  return view;
}

wire::NodeView permission_revoke_view(const cx::ContextGrant& grant, std::size_t row,
                                      session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Decision, .name = std::string(kPermissionsName)};
  view.line.text = "Отозвать разрешение этому источнику?";
  // The note gives the time the permission was issued, whereas the list and the detail screen give
  // the time it ends.
  view.body = types::Body{types::Change{
      .before = "Доступ разрешён",
      .after = "Доступ отозван",
      .note = source_label(grant.source()) + " · " + std::string(purpose_words(grant.purpose())) +
              " · " + permission_time(grant.issued_at())}};
  view.actions.push_back(
      offers.action(revoke_grant_step(grant.grant_id()), "Отозвать", Role::Primary));
  // Declining opens the detail screen again, which is why the row is passed through.
  view.actions.push_back(
      permission_button(offers, PermissionStep::Arg::Open, "Оставить", Role::Quiet, row));
  return view;
}

}  // namespace kova::place_sources

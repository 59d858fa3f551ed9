// The social place's screens, each a pure builder of a NodeView over the
// screen's offers: the platform choice, the connection form, the saved
// access and the disconnect confirmation, the failure screen of a social
// job, and the metrics of one publication; with the small reads the
// session makes of its state (the metrics target, the changes between
// readings, whether a result holds the report).
//
//   offers.clear();
//   node.present(connection_view(offers, Platform::Vk, draft.account, draft.form_number));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/social.h"
#include "kova/contracts/workflow.h"
#include "kova/place_social/social_action.h"
#include "kova/session/offers.h"
#include "kova/social/draft.h"
#include "kova/social/presentation.h"
#include "kova/wire/view.h"

namespace kova::place_social {

inline constexpr std::string_view kChoosePlatformLine = "Какую площадку подключить?";
inline constexpr std::string_view kDisconnectedLine = "Отключил.";
inline constexpr std::string_view kAccessSavedLine = "Доступ сохранён.";
inline constexpr std::string_view kKeychainPromiseLine = "Ключ сохраню в связке системы на 30 дней.";
inline constexpr std::string_view kAccountLabel = "Аккаунт или канал";
inline constexpr std::string_view kNoData = "Нет данных";
inline constexpr std::string_view kHomeEmptyLine = "Черновиков и незавершённых публикаций нет.";

// A publication of the home whose run has not ended.
struct UnfinishedPublication {
  contracts::Uuid run_id;
  cs::Platform platform = cs::Platform::Telegram;
  std::string title;
  contracts::workflow::WorkflowRunState state{};
  friend bool operator==(const UnfinishedPublication&, const UnfinishedPublication&) = default;
};

inline constexpr std::string_view kReportTitle = "Отчёт о публикации";
inline constexpr std::string_view kReportScope =
    "Сохранённые метрики одной публикации: источник, время и значения. Комментарии и доступы "
    "не входят.";

// The report note of one publication's metric history (newest first): the
// scope line, the platform, account and publication, then one line per
// reading with its time and values. Nothing else of the account goes in.
[[nodiscard]] std::string publication_report_body(const cs::Account& account,
                                                  std::string_view resource,
                                                  std::span<const cs::Snapshot> history);

// Whether a run in `state` has ended.
[[nodiscard]] bool social_run_ended(contracts::workflow::WorkflowRunState state) noexcept;

// A saved draft of the home with the note it was read from.
struct SavedDraft {
  social::Draft draft;
  contracts::Uuid note_id;
  friend bool operator==(const SavedDraft&, const SavedDraft&) = default;
};

// The social home: one row per saved draft (its title, the platform) that
// opens its note, then one per unfinished publication (its title, the
// platform, where it stands) that reads its run; a new draft and the
// platforms.
[[nodiscard]] wire::NodeView social_home_view(session::Offers& offers,
                                              std::span<const SavedDraft> drafts,
                                              std::span<const UnfinishedPublication> unfinished);

// What the node remembers with a social job, so that its failure gets its
// own line: the number of the kind of reply it waits for.
enum class PendingReply : std::uint8_t {
  Home = 0,
  Connect = 1,
  CheckAccess = 2,
  Disconnect = 3,
  SaveDraft = 4,
  LocalModel = 5,
  Publish = 6,
  Moderate = 7,
  Package = 8,
  Comments = 9,
  Reply = 10,
  Metrics = 11,
  Report = 12,
  Observe = 13,
  StopObservation = 14,
  Source = 15,
};

// The line and mark of a failed social job by the number of its pending
// reply: a connect the key did not pass, a check that found no key, and
// every write that may have reached the platform unknown, never repeated.
[[nodiscard]] wire::Line social_failure_line(std::uint8_t pending_reply);
// The acknowledgement of a failed social job.
[[nodiscard]] wire::NodeView social_failure_view(std::uint8_t pending_reply);

// The five platforms in the order the platform choice lists them.
[[nodiscard]] std::span<const cs::Platform> platform_choice_order() noexcept;
// The choice of a platform to connect; `line` in place of the invitation.
[[nodiscard]] wire::NodeView platform_choice_view(session::Offers& offers,
                                                  std::optional<std::string> line);

// "social.token.<generation>".
[[nodiscard]] std::string token_field_id(std::uint32_t generation);
// "social.<generation>.reply".
[[nodiscard]] std::string reply_field_id(std::uint32_t generation);
// Whether the account text is one the platform accepts as an account or
// channel.
[[nodiscard]] bool account_accepted(cs::Platform platform, std::string_view account);
// The connection form: the account field, and the token field and
// "Подключить" once the account is accepted. The token is never shown.
[[nodiscard]] wire::NodeView connection_view(session::Offers& offers, cs::Platform platform,
                                             std::string_view account, std::uint32_t generation);

// The account whose access was saved, with the disconnect offered.
[[nodiscard]] wire::NodeView access_saved_view(session::Offers& offers, const cs::Account& account);
// The question before a key leaves the keychain.
[[nodiscard]] wire::NodeView disconnect_confirmation_view(session::Offers& offers,
                                                          const cs::Account& account);

// A change with its sign always written: "+0", "+12", "-3".
[[nodiscard]] std::string signed_change(social::analytics::Delta delta);

// The publication a draft's metrics are read for.
struct MetricsTarget {
  cs::Account account;
  std::string resource;
  friend bool operator==(const MetricsTarget&, const MetricsTarget&) = default;
};
// The publication the session last saw stored for its draft.
struct StoredPublication {
  cs::Account account;
  std::string resource;
  friend bool operator==(const StoredPublication&, const StoredPublication&) = default;
};
// The target while the draft's account is a bounded, valid account of the
// draft's platform and is the stored publication's account on its platform.
[[nodiscard]] std::optional<MetricsTarget> social_metrics_target(
    const social::Draft& draft, const std::optional<StoredPublication>& stored);

// The metrics of one reading with each metric's change against the earlier
// stored reading (`changes`), and "Прочитать метрики" when there is a
// target.
[[nodiscard]] wire::NodeView social_metrics_view(
    session::Offers& offers, const cs::Snapshot& reading,
    std::span<const social::analytics::MetricChange> changes,
    const std::optional<MetricsTarget>& target);

// The changes of the last of `readings` (oldest first), in its metrics'
// order: each metric against the latest earlier reading that compares with
// it and gives that metric a number; a metric no earlier reading gives has
// none.
[[nodiscard]] std::vector<social::analytics::MetricChange> reading_changes(
    std::span<const cs::Snapshot> readings);

// Whether a package's files hold the publication report: a path of at
// least 10 bytes that ends with "report.pdf".
[[nodiscard]] bool has_report_pdf(std::span<const std::string> files) noexcept;

}  // namespace kova::place_social

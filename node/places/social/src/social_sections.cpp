// The draft's sections: comments, metrics and the collaboration offer.
#include "kova/place_social/social_sections.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/place_social/social_action.h"
#include "kova/place_social/social_screens.h"
#include "kova/session/rows.h"
#include "kova/social/form.h"
#include "kova/social/presentation.h"
#include "kova/social/text.h"

namespace kova::place_social {
namespace {

namespace steps = social_steps;

std::string section_platform_name(cs::Platform platform) {
  return std::string(social::display_name(platform));
}

// Fills just the title and the step to open; callers add the detail, meta or mark to the returned
// row.
types::Row section_row(std::string title, types::ActionId open) {
  types::Row row;
  row.title = std::move(title);
  row.open = std::move(open);
  return row;
}

// Shared by the comment list and the observation screen, so both identify a publication with the
// same three facts in the same order.
std::vector<wire::Fact> publication_facts(const cs::Account& account, std::string_view resource) {
  return {{"Площадка", section_platform_name(account.platform)},
          {std::string(kAccountLabel), account.id},
          {"Идентификатор публикации", std::string(resource)}};
}

}  // namespace

// Decides whether comments_section_view offers its two read actions. A platform added here gets
// both of them at once.
bool reads_comments(cs::Platform platform) noexcept {
  return platform == cs::Platform::YouTube || platform == cs::Platform::Vk;
}
// Narrower than reads_comments: YouTube comments can be read here but get no delete action, while
// VK has both.
bool deletes_comments(cs::Platform platform) noexcept {
  return platform == cs::Platform::Vk;
}
// Differs from the comment set by Telegram, which has metrics here but no comment reading.
// metrics_section_view uses it to gate its three actions together.
bool reads_metrics(cs::Platform platform) noexcept {
  return platform == cs::Platform::YouTube || platform == cs::Platform::Telegram ||
         platform == cs::Platform::Vk;
}

// The publication field is shown in any case, so an id can be entered before an account is
// connected. The steps carry the resource passed in when the view was built, not what is typed
// into the field afterwards.
wire::NodeView comments_section_view(session::Offers& offers,
                                     const std::optional<cs::Account>& connected,
                                     cs::Platform platform, std::uint32_t generation,
                                     std::string_view resource) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Комментарии"};
  view.line = {"Прочитаю до 25 комментариев этой публикации. Тексты остаются в текущей задаче.",
               wire::Mark::None};
  view.body = types::Body{std::vector<types::Field>{
      social::comments::resource_field(generation, std::string(resource))}};
  // Both conditions are needed: the steps copy *connected, which must exist, and the platform must
  // support reading. The two arguments are separate, so the caller has to pass an account that
  // belongs to this platform.
  if (connected && reads_comments(platform)) {
    view.actions.push_back(offers.action(
        social_step(steps::ReadComments{.account = *connected, .resource = std::string(resource)}),
        "Прочитать комментарии", wire::Role::Primary));
    view.actions.push_back(offers.action(
        social_step(steps::ReadSource{.account = *connected, .resource = std::string(resource)}),
        "Прочитать как источник", wire::Role::Quiet));
  }
  return view;
}

// Keeps the order of the input and gives each step the comment itself, not its index. Opening a
// row therefore doesn't depend on the list still having the same order or filter.
std::vector<types::Row> comment_rows(session::Offers& offers, std::span<const cs::Comment> comments) {
  std::vector<types::Row> rows;
  rows.reserve(comments.size());
  for (const cs::Comment& comment : comments) {
    types::Row row = section_row(social::comments::first_line(comment.body),
                                 offers.offer(social_step(steps::OpenComment{.comment = comment})));
    row.detail = comment.author;
    row.meta = social::presentation::moment(comment.published_at);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Shows reading.items as they come: the filter number serves the caption alone, so any selection
// by filter has to be done before this call. The number must be a valid index into
// kCommentFilters.
wire::NodeView comments_list_view(session::Offers& offers, const cs::Comments& reading,
                                  std::uint8_t filter,
                                  const std::optional<cs::Account>& connected) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .caption = std::string(kCommentFilters.at(filter)),
                      .name = "Комментарии"};
  // The empty case is tested first, so a list without items says there are no comments whatever
  // has_more holds. A complete list with items gets no line at all.
  if (reading.items.empty()) {
    view.line = {"Комментариев нет.", wire::Mark::None};
  } else if (reading.has_more) {
    view.line = {"Показана часть комментариев.", wire::Mark::None};
  }
  view.facts = publication_facts(reading.account, reading.resource);
  view.rows = comment_rows(offers, reading.items);
  view.actions.push_back(offers.action(social_step(steps::FilterMenu{}), "Фильтр", wire::Role::Quiet));
  // Reads the same publication again through the currently connected account; without one the list
  // can still be viewed and filtered.
  if (connected) {
    view.actions.push_back(offers.action(
        social_step(steps::ReadComments{.account = *connected, .resource = reading.resource}),
        "Прочитать комментарии", wire::Role::Primary));
  }
  return view;
}

// The row index becomes the filter number in the step. comments_list_view looks up a number of
// this kind in kCommentFilters, so the rows and that table have to keep the same order.
wire::NodeView filter_view(session::Offers& offers, std::uint8_t filter) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Фильтр"};
  view.line = {"Подборка по словам локально. На площадке ничего не меняю.", wire::Mark::None};
  view.rows = session::comment_filter_rows(filter, [&offers](std::size_t i) {
    return offers.offer(social_step(steps::ChooseFilter{.filter = static_cast<std::uint8_t>(i)}));
  });
  return view;
}

// Replying is offered whatever the platform, while deletion depends on deletes_comments. Both
// steps carry the comment, so neither needs the list it was opened from.
wire::NodeView comment_view(session::Offers& offers, cs::Platform platform,
                            const cs::Comment& comment) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Комментарий"};
  view.body = types::Body{comment.body};
  view.facts = {{"Автор", comment.author},
                {"Прочитано", social::presentation::moment(comment.published_at)}};
  view.actions.push_back(offers.action(social_step(steps::ReplyToComment{.comment = comment}),
                                       "Ответить", wire::Role::Primary));
  if (deletes_comments(platform)) {
    view.actions.push_back(offers.action(social_step(steps::DeleteComment{.comment = comment}),
                                         "Удалить", wire::Role::Danger));
  }
  return view;
}

// SendReply carries neither the comment nor the text, so whoever handles it has to know the
// comment and read the field under reply_field_id with this generation. The reply argument puts
// the text back when the form is drawn again, for example after an incomplete attempt, so the user
// doesn't have to type it anew.
wire::NodeView reply_view(session::Offers& offers, const cs::Comment& comment,
                          std::string_view reply, std::uint32_t generation, bool incomplete) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = "Ответить"};
  // The incomplete form differs in its line alone; the field and the action stay, so the user can
  // correct the text and send it again.
  view.line = incomplete ? wire::Line{std::string(social::kIncompleteFields), wire::Mark::Failed}
                         : wire::Line{"Ответ приготовлю на подтверждение.", wire::Mark::None};
  view.facts = {{"Автор", comment.author}};
  auto id = types::FieldId::try_from(reply_field_id(generation));
  if (!id) std::abort();  // built from a number: always a valid identifier
  view.body = types::Body{std::vector<types::Field>{types::Field{.id = *std::move(id),
                                                                 .label = "Текст ответа",
                                                                 .value = std::string(reply),
                                                                 .placeholder = "",
                                                                 .secret = false,
                                                                 .multiline = true}}};
  view.actions.push_back(offers.action(social_step(steps::SendReply{}), "Ответить",
                                       wire::Role::Primary));
  return view;
}

// Works like the comments section: the publication field is there from the start, and the three
// actions appear together once an account is connected on a platform with metrics.
wire::NodeView metrics_section_view(session::Offers& offers,
                                    const std::optional<cs::Account>& connected,
                                    cs::Platform platform, std::uint32_t generation,
                                    std::string_view resource) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Метрики"};
  view.line = {"Только этот канал и публикация. Цифры храню локально 29 дней.", wire::Mark::None};
  view.body = types::Body{std::vector<types::Field>{
      social::comments::resource_field(generation, std::string(resource))}};
  if (connected && reads_metrics(platform)) {
    // One owned string for the three steps below, since resource is just a view whose text may go
    // away before a step is used.
    const std::string target(resource);
    view.actions.push_back(
        offers.action(social_step(steps::ReadMetrics{.account = *connected, .resource = target}),
                      "Прочитать метрики", wire::Role::Primary));
    view.actions.push_back(
        offers.action(social_step(steps::Observe{.account = *connected, .resource = target}),
                      "Наблюдать час", wire::Role::Quiet));
    view.actions.push_back(offers.action(
        social_step(steps::AnalyseResults{.account = *connected, .resource = target}),
        "Разобрать результаты", wire::Role::Quiet));
  }
  return view;
}

// Looks the state number up in a table that gives the line, its mark and whether the observation
// still runs. That last flag drives both the step list and the actions, so an ended observation
// can't keep its stop button.
wire::NodeView observation_view(session::Offers& offers, const contracts::Uuid& run,
                                std::uint8_t state, const cs::Account& account,
                                std::string_view resource, std::uint64_t readings) {
  struct ObservationState {
    std::string_view line;
    wire::Mark mark;
    bool observing;
  };
  // The index is the state number, so the order of these entries must not change, and a new state
  // needs its entry at its own position. Entry 4 has a failed mark yet is still observing: one
  // unconfirmed reading doesn't end the run, and its actions remain.
  constexpr std::array<ObservationState, 8> kStates{{
      {"Продолжается", wire::Mark::None, true},
      {"Продолжается", wire::Mark::None, true},
      {"Ждёт подтверждения", wire::Mark::None, true},
      {"Продолжается", wire::Mark::None, true},
      {"Чтение не подтверждено", wire::Mark::Failed, true},
      {"Наблюдение завершено.", wire::Mark::None, false},
      {"Прервано", wire::Mark::Failed, false},
      {"Наблюдение прекратил.", wire::Mark::None, false},
  }};
  // A number past the table falls back to entry 6, the interrupted state. State 8, for example, is
  // shown as interrupted with no actions, and at() doesn't throw.
  const ObservationState& shown = kStates.at(state < kStates.size() ? state : 6);
  wire::NodeView view{.kind = wire::NodeView::Kind::Process, .name = "Метрики"};
  view.line = {std::string(shown.line), shown.mark};
  view.facts = publication_facts(account, resource);
  view.facts.push_back({"Наблюдения", std::to_string(readings)});
  // Seven readings fit one hour because the first is taken at once: minutes 0, 10, 20, 30, 40, 50
  // and 60. The middle step turns from Now to Done when observing ends.
  view.body = types::Body{std::vector<types::Step>{
      {.text = "Читаю сейчас", .state = types::StepState::Done},
      {.text = "Каждые десять минут",
       .state = shown.observing ? types::StepState::Now : types::StepState::Done},
      {.text = "Семь чтений за час", .state = types::StepState::Next}}};
  if (shown.observing) {
    view.actions.push_back(offers.action(social_step(steps::StopObservation{.run_id = run}),
                                         "Прекратить", wire::Role::Danger));
    view.actions.push_back(offers.action(social_step(steps::CheckObservation{.run_id = run}),
                                         "Проверить на площадке", wire::Role::Quiet));
  }
  return view;
}

// Stages are plain indexes into kDealStages: the draft's stage picks the fact, and each row's step
// sends its own index back. Reordering the table would therefore change what the stage of an
// existing draft means.
wire::NodeView collaboration_view(session::Offers& offers, const social::Draft& draft) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Сотрудничество"};
  view.line = {"Условия и этап отмечает автор; оплату не проверяю.", wire::Mark::None};
  const auto stage = static_cast<std::size_t>(draft.stage);
  view.facts = {{"Этап", std::string(kDealStages.at(stage))}};
  view.body = types::Body{std::vector<types::Field>{
      social::deal::deal_field(draft.form_number, "counterparty", "Бренд или заказчик",
                               draft.counterparty, false),
      social::deal::deal_field(draft.form_number, "terms", "Результат, стоимость и условия",
                               draft.terms, true),
      social::deal::deal_field(draft.form_number, "deadline", "Срок: ДД.ММ.ГГГГ ЧЧ:ММ",
                               draft.deadline, false)}};
  // The current stage gets a step like the others and is told apart only by its mark, so the
  // author can move to any stage, earlier ones included.
  for (std::size_t i = 0; i < kDealStages.size(); ++i) {
    types::Row row = section_row(
        std::string(kDealStages[i]),
        offers.offer(social_step(steps::SetStage{.stage = static_cast<std::uint8_t>(i)})));
    if (i == stage) row.mark = types::RowMark::Selected;
    view.rows.push_back(std::move(row));
  }
  // A name of only spaces counts as no counterparty. This is the exact opposite of the test in
  // draft_view, so the task action shows up either here or there, and not on both screens.
  if (!base::unicode::trim(draft.counterparty).empty()) {
    view.actions.push_back(offers.action(social_step(steps::ProposeToBrand{}),
                                         "Подготовить предложение бренду", wire::Role::Primary));
    view.actions.push_back(
        offers.action(social_step(steps::DealTask{}), "Создать задачу", wire::Role::Quiet));
  }
  return view;
}

// There is no default label, so a compiler that checks enum switches can point out a new
// visibility. The empty string after the switch serves values outside the enumeration.
std::string_view visibility_name(cs::Visibility visibility) noexcept {
  switch (visibility) {
    case cs::Visibility::Public:
      return "Публично";
    case cs::Visibility::Unlisted:
      return "По ссылке";
    case cs::Visibility::Private:
      return "Только автор";
  }
  return "";
}

// The draft's main screen, from which the other sections are opened. Its line is chosen by
// priority: the caller's text first, then the reason the draft can't be reviewed yet, otherwise
// none. The review action stays in all three cases, so the line informs and doesn't block.
wire::NodeView draft_view(session::Offers& offers, const social::Draft& draft,
                          const std::optional<cs::Account>& connected,
                          std::optional<std::string> line) {
  const std::string_view title = base::unicode::trim(draft.title);
  wire::NodeView view{.kind = wire::NodeView::Kind::Object,
                      .name = title.empty() ? std::string("Черновик публикации") : std::string(title)};
  if (line) {
    view.line = {*std::move(line), wire::Mark::None};
  } else if (auto reviewable = draft.reviewable(connected); !reviewable) {
    view.line = {std::string(reviewable.error()), wire::Mark::None};
  }
  view.facts = {{std::string(kAccountLabel), draft.account},
                {"Доступ", std::string(visibility_name(draft.visibility))}};
  view.body = types::Body{std::vector<types::Field>{
      social::deal::deal_field(draft.form_number, "title", "Заголовок", draft.title, false),
      social::deal::deal_field(draft.form_number, "body", "Текст публикации", draft.body, true)}};
  types::Row platform = section_row("Площадка", offers.offer(social_step(steps::Platforms{})));
  platform.detail = section_platform_name(draft.platform);
  view.rows.push_back(std::move(platform));
  // The order here is the order of rows on the screen. Each name sits beside its enumerator, so
  // rows can be moved without changing what they open.
  const std::array<std::pair<std::string_view, steps::Section>, 4> sections{{
      {"Материалы", steps::Section::Materials},
      {"Метрики", steps::Section::Metrics},
      {"Комментарии", steps::Section::Comments},
      {"Сотрудничество", steps::Section::Collaboration},
  }};
  for (const auto& [name, section] : sections) {
    view.rows.push_back(section_row(
        std::string(name), offers.offer(social_step(steps::OpenSection{.section = section}))));
  }
  // Reading the script needs text, so a body that is blank after trimming gets no such row.
  if (!base::unicode::trim(draft.body).empty()) {
    view.rows.push_back(
        section_row("Читать сценарий", offers.offer(social_step(steps::ReadScript{}))));
  }
  view.actions.push_back(offers.action(social_step(steps::Review{}), "Проверить публикацию",
                                       wire::Role::Primary));
  view.actions.push_back(offers.action(social_step(steps::SaveDraft{}), "Сохранить черновик",
                                       wire::Role::Quiet));
  // The label names the present visibility, not the one the press leads to. The fact above shows
  // visibility on the other platforms too, but changing it from this screen is for YouTube alone.
  if (draft.platform == cs::Platform::YouTube) {
    view.actions.push_back(offers.action(social_step(steps::CycleVisibility{}),
                                         "Доступ: " + std::string(visibility_name(draft.visibility)),
                                         wire::Role::Quiet));
  }
  // The local model's text tasks, and a task of the draft itself: with a
  // counterparty the collaboration offers it as the deal's own.
  view.actions.push_back(offers.action(social_step(steps::TextMenu{}), "Текст", wire::Role::Quiet));
  if (base::unicode::trim(draft.counterparty).empty()) {
    view.actions.push_back(
        offers.action(social_step(steps::DealTask{}), "Создать задачу", wire::Role::Quiet));
  }
  return view;
}

// Offers tasks 0, 1 and 2, and leaves task 1 out while there is no text. The step carries the task
// number and not the row position: without text the second row is task 2.
wire::NodeView text_menu_view(session::Offers& offers, bool has_text) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Текст"};
  view.line = {has_text ? std::string("Только локальная модель.")
                        : std::string(social::kIncompleteFields),
               wire::Mark::None};
  for (std::uint8_t task = 0; task < 3; ++task) {
    if (task == 1 && !has_text) continue;
    view.rows.push_back(section_row(std::string(kTextTasks[task]),
                                    offers.offer(social_step(steps::RunTextTask{.task = task}))));
  }
  return view;
}

// Shows the model's text as a proposal; nothing is written into the draft until ApplySuggestion is
// chosen. That step carries no text, so its handler must still have the suggestion at hand.
wire::NodeView suggestion_view(session::Offers& offers, std::uint8_t task, std::string text) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object,
                      .name = std::string(kTextTasks.at(task < kTextTasks.size() ? task : 0))};
  view.body = types::Body{std::move(text)};
  view.line = {"Предложение модели. Проверить факты перед использованием.", wire::Mark::None};
  // Task 3 is shown for reading alone: it has no apply action, just the way back to the menu.
  if (task != 3) {
    view.actions.push_back(offers.action(social_step(steps::ApplySuggestion{}), "Применить",
                                         wire::Role::Primary));
  }
  view.actions.push_back(offers.action(social_step(steps::TextMenu{}), "К меню", wire::Role::Quiet));
  return view;
}

// Asks for the final decision on one operation. The facts and the change are derived from the same
// intent, so the user sees the content being decided on. Both answers use one step with the same
// two ids and differ only in decline; the ids must therefore belong to this intent.
wire::NodeView confirmation_view(session::Offers& offers, const cs::Intent& intent,
                                 const std::optional<cs::Comment>& comment,
                                 const contracts::Uuid& confirmation_id,
                                 const contracts::Uuid& operation_id) {
  struct KindCopy {
    std::string_view verb;
    std::string_view line;
  };
  // The entries follow the order of the alternatives in intent.v, since index() selects among
  // them. If an alternative is moved or added there, this table has to change with it, or the
  // button would name a different action; an index past the end makes at() throw.
  constexpr std::array<KindCopy, 4> kKinds{{
      {"Опубликовать", "Опубликую ровно этот текст после подтверждения."},
      {"Изменить", "Опубликую ровно этот текст после подтверждения."},
      {"Ответить", "Ответ уйдёт автору комментария после подтверждения."},
      {"Удалить", "Комментарий исчезнет с площадки после подтверждения."},
  }};
  const KindCopy& kind = kKinds.at(intent.v.index());
  // The explicit return type keeps this a reference into the intent: with a deduced type the
  // lambda would return a copy of the payload. It also requires each alternative to have a member
  // named payload.
  const cs::Payload& payload =
      std::visit([](const auto& held) -> const cs::Payload& { return held.payload; }, intent.v);
  wire::NodeView view{.kind = wire::NodeView::Kind::Decision,
                      .name = payload.publication.title.str()};
  view.line = {std::string(kind.line), wire::Mark::None};
  for (const social::Fact& fact : social::publication::intent_facts(intent, comment)) {
    view.facts.push_back({fact.label, fact.value});
  }
  view.body = types::Body{social::publication::change_of(intent, comment)};
  view.actions.push_back(offers.action(
      social_step(steps::DecideSocialOperation{
          .decline = false, .confirmation_id = confirmation_id, .operation_id = operation_id}),
      std::string(kind.verb), wire::Role::Primary));
  view.actions.push_back(offers.action(
      social_step(steps::DecideSocialOperation{
          .decline = true, .confirmation_id = confirmation_id, .operation_id = operation_id}),
      "Не публиковать", wire::Role::Quiet));
  return view;
}

// Starts from confirmation_view and changes just the line and the facts, so the verb, the ids and
// both answers stay those of the ordinary confirmation. A file "a.mp4" of 2048 bytes gives the
// fact "a.mp4 · 2048 Б".
wire::NodeView file_confirmation_view(session::Offers& offers, const cs::Intent& intent,
                                      const std::optional<cs::Comment>& comment,
                                      std::string_view file_name, std::uint64_t size_bytes,
                                      const contracts::Uuid& confirmation_id,
                                      const contracts::Uuid& operation_id) {
  wire::NodeView view = confirmation_view(offers, intent, comment, confirmation_id, operation_id);
  view.line = {"Файл проверю и приложу к отправке.", wire::Mark::None};
  // The facts taken from the intent may already name the file; a second entry with the same label
  // isn't added. When it is added it goes first, ahead of the other details.
  if (std::ranges::none_of(view.facts, [](const wire::Fact& fact) { return fact.label == "Файл"; })) {
    view.facts.insert(view.facts.begin(),
                      wire::Fact{"Файл", std::string(file_name) + " · " +
                                             std::to_string(size_bytes) + " Б"});
  }
  return view;
}

// Serves both immediate and scheduled sending. The scheduled flag changes the wording of the
// current step and may add a cancel action; checking on the platform is offered in both cases.
wire::NodeView progress_view(session::Offers& offers, const contracts::PendingOperation& pending,
                             bool scheduled) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Process, .name = "Публикация"};
  view.line = {"Отправляю…", wire::Mark::None};
  view.body = types::Body{std::vector<types::Step>{
      {.text = "Подтверждено", .state = types::StepState::Done},
      {.text = scheduled ? "Запланировано" : "Отправляю…", .state = types::StepState::Now}}};
  view.actions.push_back(
      offers.action(social_step(steps::CheckOnPlatform{.operation_id = pending.operation_id}),
                    "Проверить на площадке", wire::Role::Quiet));
  // Cancelling reuses the decision step with decline set, and that step needs a confirmation id.
  // An operation without a stored confirmation has none to give, so it gets no cancel action; the
  // test also protects the dereference below.
  if (scheduled && pending.confirmation) {
    view.actions.push_back(offers.action(
        social_step(steps::DecideSocialOperation{
            .decline = true,
            .confirmation_id = pending.confirmation->descriptor.confirmation_id,
            .operation_id = pending.operation_id}),
        "Отменить отправку", wire::Role::Danger));
  }
  return view;
}

// An operation that hasn't ended gives a short loading acknowledgement without actions. For an
// ended one the name comes from its capability and the line from its receipt, two independent
// choices, so a failed deletion and a failed post share a line but not a name.
wire::NodeView outcome_view(session::Offers& offers,
                            const contracts::OperationStatusProjection& status) {
  // get_if returns null when the status holds another alternative. The pointer leads into status
  // and is used only within this call.
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  if (ended == nullptr) {
    return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                          .line = {"Отправляю…", wire::Mark::Loading}};
  }
  std::string name = "Проверить публикацию";
  switch (ended->capability) {
    case contracts::Capability::SocialCommentModerate:
      name = "Удалить";
      break;
    case contracts::Capability::SocialCommentReply:
      name = "Ответить";
      break;
    case contracts::Capability::SocialPostPublish:
      name = "Опубликовать";
      break;
    case contracts::Capability::SocialPostUpdate:
      name = "Изменить";
      break;
    // A capability outside these four keeps the general name set before the switch.
    default:
      break;
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = std::move(name)};
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      view.line = {"Площадка подтвердила.", wire::Mark::Done};
      // The receipt id is an extra: success is shown even without a projection or with one of
      // another type. Once it is a cs::Projection, std::get requires it to hold an
      // AcknowledgementView and throws otherwise.
      if (ended->projection) {
        if (const auto* receipt = ended->projection->as<cs::Projection>()) {
          view.facts.push_back(
              {"Квитанция площадки", std::get<cs::AcknowledgementView>(receipt->v).provider_id});
        }
      }
      break;
    case contracts::ReceiptOutcome::Failed:
      view.line = {"Не выполнил.", wire::Mark::Failed};
      break;
    // The one outcome with an action. It offers a check on the platform and not another attempt,
    // because the operation may already have taken effect and repeating it could do it twice.
    case contracts::ReceiptOutcome::Unknown:
      view.line = {"Исход неизвестен. Сам не повторяю.", wire::Mark::Unknown};
      view.actions.push_back(
          offers.action(social_step(steps::CheckOnPlatform{.operation_id = ended->operation_id}),
                        "Проверить на площадке", wire::Role::Quiet));
      break;
  }
  return view;
}

// Tells whether the draft is handed over as a local package or can be sent directly. YouTube
// depends on the files: one non-empty media line means sending, while none or two mean a package.
// The answer can therefore change as the media field is edited.
bool package_platform(const social::Draft& draft) {
  switch (draft.platform) {
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      return true;
    case cs::Platform::YouTube:
      return social::non_empty_lines(draft.media).size() != 1;
    case cs::Platform::Telegram:
    case cs::Platform::Vk:
      return false;
  }
  return false;
}

// Has two layouts chosen by package_platform. For a package, building it is the main action; for
// direct sending, building is one row among others, next to clipping and the cover. The file
// checks and the orientation switch follow in both.
wire::NodeView materials_view(session::Offers& offers, const social::Draft& draft) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Материалы"};
  view.line = {"До четырёх файлов до 512 МБ. Для отправки — один файл до 50 МБ.", wire::Mark::None};
  view.body = types::Body{std::vector<types::Field>{
      social::deal::deal_field(draft.form_number, "media", "Пути к файлам", draft.media, true),
      social::deal::deal_field(draft.form_number, "clip_start", "Начало, с", draft.clip_start, false),
      social::deal::deal_field(draft.form_number, "clip_end", "Конец, с", draft.clip_end, false)}};
  const std::vector<std::string> paths = social::non_empty_lines(draft.media);
  // Building needs a draft that yields a publication. Until it does, neither layout offers the
  // build step, while the fields remain so the draft can be completed.
  const bool buildable = draft.publication().has_value();
  if (package_platform(draft)) {
    if (buildable) {
      view.actions.push_back(offers.action(social_step(steps::BuildPackage{.paths = paths}),
                                           "Собрать пакет", wire::Role::Primary));
    }
  } else {
    if (buildable) {
      types::Row row =
          section_row("Собрать пакет", offers.offer(social_step(steps::BuildPackage{.paths = paths})));
      row.detail =
          "Соберу локальную папку: текст, параметры и копии файлов. Публикация завершается на "
          "площадке вручную.";
      view.rows.push_back(std::move(row));
    }
    // A clip is cut from one file, so the row needs exactly one path and a start and end that
    // clip_ms accepts. These tests also make paths[0] and the clip dereferences below valid.
    if (const auto clip = social::package::clip_ms(draft.clip_start, draft.clip_end);
        paths.size() == 1 && clip) {
      view.rows.push_back(section_row(
          "Вырезать фрагмент", offers.offer(social_step(steps::CutClip{.path = paths[0],
                                                                      .start_ms = clip->first,
                                                                      .end_ms = clip->second,
                                                                      .vertical = draft.clip_vertical}))));
    }
    types::Row cover = section_row("Подготовить обложку", offers.offer(social_step(steps::PrepareCover{})));
    cover.detail = "Обложку соберёт локальная модель образов; результат пришлю на проверку.";
    view.rows.push_back(std::move(cover));
  }
  // Each file can be checked against the size it may have: a package copies
  // files of up to 512 MiB, a file sent goes within the platform's limit.
  const std::uint8_t for_sending = package_platform(draft) ? 0 : 1;
  // One row per non-empty media line, in the order written. A path entered twice gets two rows,
  // and an empty field gets none.
  for (const std::string& path : paths) {
    types::Row check =
        section_row("Проверить файл", offers.offer(social_step(steps::FingerprintMedia{
                                          .path = path, .for_sending = for_sending})));
    check.detail = path;
    view.rows.push_back(std::move(check));
  }
  // The label states the present orientation, which the press then switches. The clip row above
  // takes the same clip_vertical value, so the view must be built again after a switch for its
  // step to follow.
  view.actions.push_back(offers.action(social_step(steps::ToggleOrientation{}),
                                       draft.clip_vertical ? "Вертикально 9:16" : "Горизонтально",
                                       wire::Role::Quiet));
  return view;
}

// Shown while a job runs; its one action stops the operation with this id, so the caller has to
// pass the id of the job in progress.
wire::NodeView package_progress_view(session::Offers& offers, const contracts::Uuid& operation_id) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Process, .name = "Материалы"};
  view.line = {"Собираю отчёт…", wire::Mark::Loading};
  view.actions.push_back(offers.action(social_step(steps::StopJob{.operation_id = operation_id}),
                                       "Стоп", wire::Role::Danger));
  return view;
}

// The entry point for finished files: it collects their paths and hands over to report_view when
// one of them ends like a report. Otherwise the paths become facts sharing one label, followed by
// the folder.
wire::NodeView prepared_files_view(session::Offers& offers,
                                   const contracts::content::Artifact& artifact) {
  std::vector<std::string> paths;
  for (const auto& file : artifact.files) paths.push_back(file.path.str());
  if (has_report_pdf(paths)) return report_view(offers, artifact);
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Материалы"};
  view.line = {"Файлы подготовлены.", wire::Mark::Done};
  for (const std::string& path : paths) view.facts.push_back({"Материалы", path});
  view.facts.push_back({"Папка", artifact.directory});
  view.actions.push_back(offers.action(social_step(steps::CopyPath{.folder = artifact.directory}),
                                       "Скопировать путь", wire::Role::Quiet));
  return view;
}

// Puts the report before its attachments and keeps the artifact's order within both groups. Files
// a.csv, report.pdf and b.png are listed as report.pdf, a.csv, b.png.
wire::NodeView report_view(session::Offers& offers, const contracts::content::Artifact& artifact) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Отчёт о публикации"};
  view.line = {"Отчёт готов.", wire::Mark::Done};
  view.facts = {{"Папка", artifact.directory}};
  // Holds pointers into artifact.files instead of copies; they stay valid because the artifact
  // isn't changed during the call.
  std::vector<const contracts::content::MediaFile*> ordered;
  for (const auto& file : artifact.files) {
    if (file.path.str().ends_with("report.pdf")) ordered.push_back(&file);
  }
  // The second pass uses the opposite test, so each file lands in the list exactly once.
  for (const auto& file : artifact.files) {
    if (!file.path.str().ends_with("report.pdf")) ordered.push_back(&file);
  }
  for (const contracts::content::MediaFile* file : ordered) {
    const std::string& path = file->path.str();
    // Shows the name without its folder: in "out/report.pdf" the slash is at 3, and the text from
    // 4 on is "report.pdf". A path without a slash is shown whole, which is why npos is tested
    // before adding 1.
    const std::size_t slash = path.rfind('/');
    types::Row row;
    row.title = slash == std::string::npos ? path : path.substr(slash + 1);
    row.meta = std::to_string(file->fingerprint.size_bytes) + " Б";
    view.rows.push_back(std::move(row));
  }
  // Copies the folder and not a single file, so one action is enough however many rows there are.
  view.actions.push_back(offers.action(social_step(steps::CopyPath{.folder = artifact.directory}),
                                       "Скопировать путь", wire::Role::Quiet));
  return view;
}

}  // namespace kova::place_social

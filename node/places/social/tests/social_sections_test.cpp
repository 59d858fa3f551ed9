// The draft's sections as pure builders: the comments (section, list,
// filter, card, reply form), the metrics section with the hour's
// observation, and the collaboration offer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/place_social/social_sections.h"
#include "kova/social/presentation.h"

namespace kova::place_social {
namespace social_sections_test {

// Gathers the button texts in screen order, so one comparison checks their number, wording and
// order together.
std::vector<std::string> section_verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Dereferences the result without a check, so it is meant for seconds that from_parts accepts.
contracts::Timestamp section_at(std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(seconds, 0);
}

TEST(SocialCommentsScreens, ReadingIsOfferedOnlyWhereThePlatformHasCommentsAndAnAccountIsConnected) {
  const cs::Account vk{cs::Platform::Vk, "-123"};
  struct Case {
    cs::Platform platform;
    std::optional<cs::Account> connected;
    bool offered;
  };
  // Two conditions must hold together: the platform is VK or YouTube, and an account is given. The
  // last case has the right platform and no account. The connected account is the VK one
  // throughout, also in the YouTube case.
  for (const Case& c : {Case{cs::Platform::Vk, vk, true}, Case{cs::Platform::YouTube, vk, true},
                        Case{cs::Platform::Telegram, vk, false},
                        Case{cs::Platform::Instagram, vk, false},
                        Case{cs::Platform::TikTok, vk, false},
                        Case{cs::Platform::Vk, std::nullopt, false}}) {
    session::Offers offers;
    // 3 is the form number, which returns in the id "social.3.resource", and "42" is the resource
    // typed so far.
    const wire::NodeView view = comments_section_view(offers, c.connected, c.platform, 3, "42");
    EXPECT_EQ(view.name, "Комментарии");
    ASSERT_TRUE(view.body);
    // Checked in every case: the resource field is there even where reading is not offered. at(0)
    // throws on an empty list instead of reading past it.
    EXPECT_EQ(std::get<std::vector<types::Field>>(view.body->v).at(0).id.value(),
              "social.3.resource");
    // The comments read, and read as a source.
    EXPECT_EQ(view.actions.size(), c.offered ? 2U : 0U) << static_cast<int>(c.platform);
  }
}

TEST(SocialCommentsScreens, TheListTheFilterTheCardAndTheReplyForm) {
  const cs::Account vk{cs::Platform::Vk, "-123"};
  // The body starts with a line break, so its first line is empty, and the row title below is
  // expected to be "" and not the second line.
  const cs::Comment first{.id = "7", .body = "\nвторая строка", .author = "3",
                          .published_at = section_at(1'800'000'000)};
  // Ends its first line with \r\n; the title must come out as "Вопрос?" with no carriage return
  // left on it.
  const cs::Comment second{.id = "8", .body = "Вопрос?\r\nещё", .author = "4",
                           .published_at = section_at(1'800'000'060)};
  // has_more is what makes the list say that it shows a part of the comments.
  const cs::Comments reading{.account = vk, .resource = "42", .captured_at = section_at(1'800'000'100),
                             .items = {first, second}, .has_more = true};
  session::Offers offers;
  // Filter 1 gives the caption "Вопросы", yet both comments stay in the list, the first of them
  // without a question mark: the view shows the items it is handed.
  const wire::NodeView list = comments_list_view(offers, reading, 1, vk);
  EXPECT_EQ(list.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(list.caption, "Вопросы");
  EXPECT_EQ(list.line.text, "Показана часть комментариев.");
  EXPECT_EQ(list.facts.size(), 3U);
  ASSERT_EQ(list.rows.size(), 2U);
  EXPECT_EQ(list.rows[0].title, "");
  EXPECT_EQ(list.rows[1].title, "Вопрос?");
  // The row names the author under the title and the time of publishing beside it, not the time of
  // the reading.
  EXPECT_EQ(list.rows[1].detail, "4");
  EXPECT_EQ(list.rows[1].meta, social::presentation::moment(second.published_at));
  EXPECT_EQ(section_verbs(list), (std::vector<std::string>{"Фильтр", "Прочитать комментарии"}));

  // has_more is still true in this copy, so the next check also shows that an empty list wins over
  // the remark about a partial one.
  cs::Comments none = reading;
  none.items.clear();
  // Without a connected account the button for reading the comments goes and the filter stays.
  const wire::NodeView empty = comments_list_view(offers, none, 0, std::nullopt);
  EXPECT_EQ(empty.line.text, "Комментариев нет.");
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(section_verbs(empty), (std::vector<std::string>{"Фильтр"}));

  // The choice is given by index: of the four rows just number 2 may carry the mark.
  const wire::NodeView filters = filter_view(offers, 2);
  ASSERT_EQ(filters.rows.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(filters.rows[i].mark, i == 2 ? types::RowMark::Selected : types::RowMark::None);
  }
  EXPECT_TRUE(filters.actions.empty());

  // The same comment is shown for two platforms: VK offers both a reply and a deletion, YouTube a
  // reply alone.
  EXPECT_EQ(section_verbs(comment_view(offers, cs::Platform::Vk, second)),
            (std::vector<std::string>{"Ответить", "Удалить"}));
  const wire::NodeView youtube = comment_view(offers, cs::Platform::YouTube, second);
  EXPECT_EQ(section_verbs(youtube), (std::vector<std::string>{"Ответить"}));
  // The card holds the full body with its line breaks, where the list showed the first line.
  EXPECT_EQ(std::get<std::string>(youtube.body->v), second.body);

  // The text typed so far comes back in the field, and 5 is the form number in its id. The last
  // argument is false here, and the line tells what will happen to the reply.
  const wire::NodeView form = reply_view(offers, second, "Спасибо", 5, false);
  EXPECT_EQ(form.line.text, "Ответ приготовлю на подтверждение.");
  const auto& field = std::get<std::vector<types::Field>>(form.body->v).at(0);
  EXPECT_EQ(field.id.value(), "social.5.reply");
  EXPECT_EQ(field.value, "Спасибо");
  EXPECT_TRUE(field.multiline);
  // With an empty reply and the last argument true, the same form reports the missing text as a
  // failure.
  EXPECT_EQ(reply_view(offers, second, "", 5, true).line,
            (wire::Line{"Поля заполнены не полностью.", wire::Mark::Failed}));
}

TEST(SocialMetricsScreens, TheSectionAndTheObservationByState) {
  const cs::Account telegram{cs::Platform::Telegram, "-1001"};
  session::Offers offers;
  EXPECT_EQ(section_verbs(metrics_section_view(offers, telegram, cs::Platform::Telegram, 2, "ch")),
            (std::vector<std::string>{"Прочитать метрики", "Наблюдать час", "Разобрать результаты"}));
  // An account is connected here, so the missing buttons come from the platform alone; on the next
  // line it is the account that is absent.
  EXPECT_TRUE(metrics_section_view(offers, telegram, cs::Platform::Instagram, 2, "ch").actions.empty());
  EXPECT_TRUE(metrics_section_view(offers, std::nullopt, cs::Platform::Vk, 2, "ch").actions.empty());

  const contracts::Uuid run = contracts::Uuid::new_v4();
  // The third argument chooses the state of the screen: 0 here is an observation still going on,
  // and 4, 6 and 5 below give three other lines.
  const wire::NodeView zero = observation_view(offers, run, 0, telegram, "channel", 0);
  EXPECT_EQ(zero.kind, wire::NodeView::Kind::Process);
  // A count of zero is written out as "0" and not left blank.
  EXPECT_EQ(zero.facts.back(), (wire::Fact{"Наблюдения", "0"}));
  EXPECT_EQ(section_verbs(zero), (std::vector<std::string>{"Прекратить", "Проверить на площадке"}));
  // This call and the next differ in the state alone, 4 against 6. The first keeps both buttons,
  // so the run can still be stopped or checked; the second has none left.
  const wire::NodeView unconfirmed = observation_view(offers, run, 4, telegram, "channel", 3);
  EXPECT_EQ(unconfirmed.line, (wire::Line{"Чтение не подтверждено", wire::Mark::Failed}));
  EXPECT_EQ(unconfirmed.actions.size(), 2U);
  const wire::NodeView broken = observation_view(offers, run, 6, telegram, "channel", 3);
  EXPECT_EQ(broken.line, (wire::Line{"Прервано", wire::Mark::Failed}));
  EXPECT_TRUE(broken.actions.empty());
  const wire::NodeView ended = observation_view(offers, run, 5, telegram, "channel", 7);
  EXPECT_EQ(ended.line.text, "Наблюдение завершено.");
  // The second step of the process is Done once the observation has ended and Now while it goes
  // on; both are read by position, so the order of the steps matters.
  EXPECT_EQ(std::get<std::vector<types::Step>>(ended.body->v).at(1).state, types::StepState::Done);
  EXPECT_EQ(std::get<std::vector<types::Step>>(zero.body->v).at(1).state, types::StepState::Now);
}

TEST(SocialCollaborationScreen, StagesFieldsAndActionsFollowTheDraft) {
  // A counterparty of nothing but spaces must count as blank, which is why no action is expected
  // from this first view. The rest of the draft is left at its defaults.
  social::Draft draft{.counterparty = "   ", .stage = social::DealStage::Paid, .form_number = 9};
  session::Offers offers;
  const wire::NodeView blank = collaboration_view(offers, draft);
  EXPECT_EQ(blank.name, "Сотрудничество");
  EXPECT_EQ(blank.line.text, "Условия и этап отмечает автор; оплату не проверяю.");
  EXPECT_EQ(blank.facts, (std::vector<wire::Fact>{{"Этап", "Оплата отмечена"}}));
  ASSERT_EQ(blank.rows.size(), 5U);
  // Paid is the last of the five stages, so row 4 carries the mark and the four before it do not.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(blank.rows[i].mark, i == 4 ? types::RowMark::Selected : types::RowMark::None);
  }
  // A reference into blank, which is const and has its own life: the later change to draft does
  // not touch it.
  const auto& fields = std::get<std::vector<types::Field>>(blank.body->v);
  ASSERT_EQ(fields.size(), 3U);
  EXPECT_EQ(fields[0].id.value(), "social.9.counterparty");
  EXPECT_EQ(fields[1].id.value(), "social.9.terms");
  EXPECT_TRUE(fields[1].multiline);
  // The label spells out the form in which the date is to be typed.
  EXPECT_EQ(fields[2].label, "Срок: ДД.ММ.ГГГГ ЧЧ:ММ");
  EXPECT_TRUE(blank.actions.empty());

  // The name is the single change, and it brings both buttons; terms and date are still empty and
  // do not hold them back.
  draft.counterparty = "Бренд";
  EXPECT_EQ(section_verbs(collaboration_view(offers, draft)),
            (std::vector<std::string>{"Подготовить предложение бренду", "Создать задачу"}));
}

TEST(SocialDraftScreen, FieldsSectionsAndActionsFollowTheDraft) {
  session::Offers offers;
  // The title has spaces around it. The heading is expected without them, while the field further
  // down must return them just as typed.
  social::Draft draft{.account = "UCkova", .title = "  Ролик  ", .form_number = 4};
  const cs::Account youtube{cs::Platform::YouTube, "UCkova"};
  const wire::NodeView view = draft_view(offers, draft, youtube, std::nullopt);
  EXPECT_EQ(view.name, "Ролик");
  // The account is connected and the title is there, but the body is empty, so the line asks for
  // the fields first.
  EXPECT_EQ(view.line.text, "Поля заполнены не полностью.");
  EXPECT_EQ(view.facts, (std::vector<wire::Fact>{{"Аккаунт или канал", "UCkova"},
                                                 {"Доступ", "Публично"}}));
  // The reference stays valid because view is not reassigned; the changed drafts below get views
  // of their own.
  const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
  EXPECT_EQ(fields.at(0).id.value(), "social.4.title");
  EXPECT_EQ(fields.at(0).value, "  Ролик  ");
  EXPECT_EQ(fields.at(1).id.value(), "social.4.body");
  EXPECT_TRUE(fields.at(1).multiline);
  std::vector<std::string> rows;
  for (const types::Row& row : view.rows) rows.push_back(row.title);
  EXPECT_EQ(rows, (std::vector<std::string>{"Площадка", "Материалы", "Метрики", "Комментарии",
                                            "Сотрудничество"}));
  // The platform row shows its present choice as a detail, so it can be read without being opened.
  EXPECT_EQ(view.rows[0].detail, "YouTube");
  EXPECT_EQ(section_verbs(view),
            (std::vector<std::string>{"Проверить публикацию", "Сохранить черновик",
                                      "Доступ: Публично", "Текст", "Создать задачу"}));

  // With the body filled in and no account connected, the next thing in the way is the account,
  // and the line changes to say so.
  draft.body = "Текст";
  draft.platform = cs::Platform::Telegram;
  draft.account = "-1001";
  const wire::NodeView telegram = draft_view(offers, draft, std::nullopt, std::nullopt);
  EXPECT_EQ(telegram.line.text, "Сначала подключу аккаунт.");
  // In the first view the list ended with "Сотрудничество"; now one more row follows it.
  EXPECT_EQ(telegram.rows.back().title, "Читать сценарий");
  // Four buttons against the five of the first view. The check after this one adds a counterparty,
  // and then there are three, without the one for creating a task.
  EXPECT_EQ(section_verbs(telegram).size(), 4U);
  // With a counterparty the task is the collaboration's.
  draft.counterparty = " Бренд ";
  EXPECT_EQ(section_verbs(draft_view(offers, draft, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"Проверить публикацию", "Сохранить черновик", "Текст"}));
  // Cleared so that the following checks see the draft without a counterparty again.
  draft.counterparty.clear();
  // A notice takes the place of the screen's own line, here the one about connecting an account
  // first.
  EXPECT_EQ(draft_view(offers, draft, std::nullopt, "Черновик сохранён.").line.text,
            "Черновик сохранён.");
  draft.platform = cs::Platform::Instagram;
  // No account is connected here either, but the line speaks of a package of files instead of
  // asking for one.
  EXPECT_EQ(draft_view(offers, draft, std::nullopt, std::nullopt).line.text,
            "Эту площадку публикую пакетом файлов.");
  // An empty draft has no title to show, so the heading falls back to a general name.
  EXPECT_EQ(draft_view(offers, social::Draft{}, std::nullopt, std::nullopt).name,
            "Черновик публикации");

  // The flag tells whether there is text to work on: false gives two rows and the remark about
  // unfilled fields, true gives three rows.
  const wire::NodeView blank_menu = text_menu_view(offers, false);
  EXPECT_EQ(blank_menu.line.text, "Поля заполнены не полностью.");
  EXPECT_EQ(blank_menu.rows.size(), 2U);
  EXPECT_EQ(text_menu_view(offers, true).rows.size(), 3U);
  // The first argument decides whether the result can be put into the draft: 0 offers to apply it,
  // 3 leaves just the way back to the menu.
  EXPECT_EQ(section_verbs(suggestion_view(offers, 0, "Сценарий")),
            (std::vector<std::string>{"Применить", "К меню"}));
  EXPECT_EQ(section_verbs(suggestion_view(offers, 3, "Разбор")),
            (std::vector<std::string>{"К меню"}));
}

TEST(SocialMaterialsScreens, WhatCanBeMadeOfTheFilesFollowsThePlatform) {
  session::Offers offers;
  // media holds one path per line, so this draft has two files. The clip runs from 0 to 86400, the
  // longest stretch still accepted by the checks further down.
  social::Draft draft{.title = "Ролик", .body = "Текст", .media = "/v/a.mp4\n/v/b.mp4",
                      .clip_start = "0", .clip_end = "86400", .form_number = 2,
                      .platform = cs::Platform::YouTube};
  draft.account = "UCkova";
  const wire::NodeView two = materials_view(offers, draft);
  EXPECT_TRUE(package_platform(draft));
  // With two files the package is a button and the rows are left for checking the files one by
  // one.
  EXPECT_EQ(section_verbs(two), (std::vector<std::string>{"Собрать пакет", "Горизонтально"}));
  // A package's files are only checked, each against the package's limit.
  ASSERT_EQ(two.rows.size(), 2U);
  for (const types::Row& row : two.rows) EXPECT_EQ(row.title, "Проверить файл");
  // Rows keep the order of the lines in media; the title is the same for both, so the path in the
  // detail tells them apart.
  EXPECT_EQ(two.rows[1].detail, "/v/b.mp4");
  const auto& fields = std::get<std::vector<types::Field>>(two.body->v);
  EXPECT_EQ(fields.at(0).id.value(), "social.2.media");
  EXPECT_EQ(fields.at(2).id.value(), "social.2.clip_end");

  // Now a platform where the package is a row and not a button, with one file, so cutting a clip
  // and making a cover come into the list.
  draft.platform = cs::Platform::Vk;
  draft.account = "42";
  draft.media = "/v/a.mp4";
  draft.clip_vertical = true;
  const wire::NodeView one = materials_view(offers, draft);
  std::vector<std::string> rows;
  for (const types::Row& row : one.rows) rows.push_back(row.title);
  EXPECT_EQ(rows, (std::vector<std::string>{"Собрать пакет", "Вырезать фрагмент",
                                            "Подготовить обложку", "Проверить файл"}));
  EXPECT_EQ(one.rows[2].detail,
            "Обложку соберёт локальная модель образов; результат пришлю на проверку.");
  // The button shows the present choice, so setting clip_vertical changes its text from
  // "Горизонтально".
  EXPECT_EQ(section_verbs(one), (std::vector<std::string>{"Вертикально 9:16"}));
  // Two ranges that give no clip: 5 to 5 has no length, and 0 to 86401 is one past the limit. The
  // row for cutting goes each time, and four rows become three.
  for (const auto& [start, end] : {std::pair{"5", "5"}, std::pair{"0", "86401"}}) {
    draft.clip_start = start;
    draft.clip_end = end;
    EXPECT_EQ(materials_view(offers, draft).rows.size(), 3U) << start << "-" << end;
  }
  // The clip range is still the bad one left by the loop, so losing the title takes away one more
  // row and leaves two.
  draft.title.clear();
  EXPECT_EQ(materials_view(offers, draft).rows.size(), 2U);
}

TEST(SocialMaterialsScreens, TheReportFileComesFirstAndPlainFilesAreListed) {
  // Builds a file from its path and size. The hash is a fill of 64 letters unrelated to any
  // content, and the path must be one that try_new accepts, since its result is dereferenced
  // unchecked.
  const auto file = [](std::string path, std::uint64_t size) {
    return contracts::content::MediaFile{
        .path = *contracts::machine::FilePath::try_new(std::move(path)),
        .fingerprint = {.size_bytes = size, .modified_ms = 0, .content_hash = std::string(64, 'a')}};
  };
  session::Offers offers;
  // The report is put second on purpose, so that the order checked below must come from the view
  // and not from the input.
  const contracts::content::Artifact report{
      .directory = "/data/content/1",
      .files = {file("/data/content/1/notes.txt", 12), file("/data/content/1/author-report.pdf", 900)}};
  const wire::NodeView shown = prepared_files_view(offers, report);
  // One file whose name ends in "report.pdf" is enough to name the whole screen after the report.
  EXPECT_EQ(shown.name, "Отчёт о публикации");
  ASSERT_EQ(shown.rows.size(), 2U);
  // Rows show the file name without its directory, and the size in bytes goes into the meta
  // column.
  EXPECT_EQ(shown.rows[0].title, "author-report.pdf");
  EXPECT_EQ(shown.rows[0].meta, "900 Б");
  EXPECT_EQ(shown.rows[1].title, "notes.txt");

  const contracts::content::Artifact package{
      .directory = "/data/content/2", .files = {file("/data/content/2/caption.txt", 5)}};
  // With no report among the files the screen takes its other form: a line saying they are ready,
  // the full path and the folder as facts, and a button to copy the path.
  const wire::NodeView files = prepared_files_view(offers, package);
  EXPECT_EQ(files.line, (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));
  EXPECT_EQ(files.facts, (std::vector<wire::Fact>{{"Материалы", "/data/content/2/caption.txt"},
                                                  {"Папка", "/data/content/2"}}));
  EXPECT_EQ(section_verbs(files), (std::vector<std::string>{"Скопировать путь"}));

  const wire::NodeView running = package_progress_view(offers, contracts::Uuid::new_v4());
  EXPECT_EQ(running.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(running.line, (wire::Line{"Собираю отчёт…", wire::Mark::Loading}));
  // ASSERT, because the next line reads the role of the first button.
  ASSERT_EQ(section_verbs(running), (std::vector<std::string>{"Стоп"}));
  EXPECT_EQ(running.actions[0].role, wire::Role::Danger);
}

TEST(SocialOperationScreens, ProgressAndOutcomeFollowTheOperation) {
  session::Offers offers;
  // The braces zero the fields that are not set below, so the views do not read indeterminate
  // values.
  contracts::PendingOperation pending{};
  pending.operation_id = contracts::Uuid::new_v4();
  pending.capability = contracts::Capability::SocialPostPublish;
  pending.state = contracts::OperationState::Prepared;
  // The last argument tells whether the publication is scheduled: the second step reads
  // "Отправляю…" with false and "Запланировано" with true for the same operation.
  const wire::NodeView now = progress_view(offers, pending, false);
  EXPECT_EQ(now.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(std::get<std::vector<types::Step>>(now.body->v).at(1).text, "Отправляю…");
  EXPECT_EQ(section_verbs(now), (std::vector<std::string>{"Проверить на площадке"}));
  EXPECT_EQ(std::get<std::vector<types::Step>>(progress_view(offers, pending, true).body->v)
                .at(1)
                .text,
            "Запланировано");

  // An operation still pending gives a short acknowledgement marked as loading, with no name and
  // no buttons.
  EXPECT_EQ(outcome_view(offers, contracts::OperationStatusProjection{pending}),
            (wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                            .line = {"Отправляю…", wire::Mark::Loading}}));
  contracts::TerminalOperation ended{};
  ended.operation_id = pending.operation_id;
  // The capability decides the heading: this one gives "Удалить".
  ended.capability = contracts::Capability::SocialCommentModerate;
  ended.receipt.outcome = contracts::ReceiptOutcome::Unknown;
  const wire::NodeView unknown = outcome_view(offers, contracts::OperationStatusProjection{ended});
  EXPECT_EQ(unknown.name, "Удалить");
  EXPECT_EQ(unknown.line, (wire::Line{"Исход неизвестен. Сам не повторяю.", wire::Mark::Unknown}));
  // With the outcome unknown the screen offers to look on the platform and has no button to try
  // again, since a repeat could carry out the action twice.
  EXPECT_EQ(section_verbs(unknown), (std::vector<std::string>{"Проверить на площадке"}));
  // The same object is used again with a new outcome and a new capability; unknown was built from
  // a copy, so it keeps its values.
  ended.receipt.outcome = contracts::ReceiptOutcome::Succeeded;
  ended.capability = contracts::Capability::SocialPostPublish;
  const wire::NodeView done = outcome_view(offers, contracts::OperationStatusProjection{ended});
  EXPECT_EQ(done.line, (wire::Line{"Площадка подтвердила.", wire::Mark::Done}));
  // A confirmed success with nothing more filled into the receipt adds no facts and leaves nothing
  // to press.
  EXPECT_TRUE(done.facts.empty());
  EXPECT_TRUE(done.actions.empty());
}

}  // namespace social_sections_test
}  // namespace kova::place_social

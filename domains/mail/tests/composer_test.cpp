/*
 * Exercises the letter draft that a user fills in field by field. Text enters through fill, valid
 * checks it against the limits, and recipient_intent matches the recipient's name against the
 * known person records. The outcome of that match is kept in the draft, and intent yields
 * something to save only once it is there. Any later fill discards it, so the order is fill,
 * resolve, then intent.
 */
#include "kova/mail/composer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::mail::composer {
namespace composer_test {

namespace c = kova::contracts;

const c::Uuid kDraftId = *c::Uuid::parse_canonical("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c");

// The pieces used below are Cyrillic letters of two bytes each in UTF-8. 200 of them make 400
// bytes and still pass, which shows that the limits count characters.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}
// The text prefix is one digit short of a UUID, and n supplies that digit, so n must be from 0 to
// 9.
cm::PersonRecordProjection person(unsigned n, std::string_view name) {
  std::string text = "00000001-0000-4000-8000-00000000000";
  text += static_cast<char>('0' + n);
  return cm::PersonRecordProjection{.person_id = c::PersonId(*c::Uuid::parse_canonical(text)),
                                    .display_name = *cm::DisplayName::try_new(std::string(name)),
                                    .created_at = {}};
}
// Expects each fill to succeed even for text that is empty or too long: fill refuses unknown field
// ids, and judging the content is left to valid. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
Draft filled(std::string_view recipient, std::string_view subject, std::string_view body) {
  Draft draft(kDraftId);
  EXPECT_TRUE(draft.fill(field_id(kDraftId, "recipient"), recipient));
  EXPECT_TRUE(draft.fill(field_id(kDraftId, "subject"), subject));
  EXPECT_TRUE(draft.fill(field_id(kDraftId, "body"), body));
  return draft;
}

TEST(MailDraft, FieldsAreTrimmedAndCheckedAgainstTheirLimits) {
  Draft draft(kDraftId);
  EXPECT_TRUE(draft.fill("draft.6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c.recipient", "  Анна \n"));
  EXPECT_EQ(draft.recipient(), "Анна");
  // Field ids are compared as exact text, so the same UUID in upper case does not match and the
  // body stays empty.
  EXPECT_FALSE(draft.fill("draft.6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C.body", "текст"));
  EXPECT_FALSE(draft.fill("note.title." + kDraftId.to_string(), "текст"));
  EXPECT_TRUE(draft.body().empty());

  struct Case {
    const char* name;
    std::string recipient, subject, body;
    bool valid;
  };
  const Case cases[] = {
      {"all at their limits", repeated("я", 200), repeated("т", 300), repeated("б", 20000), true},
      {"an empty subject", "Анна", "", "Привет", true},
      {"a recipient of 201", repeated("я", 201), "", "Привет", false},
      {"a subject of 301", "Анна", repeated("т", 301), "Привет", false},
      {"a body of 20001", "Анна", "", repeated("б", 20001), false},
      {"a blank body", "Анна", "", "   ", false},
      {"no recipient", "", "Тема", "Привет", false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(filled(k.recipient, k.subject, k.body).valid(), k.valid) << k.name;
  }
}

// The result of recipient_intent has two layers. An empty outer value means the recipient could
// not be settled, an empty inner one that an existing record was found, and a filled inner one
// carries the intent that creates the person.
TEST(MailDraft, TheRecipientResolvesToOneRecordOrARepeatablePersonToCreate) {
  Draft draft = filled("Анна", "", "Привет");
  EXPECT_FALSE(draft.intent().has_value());

  // Two records of that exact name are ambiguous; one differing in case
  // does not count.
  const std::vector<cm::PersonRecordProjection> twice = {person(1, "Анна"), person(2, "Анна")};
  EXPECT_FALSE(draft.recipient_intent(twice).has_value());
  const std::vector<cm::PersonRecordProjection> one = {person(1, "Анна"), person(3, "анна")};
  const auto resolved = draft.recipient_intent(one);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_FALSE(resolved->has_value());
  const auto saved = draft.intent();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->intent_id, kDraftId);
  EXPECT_EQ(saved->channel, cm::CommunicationChannel::Email);
  EXPECT_EQ(saved->recipient_person_ids.ids(),
            std::vector<c::PersonId>{person(1, "Анна").person_id});
  EXPECT_EQ(saved->subject.str(), "");
  EXPECT_EQ(saved->body.str(), "Привет");

  // Filling any field forgets the recipient until it resolves again.
  ASSERT_TRUE(draft.fill(field_id(kDraftId, "body"), "Привет ещё раз"));
  EXPECT_FALSE(draft.intent().has_value());

  // With no record the person is created under ids derived from the
  // draft's, the same on every try.
  const std::vector<cm::PersonRecordProjection> none = {person(3, "анна")};
  const auto first = draft.recipient_intent(none);
  const c::PersonId first_person = *draft.recipient_person();
  const auto second = draft.recipient_intent(none);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(first, second);
  EXPECT_EQ(*draft.recipient_person(), first_person);
  // The ids form a chain: the draft's id with "recipient" gives the intent's id, and that with
  // "person" gives the person's. Changing either word would make a repeated try create a second
  // person.
  const c::Uuid intent_id = c::Uuid::new_v5(kDraftId, "recipient");
  EXPECT_EQ((*first)->intent_id, intent_id);
  EXPECT_EQ((*first)->display_name.str(), "Анна");
  EXPECT_EQ(first_person.uuid(), c::Uuid::new_v5(intent_id, "person"));
  EXPECT_EQ(draft.intent()->recipient_person_ids.ids(), std::vector<c::PersonId>{first_person});

  // A recipient past its limit cannot become a person.
  Draft long_name = filled(repeated("я", 201), "", "Привет");
  EXPECT_FALSE(long_name.recipient_intent({}).has_value());
}

// The recipient becomes the caption and the subject the name; a fixed title stands in when the
// subject is empty.
TEST(MailDraft, TheObjectViewNamesAnUntitledDraft) {
  const wire::NodeView view = filled("Анна", "", "Привет").object("Сохранить?", wire::Mark::None);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(view.caption, "Анна");
  EXPECT_EQ(view.name, "Черновик письма");
  EXPECT_EQ(view.body, types::Body{std::string("Привет")});
  EXPECT_EQ(view.line, (wire::Line{.text = "Сохранить?", .mark = wire::Mark::None}));
  EXPECT_TRUE(view.actions.empty() && view.facts.empty() && view.rows.empty());
  EXPECT_EQ(filled("", "Встреча", "Привет").object("", wire::Mark::Failed).name, "Встреча");
}

TEST(MailDraft, DraftRequests) {
  struct Case {
    std::string_view text;
    bool asked;
  };
  // The whole phrase must match, regardless of case. Outer spaces go first and closing punctuation
  // after them, so "письма. " passes, while in "письмо !" the space before the mark remains and
  // spoils the match.
  const Case cases[] = {
      {"Напиши письмо!!", true},     {"  черновик письма. ", true}, {"НАПИСАТЬ ПИСЬМО", true},
      {"напиши письмо маме", false}, {"напиши письмо !", false},    {"письмо", false},
  };
  for (const Case& k : cases) EXPECT_EQ(requested(k.text), k.asked) << k.text;
}

}  // namespace composer_test
}  // namespace kova::mail::composer

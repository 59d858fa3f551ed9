// Knowledge notes and memory episodes: text rules, matching rules, entity
// rules, the memory views and the golden request bindings.
#include "kova/contracts/knowledge_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/validation.h"

namespace kova::contracts::knowledge_memory {
namespace knowledge_memory_test {

// Parses a fixed id and dereferences the result without a check, so the literal must already be
// canonical: lowercase, hyphenated, no braces. Inputs that may fail belong in a table that
// inspects the result, as the MemoryEntityIdParse test does.
Uuid id(std::string_view text) {
  return *Uuid::parse_canonical(text);
}
// The seconds count from the Unix epoch and nanos is the fraction within that second. The result
// is dereferenced unchecked, so pass only values that from_parts accepts.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}
// Goes through the same try_new that TextRules exercises, so the argument must obey the title
// rules: not blank, no space or line feed at the ends, at most 300 characters. The result is
// dereferenced without a check.
NoteTitle title(std::string text) {
  return *NoteTitle::try_new(std::move(text));
}
// The argument must satisfy the body rules. These are looser than the title rules: outer spaces
// are kept, which is why the fixtures can use " молоко " and still expect an exact match.
MemoryText text(std::string value) {
  return *MemoryText::try_new(std::move(value));
}
// Repeats whole pieces, so times counts characters and not bytes when the piece is a multi-byte
// UTF-8 letter. For example, repeat("я", 300) yields 600 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The five ids differ from each other, so a comparison that reads the wrong id field fails. kOther
// serves as the mismatching id, as an unrelated id inside evidence records and as the project id.
const Uuid kIntent = id("01234567-89ab-cdef-0123-456789abcdef");
const Uuid kNote = id("11111111-2222-4333-8444-555555555555");
const Uuid kEpisode = id("22222222-3333-4444-8555-666666666666");
const Uuid kOperation = id("33333333-4444-4555-8666-777777777777");
const Uuid kOther = id("44444444-5555-4666-8777-888888888888");
// The same second as kObserved plus a fraction. The binding test uses the pair to show that a time
// with nanoseconds and one at a whole second are both pinned.
const Timestamp kPlanned = at(1'740'821'400, 123'456'789);  // 2025-03-01T09:30:00.123456789Z
const Timestamp kObserved = at(1'740'821'400);
const Timestamp kOccurred = at(1'740'765'600);  // 2025-02-28T18:00:00Z
// Half an hour before kObserved (1800 seconds), so an episode's remembered time can differ from
// both its occurrence and the planning time.
const Timestamp kRemembered = at(1'740'819'600);

// Both text types share one table. Failures are compared twice: as a TextError value, including
// the limit and count it carries, and as the stable code string produced by display.
TEST(KnowledgeMemoryTest, TextRules) {
  struct Case {
    std::string name;
    std::string input;
    bool is_title;
    std::optional<TextError> expected;  // none: accepted unchanged
    std::string_view code;
  };
  // The rows fix the order of checks as well as the limits. Length comes first: 301 blanks report
  // too_long, not empty. Blankness precedes canonical form: three spaces report empty, not
  // not_canonical. The limit counts characters, since 300 letters "я" take 600 bytes and pass.
  // Counting stops one past the limit, so 5000 letters report 301 rather than 5000.
  const Case cases[] = {
      {"title", "Список покупок", true, std::nullopt, ""},
      {"title two leading spaces", "  Plan", true, TextError::not_canonical(),
       "knowledge_memory.text.not_canonical"},
      {"title trailing line feed", "Plan\n", true, TextError::not_canonical(),
       "knowledge_memory.text.not_canonical"},
      {"title blank", "   ", true, TextError::empty(), "knowledge_memory.text.empty"},
      {"title empty", "", true, TextError::empty(), "knowledge_memory.text.empty"},
      {"title 300", repeat("я", 300), true, std::nullopt, ""},
      {"title 301", repeat("я", 301), true, TextError::too_long(300, 301),
       "knowledge_memory.text.too_long"},
      {"title 5000 counts to 301", repeat("x", 5000), true, TextError::too_long(300, 301),
       "knowledge_memory.text.too_long"},
      {"title 301 blanks is counted first", repeat(" ", 301), true, TextError::too_long(300, 301),
       "knowledge_memory.text.too_long"},
      {"title with control inside", "a\tb", true, std::nullopt, ""},
      {"body leading spaces kept", "  молоко\nхлеб  ", false, std::nullopt, ""},
      {"body only spaces and line breaks", "  \n \r\n", false, TextError::empty(),
       "knowledge_memory.text.empty"},
      {"body 65536", repeat("ж", 65536), false, std::nullopt, ""},
      {"body 65537", repeat("ж", 65537), false, TextError::too_long(65536, 65537),
       "knowledge_memory.text.too_long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both branches reduce their result to these two variables, because NoteTitle and MemoryText
    // are different types. After that a single set of assertions covers both.
    std::optional<TextFailure> failure;
    std::string held;
    if (c.is_title) {
      auto made = NoteTitle::try_new(c.input);
      if (made)
        held = made->str();
      else
        failure = made.error();
    } else {
      auto made = MemoryText::try_new(c.input);
      if (made)
        held = made->str();
      else
        failure = made.error();
    }
    if (!c.expected) {
      // ASSERT leaves the whole test function, so a failure here also skips the remaining rows. It
      // is needed before the dereference in the other branch; the EXPECT checks let the loop go
      // on.
      ASSERT_FALSE(failure);
      // Accepted text must come back exactly as given. This would catch an implementation that
      // trims or normalizes instead of refusing.
      EXPECT_EQ(held, c.input);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->text, *c.expected);
      EXPECT_EQ(display(*failure), c.code);
    }
  }
}

// The id, title and body are fixed to the values the create and update effects use in
// EffectMatchesEvidence, so a row there fails only for the version or time it varies. The
// defaulted removed time means the note is still present.
NoteProjection note(std::uint64_t version, Timestamp created, Timestamp updated,
                    std::optional<Timestamp> removed = std::nullopt) {
  return {kNote, version, title("Список"), text(" молоко "), created, updated, removed};
}
// The remembered time is fixed to kObserved, because matching a remember effect requires it to
// equal the evidence's observation time. The project and the occurrence time are the parts that
// rows vary.
EpisodeProjection episode(std::optional<Uuid> project = std::nullopt,
                          Timestamp occurred = kOccurred) {
  return {kEpisode,  text("Встреча с Анной"),    occurred,
          kObserved, MemorySource::ExplicitUser, project};
}

// Builds the variant by index, not by type. This matters because alternatives 1 (note updated) and
// 2 (note deleted) are both built from a NoteUpdatedEvidence, so the record type alone can't tell
// them apart. The numbers in the tables follow the variant's order: reordering its alternatives
// changes what the rows mean.
template <std::size_t I, class R>
Evidence evidence(R record) {
  return Evidence{decltype(Evidence::v)(std::in_place_index<I>, std::move(record))};
}
// The fourth value is the observation time. A matching create needs the note's created and updated
// times to equal it, so rows pass kObserved for both.
NoteCreatedEvidence created(NoteProjection n) {
  return {kOther, kOperation, kOther, kObserved, std::move(n)};
}
// Serves for updates and for deletions; the caller chooses the kind through the index given to
// evidence. previous is the version before the change, so a consistent record carries a note at
// previous + 1, such as 4 and 5.
NoteUpdatedEvidence updated(std::uint64_t previous, NoteProjection n) {
  return {kOther, kOperation, kOther, kObserved, previous, std::move(n)};
}

// Checks whether an observed record proves that the requested effect took place. Most negative
// rows change one detail of a matching record, so a failing row points at the rule that was lost.
TEST(KnowledgeMemoryTest, EffectMatchesEvidence) {
  const Timestamp earlier = at(1'740'000'000);
  const Effect create{CreateNoteEffect{kNote, title("Список"), text(" молоко ")}};
  // The 4 is the version the caller expects to replace. Evidence must repeat it as the previous
  // version and show version 5 as the result.
  const Effect update{UpdateNoteEffect{kNote, 4, title("Список"), text(" молоко ")}};
  const Effect remove{DeleteNoteEffect{kNote, 4}};
  // With the expected version already at kMaxSafeInteger there is no valid next version. The row
  // using this effect gives evidence that stays at the limit, and it must be rejected rather than
  // matched.
  const Effect update_max{
      UpdateNoteEffect{kNote, kMaxSafeInteger, title("Список"), text(" молоко ")}};
  const Effect remember{
      RememberEpisodeEffect{kEpisode, text("Встреча с Анной"), kOccurred, std::nullopt}};
  const Effect remember_in_project{
      RememberEpisodeEffect{kEpisode, text("Встреча с Анной"), kOccurred, kOther}};
  const Effect update_episode{UpdateEpisodeEffect{kEpisode, kOperation, text("Встреча с Анной")}};
  const Effect delete_episode{DeleteEpisodeEffect{kEpisode}};
  const Effect import_none{ImportEpisodeEffect{kEpisode, std::nullopt, std::nullopt}};
  // Carries an expected operation as well as an episode. The evidence has no counterpart for that
  // expectation, so the match must rest on the episode alone.
  const Effect import_some{ImportEpisodeEffect{kEpisode, kOperation, episode()}};

  // A copy that is valid as creation evidence except for its title, which isolates the title
  // comparison.
  auto renamed = note(1, kObserved, kObserved);
  renamed.title = title("Другое");
  struct Case {
    std::string name;
    // A reference lets many rows test the same effect against different evidence without copying
    // it; the effects are locals that outlive the table.
    const Effect& effect;
    Evidence evidence;
    bool expected;
  };
  // Creation needs version 1 and both note times equal to the observation time, but a removal mark
  // does not spoil it. An update goes from 4 to 5, with no removal mark and an updated time not
  // before the created one: created at 1'740'821'500 and updated at 1'740'821'400 fails. A
  // deletion also goes from 4 to 5, but its removal mark must be present and equal to the
  // observation time; an earlier mark fails.
  const Case cases[] = {
      {"create", create, evidence<0>(created(note(1, kObserved, kObserved))), true},
      {"create with removal mark", create,
       evidence<0>(created(note(1, kObserved, kObserved, earlier))), true},
      {"create at version 2", create, evidence<0>(created(note(2, kObserved, kObserved))), false},
      {"create updatedAt differs", create,
       evidence<0>(created(note(1, kObserved, at(1'740'821'401)))), false},
      {"create createdAt not observedAt", create, evidence<0>(created(note(1, earlier, earlier))),
       false},
      {"create other title", create, evidence<0>(created(renamed)), false},
      {"create against update evidence", create,
       evidence<1>(updated(1, note(1, kObserved, kObserved))), false},
      {"update", update, evidence<1>(updated(4, note(5, earlier, kObserved))), true},
      {"update version skips", update, evidence<1>(updated(4, note(6, earlier, kObserved))), false},
      {"update from other version", update, evidence<1>(updated(3, note(4, earlier, kObserved))),
       false},
      {"update updatedAt before createdAt", update,
       evidence<1>(updated(4, note(5, at(1'740'821'500), kObserved))), false},
      {"update of removed note", update,
       evidence<1>(updated(4, note(5, earlier, kObserved, kObserved))), false},
      {"update previous version at the limit", update_max,
       evidence<1>(updated(kMaxSafeInteger, note(kMaxSafeInteger, earlier, kObserved))), false},
      {"delete", remove, evidence<2>(updated(4, note(5, earlier, kObserved, kObserved))), true},
      {"delete without removal mark", remove, evidence<2>(updated(4, note(5, earlier, kObserved))),
       false},
      {"delete removed earlier", remove,
       evidence<2>(updated(4, note(5, earlier, kObserved, earlier))), false},
      {"delete under update kind", remove,
       evidence<1>(updated(4, note(5, earlier, kObserved, kObserved))), false},
      {"remember", remember,
       evidence<3>(EpisodeRememberedEvidence{kOther, kOperation, kOther, kObserved, episode()}),
       true},
      {"remember with project against none", remember,
       evidence<3>(
           EpisodeRememberedEvidence{kOther, kOperation, kOther, kObserved, episode(kOther)}),
       false},
      {"remember in project", remember_in_project,
       evidence<3>(
           EpisodeRememberedEvidence{kOther, kOperation, kOther, kObserved, episode(kOther)}),
       true},
      {"remember rememberedAt not observedAt", remember,
       evidence<3>(EpisodeRememberedEvidence{kOther, kOperation, kOther, kOccurred, episode()}),
       false},
      {"episode update ignores occurredAt", update_episode,
       evidence<4>(EpisodeUpdatedEvidence{kOther, kOperation, kOther, kObserved,
                                          episode(std::nullopt, earlier)}),
       true},
      {"episode delete", delete_episode,
       evidence<5>(EpisodeDeletedEvidence{kOther, kOperation, kOther, kObserved, kEpisode}), true},
      {"episode delete other", delete_episode,
       evidence<5>(EpisodeDeletedEvidence{kOther, kOperation, kOther, kObserved, kOther}), false},
      {"import null with null", import_none,
       evidence<6>(
           EpisodeImportedEvidence{kOther, kOperation, kOther, kObserved, kEpisode, std::nullopt}),
       true},
      {"import null with episode", import_none,
       evidence<6>(
           EpisodeImportedEvidence{kOther, kOperation, kOther, kObserved, kEpisode, episode()}),
       false},
      {"import episode ignores expected operation", import_some,
       evidence<6>(
           EpisodeImportedEvidence{kOther, kOperation, kOther, kObserved, kEpisode, episode()}),
       true},
      {"import episode against null", import_some,
       evidence<6>(
           EpisodeImportedEvidence{kOther, kOperation, kOther, kObserved, kEpisode, std::nullopt}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected);
  }
}

// Each row checks two separate answers. The projection match compares the recorded state, while
// observed_entity names what the evidence is about even when the match fails.
TEST(KnowledgeMemoryTest, EvidenceMatchesProjectionAndNamesItsEntity) {
  // The note carries a removal mark, so the same value can stand in for a deleted note: deletion
  // evidence projects to the marked note, not to a separate deleted form as episodes do.
  const auto n = note(5, kObserved, kObserved, kObserved);
  const auto e = episode();
  const Projection note_projection{n};
  const Projection episode_projection{e};
  const Projection deleted_projection{EpisodeDeletedProjection{kEpisode}};
  // The outer episode id is a separate argument so that it can disagree with the id inside the
  // episode. That row expects no match, and the observed entity follows the outer id, here kOther.
  const auto imported = [&](std::optional<EpisodeProjection> ep, Uuid episode_id = kEpisode) {
    return evidence<6>(
        EpisodeImportedEvidence{kOther, kOperation, kOther, kObserved, episode_id, std::move(ep)});
  };
  struct Case {
    std::string name;
    Evidence evidence;
    const Projection& projection;
    bool matches;
    ObservedEntity entity;
  };
  // Only the version differs, 6 against 5, while the id stays the same. This shows that the match
  // compares the note's content and not just its identity.
  auto other_note = n;
  other_note.version = 6;
  // An import without an episode corresponds to the deleted projection, so the absent value is a
  // real outcome and not missing data. It matches that projection for the same id and must not
  // match a live episode.
  const Case cases[] = {
      {"created", evidence<0>(created(n)), note_projection, true, ObservedEntity::note(kNote)},
      {"created other version", evidence<0>(created(other_note)), note_projection, false,
       ObservedEntity::note(kNote)},
      {"deleted note", evidence<2>(updated(4, n)), note_projection, true,
       ObservedEntity::note(kNote)},
      {"note against episode", evidence<1>(updated(4, n)), episode_projection, false,
       ObservedEntity::note(kNote)},
      {"remembered",
       evidence<3>(EpisodeRememberedEvidence{kOther, kOperation, kOther, kObserved, e}),
       episode_projection, true, ObservedEntity::episode(kEpisode)},
      {"updated against deleted",
       evidence<4>(EpisodeUpdatedEvidence{kOther, kOperation, kOther, kObserved, e}),
       deleted_projection, false, ObservedEntity::episode(kEpisode)},
      {"episode deleted",
       evidence<5>(EpisodeDeletedEvidence{kOther, kOperation, kOther, kObserved, kEpisode}),
       deleted_projection, true, ObservedEntity::episode(kEpisode)},
      {"imported null projects to deleted", imported(std::nullopt), deleted_projection, true,
       ObservedEntity::episode(kEpisode)},
      {"imported null against episode", imported(std::nullopt), episode_projection, false,
       ObservedEntity::episode(kEpisode)},
      {"imported episode", imported(e), episode_projection, true,
       ObservedEntity::episode(kEpisode)},
      {"imported episode under another id", imported(e, kOther), episode_projection, false,
       ObservedEntity::episode(kOther)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.matches);
    EXPECT_EQ(c.evidence.observed_entity(), c.entity);
  }
}

// An entity is contained only if its kind and its id both agree. The rows that reuse an id under
// the other kind would pass if the lookup compared ids alone. A deleted episode still contains its
// own entity.
TEST(KnowledgeMemoryTest, ProjectionContainsEntity) {
  const Projection note_projection{note(1, kObserved, kObserved)};
  const Projection episode_projection{episode()};
  const Projection deleted_projection{EpisodeDeletedProjection{kEpisode}};
  struct Case {
    std::string name;
    const Projection& projection;
    ObservedEntity entity;
    bool expected;
  };
  const Case cases[] = {
      {"note", note_projection, ObservedEntity::note(kNote), true},
      {"note other id", note_projection, ObservedEntity::note(kOther), false},
      {"note as episode", note_projection, ObservedEntity::episode(kNote), false},
      {"episode", episode_projection, ObservedEntity::episode(kEpisode), true},
      {"episode as note", episode_projection, ObservedEntity::note(kEpisode), false},
      {"deleted episode", deleted_projection, ObservedEntity::episode(kEpisode), true},
      {"deleted other", deleted_projection, ObservedEntity::episode(kOther), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.expected);
  }
}

// The accepted form is a lowercase kind, a colon and a canonical id. Since other spellings of the
// same id are refused rather than normalized, one entity has one text form and strings can be
// compared directly.
TEST(KnowledgeMemoryTest, MemoryEntityIdParse) {
  struct Case {
    std::string_view input;
    bool accepted;
  };
  const Case cases[] = {
      {"episode:22222222-3333-4444-8555-666666666666", true},
      {"note:11111111-2222-4333-8444-555555555555", true},
      {"episode:22222222-3333-4444-8555-66666666666A", false},
      {"Note:11111111-2222-4333-8444-555555555555", false},
      {"note", false},
      {"note:", false},
      {"note:{11111111-2222-4333-8444-555555555555}", false},
      {"note:11111111222243338444555555555555", false},
      {"task:11111111-2222-4333-8444-555555555555", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = MemoryEntityId::parse(c.input);
    EXPECT_EQ(parsed.has_value(), c.accepted);
    if (parsed) {
      // Parsing and printing must be exact inverses for accepted input. A parser that quietly
      // changed the text would fail here even though it accepts the row.
      EXPECT_EQ(parsed->str(), c.input);
    }
  }
  EXPECT_EQ(MemoryEntityId::episode(kEpisode).str(),
            "episode:22222222-3333-4444-8555-666666666666");
  EXPECT_EQ(MemoryEntityId::note(kNote).str(), "note:11111111-2222-4333-8444-555555555555");
}

// Covers the limits, uniqueness, time format and link rules of the snapshot. Several rows break
// two rules at once to pin which error is reported first.
TEST(KnowledgeMemoryTest, MemoryGraphSnapshot) {
  const auto note_id = MemoryEntityId::note(kNote);
  const auto episode_id = MemoryEntityId::episode(kEpisode);
  // The graph holds times as text with exactly three fractional digits and a final Z. The rejected
  // rows use no fraction, six digits and a numeric offset, although each can denote a valid
  // moment.
  const std::string ms = "2025-03-01T09:30:00.120Z";
  const MemoryGraphEntity n{note_id, MemoryEntityKind::Note, ms, std::nullopt, 3};
  const MemoryGraphEntity e{episode_id, MemoryEntityKind::Episode, ms, ms, 0};
  const MemoryGraphLink link{note_id, episode_id, 2, ms};
  // One entity more than allowed, each also with an unusable time. The expected TooManyEntities
  // therefore shows that the size limit is tested before the times are read.
  std::vector<MemoryGraphEntity> too_many;
  for (std::size_t i = 0; i < kMaxGraphEntities + 1; ++i) {
    Uuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(i);
    // The index passes 255, so one byte can't hold it. At i = 256 the low byte is 0 again and this
    // byte becomes 1, which keeps the ids distinct and leaves the size as the reason for refusal,
    // not a duplicate.
    bytes[14] = static_cast<std::uint8_t>(i >> 8);
    too_many.push_back(
        {MemoryEntityId::note(Uuid(bytes)), MemoryEntityKind::Note, "bad", std::nullopt, 0});
  }
  struct Case {
    std::string name;
    std::vector<MemoryGraphEntity> entities;
    std::vector<MemoryGraphLink> links;
    std::optional<MemoryGraphError> expected;
  };
  // In the duplicate row the first entity has a bad time and the second repeats its id, so
  // uniqueness must be tested before time format. A link needs both ends among the entities: with
  // only the episode present, the link from the note dangles.
  const Case cases[] = {
      {"valid", {n, e}, {link}, std::nullopt},
      {"empty", {}, {}, std::nullopt},
      {"385 entities before times", too_many, {}, MemoryGraphError::TooManyEntities},
      {"1201 links",
       {n, e},
       std::vector<MemoryGraphLink>(1201, link),
       MemoryGraphError::TooManyLinks},
      {"duplicate before bad time",
       {MemoryGraphEntity{note_id, MemoryEntityKind::Note, "bad", std::nullopt, 0}, n},
       {},
       MemoryGraphError::DuplicateEntity},
      {"change time without milliseconds",
       {MemoryGraphEntity{note_id, MemoryEntityKind::Note, "2025-03-01T09:30:00Z", std::nullopt,
                          0}},
       {},
       MemoryGraphError::NonCanonicalTime},
      {"last use with six digits",
       {MemoryGraphEntity{note_id, MemoryEntityKind::Note, ms, "2025-03-01T09:30:00.120000Z", 0}},
       {},
       MemoryGraphError::NonCanonicalTime},
      {"link end not among entities", {e}, {link}, MemoryGraphError::DanglingLink},
      {"links without entities", {}, {link}, MemoryGraphError::DanglingLink},
      {"link time with offset",
       {n, e},
       {MemoryGraphLink{note_id, episode_id, 2, "2025-03-01T09:30:00.120+00:00"}},
       MemoryGraphError::NonCanonicalTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count of 7 is deliberately larger than the number of entities in the accepted rows,
    // which hold two or none. It is reported as given and not derived from the list. The last flag
    // comes back as links_truncated.
    const auto made = MemoryGraphSnapshot::try_new(7, c.entities, c.links, false, true);
    if (c.expected) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), *c.expected);
    } else {
      ASSERT_TRUE(made);
      EXPECT_EQ(made->entities(), c.entities);
      EXPECT_EQ(made->count(), 7u);
      EXPECT_TRUE(made->links_truncated());
    }
  }
  EXPECT_EQ(display(MemoryGraphError::DanglingLink), "knowledge_memory.graph.dangling_link");
}

// Notes and episodes are limited to 100 each and must have unique ids within their own list. The
// factories below make lists of a chosen size, with or without repeated ids.
TEST(KnowledgeMemoryTest, KnowledgeMemoryPage) {
  const auto notes = [](std::size_t count, bool duplicate) {
    std::vector<NoteProjection> out;
    for (std::size_t i = 0; i < count; ++i) {
      auto n = note(1, kObserved, kObserved);
      Uuid::Bytes bytes{};
      // Either all notes share one id or the index becomes the last byte. One byte suffices
      // because the largest list has 101 entries; beyond 256 the ids would start to repeat.
      bytes[15] = duplicate ? 0 : static_cast<std::uint8_t>(i);
      n.note_id = Uuid(bytes);
      out.push_back(std::move(n));
    }
    return out;
  };
  const auto episodes = [](std::size_t count, bool duplicate) {
    std::vector<EpisodeProjection> out;
    for (std::size_t i = 0; i < count; ++i) {
      auto e = episode();
      Uuid::Bytes bytes{};
      bytes[15] = duplicate ? 0 : static_cast<std::uint8_t>(i);
      e.episode_id = Uuid(bytes);
      out.push_back(std::move(e));
    }
    return out;
  };
  struct Case {
    std::string name;
    std::vector<NoteProjection> notes;
    std::vector<EpisodeProjection> episodes;
    std::optional<KnowledgeMemoryPageError> expected;
  };
  // Both sizes are checked before any duplicates: 101 repeated notes report TooManyNotes, and two
  // repeated notes beside 101 episodes report TooManyEpisodes. Among duplicates, notes come before
  // episodes, as the row where both lists repeat shows.
  const Case cases[] = {
      {"100 and 100", notes(100, false), episodes(100, false), std::nullopt},
      {"101 notes before duplicates", notes(101, true), episodes(2, true),
       KnowledgeMemoryPageError::TooManyNotes},
      {"101 episodes", notes(2, true), episodes(101, false),
       KnowledgeMemoryPageError::TooManyEpisodes},
      {"duplicate note", notes(2, true), episodes(2, true),
       KnowledgeMemoryPageError::DuplicateNote},
      {"duplicate episode", notes(2, false), episodes(2, true),
       KnowledgeMemoryPageError::DuplicateEpisode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = KnowledgeMemoryProjection::try_new(3, c.notes, c.episodes, true, false);
    if (c.expected) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), *c.expected);
    } else {
      ASSERT_TRUE(made);
      // The fixed 100 fits because a single row is accepted. Adding another accepted row of a
      // different size means comparing with c.notes.size() instead.
      EXPECT_EQ(made->notes().size(), 100u);
      EXPECT_TRUE(made->more_notes());
    }
  }
}

// Golden values from tools/c1b_bindings.py.
TEST(KnowledgeMemoryTest, RequestBindings) {
  // The title and body contain multi-byte letters, and the body has outer spaces and a line break.
  // Any trimming or re-encoding before hashing would change the digests.
  const auto t = title("Список покупок");
  const auto body = text("  молоко\nхлеб  ");
  const auto content = text("Встреча с Анной");
  // Wraps each concrete plan in the common Plan type, so the table can hold different plans and
  // call request_binding on them in the same way.
  const auto plan = [](auto p) { return Plan{std::move(p)}; };
  const RiskClass risk{};
  const ConfirmationRequirement confirm{};
  const EpisodeProjection imported{
      kEpisode, content, kOccurred, kRemembered, MemorySource::ExplicitUser, std::nullopt};
  struct Case {
    std::string name;
    Plan plan;
    std::string_view expected;
  };
  // Some rows come in pairs that isolate one input. The two note deletions differ only in planned
  // time, with and without nanoseconds. The two episode updates differ only in the expected
  // operation, which adds a sixth field when present. An import is different: a missing episode is
  // bound as null rather than left out.
  const Case cases[] = {
      {"note create",
       plan(CreateNotePlan{kOperation, kOther, kIntent, Capability::KnowledgeNoteCreate, kNote, t,
                           body, risk, confirm, kPlanned}),
       "55bc30433927c11a419ded1deb8750063bd138071b371e9ac49a7d6072e67f8b"},
      {"note update",
       plan(UpdateNotePlan{kOperation, kOther, kIntent, Capability::KnowledgeNoteUpdate, kNote, 7,
                           t, body, risk, confirm, kPlanned}),
       "9800fb153f79f5097ebe0105276d7b8db22bcd5255ab2823fe78d1e64e32440f"},
      {"note delete in nanoseconds",
       plan(DeleteNotePlan{kOperation, kOther, kIntent, Capability::KnowledgeNoteDelete, kNote, 7,
                           risk, confirm, kPlanned}),
       "b33cecd7a03c68746043f82676e561c1b3b8047ce17ed2fce918a3fd0742bc7f"},
      {"note delete at a whole second keeps nine digits",
       plan(DeleteNotePlan{kOperation, kOther, kIntent, Capability::KnowledgeNoteDelete, kNote, 7,
                           risk, confirm, kObserved}),
       "8cf1eb6a5c8d042f06031e9bbe2d410e0cf16f96d0b9d86befedb2caece25b1d"},
      {"episode remember",
       plan(RememberEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeRemember,
                                kEpisode, content, kOccurred, kOther, risk, confirm, kPlanned}),
       "2f9d76111b443c9000db480e8ce0299cb5dca719f870455e7a2aaf6884c20d8f"},
      {"episode update without expected: five fields",
       plan(UpdateEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeUpdate,
                              kEpisode, std::nullopt, content, risk, confirm, kPlanned}),
       "5c49a0e41650c13759c3b5f27e4513078e546584fb665bd3685cbc918f306fea"},
      {"episode update with expected: six fields",
       plan(UpdateEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeUpdate,
                              kEpisode, kOperation, content, risk, confirm, kPlanned}),
       "da0ced234eb0b550a3864f77203bd9a7344f00b69331ea4c7dbad79251b11797"},
      {"episode delete",
       plan(DeleteEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeDelete,
                              kEpisode, risk, confirm, kPlanned}),
       "a74f7bd33185bbf40f9838a3913dadf09ca3f6f8084ef433b25b389755263e6e"},
      {"import with episode, expected empty",
       plan(ImportEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeImport,
                              kEpisode, std::nullopt, imported, risk, confirm, kPlanned}),
       "721336262d0061cb40e520f212208a805effe532f12480cd06b1ce26ae5f70c2"},
      {"import without episode binds null",
       plan(ImportEpisodePlan{kOperation, kOther, kIntent, Capability::MemoryEpisodeImport,
                              kEpisode, kOperation, std::nullopt, risk, confirm, kPlanned}),
       "4cdb7e4376c56d605d893f72ffd937838a375bfd41febf7b6665fcd0437657e3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The digest is compared as lowercase hex. A mismatch means the bound fields, their order or
    // their encoding changed, so requests bound earlier would no longer agree with newly computed
    // bindings.
    EXPECT_EQ(c.plan.request_binding().to_hex(), c.expected);
  }
}

// The effect keeps the episode id, text, occurrence time and project. The plan's operation,
// intent, capability, risk, confirmation and planned time have no place in it.
TEST(KnowledgeMemoryTest, EffectForPlanKeepsDomainFields) {
  const Plan plan{RememberEpisodePlan{
      kOperation, kOther, kIntent, Capability::MemoryEpisodeRemember, kEpisode, text("Встреча"),
      kOccurred, kOther, RiskClass{}, ConfirmationRequirement{}, kPlanned}};
  // The parentheses around the expected Effect are required: the preprocessor does not treat
  // braces as grouping, so the commas inside would otherwise split it into extra macro arguments.
  EXPECT_EQ(effect_for_plan(plan),
            (Effect{RememberEpisodeEffect{kEpisode, text("Встреча"), kOccurred, kOther}}));
}

}  // namespace knowledge_memory_test
}  // namespace kova::contracts::knowledge_memory

#include "kova/calendar/scene.h"

#include <gtest/gtest.h>

#include <string>

#include "calendar_values.h"

namespace scene_test {

namespace c = kova::contracts;
using kova::calendar::scene::Calendar;
using kova::calendar::scene::CalendarSource;
using namespace kova::calendar::test_values;

const c::Uuid kDraft = *c::Uuid::parse_canonical("0a1b2c3d-0000-4000-8000-00000000beef");
const c::Uuid kOtherDraft = *c::Uuid::parse_canonical("0a1b2c3d-0000-4000-8000-00000000bee0");

std::string field(std::string_view name, const c::Uuid& draft = kDraft) {
  return "calendar." + std::string(name) + "." + draft.to_string();
}

Calendar open_editor() {
  Calendar scene;
  scene.event = timed("a1");
  scene.editor.draft_id = kDraft;
  scene.editor.notes = "старое";
  scene.editor_open = true;
  return scene;
}

TEST(CalendarScene, EditsReachOnlyTheOpenDraftsFields) {
  Calendar scene = open_editor();
  for (std::string_view name : {"title", "start", "end", "location"}) {
    EXPECT_TRUE(scene.fill(field(name), std::string(name) + " value")) << name;
  }
  EXPECT_EQ(scene.editor.title, "title value");
  EXPECT_EQ(scene.editor.start, "start value");
  EXPECT_EQ(scene.editor.end, "end value");
  EXPECT_EQ(scene.editor.location, "location value");

  EXPECT_FALSE(scene.fill(field("notes", kOtherDraft), ""));
  EXPECT_EQ(scene.editor.notes, "старое");
  EXPECT_FALSE(scene.fill(field("calendar"), "x"));
  EXPECT_FALSE(scene.fill("calendar.notes." + kDraft.to_string() + " ", "x"));
  EXPECT_TRUE(scene.fill(field("notes"), ""));
  EXPECT_EQ(scene.editor.notes, "");

  Calendar closed = open_editor();
  closed.editor_open = false;
  EXPECT_FALSE(closed.fill(field("title"), "x"));
  Calendar without_event = open_editor();
  without_event.event.reset();
  EXPECT_FALSE(without_event.fill(field("title"), "x"));
  EXPECT_EQ(without_event.editor.title, "");
}

TEST(CalendarScene, SourceLabel) {
  const std::vector<CalendarSource> sources = {{"home", "Дом", "me@example.org"},
                                               {"work", "Работа", "me@work.example"},
                                               {"work", "Второй", "other"},
                                               {"local", "Календарь", ""}};
  struct Case {
    const char* name;
    std::optional<std::string> calendar;
    std::optional<std::vector<CalendarSource>> sources;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"second source", "work", sources, "Работа · me@work.example"},
      {"a calendar on this computer", "local", sources, "Календарь"},
      {"no calendar on the event", std::nullopt, sources, "Выбрать календарь"},
      {"sources not read", "work", std::nullopt, "Выбрать календарь"},
      {"no sources", "work", std::vector<CalendarSource>{}, "Выбрать календарь"},
      {"unknown calendar", "WORK", sources, "Выбрать календарь"},
  };
  for (const auto& test : cases) {
    Calendar scene = open_editor();
    scene.calendar_label = "прежняя";
    scene.event->calendar = test.calendar;
    scene.sources = test.sources;
    scene.assign_source();
    EXPECT_EQ(scene.calendar_label, test.label) << test.name;
  }
  Calendar no_event;
  no_event.calendar_label = "прежняя";
  no_event.sources = sources;
  no_event.assign_source();
  EXPECT_EQ(no_event.calendar_label, "прежняя");
}

}  // namespace scene_test

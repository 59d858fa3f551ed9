// Request bindings of the six day-task capabilities.
//
// Every digest below was computed by tools/c1a_bindings.py with Python's
// hashlib over the framed field lists, independently of this code.
#include <gtest/gtest.h>

#include <string>

#include "contract_test_values.h"
#include "kova/contracts/day.h"

namespace kova::contracts::day {
namespace {

using test_values::at;
using test_values::uuid;

// Checks that the request binding of a day-task plan depends on a chosen set of members and on
// their exact textual form. The plan builder joins shared constants with fresh random identifiers,
// binding_of takes the digest of the wrapped plan as hex text, and the tests compare it with
// recorded digests, with digests rebuilt by hand, or with the digest of a changed copy. The
// constants are inputs to the recorded digests, so altering one breaks the comparison. The array
// text of an edit is checked in readable form, where a wrong member is easier to find than in a
// digest.
TaskTitle title(std::string text) {
  return *TaskTitle::try_new(std::move(text));
}

const Uuid kIntent = uuid("01234567-89ab-cdef-0123-456789abcdef");
const TaskId kTask{uuid("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")};
const Uuid kProject = uuid("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12");
const CivilDate kDay = *CivilDate::from_ymd(2025, 3, 1);
// Creation and state change treat this time differently. RequestBinding::for_create_task takes it
// as an argument, so it is part of a creation's digest; the state-set test replaces planned_at and
// expects the same digest.
const Timestamp kPlanned = at("2025-03-01T09:30:00.120Z");
const Timestamp kDue = at("2025-03-01T18:00:00Z");
const Timestamp kDueHalf = at("2025-03-01T18:00:00.5Z");

// A plan whose members that no binding reads differ from one sample to the
// next, so equal bindings cannot come from them.
template <class P>
P plan(Capability capability, auto... own) {
  // The members are filled by position: four shared ones, then own in declaration order, then
  // three shared ones. Callers write std::uint64_t{7} for a revision because auto would make a
  // plain 7 an int parameter, and braces refuse the narrowing of a non-constant int to an unsigned
  // 64-bit member.
  return P{Uuid::new_v4(),
           Uuid::new_v4(),
           kIntent,
           capability,
           own...,
           RiskClass::LocalReversible,
           ConfirmationRequirement::NotRequired,
           kPlanned};
}

std::string binding_of(const auto& p) {
  return Plan{p}.request_binding().to_hex();
}

TEST(DayBinding, GoldenDigests) {
  struct Case {
    const char* name;
    std::string binding;
    std::string golden;
  };
  // The digests are computed while the array is built. Neighbouring rows of a kind mostly vary one
  // input, such as open against completed or revision 7 against 2^53-1 = 9007199254740991, so a
  // failing pair points at the member whose form has changed.
  const Case cases[] = {
      // Absent value as the empty text.
      {"create, no due",
       binding_of(plan<CreateTaskPlan>(Capability::DayTaskCreate, kTask, kDay, title("Купить хлеб"),
                                       std::optional<Timestamp>(), std::optional<TaskRecurrence>(),
                                       std::optional<Uuid>())),
       "014eeee4e3fe1dcfaa9218acf6a737864546366d58bd7ee8263c1181776d185a"},
      // The task id, recurrence and project of the create plan are not bound.
      {"create, due, recurrence and project",
       binding_of(plan<CreateTaskPlan>(Capability::DayTaskCreate, TaskId(Uuid::new_v4()), kDay,
                                       title("Купить хлеб"), std::optional<Timestamp>(kDue),
                                       std::optional<TaskRecurrence>(TaskRecurrence::Weekly),
                                       std::optional<Uuid>(kProject))),
       "cb8607ab527321dbf8fe7e123ccf8c261fe2d4c3f1c5d3b2cffa6494b2b779ce"},
      {"state set open",
       binding_of(plan<SetTaskStatePlan>(Capability::DayTaskStateSet, kTask, kDay, std::uint64_t{7},
                                         TaskState::Open)),
       "2532b4f3328b69da49a37dffa2066b5afa9f1f5475680e377883caf9c8ba9f6e"},
      {"state set completed",
       binding_of(plan<SetTaskStatePlan>(Capability::DayTaskStateSet, kTask, kDay, std::uint64_t{7},
                                         TaskState::Completed)),
       "53206d6484a350753c09e79b6bdb504267f940a2528c317a54d4ed7b400a1344"},
      {"due set",
       binding_of(plan<SetTaskDuePlan>(Capability::DayTaskDueSet, kTask, kDay, std::uint64_t{7},
                                       std::optional<Timestamp>(kDue))),
       "945c4c4a342beedf4816035a447edec4ce4236e60fd67cd4cdc291c7fad76bf8"},
      // The due time in the automatic form: .5 s is written .500.
      {"due set with a fraction",
       binding_of(plan<SetTaskDuePlan>(Capability::DayTaskDueSet, kTask, kDay, std::uint64_t{7},
                                       std::optional<Timestamp>(kDueHalf))),
       "26c4d76610835315810ea4dcaa6903e7d06fc77c557a24c993964d34a210743a"},
      // Absent value as "null": the due time cleared.
      {"due set cleared",
       binding_of(plan<SetTaskDuePlan>(Capability::DayTaskDueSet, kTask, kDay, std::uint64_t{7},
                                       std::optional<Timestamp>())),
       "3e3d363b92f0967883b9dd5319ad588cddaf7715f34d0bcf40c027cf6e19d466"},
      {"delete (last field empty)",
       binding_of(plan<DeleteTaskPlan>(Capability::DayTaskDelete, kTask, kDay, std::uint64_t{7})),
       "4d2c697b6192050647c0953dc05aa36a0f5e96013f7c9c1449fd790c56a06a42"},
      {"delete at revision 2^53-1",
       binding_of(plan<DeleteTaskPlan>(Capability::DayTaskDelete, kTask, kDay,
                                       std::uint64_t{9007199254740991ULL})),
       "c1f298f202be3721b928c6e183843ff849e03ff5391d687d63ec72934dee54ea"},
      {"due fire",
       binding_of(
           plan<FireTaskDuePlan>(Capability::DayTaskDueFire, kTask, kDay, std::uint64_t{7}, kDue)),
       "bb11b63d0be468c24351f7c77f067969837a730e274824e1552d74ce1572f276"},
      {"edit at revision 7",
       binding_of(plan<EditTaskPlan>(Capability::DayTaskEdit, kTask, kDay,
                                     std::optional<std::uint64_t>(7), title("Buy milk"),
                                     std::optional<Timestamp>(), TaskState::Open,
                                     std::optional<TaskRecurrence>(), std::optional<Uuid>())),
       "ff96b3e0d366bb94e8c68653dbc086b172641f8c2f8fc8fcc7cba68c7b93d5d3"},
      // No expected revision: "0" in the list, null in the array.
      {"edit without revision",
       binding_of(plan<EditTaskPlan>(Capability::DayTaskEdit, kTask, kDay,
                                     std::optional<std::uint64_t>(), title("Buy milk"),
                                     std::optional<Timestamp>(), TaskState::Open,
                                     std::optional<TaskRecurrence>(), std::optional<Uuid>())),
       "b9cc857684abf804fc2eebae8bd5704a299d25c90aaecfc4c1ca9bb90a1f8294"},
      {"edit with every member",
       binding_of(plan<EditTaskPlan>(
           Capability::DayTaskEdit, kTask, kDay, std::optional<std::uint64_t>(12),
           title("Say \"hi\"\\\t\u00e9"), std::optional<Timestamp>(kDueHalf), TaskState::Completed,
           std::optional<TaskRecurrence>(TaskRecurrence::Weekly), std::optional<Uuid>(kProject))),
       "4840ae4e0106e3a60e18a6bc480866f0831d191c6ea56931994a5c87515e4611"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.binding, c.golden) << c.name;
}

// The reference call receives no task id, although the plan holds one, so equality shows that the
// id does not enter a creation's digest.
TEST(DayBinding, CreationIsBoundByForCreateTask) {
  const CreateTaskPlan p = plan<CreateTaskPlan>(
      Capability::DayTaskCreate, kTask, kDay, title("Купить хлеб"), std::optional<Timestamp>(kDue),
      std::optional<TaskRecurrence>(), std::optional<Uuid>());
  EXPECT_EQ(Plan{p}.request_binding(),
            RequestBinding::for_create_task(kIntent, kDay, "Купить хлеб", kDue, kPlanned));
}

// The three ways an absent value can be bound give three digests; the due
// set binds the cleared due time as "null".
TEST(DayBinding, AbsentValuesAreBoundThreeWays) {
  const auto cleared = binding_of(plan<SetTaskDuePlan>(
      Capability::DayTaskDueSet, kTask, kDay, std::uint64_t{7}, std::optional<Timestamp>()));
  // Rebuilds the due-set digest field by field: label, intent, task, day, revision, last value.
  // The condition tests presence, not length, so framed("") adds an empty last field,
  // framed(std::nullopt) stops after the revision, and framed("null") adds a four-letter text. The
  // three lists must hash differently.
  const auto framed = [](std::optional<std::string_view> last) {
    FieldDigest d("kova.day.task.due.set.request-binding.v1");
    d.add_uuid(kIntent);
    d.add_uuid(kTask.uuid());
    d.add_date(kDay);
    d.add_unsigned(7);
    if (last) d.add_text(*last);
    return std::move(d).finish().to_hex();
  };
  EXPECT_EQ(cleared, framed("null"));
  // The recorded values for the empty and the missing last field pin the framing of FieldDigest
  // itself: an empty field must leave a trace that a missing field does not.
  EXPECT_EQ(framed(""), "a95a3c705f5797bed013efd216708c14a9928d9b1b6068da4184dc99cf242783");
  EXPECT_EQ(framed(std::nullopt),
            "a90ddb823b6d550432d982baccff3a7da1d2c88ac5d406571631bcc22f8c4200");
  EXPECT_NE(cleared, framed(""));
  EXPECT_NE(cleared, framed(std::nullopt));
  // A creation without a due time binds the empty text, not "null".
  const auto created = binding_of(plan<CreateTaskPlan>(
      Capability::DayTaskCreate, kTask, kDay, title("Купить хлеб"), std::optional<Timestamp>(),
      std::optional<TaskRecurrence>(), std::optional<Uuid>()));
  // The other four fields have to match those of a creation, since the inequality below tells
  // something about the due slot only if nothing else differs.
  FieldDigest as_null("kova.create-task.request-binding.v2");
  as_null.add_uuid(kIntent);
  as_null.add_date(kDay);
  as_null.add_text("Купить хлеб");
  as_null.add_text("null");
  as_null.add_time(kPlanned, TimestampForm::Millis);
  EXPECT_NE(created, std::move(as_null).finish().to_hex());
}

// Checks the JSON array that edit_binding_array makes of an edit's members: revision, title, due
// time, state, recurrence, project. An absent member is written as null in its place, so the array
// keeps six elements and a value cannot move into a neighbour's position.
TEST(DayBinding, EditArrayText) {
  struct Case {
    std::optional<std::uint64_t> revision;
    std::string title;
    std::optional<Timestamp> due;
    TaskState state;
    std::optional<TaskRecurrence> recurrence;
    std::optional<Uuid> project;
    std::string expected;
  };
  // Revision 0 and an absent revision give 0 and null, which keeps the two apart. In the title the
  // quote, backslash, tab and control character 1 are escaped while é stays as UTF-8. In "a\x01z"
  // the letter z ends the hex escape; a following letter from a to f would become part of it.
  const Case cases[] = {
      {7, "Buy milk", std::nullopt, TaskState::Open, std::nullopt, std::nullopt,
       R"([7,"Buy milk",null,"open",null,null])"},
      {std::nullopt, "Buy milk", std::nullopt, TaskState::Open, std::nullopt, std::nullopt,
       R"([null,"Buy milk",null,"open",null,null])"},
      {12, "Say \"hi\"\\\t\u00e9", kDueHalf, TaskState::Completed, TaskRecurrence::Weekly, kProject,
       R"([12,"Say \"hi\"\\\té","2025-03-01T18:00:00.500Z","completed","weekly",)"
       R"("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12"])"},
      {0, "a\x01z", kDue, TaskState::Open, TaskRecurrence::Daily, std::nullopt,
       R"([0,"a\u0001z","2025-03-01T18:00:00Z","open","daily",null])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        edit_binding_array(c.revision, title(c.title), c.due, c.state, c.recurrence, c.project),
        c.expected);
  }
}

// Members that no day binding reads (operation and plan identifiers, risk,
// confirmation) leave the binding unchanged; bound members change it.
TEST(DayBinding, OnlyBoundMembersCount) {
  // The copy b differs from a just in what is assigned next. Five replaced members leave the
  // digest equal; the later step from revision 7 to 8 then makes it differ, and since the five
  // changes were shown to have no effect, the revision alone must account for it.
  SetTaskStatePlan a = plan<SetTaskStatePlan>(Capability::DayTaskStateSet, kTask, kDay,
                                              std::uint64_t{7}, TaskState::Open);
  SetTaskStatePlan b = a;
  b.operation_id = Uuid::new_v4();
  b.plan_id = Uuid::new_v4();
  b.risk = RiskClass::ExternalIrreversible;
  b.confirmation = ConfirmationRequirement::Required;
  // The planned time is free to change for a state set; a creation binds it, so the equality below
  // would not hold there.
  b.planned_at = at("2030-01-01T00:00:00Z");
  EXPECT_EQ(binding_of(a), binding_of(b));
  b.expected_task_revision = 8;
  EXPECT_NE(binding_of(a), binding_of(b));
  // A title with a trailing-space twin cannot exist, but one byte changes it.
  EditTaskPlan e =
      plan<EditTaskPlan>(Capability::DayTaskEdit, kTask, kDay, std::optional<std::uint64_t>(7),
                         title("Buy milk"), std::optional<Timestamp>(), TaskState::Open,
                         std::optional<TaskRecurrence>(), std::optional<Uuid>());
  EditTaskPlan f = e;
  // One letter changes from k to K, which shows that case is not folded before the title is bound.
  f.title = title("Buy milK");
  EXPECT_NE(binding_of(e), binding_of(f));
}

}  // namespace
}  // namespace kova::contracts::day

/*
 * Checks the module drag class, EntityDragFacade, with scripted samplers and updates, and nests it
 * with a drag of DragDriverFacade to show that both classes use the same active driver entries.
 * Typed answers from g_lines serve the acquire calls, while drag() runs on the scripted codes.
 * Request settings hold for one acquisition, so the tests set them, acquire once and then look for
 * a cleared request. The last test builds a facade whose driver could not be allocated.
 */
#include "core/entity_drag_facade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drag_loop.h"
#include "drawing/header_globals.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "model/objects/current_database.h"
#include "platform/memory_services.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

std::vector<std::string> g_lines;
// Gives each line once, in order. An empty list gives -1, so a test has to supply a line for every
// question it expects, repeated questions included.
int answer_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.erase(g_lines.begin());
  return 0;
}

// A module's drag: the sampler gives the scripted codes in turn, the update the scripted answers
// (the last again when they run out); the sampler may run a hook first.
class ModuleDrag : public EntityDragFacade {
 public:
  explicit ModuleDrag(EntityFacade* entity) : entity_(entity) {}
  int sampler() override {
    ++samples;
    if (on_sample) on_sample(this);
    // samples already counts this call, so the index is one less: with codes {-7, 3} call 1 gives
    // -7, call 2 and later ones 3.
    return codes.empty() ? 0 : codes[std::min(samples - 1, static_cast<int>(codes.size()) - 1)];
  }
  int update() override {
    ++updates;
    // An empty script answers 1, the value taken; a scripted 0 refuses it.
    return changes.empty() ? 1 : changes[std::min(updates - 1, static_cast<int>(changes.size()) - 1)];
  }
  EntityFacade* entity() override { return entity_; }

  std::vector<int> codes;
  std::vector<int> changes;
  int samples = 0;
  int updates = 0;
  void (*on_sample)(ModuleDrag*) = nullptr;
  // Untyped because CoreDrag is declared further down. The hook casts it back to CoreDrag, so
  // nothing else may be stored here.
  void* inner = nullptr;
  // 99 differs from the expected 0, so a nested drag that never ran is noticed.
  int inner_result = 99;

 private:
  EntityFacade* entity_;
};

// A drag of the other public class, to nest inside an entity drag.
class CoreDrag : public DragDriverFacade {
 public:
  explicit CoreDrag(DbObjectFacade* entity) : entity_(entity) {}
  int sampler() override {
    ++samples;
    if (on_sample) on_sample(this);
    // A plain value, which the update below takes: in drag mode 0 this drag ends with 0 after one
    // sample.
    return 0;
  }
  int update() override { return 1; }
  DbObjectFacade* entity() override { return entity_; }
  int samples = 0;
  void (*on_sample)(CoreDrag*) = nullptr;
  ModuleDrag* inner = nullptr;
  int inner_result = 99;

 private:
  DbObjectFacade* entity_;
};

class EntityDragFacadeTest : public DatabaseTest {
 protected:
  EntityDragFacadeTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    g_current_database = db_;
    g_drag_mode = 0;
    g_lines.clear();
    set_answer_source(answer_line);
    line_ = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    other_ = new_line(Point3d(5, 5, 0), Point3d(6, 6, 0));
    ASSERT_NE(line_, nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    // No test here hands a line over to the database, so both still belong to the fixture.
    delete_runtime_object(line_);
    delete_runtime_object(other_);
    set_answer_source(nullptr);
    g_current_database = nullptr;
    // The angle test sets this global to 0.5; left so, it would turn the angles of later tests.
    g_user_frame_angle = 0.0;
    DatabaseTest::TearDown();
  }
  LineFacade* line_ = nullptr;
  LineFacade* other_ = nullptr;
};

TEST_F(EntityDragFacadeTest, TheRequestValueLastsUntilTheNextAcquisition) {
  ModuleDrag drag(line_);
  EXPECT_EQ(drag.requestValue(), -1);
  EXPECT_EQ(drag.setRequestValue(5), 5);
  EXPECT_EQ(drag.requestValue(), 5);
  // Read twice because reading must not use the value up; only an acquisition or setting -1
  // removes it.
  EXPECT_EQ(drag.requestValue(), 5);
  g_lines = {"2"};
  double d = 0;
  EXPECT_EQ(drag.acquireDistance(&d, 0), 0);
  EXPECT_DOUBLE_EQ(d, 2.0);
  EXPECT_EQ(drag.requestValue(), -1);
  drag.setRequestValue(5);
  EXPECT_EQ(drag.setRequestValue(-1), -1);
  EXPECT_EQ(drag.requestValue(), -1);
}

TEST_F(EntityDragFacadeTest, ControlsKeywordsAndTheFlagApplyToOneAcquisition) {
  ModuleDrag drag(line_);
  EXPECT_EQ(drag.setUserInputControls(0x20), 0x20u);
  EXPECT_EQ(drag.userInputControls(), 0x820u);
  // 0x7FF leaves out 0x800, yet 0xFFF reads back: 0x20 is in it, and those two controls share one
  // request bit.
  drag.setUserInputControls(0x7FF);
  EXPECT_EQ(drag.userInputControls(), 0xFFFu);
  drag.setUserInputControls(0);
  EXPECT_EQ(drag.userInputControls(), 0u);
  EXPECT_EQ(drag.impl()->request().flags, 0u);

  std::string list = "Radius Diameter";
  // The setter returns the driver's own copy, the same pointer that keywordList() and the request
  // hold, so a later change to the caller's string does not reach it.
  const char* copy = drag.setKeywordList(list.c_str());
  list[0] = 'X';
  EXPECT_STREQ(copy, "Radius Diameter");
  EXPECT_EQ(drag.keywordList(), copy);
  EXPECT_EQ(drag.impl()->request().keywords, copy);
  EXPECT_TRUE(drag.impl()->request().flags & kInputKeywords);
  EXPECT_EQ(drag.setKeywordList(nullptr), nullptr);
  EXPECT_FALSE(drag.impl()->request().flags & kInputKeywords);
  EXPECT_EQ(drag.impl()->request().keywords, nullptr);

  // A keyword answers while its bit is set; after the acquisition clears it the word is no answer.
  drag.setKeywordList("Radius Diameter");
  // Set beside the keywords so that the acquisition below has both kinds of request bit to clear.
  drag.setUserInputControls(kDragControlNoZero);
  g_lines = {"d"};
  double d = 0;
  // Diameter is the second keyword, hence 2.
  EXPECT_EQ(drag.acquireDistance(&d, 1), 2);
  EXPECT_EQ(drag.impl()->request().flags, 0u);
  EXPECT_EQ(drag.userInputControls(), 0u);
  g_lines = {"d", "0", "4"};  // the word and, without the control, the 0 are taken as given
  EXPECT_EQ(drag.acquireDistance(&d, 0), 0);
  // A distance of 0 shows that the no-zero control has lapsed; had it still held, the 0 would be
  // refused and the 4 taken.
  EXPECT_DOUBLE_EQ(d, 0.0);
  takeReports();
}

TEST_F(EntityDragFacadeTest, AnAngleIsMeasuredFromTheDrawingsBaseDirection) {
  // The other drag class gives the absolute angle; this one the angle as the user measures it.
  g_user_frame_angle = 0.5;
  ModuleDrag drag(line_);
  CoreDrag core(line_);
  double measured = 0, absolute = 0;
  g_lines = {"90"};
  EXPECT_EQ(drag.acquireAngle(&measured, 0), 0);
  g_lines = {"90"};
  EXPECT_EQ(core.acquireAngle(&absolute), 0);
  // Both drags read 90 degrees. With the base direction at 0.5 radians this class gives about
  // 1.571 and the other adds the base, about 2.071.
  EXPECT_NEAR(measured, 3.14159265358979 / 2, 1e-9);
  EXPECT_NEAR(absolute, 3.14159265358979 / 2 + 0.5, 1e-9);
}

TEST_F(EntityDragFacadeTest, TheLoopsResultAndTheSamplersCodesPassAsTheCoreGivesThem) {
  struct Case {
    const char* what;
    // In the fourth case 0 is a motion and updates, nothing new does not, and 5 ends the drag: one
    // update. In the last, -7 is reported but still updates as a motion before 3 ends the drag.
    std::vector<int> codes;
    std::vector<int> changes;
    int16_t drag_mode;  // 2: every value is a motion until a code that is none
    int result;
    int updates;
    int reports;
  } cases[] = {
      {"a value the update takes", {0}, {1}, 0, 0, 1, 0},
      {"a value the update refuses", {0}, {0}, 0, kInputText, 1, 0},
      {"a keyword", {2}, {1}, 0, 2, 0, 0},
      {"a motion, nothing new, then a keyword", {0, kDragNothingNew, 5}, {1}, 2, 5, 1, 0},
      {"an unknown code reported and taken as a motion", {-7, 3}, {1}, 2, 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_drag_mode = c.drag_mode;
    ModuleDrag drag(line_);
    drag.codes = c.codes;
    drag.changes = c.changes;
    EXPECT_EQ(drag.drag(), c.result);
    EXPECT_EQ(drag.updates, c.updates);
    expectReports(ReportKind::Assertion, c.reports);
    // Checked after every kind of ending: the drag must give back its entry and the current entity
    // even when the value was refused or a code was unknown.
    EXPECT_EQ(active_drag_driver(1), nullptr);
    EXPECT_EQ(g_current_entity.object, nullptr);
  }
}

TEST_F(EntityDragFacadeTest, NestedDragsOfBothClassesShareTheTwoEntries) {
  ModuleDrag outer(line_);
  CoreDrag middle(other_);
  ModuleDrag third(other_);
  outer.inner = &middle;
  middle.inner = &third;
  outer.on_sample = [](ModuleDrag* d) {
    auto* inner = static_cast<CoreDrag*>(d->inner);
    // The middle drag takes the second entry and gives it back before returning, so entry 2 is
    // empty again in the checks that follow.
    d->inner_result = inner->drag();
    EXPECT_EQ(active_drag_driver(1), d->impl());
    EXPECT_EQ(active_drag_driver(2), nullptr);
  };
  middle.on_sample = [](CoreDrag* d) {
    EXPECT_EQ(active_drag_driver(2), d->impl());
    EXPECT_NE(active_drag_driver(1), nullptr);
    // Both entries are in use, one by each class, so this drag is refused before its sampler is
    // called.
    d->inner_result = d->inner->drag();
  };
  EXPECT_EQ(outer.drag(), 0);
  EXPECT_EQ(outer.inner_result, 0);
  EXPECT_EQ(middle.inner_result, kInputText);  // the third drag, refused after a report
  EXPECT_EQ(third.samples, 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(active_drag_driver(1), nullptr);
}

TEST_F(EntityDragFacadeTest, TheRegisteredClassCreatesAFacadeWhoseDefaultsReport) {
  RuntimeClass* cls = entity_drag_class();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(find_runtime_class("EntityDragFacade"), cls);
  // Creates the plain facade with nothing overridden, so the calls to sampler, update and entity
  // below reach the defaults; each reports once, three in all.
  RuntimeObject* object = cls->create();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->isA(), cls);
  auto* drag = static_cast<EntityDragFacade*>(object);
  EXPECT_NE(drag->impl(), nullptr);
  EXPECT_EQ(drag->sampler(), 0);
  EXPECT_EQ(drag->update(), 0);
  EXPECT_EQ(drag->entity(), nullptr);
  expectReports(ReportKind::Assertion, 3);
  // The created object belongs to the caller and is deleted through the runtime class services.
  delete_runtime_object(object);
}

// An allocator that fails for every size.
void* no_memory(size_t) { return nullptr; }

TEST_F(EntityDragFacadeTest, WithoutMemoryForItsDriverTheFacadeAnswersAsCancelled) {
  set_system_allocator(no_memory);
  // The reserve is let go as well, so that the driver's memory cannot come from there.
  release_memory_reserve();
  ModuleDrag drag(line_);
  // Failing allocation is needed only while the facade is built. It does not try again later, so
  // impl() stays null for the calls below.
  set_system_allocator(nullptr);
  EXPECT_EQ(drag.impl(), nullptr);
  EXPECT_EQ(drag.drag(), kInputCancelled);
  EXPECT_EQ(drag.setKeywordList("A"), nullptr);
  EXPECT_EQ(drag.requestValue(), -1);
  ObjectId id;
  // Even without a driver the call returns a pointer that can be read; the null id in it means
  // that nothing was appended and the line stays with the fixture.
  EXPECT_TRUE(drag.appendEntity(&id)->isNull());
  EXPECT_EQ(drag.samples, 0);
  takeReports();
}

}  // namespace
}  // namespace tracery

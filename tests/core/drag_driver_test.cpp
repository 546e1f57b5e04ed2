/*
 * Checks the add-on drag driver by running drags whose sampler and update return scripted codes.
 * Two sources of input are involved: drag() takes its codes from the scripted subclass, while the
 * acquire calls read typed text that the fixture's answer source hands out. Results are checked in
 * the request word behind impl() and in globals such as the active driver entries, the current
 * entity and the drag state. The fixture starts with drag mode 0, so a test that wants the motion
 * loop sets mode 2 before it calls drag().
 */
#include "core/drag_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/table_facade.h"
#include "bridge/entity_writeback.h"
#include "core/drag_loop.h"
#include "display/entity_display_state.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// Typed answers still to come, the next one in front. It is a global because the answer source is
// a plain function with no argument through which a test could pass its own list.
std::vector<std::string> g_lines;
// Hands out the front line and removes it, so a question that is asked again gets the next line.
// The -1 for an exhausted list is the end of input, which acquirePoint gives back as
// kInputCancelled.
int answer_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.erase(g_lines.begin());
  return 0;
}

// An add-on's drag: the sampler gives the scripted codes in turn, the update the scripted
// answers (the last again when they run out); each may run a hook first.
class ScriptedDrag : public DragDriverFacade {
 public:
  explicit ScriptedDrag(DbObjectFacade* entity) : entity_(entity) {}
  // The count goes up before the hook runs, so a hook sees 1 on the first call and can act on that
  // call alone.
  int sampler() override {
    ++samples;
    if (on_sample) on_sample(this);
    // With codes {0, 6} the first call gives 0 and every later one 6. An empty script gives 0,
    // which the drag takes as a value or a motion.
    return codes.empty() ? 0 : codes[std::min(samples - 1, static_cast<int>(codes.size()) - 1)];
  }
  int update() override {
    ++updates;
    // Nonzero means that the update took the value, also the answer of an empty script; 0 refuses
    // it.
    return changes.empty() ? 1 : changes[std::min(updates - 1, static_cast<int>(changes.size()) - 1)];
  }
  DbObjectFacade* entity() override { return entity_; }

  std::vector<int> codes;
  std::vector<int> changes;
  int samples = 0;
  int updates = 0;
  void (*on_sample)(ScriptedDrag*) = nullptr;
  // The drag that a hook starts from inside this one's sampler; the hooks have no captures, so it
  // has to travel in the object.
  ScriptedDrag* inner = nullptr;
  // Starts at 99 so that a hook that never ran cannot pass for the expected result.
  int inner_result = 99;
  // Starts with all bits set, since the test expects 0 and must fail if the hook never stored
  // anything.
  uint32_t flags_seen = 0xFFFFFFFF;

 private:
  // Not owned: the fixture deletes the line, or the database has it after an append.
  DbObjectFacade* entity_;
};

class DragDriverTest : public DatabaseTest {
 protected:
  DragDriverTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    g_current_database = db_;
    // Tests set mode 2 and TearDown does not put it back, so each test has to start by resetting
    // it.
    g_drag_mode = 0;
    g_lines.clear();
    set_answer_source(answer_line);
    line_ = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    other_ = new_line(Point3d(5, 5, 0), Point3d(6, 6, 0));
    ASSERT_NE(line_, nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    // A test that gives its line to the database sets the pointer to null, which keeps the line
    // from being deleted here as well.
    if (line_) delete_runtime_object(line_);
    if (other_) delete_runtime_object(other_);
    set_answer_source(nullptr);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  LineFacade* line_ = nullptr;
  LineFacade* other_ = nullptr;
};

TEST_F(DragDriverTest, InputControlsMapOneToOneOntoTheRequestBits) {
  // Controls 0x020 and 0x800 share request bit 0x800, so setting either one reads back as both,
  // 0x820. The other controls have a bit of their own.
  struct Case {
    uint32_t control;
    uint32_t request_bit;
    uint32_t read_back;
  } cases[] = {
      {0x001, 0x0000002, 0x001}, {0x002, 0x0000004, 0x002}, {0x004, 0x0000020, 0x004},
      {0x008, 0x0000100, 0x008}, {0x010, 0x0000200, 0x010}, {0x020, 0x0000800, 0x820},
      {0x800, 0x0000800, 0x820}, {0x040, 0x0001000, 0x040}, {0x080, 0x0004000, 0x080},
      {0x100, 0x1000000, 0x100}, {0x200, 0x2000000, 0x200}, {0x400, 0x4000000, 0x400},
  };
  ScriptedDrag drag(line_);
  uint32_t all_controls = 0;
  uint32_t all_bits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(drag.setUserInputControls(c.control), c.control);
    // Exact equality also shows that the control of the previous pass was cleared, as the same
    // drag serves all cases.
    EXPECT_EQ(drag.impl()->request().flags, c.request_bit);
    EXPECT_EQ(drag.userInputControls(), c.read_back);
    all_controls |= c.control;
    all_bits |= c.request_bit;
  }
  drag.setUserInputControls(all_controls);
  EXPECT_EQ(drag.impl()->request().flags, all_bits);
  EXPECT_EQ(drag.userInputControls(), 0xFFFu);
  // Setting controls clears the ones not given and leaves the other request bits alone.
  drag.setKeywordList("Close");
  drag.setUserInputControls(0x002);
  // Control 0x002 is request bit 0x4, the empty-allowed bit. The keyword bit survives because it
  // belongs to no control, which is also why it does not show in userInputControls().
  EXPECT_EQ(drag.impl()->request().flags, kInputEmptyAllowed | kInputKeywords);
  EXPECT_EQ(drag.userInputControls(), 0x002u);
}

TEST_F(DragDriverTest, OptionValueIsKeptOnlyWhileItsBitIsSet) {
  ScriptedDrag drag(line_);
  // -1 stands for no option value, so 0 is a real value and the validity bit has to tell the two
  // apart.
  EXPECT_EQ(drag.optionValue(), -1);
  drag.setOptionValue(0);
  EXPECT_EQ(drag.optionValue(), 0);
  drag.setOptionValue(7);
  EXPECT_EQ(drag.optionValue(), 7);
  EXPECT_EQ(drag.impl()->request().flags, kInputCursorKindValid);
  drag.setOptionValue(-1);
  EXPECT_EQ(drag.optionValue(), -1);
  EXPECT_EQ(drag.impl()->request().flags, 0u);
}

TEST_F(DragDriverTest, KeywordListIsTheDriversOwnCopyAndAnAcquireClearsItsBit) {
  ScriptedDrag drag(line_);
  std::string list = "Close Undo";
  drag.setKeywordList(list.c_str());
  // Changing the caller's string afterwards shows that the driver does not point into it.
  list[0] = 'X';
  EXPECT_STREQ(drag.keywordList(), "Close Undo");
  EXPECT_EQ(drag.impl()->request().keywords, drag.keywordList());
  EXPECT_TRUE(drag.impl()->request().flags & kInputKeywords);
  g_lines = {"u"};
  Point3 p{9, 9, 9};
  // A single letter picks the keyword, and the result is its place in the list counted from 1:
  // Close is 1, Undo is 2.
  EXPECT_EQ(drag.acquirePoint(&p), 2);  // the keyword Undo
  // The acquire clears the whole request word but keeps the text, so a caller that wants keywords
  // again has to set the list again.
  EXPECT_EQ(drag.impl()->request().flags, 0u);
  EXPECT_STREQ(drag.keywordList(), "Close Undo");
  // Without its bit the keyword is no answer: the question is asked again and takes a point.
  g_lines = {"u", "3,4"};
  EXPECT_EQ(drag.acquirePoint(&p), 0);
  EXPECT_EQ(p.x, 3.0);
  EXPECT_EQ(p.y, 4.0);
  takeReports();
  // Null drops the copy and the request's pointer together, so the request is not left pointing at
  // released text.
  drag.setKeywordList(nullptr);
  EXPECT_EQ(drag.keywordList(), nullptr);
  EXPECT_EQ(drag.impl()->request().keywords, nullptr);
}

TEST_F(DragDriverTest, AcquireCallsGiveValuesAndPassCancelAndEmptyThrough) {
  ScriptedDrag drag(line_);
  double value = -1;
  g_lines = {"2.5"};
  EXPECT_EQ(drag.acquireDistance(&value), 0);
  EXPECT_DOUBLE_EQ(value, 2.5);
  g_lines = {"90"};
  EXPECT_EQ(drag.acquireAngle(&value), 0);
  // The angle is typed in degrees and given in radians.
  EXPECT_NEAR(value, 3.14159265358979 / 2, 1e-9);
  drag.setUserInputControls(kDragControlEmptyAllowed);
  g_lines = {""};
  Point3 p{7, 8, 9};
  EXPECT_EQ(drag.acquirePoint(&p), kInputEmpty);
  EXPECT_EQ(p.x, 7.0);  // left as the input routine left it
  EXPECT_EQ(drag.impl()->request().flags, 0u);
  g_lines = {};  // the end of input is a cancel
  EXPECT_EQ(drag.acquirePoint(&p), kInputCancelled);
  takeReports();
}

TEST_F(DragDriverTest, AnAcquiredPointIsGivenInWorldCoordinates) {
  // A normal frame upside down: its X and Z run against the world's.
  TransformMatrix mirror{};
  // The typed 3,4 becomes -3,4 in the world: X changes sign and Y does not.
  mirror.m[0][0] = -1;
  mirror.m[1][1] = 1;
  mirror.m[2][2] = -1;
  mirror.flags = kMatrixElementBits;
  g_normal_to_world = mirror;
  g_normal_to_world_valid = kMatrixValid;
  ScriptedDrag drag(line_);
  g_lines = {"3,4"};
  Point3 p{};
  EXPECT_EQ(drag.acquirePoint(&p), 0);
  EXPECT_EQ(p.x, -3.0);
  EXPECT_EQ(p.y, 4.0);
  // A keyword leaves the point as the input routine left it: not converted.
  drag.setKeywordList("Close");
  g_lines = {"c"};
  Point3 q{3, 4, 5};
  EXPECT_EQ(drag.acquirePoint(&q), 1);
  // Had the point been converted, X would be -3 and Z -5.
  EXPECT_EQ(q.x, 3.0);
  EXPECT_EQ(q.z, 5.0);
}

TEST_F(DragDriverTest, WithoutDragModeTheSamplerRunsOnceAndARefusedUpdateGivesNoValue) {
  struct Case {
    const char* what;
    // Only a 0 from the sampler reaches the update; a keyword or a cancel ends the drag with its
    // own code and no update. When the update refuses the value, the 0 becomes kInputText.
    std::vector<int> codes;
    std::vector<int> changes;
    int result;
    int updates;
  } cases[] = {
      {"a value taken by the update", {0}, {1}, 0, 1},
      {"a value the update refuses", {0}, {0}, kInputText, 1},
      {"a keyword", {3}, {1}, 3, 0},
      {"a cancel", {kInputCancelled}, {1}, kInputCancelled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDrag drag(line_);
    drag.codes = c.codes;
    drag.changes = c.changes;
    EXPECT_EQ(drag.drag(), c.result);
    EXPECT_EQ(drag.samples, 1);
    EXPECT_EQ(drag.updates, c.updates);
    EXPECT_EQ(active_drag_driver(1), nullptr);
    EXPECT_EQ(g_current_entity.object, nullptr);  // the entity is given back
  }
}

TEST_F(DragDriverTest, DraggingUpdatesOnEveryMotionUntilAnAnswer) {
  g_drag_mode = 2;
  ScriptedDrag drag(line_);
  // Traced: the first 0 updates, nothing new does not, the second 0 updates again and 4 ends the
  // drag, which makes four samples and two updates.
  drag.codes = {0, kDragNothingNew, 0, 4};
  drag.on_sample = [](ScriptedDrag* d) {
    // The sampler runs with a clear option word and the entity current.
    d->flags_seen = d->impl()->request().flags;
    EXPECT_EQ(active_drag_driver(1), d->impl());
  };
  // Sets a request bit before the drag, so that the 0 in flags_seen proves the word was cleared
  // before sampling.
  drag.setOptionValue(5);
  EXPECT_EQ(drag.drag(), 4);
  EXPECT_EQ(drag.samples, 4);
  EXPECT_EQ(drag.updates, 2);  // one preview per motion
  EXPECT_EQ(drag.flags_seen, 0u);
  EXPECT_EQ(g_drag_state, 0);
}

TEST_F(DragDriverTest, AnUnknownSamplerResultIsReportedAndTakenAsAMotion) {
  g_drag_mode = 2;
  ScriptedDrag drag(line_);
  // -7 is no known code: it is reported once and updates like a motion, then 2 ends the drag.
  drag.codes = {-7, 2};
  EXPECT_EQ(drag.drag(), 2);
  EXPECT_EQ(drag.updates, 1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DragDriverTest, ASamplerMayRunANestedDragButNotTwo) {
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    g_drag_mode = static_cast<int16_t>(mode);
    ScriptedDrag outer(line_);
    // Drags the other line, so the checks of the current entity can tell the inner drag from the
    // outer one.
    ScriptedDrag inner(other_);
    ScriptedDrag third(other_);
    outer.codes = {0, 6};
    inner.codes = {5};
    inner.inner = &third;
    outer.inner = &inner;
    outer.on_sample = [](ScriptedDrag* d) {
      // In mode 2 the outer sampler runs twice, and the nested drag must start only the first
      // time.
      if (d->samples != 1) return;
      d->inner_result = d->inner->drag();
      // Back in the outer drag: its entity is current again.
      EXPECT_EQ(g_current_entity.object, d->entity());
      EXPECT_EQ(active_drag_driver(1), d->impl());
      EXPECT_EQ(active_drag_driver(2), nullptr);
    };
    inner.on_sample = [](ScriptedDrag* d) {
      EXPECT_EQ(g_current_entity.object, d->entity());
      EXPECT_NE(active_drag_driver(1), nullptr);
      EXPECT_EQ(active_drag_driver(2), d->impl());
      // With both entries taken the third drag gives kInputCancelled and one report, without
      // calling its sampler.
      d->inner_result = d->inner->drag();  // a third drag is refused
    };
    const int result = outer.drag();
    EXPECT_EQ(outer.inner_result, 5);
    EXPECT_EQ(inner.inner_result, kInputCancelled);
    EXPECT_EQ(third.samples, 0);
    expectReports(ReportKind::Assertion, 1);
    // Without drag mode the outer sampler's first value ends the drag; with it, its keyword.
    EXPECT_EQ(result, mode == 0 ? 0 : 6);
    EXPECT_EQ(active_drag_driver(1), nullptr);
    EXPECT_EQ(g_current_entity.object, nullptr);
  }
}

TEST_F(DragDriverTest, TheDraggedEntityIsAppendedToTheCurrentSpace) {
  ScriptedDrag drag(line_);
  ObjectId id;
  ASSERT_EQ(drag.appendToCurrentSpace(&id), StatusOk);
  line_ = nullptr;  // the database has it now
  EXPECT_FALSE(id.isNull());
  DbObjectFacade* object = nullptr;
  // Opening by the returned id shows that the id leads to the line itself; the open is paired with
  // the close below.
  ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
  EXPECT_EQ(object->isA(), g_line_class_desc);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DragDriverTest, ThePromptIsTheDriversCopyAndShownAtOnce) {
  ScriptedDrag drag(line_);
  std::string prompt = "Place the symbol: ";
  drag.setPrompt(prompt.c_str());
  prompt[0] = 'X';
  EXPECT_STREQ(drag.prompt(), "Place the symbol: ");
  // No drag has run yet, so setPrompt itself must have passed the text on.
  EXPECT_STREQ(kept_prompt(), "Place the symbol: ");
  drag.setPrompt(nullptr);
  EXPECT_EQ(drag.prompt(), nullptr);
  EXPECT_NE(drag_driver_class(), nullptr);
  // Asking again gives the same class object, not a second one.
  EXPECT_EQ(drag_driver_class(), drag_driver_class());
}

}  // namespace
}  // namespace tracery

#include <deque>
#include <string>

#include "core/point_entry.h"
#include "core/value_tree.h"
#include "core/typed_input.h"
#include "foundation/input_services.h"
#include "selection/object_snap.h"
#include "selection/snap_fixture.h"

namespace tracery {
namespace {

std::deque<std::string> g_answers;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// Point prompts with the object snap installed: running modes, typed overrides and their
// refusals, on a drawing of two lines (0,0)-(10,0) and (0,5)-(10,5).
class SnapPointEntryTest : public testing::SnapTest {
 protected:
  void SetUp() override {
    SnapTest::SetUp();
    g_answers.clear();
    set_answer_source(queued_answer);
    install_point_entry();
    install_object_snap();
    line({0, 0, 0}, {10, 0, 0});
    line({0, 5, 0}, {10, 5, 0});
  }
  // The point given for the answers (the results of every question in *results).
  std::string ask(std::initializer_list<const char*> answers, uint32_t flags = 0, int* result = nullptr) {
    g_answers.assign(answers.begin(), answers.end());
    InputRequest r;
    r.flags = flags;
    Point3 p = {-99, -99, -99};
    const int got = get_point(&r, &p);
    if (result) *result = got;
    char b[80];
    std::snprintf(b, sizeof b, "%g,%g,%g", p.x, p.y, p.z);
    return b;
  }
};

TEST_F(SnapPointEntryTest, RunningModesSnapEveryPointAnswerUnlessTheRequestSaysNo) {
  EXPECT_EQ(ask({"9,1"}), "9,1,0");  // no running mode
  g_running_snap_mode = kOsnapEnd | kOsnapMid;
  EXPECT_EQ(ask({"9,1"}), "10,0,0");
  EXPECT_EQ(g_last_point.x, 10.0);  // the snapped point becomes the last point
  EXPECT_EQ(ask({"5.5,4"}), "5,5,0");
  // Far from everything the point stays as typed.
  EXPECT_EQ(ask({"30,30"}), "30,30,0");
  EXPECT_EQ(ask({"9,1"}, kInputIgnoreRunningSnap), "9,1,0");
  EXPECT_EQ(ask({"9,1"}, kInputNoObjectSnap), "9,1,0");
  // Quick alone asks for nothing.
  g_running_snap_mode = kOsnapQuick;
  EXPECT_EQ(ask({"9,1"}), "9,1,0");
}

TEST_F(SnapPointEntryTest, ATypedOverrideAppliesToTheNextAnswerOnly) {
  g_running_snap_mode = kOsnapEnd;
  EXPECT_EQ(ask({"mid", "9,1"}), "5,0,0");
  EXPECT_EQ(ask({"_mid", "9,4"}), "5,5,0");
  EXPECT_EQ(ask({"9,1"}), "10,0,0");  // the running mode again
  // "none" turns snapping off for the answer, running modes included.
  EXPECT_EQ(ask({"none", "9,1"}), "9,1,0");
}

TEST_F(SnapPointEntryTest, AnOverrideThatFindsNothingRefusesTheAnswer) {
  g_running_snap_mode = kOsnapEnd;
  // Centre on lines finds nothing: reported, and the next answer is taken without the override
  // (but with the running modes).
  EXPECT_EQ(ask({"cen", "9,1", "20,20"}), "20,20,0");
  EXPECT_NE(printed_.find("No snap point was found for center; the point is refused."), std::string::npos) << printed_;
  // A running mode that finds nothing keeps the point.
  printed_.clear();
  EXPECT_EQ(ask({"20,20"}), "20,20,0");
  EXPECT_EQ(printed_.find("No snap point"), std::string::npos) << printed_;
}

TEST_F(SnapPointEntryTest, AnIntersectionWithOneObjectAsksForASecondPick) {
  entities_.clear();
  line({0, 0, 0}, {4, 4, 0});
  line({0, 10, 0}, {3, 7, 0});
  EXPECT_EQ(ask({"int", "2,2.5", "1.5,8"}), "5,5,0");
  EXPECT_NE(printed_.find("Only one object was found for the intersection"), std::string::npos) << printed_;
  // Nothing on the second pick either: refused as any override that finds nothing.
  printed_.clear();
  EXPECT_EQ(ask({"int", "2,2.5", "30,30", "6,6"}), "6,6,0");
  EXPECT_NE(printed_.find("No snap point was found for intersection"), std::string::npos) << printed_;
}

TEST_F(SnapPointEntryTest, ASnappedPointKeepsItsHeightOnlyForThreeDimensionalRequests) {
  entities_.clear();
  line({0, 0, 3}, {10, 0, 3});
  EXPECT_EQ(ask({"end", "9,1"}, kInput3dPoint), "10,0,3");
  // A 2D request puts the point at the current elevation.
  EXPECT_EQ(ask({"end", "9,1"}), "10,0,0");
}

TEST_F(SnapPointEntryTest, TextThatIsNoSnapKeywordIsRefusedAsBefore) {
  int result = 0;
  EXPECT_EQ(ask({"en", "1,1"}, 0, &result), "1,1,0");
  EXPECT_EQ(result, kInputValue);
}

TEST_F(SnapPointEntryTest, ASnappedPointsValueTreeNamesItsObjectAndKindOfPoint) {
  entities_[0].handle[7] = 0x2A;
  entities_[1].handle[6] = 0x01;
  entities_[1].handle[7] = 0x07;
  const struct {
    std::initializer_list<const char*> answers;
    const char* point;
    int kind;       // of the tree
    int code;       // of its key point
    int64_t reference;
  } cases[] = {
      {{"end", "9,1"}, "10,0,0", kTreeCandidates, 4, 0x2A},
      {{"mid", "5.5,4"}, "5,5,0", kTreeCandidates, 1, 0x107},
      {{"nea", "4,0.3"}, "4,0,0", kTreeCandidates, 8, 0x2A},
      {{"3,3"}, "3,3,0", kTreePoint, 0, 0},  // nothing snapped: a constant
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ask(c.answers), c.point) << *c.answers.begin();
    // A 2D point is a filter: x and y from the answer, z from the elevation.
    const ValueTree* t = g_last_point_tree;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->kind, kTreeFilter) << c.point;
    const ValueTree* xy = nullptr;
    for (int slot = 0; slot < 3; ++slot)
      if (t->mask[slot] == (kMaskX | kMaskY)) xy = t->operand[slot];
    ASSERT_NE(xy, nullptr) << c.point;
    EXPECT_EQ(xy->kind, c.kind) << c.point;
    EXPECT_EQ(xy->candidate_kind, c.code) << c.point;
    EXPECT_EQ(xy->candidate_reference, c.reference) << c.point;
    EXPECT_EQ(xy->value.x, g_last_point.x) << c.point;
    EXPECT_EQ(xy->value.y, g_last_point.y) << c.point;
  }
}

TEST_F(SnapPointEntryTest, AThreeDimensionalSnappedPointIsTheCandidateItself) {
  entities_[0].handle[7] = 0x2A;
  EXPECT_EQ(ask({"end", "9,1"}, kInput3dPoint), "10,0,0");
  ASSERT_NE(g_last_point_tree, nullptr);
  EXPECT_EQ(g_last_point_tree->kind, kTreeCandidates);
  EXPECT_EQ(g_last_point_tree->candidate_reference, 0x2A);
}

TEST_F(SnapPointEntryTest, TheNearestPointOfALinePickedPastItsEndIsTheEnd) {
  // The aperture reaches a little past each end; the line is not extended there.
  const struct {
    const char* pick;
    const char* point;
  } cases[] = {
      {"10.8,0.3", "10,0,0"},
      {"-0.8,0.2", "0,0,0"},
      {"9.5,0.3", "9.5,0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask({"nea", c.pick}), c.point) << c.pick << printed_;
}

}  // namespace
}  // namespace tracery

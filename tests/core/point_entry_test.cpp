/*
 * Drives point entry with scripted answers and compares the world point, result bits, messages,
 * last point and value trees with values worked out by hand. The fixture installs readers that
 * take lines from the front of g_answers, while prompts and refusals gather in g_printed. A
 * refused answer makes the request read the next one, and an empty queue reads as a cancel, so a
 * case that expects a refusal queues a good answer behind the bad one. Accepted points normally
 * become g_last_point, so loops set it again before each request. The value tree tests at the end
 * need no fixture or queue.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/value_tree.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Shared by both readers below, so an answer left over from one request is the first one the next
// request gets.
std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
void capture_output(const char* text) { g_printed += text; }
// Answers as given, "\n" being a pick; the end of the answers is a cancel.
int verbatim_reader(InputRequest*) {
  // The terminator tells a cancel from an empty line: both leave an empty buffer and return 0, but
  // an empty line ends with kTerminatorEnter and also sets g_input_pending.
  if (g_answers.empty()) {
    g_input_buffer[0] = '\0';
    g_input_terminator = kTerminatorCancel;
    return 0;
  }
  copy_text_bounded(g_input_buffer, g_answers.front().c_str(), kInputBufferSize - 1);
  g_answers.pop_front();
  g_input_pending = 1;
  g_input_terminator = kTerminatorEnter;
  return static_cast<int>(std::strlen(g_input_buffer));
}

// Point entry in a user frame turned a quarter turn (its X axis along world Y) with its origin at
// world 10,0; the last point is 1,1.
class PointEntryTest : public TraceryTest {
 protected:
  // The queue and the captured text are globals that outlive a test, so both are cleared before
  // the readers and the sink are installed.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
    set_request_line_reader(verbatim_reader);
    install_point_entry();
    // With these axes user u,v lies at world 10 - v, u: user 2,3 is world 7,2. A relative answer
    // uses the axes without the origin, so the offset 3,4 is world -4,3.
    g_current_coordsys->origin = {10.0, 0.0, 0.0};
    g_current_coordsys->x_axis = {0.0, 1.0, 0.0};
    g_current_coordsys->y_axis = {-1.0, 0.0, 0.0};
    // The matrices are derived from the origin and axes, so they are updated after all three have
    // been set.
    update_coordinate_system_matrices();
    g_last_point = {1.0, 1.0, 0.0};
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Asks for a point with the answers; the result code.
  int ask(std::initializer_list<const char*> answers, uint32_t flags, Point3* p, ValueTree** tree = nullptr) {
    // Answers are appended, not replaced. Whatever an earlier request did not read would be taken
    // before these.
    for (const char* a : answers) g_answers.emplace_back(a);
    InputRequest r{};
    // This flag goes with ext_flags, so the request to keep the value tree is set together with
    // it.
    r.flags = flags | kInputExtFlagsValid;
    r.ext_flags = kInputExtKeepValueTree;
    const int rc = get_point(&r, p);
    // The kept tree belongs to whoever asked. It is handed over when the caller passes a place for
    // it, and the caller must then free it; otherwise it is freed here.
    if (tree) *tree = r.value_tree;
    else free_value_tree(r.value_tree);
    return rc;
  }
  static void expectNear(const Point3& p, double x, double y, double z, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
    EXPECT_NEAR(p.z, z, 1e-9) << what;
  }
};

// Each row gives the typed text and the world point it must yield from the last point 1,1. For
// "@5<45" the user offset is h,h with h = 5 * sqrt(0.5), which turns into world -h,h and so lands
// on 1 - h, 1 + h. A leading * bypasses the user frame, so "*10<90" runs along world Y instead of
// user Y.
TEST_F(PointEntryTest, TypedFormsInARotatedFrame) {
  const double h = 5.0 * std::sqrt(0.5);
  struct Case {
    const char* answer;
    uint32_t flags;
    double x, y, z;
    uint16_t bits;
  } cases[] = {
      {"@3,4", 0, -3.0, 4.0, 0.0, kInputResultRelative},      // user 3,4 is world -4,3
      {"2,3", 0, 7.0, 2.0, 0.0, 0},                           // from the user origin 10,0
      {"10<90", 0, 0.0, 0.0, 0.0, 0},                         // along the user Y axis (world -X)
      {"@5<45", 0, 1.0 - h, 1.0 + h, 0.0, kInputResultRelative},
      {"*10<90", kInput3dPoint, 0.0, 10.0, 0.0, 0},           // world Y
      {"*2,3", kInput3dPoint, 2.0, 3.0, 0.0, 0},
      {"2,3,4", kInput3dPoint, 7.0, 2.0, 4.0, kInputResultTypedZ},
      {"@", 0, 1.0, 1.0, 0.0, kInputResultRelative},
      {"@0,0,2", kInput3dPoint, 1.0, 1.0, 2.0, kInputResultRelative | kInputResultTypedZ},
      {"2<0<90", kInput3dPoint, 10.0, 0.0, 2.0, kInputResultTypedZ},  // straight up the normal
      {"@2<90,3", kInput3dPoint, -1.0, 1.0, 3.0, kInputResultRelative | kInputResultTypedZ},
  };
  for (const Case& c : cases) {
    // The previous answer has just become the last point. Without this reset the rows starting
    // with @ would build on the row before them.
    g_last_point = {1.0, 1.0, 0.0};
    Point3 p{};
    InputRequest r{};
    r.flags = c.flags;
    g_answers.emplace_back(c.answer);
    ASSERT_EQ(get_point(&r, &p), kInputValue) << c.answer << g_printed;
    expectNear(p, c.x, c.y, c.z, c.answer);
    EXPECT_EQ(r.result_bits, c.bits) << c.answer;
    expectNear(g_last_point, c.x, c.y, c.z, std::string("last point of ") + c.answer);
    ASSERT_NE(g_last_point_tree, nullptr);
    // Evaluating first makes the tree compute its value from its operands again, so the comparison
    // tests how the point was built and not just a stored result.
    evaluate_value_tree(g_last_point_tree);
    expectNear(g_last_point_tree->value, c.x, c.y, c.z, std::string("tree of ") + c.answer);
  }
}

// A request that keeps the answer's tree gets its own copy; without it the answer's tree becomes
// the last point's, and a relative answer builds on that.
TEST_F(PointEntryTest, TheRequestsTreeAndTheLastPointsTreeStandApart) {
  Point3 p{};
  ValueTree* kept = nullptr;
  ASSERT_EQ(ask({"2,3"}, 0, &p, &kept), kInputValue);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(g_last_point_tree, nullptr);
  EXPECT_NE(kept, g_last_point_tree);
  // Freed before the last point's tree is evaluated, so that evaluation would fail or misread if
  // the two trees shared nodes.
  free_value_tree(kept);
  evaluate_value_tree(g_last_point_tree);
  expectNear(g_last_point_tree->value, 7.0, 2.0, 0.0, "last point's tree after a kept answer");

  InputRequest r{};
  g_answers.emplace_back("@3,4");  // user 3,4 is world -4,3
  ASSERT_EQ(get_point(&r, &p), kInputValue);
  EXPECT_EQ(r.value_tree, nullptr);
  // The last point is 7,2 from the first answer, and adding the world offset -4,3 gives 3,5.
  expectNear(p, 3.0, 5.0, 0.0, "@3,4 from 7,2");
  ASSERT_NE(g_last_point_tree, nullptr);
  evaluate_value_tree(g_last_point_tree);
  expectNear(g_last_point_tree->value, 3.0, 5.0, 0.0, "last point's tree after a relative answer");
}

// Every bad answer is followed by "2,3". Reaching world 7,2 therefore proves that the bad one was
// refused and the request went on to read again instead of returning.
TEST_F(PointEntryTest, RefusedAnswersAreReportedAndAskedAgain) {
  struct Case {
    const char* bad;
    uint32_t flags;
    const char* message;  // empty: the standard text
  } cases[] = {
      {"1,2,3", 0, ""},                               // a z needs a 3D request
      {"*3,4", 0, ""},                                // world entry needs a 3D request
      {"1,2,3,4", kInput3dPoint, ""},                 // four coordinates, in 3D and in 2D
      {"1,2,3,4", 0, ""},
      {"3,x", 0, ""},
      {"5<", 0, ""},
      {".z", 0, "A Z filter needs a 3D point."},
      {".x", kInputNoFilters, "Point filters are not allowed here."},
      {"5", 0, ""},                                   // no cursor: no direct distance
  };
  for (const Case& c : cases) {
    // Cleared for each row, because the same standard message from an earlier row would otherwise
    // satisfy the search.
    g_printed.clear();
    Point3 p{};
    ASSERT_EQ(ask({c.bad, "2,3"}, c.flags, &p), kInputValue) << c.bad;
    expectNear(p, 7.0, 2.0, 0.0, c.bad);
    EXPECT_NE(g_printed.find(*c.message ? c.message : "Invalid input."), std::string::npos) << c.bad << ": "
                                                                                         << g_printed;
  }
}

TEST_F(PointEntryTest, FilterTakesXFromAPickAndYFromATypedPair) {
  g_picked_point = {8.0, 9.0, 0.0};
  Point3 p{};
  ValueTree* tree = nullptr;
  // The .x filter takes x from the pick at 8,9, then the request asks for the rest and takes y
  // from the typed pair. The result 8,5 shows that the filter works on world coordinates: in user
  // ones the pick is 9,2, and user 9,5 would be world 5,9.
  ASSERT_EQ(ask({".x", "\n", "5,5"}, 0, &p, &tree), kInputValue) << g_printed;
  expectNear(p, 8.0, 5.0, 0.0, "filtered");  // user 5,5 is world 5,5
  EXPECT_NE(g_printed.find("Need Y"), std::string::npos) << g_printed;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->kind, kTreeFilter);
  evaluate_value_tree(tree);
  EXPECT_NEAR(tree->value.x, 8.0, 1e-9);
  EXPECT_NEAR(tree->value.y, 5.0, 1e-9);
  free_value_tree(tree);
}

// After .xy only z is open, so the plain 7 is taken as that coordinate and not as a distance or an
// invalid point. It counts as a typed z in the result bits.
TEST_F(PointEntryTest, OneMissingCoordinateTakesALoneNumber) {
  g_picked_point = {3.0, 4.0, 0.0};
  Point3 p{};
  InputRequest r{};
  r.flags = kInput3dPoint;
  g_answers = {".xy", "\n", "7"};
  ASSERT_EQ(get_point(&r, &p), kInputValue) << g_printed;
  expectNear(p, 3.0, 4.0, 7.0, "z typed alone");
  EXPECT_TRUE(r.result_bits & kInputResultTypedZ);
}

TEST_F(PointEntryTest, BasePointThenOffset) {
  Point3 p{};
  // The offset counts from the base just given and not from the last point, which would have led
  // to 1,3 instead of 8,4.
  ASSERT_EQ(ask({"From", "2,2", "@2,0"}, 0, &p), kInputValue) << g_printed;
  // Base user 2,2 is world 8,2; the user offset 2,0 is world 0,2.
  expectNear(p, 8.0, 4.0, 0.0, "from base");
  EXPECT_NE(g_printed.find("Base point: "), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("Offset: "), std::string::npos) << g_printed;
  // The finished point becomes the last point, not the base at 8,2.
  expectNear(g_last_point, 8.0, 4.0, 0.0, "last point");
}

TEST_F(PointEntryTest, LoneNumberIsADistanceTowardsTheCursorUnlessDirectDistanceIsOff) {
  // The cursor lies straight up world Y from the last point 1,1, so a distance of 5 ends at 1,6.
  g_cursor_point = {1.0, 11.0, 0.0};
  g_cursor_point_valid = 1;
  Point3 p{};
  ASSERT_EQ(ask({"5"}, 0, &p), kInputValue) << g_printed;
  expectNear(p, 1.0, 6.0, 0.0, "direct distance");

  // The first request moved the last point to 1,6, so it is put back. The cursor stays valid,
  // which leaves the request's flag as the reason why "5" is now passed over for "2,3".
  g_last_point = {1.0, 1.0, 0.0};
  g_answers = {"5", "2,3"};
  InputRequest r{};
  r.flags = kInputExtFlagsValid;
  r.ext_flags = kInputExtNoDirectDistance;
  ASSERT_EQ(get_point(&r, &p), kInputValue);
  expectNear(p, 7.0, 2.0, 0.0, "direct distance off");
}

TEST_F(PointEntryTest, KeepLastPointLeavesTheLastPointAndEmptyAndCancelPassThrough) {
  Point3 p{};
  ASSERT_EQ(ask({"2,3"}, kInputKeepLastPoint, &p), kInputValue);
  expectNear(g_last_point, 1.0, 1.0, 0.0, "kept");
  // An empty line and an exhausted queue give different result codes, although both leave the
  // input buffer empty.
  EXPECT_EQ(ask({""}, kInputEmptyAllowed, &p), kInputEmpty);
  EXPECT_EQ(ask({}, 0, &p), kInputCancelled);
}

TEST_F(PointEntryTest, PointsWithoutATypedZTakeTheCurrentElevation) {
  g_current_coordsys->elevation = 2.5;
  struct Case {
    const char* answer;
    uint32_t flags;
    double z;
  } cases[] = {
      {"2,3", 0, 2.5},
      {"2,3", kInput3dPoint, 2.5},
      {"2,3,4", kInput3dPoint, 4.0},
      {"10<90", 0, 2.5},
      {"@1,0", 0, 2.5},               // a 2D point lies at the elevation wherever the last point is
      {"@1,0", kInput3dPoint, 0.5},   // a 3D one keeps the last point's height
      {"*2,3", kInput3dPoint, 0.0},   // world coordinates without z lie in the world plane
  };
  for (const Case& c : cases) {
    // The height 0.5 differs from the elevation 2.5 and from the world plane at 0, so the
    // resulting z tells which of the three was used.
    g_last_point = {1.0, 1.0, 0.5};
    Point3 p{};
    ASSERT_EQ(ask({c.answer}, c.flags, &p), kInputValue) << c.answer << g_printed;
    EXPECT_NEAR(p.z, c.z, 1e-12) << c.answer << (c.flags ? " 3D" : " 2D");
    EXPECT_NEAR(g_last_point.z, c.z, 1e-12) << c.answer;
  }
}

// Tiled mode 1 puts the model space limits and check in force, and 0 those of the sheet. The
// margin separates the second and third rows: 12.00002 is 20 millionths beyond the edge and
// passes, 12.0001 is 100 millionths beyond and is refused.
TEST_F(PointEntryTest, PointsOutsideTheLimitsOfTheCurrentSpaceAreRefusedWhileTheirCheckIsOn) {
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = 12.0;
  g_model_space.limits_max[1] = 9.0;
  g_sheet_space.limits_min[0] = g_sheet_space.limits_min[1] = 0.0;
  g_sheet_space.limits_max[0] = g_sheet_space.limits_max[1] = 100.0;
  // The margin is 21 millionths here (a millionth of width plus height).
  struct Case {
    const char* answer;
    int16_t tiled, model_check, sheet_check;
    uint32_t flags;
    bool refused;
  } cases[] = {
      {"*12,9", 1, 1, 0, 0, false},
      {"*12.00002,-0.00002", 1, 1, 0, 0, false},  // within the margin
      {"*12.0001,9", 1, 1, 0, 0, true},
      {"*6,9.01", 1, 1, 0, 0, true},
      {"*-1,4", 1, 1, 0, 0, true},
      {"*6,9.01", 1, 1, 0, kInputNoLimitsCheck, false},
      {"*50,50", 1, 0, 1, 0, false},   // model space current: the sheet's check does not apply
      {"*50,50", 0, 1, 0, 0, false},   // sheet space current, its check off
      {"*50,50", 0, 0, 1, 0, false},   // inside the sheet's limits
      {"*101,50", 0, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    g_tiled_mode = c.tiled;
    g_model_limits_check = c.model_check;
    g_sheet_limits_check = c.sheet_check;
    g_printed.clear();
    // An accepted first answer leaves "*1,1" unread, and the next row would take it as its own
    // answer.
    g_answers.clear();
    Point3 p{};
    ASSERT_EQ(ask({c.answer, "*1,1"}, kInput3dPoint | c.flags, &p), kInputValue) << c.answer;
    // World 1,1 is the fallback answer and no row's own point, so arriving there means the first
    // answer was refused.
    EXPECT_EQ(p.x == 1.0 && p.y == 1.0, c.refused) << c.answer << " " << p.x << "," << p.y;
    EXPECT_EQ(g_printed.find("outside the limits") != std::string::npos, c.refused) << c.answer << g_printed;
    // The test itself, on the point in the normal frame: the request's exemption is no part of it.
    double x = 0.0, y = 0.0;
    // The + 1 skips the leading *, leaving two plain world coordinates to read.
    ASSERT_EQ(std::sscanf(c.answer + 1, "%lf,%lf", &x, &y), 2);
    Point3 normal{};
    world_to_normal_point({x, y, 0.0}, normal);
    // The || binds tighter than the ?:, so 0 is expected for a refused row and also for the exempt
    // one, whose point 6,9.01 is outside even though the request accepted it.
    EXPECT_EQ(check_point_limits(normal), c.refused || (c.flags & kInputNoLimitsCheck) ? 0 : 1) << c.answer;
  }
}

TEST_F(PointEntryTest, FromTheBaseAPointWithoutZMayTakeTheBasesHeight) {
  g_current_coordsys->elevation = 2.5;
  const struct {
    const char* answer;
    uint32_t flags;
    double z;
  } cases[] = {
      {"2,3", kInputElevationFromLast, 4.0},
      {"2,3", kInputElevationFromLast | kInput3dPoint, 4.0},
      {"2,3,1", kInputElevationFromLast | kInput3dPoint, 1.0},  // a typed z stays
      {"2,3", 0, 2.5},
  };
  for (const auto& c : cases) {
    // The last point's height 4 differs from the elevation 2.5, so z shows which one was used. The
    // elevation is set once before the loop, and the final row relies on it still being 2.5.
    g_last_point = {1.0, 1.0, 4.0};
    g_answers = {c.answer};
    InputRequest r{};
    r.flags = c.flags;
    Point3 p{};
    ASSERT_EQ(get_point_from_base(&r, &p), kInputValue) << c.answer;
    EXPECT_NEAR(p.z, c.z, 1e-12) << c.answer << " " << c.flags;
    EXPECT_EQ(g_current_coordsys->elevation, 2.5) << "restored after " << c.answer;
  }
}

// The requests build on each other through the last point: 7,2 first, then 7,2,4 by "@0,0,4", then
// 7,3 by "@1,0". Changing one answer shifts the expected values after it.
TEST_F(PointEntryTest, PointsInSeparateCoordinatesAreCopiedInAndOut) {
  double x = -1.0, y = -2.0, z = -3.0;
  InputRequest r{};
  g_answers = {"2,3"};
  ASSERT_EQ(get_point_xyz(&r, &x, &y, nullptr), kInputValue);  // 2D: no z needed
  EXPECT_NEAR(x, 7.0, 1e-9);
  EXPECT_NEAR(y, 2.0, 1e-9);
  r = InputRequest{};
  r.flags = kInput3dPoint;
  g_answers = {"@0,0,4"};
  ASSERT_EQ(get_point_xyz(&r, &x, &y, &z), kInputValue);
  EXPECT_NEAR(z, 4.0, 1e-9);
  // From the base: the same point reader with the rubber band; a cancel leaves the values.
  r = InputRequest{};
  r.flags = kInput3dPoint;
  g_answers = {};
  // The empty queue cancels the request, and x and z must still hold what the two earlier calls
  // stored.
  ASSERT_EQ(get_point_from_base_xyz(&r, &x, &y, &z), kInputCancelled);
  EXPECT_NEAR(x, 7.0, 1e-9);
  EXPECT_NEAR(z, 4.0, 1e-9);
  r = InputRequest{};
  g_answers = {"@1,0"};
  ASSERT_EQ(get_point_from_base_xyz(&r, &x, &y, nullptr), kInputValue);
  EXPECT_NEAR(x, 7.0, 1e-9);  // user 1,0 is world 0,1
  EXPECT_NEAR(y, 3.0, 1e-9);
  EXPECT_TRUE(r.flags & kInputBasePointShown);
}

TEST(ValueTreeTest, OperatorsCheckTheirOperandsAndDivisors) {
  ValueTree* sum = value_tree_operator(kTreeSum, value_tree_point({1, 2, 3}), value_tree_point({4, 5, 6}));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->value.x, 5.0);
  EXPECT_EQ(sum->value.z, 9.0);
  ValueTree* copy = copy_value_tree(sum);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->operand[0], sum->operand[0]);  // a deep copy
  // Changing the copy's first operand gives 10 + 4 = 14 once it is evaluated again, while the
  // original sum stays at 5.
  copy->operand[0]->value.x = 10.0;
  evaluate_value_tree(copy);
  EXPECT_EQ(copy->value.x, 14.0);
  EXPECT_EQ(sum->value.x, 5.0);
  free_value_tree(copy);
  free_value_tree(sum);

  // A zero divisor yields no node at all, so callers must expect null from the operator.
  EXPECT_EQ(value_tree_operator(kTreeDivided, value_tree_point({1, 1, 1}), value_tree_real(0.0)), nullptr);
  ValueTree* half = value_tree_operator(kTreeDivided, value_tree_point({1, 1, 1}), value_tree_real(2.0));
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->value.y, 0.5);
  free_value_tree(half);
  ValueTree* angle = value_tree_operator(kTreeAngle, value_tree_point({0, 0, 0}), value_tree_point({0, -1, 0}));
  ASSERT_NE(angle, nullptr);
  // The direction from 0,0 to 0,-1 is reported as three quarters of a turn and not as minus a
  // quarter.
  EXPECT_NEAR(angle->value.x, 1.5 * kPi, 1e-12);
  free_value_tree(angle);
  ValueTree* unit = value_tree_operator(kTreeUnit, value_tree_point({0, 0, 0}), nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->value.x, 1.0);  // a zero vector gives the x axis
  free_value_tree(unit);
  EXPECT_EQ(copy_value_tree(nullptr), nullptr);
}

// The last rows cover combined bits: 1 and 2 together give 8 and neither one's own code, while
// 0x40000000 beside 128 leaves the code for 128 unchanged.
TEST(ValueTreeTest, KeyPointKindCodes) {
  const struct {
    uint32_t mode;
    int code;
  } cases[] = {{1, 4}, {2, 1}, {16, 1}, {32, 64}, {64, 64}, {128, 2}, {0x4000, 16}, {0x20000, 16},
               {0x40000000u | 128, 2}, {256, 8}, {3, 8}};
  for (const auto& c : cases) EXPECT_EQ(key_point_kind_code(c.mode), c.code) << c.mode;
}

}  // namespace
}  // namespace tracery

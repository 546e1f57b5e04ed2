#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "model/undo/undo_journal.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_printed;
// The segments appended so far, in world coordinates, and how often an entity was drawn.
struct Segment {
  int16_t type;
  Point3 a, b;
};
std::vector<Segment> g_appended;
int g_drawn = 0;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
void capture_output(const char* text) { g_printed += text; }
int capture_append() {
  g_appended.push_back({g_current_entity.type, g_entity_point1, g_entity_point2});
  return 0;
}
void count_draw() { ++g_drawn; }
int erase_captured(int16_t type) {
  if (g_appended.empty() || g_appended.back().type != type) return -1;
  g_appended.pop_back();
  return 0;
}

class LineCommandTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    g_appended.clear();
    g_drawn = 0;
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
    install_point_entry();
    g_new_entity_hooks.append = capture_append;
    g_new_entity_hooks.draw = count_draw;
    g_new_entity_hooks.erase_last = erase_captured;
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Between the cases of a table: no answers, segments or continuation left.
  static void fresh() {
    g_answers.clear();
    g_printed.clear();
    g_appended.clear();
    g_drawn = 0;
    g_line_continuation = LineContinuation{};
    g_last_point = {0.0, 0.0, 0.0};
  }
  void runLine(std::initializer_list<const char*> answers) {
    for (const char* a : answers) g_answers.emplace_back(a);
    create_entity_of_current_type_here(kCoreLine);
  }
  static std::string segments() {
    std::string text;
    char part[120];
    for (const Segment& s : g_appended) {
      std::snprintf(part, sizeof part, "%d:%g,%g,%g-%g,%g,%g ", s.type, s.a.x, s.a.y, s.a.z, s.b.x, s.b.y, s.b.z);
      text += part;
    }
    return text;
  }
};

TEST_F(LineCommandTest, RunsOfSegmentsWithCloseAndUndo) {
  struct Case {
    std::vector<const char*> answers;
    const char* segments;
    const char* message;
  } cases[] = {
      {{"0,0", "3,0", "3,3", ""}, "1:0,0,0-3,0,0 1:3,0,0-3,3,0 ", nullptr},
      {{"0,0", "3,0", "3,3", "C"}, "1:0,0,0-3,0,0 1:3,0,0-3,3,0 1:3,3,0-0,0,0 ", nullptr},
      {{"0,0", "3,0", "C", ""}, "1:0,0,0-3,0,0 ", "Close needs at least two segments."},
      {{"0,0", "3,0", "3,3", "U", "@0,-1", ""}, "1:0,0,0-3,0,0 1:3,0,0-3,-1,0 ", nullptr},
      {{"0,0", "U", "2,0", ""}, "1:0,0,0-2,0,0 ", "There is no segment to undo."},
      {{"0,0", "3,0", "U", "U", "0,1", "C", "1,1", "C"}, "1:0,0,0-0,1,0 1:0,1,0-1,1,0 1:1,1,0-0,0,0 ",
       "There is no segment to undo."},
      {{"1,2,3", "@1,0"}, "1:1,2,3-2,2,3 ", nullptr},  // cancelled by the end of input
  };
  for (const Case& c : cases) {
    fresh();
    for (const char* a : c.answers) g_answers.emplace_back(a);
    create_entity_of_current_type_here(kCoreLine);
    std::string all;
    for (const char* a : c.answers) all += std::string(a) + "|";
    EXPECT_EQ(segments(), c.segments) << all << "\n" << g_printed;
    EXPECT_GE(g_drawn, static_cast<int>(g_appended.size())) << all;  // undone segments were drawn too
    if (c.message) {
      EXPECT_NE(g_printed.find(c.message), std::string::npos) << all << "\n" << g_printed;
    }
  }
}

TEST_F(LineCommandTest, EmptyFirstAnswerContinuesFromTheLastLine) {
  runLine({"", "0,0", "4,0", ""});
  EXPECT_NE(g_printed.find("There is no line or arc to continue from."), std::string::npos) << g_printed;
  EXPECT_EQ(g_line_continuation.type, kCoreLine);
  EXPECT_EQ(g_line_continuation.direction.x, 1.0);
  g_appended.clear();
  runLine({"", "@0,2", ""});
  EXPECT_EQ(segments(), "1:4,0,0-4,2,0 ") << g_printed;
  EXPECT_EQ(g_line_continuation.direction.y, 1.0);
}

TEST_F(LineCommandTest, EmptyFirstAnswerAfterAnArcStartsTangent) {
  g_line_continuation.type = kCoreArc;
  g_line_continuation.point = {1.0, 0.0, 0.0};
  g_line_continuation.direction = {0.0, 1.0, 0.0};
  runLine({"", "3", "@1,0", ""});
  EXPECT_NE(g_printed.find("Length of line: "), std::string::npos) << g_printed;
  EXPECT_EQ(segments(), "1:1,0,0-1,3,0 1:1,3,0-2,3,0 ") << g_printed;
}

// The continuation a line run leaves goes back with its undo: the next run continues from what
// was there before; a run that made nothing records nothing and changes nothing.
TEST_F(LineCommandTest, TheContinuationOfALineRunGoesBackWithUndo) {
  set_undo_journal_recording(1);
  g_line_continuation.type = kCoreArc;
  g_line_continuation.point = {1.0, 0.0, 0.0};
  g_line_continuation.direction = {0.0, 1.0, 0.0};
  const int64_t before = undo_journal_end();
  runLine({"5,5", "5,9", ""});
  ASSERT_EQ(segments(), "1:5,5,0-5,9,0 ") << g_printed;
  EXPECT_EQ(g_line_continuation.type, kCoreLine);
  EXPECT_EQ(g_line_continuation.point.y, 9.0);
  EXPECT_GT(undo_journal_end(), before);
  ASSERT_EQ(undo_journal_walk_back(before, nullptr), 0);
  EXPECT_EQ(g_line_continuation.type, kCoreArc);
  EXPECT_EQ(g_line_continuation.point.x, 1.0);
  EXPECT_EQ(g_line_continuation.point.y, 0.0);
  EXPECT_EQ(g_line_continuation.direction.y, 1.0);
  // A run cancelled before its first segment leaves the journal and the continuation alone.
  const int64_t after = undo_journal_end();
  runLine({"2,2"});
  EXPECT_EQ(undo_journal_end(), after);
  EXPECT_EQ(g_line_continuation.type, kCoreArc);
}

// Types whose entities are not built yet answer as unbuilt commands do, and append nothing; a
// line is still drawn.

TEST_F(LineCommandTest, OtherTypesAnswerThatTheirCommandIsNotAvailable) {
  ASSERT_EQ(load_command_names(), 0);
  const struct {
    int type;
    const char* printed;
  } cases[] = {{5, " is not available yet.\n"}, {6, " is not available yet.\n"}};
  for (const auto& c : cases) {
    g_printed.clear();
    create_entity_of_current_type_here(c.type);
    EXPECT_NE(g_printed.find(c.printed), std::string::npos) << g_printed;
    EXPECT_EQ(g_printed.find("type"), std::string::npos) << g_printed;
    EXPECT_TRUE(g_appended.empty());
  }
  runLine({"0,0", "1,0", ""});
  EXPECT_EQ(segments(), "1:0,0,0-1,0,0 ") << g_printed;
}

std::string g_keys;
size_t g_key_at = 0;
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }

TEST_F(LineCommandTest, PointsPickedWithThePointerThroughTheLineReader) {
  // One 100 x 100 view with one drawing unit per pixel; picks come before the typed keys.
  ViewportRecord view{};
  view.pixel_box[2] = 99;
  view.pixel_box[3] = 99;
  append_view(&view);
  set_answer_source(read_input_line);
  g_keys = "@5,0\n\n";
  g_key_at = 0;
  set_key_source(next_key);
  post_pick_event(kDeviceMouse, 10, 20, 0);
  post_pick_event(kDeviceMouse, 30, 40, 0);
  create_entity_of_current_type_here(kCoreLine);
  EXPECT_EQ(segments(), "1:10,20,0-30,40,0 1:30,40,0-35,40,0 ") << g_printed;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The faces the 3D face command commits: the four corners and the invisible-edge bits.
std::string g_faces;
int capture_face() {
  const EntityRecord& e = g_current_entity;
  char text[200];
  std::snprintf(text, sizeof text, "%d:%g,%g %g,%g %g,%g %g,%g e%d ", e.type, e.point1.x, e.point1.y, e.point2.x,
                e.point2.y, e.point3.x, e.point3.y, e.point4.x, e.point4.y, e.fit_type);
  g_faces += text;
  return 0;
}
std::string g_bands;
void log_band(const Point3* base) {
  if (!base) {
    g_bands += "- ";
    return;
  }
  char text[40];
  std::snprintf(text, sizeof text, "+%g,%g ", base->x, base->y);
  g_bands += text;
}

TEST_F(LineCommandTest, FacesTakeTheirInvisibleEdgesFromTheKeywordBeforeEachCorner) {
  g_new_entity_hooks.append = capture_face;
  const struct {
    std::vector<const char*> answers;
    const char* faces;
  } cases[] = {
      {{"0,0", "4,0", "4,4", "0,4", ""}, "22:0,0 4,0 4,4 0,4 e0 "},
      // Invisible before the first and third corners: the edges from them.
      {{"I", "0,0", "4,0", "I", "4,4", "0,4", ""}, "22:0,0 4,0 4,4 0,4 e5 "},
      {{"0,0", "I", "4,0", "4,4", "I", "0,4", ""}, "22:0,0 4,0 4,4 0,4 e10 "},
      // An empty fourth corner makes a triangle whose last edge shows as its third does.
      {{"0,0", "4,0", "I", "4,4", "", ""}, "22:0,0 4,0 4,4 4,4 e12 "},
      {{"0,0", "4,0", "4,4", "", ""}, "22:0,0 4,0 4,4 4,4 e0 "},
      // The next face starts on the last two corners, its first edge as the one it shares.
      {{"0,0", "I", "4,0", "I", "4,4", "0,4", "8,4", "8,0", ""},
       "22:0,0 4,0 4,4 0,4 e6 22:4,4 0,4 8,4 8,0 e3 "},
      // Ending before three corners makes nothing.
      {{"0,0", "4,0", ""}, ""},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    fresh();
    g_faces.clear();
    for (const char* a : c.answers) g_answers.emplace_back(a);
    create_entity_of_current_type_here(kCoreFace3d);
    std::string all;
    for (const char* a : c.answers) all += std::string(a) + "|";
    EXPECT_EQ(g_faces, c.faces) << all << "\n" << g_printed;
  }
}

TEST_F(LineCommandTest, ARubberBandRunsFromTheLastPointWhileEachPointIsAsked) {
  g_new_entity_hooks.rubber_band = log_band;
  g_bands.clear();
  runLine({"1,1", "3,1", "3,4", ""});
  // None for the first point; one per later point, each taken away when its answer came.
  EXPECT_EQ(g_bands, "+1,1 - +3,1 - +3,4 - ");
  g_bands.clear();
  fresh();
  g_new_entity_hooks.append = capture_face;
  for (const char* a : {"0,0", "4,0", "4,4", "", ""}) g_answers.emplace_back(a);
  create_entity_of_current_type_here(kCoreFace3d);
  // The next face's third corner is asked from this face's last corner.
  EXPECT_EQ(g_bands, "+0,0 - +4,0 - +4,4 - +4,4 - ");
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

std::string g_bands_made;
// Rounded to a millionth (no -0), so that the sines of quarter turns print as 0.
double rounded(double v) { return std::round(v * 1e6) / 1e6 + 0.0; }
int capture_band() {
  const EntityRecord& e = g_current_entity;
  char text[240];
  std::snprintf(text, sizeof text, "%d:%.4g,%.4g %.4g,%.4g %.4g,%.4g %.4g,%.4g ", e.type, rounded(e.point1.x),
                rounded(e.point1.y), rounded(e.point2.x), rounded(e.point2.y), rounded(e.point3.x), rounded(e.point3.y),
                rounded(e.point4.x), rounded(e.point4.y));
  g_bands_made += text;
  return 0;
}

TEST_F(LineCommandTest, WidthBandsMeetAtMitredJointsAndEndSquare) {
  g_new_entity_hooks.append = capture_band;
  const struct {
    const char* name;
    std::vector<const char*> answers;
    const char* bands;
    double width;
  } cases[] = {
      {"one segment, square ends", {"2", "0,0", "4,0", ""}, "9:0,1 0,-1 4,1 4,-1 ", 2.0},
      {"a left turn", {"2", "0,0", "4,0", "4,4", ""}, "9:0,1 0,-1 3,1 5,-1 9:3,1 5,-1 3,4 5,4 ", 2.0},
      {"a left turn through the zero direction",
       {"2", "0,0", "4,-4", "8,0", ""},
       "9:0.7071,0.7071 -0.7071,-0.7071 4,-2.586 4,-5.414 9:4,-2.586 4,-5.414 7.293,0.7071 8.707,-0.7071 ", 2.0},
      // The turn's half angle is folded: the second segment's left side still starts at the left.
      {"a left turn across the half turn",
       {"2", "0,0", "-4,4", "-8,0", ""},
       "9:-0.7071,-0.7071 0.7071,0.7071 -4,2.586 -4,5.414 9:-4,2.586 -4,5.414 -7.293,-0.7071 -8.707,0.7071 ", 2.0},
      {"an empty width keeps the width", {"", "0,0", "4,0", ""}, "9:0,0.025 0,-0.025 4,0.025 4,-0.025 ", 0.05},
      {"a negative width is asked again", {"-1", "2", "0,0", "4,0", ""}, "9:0,1 0,-1 4,1 4,-1 ", 2.0},
      {"ended before a second point", {"2", "0,0", ""}, "", 2.0},
  };
  for (const auto& c : cases) {
    fresh();
    g_bands_made.clear();
    g_band_width = kDefaultBandWidth;
    for (const char* a : c.answers) g_answers.emplace_back(a);
    prompt_band();
    EXPECT_EQ(g_bands_made, c.bands) << c.name << "\n" << g_printed;
    EXPECT_EQ(g_band_width, c.width) << c.name;
  }
  EXPECT_NE(g_printed.find("Width of the band <0.05>: "), std::string::npos) << g_printed;
}

// A deferred end on a circle or arc (centre, radius, start and end angle) or a line.
LineEndSnap circle_end(uint32_t bits, int16_t type, double cx, double cy, double r, double start, double end, double px,
                       double py) {
  LineEndSnap s;
  s.bits = bits;
  s.type = type;
  s.a = {cx, cy, 0.0};
  s.b = {r, start, end};
  s.pick = {px, py, 0.0};
  return s;
}
LineEndSnap line_end(uint32_t bits, double ax, double ay, double bx, double by, double px, double py) {
  LineEndSnap s;
  s.bits = bits;
  s.type = kCoreLine;
  s.a = {ax, ay, 0.0};
  s.b = {bx, by, 0.0};
  s.pick = {px, py, 0.0};
  return s;
}
LineEndSnap point_end(double x, double y) {
  LineEndSnap s;
  s.bits = kLineSnapDefinite;
  s.pick = {x, y, 0.0};
  return s;
}

TEST_F(LineCommandTest, LineEndKindsFromTheSnapBits) {
  const struct {
    uint32_t bits;
    int16_t type;
    int kind;
  } cases[] = {
      {kLineSnapDefinite, 0, 0},
      {kLineSnapDefinite | kLineSnapTangent | kLineSnapPerpendicular, kCoreCircle, 1},
      {kLineSnapTangent, kCoreCircle, 2},
      {kLineSnapPerpendicular, kCoreArc, 3},
      {kLineSnapTangent, kCoreLine, 5},
      {kLineSnapPerpendicular, kCoreLine, 6},
  };
  for (const auto& c : cases) {
    LineEndSnap s;
    s.bits = c.bits;
    s.type = c.type;
    EXPECT_EQ(line_end_kind(s), c.kind) << c.bits;
  }
  LineEndSnap both;
  both.bits = kLineSnapTangent | kLineSnapPerpendicular;
  EXPECT_EQ(line_end_kind(both), -1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(LineCommandTest, DeferredEndsSolvedOrRefusedWithTheirReason) {
  const double quarter = 1.5707963267948966;
  const uint32_t tan = kLineSnapTangent, per = kLineSnapPerpendicular;
  const struct {
    const char* name;
    LineEndSnap first, second;
    int result;
    double sx, sy, ex, ey;
    const char* message;
  } cases[] = {
      // Of the two tangent points from 5,0 only the one on the quarter arc counts, though the
      // pick lies nearer the other.
      {"tangent kept on the arc", circle_end(tan, kCoreArc, 0, 0, 1, 0, quarter, 0.2, -0.98), point_end(5, 0), 0, 0.2,
       std::sqrt(0.96), 5, 0, nullptr},
      {"tangent off the arc", circle_end(tan, kCoreArc, 0, 0, 1, 0, quarter, 0.2, 0.98), point_end(0, -5), 1, 0, 0, 0, 0,
       "The tangent point does not lie on the arc"},
      {"from inside the circle", circle_end(tan, kCoreCircle, 0, 0, 2, 0, 0, 0, 2), point_end(1, 0), 14, 0, 0, 0, 0,
       "inside the circle"},
      {"perpendicular from the centre", point_end(3, 3), circle_end(per, kCoreCircle, 3, 3, 1, 0, 0, 4, 3), 16, 0, 0, 0,
       0, "centre of the circle"},
      {"one circle in the other", circle_end(tan, kCoreCircle, 0, 0, 5, 0, 0, 0, 5), circle_end(tan, kCoreCircle, 1, 0, 1, 0, 0, 2, 0),
       17, 0, 0, 0, 0, "no common tangent"},
      {"perpendicular to two lines", line_end(per, 0, 0, 1, 0, 0.5, 0), line_end(per, 0, 1, 1, 2, 0.5, 1.5), 18, 0, 0, 0,
       0, "No line fits"},
      // At right angles to the vertical line x = 3 and tangent to the unit circle: along y = 1.
      {"tangent and perpendicular to a line", circle_end(tan, kCoreCircle, 0, 0, 1, 0, 0, 0, 0.9),
       line_end(per, 3, -5, 3, 5, 3, 1), 0, 0, 1, 3, 1, nullptr},
      {"perpendicular to a line, then to a circle", line_end(per, 3, -5, 3, 5, 3, 0),
       circle_end(per, kCoreCircle, 0, 0, 1, 0, 0, 1, 0), 0, 3, 0, 1, 0, nullptr},
      // The perpendicular to a line reaches past its end.
      {"perpendicular to a line from a point", line_end(per, 0, 0, 1, 0, 0.5, 0), point_end(5, 3), 0, 5, 0, 5, 3,
       nullptr},
  };
  for (const auto& c : cases) {
    g_printed.clear();
    Point3 start{}, end{};
    ASSERT_EQ(solve_line_ends(c.first, c.second, &start, &end), c.result) << c.name << g_printed;
    if (c.result == 0) {
      EXPECT_NEAR(start.x, c.sx, 1e-9) << c.name;
      EXPECT_NEAR(start.y, c.sy, 1e-9) << c.name;
      EXPECT_NEAR(end.x, c.ex, 1e-9) << c.name;
      EXPECT_NEAR(end.y, c.ey, 1e-9) << c.name;
      EXPECT_EQ(g_printed, "") << c.name;
    } else {
      EXPECT_NE(g_printed.find(c.message), std::string::npos) << c.name << ": " << g_printed;
    }
  }
}

}  // namespace
}  // namespace tracery

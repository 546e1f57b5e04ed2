// LIST and LISTALL over a small drawing: the common lines (colour and linetype only when not both
// by layer), the type lines of lines, circles and polylines, a polyline's area and perimeter at
// its end, the arc segments of bulged vertices, and the sheet view's own viewport left out.
#include "commands/settings/list_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "core/command_table.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_geometry.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/math_library.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Each test builds a small drawing, either by filling g_current_entity and appending it or through
// a facade object, then runs LISTALL through the command dispatcher and searches the printed text
// for fragments. listAll empties the text first, so a check sees just the latest listing, while
// entities pile up in the drawing for the length of a test. Two tests also call
// accumulate_polyline_segment and listed_by_list_all directly, to check the sums and the selection
// rule without going through printed output.
class ListCommandsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A fatal failure here keeps the test body from running, so no test dispatches against a name
    // table that did not load.
    ASSERT_EQ(load_command_names(), 0);
    install_list_commands();
  }
  static const std::string& out() { return testing::printed_text(); }
  static bool said(const std::string& piece) { return out().find(piece) != std::string::npos; }
  // Needs the handlers from install_list_commands. Clearing first is what gives the EXPECT_FALSE
  // checks meaning, since text from an earlier listing would still match.
  static void listAll() {
    testing::printed_text().clear();
    dispatch_builtin_command(kListAllCommandNumber, nullptr);
  }
  // Appends a header, one vertex per point and a sequence end, then closes the entity. The same
  // bulge goes on every vertex, the last included, so the closing side of a closed polyline is
  // curved too. The ASSERT macros require the helper to return void.
  static void polyline(const std::vector<Point3>& points, uint16_t flags, double bulge = 0.0) {
    // Starting from an empty record drops the colour, radius or space a previous entity left
    // behind. The vertices and the sequence end then reuse this record and change only the fields
    // named below.
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    ASSERT_EQ(append_current_entity(), 0);
    for (const Point3& p : points) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.bulge = bulge;
      ASSERT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
};

TEST_F(ListCommandsTest, AByLayerEntityPrintsNoColourOrLinetypeLineAndAColouredOneDoes) {
  // A 3-4-5 triangle, so the length comes out as exactly 5.
  line({0, 0, 0}, {3, 4, 0});
  listAll();
  EXPECT_TRUE(said("Layer: 0")) << out();
  EXPECT_TRUE(said("Space: Model space")) << out();
  EXPECT_TRUE(said("Length: 5.0000, angle in XY plane:")) << out();
  EXPECT_TRUE(said("Delta: X=3.0000  Y=4.0000  Z=0.0000")) << out();
  EXPECT_FALSE(said("Colour:")) << out();
  EXPECT_FALSE(said("Linetype:")) << out();

  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 2.0;
  g_current_entity.colour = 1;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  listAll();
  // Only the colour was set, yet the linetype line must appear as well, with its by-layer value:
  // one departure brings out both lines.
  EXPECT_TRUE(said("Colour: 1 (red)")) << out();
  EXPECT_TRUE(said("Linetype: BYLAYER")) << out();
  // With radius 2 the circumference 2*pi*r and the area pi*r*r are both 4*pi = 12.5664, so only
  // the labels tell the two lines apart.
  EXPECT_TRUE(said("Circumference: 12.5664")) << out();
  EXPECT_TRUE(said("Area: 12.5664")) << out();
}

TEST_F(ListCommandsTest, APolylineEndsWithItsAreaAndPerimeter) {
  // A square of side 2. The area is 4 either way, since an open polyline is measured as if closed,
  // but the perimeter counts only drawn sides: 4 * 2 = 8 closed, 3 * 2 = 6 open.
  const struct {
    uint16_t flags;
    const char* heading;
    const char* measures;
  } cases[] = {
      {1, "Closed polyline", "Area: 4.0000, perimeter: 8.0000"},
      {0, "Open polyline", "Area: 4.0000, perimeter: 6.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, c.flags);
    listAll();
    EXPECT_TRUE(said(c.heading)) << out();
    // The measures come last, after the sequence end.
    const size_t at = out().rfind("Area:");
    ASSERT_NE(at, std::string::npos) << out();
    EXPECT_EQ(out().compare(at, std::strlen(c.measures), c.measures), 0) << out();
    // rfind gives the last vertex's location. If no location were printed it would give npos, the
    // largest size_t, and this check would fail.
    EXPECT_GT(at, out().rfind("Location:")) << out();
  }
}

TEST_F(ListCommandsTest, BulgedSegmentsAddTheirArcAndCircularSegment) {
  // The area is each segment's signed share about the origin: (1,0) to (0,1) gives (1*1 - 0*0) / 2
  // = 0.5, and a segment along the x axis gives 0. A bulge of 1 turns a chord of length 2 into a
  // half circle of radius 1, which adds pi/2 of area and has length pi.
  const struct {
    Point3 from, to;
    double bulge;
    double area, perimeter;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 0}, 0.0, 0.0, 2.0},
      {{1, 0, 0}, {0, 1, 0}, 0.0, 0.5, std::sqrt(2.0)},
      {{0, 0, 0}, {2, 0, 0}, 1.0, kPi / 2.0, kPi},    // half circle, counter-clockwise
      {{0, 0, 0}, {2, 0, 0}, -1.0, -kPi / 2.0, kPi},  // the other way
  };
  for (const auto& c : cases) {
    // The function adds to what the measure already holds, so each case needs a fresh one.
    PolylineMeasure m;
    accumulate_polyline_segment(&m, c.from, c.to, c.bulge);
    EXPECT_NEAR(m.area, c.area, 1e-12) << c.bulge;
    EXPECT_NEAR(m.perimeter, c.perimeter, 1e-12) << c.bulge;
  }
  // A closed polyline of two half circles is a full circle of radius 1.
  polyline({{0, 0, 0}, {2, 0, 0}}, 1, 1.0);
  // The second vertex's bulge curves the way back from (2,0) to (0,0). Both halves turn the same
  // way, so their areas add up, pi/2 + pi/2 = 3.1416, instead of cancelling.
  listAll();
  EXPECT_TRUE(said("Area: 3.1416, perimeter: 6.2832")) << out();
}

TEST_F(ListCommandsTest, ListAllSkipsTheSheetViewsOwnViewportOnly) {
  // Type and viewport number must both match for an entity to be left out; the last two rows each
  // change one of them and are listed.
  const struct {
    int16_t type;
    int16_t viewport;
    bool listed;
  } cases[] = {
      {kCoreViewport, 1, false},
      {static_cast<int16_t>(-kCoreViewport), 1, false},  // a marked entity
      {kCoreViewport, 2, true},
      {kCoreLine, 1, true},
  };
  for (const auto& c : cases) {
    EntityRecord e;
    e.type = c.type;
    e.viewport_id = c.viewport;
    EXPECT_EQ(listed_by_list_all(e), c.listed) << c.type << " " << c.viewport;
  }
  // Every other entity is listed, model space first.
  line({0, 0, 0}, {1, 0, 0});
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 1.0;
  g_current_entity.sheet_space = 1;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  listAll();
  const size_t model = out().find("Space: Model space");
  const size_t sheet = out().find("Space: Sheet space");
  ASSERT_NE(model, std::string::npos) << out();
  // A missing sheet line would give npos and pass the order check below by itself.
  ASSERT_NE(sheet, std::string::npos) << out();
  EXPECT_LT(model, sheet);
}

TEST_F(ListCommandsTest, AParagraphTextListsItsValuesAttachmentDirectionAndContents) {
  const struct {
    int attachment, direction;
    const char* attachment_name;
    const char* direction_name;
  } cases[] = {{5, 1, "middle centre", "left to right"}, {9, 3, "bottom right", "top to bottom"}};
  for (const auto& c : cases) {
    auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    ASSERT_NE(facade, nullptr);
    ParagraphTextImpl* text = facade->paragraphTextImpl();
    // The defaults come before the explicit values. The style and normal expected below are never
    // set here, so they rest on this call.
    text->setDatabaseDefaults(g_current_database);
    text->setLocation(Point3d(2, 3, 0));
    text->setHeight(2.5);
    text->setWidth(12.0);
    text->setAttachment(c.attachment);
    text->setDrawingDirection(c.direction);
    text->setRotation(kPi / 2.0);
    // The string holds one backslash followed by P, and the listing must show that code as it
    // stands, not break the line there.
    text->setContents("one\\Ptwo");
    ASSERT_EQ(append_entity_to_current_space(facade), StatusOk);
    listAll();
    EXPECT_TRUE(said("Location: X=2.0000  Y=3.0000  Z=0.0000")) << out();
    EXPECT_TRUE(said("Width: 12.0000")) << out();
    EXPECT_TRUE(said("Normal: X=0.0000  Y=0.0000  Z=1.0000")) << out();
    EXPECT_TRUE(said("Rotation: 1.5708")) << out();
    EXPECT_TRUE(said("Style: DEFAULT")) << out();
    EXPECT_TRUE(said("Height: 2.5000")) << out();
    EXPECT_TRUE(said(std::string("Attachment: ") + c.attachment_name)) << out();
    EXPECT_TRUE(said(std::string("Direction: ") + c.direction_name)) << out();
    EXPECT_TRUE(said("Contents: one\\Ptwo")) << out();
  }
}

// An ellipse is listed under its own name with its axes and ratio; a whole one with its
// circumference and area, an arc with the directions of its ends (as ELLIPSE asks them) and its
// length.
TEST_F(ListCommandsTest, AnEllipseListsItsAxesAndItsCircumferenceOrItsArc) {
  // Half axes are 5 and 5 * 0.6 = 3, so the area is 15*pi = 47.1239. The arc spans a quarter of
  // the parameter range, hence a quarter of the circumference: 25.5270 / 4 = 6.3817.
  const struct {
    double start, end;
    const char* lines[3];
  } cases[] = {
      {0.0, 2.0 * kPi, {"Circumference: 25.5270", "Area: 47.1239", "Radius ratio: 0.6000"}},
      // The major axis points along -x: parameter pi is the direction 0.
      {kPi, 1.5 * kPi, {"Start angle: 0", "End angle: 90", "Length: 6.3817"}},
  };
  for (const auto& c : cases) {
    auto* facade = static_cast<EllipseFacade*>(create_ellipse_facade());
    ASSERT_NE(facade, nullptr);
    facade->ellipseImpl()->setDatabaseDefaults(g_current_database);
    ASSERT_EQ(facade->set(Point3d(35, 10, 0), Vector3d(0, 0, 1), Vector3d(-5, 0, 0), 0.6, c.start, c.end), StatusOk);
    ASSERT_EQ(append_entity_to_current_space(facade), StatusOk);
    listAll();
    EXPECT_TRUE(said("ELLIPSE\n")) << out();
    EXPECT_TRUE(said("Centre: X=35.0000  Y=10.0000  Z=0.0000")) << out();
    // The axis is printed as its end point, not as a vector: 35 - 5 = 30.
    EXPECT_TRUE(said("Major axis: X=30.0000  Y=10.0000  Z=0.0000")) << out();
    for (const char* line : c.lines) EXPECT_TRUE(said(line)) << line << "\n" << out();
  }
}

}  // namespace
}  // namespace tracery

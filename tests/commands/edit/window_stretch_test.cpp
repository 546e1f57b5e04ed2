// The window stretch of each entity type: the points inside the kept window (display integers,
// ten per unit here, borders inside) or polygon move by the displacement, the others stay; an
// arc or an arc segment that keeps one end keeps its height; a point of an entity with thickness
// is tested raised too.
#include "commands/edit/window_stretch_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "commands/edit/key_point_stretch.h"
#include "commands/edit/transform_selection.h"
#include "entities/dimension_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_geometry.h"
#include "model/objects/current_database.h"
#include "model/objects/persistent_object.h"
#include "model/objects/database_impl.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "core/window_corners.h"
#include "foundation/math_library.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Ten display units per drawing unit; z leans the picture to the right, as an oblique view would.
int oblique_tenfold(const Point3& p, int32_t* x, int32_t* y) {
  *x = static_cast<int32_t>(std::lround((p.x + p.z) * 10.0));
  *y = static_cast<int32_t>(std::lround(p.y * 10.0));
  return 1;
}

// The callback takes no arguments, so the displacement and the window or polygon reach the stretch
// through globals, which must be set before transform_selection runs.
void stretch_callback() { stretch_entity_in_window(); }

class WindowStretchTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_selection_display_converter = oblique_tenfold;
    // The default window, stored as 40, 0, 60, 20. A test that needs another one calls window()
    // again.
    window(4, 0, 6, 2);
  }
  void TearDown() override {
    // The converter is a global that outlives the fixture, so it is taken out to keep the oblique
    // view from reaching other tests in the same program.
    g_selection_display_converter = nullptr;
    DrawingTest::TearDown();
  }
  // Also empties the polygon, so that edges from an earlier polygon do not stay beside a
  // rectangle. The cast cuts off fractions, so corners should be whole tenths of a unit.
  static void window(double x1, double y1, double x2, double y2) {
    g_last_selection_polygon.clear();
    g_last_selection_window[0] = static_cast<int32_t>(x1 * 10);
    g_last_selection_window[1] = static_cast<int32_t>(y1 * 10);
    g_last_selection_window[2] = static_cast<int32_t>(x2 * 10);
    g_last_selection_window[3] = static_cast<int32_t>(y2 * 10);
  }
  static ObjectId append(const EntityRecord& record) {
    // Frees the texts of the previous record before the assignment overwrites the pointers to
    // them.
    free_entity_texts(g_current_entity);
    g_current_entity = record;
    // Drops the pointer copied from the caller's record before a new string is set, so the two
    // records never share one text.
    g_current_entity.text = nullptr;
    if (record.type == kCoreText) set_entity_text(g_current_entity.text, "T");
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // Runs one entity through the whole path and then seeks it again, so the result comes from the
  // drawing and not from what the stretch left in the global record. The window must be set
  // beforehand, and so must g_window_phase where the entity depends on it.
  static EntityRecord stretched(ObjectId id, Point3 offset) {
    g_window_offset = offset;
    transform_selection({id}, stretch_callback, kTransformNoEvents);
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // The returned record outlives the open entity, so it must carry no pointers into it.
    copy.object = nullptr;
    copy.extended_data = nullptr;
    copy.text = nullptr;
    close_current_entity();
    return copy;
  }
  static ObjectId polyline(const std::vector<Point3>& points, const std::vector<double>& bulges) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (size_t i = 0; i < points.size(); ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = points[i];
      // The list of bulges may be shorter than the list of points. The value is set on each pass
      // because the record is reused, and an old bulge would otherwise carry over to the next
      // vertex.
      g_current_entity.bulge = i < bulges.size() ? bulges[i] : 0.0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  static std::vector<EntityRecord> vertices(ObjectId head) {
    std::vector<EntityRecord> out;
    seek_current_entity(head);
    // The first step leaves the header, and the loop ends at the first record that is not a
    // vertex, normally the sequence end. Vertices of later polylines are therefore not collected.
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      EntityRecord copy = g_current_entity;
      copy.object = nullptr;
      copy.extended_data = nullptr;
      out.push_back(copy);
    }
    close_current_entity();
    return out;
  }
};

::testing::AssertionResult at(const Point3& p, double x, double y) {
  // Compares x and y only. Returning an assertion result instead of a bool lets a failing
  // EXPECT_TRUE print both the actual and the expected position.
  if (std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p.x << "," << p.y << " not " << x << "," << y;
}

TEST_F(WindowStretchTest, LinePointsInsideMoveAndTheBorderCountsAsInside) {
  struct Case {
    const char* name;
    Point3 a, b;
    double ax, ay, bx, by;
  } cases[] = {
      {"one end inside: stretched", {1, 1, 0}, {5, 1, 0}, 1, 1, 5, 3},
      {"both inside: moved", {4.5, 1, 0}, {5.5, 1, 0}, 4.5, 3, 5.5, 3},
      {"an end on the border", {1, 1, 0}, {6, 2, 0}, 1, 1, 6, 4},
      {"the corner of the window", {1, 1, 0}, {4, 0, 0}, 1, 1, 4, 2},
      {"just outside", {1, 1, 0}, {6.2, 1, 0}, 1, 1, 6.2, 1},
  };
  for (const Case& c : cases) {
    EntityRecord line{};
    line.type = kCoreLine;
    line.point1 = c.a;
    line.point2 = c.b;
    // Each line is appended as a new entity, so the cases do not affect one another. The
    // comparison is made in display integers: (6,2) becomes (60,20), the very corner of the
    // window, while 6.2 becomes 62 and falls outside.
    const EntityRecord e = stretched(append(line), {0, 2, 0});
    EXPECT_TRUE(at(e.point1, c.ax, c.ay)) << c.name;
    EXPECT_TRUE(at(e.point2, c.bx, c.by)) << c.name;
  }
}

TEST_F(WindowStretchTest, CircleMovesOnlyWithItsCentreInside) {
  // The circle reaches x = 4.5, within the window, but its centre displays at 35, left of the
  // border at 40.
  const EntityRecord crossing = stretched(circle({3.5, 1, 0}, 1.0), {0, 2, 0});
  EXPECT_TRUE(at(crossing.centre, 3.5, 1)) << "its edge inside is not enough";
  // The reverse case: the circle spans x = 2 to 8 and sticks out on both sides, but its centre
  // alone decides, and the radius stays.
  const EntityRecord inside = stretched(circle({5, 1, 0}, 3.0), {0, 2, 0});
  EXPECT_TRUE(at(inside.centre, 5, 3));
  EXPECT_NEAR(inside.radius, 3.0, 1e-12);
}

TEST_F(WindowStretchTest, ArcWithOneEndInsideKeepsItsHeight) {
  // A half circle over (2,1)-(4,1), centre (3,1): its right end moves right by 1.
  EntityRecord arc{};
  arc.type = kCoreArc;
  arc.centre = {3, 1, 0};
  arc.radius = 1;
  arc.start_angle = 0;
  arc.end_angle = kPi;
  const EntityRecord e = stretched(append(arc), {1, 0, 0});
  // A reshaped arc has a new centre, radius and angles, so its end points are worked out from
  // these before they are compared.
  const Point3 s{e.centre.x + e.radius * std::cos(e.start_angle), e.centre.y + e.radius * std::sin(e.start_angle), 0};
  const Point3 t{e.centre.x + e.radius * std::cos(e.end_angle), e.centre.y + e.radius * std::sin(e.end_angle), 0};
  EXPECT_TRUE(at(s, 5, 1));
  EXPECT_TRUE(at(t, 2, 1));
  // Its highest point stays one above the chord.
  const double top = e.centre.y + e.radius;
  // The chord grows from 2 to 3 while the height stays 1. The radius becomes (1.5 * 1.5 + 1) / 2 =
  // 1.625 and the centre drops to y = 0.375, which puts the top at 2 again.
  EXPECT_NEAR(top, 2.0, 1e-9);
  EXPECT_GT(e.radius, 1.0);
  // Both ends inside: moved whole.
  window(1, 0, 6, 3);
  // The local record still holds the first shape. It is appended as a second arc, so the move
  // starts from centre (3,1).
  const EntityRecord moved = stretched(append(arc), {1, 0, 0});
  EXPECT_TRUE(at(moved.centre, 4, 1));
  EXPECT_NEAR(moved.radius, 1.0, 1e-12);
}

TEST_F(WindowStretchTest, PolylineArcSegmentWithOneMovedEndKeepsItsHeight) {
  // (2,1) to (5,1): the first segment a half circle (bulge 1, height 1 below the chord), its end
  // (5,1) inside; the last vertex (5,1) moves right by 1.
  const ObjectId id = polyline({{1, 5, 0}, {2, 1, 0}, {5, 1, 0}}, {0.0, 1.0, 0.0});
  window(4, 0, 6, 2);
  // The stretch is run here directly because stretched() would give back only the header record,
  // and the check needs the vertices.
  g_window_offset = {1, 0, 0};
  transform_selection({id}, stretch_callback, kTransformNoEvents);
  const std::vector<EntityRecord> v = vertices(id);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(at(v[0].point2, 1, 5));
  EXPECT_TRUE(at(v[1].point2, 2, 1));
  // The bulge belongs to the vertex where the arc starts, so moving the last vertex changes a
  // value stored on the one before it.
  EXPECT_TRUE(at(v[2].point2, 6, 1));
  // Old chord 3, height 1.5; new chord 4: the bulge becomes 1 * 3 / 4, the height 0.75 * 4 / 2.
  EXPECT_NEAR(v[1].bulge, 0.75, 1e-12);
  EXPECT_NEAR(v[1].bulge * 4.0 / 2.0, 1.0 * 3.0 / 2.0, 1e-12);
}

TEST_F(WindowStretchTest, RaisedPointOfAThickEntityInsideStretchesIt) {
  // Seen obliquely, (3,1) raised by 2 lies at display x 50: inside; the base point at 30 is not.
  EntityRecord line{};
  line.type = kCoreLine;
  line.point1 = {1, 1, 0};
  line.point2 = {3, 1, 0};
  line.thickness = 2.0;
  // The other end, raised by 2, displays at x = (1 + 2) * 10 = 30. That is still outside, so only
  // the second point moves.
  EntityRecord e = stretched(append(line), {0, 1, 0});
  EXPECT_TRUE(at(e.point2, 3, 2));
  EXPECT_TRUE(at(e.point1, 1, 1));
  line.thickness = 0.0;
  e = stretched(append(line), {0, 1, 0});
  EXPECT_TRUE(at(e.point2, 3, 1)) << "without thickness it stays";
}

TEST_F(WindowStretchTest, TextsMoveByTheirAlignmentOrInsertionPoint) {
  struct Case {
    const char* name;
    int16_t h, v;
    Point3 insertion, alignment;
    bool moves;
  } cases[] = {
      {"left: the insertion point inside", 0, 0, {5, 1, 0}, {0, 0, 0}, true},
      {"left: the insertion point outside", 0, 0, {1, 1, 0}, {5, 1, 0}, false},
      {"centred: the alignment point inside", 1, 0, {1, 1, 0}, {5, 1, 0}, true},
      {"centred: the insertion point is not asked", 1, 0, {5, 1, 0}, {1, 1, 0}, false},
      {"middle: as the other centred texts", 4, 0, {1, 1, 0}, {5, 1, 0}, true},
      {"fit: the insertion point", 5, 0, {5, 1, 0}, {8, 1, 0}, true},
  };
  for (const Case& c : cases) {
    EntityRecord text{};
    text.type = kCoreText;
    text.text_height = 0.5;
    text.horizontal_justification = c.h;
    text.vertical_justification = c.v;
    text.text_point = c.insertion;
    text.align_point = c.alignment;
    const EntityRecord e = stretched(append(text), {0, 2, 0});
    // Whichever point decides, a text that moves takes both points along. In the fit case the
    // alignment point (8,1) lies outside and still rises by 2, so the text is moved whole and not
    // stretched.
    EXPECT_NEAR(e.text_point.y, c.insertion.y + (c.moves ? 2.0 : 0.0), 1e-9) << c.name;
    EXPECT_NEAR(e.align_point.y, c.alignment.y + (c.moves ? 2.0 : 0.0), 1e-9) << c.name;
  }
}

TEST_F(WindowStretchTest, PolygonInsideByTheParityOfCrossings) {
  // A triangle (4,0) (8,0) (4,4) in display integers.
  g_last_selection_window[0] = 1;
  // With this the first x is above the second, which none of the window() calls here produces. The
  // answers below follow the polygon, not a rectangle.
  g_last_selection_window[2] = 0;
  // Each entry is one side as x1, y1, x2, y2, and each side ends where the next begins, so the
  // outline is closed.
  g_last_selection_polygon = {{40, 0, 80, 0}, {80, 0, 40, 40}, {40, 40, 40, 0}};
  struct Case {
    double x, y;
    int inside;
  } cases[] = {{5, 1, 1}, {4.5, 3, 1}, {7, 2, 0}, {3, 1, 0}, {9, 1, 0}};
  // (4.5,3) displays at (45,30). At that height the sides lie at x = 40 and 50, so one crossing is
  // on its right, an odd number: inside. (7,2) becomes (70,20), with the sides at 40 and 60 both
  // on its left: no crossing on the right, outside.
  for (const Case& c : cases)
    EXPECT_EQ(point_in_window(Point3{c.x, c.y, 0}), c.inside) << c.x << "," << c.y;
  EntityRecord line{};
  line.type = kCoreLine;
  line.point1 = {1, 1, 0};
  line.point2 = {5, 1, 0};
  const EntityRecord e = stretched(append(line), {0, 2, 0});
  EXPECT_TRUE(at(e.point2, 5, 3));
  EXPECT_TRUE(at(e.point1, 1, 1));
}

// Stands in for the window test in the extended data check: it accepts the points at x = 1 and 2
// and refuses the one at 9.
bool left_half(const Point3& p) { return p.x < 5.0; }

// World positions of the extended data that the test accepts move by the offset; other items
// and other positions stay.
TEST_F(WindowStretchTest, ExtendedDataPositionsMoveWhenAccepted) {
  // The extended data begins with an application name, so SURVEY is first entered in the table of
  // application names.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
  auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_EQ(app->setName("SURVEY"), StatusOk);
  ObjectId app_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
  ASSERT_EQ(app->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  TypedValue* chain = app_list_node_new(1001);
  ASSERT_EQ(duplicate_interface_string("SURVEY", &chain->value.text), StatusOk);
  TypedValue* tail = chain;
  const double points[3][3] = {{1, 1, 0}, {9, 9, 0}, {2, 2, 0}};
  // Code 1011 is a world position and 1012 a world displacement. The third point, (2,2), would
  // pass left_half, so its code alone keeps it in place.
  const int16_t codes[3] = {1011, 1011, 1012};
  for (int k = 0; k < 3; ++k) {
    tail->next = app_list_node_new(codes[k]);
    tail = tail->next;
    for (int i = 0; i < 3; ++i) tail->value.point[i] = points[k][i];
  }
  auto* list = new_runtime_object<ExtendedDataList>(db_);
  ASSERT_EQ(list->setItems(chain, db_, nullptr), StatusOk);
  // The test frees both chains itself: this one once setItems has taken the items, and the one
  // from allItems at the end.
  app_list_free(chain);
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 1.0;
  g_current_entity.extended_data = list;
  EXPECT_EQ(move_ext_data_points(left_half, Point3{0, 3, 0}), 1);
  TypedValue* out = nullptr;
  // Read through the record and not through the local pointer, so the check sees the list that the
  // entity holds after the move.
  ASSERT_EQ(static_cast<ExtendedDataList*>(g_current_entity.extended_data)->allItems(&out), StatusOk);
  std::vector<TypedValue*> items;
  for (TypedValue* n = out; n; n = n->next) items.push_back(n);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1]->value.point[1], 4.0) << "the position inside moved";
  EXPECT_EQ(items[2]->value.point[1], 9.0) << "the one outside stayed";
  EXPECT_EQ(items[3]->value.point[1], 2.0) << "a displacement is no position";
  app_list_free(out);
}

// Entities kept in the object model and measurement annotations take the points their class
// names as stretch points: those inside move through the class. An object-model entity moves
// only when the stretch is applied, not while it is dragged.
TEST_F(WindowStretchTest, EntitiesThatNameTheirOwnPointsMoveThoseInside) {
  auto add = [](EntityFacade* entity) {
    EXPECT_EQ(entity->setDatabaseDefaults(g_current_database), StatusOk);
    EXPECT_EQ(append_entity_to_current_space(entity), StatusOk);
    close_current_entity();
    return ObjectId(persistent_impl_of(entity)->idEntry());
  };
  auto ellipse_at = [&](const Point3d& centre) {
    auto* e = static_cast<EllipseFacade*>(create_ellipse_facade());
    // The major half axis is 2 and the ratio 0.5, so the minor half axis is 1. Around (7,1) the
    // axis ends are (5,1), (9,1), (7,0) and (7,2).
    EXPECT_EQ(e->ellipseImpl()->set(centre, Vector3d(0, 0, 1), Vector3d(2, 0, 0), 0.5), StatusOk);
    return add(e);
  };
  auto shape_of = [](ObjectId id, Point3d* centre, Vector3d* major) {
    seek_current_entity(id);
    auto* e = dynamic_cast<EllipseFacade*>(g_current_entity.object);
    // A fatal check needs a function that returns void, and on failure it leaves this lambda only,
    // not the test.
    ASSERT_NE(e, nullptr);
    *centre = e->center();
    *major = e->majorAxis();
    close_current_entity();
  };
  // Only the left end of the major axis, (5, 1), lies inside the window.
  const ObjectId crossing = ellipse_at(Point3d(7, 1, 0));
  const ObjectId outside = ellipse_at(Point3d(20, 20, 0));
  Point3d centre;
  Vector3d major;
  // In phase 0 the ellipse must stay as it was. The second run differs only in the phase, so the
  // change of shape comes from that alone.
  g_window_phase = 0;
  stretched(crossing, {-1, 0, 0});
  shape_of(crossing, &centre, &major);
  EXPECT_NEAR(major.x, 2.0, 1e-9) << "dragged, not applied";
  g_window_phase = 1;
  stretched(crossing, {-1, 0, 0});
  shape_of(crossing, &centre, &major);
  EXPECT_NEAR(centre.x, 7.0, 1e-9);
  // The left end moves from x = 5 to 4 while the centre stays at 7, so the half axis grows to 7 -
  // 4 = 3.
  EXPECT_NEAR(major.x, 3.0, 1e-9);
  EXPECT_EQ(g_window_touched, 1);
  stretched(outside, {-1, 0, 0});
  shape_of(outside, &centre, &major);
  EXPECT_NEAR(centre.x, 20.0, 1e-9);
  EXPECT_NEAR(major.x, 2.0, 1e-9);
  // The flag was 1 after the run before, so a stretch that moves nothing must set it back to 0.
  EXPECT_EQ(g_window_touched, 0);

  // An aligned dimension whose first extension point alone lies inside.
  auto* d = static_cast<AlignedDimensionFacade*>(create_aligned_dimension_facade());
  ASSERT_EQ(d->setFirstExtensionPoint(Point3d(5, 1, 0)), StatusOk);
  ASSERT_EQ(d->setSecondExtensionPoint(Point3d(9, 1, 0)), StatusOk);
  ASSERT_EQ(d->setDimensionLinePoint(Point3d(9, 3, 0)), StatusOk);
  ASSERT_EQ(d->setTextPosition(Point3d(7, 3, 0)), StatusOk);
  const ObjectId dimension = add(d);
  const EntityRecord e = stretched(dimension, {-1, 0, 0});
  // Index 1 holds the first extension point, 2 the second and 0 the dimension line point. Only
  // (5,1) displays between 40 and 60, so it alone moves, by -1 to x = 4.
  EXPECT_TRUE(at(e.def_points[1], 4, 1));
  EXPECT_TRUE(at(e.def_points[2], 9, 1));
  EXPECT_TRUE(at(e.def_points[0], 9, 3));
  // The phase is a global that the fixture does not reset, so the test puts it back for those that
  // follow.
  g_window_phase = 0;
}

}  // namespace
}  // namespace tracery

// Selection tests the vectors that the view displays for an object, replayed from the view's
// display file: a text (which has no plain geometry) is found by each method, a pick inside a
// wide segment's band finds it, and a window around a wide polyline's centre line that cuts
// its band leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/text_entity_services.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/drawing_refile.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/spatial_index.h"
#include "display/viewport_chains.h"
#include "foundation/disk_list.h"
#include "foundation/viewport_record.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_scripted_answers;

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kPi = 3.14159265358979323846;

class DisplayedVectorsTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    install_text_entity_services();
    set_font_search_path(testing::source_path("data/support").c_str());
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    install_selection_display_conversion();
    ASSERT_EQ(start_screen_views(), 0);
    ASSERT_NE(g_current_viewport, nullptr);
    // The drawing of the limits (0,0)-(12,9).
    text_ = text(1.0, 6.0, 1.5, "hello");
    polyline_ = widePolyline({{1.0, 1.0, 0.0}, {5.0, 1.0, 0.0}, {5.0, 3.0, 0.0}}, 0.6);
    circle_ = circle(9.0, 6.0, 1.0);
    arc_ = arc(9.0, 2.0, 1.0, 0.0, kPi);
    // Drawn into the view's display file, as the program draws them.
    refile_drawing_and_rebuild_views();
  }
  void TearDown() override {
    destroy_index_tree();
    g_display_driver = nullptr;
    SelectionTest::TearDown();
  }
  static ObjectId appended() {
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    // The record's texts are its own: the next entity starts from a fresh record.
    free_entity_texts(g_current_entity);
    return id;
  }
  static ObjectId text(double x, double y, double height, const char* value) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreText;
    g_current_entity.text_point = {x, y, 0.0};
    g_current_entity.text_height = height;
    g_current_entity.width_factor = 1.0;
    set_entity_text(g_current_entity.text, value);
    return appended();
  }
  static ObjectId arc(double cx, double cy, double r, double start, double end) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreArc;
    g_current_entity.centre = {cx, cy, 0.0};
    g_current_entity.radius = r;
    g_current_entity.start_angle = start;
    g_current_entity.end_angle = end;
    return appended();
  }
  // An open polyline of the width through the points: header, vertices, sequence end.
  static ObjectId widePolyline(std::initializer_list<Point3> points, double width) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.start_width = g_current_entity.end_width = width;
    const ObjectId header = appended();
    for (const Point3& p : points) {
      free_entity_texts(g_current_entity);
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.vertex_start_width = g_current_entity.vertex_end_width = width;
      appended();
    }
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreSequenceEnd;
    appended();
    return header;
  }
  static PixelRect rectOf(double x1, double y1, double x2, double y2) {
    int32_t ax, ay, bx, by;
    selection_point_to_display({x1, y1, 0.0}, &ax, &ay);
    selection_point_to_display({x2, y2, 0.0}, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  }
  static PolygonEdge edgeOf(double x1, double y1, double x2, double y2) {
    PolygonEdge e;
    selection_point_to_display({x1, y1, 0.0}, &e.x1, &e.y1);
    selection_point_to_display({x2, y2, 0.0}, &e.x2, &e.y2);
    return e;
  }
  static std::vector<ObjectId> found(const MethodEntry& entry) {
    std::vector<FoundObject> objects;
    find_entry_objects(entry, &objects);
    std::vector<ObjectId> ids;
    for (const FoundObject& f : objects) ids.push_back(f.id);
    return ids;
  }
  static MethodEntry pick(double x, double y) {
    MethodEntry e;
    e.method = kMethodPick;
    e.first_point = {x, y, 0.0};
    e.boxes.push_back(pick_box_around_point(e.first_point));
    return e;
  }
  static MethodEntry box(int method, double x1, double y1, double x2, double y2) {
    MethodEntry e;
    e.method = method;
    e.boxes.push_back(rectOf(x1, y1, x2, y2));
    return e;
  }
  static MethodEntry fence(double x1, double y1, double x2, double y2) {
    MethodEntry e;
    e.method = kMethodFence;
    e.edges.push_back(edgeOf(x1, y1, x2, y2));
    return e;
  }
  RasterDisplayDriver driver_;
  ObjectId text_, polyline_, circle_, arc_;
};

TEST_F(DisplayedVectorsTest, EachKindIsFoundByPickWindowCrossingAndFenceAndOnlyItself) {
  const struct {
    const char* name;
    ObjectId id;
    MethodEntry entry;
  } cases[] = {
      // The stem of the h stands at x = 1 from the base line up.
      {"text pick", text_, pick(1.0, 6.5)},
      {"text window", text_, box(kMethodWindow, 0.5, 5.5, 7.0, 8.0)},
      {"text crossing", text_, box(kMethodCrossing, 0.5, 5.5, 1.5, 8.0)},
      {"text fence", text_, fence(0.5, 6.4, 7.0, 6.4)},
      // 0.2 off the centre line, inside the band of width 0.6.
      {"polyline pick", polyline_, pick(3.0, 1.2)},
      {"polyline window", polyline_, box(kMethodWindow, 0.5, 0.5, 5.5, 3.5)},
      {"polyline crossing", polyline_, box(kMethodCrossing, 4.5, 2.0, 6.0, 2.5)},
      {"polyline fence", polyline_, fence(3.0, 0.2, 3.0, 2.0)},
      {"circle pick", circle_, pick(10.0, 6.0)},
      {"circle window", circle_, box(kMethodWindow, 7.8, 4.8, 10.2, 7.2)},
      {"circle crossing", circle_, box(kMethodCrossing, 9.8, 5.8, 10.3, 6.2)},
      {"circle fence", circle_, fence(7.0, 6.0, 8.5, 6.0)},
      {"arc pick", arc_, pick(9.0, 3.0)},
      {"arc window", arc_, box(kMethodWindow, 7.8, 1.8, 10.2, 3.2)},
      {"arc crossing", arc_, box(kMethodCrossing, 8.8, 2.8, 9.2, 3.3)},
      {"arc fence", arc_, fence(9.0, 3.5, 9.0, 2.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.entry), std::vector<ObjectId>{c.id});
  }
}

TEST_F(DisplayedVectorsTest, WhatLiesBesideOrOnlyPartlyInsideIsNotFound) {
  const struct {
    const char* name;
    MethodEntry entry;
  } cases[] = {
      // Inside the circle and the arc, away from their curves; off the band of the polyline.
      {"pick inside the circle", pick(9.0, 6.0)},
      {"pick under the arc", pick(9.0, 2.3)},
      {"pick beside the band", pick(3.0, 1.6)},
      // Around the centre line of the polyline, through its band: its edges lie outside.
      {"window on the centre line", box(kMethodWindow, 0.9, 0.9, 5.1, 3.1)},
      {"window over part of the text", box(kMethodWindow, 0.5, 5.5, 3.0, 8.0)},
      {"fence between the objects", fence(6.5, 0.5, 6.5, 8.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.entry), std::vector<ObjectId>{});
  }
}

TEST_F(DisplayedVectorsTest, AnObjectTheViewDoesNotShowIsNotFoundWhereItsGeometryLies) {
  // A line on a layer the view leaves out: not drawn there, so no method finds it, though its
  // geometry lies under each region.
  const int16_t left_out = layer("LEFTOUT", 0);
  close_current_entity();
  free_entity_texts(g_current_entity);
  const ObjectId hidden = line(6.0, 8.0, 8.0, 8.0, left_out);
  const MethodEntry entries[] = {pick(7.0, 8.0), box(kMethodCrossing, 6.5, 7.5, 7.5, 8.5),
                                 box(kMethodWindow, 5.5, 7.5, 8.5, 8.5), fence(7.0, 7.5, 7.0, 8.5)};
  ASSERT_EQ(set_view_layer_bit(left_out), 0);
  refile_drawing_and_rebuild_views();
  for (const MethodEntry& entry : entries) {
    SCOPED_TRACE(entry.method);
    EXPECT_EQ(found(entry), std::vector<ObjectId>{});
  }
  // Shown again, the same regions find it.
  free_view_layer_bits();
  refile_drawing_and_rebuild_views();
  for (const MethodEntry& entry : entries) {
    SCOPED_TRACE(entry.method);
    EXPECT_EQ(found(entry), std::vector<ObjectId>{hidden});
  }
}

// The pick records of the reference of the previous selection's first member, as "x,y" with one
// decimal, newest (for a fence: nearest along it) first; its type in *type.
std::vector<std::string> first_reference(int* type) {
  int index = -1;
  TempListEntry e;
  *type = 0;
  if (temp_list_step_next(&g_previous_selection, &index, &e) != 0) return {};
  *type = reference_type(e.reference);
  PickRecord records[8];
  const int n = reference_picks(e.reference, records, nullptr, 8);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f,%.1f", records[i].point.x, records[i].point.y);
    out.push_back(b);
  }
  return out;
}

TEST_F(DisplayedVectorsTest, TheReferencesOfFoundObjectsHoldWhereTheyWereFound) {
  const struct {
    const char* name;
    std::vector<const char*> answers;
    int type;
    std::vector<std::string> picks;
  } cases[] = {
      {"a pick holds its point", {"10,6", ""}, kReferencePick, {"10.0,6.0"}},
      {"a window holds its corners", {"W", "7.8,4.8", "10.2,7.2", ""}, kReferenceWindow,
       {"7.8,7.2", "10.2,7.2", "10.2,4.8", "7.8,4.8"}},
      {"a crossing holds its corners", {"C", "9.8,5.8", "10.3,6.2", ""}, kReferenceCrossing,
       {"9.8,6.2", "10.3,6.2", "10.3,5.8", "9.8,5.8"}},
      // Below the text, across the circle twice: both crossings, the nearer along the fence first.
      {"a fence holds every crossing", {"F", "7,5.5", "11,5.5", "", ""}, kReferenceFence, {"8.1,5.5", "9.9,5.5"}},
      {"a fence drawn the other way", {"F", "11,5.5", "7,5.5", "", ""}, kReferenceFence, {"9.9,5.5", "8.1,5.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_scripted_answers.assign(c.answers.begin(), c.answers.end());
    ASSERT_EQ(select_objects_flags(0, nullptr, kDefaultSelectionMask), 1) << testing::g_selection_output;
    EXPECT_EQ(previous(), std::vector<ObjectId>{circle_});
    int type = 0;
    EXPECT_EQ(first_reference(&type), c.picks);
    EXPECT_EQ(type, c.type);
  }
}

}  // namespace
}  // namespace tracery

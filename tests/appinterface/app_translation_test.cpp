/*
 * Moves points and displacements between coordinate systems with app_translate_point and checks
 * the results against values worked out by hand. A system is named by number (0 world, 1 user, 2
 * viewport, 3 sheet), by a normal or by an entity. Success changes the point in place; a refusal
 * returns 0, sets g_app_error and leaves the point as it was. The user system, the viewport list
 * and the program hooks are globals, so tests that replace them put them back. The last test goes
 * through the request instead of the direct call.
 */
#include "appinterface/app_translation.h"

#include <gtest/gtest.h>

#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

CoordinateSystemName system_number(int16_t n) {
  CoordinateSystemName s;
  s.kind = CoordinateSystemName::Short;
  s.number = n;
  return s;
}
// The normal need not have unit length; one test passes (2, 0, 0).
CoordinateSystemName system_vector(double x, double y, double z) {
  CoordinateSystemName s;
  s.kind = CoordinateSystemName::Vector;
  s.normal = Vector3{x, y, z};
  return s;
}

class AppTranslationTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A user system moved to (10, 20, 0) and turned a quarter turn: user X is world Y.
    coordsys_ = CoordinateSystemRecord{};
    coordsys_.origin = {10, 20, 0};
    coordsys_.x_axis = {0, 1, 0};
    coordsys_.y_axis = {-1, 0, 0};
    coordsys_.name_index = -1;
    coordsys_.elevation = 0.0;
    saved_ = g_current_coordsys;
    g_current_coordsys = &coordsys_;
    // The matrices are derived from the current system, so they must be recomputed whenever the
    // pointer or the record changes; otherwise translations would still use the previous system.
    update_coordinate_system_matrices();
  }
  void TearDown() override {
    // The global points into this fixture, so it has to be put back before the fixture is
    // destroyed, and the matrices recomputed to match.
    g_current_coordsys = saved_;
    update_coordinate_system_matrices();
    DrawingTest::TearDown();
  }
  CoordinateSystemRecord coordsys_{};
  CoordinateSystemRecord* saved_ = nullptr;
};

TEST_F(AppTranslationTest, WorldToWorldGivesThePointBackUnchanged) {
  Point3 p{1.5, -2.5, 3.0};
  EXPECT_EQ(app_translate_point(&p, false, system_number(0), system_number(0), false), kTranslationDone);
  // Compared exactly and not within a tolerance: world to world may not introduce even a rounding
  // error.
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, -2.5);
  EXPECT_EQ(p.z, 3.0);
}

TEST_F(AppTranslationTest, PointsTakeTheUserOriginAndDisplacementsDoNot) {
  Point3 p{1, 0, 0};
  // The origin (10, 20, 0) plus 1 along the user X axis (0, 1, 0) gives (10, 21, 0). The
  // displacement below leaves the origin out and becomes (0, 1, 0).
  ASSERT_EQ(app_translate_point(&p, false, system_number(1), system_number(0), false), kTranslationDone);
  EXPECT_NEAR(p.x, 10.0, 1e-12);
  EXPECT_NEAR(p.y, 21.0, 1e-12);
  Point3 d{1, 0, 0};
  ASSERT_EQ(app_translate_point(&d, false, system_number(1), system_number(0), true), kTranslationDone);
  EXPECT_NEAR(d.x, 0.0, 1e-12);
  EXPECT_NEAR(d.y, 1.0, 1e-12);
  // And back again.
  ASSERT_EQ(app_translate_point(&p, false, system_number(0), system_number(1), false), kTranslationDone);
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 0.0, 1e-12);
}

TEST_F(AppTranslationTest, AVectorSystemIsTheArbitraryAxisFrameOfItsNormal) {
  // The frame of the world X axis: its X is world Y, its Y world Z.
  Point3 p{1, 2, 3};
  // 1 along world Y, 2 along world Z and 3 along the normal, world X, make (3, 1, 2). The normal
  // has length 2: used without normalising, it would give x = 6.
  ASSERT_EQ(app_translate_point(&p, false, system_vector(2, 0, 0), system_number(0), false), kTranslationDone);
  EXPECT_NEAR(p.x, 3.0, 1e-12);
  EXPECT_NEAR(p.y, 1.0, 1e-12);
  EXPECT_NEAR(p.z, 2.0, 1e-12);
  ASSERT_EQ(app_translate_point(&p, false, system_number(0), system_vector(1, 0, 0), false), kTranslationDone);
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 2.0, 1e-12);
  EXPECT_NEAR(p.z, 3.0, 1e-12);
}

TEST_F(AppTranslationTest, SystemsThatCannotBeUsedAreRefusedWithTheirNumbers) {
  struct Case {
    CoordinateSystemName from, to;
    int16_t error;
  };
  // Left as constructed, with no kind or value assigned; it has to be refused like an unknown
  // number.
  CoordinateSystemName other;
  // System 4 is tried as source and as target, so that both names are seen to be checked. The pair
  // 2 and 3 exists but has no sheet viewport to map through here.
  const Case cases[] = {
      {system_number(0), system_number(99), kAppErrorUnknownSystem},
      {system_number(4), system_number(0), kAppErrorUnknownSystem},
      {system_number(0), system_number(4), kAppErrorUnknownSystem},
      {other, system_number(0), kAppErrorUnknownSystem},
      {system_number(2), system_number(3), kAppErrorNoSheetViewports},
      {system_number(3), system_number(2), kAppErrorNoSheetViewports},
  };
  for (const Case& c : cases) {
    // Cleared for each case, because neighbouring cases expect the same error and an old one would
    // hide a refusal that set none.
    g_app_error = 0;
    Point3 p{1, 2, 3};
    EXPECT_EQ(app_translate_point(&p, false, c.from, c.to, false), 0);
    EXPECT_EQ(g_app_error, c.error);
    EXPECT_EQ(p.x, 1.0);  // unchanged
  }
}

// Stand in for the tiled_mode hook: 0 puts the program on the sheet, 1 in tiled viewports, where
// the sheet pair is refused.
int sheet_mode() { return 0; }
int tiled() { return 1; }

// The sheet heads the view list with one model viewport, whose rectangle (2, 1)-(6, 4) on the
// sheet shows its window of height 6 about (10, 20): one viewport unit is half a sheet unit.
TEST_F(AppTranslationTest, TheSheetPairMapsAViewportsWindowOntoItsRectangleOnTheSheet) {
  // The globals will point at the local model, so they must be restored before it goes out of
  // scope. The checks below are all EXPECTs for that reason: a failing ASSERT would return early
  // and skip the restore.
  const BridgeProgramHooks saved_hooks = g_bridge_program_hooks;
  ViewportRecord* const saved_list = g_viewport_list;
  ViewportRecord* const saved_current = g_current_viewport;
  ViewportRecord* const saved_next = g_sheet_viewport.next_viewport;
  ViewportRecord model;
  // Corners (2, 1) and (6, 4) put the centre at (4, 2.5) and make the height 3, which against a
  // view height of 6 gives the scale 0.5.
  model.screen_fraction[0] = 2.0;
  model.screen_fraction[1] = 1.0;
  model.screen_fraction[2] = 6.0;
  model.screen_fraction[3] = 4.0;
  model.view_height = 6.0;
  model.view_centre[0] = 10.0;
  model.view_centre[1] = 20.0;
  g_viewport_list = &g_sheet_viewport;
  g_sheet_viewport.next_viewport = &model;
  g_bridge_program_hooks.tiled_mode = sheet_mode;
  struct Case {
    const char* what;
    // With the sheet current, the viewport has to be found through the list; with the model
    // current, it is used itself. Both must give the same mapping.
    ViewportRecord* current;
    int16_t from, to;
    bool two_d, displacement;
    Point3 given, expected;
  };
  // First case: (12, 22, 2) lies (2, 2, 2) from the view centre, halved (1, 1, 1), and added to
  // the rectangle's centre gives (5, 3.5, 1). Displacements skip both centres, so (2, -4, 2)
  // becomes (1, -2, 1). The 2D case drops its z of 7 before mapping.
  const Case cases[] = {
      {"viewport to sheet, the sheet current", &g_sheet_viewport, 2, 3, false, false, {12, 22, 2}, {5, 3.5, 1}},
      {"viewport to sheet, the viewport current", &model, 2, 3, false, false, {10, 20, 0}, {4, 2.5, 0}},
      {"sheet to viewport", &g_sheet_viewport, 3, 2, false, false, {5, 3.5, 1}, {12, 22, 2}},
      {"a displacement is only scaled", &model, 2, 3, false, true, {2, -4, 2}, {1, -2, 1}},
      {"a displacement back", &model, 3, 2, false, true, {1, -2, 1}, {2, -4, 2}},
      {"a 2D point lies in the plane", &model, 2, 3, true, false, {12, 22, 7}, {5, 3.5, 0}},
  };
  for (const Case& c : cases) {
    g_current_viewport = c.current;
    Point3 p = c.given;
    g_app_error = 0;
    EXPECT_EQ(app_translate_point(&p, c.two_d, system_number(c.from), system_number(c.to), c.displacement),
              kTranslationDone)
        << c.what;
    EXPECT_NEAR(p.x, c.expected.x, 1e-12) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, 1e-12) << c.what;
    EXPECT_NEAR(p.z, c.expected.z, 1e-12) << c.what;
  }
  // Without a viewport of its own, and with tiled viewports, there is no sheet to map to.
  g_current_viewport = &g_sheet_viewport;
  g_sheet_viewport.next_viewport = nullptr;
  Point3 p{1, 2, 3};
  EXPECT_EQ(app_translate_point(&p, false, system_number(2), system_number(3), false), 0);
  EXPECT_EQ(g_app_error, kAppErrorNoSheetViewports);
  // The viewport is linked in again, so that the tiled mode alone can cause the next refusal.
  g_sheet_viewport.next_viewport = &model;
  g_bridge_program_hooks.tiled_mode = tiled;
  g_current_viewport = &model;
  g_app_error = 0;
  EXPECT_EQ(app_translate_point(&p, false, system_number(3), system_number(2), false), 0);
  EXPECT_EQ(g_app_error, kAppErrorNoSheetViewports);
  EXPECT_EQ(p.x, 1.0);
  g_bridge_program_hooks = saved_hooks;
  g_viewport_list = saved_list;
  g_current_viewport = saved_current;
  g_sheet_viewport.next_viewport = saved_next;
}

TEST_F(AppTranslationTest, AnEntitySystemNeedsALiveEntity) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 1.0;
  // The same normal as in the vector test, so the same point must again give x = 3.
  g_current_entity.extrusion = Vector3{1, 0, 0};
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = g_current_entity_id;
  close_current_entity();
  int32_t number = 0, check = 0;
  // An entity is named by a pair, its number and a check value, and both must be filled in.
  app_name_of(id, &number, &check);
  CoordinateSystemName entity;
  entity.kind = CoordinateSystemName::Entity;
  entity.name[0] = number;
  entity.name[1] = check;
  Point3 p{1, 2, 3};
  ASSERT_EQ(app_translate_point(&p, false, entity, system_number(0), false), kTranslationDone);
  EXPECT_NEAR(p.x, 3.0, 1e-12);  // the frame of its extrusion, world X
  // The erase works on the current entity, so it has to be sought again after the close above.
  seek_current_entity(id);
  erase_current_entity_forced();
  close_current_entity();
  g_app_error = 0;
  // The name is unchanged and was accepted a moment ago; now it gives an error of its own instead
  // of the frame of the erased circle.
  EXPECT_EQ(app_translate_point(&p, false, system_number(0), entity, false), 0);
  EXPECT_EQ(g_app_error, kAppErrorTargetErased);
}

TEST_F(AppTranslationTest, TheRequestRepliesA3DPointOrNothing) {
  ScriptedPeer peer;
  // Items 2 and 3 are the source and the target, here user to world. The point is sent as 2D, yet
  // the reply carries a 3D one: (1, 0) becomes (10, 21).
  peer.request(kRequestTranslatePoint, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagPoint2);
    put_buffer_f64(b, 4, 1.0);
    put_buffer_f64(b, 12, 0.0);
    put_buffer_i16(b, kItemSize + 2, kTagShort);
    put_buffer_i16(b, kItemSize + 4, 0);
    put_buffer_i16(b, 2 * kItemSize + 2, kTagShort);
    put_buffer_i16(b, 2 * kItemSize + 4, 1);
    put_buffer_i16(b, 3 * kItemSize + 2, kTagShort);
    put_buffer_i16(b, 3 * kItemSize + 4, 0);
  });
  peer.request(kRequestTranslatePoint, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagPoint3);
    put_buffer_i16(b, 2 * kItemSize + 2, kTagShort);
    put_buffer_i16(b, 3 * kItemSize + 2, kTagShort);
    // The unknown target 99 makes the request fail; it still gets a reply, but one without a
    // value.
    put_buffer_i16(b, 3 * kItemSize + 4, 99);
  });
  peer.end();
  peer.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  const ExchangeBuffer& r = peer.reply(0);
  ASSERT_EQ(ScriptedPeer::tag(r), kTagPoint3);
  EXPECT_NEAR(buffer_f64(r, 4), 10.0, 1e-12);
  EXPECT_NEAR(buffer_f64(r, 12), 21.0, 1e-12);
  EXPECT_EQ(ScriptedPeer::tag(peer.reply(1)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorUnknownSystem);
}

}  // namespace
}  // namespace tracery

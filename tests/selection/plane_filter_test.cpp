// The construction-plane filter: whether the current entity lies in the plane of the current
// coordinate system, by its extrusion direction (and, for lines and points, by a thickness that
// would lift them out of it).
#include <gtest/gtest.h>

#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "selection/selection_filters.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PlaneFilterTest : public testing::TraceryTest {};

// current_thickness_vector takes no arguments and reads its input from g_current_entity, so each
// row is loaded into that global before the call; the returned 1 means in the plane and 0 out of
// it.
TEST_F(PlaneFilterTest, EntityLiesInTheConstructionPlaneByItsExtrusionAndThickness) {
  g_default_extrusion = {0.0, 0.0, 1.0};
  const Vector3 plane = {0.0, 0.0, 1.0};
  // The length is 1, since 0.36 + 0.64 = 1, so tilted rows differ from the plane in direction
  // only.
  const Vector3 tilted = {0.0, 0.6, 0.8};
  // The sign matters by type: a circle with this extrusion is refused, while an object-only entity
  // is accepted.
  const Vector3 reversed = {0.0, 0.0, -1.0};
  const struct {
    const char* name;
    int16_t type;
    double thickness;
    Vector3 extrusion;
    // Bit 0x8 alone turns the answer for the same tilted polyline from 0 to 1.
    int16_t polyline_flags;
    int in_plane;
  } cases[] = {
      {"flat line, tilted extrusion", kCoreLine, 0.0, tilted, 0, 1},
      {"thick line in the plane", kCoreLine, 2.0, plane, 0, 1},
      {"thick line, tilted extrusion", kCoreLine, 2.0, tilted, 0, 0},
      {"thick point, tilted extrusion", kCorePoint, 2.0, tilted, 0, 0},
      {"circle in the plane", kCoreCircle, 0.0, plane, 0, 1},
      {"flat circle, tilted extrusion", kCoreCircle, 0.0, tilted, 0, 0},
      {"circle, extrusion reversed", kCoreCircle, 0.0, reversed, 0, 0},
      {"2D polyline, tilted extrusion", kCorePolyline, 0.0, tilted, 0, 0},
      {"3D polyline, tilted extrusion", kCorePolyline, 0.0, tilted, 0x8, 1},
      {"object only, extrusion reversed", kCoreObjectOnly, 0.0, reversed, 0, 1},
      {"object only, no extrusion", kCoreObjectOnly, 0.0, {0.0, 0.0, 0.0}, 0, 1},
      {"object only, tilted extrusion", kCoreObjectOnly, 0.0, tilted, 0, 0},
      {"block begin, tilted extrusion", kCoreBlockBegin, 0.0, tilted, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the whole record keeps a thickness or flag of the previous row from deciding this
    // one.
    g_current_entity = EntityRecord{};
    g_current_entity.type = c.type;
    g_current_entity.thickness = c.thickness;
    g_current_entity.extrusion = c.extrusion;
    g_current_entity.polyline_flags = c.polyline_flags;
    EXPECT_EQ(current_thickness_vector(), c.in_plane);
  }
  g_current_entity = EntityRecord{};
}

}  // namespace
}  // namespace tracery

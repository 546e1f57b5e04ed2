// What EXPLODE decides before it touches the drawing: the scale a reference is exploded with,
// the faces a polygon mesh becomes, what a polyface face record becomes, and the markers that
// refuse a block's explosion.
#include "tables/explode_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/entity_record.h"

namespace tracery {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct ScaleCase {
  double scale[3];
  double rotation;
  int exact;
  bool general;
  double uniform;
  double turned;  // the rotation the explosion uses
};

TEST(ExplodeReferenceScale, EachReferenceTakesOneScaleOrItsWholeTransform) {
  const ScaleCase cases[] = {
      {{2, 2, 2}, 0.5, 1, false, 2, 0.5},
      // Mirrored in X and Y is a half turn; mirrored in Z is a scale of -1 and a half turn.
      {{-1, -1, 1}, 0.5, 1, false, 1, 0.5 + kPi},
      {{1, 1, -1}, 0.5, 1, false, -1, 0.5 + kPi},
      // Scales that differ go through the whole transform, or become their geometric mean.
      {{2, 3, 1}, 0.0, 1, true, 0, 0},
      {{2, 3, 1}, 0.0, 0, false, std::sqrt(6.0), 0},
      {{-2, 3, 1}, 0.0, 0, false, std::sqrt(6.0), kPi},
      // X and Y equal but Z apart: the X scale in all three.
      {{2, 2, 5}, 0.0, 1, false, 2, 0},
      // Scales equal but for rounding, with Z apart from X: the whole transform.
      {{2, 2.0000000000001, 3}, 0.0, 1, true, 0, 0},
  };
  for (const ScaleCase& c : cases) {
    const ReferenceExplosion r = explode_reference_scale(c.scale, c.rotation, c.exact);
    const std::string what = std::to_string(c.scale[0]) + "," + std::to_string(c.scale[1]) + "," +
                             std::to_string(c.scale[2]) + " exact " + std::to_string(c.exact);
    EXPECT_EQ(r.general, c.general) << what;
    if (c.general) continue;
    EXPECT_NEAR(r.scale, c.uniform, 1e-12) << what;
    EXPECT_NEAR(r.rotation, c.turned, 1e-12) << what;
  }
}

TEST(PolygonMeshFaces, RowsAndColumnsGiveFacesAndTheClosingOnesJoinTheEnds) {
  struct Case {
    int m, n;
    bool closed_m, closed_n;
    size_t faces;
  };
  const Case cases[] = {{3, 4, false, false, 6}, {3, 4, false, true, 8}, {3, 4, true, false, 9},
                        {3, 4, true, true, 12}, {1, 4, false, false, 0}, {0, 4, true, true, 0}};
  for (const Case& c : cases) {
    const auto faces = polygon_mesh_faces(c.m, c.n, c.closed_m, c.closed_n);
    EXPECT_EQ(faces.size(), c.faces) << c.m << "x" << c.n << " " << c.closed_m << c.closed_n;
    for (const auto& f : faces)
      for (int corner : f) {
        EXPECT_GE(corner, 0);
        EXPECT_LT(corner, c.m * c.n);
      }
  }
  // The first face runs from the previous row to the current one; the N closing face joins the
  // last column to the first.
  const auto faces = polygon_mesh_faces(3, 4, false, true);
  EXPECT_EQ(faces[0], (std::array<int, 4>{0, 1, 5, 4}));
  EXPECT_EQ(faces[3], (std::array<int, 4>{3, 0, 4, 7}));
  const auto closed = polygon_mesh_faces(2, 2, true, false);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1], (std::array<int, 4>{2, 3, 1, 0}));
}

TEST(PolyfacePart, FaceRecordsBecomeFacesLinesOrPointsWithTheirInvisibleEdges) {
  const std::vector<Point3> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
  {
    const int16_t numbers[4] = {1, -2, 3, 0};
    const PolyfacePart p = polyface_part(positions, numbers);
    EXPECT_EQ(p.type, kCoreFace3d);
    EXPECT_EQ(p.invisible, 2);
    EXPECT_EQ(p.corner[3].x, 1.0);
    EXPECT_EQ(p.corner[3].y, 1.0);
  }
  {
    // The third edge hidden on a triangle hides the fourth too.
    const int16_t numbers[4] = {1, 2, -3, 0};
    EXPECT_EQ(polyface_part(positions, numbers).invisible, 4 | 8);
  }
  {
    const int16_t numbers[4] = {-1, 2, 3, -4};
    const PolyfacePart p = polyface_part(positions, numbers);
    EXPECT_EQ(p.type, kCoreFace3d);
    EXPECT_EQ(p.invisible, 1 | 8);
    EXPECT_EQ(p.corner[3].z, 1.0);
  }
  {
    const int16_t numbers[4] = {2, 4, 0, 0};
    const PolyfacePart p = polyface_part(positions, numbers);
    EXPECT_EQ(p.type, kCoreLine);
    EXPECT_EQ(p.corner[1].z, 1.0);
  }
  {
    const int16_t numbers[4] = {3, 0, 0, 0};
    EXPECT_EQ(polyface_part(positions, numbers).type, kCorePoint);
  }
  {
    // A vertex not given yet, and an empty record, are skipped.
    const int16_t ahead[4] = {1, 2, 5, 0};
    EXPECT_EQ(polyface_part(positions, ahead).type, 0);
    const int16_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(polyface_part(positions, none).type, 0);
  }
}

TEST(UnexplodableBlock, OnlyTheMarkersInTheirOrderRefuseTheExplosion) {
  const MarkerItem app{1, "", 0}, other_app{1, "", 3}, first{0, kUnexplodableMarkerFirst, 0},
      open{2, "", 0}, close{2, "", 1}, big{70, "", 16}, small{70, "", 15}, second{0, kUnexplodableMarkerSecond, 0},
      text{0, "OTHER", 0};
  struct Case {
    std::vector<MarkerItem> items;
    int refused;
  };
  const Case cases[] = {
      {{app, first, open, big, second}, 1},
      // Other items between them leave the walk where it is.
      {{app, text, first, text, open, text, big, text, second}, 1},
      {{other_app, first, open, big, second}, 0},
      {{app, first, open, small, second}, 0},
      {{app, first, open, close, big, second}, 0},
      {{app, second, open, big, first}, 0},
      {{app, first, open, big}, 0},
      {{}, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(items_refuse_explosion(cases[i].items), cases[i].refused) << "case " << i;
}

}  // namespace
}  // namespace tracery

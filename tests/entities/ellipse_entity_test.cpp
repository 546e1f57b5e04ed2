/*
 * Checks an ellipse entity by building small ellipses with known numbers and comparing its answers
 * with points worked out by hand. Many tests start from one shape, centre (1, 2, 0) with half axes
 * 4 along x and 2 along y, so expected values can be read against it. A facade comes from the
 * class creator that the fixture installs, and the tests then drive the implementation behind it
 * through setting, transforming, drawing, storing, intersecting, snapping and grip moves. Tests of
 * refused shapes also check that the old shape is still there. The recorded chords and the current
 * database are globals, so the tests that use them set and clear them themselves.
 */
#include "entities/ellipse_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Reports the kind it was built with, so one body writer and reader can be run both as a
// drawing-file image and as an in-memory image.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

class Collector : public testing::PairCollector {
 public:
  int fileEveryValue() const override { return 0; }
};

// The tolerance is absolute and the checks are non-fatal, so a wrong x still lets y and z report;
// the label tells table rows apart in the output.
void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class EllipseEntityTest : public DatabaseTest {
 protected:
  // The creators are installed anew for each test because one test resets them, after which the
  // descriptor makes nothing.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  EllipseImpl* ellipse() {
    auto* facade = static_cast<EllipseFacade*>(create_ellipse_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->ellipseImpl();
  }
  // An ellipse about (1, 2, 0) with half axes 4 along x and 2 along y.
  EllipseImpl* flat(double start = 0.0, double end = 2.0 * kPi) {
    // The minor half axis is not passed in: it is normal x major times the ratio, here (0, 0, 1) x
    // (4, 0, 0) * 0.5 = (0, 2, 0).
    EllipseImpl* e = ellipse();
    EXPECT_EQ(e->set(Point3d(1, 2, 0), Vector3d(0, 0, 1), Vector3d(4, 0, 0), 0.5, start, end), StatusOk);
    return e;
  }
};

TEST_F(EllipseEntityTest, TheDescriptorMakesEllipsesOnceInstalled) {
  RuntimeObject* made = g_ellipse_class_desc->create();
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), g_ellipse_class_desc);
  // The reset has to come after the first create: it takes the creator away, and from then on
  // create() answers null instead of an object.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_ellipse_class_desc), 0);
  EXPECT_EQ(g_ellipse_class_desc->create(), nullptr);
}

TEST_F(EllipseEntityTest, ShapesThatAreNoEllipseAreRefusedAndLeaveItAsItWas) {
  struct Case {
    const char* what;
    Vector3d normal, major;
    double ratio;
  };
  // Each row breaks one rule and keeps the other values valid. The slanted axis (1, 0, 1) has dot
  // product 1 with the normal, so it is not perpendicular to it. The NaN row matters because NaN
  // compares false with everything, so checks for "too small" and "too large" alone would let it
  // through.
  const Case refused[] = {
      {"zero major axis", Vector3d(0, 0, 1), Vector3d(0, 0, 0), 0.5},
      {"zero normal", Vector3d(0, 0, 0), Vector3d(1, 0, 0), 0.5},
      {"axis along the normal", Vector3d(0, 0, 1), Vector3d(1, 0, 1), 0.5},
      {"ratio above 1", Vector3d(0, 0, 1), Vector3d(1, 0, 0), 1.5},
      {"ratio 0", Vector3d(0, 0, 1), Vector3d(1, 0, 0), 0.0},
      {"ratio not a number", Vector3d(0, 0, 1), Vector3d(1, 0, 0), std::nan("")},
  };
  EllipseImpl* e = flat();
  for (const Case& c : refused) {
    // The centre (9, 9, 9) differs from the held (1, 2, 0), so a set that stored the centre before
    // checking the rest would show up.
    EXPECT_EQ(e->set(Point3d(9, 9, 9), c.normal, c.major, c.ratio), StatusInvalidInput) << c.what;
    expect_point(e->center(), 1, 2, 0, c.what);
    EXPECT_EQ(e->radiusRatio(), 0.5) << c.what;
  }
  // A circle (ratio 1) and a tilted plane are good ellipses; the normal is kept unit length.
  ASSERT_EQ(e->set(Point3d(0, 0, 0), Vector3d(0, 0, 3), Vector3d(2, 0, 0), 1.0), StatusOk);
  EXPECT_EQ(e->normal().z, 1.0);
  ASSERT_EQ(e->set(Point3d(0, 0, 0), Vector3d(0, 1, 1), Vector3d(1, 0, 0), 0.25), StatusOk);
  // The unit normal is (0, 1, 1) / sqrt(2); crossed with (1, 0, 0) it gives (0, 1, -1) / sqrt(2),
  // and the ratio 0.25 scales that to the minor end.
  expect_point(e->pointAt(kPi / 2), 0, 0.25 / std::sqrt(2.0), -0.25 / std::sqrt(2.0), "tilted minor end");
}

TEST_F(EllipseEntityTest, PointsRunCounterClockwiseFromTheMajorAxisEnd) {
  // A parameter u names the point centre + cos(u) * major + sin(u) * minor, so it is not the polar
  // angle except at the axis ends.
  EllipseImpl* e = flat();
  expect_point(e->pointAt(0), 5, 2, 0, "major end");
  expect_point(e->pointAt(kPi / 2), 1, 4, 0, "minor end");
  expect_point(e->pointAt(kPi), -3, 2, 0, "other major end");
  EXPECT_EQ(e->isClosed(), 1);
  // An end below the start means the sweep crosses parameter 0: a full turn is added, so pi / 2
  // becomes 2.5 * pi and the end stays above the start.
  EXPECT_EQ(e->setParameters(kPi, kPi / 2), StatusOk);
  EXPECT_EQ(e->isClosed(), 0);
  EXPECT_DOUBLE_EQ(e->startParameter(), kPi);
  EXPECT_DOUBLE_EQ(e->endParameter(), 2.5 * kPi);
}

TEST_F(EllipseEntityTest, ExtentsAreExactForWholeTurnedAndPartEllipses) {
  struct Case {
    const char* what;
    Vector3d major;
    double start, end;
    double low[2], high[2];
  };
  // Along one coordinate the half width is the root of the summed squares of the two half axes'
  // parts. Turned by 45 degrees these are (2.83, 2.83) and (-1.41, 1.41), so both x and y give
  // sqrt(8 + 2) = 3.162.
  const double r = std::sqrt(4.0 * 4.0 / 2 + 2.0 * 2.0 / 2);  // half width of the turned ellipse
  // The part rows show that an extreme counts only when the sweep reaches it; otherwise an end
  // point bounds the box. The upper half stops at y = 2, the height of its ends. The last row runs
  // from 1.5 pi to 2.5 pi, so the rightmost point, x = 5, is met at 2 pi and not at 0.
  const Case cases[] = {
      {"whole", Vector3d(4, 0, 0), 0, 2 * kPi, {-3, 0}, {5, 4}},
      {"turned 45 degrees", Vector3d(2 * std::sqrt(2.0), 2 * std::sqrt(2.0), 0), 0, 2 * kPi, {1 - r, 2 - r}, {1 + r, 2 + r}},
      {"upper half", Vector3d(4, 0, 0), 0, kPi, {-3, 2}, {5, 4}},
      {"first quarter", Vector3d(4, 0, 0), 0, kPi / 2, {1, 2}, {5, 4}},
      {"across the start", Vector3d(4, 0, 0), 1.5 * kPi, 0.5 * kPi, {1, 0}, {5, 4}},
  };
  for (const Case& c : cases) {
    EllipseImpl* e = ellipse();
    ASSERT_EQ(e->set(Point3d(1, 2, 0), Vector3d(0, 0, 1), c.major, 0.5, c.start, c.end), StatusOk) << c.what;
    EntityExtents box;
    ASSERT_EQ(e->geomExtents(&box), StatusOk);
    EXPECT_NEAR(box.min[0], c.low[0], 1e-9) << c.what;
    EXPECT_NEAR(box.min[1], c.low[1], 1e-9) << c.what;
    EXPECT_NEAR(box.max[0], c.high[0], 1e-9) << c.what;
    EXPECT_NEAR(box.max[1], c.high[1], 1e-9) << c.what;
  }
}

TEST_F(EllipseEntityTest, TransformsMoveTurnScaleAndMirrorButRefuseFlatteningMatrices) {
  EllipseImpl* e = flat(0.0, kPi / 2);
  Matrix3d scale;
  // Doubling and then shifting x by 1 takes the centre (1, 2) to (3, 4), the start (5, 2) to (11,
  // 4) and the end (1, 4) to (3, 8). Both half axes double, so the ratio stays exactly 0.5.
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 2.0;
  scale.entry[0][3] = 1.0;
  ASSERT_EQ(e->transformBy(scale), StatusOk);
  expect_point(e->center(), 3, 4, 0, "scaled centre");
  expect_point(e->pointAt(e->startParameter()), 11, 4, 0, "scaled start");
  expect_point(e->pointAt(e->endParameter()), 3, 8, 0, "scaled end");
  EXPECT_EQ(e->radiusRatio(), 0.5);
  // A mirror in x = 0 keeps every parameter on its point, the normal turned over.
  Matrix3d mirror;
  // The major axis becomes (-8, 0, 0) while the minor stays (0, 4, 0). Since the minor is derived
  // as normal x major, only the normal (0, 0, -1) gives that direction, which is why its sign has
  // to change.
  mirror.entry[0][0] = -1.0;
  ASSERT_EQ(e->transformBy(mirror), StatusOk);
  expect_point(e->pointAt(e->startParameter()), -11, 4, 0, "mirrored start");
  expect_point(e->pointAt(e->endParameter()), -3, 8, 0, "mirrored end");
  EXPECT_NEAR(e->normal().z, -1.0, 1e-12);
  // A matrix that flattens the plane into a line, and one with a projective row, leave no
  // ellipse: refused, nothing changed.
  Matrix3d flattening;
  // With the y row zeroed the minor half axis (0, 4, 0) maps to the zero vector, which leaves no
  // ratio to store.
  flattening.entry[1][1] = 0.0;
  EXPECT_EQ(e->transformBy(flattening), StatusMatrixRefused);
  Matrix3d projective;
  projective.entry[3][0] = 0.5;
  EXPECT_EQ(e->transformBy(projective), StatusMatrixRefused);
  expect_point(e->center(), -3, 4, 0, "after the refusals");
  expect_point(e->pointAt(e->startParameter()), -11, 4, 0, "start after the refusals");
  EXPECT_EQ(e->radiusRatio(), 0.5);
}

// The image under a general map is the same point set: each of its points is the carried
// point of the old curve at the same place along it, and the new axes are perpendicular with the
// major one the longest half diameter.
TEST_F(EllipseEntityTest, UnevenAndShearingMatricesGiveTheCarriedEllipse) {
  struct Case {
    const char* what;
    double ratio, start, end;
    double m[3][4];
    double major_length, new_ratio;  // expected; 0 when only the point checks apply
  };
  // The rows with lengths follow from the half axes: stretching the minor 2 by 3 gives 6, which
  // passes the major 4, so the axes swap and the ratio is 4 / 6. Under the shear the half axes (4,
  // 0) and (0, 2) map to (4, 0) and (3, 2), which are no longer perpendicular, so the image's own
  // axes must be found anew.
  const Case cases[] = {
      {"circle scaled 2 in x", 1.0, 0.0, 2 * kPi, {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 8.0, 0.5},
      {"circle scaled 2 in y", 1.0, 0.0, 2 * kPi, {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}, 8.0, 0.5},
      {"ellipse stretched along its minor axis past its major", 0.5, 0.0, 2 * kPi,
       {{1, 0, 0, 5}, {0, 3, 0, -1}, {0, 0, 1, 0}}, 6.0, 4.0 / 6.0},
      {"quarter arc scaled 3 in x and mirrored in y", 1.0, 0.0, kPi / 2, {{3, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}},
       12.0, 1.0 / 3.0},
      {"arc under a shear", 0.5, 0.3, 2.5, {{1, 1.5, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0.0, 0.0},
      {"ellipse tilted out of its plane", 0.5, 1.0, 5.0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 1, 0}}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EllipseImpl* e = ellipse();
    ASSERT_EQ(e->set(Point3d(1, 2, 0), Vector3d(0, 0, 1), Vector3d(4, 0, 0), c.ratio, c.start, c.end), StatusOk)
        << c.what;
    Matrix3d m;
    // Only the top three rows are filled; the bottom row keeps its default, so the matrix has no
    // projective part and is not refused for that.
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) m.entry[r][k] = c.m[r][k];
    const double span = c.end - c.start;
    // The samples and the centre are taken before transformBy, which changes the ellipse in place.
    std::vector<Point3d> before;
    for (int i = 0; i <= 8; ++i) {
      Point3d p = e->pointAt(c.start + span * i / 8);
      p.transformBy(m);
      before.push_back(p);
    }
    Point3d centre = e->center();
    centre.transformBy(m);
    ASSERT_EQ(e->transformBy(m), StatusOk) << c.what;
    expect_point(e->center(), centre.x, centre.y, centre.z, c.what);
    EXPECT_NEAR(e->majorAxis().dot(e->minorAxis()), 0.0, 1e-9) << c.what;
    EXPECT_NEAR(e->majorAxis().dot(e->normal()), 0.0, 1e-9) << c.what;
    EXPECT_LE(e->radiusRatio(), 1.0) << c.what;
    if (c.major_length > 0.0) {
      EXPECT_NEAR(e->majorAxis().length(), c.major_length, 1e-9) << c.what;
      EXPECT_NEAR(e->radiusRatio(), c.new_ratio, 1e-9) << c.what;
    }
    // For a whole turn the span is taken as 2 pi here, and the closed flag checked below is what
    // tells that the image is still whole.
    const double new_span = c.end - c.start >= 2 * kPi ? 2 * kPi : e->endParameter() - e->startParameter();
    EXPECT_NEAR(new_span, span, 1e-9) << c.what;
    EXPECT_EQ(e->isClosed(), span >= 2 * kPi ? 1 : 0) << c.what;
    for (int i = 0; i <= 8; ++i) {
      // New perpendicular axes shift each parameter by the same amount, so equal steps from the
      // new start must land on the carried samples in the same order. This also pins the direction
      // of travel under a mirror, and the start point of a whole ellipse.
      const Point3d p = e->pointAt(e->startParameter() + span * i / 8);
      expect_point(p, before[static_cast<size_t>(i)].x, before[static_cast<size_t>(i)].y,
                   before[static_cast<size_t>(i)].z, c.what);
    }
  }
}

// The line callback gets no user argument, so the points go into a global that a test must clear
// before drawing.
std::vector<Point3> g_drawn;
void record_line(const Point3& a, const Point3& b, const Vector3&) {
  // Each chord adds only its end, and the first one also its start, so n chords joined end to end
  // give n + 1 points.
  if (g_drawn.empty()) g_drawn.push_back(a);
  g_drawn.push_back(b);
}

TEST_F(EllipseEntityTest, DrawsChordsFromStartToEndOnTheCurve) {
  EllipseImpl* e = flat(0.0, kPi);
  g_drawn.clear();
  DrawContext context{};
  // With no line callback set nothing can be drawn and the answer is 0; with one it is 1.
  EXPECT_EQ(e->drawGeometry(context), 0);
  context.line = record_line;
  EXPECT_EQ(e->drawGeometry(context), 1);
  ASSERT_EQ(g_drawn.size(), static_cast<size_t>(kEllipseChordsPerTurn / 2 + 1));
  expect_point(Point3d::fromPoint3(g_drawn.front()), 5, 2, 0, "first");
  expect_point(Point3d::fromPoint3(g_drawn.back()), -3, 2, 0, "last");
  for (const Point3& p : g_drawn) {
    // Scaling by the half axes maps the ellipse to the unit circle, so each vertex must give 1.
    // The height check keeps them on the upper half, with slack because the ends lie at y = 2.
    const double u = (p.x - 1) / 4, v = (p.y - 2) / 2;
    EXPECT_NEAR(u * u + v * v, 1.0, 1e-9);
    EXPECT_GE(p.y, 2.0 - 1e-9);
  }
}

TEST_F(EllipseEntityTest, BinaryImagesRoundTripAndDamagedOrCutOnesLeaveTheTarget) {
  EllipseImpl* source = ellipse();
  // The normal is already unit length (0.36 + 0.64 = 1) and perpendicular to the major axis, so
  // the stored values can be compared exactly after reading.
  ASSERT_EQ(source->set(Point3d(1, 2, 3), Vector3d(0, 0.6, 0.8), Vector3d(2, 0, 0), 0.3, 1.0, 2.0), StatusOk);
  KindSerializer s(kSerializerKindDrawingFile);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  EllipseImpl* copy = ellipse();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  expect_point(copy->center(), 1, 2, 3, "centre");
  EXPECT_EQ(copy->radiusRatio(), 0.3);
  EXPECT_EQ(copy->normal().y, 0.6);
  EXPECT_EQ(copy->startParameter(), 1.0);
  EXPECT_EQ(copy->endParameter(), 2.0);
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  // The qualified call writes only the base entity's part, and its length tells where the
  // ellipse's own fields begin.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // Cuts run from none of the ellipse's own bytes to one byte short of all of them, so a reader
  // that stored fields as they arrived would be caught at some cut. The target's ratio 0.5 and
  // height 0 differ from the source's 0.3 and 3.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    EllipseImpl* target = flat();
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    expect_point(target->center(), 1, 2, 0, "cut");
    EXPECT_EQ(target->radiusRatio(), 0.5);
  }
  // A ratio above 1 in the image: refused, the target kept.
  EllipseImpl* wide = ellipse();
  ASSERT_EQ(wide->set(Point3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 1.0), StatusOk);
  KindSerializer bad(kSerializerKindMemory);
  // This ellipse only lends a valid base part; its own fields are written by hand below, in the
  // order the reader takes them: centre, major axis, normal, ratio, start, end. The ratio 2.0 is
  // the one bad value.
  ASSERT_EQ(wide->EntityImpl::writeBinaryBody(&bad), StatusOk);
  const double centre[3] = {0, 0, 0}, major[3] = {1, 0, 0}, normal[3] = {0, 0, 1};
  bad.writePoint3d(centre);
  bad.writeVector3d(major);
  bad.writeVector3d(normal);
  bad.writeReal(2.0);
  bad.writeReal(0.0);
  bad.writeReal(1.0);
  bad.seek(0, 0);
  EllipseImpl* target = flat();
  EXPECT_EQ(target->readBinaryBody(&bad), StatusInvalidInput);
  EXPECT_EQ(target->radiusRatio(), 0.5);
}

TEST_F(EllipseEntityTest, TheTaggedFormRoundTripsAndRefusesAShapeThatIsNoEllipse) {
  g_current_database = db_;
  EllipseImpl* e = flat(0.5, 1.5);
  ASSERT_EQ(e->setLayerByName("0"), StatusOk);
  Collector out;
  ASSERT_EQ(e->writeTaggedBody(&out), StatusOk);
  std::vector<int> own;
  int markers = 0;
  for (const TypedValue& pair : out.pairs) {
    // Counting comes before collecting, so the second marker is itself the first code kept; what
    // precedes it belongs to the base entity.
    if (pair.code == 100) ++markers;
    if (markers >= 2) own.push_back(pair.code);
  }
  EXPECT_EQ(own, (std::vector<int>{100, 10, 11, 210, 40, 41, 42}));
  testing::PairListReader in(out.readerInput());
  EllipseImpl* back = ellipse();
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  expect_point(back->center(), 1, 2, 0, "centre");
  expect_point(Point3d(0, 0, 0) + back->majorAxis(), 4, 0, 0, "major axis");
  EXPECT_EQ(back->radiusRatio(), 0.5);
  EXPECT_EQ(back->startParameter(), 0.5);
  EXPECT_EQ(back->endParameter(), 1.5);
  // The same pairs with the major axis along the normal.
  for (TypedValue& pair : out.pairs)
    if (pair.code == 11) pair.value.point[2] = 3.0;
  // The major axis is now (4, 0, 3), whose dot product with the normal (0, 0, 1) is 3 instead of
  // 0.
  testing::PairListReader damaged(out.readerInput());
  EllipseImpl* target = ellipse();
  EXPECT_EQ(target->readTaggedBody(&damaged), StatusInvalidInput);
  // The pairs carry the centre (1, 2, 0), so a centre still at the origin shows that nothing was
  // taken from them.
  expect_point(target->center(), 0, 0, 0, "kept");
  g_current_database = nullptr;
}

// The points found, in the order given, each to 1e-7.
void expect_points(const ValueArray<Point3d>& got, const std::vector<Point3d>& want, const char* what) {
  // The order of the found points does not matter: the counts must agree and each wanted point
  // needs one found near it. A wrong count leaves only this helper, so the caller goes on to its
  // next row.
  ASSERT_EQ(got.length(), static_cast<int>(want.size())) << what;
  for (const Point3d& w : want) {
    bool found = false;
    for (int i = 0; i < got.length() && !found; ++i) found = got[i].distanceTo(w) < 1e-7;
    EXPECT_TRUE(found) << what << ": " << w.x << "," << w.y << "," << w.z;
  }
}

// About (1, 2): half axes 4 along x and 2 along y. The meetings with straight lines of each
// kind, circles and arcs, and another ellipse, both ways round, with the extension kinds.
TEST_F(EllipseEntityTest, MeetsLinesRaysCirclesArcsAndEllipses) {
  EllipseImpl* e = flat();
  auto* self = static_cast<EntityFacade*>(e->publicObject());
  // Measured from the centre, the circle x^2 + y^2 = 9 and the ellipse x^2 + 4y^2 = 16 give y^2 =
  // 7/3 and x^2 = 20/3. The turned ellipse swaps the half axes, so the meetings lie where |x| =
  // |y| and 5x^2 = 16, which gives q.
  const double rx = std::sqrt(20.0 / 3.0), ry = std::sqrt(7.0 / 3.0), q = 4.0 / std::sqrt(5.0);
  std::vector<RuntimeObject*> made;
  // Records the entity for deletion at the end and hands it back, so a table row can build its
  // partner in place. The turned ellipse does not pass through here, as ellipse() has already
  // recorded it.
  auto keep = [&](EntityFacade* f) {
    made.push_back(f);
    return f;
  };
  struct Case {
    const char* what;
    EntityFacade* other;
    int kind;
    std::vector<Point3d> points;
  };
  EllipseImpl* turned = ellipse();
  ASSERT_EQ(turned->set(Point3d(1, 2, 0), Vector3d(0, 0, 1), Vector3d(0, 4, 0), 0.5), StatusOk);
  // Kind 0 extends neither curve and kind 2 extends the other one. A tangent line must give its
  // point once, and a line piercing the plane inside the ellipse gives nothing, since only the
  // curve counts and not the area.
  const Case cases[] = {
      {"upright line through the centre", keep(new_line(Point3d(1, -5, 0), Point3d(1, 10, 0))), 0,
       {Point3d(1, 4, 0), Point3d(1, 0, 0)}},
      {"a segment short of the top", keep(new_line(Point3d(1, -5, 0), Point3d(1, 1, 0))), 0, {Point3d(1, 0, 0)}},
      {"the same segment extended", keep(new_line(Point3d(1, -5, 0), Point3d(1, 1, 0))), 2,
       {Point3d(1, 4, 0), Point3d(1, 0, 0)}},
      {"a line touching the top", keep(new_line(Point3d(-5, 4, 0), Point3d(5, 4, 0))), 0, {Point3d(1, 4, 0)}},
      {"a line crossing the plane on the curve", keep(new_line(Point3d(5, 2, -1), Point3d(5, 2, 1))), 0,
       {Point3d(5, 2, 0)}},
      {"a line crossing the plane inside", keep(new_line(Point3d(2, 2, -1), Point3d(2, 2, 1))), 0, {}},
      {"a ray from the centre", keep(new_unbounded_line(0, Point3d(1, 2, 0), Vector3d(1, 0, 0))), 0,
       {Point3d(5, 2, 0)}},
      {"a construction line", keep(new_unbounded_line(1, Point3d(1, 2, 0), Vector3d(1, 0, 0))), 0,
       {Point3d(5, 2, 0), Point3d(-3, 2, 0)}},
      {"a circle", keep(new_circle(Point3d(1, 2, 0), Vector3d(0, 0, 1), 3)), 0,
       {Point3d(1 + rx, 2 + ry, 0), Point3d(1 - rx, 2 + ry, 0), Point3d(1 - rx, 2 - ry, 0),
        Point3d(1 + rx, 2 - ry, 0)}},
      {"a quarter arc", keep(new_arc(Point3d(1, 2, 0), Vector3d(0, 0, 1), 3, 0, kPi / 2)), 0,
       {Point3d(1 + rx, 2 + ry, 0)}},
      {"a circle far off", keep(new_circle(Point3d(20, 2, 0), Vector3d(0, 0, 1), 3)), 0, {}},
      {"the ellipse turned upright", static_cast<EntityFacade*>(turned->publicObject()), 0,
       {Point3d(1 + q, 2 + q, 0), Point3d(1 - q, 2 + q, 0), Point3d(1 - q, 2 - q, 0), Point3d(1 + q, 2 - q, 0)}},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> found;
    e->intersectWith(c.other, c.kind, &found, 0, 0);
    expect_points(found, c.points, c.what);
    // Asked the other way round, with the kind as the other sees it.
    ValueArray<Point3d> back;
    auto* other = dynamic_cast<EntityImpl*>(persistent_impl_of(c.other));
    // Kinds 1 and 2 say which side is extended, the asked entity or the other, so they trade
    // places when the roles do.
    other->intersectWith(self, c.kind == 2 ? 1 : (c.kind == 1 ? 2 : c.kind), &back, 0, 0);
    expect_points(back, c.points, c.what);
  }
  // A part ellipse keeps the points on its drawn part unless it is extended.
  ASSERT_EQ(e->setParameters(0.0, kPi / 2), StatusOk);
  // The line crosses the whole curve at parameters 0 and pi. The quarter holds only the first, and
  // kind 1, which extends the ellipse itself, brings the second back.
  EntityFacade* level = keep(new_line(Point3d(-10, 2, 0), Point3d(10, 2, 0)));
  ValueArray<Point3d> part, whole;
  e->intersectWith(level, 0, &part, 0, 0);
  expect_points(part, {Point3d(5, 2, 0)}, "part");
  e->intersectWith(level, 1, &whole, 0, 0);
  expect_points(whole, {Point3d(5, 2, 0), Point3d(-3, 2, 0)}, "extended part");
  // Projected along the normal, a line above the plane meets it where it shows.
  ASSERT_EQ(e->setParameters(0.0, 2 * kPi), StatusOk);
  EntityFacade* above = keep(new_line(Point3d(1, -5, 3), Point3d(1, 10, 3)));
  ValueArray<Point3d> in_space, seen;
  // The line lies in the plane z = 3 and never reaches z = 0, and finding no point has a status of
  // its own. Projection drops the height and gives the points of the upright line, on the
  // ellipse's own plane.
  EXPECT_EQ(e->intersectWith(above, 0, &in_space, 0, 0), StatusOutOfRange151);
  EXPECT_EQ(e->intersectWithProjected(above, 0, Plane3d(), &seen, 0, 0), StatusOk);
  expect_points(seen, {Point3d(1, 4, 0), Point3d(1, 0, 0)}, "projected");
  for (RuntimeObject* m : made) delete_runtime_object(m);
}

TEST_F(EllipseEntityTest, PerpendicularAndTangentSnapsFromTheLastPoint) {
  EllipseImpl* e = flat();
  Matrix3d view;
  struct Case {
    int mode;
    Point3d last;
    std::vector<Point3d> points;
  };
  const double r15 = std::sqrt(15.0);
  // Mode 8 asks for perpendicular feet, mode 9 for tangent points. Feet number two here because 8
  // is beyond (16 - 4) / 2 = 6 on the minor axis; nearer the centre there would be four. The row
  // with z = 7 must find the same feet as the one in the plane.
  const Case cases[] = {
      {8, Point3d(1, 10, 0), {Point3d(1, 4, 0), Point3d(1, 0, 0)}},
      {8, Point3d(1, 10, 7), {Point3d(1, 4, 0), Point3d(1, 0, 0)}},
      {9, Point3d(1, 10, 0), {Point3d(1 + r15, 2.5, 0), Point3d(1 - r15, 2.5, 0)}},
      // From inside no line touches it.
      {9, Point3d(1, 2, 0), {}},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> out;
    const Status status = e->snapPoints(c.mode, Point3d(0, 0, 0), c.last, view, &out);
    // Finding no snap point is reported as invalid input, not as success with an empty list.
    EXPECT_EQ(status, c.points.empty() ? StatusInvalidInput : StatusOk) << c.mode;
    expect_points(out, c.points, c.mode == 8 ? "perpendicular" : "tangent");
  }
  // A part ellipse offers only the feet on its drawn part.
  ASSERT_EQ(e->setParameters(0.0, kPi), StatusOk);
  ValueArray<Point3d> out;
  ASSERT_EQ(e->snapPoints(8, Point3d(0, 0, 0), Point3d(1, 10, 0), view, &out), StatusOk);
  expect_points(out, {Point3d(1, 4, 0)}, "upper half");
}

TEST_F(EllipseEntityTest, GripsAreTheCentreTheAxisEndsAndAPartsEnds) {
  std::vector<Point3d> grips;
  auto grips_of = [&](const EllipseImpl* e) {
    ValueArray<Point3d> points;
    ValueArray<int> modes, ids;
    EXPECT_EQ(e->gripPoints(&points, &modes, &ids), StatusOk);
    grips.clear();
    for (int i = 0; i < points.length(); ++i) grips.push_back(points[i]);
  };
  grips_of(flat());
  // The order is part of the contract, as grips are moved by index: 0 is the centre, 1 to 4 the
  // axis ends at parameters 0, pi / 2, pi and 1.5 pi. Indices 5 and 6, the start and end, exist
  // only on a part.
  ASSERT_EQ(grips.size(), 5u);
  expect_point(grips[0], 1, 2, 0, "centre");
  expect_point(grips[1], 5, 2, 0, "major end");
  expect_point(grips[2], 1, 4, 0, "minor end");
  expect_point(grips[3], -3, 2, 0, "other major end");
  expect_point(grips[4], 1, 0, 0, "other minor end");
  grips_of(flat(0.0, kPi));
  ASSERT_EQ(grips.size(), 7u);
  expect_point(grips[5], 5, 2, 0, "start");
  expect_point(grips[6], -3, 2, 0, "end");
}

TEST_F(EllipseEntityTest, MovingAGripReshapesTheEllipseOrRefusesWithNothingMoved) {
  struct Case {
    const char* what;
    bool part;
    std::vector<int> grips;
    Vector3d offset;
    Status status;
    Point3d centre;
    Vector3d major;
    double ratio, start;
  };
  // Dragging an axis end keeps the other half axis: grip 3 goes from (-3, 2) to (-3, 6), so the
  // major becomes (4, -4) and the ratio 2 / sqrt(32). Dragging the start to (5, 4) gives offsets
  // (4, 2), which divided by the half axes are (1, 1), hence parameter pi / 4. Two grips together
  // move the whole ellipse.
  const Case cases[] = {
      {"centre moves it", false, {0}, {1, 1, 0}, StatusOk, {2, 3, 0}, {4, 0, 0}, 0.5, 0.0},
      {"two grips move it", false, {1, 2}, {1, 0, 0}, StatusOk, {2, 2, 0}, {4, 0, 0}, 0.5, 0.0},
      {"major end", false, {1}, {2, 0, 0}, StatusOk, {1, 2, 0}, {6, 0, 0}, 2.0 / 6.0, 0.0},
      {"major end turned", false, {3}, {0, 4, 0}, StatusOk, {1, 2, 0}, {4, -4, 0}, 2.0 / std::sqrt(32.0), 0.0},
      {"minor end", false, {2}, {0, 1, 0}, StatusOk, {1, 2, 0}, {4, 0, 0}, 0.75, 0.0},
      // The minor half axis outgrows the major one: they change roles.
      {"minor end past the major", false, {2}, {0, 4, 0}, StatusOk, {1, 2, 0}, {0, 6, 0}, 4.0 / 6.0, 1.5 * kPi},
      {"start of a part", true, {5}, {0, 2, 0}, StatusOk, {1, 2, 0}, {4, 0, 0}, 0.5, kPi / 4.0},
      {"minor end onto the centre", false, {2}, {0, -2, 0}, StatusInvalidInput, {1, 2, 0}, {4, 0, 0}, 0.5, 0.0},
      {"no part ends on a whole turn", false, {5}, {1, 0, 0}, StatusInvalidInput, {1, 2, 0}, {4, 0, 0}, 0.5, 0.0},
      {"past the grips", true, {7}, {1, 0, 0}, StatusInvalidInput, {1, 2, 0}, {4, 0, 0}, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    EllipseImpl* e = c.part ? flat(0.0, kPi) : flat();
    // Taken before the move, which changes the ellipse in place; for a whole ellipse this is the
    // old major end (5, 2).
    const Point3d kept = e->pointAt(c.part ? kPi / 2.0 : 0.0);
    ValueArray<int> chosen;
    for (int i : c.grips) chosen.append(i);
    EXPECT_EQ(e->moveGripPoints(&chosen, c.offset), c.status) << c.what;
    expect_point(e->center(), c.centre.x, c.centre.y, c.centre.z, c.what);
    const Vector3d major = e->majorAxis();
    expect_point(Point3d(major.x, major.y, major.z), c.major.x, c.major.y, c.major.z, c.what);
    EXPECT_NEAR(e->radiusRatio(), c.ratio, 1e-9) << c.what;
    EXPECT_NEAR(e->startParameter(), c.start, 1e-9) << c.what;
    // Picks only the row where the minor half axis grows to 6 and becomes the major one. The new
    // minor is then (-4, 0, 0), so the old major end is reached at 1.5 pi, and the start must move
    // there with it.
    if (c.status == StatusOk && c.grips == std::vector<int>{2} && c.offset.y > 2.0) {
      // The point of each parameter stays where it was: the old major end is still on the curve.
      const Point3d at = e->pointAt(e->startParameter());
      expect_point(at, kept.x, kept.y, kept.z, c.what);
    }
  }
}

}  // namespace
}  // namespace tracery

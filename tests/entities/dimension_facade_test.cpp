/*
 * Checks dimensions through their public facades, from the setters and getters down to the grips.
 * Each test makes loose facades with the creator functions, sets values by their facade names and
 * reads them back, in one test also through the implementation's numbered points. The fixture
 * installs the entity classes and the current database first, since the dimensions are made in
 * that setting. The grip tests go through two helpers that turn the grip arrays into a plain
 * vector and a list of indices into a move. There the order of the grips counts, because a grip is
 * chosen by its index alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "entities/dimension_entity.h"
#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// Compares each coordinate with a tolerance of 1e-9. The name is added to every failure, since one
// test checks many points.
void expect_point(const Point3d& p, const Point3d& q, const std::string& what) {
  EXPECT_NEAR(p.x, q.x, 1e-9) << what;
  EXPECT_NEAR(p.y, q.y, 1e-9) << what;
  EXPECT_NEAR(p.z, q.z, 1e-9) << what;
}

class DimensionFacadeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    // The global is emptied while the database still exists, before the base class tears it down.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  template <class Facade>
  Facade* make(RuntimeObject* (*create)()) {
    // The creator answers a general object and the cast is unchecked, so the facade type named by
    // the caller must be the one the creator makes. The facade is in no database and goes on the
    // fixture's list of loose objects.
    auto* facade = static_cast<Facade*>(create());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade;
  }
};

TEST_F(DimensionFacadeTest, TheTextPositionModeFollowsTheTwoModeOperations) {
  auto* d = make<AlignedDimensionFacade>(create_aligned_dimension_facade);
  EXPECT_EQ(d->useSetTextPosition(), StatusOk);
  EXPECT_EQ(d->isDefaultTextPosition(), 0);
  EXPECT_EQ(d->useDefaultTextPosition(), StatusOk);
  // The default mode is only promised to be non-zero, whereas the moved state above is exactly 0.
  EXPECT_NE(d->isDefaultTextPosition(), 0);
}

TEST_F(DimensionFacadeTest, TheTextPositionsHeightLiftsTheBlockInsertionPointAndKeepsItsXAndY) {
  auto* d = make<RotatedDimensionFacade>(create_rotated_dimension_facade);
  ASSERT_EQ(DimensionFacade::setBlockInsertionPoint(d, Point3d(3, 4, 0)), StatusOk);
  // Text and block insertion point share one height. Setting the text at z = 5 lifts the block
  // point from (3, 4, 0) to (3, 4, 5) without touching its x and y.
  ASSERT_EQ(d->setTextPosition(Point3d(1, 2, 5)), StatusOk);
  Point3d p;
  expect_point(*d->textPosition(&p), Point3d(1, 2, 5), "text");
  ASSERT_EQ(DimensionFacade::blockInsertionPoint(d, &p), StatusOk);
  expect_point(p, Point3d(3, 4, 5), "block");
  // And the other way: the block point's height is the text's too.
  ASSERT_EQ(DimensionFacade::setBlockInsertionPoint(d, Point3d(3, 4, -2)), StatusOk);
  expect_point(*d->textPosition(&p), Point3d(1, 2, -2), "text after block");
}

TEST_F(DimensionFacadeTest, AnglesAreNormalisedWhereTheyShouldBeAndKeptOtherwise) {
  auto* rotated = make<RotatedDimensionFacade>(create_rotated_dimension_facade);
  auto* aligned = make<AlignedDimensionFacade>(create_aligned_dimension_facade);
  EXPECT_EQ(rotated->setTextRotation(7.0), StatusOk);
  // 7.0 lies beyond a full turn of about 6.283, so one turn is taken off and about 0.717 is read
  // back.
  EXPECT_NEAR(rotated->textRotation(), 7.0 - kTwoPi, 1e-12);
  EXPECT_EQ(rotated->setRotation(7.0), StatusOk);
  EXPECT_NEAR(rotated->rotation(), 7.0 - kTwoPi, 1e-12);
  EXPECT_EQ(rotated->setHorizontalDirection(-1.0), StatusOk);
  // A negative angle is brought up by a full turn: -1 becomes about 5.283.
  EXPECT_NEAR(rotated->horizontalDirection(), kTwoPi - 1.0, 1e-12);
  EXPECT_EQ(aligned->setExtensionLineAngle(7.0), StatusOk);
  // The extension line angle is kept as given, even past a full turn, and is therefore compared
  // exactly. The rotated kind below behaves the same way.
  EXPECT_EQ(aligned->extensionLineAngle(), 7.0);
  EXPECT_EQ(rotated->setExtensionLineAngle(7.0), StatusOk);
  EXPECT_EQ(rotated->extensionLineAngle(), 7.0);
}

TEST_F(DimensionFacadeTest, ADimensionWithoutTextAnswersNullAndAnOwnTextAsACopy) {
  auto* d = make<DiameterDimensionFacade>(create_diameter_dimension_facade);
  EXPECT_EQ(d->text(), nullptr);
  ASSERT_EQ(d->setText("<> mm"), StatusOk);
  // The caller owns this copy and gives it back with free_interface_string.
  char* text = d->text();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<> mm");
  free_interface_string(&text);
  // Setting an empty text takes the own text away, so the getter answers null again and not an
  // empty string.
  ASSERT_EQ(d->setText(""), StatusOk);
  EXPECT_EQ(d->text(), nullptr);
}

TEST_F(DimensionFacadeTest, TheOrdinateKindSwitchesBetweenXAndY) {
  auto* d = make<OrdinateDimensionFacade>(create_ordinate_dimension_facade);
  EXPECT_EQ(d->useYOrdinate(), StatusOk);
  EXPECT_EQ(d->isXOrdinate(), 0);
  EXPECT_EQ(d->useXOrdinate(), StatusOk);
  EXPECT_EQ(d->isXOrdinate(), 1);
}

TEST_F(DimensionFacadeTest, EachKindsPointsReachTheirOwnGroups) {
  // Each point set through its facade name is read back under that name and under its group.
  auto* aligned = make<AlignedDimensionFacade>(create_aligned_dimension_facade);
  // The coordinates tell the points apart: y is different for each dimension and x for each point
  // within it, so a point that ended up under the wrong group would show. All z values are 0,
  // because points may share a height and a later one would then change an earlier one.
  aligned->setFirstExtensionPoint(Point3d(1, 0, 0));
  aligned->setSecondExtensionPoint(Point3d(2, 0, 0));
  aligned->setDimensionLinePoint(Point3d(3, 0, 0));
  auto* two = make<TwoLineAngularDimensionFacade>(create_two_line_angular_dimension_facade);
  two->setArcPoint(Point3d(6, 1, 0));
  two->setFirstLineStart(Point3d(1, 1, 0));
  two->setFirstLineEnd(Point3d(2, 1, 0));
  two->setSecondLineStart(Point3d(3, 1, 0));
  two->setSecondLineEnd(Point3d(4, 1, 0));
  auto* diameter = make<DiameterDimensionFacade>(create_diameter_dimension_facade);
  diameter->setChordPoint(Point3d(1, 2, 0));
  diameter->setFarChordPoint(Point3d(2, 2, 0));
  diameter->setLeaderLength(1.5);
  auto* radius = make<RadiusDimensionFacade>(create_radius_dimension_facade);
  // The same group serves different ends: the radius keeps its centre in the definition point,
  // while the diameter keeps its far chord point there. Both have their chord point in point 15.
  radius->setCenter(Point3d(1, 3, 0));
  radius->setChordPoint(Point3d(2, 3, 0));
  radius->setLeaderLength(2.5);
  auto* three = make<ThreePointAngularDimensionFacade>(create_three_point_angular_dimension_facade);
  three->setFirstLegPoint(Point3d(1, 4, 0));
  three->setSecondLegPoint(Point3d(2, 4, 0));
  three->setVertex(Point3d(3, 4, 0));
  three->setArcPoint(Point3d(4, 4, 0));
  auto* ordinate = make<OrdinateDimensionFacade>(create_ordinate_dimension_facade);
  ordinate->setDefinitionPoint(Point3d(1, 5, 0));
  ordinate->setFeaturePoint(Point3d(2, 5, 0));
  ordinate->setLeaderEndPoint(Point3d(3, 5, 0));

  // Buffers the getters write to. They are used again in every row below, which works because each
  // row copies the point out before the next one is read.
  Point3d p, q;
  struct Case {
    const char* name;
    Point3d facade, group, expected;
  };
  const Case cases[] = {
      {"first extension", *aligned->firstExtensionPoint(&p), *aligned->kindImpl()->point13(&q), Point3d(1, 0, 0)},
      {"second extension", *aligned->secondExtensionPoint(&p), *aligned->kindImpl()->point14(&q), Point3d(2, 0, 0)},
      {"dimension line", *aligned->dimensionLinePoint(&p), *aligned->kindImpl()->definitionPoint(&q),
       Point3d(3, 0, 0)},
      {"arc", *two->arcPoint(&p), *two->kindImpl()->point16(&q), Point3d(6, 1, 0)},
      {"first start", *two->firstLineStart(&p), *two->kindImpl()->point13(&q), Point3d(1, 1, 0)},
      {"first end", *two->firstLineEnd(&p), *two->kindImpl()->point14(&q), Point3d(2, 1, 0)},
      {"second start", *two->secondLineStart(&p), *two->kindImpl()->point15(&q), Point3d(3, 1, 0)},
      {"second end", *two->secondLineEnd(&p), *two->kindImpl()->definitionPoint(&q), Point3d(4, 1, 0)},
      {"chord", *diameter->chordPoint(&p), *diameter->kindImpl()->point15(&q), Point3d(1, 2, 0)},
      {"far chord", *diameter->farChordPoint(&p), *diameter->kindImpl()->definitionPoint(&q), Point3d(2, 2, 0)},
      {"centre", *radius->center(&p), *radius->kindImpl()->definitionPoint(&q), Point3d(1, 3, 0)},
      {"radius chord", *radius->chordPoint(&p), *radius->kindImpl()->point15(&q), Point3d(2, 3, 0)},
      {"first leg", *three->firstLegPoint(&p), *three->kindImpl()->point13(&q), Point3d(1, 4, 0)},
      {"second leg", *three->secondLegPoint(&p), *three->kindImpl()->point14(&q), Point3d(2, 4, 0)},
      {"vertex", *three->vertex(&p), *three->kindImpl()->point15(&q), Point3d(3, 4, 0)},
      {"three arc", *three->arcPoint(&p), *three->kindImpl()->definitionPoint(&q), Point3d(4, 4, 0)},
      {"ordinate", *ordinate->definitionPoint(&p), *ordinate->kindImpl()->definitionPoint(&q), Point3d(1, 5, 0)},
      {"feature", *ordinate->featurePoint(&p), *ordinate->kindImpl()->point13(&q), Point3d(2, 5, 0)},
      {"leader end", *ordinate->leaderEndPoint(&p), *ordinate->kindImpl()->point14(&q), Point3d(3, 5, 0)},
  };
  // The first check covers the setter and getter of the facade, the second the place where the
  // implementation holds the point. Two facade names swapped in both directions would pass the
  // first and fail the second.
  for (const Case& c : cases) {
    expect_point(c.facade, c.expected, c.name);
    expect_point(c.group, c.expected, c.name);
  }
  EXPECT_EQ(diameter->leaderLength(), 1.5);
  EXPECT_EQ(radius->leaderLength(), 2.5);
}

// Grips of a dimension, as its class answers them: the kind's definition points in their order,
// then the text position.
std::vector<Point3d> grips_of(const EntityFacade* d) {
  // The call fills three arrays, but only the points are of use here. They keep their order, since
  // moving a grip refers to that position.
  ValueArray<Point3d> points;
  ValueArray<int> modes, ids;
  EXPECT_EQ(d->gripPoints(&points, &modes, &ids), StatusOk);
  std::vector<Point3d> out;
  for (int i = 0; i < points.length(); ++i) out.push_back(points[i]);
  return out;
}

// Moves the grips with the given indices by one offset, in a single call, and hands the status
// back so that a refusal can be tested too.
Status move_grips(EntityFacade* d, std::initializer_list<int> indices, const Vector3d& offset) {
  ValueArray<int> chosen;
  for (int i : indices) chosen.append(i);
  return d->moveGripPoints(&chosen, offset);
}

TEST_F(DimensionFacadeTest, AnAlignedDimensionsGripsAreItsExtensionPointsBothEndsOfItsLineAndItsText) {
  auto* d = make<AlignedDimensionFacade>(create_aligned_dimension_facade);
  ASSERT_EQ(d->setFirstExtensionPoint(Point3d(0, 0, 0)), StatusOk);
  ASSERT_EQ(d->setSecondExtensionPoint(Point3d(10, 0, 0)), StatusOk);
  ASSERT_EQ(d->setDimensionLinePoint(Point3d(10, 3, 0)), StatusOk);
  ASSERT_EQ(d->setTextPosition(Point3d(5, 3, 0)), StatusOk);
  const std::vector<Point3d> grips = grips_of(d);
  ASSERT_EQ(grips.size(), 5u);
  expect_point(grips[0], Point3d(0, 0, 0), "point 13");
  expect_point(grips[1], Point3d(10, 0, 0), "point 14");
  // The dimension line runs parallel to the line between the extension points and passes through
  // the line point (10, 3). Its other end lies opposite the first extension point, at (0, 3), and
  // is worked out, not set by the test.
  expect_point(grips[2], Point3d(0, 3, 0), "far end of the line");
  expect_point(grips[3], Point3d(10, 3, 0), "line point");
  expect_point(grips[4], Point3d(5, 3, 0), "text");

  // An extension point moves alone.
  ASSERT_EQ(move_grips(d, {1}, Vector3d(2, 0, 0)), StatusOk);
  Point3d p;
  expect_point(*d->secondExtensionPoint(&p), Point3d(12, 0, 0), "moved point 14");
  expect_point(*d->dimensionLinePoint(&p), Point3d(10, 3, 0), "line point kept");
  // The text grip puts the text where it is dragged and takes the dimension line along.
  ASSERT_EQ(move_grips(d, {4}, Vector3d(1, 2, 0)), StatusOk);
  // Dragging the text also ends its default placement, with no separate call for the mode.
  EXPECT_EQ(d->isDefaultTextPosition(), 0);
  expect_point(*d->textPosition(&p), Point3d(6, 5, 0), "text");
  // The line point takes the whole offset of the text: (10, 3) plus (1, 2) gives (11, 5).
  expect_point(*d->dimensionLinePoint(&p), Point3d(11, 5, 0), "line point follows");
  // Either end of the line moves it; the placed text follows across the line, not along it.
  ASSERT_EQ(move_grips(d, {2, 3}, Vector3d(4, 1, 0)), StatusOk);
  expect_point(*d->dimensionLinePoint(&p), Point3d(15, 6, 0), "line moved once");
  expect_point(*d->textPosition(&p), Point3d(6, 6, 0), "text across the line");
  // An index past the text is refused with nothing moved.
  EXPECT_EQ(move_grips(d, {0, 5}, Vector3d(1, 1, 0)), StatusInvalidInput);
  expect_point(*d->firstExtensionPoint(&p), Point3d(0, 0, 0), "refused");
}

TEST_F(DimensionFacadeTest, EachKindAnswersItsOwnDefinitionGrips) {
  auto* diameter = make<DiameterDimensionFacade>(create_diameter_dimension_facade);
  // Two definition points and the text. The counts below follow the same rule: three points and
  // the text, five and the text, four and the text.
  EXPECT_EQ(grips_of(diameter).size(), 3u);
  auto* ordinate = make<OrdinateDimensionFacade>(create_ordinate_dimension_facade);
  EXPECT_EQ(grips_of(ordinate).size(), 4u);
  auto* two = make<TwoLineAngularDimensionFacade>(create_two_line_angular_dimension_facade);
  EXPECT_EQ(grips_of(two).size(), 6u);
  auto* three = make<ThreePointAngularDimensionFacade>(create_three_point_angular_dimension_facade);
  EXPECT_EQ(grips_of(three).size(), 5u);
  // The angular text takes the arc point with it.
  ASSERT_EQ(two->setTextPosition(Point3d(1, 1, 0)), StatusOk);
  // Index 5 is the text, after the five definition points. It goes from (1, 1) to (3, 4), and the
  // arc point, which was not set here, lands on the same place.
  ASSERT_EQ(move_grips(two, {5}, Vector3d(2, 3, 0)), StatusOk);
  Point3d p;
  expect_point(*two->arcPoint(&p), Point3d(3, 4, 0), "arc point at the text");
  // The rotated kind carries its line's far end along its rotation.
  auto* rotated = make<RotatedDimensionFacade>(create_rotated_dimension_facade);
  ASSERT_EQ(rotated->setFirstExtensionPoint(Point3d(0, 0, 0)), StatusOk);
  ASSERT_EQ(rotated->setSecondExtensionPoint(Point3d(4, 3, 0)), StatusOk);
  ASSERT_EQ(rotated->setDimensionLinePoint(Point3d(4, 6, 0)), StatusOk);
  ASSERT_EQ(rotated->setRotation(0.0), StatusOk);
  // The line through (4, 6) runs along rotation 0, so its far end is level with it above the first
  // extension point: (0, 6). Following the direction between the extension points, as the aligned
  // kind does, would give (-1.44, 1.92) instead.
  expect_point(grips_of(rotated)[2], Point3d(0, 6, 0), "far end, horizontal");
}

}  // namespace
}  // namespace tracery

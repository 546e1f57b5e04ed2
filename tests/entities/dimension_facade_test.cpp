#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "entities/dimension_entity.h"
#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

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
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  template <class Facade>
  Facade* make(RuntimeObject* (*create)()) {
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
  EXPECT_NE(d->isDefaultTextPosition(), 0);
}

TEST_F(DimensionFacadeTest, TheTextPositionsHeightLiftsTheBlockInsertionPointAndKeepsItsXAndY) {
  auto* d = make<RotatedDimensionFacade>(create_rotated_dimension_facade);
  ASSERT_EQ(DimensionFacade::setBlockInsertionPoint(d, Point3d(3, 4, 0)), StatusOk);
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
  EXPECT_NEAR(rotated->textRotation(), 7.0 - kTwoPi, 1e-12);
  EXPECT_EQ(rotated->setRotation(7.0), StatusOk);
  EXPECT_NEAR(rotated->rotation(), 7.0 - kTwoPi, 1e-12);
  EXPECT_EQ(rotated->setHorizontalDirection(-1.0), StatusOk);
  EXPECT_NEAR(rotated->horizontalDirection(), kTwoPi - 1.0, 1e-12);
  EXPECT_EQ(aligned->setExtensionLineAngle(7.0), StatusOk);
  EXPECT_EQ(aligned->extensionLineAngle(), 7.0);
  EXPECT_EQ(rotated->setExtensionLineAngle(7.0), StatusOk);
  EXPECT_EQ(rotated->extensionLineAngle(), 7.0);
}

TEST_F(DimensionFacadeTest, ADimensionWithoutTextAnswersNullAndAnOwnTextAsACopy) {
  auto* d = make<DiameterDimensionFacade>(create_diameter_dimension_facade);
  EXPECT_EQ(d->text(), nullptr);
  ASSERT_EQ(d->setText("<> mm"), StatusOk);
  char* text = d->text();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<> mm");
  free_interface_string(&text);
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
  for (const Case& c : cases) {
    expect_point(c.facade, c.expected, c.name);
    expect_point(c.group, c.expected, c.name);
  }
  EXPECT_EQ(diameter->leaderLength(), 1.5);
  EXPECT_EQ(radius->leaderLength(), 2.5);
}

}  // namespace
}  // namespace tracery

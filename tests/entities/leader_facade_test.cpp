/*
 * Checks a leader through its facade, first as a bare list of vertices and then as an entity of
 * model space linked to a text. The fixture opens the model space record in SetUp, holds it open
 * in model_ for the whole test and closes it in TearDown. Entities are appended through that
 * record, closed, and later reopened by id, which is how the second test changes the text without
 * going through the leader.
 */
#include <gtest/gtest.h>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/end_of_command.h"
#include "entities/entity_classes.h"
#include "entities/leader_entity.h"
#include "entities/line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

class LeaderFacadeTest : public DatabaseTest {
 protected:
  // The base SetUp runs first because db_ comes from it. model_ is assigned last, so an assertion
  // that stops the set-up early leaves it null.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    model_ = static_cast<BlockRecordFacade*>(space);
  }
  void TearDown() override {
    // Null when SetUp stopped before it had the record.
    if (model_) model_->close();
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Appends the entity to model space and closes it: its id.
  ObjectId add(DbObjectFacade* entity) {
    ObjectId id;
    EXPECT_EQ(model_->impl()->appendEntity(&id, entity), StatusOk);
    entity->close();
    return id;
  }
  // The new leader belongs to no database yet: the caller either puts it in loose_ or appends it
  // to model space and closes it.
  LeaderFacade* leader() {
    auto* l = static_cast<LeaderFacade*>(create_leader_facade());
    EXPECT_NE(l, nullptr);
    return l;
  }
  int pending(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    const int flag = static_cast<LeaderFacade*>(object)->leaderImpl()->updatePending();
    object->close();
    return flag;
  }
  BlockRecordFacade* model_ = nullptr;
};

TEST_F(LeaderFacadeTest, VerticesKeepNoTwoEqualNeighboursAndLieInThePlane) {
  LeaderFacade* l = leader();
  loose_.push_back(l);
  EXPECT_EQ(l->appendVertex(Point3d(0, 0, 0)), 1);
  // A point equal to the last vertex is not added, which the return value 0 and the unchanged
  // count of 1 show.
  EXPECT_EQ(l->appendVertex(Point3d(0, 0, 0)), 0);
  EXPECT_EQ(l->vertexCount(), 1);
  EXPECT_EQ(l->hasArrowhead(), 0) << "one vertex has no arrowhead, flag or not";
  EXPECT_EQ(l->appendVertex(Point3d(10, 0, 3)), 1);
  EXPECT_EQ(l->appendVertex(Point3d(10, 10, 0)), 1);
  Point3d p;
  // The call fills p and also returns a pointer to the point, so further coordinates can be read
  // from p afterwards. The vertex was given as (10, 0, 3) and is held as (10, 0, 0).
  EXPECT_EQ(l->vertexAt(&p, 1)->z, 0.0) << "projected into the plane";
  // Vertex 2 is already (10, 10, 0), so the change is refused with 0 and vertex 1 stays at (10, 0,
  // 0).
  EXPECT_EQ(l->setVertexAt(1, Point3d(10, 10, 0)), 0) << "equal to the next vertex";
  EXPECT_EQ(l->vertexAt(&p, 1)->x, 10.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(l->setVertexAt(1, Point3d(5, 0, 0)), 1);
  EXPECT_EQ(l->vertexAt(&p, 1)->x, 5.0);
  EXPECT_EQ(l->firstVertex(&p)->x, 0.0);
  EXPECT_EQ(l->lastVertex(&p)->y, 10.0);
  l->removeLastVertex();
  EXPECT_EQ(l->vertexCount(), 2);
  Plane3d plane;
  EXPECT_EQ(l->plane(&plane)->normal().z, 1.0);
  l->setToSplinePath();
  EXPECT_EQ(l->isSplinePath(), 1);
  l->setToStraightPath();
  EXPECT_EQ(l->isSplinePath(), 0);
  l->disableArrowhead();
  EXPECT_EQ(l->hasArrowhead(), 0);
}

TEST_F(LeaderFacadeTest, AnnotationsAreTextsOrReferencesAndADetachedOneNoLongerLinks) {
  auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  ASSERT_NE(text, nullptr);
  text->setContents("NOTE");
  text->setLocation(Point3d(6, 4, 0));
  const ObjectId text_id = add(text);
  LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
  const ObjectId line_id = add(line);

  LeaderFacade* l = leader();
  l->appendVertex(Point3d(1, 1, 0));
  EXPECT_EQ(l->attachAnnotation(text_id), StatusUnbounded) << "one vertex";
  l->appendVertex(Point3d(5, 4, 0));
  ObjectId leader_id;
  // Appended but left open, so that the calls below still work on l directly.
  ASSERT_EQ(model_->impl()->appendEntity(&leader_id, l), StatusOk);
  EXPECT_EQ(l->detachAnnotation(), StatusUnbounded) << "none to detach";
  EXPECT_EQ(l->attachAnnotation(line_id), StatusWrongClass);
  EXPECT_EQ(l->leaderImpl()->annotationKind(), kLeaderAnnotationNone);
  ObjectId held;
  EXPECT_TRUE(l->annotation(&held)->isNull());
  ASSERT_EQ(l->attachAnnotation(text_id), StatusOk);
  EXPECT_EQ(*l->annotation(&held), text_id);
  ASSERT_EQ(l->detachAnnotation(), StatusOk);
  EXPECT_TRUE(l->annotation(&held)->isNull());
  l->close();

  // The text's change no longer reaches the leader.
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, text_id, 1, 0), StatusOk);
  static_cast<ParagraphTextFacade*>(opened)->setContents("MOVED");
  opened->close();
  EXPECT_EQ(pending(leader_id), 0);
  notify_end_of_command();
}

}  // namespace
}  // namespace tracery

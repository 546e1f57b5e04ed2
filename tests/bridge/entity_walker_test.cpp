#include "bridge/entity_walker.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/persistent_object.h"
#include "support/drawing_fixture.h"
#include "support/unreadable_entity.h"

namespace tracery {
namespace {

using testing::DrawingTest;

class PolylineRecordsTest : public DrawingTest {
 protected:
  // Appends a polyline as the core does: header, vertices, sequence end. The ids.
  std::vector<ObjectId> appendPolyline(const std::vector<Point3>& points, double width = 0.0, int sheet = 0) {
    std::vector<ObjectId> ids;
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.start_width = width;
    g_current_entity.end_width = width;
    g_current_entity.elevation = 1.5;
    g_current_entity.colour = 4;
    g_current_entity.sheet_space = static_cast<int16_t>(sheet);
    EXPECT_EQ(append_current_entity(), 0);
    ids.push_back(g_current_entity_id);
    for (const Point3& p : points) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.vertex_start_width = width;
      g_current_entity.vertex_end_width = width * 2.0;
      g_current_entity.bulge = 0.25;
      EXPECT_EQ(append_current_entity(), 0);
      ids.push_back(g_current_entity_id);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    ids.push_back(g_current_entity_id);
    close_current_entity();
    return ids;
  }
  ObjectId appendLine(int sheet = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point2 = Point3{1, 1, 0};
    g_current_entity.sheet_space = static_cast<int16_t>(sheet);
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  static void erase(ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    ASSERT_EQ(object->erase(1), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
};

TEST_F(PolylineRecordsTest, CoreRecordsBuildAPolylineThatWalksAsHeaderVerticesAndItsAppendedEnd) {
  const std::vector<ObjectId> ids = appendPolyline({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, 0.5);
  EXPECT_TRUE(g_space_append_target.open_complex.isNull());
  EXPECT_EQ(walkTypes(), (std::vector<int>{19, 20, 20, 20, 17}));
  EXPECT_EQ(walkIds(), ids);
  // The appended sequence end is the polyline's own: no second one was made at its closes.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, ids[0], 0, 0), StatusOk);
  auto* poly = static_cast<PolylineImpl*>(persistent_impl_of(object));
  EXPECT_EQ(poly->sequenceEndId(), ids.back());
  EXPECT_EQ(poly->vertexIds(), (std::vector<ObjectId>{ids[1], ids[2], ids[3]}));
  EXPECT_EQ(poly->defaultStartWidth(), 0.5);
  EXPECT_EQ(poly->elevation(), 1.5);
  EXPECT_EQ(poly->colourIndex(), 4);
  EXPECT_EQ(object->close(), StatusOk);
  // Field by field back through the record.
  seek_current_entity(ids[2]);
  EXPECT_EQ(g_current_entity.type, kCoreVertex);
  EXPECT_EQ(g_entity_point2.x, 4.0);
  EXPECT_EQ(g_current_entity.vertex_start_width, 0.5);
  EXPECT_EQ(g_current_entity.vertex_end_width, 1.0);
  EXPECT_EQ(g_current_entity.bulge, 0.25);
  EXPECT_EQ(g_current_entity_core.flags & kCoreSequenceKindMask, kCoreSequenceSubEntity);
  seek_current_entity(ids.back());
  EXPECT_EQ(g_current_entity.type, kCoreSequenceEnd);
  EXPECT_EQ(g_current_entity.owner_id, ids[0]);
  // A changed vertex is written back.
  seek_current_entity(ids[1]);
  g_current_entity.point2 = Point3{-1, -2, 0};
  g_current_entity.bulge = 0.0;
  update_current_entity();
  seek_current_entity(ids[1]);
  EXPECT_EQ(g_entity_point2.y, -2.0);
  EXPECT_EQ(g_current_entity.bulge, 0.0);
  close_current_entity();
}

TEST_F(PolylineRecordsTest, AbandonedPolylineIsErasedWithItsSequence) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  ASSERT_EQ(append_current_entity(), 0);
  g_current_entity.type = kCoreVertex;
  ASSERT_EQ(append_current_entity(), 0);
  erase_pending_complex_in_space();
  EXPECT_EQ(walkTypes(), (std::vector<int>{}));
}

TEST_F(PolylineRecordsTest, WalkerStepsOverAPolylinesVerticesPassingErasedOnes) {
  const std::vector<ObjectId> ids = appendPolyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  erase(ids[1]);
  erase(ids[3]);
  EntityWalker walker;
  walker.startOnOwner(ids[0]);
  EXPECT_EQ(walker.currentId(), ids[2]);
  EXPECT_TRUE(walker.checkInvariant());
  EntityCoreRecord record;
  walker.coreRecord(&record);
  EXPECT_EQ(record.flags & kCoreSequenceKindMask, kCoreSequenceSubEntity);
  EXPECT_EQ(walker.next(), ids[4]);
  // The last vertex ends the walk: the sequence end is not a step of it.
  EXPECT_TRUE(walker.next().isNull());
  EXPECT_TRUE(walker.checkInvariant());
  EXPECT_EQ(walker.object(), nullptr);
  // Moving to an erased vertex stands on the next live one; reopen after a release of the
  // object gives it back.
  walker.moveTo(ids[1]);
  EXPECT_EQ(walker.currentId(), ids[2]);
  EXPECT_NE(walker.reopen(), nullptr);
  EXPECT_EQ(walker.currentId(), ids[2]);
  walker.release();
  EXPECT_TRUE(walker.currentId().isNull());
  // An owner without a list is an assertion; it and a null owner leave the walker empty.
  walker.startOnOwner(ids[2]);
  EXPECT_TRUE(walker.currentId().isNull());
  expectReports(ReportKind::Assertion, 1);
  walker.startOnOwner(kNullId);
  EXPECT_TRUE(walker.currentId().isNull());
}

TEST_F(PolylineRecordsTest, WalkerGoesOnFromModelSpaceToSheetSpaceAndEndsThere) {
  const ObjectId a = appendLine();
  const ObjectId b = appendLine();
  const ObjectId s = appendLine(1);
  EntityWalker walker;
  walker.rewind();
  EXPECT_EQ(walker.currentId(), a);
  EXPECT_EQ(walker.inSheetSpace(), 0);
  EXPECT_EQ(walker.nextInDrawing(), b);
  EXPECT_EQ(walker.nextInDrawing(), s);
  EXPECT_EQ(walker.inSheetSpace(), 1);
  EXPECT_TRUE(walker.nextInDrawing().isNull());
  // An empty model space starts on sheet space.
  erase(a);
  erase(b);
  walker.rewind();
  EXPECT_EQ(walker.currentId(), s);
}


TEST_F(PolylineRecordsTest, WalkerPassesOverEntitiesWhoseRecordsCannotBeRead) {
  const ObjectId a = appendLine();
  const ObjectId b = appendLine();
  const ObjectId c = appendLine();
  const ObjectId s = appendLine(1);
  struct Case {
    ObjectId damaged;
    std::vector<ObjectId> walk;
  } cases[] = {{a, {b, c, s}}, {b, {a, c, s}}, {c, {a, b, s}}, {s, {a, b, c}}};
  for (const Case& k : cases) {
    const testing::UnreadableEntity damage(k.damaged);
    EntityWalker walker;
    walker.rewind();
    std::vector<ObjectId> seen;
    for (ObjectId id = walker.currentId(); !id.isNull() && seen.size() < 10; id = walker.nextInDrawing()) seen.push_back(id);
    EXPECT_EQ(seen, k.walk);
    // Moved onto it, the walker stands on the entity after it.
    walker.moveTo(k.damaged);
    EXPECT_NE(walker.currentId(), k.damaged);
  }
  EXPECT_EQ(pendingReports(), 0u);
}

// Chain links: an entity's link value is its number shifted left by one.
std::map<uint32_t, ObjectId> g_linked;
ObjectId linked_entity(uint32_t link) {
  auto found = g_linked.find(link);
  return found == g_linked.end() ? kNullId : found->second;
}

class WalkerChainTest : public PolylineRecordsTest {
 protected:
  void SetUp() override {
    PolylineRecordsTest::SetUp();
    g_linked.clear();
    g_walker_link_resolver = linked_entity;
  }
  // Gives the entity a long display link with the two chain words; its link value.
  static uint32_t chain(ObjectId id, uint32_t number, uint32_t word2, uint32_t word3) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 1, 0), StatusOk);
    LongDisplayLink* link = new_long_link();
    EXPECT_NE(link, nullptr);
    if (link) {
      link->word2 = word2;
      link->word3 = word3;
      static_cast<EntityImpl*>(persistent_impl_of(object))->attachDisplayLink(link);
    }
    EXPECT_EQ(object->close(), StatusOk);
    g_linked[number << 1] = id;
    return number << 1;
  }
  static std::vector<ObjectId> follow(EntityWalker& walker, int b) {
    std::vector<ObjectId> seen{walker.currentId()};
    for (int i = 0; i < 10; ++i) {
      const ObjectId next = b ? walker.nextByLinkB() : walker.nextByLinkA();
      if (next.isNull()) break;
      seen.push_back(next);
    }
    return seen;
  }
};

TEST_F(WalkerChainTest, ChainsRunThroughTheDisplayLinksPassingErasedEntities) {
  const ObjectId e1 = appendLine();
  const ObjectId e2 = appendLine();
  const ObjectId e3 = appendLine();
  const ObjectId e4 = appendLine();
  // Chain A: e1 e2 (e3 erased) e4, then the node (end bit). Chain B: e4 e1, then the node.
  chain(e1, 1, 2u << 1, 1u);
  chain(e2, 2, 3u << 1, 0u);
  chain(e3, 3, 4u << 1, 0u);
  chain(e4, 4, (9u << 1) | 1u, 1u << 1);
  erase(e3);

  EntityWalker walker;
  walker.seekForLinkA(e1);
  EXPECT_EQ(walker.linkTarget(), e2);
  EXPECT_EQ(follow(walker, 0), (std::vector<ObjectId>{e1, e2, e4}));
  EXPECT_TRUE(walker.currentId().isNull());

  walker.seekForLinkB(e4);
  EXPECT_EQ(walker.linkTarget(), e1);
  EXPECT_EQ(follow(walker, 1), (std::vector<ObjectId>{e4, e1}));

  // At a link with its end bit the chain ends at once.
  walker.seekForLinkA(e4);
  EXPECT_TRUE(walker.linkTarget().isNull());
  EXPECT_TRUE(walker.nextByLinkA().isNull());

  // Without the index's resolver every chain ends.
  g_walker_link_resolver = nullptr;
  walker.seekForLinkA(e1);
  EXPECT_TRUE(walker.nextByLinkA().isNull());
}

// What the draw hooks saw.
struct Committed {
  ObjectId id;
  int mode;
  ObjectId borrowed;
};
std::vector<Committed> g_committed;
std::vector<int> g_layers_asked;
ViewportRecord g_some_view;
ViewportRecord* g_views_answer = nullptr;
void keep_commit(int mode) { g_committed.push_back({g_current_entity.id, mode, g_borrowed_entity_id}); }
ViewportRecord* answer_views(int, int layer) {
  g_layers_asked.push_back(layer);
  return g_views_answer;
}
int16_t block_layer() { return 5; }

TEST_F(PolylineRecordsTest, WalkerDrawsByLendingItsEntityToTheCursor) {
  const ObjectId a = appendLine();
  const ObjectId b = appendLine();
  g_committed.clear();
  g_layers_asked.clear();
  g_entity_draw_hooks.commit_current = keep_commit;

  struct Case {
    bool choose_views;
    ViewportRecord* views;
    int drawn;
    int no_views;
  } cases[] = {{false, nullptr, 1, 0}, {true, &g_some_view, 1, 0}, {true, nullptr, 0, 1}};
  for (const Case& c : cases) {
    g_committed.clear();
    g_layers_asked.clear();
    g_entity_draw_hooks.select_views = c.choose_views ? answer_views : nullptr;
    g_entity_draw_hooks.inherited_layer = block_layer;
    g_views_answer = c.views;
    EntityWalker walker;
    walker.moveTo(a);
    int no_views = -1;
    EXPECT_EQ(walker.draw(7, &no_views), 1);
    EXPECT_EQ(no_views, c.no_views);
    ASSERT_EQ(static_cast<int>(g_committed.size()), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(g_committed[0].id, a);
      EXPECT_EQ(g_committed[0].mode, 7);
      EXPECT_EQ(g_committed[0].borrowed, a);  // lent for the draw
    }
    // Layer 0 draws on the enclosing reference's layer.
    if (c.choose_views) {
      EXPECT_EQ(g_layers_asked, (std::vector<int>{5}));
    }
    // The loan has ended; the walker still stands on its entity and walks on.
    EXPECT_TRUE(g_borrowed_entity_id.isNull());
    EXPECT_EQ(g_current_entity.object, nullptr);
    EXPECT_EQ(walker.currentId(), a);
    EXPECT_EQ(walker.next(), b);
  }
  g_entity_draw_hooks.commit_current = nullptr;
  g_entity_draw_hooks.select_views = nullptr;
  g_entity_draw_hooks.inherited_layer = nullptr;
}

}  // namespace
}  // namespace tracery

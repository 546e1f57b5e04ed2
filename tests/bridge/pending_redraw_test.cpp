// The pending-redraw list: entities that close changed are queued (owners for their parts),
// drawn once when the list is worked off, and erased ones lose their display without a draw.
#include "bridge/pending_redraw.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "foundation/geometry_values.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

std::vector<ObjectId> g_dropped;
std::vector<ObjectId> g_indexed;
std::vector<ObjectId> g_drawn;
std::vector<int> g_drawn_types;
int g_redraw_requests = 0;

void keep_drop(ObjectId id) { g_dropped.push_back(id); }
void keep_index(ObjectId id) { g_indexed.push_back(id); }
void keep_draw() {
  g_drawn.push_back(g_current_entity_id);
  g_drawn_types.push_back(g_current_entity.type);
}

class PendingRedrawTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_dropped.clear();
    g_indexed.clear();
    g_drawn.clear();
    g_drawn_types.clear();
    g_redraw_requests = 0;
    install_pending_redraw();
    g_pending_redraw_display.drop_display = keep_drop;
    g_pending_redraw_display.index_entity = keep_index;
    g_pending_redraw_display.draw_current = keep_draw;
  }
  static ObjectId line(bool shown = true) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point2 = Point3{1, 1, 0};
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    if (shown) show(id);
    return id;
  }
  static ObjectId polyline(int vertices) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (int i = 0; i < vertices; ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = Point3{static_cast<double>(i), 0, 0};
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Gives the entity a display link, as its first drawing does.
  static void show(ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
    auto* impl = dynamic_cast<EntityImpl*>(object->persistentImpl());
    ASSERT_NE(impl, nullptr);
    impl->attachDisplayLink(new_short_link());
    EXPECT_EQ(object->close(), StatusOk);
  }
  static void recolour(ObjectId id, int16_t colour) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    EXPECT_EQ(object->asEntityFacade()->setColourIndex(colour), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
  static void erase(ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    EXPECT_EQ(object->erase(1), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
  static int16_t colourOf(ObjectId id) {
    seek_current_entity(id);
    const int16_t colour = g_current_entity.colour;
    close_current_entity();
    return colour;
  }
};

TEST_F(PendingRedrawTest, AnEntityQueuedTwiceIsDrawnOnceWithItsNewProperties) {
  const ObjectId a = line();
  const ObjectId b = line();
  recolour(b, 5);
  recolour(a, 3);
  recolour(a, 4);
  EXPECT_EQ(pending_redraw_count(), 3);
  redraw_pending_entities();
  const std::vector<ObjectId> both = a.entry() < b.entry() ? std::vector<ObjectId>{a, b} : std::vector<ObjectId>{b, a};
  EXPECT_EQ(g_dropped, both);
  EXPECT_EQ(g_drawn, both);
  EXPECT_TRUE(g_indexed.empty());
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_EQ(colourOf(a), 4);
  // The list is empty now: working it off again draws nothing.
  redraw_pending_entities();
  EXPECT_EQ(g_drawn.size(), 2u);
}

TEST_F(PendingRedrawTest, ARegisteredTransactionServiceAtStateZeroHoldsTheQueue) {
  auto* services = dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  ASSERT_NE(services, nullptr);
  TransactionStateService service;
  service.state = 0;
  services->enter(kTransactionServiceName, &service, 0);
  const ObjectId a = line();
  recolour(a, 3);
  redraw_pending_entities();
  EXPECT_EQ(pending_redraw_count(), 1);
  EXPECT_TRUE(g_drawn.empty());
  // Once the service lets go the queue is worked off.
  service.state = 1;
  redraw_pending_entities();
  services->remove(kTransactionServiceName);
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{a});
  // Another object under the name holds nothing.
  NamedService other(kTransactionServiceName);
  services->enter(kTransactionServiceName, &other, 0);
  recolour(a, 4);
  redraw_pending_entities();
  services->remove(kTransactionServiceName);
  EXPECT_EQ(pending_redraw_count(), 0);
}

TEST_F(PendingRedrawTest, OnlyChangedEntitiesWithADisplayAreQueued) {
  const ObjectId shown = line();
  const ObjectId hidden = line(false);
  // Read and unchanged write opens queue nothing.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, shown, 0, 0), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  ASSERT_EQ(open_object(&object, shown, 1, 0), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  // No display link: nothing to renew.
  recolour(hidden, 2);
  EXPECT_EQ(pending_redraw_count(), 0);
  // A refused value has still been announced: the entity is queued all the same.
  ASSERT_EQ(open_object(&object, shown, 1, 0), StatusOk);
  EXPECT_EQ(object->asEntityFacade()->setColourIndex(300), StatusValueOutOfRange);
  EXPECT_EQ(object->close(), StatusOk);
  EXPECT_EQ(pending_redraw_count(), 1);
  redraw_pending_entities();
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{shown});
}

TEST_F(PendingRedrawTest, AnErasedEntityLosesItsDisplayAndIsNotDrawnAgain) {
  const ObjectId gone = line();
  const ObjectId kept = line();
  recolour(gone, 3);
  erase(gone);
  recolour(kept, 3);
  redraw_pending_entities();
  EXPECT_EQ(g_indexed, std::vector<ObjectId>{gone});
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{kept});
  ASSERT_EQ(g_dropped.size(), 2u);
  EXPECT_TRUE(g_dropped[0] == gone || g_dropped[1] == gone);
}

TEST_F(PendingRedrawTest, APartQueuesItsOwnerWhichIsDrawnWithItsWholeSequence) {
  const ObjectId owner = polyline(3);
  show(owner);
  std::vector<ObjectId> ids = walkIds();
  ASSERT_EQ(ids.size(), 5u);  // the polyline, three vertices, the end of the sequence
  EXPECT_EQ(ids[0], owner);
  for (ObjectId id : ids) show(id);
  recolour(ids[2], 6);
  EXPECT_EQ(pending_redraw_count(), 1);
  redraw_pending_entities();
  EXPECT_EQ(g_dropped, std::vector<ObjectId>{owner});
  EXPECT_EQ(g_drawn, ids);
  EXPECT_EQ(g_drawn_types.back(), kCoreSequenceEnd);
}

// Dropping is for the whole drawing filed and drawn anew (after an undo or redo) and for a
// drawing that goes: an entry placed again here would enter an index just built a second time.
TEST_F(PendingRedrawTest, DroppingEmptiesTheListWithoutFilingOrDrawing) {
  const ObjectId a = line();
  recolour(a, 3);
  erase(a);
  ASSERT_GT(pending_redraw_count(), 0);
  drop_pending_redraws();
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_TRUE(g_indexed.empty());
  redraw_pending_entities();
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_TRUE(g_dropped.empty());
}

TEST_F(PendingRedrawTest, TheCurrentEntityIsPutBackAfterTheRedraw) {
  const ObjectId a = line();
  const ObjectId b = line();
  recolour(a, 3);
  seek_current_entity(b);
  redraw_pending_entities();
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{a});
  EXPECT_EQ(g_current_entity_id, b);
}

TEST_F(PendingRedrawTest, AWalkOverTextsLeavesTheCurrentTextItsOwn) {
  auto text = [](const char* value) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreText;
    g_current_entity.text_height = 1.0;
    set_entity_text(g_current_entity.text, value);
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    free_entity_texts(g_current_entity);
    show(id);
    return id;
  };
  const ObjectId first = text("first");
  const ObjectId second = text("second");
  recolour(second, 2);
  seek_current_entity(first);
  ASSERT_NE(g_current_entity.text, nullptr);
  redraw_pending_entities();
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{second});
  // The redraw read the other text into the record it lent; the current one is back unharmed.
  EXPECT_EQ(g_current_entity_id, first);
  ASSERT_NE(g_current_entity.text, nullptr);
  EXPECT_STREQ(g_current_entity.text, "first");
  seek_current_entity(second);
  EXPECT_STREQ(g_current_entity.text, "second");
  close_current_entity();
}

TEST_F(PendingRedrawTest, PartsAppendedByTheCoreDoNotQueueTheirOwner) {
  // The core draws each part as it appends it: the owner whose list grows (a change recorded
  // for undo) is not queued.
  set_undo_journal_recording(1);
  database_impl_of(db_)->setUndoRecording(1);
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId owner = g_current_entity_id;
  show(owner);
  for (int i = 0; i < 2; ++i) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = Point3{static_cast<double>(i), 1, 0};
    ASSERT_EQ(append_current_entity(), 0);
  }
  g_current_entity.type = kCoreSequenceEnd;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_EQ(walkIds().size(), 4u);
}

TEST_F(PendingRedrawTest, EntriesOfADrawingNoLongerCurrentAreNotReadThrough) {
  const ObjectId a = line();
  recolour(a, 3);
  ASSERT_EQ(pending_redraw_count(), 1);
  leave_current_database(database_impl_of(db_));
  redraw_pending_entities();
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_TRUE(g_dropped.empty());
  EXPECT_TRUE(g_drawn.empty());
  make_database_current_full(db_);
  // Back in the current drawing its entities are drawn again.
  recolour(a, 4);
  redraw_pending_entities();
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{a});
}

// ---- The entity base's notification -----------------------------------------------------

TEST_F(PendingRedrawTest, NotifyModifiedQueuesOnceAndRefusesAnotherDatabase) {
  const ObjectId a = line();
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, a, 1, 0), StatusOk);
  auto* impl = dynamic_cast<EntityImpl*>(object->persistentImpl());
  ASSERT_NE(impl, nullptr);
  // Unchanged: nothing to tell.
  EXPECT_EQ(impl->notifyModified(), StatusOk);
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_EQ(object->asEntityFacade()->setColourIndex(9), StatusOk);
  // Outside the current database: 138 and not queued.
  DatabaseFacade* current = g_current_database;
  g_current_database = nullptr;
  EXPECT_EQ(impl->notifyModified(), StatusNotCurrentDatabase);
  g_current_database = current;
  EXPECT_EQ(pending_redraw_count(), 0);
  EXPECT_EQ(impl->notifyModified(), StatusOk);
  EXPECT_EQ(pending_redraw_count(), 1);
  // Told: the close queues it no more.
  EXPECT_EQ(object->close(), StatusOk);
  EXPECT_EQ(pending_redraw_count(), 1);
  // notifyAndRedraw works the queue off at once, unless the status is not 0.
  ASSERT_EQ(open_object(&object, a, 1, 0), StatusOk);
  impl = dynamic_cast<EntityImpl*>(object->persistentImpl());
  g_entity_redraw_hooks.redraw_pending = [] { ++g_redraw_requests; };
  EXPECT_EQ(object->asEntityFacade()->setColourIndex(7), StatusOk);
  current = g_current_database;
  g_current_database = nullptr;
  EXPECT_EQ(impl->notifyAndRedraw(), StatusNotCurrentDatabase);
  g_current_database = current;
  EXPECT_EQ(g_redraw_requests, 0);
  EXPECT_EQ(impl->notifyAndRedraw(), StatusOk);
  EXPECT_EQ(g_redraw_requests, 1);
  EXPECT_EQ(pending_redraw_count(), 2);
  EXPECT_EQ(object->close(), StatusOk);
  EXPECT_EQ(pending_redraw_count(), 2);
  redraw_pending_entities();
  EXPECT_EQ(g_drawn, std::vector<ObjectId>{a});
}

TEST_F(PendingRedrawTest, TheBaseHasNoGripOrStretchPoints) {
  const ObjectId a = line();
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, a, 0, 0), StatusOk);
  EntityFacade* entity = object->asEntityFacade();
  Point3dArray points;
  ValueArray<int> modes, ids;
  EXPECT_EQ(entity->gripPoints(&points, &modes, &ids), StatusNotImplemented);
  EXPECT_EQ(entity->stretchPoints(&points), StatusNotImplemented);
  EXPECT_EQ(points.length(), 0);
  EXPECT_EQ(object->close(), StatusOk);
}

}  // namespace
}  // namespace tracery

#include "serialization/forwarding_serializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "serialization/null_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

using Recorded = std::vector<std::pair<IdEntry*, int>>;

Recorded recorded(const IdList& list) {
  Recorded pairs;
  IdListIterator walk(&list);
  for (Status s = walk.start(); s == StatusOk; s = walk.step()) {
    ObjectId id;
    int kind = 0;
    walk.current(&id, &kind);
    pairs.emplace_back(id.entry(), kind);
  }
  return pairs;
}

// Writes one reference of each kind, in the order owning strong, owning weak, strong, weak.
void write_one_of_each(Serializer& s, const ObjectId ids[4]) {
  s.writeOwningStrongRef(&ids[0]);
  s.writeOwningWeakRef(&ids[1]);
  s.writeStrongRef(&ids[2]);
  s.writeWeakRef(&ids[3]);
}

class ForwardingSerializerTest : public TraceryTest {
 protected:
  IdEntry entries_[6];
  ObjectId id(int i) { return ObjectId(&entries_[i]); }
};

TEST_F(ForwardingSerializerTest, ValuesPassThroughToTheTargetUnchanged) {
  MemorySerializer memory;
  ForwardingSerializer writer(&memory);
  EXPECT_EQ(writer.kind(), kSerializerKindMemory);
  const double xyz[3] = {1.5, -2, 8};
  const Handle64 handle(0, 0x2A);
  EXPECT_EQ(writer.writeInt16(-7), StatusOk);
  EXPECT_EQ(writer.writeString("WALLS"), StatusOk);
  EXPECT_EQ(writer.writeVector3d(xyz), StatusOk);
  EXPECT_EQ(writer.writeHandle(&handle), StatusOk);
  EXPECT_EQ(writer.tell(), memory.tell());
  EXPECT_EQ(writer.filingContext(), memory.filingContext());

  ASSERT_EQ(writer.seek(0, 0), StatusOk);
  int16_t small = 0;
  char* text = nullptr;
  double back[3] = {};
  Handle64 handle_back;
  EXPECT_EQ(writer.readInt16(&small), StatusOk);
  EXPECT_EQ(writer.readString(&text), StatusOk);
  EXPECT_EQ(writer.readVector3d(back), StatusOk);
  EXPECT_EQ(writer.readHandle(&handle_back), StatusOk);
  EXPECT_EQ(small, -7);
  EXPECT_STREQ(text, "WALLS");
  EXPECT_EQ(back[2], 8);
  EXPECT_TRUE(handle_back == handle);
  module_free(text);
  EXPECT_TRUE(writer.recordedIds().isEmpty());  // reads record nothing
}

TEST_F(ForwardingSerializerTest, ReferencesWrittenAreRecordedInOrderWithTheirKinds) {
  NullSerializer null;
  ForwardingSerializer collector(&null);
  const ObjectId ids[4] = {id(0), id(1), ObjectId(), id(3)};
  write_one_of_each(collector, ids);
  EXPECT_EQ(recorded(collector.recordedIds()),
            (Recorded{{&entries_[0], kReferenceOwningStrong},
                      {&entries_[1], kReferenceOwningWeak},
                      {nullptr, kReferenceStrong},  // a null id is recorded too
                      {&entries_[3], kReferenceWeak}}));
  EXPECT_EQ(collector.kind(), kSerializerKindDrawingFile);
  EXPECT_EQ(collector.status(), StatusOk);
}

TEST_F(ForwardingSerializerTest, AReferenceTheTargetRefusedIsNotRecorded) {
  MemorySerializer memory;
  ForwardingSerializer writer(&memory);
  memory.setStatus(StatusStreamError);
  const ObjectId owned = id(0);
  EXPECT_EQ(writer.writeOwningStrongRef(&owned), StatusStreamError);
  EXPECT_TRUE(writer.recordedIds().isEmpty());
  writer.clearStatus();
  EXPECT_EQ(memory.status(), StatusOk);
  EXPECT_EQ(writer.writeOwningStrongRef(&owned), StatusOk);
  EXPECT_EQ(writer.recordedIds().count(), 1);
}

TEST_F(ForwardingSerializerTest, NullTargetIsAnAssertionAndForwardsToNothing) {
  ForwardingSerializer lost(nullptr);
  expectReports(ReportKind::Assertion, 1);
  const ObjectId owned = id(0);
  EXPECT_EQ(lost.writeOwningWeakRef(&owned), StatusOk);
  EXPECT_EQ(lost.recordedIds().count(), 1);
}

TEST_F(ForwardingSerializerTest, NextOwnedIdDropsOtherReferencesBeforeTheOwnedOne) {
  NullSerializer null;
  ForwardingSerializer collector(&null);
  const ObjectId weak = id(0), strong = id(1), owned = id(2), weak_after = id(3), owned_weak = id(4);
  collector.writeWeakRef(&weak);
  collector.writeStrongRef(&strong);
  collector.writeOwningStrongRef(&owned);
  collector.writeWeakRef(&weak_after);
  collector.writeOwningWeakRef(&owned_weak);

  EXPECT_EQ(collector.hasOwnedIds(), 1);
  EXPECT_EQ(collector.recordedIds().count(), 5);  // asking changes nothing
  ObjectId next;
  EXPECT_EQ(*collector.nextOwnedId(&next), owned);
  EXPECT_EQ(recorded(collector.recordedIds()),
            (Recorded{{&entries_[3], kReferenceWeak}, {&entries_[4], kReferenceOwningWeak}}));
  EXPECT_EQ(*collector.nextOwnedId(&next), owned_weak);
  EXPECT_EQ(collector.hasOwnedIds(), 0);
  EXPECT_TRUE(collector.nextOwnedId(&next)->isNull());
}

TEST_F(ForwardingSerializerTest, MergeTakesAListWithOwnedIdsInFrontAndEmptiesOthers) {
  NullSerializer null;
  ForwardingSerializer collector(&null);
  const ObjectId mine = id(0);
  collector.writeStrongRef(&mine);

  IdList weak_only;
  weak_only.add(id(1), kReferenceWeak);
  weak_only.add(id(2), kReferenceStrong);
  EXPECT_EQ(collector.mergeIdList(&weak_only), StatusOk);
  EXPECT_TRUE(weak_only.isEmpty());
  EXPECT_EQ(recorded(collector.recordedIds()), (Recorded{{&entries_[0], kReferenceStrong}}));

  IdList with_owned;
  with_owned.add(id(3), kReferenceWeak);
  with_owned.add(id(4), kReferenceOwningWeak);
  EXPECT_EQ(collector.mergeIdList(&with_owned), StatusOk);
  EXPECT_TRUE(with_owned.isEmpty());
  EXPECT_FALSE(with_owned.hasOwningReference());
  EXPECT_EQ(recorded(collector.recordedIds()),
            (Recorded{{&entries_[3], kReferenceWeak},
                      {&entries_[4], kReferenceOwningWeak},
                      {&entries_[0], kReferenceStrong}}));
  EXPECT_TRUE(collector.recordedIds().hasOwningReference());
}

TEST_F(ForwardingSerializerTest, CollectorsFileIntoTheirOwnBufferAndAnswerTheirKinds) {
  IdCollectingSerializerFacade facade;
  IdCollectingSerializer* collector = facade.impl();
  ASSERT_NE(collector, nullptr);
  EXPECT_EQ(collector->owner(), &facade);
  EXPECT_EQ(collector->kind(), kSerializerKindIdCollecting);
  EXPECT_EQ(collector->target(), &collector->buffer());
  EXPECT_EQ(collector->writeReal(2.5), StatusOk);
  EXPECT_EQ(collector->buffer().tell(), 8);

  IdCollectingSerializer orphan;
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(orphan.owner(), nullptr);
}

TEST_F(ForwardingSerializerTest, VariantCollectsStrongIdsAndMergesEveryList) {
  IdCollectingSerializerVariantFacade facade;
  IdCollectingSerializerVariant* variant = facade.variantImpl();
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->kind(), kSerializerKindIdCollectingVariant);
  EXPECT_EQ(facade.kind(), kSerializerKindIdCollectingVariant);

  const ObjectId ids[4] = {id(0), id(1), id(2), id(3)};
  write_one_of_each(facade, ids);
  ObjectId next;
  EXPECT_EQ(facade.hasStrongIds(), 1);
  EXPECT_EQ(*facade.nextStrongId(&next), id(0));  // owning strong
  EXPECT_EQ(*facade.nextStrongId(&next), id(2));  // strong; the owning weak one is dropped
  EXPECT_EQ(facade.hasStrongIds(), 0);

  IdList weak_only;
  weak_only.add(id(5), kReferenceWeak);
  EXPECT_EQ(facade.mergeIdList(&weak_only), StatusOk);
  EXPECT_TRUE(weak_only.isEmpty());
  EXPECT_EQ(recorded(variant->recordedIds()),
            (Recorded{{&entries_[5], kReferenceWeak}, {&entries_[3], kReferenceWeak}}));
}

TEST_F(ForwardingSerializerTest, FacadeForwardsToItsImplementation) {
  IdCollectingSerializerFacade facade;
  EXPECT_EQ(facade.kind(), kSerializerKindIdCollecting);
  const ObjectId owned = id(1);
  EXPECT_EQ(facade.writeOwningWeakRef(&owned), StatusOk);
  EXPECT_EQ(facade.hasOwnedIds(), 1);
  ObjectId next;
  EXPECT_EQ(*facade.nextOwnedId(&next), owned);
  EXPECT_EQ(facade.filingContext(), facade.impl()->buffer().filingContext());
  facade.setStatus(StatusStreamError);
  EXPECT_EQ(facade.impl()->buffer().status(), StatusStreamError);
  EXPECT_EQ(facade.writeInt8(1), StatusStreamError);
}

TEST_F(ForwardingSerializerTest, ClassDescriptorsMakeTheFacades) {
  ClassDescriptor* plain = id_collecting_serializer_class_desc();
  ClassDescriptor* variant = id_collecting_serializer_variant_class_desc();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(variant, nullptr);
  EXPECT_NE(plain, variant);
  EXPECT_TRUE(variant->isDerivedFrom(plain));

  RuntimeObject* made = plain->create();
  auto* facade = dynamic_cast<IdCollectingSerializerFacade*>(made);
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->kind(), kSerializerKindIdCollecting);
  EXPECT_EQ(facade->isA(), plain);
  delete_runtime_object(made);

  made = variant->create();
  auto* variant_facade = dynamic_cast<IdCollectingSerializerVariantFacade*>(made);
  ASSERT_NE(variant_facade, nullptr);
  EXPECT_EQ(variant_facade->kind(), kSerializerKindIdCollectingVariant);
  delete_runtime_object(made);
}

// ---- writeWithOwnedObjects ------------------------------------------------------------------

// A database object that files the references it was given, and logs each filing.
class OwningObject : public DbObjectFacade {
 public:
  std::string name;
  std::vector<std::pair<ObjectId, int>> refs;
  std::vector<std::string>* log = nullptr;
  Status fail = StatusOk;
};

Status write_owning_object(DbObjectFacade* object, Serializer* s) {
  auto* o = dynamic_cast<OwningObject*>(object);
  if (!o) return StatusWrongClass;
  o->log->push_back(o->name);
  if (o->fail != StatusOk) return o->fail;
  for (const auto& [id, kind] : o->refs) {
    switch (kind) {
      case kReferenceOwningStrong: s->writeOwningStrongRef(&id); break;
      case kReferenceOwningWeak: s->writeOwningWeakRef(&id); break;
      case kReferenceStrong: s->writeStrongRef(&id); break;
      default: s->writeWeakRef(&id); break;
    }
  }
  return s->status();
}

class OwnedClosureTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    g_whole_object_writer = write_owning_object;
  }
  void TearDown() override {
    for (DbObjectFacade* o : objects_) {
      o->persistentImpl()->detachIdEntry();
      delete_runtime_object(o);
    }
    reset_forwarding_serializer_state();
    module_end();
    TraceryTest::TearDown();
  }
  // A closed object named name with an id entry of its own.
  ObjectId make(const std::string& name) {
    auto* o = new (interface_alloc(sizeof(OwningObject))) OwningObject;
    o->name = name;
    o->log = &log_;
    return adopt(o);
  }
  // Gives a new object an id entry of its own and closes it.
  ObjectId adopt(DbObjectFacade* o) {
    entries_.push_back(std::make_unique<IdEntry>());
    o->persistentImpl()->attachIdEntry(entries_.back().get());
    EXPECT_EQ(o->close(), StatusOk);
    objects_.push_back(o);
    return ObjectId(entries_.back().get());
  }
  OwningObject* object(ObjectId id) {
    return static_cast<OwningObject*>(static_cast<DbObjectFacade*>(final_id_entry(id.entry())->target));
  }
  void refer(ObjectId from, ObjectId to, int kind) { object(from)->refs.emplace_back(to, kind); }
  static bool visited(ObjectId id) { return (final_id_entry(id.entry())->flags & kIdVisitedMark) != 0; }

  std::vector<std::string> log_;
  std::vector<DbObjectFacade*> objects_;
  std::vector<std::unique_ptr<IdEntry>> entries_;
};

TEST_F(OwnedClosureTest, TheOwnershipTreeIsWrittenOnceEachAndOnlyOwnedObjectsAreFollowed) {
  const ObjectId a = make("A"), b = make("B"), c = make("C"), d = make("D"), e = make("E");
  refer(a, b, kReferenceOwningStrong);
  refer(a, d, kReferenceStrong);  // referred to, not owned: not filed
  refer(a, c, kReferenceOwningWeak);
  refer(b, e, kReferenceOwningStrong);
  refer(c, e, kReferenceOwningWeak);  // owned twice
  refer(e, a, kReferenceWeak);        // the owner back

  IdCollectingSerializerFacade facade;
  int32_t progress = 0;
  EXPECT_EQ(facade.impl()->writeWithOwnedObjects(a, &progress, 0), StatusOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A", "B", "C", "E"}));
  EXPECT_EQ(progress, 3 * kOwnedObjectProgressStep);
  EXPECT_TRUE(visited(b) && visited(c) && visited(e));
  EXPECT_FALSE(visited(d));
  for (DbObjectFacade* o : objects_) EXPECT_FALSE(o->isOpen());
}

TEST_F(OwnedClosureTest, VisitedObjectsAreNeitherOpenedNorCountedAndQuietCountsNothing) {
  const ObjectId a = make("A"), b = make("B"), c = make("C");
  refer(a, b, kReferenceOwningStrong);
  refer(a, c, kReferenceOwningStrong);
  final_id_entry(b.entry())->flags |= kIdVisitedMark;

  IdCollectingSerializerFacade facade;
  int32_t progress = 0;
  EXPECT_EQ(facade.impl()->writeWithOwnedObjects(a, &progress, 0), StatusOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(progress, kOwnedObjectProgressStep);

  log_.clear();
  final_id_entry(c.entry())->flags &= static_cast<uint16_t>(~kIdVisitedMark);
  IdCollectingSerializerFacade quiet;
  progress = 0;
  EXPECT_EQ(quiet.impl()->writeWithOwnedObjects(a, &progress, 1), StatusOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(progress, 0);
}

TEST_F(OwnedClosureTest, ANullOwnedReferenceDoesNotEndThePass) {
  const ObjectId a = make("A"), b = make("B");
  refer(a, ObjectId(), kReferenceOwningStrong);
  refer(a, b, kReferenceOwningStrong);
  NullSerializer null;
  ForwardingSerializer collector(&null);  // the save's way: references only, no data
  EXPECT_EQ(collector.writeWithOwnedObjects(a, nullptr, 0), StatusOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A", "B"}));
}

TEST_F(OwnedClosureTest, FirstFailureEndsThePassAndAnUnopenableObjectIsStillMarked) {
  const ObjectId a = make("A"), b = make("B"), c = make("C");
  IdEntry no_object;  // resident, but without an object
  refer(a, ObjectId(&no_object), kReferenceOwningStrong);
  refer(a, b, kReferenceOwningStrong);
  IdCollectingSerializerFacade facade;
  EXPECT_EQ(facade.impl()->writeWithOwnedObjects(a, nullptr, 0), StatusNoObject);
  EXPECT_EQ(log_, (std::vector<std::string>{"A"}));
  EXPECT_TRUE(no_object.flags & kIdVisitedMark);

  // A failing write is returned after the object was closed again.
  log_.clear();
  object(c)->fail = StatusStreamError;
  IdCollectingSerializerFacade second;
  EXPECT_EQ(second.impl()->writeWithOwnedObjects(c, nullptr, 0), StatusStreamError);
  EXPECT_FALSE(object(c)->isOpen());

  // The first object that cannot be opened is the result.
  IdCollectingSerializerFacade third;
  EXPECT_EQ(third.impl()->writeWithOwnedObjects(ObjectId(), nullptr, 0), StatusNullId);
}

// An implementation whose whole-object writer files one owned reference.
class FilingImpl : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  Status writeBinary(Serializer* filer) override {
    ++writes;
    return filer->writeOwningStrongRef(&owned);
  }
  ObjectId owned;
  int writes = 0;
};

TEST_F(OwnedClosureTest, WithoutAnInstalledWriterEachObjectsImplementationWritesIt) {
  g_whole_object_writer = nullptr;
  FilingImpl* impls[2] = {};
  ObjectId ids[2];
  for (int i = 0; i < 2; ++i) {
    auto* facade = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade(0);
    impls[i] = new (module_alloc(sizeof(FilingImpl))) FilingImpl(facade);
    bind_impl(facade, impls[i]);
    ids[i] = adopt(facade);
  }
  impls[0]->owned = ids[1];
  IdCollectingSerializerFacade facade;
  EXPECT_EQ(facade.impl()->writeWithOwnedObjects(ids[0], nullptr, 0), StatusOk);
  EXPECT_EQ(impls[0]->writes, 1);
  EXPECT_EQ(impls[1]->writes, 1);
}

}  // namespace
}  // namespace tracery

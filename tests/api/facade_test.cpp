/*
 * Checks how facades and their implementations are tied together: who points to whom, what a new
 * binding replaces, and what goes when a facade is deleted. Constructors without arguments bind an
 * implementation by themselves, while those given 0 leave the facade empty so that a test can bind
 * its own. The tests also create a facade through a class descriptor, cast by class and move an
 * identity between entities. All of it needs a started module, which the fixture provides around
 * each test.
 */
#include "api/facade.h"

#include <gtest/gtest.h>

#include <new>

#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class FacadeTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  void TearDown() override {
    module_end();
    TraceryTest::TearDown();
  }
  template <class T, class... Args>
  static T* make(Args... args) {
    // Facades live in interface memory, the same allocation that deleteObject(1) and
    // free_facade_memory give back, so they must not be made with a plain new.
    return new (interface_alloc(sizeof(T))) T(args...);
  }
};

// An implementation that tells when it is destroyed.
class WatchedImpl : public PersistentObject {
 public:
  // The counter belongs to the test and must outlive the implementation, whose destructor writes
  // to it.
  WatchedImpl(DbObjectFacade* facade, int* destroyed) : PersistentObject(facade), destroyed_(destroyed) {}
  ~WatchedImpl() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

WatchedImpl* watched_impl(DbObjectFacade* facade, int* destroyed) {
  // Implementations come from module_alloc, unlike the facades, which come from interface_alloc.
  return new (module_alloc(sizeof(WatchedImpl))) WatchedImpl(facade, destroyed);
}

TEST_F(FacadeTest, RegisteringConstructorsBindAnImplementationThatPointsBack) {
  auto* object = make<DbObjectFacade>();
  ASSERT_NE(object->persistentImpl(), nullptr);
  EXPECT_EQ(object->persistentImpl()->publicObject(), object);
  // The entity flag tells the two kinds of implementation apart: it is clear for a plain database
  // object and set for an entity below.
  EXPECT_FALSE(object->persistentImpl()->flags() & kObjEntity);

  auto* entity = make<EntityFacade>();
  ASSERT_NE(entity->entityImplForRead(), nullptr);
  EXPECT_EQ(entity->entityImplForRead()->publicObject(), entity);
  EXPECT_TRUE(entity->persistentImpl()->flags() & kObjEntity);

  DatabaseFacade* database = new_database_facade();
  ASSERT_NE(database->databaseImpl(), nullptr);
  EXPECT_EQ(database->databaseImpl()->facade(), database);

  delete_runtime_object(object);
  delete_runtime_object(entity);
  delete_runtime_object(database);
}

TEST_F(FacadeTest, PlainConstructorsBindNothing) {
  auto* object = make<DbObjectFacade>(0);
  auto* entity = make<EntityFacade>(0);
  auto* curve = make<CurveFacade>(0);
  for (Facade* facade : {static_cast<Facade*>(object), static_cast<Facade*>(entity), static_cast<Facade*>(curve)})
    EXPECT_EQ(facade->heldImpl(), nullptr);
  // The class is known from the facade itself, so it can be asked even when no implementation is
  // bound.
  EXPECT_EQ(curve->isA(), curve_class_desc());
  for (Facade* facade : {static_cast<Facade*>(object), static_cast<Facade*>(entity), static_cast<Facade*>(curve)})
    delete_runtime_object(facade);
}

TEST_F(FacadeTest, BothResolveOperationsGiveTheImplementationBoundLast) {
  ImplDispatcher* dispatcher = get_impl_dispatcher();
  auto* entity = make<EntityFacade>();
  RuntimeObject* first = entity->heldImpl();
  EXPECT_EQ(dispatcher->implForRead(entity), first);
  EXPECT_EQ(dispatcher->implForWrite(entity), first);
  EXPECT_EQ(dispatcher->implOf(entity), first);
  EXPECT_EQ(dispatcher->implOfForWrite(entity), first);

  // Binding replaces the reference without destroying what was held.
  int destroyed = 0;
  WatchedImpl* second = watched_impl(entity, &destroyed);
  dispatcher->bind(entity, second);
  EXPECT_EQ(dispatcher->implForRead(entity), second);
  EXPECT_EQ(dispatcher->implForWrite(entity), second);
  EXPECT_EQ(impl_of(entity), second);
  // Once replaced, the first implementation is no longer reached from the entity, so the test
  // deletes it. The second goes with the entity, which brings the count to 1.
  dispatcher->deleteImpl(first);
  delete_runtime_object(entity);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FacadeTest, DeletingDestructorDestroysTheImplementationAndFreesOnlyWithFlag1) {
  for (int flag : {1, 0}) {
    // Made with the plain constructor, so that binding the watched implementation replaces nothing
    // that would then be left over.
    auto* object = make<DbObjectFacade>(0);
    int destroyed = 0;
    bind_impl(object, watched_impl(object, &destroyed));
    void* memory = object;
    // The returned address is only compared, never followed: after flag 1 the memory behind it has
    // been freed.
    EXPECT_EQ(object->deleteObject(flag), object);
    EXPECT_EQ(destroyed, 1) << flag;
    // With flag 0 the facade's memory is still the caller's (the sanitizer catches a second
    // free after flag 1).
    if (flag == 0) free_facade_memory(memory);
  }
}

// A database-object class of the tests, made through its descriptor.
ClassDescriptor* g_widget_class = nullptr;

class WidgetFacade : public DbObjectFacade {
 public:
  // The descriptor is read at each call, so it must be registered before a widget is asked for its
  // class.
  RuntimeClass* isA() const override { return g_widget_class; }
};

TEST_F(FacadeTest, CreatingThroughADescriptorMakesAFacadeBoundToItsImplementation) {
  g_widget_class = register_runtime_class("TestWidgetFacade", "DbObjectFacade", 0, create_facade<WidgetFacade>,
                                          "TEST_WIDGET", "TestWidget");
  // The parent was given only by name; the classes are resolved before the descriptor is used to
  // create an object and to test its kind.
  resolve_runtime_classes();
  RuntimeObject* made = g_widget_class->create();
  ASSERT_NE(made, nullptr);
  auto* widget = static_cast<WidgetFacade*>(made);
  EXPECT_EQ(widget->classDesc(), g_widget_class);
  ASSERT_NE(widget->persistentImpl(), nullptr);
  EXPECT_EQ(widget->persistentImpl()->publicObject(), widget);
  EXPECT_TRUE(is_kind_of(widget, db_object_class_desc()));
  EXPECT_FALSE(is_kind_of(widget, entity_class_desc()));
  delete_runtime_object(widget);
}

TEST_F(FacadeTest, CreatorGivesNullWithoutADispatcher) {
  module_end();
  EXPECT_EQ(create_facade<WidgetFacade>(), nullptr);
  expectReports(ReportKind::Assertion, 1);
  // Started again because TearDown ends the module once more.
  module_start();
}

// An object whose class is unknown passes through unchanged, while one of a known but unrelated
// class gives null. A cast to a base class succeeds; an entity is no curve, so that cast gives
// null.
TEST_F(FacadeTest, KindTestYieldsNullForNullTheObjectWithoutClassAndNullForAnotherClass) {
  struct Bare : RuntimeObject {};  // a run-time object without a class descriptor
  Bare bare;
  auto* entity = make<EntityFacade>();
  DatabaseFacade* database = new_database_facade();
  struct Case {
    RuntimeObject* object;
    ClassDescriptor* cls;
    RuntimeObject* expected;
  };
  const Case cases[] = {
      {nullptr, entity_class_desc(), nullptr},
      {&bare, entity_class_desc(), &bare},
      {database, entity_class_desc(), nullptr},
      {entity, db_object_class_desc(), entity},
      {entity, curve_class_desc(), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_cast(c.object, c.cls), c.expected);
  delete_runtime_object(entity);
  delete_runtime_object(database);
}

TEST_F(FacadeTest, IdentityHandOverBetweenEntitiesMovesIdAndOwner) {
  auto* old_entity = make<EntityFacade>();
  auto* new_entity = make<EntityFacade>();
  // Both entries are on the stack. The one attached to an entity is detached again before the
  // objects are deleted, so that no object refers to it by then.
  IdEntry entry;
  IdEntry owner;
  old_entity->persistentImpl()->attachIdEntry(&entry);
  old_entity->persistentImpl()->setOwnerId(ObjectId(&owner));
  EXPECT_EQ(old_entity->handOverTo(new_entity, 1), StatusHandedOver);
  ObjectId id;
  EXPECT_EQ(new_entity->objectId(&id)->entry(), &entry);
  // The entry is moved, not copied: its target is switched to the new entity, and the old one is
  // left with neither id nor owner.
  EXPECT_EQ(entry.target, new_entity);
  EXPECT_EQ(new_entity->persistentImpl()->ownerId().entry(), &owner);
  EXPECT_TRUE(old_entity->objectId(&id)->isNull());
  EXPECT_TRUE(old_entity->persistentImpl()->ownerId().isNull());
  // Taking over an existing identity also ends the receiver's state as a new object.
  EXPECT_FALSE(new_entity->persistentImpl()->flags() & kObjNew);

  // An entity gives its identity only to another entity.
  auto* plain = make<DbObjectFacade>();
  EXPECT_EQ(new_entity->handOverTo(plain, 1), StatusHandOverRefused);
  // After the refusal the entry still points to the entity that holds it, so a failed hand-over
  // loses nothing.
  EXPECT_EQ(entry.target, new_entity);

  new_entity->persistentImpl()->detachIdEntry();
  for (DbObjectFacade* object : {static_cast<DbObjectFacade*>(old_entity), static_cast<DbObjectFacade*>(new_entity), plain})
    delete_runtime_object(object);
}

}  // namespace
}  // namespace tracery

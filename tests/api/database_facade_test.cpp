#include <gtest/gtest.h>

#include <new>

#include "api/colour_value.h"
#include "api/facade.h"
#include "api/handle64.h"
#include "objectdb/id_entry.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// A plain database object (a member of no table).
class DataObject : public DbObjectFacade {
 public:
  RuntimeClass* isA() const override { return g_db_object_class_desc; }
};

// An object without a class descriptor.
class Anonymous : public DbObjectFacade {
 public:
  RuntimeClass* isA() const override { return nullptr; }
};

class Shape : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

class DatabaseFacadeTest : public DatabaseTest {};

TEST_F(DatabaseFacadeTest, ObjectPathRefusesEntitiesAndObjectsWithoutAClassLeavingTheIdAlone) {
  auto* entity = looseObject<Shape>();
  auto* anonymous = looseObject<Anonymous>();
  const ObjectId marker = idOf(addedObject<DataObject>());
  for (DbObjectFacade* refused : {static_cast<DbObjectFacade*>(entity), static_cast<DbObjectFacade*>(anonymous)}) {
    ObjectId id = marker;
    EXPECT_EQ(db_->addObject(&id, refused), StatusNotAddable);
    EXPECT_EQ(id, marker);
    EXPECT_TRUE(idOf(refused).isNull());
  }
  auto* object = new (interface_alloc(sizeof(DataObject))) DataObject;
  ObjectId id;
  ASSERT_EQ(db_->addObject(&id, object), StatusOk);
  EXPECT_FALSE(id.isNull());
  EXPECT_EQ(idOf(object), id);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DatabaseFacadeTest, UnknownHandleHasNoIdUnlessOneIsMadeForIt) {
  const Handle64 unknown(0, 0x7FFF0);
  ObjectId id;
  EXPECT_EQ(db_->idFromHandle(&id, 0, unknown, 0), StatusHandleMismatch);
  EXPECT_TRUE(id.isNull());
  ASSERT_EQ(db_->idFromHandle(&id, 1, unknown, 0), StatusOk);
  ASSERT_FALSE(id.isNull());
  EXPECT_TRUE(id_entry_handle(id.entry()).equals(unknown));
  ObjectId again;
  EXPECT_EQ(db_->idFromHandle(&again, 0, unknown, 0), StatusOk);
  EXPECT_EQ(again, id);
}

TEST_F(DatabaseFacadeTest, TableGettersFollowTheOpenProtocol) {
  DbObjectFacade* layers = nullptr;
  ASSERT_EQ(db_->layerTable(&layers, 1), StatusOk);
  DbObjectFacade* second = nullptr;
  EXPECT_EQ(db_->layerTable(&second, 1), StatusAlreadyOpenForWrite);
  EXPECT_EQ(db_->layerTable(&second, 0), StatusAlreadyOpenForWrite);
  ASSERT_EQ(layers->close(), StatusOk);
  ASSERT_EQ(db_->layerTable(&layers, 0), StatusOk);
  ASSERT_EQ(db_->layerTable(&second, 0), StatusOk);
  EXPECT_EQ(second, layers);
  EXPECT_EQ(db_->layerTable(&second, 1), StatusAlreadyOpenForRead);
  EXPECT_EQ(layers->close(), StatusOk);
  EXPECT_EQ(layers->close(), StatusOk);
  // A table id that names a table of another kind: 46 and no object.
  DatabaseImpl* impl = database_impl_of(db_);
  const ObjectId linetypes = impl->tableId(kLinetypeTableKind);
  const ObjectId layer_table = impl->tableId(kLayerTableKind);
  ASSERT_EQ(impl->setTableId(kLayerTableKind, linetypes), StatusOk);
  DbObjectFacade* wrong = reinterpret_cast<DbObjectFacade*>(1);
  EXPECT_EQ(db_->layerTable(&wrong, 0), StatusUnexpectedClass);
  EXPECT_EQ(wrong, nullptr);
  ASSERT_EQ(impl->setTableId(kLayerTableKind, layer_table), StatusOk);
}

TEST_F(DatabaseFacadeTest, CurrentValuesForNewEntitiesComeFromTheHeader) {
  OwningPointer colour;
  EXPECT_EQ(db_->currentColour(&colour)->colourIndex(), 256);
  ObjectId id;
  EXPECT_FALSE(db_->currentLayerId(&id)->isNull());
  EXPECT_FALSE(db_->currentLinetypeId(&id)->isNull());
  EXPECT_FALSE(db_->currentTextStyleId(&id)->isNull());
  EXPECT_EQ(db_->currentLinetypeScale(), 1.0);
  ASSERT_EQ(database_impl_of(db_)->headerVariables()->setCurrentLinetypeScale(2.5), StatusOk);
  EXPECT_EQ(db_->currentLinetypeScale(), 2.5);
}

}  // namespace
}  // namespace tracery

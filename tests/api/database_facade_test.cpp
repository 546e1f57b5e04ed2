/*
 * Exercises the database facade against the live database that the fixture supplies as db_: adding
 * objects, finding ids by handle, opening tables and dictionaries, and reading header values and
 * class names. Results of the public calls are compared with what database_impl_of(db_) holds, so
 * both views must agree. An object that was added or fetched stays open until close(), and that
 * open state decides what the next request gets. The later tests save db_ to a temporary path and
 * read it into separate databases, which the tests delete themselves.
 */
#include <gtest/gtest.h>

#include <new>

#include "model/values/colour_value.h"
#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "foundation/base_services.h"
#include "serialization/stream_serializer.h"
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

// Answers with the line class descriptor, so a check by class takes it for an entity although no
// line is built.
class Shape : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

class DatabaseFacadeTest : public DatabaseTest {};

TEST_F(DatabaseFacadeTest, ObjectPathRefusesEntitiesAndObjectsWithoutAClassLeavingTheIdAlone) {
  auto* entity = looseObject<Shape>();
  auto* anonymous = looseObject<Anonymous>();
  // Starting from another object's id rather than a null one lets the check below tell an id left
  // alone from one reset to null.
  const ObjectId marker = idOf(addedObject<DataObject>());
  for (DbObjectFacade* refused : {static_cast<DbObjectFacade*>(entity), static_cast<DbObjectFacade*>(anonymous)}) {
    ObjectId id = marker;
    EXPECT_EQ(db_->addObject(&id, refused), StatusNotAddable);
    EXPECT_EQ(id, marker);
    EXPECT_TRUE(idOf(refused).isNull());
  }
  // The object comes from interface_alloc with placement new. After a successful add the test only
  // closes it and does not delete it.
  auto* object = new (interface_alloc(sizeof(DataObject))) DataObject;
  ObjectId id;
  ASSERT_EQ(db_->addObject(&id, object), StatusOk);
  EXPECT_FALSE(id.isNull());
  EXPECT_EQ(idOf(object), id);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DatabaseFacadeTest, UnknownHandleHasNoIdUnlessOneIsMadeForIt) {
  // This must be a handle that the fixture's database does not use. Otherwise the first lookup
  // would find an entry instead of reporting a mismatch.
  const Handle64 unknown(0, 0x7FFF0);
  ObjectId id;
  EXPECT_EQ(db_->idFromHandle(&id, 0, unknown, 0), StatusHandleMismatch);
  EXPECT_TRUE(id.isNull());
  // The second argument decides what a miss does: 0 reports a mismatch and leaves the id null, 1
  // makes an entry carrying the asked handle.
  ASSERT_EQ(db_->idFromHandle(&id, 1, unknown, 0), StatusOk);
  ASSERT_FALSE(id.isNull());
  EXPECT_TRUE(id_entry_handle(id.entry()).equals(unknown));
  ObjectId again;
  // The entry made above stays registered, so the same call that failed at first now succeeds and
  // yields the same id.
  EXPECT_EQ(db_->idFromHandle(&again, 0, unknown, 0), StatusOk);
  EXPECT_EQ(again, id);
}

TEST_F(DatabaseFacadeTest, TableGettersFollowTheOpenProtocol) {
  DbObjectFacade* layers = nullptr;
  ASSERT_EQ(db_->layerTable(&layers, 1), StatusOk);
  DbObjectFacade* second = nullptr;
  // One open for write excludes everyone else, so a second request fails for write (1) and for
  // read (0) alike.
  EXPECT_EQ(db_->layerTable(&second, 1), StatusAlreadyOpenForWrite);
  EXPECT_EQ(db_->layerTable(&second, 0), StatusAlreadyOpenForWrite);
  ASSERT_EQ(layers->close(), StatusOk);
  ASSERT_EQ(db_->layerTable(&layers, 0), StatusOk);
  // Reads are shared: both requests succeed and give the same object, but a writer is refused
  // while they last.
  ASSERT_EQ(db_->layerTable(&second, 0), StatusOk);
  EXPECT_EQ(second, layers);
  EXPECT_EQ(db_->layerTable(&second, 1), StatusAlreadyOpenForRead);
  // Two opens for read need two closes. With one missing, the table would still be open when its
  // id is changed below.
  EXPECT_EQ(layers->close(), StatusOk);
  EXPECT_EQ(layers->close(), StatusOk);
  // A table id that names a table of another kind: 46 and no object.
  DatabaseImpl* impl = database_impl_of(db_);
  const ObjectId linetypes = impl->tableId(kLinetypeTableKind);
  const ObjectId layer_table = impl->tableId(kLayerTableKind);
  ASSERT_EQ(impl->setTableId(kLayerTableKind, linetypes), StatusOk);
  // The pointer starts as a non-null marker and is not dereferenced, so a null afterwards proves
  // that the failing getter cleared it.
  DbObjectFacade* wrong = reinterpret_cast<DbObjectFacade*>(1);
  EXPECT_EQ(db_->layerTable(&wrong, 0), StatusUnexpectedClass);
  EXPECT_EQ(wrong, nullptr);
  // The right id goes back in, so that whatever uses the database after this point finds a layer
  // table under the layer kind again.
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
  // The value is set on the header variables and read through the facade, which shows that the
  // getter reads the variable afresh: 1.0 before, 2.5 after.
  ASSERT_EQ(database_impl_of(db_)->headerVariables()->setCurrentLinetypeScale(2.5), StatusOk);
  EXPECT_EQ(db_->currentLinetypeScale(), 2.5);
}

TEST_F(DatabaseFacadeTest, ObjectAddedWithoutIdGetsOne) {
  auto* object = new (interface_alloc(sizeof(DataObject))) DataObject;
  ASSERT_EQ(db_->addObjectWithoutId(object), StatusOk);
  // The call hands back no id, so it is read from the object itself.
  const ObjectId id = idOf(object);
  ASSERT_FALSE(id.isNull());
  IdEntry* found = nullptr;
  // Searching by the new id's handle must lead to the same entry. This shows that the id is
  // registered in the database and not just attached to the object.
  EXPECT_EQ(database_impl_of(db_)->findId(&found, 0, id_entry_handle(id.entry())), StatusOk);
  EXPECT_EQ(ObjectId(found), id);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DatabaseFacadeTest, RootAndObjectSectionDictionaryAreTheTopLevelOne) {
  const ObjectId root = database_impl_of(db_)->tableId(kMainDictionaryKind);
  ASSERT_FALSE(root.isNull());
  for (int section = 0; section < 2; ++section) {
    DbObjectFacade* dictionary = nullptr;
    // Pass 0 asks for the root dictionary and pass 1 for the object section's. Each opens for read
    // and closes again before the next.
    ASSERT_EQ(section ? db_->objectSectionDictionary(&dictionary, 0) : db_->rootDictionary(&dictionary, 0), StatusOk);
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(idOf(dictionary), root);
    EXPECT_EQ(dictionary->isWriteEnabled(), 0);
    EXPECT_EQ(dictionary->close(), StatusOk);
  }
}

TEST_F(DatabaseFacadeTest, ClassNameIsTheRegistrysRecordNameAndANewTextEachTime) {
  RuntimeString* first = db_->classNameOf(g_line_class_desc);
  RuntimeString* second = db_->classNameOf(g_line_class_desc);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_STREQ(first->text(), second->text());
  // The round trip goes from descriptor to name, from name to registry entry, and from the entry's
  // number back to the same descriptor.
  const ClassNameEntry* entry = database_impl_of(db_)->classEntryByName(first->text());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(database_impl_of(db_)->descriptorOf(entry->number), g_line_class_desc);
  // Each call returned a separate string, so each needs its own delete.
  delete_runtime_object(first);
  delete_runtime_object(second);
  EXPECT_EQ(db_->classNameOf(nullptr), nullptr);
}

class DatabaseFacadeFileTest : public DatabaseFacadeTest {
 protected:
  // The test database saved in full; the path.
  std::string saved() {
    const std::string path = tempPath("drawing.trd");
    // EXPECT is used because the function returns a value, and a fatal ASSERT works only in
    // functions returning void.
    EXPECT_EQ(database_impl_of(db_)->saveToPath(path.c_str(), 1), StatusOk);
    return path;
  }
  // The caller owns the result and must release it with delete_runtime_object.
  static DatabaseFacade* emptyDatabase() {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    EXPECT_NE(database->heldImpl(), nullptr);
    return database;
  }
  // The block table of a database opens for read.
  static Status blockTableOpens(DatabaseFacade* database) {
    DbObjectFacade* table = nullptr;
    const Status status = database->blockTable(&table, 0);
    if (status == StatusOk) {
      EXPECT_EQ(table->close(), StatusOk);
    }
    return status;
  }
};

TEST_F(DatabaseFacadeFileTest, ReadingADrawingFileFailsWith74AndSucceedsOnAGoodFile) {
  const std::string path = saved();
  const std::string garbage = writeTempFile("garbage.trd", std::string(300, 'x'));
  struct Case {
    const char* name;
    const char* mode;
    int repair;
    Status expected;
  } cases[] = {
      {path.c_str(), nullptr, 0, StatusFileNotAvailable},
      {nullptr, "rb", 0, StatusFileNotAvailable},
      {"/nonexistent/dir/drawing.trd", "rb", 0, StatusFileNotAvailable},
      {garbage.c_str(), "rb", 0, StatusFileNotAvailable},
      {path.c_str(), "rb", 0, StatusOk},
      {path.c_str(), "rb", 1, StatusOk},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh database, so a failed read cannot affect the case after it.
    DatabaseFacade* database = emptyDatabase();
    EXPECT_NE(blockTableOpens(database), StatusOk);  // no tables before a file is read
    EXPECT_EQ(database->readDrawingFile(c.name, c.repair, c.mode), c.expected) << (c.name ? c.name : "(null)");
    if (c.expected == StatusOk) {
      EXPECT_EQ(blockTableOpens(database), StatusOk);
    }
    delete_runtime_object(database);
  }
  takeReports();
}

TEST_F(DatabaseFacadeFileTest, OpeningFromASerializerReadsTheWholeDatabase) {
  const std::string path = saved();
  for (int repair = 0; repair < 2; ++repair) {
    // The stream and serializer are made anew in each pass, since a successful reader keeps the
    // ones it was given.
    Stream* stream = stream_open(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    DatabaseFacade* database = nullptr;
    const Status status = repair ? DatabaseFacade::openFromSerializerB(&database, serializer)
                                 : DatabaseFacade::openFromSerializer(&database, serializer);
    ASSERT_EQ(status, StatusOk) << repair;
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(blockTableOpens(database), StatusOk);
    // Both readers take the serializer with its stream on success.
    delete_runtime_object(database);
  }
}

TEST_F(DatabaseFacadeFileTest, OpeningFromASerializerOfGarbageGivesTheReadersStatusAndTheDatabase) {
  const std::string garbage = writeTempFile("garbage.trd", std::string(300, 'x'));
  Stream* stream = stream_open(garbage.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  auto* serializer = new_runtime_object<StreamSerializer>(stream);
  DatabaseFacade* database = nullptr;
  // The same 300 bytes that readDrawingFile answers with StatusFileNotAvailable give the reader's
  // own status here.
  EXPECT_EQ(DatabaseFacade::openFromSerializer(&database, serializer), StatusBadRecordLength);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database_impl_of(database)->loadSerializer(), nullptr);  // nothing was taken
  EXPECT_NE(blockTableOpens(database), StatusOk);
  // After a failure the caller still owns all three. The serializer goes before the stream it was
  // built on.
  delete_runtime_object(database);
  delete_runtime_object(serializer);
  stream_close(stream);
  takeReports();
}

}  // namespace
}  // namespace tracery

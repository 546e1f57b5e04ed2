// Writing objects out as a new database: the chosen entities cloned into a fresh drawing with the
// records they need, references to what did not come along made null, the base point set, the
// listener told in order, the source left as it was, and the new drawing saved and read back.
#include "model/database/database_write_out.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/block_reference.h"
#include "entities/entity_classes.h"
#include "entities/leader_entity.h"
#include "entities/line_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_list.h"
#include "model/objects/group.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/path_services.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Each callback adds one word to events, and the tests compare the whole list, so a missing, extra
// or misplaced call fails just as a wrong one does.
class RecordingListener : public WriteOutListener {
 public:
  void beginWriteOutDatabase(DatabaseFacade*, DatabaseFacade*) override { events.push_back("begin database"); }
  void beginWriteOutBlock(DatabaseFacade*, DatabaseFacade*, ObjectId) override { events.push_back("begin block"); }
  void beginWriteOutObjects(DatabaseFacade*, DatabaseFacade*, const Point3d&) override {
    events.push_back("begin objects");
  }
  void beforeTranslation(DatabaseFacade*, IdMapFacade*, DatabaseFacade*) override { events.push_back("translate"); }
  void endWriteOut(DatabaseFacade*) override { events.push_back("end"); }
  std::vector<std::string> events;
};

// Gives an empty vector both for an empty file and for one that cannot be opened; a caller
// comparing contents has to check first that the bytes it expects are not empty.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // Held as an int so that the byte 0xFF stays distinct from EOF; in a char the loop could stop
    // in the middle of a binary file.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

// The names come in whatever order readdir gives them, so a comparison with a list of several
// names would need sorting first. A directory that cannot be opened looks like an empty one.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

class DatabaseWriteOutTest : public DatabaseTest {
 protected:
  DatabaseWriteOutTest() : DatabaseTest(testing::DatabaseSetup{false, true, true}) {}
  // Builds the source drawing the tests share: model space holds a line at x = 1 on WALLS, a line
  // at x = 2 on DOORS and a reference to DOOR at x = 5, while DOOR itself holds a line at x = 7.
  void SetUp() override {
    // db_ is inherited and used by the steps below, so the base set-up has to run first.
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    // The global points into this fixture object, which is why TearDown must clear it before the
    // fixture goes away.
    g_write_out_listener = &listener_;
    // Made before the layer, which needs its id. The new layer and linetype are joined further
    // down, once both exist.
    dashed_ = record(db_, kLinetypeTableKind, "DASHED", create_linetype_record_facade);
    walls_ = record(db_, kLayerTableKind, "WALLS", create_layer_record_facade);
    doors_ = record(db_, kLayerTableKind, "DOORS", create_layer_record_facade);
    DbObjectFacade* layer = nullptr;
    ASSERT_EQ(open_object(&layer, walls_, 1, 0), StatusOk);
    // Gives the wall line a chain of two records, line to WALLS to DASHED, so a copy that brings
    // the layer but forgets what the layer refers to is caught.
    ASSERT_EQ(dynamic_cast<LayerRecordImpl*>(persistent_impl_of(layer))->setLinetypeId(dashed_), StatusOk);
    ASSERT_EQ(layer->close(), StatusOk);
    door_ = record(db_, kBlockTableKind, "DOOR", create_block_record_facade);
    // The origin (3, 4) differs from the base points given elsewhere, so a test can tell where a
    // new drawing's base point came from.
    setOrigin(door_, 3, 4);
    addLine(door_, 7, doors_);
    // The order of these three calls is the order in model space, and tests index by it: 0 is the
    // wall line, 1 the other line, 2 the reference.
    wall_ = addLine(space(db_), 1, walls_);
    other_ = addLine(space(db_), 2, doors_);
    reference_ = addReference(space(db_), door_, Point3d(5, 0, 0));
  }
  void TearDown() override {
    // Cleared before the databases are deleted, so nothing that happens during their deletion
    // reaches the listener through the global.
    g_write_out_listener = nullptr;
    // The written drawings go while the source and the current database are still set; the base
    // class's tear-down comes last.
    for (DatabaseFacade* database : written_) delete_runtime_object(database);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  static TableImpl* tableOf(DbObjectFacade* table) { return dynamic_cast<TableImpl*>(persistent_impl_of(table)); }
  // The record of the name (added by the maker when missing and a maker is given).
  static ObjectId record(DatabaseFacade* db, int kind, const char* name, RuntimeObject* (*make)() = nullptr) {
    // Without a maker this is a plain lookup and the table is opened with 0; with one it may have
    // to add a record, so it is opened with 1, as objects are throughout this fixture when they
    // are to be changed.
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kind, &table, make ? 1 : 0), StatusOk);
    ObjectId id;
    if (!table) return id;
    // The lookup comes first even when a maker is given, so asking twice for a name gives the same
    // record and does not add a second.
    if (tableOf(table)->getIdByName(name, &id, 0, 0) != StatusOk && make) {
      auto* made = static_cast<DbObjectFacade*>(make());
      // Named before it is added, so the table already sees the name when it takes the record in.
      EXPECT_EQ(dynamic_cast<TableRecordImpl*>(persistent_impl_of(made))->setName(name), StatusOk);
      EXPECT_EQ(tableOf(table)->add(&id, made), StatusOk);
      EXPECT_EQ(made->close(), StatusOk);
    }
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  static ObjectId space(DatabaseFacade* db) { return record(db, kBlockTableKind, kModelSpaceBlockName); }
  static void setOrigin(ObjectId block, double x, double y) {
    // The ASSERT lines return from this helper alone; the calling test goes on after a failure
    // here, though it is still marked as failed.
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, block, 1, 0), StatusOk);
    const double origin[3] = {x, y, 0};
    block_record_impl_of(object)->setOrigin(origin);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Closes the entity after adding it, so callers keep the returned id and reopen the object
  // through it instead of using the old pointer.
  static ObjectId append(ObjectId owner, EntityFacade* entity) {
    DbObjectFacade* block = nullptr;
    EXPECT_EQ(open_object(&block, owner, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(block_record_impl_of(block)->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(entity->close(), StatusOk);
    EXPECT_EQ(block->close(), StatusOk);
    return id;
  }
  // The line runs from (x, 0) to (x, 1), so its start x serves as its label: a copy with x = 7 can
  // be traced to the line inside DOOR.
  static ObjectId addLine(ObjectId owner, double x, ObjectId on_layer) {
    LineFacade* line = new_line(Point3d(x, 0, 0), Point3d(x, 1, 0));
    // The defaults are set first, so that the layer chosen on the next line is the one that stays.
    line->lineImpl()->setDatabaseDefaults(database_of_id(owner));
    EXPECT_EQ(line->setLayer(on_layer), StatusOk);
    return append(owner, line);
  }
  // The block is named by id, and the defaults come from the database that owns the receiving
  // block, as for a line.
  static ObjectId addReference(ObjectId owner, ObjectId block, const Point3d& at) {
    auto* reference = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
    reference->blockReferenceImpl()->setDatabaseDefaults(database_of_id(owner));
    EXPECT_EQ(reference->setBlockRecord(block), StatusOk);
    EXPECT_EQ(reference->setPosition(at), StatusOk);
    return append(owner, reference);
  }
  // What a test reads of one entity of a block.
  struct Seen {
    // Stays empty for an object that is not a line, reference or leader; entities() leaves such an
    // object out of its result.
    std::string kind;
    // The start of a line or the position of a reference; a leader keeps 0.
    double x = 0;
    std::string layer;
    std::string linetype;  // of its layer
    std::string block;     // a reference's block
    ObjectId annotation;   // a leader's
    ObjectId id;
    DatabaseFacade* database = nullptr;
  };
  // An empty string means a null id or one that does not open, and "?" means an object that opened
  // but has no table record name, so a failed comparison shows which of the two happened.
  static std::string nameOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return "";
    auto* impl = dynamic_cast<TableRecordImpl*>(persistent_impl_of(object));
    std::string name = impl && impl->storedName() ? impl->storedName() : "?";
    EXPECT_EQ(object->close(), StatusOk);
    return name;
  }
  // Expects a layer's id or a null one; a null id or one that does not open gives a null linetype,
  // which nameOf then turns into an empty name.
  static ObjectId linetypeOf(ObjectId layer) {
    DbObjectFacade* object = nullptr;
    if (layer.isNull() || open_object(&object, layer, 0, 0) != StatusOk) return kNullId;
    const ObjectId id = dynamic_cast<LayerRecordImpl*>(persistent_impl_of(object))->linetypeId;
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  // Walks the block's entity list from first to last by the next links and returns what it read in
  // list order, so tests can check order as well as content.
  static std::vector<Seen> entities(ObjectId owner) {
    DbObjectFacade* block = nullptr;
    EXPECT_EQ(open_object(&block, owner, 0, 0), StatusOk);
    ObjectId id;
    ObjectId last;
    // Both ends are read while the block is open; the walk itself needs just the ids, so the block
    // is closed before its entities are opened.
    block_record_impl_of(block)->entityList()->firstId(&id);
    block_record_impl_of(block)->entityList()->lastId(&last);
    EXPECT_EQ(block->close(), StatusOk);
    std::vector<Seen> out;
    // The limit of 50 collected entities ends the walk if recognized entities are linked in a
    // loop. Drawings in these tests hold a handful at most.
    while (!id.isNull() && out.size() < 50) {
      DbObjectFacade* object = nullptr;
      EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
      if (!object) break;
      Seen seen;
      seen.id = id;
      // Taken from the opened object and not from its id, so a copy that still belongs to the
      // source database shows up.
      seen.database = object->database();
      ObjectId layer;
      if (auto* line = dynamic_cast<LineFacade*>(object)) {
        Point3d p;
        seen.kind = "line";
        seen.x = line->startPoint(&p)->x;
        line->layerId(&layer);
      } else if (auto* reference = dynamic_cast<BlockReferenceFacade*>(object)) {
        Point3d p;
        ObjectId placed;
        seen.kind = "reference";
        seen.x = reference->position(&p)->x;
        // Opens the block record while the reference is still open; both are opened for reading.
        seen.block = nameOf(*reference->blockRecordId(&placed));
        reference->blockReferenceImpl()->layerId(&layer);
      } else if (auto* leader = dynamic_cast<LeaderFacade*>(object)) {
        seen.kind = "leader";
        leader->annotation(&seen.annotation);
        leader->leaderImpl()->layerId(&layer);
      }
      seen.layer = nameOf(layer);
      // Follows the second link of the chain: a line on WALLS gives "DASHED" here.
      seen.linetype = nameOf(linetypeOf(layer));
      EXPECT_EQ(object->close(), StatusOk);
      if (!seen.kind.empty()) out.push_back(seen);
      // Tested before the next link is followed, so the walk ends at the list's recorded last
      // entity and does not depend on what that entity's link holds.
      if (id == last) break;
      if (entity_next_link(&id, id, 1) != StatusOk) break;
    }
    return out;
  }
  // A group of the name in the database's group dictionary with the members, in order.
  static ObjectId addGroup(DatabaseFacade* db, const char* name, const std::vector<ObjectId>& members) {
    DbObjectFacade* groups = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kGroupDictionaryKind, &groups, 1), StatusOk);
    auto* group = static_cast<GroupFacade*>(create_group_facade());
    // The group goes into the dictionary before it is set up and given members, so it is already
    // in the database when the entity ids are appended.
    EXPECT_EQ(dynamic_cast<DictionaryImpl*>(persistent_impl_of(groups))->setAt(name, group, nullptr), StatusOk);
    EXPECT_EQ(group->groupImpl()->initialize(1), StatusOk);
    // The description repeats the name, which lets a test check both fields of a copied group
    // against one known string.
    EXPECT_EQ(group->setDescription(name), StatusOk);
    for (ObjectId member : members) EXPECT_EQ(group->append(member), StatusOk);
    ObjectId id;
    // Asked of the group itself while it is still open, as the id is what callers get back.
    group->objectId(&id);
    EXPECT_EQ(group->close(), StatusOk);
    EXPECT_EQ(groups->close(), StatusOk);
    return id;
  }
  // Per group of the database: its name, description and its members' ids.
  struct GroupSeen {
    std::string name;
    std::string description;
    std::vector<ObjectId> members;
  };
  static std::vector<GroupSeen> groupsOf(DatabaseFacade* db) {
    std::vector<GroupSeen> out;
    DbObjectFacade* groups = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kGroupDictionaryKind, &groups, 0), StatusOk);
    auto* impl = groups ? dynamic_cast<DictionaryImpl*>(persistent_impl_of(groups)) : nullptr;
    // Positions count from 1 and include count() itself: three groups are read at 1, 2 and 3. When
    // there is no dictionary, impl is null and the result is empty.
    for (int position = 1; impl && position <= impl->count(); ++position) {
      ObjectId id;
      EXPECT_EQ(impl->getIdAtPosition(position, &id), StatusOk);
      DbObjectFacade* object = nullptr;
      EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
      auto* group = dynamic_cast<GroupFacade*>(object);
      if (!group) continue;
      GroupSeen seen{impl->nameAt(position)->text(), group->description(), {}};
      GroupIterator* walk = group->groupImpl()->newIterator();
      // step() is called once for each round and its result decides whether the current id is
      // taken, so a member the iterator could not step to is not listed.
      while (walk->more())
        if (walk->step()) seen.members.push_back(walk->currentId());
      // The iterator belongs to the caller and is released here, before the group it walks is
      // closed.
      delete_runtime_object(walk);
      EXPECT_EQ(object->close(), StatusOk);
      out.push_back(seen);
    }
    if (groups) {
      EXPECT_EQ(groups->close(), StatusOk);
    }
    return out;
  }
  // Hands the new drawing to written_, so TearDown deletes it and tests must not. Gives null when
  // nothing was written, hence the null check in the tests that use the result.
  DatabaseFacade* writeOut(const std::vector<ObjectId>& ids, const Point3d& base) {
    DatabaseFacade* out = nullptr;
    EXPECT_EQ(db_->writeOutObjects(&out, ids.data(), static_cast<int>(ids.size()), base), StatusOk);
    if (out) written_.push_back(out);
    return out;
  }
  // The drawing at the path, read into a new database.
  DatabaseFacade* reopen(const std::string& path) {
    // Built in storage from object_new, to match the delete_runtime_object call in TearDown.
    auto* read = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    // Recorded before the read, so the database is released even when the file cannot be read.
    written_.push_back(read);
    EXPECT_EQ(read->readDrawingFile(path.c_str(), 0, "rb"), StatusOk);
    return read;
  }
  static Point3d basePoint(DatabaseFacade* db) {
    Point3d base;
    db->databaseImpl()->headerVariables()->modelBasePoint(&base);
    return base;
  }
  // The new drawing holds the wall line and the door reference with what they need.
  void expectWallAndDoor(DatabaseFacade* out) {
    // Used both on the drawing in memory and on the one read back from its file, so saving must
    // lose none of this. The line must come before the reference, as in the list given.
    const std::vector<Seen> copied = entities(space(out));
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].kind, "line");
    EXPECT_EQ(copied[0].x, 1.0);
    EXPECT_EQ(copied[0].layer, "WALLS");
    EXPECT_EQ(copied[0].linetype, "DASHED");
    EXPECT_EQ(copied[1].kind, "reference");
    EXPECT_EQ(copied[1].block, "DOOR");
    EXPECT_EQ(copied[1].x, 5.0);
    for (const Seen& seen : copied) EXPECT_EQ(seen.database, out);
    const ObjectId door = record(out, kBlockTableKind, "DOOR");
    ASSERT_FALSE(door.isNull());
    // The entity inside the block keeps its own coordinates: x = 7, not 12, which adding the
    // reference's position of 5 would give.
    const std::vector<Seen> inside = entities(door);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].x, 7.0);
    EXPECT_EQ(inside[0].layer, "DOORS");
    EXPECT_EQ(inside[0].database, out);
    EXPECT_FALSE(record(out, kLayerTableKind, "WALLS").isNull());
  }

  RecordingListener listener_;
  // Owns the drawings a test has written or read; a test that calls db_ directly has to add its
  // result itself.
  std::vector<DatabaseFacade*> written_;
  ObjectId dashed_, walls_, doors_, door_, wall_, other_, reference_;
};

// The base point (1, 2) is stored in the header and does not move the entities: the wall line is
// still found at x = 1 and the reference at x = 5.
TEST_F(DatabaseWriteOutTest, ListedEntitiesComeWithTheirRecordsAndReadBackFromTheSavedFile) {
  DatabaseFacade* out = writeOut({wall_, reference_}, Point3d(1, 2, 0));
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, db_);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin objects", "translate", "end"}));
  expectWallAndDoor(out);
  EXPECT_EQ(basePoint(out).x, 1.0);
  EXPECT_EQ(basePoint(out).y, 2.0);
  // The records are the new drawing's own.
  EXPECT_NE(record(out, kLayerTableKind, "WALLS"), walls_);
  // Besides being a different id, the layer must belong to the new database, which rules out a
  // link back into the source.
  EXPECT_EQ(database_of_id(record(out, kLayerTableKind, "WALLS")), out);

  // The source is as it was.
  const std::vector<Seen> left = entities(space(db_));
  // Counting all three also shows that the copied entities were not moved out of the source's
  // model space.
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].id, wall_);
  EXPECT_EQ(left[1].id, other_);
  EXPECT_EQ(left[0].database, db_);
  EXPECT_EQ(entities(door_).size(), 1u);

  const std::string path = tempPath("part.trd");
  ASSERT_EQ(save_written_database(out, path.c_str()), StatusOk);
  DatabaseFacade* read = reopen(path);
  expectWallAndDoor(read);
  EXPECT_EQ(basePoint(read).x, 1.0);
  EXPECT_EQ(basePoint(read).y, 2.0);
}

// A leader's annotation is translated to the copy when the annotation comes along and becomes
// null when it stays behind.
TEST_F(DatabaseWriteOutTest, AReferenceToAnObjectLeftBehindBecomesNull) {
  auto* made = static_cast<LeaderFacade*>(create_leader_facade());
  made->leaderImpl()->setDatabaseDefaults(db_);
  made->appendVertex(Point3d(0, 0, 0));
  made->appendVertex(Point3d(5, 0, 0));
  const ObjectId leader = append(space(db_), made);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, leader, 1, 0), StatusOk);
  // Attached after the leader has been added to the drawing, so both ends of the link are objects
  // of the same database.
  ASSERT_EQ(static_cast<LeaderFacade*>(object)->attachAnnotation(reference_), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);

  struct Case {
    std::vector<ObjectId> ids;
    bool annotated;
  };
  // The leader is last in both lists, so back() finds its copy; in the second list the reference
  // is first, so copied[0] is the annotation's copy.
  for (const Case& c : {Case{{leader}, false}, Case{{reference_, leader}, true}}) {
    SCOPED_TRACE(c.annotated ? "with the annotation" : "without it");
    DatabaseFacade* out = writeOut(c.ids, Point3d());
    ASSERT_NE(out, nullptr);
    const std::vector<Seen> copied = entities(space(out));
    ASSERT_EQ(copied.size(), c.ids.size());
    const Seen& copy = copied.back();
    ASSERT_EQ(copy.kind, "leader");
    if (c.annotated) {
      // The copy's own id is expected, not reference_: keeping the source's id would leave a link
      // from one database into another.
      EXPECT_EQ(copy.annotation, copied[0].id);
    } else {
      EXPECT_TRUE(copy.annotation.isNull());
    }
    // The source's leader keeps its own annotation.
    const std::vector<Seen> source = entities(space(db_));
    EXPECT_EQ(source.back().annotation, reference_);
  }
}

// The block's origin (3, 4) is passed on as the base point and its entity is not shifted by it, so
// the line stays at x = 7 and does not move to 4.
TEST_F(DatabaseWriteOutTest, ABlockBecomesTheModelSpaceWithItsOriginAsBasePoint) {
  DatabaseFacade* out = nullptr;
  ASSERT_EQ(db_->writeOutBlock(&out, door_), StatusOk);
  ASSERT_NE(out, nullptr);
  written_.push_back(out);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin block", "translate", "end"}));
  const std::vector<Seen> copied = entities(space(out));
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].x, 7.0);
  EXPECT_EQ(copied[0].layer, "DOORS");
  EXPECT_EQ(copied[0].database, out);
  EXPECT_EQ(basePoint(out).x, 3.0);
  EXPECT_EQ(basePoint(out).y, 4.0);
  // The block's own definition in the new drawing keeps its entity apart from the model space.
  const ObjectId door = record(out, kBlockTableKind, "DOOR");
  // The line exists twice in the new drawing, once in model space and once in DOOR, and the two
  // must be separate objects with their own ids.
  ASSERT_EQ(entities(door).size(), 1u);
  EXPECT_NE(entities(door)[0].id, copied[0].id);

  // An id that names no block record.
  listener_.events.clear();
  // A non-null address that is never followed: the null check below then proves that the failing
  // call itself cleared the pointer.
  out = reinterpret_cast<DatabaseFacade*>(&listener_);
  // A layer is refused before the listener hears anything, so no begin is left without its end.
  EXPECT_EQ(db_->writeOutBlock(&out, walls_), StatusUnexpectedClass);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(listener_.events.empty());
}

TEST_F(DatabaseWriteOutTest, TheWholeDrawingKeepsItsEntitiesBasePointAndCurrentLayer) {
  // A line in sheet space shows that the whole drawing carries more than model space; x = 9 occurs
  // on no other line.
  const ObjectId sheet_line = addLine(record(db_, kBlockTableKind, kSheetSpaceBlockName), 9, walls_);
  ASSERT_FALSE(sheet_line.isNull());
  ASSERT_EQ(db_->databaseImpl()->headerVariables()->setModelBasePoint(Point3d(6, 0, 0)), StatusOk);
  ASSERT_EQ(db_->databaseImpl()->headerVariables()->setCurrentLayerId(doors_), StatusOk);
  DatabaseFacade* out = nullptr;
  ASSERT_EQ(db_->writeOutDatabase(&out), StatusOk);
  ASSERT_NE(out, nullptr);
  written_.push_back(out);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin database", "translate", "end"}));
  const std::vector<Seen> model = entities(space(out));
  ASSERT_EQ(model.size(), 3u);
  EXPECT_EQ(model[0].x, 1.0);
  EXPECT_EQ(model[1].x, 2.0);
  EXPECT_EQ(model[2].block, "DOOR");
  const std::vector<Seen> sheet = entities(record(out, kBlockTableKind, kSheetSpaceBlockName));
  ASSERT_EQ(sheet.size(), 1u);
  EXPECT_EQ(sheet[0].x, 9.0);
  EXPECT_EQ(basePoint(out).x, 6.0);
  ObjectId current;
  out->databaseImpl()->headerVariables()->currentLayerId(&current);
  // The current layer has to be translated like any other id: same name, but the new drawing's
  // record and not the source's.
  EXPECT_EQ(current, record(out, kLayerTableKind, "DOORS"));
  EXPECT_NE(current, doors_);
}

// The drafter's current coordinate system becomes the world of the new drawing; a block keeps
// its own coordinates.
TEST_F(DatabaseWriteOutTest, TheCurrentCoordinateSystemBecomesTheNewWorld) {
  // A point p goes to ((p - origin) . X, (p - origin) . Y). The wall's start (1, 0) is (-9, 0)
  // from the origin (10, 0); with X = (0, 1) and Y = (-1, 0) that gives (0, 9). The header's base
  // point (6, 0) gives (0, 4) in the same way.
  HeaderVariables* header = db_->databaseImpl()->headerVariables();
  ASSERT_EQ(header->setModelBasePoint(Point3d(6, 0, 0)), StatusOk);
  ASSERT_EQ(header->setModelCoordSysOrigin(Point3d(10, 0, 0)), StatusOk);
  ASSERT_EQ(header->setModelCoordSysXAxis(Vector3d(0, 1, 0)), StatusOk);
  ASSERT_EQ(header->setModelCoordSysYAxis(Vector3d(-1, 0, 0)), StatusOk);
  struct Case {
    const char* what;
    int kind;  // 0 listed entities, 1 the drawing, 2 the block
    double x, y, base_x, base_y;
  };
  // Base points differ by call. The listed one is taken as given, so (0, 0) stays, where
  // converting it would give (0, 10); the drawing's is converted to (0, 4); the block's origin (3,
  // 4) and its line at x = 7 are left alone.
  for (const Case& c : {Case{"listed", 0, 0, 9, 0, 0}, Case{"drawing", 1, 0, 9, 0, 4}, Case{"block", 2, 7, 0, 3, 4}}) {
    SCOPED_TRACE(c.what);
    DatabaseFacade* out = nullptr;
    const ObjectId ids[] = {wall_};
    const Status status = c.kind == 0   ? db_->writeOutObjects(&out, ids, 1, Point3d())
                          : c.kind == 1 ? db_->writeOutDatabase(&out)
                                        : db_->writeOutBlock(&out, door_);
    ASSERT_EQ(status, StatusOk);
    ASSERT_NE(out, nullptr);
    written_.push_back(out);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, entities(space(out))[0].id, 0, 0), StatusOk);
    Point3d start;
    static_cast<LineFacade*>(object)->startPoint(&start);
    ASSERT_EQ(object->close(), StatusOk);
    // Compared with a tolerance because these values may have passed through floating-point
    // products and sums.
    EXPECT_NEAR(start.x, c.x, 1e-12);
    EXPECT_NEAR(start.y, c.y, 1e-12);
    EXPECT_NEAR(basePoint(out).x, c.base_x, 1e-12);
    EXPECT_NEAR(basePoint(out).y, c.base_y, 1e-12);
    Vector3d x_axis;
    out->databaseImpl()->headerVariables()->modelCoordSysXAxis(&x_axis);
    // The source's X axis has an x of 0 and its origin an x of 10, so finding 1 and 0 here shows
    // that the new drawing does not inherit the system it was converted from.
    EXPECT_EQ(x_axis.x, 1.0);
    Point3d origin;
    out->databaseImpl()->headerVariables()->modelCoordSysOrigin(&origin);
    EXPECT_EQ(origin.x, 0.0);
  }
  // The source keeps its lines where they were.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, wall_, 0, 0), StatusOk);
  Point3d start;
  static_cast<LineFacade*>(object)->startPoint(&start);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(start.x, 1.0);
}

TEST_F(DatabaseWriteOutTest, AddedClassesKeepTheirNumbers) {
  ClassNameRegistry* registry = db_->databaseImpl()->classRegistry();
  // The numbers follow the last one in use, so the four new classes cannot clash with registered
  // ones.
  const int32_t first = registry->lastNumber() + 1;
  ASSERT_GE(first, 500);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "SAMPLE" + std::to_string(i);
    // The entity flag alternates 0, 1, 0, 1, so a copy that writes one fixed value for it fails on
    // two of the four.
    ASSERT_NE(registry->defineClass(first + i, ("Sample" + std::to_string(i)).c_str(), name.c_str(), "", 1, i % 2, 0),
              nullptr);
  }
  DatabaseFacade* out = writeOut({wall_}, Point3d());
  ASSERT_NE(out, nullptr);
  ClassNameRegistry* copied = out->databaseImpl()->classRegistry();
  for (int i = 0; i < 4; ++i) {
    // Looked up by the source's number: classes that came along renumbered would fail here, even
    // though the line being written uses none of them.
    const ClassNameEntry* entry = copied->entryOf(first + i);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(std::string(entry->recordName), "SAMPLE" + std::to_string(i));
    EXPECT_EQ(entry->isEntity, i % 2);
  }
}

TEST_F(DatabaseWriteOutTest, AnIdThatIsNoUsableEntityWritesNothing) {
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, other_, 1, 0), StatusOk);
  // The erased line keeps a non-null id, which makes it a different case from the null id below.
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  struct Case {
    const char* what;
    ObjectId id;
  };
  for (const Case& c : {Case{"a layer", walls_}, Case{"an erased line", other_}, Case{"a null id", kNullId}}) {
    SCOPED_TRACE(c.what);
    listener_.events.clear();
    DatabaseFacade* out = reinterpret_cast<DatabaseFacade*>(&listener_);
    // The good id comes first, so the bad one is met with a valid entity already in the list, and
    // the result must still be no drawing at all.
    const ObjectId ids[] = {wall_, c.id};
    const Status status = db_->writeOutObjects(&out, ids, 2, Point3d());
    EXPECT_NE(status, StatusOk);
    // The exact status is fixed for the layer alone; for the erased and the null id any failure
    // will do.
    if (c.id == walls_) {
      EXPECT_EQ(status, StatusWrongClass);
    }
    EXPECT_EQ(out, nullptr);
    // Unlike a refused block, a refused list still ends with "end", so a listener that prepared
    // something at the start can always undo it here.
    EXPECT_EQ(listener_.events.back(), "end");
  }
  // A missing place for the result, and a missing list with a count of 1, are both reported as a
  // null argument.
  EXPECT_EQ(db_->writeOutObjects(nullptr, nullptr, 0, Point3d()), StatusNullArgument);
  DatabaseFacade* out = nullptr;
  EXPECT_EQ(db_->writeOutObjects(&out, nullptr, 1, Point3d()), StatusNullArgument);
  // The same list without the bad id is written.
  EXPECT_NE(writeOut({wall_}, Point3d()), nullptr);
}

// A save that fails at any write leaves nothing at a new path and the old drawing at a used one.
TEST_F(DatabaseWriteOutTest, AFailedSaveLeavesNoPartialFile) {
  DatabaseFacade* out = writeOut({wall_, reference_}, Point3d());
  ASSERT_NE(out, nullptr);
  const std::string directory = tempPath("out");
  // The save gets a directory of its own, so any extra file it leaves beside the target shows up
  // in the listing.
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string path = directory + "/part.trd";
  set_file_call_fault(kFileCallWrite, 2, EIO);
  EXPECT_NE(save_written_database(out, path.c_str()), StatusOk);
  // Cleared straight after the save, because the later saves in this test have to reach the disk.
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_EQ(names_in(directory), std::vector<std::string>{});

  ASSERT_EQ(save_written_database(out, path.c_str()), StatusOk);
  const std::vector<uint8_t> saved = file_bytes(path);
  // An unreadable file also gives empty bytes, and two empty results would make the comparison
  // further down pass for nothing.
  ASSERT_FALSE(saved.empty());
  // A drawing with different content, so if any of it reached the path the bytes would no longer
  // match.
  DatabaseFacade* other = writeOut({other_}, Point3d());
  ASSERT_NE(other, nullptr);
  set_file_call_fault(kFileCallWrite, 1, EIO);
  EXPECT_NE(save_written_database(other, path.c_str()), StatusOk);
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_EQ(file_bytes(path), saved);
  // The single name also shows that no temporary file stayed behind after the failure.
  EXPECT_EQ(names_in(directory), std::vector<std::string>{"part.trd"});
  expectWallAndDoor(reopen(path));
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// A group comes along when one of its members does, holding only the members that came; the
// whole drawing takes every group, an empty one too. The source's groups stay as they were.
TEST_F(DatabaseWriteOutTest, GroupsComeWithTheMembersThatCame) {
  // With the wall line alone written, BOTH has a member that comes along, OTHER has none that
  // does, and EMPTY has none at all, so one group out of three is expected.
  addGroup(db_, "BOTH", {wall_, other_});
  addGroup(db_, "OTHER", {other_});
  addGroup(db_, "EMPTY", {});

  DatabaseFacade* out = writeOut({wall_}, Point3d());
  ASSERT_NE(out, nullptr);
  const ObjectId copied_wall = entities(space(out))[0].id;
  std::vector<GroupSeen> groups = groupsOf(out);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "BOTH");
  EXPECT_EQ(groups[0].description, "BOTH");
  // Holds the copy of the wall line and nothing in place of the line left behind, not even a null
  // id.
  EXPECT_EQ(groups[0].members, std::vector<ObjectId>{copied_wall});

  // Saved and read back, the group still holds the one line.
  const std::string path = tempPath("grouped.trd");
  ASSERT_EQ(save_written_database(out, path.c_str()), StatusOk);
  DatabaseFacade* read = reopen(path);
  groups = groupsOf(read);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].members.size(), 1u);
  // Ids are compared within the drawing just read; those of the drawing that was saved mean
  // nothing in it.
  EXPECT_EQ(groups[0].members[0], entities(space(read))[0].id);
  EXPECT_EQ(entities(space(read))[0].x, 1.0);

  // A block's entities are no members of any group: none comes along.
  DatabaseFacade* block = nullptr;
  ASSERT_EQ(db_->writeOutBlock(&block, door_), StatusOk);
  written_.push_back(block);
  EXPECT_TRUE(groupsOf(block).empty());

  DatabaseFacade* whole = nullptr;
  ASSERT_EQ(db_->writeOutDatabase(&whole), StatusOk);
  written_.push_back(whole);
  const std::vector<Seen> model = entities(space(whole));
  ASSERT_EQ(model.size(), 3u);
  groups = groupsOf(whole);
  // The groups keep the order in which they were added, and EMPTY is included here although no
  // member brings it along.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "BOTH");
  EXPECT_EQ(groups[0].members, (std::vector<ObjectId>{model[0].id, model[1].id}));
  EXPECT_EQ(groups[1].name, "OTHER");
  EXPECT_EQ(groups[1].members, std::vector<ObjectId>{model[1].id});
  EXPECT_EQ(groups[2].name, "EMPTY");
  EXPECT_TRUE(groups[2].members.empty());

  groups = groupsOf(db_);
  ASSERT_EQ(groups.size(), 3u);
  // Compared by the source's own ids, so neither a dropped member nor one changed to its copy
  // would pass.
  EXPECT_EQ(groups[0].members, (std::vector<ObjectId>{wall_, other_}));
}

// The new drawing takes the source's header values, but not its extents nor a current sheet
// viewport when only part of the drawing is written; ids follow what came along.
TEST_F(DatabaseWriteOutTest, HeaderValuesComeAlong) {
  HeaderVariables* header = db_->databaseImpl()->headerVariables();
  const ObjectId notes = record(db_, kTextStyleTableKind, "NOTES", create_text_style_record_facade);
  ASSERT_EQ(header->setTextHeight(2.5), StatusOk);
  ASSERT_EQ(header->setLengthUnitMode(4), StatusOk);
  ASSERT_EQ(header->setLinetypePatternFlag(0), StatusOk);
  ASSERT_EQ(header->setUnitsLabel("sq ft"), StatusOk);
  ASSERT_EQ(header->setModelLimitsMax(Point2d(40, 30)), StatusOk);
  ASSERT_EQ(header->setModelExtentsMax(Point3d(100, 100, 0)), StatusOk);
  ASSERT_EQ(header->setTiledMode(0), StatusOk);
  // No entity written here uses NOTES; the header's link is what has to bring the style along,
  // even when one line is listed.
  ASSERT_EQ(header->setDimensionTextStyleId(notes), StatusOk);
  struct Case {
    const char* what;
    bool whole;
    int32_t tiled;
  };
  // The source has tiled mode 0. The whole drawing keeps it, while a part is expected to have 1.
  for (const Case& c : {Case{"listed", false, 1}, Case{"drawing", true, 0}}) {
    SCOPED_TRACE(c.what);
    DatabaseFacade* out = nullptr;
    if (c.whole) {
      ASSERT_EQ(db_->writeOutDatabase(&out), StatusOk);
      written_.push_back(out);
    } else {
      out = writeOut({wall_}, Point3d());
    }
    ASSERT_NE(out, nullptr);
    HeaderVariables* copy = out->databaseImpl()->headerVariables();
    EXPECT_EQ(copy->textHeight(), 2.5);
    EXPECT_EQ(copy->lengthUnitMode(), 4);
    EXPECT_EQ(copy->linetypePatternFlag(), 0);
    // The call hands over a string that the caller must release, which free_interface_string does
    // below.
    char* label = nullptr;
    ASSERT_EQ(copy->unitsLabel(&label), StatusOk);
    EXPECT_STREQ(label, "sq ft");
    free_interface_string(&label);
    Point2d limits;
    copy->modelLimitsMax(&limits);
    EXPECT_EQ(limits.x, 40.0);
    EXPECT_EQ(limits.y, 30.0);
    Point3d extents;
    copy->modelExtentsMax(&extents);
    // Expected in both cases, although the source has 100: a maximum this low is raised by any
    // ordinary point.
    EXPECT_EQ(extents.x, -1e20);
    EXPECT_EQ(copy->tiledMode(), c.tiled);
    ObjectId style;
    copy->dimensionTextStyleId(&style);
    // Found by name in the new drawing and compared by id; the next check makes sure the id is not
    // one of the source's.
    EXPECT_EQ(style, record(out, kTextStyleTableKind, "NOTES"));
    EXPECT_EQ(database_of_id(style), out);
    // The handle seed is the new drawing's: above every handle it gave out.
    Handle64 seed;
    copy->handleSeed(&seed);
    DbObjectFacade* copied = nullptr;
    ASSERT_EQ(open_object(&copied, entities(space(out))[0].id, 0, 0), StatusOk);
    Handle64 wall_handle;
    copied->getHandle(&wall_handle);
    ASSERT_EQ(copied->close(), StatusOk);
    // Strictly below: a seed equal to a handle in use could give that handle out a second time.
    EXPECT_TRUE(wall_handle < seed);
  }
}

}  // namespace
}  // namespace tracery

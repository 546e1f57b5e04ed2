// Record-format drawing files: files built here record by record and files the writer saves are
// loaded into a new database and compared with what they were made from; damaged files (check
// values, truncation, bit flips, jumps, broken sequences) are refused with their status outside
// recovery and repaired in it.
#include "files/record_format_load.h"
#include "files/record_format_save.h"

#include <gtest/gtest.h>

#include "model/objects/table_record.h"

#include "model/database/new_database_contents.h"
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "core/packed_entity.h"
#include "entities/entity_classes.h"
#include "files/record_format_file.h"
#include "files/record_salvage.h"
#include "files/session_start.h"
#include "foundation/entity_record.h"
#include "model/database/new_database_contents.h"
#include "model/objects/table_record.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/file_streams.h"
#include "model/objects/block_record.h"
#include "model/objects/extended_data.h"
#include "store/typed_values.h"
#include "platform/runtime_objects.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// The fields of an entity that a file carries, read back through the cursor.
struct EntityFields {
  // The plain values default to zero, so an entity whose type carries no circle or line geometry
  // compares equal to another on type, layer, colour, sheet, handle and thickness alone.
  int16_t type = 0;
  int16_t layer = 0;
  int16_t colour = 0;
  int16_t sheet = 0;
  uint64_t handle = 0;
  double p1[3] = {}, p2[3] = {}, centre[3] = {};
  double radius = 0, start_angle = 0, end_angle = 0, thickness = 0;
  // Member by member and exact, with no tolerance for the doubles: a coordinate such as 5.25 has
  // to come back from the file as the same value, not a near one.
  bool operator==(const EntityFields&) const = default;
};

// googletest prints this text when a comparison fails. It leaves out the centre, the angles, the
// thickness and the z of p2, so two entities may differ although their texts look alike.
std::ostream& operator<<(std::ostream& out, const EntityFields& e) {
  return out << "type " << e.type << " layer " << e.layer << " colour " << e.colour << " sheet " << e.sheet
             << " handle " << e.handle << " p1 " << e.p1[0] << "," << e.p1[1] << "," << e.p1[2] << " p2 " << e.p2[0]
             << "," << e.p2[1] << " r " << e.radius;
}

// Reads the eight bytes with the most significant first. A handle with 0x01 in byte 6, 0x10 in
// byte 7 and zeros before them gives (0x01 << 8) | 0x10 = 0x110, the form in which the tests write
// their expected handles.
uint64_t handle_of(const uint8_t h[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | h[i];
  return v;
}

// Copies out of the global current entity, so the cursor must stand on an entity when this is
// called. The result owns nothing and stays usable after the entity is closed or the database is
// switched.
EntityFields fields_of_current() {
  const EntityRecord& e = g_current_entity;
  EntityFields f;
  f.type = e.type;
  f.layer = e.layer;
  f.colour = e.colour;
  f.sheet = e.sheet_space;
  f.handle = handle_of(e.handle);
  f.thickness = e.thickness;
  auto copy = [](double* out, const Point3& p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
  };
  // Geometry is taken only for the types that use it. The other fields of the record may hold
  // values that the file does not carry for the type, such as the angles circle() sets for a full
  // circle too, and these must not enter the comparison.
  if (e.type == kCoreLine) {
    copy(f.p1, e.point1);
    copy(f.p2, e.point2);
  } else if (e.type == kCoreCircle || e.type == kCoreArc) {
    copy(f.centre, e.centre);
    f.radius = e.radius;
    if (e.type == kCoreArc) {
      f.start_angle = e.start_angle;
      f.end_angle = e.end_angle;
    }
  }
  return f;
}

// Takes the list by value, so the caller's entities keep their handles. It serves the comparisons
// after a load that may have given entities new handles, where everything but the handle must
// still agree.
std::vector<EntityFields> without_handles(std::vector<EntityFields> entities) {
  for (EntityFields& e : entities) e.handle = 0;
  return entities;
}

// A file that cannot be opened yields an empty vector and no test failure; a caller sees this only
// through the comparison it makes afterwards.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content: a longer file already at the path leaves no tail behind.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The drawing under test is built and saved in db_, and each load goes into a further database
// kept in loaded_. The cursor, the current entity, the current tables and the header settings are
// global and follow the current database, so a test calls use() before it looks at a loaded
// drawing with walk(), block_types() or the table functions.
class RecordFormatTest : public DatabaseTest {
 protected:
  RecordFormatTest() : DatabaseTest(DatabaseSetup{false, true, true}) {}
  void SetUp() override {
    // The base fixture is set up before the steps here and torn down after the ones in TearDown.
    // The entity classes and table hooks are installed and the caches emptied before db_ is made
    // current, so that the switch already works with them.
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    install_table_hooks();
    reset_table_index_caches();
    init_cursor_module();
    make_database_current_full(db_);
    clearEntity();
  }
  // The order matters: the entity is closed while its database still exists, the current database
  // is left and the globals cleared, and only then are the loaded databases deleted. The current
  // one may be among them, and the globals must not go on pointing at a deleted database. The
  // caches and hooks are reset last.
  void TearDown() override {
    close_current_entity();
    clearEntity();
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    for (DatabaseFacade* d : loaded_) delete_database(d);
    loaded_.clear();
    reset_entity_cursor_state();
    reset_table_index_caches();
    reset_table_hooks_state();
    DatabaseTest::TearDown();
  }
  // The global entity owns its texts and its extended data through pointers. Both are released
  // before the record is overwritten with an empty one, as the assignment alone would drop the
  // pointers without freeing what they refer to.
  static void clearEntity() {
    free_entity_texts(g_current_entity);
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity = EntityRecord{};
  }
  // Switches the core to a database (the previous one left with its header).
  static void use(DatabaseFacade* database) {
    // The open entity belongs to the database being left, so it is closed first. A null argument
    // only leaves the current database. Asking for the one that is already current does not leave
    // it but makes it current again.
    close_current_entity();
    if (g_current_database_impl && g_current_database != database) leave_current_database(g_current_database_impl);
    if (database) make_database_current(database_impl_of(database), 1);
  }

  // ---- Building a drawing through the bridge ----
  static void line(Point3 a, Point3 b, int16_t layer = 0, int16_t colour = 256, int16_t sheet = 0) {
    // Starts from an emptied record so that nothing of the entity handled before, its handle
    // included, gets into the new one.
    close_current_entity();
    clearEntity();
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    g_current_entity.layer = layer;
    g_current_entity.colour = colour;
    g_current_entity.sheet_space = sheet;
    // A thickness other than zero, so that a load that lost the value would fail the comparison
    // with the zero of an unset field.
    g_current_entity.thickness = 0.5;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // continues with its next statement.
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  static void circle(Point3 c, double r, int16_t type = kCoreCircle) {
    close_current_entity();
    clearEntity();
    g_current_entity.type = type;
    g_current_entity.centre = c;
    g_current_entity.radius = r;
    // Set for both types; fields_of_current() compares the angles only when the type is an arc.
    g_current_entity.start_angle = 0.5;
    g_current_entity.end_angle = 2.0;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  // Works for the record buffers that have a name array. The buffer comes by value, so the name is
  // written into a copy and the caller's record can be used again. The return value is the index
  // that other records and entities store to refer to this one.
  template <class B>
  static int add_record(int kind, B buffer, const char* name) {
    // Copies at most one byte less than the array holds. The last byte is not written, so a name
    // that fills the array is ended by what the record was initialised with there.
    std::strncpy(buffer.name, name, sizeof buffer.name - 1);
    // The count before the insertion is the first free index: in a table of two records the new
    // one becomes number 2.
    const int index = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), index, &buffer), StatusOk) << name;
    return index;
  }
  // A block with a line, defined through the block appends: its record index.
  static int define_block(const char* name, Point3 a, Point3 b) {
    // The record goes into the block table first, since the entities are appended to an existing
    // record. Its object id is then looked up by index, and the table is closed again before the
    // appends start.
    CoreBlockRecord record;
    const int index = add_record(kTableKindBlock, record, name);
    DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
    EXPECT_NE(table, nullptr);
    ObjectId id;
    table_impl_of(table)->getIdAt(index, &id);
    table->close();
    // Clears what an earlier definition left as the append target and names the new record as the
    // one waiting for its entities, so that the block begin below opens this definition and not
    // the previous one.
    g_block_append_target = AppendTarget{};
    g_pending_block_record = id;
    // The order is the one a definition must have: begin marker, contents, end marker. The two
    // points are set for the markers as well but have a meaning only for the line.
    for (int16_t type : {kCoreBlockBegin, kCoreLine, kCoreBlockEnd}) {
      close_current_entity();
      clearEntity();
      g_current_entity.type = type;
      g_current_entity.point1 = a;
      g_current_entity.point2 = b;
      EXPECT_EQ(append_current_to_block(0), 0) << type;
      close_current_entity();
    }
    return index;
  }
  // A drawing with layers, a linetype, a text style, lines in both spaces, a circle, an arc and a
  // block definition.
  void build_drawing() {
    // The records differ from plain defaults in several fields, so that the comparison after a
    // load can tell a value read from the file from one the new database had anyway.
    CoreLinetypeRecord dashed;
    std::strcpy(dashed.description, "__ __ __");
    dashed.dashCount = 2;
    dashed.patternLength = 0.75;
    dashed.dashLengths[0] = 0.5;
    dashed.dashLengths[1] = -0.25;
    // The linetype is added before the layer because the layer record stores the linetype's index,
    // which is known only once the linetype is in its table.
    const int linetype = add_record(kTableKindLinetype, dashed, "DASHED");
    CoreLayerRecord walls;
    walls.colour = 3;
    walls.linetypeIndex = static_cast<int16_t>(linetype);
    walls.flags = 4;
    // Kept in the fixture, as the tests later use the index to read the layer again and to check
    // the current layer setting.
    walls_ = static_cast<int16_t>(add_record(kTableKindLayer, walls, "WALLS"));
    CoreTextStyleRecord style;
    style.fixedHeight = 2.5;
    style.widthFactor = 0.8;
    std::strcpy(style.fontName, "simplex.shp");
    add_record(kTableKindTextStyle, style, "NOTES");
    CoreViewRecord view;
    view.height = 12;
    view.centre[0] = 4;
    view.direction[2] = 1;
    add_record(kTableKindView, view, "FRONT");
    // Five entities go into the two spaces: two lines, a circle and an arc with sheet 0 and one
    // line with sheet 1. The line inside DOOR belongs to the block definition and is not met by
    // walk(), so the tests expect five and not six.
    line({0, 0, 0}, {10, 5, 0});
    line({1, 2, 3}, {-4, 5.25, 6}, walls_, 5);
    circle({3, 3, 0}, 2.5);
    circle({-1, 1, 0}, 4.0, kCoreArc);
    line({0, 0, 0}, {1, 1, 0}, 0, 256, 1);
    define_block("DOOR", {0, 0, 0}, {0, 2, 0});
    // These three are settings of the current drawing, not entities or records. They are changed
    // last and reach the file through its header.
    g_text_height = 0.35;
    g_current_layer = walls_;
    g_model_space.limits_max[0] = 420;
  }
  // Every entity of both spaces, in walk order.
  static std::vector<EntityFields> walk() {
    // Walks the database that is current at the call. The cursor is rewound first, so the result
    // does not depend on where an earlier walk stopped, and no entity is left open afterwards,
    // which a following switch or append counts on.
    std::vector<EntityFields> out;
    close_current_entity();
    rewind_entity_iterator();
    while (next_entity() == 0) out.push_back(fields_of_current());
    close_current_entity();
    return out;
  }
  // The entities of a block definition, markers included.
  static std::vector<int16_t> block_types(const char* name) {
    // Looks the block up by name in the current database. An unknown name gives an empty list,
    // which a test can tell from a block without entities, as that one still has its two markers.
    std::vector<int16_t> types;
    DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
    ObjectId id;
    static_cast<TableFacade*>(table)->getIdByName(name, &id, 0);
    table->close();
    if (id.isNull()) return types;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    // The marker ids and the state of the list are read while the record is open. It is closed
    // before the walk, which opens the entities one at a time.
    const ObjectId begin = static_cast<BlockRecordFacade*>(object)->impl()->blockBeginId();
    const ObjectId end = static_cast<BlockRecordFacade*>(object)->impl()->blockEndId();
    // A record never defined has its markers but no entity list in the database.
    const bool listed = static_cast<BlockRecordFacade*>(object)->impl()->entityList()->inDatabase();
    object->close();
    // The markers are kept apart from the entity list, so they are added around it by hand. For
    // DOOR the list yields only the line, and the result is begin, line, end.
    if (!begin.isNull()) types.push_back(kCoreBlockBegin);
    if (!listed) {
      if (!end.isNull()) types.push_back(kCoreBlockEnd);
      return types;
    }
    ObjectIterator it;
    it.startOnId(id, 0);
    for (ObjectId e = it.current(); !e.isNull(); e = it.step(0, 1)) {
      // The cursor holds one entity at a time, so the one before is closed before the next is
      // sought.
      close_current_entity();
      seek_current_entity(e);
      types.push_back(g_current_entity.type);
      close_current_entity();
    }
    if (!end.isNull()) types.push_back(kCoreBlockEnd);
    return types;
  }
  // A new database for a load; deleted by the fixture.
  DatabaseFacade* fresh() {
    // The pointer handed out stays the fixture's: TearDown deletes everything in loaded_, so a
    // test must neither delete the database itself nor use it after it ends.
    DatabaseFacade* d = new_database();
    EXPECT_NE(d, nullptr);
    loaded_.push_back(d);
    return d;
  }
  // Loads the file into a new database with db_ current; the status, and the new database.
  int load(const std::string& path, int recover, DatabaseFacade** out = nullptr) {
    // A test may have switched to an earlier loaded database. Going back to db_ first gives every
    // load the same starting point and makes the check after it meaningful: the loader has to
    // restore db_ whatever its result.
    use(db_);
    DatabaseFacade* d = fresh();
    const int status = load_record_format_drawing(path.c_str(), d, recover);
    EXPECT_EQ(g_current_database, db_) << "the database current before stays current";
    // Set on failure too, so the pointer alone does not say that the drawing was loaded; the
    // status does.
    if (out) *out = d;
    return status;
  }
  // The same steps as load(), with the file's bytes in memory. Damaged variants can so be tried by
  // the hundred without writing each to disk.
  int load_bytes(const std::vector<uint8_t>& bytes, int recover, DatabaseFacade** out = nullptr) {
    use(db_);
    DatabaseFacade* d = fresh();
    const int status = load_record_format_from_memory(bytes.data(), bytes.size(), d, recover);
    EXPECT_EQ(g_current_database, db_);
    if (out) *out = d;
    return status;
  }
  // Leaves the source drawing current in db_, so a walk() right after it gives the entities that
  // the file was made from.
  std::string saved_drawing() {
    build_drawing();
    const std::string path = tempPath("drawing.rfd");
    EXPECT_EQ(save_record_format_drawing(path.c_str()), StatusOk);
    return path;
  }
  // Searches the lines collected since they were last cleared. A test that expects the same
  // message from several loads clears them in between, or a line from an earlier load would
  // satisfy the check.
  bool printed(const std::string& part) const {
    for (const std::string& line : testing::printed_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  int16_t walls_ = 0;
  std::vector<DatabaseFacade*> loaded_;
};

// ---- A test writer: record-format files made record by record ----

// The bytes of the entity record of the current entity (packed by the codec, check value
// included).
std::vector<uint8_t> packed_record(const std::string& scratch) {
  // The scratch file is truncated on each call, so it holds exactly one record. The stream is
  // closed before the file is read, as bytes still in its buffer would otherwise be missing from
  // the result.
  Stream* s = stream_open(scratch.c_str(), "w+b");
  EXPECT_NE(s, nullptr);
  EntityStream es{s, static_cast<uint8_t>(kRecordFormatVersion), 0};
  EXPECT_EQ(pack_and_write_entity(es), kPackOk);
  stream_close(s);
  return read_file(scratch);
}

// Filled by position in the tests, so the order of the fields is part of its use: type, follow
// flag, low handle byte, x, polyline flags, vertex flags. For example, {kCoreLine, 0, 0x10, 1.0}
// is a line at x = 1 with the handle 0x110.
struct EntitySpec {
  int16_t type;
  int16_t follow = 0;
  uint8_t handle = 0;
  double x = 0;
  uint16_t polyline_flags = 0;
  uint16_t vertex_flags = 0;
};

// A file: header, entities, the block-record and layer sections, the other tables empty, block
// definitions, the extra section and the table locators. Jumps are placed by the caller.
class FileBuilder {
 public:
  explicit FileBuilder(std::string scratch) : scratch_(std::move(scratch)) {}
  // Goes through the global current entity and overwrites what it held. The line runs from (x, 0)
  // to (x, 1), so the x of its first point identifies the record after a load.
  std::vector<uint8_t> record(const EntitySpec& spec) {
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_entity.type = spec.type;
    g_current_entity.follow_flag = spec.follow;
    g_current_entity.point1 = {spec.x, 0, 0};
    g_current_entity.point2 = {spec.x, 1, 0};
    // Above the handles of a new database's own records; 0 gives no handle.
    g_current_entity.handle[6] = spec.handle ? 0x01 : 0;
    g_current_entity.handle[7] = spec.handle;
    g_current_entity.polyline_flags = spec.polyline_flags;
    g_current_entity.vertex_flags = spec.vertex_flags;
    // The begin marker carries a fixed name. The tests find a definition by the name of its block
    // record, such as PANEL, and not by this one.
    if (spec.type == kCoreBlockBegin) set_entity_text(g_current_entity.block_names[1], "B");
    return packed_record(scratch_);
  }
  // The target is an offset from the start of the entities section, not from the start of the
  // file: 0 is the first entity record.
  std::vector<uint8_t> jump(uint32_t target) {
    Stream* s = stream_open(scratch_.c_str(), "w+b");
    EntityStream es{s, static_cast<uint8_t>(kRecordFormatVersion), 0};
    EXPECT_EQ(write_jump_record(es, target, 0), kPackOk);
    stream_close(s);
    return read_file(scratch_);
  }
  void entity(const std::vector<uint8_t>& bytes) { entities.insert(entities.end(), bytes.begin(), bytes.end()); }
  void add(const EntitySpec& spec) { entity(record(spec)); }
  void block_entity(const EntitySpec& spec) {
    const std::vector<uint8_t> bytes = record(spec);
    definitions.insert(definitions.end(), bytes.begin(), bytes.end());
  }
  // A block record whose definition starts at the current end of the definitions.
  void block(const char* name) {
    // Has to be called before the block_entity() calls of its definition. The address is the
    // length of the definitions so far, marked with the locator bit of that section: the first
    // block gets offset 0, the next one the number of bytes that the first definition took.
    CoreBlockRecord r;
    std::strncpy(r.name, name, sizeof r.name - 1);
    TableRecordFileFields fields;
    fields.definition_address = static_cast<int32_t>(definitions.size() | kLocatorBlockDefinitions);
    blocks.push_back(encode_table_record(kTableKindBlock, &r, fields));
  }
  void layer(const char* name, int16_t colour, int16_t linetype = 0) {
    CoreLayerRecord r;
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.colour = colour;
    r.linetypeIndex = linetype;
    layers.push_back(encode_table_record(kTableKindLayer, &r, {}));
  }
  // A record of any other table kind, appended to its section.
  void table_record(int kind, const void* core_buffer) {
    // A default context already names the table kind of each slot, which saves a second list of
    // kinds here. The search starts at slot 2 because blocks and layers have their own lists; a
    // record of either of these two kinds passed here would be added nowhere.
    const DrawingFileContext c;
    for (int slot = 2; slot < kTableSectionCount; ++slot)
      if (c.tables[slot].table_kind == kind) others[slot].push_back(encode_table_record(kind, core_buffer, {}));
  }
  std::vector<uint8_t> build() {
    DrawingFileContext c;
    RecordHeaderExtras extras;
    // Gives the seed 0x200, above every handle that record() can make, as those run from 0x101 to
    // 0x1ff.
    extras.handle_seed[6] = 0x02;
    // Room for the header, which is encoded at the very end: it holds the offsets of the sections,
    // and these are known only when the sections have been laid out.
    std::vector<uint8_t> out(static_cast<size_t>(kRecordHeaderSize), 0);
    c.entities.start = static_cast<uint32_t>(out.size());
    entities_start = c.entities.start;
    out.insert(out.end(), entities.begin(), entities.end());
    // The end of the entities is also the place of the sentinel that follows them. There is no
    // opening sentinel here, since the header ends with the one that marks the start of the
    // entities.
    c.entities.second = static_cast<uint32_t>(out.size());
    sentinel(out, kSentinelEntities, true);
    auto table = [&](int slot, const std::vector<std::vector<uint8_t>>& records) {
      sentinel(out, kSentinelFirstTable + slot, false);
      // Taken after the opening sentinel, so the offset is that of the first record. For an empty
      // table it is the place of the closing sentinel.
      c.tables[slot].file_offset = static_cast<int32_t>(out.size());
      c.tables[slot].record_count = static_cast<int16_t>(records.size());
      for (const auto& r : records) {
        out.insert(out.end(), r.begin(), r.end());
        // The check value covers the record's own bytes and follows them with its low byte first.
        // A record therefore takes two bytes more in the file than its encoded length.
        const uint16_t check = record_check_value(r.data(), r.size());
        out.push_back(static_cast<uint8_t>(check));
        out.push_back(static_cast<uint8_t>(check >> 8));
      }
      sentinel(out, kSentinelFirstTable + slot, true);
    };
    table(0, blocks);
    table(1, layers);
    for (int slot = 2; slot < kTableSectionCount; ++slot) table(slot, others[slot]);
    sentinel(out, kSentinelBlockDefinitions, false);
    c.block_definitions.start = static_cast<uint32_t>(out.size());
    definitions_start = c.block_definitions.start;
    out.insert(out.end(), definitions.begin(), definitions.end());
    // The second value of this locator is the length of the section with the section's mark in it,
    // unlike that of the entities, which is an end offset.
    c.block_definitions.second = static_cast<uint32_t>(definitions.size()) | kLocatorBlockDefinitions;
    sentinel(out, kSentinelBlockDefinitions, true);
    sentinel(out, kSentinelExtraEntities, false);
    c.extra_entities.start = static_cast<uint32_t>(out.size());
    out.insert(out.end(), extra.begin(), extra.end());
    c.extra_entities.second = static_cast<uint32_t>(extra.size()) | kLocatorExtraEntities;
    sentinel(out, kSentinelExtraEntities, true);
    // The directory records its own position, taken at the sentinel before it. Salvage compares
    // this with where it found the directory to see by how much the file has moved.
    const uint32_t locators = static_cast<uint32_t>(out.size());
    sentinel(out, kSentinelTableLocators, false);
    const auto body = encode_table_locator_body(c, extras, locators);
    out.insert(out.end(), body.begin(), body.end());
    sentinel(out, kSentinelTableLocators, true);
    const auto header = encode_header_section(c, extras);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
  }
  std::vector<uint8_t> entities, definitions, extra;
  std::vector<std::vector<uint8_t>> blocks, layers;
  std::vector<std::vector<uint8_t>> others[kTableSectionCount];
  // Set by build() so that a test can find a record in the finished file: section start plus the
  // record's offset in its section.
  uint32_t entities_start = 0, definitions_start = 0;

 private:
  // A section opens with the plain bytes and closes with each of them inverted, so a scan can tell
  // the start of a section from its end by the sentinel alone.
  static void sentinel(std::vector<uint8_t>& out, int which, bool complement) {
    for (int i = 0; i < kSentinelBytes; ++i) {
      const uint8_t b = which == kSentinelHeader ? kHeaderSentinel[i] : kRecordSentinels[which][i];
      out.push_back(complement ? static_cast<uint8_t>(~b) : b);
    }
  }
  std::string scratch_;
};

// ---- Round trips ----

// A node of the object model's external item form; a text on the string heap.
TypedValue* item_node(int16_t code, const char* text = nullptr) {
  // A node without a text is returned with its value still to be set by the caller, as for the
  // codes 1070 and 1040 below. The copy takes one byte more than strlen gives, for the terminator.
  TypedValue* node = app_list_node_new(code);
  if (text) {
    char* copy = static_cast<char*>(string_heap_alloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    node->value.text = copy;
  }
  return node;
}

// The extended data of the entity, one "code:value" line an item.
std::vector<std::string> ext_data_lines(ObjectId id) {
  // Reads the data back through the object instead of the entity cursor. An object that cannot be
  // opened and one without extended data both yield an empty list, the first with a recorded
  // failure.
  std::vector<std::string> lines;
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
  if (!object) return lines;
  // The cast yields null when there is no extended data, and the chain then stays empty.
  const auto* list = dynamic_cast<const ExtendedDataList*>(persistent_impl_of(object)->extendedData());
  TypedValue* chain = nullptr;
  if (list) {
    EXPECT_EQ(list->allItems(&chain), StatusOk);
  }
  for (const TypedValue* n = chain; n; n = n->next) {
    std::string line = std::to_string(n->code) + ":";
    // Each code selects the member of the value that is valid for it. A code not named here gives
    // a line with the code and nothing after the colon.
    if (n->code == 1000 || n->code == 1001 || n->code == 1003) line += n->value.text ? n->value.text : "";
    if (n->code == 1070) line += std::to_string(n->value.int16);
    // to_string writes six decimals, so 0.125 becomes 0.125000. The expected list uses the same
    // function and does not spell the digits out.
    if (n->code == 1040) line += std::to_string(n->value.real);
    lines.push_back(line);
  }
  app_list_free(chain);
  object->close();
  return lines;
}

TEST_F(RecordFormatTest, AnEntitysExtendedDataIsSavedAndLoadedWithIt) {
  // The application name and the layer are put into their tables first, because the items with the
  // codes 1001 and 1003 refer to them by name.
  add_record(kTableKindAppName, CoreAppNameRecord{}, "SURVEY");
  CoreLayerRecord layer;
  layer.colour = 3;
  add_record(kTableKindLayer, layer, "POINTS");
  line({0, 0, 0}, {1, 0, 0});
  // Fetched at once: the next line() changes the id of the last appended entity.
  const ObjectId first = g_last_entity_appended;
  line({0, 1, 0}, {1, 1, 0});  // one without extended data
  TypedValue* chain = item_node(1001, "SURVEY");
  TypedValue* last = chain;
  // Assigns from right to left: the new node is linked behind the last one and then becomes the
  // last one itself.
  last = last->next = item_node(1000, "station 12");
  last = last->next = item_node(1003, "POINTS");
  last = last->next = item_node(1070);
  last->value.int16 = 42;
  last = last->next = item_node(1040);
  last->value.real = 0.125;
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, first, 1, 0), StatusOk);
  ASSERT_EQ(persistent_impl_of(object)->setExtendedDataItems(chain), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  app_list_free(chain);
  const std::vector<std::string> lines = ext_data_lines(first);
  ASSERT_EQ(lines, (std::vector<std::string>{"1001:SURVEY", "1000:station 12", "1003:POINTS", "1070:42",
                                             "1040:" + std::to_string(0.125)}));

  const std::string path = tempPath("xdata.rfd");
  ASSERT_EQ(save_record_format_drawing(path.c_str()), StatusOk);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load(path, 0, &loaded), StatusOk);
  use(loaded);
  std::vector<ObjectId> ids;
  close_current_entity();
  rewind_entity_iterator();
  while (next_entity() == 0) ids.push_back(current_entity_id());
  close_current_entity();
  ASSERT_EQ(ids.size(), 2u);
  // The walk gives the entities in the order they were appended, so the first id is the line with
  // the data and the second the one without. The second check shows that the data did not spread
  // to its neighbour.
  EXPECT_EQ(ext_data_lines(ids[0]), lines);
  EXPECT_TRUE(ext_data_lines(ids[1]).empty());
}

TEST_F(RecordFormatTest, SavedDrawingLoadsBackFieldByField) {
  const std::string path = saved_drawing();
  const std::vector<EntityFields> before = walk();
  ASSERT_EQ(before.size(), 5u);
  CoreLayerRecord walls_before;
  // Everything to compare with is read before the load. The table ids and settings follow the
  // current database, and after use(loaded) the same calls answer for the new one.
  ASSERT_EQ(get_table_record(current_table_id(kTableKindLayer), walls_, &walls_before), 1);
  const int layers = table_record_count(current_table_id(kTableKindLayer));
  const int linetypes = table_record_count(current_table_id(kTableKindLinetype));
  const uint64_t seed = current_handle_seed();
  const std::vector<int16_t> door = block_types("DOOR");
  ASSERT_EQ(door, (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));

  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load(path, 0, &loaded), StatusOk);
  use(loaded);
  // The handles are part of this comparison: outside recovery an entity has to keep the handle it
  // was saved with.
  EXPECT_EQ(walk(), before);
  EXPECT_EQ(block_types("DOOR"), door);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), layers);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), linetypes);
  CoreLayerRecord walls;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindLayer), walls_, &walls), 1);
  EXPECT_STREQ(walls.name, "WALLS");
  EXPECT_EQ(walls.colour, walls_before.colour);
  EXPECT_EQ(walls.linetypeIndex, walls_before.linetypeIndex);
  // Only the low four bits are compared, among them the value 4 that build_drawing() set.
  EXPECT_EQ(walls.flags & 0x0F, walls_before.flags & 0x0F);
  CoreLinetypeRecord dashed;
  // Looked up by name, since the test does not keep the index of this record, unlike walls_ for
  // the layer.
  const int dashed_index = find_table_record(current_table_id(kTableKindLinetype), "DASHED", &dashed);
  ASSERT_GE(dashed_index, 0);
  EXPECT_EQ(dashed.dashCount, 2);
  EXPECT_EQ(dashed.dashLengths[1], -0.25);
  EXPECT_STREQ(dashed.description, "__ __ __");
  CoreTextStyleRecord style;
  ASSERT_GE(find_table_record(current_table_id(kTableKindTextStyle), "NOTES", &style), 0);
  EXPECT_EQ(style.fixedHeight, 2.5);
  EXPECT_EQ(style.widthFactor, 0.8);
  EXPECT_STREQ(style.fontName, "simplex.shp");
  CoreViewRecord view;
  ASSERT_GE(find_table_record(current_table_id(kTableKindView), "FRONT", &view), 0);
  EXPECT_EQ(view.height, 12);
  EXPECT_EQ(view.centre[0], 4);
  EXPECT_EQ(g_text_height, 0.35);
  EXPECT_EQ(g_current_layer, walls_);
  EXPECT_EQ(g_model_space.limits_max[0], 420);
  // The seed may grow while the drawing is loaded but must not fall, or a new entity could be
  // given a handle that is already in use.
  EXPECT_GE(current_handle_seed(), seed);
  // A second save of the loaded drawing writes the same bytes.
  const std::string again = tempPath("again.rfd");
  // Saves the loaded database, which is still current here; load() below switches back to db_ by
  // itself.
  ASSERT_EQ(save_record_format_drawing(again.c_str()), StatusOk);
  // The saved copy loads into the same drawing again.
  DatabaseFacade* reloaded = nullptr;
  ASSERT_EQ(load(again, 0, &reloaded), StatusOk);
  use(reloaded);
  EXPECT_EQ(walk(), before);
  EXPECT_EQ(block_types("DOOR"), door);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), layers);
}

TEST_F(RecordFormatTest, FileBuiltRecordByRecordLoadsWithItsJumpsFollowed) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.layer("RED", 1);
  b.add({kCoreLine, 0, 0x10, 1.0});
  // A jump over a stretch of garbage to the next line.
  const std::vector<uint8_t> second = b.record({kCoreLine, 0, 0x11, 2.0});
  const std::vector<uint8_t> skipped = b.record({kCoreLine, 0, 0x12, 99.0});
  const uint32_t after_jump = static_cast<uint32_t>(b.entities.size() + 10 + skipped.size());
  b.entity(b.jump(after_jump));
  b.entity(skipped);
  // Were the jump ignored, the walk would give three entities with the one at x = 99 in the
  // middle, as the skipped record is readable in itself.
  b.entity(second);
  b.block("PANEL");
  b.block_entity({kCoreBlockBegin});
  b.block_entity({kCoreLine, 0, 0x20, 5.0});
  b.block_entity({kCoreBlockEnd});
  const std::vector<uint8_t> file = b.build();
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 0, &loaded), StatusOk);
  use(loaded);
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].handle, 0x110u);
  EXPECT_EQ(got[0].p1[0], 1.0);
  EXPECT_EQ(got[1].handle, 0x111u);
  EXPECT_EQ(got[1].p1[0], 2.0);
  EXPECT_EQ(block_types("PANEL"), (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));
  CoreLayerRecord red;
  // The index is that of the file: layer 0 has index 0 and RED, the second record, has index 1.
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "RED", &red), 1);
  EXPECT_EQ(red.colour, 1);
}

TEST_F(RecordFormatTest, JumpBackIntoWhatWasReadEndsTheSection) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.add({kCoreLine, 0, 0x10, 1.0});
  b.entity(b.jump(0));  // back to the first record: a cycle
  b.add({kCoreLine, 0, 0x11, 2.0});
  const std::vector<uint8_t> file = b.build();
  // Without recovery the cycle is refused as damage. In recovery it is counted as one error and
  // the section ends there, so the line behind the jump, 0x111, is not read although its record is
  // intact.
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.entity_errors, 1);
  use(loaded);
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 1u);  // what came before the jump is kept
  EXPECT_EQ(got[0].handle, 0x110u);
  // A jump outside the file is refused the same way.
  FileBuilder far(tempPath("scratch2.bin"));
  far.layer("0", 7);
  far.entity(far.jump(0x1fffff00));
  EXPECT_EQ(load_bytes(far.build(), 0), StatusDamagedDrawing);
}

TEST_F(RecordFormatTest, RecoveryRepairsBrokenSequencesWhereThePlainLoadRefuses) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.add({kCoreLine, 0, 0x10, 1.0});
  // Every record in this file has a good check value; only the order of the records is wrong. The
  // refusal therefore has another status than that of a damaged record.
  b.add({kCoreSequenceEnd, 0, 0x11});  // a sequence end alone
  b.add({kCoreLine, 0, 0x12, 3.0});
  b.block("NOBEGIN");
  b.block_entity({kCoreLine, 0, 0x20, 5.0});  // no block begin
  b.block_entity({kCoreBlockEnd, 0, 0x21});
  b.block("NOEND");
  b.block_entity({kCoreBlockBegin, 0, 0x22});
  b.block_entity({kCoreLine, 0, 0x23, 6.0});  // no block end before the section ends
  const std::vector<uint8_t> file = b.build();
  EXPECT_EQ(load_bytes(file, 0), StatusRecoveryFailed);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.repairs, 3);  // the sequence end dropped, a block begin and a block end added
  use(loaded);
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].handle, 0x110u);
  EXPECT_EQ(got[1].handle, 0x112u);
  EXPECT_EQ(block_types("NOBEGIN"), (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));
  EXPECT_EQ(block_types("NOEND"), (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));
}

TEST_F(RecordFormatTest, IndicesOutsideTheirTablesAreBroughtInside) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.layer("FAR", 2, 40);  // a linetype index beyond the linetype table
  b.add({kCoreLine, 0, 0x10, 1.0});
  // The header carries the core's settings at the time the file is built.
  const int16_t layer = g_current_layer, style = g_current_text_style, dimstyle = g_current_dimension_style;
  // These globals belong to db_, which is current. They are changed only while the header is
  // encoded and put back before the load, so the bad indices exist in the file alone.
  g_current_layer = 30;
  g_current_text_style = 25;
  g_current_dimension_style = 12;
  const std::vector<uint8_t> file = b.build();
  g_current_layer = layer;
  g_current_text_style = style;
  g_current_dimension_style = dimstyle;
  DatabaseFacade* loaded = nullptr;
  // Correcting the indices is no repair in the sense of recovery: the plain load does it as well
  // and succeeds.
  ASSERT_EQ(load_bytes(file, 0, &loaded), StatusOk);
  use(loaded);
  CoreLayerRecord far;
  ASSERT_EQ(find_table_record(current_table_id(kTableKindLayer), "FAR", &far), 1);
  EXPECT_EQ(far.linetypeIndex, 0);
  EXPECT_EQ(g_current_layer, 0);
  EXPECT_EQ(g_current_text_style, 0);
  // A dimension style outside its table becomes -1, not 0 as for the layer and the text style. The
  // file built here has no dimension style record that 0 could refer to.
  EXPECT_EQ(g_current_dimension_style, -1);
}

TEST_F(RecordFormatTest, TwoBlocksNamingOneDefinitionReadItOnce) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.block("FIRST");
  b.block("SECOND");  // the same address: nothing was added to the definitions in between
  b.block_entity({kCoreBlockBegin, 0, 0x20});
  b.block_entity({kCoreLine, 0, 0x21, 5.0});
  b.block_entity({kCoreBlockEnd, 0, 0x22});
  const std::vector<uint8_t> file = b.build();
  // Both block records carry the offset 0. The first one reads the three records; for the second
  // the same stretch has been read already, which is damage in the plain load and one entity error
  // in recovery.
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.entity_errors, 1);
  use(loaded);
  EXPECT_EQ(block_types("FIRST"), (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));
  EXPECT_EQ(block_types("SECOND"), (std::vector<int16_t>{kCoreBlockBegin, kCoreBlockEnd}));  // no entities
  // Saved again, the block without entities keeps its markers and the first its line.
  const std::string path = tempPath("again.rfd");
  ASSERT_EQ(save_record_format_drawing(path.c_str()), StatusOk);
  DatabaseFacade* again = nullptr;
  ASSERT_EQ(load(path, 0, &again), StatusOk);
  use(again);
  EXPECT_EQ(block_types("FIRST"), (std::vector<int16_t>{kCoreBlockBegin, kCoreLine, kCoreBlockEnd}));
  EXPECT_EQ(block_types("SECOND"), (std::vector<int16_t>{kCoreBlockBegin, kCoreBlockEnd}));
}

TEST_F(RecordFormatTest, DuplicateHandleIsRefusedOutsideRecoveryAndReplacedInIt) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.add({kCoreLine, 0, 0x10, 1.0});
  b.add({kCoreLine, 0, 0x10, 2.0});
  const std::vector<uint8_t> file = b.build();
  // The records are sound, so the refusal names the handle as its cause and not a damaged drawing.
  EXPECT_EQ(load_bytes(file, 0), StatusHandleInUse);
  // The append reports the refused handle each time.
  EXPECT_FALSE(takeReports().empty());
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_FALSE(takeReports().empty());
  EXPECT_TRUE(printed("is taken"));
  use(loaded);
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].handle, 0x110u);
  // The new handle depends on the seed, so only its difference is checked. The x of 2.0 shows that
  // it is the second line which was kept under it.
  EXPECT_NE(got[1].handle, 0x110u);
  EXPECT_EQ(got[1].p1[0], 2.0);
}

TEST_F(RecordFormatTest, VersionsOutsideTheReadOnesAreRefused) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.add({kCoreLine, 0, 0x10, 1.5});
  const std::vector<uint8_t> file = b.build();
  // The unchanged file loads, so the refusals below can only come from the two bytes written into
  // it.
  ASSERT_EQ(load_bytes(file, 0), StatusOk);
  for (const char* version : {"13", "11", "19", "x6"}) {
    std::vector<uint8_t> other = file;
    // The two characters of the version stand at offset 10 of the file. Each variant starts from a
    // fresh copy, so the changes do not add up.
    std::memcpy(other.data() + 10, version, 2);
    EXPECT_EQ(load_bytes(other, 0), StatusDamagedDrawing) << version;
    EXPECT_EQ(is_record_format_drawing(other.data(), other.size()), 0) << version;
  }
}

TEST_F(RecordFormatTest, PolylinesWithoutTheirSequenceEndGetOneBeforeTheNextEntity) {
  // A plane and a 3D polyline whose sequence end is missing: both loads answer alike, and
  // recovery closes the open sequence before the next line (the sequence end it inserts), with
  // every record of the polyline kept.
  struct Case {
    uint16_t polyline_flags;
    uint16_t vertex_flags;
  };
  // Filled with one status a round and compared after the loop: the test requires the two kinds of
  // polyline to be treated alike but does not fix the status.
  Status plain_status[2] = {};
  int at = 0;
  for (const Case& c : {Case{0, 0}, Case{8, 0x20}}) {
    SCOPED_TRACE(c.polyline_flags);
    FileBuilder b(tempPath("scratch.bin"));
    b.layer("0", 7);
    // The follow flag of 1 announces that vertices come after the polyline. It is this open
    // sequence that the line, arriving without a sequence end, leaves unfinished.
    b.add({kCorePolyline, 1, 0x10, 0, c.polyline_flags});
    b.add({kCoreVertex, 0, 0x11, 0, 0, c.vertex_flags});
    b.add({kCoreVertex, 0, 0x12, 0, 0, c.vertex_flags});
    b.add({kCoreLine, 0, 0x13, 4.0});
    const std::vector<uint8_t> file = b.build();
    plain_status[at++] = load_bytes(file, 0);
    takeReports();
    DatabaseFacade* loaded = nullptr;
    ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
    takeReports();
    EXPECT_EQ(g_record_load_report.repairs, 1);  // the sequence end before the line
    EXPECT_EQ(g_record_load_report.entity_errors, 0);
    use(loaded);
    const std::vector<EntityFields> got = walk();
    // Polyline, two vertices, the inserted sequence end and the line. The inserted record is
    // checked by type only, since its handle does not come from the file.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, kCorePolyline);
    EXPECT_EQ(got[1].handle, 0x111u);
    EXPECT_EQ(got[2].handle, 0x112u);
    EXPECT_EQ(got[3].type, kCoreSequenceEnd);
    EXPECT_EQ(got[4].handle, 0x113u);
  }
  EXPECT_EQ(plain_status[0], plain_status[1]);
}

// ---- Damaged files ----

TEST_F(RecordFormatTest, BadCheckValueOfATableRecordIsRefusedOrDefaulted) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.layer("GOOD", 2);
  b.layer("BAD", 3);
  b.add({kCoreLine, 0, 0x10, 1.0});
  std::vector<uint8_t> file = b.build();
  // The third layer record's colour byte.
  DrawingFileContext c;
  RecordHeaderExtras extras;
  ASSERT_EQ(decode_header_section(file.data(), file.size(), &c, &extras), kHeaderOk);
  // Table slot 1 is the layer section. The record size in the descriptor includes the check value,
  // so twice that size leads to the start of the third record, and 252 bytes further is its
  // colour.
  const size_t at = static_cast<size_t>(c.tables[1].file_offset + 2 * c.tables[1].record_size + 252);
  file[at] ^= 0x04;
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  EXPECT_TRUE(printed("Table record 2 fails its check value"));
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.damaged_records, 1);
  EXPECT_TRUE(printed("replaced by the default record $SALVAGED"));
  use(loaded);
  CoreLayerRecord layer;
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "GOOD", &layer), 1);
  // The replacement takes the damaged record's place. The index 2 stays valid for whatever refers
  // to it, and the records around it keep theirs.
  ASSERT_TRUE(get_table_record(current_table_id(kTableKindLayer), 2, &layer));
  EXPECT_EQ(std::string(layer.name).rfind("$SALVAGED", 0), 0u) << layer.name;
  EXPECT_EQ(layer.colour, 7);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "BAD", &layer), -1);
}

TEST_F(RecordFormatTest, DamagedEntityRecordIsSkippedToTheNextReadableOneInRecovery) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  b.add({kCoreLine, 0, 0x10, 1.0});
  // The offset at which the second line will start, taken before it is added.
  const size_t second = b.entities.size();
  b.add({kCoreLine, 0, 0x11, 2.0});
  b.add({kCoreLine, 0, 0x12, 3.0});
  std::vector<uint8_t> file = b.build();
  file[b.entities_start + second + 20] ^= 0x10;  // inside the second line's points
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  EXPECT_TRUE(printed("An entity record is damaged: Entity record check value does not match"));
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.entity_errors, 1);
  EXPECT_GT(g_record_load_report.skipped_bytes, 0);
  EXPECT_TRUE(printed("to the next readable record"));
  use(loaded);
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].handle, 0x110u);
  // The scan for a readable record finds the third line whole: the damage costs the one entity and
  // nothing behind it.
  EXPECT_EQ(got[1].handle, 0x112u);
}

TEST_F(RecordFormatTest, BadHeaderIsRefusedOrTakenFromTheTableLocators) {
  const std::string path = saved_drawing();
  std::vector<uint8_t> file = read_file(path);
  const std::vector<EntityFields> before = walk();
  file[100] ^= 0x01;  // inside the header variables
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  DatabaseFacade* loaded = nullptr;
  // With only the header damaged, the directory at the end of the file supplies the sections,
  // reported as 1. A result of 2 means that the file had to be searched.
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.header_recovered, 1);
  use(loaded);
  EXPECT_EQ(walk(), before);
  // Header and trailer both damaged: the sections are found by their sentinels.
  file[file.size() - 20] ^= 0x01;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.header_recovered, 2);
  EXPECT_EQ(g_salvage_report.directory_used, 0);
  // Without the directory the handle seed is unknown: entities whose handles the new database
  // has taken get new ones (the append reports each taken handle first).
  takeReports();
  use(loaded);
  EXPECT_EQ(without_handles(walk()), without_handles(before));
  // And the sentinel after the entities gone too: nothing to recover from.
  DrawingFileContext c;
  RecordHeaderExtras extras;
  // Decoded from the file on disk, as the header of the copy in memory is already damaged.
  ASSERT_EQ(decode_header_section(read_file(path).data(), kRecordHeaderSize, &c, &extras), kHeaderOk);
  // The end offset of the entities is where their closing sentinel begins. One changed bit there
  // is enough for the scan not to recognise it, and without that end the entities have no limits.
  file[c.entities.second] ^= 0x01;
  EXPECT_EQ(load_bytes(file, 1), StatusRecoveryFailed);
  EXPECT_TRUE(printed("cannot be salvaged"));
  // Not a record-format file at all.
  std::vector<uint8_t> other(2000, 'x');
  EXPECT_EQ(load_bytes(other, 0), StatusDamagedDrawing);
  EXPECT_EQ(load_bytes(other, 1), StatusRecoveryFailed);
  EXPECT_EQ(is_record_format_drawing(other.data(), other.size()), 0);
  // The damaged copy is still recognised by its type although it cannot be loaded; this check
  // looks at less than a load does.
  EXPECT_EQ(is_record_format_drawing(file.data(), file.size()), 1);
}

// ---- Salvage by a scan for the sentinels ----

// The bytes of a sentinel slot (plain before a section, inverted after it).
std::vector<uint8_t> slot_bytes(int slot) {
  // Slots 0 and 1 enclose the entities, then each table has two slots, then the block definitions
  // and the extra section have two each. Slot 4 gives (4 - 2) / 2 = 1, the layer table; slot 5
  // gives 1 as well, and being odd it is the closing sentinel of the same table.
  const uint8_t* base = slot == kSalvageEntitiesStart ? kHeaderSentinel
                        : slot == kSalvageEntitiesEnd ? kRecordSentinels[kSentinelEntities]
                        : slot < kSalvageBlocksStart  ? kRecordSentinels[kSentinelFirstTable + (slot - 2) / 2]
                                                      : kRecordSentinels[kSentinelBlockDefinitions + (slot - kSalvageBlocksStart) / 2];
  const bool inverted = slot == kSalvageEntitiesEnd || (slot > 1 && slot % 2 == 1);
  std::vector<uint8_t> out(base, base + kSentinelBytes);
  if (inverted)
    for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
}

struct SalvageRun {
  int result;
  DrawingFileContext context;
  RecordHeaderExtras extras;
};

// Salvages a file of zeros of the size with the slots' sentinels at the offsets.
SalvageRun salvage_of(const std::string& path, size_t size, const std::vector<std::pair<int, size_t>>& marks) {
  // Each mark has to leave room for its whole sentinel: an offset above size - 16 would write past
  // the end of the vector. No marks at all is allowed, also with a size of 0.
  std::vector<uint8_t> bytes(size, 0);
  for (const auto& [slot, at] : marks) {
    const std::vector<uint8_t> s = slot_bytes(slot);
    std::copy(s.begin(), s.end(), bytes.begin() + static_cast<long>(at));
  }
  write_file(path, bytes);
  // Starts from a default context, so a section that the salvage does not find keeps its initial
  // values and a test can check that it was left alone.
  SalvageRun run{};
  Stream* stream = stream_open(path.c_str(), "rb");
  EXPECT_NE(stream, nullptr);
  run.result = salvage_records_file(stream, static_cast<long long>(size), "scratch.rfd", &run.context, &run.extras);
  stream_close(stream);
  return run;
}

TEST_F(RecordFormatTest, SalvageFindsSentinelsAcrossBlockBoundariesAndSetsTheSectionsFromThem) {
  const std::string path = tempPath("salvage.bin");
  // A sentinel starting anywhere around the end of the first 512-byte block is found there.
  for (size_t at : {size_t{490}, size_t{496}, size_t{497}, size_t{500}, size_t{505}, size_t{511}, size_t{512}}) {
    // Cleared in every round, so the bit tested at the end was set by this salvage and not by the
    // one before.
    g_recover_mode = 0;
    const SalvageRun run = salvage_of(path, 3000, {{0, 100}, {1, 300}, {kSalvageBlocksStart, at}, {kSalvageExtraStart, 2000}});
    ASSERT_EQ(run.result, 0) << at;
    EXPECT_EQ(g_salvage_report.chosen[kSalvageBlocksStart], static_cast<long long>(at));
    // A section starts behind its opening sentinel: the one at 100 gives 100 + 16 = 116 for the
    // entities. An end is the offset of the closing sentinel itself, here 300.
    EXPECT_EQ(run.context.block_definitions.start, at + kSentinelBytes);
    EXPECT_EQ(run.context.entities.start, 116u);
    EXPECT_EQ(run.context.entities.second, 300u);
    EXPECT_EQ(run.context.extra_entities.start, 2016u);
    EXPECT_EQ(g_recover_mode & kRecoverModeSalvaged, kRecoverModeSalvaged);
  }
  // A table section between its two sentinels: its records counted by the kind's stride.
  const int16_t stride = static_cast<int16_t>(record_length_of_kind(kTableKindLayer) + 2);
  const size_t first = 400 + kSentinelBytes;
  SalvageRun run = salvage_of(path, 5000, {{0, 100}, {1, 300}, {4, 400}, {5, first + 3 * static_cast<size_t>(stride)},
                                           {kSalvageBlocksStart, 2000}, {kSalvageExtraStart, 3000}});
  ASSERT_EQ(run.result, 0);
  EXPECT_TRUE(printed("The drawing's section directory is damaged"));
  EXPECT_EQ(run.context.tables[1].file_offset, static_cast<int32_t>(first));
  EXPECT_EQ(run.context.tables[1].record_count, 3);
  EXPECT_EQ(run.context.tables[1].record_size, stride);
  EXPECT_EQ(run.context.tables[2].record_count, 0);  // no sentinels: unchanged
  // A repeated sentinel takes the occurrence that fits its partner found once: an end the first
  // after the start, a start the last before the end.
  run = salvage_of(path, 3000, {{0, 100}, {1, 50}, {1, 300}, {1, 400}, {kSalvageBlocksStart, 1000}, {kSalvageExtraStart, 2000}});
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.context.entities.second, 300u);
  run = salvage_of(path, 3000, {{0, 100}, {0, 200}, {0, 600}, {1, 500}, {kSalvageBlocksStart, 1000}, {kSalvageExtraStart, 2000}});
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.context.entities.start, 216u);
  // Out of order, or one of the four missing: no salvage.
  struct Bad {
    std::vector<std::pair<int, size_t>> marks;
    const char* message;
  } bad[] = {
      {{{0, 500}, {1, 300}, {kSalvageBlocksStart, 1000}, {kSalvageExtraStart, 2000}}, "out of order"},
      {{{0, 100}, {1, 300}, {kSalvageBlocksStart, 2500}, {kSalvageExtraStart, 2000}}, "out of order"},
      {{{0, 100}, {1, 300}, {kSalvageExtraStart, 2000}}, "cannot be salvaged"},
      {{{1, 300}, {kSalvageBlocksStart, 1000}, {kSalvageExtraStart, 2000}}, "cannot be salvaged"},
  };
  for (const Bad& b : bad) {
    // Cleared for each case, or the message of the case before could stand in for a missing one.
    testing::printed_lines().clear();
    EXPECT_EQ(salvage_of(path, 3000, b.marks).result, -1) << b.message;
    EXPECT_TRUE(printed(b.message)) << b.message;
    EXPECT_TRUE(printed("Salvage of scratch.rfd failed."));
  }
  // Under 16 bytes: the scan ends at once and nothing is found.
  for (size_t size : {size_t{0}, size_t{1}, size_t{15}}) {
    testing::printed_lines().clear();
    EXPECT_EQ(salvage_of(path, size, {}).result, -1) << size;
    EXPECT_TRUE(printed("The scan reached the end of the file.")) << size;
    EXPECT_EQ(load_bytes(std::vector<uint8_t>(size, 0x41), 1), StatusRecoveryFailed) << size;
  }
  // A break during the scan (polled every tenth block) cancels it.
  testing::printed_lines().clear();
  request_cancel();
  // 20000 bytes make about 39 blocks of 512, so the tenth block is reached and the request is
  // seen. The 3000 bytes of the other runs are under six blocks and would end before the first
  // poll.
  EXPECT_EQ(salvage_of(path, 20000, {{0, 100}, {1, 300}, {kSalvageBlocksStart, 1000}, {kSalvageExtraStart, 2000}}).result, -1);
  EXPECT_EQ(g_salvage_report.cancelled, 1);
  EXPECT_TRUE(printed("Salvage cancelled."));
}

// The saved drawing with its header damaged, its directory rewritten by edit (the check value
// made again) and loaded with recovery.
TEST_F(RecordFormatTest, SalvageReadsTheDirectoryWhereverItIsAndFallsBackToTheSentinels) {
  const std::string path = saved_drawing();
  const std::vector<uint8_t> file = read_file(path);
  const std::vector<EntityFields> before = walk();
  // The file ends with the directory body and its closing sentinel, so the start of the body is
  // counted from the end.
  const size_t body = file.size() - kSentinelBytes - kTableLocatorBodySize;
  struct Case {
    int16_t version;
    int16_t tables;
    bool directory;
  } cases[] = {{15, 10, true}, {14, 10, true}, {19, 10, true}, {13, 10, false}, {20, 10, false}, {16, 7, false}, {16, 11, false}};
  for (const Case& k : cases) {
    std::vector<uint8_t> damaged = file;
    damaged[100] ^= 0x01;  // the header
    damaged[body] = static_cast<uint8_t>(k.version);
    damaged[body + 30] = static_cast<uint8_t>(k.tables);
    // The value covers the first 136 bytes of the body and fills the last two of its 138. It is
    // made again after the edit, so that a refusal comes from the version or the table count and
    // not from a wrong check value.
    const uint16_t check = record_check_value(damaged.data() + body, 136);
    damaged[body + 136] = static_cast<uint8_t>(check);
    damaged[body + 137] = static_cast<uint8_t>(check >> 8);
    testing::printed_lines().clear();
    DatabaseFacade* loaded = nullptr;
    ASSERT_EQ(load_bytes(damaged, 1, &loaded), StatusOk) << k.version << " " << k.tables;
    // Also 2 where the directory is used, because it was found by the scan and not read as an
    // intact directory at its usual place.
    EXPECT_EQ(g_record_load_report.header_recovered, 2);
    EXPECT_EQ(g_salvage_report.directory_used, k.directory ? 1 : 0) << k.version << " " << k.tables;
    EXPECT_EQ(printed("A copy of the drawing's section directory was found."), k.directory);
    if (k.directory) {
      EXPECT_TRUE(printed("Every section marker is where the directory says."));
    } else {
      takeReports();  // taken handles, as without a directory the seed is unknown
    }
    use(loaded);
    // With the directory the handles are the file's.
    if (k.directory) {
      EXPECT_EQ(walk(), before) << k.version << " " << k.tables;
    } else {
      EXPECT_EQ(without_handles(walk()), without_handles(before)) << k.version << " " << k.tables;
    }
  }
  // 100 bytes before the file: the directory lies 100 bytes later than it says, and every
  // offset moves with it.
  std::vector<uint8_t> moved(100, 0x5a);
  moved.insert(moved.end(), file.begin(), file.end());
  testing::printed_lines().clear();
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(moved, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.header_recovered, 2);
  EXPECT_EQ(g_salvage_report.directory_used, 1);
  EXPECT_EQ(g_salvage_report.directory_shift, 100);
  EXPECT_EQ(g_salvage_report.sentinels_missing, 0);
  EXPECT_TRUE(printed("Section directory version 16, 138."));
  EXPECT_TRUE(printed("Entity handles are on."));
  use(loaded);
  EXPECT_EQ(walk(), before);
  // Opened as the program opens a drawing: the new database is made above the seed the scan
  // finds, and every entity keeps its handle.
  const std::string moved_path = tempPath("moved.rfd");
  write_file(moved_path, moved);
  use(db_);
  DatabaseFacade* opened = nullptr;
  ASSERT_EQ(load_record_format_file(moved_path.c_str(), 1, &opened), 0);
  // This loader makes its own database instead of filling one from fresh(), so it is handed to the
  // fixture here to be deleted with the others.
  loaded_.push_back(opened);
  use(opened);
  EXPECT_EQ(walk(), before);
  // A directory recorded later than it was found is damaged: the sentinels are used.
  std::vector<uint8_t> early = file;
  early[100] ^= 0x01;
  // Byte 132 belongs to the position the directory records for itself. Raising it by one makes the
  // directory claim a place one byte after the one where it lies, which bytes added in front of
  // the file cannot cause.
  early[body + 132] = static_cast<uint8_t>(early[body + 132] + 1);
  const uint16_t check = record_check_value(early.data() + body, 136);
  early[body + 136] = static_cast<uint8_t>(check);
  early[body + 137] = static_cast<uint8_t>(check >> 8);
  ASSERT_EQ(load_bytes(early, 1, &loaded), StatusOk);
  EXPECT_EQ(g_salvage_report.directory_used, 0);
  takeReports();
  use(loaded);
  EXPECT_EQ(without_handles(walk()), without_handles(before));
}

TEST_F(RecordFormatTest, DrawingDamagedInSeveralPlacesIsSalvagedWithWhatCouldBeKept) {
  FileBuilder b(tempPath("scratch.bin"));
  const char* names[] = {"0", "L1", "L2", "L3", "L4", "L5", "L6"};
  // Layer i has the colour i + 1, so a record that ended up at a wrong index would show by its
  // colour as well as by its name.
  for (int i = 0; i < 7; ++i) b.layer(names[i], static_cast<int16_t>(i + 1));
  b.add({kCoreLine, 0, 0x10, 1.0});
  const size_t second = b.entities.size();
  b.add({kCoreLine, 0, 0x11, 2.0});
  b.add({kCoreLine, 0, 0x12, 3.0});
  std::vector<uint8_t> file = b.build();
  DrawingFileContext c;
  RecordHeaderExtras extras;
  ASSERT_EQ(decode_header_section(file.data(), file.size(), &c, &extras), kHeaderOk);
  const auto& layers = c.tables[1];
  file[static_cast<size_t>(layers.file_offset) + 252] ^= 0x04;                        // layer 0's colour
  file[static_cast<size_t>(layers.file_offset + 5 * layers.record_size) + 252] ^= 0x04;  // layer 5's
  file[b.entities_start + second + 20] ^= 0x10;                                       // the second line
  file[200] ^= 0x01;                                                                  // the header
  // The last byte that the directory's check value covers. With the header gone too, the sections
  // can be found only through their sentinels.
  file[file.size() - kSentinelBytes - 3] ^= 0x01;                                     // the directory
  EXPECT_EQ(load_bytes(file, 0), StatusDamagedDrawing);
  testing::printed_lines().clear();
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  EXPECT_EQ(g_record_load_report.header_recovered, 2);
  EXPECT_EQ(g_salvage_report.directory_used, 0);
  EXPECT_EQ(g_record_load_report.damaged_records, 2);
  EXPECT_EQ(g_record_load_report.entity_errors, 1);
  EXPECT_TRUE(printed("Table record 0 is damaged; the drawing's own record at that place is kept."));
  EXPECT_TRUE(printed("Table record 5 was replaced by the default record $SALVAGED"));
  use(loaded);
  ObjectId* table = current_table_id(kTableKindLayer);
  ASSERT_EQ(table_record_count(table), 7);
  CoreLayerRecord layer;
  ASSERT_TRUE(get_table_record(table, 0, &layer));
  EXPECT_STREQ(layer.name, "0");
  // The file gave layer 0 the colour 1; 7 is that of the new database's own layer, which stays
  // because a drawing always needs its layer 0.
  EXPECT_EQ(layer.colour, 7);
  ASSERT_TRUE(get_table_record(table, 5, &layer));
  EXPECT_EQ(std::string(layer.name).rfind("$SALVAGED", 0), 0u) << layer.name;
  EXPECT_EQ(layer.colour, 7);
  // The undamaged layers keep name, colour and index, so the two replaced ones moved nothing.
  for (int i : {1, 2, 3, 4, 6}) {
    ASSERT_TRUE(get_table_record(table, i, &layer));
    EXPECT_STREQ(layer.name, names[i]);
    EXPECT_EQ(layer.colour, i + 1);
  }
  const std::vector<EntityFields> got = walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].handle, 0x110u);
  EXPECT_EQ(got[1].handle, 0x112u);
}

TEST_F(RecordFormatTest, DamagedTextStyleLinetypeAndApplicationRecordsGetTheirReplacements) {
  FileBuilder b(tempPath("scratch.bin"));
  b.layer("0", 7);
  CoreTextStyleRecord style;
  std::strcpy(style.fontName, "romans");
  style.widthFactor = 0.8;
  CoreLinetypeRecord linetype;
  std::strcpy(linetype.description, "__ __");
  linetype.alignment = 'B';
  CoreAppNameRecord app;
  CoreViewRecord view;
  const char* const style_names[] = {"FIRST", "ROMAN"};
  const char* const linetype_names[] = {"SOLID", "DASHED"};
  const char* const app_names[] = {"OWN", "OTHER"};
  // Two records of each kind, because the first record of a table gets another replacement than
  // the later ones: the kind's standard record instead of a $SALVAGED one.
  for (int i = 0; i < 2; ++i) {
    std::strcpy(style.name, style_names[i]);
    b.table_record(kTableKindTextStyle, &style);
    std::strcpy(linetype.name, linetype_names[i]);
    b.table_record(kTableKindLinetype, &linetype);
    std::strcpy(app.name, app_names[i]);
    b.table_record(kTableKindAppName, &app);
  }
  std::strcpy(view.name, "FRONT");
  b.table_record(kTableKindView, &view);
  b.add({kCoreLine, 0, 0x10, 1.0});
  std::vector<uint8_t> file = b.build();
  DrawingFileContext c;
  RecordHeaderExtras extras;
  ASSERT_EQ(decode_header_section(file.data(), file.size(), &c, &extras), kHeaderOk);
  // Damages the first byte of the name of the record at index in the kind's section.
  auto damage = [&](int kind, int index) {
    // The name starts one byte into the record. Flipping 0x20 only changes the case of a letter, F
    // to f, so the record still looks plausible and is given away by its check value alone.
    for (const TableSectionDescriptor& d : c.tables)
      if (d.table_kind == kind) file[static_cast<size_t>(d.file_offset + index * d.record_size + 1)] ^= 0x20;
  };
  for (int kind : {kTableKindTextStyle, kTableKindLinetype, kTableKindAppName})
    for (int index : {0, 1}) damage(kind, index);
  damage(kTableKindView, 0);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_bytes(file, 1, &loaded), StatusOk);
  // Two text styles, two linetypes, two application names and the view.
  EXPECT_EQ(g_record_load_report.damaged_records, 7);
  use(loaded);

  CoreTextStyleRecord got_style;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindTextStyle), 0, &got_style), 1);
  EXPECT_STREQ(got_style.name, kFirstTextStyleName);
  ASSERT_EQ(get_table_record(current_table_id(kTableKindTextStyle), 1, &got_style), 1);
  EXPECT_EQ(std::string(got_style.name).rfind("$SALVAGED", 0), 0u) << got_style.name;
  // The replacement has its own values and takes nothing from the damaged record, which had a
  // width factor of 0.8. The same goes for the alignment below, A where the file had B.
  EXPECT_EQ(got_style.widthFactor, 1.0);
  EXPECT_EQ(got_style.lastHeight, g_text_height);
  EXPECT_STREQ(got_style.fontName, kFirstTextStyleFontFile);

  CoreLinetypeRecord got_linetype;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindLinetype), 0, &got_linetype), 1);
  EXPECT_STREQ(got_linetype.name, kContinuousLinetypeName);
  ASSERT_EQ(get_table_record(current_table_id(kTableKindLinetype), 1, &got_linetype), 1);
  EXPECT_EQ(std::string(got_linetype.name).rfind("$SALVAGED", 0), 0u) << got_linetype.name;
  EXPECT_STREQ(got_linetype.description, "Salvaged linetype");
  EXPECT_EQ(got_linetype.alignment, 'A');

  CoreAppNameRecord got_app;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindAppName), 0, &got_app), 1);
  EXPECT_STREQ(got_app.name, kProgramAppName);
  ASSERT_EQ(get_table_record(current_table_id(kTableKindAppName), 1, &got_app), 1);
  EXPECT_EQ(std::string(got_app.name).rfind("$SALVAGED", 0), 0u) << got_app.name;
  // A view cannot be guessed: its slot stays, erased.
  CoreRecordHead head;
  // The name is still delivered for an erased record, which is how its flag can be read. The
  // search by name no longer finds it.
  ASSERT_NE(get_table_record_name(current_table_id(kTableKindView), 0, &head), 0);
  EXPECT_TRUE(head.flags & kCoreRecordErased);
  EXPECT_EQ(find_table_record(current_table_id(kTableKindView), "FRONT", &view), -1);
}

TEST_F(RecordFormatTest, SalvageNamesAreUniqueAndCarryTheSessionsTime) {
  char a[64], b[64];
  make_salvage_record_name(a, sizeof a);
  make_salvage_record_name(b, sizeof b);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind("$SALVAGED", 0), 0u);
  // Nine characters for $SALVAGED, twelve for the time and two for the number: 23 in all. The
  // first 21 are equal for both names, so it is the number at the end that makes them unique.
  EXPECT_EQ(std::strlen(a), std::strlen("$SALVAGED") + 12 + 2) << a;
  // The count has to stand at its start when this test begins, so a name made earlier without a
  // reset would break this check.
  EXPECT_EQ(std::string(a).substr(std::strlen(a) - 2), "_1");
  EXPECT_EQ(std::string(a).substr(0, 21), std::string(b).substr(0, 21));
  EXPECT_STREQ(section_name_text(1), "layer table");
  EXPECT_STREQ(section_name_text(10), "header");
  EXPECT_STREQ(section_name_text(14), "table locators");
  EXPECT_EQ(section_name_text(15), nullptr);
  EXPECT_EQ(section_name_text(-1), nullptr);
}

TEST_F(RecordFormatTest, TruncationAtManyPointsIsRefusedOrRecoveredNeverACrash) {
  const std::string path = saved_drawing();
  const std::vector<uint8_t> file = read_file(path);
  DrawingFileContext c;
  RecordHeaderExtras extras;
  ASSERT_EQ(decode_header_section(file.data(), file.size(), &c, &extras), kHeaderOk);
  // The added 1 keeps the step above zero and the number of cuts at 97 or fewer, whatever the size
  // of the saved file. The first cut, at 0, is the empty file.
  const size_t step = file.size() / 97 + 1;
  for (size_t cut = 0; cut < file.size(); cut += step) {
    const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
    // The locators point past the end of a file cut before the extra-entities section; what
    // follows it (the empty section and the table locators) is not read when the header is sound.
    EXPECT_EQ(load_bytes(part, 0), cut < c.extra_entities.start ? StatusDamagedDrawing : StatusOk) << cut;
    // Recovery needs the header (the table locators are gone with the end of the file).
    const int recovered = load_bytes(part, 1);
    // From the end of the header on, recovery succeeds at each cut, with whatever entities and
    // records the remaining bytes still hold.
    EXPECT_EQ(recovered, cut < static_cast<size_t>(kRecordHeaderSize) ? StatusRecoveryFailed : StatusOk) << cut;
    testing::printed_lines().clear();
  }
}

TEST_F(RecordFormatTest, BitFlipsInEverySectionAreRefusedOrRepaired) {
  const std::string path = saved_drawing();
  const std::vector<uint8_t> file = read_file(path);
  DrawingFileContext c;
  RecordHeaderExtras extras;
  ASSERT_EQ(decode_header_section(file.data(), file.size(), &c, &extras), kHeaderOk);
  struct Section {
    const char* what;
    size_t start, end;
    int plain;  // status outside recovery
  };
  std::vector<Section> sections = {
      {"header", 0, static_cast<size_t>(kRecordHeaderSize) - kSentinelBytes, StatusDamagedDrawing},
      {"entities", c.entities.start, c.entities.second, StatusDamagedDrawing},
      {"block definitions", c.block_definitions.start,
       c.block_definitions.start + (c.block_definitions.second & kLocatorOffsetMask), StatusDamagedDrawing},
      // The table locators are read only when the header is damaged.
      {"table locators", file.size() - kSentinelBytes - kTableLocatorBodySize, file.size() - kSentinelBytes, StatusOk},
  };
  for (int slot = 0; slot < kTableSectionCount; ++slot) {
    const auto& d = c.tables[slot];
    // An empty table has no byte to flip, and its equal start and end would fail the assertion in
    // the loop below.
    if (d.record_count == 0) continue;
    sections.push_back({"table", static_cast<size_t>(d.file_offset),
                        static_cast<size_t>(d.file_offset) + static_cast<size_t>(d.record_count) * d.record_size,
                        StatusDamagedDrawing});
  }
  for (const Section& s : sections) {
    ASSERT_LT(s.start, s.end) << s.what;
    // At most seven places in a section, spread over its length. The bit to flip changes with the
    // offset, so that not always the same bit of a byte is tried.
    const size_t step = (s.end - s.start) / 7 + 1;
    for (size_t at = s.start; at < s.end; at += step) {
      std::vector<uint8_t> flipped = file;
      flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
      EXPECT_EQ(load_bytes(flipped, 0), s.plain) << s.what << " at " << at;
      // The status alone is not enough: an error report from a single flipped bit counts as a
      // failure too, with the place that caused it.
      for (const auto& r : takeReports()) ADD_FAILURE() << s.what << " at " << at << ": " << r.text;
      EXPECT_EQ(load_bytes(flipped, 1), StatusOk) << s.what << " at " << at;
      for (const auto& r : takeReports()) ADD_FAILURE() << s.what << " at " << at << " recovering: " << r.text;
      testing::printed_lines().clear();
    }
  }
}

// ---- Saving ----

TEST_F(RecordFormatTest, SaveKeepsTheModeAndAFailedSaveLeavesTheOldFile) {
  const std::string path = saved_drawing();
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Changes the drawing between the saves, so the second one has something new to write over the
  // existing file.
  line({7, 7, 0}, {8, 8, 0});
  // A file under the first new name (another save's, perhaps) is left alone: the save takes the
  // next free name.
  const std::string taken = path + ".0.saving";
  write_file(taken, {1, 2, 3});
  ASSERT_EQ(save_record_format_drawing(path.c_str()), StatusOk);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The save replaces the file by renaming a new one over it, so the mode has to be carried over
  // from the old file; otherwise 0640 would be lost.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(taken), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(path_exists((path + ".1.saving").c_str()));
  const std::vector<uint8_t> good = read_file(path);
  // The drawing now differs from the saved file. A save that fails and still replaced the file
  // would be noticed by the comparison with the earlier bytes.
  line({9, 9, 0}, {10, 10, 0});
  struct Fault {
    const char* what;
    int kind;
    long n;
    int error;
    int status;
  };
  const Fault faults[] = {
      {"create refused", kFileCallOpen, 1, EACCES, StatusSaveNotWritable},
      {"disk full while writing", kFileCallWrite, 1, ENOSPC, StatusSaveNoRoom},
      {"sync fails", kFileCallSync, 1, EIO, StatusSaveStreamError},
      {"rename fails", kFileCallRename, 1, EXDEV, StatusSaveNotWritable},
  };
  for (const Fault& f : faults) {
    // Makes the first call of the given kind fail with this error; a count of 0 switches the fault
    // off again before the next case.
    set_file_call_fault(f.kind, f.n, f.error);
    EXPECT_EQ(save_record_format_drawing(path.c_str()), f.status) << f.what;
    set_file_call_fault(f.kind, 0, 0);
    EXPECT_EQ(read_file(path), good) << f.what;
    // The failed save has to remove its own unfinished file. The name with 1 is the one it would
    // have used, as the name with 0 is still taken.
    EXPECT_FALSE(path_exists((path + ".1.saving").c_str())) << f.what;
  }
  // A directory that cannot be written.
  const std::string locked = tempPath("locked");
  // A directory without write permission. The permission bits do not hold back the superuser, so a
  // run as root expects the save to succeed. The mode is widened again afterwards so that the
  // directory can be cleaned up.
  ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
  EXPECT_EQ(save_record_format_drawing((locked + "/d.rfd").c_str()), getuid() == 0 ? StatusOk : StatusSaveNotWritable);
  ::chmod(locked.c_str(), 0700);
}

}  // namespace
}  // namespace tracery

// Saving the current drawing: what a save writes reads back the same, a save onto the drawing's
// own file keeps the backup, and a save that fails leaves the old file, says why and keeps the
// drawing marked modified so that the quit question comes again.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <deque>
#include <functional>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/multi_line_style_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/scripted_peer.h"
#include "bridge/entity_append.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "bridge/table_hooks.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/drawing_file_check.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/packed_entity.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/face3d_entity.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "files/drawing_files.h"
#include "files/drawing_save.h"
#include "files/record_format_load.h"
#include "files/record_format_save.h"
#include "foundation/code_page.h"
#include "platform/recorded_graphics.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/values/date_time_value.h"
#include "model/objects/dictionary.h"
#include "model/objects/group.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "store/handle_table.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "platform/path_services.h"
#include "model/objects/block_record.h"
#include "model/values/dimension_variables.h"
#include "model/objects/proxy_objects.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::deque<std::string> g_lines;
std::string g_out;

int queued_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.pop_front();
  return 0;
}
void keep_output(const char* text) { g_out += text; }

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Handle -> class number and filed bytes of every object: equal snapshots are equal drawings,
// field by field (entities, block definitions, tables and their records, dictionaries).
using Snapshot = std::map<uint64_t, std::vector<uint8_t>>;

Snapshot snapshot(DatabaseImpl* db) {
  Snapshot out;
  IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
    object->writeBinary(&s);
    EXPECT_EQ(s.status(), StatusOk);
    std::vector<uint8_t> bytes(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
    const int32_t number = db->classNumberOf(object->isA());
    bytes.insert(bytes.begin(), {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
    const Handle64 h = id_entry_handle(entry);
    out[(uint64_t{h.highWord()} << 32) | h.lowWord()] = std::move(bytes);
    object->close();
  }
  return out;
}

uint64_t handle_of(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  if (!entry) return 0;
  const Handle64 h = id_entry_handle(entry);
  return (uint64_t{h.highWord()} << 32) | h.lowWord();
}

// Every header variable and table id of the two headers, one by one (ids by their handles).
// The font-file table is not filed: each database makes its own, and a database read from a
// file takes the next handle for it (the handle seed moves on by one).
void expect_same_header(const HeaderVariables& a, const HeaderVariables& b) {
#define TR_T_VALUE(n, ...) EXPECT_EQ(a.n(), b.n()) << #n;
#define TR_T_POINT(n, T, ...)                                            \
  {                                                                      \
    T pa, pb;                                                            \
    a.n(&pa);                                                            \
    b.n(&pb);                                                            \
    EXPECT_TRUE(std::memcmp(&pa, &pb, sizeof pa) == 0) << #n;            \
  }
#define TR_T_P3(n, ...) TR_T_POINT(n, Point3d)
#define TR_T_V3(n, ...) TR_T_POINT(n, Vector3d)
#define TR_T_P2(n, ...) TR_T_POINT(n, Point2d)
#define TR_T_TEXT(n, ...)                                                \
  {                                                                      \
    char* ta = nullptr;                                                  \
    char* tb = nullptr;                                                  \
    EXPECT_EQ(a.n(&ta), StatusOk);                                       \
    EXPECT_EQ(b.n(&tb), StatusOk);                                       \
    EXPECT_STREQ(ta ? ta : "", tb ? tb : "") << #n;                      \
    free_interface_string(&ta);                                         \
    free_interface_string(&tb);                                         \
  }
#define TR_T_DT(n, ...)                                                  \
  {                                                                      \
    DateTimeImpl da, db;                                                 \
    a.n(&da);                                                            \
    b.n(&db);                                                            \
    EXPECT_EQ(da.day(), db.day()) << #n;                                 \
    EXPECT_EQ(da.milliseconds(), db.milliseconds()) << #n;               \
  }
#define TR_T_HANDLE(n, ...)                                              \
  {                                                                      \
    Handle64 ha, hb;                                                     \
    a.n(&ha);                                                            \
    b.n(&hb);                                                            \
    const int font_table = std::strcmp(#n, "handleSeed") == 0 ? 1 : 0;   \
    EXPECT_EQ(ha.highWord(), hb.highWord()) << #n;                       \
    EXPECT_EQ(ha.lowWord(), hb.lowWord() + font_table) << #n;            \
  }
#define TR_T_ID(n, ...)                                                  \
  {                                                                      \
    ObjectId ia, ib;                                                     \
    a.n(&ia);                                                            \
    b.n(&ib);                                                            \
    EXPECT_EQ(handle_of(ia), handle_of(ib)) << #n;                       \
  }
  TR_HEADER_VARIABLES(TR_T_VALUE, TR_T_VALUE, TR_T_VALUE, TR_T_VALUE, TR_T_P3, TR_T_V3, TR_T_P2, TR_T_TEXT, TR_T_DT,
                      TR_T_VALUE, TR_T_HANDLE, TR_T_ID, TR_T_ID, TR_HEADER_SKIP)
  for (int kind = 1; kind <= kDatabaseIdKinds; ++kind) {
    if (kind == kFontFileTableKind) continue;
    EXPECT_EQ(handle_of(a.tableIdOfKind(kind)), handle_of(b.tableIdOfKind(kind))) << kind;
  }
#undef TR_T_VALUE
#undef TR_T_POINT
#undef TR_T_P3
#undef TR_T_V3
#undef TR_T_P2
#undef TR_T_TEXT
#undef TR_T_DT
#undef TR_T_HANDLE
#undef TR_T_ID
}

// The lines of a database (in handle order) as "x,y,z x,y,z" texts, in list order.
std::vector<std::string> line_texts(DatabaseImpl* db) {
  std::vector<std::string> lines;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    if (object->isA() == g_line_class_desc) {
      auto* line = static_cast<LineFacade*>(object);
      Point3d a, b;
      line->startPoint(&a);
      line->endPoint(&b);
      char text[128];
      std::snprintf(text, sizeof text, "%g,%g,%g %g,%g,%g", a.x, a.y, a.z, b.x, b.y, b.z);
      lines.push_back(text);
    }
    object->close();
  }
  return lines;
}

class DrawingSaveTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    loadMessages();
    module_start();
    reset_header_globals_state();
    g_lines.clear();
    g_out.clear();
    set_output_sink(keep_output);
    set_terminal_line_source(queued_line);
    set_answer_source(read_input_line);
    g_stdin_is_script = 0;
    g_display_phase = 3;
    // Objects stay in memory: the file calls of a save are those of the drawing file alone.
    g_close_counter_setting = 0;
    dir_ = tempPath("drawings");
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    path_ = dir_ + "/plan.trd";
    backup_ = dir_ + "/plan.bak";
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  }
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    for (DatabaseFacade* database : opened_) delete_runtime_object(database);
    close_drawing(1);
    module_end();
    set_output_sink(nullptr);
    reset_table_hooks_state();
    reset_command_loop_state();
    reset_script_input_state();
    reset_input_services_state();
    reset_event_services_state();
    reset_drawing_session_state();
    reset_startup_state();
    reset_header_globals_state();
    reset_entity_class_creators_state();
    reset_message_state();
    TraceryTest::TearDown();
  }

  DatabaseImpl* current() const { return g_current_database->databaseImpl(); }

  void addLine(double x0, double y0, double x1, double y1) {
    LineFacade* line = new_line(Point3d(x0, y0, 0), Point3d(x1, y1, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(append_object_to_space(line, 0), 0);
    mark_drawing_modified(1);
  }
  // A block definition of the name holding one line.
  void addBlock(const char* name) {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(current()->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->impl()->setName(name), StatusOk);
    const double origin[3] = {1.0, 2.0, 0.0};
    record->impl()->setOrigin(origin);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
    ObjectId line_id;
    ASSERT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
    ASSERT_EQ(line->close(), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    mark_drawing_modified(1);
  }
  // A drawing read from the file, every object loaded.
  DatabaseImpl* reopen(const std::string& path) {
    auto* database = new_runtime_object<DatabaseFacade>(0);
    opened_.push_back(database);
    DatabaseImpl* impl = database->databaseImpl();
    EXPECT_EQ(impl->openFile(path.c_str(), 0, "rb"), StatusOk);
    EXPECT_EQ(impl->detachFromFile(), StatusOk);
    return impl;
  }
  // Saves the drawing under the name, answering the questions with the lines.
  void saveAs(const std::string& name, std::vector<std::string> answers = {}) {
    g_lines.assign(answers.begin(), answers.end());
    g_lines.push_front(name);
    request_drawing_save(kSaveAskName, 14);
  }
  static bool printed(const std::string& piece) { return g_out.find(piece) != std::string::npos; }

  std::string dir_, path_, backup_;
  std::vector<DatabaseFacade*> opened_;
};

TEST_F(DrawingSaveTest, SavedDrawingReopensEqualFieldByField) {
  addLine(0, 0, 3, 4);
  addLine(3, 4, 5, 4.25);
  addBlock("PART");
  g_real_setting2 = 2.5;
  saveAs(dir_ + "/plan");
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  EXPECT_STREQ(g_drawing_name, path_.c_str());
  EXPECT_TRUE(printed("Saved " + path_)) << g_out;

  DatabaseImpl* read = reopen(path_);
  const Snapshot saved = snapshot(current()), again = snapshot(read);
  for (const auto& [handle, bytes] : saved)
    if (!again.count(handle) || again.at(handle) != bytes) ADD_FAILURE() << "object " << std::hex << handle << " differs";
  EXPECT_EQ(again.size(), saved.size());
  expect_same_header(*read->headerVariables(), *current()->headerVariables());
  EXPECT_EQ(read->headerVariables()->realSetting2(), 2.5);
  EXPECT_EQ(line_texts(read), (std::vector<std::string>{"0,0,0 3,4,0", "3,4,0 5,4.25,0", "0,0,0 1,1,0"}));
  // The block definition came back under its name with its base point.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(read->blockTable(&table, 0), StatusOk);
  ObjectId part;
  EXPECT_EQ(static_cast<TableFacade*>(table)->getIdByName("PART", &part, 0), StatusOk);
  table->close();
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, part, 0, 0), StatusOk);
  double origin[3];
  static_cast<BlockRecordFacade*>(record)->impl()->origin(origin);
  EXPECT_EQ(origin[1], 2.0);
  record->close();
}

// Lines whose common fields take every form the record gives them (own colour, scale,
// visibility, linetype by name or standard, neighbours by handle or named), a circle and an arc
// reopen equal.
TEST_F(DrawingSaveTest, EntitiesWithTheirOwnPropertiesReopenEqualFieldByField) {
  struct Setting {
    int16_t colour;
    double scale;
    int visibility;
    const char* linetype;  // null: as made
  } settings[] = {{256, 1.0, 0, nullptr}, {5, 2.5, 0, "BYBLOCK"}, {212, 0.5, 1, "CONTINUOUS"},
                  {0, 1.0, 1, "BYLAYER"}, {255, 0.125, 0, nullptr}};
  int made = 0;
  for (const Setting& setting : settings) {
    LineFacade* line = new_line(Point3d(made, 5, 0), Point3d(made, 6, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setColourIndex(setting.colour), StatusOk);
    ASSERT_EQ(line->setLinetypeScale(setting.scale), StatusOk);
    ASSERT_EQ(line->setVisibility(setting.visibility), StatusOk);
    if (setting.linetype) {
      ASSERT_EQ(line->setLinetypeByName(setting.linetype), StatusOk) << setting.linetype;
    }
    ASSERT_EQ(append_object_to_space(line, 0), 0);
    // A block definition between two lines makes their neighbours' handles not adjacent.
    if (++made == 2) addBlock("GAP");
  }
  // A circle and an arc with a thickness and a tilted normal: their reals read as a run.
  CircleFacade* circle = new_circle(Point3d(20, 5, 1), Vector3d(0, 0.6, 0.8), 2.5);
  ASSERT_NE(circle, nullptr);
  ASSERT_EQ(circle->setThickness(1.5), StatusOk);
  ASSERT_EQ(append_object_to_space(circle, 0), 0);
  ArcFacade* arc = new_arc(Point3d(30, 5, 0), Vector3d(0, 0, 1), 4.0, 0.5, 2.25);
  ASSERT_NE(arc, nullptr);
  ASSERT_EQ(append_object_to_space(arc, 0), 0);
  mark_drawing_modified(1);
  saveAs(dir_ + "/plan");
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;

  DatabaseImpl* read = reopen(path_);
  const Snapshot saved = snapshot(current()), again = snapshot(read);
  for (const auto& [handle, bytes] : saved)
    if (!again.count(handle) || again.at(handle) != bytes) ADD_FAILURE() << "object " << std::hex << handle << " differs";
  EXPECT_EQ(again.size(), saved.size());
  int checked = 0;
  for (HandleTableIterator it(read->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    if (object->isA() == g_line_class_desc) {
      auto* line = static_cast<LineFacade*>(object);
      Point3d a;
      line->startPoint(&a);
      const int at = static_cast<int>(a.x);
      if (a.y == 5 && at >= 0 && at < static_cast<int>(std::size(settings))) {
        const Setting& setting = settings[at];
        EXPECT_EQ(line->colourIndex(), setting.colour) << at;
        EXPECT_EQ(line->linetypeScale(), setting.scale) << at;
        EXPECT_EQ(line->visibility(), setting.visibility) << at;
        char* name = line->linetypeName();
        // A line made without a linetype keeps none.
        EXPECT_STREQ(name, setting.linetype) << at;
        free_interface_string(&name);
        ++checked;
      }
    } else if (auto* read_circle = dynamic_cast<CircleFacade*>(object)) {
      Point3d centre;
      read_circle->center(&centre);
      Vector3d normal;
      read_circle->normal(&normal);
      EXPECT_EQ(centre.x, 20.0);
      EXPECT_EQ(read_circle->radius(), 2.5);
      EXPECT_EQ(read_circle->thickness(), 1.5);
      EXPECT_EQ(normal.y, 0.6);
      ++checked;
    } else if (auto* read_arc = dynamic_cast<ArcFacade*>(object)) {
      EXPECT_EQ(read_arc->radius(), 4.0);
      EXPECT_EQ(read_arc->startAngle(), 0.5);
      EXPECT_EQ(read_arc->endAngle(), 2.25);
      ++checked;
    }
    object->close();
  }
  EXPECT_EQ(checked, static_cast<int>(std::size(settings)) + 2);
}

// Lines over several id pages and map leaves, with block definitions between runs of them: every
// line's neighbours read back as the saved ones, at the edges of pages and leaves too.
TEST_F(DrawingSaveTest, NeighboursOfManyLinesReopenAsSaved) {
  for (int i = 0; i < 700; ++i) {
    addLine(i, 0, i, 1);
    if (i == 250 || i == 251 || i == 500) addBlock(i == 250 ? "GAP1" : i == 251 ? "GAP2" : "GAP3");
  }
  saveAs(dir_ + "/plan");
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  // Per line (by its handle) the handles of its previous and next links (0 for none).
  auto links_of = [](DatabaseImpl* db) {
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> links;
    auto value = [](ObjectId id) {
      const Handle64 handle = id_entry_handle(id.entry());
      return id.isNull() ? uint64_t{0} : (uint64_t{handle.highWord()} << 32) | handle.lowWord();
    };
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
      if (object->isA() == g_line_class_desc) {
        ObjectId previous, next;
        EXPECT_EQ(entity_previous_link(&previous, ObjectId(entry), 0), StatusOk);
        EXPECT_EQ(entity_next_link(&next, ObjectId(entry), 0), StatusOk);
        links[value(ObjectId(entry))] = {value(previous), value(next)};
      }
      object->close();
    }
    return links;
  };
  const auto saved = links_of(current());
  // The 700 lines and the one line of each block definition.
  ASSERT_EQ(saved.size(), 703u);
  // The runs are not one handle apart everywhere: the block definitions took handles between.
  int apart = 0;
  for (const auto& [handle, link] : saved)
    if (link.second != 0 && link.second != handle + 1) ++apart;
  EXPECT_GE(apart, 2);
  EXPECT_EQ(links_of(reopen(path_)), saved);
}

// Lines read back whose packed block is one null word (no linetype between neighbours linked by
// handle, or the first line with a standard linetype and no previous entity) answer and change
// as the saved lines do: every change to their packed fields, applied to both drawings, leaves
// both the same, word for word and byte for byte, and both go away without a report.
TEST_F(DrawingSaveTest, LinesReadWithOneNullWordChangeAsTheSavedLinesDo) {
  // The linetype (null: none) and scale of each line: one null word, one word that is not null
  // (the scale), none.
  const struct {
    const char* linetype;
    double scale;
  } kMade[] = {{"BYLAYER", 1.0}, {nullptr, 1.0}, {nullptr, 1.0}, {"BYLAYER", 2.5}, {"CONTINUOUS", 1.0}, {nullptr, 1.0}};
  for (int i = 0; i < static_cast<int>(std::size(kMade)); ++i) {
    LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 1, 0));
    ASSERT_NE(line, nullptr);
    if (kMade[i].linetype) {
      ASSERT_EQ(line->setLinetypeByName(kMade[i].linetype), StatusOk);
    }
    ASSERT_EQ(line->setLinetypeScale(kMade[i].scale), StatusOk);
    ASSERT_EQ(append_object_to_space(line, 0), 0);
  }
  // One more line, left alone: the drawing keeps the line appended last open.
  addLine(9, 0, 9, 1);
  mark_drawing_modified(1);
  saveAs(dir_ + "/plan");
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  DatabaseImpl* read = reopen(path_);

  // Each line's handle, in the order made.
  std::vector<Handle64> lines;
  for (HandleTableIterator it(current()->handleTable()); !it.done(); it.next()) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(it.current()), 0, 0) != StatusOk || !object) continue;
    if (object->isA() == g_line_class_desc) lines.push_back(it.handle());
    object->close();
  }
  ASSERT_EQ(lines.size(), std::size(kMade) + 1);
  lines.pop_back();
  auto open_line = [](DatabaseImpl* db, const Handle64& handle, int mode) -> LineFacade* {
    ObjectId id;
    EXPECT_EQ(db->facade()->idFromHandle(&id, 0, handle, 0), StatusOk);
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, mode, 0), StatusOk);
    return static_cast<LineFacade*>(object);
  };
  auto words_of = [&](DatabaseImpl* db) {
    std::vector<int> words;
    for (const Handle64& handle : lines) {
      LineFacade* line = open_line(db, handle, 0);
      if (!line) return words;
      words.push_back(static_cast<EntityImpl*>(line->persistentImpl())->entityWordCount());
      line->close();
    }
    return words;
  };
  auto expect_same = [&](const std::string& when) {
    EXPECT_EQ(words_of(read), words_of(current())) << when;
    const Snapshot saved = snapshot(current()), again = snapshot(read);
    for (const auto& [handle, bytes] : saved)
      if (!again.count(handle) || again.at(handle) != bytes) ADD_FAILURE() << when << ": object " << std::hex << handle << " differs";
    EXPECT_EQ(again.size(), saved.size()) << when;
  };
  expect_same("as read");
  // A middle line keeps the one null word, the first one its previous link alone, the scaled
  // one its scale, the one with a standard linetype none.
  EXPECT_EQ(words_of(read), (std::vector<int>{1, 1, 1, 1, 0, 1}));

  struct Change {
    const char* what;
    std::function<Status(LineFacade*)> apply;
  };
  const Change changes[] = {
      {"scale", [](LineFacade* l) { return l->setLinetypeScale(3.0); }},
      {"scale back", [](LineFacade* l) { return l->setLinetypeScale(1.0); }},
      {"named linetype", [](LineFacade* l) { return l->setLinetypeByName("CONTINUOUS"); }},
      {"standard linetype", [](LineFacade* l) { return l->setLinetypeByName("BYLAYER"); }},
      {"colour", [](LineFacade* l) { return l->setColourIndex(3); }},
  };
  // Each change on a line of each kind while the others keep theirs as read.
  for (size_t at = 0; at < lines.size(); ++at) {
    for (const Change& change : changes) {
      for (DatabaseImpl* db : {current(), read}) {
        SCOPED_TRACE(std::string(change.what) + (db == read ? " read" : " saved") + std::to_string(at));
        LineFacade* line = open_line(db, lines[at], 1);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(change.apply(line), StatusOk) << change.what;
        EXPECT_EQ(line->close(), StatusOk);
      }
      expect_same(std::string(change.what) + " on line " + std::to_string(at));
    }
  }
}

TEST_F(DrawingSaveTest, SavingOverTheOwnFileKeepsThePreviousOneAsTheBackup) {
  addLine(0, 0, 1, 0);
  saveAs(path_);
  const std::string first = read_all(path_);
  EXPECT_FALSE(printed("previous drawing")) << g_out;

  addLine(1, 0, 2, 0);
  request_drawing_save(kSaveCurrent, 14);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  EXPECT_TRUE(printed("The previous drawing is kept as " + backup_)) << g_out;
  EXPECT_EQ(read_all(backup_), first);
  const std::string second = read_all(path_);
  EXPECT_NE(second, first);
  EXPECT_EQ(line_texts(reopen(backup_)), (std::vector<std::string>{"0,0,0 1,0,0"}));
  // The next save moves the backup on by one drawing; nothing else is left beside them.
  addLine(2, 0, 3, 0);
  request_drawing_save(kSaveDrawing, 14);
  EXPECT_EQ(read_all(backup_), second);
  EXPECT_EQ(line_texts(reopen(path_)).size(), 3u);
  // The drawing took its name at the first save, and its lock with it.
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.bak", "plan.lck"}));
}

// Each way a save onto the drawing's file can fail leaves the file and its backup as they were,
// prints why, and keeps the drawing modified: the quit question then comes again, and saving
// once the cause is gone writes a file that reopens the same.
TEST_F(DrawingSaveTest, AFailedSaveKeepsTheOldFileSaysWhyAndTheQuitQuestionComesAgain) {
  addLine(0, 0, 1, 1);
  saveAs(path_);
  addLine(5, 5, 6, 6);
  request_drawing_save(kSaveCurrent, 14);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;

  struct Case {
    const char* what;
    int kind;
    int error;
    const char* why;
  };
  const Case cases[] = {
      {"directory refuses the new file", kFileCallOpen, EACCES, "The new file could not be made beside it: Permission denied."},
      {"device full", kFileCallWrite, ENOSPC, "Writing the drawing failed: No space left on device."},
      {"data not on disk", kFileCallSync, EIO, "The drawing could not be put on disk: Input/output error."},
      {"rename refused", kFileCallRename, EXDEV, "The new file could not take the drawing's name: Invalid cross-device link."},
      {"backup link refused", kFileCallLink, EACCES, "The old file could not be kept as the backup: Permission denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old_file = read_all(path_);
    const std::string old_backup = read_all(backup_);
    addLine(7, 7, 8, 8);
    g_out.clear();
    set_file_call_fault(c.kind, 1, c.error);
    request_drawing_save(kSaveCurrent, 14);
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_TRUE(printed("The drawing could not be saved to " + path_ + "; the file on disk is unchanged.")) << g_out;
    EXPECT_TRUE(printed(c.why)) << g_out;
    EXPECT_NE(g_drawing_modified, 0u);
    EXPECT_EQ(read_all(path_), old_file);
    EXPECT_EQ(read_all(backup_), old_backup);
    // Nothing beside the drawing but its backup (and the lock of the drawing once it is opened).
    std::set<std::string> names = names_in(dir_);
    names.erase("plan.lck");
    EXPECT_EQ(names, (std::set<std::string>{"plan.trd", "plan.bak"}));

    // The quit question comes again; "no" at a failing save stays, "yes" once it works leaves.
    g_out.clear();
    g_lines.assign({"Y"});
    set_file_call_fault(c.kind, 1, c.error);
    EXPECT_NE(quit_command(1), 0);  // non-zero: the session stays
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_TRUE(printed("Save the changes")) << g_out;
    EXPECT_NE(g_drawing_modified, 0u);
    g_lines.assign({"Y"});
    // Leaving lets the drawing go: what it held is compared with the file afterwards.
    const auto held = snapshot(current());
    EXPECT_EQ(quit_command(1), 0);
    EXPECT_EQ(g_drawing_modified, 0u);
    EXPECT_EQ(snapshot(reopen(path_)), held);
    // The next case works on the drawing opened again.
    g_lines.assign({path_});
    ASSERT_EQ(begin_drawing_session(kSessionOpen, nullptr, 0), kSessionOpened) << g_out;
  }
  // Saved and unchanged: leaving asks nothing.
  g_out.clear();
  EXPECT_EQ(quit_command(1), 0);
  EXPECT_FALSE(printed("Save the changes")) << g_out;
}

// The real refusals of the system, not only the injected ones: a directory without write
// permission, and a file size limit standing for a full device.
TEST_F(DrawingSaveTest, UnwritableDirectoryAndFileSizeLimitLeaveTheOldFile) {
  for (int i = 0; i < 400; ++i) addLine(i, 0, i, 1);
  saveAs(path_);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  const std::string old_file = read_all(path_);
  ASSERT_GT(old_file.size(), 8192u);
  addLine(-1, -1, -2, -2);

  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    g_out.clear();
    request_drawing_save(kSaveCurrent, 14);
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    EXPECT_TRUE(printed("Permission denied")) << g_out;
    EXPECT_NE(g_drawing_modified, 0u);
    EXPECT_EQ(read_all(path_), old_file);
  }

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(printed("Writing the drawing failed: File too large.")) << g_out;
  EXPECT_NE(g_drawing_modified, 0u);
  EXPECT_EQ(read_all(path_), old_file);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.lck"}));
}

TEST_F(DrawingSaveTest, SaveAsAsksBeforeReplacingAnotherFileAndTheDrawingTakesTheName) {
  const std::string other = dir_ + "/other.trd";
  std::ofstream(other) << "someone else's";
  addLine(0, 0, 2, 2);
  // No: nothing written, the drawing stays unnamed and modified.
  saveAs(other, {"N"});
  EXPECT_TRUE(printed(other + " exists. Replace it?")) << g_out;
  EXPECT_EQ(read_all(other), "someone else's");
  EXPECT_EQ(g_drawing_name, nullptr);
  EXPECT_NE(g_drawing_modified, 0u);
  // Yes: replaced, without a backup (it was not the drawing's file).
  saveAs(other, {"Y"});
  EXPECT_STREQ(g_drawing_name, other.c_str());
  EXPECT_EQ(g_drawing_modified, 0u);
  EXPECT_EQ(line_texts(reopen(other)), (std::vector<std::string>{"0,0,0 2,2,0"}));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"other.trd", "other.lck"}));
  // An empty answer takes the drawing's own name: saved over itself, with the backup.
  addLine(2, 2, 3, 3);
  g_lines.assign({""});
  request_drawing_save(kSaveAskName, 14);
  EXPECT_EQ(g_drawing_modified, 0u) << g_out;
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"other.trd", "other.bak", "other.lck"}));
  // A cancelled name saves nothing.
  addLine(3, 3, 4, 4);
  g_lines.clear();
  request_drawing_save(kSaveAskName, 14);
  EXPECT_NE(g_drawing_modified, 0u);
}

TEST_F(DrawingSaveTest, UnnamedAndReadOnlyDrawingsAskForAName) {
  addLine(0, 0, 1, 0);
  // Unnamed: the quick save asks.
  g_lines.assign({path_});
  request_drawing_save(kSaveCurrent, 16);
  EXPECT_STREQ(g_drawing_name, path_.c_str());
  EXPECT_EQ(g_drawing_modified, 0u);
  // Read-only: refused onto its own file, saved under another name.
  g_drawing_read_only = 1;
  addLine(1, 0, 2, 0);
  const std::string before = read_all(path_);
  g_out.clear();
  g_lines.assign({path_});
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_TRUE(printed("was opened read-only")) << g_out;
  EXPECT_EQ(read_all(path_), before);
  EXPECT_NE(g_drawing_modified, 0u);
  const std::string copy = dir_ + "/copy.trd";
  g_lines.assign({copy});
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_STREQ(g_drawing_name, copy.c_str());
  EXPECT_EQ(g_drawing_read_only, 0);
  EXPECT_EQ(g_drawing_modified, 0u);
}

TEST_F(DrawingSaveTest, AutomaticSaveWritesItsOwnFileAndLeavesTheDrawingModified) {
  addLine(0, 0, 1, 2);
  saveAs(path_);
  addLine(4, 4, 5, 5);
  const uint32_t modified = g_drawing_modified;
  request_drawing_save(kSaveAutomatic, 14);
  const std::string autosave = tempDir() + "/plan.autosave.trd";
  EXPECT_TRUE(printed("Automatic save to " + autosave)) << g_out;
  EXPECT_EQ(g_drawing_modified, modified);
  EXPECT_EQ(line_texts(reopen(autosave)).size(), 2u);
  EXPECT_EQ(line_texts(reopen(path_)).size(), 1u);
  // A failing automatic save says so and leaves the old automatic-save file.
  const std::string old_autosave = read_all(autosave);
  addLine(6, 6, 7, 7);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  request_drawing_save(kSaveAutomatic, 14);
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_TRUE(printed("The automatic save to " + autosave + " failed.")) << g_out;
  EXPECT_EQ(read_all(autosave), old_autosave);
}

// An automatic-save file that this session did not make (another session's, or an earlier
// one's, which may hold the only copy of its changes) is never written over: the save goes to
// the next free name and stays there. A first automatic save that fails leaves no file.
TEST_F(DrawingSaveTest, AutomaticSavesNeverWriteOverAFileTheSessionDidNotMake) {
  addLine(0, 0, 1, 2);
  saveAs(path_);
  addLine(4, 4, 5, 5);
  const std::string taken = tempDir() + "/plan.autosave.trd";
  const std::string next = tempDir() + "/plan-2.autosave.trd";
  std::ofstream(taken) << "another session's changes";
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  g_out.clear();
  request_drawing_save(kSaveAutomatic, 14);
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_TRUE(printed("The automatic save to " + next + " failed.")) << g_out;
  EXPECT_FALSE(path_exists(next.c_str()));
  for (int round = 0; round < 2; ++round) {
    g_out.clear();
    request_drawing_save(kSaveAutomatic, 14);
    EXPECT_TRUE(printed("Automatic save to " + next)) << g_out;
    EXPECT_EQ(read_all(taken), "another session's changes");
    EXPECT_EQ(line_texts(reopen(next)).size(), 2u);
  }
  EXPECT_STREQ(autosave_file_name(), next.c_str());
}

TEST_F(DrawingSaveTest, BackupNamesReplaceTheExtension) {
  struct Case {
    const char* path;
    const char* backup;  // null: none
  };
  const Case cases[] = {
      {"/d/plan.trd", "/d/plan.bak"}, {"/d/plan", "/d/plan.bak"},        {"/d/.hidden", "/d/.hidden.bak"},
      {"/d.x/plan", "/d.x/plan.bak"}, {"/d/plan.old.trd", "/d/plan.old.bak"}, {"/d/plan.bak", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    const int result = drawing_backup_name(c.path, out, sizeof out);
    if (c.backup) {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(out, c.backup);
    } else {
      EXPECT_EQ(result, -1);
    }
  }
  char small[8];
  EXPECT_EQ(drawing_backup_name("/d/plan.trd", small, sizeof small), -1);
}

// Another session's lock on the target refuses the save before anything is written, onto
// another file as onto the drawing's own; once the lock is gone the save goes through and the
// drawing holds the lock of the file it now has.
TEST_F(DrawingSaveTest, ASaveOntoAFileAnotherSessionHoldsIsRefused) {
  const std::string other = dir_ + "/other.trd";
  std::ofstream(other) << "held elsewhere";
  addLine(0, 0, 1, 1);
  // The other session: a lock of its own on the file (a second open description conflicts).
  int elsewhere = take_file_lock(other.c_str());
  ASSERT_GE(elsewhere, 0);
  g_out.clear();
  saveAs(other, {"Y"});
  EXPECT_TRUE(printed(other + " is in use by another session; the drawing is not saved there.")) << g_out;
  EXPECT_FALSE(printed("Saving the drawing")) << g_out;
  EXPECT_EQ(read_all(other), "held elsewhere");
  EXPECT_EQ(g_drawing_name, nullptr);
  EXPECT_NE(g_drawing_modified, 0u);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"other.trd", "other.lck"}));
  release_file_lock(elsewhere, other.c_str());

  g_out.clear();
  saveAs(other, {"Y"});
  EXPECT_TRUE(printed("Saving the drawing to " + other + ".")) << g_out;
  EXPECT_STREQ(g_drawing_name, other.c_str());
  EXPECT_EQ(g_drawing_modified, 0u);
  ASSERT_NE(held_drawing_lock(), nullptr);
  EXPECT_STREQ(held_drawing_lock(), other.c_str());
  EXPECT_EQ(take_file_lock(other.c_str()), -2);  // nobody else gets it now

  // The drawing's own file: its lock let go and taken by another session meanwhile.
  release_drawing_lock();
  elsewhere = take_file_lock(other.c_str());
  ASSERT_GE(elsewhere, 0);
  addLine(2, 2, 3, 3);
  const std::string before = read_all(other);
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_TRUE(printed(other + " is in use by another session")) << g_out;
  EXPECT_EQ(read_all(other), before);
  EXPECT_NE(g_drawing_modified, 0u);
  release_file_lock(elsewhere, other.c_str());
  // Free again: the save takes the lock back and goes through.
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_EQ(g_drawing_modified, 0u) << g_out;
  ASSERT_NE(held_drawing_lock(), nullptr);
  EXPECT_STREQ(held_drawing_lock(), other.c_str());
  EXPECT_EQ(line_texts(reopen(other)).size(), 2u);
  // Saved under a third name, the drawing's lock moves with it: the old lock file goes.
  const std::string third = dir_ + "/third.trd";
  saveAs(third);
  EXPECT_STREQ(g_drawing_name, third.c_str());
  ASSERT_NE(held_drawing_lock(), nullptr);
  EXPECT_STREQ(held_drawing_lock(), third.c_str());
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"other.trd", "other.bak", "third.trd", "third.lck"}));
  const int freed = take_file_lock(other.c_str());
  EXPECT_GE(freed, 0);
  release_file_lock(freed, other.c_str());
}

// The room on the device is asked before the save: too little for any drawing refuses it with
// nothing written; room for a small drawing only stops the write where the room ends. Either way
// the old file stays as it was and nothing is left beside it.
TEST_F(DrawingSaveTest, ASaveThatWouldNotFitIsRefusedAndTheOldFileStays) {
  for (int i = 0; i < 200; ++i) addLine(i, 0, i, 1);
  saveAs(path_);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  const std::string old_file = read_all(path_);
  ASSERT_GT(old_file.size(), 4096u);
  addLine(-1, -1, -2, -2);

  set_free_space_answer(1000);
  clear_file_call_counts();
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_TRUE(printed("The device has too little free space for the drawing (1000 bytes free)")) << g_out;
  EXPECT_EQ(file_call_count(kFileCallWrite), 0);
  EXPECT_EQ(file_call_count(kFileCallOpen), 0);
  EXPECT_NE(g_drawing_modified, 0u);
  EXPECT_EQ(read_all(path_), old_file);

  set_free_space_answer(static_cast<int64_t>(old_file.size() / 2));
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_TRUE(printed("Writing the drawing failed: No space left on device.")) << g_out;
  EXPECT_NE(g_drawing_modified, 0u);
  EXPECT_EQ(read_all(path_), old_file);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.lck"}));

  // Room enough (the drawing's size and a little): saved.
  set_free_space_answer(static_cast<int64_t>(old_file.size() + 4096));
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_EQ(g_drawing_modified, 0u) << g_out;
  set_free_space_answer(-1);
  EXPECT_EQ(line_texts(reopen(path_)).size(), 201u);
}

// The record-format save command: progress and result lines, a file of the record format that
// loads back with the drawing's lines, the backup on a save over the drawing's own file; a
// device with too little room and another session's lock refuse it with the old file kept.
TEST_F(DrawingSaveTest, RecordFormatSaveCommandWritesChecksRoomAndLocks) {
  addLine(0, 0, 1, 1);
  addLine(1, 1, 2, 0);
  saveAs(path_);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  const std::string record = dir_ + "/old.trd";
  g_lines.assign({"", record});  // an empty answer asks again
  g_out.clear();
  record_format_save_command(174, nullptr);
  for (const char* line : {"Saving the drawing in the record format to ", "Writing the header.", "Writing the entities.",
                           "Writing the layers.", "Writing the linetypes.", "Writing the block definitions.",
                           "in the record format."})
    EXPECT_TRUE(printed(line)) << line << "\n" << g_out;
  EXPECT_STREQ(g_drawing_name, path_.c_str());  // the drawing keeps its own name
  EXPECT_EQ(probe_drawing_file(record.c_str()), kDrawingRecordFormat) << read_all(record).substr(0, 40);
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_record_format_file(record.c_str(), 0, &loaded), 0) << g_out;
  ASSERT_NE(loaded, nullptr);
  opened_.push_back(loaded);
  EXPECT_EQ(line_texts(loaded->databaseImpl()), (std::vector<std::string>{"0,0,0 1,1,0", "1,1,0 2,0,0"}));
  const std::string first = read_all(record);

  struct Case {
    const char* what;
    int64_t room;      // the free space answered, -1 the system's
    int hold_lock;     // another session holds the target's lock
    const char* said;
  };
  const Case cases[] = {
      {"no room for the header", 1000, 0, "There is not enough free space on the disk for the drawing."},
      {"no room for the entities", 1800, 0, "There is not enough free space on the disk for the drawing."},
      {"held by another session", -1, 1,
       " cannot be locked for the save: another session is using it, or it cannot be written. The drawing is not saved "
       "there."},
  };
  addLine(5, 5, 6, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int lock = c.hold_lock ? take_file_lock(record.c_str()) : -1;
    if (c.hold_lock) {
      ASSERT_GE(lock, 0);
    }
    set_free_space_answer(c.room);
    g_lines.assign({record, "Y"});
    g_out.clear();
    record_format_save_command(174, nullptr);
    set_free_space_answer(-1);
    release_file_lock(lock, record.c_str());
    EXPECT_TRUE(printed(c.said)) << g_out;
    EXPECT_FALSE(printed("in the record format.\n")) << g_out;
    EXPECT_EQ(read_all(record), first);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.lck", "old.trd"}));
  }
  // Over the drawing's own file: the previous file becomes the backup.
  const std::string own = read_all(path_);
  g_lines.assign({path_, "Y"});
  g_out.clear();
  record_format_save_command(174, nullptr);
  EXPECT_TRUE(printed("The previous drawing is kept as " + backup_)) << g_out;
  EXPECT_EQ(read_all(backup_), own);
  EXPECT_EQ(probe_drawing_file(path_.c_str()), kDrawingRecordFormat);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The record-format save with what the format cannot hold: an invisible line, a line with its
// own linetype scale, two entities of a class this program cannot build, a text style on an
// outline font, a linetype with a shape in its dashes and an add-on's named object. Each loss is
// named once, the save goes on, and the file reopens with what was kept.
TEST_F(DrawingSaveTest, RecordFormatSaveNamesWhatItCannotKeepAndReopensWithTheRest) {
  addLine(0, 0, 1, 1);
  LineFacade* hidden = new_line(Point3d(1, 0, 0), Point3d(2, 0, 0));
  ASSERT_EQ(hidden->setVisibility(1), StatusOk);
  ASSERT_EQ(append_object_to_space(hidden, 0), 0);
  LineFacade* scaled = new_line(Point3d(2, 0, 0), Point3d(3, 0, 0));
  ASSERT_EQ(scaled->setLinetypeScale(2.5), StatusOk);
  ASSERT_EQ(append_object_to_space(scaled, 0), 0);
  const ClassNameEntry* gear = current()->classRegistry()->defineClass(kNextClassNumber, "GearWheel", "GEARWHEEL",
                                                                       "Gears", 0, 1, 0);
  ASSERT_NE(gear, nullptr);
  for (int i = 0; i < 2; ++i) {
    DbObjectFacade* proxy = make_proxy(gear->number, 1);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(append_object_to_space(static_cast<EntityFacade*>(proxy), 0), 0);
  }

  ObjectId* styles = current_table_id(kTableKindTextStyle);
  CoreTextStyleRecord style;
  style.fixedHeight = 0.0;
  copy_text_bounded(style.name, "Outline", sizeof style.name - 1);
  copy_text_bounded(style.fontName, "serif.ttf", sizeof style.fontName - 1);
  ASSERT_EQ(put_table_record(styles, table_record_count(styles), &style), StatusOk);
  ObjectId* linetypes = current_table_id(kTableKindLinetype);
  CoreLinetypeRecord fence;
  copy_text_bounded(fence.name, "Fence", sizeof fence.name - 1);
  fence.dashCount = 2;
  fence.patternLength = 1.0;
  fence.dashLengths[0] = 0.5;
  fence.dashLengths[1] = -0.5;
  fence.elements[1].shapeNumber = 3;
  fence.elements[1].scale = 0.25;
  ASSERT_EQ(put_table_record(linetypes, table_record_count(linetypes), &fence), StatusOk);
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 1), StatusOk);
  auto* addon = static_cast<DbObjectFacade*>(create_dictionary_facade());
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt("GEAR_DATA", addon, nullptr), StatusOk);
  addon->close();
  root->close();
  mark_drawing_modified(1);

  const std::string record = dir_ + "/old.trd";
  g_lines.assign({record});
  g_out.clear();
  record_format_save_command(174, nullptr);
  const char* const losses[] = {
      "text style OUTLINE, font: \"serif.ttf\" cannot be kept in the record format; it is written as \"plain\".\n",
      "The complex dashes of the linetype FENCE are not kept in the record format.\n",
      "The visibility of 1 entities was reset: the record format has no invisible entities.\n",
      "The linetype scale of 1 entities was reset to 1: the record format has no entity linetype scale.\n",
      "The class GearWheel cannot be written in the record format: 2 of its entities were left out.\n",
      "The named object GEAR_DATA is not kept in the record format.\n",
  };
  for (const char* line : losses) {
    EXPECT_TRUE(printed(line)) << line << "\n" << g_out;
    EXPECT_EQ(g_out.find(line), g_out.rfind(line)) << "said twice: " << line;
  }
  // The standard dictionaries are kept, so they are not named.
  EXPECT_FALSE(printed("The named object GROUPS")) << g_out;
  EXPECT_TRUE(printed("Saved " + record + " in the record format.")) << g_out;

  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_record_format_file(record.c_str(), 0, &loaded), 0) << g_out;
  ASSERT_NE(loaded, nullptr);
  opened_.push_back(loaded);
  DatabaseImpl* db = loaded->databaseImpl();
  EXPECT_EQ(line_texts(db), (std::vector<std::string>{"0,0,0 1,1,0", "1,0,0 2,0,0", "2,0,0 3,0,0"}));
  int entities = 0;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    EXPECT_NE(object->isA(), proxy_entity_class_desc());
    if (object->isA() == g_line_class_desc) {
      ++entities;
      EXPECT_EQ(static_cast<EntityFacade*>(object)->visibility(), 0);
      EXPECT_DOUBLE_EQ(static_cast<EntityFacade*>(object)->linetypeScale(), 1.0);
    }
    object->close();
  }
  EXPECT_EQ(entities, 3);
}

// An entity of a class outside the built-in set is written as the pieces of the graphics its
// record carried: a line and a face on its layer and in its colour, the first with its own handle,
// the next with a new one; one without graphics, or with damaged graphics, is left out. Both are
// named per class, and the file reopens with the pieces.
TEST_F(DrawingSaveTest, RecordFormatSaveWritesEntitiesOfUnknownClassesAsTheirGraphics) {
  const ClassNameEntry* gear = current()->classRegistry()->defineClass(kNextClassNumber, "GearWheel", "GEARWHEEL",
                                                                       "Gears", 0, 1, 0);
  ASSERT_NE(gear, nullptr);
  std::vector<uint8_t> graphics;
  begin_recorded_graphics(&graphics);
  const double a[3] = {1, 2, 0}, b[3] = {4, 6, 0};
  add_recorded_line(&graphics, a, b);
  const double corners[3][3] = {{0, 0, 1}, {2, 0, 1}, {2, 3, 1}};
  add_recorded_face(&graphics, corners, 3);
  end_recorded_graphics(&graphics);
  std::vector<uint8_t> damaged = graphics;
  damaged[4] = 9;  // no kind of piece
  const std::vector<uint8_t>* blocks[] = {&graphics, nullptr, &damaged};
  uint8_t drawn_handle[8] = {};
  for (const std::vector<uint8_t>* block : blocks) {
    DbObjectFacade* proxy = make_proxy(gear->number, 1);
    ASSERT_NE(proxy, nullptr);
    if (block) static_cast<ProxyEntity*>(proxy)->graphics() = *block;
    auto* entity = static_cast<EntityFacade*>(proxy);
    ASSERT_EQ(entity->setColourIndex(3), StatusOk);
    ASSERT_EQ(append_object_to_space(entity, 0), 0);
    Handle64 handle;
    if (block == &graphics) proxy->getHandle(&handle)->toBytes(drawn_handle);
  }
  mark_drawing_modified(1);
  const std::string record = dir_ + "/gears.trd";
  g_lines.assign({record});
  g_out.clear();
  record_format_save_command(174, nullptr);
  for (const char* line : {"The entities of the class GearWheel were written as their graphics: 1 of them.\n",
                           "The class GearWheel cannot be written in the record format: 2 of its entities were left out.\n"})
    EXPECT_TRUE(printed(line)) << line << "\n" << g_out;
  ASSERT_TRUE(printed("Saved " + record + " in the record format.")) << g_out;

  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_record_format_file(record.c_str(), 0, &loaded), 0) << g_out;
  ASSERT_NE(loaded, nullptr);
  opened_.push_back(loaded);
  DatabaseImpl* db = loaded->databaseImpl();
  EXPECT_EQ(line_texts(db), (std::vector<std::string>{"1,2,0 4,6,0"}));
  int faces = 0;
  std::set<std::string> handles;
  bool line_has_handle = false;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    if (object->isA() == g_line_class_desc || object->isA() == g_face3d_class_desc) {
      uint8_t bytes[8];
      Handle64 handle;
      object->getHandle(&handle)->toBytes(bytes);
      handles.insert(std::string(reinterpret_cast<const char*>(bytes), 8));
      EXPECT_EQ(static_cast<EntityFacade*>(object)->colourIndex(), 3);
      if (object->isA() == g_line_class_desc) line_has_handle = std::memcmp(bytes, drawn_handle, 8) == 0;
    }
    if (object->isA() == g_face3d_class_desc) {
      ++faces;
      auto* face = static_cast<Face3dFacade*>(object);
      Point3d p[4];
      for (uint16_t k = 0; k < 4; ++k) ASSERT_EQ(face->vertexAt(k, &p[k]), StatusOk);
      auto text = [](const Point3d& q) { return std::to_string(q.x) + "," + std::to_string(q.y) + "," + std::to_string(q.z); };
      EXPECT_EQ(text(p[0]), text(Point3d(0, 0, 1)));
      EXPECT_EQ(text(p[1]), text(Point3d(2, 0, 1)));
      EXPECT_EQ(text(p[2]), text(Point3d(2, 3, 1)));
      EXPECT_EQ(text(p[3]), text(Point3d(2, 3, 1))) << "three corners repeat the last";
    }
    object->close();
  }
  EXPECT_EQ(faces, 1);
  EXPECT_EQ(handles.size(), 2u) << "the pieces have handles of their own";
  EXPECT_TRUE(line_has_handle) << "the first piece keeps the entity's handle";
}

// The question before a record-format save replaces a file, over the drawing's own file and over
// another: "no" leaves the file as it was, "yes" writes it. A file that is not there is not asked
// about.
TEST_F(DrawingSaveTest, RecordFormatSaveAsksBeforeReplacingAFile) {
  addLine(0, 0, 1, 1);
  saveAs(path_);
  const std::string other = dir_ + "/other.trd";
  g_lines.assign({other});
  g_out.clear();
  record_format_save_command(174, nullptr);
  EXPECT_FALSE(printed("already exists")) << g_out;
  ASSERT_EQ(probe_drawing_file(other.c_str()), kDrawingRecordFormat) << g_out;
  addLine(2, 2, 3, 3);
  for (const std::string& target : {path_, other}) {
    SCOPED_TRACE(target);
    const std::string before = read_all(target);
    const std::string question = "The file " + target + " already exists. Replace it?";
    g_lines.assign({target, "N"});
    g_out.clear();
    record_format_save_command(174, nullptr);
    EXPECT_TRUE(printed(question)) << g_out;
    EXPECT_FALSE(printed("Saving the drawing in the record format")) << g_out;
    EXPECT_EQ(read_all(target), before);

    g_lines.assign({target, "Y"});
    g_out.clear();
    record_format_save_command(174, nullptr);
    EXPECT_TRUE(printed(question)) << g_out;
    EXPECT_TRUE(printed("Saved " + target + " in the record format.")) << g_out;
    EXPECT_EQ(probe_drawing_file(target.c_str()), kDrawingRecordFormat);
    EXPECT_NE(read_all(target), before);
  }
}

// A linked application hears of a record-format save before the file is written, and may make
// its requests then; without a link the save sends nothing.
TEST_F(DrawingSaveTest, RecordFormatSaveNotifiesTheLinkedApplicationFirst) {
  addLine(0, 0, 1, 1);
  const std::string record = dir_ + "/old.trd";
  testing::ScriptedPeer peer;
  bool file_there = true;
  std::string saving_line;
  peer.steps.push_back([&](ExchangeBuffer& b) {
    file_there = path_exists(record.c_str()) != 0;
    saving_line = g_out;
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, 1);  // ends the exchange
  });
  peer.open();
  g_lines.assign({record});
  g_out.clear();
  record_format_save_command(174, nullptr);
  close_exchange_link();
  ASSERT_EQ(peer.received.size(), 1u);
  EXPECT_EQ(testing::ScriptedPeer::code(peer.received[0]), kRecordSaveNotification);
  EXPECT_FALSE(file_there);
  EXPECT_EQ(saving_line.find("Saving the drawing in the record format"), std::string::npos) << saving_line;
  EXPECT_TRUE(printed("Saved " + record + " in the record format.")) << g_out;

  // No link: nothing is sent, the save is the same.
  testing::ScriptedPeer unlinked;
  g_lines.assign({record, "Y"});
  record_format_save_command(174, nullptr);
  EXPECT_TRUE(unlinked.received.empty());
  EXPECT_EQ(peer.received.size(), 1u);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The lines of a record-format save's output that tell of a loss: all but the progress lines.
std::vector<std::string> loss_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind("Writing ", 0) != 0) lines.push_back(line);
  return lines;
}

// The texts of a database's text entities, in handle order.
std::vector<std::string> text_values(DatabaseImpl* db) {
  std::vector<std::string> texts;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    if (object->isA() == g_text_class_desc) {
      const char* kept = static_cast<TextFacade*>(object)->textImpl()->keptText();
      texts.emplace_back(kept ? kept : "");
    }
    object->close();
  }
  return texts;
}

// Calls the action with the dimension style of the name (open for read); false when the
// database has none of that name.
bool with_dimension_style(DatabaseImpl* db, const char* name,
                          const std::function<void(DimensionStyleRecordImpl&)>& action) {
  DbObjectFacade* table = nullptr;
  if (db->dimensionStyleTable(&table, 0) != StatusOk || !table) return false;
  bool found = false;
  TableImpl* impl = table_impl_of(table);
  for (int i = 0; !found && i < impl->count(); ++i) {
    ObjectId id;
    DbObjectFacade* object = nullptr;
    if (impl->getIdAt(i, &id) != StatusOk || open_object(&object, id, 0, 0) != StatusOk || !object) continue;
    auto* style = static_cast<DimensionStyleRecordImpl*>(table_record_impl_of(object));
    if (style && style->storedName() && std::string(style->storedName()) == name) {
      found = true;
      action(*style);
    }
    object->close();
  }
  table->close();
  return found;
}

// The entry names of a dictionary that opened (0) for read; the dictionary is closed.
std::set<std::string> entry_names(Status opened, DbObjectFacade* dictionary) {
  std::set<std::string> names;
  EXPECT_EQ(opened, StatusOk);
  if (opened != StatusOk || !dictionary) return names;
  DictionaryIterator* it = dictionary_impl_of(dictionary)->newIterator(0);
  for (; it && !it->done(); it->next()) names.insert(it->name() ? it->name() : "");
  if (it) delete_runtime_object(it);
  dictionary->close();
  return names;
}
std::set<std::string> root_entry_names(DatabaseFacade* db) {
  DbObjectFacade* root = nullptr;
  const Status opened = db->rootDictionary(&root, 0);
  return entry_names(opened, root);
}
std::set<std::string> group_names(DatabaseFacade* db) {
  DbObjectFacade* groups = nullptr;
  const Status opened = db->groupDictionary(&groups, 0);
  return entry_names(opened, groups);
}
std::set<std::string> multi_line_style_names(DatabaseFacade* db) {
  DbObjectFacade* styles = nullptr;
  const Status opened = db->multiLineStyleDictionary(&styles, 0);
  return entry_names(opened, styles);
}

// One drawing with one thing the record format cannot hold: what is done to a new drawing
// (which holds a line already), the lines the save says, and what the reopened file holds.
struct RecordLossCase {
  const char* what;
  std::function<void()> make;
  std::vector<std::string> said;
  std::function<void(DatabaseFacade*)> check;
};

void PrintTo(const RecordLossCase& c, std::ostream* out) { *out << c.what; }

void add_entity(EntityFacade* entity) {
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(append_object_to_space(entity, 0), 0);
}

// A dimension style of the default settings, changed by the edit.
void add_dimension_style(const char* name, const std::function<void(DimensionSettings&)>& edit) {
  ObjectId* styles = current_table_id(kTableKindDimensionStyle);
  CoreDimStyleRecord style;
  const DimensionVariables defaults;
  dimension_variables_to_settings(defaults, &style.settings);
  copy_text_bounded(style.name, name, sizeof style.name - 1);
  edit(style.settings);
  ASSERT_EQ(put_table_record(styles, table_record_count(styles), &style), StatusOk);
}

void add_to_dictionary(DbObjectFacade* dictionary, const char* name, DbObjectFacade* object) {
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(static_cast<DictionaryFacade*>(dictionary)->setAt(name, object, nullptr), StatusOk);
  object->close();
}

const std::string kLongText(40000, 'x');
// The longest names a table holds (it refuses one byte more): the record's name field keeps them
// whole.
const std::string kLongestLayerName = std::string(kMaxRecordNameLength - 2, 'L') + "_9";
const std::string kLongestStyleName = std::string(kMaxRecordNameLength, 'S');

// The names of a table's records, in table order.
std::vector<std::string> record_names(DatabaseFacade* db, Status (DatabaseFacade::*table_of)(DbObjectFacade**, int)) {
  std::vector<std::string> names;
  DbObjectFacade* table = nullptr;
  if ((db->*table_of)(&table, 0) != StatusOk || !table) return names;
  TableImpl* impl = table_impl_of(table);
  for (int i = 0; i < impl->count(); ++i) {
    ObjectId id;
    DbObjectFacade* record = nullptr;
    if (impl->getIdAt(i, &id) != StatusOk || open_object(&record, id, 0, 0) != StatusOk || !record) continue;
    names.emplace_back(table_record_impl_of(record)->storedName() ? table_record_impl_of(record)->storedName() : "");
    record->close();
  }
  table->close();
  return names;
}

const RecordLossCase kRecordLossCases[] = {
    {"nothing lost", [] {}, {}, [](DatabaseFacade*) {}},
    {"newer dimension settings",
     [] {
       add_dimension_style("METRIC", [](DimensionSettings& s) {
         s.bytes[3] = 2;    // group 283
         s.words[1] = 4;    // group 271
         s.reals[0] = 2.5;  // group 40, which the format keeps
       });
     },
     {"The newer settings of the dimension style METRIC are not kept in the record format: it is written with their "
      "defaults."},
     [](DatabaseFacade* db) {
       const DimensionVariables defaults;
       EXPECT_TRUE(with_dimension_style(db->databaseImpl(), "METRIC", [&](DimensionStyleRecordImpl& style) {
         EXPECT_EQ(style.variables.integer(283), defaults.integer(283));
         EXPECT_EQ(style.variables.integer(271), defaults.integer(271));
         EXPECT_DOUBLE_EQ(style.variables.real(40), 2.5);
       }));
     }},
    {"dimension texts on their own text style",
     [] {
       ObjectId* text_styles = current_table_id(kTableKindTextStyle);
       CoreTextStyleRecord notes;
       ASSERT_TRUE(get_table_record(text_styles, 0, &notes));
       copy_text_bounded(notes.name, "NOTES", sizeof notes.name - 1);
       ASSERT_EQ(put_table_record(text_styles, table_record_count(text_styles), &notes), StatusOk);
       const int16_t index = static_cast<int16_t>(table_record_count(text_styles) - 1);
       add_dimension_style("LABELS", [index](DimensionSettings& s) { s.text_style_index = index; });
     },
     {"The newer settings of the dimension style LABELS are not kept in the record format: it is written with their "
      "defaults."},
     [](DatabaseFacade* db) {
       // The dimension texts are on the first text style again; the style itself is kept.
       DbObjectFacade* text_styles = nullptr;
       ASSERT_EQ(db->textStyleTable(&text_styles, 0), StatusOk);
       ObjectId first, notes;
       EXPECT_EQ(table_impl_of(text_styles)->getIdAt(0, &first), StatusOk);
       EXPECT_EQ(table_impl_of(text_styles)->getIdAt(table_impl_of(text_styles)->count() - 1, &notes), StatusOk);
       text_styles->close();
       DbObjectFacade* kept = nullptr;
       ASSERT_EQ(open_object(&kept, notes, 0, 0), StatusOk);
       EXPECT_STREQ(table_record_impl_of(kept)->storedName(), "NOTES");
       kept->close();
       EXPECT_TRUE(with_dimension_style(db->databaseImpl(), "LABELS", [&](DimensionStyleRecordImpl& style) {
         EXPECT_EQ(style.variables.textStyleId(), first);
       }));
     }},
    {"groups",
     [] {
       DbObjectFacade* groups = nullptr;
       ASSERT_EQ(g_current_database->groupDictionary(&groups, 1), StatusOk);
       add_to_dictionary(groups, "*", static_cast<DbObjectFacade*>(create_group_facade()));
       add_to_dictionary(groups, "*", static_cast<DbObjectFacade*>(create_group_facade()));
       add_to_dictionary(groups, "DOORS", static_cast<DbObjectFacade*>(create_group_facade()));
       groups->close();
     },
     {"Generated names not kept in the record format (unnamed groups and the like): 2.",
      "Named groups not kept in the record format: 1."},
     [](DatabaseFacade* db) { EXPECT_TRUE(group_names(db).empty()); }},
    {"multi-line styles",
     [] {
       DbObjectFacade* styles = nullptr;
       ASSERT_EQ(g_current_database->multiLineStyleDictionary(&styles, 1), StatusOk);
       add_to_dictionary(styles, "RAILS", static_cast<DbObjectFacade*>(create_multi_line_style_facade()));
       styles->close();
     },
     {"Multi-line styles not kept in the record format (the standard one is made again): 1."},
     [](DatabaseFacade* db) { EXPECT_EQ(multi_line_style_names(db), (std::set<std::string>{"DEFAULT"})); }},
    {"top-level dictionary of further entries",
     [] {
       DbObjectFacade* root = nullptr;
       ASSERT_EQ(g_current_database->rootDictionary(&root, 1), StatusOk);
       add_to_dictionary(root, "PIPE_DATA", static_cast<DbObjectFacade*>(create_dictionary_facade()));
       add_to_dictionary(root, "VALVE_DATA", static_cast<DbObjectFacade*>(create_dictionary_facade()));
       root->close();
     },
     {"Entries of the top-level dictionary left out of the record format: 2.",
      "The named object PIPE_DATA is not kept in the record format.",
      "The named object VALVE_DATA is not kept in the record format."},
     [](DatabaseFacade* db) {
       const std::set<std::string> names = root_entry_names(db);
       EXPECT_EQ(names.count("PIPE_DATA"), 0u);
       EXPECT_EQ(names.count("VALVE_DATA"), 0u);
     }},
    {"characters the code page lacks",
     [] {
       add_entity(new_text(Point3d(0, 0, 0), 1.0, "caf\\U+00E9 \\U+2126 \\M+5A0A1"));
       add_entity(new_text(Point3d(0, 2, 0), 1.0, "plain"));
     },
     {"Texts holding characters the drawing's code page does not have: 1; those characters are written as their "
      "character codes."},
     [](DatabaseFacade* db) {
       // The accented letter is in the code page and is written as itself.
       EXPECT_EQ(text_values(db->databaseImpl()), (std::vector<std::string>{"caf\xe9 \\U+2126 \\M+5A0A1", "plain"}));
     }},
    {"characters typed in the local form",
     [] {
       add_entity(new_text(Point3d(0, 0, 0), 1.0, "caf\xc3\xa9 \xe2\x84\xa6"));
       add_entity(new_text(Point3d(0, 2, 0), 1.0, "\xc2\xb1""0.5"));
     },
     {"Texts holding characters the drawing's code page does not have: 1; those characters are written as their "
      "character codes."},
     [](DatabaseFacade* db) {
       // Each becomes the code page's character, or its code when the code page lacks it.
       EXPECT_EQ(text_values(db->databaseImpl()), (std::vector<std::string>{"caf\xe9 \\U+2126", "\xb1""0.5"}));
     }},
    {"the longest table-entry names",
     [] {
       ObjectId* layers = current_table_id(kTableKindLayer);
       CoreLayerRecord layer;
       copy_text_bounded(layer.name, kLongestLayerName.c_str(), sizeof layer.name - 1);
       ASSERT_EQ(put_table_record(layers, table_record_count(layers), &layer), StatusOk);
       ObjectId* text_styles = current_table_id(kTableKindTextStyle);
       CoreTextStyleRecord style;
       ASSERT_TRUE(get_table_record(text_styles, 0, &style));
       copy_text_bounded(style.name, kLongestStyleName.c_str(), sizeof style.name - 1);
       ASSERT_EQ(put_table_record(text_styles, table_record_count(text_styles), &style), StatusOk);
     },
     {},
     [](DatabaseFacade* db) {
       const std::vector<std::string> layers = record_names(db, &DatabaseFacade::layerTable);
       ASSERT_FALSE(layers.empty());
       EXPECT_EQ(layers.back(), kLongestLayerName);
       const std::vector<std::string> styles = record_names(db, &DatabaseFacade::textStyleTable);
       ASSERT_FALSE(styles.empty());
       EXPECT_EQ(styles.back(), kLongestStyleName);
     }},
    {"a text longer than a record holds",
     [] { add_entity(new_text(Point3d(0, 0, 0), 1.0, kLongText.c_str())); },
     {"Texts cut to the 32767 bytes the record format holds: 1."},
     [](DatabaseFacade* db) {
       EXPECT_EQ(text_values(db->databaseImpl()), (std::vector<std::string>{kLongText.substr(0, kMaxEntityTextBytes)}));
     }},
    // The file holds no viewport entity for an entry: every entry but the first, which stands for
    // no viewport, is written as an erased placeholder that follows no viewport, at its index.
    {"viewport entries without viewport entities",
     [] {
       ObjectId* entries = current_table_id(kTableKindViewportEntity);
       ASSERT_NE(entries, nullptr);
       for (int k = 0; k < 3; ++k) {
         CoreViewportEntryRecord entry;
         entry.word = 5;
         // The last one follows the one before it.
         entry.entryIndex = static_cast<int16_t>(k == 2 ? table_record_count(entries) - 1 : 0);
         ASSERT_EQ(put_table_record(entries, table_record_count(entries), &entry), StatusOk);
       }
     },
     {},
     [](DatabaseFacade* db) {
       DbObjectFacade* table = nullptr;
       ASSERT_EQ(db->databaseImpl()->viewportEntryTable(&table, 0), StatusOk);
       const int count = table_impl_of(table)->count();
       EXPECT_GE(count, 3);
       for (int i = 0; i < count; ++i) {
         ObjectId id;
         ASSERT_EQ(table_impl_of(table)->getIdAt(i, &id), StatusOk) << i;
         const IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
         ASSERT_NE(entry, nullptr) << i;
         EXPECT_EQ((entry->flags & kIdErased) != 0, i > 0) << i;
       }
       table->close();
     }},
};

// Texts past a record's bound in one code page: each text and what the file keeps of it, and how
// many were cut.
struct LongTextCase {
  const char* what;
  int code_page;
  std::vector<std::pair<std::string, std::string>> texts;
  int cut;
};
void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.what; }

std::string xs(size_t count) { return std::string(count, 'x'); }

const size_t kBound = kMaxEntityTextBytes;
const LongTextCase kLongTextCases[] = {
    {"one-byte code page",
     30,
     {
         {xs(kBound - 1) + "\xc3\xa9yy", xs(kBound - 1) + "\xe9"},     // a local character, converted, fits
         {xs(kBound - 2) + "\xe2\x84\xa6z", xs(kBound - 2)},           // one the code page lacks: its escape does not
         {xs(kBound - 2) + "\\U+2126z", xs(kBound - 2)},               // an escape over the bound
         {xs(kBound - 1) + "\\U+00E9", xs(kBound - 1) + "\xe9"},       // the escape's letter fits
         {xs(kBound) + "\\U+00E9", xs(kBound)},                        // it does not
         {xs(kBound), xs(kBound)},                                     // exactly the bound
     },
     4},
    {"two-byte code page",
     22,
     {
         {xs(kBound - 1) + "\x82\xa0", xs(kBound - 1)},                // a two-byte character over the bound
         {xs(kBound - 2) + "\x82\xa0", xs(kBound - 2) + "\x82\xa0"},   // one that ends at the bound
     },
     1},
};

class RecordFormatLongTextTest : public DrawingSaveTest, public ::testing::WithParamInterface<LongTextCase> {};

// A text past the record's bound is cut after its last whole character: never inside a character
// escape or a two-byte character of the code page, nor, in a one-byte code page, inside a
// multi-byte sequence of the local form; a text of exactly the bound is kept whole.
TEST_P(RecordFormatLongTextTest, SaveCutsLongTextsAfterTheirLastWholeCharacter) {
  const LongTextCase& c = GetParam();
  g_drawing_code_page = c.code_page;
  g_header_code_page = static_cast<int16_t>(c.code_page);
  for (const auto& text : c.texts) {
    TextFacade* entity = new_text(Point3d(0, 0, 0), 1.0, text.first.c_str());
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(append_object_to_space(entity, 0), 0);
  }
  const std::string record = dir_ + "/old.trd";
  g_out.clear();
  ASSERT_EQ(save_record_format_drawing(record.c_str()), StatusOk) << g_out;
  EXPECT_EQ(loss_lines(g_out), (std::vector<std::string>{"Texts cut to the 32767 bytes the record format holds: " +
                                                         std::to_string(c.cut) + "."}));
  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_record_format_file(record.c_str(), 0, &loaded), 0) << g_out;
  ASSERT_NE(loaded, nullptr);
  opened_.push_back(loaded);
  const std::vector<std::string> texts = text_values(loaded->databaseImpl());
  ASSERT_EQ(texts.size(), c.texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].size(), c.texts[i].second.size()) << i;
    EXPECT_TRUE(texts[i] == c.texts[i].second) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, RecordFormatLongTextTest, ::testing::ValuesIn(kLongTextCases),
                         [](const ::testing::TestParamInfo<LongTextCase>& info) {
                           return info.param.code_page == 30 ? std::string("OneByte") : std::string("TwoByte");
                         });

class RecordFormatLossTest : public DrawingSaveTest, public ::testing::WithParamInterface<RecordLossCase> {};

// Each loss is said once, in its own words and with its count or name; the save goes on, and the
// file reopens with what was kept. A drawing the format holds whole gives no such line.
TEST_P(RecordFormatLossTest, SaveSaysWhatIsLostAndTheFileReopensWithTheRest) {
  const RecordLossCase& c = GetParam();
  // Texts are held in the code page of western European letters, which has no Greek.
  g_drawing_code_page = 30;
  g_header_code_page = 30;
  addLine(0, 0, 1, 1);
  c.make();
  if (HasFatalFailure()) return;
  const std::string record = dir_ + "/old.trd";
  g_out.clear();
  ASSERT_EQ(save_record_format_drawing(record.c_str()), StatusOk) << g_out;
  EXPECT_EQ(loss_lines(g_out), c.said) << g_out;

  DatabaseFacade* loaded = nullptr;
  ASSERT_EQ(load_record_format_file(record.c_str(), 0, &loaded), 0) << g_out;
  ASSERT_NE(loaded, nullptr);
  opened_.push_back(loaded);
  EXPECT_EQ(line_texts(loaded->databaseImpl()), (std::vector<std::string>{"0,0,0 1,1,0"}));
  c.check(loaded);
}

INSTANTIATE_TEST_SUITE_P(Losses, RecordFormatLossTest, ::testing::ValuesIn(kRecordLossCases),
                         [](const ::testing::TestParamInfo<RecordLossCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// When a file was last changed, as the read-only refusal names it.
std::string change_time_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "?";
  struct tm local {};
  const time_t when = status.st_mtime;
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// One target of a record-format save and what stands in its way: the drawing (saved as
// plan.trd, holding its lock) saves either onto old.trd, which exists, or onto its own file.
struct TargetLockCase {
  const char* what;
  int locking;       // the file-locking setting
  int own_file;      // the save goes over the drawing's own file
  int held;          // another session holds the target's lock (for the own file: it took the lock
                     // file's name after the session's lock file was removed)
  int drop_own_lock; // the session let go of its own lock first
  int lock_fault;    // the lock call fails (the lock file cannot be locked)
  int read_only;     // the target cannot be written
  Status status;
  const char* said;  // the refusal's line ("%s" the target), or null when saved
};
void PrintTo(const TargetLockCase& c, std::ostream* out) { *out << c.what; }

const TargetLockCase kTargetLockCases[] = {
    {"another file, no lock on it", 1, 0, 0, 0, 0, 0, StatusOk, nullptr},
    {"another file another session holds", 1, 0, 1, 0, 0, 0, StatusSaveNotWritable,
     "%s cannot be locked for the save: another session is using it, or it cannot be written. The drawing is not "
     "saved there."},
    {"another file whose lock cannot be taken", 1, 0, 0, 0, 1, 0, StatusSaveNotWritable,
     "%s cannot be locked for the save: another session is using it, or it cannot be written. The drawing is not "
     "saved there."},
    {"another file that is read-only, locking on", 1, 0, 0, 0, 0, 1, StatusSaveNotWritable,
     "%s cannot be locked for the save: another session is using it, or it cannot be written. The drawing is not "
     "saved there."},
    {"locking off: another session's lock is not asked", 0, 0, 1, 0, 0, 0, StatusOk, nullptr},
    {"locking off: no lock is taken", 0, 0, 0, 0, 1, 0, StatusOk, nullptr},
    {"locking off: a read-only file", 0, 0, 0, 0, 0, 1, StatusSaveNotWritable,
     "%s cannot be written: the file is read-only (last changed %t). The drawing is not saved there."},
    {"own file, its lock held", 1, 1, 0, 0, 0, 0, StatusOk, nullptr},
    {"own file, its lock let go", 1, 1, 0, 1, 0, 0, StatusSaveNotWritable,
     "%s cannot be locked for the save: another session is using it, or it cannot be written. The drawing is not "
     "saved there."},
    {"own file, its lock file taken by another session", 1, 1, 1, 0, 0, 0, StatusSaveNotWritable,
     "The lock on %s could not be taken again: another session may have it now. The drawing is not saved."},
    {"own file, its lock cannot be taken again", 1, 1, 0, 0, 1, 0, StatusSaveNotWritable,
     "The lock on %s could not be taken again: another session may have it now. The drawing is not saved."},
    {"own file, locking off, its lock let go", 0, 1, 0, 1, 0, 0, StatusOk, nullptr},
};

class RecordFormatTargetLockTest : public DrawingSaveTest, public ::testing::WithParamInterface<TargetLockCase> {};

// The record-format save's target check: with file locking on, another file is locked for the
// save and a lock that cannot be taken refuses it; the drawing's own file is written only while
// the session holds its lock, taken again first. With locking off only writability counts. A
// refusal says why, returns 71 and leaves the target's bytes as they were; a save leaves no lock
// of its own on another file and keeps the session's lock on its own file.
TEST_P(RecordFormatTargetLockTest, TheTargetsLockDecidesTheSave) {
  const TargetLockCase& c = GetParam();
  addLine(0, 0, 1, 1);
  saveAs(path_);
  ASSERT_EQ(g_drawing_modified, 0u) << g_out;
  ASSERT_STREQ(held_drawing_lock(), path_.c_str());
  const std::string other = dir_ + "/old.trd";
  std::ofstream(other) << "the old file";
  const std::string target = c.own_file ? path_ : other;
  const std::string lock_file = (c.own_file ? dir_ + "/plan" : dir_ + "/old") + ".lck";
  const std::string before = read_all(target);
  addLine(2, 2, 3, 3);

  g_file_locking = c.locking;
  if (c.drop_own_lock) release_drawing_lock();
  int elsewhere = -1;
  if (c.held) {
    // For the own file the other session finds the lock file gone and makes its own.
    if (c.own_file) {
      ASSERT_EQ(::unlink(lock_file.c_str()), 0);
    }
    elsewhere = take_file_lock(target.c_str());
    ASSERT_GE(elsewhere, 0);
  }
  if (c.own_file && c.lock_fault) {
    // The lock file is replaced under the session's lock, and the new one cannot be locked.
    ASSERT_EQ(::unlink(lock_file.c_str()), 0);
    std::ofstream(lock_file) << "";
  }
  if (c.read_only) {
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  }
  const std::string changed = change_time_of(target);
  if (c.lock_fault) set_file_call_fault(kFileCallLock, 1, ENOLCK);
  // Root may write any file: the system's answer for a read-only file is stood in for.
  if (c.read_only && ::geteuid() == 0) set_file_call_fault(kFileCallStatus, 2, EACCES);
  g_out.clear();
  const Status status = save_record_format_to(target.c_str(), c.own_file);
  set_file_call_fault(kFileCallAny, 0, 0);
  ::chmod(target.c_str(), 0644);
  release_file_lock(elsewhere, target.c_str());

  EXPECT_EQ(status, c.status) << g_out;
  if (c.said) {
    std::string line = c.said;
    line.replace(line.find("%s"), 2, target);
    if (const size_t at = line.find("%t"); at != std::string::npos) line.replace(at, 2, changed);
    EXPECT_TRUE(printed(line + "\n")) << line << "\n" << g_out;
    EXPECT_FALSE(printed("Saving the drawing in the record format")) << g_out;
    EXPECT_EQ(read_all(target), before);
  } else {
    EXPECT_TRUE(printed("Saved " + target + " in the record format.")) << g_out;
    ASSERT_EQ(probe_drawing_file(target.c_str()), kDrawingRecordFormat);
    DatabaseFacade* loaded = nullptr;
    ASSERT_EQ(load_record_format_file(target.c_str(), 0, &loaded), 0) << g_out;
    opened_.push_back(loaded);
    EXPECT_EQ(line_texts(loaded->databaseImpl()), (std::vector<std::string>{"0,0,0 1,1,0", "2,2,0 3,3,0"}));
  }
  // The drawing keeps its name, and its lock while it held one.
  EXPECT_STREQ(g_drawing_name, path_.c_str());
  if (!c.drop_own_lock && !c.held && !c.lock_fault) {
    EXPECT_STREQ(held_drawing_lock(), path_.c_str());
    EXPECT_EQ(take_file_lock(path_.c_str()), -2);
  }
  // No lock of the save is left on the other file.
  if (!c.own_file) {
    const int free_again = take_file_lock(other.c_str());
    EXPECT_GE(free_again, 0);
    release_file_lock(free_again, other.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RecordFormatTargetLockTest, ::testing::ValuesIn(kTargetLockCases),
                         [](const ::testing::TestParamInfo<TargetLockCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// The session's lock on its own drawing outlasts a save over that file when the lock file was
// removed meanwhile: the save takes it anew, and another session is kept out afterwards.
TEST_F(DrawingSaveTest, RecordFormatSaveOverTheOwnFileTakesALostLockAgain) {
  addLine(0, 0, 1, 1);
  saveAs(path_);
  ASSERT_STREQ(held_drawing_lock(), path_.c_str());
  const std::string lock_file = dir_ + "/plan.lck";
  ASSERT_EQ(::unlink(lock_file.c_str()), 0);
  // Without the name, another session would get a lock of its own.
  g_out.clear();
  EXPECT_EQ(save_record_format_to(path_.c_str(), 1), StatusOk) << g_out;
  EXPECT_TRUE(printed("Saved " + path_ + " in the record format.")) << g_out;
  EXPECT_TRUE(path_exists(lock_file.c_str()));
  EXPECT_STREQ(held_drawing_lock(), path_.c_str());
  EXPECT_EQ(take_file_lock(path_.c_str()), -2);
  EXPECT_EQ(probe_drawing_file(backup_.c_str()), kDrawingObjectMap);
  EXPECT_EQ(probe_drawing_file(path_.c_str()), kDrawingRecordFormat);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The session's lock file removed under it and made and locked by another session: a save over
// the drawing's own file is refused with the file unchanged; once the other lets go, the save
// takes the lock anew and goes through, and keeps the others out again.
TEST_F(DrawingSaveTest, ASaveOverTheOwnFileWhoseLockFileAnotherSessionTookIsRefused) {
  addLine(0, 0, 1, 1);
  saveAs(path_);
  ASSERT_STREQ(held_drawing_lock(), path_.c_str());
  const std::string lock_file = dir_ + "/plan.lck";
  ASSERT_EQ(::unlink(lock_file.c_str()), 0);
  const int elsewhere = take_file_lock(path_.c_str());
  ASSERT_GE(elsewhere, 0);
  addLine(2, 2, 3, 3);
  const std::string before = read_all(path_);
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_TRUE(printed(path_ + " is in use by another session; the drawing is not saved there.")) << g_out;
  EXPECT_EQ(read_all(path_), before);
  EXPECT_NE(g_drawing_modified, 0u);

  release_file_lock(elsewhere, path_.c_str());
  g_out.clear();
  request_drawing_save(kSaveCurrent, 14);
  EXPECT_EQ(g_drawing_modified, 0u) << g_out;
  EXPECT_EQ(line_texts(reopen(path_)).size(), 2u);
  EXPECT_TRUE(path_exists(lock_file.c_str()));
  EXPECT_EQ(take_file_lock(path_.c_str()), -2);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// A symbolic link where the target's lock file would be is never followed: with locking on the
// save is refused and neither the target nor the file the link leads to is touched; with locking
// off no lock is asked for and the save goes through, the link left alone.
TEST_F(DrawingSaveTest, RecordFormatSaveNeverLocksThroughASymbolicLink) {
  addLine(0, 0, 1, 1);
  const std::string target = dir_ + "/old.trd";
  const std::string lead = dir_ + "/elsewhere.txt";
  std::ofstream(target) << "the old file";
  std::ofstream(lead) << "not a lock";
  ASSERT_EQ(::symlink(lead.c_str(), (dir_ + "/old.lck").c_str()), 0);

  g_out.clear();
  EXPECT_EQ(save_record_format_to(target.c_str(), 0), StatusSaveNotWritable);
  EXPECT_TRUE(printed(target + " cannot be locked for the save: another session is using it, or it cannot be written."))
      << g_out;
  EXPECT_EQ(read_all(target), "the old file");
  EXPECT_EQ(read_all(lead), "not a lock");

  g_file_locking = 0;
  g_out.clear();
  EXPECT_EQ(save_record_format_to(target.c_str(), 0), StatusOk) << g_out;
  EXPECT_EQ(probe_drawing_file(target.c_str()), kDrawingRecordFormat);
  EXPECT_EQ(read_all(lead), "not a lock");
  struct stat link {};
  ASSERT_EQ(::lstat((dir_ + "/old.lck").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
}  // namespace tracery

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/undo_command.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "drawing/header_globals.h"
#include "api/dictionary_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/arc_entity.h"
#include "entities/block_reference.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/text_entity.h"
#include "entities/unbounded_line_entity.h"
#include "annotation/font_services.h"
#include "annotation/shape_font_file.h"
#include "files/drawing_files.h"
#include "files/interchange_format.h"
#include "files/interchange_import.h"
#include "files/interchange_object_reader.h"
#include "store/module_memory.h"
#include "files/interchange_tables.h"
#include "model/objects/header_variables.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/group.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "platform/path_services.h"
#include "model/objects/proxy_objects.h"
#include "store/id_list.h"
#include "platform/recorded_graphics.h"
#include "bridge/database_bridge.h"
#include "support/addon_module.h"
#include "support/interchange_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::IxGroup;

std::string g_printed;

class InterchangeImportTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    loadMessages();
    module_start();
    reset_header_globals_state();
    g_printed.clear();
    set_output_sink([](const char* text) { g_printed += text; });
    g_close_counter_setting = 0;
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    // The journal records as in the program, so that a failed import can be taken back.
    set_undo_journal_recording(1);
    g_current_database->databaseImpl()->setUndoRecording(1);
    set_undo_mode(2);
  }
  void TearDown() override {
    close_drawing(1);
    reset_undo_recorder_state();
    reset_undo_journal_state();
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
  void append(EntityFacade* entity) {
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(entity, 0), 0);
  }
  void drawSample() {
    append(new_line(Point3d(1.25, 2.5, 0), Point3d(4, 6.125, 0)));
    append(new_line(Point3d(0, 0, 1), Point3d(3, 4, 5)));
    append(new_circle(Point3d(10, 10, 0), Vector3d(0, 0, 1), 2.75));
    append(new_arc(Point3d(-3, 4, 0), Vector3d(0, 0, 1), 1.5, 0.0, M_PI / 2));
    append(new_text(Point3d(0, -5, 0), 0.5, "Plan ^1\tA"));
    const std::vector<double> bulges{0.5, 0, 0};
    append(new_polyline({Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(5, 5, 0)}, &bulges, 1));
  }
  std::string exportTo(const std::string& name, int precision) {
    const std::string path = tempPath(name);
    EXPECT_EQ(export_interchange_file(path.c_str(), precision, nullptr), StatusOk);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The entities section's groups without handles and owner references (a merge gives new ones).
  static std::vector<std::string> entityGroups(const std::string& text) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
    std::vector<std::string> out;
    bool in_entities = false;
    bool sub_entity = false;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].code == 0 && groups[i].text == "SECTION") in_entities = groups[i + 1].text == "ENTITIES";
      if (groups[i].code == 0) sub_entity = groups[i].text == "POLYLINE_VERTEX" || groups[i].text == "SEQUENCE_END";
      if (!in_entities || groups[i].code == 5 || groups[i].code == 330) continue;
      // The sub-entities of a polyline are on its layer, whether they name it or not.
      if (sub_entity && groups[i].code == 8) continue;
      out.push_back(std::to_string(groups[i].code) + ":" + groups[i].text);
    }
    return out;
  }
  // Imports as the command loop runs a command: between its undo records.
  static int importFile(const std::string& path) {
    begin_command_undo("IMPORT");
    const int result = import_interchange_file(path.c_str());
    end_command_undo();
    return result;
  }
  // A text file holding only an entities section with the given records.
  std::string entitiesFile(const std::string& records) {
    return writeTempFile("in.ixf", "  0\nSECTION\n  2\nENTITIES\n" + records + "  0\nENDSEC\n  0\nEOF\n");
  }
  static std::string value(const std::vector<std::string>& groups, const std::string& type, int code, int nth = 0) {
    bool in = false;
    for (const std::string& g : groups) {
      if (g.rfind("0:", 0) == 0) in = g == "0:" + type;
      else if (in && g.rfind(std::to_string(code) + ":", 0) == 0 && nth-- == 0) return g.substr(g.find(':') + 1);
    }
    return "";
  }
};

// The groups of a drawing whose entities were merged in once more: the entities twice over.
std::vector<std::string> doubled(const std::vector<std::string>& groups) {
  std::vector<std::string> out(groups.begin(), groups.end() - 1);  // without the section end
  out.insert(out.end(), groups.begin() + 2, groups.end());          // without the section start
  return out;
}

TEST_F(InterchangeImportTest, AnExportedDrawingMergesBackWithTheSameEntitiesInBothForms) {
  drawSample();
  std::vector<std::string> expected = entityGroups(exportTo("first.ixf", 6));
  EXPECT_GT(expected.size(), 40u);
  for (int precision : {6, kIxBinary}) {
    exportTo("a.ixf", precision);
    // Only the drawn entities go out again: the earlier merge is in the drawing already.
    const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
    EXPECT_EQ(importFile(tempPath("a.ixf")), 0) << g_printed;
    const std::vector<std::string> after = entityGroups(exportTo("b.ixf", 6));
    const std::vector<std::string> expected_after = doubled(before);
    for (size_t i = 0; i < after.size() && i < expected_after.size(); ++i)
      if (after[i] != expected_after[i]) {
        ADD_FAILURE() << "group " << i << ": " << after[i] << " for " << expected_after[i] << " of " << after.size();
        break;
      }
    EXPECT_EQ(after, expected_after);
  }
}

// A proxy entity merges back as a proxy with the same class numbers, graphics and field bits;
// a proxy record cut short stops the import and leaves the drawing as it was.
TEST_F(InterchangeImportTest, AProxyEntityMergesBackAsTheSameProxy) {
  append(new_line(Point3d(0, 0, 0), Point3d(2, 0, 0)));
  auto* proxy = static_cast<ProxyEntity*>(make_proxy(700, 1));
  ASSERT_NE(proxy, nullptr);
  proxy->data().setFromStreams({0xA5, 0x0F}, 12, {});
  BlockGraphicsRecorder recorder;
  const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
  recorder.line(p, q);
  proxy->graphics() = recorder.take();
  append(proxy);
  ASSERT_EQ(proxy->close(), StatusOk);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    exportTo("a.ixf", precision);
    const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
    ASSERT_EQ(std::stoi(value(before, "PROXY_ENTITY", 91)), 700);
    EXPECT_EQ(importFile(tempPath("a.ixf")), 0) << g_printed;
    EXPECT_EQ(entityGroups(exportTo("b.ixf", 6)), doubled(before));
  }
  const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
  g_printed.clear();
  const std::string cut = entitiesFile("  0\nPROXY_ENTITY\n  8\n0\n100\nProxyEntity\n 90\n498\n 92\n0\n");
  EXPECT_EQ(importFile(cut), -1);
  EXPECT_FALSE(g_printed.empty());
  EXPECT_EQ(entityGroups(exportTo("after.ixf", 6)), before);
}

// Other writers give a circle's centre its z: taken in any order beside x and y, the circle
// lying at the centre given.
TEST_F(InterchangeImportTest, AFlatCentreGivenWithItsZIsTaken) {
  for (const char* centre : {" 10\n5\n 20\n6\n 30\n0\n", " 10\n5\n 30\n0\n 20\n6\n", " 30\n0\n 10\n5\n 20\n6\n"}) {
    SCOPED_TRACE(centre);
    g_printed.clear();
    const std::string path = entitiesFile(std::string("  0\nCIRCLE\n  8\n0\n") + centre + " 40\n2\n");
    ASSERT_EQ(importFile(path), 0) << g_printed;
    const std::vector<std::string> groups = entityGroups(exportTo("after.ixf", 6));
    EXPECT_EQ(std::stod(value(groups, "CIRCLE", 10)), 5.0);
    EXPECT_EQ(std::stod(value(groups, "CIRCLE", 20)), 6.0);
    EXPECT_EQ(std::stod(value(groups, "CIRCLE", 40)), 2.0);
  }
}

TEST_F(InterchangeImportTest, DamagedEntitiesStopTheImportAndLeaveTheDrawingAsItWas) {
  drawSample();
  const std::string before = exportTo("before.ixf", 6);
  struct Case {
    std::string records;
    const char* message;  // a piece of the message printed
  } cases[] = {
      {"  0\nLINE\n  8\n0\n 62\n257\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n", "Colour 257"},
      {"  0\nBLOCK_REFERENCE\n  8\n0\n  2\nNOWHERE\n 10\n0\n 20\n0\n", "NOWHERE"},
      {"  0\nPOLYLINE\n  8\n0\n 66\n1\n  0\nPOLYLINE_VERTEX\n  8\n0\n 10\n0\n 20\n0\n  0\nSEQUENCE_END\n  8\n0\n",
       "fewer than two vertices"},
      {"  0\nLINE\n  8\nNOLAYER\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n", "NOLAYER"},
      {"  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n", "lacks its group 11"},
      {"  0\nLINE\n  8\n0\n 40\n1\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n", "Group 40"},
      {"  0\nLINE\n  8\n0\n -3\nX\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n", "Group -3 does not belong"},
      {"  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 10\n2\n 11\n1\n 21\n1\n", "Group 10 is given twice"},
      {"  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 30\n2\n 11\n1\n 21\n1\n", "Group 30 is given twice"},
      {"  0\nLINE\n  8\n0\n 10\n0\n 11\n1\n 21\n1\n", "point of an entity is incomplete"},
      {"  0\nLINE\n  8\n0\n 10\n0\n 30\n0\n 11\n1\n 21\n1\n", "point of an entity is incomplete"},
      {"  0\nARC\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n 50\n0\n", "lacks its group 51"},
      {"  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 30\n1\n 40\n1\n", "Group 30 is given twice"},
      {"  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n  0\nPOLYLINE_VERTEX\n  8\n0\n 10\n0\n 20\n0\n", "outside a polyline"},
  };
  for (const Case& c : cases) {
    // A good line before the damage is taken back with it.
    const std::string path = entitiesFile("  0\nLINE\n  8\n0\n 10\n7\n 20\n7\n 11\n8\n 21\n8\n" + c.records);
    g_printed.clear();
    EXPECT_EQ(importFile(path), -1) << c.message;
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("line"), std::string::npos) << g_printed;
    const std::vector<std::string> now = entityGroups(exportTo("after.ixf", 6));
    EXPECT_EQ(now, entityGroups(before)) << c.message << " " << now.size() << " " << entityGroups(before).size() << " " << (now.size() > 5 ? now[now.size() - 5] : "");
  }
}

// The binary form of a file holding only an entities section: groups with 2-byte codes, and
// the byte offset of each group as it is added.
struct BinaryEntities {
  std::string bytes{reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize};
  BinaryEntities() { text(0, "SECTION"), text(2, "ENTITIES"); }
  long long code(int c) {
    const long long at = static_cast<long long>(bytes.size());
    bytes.push_back(static_cast<char>(c & 0xff));
    bytes.push_back(static_cast<char>(c >> 8 & 0xff));
    return at;
  }
  long long text(int c, const std::string& t) {
    const long long at = code(c);
    bytes += t;
    bytes.push_back('\0');
    return at;
  }
  long long real(int c, double v) {
    const long long at = code(c);
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);  // the test host is little-endian, as the file is
    bytes.append(b, sizeof b);
    return at;
  }
  long long int16(int c, int16_t v) {
    const long long at = code(c);
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>(v >> 8 & 0xff));
    return at;
  }
  void line(double x) {
    text(0, "LINE"), text(8, "0"), real(10, x), real(20, x), real(11, x + 1), real(21, x + 1);
  }
  std::string end() { return text(0, "ENDSEC"), text(0, "EOF"), bytes; }
};

// A damaged entity of the binary form stops the import with the message and the byte offset
// of the group at fault, wherever it lies in the record; the drawing stays as it was. The same
// records without the damage import.
TEST_F(InterchangeImportTest, DamagedBinaryEntitiesNameTheByteOfTheirGroup) {
  drawSample();
  const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
  struct Case {
    const char* message;
    // Adds a line with the damage, and answers the offset of the group at fault.
    long long (*add)(BinaryEntities*, bool damaged);
  } cases[] = {
      {"Colour 257",
       [](BinaryEntities* f, bool damaged) {
         f->text(0, "LINE"), f->text(8, "0"), f->real(10, 0), f->real(20, 0);
         const long long at = f->int16(62, damaged ? 257 : 256);
         f->real(11, 1), f->real(21, 1);
         return at;
       }},
      {"Group 40",
       [](BinaryEntities* f, bool damaged) {
         f->text(0, "LINE"), f->text(8, "0"), f->real(10, 0), f->real(20, 0), f->real(11, 1);
         const long long at = f->real(damaged ? 40 : 21, 1);
         if (damaged) f->real(21, 1);
         return at;
       }},
      {"NOLAYER",
       [](BinaryEntities* f, bool damaged) {
         f->text(0, "LINE");
         const long long at = f->text(8, damaged ? "NOLAYER" : "0");
         f->real(10, 0), f->real(20, 0), f->real(11, 1), f->real(21, 1);
         return at;
       }},
      {"handle",
       [](BinaryEntities* f, bool damaged) {
         f->text(0, "LINE"), f->text(5, "A1"), f->text(8, "0"), f->real(10, 0), f->real(20, 0), f->real(11, 1);
         const long long at = damaged ? f->text(5, "A2") : f->real(21, 1);
         if (damaged) f->real(21, 1);
         return at;
       }},
      {"lacks its group 11",  // the last record's groups run to the section end without its 11
       [](BinaryEntities* f, bool damaged) {
         f->text(0, "LINE"), f->text(8, "0"), f->real(10, 0), f->real(20, 0);
         if (!damaged) f->real(11, 1), f->real(21, 1);
         return static_cast<long long>(f->bytes.size());  // the section end's group
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (bool damaged : {false, true}) {
      BinaryEntities file;
      // Enough good lines before the damage for it to lie past the reader's first block.
      for (int i = 0; i < 2000; ++i) file.line(i);
      const long long at = c.add(&file, damaged);
      const std::string path = writeTempFile("in.ixb", file.end());
      g_printed.clear();
      if (!damaged) {
        EXPECT_EQ(importFile(path), 0) << g_printed;
        EXPECT_EQ(value(entityGroups(exportTo("merged.ixf", 6)), "LINE", 11, 2002), "1.0") << g_printed;  // its own line
        begin_command_undo("U");
        undo_one_command(0, nullptr);
        end_command_undo();
        continue;
      }
      EXPECT_EQ(importFile(path), -1);
      EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
      EXPECT_NE(g_printed.find("at byte " + std::to_string(at) + " of"), std::string::npos) << at << " " << g_printed;
      EXPECT_EQ(entityGroups(exportTo("after.ixf", 6)), before);
    }
  }
}

// A block reference may name its block any number of times: the last name holds, and a count of
// names past what a field counter holds neither refuses the reference nor loses its name.
TEST_F(InterchangeImportTest, ABlockNameGivenManyTimesKeepsTheReference) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(g_current_database->databaseImpl()->blockTable(&table, 1), StatusOk);
  auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
  ASSERT_EQ(block->impl()->setName("DOOR"), StatusOk);
  ObjectId block_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&block_id, block), StatusOk);
  LineFacade* leaf = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
  ASSERT_EQ(leaf->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(block->impl()->appendEntity(leaf), StatusOk);
  ASSERT_EQ(leaf->close(), StatusOk);
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  long imported = 0;
  for (const int times : {1, 255, 256, 257, 600}) {
    SCOPED_TRACE(times);
    std::string names;
    for (int i = 0; i < times; ++i) names += "  2\nDOOR\n";
    g_printed.clear();
    ASSERT_EQ(importFile(entitiesFile("  0\nBLOCK_REFERENCE\n  8\n0\n" + names + " 10\n7\n 20\n8\n")), 0) << g_printed;
    ++imported;
    // Each reference exported once, naming its block once.
    const std::vector<std::string> after = entityGroups(exportTo("after.ixf", 6));
    EXPECT_EQ(std::count(after.begin(), after.end(), "0:BLOCK_REFERENCE"), imported);
    EXPECT_EQ(std::count(after.begin(), after.end(), "2:DOOR"), imported);
  }
  // A name nothing defines is still refused, however often it comes.
  g_printed.clear();
  EXPECT_EQ(importFile(entitiesFile("  0\nBLOCK_REFERENCE\n  8\n0\n  2\nDOOR\n  2\nNOWHERE\n 10\n0\n 20\n0\n")), -1);
  EXPECT_NE(g_printed.find("NOWHERE"), std::string::npos) << g_printed;
}

// A merge goes in through the bulk appends, with entities for both spaces, as one step that U
// takes back whole.
TEST_F(InterchangeImportTest, AMergeThroughTheBulkAppendsIsOneStepThatUndoTakesBack) {
  append(new_line(Point3d(1.25, 2.5, 0), Point3d(4, 6.125, 0)));
  append(new_circle(Point3d(10, 10, 0), Vector3d(0, 0, 1), 2.75));
  const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
  std::string records;
  for (int i = 0; i < 12; ++i) {
    const std::string x = std::to_string(i);
    records += "  0\nLINE\n  8\n0\n" + std::string(i % 4 == 3 ? " 67\n1\n" : "") + " 10\n" + x + "\n 20\n0\n 11\n" + x +
               "\n 21\n1\n";
  }
  const size_t made_before = bulk_appends_made();
  g_printed.clear();
  EXPECT_EQ(importFile(entitiesFile(records)), 0) << g_printed;
  EXPECT_EQ(bulk_appends_made() - made_before, 12u);
  const std::vector<std::string> merged = entityGroups(exportTo("merged.ixf", 6));
  EXPECT_GT(merged.size(), before.size());
  begin_command_undo("U");
  undo_one_command(0, nullptr);
  end_command_undo();
  EXPECT_EQ(entityGroups(exportTo("undone.ixf", 6)), before);
}

std::vector<std::string> g_import_answers;

int import_answer_line(char* buffer, size_t size) {
  if (g_import_answers.empty()) return -1;
  copy_text_bounded(buffer, g_import_answers.front().c_str(), size - 1);
  g_import_answers.erase(g_import_answers.begin());
  return 0;
}

TEST_F(InterchangeImportTest, TheCommandAuditsACompleteImportWhenTheConfigurationAsksForIt) {
  const std::string good = entitiesFile("  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n");
  const std::string bad = writeTempFile("bad.ixf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n"
                                                   "  0\nENDSEC\n  0\nEOF\n");
  struct Case {
    int16_t options;
    std::string path;
    bool audited;
  } cases[] = {{kAuditAfterImport, good, true}, {0, good, false}, {kAuditAfterImport, bad, false}};
  const int16_t kept = audit_options();
  const LineSource source = set_terminal_line_source(import_answer_line);
  set_answer_source(read_input_line);
  g_stdin_is_script = 0;
  g_display_phase = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    set_audit_options(c.options);
    g_import_answers = {c.path};
    g_printed.clear();
    begin_command_undo("IMPORT");
    interchange_import_command(0, nullptr);
    end_command_undo();
    EXPECT_EQ(g_printed.find("Problems found") != std::string::npos, c.audited) << c.options << g_printed;
    EXPECT_EQ(g_printed.find("lacks its group 11") != std::string::npos, c.path == bad) << g_printed;
  }
  set_terminal_line_source(source);
  set_answer_source(nullptr);
  set_audit_options(kept);
}

TEST_F(InterchangeImportTest, TheFileStructureIsCheckedSectionBySection) {
  // An unknown section, and a file cut in the middle of a group.
  const std::string unknown = writeTempFile("unknown.ixf", "  0\nSECTION\n  2\nPICTURES\n  0\nENDSEC\n  0\nEOF\n");
  EXPECT_EQ(importFile(unknown), -1);
  EXPECT_NE(g_printed.find("PICTURES"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("line 4"), std::string::npos) << g_printed;
  drawSample();
  const std::string whole = exportTo("whole.ixf", 6);
  const std::string half = writeTempFile("half.ixf", whole.substr(0, whole.size() / 2));
  g_printed.clear();
  EXPECT_EQ(importFile(half), -1);
  EXPECT_NE(g_printed.find("line "), std::string::npos) << g_printed;
  EXPECT_EQ(entityGroups(exportTo("after.ixf", 6)), entityGroups(whole));
  // The whole file merges: every entity twice.
  EXPECT_EQ(importFile(tempPath("whole.ixf")), 0) << g_printed;
  EXPECT_EQ(entityGroups(exportTo("twice.ixf", 6)), doubled(entityGroups(whole)));
}

// A text's style comes by its name: the style field keeps it instead of taking its default.
TEST_F(InterchangeImportTest, ATextKeepsTheStyleItsNameGives) {
  ObjectId* text_styles = current_table_id(kTableKindTextStyle);
  CoreTextStyleRecord style;
  ASSERT_TRUE(get_table_record(text_styles, 0, &style));
  std::strcpy(style.name, "NOTES");
  ASSERT_EQ(put_table_record(text_styles, table_record_count(text_styles), &style), StatusOk);
  const std::string text = "  0\nTEXT\n  8\n0\n 10\n1\n 20\n1\n 40\n2\n  1\nA\n";
  ASSERT_EQ(importFile(entitiesFile(text + "  0\nTEXT\n  8\n0\n  7\nNOTES\n 10\n1\n 20\n1\n 40\n2\n  1\nB\n")), 0)
      << g_printed;
  const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
  // The first text takes the first style (written as nothing), the second the one it named.
  EXPECT_EQ(std::count(groups.begin(), groups.end(), "7:NOTES"), 1);
  const auto second = std::find(std::find(groups.begin(), groups.end(), "0:TEXT") + 1, groups.end(), "0:TEXT");
  EXPECT_NE(std::find(second, groups.end(), "7:NOTES"), groups.end());
  // A name no style has is refused.
  g_printed.clear();
  EXPECT_EQ(importFile(entitiesFile("  0\nTEXT\n  8\n0\n  7\nNONE\n 10\n1\n 20\n1\n 40\n2\n  1\nC\n")), -1);
  EXPECT_NE(g_printed.find("NONE"), std::string::npos) << g_printed;
}

TEST_F(InterchangeImportTest, MissingFieldsTakeTheirDefaults) {
  const std::string path = entitiesFile(
      "  0\nLINE\n  8\n0\n 38\n38.0\n 10\n1\n 20\n2\n 11\n3\n 21\n4\n"
      "  0\nFACE_3D\n  8\n0\n 38\n5.0\n 10\n0\n 20\n0\n 11\n1\n 21\n0\n 12\n1\n 22\n1\n 13\n0\n 23\n1\n"
      "  0\nCIRCLE\n  8\n0\n 62\n256\n 10\n1\n 20\n1\n 40\n2\n210\n0\n220\n0\n230\n0\n");
  EXPECT_EQ(importFile(path), 0) << g_printed;
  EXPECT_NE(g_printed.find("no length"), std::string::npos) << g_printed;
  const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
  // Both ends at z 38: the export writes the line flat at elevation 38.
  EXPECT_EQ(value(groups, "LINE", 38), "38.0");
  EXPECT_EQ(value(groups, "LINE", 30), "");
  EXPECT_EQ(value(groups, "FACE_3D", 30), "0.0");
  EXPECT_EQ(value(groups, "CIRCLE", 62), "");  // by layer, written as nothing
  EXPECT_EQ(value(groups, "CIRCLE", 230), "");  // the world Z axis, the default
  EXPECT_EQ(value(groups, "CIRCLE", 40), "2.0");
}

// Entities of one type in a row, giving the same groups or not, each get the defaults their own
// groups leave them: flat points at the elevation given, else at z 0.
TEST_F(InterchangeImportTest, EntitiesOfATypeInARowEachTakeTheirOwnDefaults) {
  struct Case {
    const char* groups;
    const char *elevation, *z1, *z2;  // written back ("" for none)
  } cases[] = {
      {" 10\n1\n 20\n2\n 11\n3\n 21\n4\n", "", "", ""},
      {" 38\n5\n 10\n1\n 20\n2\n 11\n3\n 21\n4\n", "5.0", "", ""},
      {" 10\n1\n 20\n2\n 11\n3\n 21\n4\n", "", "", ""},
      {" 10\n1\n 20\n2\n 30\n7\n 11\n3\n 21\n4\n", "", "7.0", "0.0"},
      {" 38\n5\n 10\n1\n 20\n2\n 11\n3\n 21\n4\n", "5.0", "", ""},
      {" 10\n1\n 20\n2\n 11\n3\n 21\n4\n", "", "", ""},
  };
  std::string records;
  for (const Case& c : cases) records += std::string("  0\nLINE\n  8\n0\n") + c.groups;
  ASSERT_EQ(importFile(entitiesFile(records)), 0) << g_printed;
  // The lines' own groups, in the order they were read.
  std::vector<std::vector<std::string>> lines;
  int in_line = 0;
  for (const std::string& g : entityGroups(exportTo("out.ixf", 6))) {
    if (g.rfind("0:", 0) == 0) {
      in_line = g == "0:LINE";
      if (in_line) lines.emplace_back();
    } else if (in_line) {
      lines.back().push_back(g);
    }
  }
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].groups);
    const auto own = [&](int code) {
      for (const std::string& g : lines[i])
        if (g.rfind(std::to_string(code) + ":", 0) == 0) return g.substr(g.find(':') + 1);
      return std::string();
    };
    EXPECT_EQ(own(38), cases[i].elevation);
    EXPECT_EQ(own(30), cases[i].z1);
    EXPECT_EQ(own(31), cases[i].z2);
    EXPECT_EQ(own(10), "1.0");
    EXPECT_EQ(own(21), "4.0");
  }
}

// An extrusion given is made of unit length (with a warning when it was not); one not given is
// the world Z axis, with no warning.
TEST_F(InterchangeImportTest, ExtrusionsGivenAreMadeOfUnitLength) {
  struct Case {
    const char* extrusion;  // the groups after the circle's radius
    const char* warning;    // a part of the warning printed, empty for none
    const char *x, *y, *z;  // the extrusion's groups written back ("" for the default)
  } cases[] = {
      {"", "", "", "", ""},
      {"210\n0\n220\n0\n230\n1\n", "", "", "", ""},
      {"210\n0\n220\n3\n230\n4\n", "not of unit length", "0.0", "0.6", "0.8"},
      {"210\n0\n220\n0\n230\n2\n", "not of unit length", "", "", ""},
      {"210\n0\n220\n0\n230\n0\n", "no length", "", "", ""},
  };
  int merged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extrusion);
    g_printed.clear();
    const std::string path =
        entitiesFile(std::string("  0\nCIRCLE\n  8\n0\n 10\n1\n 20\n1\n 40\n2\n") + c.extrusion);
    ASSERT_EQ(importFile(path), 0) << g_printed;
    if (*c.warning) EXPECT_NE(g_printed.find(c.warning), std::string::npos) << g_printed;
    else EXPECT_EQ(g_printed.find("extrusion"), std::string::npos) << g_printed;
    // The circle merged last is the last one written.
    const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
    std::vector<std::string> last;
    int circles = 0, in_circle = 0;
    for (const std::string& g : groups) {
      if (g.rfind("0:", 0) == 0) {
        in_circle = g == "0:CIRCLE";
        if (in_circle) ++circles, last.clear();
      } else if (in_circle) {
        last.push_back(g);
      }
    }
    EXPECT_EQ(circles, ++merged);
    const auto own = [&](int code) {
      for (const std::string& g : last)
        if (g.rfind(std::to_string(code) + ":", 0) == 0) return g.substr(g.find(':') + 1);
      return std::string();
    };
    EXPECT_EQ(own(210), c.x);
    EXPECT_EQ(own(220), c.y);
    EXPECT_EQ(own(230), c.z);
    EXPECT_EQ(own(40), "2.0");
  }
}

// Groups of the extended-data codes before a 1001 group are passed over, the fields around
// them kept; the same codes elsewhere change nothing.
TEST_F(InterchangeImportTest, ExtendedCodesBeforeTheExtendedDataArePassedOver) {
  const std::string path = entitiesFile(
      "  0\nLINE\n  8\n0\n 10\n1\n1070\n5\n 20\n2\n1000\nNOTE\n 11\n3\n1040\n9.5\n 21\n4\n"
      "  0\nCIRCLE\n  8\n0\n 10\n1\n 20\n1\n 40\n2\n");
  EXPECT_EQ(importFile(path), 0) << g_printed;
  const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
  EXPECT_EQ(value(groups, "LINE", 20), "2.0");
  EXPECT_EQ(value(groups, "LINE", 11), "3.0");
  EXPECT_EQ(value(groups, "LINE", 21), "4.0");
  EXPECT_EQ(value(groups, "LINE", 1000), "");
  EXPECT_EQ(value(groups, "CIRCLE", 40), "2.0");
}

// The header section's groups: "code:value", the handle seed's value left out (the entities
// of a load take handles of their own).
std::vector<std::string> header_groups(const std::string& text) {
  std::vector<IxGroup> groups;
  std::string error;
  EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
  std::vector<std::string> out;
  bool in_header = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].code == 0 && groups[i].text == "SECTION") in_header = groups[i + 1].text == "HEADER";
    if (!in_header) continue;
    out.push_back(std::to_string(groups[i].code) + ":" + groups[i].text);
    if (groups[i].code == 9 && groups[i].text == "$handleSeed") ++i;
  }
  return out;
}

class InterchangeFullLoadTest : public InterchangeImportTest {
 protected:
  // Closes the drawing and starts a new untouched one.
  void newDrawing() {
    close_drawing(1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    reset_cursor_for_drawing();
    set_undo_journal_recording(1);
    g_current_database->databaseImpl()->setUndoRecording(1);
    ASSERT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
  }
  // A font file of one glyph in the test's directory (a shape file, or a text font with its
  // header glyph), which the font search path then takes before the shipped fonts.
  void writeShapeFile(const std::string& name, int text_font = 0) {
    std::vector<std::pair<int, std::vector<uint8_t>>> glyphs;
    if (text_font) glyphs.push_back({0, {'h', 0, 8, 2, 0, 0}});
    glyphs.push_back({65, {0, 0x01, 0x10, 0x00}});
    const std::vector<uint8_t> bytes = build_ordinary_font(glyphs, kFontVersionTagCurrent, "glyphs");
    writeTempFile(name, std::string(bytes.begin(), bytes.end()));
    set_font_search_path((tempDir() + ";" + testing::source_path("data/support")).c_str());
  }
  static void setHeader(const char* name, const HeaderValue& value) {
    const HeaderVariableDescriptor* row = find_header_variable(name);
    ASSERT_NE(row, nullptr) << name;
    ASSERT_EQ(row->set(*g_current_database->databaseImpl()->headerVariables(), value), StatusOk) << name;
  }
  // A drawing whose settings differ from a new drawing's in one variable of each kind.
  void changeSettings() {
    HeaderValue v;
    v.integer = 3;
    setHeader("unitsSetting1", v);
    v.integer = 1;
    setHeader("drawingAidFlag4", v);
    v.integer = 5;
    setHeader("auxiliaryColour", v);
    v.point[0] = 2.5;
    setHeader("unitsLengthFactor", v);
    v.text = "mm";
    setHeader("unitsName", v);
    v.integer = 2459000;
    v.milliseconds = 43200000;
    setHeader("auxiliaryDateTime", v);
  }
};

// An exported drawing loaded into an untouched one takes its settings and its entities: both
// export alike, in the text and the binary form.
TEST_F(InterchangeFullLoadTest, AnUntouchedDrawingTakesTheFilesSettingsAndEntities) {
  const std::vector<std::string> fresh = header_groups(exportTo("fresh.ixf", 6));
  changeSettings();
  drawSample();
  const std::string first = exportTo("first.ixf", 6);
  ASSERT_NE(header_groups(first), fresh);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    exportTo("a.ixf", precision);
    newDrawing();
    ASSERT_EQ(header_groups(exportTo("empty.ixf", 6)), fresh);
    g_printed.clear();
    EXPECT_EQ(importFile(tempPath("a.ixf")), 0) << g_printed;
    EXPECT_EQ(g_printed.find("merged"), std::string::npos) << g_printed;
    const std::string again = exportTo("b.ixf", 6);
    const std::vector<std::string> want = header_groups(first), got = header_groups(again);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "group " << i;
    EXPECT_EQ(entityGroups(again), entityGroups(first));
  }
  // Into a drawing with work the same file merges: the settings stay, the entities double.
  HeaderValue v;
  v.integer = 2;
  setHeader("unitsSetting1", v);
  const std::string before = exportTo("before.ixf", 6);
  g_printed.clear();
  EXPECT_EQ(importFile(tempPath("first.ixf")), 0) << g_printed;
  EXPECT_NE(g_printed.find("merged"), std::string::npos) << g_printed;
  const std::string merged = exportTo("merged.ixf", 6);
  EXPECT_EQ(header_groups(merged), header_groups(before));
  EXPECT_EQ(entityGroups(merged), doubled(entityGroups(before)));
}

// A drawing with what only the object model files: a layer of its own, a block with its
// reference, a group of two entities, a dictionary of its own in the main dictionary.
void draw_objects(InterchangeImportTest* test) {
  (void)test;
  DatabaseImpl* db = g_current_database->databaseImpl();
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db->getTable(kTableKindLayer, &table, 1), StatusOk);
  auto* layer = static_cast<TableRecordFacade*>(create_layer_record_facade());
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->setName("WALLS"), StatusOk);
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(layer), StatusOk);
  ASSERT_EQ(layer->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(db->blockTable(&table, 1), StatusOk);
  auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
  ASSERT_EQ(block->impl()->setName("DOOR"), StatusOk);
  ObjectId block_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&block_id, block), StatusOk);
  for (const Point3d& end : {Point3d(0.5, 0.75, 0), Point3d(-1, 2, 0)}) {
    LineFacade* leaf = new_line(Point3d(0, 0, 0), end);
    ASSERT_EQ(leaf->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(block->impl()->appendEntity(leaf), StatusOk);
    ASSERT_EQ(leaf->close(), StatusOk);
  }
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  auto* door = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(door->setBlockRecord(block_id), StatusOk);
  ASSERT_EQ(door->setPosition(Point3d(7, 8, 0)), StatusOk);
  ASSERT_EQ(append_object_to_space(door, 0), 0);
  // The group holds the first two entities of model space.
  std::vector<ObjectId> members;
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(open_object(&space, g_model_space_block_id, 0, 0), StatusOk);
  EntityList* list = list_owner_of(space)->ownedEntityList();
  members.push_back(list->first());
  ObjectId second;
  ASSERT_EQ(entity_next_link(&second, members[0], 1), StatusOk);
  members.push_back(second);
  ASSERT_EQ(space->close(), StatusOk);
  DbObjectFacade* groups = nullptr;
  ASSERT_EQ(g_current_database->groupDictionary(&groups, 1), StatusOk);
  auto* group = static_cast<GroupFacade*>(create_group_facade());
  ASSERT_EQ(static_cast<DictionaryFacade*>(groups)->setAt("FRAME", group, nullptr), StatusOk);
  ASSERT_EQ(group->setDescription("window frame"), StatusOk);
  for (const ObjectId& id : members) ASSERT_EQ(group->append(id), StatusOk);
  ASSERT_EQ(group->close(), StatusOk);
  ASSERT_EQ(groups->close(), StatusOk);
  // An entity only the object model files, with points (each coordinate a group of its own).
  auto* xline = static_cast<UnboundedLineTwinFacade*>(create_unbounded_line_twin_facade());
  ASSERT_NE(xline, nullptr);
  ASSERT_EQ(xline->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(xline->setBasePoint(Point3d(5, 5.5, 1.25)), StatusOk);
  xline->setDirection(Vector3d(0, 2, 0));
  ASSERT_EQ(append_object_to_space(xline, 0), 0);
  // An entity of a class this program does not have, kept as a proxy.
  auto* proxy = static_cast<ProxyEntity*>(make_proxy(700, 1));
  ASSERT_NE(proxy, nullptr);
  proxy->data().setFromStreams({0xA5, 0x0F}, 12, {});
  ASSERT_EQ(proxy->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(append_object_to_space(proxy, 0), 0);
  ASSERT_EQ(proxy->close(), StatusOk);
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 1), StatusOk);
  DbObjectFacade* own = static_cast<DbObjectFacade*>(create_dictionary_facade());
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt("PIPE_DATA", own, nullptr), StatusOk);
  ASSERT_EQ(own->close(), StatusOk);
  ASSERT_EQ(root->close(), StatusOk);
}

// Exported, loaded into a new drawing and exported again, the drawing gives the same bytes in
// either form: its settings, tables, block records, blocks, entities and objects all came back
// under their handles.
TEST_F(InterchangeFullLoadTest, ALoadedFileExportsAgainByteForByte) {
  changeSettings();
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  const std::string text = exportTo("a.ixf", 6);
  const std::string binary = exportTo("a.ixb", kIxBinary);
  for (const char* name : {"GROUP", "DICTIONARY", "PIPE_DATA", "WALLS", "DOOR", "PROXY_ENTITY", "UNBOUNDED_LINE_TWIN"})
    EXPECT_NE(text.find(std::string("\n") + name + "\n"), std::string::npos) << name;
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    newDrawing();
    g_printed.clear();
    const std::string file = precision == kIxBinary ? "a.ixb" : "a.ixf";
    EXPECT_EQ(importFile(tempPath(file)), 0) << g_printed;
    EXPECT_EQ(g_printed.find("merged"), std::string::npos) << g_printed;
    const std::string again = exportTo("b.ixf", precision);
    const std::string& want = precision == kIxBinary ? binary : text;
    EXPECT_EQ(again.size(), want.size());
    // The first line that differs, for the report.
    size_t at = 0;
    while (at < again.size() && at < want.size() && again[at] == want[at]) ++at;
    EXPECT_TRUE(again == want) << "differs at byte " << at << ": "
                               << want.substr(at > 80 ? at - 80 : 0, 200) << "\n----\n"
                               << again.substr(at > 80 ? at - 80 : 0, 200);
  }
}

std::vector<std::string> record_groups(const std::string& text, const std::string& type);

// Registers an application in the current drawing's application-name table.
void register_application(const char* name) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(g_current_database->databaseImpl()->getTable(kTableKindAppName, &table, 1), StatusOk);
  auto* record = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->setName(name), StatusOk);
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(record), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
}

TypedValue* text_node(int16_t code, const char* text) {
  TypedValue* node = app_list_node_new(code);
  const size_t size = std::strlen(text) + 1;
  node->value.text = static_cast<char*>(string_heap_alloc(size));
  std::memcpy(node->value.text, text, size);
  return node;
}

// Gives the open object extended data of SURVEY (a text and a number) and of PIPING (a real and
// a point).
void give_two_applications(DbObjectFacade* object, const char* note) {
  TypedValue* items = text_node(1001, "SURVEY");
  TypedValue* last = items;
  last = last->next = text_node(1000, note);
  last = last->next = app_list_node_new(1070);
  last->value.int16 = 12;
  last = last->next = text_node(1001, "PIPING");
  last = last->next = app_list_node_new(1040);
  last->value.real = 0.375;
  last = last->next = app_list_node_new(1010);
  last->value.point[0] = 1.5;
  last->value.point[1] = -2.25;
  last->value.point[2] = 4;
  const Status status = object->setExtendedData(items);
  app_list_free(items);
  ASSERT_EQ(status, StatusOk);
}

// The groups of a record of the type whose group 2 (or, for a dictionary, whose entry name in
// the main dictionary) is the name: "code:value" up to the next record.
std::vector<std::string> named_record(const std::string& text, const std::string& type, const std::string& name) {
  std::vector<IxGroup> groups;
  std::string error;
  EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].code != 0 || groups[i].text != type) continue;
    std::vector<std::string> out{"0:" + type};
    bool named = false;
    for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j) {
      if (groups[j].code == 2 && groups[j].text == name) named = true;
      out.push_back(std::to_string(groups[j].code) + ":" + groups[j].text);
    }
    if (named) return out;
  }
  return {};
}

// The groups from the first application name on.
std::vector<std::string> extended_groups(const std::vector<std::string>& record) {
  for (size_t i = 0; i < record.size(); ++i)
    if (record[i].rfind("1001:", 0) == 0) return std::vector<std::string>(record.begin() + static_cast<long>(i), record.end());
  return {};
}

// A layer, a dictionary, a group and the layer table with the extended data of two applications
// write it after their own groups, and a load into a new drawing keeps it: the drawing exports
// again byte for byte in either form, though the layers come before the application names.
// Gives the layer table, the layer WALLS, the dictionary PIPE_DATA and the group FRAME that
// draw_objects made the extended data of SURVEY and PIPING.
void draw_extended_data() {
  register_application("SURVEY");
  register_application("PIPING");
  if (::testing::Test::HasFatalFailure()) return;
  DatabaseImpl* db = g_current_database->databaseImpl();
  DbObjectFacade* layers = nullptr;
  ASSERT_EQ(db->getTable(kTableKindLayer, &layers, 1), StatusOk);
  ObjectId walls_id;
  ASSERT_EQ(static_cast<TableFacade*>(layers)->getIdByName("WALLS", &walls_id, 0), StatusOk);
  give_two_applications(layers, "all layers");
  ASSERT_EQ(layers->close(), StatusOk);
  DbObjectFacade* walls = nullptr;
  ASSERT_EQ(open_object(&walls, walls_id, 1, 0), StatusOk);
  give_two_applications(walls, "north wall");
  ASSERT_EQ(walls->close(), StatusOk);
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 0), StatusOk);
  ObjectId pipe_id;
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->getIdAt("PIPE_DATA", &pipe_id), StatusOk);
  ASSERT_EQ(root->close(), StatusOk);
  DbObjectFacade* pipe = nullptr;
  ASSERT_EQ(open_object(&pipe, pipe_id, 1, 0), StatusOk);
  give_two_applications(pipe, "pipe data");
  ASSERT_EQ(pipe->close(), StatusOk);
  DbObjectFacade* groups = nullptr;
  ASSERT_EQ(g_current_database->groupDictionary(&groups, 0), StatusOk);
  ObjectId frame_id;
  ASSERT_EQ(static_cast<DictionaryFacade*>(groups)->getIdAt("FRAME", &frame_id), StatusOk);
  ASSERT_EQ(groups->close(), StatusOk);
  DbObjectFacade* frame = nullptr;
  ASSERT_EQ(open_object(&frame, frame_id, 1, 0), StatusOk);
  give_two_applications(frame, "frame");
  ASSERT_EQ(frame->close(), StatusOk);
}

TEST_F(InterchangeFullLoadTest, ExtendedDataOfRecordsTablesAndDictionariesSurvivesALoad) {
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  draw_extended_data();
  if (HasFatalFailure()) return;

  const std::string text = exportTo("x.ixf", 6);
  const std::string binary = exportTo("x.ixb", kIxBinary);
  const std::vector<std::string> want_walls{"1001:SURVEY", "1000:north wall", "1070:    12", "1001:PIPING",
                                            "1040:0.375", "1010:1.5", "1020:-2.25", "1030:4.0"};
  const std::vector<std::string> record = named_record(text, "LAYER_RECORD", "WALLS");
  ASSERT_FALSE(record.empty()) << text;
  // Last in the record, after the layer's own groups.
  EXPECT_EQ(extended_groups(record), want_walls);
  EXPECT_LT(std::find(record.begin(), record.end(), "100:LayerRecord"), std::find(record.begin(), record.end(), "1001:SURVEY"));
  EXPECT_EQ(extended_groups(named_record(text, "TABLE", "LAYERS")).size(), want_walls.size());
  for (const char* note : {"1000:pipe data", "1000:frame"})
    EXPECT_NE(text.find(std::string("1000\n") + (note + 5) + "\n"), std::string::npos) << note;
  // The layer 0 has none: its record is as it was.
  EXPECT_TRUE(extended_groups(named_record(text, "LAYER_RECORD", "0")).empty());

  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    newDrawing();
    g_printed.clear();
    EXPECT_EQ(importFile(tempPath(precision == kIxBinary ? "x.ixb" : "x.ixf")), 0) << g_printed;
    const std::string again = exportTo("y.ixf", precision);
    const std::string& want = precision == kIxBinary ? binary : text;
    size_t at = 0;
    while (at < again.size() && at < want.size() && again[at] == want[at]) ++at;
    EXPECT_TRUE(again == want) << "differs at byte " << at << ": " << want.substr(at > 80 ? at - 80 : 0, 200)
                               << "\n----\n" << again.substr(at > 80 ? at - 80 : 0, 200);
    // The loaded layer holds the data itself, each application's apart.
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(g_current_database->databaseImpl()->getTable(kTableKindLayer, &table, 0), StatusOk);
    ObjectId loaded;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getIdByName("WALLS", &loaded, 0), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    DbObjectFacade* layer = nullptr;
    ASSERT_EQ(open_object(&layer, loaded, 0, 0), StatusOk);
    TypedValue* piping = layer->extendedDataFor("PIPING");
    ASSERT_EQ(layer->close(), StatusOk);
    ASSERT_NE(piping, nullptr);
    EXPECT_EQ(piping->code, 1001);
    ASSERT_NE(piping->next, nullptr);
    EXPECT_EQ(piping->next->code, 1040);
    EXPECT_DOUBLE_EQ(piping->next->value.real, 0.375);
    app_list_free(piping);
  }
}

// An entity only the object model files keeps its extended data through a load.
TEST_F(InterchangeFullLoadTest, AnObjectOnlyEntityKeepsItsExtendedDataThroughALoad) {
  register_application("SURVEY");
  register_application("PIPING");
  if (HasFatalFailure()) return;
  auto* xline = static_cast<UnboundedLineTwinFacade*>(create_unbounded_line_twin_facade());
  ASSERT_NE(xline, nullptr);
  ASSERT_EQ(xline->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(xline->setBasePoint(Point3d(5, 5.5, 1.25)), StatusOk);
  xline->setDirection(Vector3d(0, 2, 0));
  give_two_applications(xline, "guide");
  if (HasFatalFailure()) return;
  ASSERT_EQ(append_object_to_space(xline, 0), 0);
  const std::string text = exportTo("x.ixf", 6);
  EXPECT_EQ(extended_groups(record_groups(text, "UNBOUNDED_LINE_TWIN")).size(), 8u) << text;
  newDrawing();
  EXPECT_EQ(importFile(tempPath("x.ixf")), 0) << g_printed;
  const std::string again = exportTo("y.ixf", 6);
  EXPECT_TRUE(again == text);
}

// A record's extended data that names an application the file does not register, or that
// holds a damaged item, fails the load with its message, and the untouched drawing stays as it
// was.
TEST_F(InterchangeFullLoadTest, DamagedExtendedDataOfARecordFailsTheLoadAndLeavesTheDrawingUntouched) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  draw_extended_data();
  if (HasFatalFailure()) return;
  const std::string whole = exportTo("whole.ixf", 6);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      // The application table registers another name: the layers' data names SURVEY still.
      {replaced("AppNameRecord\n  2\nSURVEY\n", "AppNameRecord\n  2\nSURVEX\n"), "SURVEY"},
      // A layer item naming no layer of the drawing.
      {replaced("1000\nnorth wall\n", "1003\nNOLAYER\n"), "1003"},
      // A closing brace nothing opened, a brace left open (PIPING then stands inside it), and a
      // brace closed only after the next application's name.
      {replaced("1000\nnorth wall\n", "1002\n}\n"), "braces do not match: }"},
      {replaced("1000\nnorth wall\n", "1002\n{\n"), "braces do not match: PIPING"},
      {replaced("1040\n0.375\n1010\n1.5\n1020\n-2.25\n1030\n4.0\n  0\n",
                "1002\n{\n1040\n0.375\n1010\n1.5\n1020\n-2.25\n1030\n4.0\n  0\n"),
       "braces do not match: {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    newDrawing();
    const std::string path = writeTempFile("bad.ixf", c.text);
    g_printed.clear();
    EXPECT_EQ(importFile(path), -1);
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("could not be loaded"), std::string::npos) << g_printed;
    EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
    EXPECT_TRUE(exportTo("now.ixf", 6) == fresh);
  }
  // The sound file loads, and so does one whose braces nest.
  newDrawing();
  EXPECT_EQ(importFile(writeTempFile("good.ixf", whole)), 0) << g_printed;
  EXPECT_TRUE(exportTo("again.ixf", 6) == whole);
  const std::string nested = replaced("1000\nnorth wall\n", "1002\n{\n1002\n{\n1000\nnorth wall\n1002\n}\n1002\n}\n");
  newDrawing();
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("nested.ixf", nested)), 0) << g_printed;
  EXPECT_TRUE(exportTo("nested_again.ixf", 6) == nested);
}

// The groups of the records of one type, without handles and owner references.
std::vector<std::string> record_groups(const std::string& text, const std::string& type) {
  std::vector<IxGroup> groups;
  std::string error;
  EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
  std::vector<std::string> out;
  bool in = false;
  for (const IxGroup& g : groups) {
    if (g.code == 0) in = g.text == type;
    if (in && g.code != 5 && g.code != 330) out.push_back(std::to_string(g.code) + ":" + g.text);
  }
  return out;
}

// A drawing built only through the facades, whose database made its own active viewport
// configuration (no display filled its view), exports the default view of the drawing limits,
// with a positive height and aspect ratio, which the import takes: loaded into a new drawing,
// its configuration and its line export again as they were.
TEST_F(InterchangeFullLoadTest, ADrawingBuiltThroughTheFacadesLoadsBackFromItsExport) {
  close_drawing(1);
  DatabaseFacade* built = new_database_facade();
  ASSERT_NE(built, nullptr);
  auto* line = static_cast<LineFacade*>(create_line_facade());
  ASSERT_EQ(line->setDatabaseDefaults(built), StatusOk);
  ASSERT_EQ(line->setStartPoint(Point3d(1, 1, 0)), StatusOk);
  ASSERT_EQ(line->setEndPoint(Point3d(9, 1, 0)), StatusOk);
  ObjectId line_id;
  ASSERT_EQ(testing::append_to_model_space(built, line, &line_id), StatusOk);
  ASSERT_EQ(line->close(), StatusOk);
  // As the program takes a drawing it opened.
  make_database_current(built->databaseImpl(), 1);
  const std::string text = exportTo("built.ixf", 6);
  const std::vector<std::string> configuration = record_groups(text, "VIEWPORT_CONFIG_RECORD");
  ASSERT_FALSE(configuration.empty());
  for (const std::string& group : configuration) {
    if (group.rfind("40:", 0) == 0 || group.rfind("41:", 0) == 0) {
      EXPECT_GT(std::stod(group.substr(3)), 0.0) << group;
    }
  }
  ASSERT_FALSE(record_groups(text, "LINE").empty());

  newDrawing();
  g_printed.clear();
  EXPECT_EQ(importFile(tempPath("built.ixf")), 0) << g_printed;
  EXPECT_EQ(g_printed.find("merged"), std::string::npos) << g_printed;
  const std::string again = exportTo("again.ixf", 6);
  EXPECT_EQ(record_groups(again, "VIEWPORT_CONFIG_RECORD"), configuration);
  EXPECT_EQ(entityGroups(again), entityGroups(text));
}

// An add-on module's objects that the program lacks the class of, kept as proxies: the widget's
// field bits (a number and a flag) and its references (a strong one to the module's second
// widget, a weak one to a line, an owning one to a note of its own) come back from a load under
// their handles, and the drawing exports again byte for byte.
TEST_F(InterchangeFullLoadTest, AProxyObjectLoadsBackWithItsFieldBitsAndReferences) {
  LineFacade* line = new_line(Point3d(1, 1, 0), Point3d(9, 1, 0));
  append(line);
  if (HasFatalFailure()) return;
  ObjectId ids[4];  // the widget, the second widget, the line, the widget's note
  line->objectId(&ids[2]);
  ASSERT_EQ(line->close(), StatusOk);
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 1), StatusOk);
  auto* widgets = static_cast<DictionaryFacade*>(create_dictionary_facade());
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt("ADDON_WIDGETS", widgets, nullptr), StatusOk);
  ASSERT_EQ(root->close(), StatusOk);
  auto* widget = static_cast<ProxyObject*>(make_proxy(501, 0));
  auto* other = static_cast<ProxyObject*>(make_proxy(501, 0));
  auto* note = static_cast<ProxyObject*>(make_proxy(502, 0));
  ASSERT_TRUE(widget && other && note);
  ASSERT_EQ(widgets->setAt("SECOND", other, &ids[1]), StatusOk);
  ASSERT_EQ(widgets->setAt("FIRST", widget, &ids[0]), StatusOk);
  ASSERT_EQ(g_current_database->databaseImpl()->addObject(&ids[3], note), StatusOk);
  ASSERT_EQ(note->setOwnerId(ids[0]), StatusOk);
  other->data().setFromStreams({0xFB, 0xFF, 0xFF, 0xFF, 0x00}, 33, {{kReferenceWeak, ids[2]}});
  note->data().setFromStreams({0x07}, 3, {});
  // 31337 as 32 bits, then a one-bit flag.
  const std::vector<uint8_t> bits{0x69, 0x7A, 0x00, 0x00, 0x80};
  widget->data().setFromStreams(
      bits, 33, {{kReferenceStrong, ids[1]}, {kReferenceWeak, ids[2]}, {kReferenceOwningStrong, ids[3]}});
  for (DbObjectFacade* object : {static_cast<DbObjectFacade*>(widget), static_cast<DbObjectFacade*>(other),
                                 static_cast<DbObjectFacade*>(note), static_cast<DbObjectFacade*>(widgets)})
    ASSERT_EQ(object->close(), StatusOk);
  Handle64 handles[4];
  for (int i = 0; i < 4; ++i) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, ids[i], 0, 0), StatusOk);
    object->getHandle(&handles[i]);
    ASSERT_EQ(object->close(), StatusOk);
  }
  const std::string text = exportTo("proxy.ixf", 6);
  const std::string binary = exportTo("proxy.ixb", kIxBinary);
  ASSERT_NE(text.find("\nPROXY_OBJECT\n"), std::string::npos);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    newDrawing();
    g_printed.clear();
    EXPECT_EQ(importFile(tempPath(precision == kIxBinary ? "proxy.ixb" : "proxy.ixf")), 0) << g_printed;
    DatabaseFacade* db = g_current_database;
    ObjectId back[4];
    for (int i = 0; i < 4; ++i) ASSERT_EQ(db->idFromHandle(&back[i], 0, handles[i], 0), StatusOk) << i;
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, back[0], 0, 0), StatusOk);
    ProxyData* data = proxy_data_of(object);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->missingClassNumber(), 501);
    EXPECT_EQ(data->fieldBitCount(), 33);
    EXPECT_EQ(data->fieldBytes(), bits);
    ASSERT_EQ(data->references().size(), 3u);
    const uint8_t kinds[3] = {kReferenceStrong, kReferenceWeak, kReferenceOwningStrong};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(data->references()[i].kind, kinds[i]) << i;
      EXPECT_TRUE(data->references()[i].id == back[i + 1]) << i;
    }
    ASSERT_EQ(object->close(), StatusOk);
    // Each object a reference names is there, the note owned by the widget.
    for (int i : {1, 3}) {
      ASSERT_EQ(open_object(&object, back[i], 0, 0), StatusOk) << i;
      ASSERT_NE(proxy_data_of(object), nullptr) << i;
      ObjectId owner;
      if (i == 3) {
        EXPECT_TRUE(*object->ownerId(&owner) == back[0]);
      }
      ASSERT_EQ(object->close(), StatusOk);
    }
    const std::string again = exportTo("again.ixf", precision);
    const std::string& want = precision == kIxBinary ? binary : text;
    size_t at = 0;
    while (at < again.size() && at < want.size() && again[at] == want[at]) ++at;
    EXPECT_TRUE(again == want) << "differs at byte " << at << ": " << want.substr(at > 80 ? at - 80 : 0, 200)
                               << "\n----\n" << again.substr(at > 80 ? at - 80 : 0, 200);
  }
}

// The file without the block definition of the name (its begin marker to its end marker).
std::string without_block(const std::string& text, const std::string& name) {
  const size_t name_at = text.find("BlockBegin\n  2\n" + name + "\n");
  if (name_at == std::string::npos) return text;
  const size_t begin = text.rfind("  0\nBLOCK_BEGIN\n", name_at);
  const size_t end_marker = text.find("  0\nBLOCK_END\n", name_at);
  const size_t next = text.find("  0\n", end_marker + 4);
  if (begin == std::string::npos || end_marker == std::string::npos || next == std::string::npos) return text;
  return text.substr(0, begin) + text.substr(next);
}

// Damage in the object model's sections fails the load with the record and the line, and the
// untouched drawing stays as it was, byte for byte in its export, ready for another load.
TEST_F(InterchangeFullLoadTest, DamagedObjectRecordsFailTheLoadAndLeaveTheDrawingUntouched) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  const std::string whole = exportTo("whole.ixf", 6);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const size_t objects = whole.find("OBJECTS");
  ASSERT_NE(objects, std::string::npos);
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {whole.substr(0, objects + (whole.size() - objects) / 2), "line "},
      {replaced("BlockBegin\n  2\nDOOR\n", "BlockBegin\n  2\nNOSUCH\n"), "NOSUCH"},
      {replaced("\n  2\nWALLS\n", "\n  2\nWA<LLS\n"), "cannot be read"},
      {replaced("\n  0\nBLOCK_END\n", "\n  0\nSEQUENCE_END\n"), "line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    newDrawing();
    const std::string path = writeTempFile("bad.ixf", c.text);
    g_printed.clear();
    EXPECT_EQ(importFile(path), -1);
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("could not be loaded"), std::string::npos) << g_printed;
    EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
    const std::string now = exportTo("now.ixf", 6);
    size_t at = 0;
    while (at < now.size() && at < fresh.size() && now[at] == fresh[at]) ++at;
    EXPECT_TRUE(now == fresh) << "differs at byte " << at << ": " << fresh.substr(at > 80 ? at - 80 : 0, 200)
                              << "\n----\n" << now.substr(at > 80 ? at - 80 : 0, 200);
  }
  // The sound file still loads into the drawing the failures left, with all it holds (the
  // handles the failed loads gave out may be drawn anew).
  const std::string path = writeTempFile("good.ixf", whole);
  EXPECT_EQ(importFile(path), 0) << g_printed;
  const std::string again = exportTo("again.ixf", 6);
  EXPECT_EQ(entityGroups(again), entityGroups(whole));
  for (const char* name : {"GROUP", "PIPE_DATA", "WALLS", "DOOR", "window frame"})
    EXPECT_NE(again.find(std::string("\n") + name + "\n"), std::string::npos) << name;
}

// A block record whose definition the blocks section lacks fails the load with its name, and the
// untouched drawing stays as it was.
TEST_F(InterchangeFullLoadTest, ABlockRecordWithoutItsDefinitionFailsTheLoad) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  const std::string whole = exportTo("whole.ixf", 6);
  const std::string text = without_block(whole, "DOOR");
  ASSERT_NE(text, whole);
  newDrawing();
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("bad.ixf", text)), -1);
  EXPECT_NE(g_printed.find("Block \"DOOR\" is used but not defined"), std::string::npos) << g_printed;
  EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
  EXPECT_TRUE(exportTo("now.ixf", 6) == fresh);
}

// A record whose handle names an object of another class of the drawing does not read into it:
// it is made anew under a handle of its own, and the object of the handle stays what it was.
TEST_F(InterchangeFullLoadTest, AHandleOfAnObjectOfAnotherClassMakesTheRecordAnew) {
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  std::string text = exportTo("whole.ixf", 6);
  auto after = [&](const std::string& key) {
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << key;
    const size_t start = at + key.size();
    return at == std::string::npos ? std::string() : text.substr(start, text.find('\n', start) - start);
  };
  const std::string table = after("  0\nTABLE\n  2\nLAYERS\n  5\n");
  const std::string pipes = after("  3\nPIPE_DATA\n350\n");
  const std::string record = "  0\nDICTIONARY\n  5\n" + pipes + "\n";
  const size_t at = text.find(record);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, record.size(), "  0\nDICTIONARY\n  5\n" + table + "\n");
  newDrawing();
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("hostile.ixf", text)), 0) << g_printed;
  DbObjectFacade* layers = nullptr;
  ASSERT_EQ(g_current_database->databaseImpl()->getTable(kTableKindLayer, &layers, 0), StatusOk);
  EXPECT_NE(dynamic_cast<TableFacade*>(layers), nullptr);
  ObjectId walls;
  EXPECT_EQ(static_cast<TableFacade*>(layers)->getIdByName("WALLS", &walls, 0), StatusOk);
  ASSERT_EQ(layers->close(), StatusOk);
}

// A damaged header, or damage after it, fails the load and leaves the untouched drawing as it
// was: its settings those of a new drawing, no entity kept.
TEST_F(InterchangeFullLoadTest, AFailedLoadLeavesTheUntouchedDrawingAsItWas) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  changeSettings();
  drawSample();
  const std::string whole = exportTo("whole.ixf", 6);
  const size_t entities = whole.find("ENTITIES");
  ASSERT_NE(entities, std::string::npos);
  const std::string header_start = "  0\nSECTION\n  2\nHEADER\n";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      // The file cut within its entities: the header was taken already and is put back.
      {whole.substr(0, entities + (whole.size() - entities) / 2), "line "},
      {header_start + "  9\n$unitsSetting1\n 40\n3.0\n  0\nENDSEC\n  0\nEOF\n", "error 3"},
      {header_start + "  9\n$unitsSetting1\n 70\n3\n  9\n$unitsSetting1\n 70\n4\n  0\nENDSEC\n  0\nEOF\n",
       "error 4"},
      {header_start + " 70\n3\n  0\nENDSEC\n  0\nEOF\n", "error 2"},
      {header_start + "  9\n$handleSeed\n  5\nXYZ\n  0\nENDSEC\n  0\nEOF\n", "error 6"},
      {header_start + "  9\n$unitsLengthFactor\n 40\n2.0\n", "error 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    newDrawing();
    const std::string path = writeTempFile("bad.ixf", c.text);
    g_printed.clear();
    EXPECT_EQ(importFile(path), -1);
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("could not be loaded"), std::string::npos) << g_printed;
    const std::string now = exportTo("now.ixf", 6);
    EXPECT_EQ(header_groups(now), header_groups(fresh));
    EXPECT_EQ(entityGroups(now), entityGroups(fresh));
  }
  // A header with a variable this program does not know, and only some variables, loads.
  newDrawing();
  const std::string partial = writeTempFile(
      "partial.ixf", header_start + "  9\n$unknownSetting\n 70\n1\n 40\n2.0\n  9\n$unitsSetting1\n 70\n4\n"
                                    "  0\nENDSEC\n  0\nEOF\n");
  g_printed.clear();
  EXPECT_EQ(importFile(partial), 0) << g_printed;
  HeaderValue got;
  find_header_variable("unitsSetting1")->get(*g_current_database->databaseImpl()->headerVariables(), &got);
  EXPECT_EQ(got.integer, 4);
}

// The handle a new line takes in the current drawing (the line stays).
std::string new_line_handle() {
  LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
  EXPECT_NE(line, nullptr);
  if (!line) return "";
  EXPECT_EQ(line->setDatabaseDefaults(), StatusOk);
  EXPECT_EQ(append_object_to_space(line, 0), 0);
  Handle64 handle;
  line->getHandle(&handle);
  EXPECT_EQ(line->close(), StatusOk);
  char text[24] = "";
  handle.toHex(text);
  return text;
}

// A load that fails part way leaves a new empty drawing in place of the untouched one: none of
// the file's layers and blocks, its settings those of a new drawing, the handles the failure
// gave out free again; the command begins the session anew on it, and the sound file then loads
// into it whole.
TEST_F(InterchangeFullLoadTest, AFailedLoadLeavesANewEmptyDrawing) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  const std::string fresh_handle = new_line_handle();
  ASSERT_FALSE(fresh_handle.empty());
  changeSettings();
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  const std::string whole = exportTo("whole.ixf", 6);
  const size_t blocks = whole.find("\nBLOCKS\n"), objects = whole.find("\nOBJECTS\n");
  ASSERT_NE(blocks, std::string::npos);
  ASSERT_NE(objects, std::string::npos);
  // Cut where the file's tables are in, and where its blocks and entities are in too.
  for (size_t cut : {blocks + (objects - blocks) / 3, objects + (whole.size() - objects) / 2}) {
    SCOPED_TRACE(cut);
    newDrawing();
    const int layers = table_record_count(current_table_id(kTableKindLayer));
    const int block_records = table_record_count(current_table_id(kTableKindBlock));
    const std::string path = writeTempFile("cut.ixf", whole.substr(0, cut));
    g_printed.clear();
    int replaced = 0;
    begin_command_undo("IMPORT");
    EXPECT_EQ(import_interchange_file(path.c_str(), &replaced), -1);
    end_command_undo();
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(g_printed.find("line "), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("could not be loaded"), std::string::npos) << g_printed;
    EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
    EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), layers);
    EXPECT_EQ(table_record_count(current_table_id(kTableKindBlock)), block_records);
    CoreLayerRecord layer;
    EXPECT_LT(find_table_record(current_table_id(kTableKindLayer), "WALLS", &layer), 0);
    auto block = std::make_unique<CoreBlockRecord>();
    EXPECT_LT(find_table_record(current_table_id(kTableKindBlock), "DOOR", block.get()), 0);
    EXPECT_TRUE(exportTo("now.ixf", 6) == fresh);
    EXPECT_EQ(new_line_handle(), fresh_handle);
  }
  // The sound file after a failed one: loaded whole, it exports as it was, byte for byte.
  newDrawing();
  EXPECT_EQ(importFile(writeTempFile("cut.ixf", whole.substr(0, objects))), -1);
  EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
  g_printed.clear();
  int replaced = 1;
  begin_command_undo("IMPORT");
  EXPECT_EQ(import_interchange_file(tempPath("whole.ixf").c_str(), &replaced), 0) << g_printed;
  end_command_undo();
  EXPECT_EQ(replaced, 0);
  const std::string again = exportTo("again.ixf", 6);
  size_t at = 0;
  while (at < again.size() && at < whole.size() && again[at] == whole[at]) ++at;
  EXPECT_TRUE(again == whole) << "differs at byte " << at << ": " << whole.substr(at > 80 ? at - 80 : 0, 200)
                              << "\n----\n" << again.substr(at > 80 ? at - 80 : 0, 200);
}

// What a load leaves of the drawing's entities: for each space, each entity in list order with
// its handle, its owner's handle and its class; then the entity that stays current, the
// record's id, where the shared iterator stands and the latest entities appended.
std::string handle_text(ObjectId id) {
  if (id.isNull()) return "-";
  char text[24] = "";
  id_entry_handle(final_id_entry(id.entry())).toHex(text);
  return text;
}

std::string loaded_entities() {
  std::string out;
  for (const ObjectId space : {g_model_space_block_id, g_sheet_space_block_id}) {
    out += "space " + handle_text(space) + ":";
    DbObjectFacade* owner = nullptr;
    EXPECT_EQ(open_object(&owner, space, 0, 0), StatusOk);
    if (!owner) return out;
    ObjectId id = list_owner_of(owner)->ownedEntityList()->first();
    EXPECT_EQ(owner->close(), StatusOk);
    while (!id.isNull()) {
      DbObjectFacade* entity = nullptr;
      EXPECT_EQ(open_object(&entity, id, 0, 0), StatusOk);
      if (!entity) return out;
      ObjectId owned_by;
      entity->ownerId(&owned_by);
      out += " " + handle_text(id) + "/" + handle_text(owned_by) + "/" + entity->isA()->name();
      EXPECT_EQ(entity->close(), StatusOk);
      if (entity_next_link(&id, id, 0) != StatusOk) {
        ADD_FAILURE() << "no link after " << handle_text(id);
        return out;
      }
    }
    out += "\n";
  }
  const EntityPosition position = entity_iterator_position();
  out += "current " + handle_text(g_current_entity_id) + " record " + handle_text(g_current_entity.id);
  out += " iterator " + handle_text(ObjectId(reinterpret_cast<IdEntry*>(position & ~kPositionTagMask))) + "+" +
         std::to_string(position & kPositionTagMask);
  out += " last " + handle_text(g_last_entity_appended) + " in " + handle_text(g_last_space_appended);
  for (const ObjectId& id : g_recent_model_entities) out += " " + handle_text(id);
  for (const ObjectId& id : g_recent_sheet_entities) out += " " + handle_text(id);
  return out;
}

// The bulk appends of a load give the drawing the one-by-one appends give: the same entities
// under the same handles, in the same order and owners, the same current entity and iterator,
// and the same file when exported again; with entities in both spaces, a block definition, a
// block reference, a polyline with its vertices, an entity the object model files and a proxy.
TEST_F(InterchangeFullLoadTest, TheBulkAppendsLoadTheDrawingTheOneByOneAppendsLoad) {
  changeSettings();
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  for (int i = 0; i < 3; ++i) {
    LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 2, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(line, 1), 0);
  }
  append(new_circle(Point3d(1, 1, 0), Vector3d(0, 0, 1), 0.5));
  const std::string text = exportTo("a.ixf", 6);
  const std::string binary = exportTo("a.ixb", kIxBinary);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    std::string loaded[2];
    for (int bulk : {0, 1}) {
      SCOPED_TRACE(bulk);
      newDrawing();
      set_bulk_append_enabled(bulk);
      const size_t made_before = bulk_appends_made();
      g_printed.clear();
      EXPECT_EQ(importFile(tempPath(precision == kIxBinary ? "a.ixb" : "a.ixf")), 0) << g_printed;
      // The plain entities went the bulk way: the lines and the circle of both spaces, the
      // block's lines, the text, the arc, the block reference.
      if (bulk) EXPECT_GE(bulk_appends_made() - made_before, 10u);
      else EXPECT_EQ(bulk_appends_made(), made_before);
      loaded[bulk] = loaded_entities();
      const std::string again = exportTo("b.ixf", precision);
      EXPECT_TRUE(again == (precision == kIxBinary ? binary : text));
    }
    set_bulk_append_enabled(1);
    EXPECT_EQ(loaded[1], loaded[0]);
    EXPECT_NE(loaded[1].find("/LineFacade"), std::string::npos) << loaded[1];
  }
}

// What the index hook saw of the entities the load made current for it: the handle of each and
// whether it was open for read, as the spatial index reads it.
std::string g_filed;
void note_filed_entity() {
  DbObjectFacade* object = g_current_entity.object;
  g_filed += handle_text(g_current_entity_id) + (object && object->isOpen() && !object->isWriteEnabled() ? "r " : "? ");
}

// Lines whose common fields change from one record to the next, or stay the same over runs,
// load through the bulk appends as through the one-by-one appends: each takes its own colour,
// linetype, scale and visibility, whether the record before had the same or not. With an index
// to file them, each entity is current, open for read, when the index is told of it.
TEST_F(InterchangeFullLoadTest, BulkLoadedEntitiesTakeTheirOwnCommonFieldsInRunsOrNot) {
  struct Setting {
    int16_t colour;
    double scale;
    int visibility;
    const char* linetype;  // null: as made
  } settings[] = {{256, 1.0, 0, nullptr},     {256, 1.0, 0, nullptr}, {5, 2.5, 0, "BYBLOCK"},
                  {5, 2.5, 0, "BYBLOCK"},     {5, 2.5, 1, "BYBLOCK"}, {212, 0.5, 1, "CONTINUOUS"},
                  {212, 0.5, 1, "CONTINUOUS"}, {0, 1.0, 1, "BYLAYER"}, {0, 0.125, 1, "BYLAYER"},
                  {256, 1.0, 0, nullptr}};
  double x = 0;
  for (const Setting& setting : settings) {
    LineFacade* line = new_line(Point3d(x, 5, 0), Point3d(x, 6, 0));
    x += 1;
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(line->setColourIndex(setting.colour), StatusOk);
    ASSERT_EQ(line->setLinetypeScale(setting.scale), StatusOk);
    ASSERT_EQ(line->setVisibility(setting.visibility), StatusOk);
    if (setting.linetype) {
      ASSERT_EQ(line->setLinetypeByName(setting.linetype), StatusOk) << setting.linetype;
    }
    ASSERT_EQ(append_object_to_space(line, 0), 0);
  }
  const std::string text = exportTo("runs.ixf", 6);
  const BridgeProgramHooks kept = g_bridge_program_hooks;
  std::string loaded[2][2];
  for (int filed : {0, 1}) {
    for (int bulk : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "filed " << filed << " bulk " << bulk);
      newDrawing();
      set_bulk_append_enabled(bulk);
      g_bridge_program_hooks.index_current_entity = filed ? note_filed_entity : nullptr;
      g_filed.clear();
      g_printed.clear();
      const size_t made_before = bulk_appends_made();
      EXPECT_EQ(importFile(tempPath("runs.ixf")), 0) << g_printed;
      g_bridge_program_hooks = kept;
      EXPECT_EQ(bulk_appends_made() - made_before, bulk ? 10u : 0u);
      loaded[filed][bulk] = loaded_entities();
      EXPECT_TRUE(exportTo("again.ixf", 6) == text);
      if (filed) {
        // Every line, in order, each open for read only.
        size_t count = 0;
        for (size_t at = 0; (at = g_filed.find(' ', at)) != std::string::npos; ++at) ++count;
        EXPECT_EQ(count, 10u) << g_filed;
        EXPECT_EQ(g_filed.find('?'), std::string::npos) << g_filed;
      } else {
        EXPECT_EQ(g_filed, "");
      }
    }
  }
  set_bulk_append_enabled(1);
  EXPECT_EQ(loaded[0][1], loaded[0][0]);
  EXPECT_EQ(loaded[1][1], loaded[1][0]);
}

// What an index filing by id saw: the handle of each entity and whether it was closed then.
std::vector<std::string> g_filed_by_id;
void note_filed_by_id(ObjectId id) {
  DbObjectFacade* object = nullptr;
  const bool closed = resolve_id(id.entry(), &object) == StatusOk && object && !object->isOpen();
  g_filed_by_id.push_back(handle_text(id) + (closed ? "" : "?"));
}
std::vector<std::string> filed_handles() {
  std::vector<std::string> handles;
  for (size_t at = 0, space; (space = g_filed.find(' ', at)) != std::string::npos; at = space + 1)
    handles.push_back(g_filed.substr(at, space - at - 1));
  return handles;
}

// With an index that also files entities by id, the bulk appends of a load link their entities
// as chains and the index takes each entity of a space once, closed, after its chain: the
// entities filed are those an index of the current entity alone is given (none of a block
// definition), and the drawing is the same.
TEST_F(InterchangeFullLoadTest, AnIndexFilingByIdTakesEachBulkAppendedEntityOfASpaceAfterItsChain) {
  drawSample();
  draw_objects(this);
  if (HasFatalFailure()) return;
  for (int i = 0; i < 300; ++i) {
    LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 2, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(line, i % 100 == 99 ? 1 : 0), 0);
  }
  const std::string text = exportTo("filed.ixf", 6);
  const BridgeProgramHooks kept = g_bridge_program_hooks;
  std::string loaded[2];
  std::vector<std::string> filed[2];
  size_t made[2] = {};
  for (int by_id : {0, 1}) {
    SCOPED_TRACE(by_id);
    newDrawing();
    g_bridge_program_hooks.index_current_entity = note_filed_entity;
    g_bridge_program_hooks.index_entity_by_id = by_id ? note_filed_by_id : nullptr;
    g_filed.clear();
    g_filed_by_id.clear();
    g_printed.clear();
    const size_t made_before = bulk_appends_made();
    EXPECT_EQ(importFile(tempPath("filed.ixf")), 0) << g_printed;
    g_bridge_program_hooks = kept;
    made[by_id] = bulk_appends_made() - made_before;
    loaded[by_id] = loaded_entities();
    EXPECT_TRUE(exportTo("again.ixf", 6) == text);
    filed[by_id] = filed_handles();
    if (by_id) {
      // The bulk appended entities of the spaces, each closed when filed.
      EXPECT_GE(g_filed_by_id.size(), 300u);
      for (const std::string& handle : g_filed_by_id) EXPECT_EQ(handle.find('?'), std::string::npos) << handle;
      filed[1].insert(filed[1].end(), g_filed_by_id.begin(), g_filed_by_id.end());
    } else {
      EXPECT_TRUE(g_filed_by_id.empty());
    }
  }
  EXPECT_EQ(made[1], made[0]);
  EXPECT_GE(made[1], 300u);
  EXPECT_EQ(loaded[1], loaded[0]);
  // Each filed once: the same entities, whichever way they were filed.
  for (std::vector<std::string>& handles : filed) std::sort(handles.begin(), handles.end());
  EXPECT_EQ(filed[1], filed[0]);
  EXPECT_EQ(std::adjacent_find(filed[1].begin(), filed[1].end()), filed[1].end());
}

// A load of many more entities than the bulk appends link in one chain gives the drawing the
// one-by-one appends give; merged into a drawing with work, it is one step that U takes back.
TEST_F(InterchangeFullLoadTest, LongRunsOfBulkAppendsLoadAndUndoAsTheOneByOneAppends) {
  for (int i = 0; i < 700; ++i) {
    LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 1 + i % 3, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
    if (i % 150 == 0) {
      ASSERT_EQ(line->setColourIndex(static_cast<int16_t>(1 + i / 150)), StatusOk);
    }
    ASSERT_EQ(append_object_to_space(line, i % 250 == 249 ? 1 : 0), 0);
  }
  const std::string whole = exportTo("long.ixf", 6);
  std::string loaded[2];
  for (int bulk : {0, 1}) {
    SCOPED_TRACE(bulk);
    newDrawing();
    set_bulk_append_enabled(bulk);
    g_printed.clear();
    const size_t made_before = bulk_appends_made();
    EXPECT_EQ(importFile(tempPath("long.ixf")), 0) << g_printed;
    EXPECT_EQ(bulk_appends_made() - made_before, bulk ? 700u : 0u);
    loaded[bulk] = loaded_entities();
    EXPECT_TRUE(exportTo("again.ixf", 6) == whole);
  }
  EXPECT_EQ(loaded[1], loaded[0]);
  // The drawing now has work: the same file merges in, and U takes the merge back.
  const std::vector<std::string> before = entityGroups(whole);
  g_printed.clear();
  EXPECT_EQ(importFile(tempPath("long.ixf")), 0) << g_printed;
  EXPECT_EQ(entityGroups(exportTo("merged.ixf", 6)).size(), doubled(before).size());
  begin_command_undo("U");
  undo_one_command(0, nullptr);
  end_command_undo();
  EXPECT_EQ(entityGroups(exportTo("undone.ixf", 6)), before);
}

// A load that fails while the bulk appends hold a space leaves the new empty drawing, and the
// next load into it goes in whole.
TEST_F(InterchangeFullLoadTest, ALoadFailingWithinItsBulkAppendsLeavesANewEmptyDrawing) {
  const std::string fresh = exportTo("fresh.ixf", 6);
  for (int i = 0; i < 40; ++i) append(new_line(Point3d(i, 0, 0), Point3d(i, 1, 0)));
  const std::string whole = exportTo("whole.ixf", 6);
  const size_t entities = whole.find("\nENTITIES\n"), objects = whole.find("\nOBJECTS\n");
  ASSERT_NE(entities, std::string::npos);
  ASSERT_NE(objects, std::string::npos);
  // Cut within the entities (the space held), and with a damaged record among them.
  std::string damaged = whole;
  const size_t layer = damaged.find("\n  8\n0\n", entities + (objects - entities) / 2);
  ASSERT_NE(layer, std::string::npos);
  damaged.replace(layer, 7, "\n  8\nNO_SUCH_LAYER\n");
  for (const std::string& bad : {whole.substr(0, entities + (objects - entities) / 2), damaged}) {
    newDrawing();
    const size_t made_before = bulk_appends_made();
    g_printed.clear();
    int replaced = 0;
    begin_command_undo("IMPORT");
    EXPECT_EQ(import_interchange_file(writeTempFile("bad.ixf", bad).c_str(), &replaced), -1);
    end_command_undo();
    EXPECT_GT(bulk_appends_made(), made_before);
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(g_printed.find("could not be loaded"), std::string::npos) << g_printed;
    EXPECT_TRUE(g_current_database->databaseImpl()->handlesUnchanged());
    EXPECT_TRUE(exportTo("now.ixf", 6) == fresh);
  }
  g_printed.clear();
  EXPECT_EQ(importFile(tempPath("whole.ixf")), 0) << g_printed;
  EXPECT_TRUE(exportTo("again.ixf", 6) == whole);
}

// A load's run of bulk appends that mixes entity classes makes each entity of its own class under
// the file's handle, in order, as the one-by-one appends do. A handle given twice in the run is
// refused to the second entity, which takes a new one, with the warning naming where its record
// ends (the next record's type: its line, or its byte in the binary form); the others keep theirs.
TEST_F(InterchangeFullLoadTest, ARunMixingClassesLoadsEachClassAndAHandleGivenTwiceIsRefused) {
  std::vector<std::string> handles;
  for (int i = 0; i < 24; ++i) {
    if (i % 3 == 0) append(new_line(Point3d(i, 0, 0), Point3d(i, 1, 0)));
    else if (i % 3 == 1) append(new_circle(Point3d(i, 5, 0), Vector3d(0, 0, 1), 0.5));
    else append(new_arc(Point3d(i, 9, 0), Vector3d(0, 0, 1), 0.75, 0.0, M_PI));
    if (HasFatalFailure()) return;
    handles.push_back(handle_text(g_last_entity_appended));
  }
  // The circle after the line at 12 repeats the line's handle.
  const std::string& kept = handles[12];
  const std::string& repeated = handles[13];
  ASSERT_EQ(kept.size(), repeated.size());
  const std::string files[2] = {exportTo("mixed.ixf", 6), exportTo("mixed.ixb", kIxBinary)};
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    const std::string& whole = files[binary];
    const std::string name = binary ? "mixed.ixb" : "mixed.ixf";
    std::string loaded[2];
    for (int bulk : {0, 1}) {
      newDrawing();
      set_bulk_append_enabled(bulk);
      const size_t made_before = bulk_appends_made();
      g_printed.clear();
      EXPECT_EQ(importFile(tempPath(name)), 0) << g_printed;
      EXPECT_EQ(bulk_appends_made() - made_before, bulk ? 24u : 0u);
      loaded[bulk] = loaded_entities();
      EXPECT_TRUE(exportTo("again", binary ? kIxBinary : 6) == whole);
    }
    set_bulk_append_enabled(1);
    EXPECT_EQ(loaded[1], loaded[0]);
    for (const std::string& handle : handles) EXPECT_NE(loaded[1].find(" " + handle + "/"), std::string::npos) << handle;
    for (const char* cls : {"/LineFacade", "/CircleFacade", "/ArcFacade"})
      EXPECT_NE(loaded[1].find(cls), std::string::npos) << cls << " " << loaded[1];

    const std::string group = binary ? std::string("\x05\x00", 2) + repeated + '\0' : "\n  5\n" + repeated + "\n";
    std::string damaged = whole;
    const size_t at = damaged.find(group);
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at + (binary ? 2 : 5), repeated.size(), kept);
    // The record after the circle: the arc at 14.
    const std::string next = binary ? std::string("\x00\x00", 2) + "ARC" + '\0' : "\n  0\nARC\n";
    const size_t next_at = damaged.find(next, at);
    ASSERT_NE(next_at, std::string::npos);
    const std::string position =
        binary ? "byte " + std::to_string(next_at)
               : "line " + std::to_string(std::count(damaged.begin(), damaged.begin() + next_at + 1, '\n') + 2);
    for (int bulk : {0, 1}) {
      SCOPED_TRACE(bulk);
      newDrawing();
      set_bulk_append_enabled(bulk);
      g_printed.clear();
      EXPECT_EQ(importFile(writeTempFile(binary ? "bad.ixb" : "bad.ixf", damaged)), 0) << g_printed;
      EXPECT_NE(g_printed.find("Handle " + kept + " is given to more than one entity"), std::string::npos) << g_printed;
      EXPECT_NE(g_printed.find(position + " of"), std::string::npos) << position << "\n" << g_printed;
      const std::string now = loaded_entities();
      set_bulk_append_enabled(1);
      // Every entity but the circle as before; the circle under a handle of its own.
      for (size_t i = 0; i < handles.size(); ++i) {
        if (i == 13) continue;
        EXPECT_NE(now.find(" " + handles[i] + "/"), std::string::npos) << handles[i] << " " << now;
      }
      EXPECT_EQ(now.find(" " + repeated + "/"), std::string::npos) << now;
      EXPECT_EQ(std::count(now.begin(), now.end(), '/'), std::count(loaded[1].begin(), loaded[1].end(), '/'));
    }
  }
}

// The command answers a failed load by beginning the session again on the new drawing; a load
// that succeeds, and a failed merge, end as any command does.
TEST_F(InterchangeFullLoadTest, TheCommandBeginsTheSessionAgainAfterAFailedLoad) {
  drawSample();
  const std::string whole = exportTo("whole.ixf", 6);
  const std::string cut = writeTempFile("cut.ixf", whole.substr(0, whole.size() / 2));
  const LineSource source = set_terminal_line_source(import_answer_line);
  set_answer_source(read_input_line);
  g_stdin_is_script = 0;
  g_display_phase = 3;
  struct Case {
    std::string path;
    int untouched;
    int result;
  } cases[] = {{cut, 1, kCommandDrawingReplaced}, {tempPath("whole.ixf"), 1, kCommandDone}, {cut, 0, kCommandDone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.untouched ? " untouched" : " with work"));
    if (c.untouched) newDrawing();
    g_import_answers = {c.path};
    g_printed.clear();
    begin_command_undo("IMPORT");
    EXPECT_EQ(interchange_import_command(0, nullptr), c.result) << g_printed;
    end_command_undo();
  }
  set_terminal_line_source(source);
  set_answer_source(nullptr);
}

// An anonymous block comes back anonymous, its number drawn from its place in the table; a
// number of the file's, or a kind this program does not know, is not kept.
TEST_F(InterchangeFullLoadTest, AnonymousBlocksKeepOnlyTheirKindAfterALoad) {
  DatabaseImpl* db = g_current_database->databaseImpl();
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db->blockTable(&table, 1), StatusOk);
  auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
  ASSERT_EQ(block->impl()->setName("*U"), StatusOk);
  ObjectId block_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&block_id, block), StatusOk);
  LineFacade* leaf = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
  ASSERT_EQ(leaf->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(block->impl()->appendEntity(leaf), StatusOk);
  ASSERT_EQ(leaf->close(), StatusOk);
  char* numbered = nullptr;
  ASSERT_EQ(block->impl()->getName(&numbered), StatusOk);
  const std::string name = numbered;
  module_free(numbered);
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  const std::string whole = exportTo("whole.ixf", 6);
  ASSERT_NE(whole.find("\n  2\n" + name + "\n"), std::string::npos) << name;
  auto with_name = [&](const std::string& to) {
    std::string text = whole;
    for (const char* code : {"\n  2\n", "\n  3\n"})
      for (size_t at = 0; (at = text.find(code + name + "\n", at)) != std::string::npos;)
        text.replace(at + 5, name.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    const char* label;
  } cases[] = {{whole, "as exported"}, {with_name("*U77"), "another number"}, {with_name("*T"), "another kind"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newDrawing();
    g_printed.clear();
    ASSERT_EQ(importFile(writeTempFile("anonymous.ixf", c.text)), 0) << g_printed;
    ASSERT_EQ(g_current_database->databaseImpl()->blockTable(&table, 0), StatusOk);
    ObjectId found;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getIdByName(name.c_str(), &found, 0), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    ASSERT_FALSE(found.isNull());
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(open_object(&record, found, 0, 0), StatusOk);
    EXPECT_STREQ(block_record_impl_of(record)->storedName(), "*U");
    EXPECT_TRUE(block_record_impl_of(record)->isAnonymous());
    ASSERT_EQ(record->close(), StatusOk);
    EXPECT_TRUE(exportTo("again.ixf", 6) == whole);
  }
}

// The blocks completion of a load refuses a drawing left without either space block, naming
// which, and passes one that has both.
TEST_F(InterchangeFullLoadTest, TheBlocksCompletionWantsBothSpaceBlocks) {
  DatabaseImpl* db = g_current_database->databaseImpl();
  g_printed.clear();
  EXPECT_EQ(complete_interchange_blocks(db), 1) << g_printed;
  EXPECT_EQ(g_printed, "");
  for (int sheet : {1, 0}) {
    SCOPED_TRACE(sheet);
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(open_object(&record, sheet ? g_sheet_space_block_id : g_model_space_block_id, 1, 0), StatusOk);
    ASSERT_EQ(record->erase(1), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
    g_printed.clear();
    EXPECT_EQ(complete_interchange_blocks(db), 0);
    EXPECT_NE(g_printed.find(sheet ? "without its sheet space block" : "without its model space block"),
              std::string::npos)
        << g_printed;
  }
}

// An older file: its tables carry plain records named by their record words.
std::string older_file(const std::string& header, const std::string& tables, const std::string& entities = "") {
  return "  0\nSECTION\n  2\nHEADER\n" + header + "  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n" + tables +
         "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

std::string twelve_dashes() {
  std::string out = " 73\n12\n 40\n12.0\n";
  for (int i = 0; i < 12; ++i) out += " 49\n" + std::string(i % 2 ? "-0.5" : "1.5") + "\n";
  return out;
}

const char* const kDashedLinetype = "  0\nTABLE\n  2\nLINETYPE\n 70\n1\n  0\nLINETYPE\n  2\nDASHED\n 70\n0\n"
                                    "  3\nDashes\n 72\n65\n";

TEST_F(InterchangeFullLoadTest, OlderTablesGoIntoTheDrawingsTables) {
  writeShapeFile("symbols.shx");
  writeShapeFile("notes.shx", 1);
  const std::string tables =
      std::string(kDashedLinetype) + twelve_dashes() + "  0\nENDTAB\n" +
      "  0\nTABLE\n  2\nLAYER\n 70\n2\n  0\nLAYER\n  2\nWALLS\n 70\n4\n 62\n3\n  6\nDASHED\n"
      "  0\nLAYER\n  2\n0\n 70\n0\n 62\n5\n  6\nCONTINUOUS\n  0\nENDTAB\n"
      "  0\nTABLE\n  2\nCOORDINATE_SYSTEM\n 70\n1\n  0\nCOORDINATE_SYSTEM\n  2\nPLAN\n 70\n0\n"
      " 10\n1\n 20\n2\n 30\n3\n  0\nENDTAB\n"
      "  0\nTABLE\n  2\nTEXT_STYLE\n 70\n2\n"
      "  0\nTEXT_STYLE\n  2\n\n 70\n1\n 40\n0\n 41\n1\n 50\n0\n 71\n0\n 42\n0.2\n  3\nsymbols.shx\n"
      "  0\nTEXT_STYLE\n  2\n\n 70\n1\n 40\n0\n 41\n1\n 50\n0\n 71\n0\n 42\n0.3\n  3\nsymbols.shx\n"
      "  0\nTEXT_STYLE\n  2\nNOTES\n 70\n0\n 40\n0.25\n 41\n0.8\n 50\n15\n 71\n2\n 42\n0.25\n  3\nnotes.shx\n"
      "  0\nENDTAB\n  0\nTABLE\n  2\nAPP_NAME\n 70\n1\n  0\nAPP_NAME\n  2\nSURVEY\n 70\n0\n  0\nENDTAB\n";
  const std::string header = "  9\n$currentLayerId\n  2\nWALLS\n  9\n$currentLinetypeId\n  2\nHIDDEN2\n";
  const std::string entities = "  0\nLINE\n  8\nWALLS\n 10\n0\n 20\n0\n 11\n4\n 21\n3\n";
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  const int styles_before = table_record_count(styles);
  ASSERT_EQ(importFile(writeTempFile("old.ixf", older_file(header, tables, entities))), 0) << g_printed;

  auto linetype = std::make_unique<CoreLinetypeRecord>();
  const int dashed = find_table_record(current_table_id(kTableKindLinetype), "DASHED", linetype.get());
  ASSERT_GE(dashed, 0);
  EXPECT_STREQ(linetype->description, "Dashes");
  EXPECT_EQ(linetype->dashCount, 12);
  EXPECT_DOUBLE_EQ(linetype->patternLength, 12.0);
  EXPECT_DOUBLE_EQ(linetype->dashLengths[0], 1.5);
  EXPECT_DOUBLE_EQ(linetype->dashLengths[11], -0.5);
  CoreLayerRecord layer;
  const int walls = find_table_record(current_table_id(kTableKindLayer), "WALLS", &layer);
  ASSERT_GE(walls, 0);
  EXPECT_EQ(layer.colour, 3);
  EXPECT_EQ(layer.linetypeIndex, dashed);
  EXPECT_EQ(layer.flags & 4, 4);
  // A record of a name the drawing has replaces it.
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "0", &layer), 0);
  EXPECT_EQ(layer.colour, 5);
  // Without axes a coordinate system takes the world's.
  CoreCoordSysRecord system;
  ASSERT_GE(find_table_record(current_table_id(kTableKindCoordinateSystem), "PLAN", &system), 0);
  EXPECT_EQ(std::vector<double>(system.origin, system.origin + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(system.xAxis, system.xAxis + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(system.yAxis, system.yAxis + 3), (std::vector<double>{0, 1, 0}));
  // Two shape-file styles of one font file are one record, the later one's values kept.
  EXPECT_EQ(table_record_count(styles), styles_before + 2);
  auto style = std::make_unique<CoreTextStyleRecord>();
  ASSERT_GE(find_table_record(styles, "NOTES", style.get()), 0);
  EXPECT_DOUBLE_EQ(style->widthFactor, 0.8);
  EXPECT_NEAR(style->obliqueAngle, 15 * M_PI / 180, 1e-12);
  EXPECT_EQ(style->generationFlags, 2);
  EXPECT_STREQ(style->bigFontName, "");
  EXPECT_GE(find_table_record(current_table_id(kTableKindAppName), "SURVEY", &system), 0);
  // The current layer is the one named; the linetype named but missing is made.
  EXPECT_EQ(g_current_layer, walls);
  const int hidden = find_table_record(current_table_id(kTableKindLinetype), "HIDDEN2", linetype.get());
  ASSERT_GE(hidden, 0);
  EXPECT_EQ(g_current_linetype, hidden);
  const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
  EXPECT_EQ(value(groups, "LINE", 8), "WALLS");
}

TEST_F(InterchangeFullLoadTest, DamagedOlderTablesFailTheLoadAndAddNothing) {
  const std::string layer_head = "  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n";
  const std::string tail = "  0\nENDTAB\n";
  struct Case {
    std::string header;
    std::string tables;
    const char* message;
  } cases[] = {
      {"", std::string(kDashedLinetype) + " 73\n13\n 40\n13.0\n" + tail, "13 dashes"},
      {"", std::string(kDashedLinetype) + " 49\n1.0\n 73\n1\n 40\n1.0\n" + tail, "before the linetype's dash count"},
      {"", std::string(kDashedLinetype) + " 73\n2\n 40\n1.0\n 49\n1.0\n" + tail, "do not match"},
      {"", std::string(kDashedLinetype) + " 73\n1\n 40\n1.0\n 49\n1.0\n 74\n0\n" + tail, "follow a dash"},
      {"", layer_head + "  2\nWALLS\n  2\nWALLS2\n 70\n0\n 62\n1\n  6\nCONTINUOUS\n" + tail, "name twice"},
      {"", layer_head + "  2\nWALLS\n 62\n1\n  6\nCONTINUOUS\n" + tail, "no flags"},
      {"", layer_head + " 70\n0\n 62\n1\n  6\nCONTINUOUS\n" + tail, "has no name"},
      {"", layer_head + "  2\nWALLS\n 70\n0\n 62\n1\n  6\nDOTTY\n" + tail, "DOTTY"},
      {"", layer_head + "  2\nWALLS\n 70\n0\n 62\n1\n 62\n2\n  6\nCONTINUOUS\n" + tail, "group 62 twice"},
      {"", layer_head + "  2\nWALLS\n 70\n0\n  6\nCONTINUOUS\n" + tail, "lacks its group 62"},
      {"", layer_head + "  2\nWALLS\n 70\n0\n 41\n1\n 62\n1\n  6\nCONTINUOUS\n" + tail, "Group 41"},
      {"", layer_head + "  2\nWA LLS\n 70\n0\n 62\n1\n  6\nCONTINUOUS\n" + tail, "not valid"},
      {"", "  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLINETYPE\n" + tail, "another table"},
      {"", "  0\nTABLE\n  2\nCOORDINATE_SYSTEM\n 70\n1\n  0\nCOORDINATE_SYSTEM\n  2\nSKEW\n 70\n0\n"
           " 11\n1\n 21\n1\n" + tail, "axes"},
      {"", "  0\nTABLE\n  2\nTEXT_STYLE\n 70\n1\n  0\nTEXT_STYLE\n  2\n\n 70\n0\n 40\n0\n 41\n1\n 50\n0\n 71\n0\n"
           " 42\n0\n  3\nx.shx\n" + tail, "shape file"},
      {"", " 62\n1\n", "table was expected"},
      {"  9\n$currentLayerId\n  2\nNOWHERE\n", "", "error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    newDrawing();
    const ObjectId* layers = current_table_id(kTableKindLayer);
    const int layer_count = table_record_count(layers);
    const int linetype_count = table_record_count(current_table_id(kTableKindLinetype));
    g_printed.clear();
    // A good layer before the damage is taken back with it.
    const std::string good = "  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\nKEPT\n 70\n0\n 62\n1\n  6\nCONTINUOUS\n" + tail;
    EXPECT_EQ(importFile(writeTempFile("bad.ixf", older_file(c.header, good + c.tables))), -1);
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("line "), std::string::npos) << g_printed;
    CoreLayerRecord layer;
    EXPECT_LT(find_table_record(current_table_id(kTableKindLayer), "KEPT", &layer), 0);
    EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), layer_count);
    EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), linetype_count);
  }
}

// Once the older tables are in, every text style must find its font files: a font that cannot be
// found fails the load with its name, and nothing of the file stays; a found one loads. A frozen
// layer that is to be current is said, and the load goes on.
TEST_F(InterchangeFullLoadTest, OlderTextStylesMustFindTheirFontsAndAFrozenCurrentLayerIsSaid) {
  writeShapeFile("marks.shx");
  auto style_table = [](const std::string& font, const std::string& second) {
    return "  0\nTABLE\n  2\nTEXT_STYLE\n 70\n1\n  0\nTEXT_STYLE\n  2\nLABELS\n 70\n0\n 40\n0\n 41\n1\n 50\n0\n"
           " 71\n0\n 42\n0.2\n  3\n" + font + "\n  4\n" + second + "\n  0\nENDTAB\n";
  };
  struct Case {
    std::string tables;
    const char* missing;  // the font named as missing; null when the load succeeds
  } cases[] = {
      {style_table("plain", ""), nullptr},
      {style_table("nowhere", ""), "nowhere"},
      {style_table("plain", "nosecond"), "nosecond"},
      // A shape file is no text font.
      {style_table("marks.shx", ""), "marks.shx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    newDrawing();
    const int styles = table_record_count(current_table_id(kTableKindTextStyle));
    g_printed.clear();
    const int result = importFile(writeTempFile("fonts.ixf", older_file("", c.tables)));
    auto style = std::make_unique<CoreTextStyleRecord>();
    const int labels = find_table_record(current_table_id(kTableKindTextStyle), "LABELS", style.get());
    if (!c.missing) {
      EXPECT_EQ(result, 0) << g_printed;
      EXPECT_GE(labels, 0);
      EXPECT_EQ(g_printed.find("cannot be found"), std::string::npos) << g_printed;
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_NE(g_printed.find(std::string("Font file \"") + c.missing + "\" of a text style cannot be found"),
              std::string::npos)
        << g_printed;
    EXPECT_NE(g_printed.find("line "), std::string::npos) << g_printed;
    EXPECT_LT(labels, 0);
    EXPECT_EQ(table_record_count(current_table_id(kTableKindTextStyle)), styles);
  }
  const std::string layers = "  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\nWALLS\n 70\n1\n 62\n3\n  6\nCONTINUOUS\n"
                             "  0\nLAYER\n  2\nDOORS\n 70\n0\n 62\n3\n  6\nCONTINUOUS\n  0\nENDTAB\n";
  struct Current {
    std::string header;
    bool said;
  } currents[] = {{"  9\n$currentLayerId\n  2\nWALLS\n", true}, {"  9\n$currentLayerId\n  2\nDOORS\n", false}, {"", false}};
  for (const Current& c : currents) {
    SCOPED_TRACE(c.header);
    newDrawing();
    g_printed.clear();
    EXPECT_EQ(importFile(writeTempFile("frozen.ixf", older_file(c.header, layers))), 0) << g_printed;
    EXPECT_EQ(g_printed.find("The current layer \"WALLS\" is frozen.") != std::string::npos, c.said) << g_printed;
    EXPECT_EQ(g_printed.find("Warning on line ") != std::string::npos, c.said) << g_printed;
    // A frozen layer cannot be current: the drawing's stays; the other one named becomes it.
    CoreLayerRecord layer;
    const int walls = find_table_record(current_table_id(kTableKindLayer), "WALLS", &layer);
    EXPECT_GE(walls, 0);
    EXPECT_NE(g_current_layer, walls);
    const int doors = find_table_record(current_table_id(kTableKindLayer), "DOORS", &layer);
    EXPECT_EQ(g_current_layer == doors, c.header.find("DOORS") != std::string::npos);
  }
  // The drawing's own current layer frozen by the file's record of its name is said too.
  newDrawing();
  g_printed.clear();
  const std::string zero = "  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n1\n 62\n7\n  6\nCONTINUOUS\n  0\nENDTAB\n";
  EXPECT_EQ(importFile(writeTempFile("zero.ixf", older_file("", zero))), 0) << g_printed;
  EXPECT_NE(g_printed.find("The current layer \"0\" is frozen."), std::string::npos) << g_printed;
}

}  // namespace
}  // namespace tracery

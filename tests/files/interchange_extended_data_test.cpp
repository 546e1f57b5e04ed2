// The extended data of imported entities: read item by item, checked, and its handles made to
// name the entities as they were read in (through the handle map), a handle of no entity of
// the file made null; a damaged list or a failing map takes the whole import back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "files/drawing_files.h"
#include "files/handle_map.h"
#include "files/interchange_format.h"
#include "files/interchange_import.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/proxy_objects.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "platform/path_services.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"
#include "support/interchange_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::IxGroup;

std::string g_printed;

// One entity of an export: its groups from its type on.
using Record = std::vector<IxGroup>;

class InterchangeExtendedDataTest : public testing::TraceryTest {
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
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    set_undo_journal_recording(1);
    g_current_database->databaseImpl()->setUndoRecording(1);
    set_undo_mode(2);
    // Work in the drawing: the files merge into it, and its own handles are taken.
    for (int i = 0; i < 3; ++i) {
      EntityFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 5, 0));
      ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
      ASSERT_EQ(append_object_to_space(line, 0), 0);
      ASSERT_EQ(line->close(), StatusOk);
    }
  }
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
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
    reset_handle_map_state();
    TraceryTest::TearDown();
  }
  static int importFile(const std::string& path) {
    begin_command_undo("IMPORT");
    const int result = import_interchange_file(path.c_str());
    end_command_undo();
    return result;
  }
  std::string entitiesFile(const std::string& records) {
    return writeTempFile("in.ixf", "  0\nSECTION\n  2\nENTITIES\n" + records + "  0\nENDSEC\n  0\nEOF\n");
  }
  // The entities of the drawing as the export writes them (text form).
  std::vector<Record> entities() {
    const std::string path = tempPath("out.ixf");
    EXPECT_EQ(export_interchange_file(path.c_str(), 6, nullptr), StatusOk);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(bytes.str(), &groups, &error)) << error;
    std::vector<Record> out;
    bool in_entities = false;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].code == 0 && groups[i].text == "SECTION") in_entities = groups[i + 1].text == "ENTITIES";
      if (!in_entities) continue;
      if (groups[i].code == 0) {
        if (groups[i].text == "SECTION" || groups[i].text == "ENDSEC") continue;
        out.emplace_back();
      }
      if (!out.empty()) out.back().push_back(groups[i]);
    }
    return out;
  }
  static std::string trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from);
  }
  // The record's handle (group 5) as a number.
  static uint64_t handleOf(const Record& record) {
    for (const IxGroup& g : record)
      if (g.code == 5) return std::stoull(trimmed(g.text), nullptr, 16);
    ADD_FAILURE() << "no handle";
    return 0;
  }
  // The record's handle items (group 1005), as numbers.
  static std::vector<uint64_t> handleItems(const Record& record) {
    std::vector<uint64_t> out;
    for (const IxGroup& g : record)
      if (g.code == 1005) out.push_back(std::stoull(trimmed(g.text), nullptr, 16));
    return out;
  }
  // The first value of the group in the record, trimmed; empty when it has none.
  static std::string valueOf(const Record& record, int code) {
    for (const IxGroup& g : record)
      if (g.code == code) return trimmed(g.text);
    return "";
  }
  static std::vector<std::string> digest(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records)
      for (const IxGroup& g : r) out.push_back(std::to_string(g.code) + ":" + trimmed(g.text));
    return out;
  }
};

// Two lines that name each other in their extended data (the first ahead of the second), the
// second also naming a handle no entity of the file has and the null handle; the drawing holds
// entities of its own under the file's handles.
const char* const kLinesNamingEachOther =
    "  0\nLINE\n  5\n2B\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n"
    "1001\nTRACERY\n1005\n3C\n"
    "  0\nLINE\n  5\n3C\n  8\n0\n 10\n2\n 20\n2\n 11\n3\n 21\n3\n"
    "1001\nTRACERY\n1000\nnames 2B\n1002\n{\n1005\n2B\n1005\nFFFF7\n1005\n0\n1003\n0\n1002\n}\n"
    "1010\n1.5\n1020\n2.5\n1030\n3.5\n1040\n0.25\n1070\n7\n1071\n70000\n1004\n0AFF\n";

TEST_F(InterchangeExtendedDataTest, HandleItemsNameTheImportedEntitiesInBothForms) {
  const size_t own = entities().size();
  ASSERT_EQ(importFile(entitiesFile(kLinesNamingEachOther)), 0) << g_printed;
  std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + 2);
  const Record& first = now[own];
  const Record& second = now[own + 1];
  const uint64_t first_handle = handleOf(first);
  const uint64_t second_handle = handleOf(second);
  EXPECT_NE(first_handle, 0x2Bu);
  EXPECT_EQ(handleItems(first), std::vector<uint64_t>{second_handle});
  EXPECT_EQ(handleItems(second), (std::vector<uint64_t>{first_handle, 0, 0}));
  // The other items come as they were.
  EXPECT_EQ(valueOf(second, 1001), "TRACERY");
  EXPECT_EQ(valueOf(second, 1000), "names 2B");
  EXPECT_EQ(valueOf(second, 1003), "0");
  EXPECT_EQ(std::stod(valueOf(second, 1020)), 2.5);
  EXPECT_EQ(std::stod(valueOf(second, 1030)), 3.5);
  EXPECT_EQ(std::stod(valueOf(second, 1040)), 0.25);
  EXPECT_EQ(valueOf(second, 1070), "7");
  EXPECT_EQ(valueOf(second, 1071), "70000");
  EXPECT_EQ(valueOf(second, 1004), "0AFF");

  // The drawing exported whole in the binary form and merged in again: the copies of the two
  // lines name each other, not the lines they were copied from.
  const std::string binary = tempPath("whole.ixb");
  ASSERT_EQ(export_interchange_file(binary.c_str(), kIxBinary, nullptr), StatusOk);
  ASSERT_EQ(importFile(binary), 0) << g_printed;
  now = entities();
  ASSERT_EQ(now.size(), 2 * (own + 2));
  const uint64_t first_copy = handleOf(now[2 * own + 2]);
  const uint64_t second_copy = handleOf(now[2 * own + 3]);
  EXPECT_NE(first_copy, first_handle);
  EXPECT_EQ(handleItems(now[2 * own + 2]), std::vector<uint64_t>{second_copy});
  EXPECT_EQ(handleItems(now[2 * own + 3]), (std::vector<uint64_t>{first_copy, 0, 0}));
  // The lines read first are left alone.
  EXPECT_EQ(handleItems(now[own]), std::vector<uint64_t>{second_handle});
}

// Handles of the most digits map like short ones: the second line names the first by its
// 16-digit handle, and a handle given twice keeps naming the first entity that had it. A
// handle of 17 digits is refused and the drawing stays as it was before that import.
TEST_F(InterchangeExtendedDataTest, HandlesOfSixteenDigitsMapAndSeventeenAreRefused) {
  const size_t own = entities().size();
  const std::string line = "  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n";
  g_printed.clear();
  ASSERT_EQ(importFile(entitiesFile("  0\nLINE\n  5\n123456789ABCDEF0\n" + line + "  0\nLINE\n  5\nFEDCBA9876543210\n" +
                                    line + "1001\nTRACERY\n1005\n123456789ABCDEF0\n" +
                                    "  0\nLINE\n  5\n123456789abcdef0\n" + line +
                                    "1001\nTRACERY\n1005\n123456789ABCDEF0\n")),
            0)
      << g_printed;
  std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + 3);
  EXPECT_EQ(handleItems(now[own + 1]), std::vector<uint64_t>{handleOf(now[own])});
  EXPECT_EQ(handleItems(now[own + 2]), std::vector<uint64_t>{handleOf(now[own])});
  EXPECT_NE(g_printed.find("Handle 123456789abcdef0 is given to more than one entity"), std::string::npos)
      << g_printed;
  const std::vector<std::string> after = digest(now);
  g_printed.clear();
  EXPECT_EQ(importFile(entitiesFile("  0\nLINE\n  5\n1\n" + line + "  0\nLINE\n  5\n123456789ABCDEF01\n" + line)), -1);
  EXPECT_NE(g_printed.find("Handle \"123456789ABCDEF01\" is not a hexadecimal number"), std::string::npos)
      << g_printed;
  EXPECT_EQ(digest(entities()), after);
}

TEST_F(InterchangeExtendedDataTest, AnEntityWithoutAHandleHasItsHandleItemsRemappedToo) {
  const size_t own = entities().size();
  ASSERT_EQ(importFile(entitiesFile("  0\nLINE\n  5\n2B\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n"
                                    "  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n1001\nTRACERY\n1005\n2B\n1005\n1\n")),
            0)
      << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + 2);
  EXPECT_EQ(handleItems(now[own + 1]), (std::vector<uint64_t>{handleOf(now[own]), 0}));
}

TEST_F(InterchangeExtendedDataTest, DamagedExtendedDataStopsTheImportAndLeavesTheDrawingAsItWas) {
  const size_t own = entities().size();
  const std::vector<std::string> before = digest(entities());
  struct Case {
    const char* items;
    const char* message;  // a piece of the message printed
  } cases[] = {
      {"1001\nNOSUCHAPP\n1000\nx\n", "NOSUCHAPP"},
      {"1001\nTRACERY\n1000\nx\n1001\nOTHERAPP\n", "OTHERAPP"},
      {"1001\nTRACERY\n1002\n{\n1000\nx\n", "braces"},
      {"1001\nTRACERY\n1002\n}\n", "braces"},
      {"1001\nTRACERY\n1002\n{\n1001\nTRACERY\n1002\n}\n", "braces"},
      {"1001\nTRACERY\n1002\n(\n", "\"(\""},
      {"1001\nTRACERY\n1003\nNOLAYER\n", "NOLAYER"},
      {"1001\nTRACERY\n1005\nXYZ\n", "\"XYZ\""},
      {"1001\nTRACERY\n1020\n1\n", "Group 1020"},
      {"1001\nTRACERY\n1010\n1\n1020\n2\n1000\nx\n", "Group 1000"},
      {"1001\nTRACERY\n1006\nx\n", "Group 1006"},
      {"1001\nTRACERY\n1000\nx\n 62\n1\n", "Group 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A good line ahead of the damage is taken back with it.
    const std::string path =
        entitiesFile(std::string("  0\nLINE\n  5\n2B\n  8\n0\n 10\n7\n 20\n7\n 11\n8\n 21\n8\n1001\nTRACERY\n1000\nok\n") +
                     "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n" + c.items);
    g_printed.clear();
    EXPECT_EQ(importFile(path), -1);
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("line "), std::string::npos) << g_printed;
    EXPECT_EQ(digest(entities()), before);
  }
  // The same lines with sound extended data come in.
  const std::string good = entitiesFile(
      "  0\nLINE\n  5\n2B\n  8\n0\n 10\n7\n 20\n7\n 11\n8\n 21\n8\n1001\nTRACERY\n1000\nok\n"
      "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n1001\nTRACERY\n1002\n{\n1010\n1\n1020\n2\n1030\n3\n1002\n}\n");
  g_printed.clear();
  EXPECT_EQ(importFile(good), 0) << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + 2);
  EXPECT_EQ(valueOf(now[own], 1000), "ok");
  EXPECT_EQ(std::stod(valueOf(now[own + 1], 1030)), 3.0);
}

TEST_F(InterchangeExtendedDataTest, ExtendedDataTooLargeForAnEntityIsLeftOutAndTheEntityKept) {
  const size_t own = entities().size();
  const std::string text(200, 'w');
  std::string items = "1001\nTRACERY\n";
  for (int i = 0; i < 90; ++i) items += "1000\n" + text + "\n";
  ASSERT_EQ(importFile(entitiesFile("  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n" + items +
                                    "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n1001\nTRACERY\n1000\nsmall\n")),
            0)
      << g_printed;
  EXPECT_NE(g_printed.find("is left out"), std::string::npos) << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + 2);
  EXPECT_EQ(valueOf(now[own], 1001), "");
  EXPECT_EQ(valueOf(now[own + 1], 1000), "small");
}

// The items of an extended-data chain as code:value texts.
std::vector<std::string> item_texts(const TypedValue* items) {
  std::vector<std::string> out;
  for (const TypedValue* n = items; n; n = n->next) {
    std::string value;
    if (app_node_owned_value(n->code) == 1) value = n->value.text ? n->value.text : "";
    else if (n->code == 1070) value = std::to_string(n->value.int16);
    else if (n->code == 1071) value = std::to_string(n->value.int32);
    else if (n->code == 1040) value = std::to_string(n->value.real);
    else if (n->code == 1010)
      value = std::to_string(n->value.point[0]) + "," + std::to_string(n->value.point[1]) + "," +
              std::to_string(n->value.point[2]);
    out.push_back(std::to_string(n->code) + ":" + value);
  }
  return out;
}

TypedValue* text_item(int16_t code, const char* text) {
  TypedValue* node = app_list_node_new(code);
  const size_t size = std::strlen(text) + 1;
  node->value.text = static_cast<char*>(string_heap_alloc(size));
  std::memcpy(node->value.text, text, size);
  return node;
}

// A proxy entity's extended data goes out with it and comes back into another drawing whole.
TEST_F(InterchangeExtendedDataTest, AProxyEntitysExtendedDataSurvivesAnExportAndAnImportIntoANewDrawing) {
  auto* proxy = static_cast<ProxyEntity*>(make_proxy(700, 1));
  ASSERT_NE(proxy, nullptr);
  proxy->data().setFromStreams({0xA5, 0x0F}, 12, {});
  ASSERT_EQ(proxy->setDatabaseDefaults(), StatusOk);
  TypedValue* items = text_item(1001, "TRACERY");
  TypedValue* last = items;
  last = last->next = text_item(1000, "kept text");
  last = last->next = text_item(1002, "{");
  last = last->next = app_list_node_new(1070);
  last->value.int16 = 7;
  last = last->next = app_list_node_new(1071);
  last->value.int32 = 70000;
  last = last->next = text_item(1002, "}");
  last = last->next = app_list_node_new(1040);
  last->value.real = 0.25;
  last = last->next = app_list_node_new(1010);
  last->value.point[0] = 1.5;
  last->value.point[1] = -2.5;
  last->value.point[2] = 3.5;
  ASSERT_EQ(proxy->setExtendedData(items), StatusOk);
  const std::vector<std::string> given = item_texts(items);
  app_list_free(items);
  ASSERT_EQ(append_object_to_space(proxy, 0), 0);
  ASSERT_EQ(proxy->close(), StatusOk);
  const std::string path = tempPath("proxy_out.ixf");
  ASSERT_EQ(export_interchange_file(path.c_str(), 6, nullptr), StatusOk);
  // Written after the proxy's own fields, before the next record.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  const size_t record = text.find("PROXY_ENTITY\n");
  ASSERT_NE(record, std::string::npos);
  const size_t data = text.find("1001\nTRACERY\n", record);
  ASSERT_NE(data, std::string::npos) << text.substr(record);
  EXPECT_LT(data, text.find("\n  0\n", record));

  close_drawing(1);
  ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  set_undo_journal_recording(1);
  g_current_database->databaseImpl()->setUndoRecording(1);
  ASSERT_EQ(importFile(path), 0) << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_FALSE(now.empty());
  ASSERT_EQ(valueOf(now.back(), 0), "PROXY_ENTITY");
  Handle64 handle;
  handle.setFromHex(valueOf(now.back(), 5).c_str());
  IdEntry* entry = nullptr;
  ASSERT_EQ(g_current_database->databaseImpl()->findId(&entry, 0, handle), StatusOk);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
  TypedValue* read = object->extendedDataFor(nullptr);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(item_texts(read), given);
  app_list_free(read);
}

// A proxy entity's extended data comes in with it, its handle items naming the entities read.
TEST_F(InterchangeExtendedDataTest, AProxyEntityKeepsItsExtendedDataWithItsHandlesRemapped) {
  auto* proxy = static_cast<ProxyEntity*>(make_proxy(700, 1));
  ASSERT_NE(proxy, nullptr);
  proxy->data().setFromStreams({0xA5, 0x0F}, 12, {});
  ASSERT_EQ(proxy->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(append_object_to_space(proxy, 0), 0);
  ASSERT_EQ(proxy->close(), StatusOk);
  const std::vector<Record> before = entities();
  const size_t own = before.size();
  // The exported proxy given extended data that names the line ahead of it.
  const std::string path = tempPath("proxy.ixf");
  ASSERT_EQ(export_interchange_file(path.c_str(), 6, nullptr), StatusOk);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  const size_t record = text.find("PROXY_ENTITY\n");
  ASSERT_NE(record, std::string::npos);
  const size_t end = text.find("\n  0\n", record);
  ASSERT_NE(end, std::string::npos);
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(handleOf(before[own - 2])));
  text.insert(end + 1, std::string("1001\nTRACERY\n1000\nkept\n1005\n") + hex + "\n");
  ASSERT_EQ(importFile(writeTempFile("with_data.ixf", text)), 0) << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), 2 * own);
  ASSERT_EQ(valueOf(now.back(), 0), "PROXY_ENTITY");
  // The proxy had none of its own: the items inserted into the file are read off the entity.
  Handle64 handle;
  handle.setFromHex(valueOf(now.back(), 5).c_str());
  IdEntry* entry = nullptr;
  ASSERT_EQ(g_current_database->databaseImpl()->findId(&entry, 0, handle), StatusOk);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
  TypedValue* items = object->extendedDataFor(nullptr);
  ASSERT_EQ(object->close(), StatusOk);
  std::vector<std::string> got;
  for (const TypedValue* n = items; n; n = n->next) got.push_back(std::to_string(n->code) + ":" + n->value.text);
  app_list_free(items);
  char mapped[24];
  std::snprintf(mapped, sizeof mapped, "%llX", static_cast<unsigned long long>(handleOf(now[2 * own - 2])));
  EXPECT_EQ(got, (std::vector<std::string>{"1001:TRACERY", "1000:kept", std::string("1005:") + mapped}));
}

// A map whose work file cannot be written fails the import as a whole; without the fault the
// same file comes in.
TEST_F(InterchangeExtendedDataTest, AFailingHandleMapWriteTakesTheWholeImportBack) {
  // Enough entities with handles that the map passes its bound during the import: the work file
  // is made and written two pages, then each record past the bound.
  const size_t bound = kHandleMapPageRecords + 5;
  const size_t standard = set_handle_map_cached_records(bound);
  const int count = static_cast<int>(2 * kHandleMapPageRecords) + 100;
  std::string records;
  for (int i = 0; i < count; ++i) {
    char handle[16];
    std::snprintf(handle, sizeof handle, "%X", 0x100 + i);
    records += std::string("  0\nLINE\n  5\n") + handle + "\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n";
  }
  records += "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n1001\nTRACERY\n1005\n100\n";
  const std::string path = entitiesFile(records);
  const size_t own = entities().size();
  const std::vector<std::string> before = digest(entities());
  for (long failing : {1L, 2L}) {
    SCOPED_TRACE(failing);
    g_printed.clear();
    set_file_call_fault(kFileCallWrite, failing, ENOSPC);
    EXPECT_EQ(importFile(path), -1);
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_NE(g_printed.find("handle map cannot be written"), std::string::npos) << g_printed;
    EXPECT_FALSE(handle_map_exists());
    EXPECT_EQ(digest(entities()), before);
  }
  g_printed.clear();
  ASSERT_EQ(importFile(path), 0) << g_printed;
  const std::vector<Record> now = entities();
  ASSERT_EQ(now.size(), own + static_cast<size_t>(count) + 1);
  EXPECT_EQ(handleItems(now.back()), std::vector<uint64_t>{handleOf(now[own])});
  // Under the standard bound the map writes nothing: a write that would fail is never met.
  set_handle_map_cached_records(standard);
  g_printed.clear();
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  const int under = importFile(path);
  set_file_call_fault(kFileCallAny, 0, 0);
  ASSERT_EQ(under, 0) << g_printed;
  const std::vector<Record> again = entities();
  ASSERT_EQ(again.size(), own + 2 * (static_cast<size_t>(count) + 1));
  EXPECT_EQ(handleItems(again.back()), std::vector<uint64_t>{handleOf(again[now.size()])});
}

}  // namespace
}  // namespace tracery

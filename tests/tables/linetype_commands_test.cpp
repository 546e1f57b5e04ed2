// The linetype commands: the scale, loading by wildcard list with the reload question, the
// current linetype, creating a definition in a file and the listing of loaded linetypes.
#include "tables/linetype_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "core/message_text.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"
#include "core/startup.h"
#include "support/drawing_fixture.h"
#include "tables/layer_command.h"
#include "tables/linetype_file.h"

namespace tracery {
namespace {

using testing::printed_text;
using testing::queued_answers;

std::string message(int id, std::initializer_list<const char*> args = {}) {
  return format_message_text(kLinetypeMessageGroup, id, args);
}

class LinetypeCommandsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_expert_level = 0;
    g_display_phase = 3;  // file names are asked on the command line
  }
  void TearDown() override {
    close_linetype_file();
    DrawingTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static const ObjectId* table() { return current_table_id(kTableKindLinetype); }
  static int indexOf(const char* name) {
    CoreLinetypeRecord record;
    return find_table_record(table(), name, &record);
  }
  static void runLinetype(std::initializer_list<const char*> list) {
    answers(list);
    answers({""});
    linetype_command();
    EXPECT_TRUE(queued_answers().empty()) << "answers left: " << queued_answers().size() << "\n" << printed_text();
  }
};

TEST_F(LinetypeCommandsTest, TheScaleChangesOnlyForANewPositiveValue) {
  set_undo_journal_recording(1);
  g_global_linetype_scale = 1.0;
  const int64_t before = undo_journal_end();
  // The same value: nothing changes, no undo step.
  answers({"1"});
  linetype_scale_command();
  EXPECT_EQ(undo_journal_end(), before);
  // Zero and negative values are refused and asked again; then the new value is taken.
  answers({"0", "-2", "2.5"});
  linetype_scale_command();
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 2.5);
  EXPECT_GT(undo_journal_end(), before);
  EXPECT_TRUE(queued_answers().empty());
  // An empty answer keeps it.
  answers({""});
  linetype_scale_command();
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 2.5);
}

TEST_F(LinetypeCommandsTest, LoadTakesEveryMatchingDefinitionAndAsksBeforeReloading) {
  const std::string path = write("set.ltp", "*ONE,first\nA,1,-1\n*TWO,second\nA,2,-2\n*OTHER,third\nA,3,-3\n");
  const int count = table_record_count(table());
  runLinetype({"Load", "T*,ONE", path.c_str()});
  EXPECT_EQ(table_record_count(table()), count + 2);
  EXPECT_GE(indexOf("ONE"), 0);
  EXPECT_GE(indexOf("TWO"), 0);
  EXPECT_LT(indexOf("OTHER"), 0);
  EXPECT_NE(printed_text().find(message(16, {"TWO"}) + " " + message(18)), std::string::npos) << printed_text();

  // A layer drawn with ONE: reloading asks (default yes), then the drawing is regenerated.
  g_layer_record = CoreLayerRecord{};
  std::strcpy(g_layer_record.name, "USER");
  g_layer_record.linetypeIndex = static_cast<int16_t>(indexOf("ONE"));
  ASSERT_EQ(put_layer_record(table_record_count(current_table_id(kTableKindLayer))), StatusOk);
  printed_text().clear();
  runLinetype({"Load", "ONE", path.c_str(), ""});
  EXPECT_NE(printed_text().find(message(15, {"ONE"})), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find(message(16, {"ONE"}) + " " + message(17)), std::string::npos) << printed_text();
  EXPECT_EQ(g_linetype_regen, 1);
  EXPECT_EQ(table_record_count(table()), count + 2);

  // A no keeps the loaded one and regenerates nothing.
  printed_text().clear();
  runLinetype({"Load", "TWO", path.c_str(), "N"});
  EXPECT_EQ(printed_text().find(message(17)), std::string::npos) << printed_text();
  EXPECT_EQ(g_linetype_regen, 0);

  // At expert level 3 it reloads without asking.
  g_expert_level = 3;
  printed_text().clear();
  runLinetype({"Load", "TWO", path.c_str()});
  EXPECT_EQ(printed_text().find(message(15, {"TWO"})), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find(message(17)), std::string::npos) << printed_text();

  // A list that matches nothing names the file.
  printed_text().clear();
  runLinetype({"Load", "NONE*", path.c_str()});
  EXPECT_NE(printed_text().find(message(14, {path.c_str()})), std::string::npos) << printed_text();
}

TEST_F(LinetypeCommandsTest, ABadDefinitionStopsTheLoadAtIt) {
  const std::string path = write("bad.ltp", "*GOOD\nA,1,-1\n*BAD\nA,-1,1\n*LATER\nA,1,-1\n");
  runLinetype({"Load", "*", path.c_str()});
  EXPECT_GE(indexOf("GOOD"), 0);
  EXPECT_LT(indexOf("BAD"), 0);
  EXPECT_LT(indexOf("LATER"), 0);
  EXPECT_NE(printed_text().find(lookup_message(kLinetypeMessageGroup, 44)), std::string::npos) << printed_text();
}

TEST_F(LinetypeCommandsTest, SetMakesALinetypeCurrentLoadingItFromTheDefaultFile) {
  runLinetype({"Set", "HIDDEN"});
  const int hidden = indexOf("HIDDEN");
  ASSERT_GE(hidden, 0) << printed_text();
  EXPECT_EQ(g_current_linetype, hidden);
  runLinetype({"Set", "BYBLOCK"});
  EXPECT_EQ(g_current_linetype, kLinetypeByBlock);
  runLinetype({"Set", "BYLAYER"});
  EXPECT_EQ(g_current_linetype, kLinetypeByLayer);
  // Unknown everywhere: reported with the default file's name, the current one kept.
  runLinetype({"Set", "NOWHERE"});
  EXPECT_NE(printed_text().find(message(9, {"NOWHERE", g_support_base_name})), std::string::npos) << printed_text();
  EXPECT_EQ(g_current_linetype, kLinetypeByLayer);
}

TEST_F(LinetypeCommandsTest, CreateWritesANewFileAndReplacesAnOldDefinitionOnlyWhenConfirmed) {
  const std::string path = tempDir() + "/made.ltp";
  runLinetype({"Create", "rail", path.c_str(), "Rail track", "A,2.5,-0.5,", "0,-0.5"});
  EXPECT_NE(printed_text().find(message(23)), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find(message(35)), std::string::npos) << printed_text();
  EXPECT_NE(read(path).find("*RAIL,Rail track\nA,2.5,-0.5,0,-0.5\n"), std::string::npos) << read(path);
  // Creating writes the file only: nothing is loaded.
  EXPECT_LT(indexOf("RAIL"), 0);

  // The name again: shown, and a no goes back to the name prompt (empty there ends it).
  printed_text().clear();
  runLinetype({"Create", "RAIL", path.c_str(), "N", ""});
  EXPECT_NE(printed_text().find(message(25, {"RAIL"})), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("*RAIL,Rail track\nA,2.5,-0.5,0,-0.5"), std::string::npos) << printed_text();
  EXPECT_EQ(read(path).find(";RAIL"), std::string::npos) << read(path);

  // A yes replaces it: the old header is a comment, the new definition follows.
  runLinetype({"Create", "RAIL", path.c_str(), "Y", "Second", "3,-1"});
  const std::string now = read(path);
  EXPECT_NE(now.find(";RAIL,Rail track"), std::string::npos) << now;
  EXPECT_NE(now.find("*RAIL,Second\nA,3,-1\n"), std::string::npos) << now;
  ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
  ASSERT_EQ(find_next_linetype_definition("RAIL", 0, 1), 1);
  ASSERT_EQ(parse_linetype_definition(), 1);
  EXPECT_STREQ(g_linetype_record.description, "Second");
  close_linetype_file();

  // A rename that fails leaves the file as it was and says so.
  printed_text().clear();
  set_file_call_fault(kFileCallRename, 1, EIO);
  runLinetype({"Create", "NEWEST", path.c_str(), "x", "1,-1"});
  set_file_call_fault(kFileCallRename, 0, 0);
  EXPECT_NE(printed_text().find(message(34)), std::string::npos) << printed_text();
  EXPECT_EQ(read(path), now);

  // A pattern that breaks the rules is refused and nothing is written.
  printed_text().clear();
  runLinetype({"Create", "NEWER", path.c_str(), "x", "-1,1"});
  EXPECT_NE(printed_text().find(lookup_message(kLinetypeMessageGroup, 44)), std::string::npos) << printed_text();
  EXPECT_EQ(read(path), now);
}

TEST_F(LinetypeCommandsTest, TheLoadedListPutsASeparatorBeforeEveryFifthLine) {
  const int present = table_record_count(table());
  const struct {
    int total;
    size_t separators;
  } cases[] = {{5, 1}, {6, 2}, {10, 2}, {11, 3}};
  int made = 0;
  for (const auto& c : cases) {
    while (present + made < c.total) {
      g_linetype_record = CoreLinetypeRecord{};
      const std::string name = "T" + std::to_string(made++);
      std::strcpy(g_linetype_record.name, name.c_str());
      g_linetype_record.dashCount = 2;
      ASSERT_EQ(put_linetype_record(table_record_count(table())), StatusOk);
    }
    ASSERT_EQ(table_record_count(table()), c.total);
    printed_text().clear();
    answers({""});
    list_loaded_linetypes(0);
    const std::string out = printed_text();
    const size_t head = out.find(lookup_message(kLayerMessageGroup, 44));
    ASSERT_NE(head, std::string::npos) << out;
    std::vector<std::string> lines;
    std::istringstream in(out.substr(head));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    size_t separators = 0;
    for (const std::string& line : lines) separators += line.empty();
    EXPECT_EQ(separators, c.separators) << out;
    EXPECT_EQ(lines.size(), 1 + static_cast<size_t>(c.total) + c.separators) << out;
  }
  // A pattern that matches nothing says so.
  printed_text().clear();
  answers({"NOTHING*"});
  list_loaded_linetypes(1);
  EXPECT_NE(printed_text().find(lookup_message(kLayerMessageGroup, 47)), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find(lookup_message(kLayerMessageGroup, 42)), std::string::npos) << printed_text();
}

TEST_F(LinetypeCommandsTest, TheFileListShowsEveryValidDefinition) {
  const std::string path = write("list.ltp", "*ONE,first one\nA,1,-1\n*BAD\nA,0,0\n*TWO\nA,2,-2\n");
  runLinetype({"?", path.c_str()});
  const std::string out = printed_text();
  EXPECT_NE(out.find(message(11, {path.c_str()})), std::string::npos) << out;
  EXPECT_NE(out.find("ONE                             first one"), std::string::npos) << out;
  EXPECT_NE(out.find("\nTWO"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nBAD "), std::string::npos) << out;
}

}  // namespace
}  // namespace tracery

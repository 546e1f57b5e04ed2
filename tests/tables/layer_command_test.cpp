// The layer command's options on a drawing's layer table, and the colour command.
#include "tables/layer_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "core/message_text.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"
#include "tables/linetype_file.h"

namespace tracery {
namespace {

using testing::printed_text;
using testing::queued_answers;

// Texts are built from the layer message group by number, so the expectations follow the command's
// own wording; args fill the places in the message, such as a layer name.
std::string message(int id, std::initializer_list<const char*> args = {}) {
  return format_message_text(kLayerMessageGroup, id, args);
}

// Fixture that drives the layer command through queued answers and then checks the printed text,
// the globals the command leaves behind and the records read back from the layer table.
class LayerCommandTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // The level decides whether switching the current layer off is asked about, and one test
    // raises it, so every test starts again from 0.
    g_expert_level = 0;
  }
  // Appends a layer: its index.
  static int addLayer(const char* name, int colour = 7, int flags = 0) {
    // Since indices start at 0, the record count is the index just past the last layer; writing
    // there appends rather than replaces.
    const ObjectId* table = current_table_id(kTableKindLayer);
    const int index = table_record_count(table);
    // put_layer_record takes only an index: the record itself travels through this global, so it
    // is reset first to keep fields of an earlier layer out of the new one.
    g_layer_record = CoreLayerRecord{};
    std::strcpy(g_layer_record.name, name);
    // The sign of the colour carries the on/off state: -5 is colour 5 on a layer that is off. In
    // the flags, bit 1 means frozen and bit 4 locked.
    g_layer_record.colour = static_cast<int16_t>(colour);
    g_layer_record.flags = static_cast<uint8_t>(flags);
    EXPECT_EQ(put_layer_record(index), StatusOk);
    return index;
  }
  // A name that is not in the table gives a negative index.
  static int indexOf(const char* name) {
    CoreLayerRecord record;
    return find_table_record(current_table_id(kTableKindLayer), name, &record);
  }
  // Reads the stored record by name into a local, so checks see what reached the table and not
  // what is left in g_layer_record.
  static CoreLayerRecord layer(const char* name) {
    CoreLayerRecord record;
    EXPECT_GE(find_table_record(current_table_id(kTableKindLayer), name, &record), 0) << name;
    return record;
  }
  // Runs the layer command on the answers (the option prompt's closing empty answer added).
  static void runLayer(std::initializer_list<const char*> list) {
    // All answers must be queued before the command starts, since it reads them as it prompts. An
    // answer left over afterwards means that an expected question was not asked.
    answers(list);
    answers({""});
    layer_command(1);
    EXPECT_TRUE(queued_answers().empty()) << "answers left: " << queued_answers().size();
  }
};

TEST_F(LayerCommandTest, FreezingTheCurrentLayerIsRefusedAndTheOthersInTheListAreFrozen) {
  addLayer("A");
  addLayer("B");
  // The current layer is held as a table index, and appending a layer does not make it current.
  g_current_layer = static_cast<int16_t>(indexOf("A"));
  runLayer({"Freeze", "A,B,0"});
  EXPECT_NE(printed_text().find(message(32, {"A"})), std::string::npos) << printed_text();
  EXPECT_EQ(layer("A").flags & 1, 0);
  EXPECT_EQ(layer("B").flags & 1, 1);
  EXPECT_EQ(layer("0").flags & 1, 1);
  EXPECT_EQ(g_layer_regen_needed, 1);
  // Freezing again changes nothing and asks for no regeneration.
  printed_text().clear();
  runLayer({"Freeze", "B"});
  // The flag was 1 after the first run and the test does not clear it, so this also checks that
  // each run starts it afresh.
  EXPECT_EQ(g_layer_regen_needed, 0);
}

TEST_F(LayerCommandTest, TurningTheCurrentLayerOffAsksOnlyAtExpertLevelZero) {
  addLayer("A");
  addLayer("B");
  g_current_layer = static_cast<int16_t>(indexOf("A"));
  // A no keeps the current layer on; B is still switched off.
  runLayer({"OFF", "A,B", "N"});
  EXPECT_NE(printed_text().find(message(31, {"A"})), std::string::npos) << printed_text();
  EXPECT_EQ(layer("A").colour, 7);
  // Off keeps the colour number and only turns its sign, 7 to -7, which is how ON can bring back 7
  // below.
  EXPECT_EQ(layer("B").colour, -7);
  EXPECT_EQ(g_layer_regen_needed, 1);
  // A yes switches it off.
  runLayer({"OFF", "A", "Y"});
  EXPECT_EQ(layer("A").colour, -7);
  runLayer({"ON", "A"});
  EXPECT_EQ(layer("A").colour, 7);
  // Above level 0 nothing is asked.
  g_expert_level = 1;
  // The question from the earlier runs is still in the collected text and would defeat the search
  // for its absence.
  printed_text().clear();
  runLayer({"OFF", "A"});
  EXPECT_EQ(printed_text().find(message(31, {"A"})), std::string::npos) << printed_text();
  EXPECT_EQ(layer("A").colour, -7);
}

TEST_F(LayerCommandTest, MakeCreatesANewLayerAndMakesItCurrent) {
  const int before = table_record_count(current_table_id(kTableKindLayer));
  runLayer({"Make", "walls"});
  const int index = indexOf("WALLS");
  // A new layer goes to the end of the table, so its index equals the count taken before.
  ASSERT_EQ(index, before);
  EXPECT_EQ(g_current_layer, index);
  const CoreLayerRecord made = layer("WALLS");
  EXPECT_EQ(made.colour, 7);
  EXPECT_EQ(made.linetypeIndex, 0);
  // 0x05 joins the frozen bit 1 and the locked bit 4: a new layer has neither.
  EXPECT_EQ(made.flags & 0x05, 0);
  // Make with an existing name only makes it current; Set needs an existing name.
  runLayer({"Make", "0"});
  EXPECT_EQ(g_current_layer, 0);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), before + 1);
  runLayer({"Set", "WALLS"});
  EXPECT_EQ(g_current_layer, index);
}

TEST_F(LayerCommandTest, AFrozenLayerCannotBeMadeCurrentAndAnOffOneIsSwitchedOn) {
  addLayer("ICE", 3, 0x01);
  addLayer("DARK", -5);
  runLayer({"Set", "ICE"});
  EXPECT_NE(printed_text().find(message(16, {"ICE"})), std::string::npos) << printed_text();
  EXPECT_EQ(g_current_layer, 0);
  runLayer({"Set", "DARK"});
  EXPECT_EQ(g_current_layer, indexOf("DARK"));
  // Becoming current turns -5 into 5: the layer is on again in its own colour.
  EXPECT_EQ(layer("DARK").colour, 5);
  EXPECT_EQ(g_layer_regen_needed, 1);
}

TEST_F(LayerCommandTest, ColoursChangeOnlyWhatDiffersAndTheCurrentLayerIsAskedBeforeItGoesOff) {
  addLayer("A", 1);
  addLayer("B", 2);
  g_current_layer = static_cast<int16_t>(indexOf("A"));
  // The same colour again: nothing to regenerate.
  runLayer({"Color", "1", "A"});
  EXPECT_EQ(g_layer_regen_needed, 0);
  EXPECT_EQ(g_layer_rebuild_needed, 0);
  runLayer({"Color", "green", "A,B"});
  EXPECT_EQ(layer("A").colour, 3);
  EXPECT_EQ(layer("B").colour, 3);
  EXPECT_EQ(g_layer_regen_needed, 1);
  // A negative colour turns layers off; the current one only when confirmed.
  runLayer({"COLOUR", "-4", "A,B", "N"});
  // The no refuses only the switching off: the current layer still takes colour 4, while B gets
  // -4.
  EXPECT_EQ(layer("A").colour, 4);
  EXPECT_EQ(layer("B").colour, -4);
}

TEST_F(LayerCommandTest, ThawingALayerMadeInThisRunRequestsNoRebuild) {
  addLayer("OLD", 7, 0x01);
  // All three options go through one run of the command, because the rebuild is spared only for a
  // layer made in that same run.
  runLayer({"New", "FRESH", "Freeze", "FRESH", "Thaw", "FRESH"});
  EXPECT_EQ(layer("FRESH").flags & 1, 0);
  EXPECT_EQ(g_layer_rebuild_needed, 0);
  runLayer({"Thaw", "OLD"});
  EXPECT_EQ(layer("OLD").flags & 1, 0);
  EXPECT_EQ(g_layer_rebuild_needed, 1);
  EXPECT_EQ(g_layer_rebuild_bits, 1);
}

TEST_F(LayerCommandTest, NewNamesAreCreatedAndExistingOrInvalidOnesReported) {
  addLayer("A");
  runLayer({"New", "A,B,BAD*NAME,C"});
  // A refused name does not end the list: A exists and BAD*NAME is invalid, yet B and C are still
  // created.
  EXPECT_NE(printed_text().find(message(20, {"A"})), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find(message(21, {"BAD*NAME"})), std::string::npos) << printed_text();
  EXPECT_GE(indexOf("B"), 0);
  EXPECT_GE(indexOf("C"), 0);
  EXPECT_LT(indexOf("BAD*NAME"), 0);
}

TEST_F(LayerCommandTest, LocksAndWildcardListsSelectTheLayersOnce) {
  addLayer("WALL-1");
  addLayer("WALL-2");
  addLayer("DOOR");
  // WALL-1 is matched by both the wildcard and its own name.
  runLayer({"LOck", "WALL*,WALL-1"});
  EXPECT_EQ(layer("WALL-1").flags & 4, 4);
  EXPECT_EQ(layer("WALL-2").flags & 4, 4);
  EXPECT_EQ(layer("DOOR").flags & 4, 0);
  runLayer({"Unlock", "WALL-2"});
  EXPECT_EQ(layer("WALL-2").flags & 4, 0);
  EXPECT_EQ(layer("WALL-1").flags & 4, 4);
  // A list that matches nothing says so.
  runLayer({"LOck", "NONE*"});
  EXPECT_NE(printed_text().find(message(48)), std::string::npos) << printed_text();
}

TEST_F(LayerCommandTest, EachLayerIsSelectedOnceInTheOrderFirstAdded) {
  const struct {
    std::vector<int> added;
    std::vector<int32_t> selected;
    int max;
  } cases[] = {
      {{}, {}, -1},
      {{3, 1, 3, 1, 2}, {3, 1, 2}, 3},
      {{0, 5, 5, 0, 7, 6}, {0, 5, 7, 6}, 7},
  };
  for (const auto& c : cases) {
    g_selected_layers.clear();
    // -1 stands for an empty selection. Both globals carry over between calls, so each case resets
    // them together.
    g_selected_layer_max = -1;
    for (int i : c.added) add_selected_layer(i);
    EXPECT_EQ(g_selected_layers, c.selected);
    EXPECT_EQ(g_selected_layer_max, c.max);
  }
}

TEST_F(LayerCommandTest, TheListPutsASeparatorBeforeTheSixthLayer) {
  const struct {
    int layers;  // besides layer 0
    size_t separators;
  } cases[] = {{4, 0}, {5, 1}, {9, 1}, {10, 2}};
  // Layers stay in the table from case to case, so the cases must be in rising order. Layer 0 is
  // listed too: 5 added layers make 6 lines and one separator, 10 make 11 lines and two.
  int made = 0;
  for (const auto& c : cases) {
    while (made < c.layers) {
      const std::string name = "L" + std::to_string(made++);
      addLayer(name.c_str());
    }
    printed_text().clear();
    runLayer({"?", ""});
    const std::string out = printed_text();
    const size_t head = out.find(message(6));
    const size_t tail = out.find(message(13, {"0"}));
    ASSERT_NE(head, std::string::npos) << out;
    ASSERT_NE(tail, std::string::npos) << out;
    // The body runs from the heading to the closing message that names the current layer; blank
    // lines at its end are dropped below so that they don't count as separators.
    const std::string body = out.substr(head, tail - head);
    // Empty lines between the heading and the last layer's line.
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    size_t separators = 0;
    for (const std::string& line : lines) separators += line.empty();
    EXPECT_EQ(separators, c.separators) << body;
    // Heading, added layers, layer 0 and separators: for 10 layers 1 + 10 + 1 + 2 = 14 lines.
    EXPECT_EQ(lines.size(), 1 + static_cast<size_t>(c.layers) + 1 + c.separators) << body;
  }
}

TEST_F(LayerCommandTest, TheListShowsStateColourAndLinetype) {
  addLayer("RED", 1, 0x04);
  addLayer("OFFLAYER", -12);
  addLayer("ICE", 5, 0x01);
  runLayer({"?", "*"});
  const std::string out = printed_text();
  const auto line_of = [&](const std::string& name) {
    // The newline before and the space after make the name match only as the whole first word of a
    // line. A layer that is not listed gives an empty string.
    const size_t at = out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  const std::string red = line_of("RED"), off = line_of("OFFLAYER"), ice = line_of("ICE");
  EXPECT_NE(red.find(message(9)), std::string::npos) << out;
  EXPECT_NE(red.find(message(11)), std::string::npos) << out;
  EXPECT_NE(red.find("1 (red)"), std::string::npos) << out;
  EXPECT_NE(off.find(message(10)), std::string::npos) << out;
  // The colour is shown without its minus sign, the off state being told by its own word; 12 has
  // no colour name, hence no parenthesis.
  EXPECT_NE(off.find(" 12"), std::string::npos) << out;
  EXPECT_EQ(off.find("("), std::string::npos) << out;
  EXPECT_NE(ice.find(message(8)), std::string::npos) << out;
}

TEST_F(LayerCommandTest, TheLinetypeOptionLoadsFromTheDefaultFileOrReportsAMissingOne) {
  addLayer("A");
  const int old_count = table_record_count(current_table_id(kTableKindLinetype));
  runLayer({"Ltype", "dashed", "A"});
  // The loaded linetype is appended, so the old count is its index.
  const int dashed = old_count;
  EXPECT_EQ(layer("A").linetypeIndex, dashed);
  EXPECT_EQ(g_layer_rebuild_needed, 1);
  ASSERT_EQ(get_linetype_record(dashed), 1);
  EXPECT_STREQ(g_linetype_record.name, "DASHED");
  // The same linetype again loads nothing more and changes no layer.
  runLayer({"Ltype", "DASHED", "A"});
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), old_count + 1);
  EXPECT_EQ(g_layer_rebuild_needed, 0);
  // A name that is nowhere is reported; the layer keeps its linetype.
  runLayer({"Ltype", "NOWHERE"});
  // No layer list is queued after the unknown name: the command must go straight back to its
  // option prompt, or the closing empty answer would be used up too early.
  EXPECT_NE(printed_text().find(message(40, {"NOWHERE"})), std::string::npos) << printed_text();
  EXPECT_EQ(layer("A").linetypeIndex, dashed);
  // An empty answer takes linetype 0.
  runLayer({"Ltype", "", "A"});
  EXPECT_EQ(layer("A").linetypeIndex, 0);
}

TEST_F(LayerCommandTest, TheColourCommandOffersByBlockAndByLayerNamesAndSetsTheColour) {
  // 0 is shown as by block and 256 as by layer; 3 has a name to add, 42 is a bare number.
  const struct {
    int16_t current;
    std::string shown;
  } defaults[] = {{0, message(50)}, {256, message(51)}, {3, "3 (green)"}, {42, "42"}};
  for (const auto& d : defaults) {
    g_current_colour = d.current;
    printed_text().clear();
    // The colour command asks a single question, so it is called directly: runLayer would queue a
    // closing empty answer that nothing reads.
    answers({""});
    layer_command(2);
    EXPECT_NE(printed_text().find("<" + d.shown + ">"), std::string::npos) << printed_text();
    EXPECT_EQ(g_current_colour, d.current);
  }
  answers({"BYBLOCK"});
  layer_command(2);
  EXPECT_EQ(g_current_colour, 0);
  answers({"5"});
  layer_command(2);
  EXPECT_EQ(g_current_colour, 5);
}

}  // namespace
}  // namespace tracery

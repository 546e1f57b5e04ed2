// Attribute values asked when INSERT places a block whose definition holds attribute
// definitions: what is asked and in which order, what the attributes after the reference hold,
// and how the placement carries the definitions' text.
#include "tables/block_attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "core/command_table.h"
#include "dialogs/dialog_manager.h"
#include "platform/dialog_tiles.h"
#include "entities/attribute_entity.h"
#include "entities/line_entity.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "support/drawing_fixture.h"
#include "tables/attribute_dialog.h"
#include "tables/block_commands.h"

namespace tracery {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Definition {
  const char* tag;
  const char* prompt;
  const char* value;
  int flags;
  Point3d at{1.0, 0.0, 0.0};
  double rotation = 0.0;
};

// What the walk of the drawing shows of one attribute.
struct Seen {
  std::string tag, value;
  Point3 at;
  double height, rotation, width;
  Vector3 extrusion;
};

class BlockAttributesTest : public testing::DrawingTest {
 protected:
  BlockAttributesTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    g_attribute_request = 1;
  }
  void TearDown() override {
    reset_block_commands_state();
    DrawingTest::TearDown();
  }

  // The block TAGS about the origin: a line and the definitions, in order, each of height 1.
  void defineBlock(const std::vector<Definition>& definitions) {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_EQ(record->impl()->setName("TAGS"), StatusOk);
    const double origin[3] = {0.0, 0.0, 0.0};
    record->impl()->setOrigin(origin);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    DbObjectFacade* marker = nullptr;
    ASSERT_EQ(record->impl()->openBlockBegin(&marker, 1), StatusOk);
    marker->close();
    ASSERT_EQ(record->impl()->openBlockEnd(&marker, 1), StatusOk);
    marker->close();
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    ObjectId part;
    ASSERT_EQ(record->impl()->appendEntity(&part, line), StatusOk);
    line->close();
    for (const Definition& d : definitions) {
      auto* facade = static_cast<AttributeDefinitionFacade*>(create_attribute_definition_facade());
      AttributeDefinitionImpl* impl = facade->attributeDefinitionImpl();
      impl->setTag(d.tag);
      impl->setPrompt(d.prompt);
      impl->setTextString(d.value);
      impl->setPosition(d.at);
      impl->setHeight(1.0);
      impl->setRotation(d.rotation);
      impl->setInvisible(d.flags & kAttributeInvisible);
      impl->setConstant(d.flags & kAttributeConstant);
      impl->setVerifiable(d.flags & kAttributeVerifiable);
      impl->setPreset(d.flags & kAttributePreset);
      ASSERT_EQ(record->impl()->appendEntity(&part, facade), StatusOk);
      facade->close();
    }
    ASSERT_EQ(record->close(), StatusOk);
  }
  // INSERT of TAGS at 5,5 with the scales and rotation answered, then the given answers.
  void insert(std::vector<const char*> placement, std::vector<const char*> values) {
    testing::printed_text().clear();
    answers({"tags", "5,5"});
    for (const char* a : placement) testing::queued_answers().emplace_back(a);
    for (const char* a : values) testing::queued_answers().emplace_back(a);
    block_command(0);
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << out();
    testing::queued_answers().clear();
  }
  static std::vector<Seen> attributes() {
    std::vector<Seen> seen;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      if (e.type != kCoreAttribute) continue;
      seen.push_back({e.tag ? e.tag : "", e.text ? e.text : "", Point3{e.text_point.x, e.text_point.y, e.elevation},
                      e.text_height, e.text_rotation, e.width_factor, e.extrusion});
    }
    close_current_entity();
    return seen;
  }
  static const std::string& out() { return testing::printed_text(); }
  // Where the piece was printed; npos when it was not.
  static size_t at(const std::string& piece, size_t from = 0) { return out().find(piece, from); }
};

TEST_F(BlockAttributesTest, ValuesAreAskedInOrderPresetOnesTakeTheirDefaultAndVerifiedOnesAreAskedAgain) {
  defineBlock({{"ROOM", "Room number", "101", 0},
               {"FIXED", "", "constant text", kAttributeConstant},
               {"OWNER", "", "", kAttributeVerifiable},
               {"DATE", "Date", "today", kAttributePreset},
               {"NOTE", "Note", "none", kAttributeInvisible}});
  // An empty answer keeps the default; the verification offers the value given.
  insert({"", "", ""}, {"", "Smith", "see plan", "Jones"});
  const size_t enter = at("Enter the attribute values.");
  ASSERT_NE(enter, std::string::npos) << out();
  const size_t room = at("Room number <101>: ", enter);
  const size_t owner = at("OWNER: ", room);
  const size_t note = at("Note <none>: ", owner);
  const size_t check = at("Check the attribute values.", note);
  const size_t again = at("OWNER <Smith>: ", check);
  EXPECT_NE(room, std::string::npos) << out();
  EXPECT_NE(owner, std::string::npos) << out();
  EXPECT_NE(note, std::string::npos) << out();
  EXPECT_NE(check, std::string::npos) << out();
  EXPECT_NE(again, std::string::npos) << out();
  EXPECT_EQ(at("Date"), std::string::npos) << out();
  EXPECT_EQ(at("FIXED"), std::string::npos) << out();
  // The reference, its four variable attributes in the block's order, the sequence end.
  EXPECT_EQ(walkTypes(), (std::vector<int>{14, 16, 16, 16, 16, 17}));
  const std::vector<Seen> seen = attributes();
  ASSERT_EQ(seen.size(), 4u);
  const char* const tags[] = {"ROOM", "OWNER", "DATE", "NOTE"};
  const char* const values[] = {"101", "Jones", "today", "see plan"};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].tag, tags[i]);
    EXPECT_EQ(seen[i].value, values[i]);
    EXPECT_NEAR(seen[i].at.x, 6.0, 1e-9) << tags[i];
    EXPECT_NEAR(seen[i].at.y, 5.0, 1e-9) << tags[i];
  }
  // The reference says attributes follow it.
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity.follow_flag, 1);
  close_current_entity();
}

TEST_F(BlockAttributesTest, ABlockOfConstantDefinitionsOnlyAsksNothingAndPlacesAPlainReference) {
  defineBlock({{"FIXED", "", "constant text", kAttributeConstant}});
  insert({"", "", ""}, {});
  EXPECT_EQ(at("Enter the attribute values."), std::string::npos) << out();
  EXPECT_EQ(walkTypes(), (std::vector<int>{14}));
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity.follow_flag, 0);
  close_current_entity();
}

TEST_F(BlockAttributesTest, WithTheRequestSettingOffEveryAttributeTakesItsDefaultUnasked) {
  defineBlock({{"ROOM", "Room number", "101", 0}, {"OWNER", "", "nobody", kAttributeVerifiable}});
  g_attribute_request = 0;
  insert({"", "", ""}, {});
  EXPECT_EQ(at("Room number"), std::string::npos) << out();
  EXPECT_EQ(at("Check the attribute values."), std::string::npos) << out();
  const std::vector<Seen> seen = attributes();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, "101");
  EXPECT_EQ(seen[1].value, "nobody");
}

TEST_F(BlockAttributesTest, ACancelWhileValuesAreAskedLeavesTheDrawingUnchanged) {
  defineBlock({{"ROOM", "Room number", "101", 0}, {"OWNER", "", "", 0}});
  // The second value is never answered: the input ends there as a cancel does.
  insert({"", "", ""}, {"12"});
  EXPECT_NE(at("OWNER: "), std::string::npos) << out();
  EXPECT_TRUE(walkTypes().empty());
}

struct PlacementCase {
  std::vector<const char*> placement;  // X scale, Y scale, rotation
  double definition_rotation;
  double height, width, rotation_degrees;
  Point3 at;  // in the attribute's plane
  double extrusion_z = 1.0;
};

class AttributePlacementTest : public BlockAttributesTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(AttributePlacementTest, ThePlacementCarriesHeightWidthAndRotationOfTheDefinition) {
  const PlacementCase& c = GetParam();
  defineBlock({{"ROOM", "", "101", 0, Point3d(1, 0, 0), c.definition_rotation * kPi / 180.0}});
  insert(c.placement, {""});
  const std::vector<Seen> seen = attributes();
  ASSERT_EQ(seen.size(), 1u) << out();
  EXPECT_NEAR(seen[0].height, c.height, 1e-9);
  EXPECT_NEAR(seen[0].width, c.width, 1e-9);
  EXPECT_NEAR(seen[0].rotation * 180.0 / kPi, c.rotation_degrees, 1e-9);
  EXPECT_NEAR(seen[0].at.x, c.at.x, 1e-9);
  EXPECT_NEAR(seen[0].at.y, c.at.y, 1e-9);
  EXPECT_NEAR(seen[0].extrusion.z, c.extrusion_z, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, AttributePlacementTest,
    ::testing::Values(
        // A wider reference widens the text, a taller one heightens it.
        PlacementCase{{"2", "1", ""}, 0.0, 1.0, 2.0, 0.0, {7.0, 5.0, 0.0}},
        PlacementCase{{"1", "2", ""}, 0.0, 2.0, 0.5, 0.0, {6.0, 5.0, 0.0}},
        // A turned reference adds its rotation to the definition's.
        PlacementCase{{"", "", "30"}, 10.0, 1.0, 1.0, 40.0, {5.0 + std::cos(kPi / 6), 5.0 + std::sin(kPi / 6), 0.0}},
        // A mirrored one shows the text from behind: its plane turns over, the text keeps its
        // height and runs along the plane's X axis, which now points to world -X.
        PlacementCase{{"-1", "1", ""}, 0.0, 1.0, 1.0, 0.0, {-4.0, 5.0, 0.0}, -1.0}));

// What a page of the attribute dialog shows when an event reaches it.
struct Page {
  int first;
  std::string title, prompt1, value1, prompt8;
  int value8_enabled, next_enabled, previous_enabled;
  std::string focus;
};
std::vector<Page> g_pages;
void observe_page(TileDialog* dialog, const TileEvent&) {
  if (std::string(dialog_name(dialog)) != kAttributeDialogName) return;
  char title[100] = "", prompt1[100] = "", value1[300] = "", prompt8[100] = "";
  dialog_get_text(dialog, "title", title, sizeof title);
  dialog_get_text(dialog, "prompt1", prompt1, sizeof prompt1);
  dialog_get_text(dialog, "val1", value1, sizeof value1);
  dialog_get_text(dialog, "prompt8", prompt8, sizeof prompt8);
  g_pages.push_back({g_attribute_dialog_first, title, prompt1, value1, prompt8, dialog_tile_enabled(dialog, "val8"),
                     dialog_tile_enabled(dialog, "next"), dialog_tile_enabled(dialog, "previous"),
                     dialog_focus_key(dialog)});
}

class AttributeDialogTest : public BlockAttributesTest {
 protected:
  void SetUp() override {
    BlockAttributesTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_attribute_dialog = 1;
    g_pages.clear();
    set_tile_event_observer(observe_page);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    BlockAttributesTest::TearDown();
  }
  static void script(const std::string& text) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(text.c_str(), &bad), 1) << bad;
  }
  static std::vector<std::string> values() {
    std::vector<std::string> out;
    for (const Seen& s : attributes()) out.push_back(s.value);
    return out;
  }
};

TEST_F(AttributeDialogTest, TheDialogListsTheDefinitionsAndTheAcceptedValuesFollowTheReference) {
  defineBlock({{"ROOM", "Room number", "101", 0},
               {"FIXED", "", "constant text", kAttributeConstant},
               {"OWNER", "", "", kAttributeVerifiable}});
  script("set val2 Smith\npress accept\n");
  insert({"", "", ""}, {});
  // Nothing is asked on the command line, not even the verification.
  EXPECT_EQ(at("Room number"), std::string::npos) << out();
  EXPECT_EQ(at("Check the attribute values."), std::string::npos) << out();
  ASSERT_FALSE(g_pages.empty());
  // An insertion's dialog asks for the values in its title.
  EXPECT_EQ(g_pages[0].title, lookup_message(103, 4));
  EXPECT_EQ(g_pages[0].prompt1, "Room number");
  EXPECT_EQ(g_pages[0].value1, "101");
  // Two rows of eight are used: the others are empty and disabled, and there is no other page.
  EXPECT_EQ(g_pages[0].prompt8, "");
  EXPECT_EQ(g_pages[0].value8_enabled, 0);
  EXPECT_EQ(g_pages[0].next_enabled, 0);
  EXPECT_EQ(g_pages[0].previous_enabled, 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"101", "Smith"}));
  EXPECT_EQ(walkTypes(), (std::vector<int>{14, 16, 16, 17}));
}

TEST_F(AttributeDialogTest, EditingPlacedValuesKeepsTheDefinitionsTitle) {
  std::vector<AttributeAnswer> answers(1);
  answers[0].tag = "ROOM";
  answers[0].value = "101";
  script("set val1 102\npress accept\n");
  ASSERT_EQ(attribute_values_dialog(&answers, "DOOR", kAttributeDialogEditing), 1);
  ASSERT_FALSE(g_pages.empty());
  EXPECT_EQ(g_pages[0].title, "Edit the attribute values");
  EXPECT_EQ(answers[0].value, "102");
}

TEST_F(AttributeDialogTest, WithoutDialogsTheValuesAreAskedOnTheCommandLine) {
  defineBlock({{"ROOM", "Room number", "101", 0}});
  dialog_clear_script();
  insert({"", "", ""}, {"12"});
  EXPECT_NE(at("Room number <101>: "), std::string::npos) << out();
  EXPECT_TRUE(g_pages.empty());
  EXPECT_EQ(values(), (std::vector<std::string>{"12"}));
}

TEST_F(AttributeDialogTest, ACancelledDialogPlacesNothing) {
  defineBlock({{"ROOM", "Room number", "101", 0}});
  script("set val1 12\npress cancel\n");
  insert({"", "", ""}, {});
  EXPECT_TRUE(walkTypes().empty());
}

TEST_F(AttributeDialogTest, EnteringTheLastRowMovesThePageOnByOneAndThePagesTurn) {
  std::vector<Definition> many;
  const char* const tags[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  for (const char* tag : tags) many.push_back({tag, "", "", 0});
  defineBlock(many);
  // Row 8 holds H: entering it shows B..I with the focus still on row 8 (now I); the next page
  // starts at J, the last; the previous one goes back by a page.
  script("set val8 h\npress next\nset val1 j\npress previous\npress accept\n");
  insert({"", "", ""}, {});
  ASSERT_EQ(g_pages.size(), 5u);
  EXPECT_EQ(g_pages[0].first, 0);
  EXPECT_EQ(g_pages[0].next_enabled, 1);
  EXPECT_EQ(g_pages[0].previous_enabled, 0);
  EXPECT_EQ(g_pages[1].first, 1);
  EXPECT_EQ(g_pages[1].prompt1, "B");
  EXPECT_EQ(g_pages[1].prompt8, "I");
  EXPECT_EQ(g_pages[1].focus, "val8");
  EXPECT_EQ(g_pages[2].first, 9);
  EXPECT_EQ(g_pages[2].prompt1, "J");
  EXPECT_EQ(g_pages[2].value8_enabled, 0);
  EXPECT_EQ(g_pages[2].next_enabled, 0);
  EXPECT_EQ(g_pages[2].previous_enabled, 1);
  EXPECT_EQ(g_pages[4].first, 1);
  EXPECT_EQ(g_pages[4].value1, "");
  EXPECT_EQ(values(), (std::vector<std::string>{"", "", "", "", "", "", "", "h", "", "j"}));
}

TEST(AttributeValuePrompt, ThePromptNamesTheAttributeOffersTheDefaultAndStaysWithinItsBound) {
  AttributeAnswer a;
  a.tag = "ROOM";
  EXPECT_EQ(attribute_value_prompt(a), "ROOM: ");
  a.prompt = "Room number";
  a.value = "101";
  EXPECT_EQ(attribute_value_prompt(a), "Room number <101>: ");
  a.prompt = std::string(200, 'p');
  a.value = std::string(200, 'v');
  const std::string long_prompt = attribute_value_prompt(a);
  EXPECT_EQ(long_prompt.size(), 160u);
  EXPECT_EQ(long_prompt.substr(0, 82), std::string(80, 'p') + " <");
  EXPECT_EQ(long_prompt.substr(long_prompt.size() - 3), ">: ");
}

}  // namespace
}  // namespace tracery

// ATTRIBUTEDEF on typed answers: the modes toggled and kept for the next run, the tag upper-cased
// and never empty, no prompt asked for a constant, a leading blank kept behind a backslash, and
// the second definition placed one line below the first.
#include "tables/attribute_definition_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Placed {
  uint16_t flags;
  std::string tag, prompt, value;
  Point3 at;
};

class AttributeDefinitionTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  int run(const std::vector<const char*>& answers) {
    testing::printed_text().clear();
    for (const char* a : answers) testing::queued_answers().emplace_back(a);
    const int rc = attribute_definition_command();
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    testing::queued_answers().clear();
    return rc;
  }
  // The definition the last run placed.
  static Placed last() {
    Placed p{};
    seek_current_entity(g_current_coordsys->last_text_id);
    const EntityRecord& e = g_current_entity;
    EXPECT_EQ(e.type, kCoreAttributeDefinition);
    p.flags = e.attribute_flags;
    p.tag = e.tag ? e.tag : "";
    p.prompt = e.prompt ? e.prompt : "";
    p.value = e.text ? e.text : "";
    p.at = e.text_point;
    close_current_entity();
    return p;
  }
};

TEST_F(AttributeDefinitionTest, ModesToggleAndStayTheDefaultAndTheTagIsUpperCase) {
  // Constant on and off again: the default stays as it was.
  ASSERT_EQ(run({"C", "C", "", "name", "Your name", "nobody", "1,2", "0.5", "0"}), 0) << testing::printed_text();
  EXPECT_EQ(g_attribute_mode_default, 0);
  Placed p = last();
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.tag, "NAME");
  EXPECT_EQ(p.prompt, "Your name");
  EXPECT_EQ(p.value, "nobody");
  EXPECT_NEAR(p.at.x, 1.0, 1e-12);
  EXPECT_NEAR(p.at.y, 2.0, 1e-12);
  // Invisible and verify become the default of the next run, which shows them set.
  ASSERT_EQ(run({"I", "V", "", "Size", "\\  Size", "", "3,3", "0.5", "0"}), 0) << testing::printed_text();
  EXPECT_EQ(g_attribute_mode_default, 0x01 | 0x04);
  p = last();
  EXPECT_EQ(p.flags, 0x01 | 0x04);
  // The backslash goes and the blank after it stays.
  EXPECT_EQ(p.prompt, "  Size");
  ASSERT_EQ(run({"", "kind", "", "", "4,4", "0.5", "0"}), 0) << testing::printed_text();
  EXPECT_NE(testing::printed_text().find("Modes (Invisible Constant Verify Preset): YNYN"), std::string::npos)
      << testing::printed_text();
}

TEST_F(AttributeDefinitionTest, AnEmptyTagIsAskedAgainAndAConstantAsksNoPrompt) {
  ASSERT_EQ(run({"C", "", "", "kind", "box", "1,1", "0.5", "0"}), 0) << testing::printed_text();
  const std::string shown = testing::printed_text();
  EXPECT_NE(shown.find("The tag may not be empty."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Attribute prompt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Attribute value: "), std::string::npos) << shown;
  const Placed p = last();
  EXPECT_EQ(p.flags, 0x02);
  EXPECT_EQ(p.tag, "KIND");
  EXPECT_EQ(p.prompt, "");
  EXPECT_EQ(p.value, "box");
}

TEST_F(AttributeDefinitionTest, TheSecondDefinitionIsOfferedOneLineBelowTheFirst) {
  ASSERT_EQ(run({"", "a", "A?", "1", "2,5", "0.5", "0"}), 0) << testing::printed_text();
  const Placed first = last();
  // An empty answer at the start point takes the offered place below the first.
  ASSERT_EQ(run({"", "b", "B?", "2", ""}), 0) << testing::printed_text();
  const Placed second = last();
  EXPECT_EQ(second.tag, "B");
  EXPECT_NEAR(second.at.x, first.at.x, 1e-9);
  EXPECT_LT(second.at.y, first.at.y - 0.5);
  // No answer (the end of the input) cancels: nothing is placed.
  EXPECT_EQ(run({}), -4);
  EXPECT_EQ(last().tag, "B");
}

}  // namespace
}  // namespace tracery

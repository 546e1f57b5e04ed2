/*
 * Exercises text and attribute objects through their facades, on top of a database fixture that
 * also installs the entity classes. Objects made here go into the fixture's loose_ list, and
 * strings the facades hand out are released with free_interface_string. The converter tests put
 * fake_convert into the global g_text_entity_services; the g_ variables carry its scripted answer
 * in and what it was handed back out, so SetUp resets them before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entities/attribute_entity.h"
#include "entities/entity_classes.h"
#include "entities/text_entity.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// The converter of the tests: what it answers and what it writes, and what it was handed.
int g_answer = 0;
std::string g_handed;
size_t g_handed_size = 0;
// The incoming text is saved before the loop overwrites it. The size counts the terminator: for
// "abc" it is 4, so indexes 0 to 2 become 'x' and the zero at index 3 stays.
int fake_convert(char* buffer, size_t size) {
  g_handed = buffer;
  g_handed_size = size;
  // Rewrites every character it was given, filling the whole buffer up to its terminator.
  for (size_t i = 0; i + 1 < size; ++i) buffer[i] = 'x';
  return g_answer;
}

class TextFacadeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_answer = 0;
    g_handed.clear();
    g_handed_size = 0;
  }
  // Uses EXPECT_NE because the fatal ASSERT macros do not compile in a function that returns a
  // value.
  TextFacade* text(const char* string) {
    TextFacade* facade = new_text(Point3d(1.0, 2.0, 0.0), 2.5, string);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade;
  }
  // The facade returns a copy that the caller must release, so its content is taken into a
  // std::string first. A null becomes "<null>" and shows up as a mismatch, since a std::string
  // must not be built from null.
  static std::string stringOf(const TextFacade* t) {
    char* copy = t->textString();
    std::string out = copy ? copy : "<null>";
    free_interface_string(&copy);
    return out;
  }
};

TEST_F(TextFacadeTest, DefaultAlignmentIsMiddleOrBothModesZero) {
  struct Case {
    int16_t horizontal, vertical;
    int expected;
  };
  // The expected 1 comes for horizontal 4 with either vertical mode tried, and for both modes 0.
  // Vertical 1 with horizontal 0 already gives 0.
  const Case cases[] = {{0, 0, 1}, {4, 0, 1}, {4, 3, 1}, {0, 1, 0}, {1, 0, 0}, {2, 2, 0}};
  TextFacade* t = text("A");
  for (const Case& c : cases) {
    ASSERT_EQ(t->setHorizontalMode(c.horizontal), StatusOk);
    ASSERT_EQ(t->setVerticalMode(c.vertical), StatusOk);
    EXPECT_EQ(t->horizontalMode(), c.horizontal);
    EXPECT_EQ(t->verticalMode(), c.vertical);
    EXPECT_EQ(t->isDefaultAlignment(), c.expected) << c.horizontal << "," << c.vertical;
  }
}

TEST_F(TextFacadeTest, GenerationFlagSettersChangeOnlyTheirOwnBit) {
  TextFacade* t = text("A");
  EXPECT_EQ(t->setGenerationFlag4(1), StatusOk);
  // Nonzero input counts as set: 5 goes in, but the getter answers 2, the value of the bit itself.
  EXPECT_EQ(t->setGenerationFlag2(5), StatusOk);
  EXPECT_EQ(t->generationFlag2(), 2);
  EXPECT_EQ(t->generationFlag4(), 4);
  EXPECT_EQ(t->setGenerationFlag4(0), StatusOk);
  EXPECT_EQ(t->generationFlag4(), 0);
  EXPECT_EQ(t->generationFlag2(), 2);
  EXPECT_EQ(t->setGenerationFlag2(0), StatusOk);
  EXPECT_EQ(t->generationFlag2(), 0);
  // Reading the whole flag word shows that no other bit was left behind by the four setter calls.
  EXPECT_EQ(t->textImpl()->generationFlags(), 0);
}

TEST_F(TextFacadeTest, SettersReadBackThroughTheFacade) {
  TextFacade* t = text("A");
  Point3d p;
  EXPECT_EQ(t->position(&p)->x, 1.0);
  EXPECT_EQ(t->setAlignmentPoint(Point3d(5.0, 6.0, 0.0)), StatusOk);
  EXPECT_EQ(t->alignmentPoint(&p)->y, 6.0);
  EXPECT_EQ(t->setThickness(3.0), StatusOk);
  EXPECT_EQ(t->thickness(), 3.0);
  EXPECT_EQ(t->setObliqueAngle(0.25), StatusOk);
  EXPECT_EQ(t->obliqueAngle(), 0.25);
  EXPECT_EQ(t->setHeight(4.0), StatusOk);
  EXPECT_EQ(t->height(), 4.0);
  EXPECT_EQ(t->setWidthFactor(0.5), StatusOk);
  EXPECT_EQ(t->widthFactor(), 0.5);
  // The rotation is kept in [0, 2pi).
  EXPECT_EQ(t->setRotation(-1.0), StatusOk);
  // One radian backwards comes back as about 5.283, a full turn added to -1.
  EXPECT_NEAR(t->rotation(), 2.0 * 3.14159265358979323846 - 1.0, 1e-12);
  EXPECT_EQ(t->setTextString("door"), StatusOk);
  EXPECT_EQ(stringOf(t), "door");
}

TEST_F(TextFacadeTest, AnEmptyTextGivesAnEmptyCopyNotTheStoredBuffer) {
  TextFacade* t = text("");
  char* copy = t->textString();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  // The caller frees the copy, so it must not be the buffer the entity still keeps.
  EXPECT_NE(copy, t->textImpl()->keptText());
  free_interface_string(&copy);
}

TEST_F(TextFacadeTest, TheConverterAnswerDecidesStatusAndText) {
  struct Case {
    int answer;
    Status status;
    const char* after;
  };
  // The buffer is rewritten for all three answers, yet the text changes for answer 1 alone; 7
  // reports success and keeps "abc".
  const Case cases[] = {{-1, StatusNotImplemented, "abc"}, {1, StatusOk, "xxx"}, {7, StatusOk, "abc"}};
  g_text_entity_services.convert = fake_convert;
  for (const Case& c : cases) {
    TextFacade* t = text("abc");
    g_answer = c.answer;
    EXPECT_EQ(t->applyTextConverter(), c.status) << c.answer;
    EXPECT_EQ(g_handed, "abc");
    EXPECT_EQ(stringOf(t), c.after) << c.answer;
  }
  g_text_entity_services.convert = nullptr;
  TextFacade* t = text("abc");
  // Cleared so that the empty string checked below proves that no converter ran.
  g_handed.clear();
  EXPECT_EQ(t->applyTextConverter(), StatusNotImplemented);
  EXPECT_EQ(g_handed, "");
  EXPECT_EQ(stringOf(t), "abc");
}

TEST_F(TextFacadeTest, ALongTextReachesTheConverterWholeAndComesBackWhole) {
  const std::string long_text(2000, 'q');
  g_text_entity_services.convert = fake_convert;
  g_answer = 1;
  TextFacade* t = text(long_text.c_str());
  EXPECT_EQ(t->applyTextConverter(), StatusOk);
  EXPECT_EQ(g_handed, long_text);
  EXPECT_EQ(g_handed_size, long_text.size() + 1);
  EXPECT_EQ(stringOf(t), std::string(2000, 'x'));
}

TEST_F(TextFacadeTest, ADefinitionSetsConstantReadThroughBothClassesAndAnAttributeOnlyBit1) {
  auto* d = static_cast<AttributeDefinitionFacade*>(create_attribute_definition_facade());
  ASSERT_NE(d, nullptr);
  loose_.push_back(d);
  EXPECT_EQ(d->isConstant(), 0);
  EXPECT_EQ(d->setConstant(1), StatusOk);
  EXPECT_EQ(d->isConstant(), 1);
  EXPECT_EQ(static_cast<AttributeFacade*>(d)->isConstant(), 1);
  EXPECT_EQ(d->setModeBit4(1), StatusOk);
  EXPECT_EQ(d->setModeBit8(1), StatusOk);
  // The two getters must add up to 2, one for each set bit, unlike generationFlag4, which answers
  // 4 for its bit.
  EXPECT_EQ(d->modeBit4() + d->modeBit8(), 2);
  EXPECT_EQ(d->setModeBit8(0), StatusOk);
  EXPECT_EQ(d->modeBit8(), 0);
  EXPECT_EQ(d->setPrompt("Width?"), StatusOk);
  char* prompt = d->prompt();
  EXPECT_STREQ(prompt, "Width?");
  free_interface_string(&prompt);

  auto* a = static_cast<AttributeFacade*>(create_attribute_facade());
  ASSERT_NE(a, nullptr);
  loose_.push_back(a);
  EXPECT_EQ(a->setModeBit1(1), StatusOk);
  EXPECT_EQ(a->modeBit1(), 1);
  EXPECT_EQ(a->isConstant() + a->modeBit4() + a->modeBit8(), 0);
  // Comparing the whole word shows that setModeBit1 set the invisible flag and nothing beside it.
  EXPECT_EQ(a->attributeImpl()->attributeFlags(), kAttributeInvisible);
  EXPECT_EQ(a->setFieldLength(12), StatusOk);
  EXPECT_EQ(a->fieldLength(), 12);
  EXPECT_EQ(a->setTag("WIDTH"), StatusOk);
  char* tag = a->tag();
  EXPECT_STREQ(tag, "WIDTH");
  free_interface_string(&tag);
  // The attribute is a text through its facade.
  TextFacade* as_text = a;
  EXPECT_EQ(as_text->setTextString("900"), StatusOk);
  EXPECT_EQ(stringOf(as_text), "900");
}

}  // namespace
}  // namespace tracery

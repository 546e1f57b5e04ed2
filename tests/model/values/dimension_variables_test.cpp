// The set of 55 dimension variables: its defaults from the message catalogue (and the built-in
// values a bad text falls back to), the binary form both ways, the tagged form's 55 groups, and
// the switches, bytes and words the group interface keeps.
#include "model/values/dimension_variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "serialization/memory_serializer.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class DimensionVariablesTest : public TraceryTest {
 protected:
  // A catalogue of the shipped texts with some lines replaced (or added).
  void loadCatalogueWith(const std::vector<std::pair<int, std::string>>& replaced) {
    std::string contents;
    for (const auto& [id, text] : replaced) contents += "119:" + std::to_string(id) + "\t" + text + "\n";
    const std::string path = writeTempFile("messages.txt", contents);
    ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  }
};

constexpr int16_t kAllGroups[] = {3,   4,   5,   6,   7,   40,  41,  42,  43,  44,  45,  46,  47,  48,
                                  140, 141, 142, 143, 144, 145, 146, 147, 71,  72,  73,  74,  75,  76,
                                  77,  78,  170, 171, 172, 173, 174, 175, 176, 177, 178, 270, 271, 272,
                                  273, 274, 340, 275, 280, 281, 282, 283, 284, 285, 286, 287, 288};
static_assert(sizeof kAllGroups / sizeof kAllGroups[0] == kDimensionVariableCount);

// Gives every variable a value of its own that differs from its default.
void fill_distinct(DimensionVariables* v) {
  int n = 1;
  for (int16_t group : kAllGroups) {
    switch (dimension_variable_kind(group)) {
      case DimensionVariableKind::Real: ASSERT_EQ(v->setReal(group, 100.25 + n), StatusOk); break;
      case DimensionVariableKind::Integer: {
        // Switches take 1 (their defaults are 0 but for 73, 74); bytes and words a number.
        const bool is_switch = (group >= 71 && group <= 76) || group == 170 || (group >= 172 && group <= 175) ||
                               group == 281 || group == 282 || group == 288;
        ASSERT_EQ(v->setInteger(group, is_switch ? (group == 73 || group == 74 ? 0 : 1) : 10 + n), StatusOk);
        break;
      }
      case DimensionVariableKind::Text:
        ASSERT_EQ(v->setText(group, ("text" + std::to_string(group)).c_str()), StatusOk);
        break;
      case DimensionVariableKind::Colour: ASSERT_EQ(v->setColour(group, static_cast<int16_t>(n)), StatusOk); break;
      case DimensionVariableKind::TextStyle: break;
      case DimensionVariableKind::None: FAIL() << group;
    }
    ++n;
  }
}

void expect_same(const DimensionVariables& a, const DimensionVariables& b) {
  for (int16_t group : kAllGroups) {
    switch (dimension_variable_kind(group)) {
      case DimensionVariableKind::Real: EXPECT_EQ(a.real(group), b.real(group)) << group; break;
      case DimensionVariableKind::Integer: EXPECT_EQ(a.integer(group), b.integer(group)) << group; break;
      case DimensionVariableKind::Text: {
        const char* x = a.text(group);
        const char* y = b.text(group);
        ASSERT_TRUE(x && y) << group;
        EXPECT_STREQ(x, y) << group;
        break;
      }
      case DimensionVariableKind::Colour: EXPECT_EQ(a.colour(group), b.colour(group)) << group; break;
      default: break;
    }
  }
}

TEST_F(DimensionVariablesTest, DefaultsComeFromTheShippedCatalogueAndEqualTheBuiltInValues) {
  loadMessages();
  const DimensionVariables from_messages;
  reset_message_state();
  const DimensionVariables built_in;
  expect_same(from_messages, built_in);
  // A few values a drafter sees at once.
  EXPECT_EQ(from_messages.real(40), 1.0);
  EXPECT_EQ(from_messages.real(41), 0.18);
  EXPECT_EQ(from_messages.integer(73), 1);
  EXPECT_EQ(from_messages.integer(171), 2);
  EXPECT_EQ(from_messages.integer(287), 3);
  EXPECT_STREQ(from_messages.text(3), "");
  EXPECT_TRUE(from_messages.textStyleId().isNull());
}

TEST_F(DimensionVariablesTest, DefaultTextsAreParsedAndABadTextFallsBackWithAReport) {
  struct Case {
    int id;
    std::string text;
    int16_t group;
    double expected;  // for texts: 1 when the text is expected empty, 0 when it holds the text
    int reports;
  } const cases[] = {
      {69, "2.5", 40, 2.5, 0},          // a real
      {69, "1.5x", 40, 1.0, 1},         // characters after the number: the built-in 1.0
      {69, "", 40, 1.0, 1},             // nothing at all
      {84, "2", 71, 1, 0},              // a switch of 2 is on
      {84, "0", 71, 0, 0},
      {86, "off", 73, 1, 1},            // not a number: the built-in on
      {93, "258", 171, 2, 0},           // a byte keeps its low 8 bits
      {115, "65539", 270, 3, 0},        // a word its low 16 bits
      {116, "4 ", 271, 4, 1},           // a trailing blank is a character after the value
      {103, "7", 176, 7, 0},            // a colour
      {103, "300", 176, 0, 1},          // beyond by layer: the built-in by block
      {98, " ", 3, 1, 0},               // one blank: the empty template
      {98, "<x> mm", 3, 0, 0},          // any other text as it stands
  };
  for (const Case& c : cases) {
    loadCatalogueWith({{c.id, c.text}});
    // The catalogue holds only the one line: every other default is a placeholder that does
    // not parse (texts aside) and is reported; only the case's own line is looked at here.
    const DimensionVariables v;
    std::vector<testing::CapturedReport> reports = takeReports();
    int own = 0;
    const std::string marker = "119:" + std::to_string(c.id) + " ";
    for (const auto& r : reports) own += r.text.find(marker) != std::string::npos ? 1 : 0;
    EXPECT_EQ(own, c.reports) << c.id << " '" << c.text << "'";
    switch (dimension_variable_kind(c.group)) {
      case DimensionVariableKind::Real: EXPECT_EQ(v.real(c.group), c.expected) << c.text; break;
      case DimensionVariableKind::Integer: EXPECT_EQ(v.integer(c.group), c.expected) << c.text; break;
      case DimensionVariableKind::Colour: EXPECT_EQ(v.colour(c.group), c.expected) << c.text; break;
      case DimensionVariableKind::Text:
        ASSERT_NE(v.text(c.group), nullptr);
        if (c.expected == 1) EXPECT_STREQ(v.text(c.group), "");
        else EXPECT_EQ(std::string(v.text(c.group)), c.text);
        break;
      default: FAIL();
    }
  }
}

TEST_F(DimensionVariablesTest, BinaryFormRoundTripsEveryVariable) {
  DimensionVariables written;
  fill_distinct(&written);
  MemorySerializer filer;
  ASSERT_EQ(written.writeBinary(&filer), StatusOk);
  filer.rewind();
  DimensionVariables read;
  ASSERT_EQ(read.readBinary(&filer), StatusOk);
  expect_same(written, read);
  EXPECT_EQ(filer.tell(), filer.buffer().dataEnd()) << "the reader takes exactly what was written";
}

TEST_F(DimensionVariablesTest, BinaryFormKeepsTheSwitchesBytesAndWordsInTheirOrder) {
  // Each field alone set: the bytes written differ from the default set's at one place, and
  // the places run in the declared order of the fields.
  const DimensionVariables defaults;
  MemorySerializer base;
  ASSERT_EQ(defaults.writeBinary(&base), StatusOk);
  const auto* base_bytes = static_cast<const uint8_t*>(base.buffer().data());
  constexpr int16_t kOrder[] = {71,  72,  73,  74,  75,  76,  170, 172, 173, 174, 175, 171, 78, 281, 282,
                                283, 280, 287, 288, 284, 285, 286, 77,  270, 275, 271, 272, 273, 274};
  int32_t last = -1;
  for (int16_t group : kOrder) {
    DimensionVariables v;
    const int32_t value = defaults.integer(group) == 0 ? 1 : 0;
    ASSERT_EQ(v.setInteger(group, value), StatusOk);
    MemorySerializer filer;
    ASSERT_EQ(v.writeBinary(&filer), StatusOk);
    ASSERT_EQ(filer.tell(), base.tell());
    const auto* bytes = static_cast<const uint8_t*>(filer.buffer().data());
    int32_t first_difference = -1;
    for (int32_t i = 0; i < filer.tell(); ++i)
      if (bytes[i] != base_bytes[i]) {
        first_difference = i;
        break;
      }
    ASSERT_GE(first_difference, 0) << group;
    EXPECT_GT(first_difference, last) << "group " << group << " is filed after the one before it";
    last = first_difference;
  }
}

TEST_F(DimensionVariablesTest, MissingTextsAreFiledAsTheirReplacementsAndReadBackAsTexts) {
  DimensionVariables written;
  for (int16_t group = 3; group <= 7; ++group) ASSERT_EQ(written.setText(group, nullptr), StatusOk);
  ASSERT_EQ(written.text(5), nullptr);
  MemorySerializer filer;
  ASSERT_EQ(written.writeBinary(&filer), StatusOk);
  filer.rewind();
  DimensionVariables read;
  ASSERT_EQ(read.setText(5, "old"), StatusOk);
  ASSERT_EQ(read.readBinary(&filer), StatusOk);
  for (int16_t group = 3; group <= 7; ++group) {
    ASSERT_NE(read.text(group), nullptr) << group;
    EXPECT_STREQ(read.text(group), "") << group;
  }

  testing::PairCollector pairs;
  ASSERT_EQ(written.writeTagged(&pairs), StatusOk);
  for (int16_t group = 3; group <= 7; ++group) {
    const TypedValue* pair = nullptr;
    for (const TypedValue& p : pairs.pairs)
      if (p.code == group) pair = &p;
    ASSERT_NE(pair, nullptr) << group;
    EXPECT_STREQ(pair->value.text, "") << group;
  }
}

TEST_F(DimensionVariablesTest, AnOwnedColourIsFiledAsTheMarkerAndItsObject) {
  DimensionVariables written;
  ColourObject* object = new_runtime_object<ColourObject>(int16_t{42});
  ASSERT_NE(object, nullptr);
  written.colourValue(177)->setRawWord(reinterpret_cast<uintptr_t>(object));
  MemorySerializer filer;
  ASSERT_EQ(written.writeBinary(&filer), StatusOk);
  // The colours come last: 176 inline (2 bytes), then 265 and the object's colour, then 178.
  const auto* bytes = static_cast<const uint8_t*>(filer.buffer().data());
  const int32_t end = filer.tell();
  ASSERT_GE(end, 8);
  const uint8_t tail[] = {0, 0, 9, 1, 42, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes + end - 8, tail, sizeof tail), 0);
  filer.rewind();
  DimensionVariables read;
  ASSERT_EQ(read.readBinary(&filer), StatusOk);
  EXPECT_EQ(read.colourValue(177)->holdsObject(), 1);
  EXPECT_EQ(read.colour(177), 42);
  EXPECT_EQ(read.colourValue(176)->holdsObject(), 0);
}

TEST_F(DimensionVariablesTest, TaggedFormOfADefaultSetCarriesAll55GroupsInOrder) {
  const DimensionVariables defaults;
  testing::PairCollector pairs;
  ASSERT_EQ(defaults.writeTagged(&pairs), StatusOk);
  std::vector<int16_t> codes;
  for (const TypedValue& p : pairs.pairs) codes.push_back(p.code);
  EXPECT_EQ(codes, std::vector<int16_t>(std::begin(kAllGroups), std::end(kAllGroups)));
}

TEST_F(DimensionVariablesTest, GroupInterfaceRefusesWhatAFieldCannotHold) {
  struct Case {
    int16_t group;
    int32_t value;
    Status status;
    int32_t after;
  } const cases[] = {
      {71, 5, StatusOk, 1},                      // a switch keeps only on
      {71, 0, StatusOk, 0},
      {171, 255, StatusOk, 255},                 // a byte
      {171, 256, StatusValueOutOfRange, 2},      // too big: unchanged
      {171, -1, StatusValueOutOfRange, 2},
      {270, -32768, StatusOk, -32768},           // a word
      {270, 40000, StatusValueOutOfRange, 2},
      {40, 1, StatusInvalidInput, 0},            // a real is no integer
  };
  for (const Case& c : cases) {
    DimensionVariables v;
    EXPECT_EQ(v.setInteger(c.group, c.value), c.status) << c.group << " " << c.value;
    EXPECT_EQ(v.integer(c.group), c.after) << c.group << " " << c.value;
  }
  DimensionVariables v;
  std::string long_text(kDimensionPostfixTextSize, 'x');
  EXPECT_EQ(v.setText(3, long_text.c_str()), StatusValueOutOfRange);
  long_text.pop_back();
  EXPECT_EQ(v.setText(3, long_text.c_str()), StatusOk);
  EXPECT_EQ(v.setColour(177, 257), StatusOutOfRange151);
  EXPECT_EQ(v.setColour(177, 256), StatusOk);
  EXPECT_EQ(v.colour(177), 256);
}

}  // namespace
}  // namespace tracery

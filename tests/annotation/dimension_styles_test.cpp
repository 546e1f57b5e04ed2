// Dimension styles in the command core: the descriptor table and its group codes, comparing and
// formatting variables, overrides collected against a style, written into and read back from
// extended data (damaged groups reported and skipped), applied, and the parent of a child style.
#include "annotation/dimension_styles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "api/table_record_facade.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

// Puts dimension style variables through their whole cycle in a bridge test drawing: compared with
// a style, collected as overrides, written to extended data, read back and applied. The small
// static helpers build extended data items by hand, so a test can feed the reader good or damaged
// groups without the writer. Most tests meet in g_dimension_settings, which loading a style or
// applying overrides changes, so a test resets or copies it before relying on its values. Problems
// land in a report queue that takeReports() empties; tests that provoke reports take them, which
// keeps later counts exact.
class DimensionStylesTest : public testing::BridgeTest {
 protected:
  // groupWith() labels its groups with program_app_id(), so the application name record has to
  // exist before a test builds one. It is added only when the drawing lacks it, and the assertion
  // stops the setup if the id is still null.
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    if (program_app_id().isNull()) addRecord<AppNameRecordFacade>(kTableKindAppName, "TRACERY");
    ASSERT_FALSE(program_app_id().isNull());
  }
  // The table record state is reset while the base fixture still stands, the reverse of the order
  // in SetUp.
  void TearDown() override {
    reset_table_records_state();
    BridgeTest::TearDown();
  }
  // Writes the record at the index equal to the present record count, which appends it; the count
  // taken beforehand is therefore the new style's index. A failed write is recorded as a test
  // failure, but the index is returned all the same.
  int appendStyle(const char* name, const DimensionSettings& settings) {
    CoreDimStyleRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.settings = settings;
    const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
    EXPECT_EQ(put_table_record(current_table_id(kTableKindDimensionStyle), count, &record), StatusOk);
    return count;
  }
  // A baseline in which each real is 1.0 and the rest is zero or empty. A test then changes a few
  // members, and just those should show up as differences.
  static DimensionSettings plainSettings() {
    DimensionSettings s = {};
    for (double& r : s.reals) r = 1.0;
    s.colours[0] = s.colours[1] = s.colours[2] = 0;
    s.text_style_index = 0;
    return s;
  }
  // An override group of the program's application holding the items.
  static ExtDataStore groupWith(std::vector<ExtDataItem> pairs, bool closed = true) {
    ExtDataStore store;
    ExtDataGroup group{program_app_id(), {}};
    // The marker and the opening brace take items 0 and 1, so the code and value pairs start at
    // item 2.
    group.items.push_back(text(kDimensionOverrideMarker));
    group.items.push_back(control(0));
    for (ExtDataItem& item : pairs) group.items.push_back(std::move(item));
    // Leaving out the closing brace makes a group whose reader meets the end of the items instead,
    // as two of the damage cases need.
    if (closed) group.items.push_back(control(1));
    store.groups.push_back(std::move(group));
    return store;
  }
  static ExtDataItem text(const std::string& t) {
    ExtDataItem item;
    item.code = 1000;
    item.text = t;
    return item;
  }
  // The brace item of extended data: 0 opens the list and 1 closes it.
  static ExtDataItem control(int flag) {
    ExtDataItem item;
    item.code = 1002;
    item.integer = flag;
    return item;
  }
  // Serves two purposes in a pair: it holds the variable's code in the first item and, for
  // whole-number variables, the value in the second.
  static ExtDataItem int16(int value) {
    ExtDataItem item;
    item.code = 1070;
    item.integer = value;
    return item;
  }
  static ExtDataItem real(double value) {
    ExtDataItem item;
    item.code = 1040;
    item.values[0] = value;
    return item;
  }
  // Takes the eight raw handle bytes as they are, so a test can also pass a handle that belongs to
  // no record.
  static ExtDataItem handle(const uint8_t bytes[8]) {
    ExtDataItem item;
    item.code = 1005;
    item.bytes.assign(bytes, bytes + 8);
    return item;
  }
  // Looks the variable up from the code, so the two members of the override agree as they would in
  // a collected one.
  static DimensionOverride make(int code, double r, int n, const char* t = "") {
    DimensionOverride o;
    o.code = code;
    o.variable = dimension_variable_of_code(code);
    o.real = r;
    o.number = n;
    o.text = t;
    return o;
  }
};

TEST_F(DimensionStylesTest, DescriptorCodesKeepTheValueClassOfTheirKind) {
  std::set<int> codes;
  for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
    const DimensionVariableDescriptor* d = dimension_variable_descriptor(i);
    ASSERT_NE(d, nullptr);
    // insert() reports false in second for a code already present. A duplicate would also make the
    // lookup from code back to index ambiguous.
    EXPECT_TRUE(codes.insert(d->code).second) << "code " << d->code << " twice";
    EXPECT_GE(d->offset, 0) << i;
    // Integer division groups the codes by tens: 3 gives 0, 40 to 49 give 4, 144 gives 14. The
    // group decides which kind of value a code may carry.
    const int cls = d->code / 10;
    switch (d->kind) {
      case kDimKindText:
      case kDimKindBlockName: EXPECT_EQ(cls, 0) << i; break;
      case kDimKindRealFactor:
      case kDimKindDistance: EXPECT_TRUE(cls == 4 || cls == 14) << i; break;
      case kDimKindColour:
      case kDimKindNumber: EXPECT_TRUE(cls == 17 || cls == 27) << i; break;
      case kDimKindTextStyle: EXPECT_EQ(cls, 34) << i; break;
      // The remaining kinds are bytes in the 80s, 180s and 280s. Written to extended data they
      // drop by ten, for example 83 to 73.
      default: EXPECT_TRUE(cls == 8 || cls == 18 || cls == 28) << i << " code " << d->code; break;
    }
    EXPECT_EQ(dimension_variable_of_code(d->code), i);
    EXPECT_STRNE(dimension_variable_name(i), "") << i;
  }
  EXPECT_EQ(dimension_variable_descriptor(13)->code, 144);  // linear_scale
  EXPECT_EQ(dimension_variable_descriptor(21)->code, 87);   // text_vertical_mode, on/off accepted
  EXPECT_EQ(dimension_variable_descriptor(21)->kind, kDimKindSmallNumber);
  // Descriptors past the style variables exist but have offset -1, meaning no place in
  // DimensionSettings. The next test relies on that when it compares them.
  for (int i = kDimensionStyleVariableCount; i < kDimensionDescriptorCount; ++i)
    EXPECT_EQ(dimension_variable_descriptor(i)->offset, -1);
  // An index past the table gives null and leaves one report, which is taken here.
  EXPECT_EQ(dimension_variable_descriptor(58), nullptr);
  EXPECT_EQ(takeReports().size(), 1u);  // the index out of range
}

TEST_F(DimensionStylesTest, VariablesDifferBeyondTheToleranceAndByWholeTexts) {
  DimensionSettings a = plainSettings();
  DimensionSettings b = plainSettings();
  // The two probes lie on either side of the tolerance: a difference of 1e-12 counts as equal, one
  // of 0.001 does not.
  const double near = 1.0 + 1e-12;
  ASSERT_EQ(set_dimension_variable_of(&b, 1, &near), StatusOk);
  EXPECT_EQ(dimension_variable_differs(1, a, b), 0);
  const double far = 1.001;
  ASSERT_EQ(set_dimension_variable_of(&b, 1, &far), StatusOk);
  EXPECT_EQ(dimension_variable_differs(1, a, b), 1);
  ASSERT_EQ(set_dimension_variable_of(&a, 29, "<> mm"), StatusOk);
  EXPECT_EQ(dimension_variable_differs(29, a, b), 1);
  ASSERT_EQ(set_dimension_variable_of(&b, 29, "<> mm"), StatusOk);
  EXPECT_EQ(dimension_variable_differs(29, a, b), 0);
  const int16_t on = 1;
  // The setter reads its value through an untyped address, so the type passed must suit the
  // variable: a double for 1, characters for 29, a 16-bit integer for the on/off variable 17.
  ASSERT_EQ(set_dimension_variable_of(&a, 17, &on), StatusOk);
  EXPECT_EQ(a.flags[2], 1);
  EXPECT_EQ(dimension_variable_differs(17, a, b), 1);
  // Variable 17 still differs between a and b here, yet entries without a place in the settings
  // compare as equal.
  for (int i = kDimensionStyleVariableCount; i < kDimensionDescriptorCount; ++i)
    EXPECT_EQ(dimension_variable_differs(i, a, b), 0);
  // The write must be refused. Whatever it reports is drained without being counted.
  EXPECT_NE(set_dimension_variable_of(&a, 57, "X"), StatusOk);
  takeReports();
}

TEST_F(DimensionStylesTest, FormattingFollowsTheKind) {
  DimensionSettings s = plainSettings();
  s.flags[2] = 1;
  s.colours[1] = 3;
  s.colours[2] = 300;
  // This name is what variable 31 shows; with the prompt argument set it appears in angle
  // brackets, as a default does in a prompt.
  std::strcpy(s.block_names[0], "DOT");
  struct Case {
    int index;
    int prompt;
    const char* text;
  } const cases[] = {
      {17, 0, "on"},  {18, 0, "off"},       {34, 0, "BYBLOCK"}, {35, 0, "3 (green)"},
      {36, 0, "300"}, {31, 0, "DOT"},       {31, 1, "<DOT>"},
  };
  for (const Case& c : cases) {
    char out[300];
    format_dimension_variable(s, c.index, c.prompt, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.index;
  }
  // Variable 34 was already checked as colour 0, BYBLOCK, so its other special value, 256, needs a
  // second call.
  s.colours[0] = 256;
  char out[300];
  format_dimension_variable(s, 34, 0, out, sizeof out);
  EXPECT_STREQ(out, "BYLAYER");
}

TEST_F(DimensionStylesTest, OverridesAreCollectedAgainstTheStyleAndRoundTripThroughExtendedData) {
  const int style = appendStyle("PLAIN", plainSettings());
  // Loading the record copies the style into g_dimension_settings, so a collection made straight
  // afterwards finds nothing. The edits below then stand out against that loaded state.
  ASSERT_EQ(get_dim_style_record(style), 1);
  EXPECT_TRUE(collect_dimension_overrides(style).empty()) << "the loaded style has no differences";
  g_dimension_settings.reals[1] += 1e-12;  // within the tolerance: no override
  g_dimension_settings.reals[9] = 2.5;     // text_height, 140
  g_dimension_settings.flags[2] = 1;       // text_inside_horizontal, 83
  g_dimension_settings.flags[9] = 4;       // alternate_precision, 181
  g_dimension_settings.colours[1] = 5;     // extension_line_colour, 177
  g_dimension_settings.words[1] = 6;       // linear_precision, 271
  std::strcpy(g_dimension_settings.texts[0], "<> mm");  // text_template, 3
  const DimensionOverrideList collected = collect_dimension_overrides(style);
  std::set<int> codes;
  for (const DimensionOverride& o : collected) codes.insert(o.code);
  // Six codes for seven edits: the change of 1e-12 to reals[1] is dropped. Comparing sets leaves
  // the order of the list open.
  EXPECT_EQ(codes, (std::set<int>{3, 83, 140, 177, 181, 271}));

  ExtDataStore store;
  write_dimension_overrides(&store, collected);
  ASSERT_EQ(store.groups.size(), 1u);
  // Byte variables are written 10 lower, others as they are.
  std::vector<int> written;
  const auto& items = store.groups[0].items;
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0].text, kDimensionOverrideMarker);
  // Starts after the marker and opening brace and steps over the values. Six overrides make 2 + 12
  // + 1 = 15 items, so i takes 2, 4 and so on to 12, and stops before the closing brace at 14.
  for (size_t i = 2; i + 1 < items.size(); i += 2) written.push_back(items[i].integer);
  EXPECT_EQ(std::set<int>(written.begin(), written.end()), (std::set<int>{3, 73, 140, 177, 171, 271}));
  EXPECT_EQ(items.back().code, 1002);
  EXPECT_EQ(items.back().integer, 1);

  // A copy is needed because loading the style below overwrites the global settings that it is
  // compared with.
  const DimensionSettings changed = g_dimension_settings;
  const DimensionOverrideList back = read_dimension_overrides(store);
  ASSERT_EQ(back.size(), collected.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].code, collected[i].code);
    EXPECT_EQ(back[i].variable, collected[i].variable);
  }
  // Loads the plain style and lays the stored overrides over it. The tiny change to reals[1] is
  // lost on the way, but the comparison below allows for it by the same tolerance.
  ASSERT_EQ(load_dimension_style_with_overrides(style, &store), 1);
  for (int i = 0; i < kDimensionStyleVariableCount; ++i)
    EXPECT_EQ(dimension_variable_differs(i, g_dimension_settings, changed), 0) << i;
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(DimensionStylesTest, NoDifferencesLeaveAnExistingGroupEmptyAndAddNothingElsewhere) {
  ExtDataStore none;
  // An empty list must not create a group in a store that had none.
  write_dimension_overrides(&none, {});
  EXPECT_TRUE(none.groups.empty());

  ExtDataStore store = groupWith({int16(40), real(2.0), int16(73), int16(1)});
  ExtDataItem after = text("after");
  // Pushes the marker from item 0 to item 1, so the writer has to find its section by the marker
  // and not by position.
  store.groups[0].items.insert(store.groups[0].items.begin(), text("before"));
  store.groups[0].items.push_back(after);
  write_dimension_overrides(&store, {});
  const auto& items = store.groups[0].items;
  // The four items of the two old pairs are gone. The foreign texts on both sides, the marker and
  // the two braces remain.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "before");
  EXPECT_EQ(items[1].text, kDimensionOverrideMarker);
  EXPECT_EQ(items[2].integer, 0);
  EXPECT_EQ(items[3].integer, 1);
  EXPECT_EQ(items[4].text, "after");
  EXPECT_TRUE(read_dimension_overrides(store).empty());
}

TEST_F(DimensionStylesTest, TheFirstOfEqualCodesWinsAndCodesComeBackTenHigher) {
  ExtDataStore store = groupWith({int16(40), real(3.0), int16(40), real(7.0), int16(73), int16(1), int16(177), int16(4)});
  const DimensionOverrideList list = read_dimension_overrides(store);
  // Both pairs with code 40 stay in the list, and the list begins with the group's last pair, 177.
  // Duplicates are settled by applying the list, where the first written, 3.0, prevails over 7.0.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].code, 177) << "177 stays 177";
  EXPECT_EQ(list[1].code, 83) << "73 is read as 83";
  // Resets the values to 1.0, 0 and 0, so the results checked below can come only from the list.
  g_dimension_settings = plainSettings();
  apply_dimension_overrides(list);
  EXPECT_EQ(g_dimension_settings.reals[0], 3.0);
  EXPECT_EQ(g_dimension_settings.flags[2], 1);
  EXPECT_EQ(g_dimension_settings.colours[1], 4);
}

TEST_F(DimensionStylesTest, DamagedPairsAreReportedAndSkippedWithoutRunningPastTheList) {
  const uint8_t dead[8] = {0, 0, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f};
  struct Case {
    const char* what;
    // The damage tests how far the reader skips. After a stray text it must move on by one item,
    // or it would swallow the 42. After the unknown code 999 it must skip the value as well, or
    // the 1 would be taken for a code.
    std::vector<ExtDataItem> pairs;
    bool closed;
    size_t kept;  // records read (the good pair 42 = 0.5 comes last in each)
    // A code without its value in an unclosed group counts twice: once for the missing value and
    // once for the missing brace.
    size_t reports;
  } cases[] = {
      {"a text where a code stands", {text("x"), int16(42), real(0.5)}, true, 1, 1},
      {"a code of no variable", {int16(999), int16(1), int16(42), real(0.5)}, true, 1, 1},
      {"a text over 248 characters", {int16(3), text(std::string(249, 'a')), int16(42), real(0.5)}, true, 1, 1},
      {"a real where a word belongs", {int16(177), real(1.0), int16(42), real(0.5)}, true, 1, 1},
      {"a dead text style handle", {int16(340), handle(dead), int16(42), real(0.5)}, true, 1, 1},
      {"no closing brace", {int16(42), real(0.5)}, false, 1, 1},
      {"a code without its value", {int16(42), real(0.5), int16(41)}, false, 1, 2},
      {"a code before the brace", {int16(42), real(0.5), int16(41)}, true, 1, 1},
      {"a good group", {int16(42), real(0.5)}, true, 1, 0},
  };
  for (const Case& c : cases) {
    ExtDataStore store = groupWith(c.pairs, c.closed);
    const DimensionOverrideList list = read_dimension_overrides(store);
    // An assertion, not an expectation, because back() on an empty list is undefined.
    ASSERT_EQ(list.size(), c.kept) << c.what;
    EXPECT_EQ(list.back().code, 42) << c.what;
    EXPECT_EQ(list.back().real, 0.5) << c.what;
    EXPECT_EQ(takeReports().size(), c.reports) << c.what;
  }
}

TEST_F(DimensionStylesTest, ATextStyleIsWrittenAsItsHandleAndADeadHandleKeepsTheStylesValue) {
  const ObjectId second = addRecord<TextStyleRecordFacade>(kTableKindTextStyle, "NARROW");
  const int16_t index = table_index_of_id(second, kTableCodeTextStyle);
  // Index 0 is the value in plainSettings(), so a result of 0 could not show that the override was
  // applied.
  ASSERT_GT(index, 0);
  uint8_t bytes[8];
  text_style_handle_bytes(bytes, index);
  EXPECT_EQ(text_style_index_from_handle(bytes), index);
  // A handle of a record that is no text style names none.
  uint8_t app_bytes[8];
  // This handle belongs to a live record of another table, so the lookup must check the kind of
  // record and not just whether it exists.
  handle_of_id(program_app_id(), app_bytes);
  EXPECT_EQ(text_style_index_from_handle(app_bytes), -1);

  ExtDataStore store;
  // In memory the override holds a table index. It is stored as a handle and turned back into an
  // index on reading.
  write_dimension_overrides(&store, {make(340, 0, index)});
  g_dimension_settings = plainSettings();
  apply_dimension_overrides(read_dimension_overrides(store));
  EXPECT_EQ(g_dimension_settings.text_style_index, index);

  const uint8_t dead[8] = {0, 0, 0, 0, 0x7f, 0x7f, 0x7f, 0x7e};
  ExtDataStore damaged = groupWith({int16(340), handle(dead)});
  g_dimension_settings = plainSettings();
  // The unreadable pair is dropped with one report, so nothing is applied and the index stays 0.
  apply_dimension_overrides(read_dimension_overrides(damaged));
  EXPECT_EQ(g_dimension_settings.text_style_index, 0);
  EXPECT_EQ(takeReports().size(), 1u);
}

// Stands at namespace scope because the output lambda below captures nothing.
std::string g_printed;

TEST_F(DimensionStylesTest, TheStyleReportNamesTheStyleAndListsTheDifferences) {
  const int style = appendStyle("SITE", plainSettings());
  ASSERT_EQ(get_dim_style_record(style), 1);
  g_current_dimension_style = static_cast<int16_t>(style);
  g_dimension_settings.reals[9] = 2.5;  // text_height
  g_dimension_settings.flags[2] = 1;    // text_inside_horizontal
  // Kept for the last loop: the reports must leave the global settings, unsaved differences
  // included, as they found them.
  const DimensionSettings before = g_dimension_settings;
  g_printed.clear();
  set_output_sink([](const char* text) { g_printed += text; });
  report_dimension_style(0);
  const std::string current = g_printed;
  // An entity of the style without extended data: the style alone, nothing differs.
  g_current_entity.dim_style = static_cast<int16_t>(style);
  // With a null id the entity has no overrides of its own, so the report should consist of the
  // style's name alone.
  g_current_entity.id = kNullId;
  g_printed.clear();
  report_dimension_style(1);
  const std::string entity = g_printed;
  // With -1 as the current style the report has no record to name and prints (none).
  g_current_dimension_style = -1;
  g_printed.clear();
  report_dimension_style(0);
  const std::string none = g_printed;
  // Removes the sink before the checks, so later output no longer goes into g_printed.
  set_output_sink(nullptr);

  EXPECT_NE(current.find("Dimension style: SITE\n"), std::string::npos) << current;
  EXPECT_NE(current.find("Differs from the style:"), std::string::npos) << current;
  EXPECT_NE(current.find("TEXT_HEIGHT"), std::string::npos) << current;
  EXPECT_NE(current.find("TEXT_INSIDE_HORIZONTAL"), std::string::npos) << current;
  EXPECT_NE(current.find(" on\n"), std::string::npos) << current;
  EXPECT_EQ(current.find("ARROW_SIZE"), std::string::npos) << current;
  EXPECT_EQ(entity, "Dimension style: SITE\n");
  EXPECT_EQ(none, "Dimension style: (none)\n");
  for (int i = 0; i < kDimensionStyleVariableCount; ++i)
    EXPECT_EQ(dimension_variable_differs(i, g_dimension_settings, before), 0) << "restored " << i;
}

// A parent is found by cutting a dollar sign and digit from the name: S$0 leads to S. The style
// itself comes back when it has no suffix, when no style T exists for T$2, when the suffix is a
// letter, or when nothing stands before the suffix.
TEST_F(DimensionStylesTest, AChildStylesParentIsTheStyleWithoutItsSuffix) {
  const int s = appendStyle("S", plainSettings());
  const int child = appendStyle("S$0", plainSettings());
  const int orphan = appendStyle("T$2", plainSettings());
  const int other = appendStyle("S$X", plainSettings());
  const int two = appendStyle("$1", plainSettings());
  EXPECT_EQ(parent_dimension_style(child), s);
  EXPECT_EQ(parent_dimension_style(s), s);
  EXPECT_EQ(parent_dimension_style(orphan), orphan);
  EXPECT_EQ(parent_dimension_style(other), other);
  EXPECT_EQ(parent_dimension_style(two), two);
}

}  // namespace
}  // namespace tracery

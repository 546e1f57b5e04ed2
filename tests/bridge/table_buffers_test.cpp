// The dimension-style and viewport-entry buffers: every dimension variable reaches its place in
// the core's settings and comes back, the current settings move with the style wrappers, and a
// viewport entry's reference follows the table index and is dropped when its target is erased.
#include "bridge/table_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/values/dimension_variables.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

// Writes core record buffers into the drawing's tables by index, reads them back, and opens the
// stored records to see what was really kept. The helpers carry most tests: one appends a buffer
// and returns its index, one reads a buffer back, one opens the record itself, and two build and
// compare settings whose values tell the fields apart. References to other records travel as table
// indices in the buffers but are held as object ids in the records, so the record referred to has
// to exist first. Many tests also check the pending reports, as conversions may complain without
// failing the call.
class TableBuffersTest : public testing::BridgeTest {
 protected:
  void TearDown() override {
    reset_table_records_state();
    BridgeTest::TearDown();
  }
  // The copy pads a short name with zeros, which keeps whole-record comparisons stable. The last
  // byte is never written, so a name that fills the field relies on it being zero already.
  static void name(CoreRecordHead* head, const char* text) { std::strncpy(head->name, text, sizeof head->name - 1); }
  // Putting at an index equal to the record count adds a new record. The count is taken before the
  // put, so it is also the index of the new record.
  template <class B>
  int append(int kind, const B& buffer) {
    const int count = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), count, &buffer), StatusOk);
    return count;
  }
  // A failed read is recorded as a test failure, but the default-built buffer is still returned
  // and the test goes on.
  template <class B>
  B read(int kind, int index) {
    B out;
    EXPECT_EQ(get_table_record(current_table_id(kind), index, &out), 1);
    return out;
  }
  // The record at an index, open for read (closed by the caller).
  DbObjectFacade* openRecord(int kind, int index) {
    DbObjectFacade* table = open_table(current_table_id(kind), 0);
    EXPECT_NE(table, nullptr);
    // The fatal assertion macros need a function returning void, so the null table is handled by
    // hand here.
    if (!table) return nullptr;
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(table_impl_of(table)->getRecordAt(index, 0, &record, 0), StatusOk);
    // Only the table is closed; the record stays open, and a caller that forgets to close it would
    // block later opens for write.
    table->close();
    return record;
  }
  // Settings with a distinct value in every field, the text style at the index.
  static DimensionSettings distinctSettings(int16_t text_style) {
    // Zeroed first, so the unused tails of the texts and names are defined bytes.
    DimensionSettings s = {};
    // Each real names its own index: 0.5 for the first, 8.5 for reals[8]. Two swapped fields would
    // therefore show.
    for (int i = 0; i < kDimSettingsRealCount; ++i) s.reals[i] = 0.5 + i;
    for (int i = 0; i < kDimSettingsFlagCount; ++i) s.flags[i] = static_cast<uint8_t>(i % 2);
    for (int i = 0; i < kDimSettingsByteCount; ++i) s.bytes[i] = static_cast<uint8_t>(10 + i);
    // The switches among the bytes (groups 281, 282, 288) hold 0 or 1.
    s.bytes[1] = 1;
    s.bytes[2] = 0;
    s.bytes[8] = 1;
    // Negative and too wide for a byte, from -300 downwards, so a lost sign or a cut to eight bits
    // cannot pass unnoticed.
    for (int i = 0; i < kDimSettingsWordCount; ++i) s.words[i] = static_cast<int16_t>(-300 - i);
    std::strcpy(s.texts[0], "<> mm");
    std::strcpy(s.texts[1], "[]");
    std::strcpy(s.block_names[0], "DOT");
    std::strcpy(s.block_names[1], "ARROW1");
    std::strcpy(s.block_names[2], "ARROW2");
    for (int i = 0; i < kDimSettingsColourCount; ++i) s.colours[i] = static_cast<int16_t>(i + 1);
    // An index into the text style table; -1 means the style has none.
    s.text_style_index = text_style;
    return s;
  }
  // Compares field by field so that a failure names the index. Texts count only up to their
  // terminator, so leftover bytes behind it are not noticed here.
  static void expectSameSettings(const DimensionSettings& a, const DimensionSettings& b) {
    for (int i = 0; i < kDimSettingsRealCount; ++i) EXPECT_EQ(a.reals[i], b.reals[i]) << "real " << i;
    for (int i = 0; i < kDimSettingsFlagCount; ++i) EXPECT_EQ(a.flags[i], b.flags[i]) << "flag " << i;
    for (int i = 0; i < kDimSettingsByteCount; ++i) EXPECT_EQ(a.bytes[i], b.bytes[i]) << "byte " << i;
    for (int i = 0; i < kDimSettingsWordCount; ++i) EXPECT_EQ(a.words[i], b.words[i]) << "word " << i;
    for (int i = 0; i < 2; ++i) EXPECT_STREQ(a.texts[i], b.texts[i]);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(a.block_names[i], b.block_names[i]);
    for (int i = 0; i < kDimSettingsColourCount; ++i) EXPECT_EQ(a.colours[i], b.colours[i]) << "colour " << i;
    EXPECT_EQ(a.text_style_index, b.text_style_index);
  }
};

TEST_F(TableBuffersTest, EveryDimensionVariableRoundTripsAndSitsUnderItsGroup) {
  CoreTextStyleRecord style;
  name(&style, "DIMTEXT");
  // Appended first because the dimension style refers to it by this index.
  const int text_style = append(kTableKindTextStyle, style);
  CoreDimStyleRecord dimension;
  name(&dimension, "ARCH");
  dimension.settings = distinctSettings(static_cast<int16_t>(text_style));
  const int index = append(kTableKindDimensionStyle, dimension);
  const auto back = read<CoreDimStyleRecord>(kTableKindDimensionStyle, index);
  EXPECT_STREQ(back.name, "ARCH");
  // Only the low four bits are compared: a record read back can carry status bits, such as the
  // written flag, that the buffer did not have.
  EXPECT_EQ(back.flags & 0x0F, 0);
  expectSameSettings(back.settings, dimension.settings);

  // The record holds each value under the group the tagged and binary forms file it by.
  DbObjectFacade* record = openRecord(kTableKindDimensionStyle, index);
  ASSERT_NE(record, nullptr);
  const DimensionVariables& v = static_cast<DimensionStyleRecordImpl*>(table_record_impl_of(record))->variables;
  // Ties groups to array places by value: 48 holds 8.5, which is reals[8]; 283 holds 13, which is
  // bytes[3]; 275 holds -305, which is words[5]; 178 holds 3, which is colours[2].
  const struct {
    int16_t group;
    double value;
  } places[] = {
      {40, 0.5},   {48, 8.5},   {140, 9.5},  {147, 16.5}, {71, 0},     {72, 1},    {78, 1},     {170, 0},
      {175, 1},    {280, 10},   {288, 1},    {281, 1},   {283, 13},   {270, -300}, {275, -305}, {176, 1},   {178, 3},
  };
  for (const auto& place : places) {
    // The kind of the group picks the accessor. Everything is compared as a double, which holds
    // these small integers exactly.
    const DimensionVariableKind kind = dimension_variable_kind(place.group);
    const double stored = kind == DimensionVariableKind::Real      ? v.real(place.group)
                          : kind == DimensionVariableKind::Colour ? v.colour(place.group)
                                                                   : v.integer(place.group);
    EXPECT_EQ(stored, place.value) << "group " << place.group;
  }
  EXPECT_STREQ(v.text(3), "<> mm");
  EXPECT_STREQ(v.text(7), "ARROW2");
  // The record keeps an object id, so it is turned back into a table index before the comparison.
  EXPECT_EQ(table_index_of_id(v.textStyleId(), kTableCodeTextStyle), text_style);
  record->close();
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(TableBuffersTest, AStyleWithoutTextStyleIsGivenTheFirstWhenRead) {
  CoreDimStyleRecord dimension;
  name(&dimension, "PLAIN");
  dimension.settings = distinctSettings(-1);
  const int index = append(kTableKindDimensionStyle, dimension);
  // The default of 0 only means something if the text style table has a first record.
  ASSERT_GT(table_record_count(current_table_id(kTableKindTextStyle)), 0);
  auto back = read<CoreDimStyleRecord>(kTableKindDimensionStyle, index);
  // The buffer went in with -1 and comes out with 0: the default is filled in by the read.
  EXPECT_EQ(back.settings.text_style_index, 0);
  // Put back, the record holds the first style itself.
  ASSERT_EQ(put_table_record(current_table_id(kTableKindDimensionStyle), index, &back), StatusOk);
  DbObjectFacade* record = openRecord(kTableKindDimensionStyle, index);
  ASSERT_NE(record, nullptr);
  // A read followed by a put is not neutral: the default from the buffer has become a stored
  // reference.
  EXPECT_EQ(static_cast<DimensionStyleRecordImpl*>(table_record_impl_of(record))->variables.textStyleId(),
            cached_id_of_table_index(0, kTableCodeTextStyle, g_current_database));
  record->close();
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(TableBuffersTest, TheStyleWrappersMoveTheCurrentDimensionSettings) {
  CoreDimStyleRecord dimension;
  name(&dimension, "SITE");
  dimension.settings = distinctSettings(0);
  const int index = append(kTableKindDimensionStyle, dimension);

  // Blanked, so whatever the comparison finds must have come from the record.
  g_dimension_settings = DimensionSettings{};
  ASSERT_EQ(get_dim_style_record(index), 1);
  expectSameSettings(g_dimension_settings, dimension.settings);
  EXPECT_STREQ(g_dim_settings.name, "SITE");

  // The current settings are edited, not a buffer; the put wrapper has to pick the changes up from
  // the global.
  g_dimension_settings.reals[0] = 48.0;
  std::strcpy(g_dimension_settings.block_names[0], "TICK");
  ASSERT_EQ(put_dim_style_record(index), StatusOk);
  const auto back = read<CoreDimStyleRecord>(kTableKindDimensionStyle, index);
  EXPECT_EQ(back.settings.reals[0], 48.0);
  EXPECT_STREQ(back.settings.block_names[0], "TICK");
  EXPECT_TRUE(back.flags & kCoreRecordWritten);

  // The count is one past the last index. The refused read must leave the blanked settings alone,
  // so reals[0] stays 0.0 and does not become 48.0.
  const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
  g_dimension_settings = DimensionSettings{};
  EXPECT_EQ(get_dim_style_record(count), 0);
  EXPECT_EQ(g_dimension_settings.reals[0], 0.0);
}

TEST_F(TableBuffersTest, AVariableTooLargeForItsCoreFieldIsRefusedByTheVariables) {
  // The variables hold what the core fields hold: a switch keeps on, a byte or a word that
  // does not fit is refused and leaves the variable as it was, so the core record gets the
  // kept value without a report.
  DimensionVariables variables;
  ASSERT_EQ(variables.setInteger(71, 300), StatusOk);               // a switch: on
  EXPECT_EQ(variables.setInteger(270, 70000), StatusValueOutOfRange);  // a 16-bit word
  EXPECT_EQ(variables.setInteger(280, 256), StatusValueOutOfRange);    // one past the largest byte
  ASSERT_EQ(variables.setInteger(283, 255), StatusOk);              // the largest byte fits
  DimensionSettings settings = {};
  // Markers: if the conversion skipped the switch, 9 would be left where 1 is expected.
  settings.flags[0] = 9;
  settings.words[0] = 9;
  settings.bytes[0] = 9;
  dimension_variables_to_settings(variables, &settings);
  EXPECT_EQ(settings.flags[0], 1);
  // The put of 70000 was refused, so the expected word is whatever the variables still hold, not a
  // fixed number.
  EXPECT_EQ(settings.words[0], variables.integer(270));
  EXPECT_EQ(settings.bytes[0], variables.integer(280));
  EXPECT_EQ(settings.bytes[3], 255);
  EXPECT_EQ(takeReports().size(), 0u);
}

TEST_F(TableBuffersTest, DimensionStyleRecordsHoldingTheSameValuesCompareWhole) {
  // Two default-built buffers must compare equal, which would fail if construction left any
  // compared part undefined.
  CoreDimStyleRecord fresh;
  CoreDimStyleRecord other;
  EXPECT_EQ(dimension_style_records_equal(fresh, other), 1);
  EXPECT_EQ(fresh.referenceIndex, -1);
  // A style whose template was long and is short now reads back as one that was short at once.
  CoreDimStyleRecord dimension;
  name(&dimension, "SHORTENED");
  dimension.settings = distinctSettings(0);
  // The long text goes in first, so that the short one written over it later has old bytes to
  // leave behind.
  std::strcpy(dimension.settings.texts[0], "a template long enough to leave bytes behind");
  const int shortened = append(kTableKindDimensionStyle, dimension);
  // Clears the test's own buffer, since copying the short text writes just three bytes. A
  // difference found later would then come from the record or the read.
  std::memset(dimension.settings.texts[0], 0, sizeof dimension.settings.texts[0]);
  std::strcpy(dimension.settings.texts[0], "<>");
  ASSERT_EQ(put_table_record(current_table_id(kTableKindDimensionStyle), shortened, &dimension), StatusOk);
  CoreDimStyleRecord once;
  name(&once, "ONCE");
  once.settings = dimension.settings;
  const int plain = append(kTableKindDimensionStyle, once);
  CoreDimStyleRecord a = read<CoreDimStyleRecord>(kTableKindDimensionStyle, shortened);
  CoreDimStyleRecord b = read<CoreDimStyleRecord>(kTableKindDimensionStyle, plain);
  EXPECT_EQ(dimension_style_records_equal(a, b), 0) << "the names differ";
  // The tail behind the name is cleared for the same reason, leaving the two buffers with equal
  // names and no stray bytes.
  std::memset(b.name, 0, sizeof b.name);
  std::strcpy(b.name, "SHORTENED");
  EXPECT_EQ(dimension_style_records_equal(a, b), 1);
  // A change in a single real is enough to make the records differ.
  b.settings.reals[3] += 1.0;
  EXPECT_EQ(dimension_style_records_equal(a, b), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(TableBuffersTest, DimensionStyleNames) {
  CoreDimStyleRecord dimension;
  name(&dimension, "ISO");
  const int iso = append(kTableKindDimensionStyle, dimension);
  CoreDimStyleRecord anonymous;
  // A name beginning with a star and flag 1 mark the anonymous style, whose name is given out with
  // its index appended: at index 3 it would read *D3.
  name(&anonymous, "*D");
  anonymous.flags = 1;
  const int star = append(kTableKindDimensionStyle, anonymous);
  char text[64];
  ASSERT_EQ(dimension_style_name(iso, text, sizeof text), 1);
  EXPECT_STREQ(text, "ISO");
  ASSERT_EQ(dimension_style_name(star, text, sizeof text), 1);
  EXPECT_EQ(std::string(text), "*D" + std::to_string(star));
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindDimensionStyle), iso), StatusOk);
  // A known text in the buffer shows that the failing calls below write nothing into it.
  std::strcpy(text, "unchanged");
  EXPECT_EQ(dimension_style_name(iso, text, sizeof text), 0);
  EXPECT_EQ(takeReports().size(), 1u);  // the erased style
  const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
  EXPECT_EQ(dimension_style_name(count, text, sizeof text), 0);
  EXPECT_EQ(dimension_style_name(-1, text, sizeof text), 0);
  // Taking the reports also empties the list, so these two belong to the two indices outside the
  // table and not to the erased style.
  EXPECT_EQ(takeReports().size(), 2u);
  EXPECT_STREQ(text, "unchanged");
}

TEST_F(TableBuffersTest, AViewportEntryReferenceFollowsTheIndexAndIsDroppedWhenItsTargetIsErased) {
  // Index 0 stands for no entry; keep the entries under test above it.
  if (table_record_count(current_table_id(kTableKindViewportEntity)) == 0) {
    CoreViewportEntryRecord first;
    name(&first, "*ACTIVE");
    append(kTableKindViewportEntity, first);
  }
  CoreViewportEntryRecord target;
  name(&target, "*ACTIVE");
  const int target_index = append(kTableKindViewportEntity, target);
  // An index of 0 would read as no entry, and the reference checks below would prove nothing.
  ASSERT_GT(target_index, 0);
  CoreViewportEntryRecord entry;
  name(&entry, "*ACTIVE");
  entry.flags = 1;
  entry.entryIndex = static_cast<int16_t>(target_index);
  const int index = append(kTableKindViewportEntity, entry);
  auto back = read<CoreViewportEntryRecord>(kTableKindViewportEntity, index);
  EXPECT_EQ(back.flags & 0x0F, 1);
  EXPECT_EQ(back.entryIndex, target_index);

  // Putting 0 over a live reference must clear it, along with the flag.
  entry.flags = 0;
  entry.entryIndex = 0;
  ASSERT_EQ(put_table_record(current_table_id(kTableKindViewportEntity), index, &entry), StatusOk);
  back = read<CoreViewportEntryRecord>(kTableKindViewportEntity, index);
  EXPECT_EQ(back.flags & 0x0F, 0);
  EXPECT_EQ(back.entryIndex, 0);

  // The reference is set again before the target is erased, so the 0 read next comes from the
  // erasure.
  entry.entryIndex = static_cast<int16_t>(target_index);
  ASSERT_EQ(put_table_record(current_table_id(kTableKindViewportEntity), index, &entry), StatusOk);
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindViewportEntity), target_index), StatusOk);
  back = read<CoreViewportEntryRecord>(kTableKindViewportEntity, index);
  EXPECT_EQ(back.entryIndex, 0);
  // Put back, the buffer drops the reference: restoring the target does not bring it back.
  ASSERT_EQ(put_table_record(current_table_id(kTableKindViewportEntity), index, &back), StatusOk);
  ASSERT_EQ(set_table_record_flags(current_table_id(kTableKindViewportEntity), target_index, 0x7F, 0), StatusOk);
  // Confirms that the target is really back; otherwise the 0 on the next line could still be due
  // to its erasure.
  EXPECT_EQ(read<CoreViewportEntryRecord>(kTableKindViewportEntity, target_index).flags & kCoreRecordErased, 0);
  EXPECT_EQ(read<CoreViewportEntryRecord>(kTableKindViewportEntity, index).entryIndex, 0);
  DbObjectFacade* record = openRecord(kTableKindViewportEntity, index);
  ASSERT_NE(record, nullptr);
  // Looks past the buffer at the stored id, as an index of 0 alone would not tell a dropped
  // reference from one hidden by the read.
  EXPECT_TRUE(static_cast<ViewportEntityRecordImpl*>(table_record_impl_of(record))->secondId.isNull());
  record->close();
  EXPECT_EQ(pendingReports(), 0u);
}

}  // namespace
}  // namespace tracery

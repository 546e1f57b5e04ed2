// The preference record: each field set alone leaves every other byte as it was and reads
// back; the user name's length limit, its cache and the default user name.
#include "foundation/preference_record.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Checks the preference record's accessors against byte copies of the whole record. Each test
// starts from a stored byte pattern, and stored() takes snapshots around a call so that stray
// writes show. The accessors share one stored record, a name cache, a default name and a
// notification hook, so the order of calls inside a test matters. A name is frozen once it has
// been read, and the hook runs before the new layout is stored.
class PreferenceRecordTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Every byte different, so that a setter that touches a neighbour shows.
    PreferenceRecord filled;
    // Neighbouring bytes differ by 7 modulo 256: byte 0 holds 3, byte 36 holds 255 and byte 37
    // wraps to 6.
    for (size_t i = 0; i < kPreferenceRecordSize; ++i) filled.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    set_preference_record(&filled);
  }
  static std::vector<uint8_t> stored() {
    PreferenceRecord r;
    EXPECT_EQ(get_preference_record(&r), 0);
    return std::vector<uint8_t>(r.bytes, r.bytes + kPreferenceRecordSize);
  }
  // The top byte is widened to unsigned before the shift, because 0x80 or more moved up 24 places
  // does not fit a signed int. Bytes 04 03 02 01 give 0x01020304.
  static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
};

TEST_F(PreferenceRecordTest, EachFieldSetAloneChangesOnlyItsBytesAndReadsBack) {
  struct Case {
    const char* what;
    size_t offset;
    size_t size;
    std::function<void()> set;
    std::function<bool()> reads_back;
  };
  // Negative numbers and one above 65535 show that sign and width survive the trip through the
  // bytes.
  const PreferenceLayout layout{-5, 70000, 3, -2};
  const auto same = [](const PreferenceLayout& a, const PreferenceLayout& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third && a.word == b.word;
  };
  // The record is not refilled between cases, so each works on what the previous ones left. The
  // last elements lie 4 * 127 = 508 and 4 * 14 = 56 bytes into their tables, and 513 is 0x0201,
  // which needs both bytes of its flag.
  const Case cases[] = {
      {"layout 1", kPrefLayout1Offset, 14, [&] { set_preference_layout_1(layout); },
       [&] { return same(get_preference_layout_1(), layout); }},
      {"layout 2", kPrefLayout2Offset, 14, [&] { set_preference_layout_2(layout); },
       [&] { return same(get_preference_layout_2(), layout); }},
      {"value 1", kPrefValue1Offset, 4, [] { set_preference_value_1(-123456); },
       [] { return get_preference_value_1() == -123456; }},
      {"value 2", kPrefValue2Offset, 4, [] { set_preference_value_2(0x7fffffff); },
       [] { return get_preference_value_2() == 0x7fffffff; }},
      {"table 1 first", kPrefTable1Offset, 4, [] { set_preference_table_1(0, 11); },
       [] { return get_preference_table_1(0) == 11; }},
      {"table 1 last", kPrefTable1Offset + 4 * 127, 4, [] { set_preference_table_1(127, -9); },
       [] { return get_preference_table_1(127) == -9; }},
      {"table 2 first", kPrefTable2Offset, 4, [] { set_preference_table_2(0, 42); },
       [] { return get_preference_table_2(0) == 42; }},
      {"table 2 last", kPrefTable2Offset + 4 * 14, 4, [] { set_preference_table_2(14, 99); },
       [] { return get_preference_table_2(14) == 99; }},
      {"flag 1", kPrefFlag1Offset, 2, [] { set_preference_flag_1(-1); }, [] { return stored()[kPrefFlag1Offset] == 0xff; }},
      {"flag 2", kPrefFlag2Offset, 2, [] { set_preference_flag_2(513); }, [] { return get_preference_flag_2() == 513; }},
      {"name", kPrefNameOffset, kPreferenceNameSize, [] { set_preference_name_text("ada"); },
       [] { return std::strcmp(reinterpret_cast<const char*>(stored().data()), "ada") == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before = stored();
    c.set();
    const std::vector<uint8_t> after = stored();
    EXPECT_TRUE(c.reads_back());
    bool changed = false;
    for (size_t i = 0; i < kPreferenceRecordSize; ++i) {
      if (i >= c.offset && i < c.offset + c.size) {
        // One differing byte in the window is enough, since a new value may share bytes with the
        // old one.
        changed |= before[i] != after[i];
        continue;
      }
      EXPECT_EQ(before[i], after[i]) << "byte " << i;
    }
    // Catches a setter and getter that agree with each other without the value reaching the
    // record.
    EXPECT_TRUE(changed);
  }
  // Values are stored little-endian, field by field.
  set_preference_value_1(0x01020304);
  EXPECT_EQ(le32(stored(), kPrefValue1Offset), 0x01020304u);
  EXPECT_EQ(stored()[kPrefValue1Offset], 0x04);
}

TEST_F(PreferenceRecordTest, IndexesOutsideTheTablesAreRefused) {
  const std::vector<uint8_t> before = stored();
  set_preference_table_1(128, 5);
  set_preference_table_1(-1, 5);
  expectReports(ReportKind::Assertion, 2);
  set_preference_table_2(15, 5);
  set_preference_table_2(-1, 5);
  // Index -1 would land on the four bytes before a table, so the whole record is compared, not
  // just the tables.
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(get_preference_table_2(15), 0);
  EXPECT_EQ(get_preference_table_1(128), 0);
  // The four calls since the last count give one report between them, so a refused index does not
  // always report.
  expectReports(ReportKind::Assertion, 1);
  set_preference_table_2(3, 5);  // one inside is taken
  EXPECT_EQ(get_preference_table_2(3), 5);
}

TEST_F(PreferenceRecordTest, InitClearsAllButTheLayoutRecords) {
  PreferenceRecord r;
  for (size_t i = 0; i < kPreferenceRecordSize; ++i) r.bytes[i] = 0xa5;
  const std::vector<uint8_t> before = stored();
  EXPECT_EQ(init_preference_record(0, &r), 0);
  EXPECT_EQ(stored(), before);  // not stored without the flag
  for (size_t i = 0; i < kPreferenceRecordSize; ++i) {
    // The 28 bytes are two layouts of 14 bytes each. They keep what the caller's buffer held, here
    // 0xa5.
    const bool layout = i >= kPrefLayout1Offset && i < kPrefLayout1Offset + 28;
    EXPECT_EQ(r.bytes[i], layout ? 0xa5 : 0) << i;
  }
  init_preference_record(1, &r);
  EXPECT_EQ(stored(), std::vector<uint8_t>(r.bytes, r.bytes + kPreferenceRecordSize));
  EXPECT_EQ(init_preference_record(1, nullptr), 0);
  expectReports(ReportKind::Assertion, 1);
  uint8_t head[kPreferenceHeadSize];
  EXPECT_EQ(get_preference_head(head), 0);
  EXPECT_EQ(std::vector<uint8_t>(head, head + kPreferenceHeadSize), std::vector<uint8_t>(r.bytes, r.bytes + kPreferenceHeadSize));
}

TEST_F(PreferenceRecordTest, LongNameIsCutToThirtyCharacters) {
  set_preference_name_text(std::string(45, 'n').c_str());
  const std::vector<uint8_t> b = stored();
  // Reading up to the terminator shows that one was written at byte 30: the pattern from SetUp has
  // 30 * 7 + 3 = 213 there, so without it the string would run on.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), std::string(30, 'n'));
  char* name = nullptr;
  // Given a null pointer, the getter allocates the text, and the caller gives it back with
  // mem_free.
  get_preference_name_text(&name);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), std::string(30, 'n'));
  mem_free(name);
}

TEST_F(PreferenceRecordTest, TheNameReadOnceIsCachedAndTheDefaultServesWhileNoneIsSet) {
  PreferenceRecord r = {};
  init_preference_record(1, &r);
  char* name = nullptr;
  get_preference_name_text(&name);
  EXPECT_EQ(name, nullptr);  // neither a name nor a default

  std::strcpy(g_default_user_name, "--nobody");  // begins like the placeholder: none
  get_preference_name_text(&name);
  EXPECT_EQ(name, nullptr);
  std::strcpy(g_default_user_name, "guest");
  get_preference_name_text(&name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "guest");
  mem_free(name);
  // Must be null again: a non-null pointer is taken as the caller's buffer, and this one points to
  // freed memory.
  name = nullptr;
  EXPECT_STREQ(g_preference_name_cache, "");  // the default is not cached

  set_preference_name_text("grace");
  char buffer[kPreferenceNameSize] = "old";
  char* into = buffer;
  get_preference_name_text(&into);
  EXPECT_EQ(into, buffer);  // the caller's buffer is used
  EXPECT_STREQ(buffer, "grace");

  // Later changes of the record do not change what the getter gives.
  set_preference_name_text("linus");
  // The read into the buffer above put "grace" in the cache, and setting "linus" does not refresh
  // it.
  get_preference_name_text(&name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "grace");
  mem_free(name);
}

TEST_F(PreferenceRecordTest, FirstLayoutIsHandedToTheNotificationBeforeItIsStored) {
  static PreferenceLayout seen;
  static PreferenceLayout stored_then;
  g_preference_layout_notification = [](const PreferenceLayout& l) {
    seen = l;
    stored_then = get_preference_layout_1();
  };
  const PreferenceLayout before = get_preference_layout_1();
  set_preference_layout_1({1, 2, 3, 4});
  EXPECT_EQ(seen.third, 3);
  // The hook read the record while the setter was still running and found the old value, so a
  // listener must take the new one from its argument.
  EXPECT_EQ(stored_then.first, before.first);
  EXPECT_EQ(get_preference_layout_1().word, 4);
}

}  // namespace
}  // namespace tracery

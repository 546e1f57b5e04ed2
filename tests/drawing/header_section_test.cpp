/*
 * Checks the reading and writing of a drawing file's header, mostly by letting the writer turn the
 * global variables into bytes, altering those bytes and reading them back. SetUp restores the
 * start-up globals and lays out a scratch stream that holds the saved defaults, which the readers
 * use for variables a file lacks, and the descriptor table. Altered bytes often need a fresh check
 * value, or the check fails before the rule under test is reached. Further tests cover the markers
 * at the end of a file, the recovery trailer, the default units and the reader that fills a struct
 * instead of the globals.
 */
#include "drawing/header_section.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/code_page.h"
#include "drawing/drawing_setup.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "foundation/scratch_stream.h"
#include "foundation/units.h"
#include "foundation/coordinate_system.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Bytes = std::vector<uint8_t>;

// The section ends with a two-byte check value followed by the sentinel, so this offset is also
// the number of bytes the check value covers.
constexpr size_t kCheckAt = kHeaderSectionSize - 2 - kSentinelSize;  // where the check value sits

// Finds a variable by the address of its global, so tests need no fixed indexes. A miss fails the
// test but does not stop it.
int var_index_of(const void* storage) {
  for (int i = 0; i < kHeaderVarCount; ++i)
    if (kHeaderDescriptors[i].storage == storage) return i;
  ADD_FAILURE() << "no header variable holds that global";
  return -1;
}

// File offset of a variable in a checked-form section that holds every variable before it.
size_t file_offset_of(int index) {
  size_t offset = 0;
  // Offsets need the size in the file, which is asked for separately from the size in memory;
  // argument 0 selects the checked form.
  for (int i = 0; i < index; ++i) offset += static_cast<size_t>(header_var_file_size(i, 0));
  return offset;
}

// Low byte first, as the file stores numbers: 0x1234 becomes 34 12.
void put16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t get16(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// Stores a fresh check value over the bytes before `at`.
void reseal(Bytes& bytes, size_t at) {
  // `at` serves both as the length covered and as the place of the result, so this must run after
  // the last change to the bytes before it.
  put16(bytes, at, crc16_continue(crc16_start_value(), bytes.data(), at));
}

// Gives the tests start-up globals and a scratch stream with both header regions laid out. Its
// helpers pass byte vectors through real temporary files, because the code under test works on a
// Stream.
class HeaderSectionTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_code_page_state();
    code_page_init();
    reset_header_section_state();
    reset_header_globals_state();
    reset_coordinate_system_state();
    reset_units_state();
    reset_scratch_stream_state();
    ASSERT_NE(open_scratch_stream(), nullptr);
    // The snapshot is taken after the resets above, so the saved defaults are start-up values and
    // not leftovers of an earlier test. Listing the defaults first puts them at offset 0, with the
    // descriptors right behind them.
    const ScratchRegionSlot slots[] = {{&g_header_defaults_base, snapshot_header_defaults},
                                       {&g_header_descriptors_base, store_header_descriptors}};
    layout_total_ = layout_scratch_regions(slots, 2);
  }
  void TearDown() override {
    reset_header_section_state();
    reset_scratch_stream_state();
    reset_header_globals_state();
    reset_units_state();
    reset_coordinate_system_state();
    reset_record_stream_state();
    reset_code_page_state();
    TraceryTest::TearDown();
  }

  // Writes the bytes with plain stdio, closes the file so that they reach the disk, and reopens it
  // for reading and writing as a Stream. Using a name again replaces the old file. Returns null on
  // failure; otherwise the caller closes the stream.
  Stream* openFile(const std::string& name, const Bytes& bytes) {
    const std::string path = tempPath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return nullptr;
    // An empty vector may have a null data pointer, so nothing is written and the file is left
    // empty.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return stream_open(path.c_str(), "r+b");
  }
  Bytes contents(const std::string& name) {
    Bytes bytes;
    FILE* file = std::fopen(tempPath(name).c_str(), "rb");
    if (!file) return bytes;
    // An int, not a char, so that a byte of 0xff is not mistaken for the end of the file.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
  }
  // The section the writer produces from the current globals.
  Bytes writtenSection() {
    Stream* stream = openFile("written.trd", {});
    // EXPECT with a plain return, since the ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_NE(stream, nullptr);
    if (!stream) return {};
    EXPECT_EQ(write_header_section(stream), 0);
    // Closing comes before reading the file back, so that no written byte is still waiting in a
    // buffer.
    stream_close(stream);
    return contents("written.trd");
  }
  int readSection(const Bytes& bytes) {
    Stream* stream = openFile("read.trd", bytes);
    EXPECT_NE(stream, nullptr);
    // No test expects -99 from the reader, so a file that failed to open cannot pass for a reader
    // result.
    if (!stream) return -99;
    const int result = read_header_section(stream);
    stream_close(stream);
    return result;
  }

  // Total size of both regions as returned by the layout call, kept for the start-up test to
  // compare.
  int32_t layout_total_ = 0;
};

TEST_F(HeaderSectionTest, StartUpTakesDefaultsAndStoresIndexesNotAddresses) {
  EXPECT_EQ(g_header_var_count, kHeaderVarCount);
  EXPECT_EQ(g_header_defaults_taken, 1);
  EXPECT_EQ(g_header_defaults_base, 0);
  EXPECT_EQ(g_header_descriptors_base, kHeaderDefaultsRegionSize);
  EXPECT_EQ(layout_total_, kHeaderDefaultsRegionSize + kHeaderDescriptorRegionSize);
  for (int i = 0; i < kHeaderVarCount; ++i) {
    // An entry is two 32-bit numbers, low byte first: the variable's index, then its kind. The
    // storage address is found again through the index, so no address is stored.
    uint8_t entry[kHeaderDescriptorEntrySize];
    scratch_page_io(0, g_header_descriptors_base, i * kHeaderDescriptorEntrySize, kHeaderDescriptorEntrySize, entry);
    const uint32_t index = entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<uint32_t>(entry[3]) << 24;
    const uint32_t kind = entry[4] | entry[5] << 8 | entry[6] << 16 | static_cast<uint32_t>(entry[7]) << 24;
    EXPECT_EQ(index, static_cast<uint32_t>(i));
    EXPECT_EQ(kind, static_cast<uint32_t>(kHeaderDescriptors[i].kind));
    load_header_descriptor(i);
    EXPECT_EQ(g_header_var_storage, kHeaderDescriptors[i].storage);
    EXPECT_EQ(g_header_var_kind, kHeaderDescriptors[i].kind);
  }
  // The defaults region holds the values: variable 0 starts with the current version text.
  char version[kVersionTextSize] = {0};
  scratch_page_io(0, g_header_defaults_base, 0, kVersionTextSize, version);
  EXPECT_STREQ(version, kCurrentVersionText);
}

TEST_F(HeaderSectionTest, LoadingADescriptorOutsideTheTableIsRefused) {
  // Null marks the global, so the check at the end shows that neither refused call touched it. The
  // two indexes lie just past and just before the table.
  g_header_var_storage = nullptr;
  load_header_descriptor(kHeaderVarCount);
  load_header_descriptor(-1);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(g_header_var_storage, nullptr);
}

TEST_F(HeaderSectionTest, WriterProducesTheCurrentLayout) {
  const Bytes bytes = writtenSection();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kHeaderSectionSize));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), kCurrentVersionText);
  EXPECT_EQ(bytes[12], 1);  // checked form
  // The first count is half the number of block 1 variables, unlike the second, which is the full
  // number for block 2.
  EXPECT_EQ(get16(bytes, 13), kHeaderBlock1Vars / 2);
  EXPECT_EQ(get16(bytes, 15), kHeaderBlock2Vars);
  // older_section lowers this same count to make shorter sections; it leaves out the first 12
  // variables.
  EXPECT_EQ(get16(bytes, 17), kHeaderVarCount - 12);
  EXPECT_EQ(get16(bytes, kCheckAt), crc16_continue(crc16_start_value(), bytes.data(), kCheckAt));
  EXPECT_EQ(0, std::memcmp(bytes.data() + kCheckAt + 2, kHeaderSentinel, kSentinelSize));
  // The end offset is a 32-bit value holding the size of the whole section, check value and
  // sentinel included.
  const size_t end_at = file_offset_of(var_index_of(&g_header_end_offset));
  EXPECT_EQ(get16(bytes, end_at) | get16(bytes, end_at + 2) << 16, kHeaderSectionSize);
}

// Every variable with storage is filled with its own pattern, written, overwritten by the
// defaults and read back.
TEST_F(HeaderSectionTest, EveryVariableRoundTrips) {
  // Variables the reader sets by rule rather than from the file.
  const void* const ruled[] = {&g_header_code_page, &g_header_end_offset, &g_drawing_format_code,
                               &g_regeneration_setting, &g_max_active_viewports, &g_leading_record,
                               g_obsolete_text1, g_obsolete_text2};
  auto is_ruled = [&](const void* storage) {
    for (const void* r : ruled)
      if (r == storage) return true;
    return false;
  };
  std::vector<Bytes> expected(kHeaderVarCount);
  for (int i = 0; i < kHeaderVarCount; ++i) {
    const HeaderVarDescriptor& d = kHeaderDescriptors[i];
    // Skipped variables keep an empty entry in `expected`, which the comparison loop takes as
    // nothing to compare.
    if (!d.storage || is_ruled(d.storage)) continue;
    if (d.kind == kHeaderKindTableSection) {
      TableSectionDescriptor& section = *static_cast<TableSectionDescriptor*>(d.storage);
      // Count and offset both depend on i, so sections read in the wrong order show up: i = 3
      // gives 103 and 5111.
      section.record_count = static_cast<int16_t>(100 + i);
      section.file_offset = 5000 + 37 * i;
      continue;
    }
    const size_t size = static_cast<size_t>(header_kind_memory_size(d.kind));
    Bytes pattern(size);
    // Kinds from kHeaderKindText upwards are texts. They get a short terminated string, and the
    // rest of the storage is zeroed.
    if (d.kind >= kHeaderKindText) {
      std::string text = "text " + std::to_string(i);
      std::memset(pattern.data(), 0, size);
      std::memcpy(pattern.data(), text.c_str(), text.size());
    } else {
      // The byte varies with both the variable and the position, so swapped bytes and shifted
      // variables are noticed: i = 2, k = 1 gives 14 + 13 + 1 = 28. The cast keeps the low eight
      // bits.
      for (size_t k = 0; k < size; ++k) pattern[k] = static_cast<uint8_t>(i * 7 + k * 13 + 1);
    }
    std::memcpy(d.storage, pattern.data(), size);
    expected[i] = pattern;
  }
  const Bytes bytes = writtenSection();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kHeaderSectionSize));
  // Replaces the patterns with the defaults, so a variable the reader fails to fill cannot still
  // match.
  restore_header_variables();
  ASSERT_EQ(readSection(bytes), 0);
  for (int i = 0; i < kHeaderVarCount; ++i) {
    const HeaderVarDescriptor& d = kHeaderDescriptors[i];
    if (d.kind == kHeaderKindTableSection) {
      const TableSectionDescriptor& section = *static_cast<const TableSectionDescriptor*>(d.storage);
      EXPECT_EQ(section.record_count, 100 + i) << i;
      EXPECT_EQ(section.file_offset, 5000 + 37 * i) << i;
      // The test never sets the record size, so it has no exact value to compare with and checks a
      // lower bound.
      EXPECT_GT(section.record_size, 2) << i;
      continue;
    }
    if (expected[i].empty()) continue;
    if (d.kind >= kHeaderKindText) {
      EXPECT_STREQ(static_cast<const char*>(d.storage), reinterpret_cast<const char*>(expected[i].data())) << i;
    } else {
      EXPECT_EQ(0, std::memcmp(d.storage, expected[i].data(), expected[i].size())) << "variable " << i;
    }
  }
  // These two were left out of the patterns because the reader sets them by rule, so they are
  // checked here.
  EXPECT_EQ(g_drawing_format_code, kCurrentVersionIndex);
  EXPECT_EQ(g_header_code_page, g_drawing_code_page);
}

TEST_F(HeaderSectionTest, SpatialIndexDepthRules) {
  const size_t at = file_offset_of(var_index_of(&g_regeneration_setting));
  // Zero needs its own code in the file, because a stored 0 is read as kDefaultSpatialDepth. The
  // writer therefore stores kSpatialDepthZeroInFile, and the reader turns that back into 0.
  g_regeneration_setting = 0;
  Bytes bytes = writtenSection();
  EXPECT_EQ(g_regeneration_setting, 0);  // the writer puts the value back
  EXPECT_EQ(get16(bytes, at), kSpatialDepthZeroInFile);
  // 55 is neither the stored code nor the expected result, so the 0 found below must come from the
  // reader.
  g_regeneration_setting = 55;
  ASSERT_EQ(readSection(bytes), 0);
  EXPECT_EQ(g_regeneration_setting, 0);

  struct Case {
    uint16_t in_file;
    int16_t read_as;
  };
  // Covers the three branches: 0 becomes the default, the special code becomes 0, and a plain
  // value such as 17 passes through.
  for (const Case& c : {Case{0, kDefaultSpatialDepth}, Case{17, 17}, Case{kSpatialDepthZeroInFile, 0}}) {
    put16(bytes, at, c.in_file);
    // Without a new check value the changed depth would make the read fail before the depth could
    // be compared.
    reseal(bytes, kCheckAt);
    ASSERT_EQ(readSection(bytes), 0);
    EXPECT_EQ(g_regeneration_setting, c.read_as) << c.in_file;
  }
}

// Damage is an error returned to the caller, with the report text in the input buffer, in and
// outside recovery mode alike.
TEST_F(HeaderSectionTest, DamagedSectionsAreErrorsNotEnds) {
  const Bytes good = writtenSection();
  const size_t end_at = file_offset_of(var_index_of(&g_header_end_offset));
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; the offset they may need is passed
    // in instead.
    void (*damage)(Bytes&, size_t end_at);
    int result;
    int message;  // 0: no report
  };
  // The results tell the kinds of damage apart: -2 when the leading record cannot be read whole, 1
  // when the file ends among the variables, and -1 when the check value, sentinel or end offset is
  // wrong. A file that ends within the check value counts as a wrong check value.
  const Case cases[] = {
      {"flipped variable byte", [](Bytes& b, size_t) { b[900] ^= 0x40; }, -1, 2},
      {"flipped check value", [](Bytes& b, size_t) { b[kCheckAt] ^= 1; }, -1, 2},
      {"damaged sentinel", [](Bytes& b, size_t) { b[kHeaderSectionSize - 3] ^= 0xff; }, -1, 4},
      {"wrong end offset",
       [](Bytes& b, size_t at) {
         // The new check value makes the bytes consistent again, so the end offset alone is wrong
         // and message 6 is reached.
         put32(b, at, kHeaderSectionSize + 4);
         reseal(b, kCheckAt);
       },
       -1, 6},
      {"ends inside the variables", [](Bytes& b, size_t) { b.resize(900); }, 1, 0},
      {"ends before the check value", [](Bytes& b, size_t) { b.resize(kCheckAt + 1); }, -1, 2},
      {"leading record cut", [](Bytes& b, size_t) { b.resize(10); }, -2, 1},
      {"empty file", [](Bytes& b, size_t) { b.clear(); }, -2, 1},
  };
  for (int recovery : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (recovery ? " (recovery)" : ""));
      Bytes bytes = good;
      c.damage(bytes, end_at);
      g_recovery_mode = recovery;
      // Flag and buffer are cleared for each case, or a report from the case before would satisfy
      // the checks below.
      g_report_pending = 0;
      g_input_buffer[0] = '\0';
      EXPECT_EQ(readSection(bytes), c.result);
      // Message 1, for an unreadable leading record, is reported in recovery mode alone; the other
      // messages appear in both modes.
      const bool reported = c.message != 0 && (c.message != 1 || recovery);
      EXPECT_EQ(g_report_pending, reported ? 1 : 0);
      if (reported) {
        const std::string text = lookup_message(220, c.message);
        // The message is a format, so the part before its first '%' is compared. Without a '%',
        // find gives npos and substr takes the whole text.
        const std::string head = text.substr(0, text.find('%'));
        EXPECT_EQ(std::string(g_input_buffer).substr(0, head.size()), head);
      }
      // Error paths must also end the running check value, or it would carry on into the next
      // read.
      EXPECT_EQ(g_crc_active, 0);
    }
  }
}

TEST_F(HeaderSectionTest, VersionTextsDecideTheReader) {
  const Bytes good = writtenSection();
  struct Case {
    const char* version;
    int prologue;
  };
  const Case cases[] = {
      {kCurrentVersionText, 0},
      {"TR1021", 0},   // the other version read here without conversion
      {"TR9999", 2},   // a newer version of the same family
      {"XY1020", -3},  // not a drawing file
      {"", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes bytes = good;
    // The whole field is zeroed first, so a shorter text leaves nothing of the old one behind; the
    // empty text leaves only zeros.
    std::memset(bytes.data(), 0, kVersionTextSize);
    std::memcpy(bytes.data(), c.version, std::strlen(c.version));
    reseal(bytes, kCheckAt);
    Stream* stream = openFile("version.trd", bytes);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_drawing_prologue(stream), c.prologue);
    // Runs on a stream the prologue has already moved, yet gives the same status, so the section
    // reader does not depend on where the stream stands.
    EXPECT_EQ(read_header_section(stream), c.prologue);
    stream_close(stream);
  }
  EXPECT_EQ(file_version_index(kCurrentVersionText), kCurrentVersionIndex);
  // Index 0 is a real version, which is why an unknown text and a null pointer give -1.
  EXPECT_EQ(file_version_index(kDrawingVersions[0].text), 0);
  EXPECT_EQ(file_version_index("TR9999"), -1);
  EXPECT_EQ(file_version_index(nullptr), -1);
}

// Form byte 0 takes the form from the next byte: 0 there is the raw form of the oldest files.
TEST_F(HeaderSectionTest, FormByteZeroRule) {
  const Bytes good = writtenSection();
  {
    Bytes bytes = good;  // checked form with a zero form byte: byte 13 is a count's low byte
    bytes[12] = 0;
    reseal(bytes, kCheckAt);
    // Guards the set-up: if this count byte were 0, the section would be taken for the raw form.
    ASSERT_NE(bytes[13], 0);
    EXPECT_EQ(readSection(bytes), 0);
  }
  struct Case {
    const char* version;
    int result;
  };
  // A raw record gives 1 with the first version in the table and 2 with the later ones tried here.
  for (const Case& c : {Case{kDrawingVersions[0].text, 1}, Case{kCurrentVersionText, 2}, Case{"TR1010", 2}}) {
    SCOPED_TRACE(c.version);
    Bytes bytes(64, 0);  // a raw leading record: version text, form 0, pad 0, counts
    std::memcpy(bytes.data(), c.version, std::strlen(c.version));
    // The raw form has a pad byte after the form byte, so its counts start at 14 instead of 13.
    put16(bytes, 14, 3);
    Stream* stream = openFile("raw.trd", bytes);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_drawing_prologue(stream), c.result);
    // The raw form is noted even in the cases where the version is turned down.
    EXPECT_EQ(g_header_stream_state.raw_form, 1);
    stream_close(stream);
  }
}

// A section of an older layout: the given version and the first block3 variables of block 3,
// with or without the check value and sentinel.
Bytes older_section(const Bytes& full, const char* version, int block3, bool checked) {
  // The leading 1 stands for the leading record, which is variable 0. `last` is thus the number of
  // variables kept and also the index of the first one dropped.
  const int last = 1 + kHeaderBlock1Vars + kHeaderBlock2Vars + block3;
  const size_t length = file_offset_of(last);
  Bytes bytes(full.begin(), full.begin() + static_cast<long>(length));
  std::memset(bytes.data(), 0, kVersionTextSize);
  std::memcpy(bytes.data(), version, std::strlen(version));
  // The count has to match the shortened block, or the reader would go on reading variables that
  // are no longer there.
  put16(bytes, 17, static_cast<uint16_t>(block3));
  // The stored end offset includes the check value and sentinel when they are present, so the two
  // forms of the same variables differ by 2 + kSentinelSize.
  const size_t end = checked ? length + 2 + kSentinelSize : length;
  put32(bytes, file_offset_of(var_index_of(&g_header_end_offset)), static_cast<uint32_t>(end));
  if (checked) {
    // Makes room for the check value. It is computed last because it covers the version, count and
    // end offset changed above; the sentinel follows and is not covered.
    bytes.resize(length + 2);
    reseal(bytes, length);
    bytes.insert(bytes.end(), kHeaderSentinel, kHeaderSentinel + kSentinelSize);
  }
  return bytes;
}

TEST_F(HeaderSectionTest, MissingVariablesTakeTheSavedDefaults) {
  const int scale_index = var_index_of(&g_current_linetype_scale);
  const int segments_index = var_index_of(&g_curve_segments);
  const int block3_first = 1 + kHeaderBlock1Vars + kHeaderBlock2Vars;
  ASSERT_LT(segments_index, scale_index);
  g_curve_segments = 77;
  g_current_linetype_scale = 4.5;
  const Bytes full = writtenSection();
  // Enough of block 3 for the curve segments but not for the linetype scale.
  const int present = scale_index - block3_first;
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "with check value" : "without check value");
    const char* version = checked ? kCurrentVersionText : kDrawingVersions[kVersionLastWithoutCheck].text;
    Bytes bytes = older_section(full, version, present, checked);
    // Both globals get values that neither the file nor the defaults hold, so 77 can come only
    // from the file and 1.0 only from the saved defaults.
    g_curve_segments = 1;
    g_current_linetype_scale = 9.0;
    EXPECT_EQ(readSection(bytes), 0);
    EXPECT_EQ(g_curve_segments, 77);
    EXPECT_EQ(g_current_linetype_scale, 1.0);
    // The end offset is still checked.
    put32(bytes, file_offset_of(var_index_of(&g_header_end_offset)), 4);
    // The check value sits 2 + kSentinelSize before the end of this shorter section, not at
    // kCheckAt. The older form has none to renew.
    if (checked) reseal(bytes, bytes.size() - 2 - kSentinelSize);
    EXPECT_EQ(readSection(bytes), -1);
  }
}

TEST_F(HeaderSectionTest, CheckValueStartsAfterVersionThirteen) {
  const Bytes full = writtenSection();
  struct Case {
    int version_index;
    bool checked;
    int result;
  };
  const Case cases[] = {
      {kVersionLastWithoutCheck, false, 0},
      {kVersionLastWithoutCheck + 1, true, 0},
      {kVersionLastWithoutCheck + 1, false, -1},
      {kCurrentVersionIndex, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version_index);
    // The section holds the full block 3, so the version and the presence of the check value alone
    // decide the result.
    const Bytes bytes = older_section(full, kDrawingVersions[c.version_index].text, kHeaderBlock3Vars, c.checked);
    EXPECT_EQ(readSection(bytes), c.result);
    // Holds for the failing cases too: the version is recorded before the check value is found
    // missing.
    EXPECT_EQ(g_drawing_format_code, c.version_index);
  }
}

TEST_F(HeaderSectionTest, OlderVersionsGetTheirDefaults) {
  struct Case {
    int version_index;
    int16_t linetype_in_file;
    int16_t linetype;
    int16_t drag_in_file;
    int16_t drag;
    bool units_reset;
  };
  // The cases stand on both sides of each version limit. Up to kVersionLinetypeCodes, 255 and 256
  // are replaced by the current by-block and by-layer codes, and after it 255 stays 255. Below
  // kVersionDragModeTwo a drag mode of 1 is read as 2.
  const Case cases[] = {
      {kVersionDragModeTwo - 1, 255, kLinetypeByBlock, 1, 2, true},
      {kVersionDragModeTwo, 256, kLinetypeByLayer, 1, 1, true},
      {kVersionLinetypeCodes, 255, kLinetypeByBlock, 1, 1, false},
      {kVersionLinetypeCodes + 1, 255, 255, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version_index);
    // The unit globals changed by the case before must not reach the section written for this one.
    reset_units_state();
    g_current_linetype = c.linetype_in_file;
    g_drag_mode = c.drag_in_file;
    // A non-zero flag, so that both clearing it and keeping it can be seen.
    g_unit_flags = 2;
    std::strcpy(g_obsolete_text1, "first ");
    Bytes full = writtenSection();
    // The writer clears the obsolete texts; put the first one back as an older file has it.
    const size_t text_at = file_offset_of(var_index_of(g_obsolete_text1));
    full[text_at + 1] = 'A';
    const bool checked = c.version_index > kVersionLastWithoutCheck;
    const Bytes bytes = older_section(full, kDrawingVersions[c.version_index].text, kHeaderBlock3Vars, checked);
    ASSERT_EQ(readSection(bytes), 0);
    EXPECT_EQ(g_current_linetype, c.linetype);
    EXPECT_EQ(g_drag_mode, c.drag);
    EXPECT_EQ(g_unit_flags, c.units_reset ? 0 : 2);
    if (c.units_reset) {
      EXPECT_STREQ(g_display_unit_name, lookup_message(77, 1));
      EXPECT_EQ(std::string(g_area_unit_name), std::string(lookup_message(77, 2)) + g_display_unit_name);
      // The area factor is the square of the length factor, so a length factor of 2 gives an area
      // factor of 4.
      EXPECT_DOUBLE_EQ(g_area_unit_factor, g_display_unit_factor * g_display_unit_factor);
    }
    // Files up to kVersionJoinedText get the drawing text by joining the two obsolete texts; for
    // later ones it stays empty here.
    const bool joined = c.version_index <= kVersionJoinedText;
    EXPECT_EQ(std::string(g_drawing_text), joined ? std::string(g_obsolete_text1) + g_obsolete_text2 : "");
  }
}

TEST_F(HeaderSectionTest, DrawingFileValidityKeepsThePosition) {
  Bytes bytes = writtenSection();
  bytes.resize(bytes.size() + 100, 0);  // a drawing goes on after its header
  struct Case {
    const char* version;
    size_t length;
    int valid;
  };
  const Case cases[] = {
      {kCurrentVersionText, bytes.size(), 1},
      {"TR1021", bytes.size(), 1},
      {"TR1015", bytes.size(), 0},
      {kCurrentVersionText, static_cast<size_t>(kHeaderSectionSize), 0},  // not longer than the minimum
      {"XY1020", bytes.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes copy(bytes.begin(), bytes.begin() + static_cast<long>(c.length));
    // No new check value is stored after this change, and TR1021 still counts as valid, so the
    // probe does not verify the check value.
    std::memset(copy.data(), 0, kVersionTextSize);
    std::memcpy(copy.data(), c.version, std::strlen(c.version));
    Stream* stream = openFile("valid.trd", copy);
    ASSERT_NE(stream, nullptr);
    // An arbitrary position away from the start, to show that the probe puts the stream back.
    stream_seek(stream, 123, 0);
    EXPECT_EQ(drawing_file_is_valid(stream), c.valid);
    EXPECT_EQ(stream_tell(stream), 123);
    EXPECT_EQ(g_crc_active, 0);
    stream_close(stream);
  }
}

// The prologue leaves the stream after the leading record with the check value run over it;
// both it and the validity probe read the file's version from the record and keep the core's
// own record.
TEST_F(HeaderSectionTest, PrologueStandsAfterTheCheckedLeadingRecord) {
  Bytes bytes = writtenSection();
  bytes.resize(bytes.size() + 100, 0);
  g_leading_record.block3_count = 17;  // the core's own record differs from the file's
  const LeadingRecord core = g_leading_record;
  Stream* stream = openFile("prologue.trd", bytes);
  ASSERT_NE(stream, nullptr);
  stream_seek(stream, 57, 0);
  // -1 is no valid index, so the value found afterwards must have been set by the call. The same
  // is done again before the prologue.
  g_header_stream_state.version_index = -1;
  ASSERT_EQ(drawing_file_is_valid(stream), 1);
  EXPECT_EQ(stream_tell(stream), 57);
  EXPECT_EQ(g_header_stream_state.version_index, kCurrentVersionIndex);
  g_header_stream_state.version_index = -1;
  ASSERT_EQ(read_drawing_prologue(stream), 0);
  EXPECT_EQ(g_header_stream_state.version_index, kCurrentVersionIndex);
  EXPECT_EQ(g_header_stream_state.raw_form, 0);
  EXPECT_EQ(stream_tell(stream), kLeadingRecordFileSize);
  ASSERT_EQ(g_crc_active, 1);
  EXPECT_EQ(crc_peek(), crc16_continue(crc16_start_value(), bytes.data(), kLeadingRecordFileSize));
  // The prologue leaves the check value running for whoever reads on; here nobody does, so the
  // test ends it.
  crc_finish();
  EXPECT_EQ(std::memcmp(&core, &g_leading_record, sizeof core), 0) << "the core's record is kept";
  // The next read goes on right after the record.
  uint8_t next = 0;
  ASSERT_EQ(read_records(&next, 1, 1, stream), 1u);
  EXPECT_EQ(next, bytes[kLeadingRecordFileSize]);
  stream_close(stream);
}

TEST_F(HeaderSectionTest, SelectedVariablesOfAnOlderFile) {
  g_curve_segments = 31;
  g_global_linetype_scale = 2.5;
  const Bytes full = writtenSection();
  const int block3_first = 1 + kHeaderBlock1Vars + kHeaderBlock2Vars;
  // The count stops just before the scale, so the curve segments are in the file and the scale is
  // not.
  const int present = var_index_of(&g_global_linetype_scale) - block3_first;  // the scale is missing
  ASSERT_GT(present, var_index_of(&g_curve_segments) - block3_first);
  const Bytes bytes = older_section(full, kDrawingVersions[kVersionLastWithoutCheck].text, present, false);
  g_unit_flags = 2;
  // Changed after the section was written: the 31 expected below can come only from the file, not
  // from the global.
  g_curve_segments = 8;
  g_global_linetype_scale = 1.0;
  Stream* stream = openFile("selected.trd", bytes);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(read_drawing_prologue(stream), 0);
  const long long position = stream_tell(stream);
  int16_t segments = 0;
  double scale = 0;
  int16_t unit_flags = 5;
  // Variables are named by the address of their global, and each value goes to the output at the
  // same place in the second array. The globals serve as keys here.
  void* const storages[] = {&g_curve_segments, &g_global_linetype_scale, &g_unit_flags};
  void* const outputs[] = {&segments, &scale, &unit_flags};
  EXPECT_EQ(read_selected_header_variables(stream, 3, storages, outputs), 0);
  EXPECT_EQ(segments, 31);
  EXPECT_EQ(scale, 1.0);     // the saved default
  EXPECT_EQ(unit_flags, 0);  // cleared for files of this age
  // The selective reader puts the stream back, so a caller can go on from where the prologue left
  // off.
  EXPECT_EQ(stream_tell(stream), position);
  crc_finish();
  stream_close(stream);
}

TEST_F(HeaderSectionTest, RestoringPutsBackTheStartUpValues) {
  // Covers several kinds of storage: integers, a double inside a space record, a vector and a
  // text. The expected values are those SetUp saved before the test changed them.
  g_curve_segments = 99;
  g_current_colour = 3;
  g_model_space.limits_max[0] = 420.0;
  g_model_coordsys.x_axis = {0.0, 1.0, 0.0};
  std::strcpy(g_drawing_text, "changed");
  restore_header_variables();
  EXPECT_EQ(g_curve_segments, 8);
  EXPECT_EQ(g_current_colour, kColourByLayer);
  EXPECT_EQ(g_model_space.limits_max[0], 12.0);
  EXPECT_EQ(g_model_coordsys.x_axis.x, 1.0);
  EXPECT_EQ(g_model_coordsys.x_axis.y, 0.0);
  EXPECT_STREQ(g_drawing_text, "");
}

TEST_F(HeaderSectionTest, WriterReportsAStreamError) {
  // The file must exist before it can be opened for reading only; that mode is what makes the
  // writer's output fail.
  Stream* stream = openFile("readonly.trd", Bytes(10, 0));
  ASSERT_NE(stream, nullptr);
  stream_close(stream);
  stream = stream_open(tempPath("readonly.trd").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(write_header_section(stream), -1);
  EXPECT_EQ(g_crc_active, 0);
  stream_close(stream);
}

// ---- Drawing set-up checks --------------------------------------------------------------

TEST_F(HeaderSectionTest, EndSentinelsAndFileLength) {
  Stream* stream = openFile("tail.trd", Bytes(40, 7));
  ASSERT_NE(stream, nullptr);
  // The pair fills the last 32 bytes: the sentinel takes 8..23 and its complement 24..39, and the
  // position moves on by 16 each time, ending at 40.
  long long position = 8;
  ASSERT_EQ(write_sentinel(stream, kEndSentinel, position, 0), 1);
  ASSERT_EQ(write_sentinel(stream, kEndSentinel, position, 1), 1);
  EXPECT_EQ(position, 40);
  stream_seek(stream, 5, 0);
  EXPECT_EQ(end_sentinels_present(stream), 1);
  EXPECT_EQ(stream_tell(stream), 5);
  stream_seek(stream, 39, 0);  // break the complement's last byte
  stream_put_char(0, stream);
  EXPECT_EQ(end_sentinels_present(stream), 0);
  // The comparison is strict: 40 bytes are longer than 39 but not longer than 40.
  EXPECT_EQ(file_longer_than(stream, 39), 1);
  EXPECT_EQ(file_longer_than(stream, 40), 0);
  stream_close(stream);

  Stream* tiny = openFile("tiny.trd", Bytes(8, 0));
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(end_sentinels_present(tiny), 1);  // cannot be read
  EXPECT_EQ(file_longer_than(tiny, 0), 0);
  expectReports(ReportKind::Assertion, 1);
  stream_close(tiny);
}

// A file ending in a recovery trailer as the record-format save lays it out: filler, the
// sentinel, the trailer 154 bytes before the end, then filler to the end.
struct TrailerShape {
  // The defaults describe an accepted trailer. The cases below show that versions 14 to 19 and 8
  // to 10 locators are accepted, and that the values next to those ranges are refused.
  int version = 16;
  int count = 10;
  // Added to the stored position; any value but 0 must get the trailer refused.
  int position_error = 0;
  bool break_check = false;
};

Bytes file_with_trailer(const TrailerShape& t) {
  Bytes bytes(200, 0x33);
  for (size_t i = 0; i < kEndSentinelSize; ++i) bytes.push_back(kEndSentinel[i]);
  const size_t start = bytes.size();
  // Appends the low `size` bytes of a value, low byte first.
  auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint16_t>(t.version), 2);
  // Equals the number of bytes from `start` through the check value when there are ten locators: 2
  // + 2 + 16 + 2 + 8 + 2 + 100 + 4 + 2 = 138. It stays the same for other counts.
  put(138, 2);
  for (int i = 0; i < 4; ++i) put(1000u + static_cast<uint32_t>(i), 4);
  put(1, 2);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(i + 1));
  put(static_cast<uint16_t>(t.count), 2);
  // A locator takes 10 bytes: three 16-bit fields and one 32-bit field.
  for (int i = 0; i < t.count; ++i) {
    put(static_cast<uint32_t>(i + 1), 2);
    put(24, 2);
    put(3, 2);
    put(4000u + 10u * static_cast<uint32_t>(i), 4);
  }
  // The stored position is that of the sentinel just before the trailer: 200 filler bytes and 16
  // sentinel bytes put `start` at 216, so 200 is stored.
  put(static_cast<uint32_t>(static_cast<int>(start) - 16 + t.position_error), 4);
  // Covers the trailer from `start` up to here, not the sentinel before it or the filler after it.
  // That filler keeps the trailer's start at a fixed distance from the end: 16 bytes follow ten
  // locators, 36 follow eight.
  uint16_t check = crc16_continue(crc16_start_value(), bytes.data() + start, bytes.size() - start);
  if (t.break_check) check ^= 0x0100;
  put(check, 2);
  while (bytes.size() < start + static_cast<size_t>(kFileTrailerDistance)) bytes.push_back(0x44);
  return bytes;
}

TEST_F(HeaderSectionTest, RecoveryTrailerIsAcceptedOnlyWhenEveryFieldHolds) {
  struct Case {
    const char* what;
    TrailerShape shape;
    int valid;
  };
  const Case cases[] = {
      {"ten locators", {}, 1},
      {"eight locators, read from the same place", {16, 8, 0, false}, 1},
      {"first version", {14, 10, 0, false}, 1},
      {"last version", {19, 9, 0, false}, 1},
      {"version 13", {13, 10, 0, false}, 0},
      {"version 20", {20, 10, 0, false}, 0},
      {"seven locators", {16, 7, 0, false}, 0},
      {"eleven locators", {16, 11, 0, false}, 0},
      {"position one too far", {16, 10, 1, false}, 0},
      {"position one short", {16, 10, -1, false}, 0},
      {"position far off", {16, 10, 4096, false}, 0},
      {"check value", {16, 10, 0, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = file_with_trailer(c.shape);
    Stream* stream = openFile("trailer.rfd", bytes);
    ASSERT_NE(stream, nullptr);
    // The start is counted from the end of the file, so it is the same place for any number of
    // locators.
    const long long start = static_cast<long long>(bytes.size()) - kFileTrailerDistance;
    ASSERT_EQ(stream_seek(stream, start, 0), 0);
    EXPECT_EQ(read_file_trailer(stream), c.valid);
    EXPECT_EQ(g_crc_active, 0);
    // read_file_trailer reads from the current position, while the whole-file probe finds the
    // trailer by itself and returns to where the stream stood.
    stream_seek(stream, 3, 0);
    EXPECT_EQ(drawing_file_end_is_complete(stream), c.valid);
    EXPECT_EQ(stream_tell(stream), 3);
    stream_close(stream);
  }
}

TEST_F(HeaderSectionTest, TrailerCutShortIsRefusedAndSmallFilesAreNotProbed) {
  const Bytes whole = file_with_trailer({});
  Stream* stream = openFile("cut.rfd", whole);
  ASSERT_NE(stream, nullptr);
  // The trailer runs past the end of the file.
  ASSERT_EQ(stream_seek(stream, static_cast<long long>(whole.size()) - 40, 0), 0);
  EXPECT_EQ(read_file_trailer(stream), 0);
  EXPECT_EQ(g_crc_active, 0);
  stream_close(stream);
  // Cutting the tail moves the place where the trailer is looked for. With one byte gone the probe
  // starts at the sentinel's last byte, and the fields no longer line up.
  for (size_t cut : {size_t{1}, size_t{20}, size_t{100}}) {
    Stream* s = openFile("cut.rfd", Bytes(whole.begin(), whole.end() - static_cast<long>(cut)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drawing_file_end_is_complete(s), 0) << cut;
    stream_close(s);
  }
  // A file of exactly the trailer's distance (its own trailer would start at 0) is not probed.
  const Bytes tail(whole.end() - kFileTrailerDistance, whole.end());
  Stream* exact = openFile("exact.rfd", tail);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(drawing_file_end_is_complete(exact), 0);
  stream_close(exact);
  Stream* tiny = openFile("tiny.rfd", Bytes(16, 0));
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(drawing_file_end_is_complete(tiny), 0);
  stream_close(tiny);
  EXPECT_EQ(drawing_file_end_is_complete(nullptr), 0);
}

TEST_F(HeaderSectionTest, CurrentDrawingIsCompleteOnlyWithTheEndSentinelPair) {
  Bytes bytes = writtenSection();
  bytes.resize(bytes.size() + 64, 0x11);  // the sections after the header
  // The first pass appends the sentinel and the second the complement of its bytes.
  for (int half = 0; half < 2; ++half)
    for (size_t i = 0; i < kEndSentinelSize; ++i)
      bytes.push_back(half ? static_cast<uint8_t>(~kEndSentinel[i]) : kEndSentinel[i]);
  Stream* stream = openFile("current.trd", bytes);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(drawing_file_is_valid(stream), 1);
  EXPECT_EQ(drawing_file_end_is_complete(stream), 1);
  stream_close(stream);
  // These are the last byte of the complement, the last byte of the sentinel and the first byte of
  // the sentinel, so damage in either half is noticed.
  for (size_t at : {bytes.size() - 1, bytes.size() - 17, bytes.size() - 32}) {
    Bytes broken = bytes;
    broken[at] ^= 0x40;
    Stream* s = openFile("broken.trd", broken);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drawing_file_end_is_complete(s), 0) << at;
    stream_close(s);
  }
  Stream* cut = openFile("cut.trd", Bytes(bytes.begin(), bytes.end() - 5));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(drawing_file_end_is_complete(cut), 0);
  stream_close(cut);
}

TEST_F(HeaderSectionTest, SentinelWriterReportsAShortWriteAndKeepsThePosition) {
  Stream* stream = openFile("sentinel.trd", Bytes(4, 0));
  ASSERT_NE(stream, nullptr);
  stream_close(stream);
  stream = stream_open(tempPath("sentinel.trd").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  long long position = 2;
  EXPECT_EQ(write_sentinel(stream, kEndSentinel, position, 0), 0);
  // The position moves on only after a full write, so it still names the place where the sentinel
  // should have gone.
  EXPECT_EQ(position, 2);
  stream_close(stream);
  EXPECT_EQ(contents("sentinel.trd"), Bytes(4, 0));
  // The complement goes out byte for byte.
  stream = openFile("pair.trd", {});
  ASSERT_NE(stream, nullptr);
  position = 0;
  ASSERT_EQ(write_sentinel(stream, kEndSentinel, position, 1), 1);
  stream_close(stream);
  const Bytes written = contents("pair.trd");
  ASSERT_EQ(written.size(), kEndSentinelSize);
  // ~ works on an int and sets the high bits, so the cast is needed to get a byte back: ~0x0f
  // becomes 0xf0.
  for (size_t i = 0; i < kEndSentinelSize; ++i) EXPECT_EQ(written[i], static_cast<uint8_t>(~kEndSentinel[i])) << i;
}

TEST_F(HeaderSectionTest, DefaultUnitSettingsComeFromTheDefaultUnit) {
  set_default_unit_settings();
  EXPECT_DOUBLE_EQ(g_drawing_unit_factor, kDefaultDrawingUnitFactor);
  EXPECT_STREQ(g_drawing_unit_name, "inch");  // the singular form of the default unit's name
  EXPECT_DOUBLE_EQ(g_display_unit_factor, kDefaultDrawingUnitFactor * kDisplayConversionConstant);
  // The input factor is derived from the display factor, so it depends on that one being set
  // first.
  EXPECT_DOUBLE_EQ(g_input_unit_factor, kInputConversionConstant / g_display_unit_factor);
  EXPECT_STREQ(g_display_unit_name, lookup_message(77, 1));
  EXPECT_STREQ(g_input_unit_name, lookup_message(77, 1));
  EXPECT_DOUBLE_EQ(g_area_unit_factor, g_display_unit_factor * g_display_unit_factor);
  EXPECT_EQ(std::string(g_area_unit_name), std::string(lookup_message(77, 2)) + lookup_message(77, 1));
}

// ---- The subset of a drawing file's header --------------------------------------------

TEST_F(HeaderSectionTest, SubsetReadsTheFileAndLeavesTheCoreAlone) {
  g_current_colour = 5;
  g_current_layer = 7;
  g_tiled_mode = 0;
  g_angle_precision = 3;
  g_text_height = 2.5;
  g_base_angle = 0.75;
  g_sheet_space.limits_max[1] = 297.0;
  g_model_space.limits_max[0] = 420.0;
  std::strcpy(g_drawing_unit_name, "millimetres");
  const Bytes bytes = writtenSection();
  // The globals now differ from the file, which shows both that the subset comes from the file and
  // that reading it leaves the globals alone.
  g_current_colour = 1;
  g_text_height = 9.0;
  g_model_space.limits_max[0] = 12.0;
  std::strcpy(g_drawing_unit_name, "inches");
  Stream* stream = openFile("subset.trd", bytes);
  ASSERT_NE(stream, nullptr);
  HeaderSubset subset;
  // A non-zero fill, so a field the reader leaves untouched cannot pass for a zero that was read.
  std::memset(&subset, 0x5a, sizeof subset);
  EXPECT_EQ(read_header_subset(stream, &subset), 0);
  EXPECT_EQ(g_crc_active, 0);
  EXPECT_EQ(stream_tell(stream), kLeadingRecordFileSize);
  stream_close(stream);
  EXPECT_EQ(subset.header_end_offset, kHeaderSectionSize);
  EXPECT_EQ(subset.code_page, g_drawing_code_page);
  EXPECT_EQ(subset.current_colour, 5);
  EXPECT_EQ(subset.current_layer, 7);
  EXPECT_EQ(subset.tiled_mode, 0);
  EXPECT_EQ(subset.angle_precision, 3);
  EXPECT_EQ(subset.text_height, 2.5);
  EXPECT_EQ(subset.base_angle, 0.75);
  // The limits are stored as minimum x, y and then maximum x, y, so index 3 is limits_max[1] and
  // index 2 is limits_max[0].
  EXPECT_EQ(subset.sheet_limits[3], 297.0);
  EXPECT_EQ(subset.model_limits[2], 420.0);
  EXPECT_STREQ(subset.drawing_unit_name, "millimetres");
  // The core's settings are as they were.
  EXPECT_EQ(g_current_colour, 1);
  EXPECT_EQ(g_text_height, 9.0);
  EXPECT_EQ(g_model_space.limits_max[0], 12.0);
  EXPECT_STREQ(g_drawing_unit_name, "inches");
}

TEST_F(HeaderSectionTest, SubsetOfAnOlderFileTakesDefaultsAndCurrentCodes) {
  g_current_linetype = 256;
  g_sheet_space.limits_max[0] = 594.0;
  g_model_space.limits_max[0] = 841.0;
  const Bytes full = writtenSection();
  const int block3_first = 1 + kHeaderBlock1Vars + kHeaderBlock2Vars;
  // Block 3 ends just before the first model limit. The sheet limits are still in the file, while
  // the model limits are missing.
  const int present = var_index_of(&g_model_space.limits_min[0]) - block3_first;  // no model limits
  ASSERT_GT(present, var_index_of(&g_sheet_space.limits_max[0]) - block3_first);
  struct Case {
    int version_index;
    int32_t linetype;
  };
  // The older file's code 256 is turned into the current by-layer code; past kVersionLinetypeCodes
  // the same 256 is kept as it is.
  for (const Case c : {Case{kVersionLastWithoutCheck, kLinetypeByLayer}, Case{kVersionLinetypeCodes + 1, 256}}) {
    SCOPED_TRACE(c.version_index);
    const bool checked = c.version_index > kVersionLastWithoutCheck;
    const Bytes bytes = older_section(full, kDrawingVersions[c.version_index].text, present, checked);
    Stream* stream = openFile("older-subset.trd", bytes);
    ASSERT_NE(stream, nullptr);
    HeaderSubset subset;
    EXPECT_EQ(read_header_subset(stream, &subset), 0);
    EXPECT_EQ(g_crc_active, 0);
    stream_close(stream);
    EXPECT_EQ(subset.current_linetype, c.linetype);
    EXPECT_EQ(subset.sheet_limits[2], 594.0);
    // The global held 841 when the file was written, so 12 shows that the gap is filled from the
    // saved defaults and not from the current setting.
    EXPECT_EQ(subset.model_limits[2], 12.0);  // the saved default
    EXPECT_EQ(subset.code_page, g_drawing_code_page);
  }
}

TEST_F(HeaderSectionTest, DamagedFilesGiveTheSubsetReadersStatus) {
  const Bytes good = writtenSection();
  // Cutting three bytes after this offset ends the file inside an eight-byte value, which the
  // reader must refuse instead of using the part it got.
  const size_t last_at = file_offset_of(var_index_of(&g_model_space.limits_max[1]));
  struct Case {
    const char* name;
    void (*damage)(Bytes&, size_t last_at);
    int result;
  };
  // Ending among the variables gives -2 here, where read_header_section gives 1.
  const Case cases[] = {
      {"whole file", [](Bytes&, size_t) {}, 0},
      {"empty file", [](Bytes& b, size_t) { b.clear(); }, -2},
      {"leading record cut", [](Bytes& b, size_t) { b.resize(10); }, -2},
      {"not a drawing file", [](Bytes& b, size_t) { std::memcpy(b.data(), "XY1020", 6); }, -3},
      {"newer version", [](Bytes& b, size_t) { std::memcpy(b.data(), "TR9999", 6); }, 2},
      {"ends inside a variable", [](Bytes& b, size_t at) { b.resize(at + 3); }, -2},
      {"ends after the leading record", [](Bytes& b, size_t) { b.resize(kLeadingRecordFileSize); }, -2},
      {"raw form with counts past the end",
       [](Bytes& b, size_t) {
         // A raw leading record in a file of 64 bytes, with counts that promise far more variables
         // than it holds.
         b.assign(64, 0);
         std::memcpy(b.data(), kDrawingVersions[0].text, 6);
         put16(b, 14, 3);
         put16(b, 16, 5);
         put16(b, 18, static_cast<uint16_t>(kHeaderBlock3Vars));
       },
       -2},
      {"counts far too large",
       [](Bytes& b, size_t) {
         // The counts are raised without a new check value and the result is still 0, so this
         // reader neither trusts the counts beyond the known variables nor verifies the check
         // value.
         put16(b, 13, 0x7fff);
         put16(b, 15, 0x7fff);
         put16(b, 17, 0x7fff);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes, last_at);
    Stream* stream = openFile("damaged-subset.trd", bytes);
    ASSERT_NE(stream, nullptr);
    HeaderSubset subset;
    std::memset(&subset, 0x5a, sizeof subset);
    EXPECT_EQ(read_header_subset(stream, &subset), c.result);
    EXPECT_EQ(g_crc_active, 0);
    // A foreign or newer version is turned down before any variable is read, but the struct has
    // already been cleared. With -2, some fields may already have been filled, so nothing is
    // claimed about them.
    if (c.result != 0 && c.result != -2) {
      EXPECT_EQ(subset.text_height, 0.0);  // cleared, nothing read
    }
    if (c.result == 0) {
      EXPECT_EQ(subset.header_end_offset, kHeaderSectionSize);
    }
    stream_close(stream);
  }
  HeaderSubset subset;
  // A null stream and a null result struct give the same status as a file that cannot be read.
  EXPECT_EQ(read_header_subset(nullptr, &subset), -2);
  Stream* stream = openFile("no-record.trd", good);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_header_subset(stream, nullptr), -2);
  stream_close(stream);
}

}  // namespace
}  // namespace tracery

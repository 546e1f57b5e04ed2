/*
 * Exercises the configuration store, which keeps fixed-size byte records by id and files them as
 * readable text in tracery.cfg. The usual path is to build a record at raw byte offsets, hand it
 * to config_put, write the file with flush_configuration, call restart and compare what config_get
 * returns. The restart matters because a record already read or put may be answered from memory.
 * Other tests write the file by hand, or make a file call fail, and look at the mode flags, the
 * printed messages and the files left behind. The store's state is global, so the fixture points
 * it at the temporary directory for each test.
 */
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/config_tree.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Reads in binary so that saved files can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The output sink is a plain function without a context argument, so the captured text has to live
// in a global. It grows until it is cleared, which SetUp and each damaged-file case do.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// Stores the low byte first, whatever the byte order of the machine. The change to unsigned before
// the shift keeps negative values well defined: -2 becomes FE FF. Like the helpers below, it does
// not check the offset, so the field must lie inside the record.
void put16(std::vector<uint8_t>& r, size_t offset, int16_t v) {
  r[offset] = static_cast<uint8_t>(v & 0xFF);
  r[offset + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& r, size_t offset, int32_t v) {
  for (int i = 0; i < 4; ++i) r[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// Copies the bit pattern, not the value, so that the sign of -0.0 survives: its highest byte, the
// last one stored, is 0x80.
void put_real(std::vector<uint8_t>& r, size_t offset, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) r[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
}
// Copies the characters without a closing zero. The text ends properly only because the records
// start out filled with zeros, and a text longer than its field would run into the next one.
void put_text(std::vector<uint8_t>& r, size_t offset, const char* text) {
  std::memcpy(r.data() + offset, text, std::strlen(text));
}

// A plot settings record whose values all equal their defaults: zeros, so that it reads back
// the same from a missing key.
std::vector<uint8_t> default_plot_settings() { return std::vector<uint8_t>(kPlotSettingsSize, 0); }

class KeyedConfigStoreTest : public TraceryTest {
 protected:
  // The base part is set up first and torn down last, so everything done here happens within its
  // lifetime. The old sink is kept for TearDown to put back.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_configuration_directory(tempDir().c_str());
    g_printed.clear();
    previous_sink_ = set_output_sink(capture_output);
  }
  // The environment belongs to the whole process. If the variable stayed set, later tests that
  // expect default values to be absent from the file would fail.
  void TearDown() override {
    set_output_sink(previous_sink_);
    ::unsetenv(kStoreAllVariable);
    TraceryTest::TearDown();
  }

  std::string configFile() { return tempPath("tracery.cfg"); }

  // Forgets the loaded configuration (as at the next start) and keeps the directory.
  void restart() {
    // What was flushed is still on disk, so the next config_get after this has to load the file
    // and cannot answer from memory.
    reset_config_store_state();
    set_configuration_directory(tempDir().c_str());
  }

  OutputSink previous_sink_ = nullptr;
};

TEST_F(KeyedConfigStoreTest, IdsMapToKeyNamesThroughTheSectionTable) {
  struct Case {
    int id;
    const char* key;
  };
  // Names count from the start of their group, not from the id. Output/Config numbers are the id
  // less 3, so 32 gives Config29, while Devices/Param numbers are the id less 35, so 37 gives
  // Param2.
  const Case cases[] = {{0, "General/Version"}, {1, "General/Settings"}, {4, "Output/Config1"},
                        {5, "Output/Config2"},  {32, "Output/Config29"}, {33, "Output/Console"},
                        {34, "Devices/Slots"},  {37, "Devices/Param2"},  {66, "Devices/Param31"},
                        {67, "Spare/A67"},      {98, "Spare/E98"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(config_section_of(c.id));
    // config_section_of leaves the name in a global that the next call overwrites, so it has to be
    // compared before another id is looked up.
    EXPECT_STREQ(g_section_key_name, c.key) << c.id;
    EXPECT_EQ(g_record_counter, 0);
  }
  // Every id belongs to exactly one row, and every key name fits.
  for (int id = 0; id < kConfigIdCount; ++id) {
    // Counts matches over the whole table instead of stopping at the first: 0 would mean a gap
    // between the ranges and 2 an overlap.
    int rows = 0;
    for (const ConfigSection& s : g_config_sections)
      if (id >= s.first_id && id < s.first_id + s.id_count) ++rows;
    EXPECT_EQ(rows, 1) << id;
    ASSERT_TRUE(config_section_of(id));
    EXPECT_LT(std::strlen(g_section_key_name), 20u);
  }
  // The last id accepted above is 98; the one after it is refused and makes one assertion report.
  EXPECT_FALSE(config_section_of(99));
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(KeyedConfigStoreTest, AMissingFileStartsANewConfigurationThatReadsAsZeros) {
  // Filled with a nonzero byte so that the zeros expected below must have been written by
  // config_get. The same trick is used with 0x55 and 0xEE further on.
  std::vector<uint8_t> record(kSettingsRecordSize, 0xAA);
  config_get(kConfigSettingsId, record.data(), record.size());
  EXPECT_TRUE(g_configuration_mode & kConfigModeNone);
  EXPECT_EQ(record, std::vector<uint8_t>(kSettingsRecordSize, 0));
  // The cached kinds read zeros too, and keep them.
  std::vector<uint8_t> plot(kPlotSettingsSize, 0x55);
  config_get(kConfigFirstOutputId, plot.data(), plot.size());
  EXPECT_EQ(plot, std::vector<uint8_t>(kPlotSettingsSize, 0));
  // The file appears only after the record has been read once. Its W and 5 must not show up,
  // because the zeros are by now the cached answer.
  std::ofstream(configFile(), std::ios::binary) << "[Output/Config1]\nAreaKind=W\nPlotWidth=5\n";
  plot.assign(kPlotSettingsSize, 0x55);
  config_get(kConfigFirstOutputId, plot.data(), plot.size());
  EXPECT_EQ(plot, std::vector<uint8_t>(kPlotSettingsSize, 0));
}

TEST_F(KeyedConfigStoreTest, RecordsRoundTripThroughTheFileById) {
  std::vector<uint8_t> settings(kSettingsRecordSize, 0);
  put16(settings, 0, 0x4004);
  put16(settings, 6 + 2 * 3, 32);
  put_text(settings, 134, "/tmp/work");
  // The file counts from 1 where the record counts from 0: the 3 here appears as OutputCount=4,
  // and the 1 below as CurrentOutput=2.
  put16(settings, kSettingsOutputLastOffset, 3);
  put16(settings, kSettingsOutputSlotOffset, 1);
  put16(settings, 1412, 50);
  put16(settings, 362, 1);
  put_text(settings, 388, "identification text");
  settings[4] = 0x7F;  // a byte of the uninterpreted parts

  std::vector<uint8_t> view = default_plot_settings();
  view[kPlotAreaKindOffset] = 'V';
  // Offset 103 has two uses, chosen by the area kind. With V it holds the view name, and with W,
  // as in the window record below, it starts four reals at 103, 111, 119 and 127. A change to one
  // form must leave the other readable.
  put_text(view, 103, "FRONT");
  put32(view, 1, 0x2040);
  put_real(view, 5, 0.1);
  // One third has no short decimal form, and the records are compared byte by byte, so the text in
  // the file needs enough digits to give back exactly the same double.
  put_real(view, 13, 1.0 / 3.0);
  put_text(view, 69, "A4");
  view[352] = 4;
  put_real(view, 357 + 8 * 2, 297.0);
  view[200] = 9;

  std::vector<uint8_t> window = default_plot_settings();
  window[kPlotAreaKindOffset] = 'W';
  put_real(window, 5, -0.0);  // not the default 0: it keeps its sign
  put_real(window, 103, -1.5);
  put_real(window, 111, 2.0);
  put_real(window, 119, 10.25);
  put_real(window, 127, 1e-7);

  std::vector<uint8_t> slots(kDeviceSlotsSize, 0);
  for (int s = 0; s < kDeviceSlotCount; ++s) {
    size_t base = static_cast<size_t>(s) * kDeviceSlotRecordSize;
    // Slot 3 differs from the rest, and the number stored below is different in each slot (100,
    // 101, 102 and so on), so slots that were mixed up on the way would be noticed.
    put_text(slots, base, s == 3 ? "Pen plotter" : "None");
    put16(slots, base + 84, static_cast<int16_t>(s == 3 ? 7 : 32));
    put32(slots, base + 88, s + 100);
    put16(slots, base + 356, 1);
  }
  put_text(slots, 3 * kDeviceSlotRecordSize + 358, "Office plotter");

  std::vector<uint8_t> block(kParameterBlockSize, 0);
  // Runs through 1 to 8 again and again: entry 7 holds 8 and entry 8 holds 1. No entry is zero, so
  // one that was lost shows up.
  for (int c = 0; c < 256; ++c) block[525 + static_cast<size_t>(c)] = static_cast<uint8_t>(c % 8 + 1);
  block[516] = 8;
  block[519] = 9;
  put_real(block, 785 + 8 * 5, 0.35);
  put_text(block, 2853, "first text");
  // The length byte must agree with the ten bytes stored next. Their values, 200 to 209, lie
  // outside plain text and would turn negative if taken as signed, so they test the encoding.
  block[kParameterBlobLengthOffset] = 10;
  for (int i = 0; i < 10; ++i) block[kParameterBlobOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(200 + i);
  put16(block, 3344, -2);
  block[3346] = 0x81;

  std::vector<uint8_t> operating(kOperatingRecordSize, 0);
  operating[1000] = 3;

  // Six kinds of record go in before a single flush, so one file has to carry them all and keep
  // them apart.
  config_put(kConfigSettingsId, settings.data(), settings.size());
  config_put(kConfigFirstOutputId + 2, view.data(), view.size());
  config_put(kConfigConsolePlotId, window.data(), window.size());
  config_put(kConfigDeviceSlotsId, slots.data(), slots.size());
  config_put(kConfigFirstParameterId + 3, block.data(), block.size());
  config_put(kConfigOperatingId, operating.data(), operating.size());
  flush_configuration();

  std::string text = read_file(configFile());
  // The settings record files the number of output configurations and the current one
  // one greater than it holds them.
  EXPECT_NE(text.find("OutputCount=4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CurrentOutput=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("AreaKind=V\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ViewName=FRONT\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PlotWidth=0.1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("WindowX1=0\n"), std::string::npos) << text;  // defaults are not written
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // file begins with a comment.
  EXPECT_EQ(text.rfind("; ", 0), 0u) << text;                         // the comment lines lead

  restart();
  std::vector<uint8_t> got(kSettingsRecordSize, 0xEE);
  config_get(kConfigSettingsId, got.data(), got.size());
  EXPECT_EQ(got, settings);
  EXPECT_EQ(g_configuration_mode & (kConfigModeNone | kConfigModeDamaged), 0);
  got.assign(kPlotSettingsSize, 0xEE);
  config_get(kConfigFirstOutputId + 2, got.data(), got.size());
  EXPECT_EQ(got, view);
  got.assign(kPlotSettingsSize, 0xEE);
  config_get(kConfigConsolePlotId, got.data(), got.size());
  EXPECT_EQ(got, window);
  // This buffer cannot be filled with 0xEE like the others, because config_get leaves parts of it
  // alone. The caller's 11 and 12 must survive in slots 0 and 1, while the other slots come back
  // as they were stored.
  got.assign(kDeviceSlotsSize, 0);
  // The run-time words of slots 0 and 1 are not changed by a read.
  put32(got, kSlotRuntimeWordOffset, 11);
  put32(got, kDeviceSlotRecordSize + kSlotRuntimeWordOffset, 12);
  config_get(kConfigDeviceSlotsId, got.data(), got.size());
  std::vector<uint8_t> expected = slots;
  put32(expected, kSlotRuntimeWordOffset, 11);
  put32(expected, kDeviceSlotRecordSize + kSlotRuntimeWordOffset, 12);
  EXPECT_EQ(got, expected);
  got.assign(kParameterBlockSize, 0xEE);
  config_get(kConfigFirstParameterId + 3, got.data(), got.size());
  EXPECT_EQ(got, block);
  got.assign(kOperatingRecordSize, 0xEE);
  config_get(kConfigOperatingId, got.data(), got.size());
  EXPECT_EQ(got, operating);
}

TEST_F(KeyedConfigStoreTest, ARecordAtItsDefaultsLeavesNoKeyUnlessAllValuesAreKept) {
  std::vector<uint8_t> plot = default_plot_settings();
  // A record with real content is saved first, so that the key exists and the later save of plain
  // defaults has something to remove.
  plot[kPlotAreaKindOffset] = 'W';
  put_real(plot, 5, 2.0);
  config_put(kConfigFirstOutputId, plot.data(), plot.size());
  flush_configuration();
  EXPECT_NE(read_file(configFile()).find("[Output/Config1]"), std::string::npos);
  plot = default_plot_settings();
  config_put(kConfigFirstOutputId, plot.data(), plot.size());
  flush_configuration();
  std::string text = read_file(configFile());
  EXPECT_EQ(text.find("Config1"), std::string::npos) << text;
  // The parent section must go as well once its last key is gone.
  EXPECT_EQ(text.find("[Output]"), std::string::npos) << text;

  restart();
  ::setenv(kStoreAllVariable, "1", 1);
  // The same all-zero record as before, but with the variable set it is written out in full, down
  // to PlotWidth=0.
  config_put(kConfigFirstOutputId, plot.data(), plot.size());
  flush_configuration();
  text = read_file(configFile());
  EXPECT_NE(text.find("[Output/Config1]"), std::string::npos) << text;
  EXPECT_NE(text.find("PlotWidth=0\n"), std::string::npos) << text;
}

TEST_F(KeyedConfigStoreTest, ACachedRecordIsServedWithoutTheFile) {
  std::vector<uint8_t> plot = default_plot_settings();
  plot[kPlotAreaKindOffset] = 'E';
  put_real(plot, 5, 4.0);
  config_put(kConfigFirstOutputId + 1, plot.data(), plot.size());
  flush_configuration();
  restart();
  std::vector<uint8_t> got(kPlotSettingsSize, 0);
  // The first read after the restart loads the record from the file and fills the cache, which the
  // next steps rely on.
  config_get(kConfigFirstOutputId + 1, got.data(), got.size());
  EXPECT_EQ(got, plot);
  // Changed outside the program: the cached copy still answers.
  std::string text = read_file(configFile());
  size_t at = text.find("PlotWidth=4");
  ASSERT_NE(at, std::string::npos);
  // The 11 is the length of "PlotWidth=4". Only the digit changes, so the file stays well formed
  // and a later difference can come only from this value.
  text.replace(at, 11, "PlotWidth=8");
  std::ofstream(configFile(), std::ios::binary) << text;
  std::vector<uint8_t> again(kPlotSettingsSize, 0);
  config_get(kConfigFirstOutputId + 1, again.data(), again.size());
  EXPECT_EQ(again, plot);
  // A discard drops the cache and the tree reads the file again.
  discard_configuration_changes();
  config_get(kConfigFirstOutputId + 1, again.data(), again.size());
  // Only the width is expected to change, from 4 to 8; the area kind must come back from the file
  // as before.
  put_real(plot, 5, 8.0);
  EXPECT_EQ(again, plot);
}

TEST_F(KeyedConfigStoreTest, ASaveLeavesThePreviousFileAsTheBackup) {
  std::vector<uint8_t> settings(kSettingsRecordSize, 0);
  put16(settings, 384, 1);
  config_put(kConfigSettingsId, settings.data(), settings.size());
  flush_configuration();
  std::string first = read_file(configFile());
  // The two saves differ in this one word, which is enough to tell the new file from the backup.
  put16(settings, 384, 0);
  config_put(kConfigSettingsId, settings.data(), settings.size());
  flush_configuration();
  EXPECT_EQ(read_file(tempPath("tracery.bak")), first);
  EXPECT_NE(read_file(configFile()), first);
}

TEST_F(KeyedConfigStoreTest, ADamagedFileGivesAMessageAndTheDefaults) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The first text is broken at the level of single tokens. The other three can be split into keys
  // and values, but their OutputCount is absent, not a number or too large: ids 4 to 32 leave room
  // for 29 output configurations, not 40.
  const Case cases[] = {
      {"a token over the limit", "[General/Settings]\nBeep=" + std::string(1000001, '7') + "\n"},
      {"general settings without their required count", "[General/Settings]\nBeep=0\n"},
      {"a required count that is no number", "[General/Settings]\nOutputCount=many\n"},
      {"a required count out of bounds", "[General/Settings]\nOutputCount=40\n"},
  };
  for (const Case& c : cases) {
    // The damaged state and the cached records last until a reset, so each case starts afresh. The
    // file must also be in place before the first config_get, since that call loads it.
    restart();
    g_printed.clear();
    std::ofstream(configFile(), std::ios::binary) << c.text << "[Output/Config1]\nPlotWidth=3\n";
    std::vector<uint8_t> got(kSettingsRecordSize, 0xEE);
    config_get(kConfigSettingsId, got.data(), got.size());
    EXPECT_TRUE(g_configuration_mode & kConfigModeDamaged) << c.name;
    EXPECT_NE(g_printed.find(lookup_message(68, 15)), std::string::npos) << c.name;
    EXPECT_EQ(got, std::vector<uint8_t>(kSettingsRecordSize, 0)) << c.name;
    // The appended section is valid by itself, yet its width of 3 must not be used: damage in one
    // section sends the whole file back to defaults.
    std::vector<uint8_t> plot(kPlotSettingsSize, 0xEE);
    config_get(kConfigFirstOutputId, plot.data(), plot.size());
    EXPECT_EQ(plot, std::vector<uint8_t>(kPlotSettingsSize, 0)) << c.name;
    takeReports();
  }
  // A good file is not damaged.
  restart();
  std::ofstream(configFile(), std::ios::binary) << "[General/Settings]\nOutputCount=2\n";
  std::vector<uint8_t> got(kSettingsRecordSize, 0);
  config_get(kConfigSettingsId, got.data(), got.size());
  EXPECT_EQ(g_configuration_mode & kConfigModeDamaged, 0);
  // A count of 2 is held as 1, the reverse of the step made when saving.
  EXPECT_EQ(got[kSettingsOutputLastOffset], 1);
}

TEST_F(KeyedConfigStoreTest, AFailedSaveIsFatalAndLeavesTheFileAsItWas) {
  std::vector<uint8_t> settings(kSettingsRecordSize, 0);
  put16(settings, 384, 1);
  config_put(kConfigSettingsId, settings.data(), settings.size());
  flush_configuration();
  const std::string before = read_file(configFile());
  put16(settings, 384, 2);
  config_put(kConfigSettingsId, settings.data(), settings.size());
  // Makes a write during the next flush fail as it would on a full disk. The fault is cleared
  // further down, before the save is tried again.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  try {
    // In the tests a fatal error arrives as an exception, so the line after the flush is reached
    // only if the failure went unnoticed.
    flush_configuration();
    ADD_FAILURE() << "the failed save was not reported";
  } catch (const testing::FatalErrorThrown& e) {
    EXPECT_NE(std::string(e.what()).find(lookup_message(68, 2)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(configFile()), std::string::npos) << e.what();
  }
  set_file_call_fault(kFileCallWrite, 0, 0);
  takeReports();
  EXPECT_EQ(read_file(configFile()), before);
  // The change is still there to be saved.
  flush_configuration();
  // There was no second config_put, so the 2 can only come from the change kept in memory when the
  // first save failed.
  EXPECT_NE(read_file(configFile()).find("Beep=2"), std::string::npos);
}

TEST_F(KeyedConfigStoreTest, AFileThatCannotBeOpenedIsMovedAsideNotDeleted) {
  const std::string contents = "[General/Settings]\nOutputCount=3\n";
  std::ofstream(configFile(), std::ios::binary) << contents;
  // The file exists but opening it is refused. The store then goes on as if there were none, with
  // the mode flag set and zeros returned, and the contents survive under a new name where a later
  // save to tracery.cfg cannot overwrite them.
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  std::vector<uint8_t> got(kSettingsRecordSize, 0xEE);
  config_get(kConfigSettingsId, got.data(), got.size());
  EXPECT_TRUE(g_configuration_mode & kConfigModeNone);
  EXPECT_EQ(got, std::vector<uint8_t>(kSettingsRecordSize, 0));
  EXPECT_EQ(read_file(configFile() + ".unreadable"), contents);
}

TEST_F(KeyedConfigStoreTest, ValuesOutOfBoundsOrOfTheWrongFormReadAsDefaults) {
  std::ofstream(configFile(), std::ios::binary)
      << "[Output/Config1]\nOptimisation=9\nPlotWidth=wide\nPaperName=much too long\nScalePlotted=2\n";
  std::vector<uint8_t> plot(kPlotSettingsSize, 0);
  // Each bad value falls back by itself: 9 is out of bounds, "wide" is no number and the paper
  // name is too long for its field. ScalePlotted=2 in the same section is still read, into offset
  // 86. A bad OutputCount, in contrast, spoils the whole file.
  config_get(kConfigFirstOutputId, plot.data(), plot.size());
  EXPECT_EQ(plot[352], 0);
  std::vector<uint8_t> expected(kPlotSettingsSize, 0);
  put_real(expected, 86, 2.0);
  EXPECT_EQ(plot, expected);
  takeReports();
}

TEST_F(KeyedConfigStoreTest, AParameterArrayLongerThanItsLimitReadsAsZeros) {
  // The limit is 50 bytes, so the two arrays stand just at it and just past it.
  std::vector<uint8_t> fifty(50, 3), fifty_one(51, 3);
  std::string ok = encode_bytes_text(fifty.data(), fifty.size());
  std::string too_long = encode_bytes_text(fifty_one.data(), fifty_one.size());
  std::ofstream(configFile(), std::ios::binary) << "[Devices/Param2]\nPenCount=4\nParameterData=\"" << ok
                                                << "\"\n[Devices/Param3]\nPenCount=4\nParameterData=\"" << too_long
                                                << "\"\n[Devices/Param4]\nPenCount=4\nParameterData=text\n";
  std::vector<uint8_t> block(kParameterBlockSize, 0xEE);
  config_get(kConfigFirstParameterId + 2, block.data(), block.size());
  EXPECT_EQ(g_configuration_mode & kConfigModeDamaged, 0);
  EXPECT_EQ(block[516], 4);
  EXPECT_EQ(block[kParameterBlobLengthOffset], 50);
  // The last of the 50 bytes, at index 49, shows that the array was not cut short.
  EXPECT_EQ(block[kParameterBlobOffset + 49], 3);
  // Param3 has one byte too many and Param4 has text that is not in the encoded form. The whole
  // record is given up in both cases, so even the valid PenCount=4 reads as 0.
  for (int slot : {3, 4}) {
    block.assign(kParameterBlockSize, 0xEE);
    config_get(kConfigFirstParameterId + slot, block.data(), block.size());
    EXPECT_EQ(block, std::vector<uint8_t>(kParameterBlockSize, 0)) << slot;
  }
}

TEST_F(KeyedConfigStoreTest, ApplicationsReadAndSetValuesByPath) {
  std::vector<uint8_t> plot = default_plot_settings();
  plot[kPlotAreaKindOffset] = 'L';
  put_real(plot, 5, 12.5);
  config_put(kConfigFirstOutputId, plot.data(), plot.size());
  // The buffer serves both ways: it carries the path in and the value out. It must therefore be
  // filled again before every further call.
  char buffer[200] = "Configuration/Output/Config1/PlotWidth";
  // Nothing has been flushed yet, so the value comes from the configuration in memory.
  ASSERT_EQ(app_get_config_text(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "12.5");
  ASSERT_EQ(app_set_config_text("Configuration/Output/Config1/PlotWidth", "7"), 0);
  ASSERT_EQ(app_set_config_text("Configuration/Made/New/Value", "x y"), 0);
  std::strcpy(buffer, "Configuration/Made/New/Value");
  ASSERT_EQ(app_get_config_text(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "x y");
  // A missing first level is not created.
  EXPECT_EQ(app_set_config_text("Nowhere/Key/Value", "1"), -1);
  std::strcpy(buffer, "Nowhere/Key/Value");
  EXPECT_EQ(app_get_config_text(buffer, sizeof buffer), -1);
  // The edited value reaches the record once the cache is dropped.
  discard_configuration_changes();
  // The record put at the start was never saved, so the discard has removed it along with the
  // edits made by path. The flush brings nothing back, and the area kind L reads as 0.
  flush_configuration();
  std::vector<uint8_t> got(kPlotSettingsSize, 0);
  config_get(kConfigFirstOutputId, got.data(), got.size());
  EXPECT_EQ(got[kPlotAreaKindOffset], 0);  // discarded: the file never had it

  struct Case {
    const char* path;
    int split;
  };
  // The result is the position of the slash between the key and the value name: 3 for "a/b/c" and
  // 1 for "a/b". A last part starting with a bracket belongs to the name before it, so "a/b/[2"
  // also splits at 1, and "a/[1" has no key left and is refused. Empty parts, tabs and blanks
  // beside a slash are refused too.
  const Case cases[] = {{"a/b/c", 3},  {"a/b", 1},     {"/a/b", -1}, {"a/b/", -1}, {"a//b", -1},
                        {" a/b", -1},  {"a /b", -1},  {"a/ b", -1}, {"a/b\tc", -1}, {"a/[1", -1},
                        {"a/b/[2", 1}, {"abc", -1},   {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(split_value_path(c.path), c.split) << c.path;
  // The form of this path is correct; only its length is wrong.
  std::string long_path(140, 'k');
  long_path += "/v";
  EXPECT_EQ(app_set_config_text(long_path.c_str(), "1"), -1);
}

TEST_F(KeyedConfigStoreTest, BoundTestsFollowThePropertyFlags) {
  struct Case {
    int32_t value;
    ValueProperties props;
    int lower, upper;
  };
  // The first and third numbers are the lower and upper bounds. With the unsigned flag -1 counts
  // as 4294967295, so it passes the lower bound 0 and fails the upper bound 10. A refused zero
  // fails only the lower test, though 0 lies between -5 and 5. With a callback, 0 passes below a
  // minimum of 3 while 2 does not, and 8 passes as a power of two while 6 does not.
  const Case cases[] = {
      {5, {1, 0, 10, nullptr, nullptr, nullptr, 0, nullptr, nullptr}, 1, 1},
      {0, {1, 0, 10, nullptr, nullptr, nullptr, 0, nullptr, nullptr}, 0, 1},
      {11, {1, 0, 10, nullptr, nullptr, nullptr, 0, nullptr, nullptr}, 1, 0},
      {-1, {0, 0, 10, nullptr, nullptr, nullptr, kPropUnsigned, nullptr, nullptr}, 1, 0},
      {0, {-5, 0, 5, nullptr, nullptr, nullptr, kPropZeroRefused, nullptr, nullptr}, 0, 1},
      {99, {0, 0, 5, nullptr, nullptr, nullptr, kPropNoUpperBound, nullptr, nullptr}, 1, 1},
      {0, {3, 0, 5, nullptr, nullptr, nullptr, kPropLowerByCallback | kPropUpperByCallback, zero_or_bound_test, nullptr}, 1, 1},
      {2, {3, 0, 5, nullptr, nullptr, nullptr, kPropLowerByCallback, zero_or_bound_test, nullptr}, 0, 1},
      {6, {0, 0, 0, nullptr, nullptr, nullptr, kPropUnsigned | kPropLowerByCallback | kPropNoUpperBound, power_of_two_test, nullptr}, 0, 1},
      {8, {0, 0, 0, nullptr, nullptr, nullptr, kPropUnsigned | kPropLowerByCallback | kPropNoUpperBound, power_of_two_test, nullptr}, 1, 1},
  };
  for (const Case& c : cases) {
    // The last argument picks the side: -1 tests the lower bound and 1 the upper.
    EXPECT_EQ(check_value_bound(&c.value, kConfigInteger, &c.props, -1), c.lower) << c.value;
    EXPECT_EQ(check_value_bound(&c.value, kConfigInteger, &c.props, 1), c.upper) << c.value;
  }
  ValueProperties letters{0, 0, 0, nullptr, "E", nullptr, kPropLowerByCallback | kPropNoUpperBound, option_letter_callback, "DELVW"};
  for (const char* good : {"", "V", "W"}) EXPECT_TRUE(check_value_bound(good, kConfigText, &letters, -1)) << good;
  // "VW" appears as a run inside the list of letters, so a plain substring search would accept it;
  // the value must be empty or exactly one letter.
  for (const char* bad : {"X", "VW"}) EXPECT_FALSE(check_value_bound(bad, kConfigText, &letters, -1)) << bad;
  // A digit at the end of the name is the starting number, so 1 + 2 gives Pen3. Without one the
  // index is simply appended.
  EXPECT_EQ(indexed_value_name("Pen1", 2), "Pen3");
  EXPECT_EQ(indexed_value_name("Slot", 4), "Slot4");
}

}  // namespace
}  // namespace tracery

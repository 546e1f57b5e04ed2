/*
 * Runs the output-configuration dialogue from a script and checks both the slot table in memory
 * and what comes back from the store. Answers wait in a queue, the installed answer source hands
 * them out one by one, and printed text gathers in a string. Most tests add configurations through
 * the menu, change something, then reload, so that later checks speak of stored data.
 * Configurations count from 0 in the current and last numbers, from 1 in the dialogue, and sit
 * further on in the device table by kFirstOutputSlot. An answer too few or too many shifts each
 * later question.
 */
#include "output/device_slot_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_printed;

// Hands over the front answer, cut by snprintf to fit size with its ending zero, and removes it.
// Once the queue is empty each call cancels, so a script that is too short ends the dialogue
// instead of waiting.
int scripted_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;  // the end of the answers is a cancel
  std::snprintf(buffer, size, "%s", g_answers.front().c_str());
  g_answers.pop_front();
  return 0;
}
void capture(const char* text) { g_printed += text; }

const char* const kInchDriver = "Plot file, pen plotter text (inches)";
const char* const kMillimetreDriver = "Plot file, pen plotter text (millimetres)";

class DeviceSlots : public TraceryTest {
 protected:
  // The queue and the text are globals that outlive a fixture object, so they are emptied before
  // the hooks that use them go in. The replaced sink is kept for TearDown.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_configuration_directory(tempDir().c_str());
    g_answers.clear();
    g_printed.clear();
    set_answer_source(scripted_answer);
    previous_ = set_output_sink(capture);
  }
  void TearDown() override {
    set_output_sink(previous_);
    set_answer_source(nullptr);
    set_configuration_directory(nullptr);
    TraceryTest::TearDown();
  }
  // Appends behind whatever is still unread. An empty list adds nothing, so with a used-up queue
  // the next question is cancelled.
  void answers(std::initializer_list<const char*> list) {
    for (const char* a : list) g_answers.push_back(a);
  }
  // The plot parameter questions after a configuration's calibration, each kept: seven for the
  // plot-file drivers, whose devices keep a pen width for each colour (no single width asked).
  static void kept_parameters() {
    // An empty answer keeps the offered value. The count has to match the questions: with one too
    // few, the "0" meant for the menu would be taken as a parameter.
    for (int i = 0; i < 7; ++i) g_answers.push_back("");
  }
  // Adds configurations through the dialogue: each a driver number and a name.
  void add(std::initializer_list<std::pair<const char*, const char*>> configs) {
    for (const auto& [driver, name] : configs) {
      // "1" means add only while the menu still offers it. The last, empty answer keeps the
      // calibration, which is asked before the plot parameters.
      answers({"1", driver, name, ""});
      kept_parameters();
    }
    answers({"0"});
    ASSERT_EQ(configure_output_devices(), 1) << g_printed;
  }
  // Forgets the store in memory and reads the written file again.
  void reload() {
    // Changes not yet written are dropped first, so a test that stores a configuration directly
    // has to flush before it calls this.
    discard_configuration_changes();
    reset_device_slot_state();
    load_output_devices();
  }
  // Configuration 0 stands in table slot 2, as the slots expected from choose_output_device below
  // show.
  static const char* name_of(int config) { return g_output_devices[config + kFirstOutputSlot].config_name; }
  static const char* driver_of(int config) { return g_output_devices[config + kFirstOutputSlot].description; }
  static bool printed(const std::string& piece) { return g_printed.find(piece) != std::string::npos; }
  OutputSink previous_ = nullptr;
};

TEST_F(DeviceSlots, SlotRecordFieldsStandAtTheirOffsetsLittleEndian) {
  OutputDeviceConfig d;
  std::strcpy(d.description, "a driver");
  d.driver_code = 0x1234;
  d.runtime_word = -2;
  std::strcpy(d.driver_file, "/lib/driver");
  d.driver_word = 7;
  d.in_use = 1;
  std::strcpy(d.config_name, "plotter");
  d.driver_byte = 0x99;
  // The reserved bytes begin at 443, so element 16 lands at 443 + 16 = 459.
  d.reserved_443[16] = 0x42;
  std::uint8_t b[kDeviceSlotRecordSize];
  encode_output_device(d, b);
  EXPECT_STREQ(reinterpret_cast<const char*>(b), "a driver");
  EXPECT_EQ(b[84], 0x34);
  EXPECT_EQ(b[85], 0x12);
  EXPECT_EQ(b[88], 0xfe);
  EXPECT_EQ(b[91], 0xff);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 92), "/lib/driver");
  EXPECT_EQ(b[354], 7);
  EXPECT_EQ(b[356], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 358), "plotter");
  EXPECT_EQ(b[442], 0x99);
  EXPECT_EQ(b[459], 0x42);

  OutputDeviceConfig back;
  ASSERT_EQ(decode_output_device(b, sizeof b, &back), 0);
  // Encoding the decoded record again compares all the bytes at once, the reserved ones included,
  // instead of field by field.
  std::uint8_t again[kDeviceSlotRecordSize];
  encode_output_device(back, again);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);

  // A name without its end is cut to its limit; a record of another size is refused.
  std::memset(b + 358, 'n', 84);
  // The fill runs from 358 up to 442, where the driver byte stands, and leaves no zero in the name
  // field. Decoding has to end the string itself.
  ASSERT_EQ(decode_output_device(b, sizeof b, &back), 0);
  EXPECT_EQ(std::strlen(back.config_name), kConfigNameLimit);
  // A marker unlike the encoded 0x1234: if the refused decode wrote the driver code, the 5 would
  // be gone.
  back.driver_code = 5;
  EXPECT_EQ(decode_output_device(b, sizeof b - 1, &back), -1);
  EXPECT_EQ(back.driver_code, 5);
}

TEST_F(DeviceSlots, AddedConfigurationsAreStoredWithTheirDriversSettingsAndNames) {
  add({{"2", "metric"}, {"1", "big inch"}});
  EXPECT_EQ(g_output_device_last, 1);
  EXPECT_EQ(g_output_device_slot, 1);  // the last added is current
  reload();
  ASSERT_EQ(g_output_device_last, 1);
  EXPECT_EQ(g_output_device_slot, 1);
  EXPECT_STREQ(driver_of(0), kMillimetreDriver);
  EXPECT_STREQ(name_of(0), "metric");
  EXPECT_STREQ(driver_of(1), kInchDriver);
  EXPECT_STREQ(name_of(1), "big inch");
  DeviceConfiguration c;
  load_output_configuration(0, &c);
  EXPECT_EQ(c.settings.units, 1);
  // The width is held in inches for the metric driver too: 1189 mm is about 46.81 inches. The
  // tolerance takes up the rounding of the conversion.
  EXPECT_NEAR(c.settings.max_width * 25.4, 1189.0, 1e-9);
  EXPECT_EQ(c.parameters.pen_count, 255);
  EXPECT_EQ(c.parameters.pen_numbers[9], 9);
  load_output_configuration(1, &c);
  EXPECT_EQ(c.settings.units, 0);
  EXPECT_EQ(c.settings.max_width, 36.0);
}

TEST_F(DeviceSlots, ChangedSettingsOfAConfigurationAreKeptInTheStore) {
  add({{"1", "a"}});
  DeviceConfiguration c;
  load_output_configuration(0, &c);
  c.settings.origin_x = 2.5;
  c.parameters.pen_numbers[3] = 7;
  store_output_configuration(0, c);
  flush_configuration();
  reload();
  DeviceConfiguration back;
  load_output_configuration(0, &back);
  EXPECT_EQ(back.settings.origin_x, 2.5);
  EXPECT_EQ(back.parameters.pen_numbers[3], 7);
}

TEST_F(DeviceSlots, AQuestionMarkShowsTheDriverListAgainAndBadNumbersAreRefused) {
  // "1" picks add; the driver question then takes "?", "9", "abc" and "2" in turn, and only the
  // last is accepted. "m" is the name.
  answers({"1", "?", "9", "abc", "2", "m", ""});
  kept_parameters();
  answers({"0"});
  ASSERT_EQ(configure_output_devices(), 1);
  EXPECT_STREQ(driver_of(0), kMillimetreDriver);
  size_t lists = 0;
  for (size_t at = g_printed.find(kMillimetreDriver); at != std::string::npos;
       at = g_printed.find(kMillimetreDriver, at + 1))
    ++lists;
  EXPECT_GE(lists, 2u) << g_printed;
  size_t refusals = 0;
  const std::string invalid = "That answer cannot be used here.";
  for (size_t at = g_printed.find(invalid); at != std::string::npos; at = g_printed.find(invalid, at + 1)) ++refusals;
  EXPECT_EQ(refusals, 2u) << g_printed;
}

TEST_F(DeviceSlots, AConfigurationIsChosenByNumberOrByACaseInsensitivePrefixOfItsName) {
  add({{"1", "Office plotter"}, {"2", "Shop plotter"}, {"1", "Archive"}});
  // A slot is the configuration number plus 2: "shop" finds configuration 1, slot 3. "0" gives
  // slot 0, and an empty answer gives slot 4, which is both the first argument and the current
  // configuration's slot.
  const struct {
    const char* answer;
    int slot;
  } kCases[] = {{"shop", 3}, {"OFF", 2}, {"3", 4}, {"0", 0}, {"", 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    answers({c.answer});
    EXPECT_EQ(choose_output_device(4, 0), c.slot);
  }
  // One call uses up all three: no name begins with "nothing", 5 is beyond the three
  // configurations, and "ar" finds "Archive".
  answers({"nothing", "5", "ar"});
  EXPECT_EQ(choose_output_device(4, 0), 4);
  answers({});
  EXPECT_EQ(choose_output_device(4, 0), -1);
}

TEST_F(DeviceSlots, DeletingAMiddleConfigurationMovesTheLaterOnesDown) {
  add({{"1", "first"}, {"2", "second"}, {"1", "third"}});
  DeviceConfiguration c;
  load_output_configuration(2, &c);
  // Marks the third configuration's settings, so that the check after the delete shows they moved
  // along with its name.
  c.settings.origin_y = 1.25;
  store_output_configuration(2, c);
  answers({"2", "2", "0"});  // delete the second
  ASSERT_EQ(configure_output_devices(), 1) << g_printed;
  reload();
  ASSERT_EQ(g_output_device_last, 1);
  EXPECT_STREQ(name_of(0), "first");
  EXPECT_STREQ(name_of(1), "third");
  EXPECT_STREQ(driver_of(1), kInchDriver);
  EXPECT_EQ(g_output_devices[4].in_use, 0);
  load_output_configuration(1, &c);
  EXPECT_EQ(c.settings.origin_y, 1.25);
  // The third was current and still is, under its new number.
  EXPECT_EQ(g_output_device_slot, 1);
  EXPECT_TRUE(printed("Configuration 2, " + std::string(kMillimetreDriver) + " (second), is deleted.")) << g_printed;
}

TEST_F(DeviceSlots, DeletingTheOnlyConfigurationLeavesItWithoutADevice) {
  add({{"1", "only"}});
  answers({"2", "1", "0"});
  ASSERT_EQ(configure_output_devices(), 1);
  reload();
  // The last number stays 0 with nothing configured, the same as with one configuration; the
  // driver tells the two apart.
  EXPECT_EQ(g_output_device_last, 0);
  EXPECT_STREQ(driver_of(0), kNoDeviceDescription);
  EXPECT_FALSE(output_configuration_has_driver(0));
  EXPECT_STREQ(device_menu_text(g_output_devices[2]), "no device");
  // Adding again fills that configuration rather than a second one.
  add({{"2", "again"}});
  EXPECT_EQ(g_output_device_last, 0);
  EXPECT_STREQ(driver_of(0), kMillimetreDriver);
}

TEST_F(DeviceSlots, RenamingAndChangingKeepWhatIsNotAnswered) {
  add({{"1", "old name"}});
  DeviceConfiguration c;
  load_output_configuration(0, &c);
  c.settings.origin_x = 3.0;
  store_output_configuration(0, c);
  // Rename; then change without another driver, keeping the name with an empty answer.
  answers({"4", "1", "new name", "3", "1", "N", "", ""});
  kept_parameters();
  answers({"0"});
  ASSERT_EQ(configure_output_devices(), 1) << g_printed;
  EXPECT_STREQ(name_of(0), "new name");
  EXPECT_STREQ(driver_of(0), kInchDriver);
  load_output_configuration(0, &c);
  EXPECT_EQ(c.settings.origin_x, 3.0);
  // Change to the other driver: a new driver starts from its own settings.
  answers({"3", "1", "Y", "2", "", ""});
  kept_parameters();
  answers({"0"});
  ASSERT_EQ(configure_output_devices(), 1) << g_printed;
  EXPECT_STREQ(driver_of(0), kMillimetreDriver);
  EXPECT_STREQ(name_of(0), "new name");
  load_output_configuration(0, &c);
  EXPECT_EQ(c.settings.origin_x, 0.0);
  EXPECT_EQ(c.settings.units, 1);
}

TEST_F(DeviceSlots, ACancelledDialogueKeepsNothingOfIt) {
  add({{"1", "kept"}});
  answers({"1", "2", "dropped"});  // then the answers end: a cancel at the menu
  EXPECT_EQ(configure_output_devices(), 0);
  // Checked before and after the reload: the cancel has to undo the addition in memory as well as
  // keep it out of the store.
  EXPECT_EQ(g_output_device_last, 0);
  reload();
  EXPECT_EQ(g_output_device_last, 0);
  EXPECT_STREQ(name_of(0), "kept");
}

TEST_F(DeviceSlots, WithAllConfigurationsInUseTheMenuHidesAddAndKeepsTheMeanings) {
  for (int k = 0; k < kMaxOutputConfigurations; ++k) {
    OutputDeviceConfig& d = g_output_devices[k + kFirstOutputSlot];
    std::strcpy(d.description, kInchDriver);
    d.in_use = 1;
    std::snprintf(d.config_name, sizeof d.config_name, "c%d", k + 1);
  }
  g_output_device_last = kMaxOutputConfigurations - 1;
  // The action keeps its meaning when the add entry is hidden: the entry shown as 1 still returns
  // 2, delete.
  const struct {
    const char* answer;
    int action;
  } kCases[] = {{"0", 0}, {"1", 2}, {"2", 3}, {"3", 4}, {"", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    g_printed.clear();
    answers({c.answer});
    EXPECT_EQ(output_configuration_menu(), c.action);
    EXPECT_FALSE(printed("Add a configuration")) << g_printed;
    EXPECT_TRUE(printed("1. Delete a configuration")) << g_printed;
  }
  answers({"4", "0"});
  EXPECT_EQ(output_configuration_menu(), 0);
  EXPECT_TRUE(printed("That answer cannot be used here."));
  // With room left the add entry is there and numbers 1..4.
  g_output_device_last = 3;
  g_printed.clear();
  answers({"1"});
  // All the records are still marked in use here. Lowering the last number alone brings the add
  // entry back.
  EXPECT_EQ(output_configuration_menu(), 1);
  EXPECT_TRUE(printed("1. Add a configuration"));
  EXPECT_TRUE(printed("2. Delete a configuration"));
}

TEST_F(DeviceSlots, ThePlotDeviceIsChosenAmongTheConfiguredOnes) {
  answers({});
  EXPECT_EQ(choose_plot_device(), -1);
  EXPECT_TRUE(printed("No output device is configured")) << g_printed;
  add({{"1", "inch"}, {"2", "metric"}});
  answers({"inch"});
  // The result 0 means a choice was made; the configuration chosen is in g_output_device_slot.
  ASSERT_EQ(choose_plot_device(), 0);
  EXPECT_EQ(g_output_device_slot, 0);
  answers({"x", "2"});
  ASSERT_EQ(choose_plot_device(), 0);
  EXPECT_EQ(g_output_device_slot, 1);
  answers({""});
  ASSERT_EQ(choose_plot_device(), 0);
  EXPECT_EQ(g_output_device_slot, 1);
  flush_configuration();
  reload();
  EXPECT_EQ(g_output_device_slot, 1);
}

}  // namespace
}  // namespace tracery

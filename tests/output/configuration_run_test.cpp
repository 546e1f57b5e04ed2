#include "output/configuration_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/drawing_file_check.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/operating_parameters.h"
#include "core/operating_parameters_entry.h"
#include "core/startup.h"
#include "core/text_expressions.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/profile_settings.h"
#include "output/device_config_file.h"
#include "output/device_slot_config.h"
#include "output/output_record_exchange.h"
#include "output/plot_settings_console.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

constexpr const char kCancel[] = "<cancel>";
std::deque<std::string> g_answers;
std::string g_printed;
int g_answers_asked = 0;

int scripted_answer(char* buffer, size_t size) {
  if (g_answers.empty() || g_answers.front() == kCancel) {
    if (!g_answers.empty()) g_answers.pop_front();
    return -1;  // a cancel
  }
  ++g_answers_asked;
  std::snprintf(buffer, size, "%s", g_answers.front().c_str());
  g_answers.pop_front();
  return 0;
}
void capture(const char* text) { g_printed += text; }

// The console's questions (the operating parameters') take their answers from the same list,
// one line a key at a time.
std::string g_key_line;
size_t g_key_at = 0;
int scripted_key() {
  if (g_key_at >= g_key_line.size()) {
    if (g_answers.empty()) return -1;  // the end of input
    const std::string answer = g_answers.front();
    g_answers.pop_front();
    if (answer == kCancel) {
      g_key_line = std::string(1, static_cast<char>(kCancelKey));
    } else {
      ++g_answers_asked;
      g_key_line = answer + "\n";
    }
    g_key_at = 0;
  }
  return static_cast<unsigned char>(g_key_line[g_key_at++]);
}

// The operating parameters' menu as a module would run it: it leaves a profile text.
int parameters_leaving_profile_text(int operation) {
  if (operation == 3) std::snprintf(g_profile_text, sizeof g_profile_text, "%s", "office-prototype");
  return 0;
}

class ConfigurationRun : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_configuration_directory(tempDir().c_str());
    set_profile_directory(tempDir().c_str());
    g_answers.clear();
    g_printed.clear();
    g_answers_asked = 0;
    g_key_line.clear();
    g_key_at = 0;
    set_answer_source(scripted_answer);
    set_key_source(scripted_key);
    previous_ = set_output_sink(capture);
  }
  void TearDown() override {
    set_output_sink(previous_);
    set_key_source(nullptr);
    set_answer_source(nullptr);
    set_profile_directory(nullptr);
    set_configuration_directory(nullptr);
    TraceryTest::TearDown();
  }
  static void answers(std::initializer_list<const char*> list) {
    for (const char* a : list) g_answers.push_back(a);
  }
  // The plot parameter questions after an output configuration's calibration, each kept: seven
  // for the plot-file drivers, whose devices keep a pen width for each colour (no single width
  // asked).
  static void kept_parameters() {
    for (int i = 0; i < 7; ++i) g_answers.push_back("");
  }
  static bool printed(const std::string& piece) { return g_printed.find(piece) != std::string::npos; }
  static size_t count_of(const std::string& piece) {
    size_t n = 0;
    for (size_t at = g_printed.find(piece); at != std::string::npos; at = g_printed.find(piece, at + 1)) ++n;
    return n;
  }
  static std::string file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string drivers_heading(int slot) {
    char text[128];
    std::snprintf(text, sizeof text, lookup_message(kConfigurationGroup, 23),
                  lookup_message(kConfigurationGroup, 20 + slot));
    return text;
  }
  // Forgets the configuration in memory; the next access reads the file.
  static void forget() {
    reset_config_store_state();
    reset_device_slot_state();
    set_configuration_directory(nullptr);
  }
  // A stored configuration: the display given, no pointing device, one plot configuration, the
  // login name and locking as they were.
  void make_stored(const char* display) {
    answers({display, "1", "1", "office", ""});
    kept_parameters();
    answers({"", "", "0", ""});
    ASSERT_EQ(run_configuration(kConfigModeNone), 1) << g_printed;
    forget();
    set_configuration_directory(tempDir().c_str());
    g_printed.clear();
  }
  OutputSink previous_ = nullptr;
};

// No configuration stored: the display, the pointing device and one output configuration are
// configured in turn, the login name and locking asked, and the menu follows; the kept
// configuration is in the file.
TEST_F(ConfigurationRun, AFirstConfigurationConfiguresSlotsZeroOneAndTwo) {
  answers({"2", "3", "1", "office", ""});
  kept_parameters();
  answers({"", "", "0", ""});
  ASSERT_EQ(run_configuration(kConfigModeNone), 1) << g_printed;
  EXPECT_TRUE(printed(drivers_heading(0))) << g_printed;
  EXPECT_TRUE(printed(drivers_heading(1))) << g_printed;
  EXPECT_EQ(count_of(lookup_message(57, 15)), 1u) << "one output configuration: " << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_EQ(g_tablet_buttons, 4) << "the tablet is the pointing device";
  forget();
  set_configuration_directory(tempDir().c_str());
  load_output_devices();
  EXPECT_STREQ(g_output_devices[0].description, slot_driver(0, 1)->description);
  EXPECT_STREQ(g_output_devices[1].description, slot_driver(1, 2)->description);
  EXPECT_EQ(g_output_device_last, 0);
  EXPECT_TRUE(output_configuration_has_driver(0));
  EXPECT_STREQ(g_output_devices[2].config_name, "office");
  EXPECT_EQ(g_output_devices[3].in_use, 0);
  char version[kConfigurationVersionSize + 1] = {};
  config_get(0, version, kConfigurationVersionSize);
  EXPECT_STREQ(version, kConfigurationVersionText) << "the next start finds it";
}

// A cancelled slot, answered "no" at 66:12, is configured again from the stored state; "yes"
// stops, and a first configuration that stops is abandoned without a file.
TEST_F(ConfigurationRun, ACancelledSlotIsRepeatedOrStopsTheRun) {
  answers({"2", "3", "1", kCancel, "N", "1", "plotter", ""});  // the cancel at its name
  kept_parameters();
  answers({"", "", "0", ""});
  ASSERT_EQ(run_configuration(kConfigModeNone), 1) << g_printed;
  EXPECT_EQ(count_of(lookup_message(57, 15)), 2u) << "the output slot asked twice: " << g_printed;
  EXPECT_TRUE(printed("The step was cancelled. Stop the configuration")) << g_printed;
  forget();
  set_configuration_directory(tempDir().c_str());
  load_output_devices();
  EXPECT_STREQ(g_output_devices[2].config_name, "plotter");
  EXPECT_EQ(g_output_device_last, 0);

  const std::string path = configuration_file_path();
  const std::string before = file(path);
  ASSERT_FALSE(before.empty());
  forget();
  ASSERT_EQ(::remove(path.c_str()), 0);
  set_configuration_directory(tempDir().c_str());
  g_printed.clear();
  answers({kCancel, "Y"});
  EXPECT_EQ(run_configuration(kConfigModeNone), 0);
  EXPECT_TRUE(g_configuration_mode & kConfigModeAbandoned);
  EXPECT_TRUE(printed(lookup_message(kConfigurationEndGroup, 9))) << g_printed;
  EXPECT_EQ(file(path).find("plotter"), std::string::npos) << "nothing kept: " << file(path);
  forget();
  set_configuration_directory(tempDir().c_str());
  char version[kConfigurationVersionSize + 1] = {};
  config_get(0, version, kConfigurationVersionSize);
  EXPECT_STREQ(version, "") << "the next start configures again";
}

// On request: a step cancelled inside the output configurations takes back what it stored;
// the other steps stay.
TEST_F(ConfigurationRun, ACancelledMenuStepIsTakenBackFromTheStore) {
  make_stored("1");
  // Item 4: the tablet; item 5: add a configuration, then cancel at the output menu.
  answers({"4", "3", "5", "1", "2", "second", ""});
  kept_parameters();
  answers({kCancel, "0", ""});
  ASSERT_EQ(run_configuration(0), 1) << g_printed;
  forget();
  set_configuration_directory(tempDir().c_str());
  load_output_devices();
  EXPECT_EQ(g_output_device_last, 0) << "the added configuration was taken back";
  EXPECT_STREQ(g_output_devices[2].config_name, "office");
  EXPECT_STREQ(g_output_devices[1].description, slot_driver(1, 2)->description) << "item 4 stays";
}

// Leaving with conflicting display and pointing device asks 66:9: no goes back to the menu,
// yes abandons the run and the file keeps what it held.
TEST_F(ConfigurationRun, LeavingWithConflictingSlotsAsksFirst) {
  make_stored("1");
  const std::string before = file(configuration_file_path());
  answers({"4", "2", "0", "N", "0", "Y"});
  EXPECT_EQ(run_configuration(0), 0) << g_printed;
  EXPECT_TRUE(printed(lookup_message(kConfigurationGroup, 8))) << g_printed;
  EXPECT_EQ(count_of("Leave anyway and abandon the configuration"), 2u) << g_printed;
  EXPECT_EQ(file(configuration_file_path()), before);
  EXPECT_STREQ(g_output_devices[1].description, slot_driver(1, 0)->description) << "the stored one again";
  // Without the conflict the menu is left at once.
  g_printed.clear();
  answers({"4", "3", "0", ""});
  EXPECT_EQ(run_configuration(0), 1) << g_printed;
  EXPECT_FALSE(printed("Leave anyway and abandon the configuration")) << g_printed;
}

// Discarding, or a failed write of the configuration or of the profile file, leaves the old
// file as it was.
TEST_F(ConfigurationRun, DiscardedOrUnwrittenChangesLeaveTheOldFiles) {
  make_stored("1");
  const std::string path = configuration_file_path();
  const std::string before = file(path);
  answers({"3", "2", "0", "N"});
  EXPECT_EQ(run_configuration(0), 0) << g_printed;
  EXPECT_EQ(file(path), before);
  EXPECT_STREQ(g_output_devices[0].description, slot_driver(0, 0)->description) << "the program's too";

  answers({"3", "2", "0", ""});
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_EQ(run_configuration(0), 0) << g_printed;
  set_file_call_fault(kFileCallWrite, 0, 0);
  EXPECT_TRUE(printed(lookup_message(kConfigurationEndGroup, 11))) << g_printed;
  EXPECT_EQ(file(path), before);
  EXPECT_STREQ(g_output_devices[0].description, slot_driver(0, 0)->description);

  // The configuration is written; the profile's write fails and the profile stays.
  ASSERT_EQ(write_profile_value("old-prototype"), 1);
  const std::string profile = default_profile_path();
  const std::string profile_before = file(profile);
  set_operating_parameters_entry(parameters_leaving_profile_text);
  answers({"7", "3", "2", "0", ""});
  set_file_call_fault(kFileCallWrite, 2, ENOSPC);
  EXPECT_EQ(run_configuration(0), 1) << g_printed;
  set_file_call_fault(kFileCallWrite, 0, 0);
  set_operating_parameters_entry(nullptr);
  EXPECT_TRUE(printed(lookup_message(kConfigurationEndGroup, 12))) << g_printed;
  EXPECT_EQ(file(profile), profile_before);
  EXPECT_NE(file(path), before) << "the configuration itself was saved";
  // Written when the write succeeds.
  set_operating_parameters_entry(parameters_leaving_profile_text);
  answers({"7", "0", ""});
  EXPECT_EQ(run_configuration(0), 1) << g_printed;
  set_operating_parameters_entry(nullptr);
  EXPECT_NE(file(profile).find("office-prototype"), std::string::npos) << file(profile);
}

// The login name and locking answered in a first configuration are stored with it; a cancelled
// answer is not asked again ("no" at 66:12 goes on to the next question, "yes" stops), and the
// default dialogue texts are set.
TEST_F(ConfigurationRun, AFirstConfigurationStoresTheLoginNameAndLocking) {
  set_operating_parameters_entry(run_configuration_menu);
  std::string login_prompt = lookup_message(58, 40);
  login_prompt.resize(login_prompt.find('%'));
  const std::string locking_question = lookup_message(58, 71);
  answers({"2", "3", "1", "office", ""});
  kept_parameters();
  answers({"drafter", "N", "0", ""});
  ASSERT_EQ(run_configuration(kConfigModeNone), 1) << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_TRUE(printed(locking_question + "<Y>")) << "first offered as yes: " << g_printed;
  EXPECT_STREQ(g_default_dialog_text_1, lookup_message(58, 118));
  EXPECT_STREQ(g_default_dialog_text_2, lookup_message(58, 119));
  forget();
  set_configuration_directory(tempDir().c_str());
  g_operating_parameters = OperatingParameters{};
  run_configuration_menu(1);
  EXPECT_STREQ(g_operating_parameters.login_name, "drafter");
  EXPECT_EQ(g_operating_parameters.locking, 0);

  // A 31-character name is refused and asked again within the step; a cancel with "no" at
  // 66:12 goes on to locking, which is answered yes.
  const std::string too_long(kLoginNameSize, 'x');
  g_printed.clear();
  answers({"2", "3", "1", "office", ""});
  kept_parameters();
  answers({too_long.c_str(), kCancel, "N", "Y", "0", ""});
  ASSERT_EQ(run_configuration(kConfigModeNone), 1) << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_EQ(count_of(login_prompt), 2u) << g_printed;
  EXPECT_EQ(count_of(locking_question), 1u) << g_printed;
  EXPECT_EQ(g_file_locking, 1) << "locking turned on again is in effect at once";
  forget();
  set_configuration_directory(tempDir().c_str());
  g_operating_parameters = OperatingParameters{};
  run_configuration_menu(1);
  EXPECT_STREQ(g_operating_parameters.login_name, "drafter") << "the cancelled name changed nothing";
  EXPECT_EQ(g_operating_parameters.locking, 1);

  // "yes" at 66:12 stops: a first configuration abandoned, nothing kept.
  g_printed.clear();
  answers({"2", "3", "1", "office", ""});
  kept_parameters();
  answers({kCancel, "Y"});
  EXPECT_EQ(run_configuration(kConfigModeNone), 0) << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_FALSE(printed(locking_question)) << g_printed;
  EXPECT_TRUE(g_configuration_mode & kConfigModeAbandoned);
  set_operating_parameters_entry(nullptr);
}

// A first configuration for a missing driver configures its slot only: no login name, locking
// or installed item, but the default dialogue texts.
TEST_F(ConfigurationRun, ADriverMissingRunAsksNoLoginOrLocking) {
  set_operating_parameters_entry(run_configuration_menu);
  make_stored("2");
  load_output_devices();
  std::snprintf(g_output_devices[2].description, sizeof g_output_devices[2].description, "%s", "A removed plotter");
  store_output_devices();
  flush_configuration();
  forget();
  set_configuration_directory(tempDir().c_str());
  g_default_dialog_text_1[0] = g_default_dialog_text_2[0] = '\0';
  answers({"1", "again", ""});
  kept_parameters();
  answers({"0", ""});
  ASSERT_EQ(run_configuration(kConfigModeDriverMissing), 1) << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_TRUE(printed("A removed plotter")) << g_printed;
  std::string login_prompt = lookup_message(58, 40);
  login_prompt.resize(login_prompt.find('%'));
  EXPECT_FALSE(printed(login_prompt)) << g_printed;
  EXPECT_FALSE(printed(lookup_message(58, 71))) << g_printed;
  EXPECT_STREQ(g_default_dialog_text_1, lookup_message(58, 118));
  EXPECT_STREQ(g_default_dialog_text_2, lookup_message(58, 119));
  forget();
  set_configuration_directory(tempDir().c_str());
  load_output_devices();
  EXPECT_STREQ(g_output_devices[2].config_name, "again");
  set_operating_parameters_entry(nullptr);
}

// Item 6 sets up the default plot settings: their calibration and plot parameters, stored with
// the configuration and listed by the next run; a cancel takes the step back.
TEST_F(ConfigurationRun, ItemSixSetsUpTheDefaultPlotSettings) {
  make_stored("2");
  // Calibrated across by 2 asked and 1 drawn, up unchanged; millimetres, the rest kept.
  answers({"6", "Y", "2", "1", "1", "1", "M", "", "", "", "", "", "0", ""});
  ASSERT_EQ(run_configuration(0), 1) << g_printed;
  EXPECT_TRUE(g_answers.empty()) << g_printed;
  EXPECT_TRUE(printed(lookup_message(59, 16))) << g_printed;
  forget();
  set_configuration_directory(tempDir().c_str());
  g_default_plot_settings = default_plot_settings();
  default_plot_settings_entry(1, 0);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 500);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_y, 1000);
  EXPECT_EQ(g_default_plot_settings.units, 1);
  // The next run lists them and shows the calibration when asked again; a cancel among the
  // questions keeps what was stored.
  g_printed.clear();
  answers({"6", "Y", "4", kCancel, "0", ""});
  ASSERT_EQ(run_configuration(0), 1) << g_printed;
  EXPECT_TRUE(printed("Sizes are in mm")) << g_printed;
  EXPECT_TRUE(printed("500 steps per unit across and 1000 steps per unit up")) << g_printed;
  forget();
  set_configuration_directory(tempDir().c_str());
  default_plot_settings_entry(1, 0);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 500);
  EXPECT_EQ(g_default_plot_settings.units, 1);
}

// Item 7 goes through the operating parameters' entry; without one installed it says so.
TEST_F(ConfigurationRun, ItemSevenRunsTheOperatingParametersMenu) {
  make_stored("2");
  answers({"7", "0", ""});
  EXPECT_EQ(run_configuration(0), 1);
  EXPECT_TRUE(printed(lookup_message(kConfigurationGroup, 30))) << g_printed;
  answers({"9", "x", "0", ""});
  g_printed.clear();
  EXPECT_EQ(run_configuration(0), 1);
  EXPECT_EQ(count_of(lookup_message(60, 1)), 2u) << g_printed;
}

// A configured driver that is gone is reported with its slot marked for configuration; the run
// goes on.
TEST_F(ConfigurationRun, AMissingDriverIsReportedAndItsSlotMarkedPending) {
  make_stored("2");
  load_output_devices();
  std::snprintf(g_output_devices[2].description, sizeof g_output_devices[2].description, "%s", "A removed plotter");
  store_output_devices();
  flush_configuration();
  forget();
  set_configuration_directory(tempDir().c_str());
  answers({"0", "N"});
  EXPECT_EQ(run_configuration(0), 0);
  EXPECT_TRUE(printed("A removed plotter")) << g_printed;
  EXPECT_EQ(g_pending_slots[2], kSlotPendingConfigure);
  EXPECT_TRUE(printed(lookup_message(kConfigurationEndGroup, 7))) << g_printed;
}

// The temporary directory is accepted when a file can be made in it, and examined only when
// the setting changed.
TEST_F(ConfigurationRun, TheTemporaryDirectoryIsProbed) {
  const std::string good = tempDir() + "/work";
  ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
  auto set = [](const std::string& text) {
    std::memset(g_general_settings + kSettingsTempDirectoryOffset, 0, kSettingsTempDirectorySize);
    std::memcpy(g_general_settings + kSettingsTempDirectoryOffset, text.data(), text.size());
  };
  set(good);
  validate_temp_directory();
  EXPECT_STREQ(g_validated_temp_directory, good.c_str());
  EXPECT_STREQ(g_temp_directory, good.c_str());
  EXPECT_FALSE(printed(lookup_message(kTempDirectoryGroup, 4))) << g_printed;

  const std::string missing = tempDir() + "/none";
  set(missing);
  validate_temp_directory();
  EXPECT_TRUE(printed(missing)) << g_printed;
  EXPECT_TRUE(printed(lookup_message(kTempDirectoryGroup, 4))) << g_printed;
  EXPECT_STREQ(g_validated_temp_directory, "");
  EXPECT_STREQ(g_temp_directory, good.c_str()) << "the last good one stays in use";

  // A probe that fails (the file call) refuses it too; the same setting again is not examined.
  set(good);
  g_validated_temp_directory[0] = '\0';
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  g_printed.clear();
  validate_temp_directory();
  set_file_call_fault(kFileCallOpen, 0, 0);
  EXPECT_TRUE(printed(lookup_message(kTempDirectoryGroup, 4))) << g_printed;
  std::snprintf(g_validated_temp_directory, sizeof g_validated_temp_directory, "%s", good.c_str());
  g_printed.clear();
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  validate_temp_directory();
  set_file_call_fault(kFileCallOpen, 0, 0);
  EXPECT_TRUE(g_printed.empty()) << g_printed;
}

// The output records are handed between a caller's copy and the configuration in memory; the
// records after a deleted configuration move down one place.
TEST_F(ConfigurationRun, OutputRecordsAreExchangedAndMovedDown) {
  make_stored("1");
  auto settings_record = [](double steps) {
    PlotSettings s = default_plot_settings();
    s.steps_per_unit_x = steps;
    s.steps_per_unit_y = steps * 2;
    std::vector<uint8_t> record(kPlotSettingsSize);
    encode_plot_settings(s, record.data());
    return record;
  };
  auto steps_of = [](int output_slot) {
    std::vector<uint8_t> record(kPlotSettingsSize);
    EXPECT_EQ(exchange_output_record(kExchangeGet, record.data(), output_slot), 1);
    PlotSettings s;
    EXPECT_EQ(decode_plot_settings(record.data(), record.size(), &s), 0);
    return s.steps_per_unit_x;
  };
  auto block_of = [](uint8_t pens) {
    DeviceParameters p;
    p.pen_count = pens;
    std::vector<uint8_t> block(kParameterBlockSize);
    encode_device_parameters(p, block.data());
    return block;
  };
  auto pens_of = [](int device_slot) {
    std::vector<uint8_t> block(kParameterBlockSize);
    EXPECT_EQ(exchange_parameter_block(kExchangeGet, block.data(), device_slot), 1);
    DeviceParameters p;
    EXPECT_EQ(decode_device_parameters(block.data(), block.size(), &p), 0);
    return static_cast<int>(p.pen_count);
  };
  std::vector<uint8_t> r3 = settings_record(300), r4 = settings_record(400);
  ASSERT_EQ(exchange_output_record(kExchangeSet, r3.data(), 3), 1);
  ASSERT_EQ(exchange_output_record(kExchangeSet, r4.data(), 4), 1);
  EXPECT_DOUBLE_EQ(steps_of(3), 300.0);
  std::vector<uint8_t> b5 = block_of(5), b6 = block_of(6);
  ASSERT_EQ(exchange_parameter_block(kExchangeSet, b5.data(), 5), 1);
  ASSERT_EQ(exchange_parameter_block(kExchangeSet, b6.data(), 6), 1);
  EXPECT_EQ(pens_of(5), 5);

  // Other operations and slots out of range touch nothing.
  std::vector<uint8_t> untouched(kParameterBlockSize, 0xab);
  const std::vector<uint8_t> copy = untouched;
  struct Refused {
    int operation, slot;
  } refused[] = {{7, 3}, {kExchangeGet, -1}, {kExchangeGet, 29}};
  for (const Refused& r : refused) {
    EXPECT_EQ(exchange_output_record(r.operation, untouched.data(), r.slot), 0) << r.operation << " " << r.slot;
    EXPECT_EQ(untouched, copy);
  }
  for (int slot : {1, 32}) EXPECT_EQ(exchange_parameter_block(kExchangeGet, untouched.data(), slot), 0) << slot;
  EXPECT_EQ(untouched, copy);
  EXPECT_EQ(exchange_output_record(kExchangeSet, nullptr, 3), 0);

  // Device slot 5 is output slot 3: output slot 4 and device slot 6 take its place.
  EXPECT_EQ(shift_output_configuration(5), 1);
  EXPECT_DOUBLE_EQ(steps_of(3), 400.0);
  EXPECT_EQ(pens_of(5), 6);
  for (int slot : {1, 30, 31}) EXPECT_EQ(shift_output_configuration(slot), 0) << slot;
}

// The console's record of the shown output configuration: read, listed, asked (a = 2, b = 1
// halves the steps along x), and kept in the configuration; a cancel leaves it.
TEST_F(ConfigurationRun, TheShownOutputConfigurationsSettingsAreAskedAndKept) {
  make_stored("1");
  g_shown_output_config = 0;
  output_plot_settings_entry(1, 0, 0);
  const double steps_x = g_console_plot_settings.steps_per_unit_x;
  const double steps_y = g_console_plot_settings.steps_per_unit_y;
  ASSERT_GT(steps_x, 0.0);
  // The calibration, then the plot parameter questions, each kept by an empty answer.
  answers({"Y", "2", "1", "1", "1"});
  kept_parameters();
  EXPECT_EQ(output_plot_settings_entry(3, 0, 2), 0) << g_printed;
  EXPECT_TRUE(g_answers.empty());
  EXPECT_DOUBLE_EQ(g_console_plot_settings.steps_per_unit_x, steps_x / 2);
  g_console_plot_settings = default_plot_settings();
  output_plot_settings_entry(1, 0, 0);
  EXPECT_DOUBLE_EQ(g_console_plot_settings.steps_per_unit_x, steps_x / 2) << "kept in the configuration";
  EXPECT_DOUBLE_EQ(g_console_plot_settings.steps_per_unit_y, steps_y);
  answers({"Y", "4", kCancel});
  EXPECT_NE(output_plot_settings_entry(3, 0, 2), 0);
  output_plot_settings_entry(1, 0, 0);
  EXPECT_DOUBLE_EQ(g_console_plot_settings.steps_per_unit_x, steps_x / 2) << "the cancel changed nothing";
  // Argument 2 keeps the settings without a question.
  EXPECT_EQ(output_plot_settings_entry(3, 2, 2), 0);
  EXPECT_TRUE(g_answers.empty());
  // The configuration's listing shows them with its output configuration.
  g_printed.clear();
  answers({"0", "N"});
  run_configuration(0);
  EXPECT_TRUE(printed(lookup_message(426, 3))) << g_printed;
}

// The settings record's status colour setting is put to work with the stored configuration.
TEST_F(ConfigurationRun, TheStatusColourSettingComesFromTheSettingsRecord) {
  make_stored("1");
  load_pointing_device();
  EXPECT_EQ(g_status_layer_colour_override, 0) << "a new configuration leaves the layer's colour";
  uint8_t settings[kSettingsRecordSize];
  config_get(kConfigSettingsId, settings, sizeof settings);
  settings[kSettingsStatusColourOffset] = 1;
  config_put(kConfigSettingsId, settings, sizeof settings);
  load_pointing_device();
  EXPECT_EQ(g_status_layer_colour_override, 1);
  settings[kSettingsStatusColourOffset] = 0;
  config_put(kConfigSettingsId, settings, sizeof settings);
  load_pointing_device();
  EXPECT_EQ(g_status_layer_colour_override, 0);
}

}  // namespace
}  // namespace tracery

// The start-up's checks of the stored configuration and the message file, the configuration run
// when none is stored, and the memory reserve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/script_input.h"
#include "core/session_commands.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

// Sink output is appended here and stays until cleared, so a test clears it before a step whose
// output it wants to see alone.
std::string g_said;
void keep_said(const char* text) { g_said += text; }
int g_runs = 0;
int g_run_argument = 0;
// Takes the place of the configuration run behind g_run_configuration_hook. It keeps the
// first-stage result it was handed, so a test sees both that the run happened and with which
// flags.
int count_run(int first_stage_result) {
  ++g_runs;
  g_run_argument = first_stage_result;
  return 1;
}
// Refuses the large blocks only: the start's own small texts are still served.
void* refuse_large(size_t size) { return size >= 256 ? nullptr : std::malloc(size); }

// SetUp sends output to g_said and points the configuration store at the test's own directory;
// TearDown puts back the process-wide state. A new start is imitated by forgetConfiguration, which
// resets the store in memory while its file stays.
class SessionStartupTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_said.clear();
    g_runs = 0;
    set_output_sink(keep_said);
    set_configuration_directory(tempDir().c_str());
  }
  void TearDown() override {
    set_output_sink(nullptr);
    // The allocator goes back before the reserve is set to none, so the rest of the clean-up does
    // not run under refuse_large when a test ended early.
    set_system_allocator(nullptr);
    set_memory_reserve(0);
    set_setting(kMemoryReserveSetting, nullptr);
    reset_config_store_state();
    set_configuration_directory(nullptr);
    TraceryTest::TearDown();
  }
  // A configuration stored with the version text given, then forgotten as by a new start.
  void storeConfiguration(const char* version) {
    // The item is zero-filled and the copy stops one byte short, so a short text is padded with
    // zeros and a long one still ends with a zero.
    char item[kConfigurationVersionSize] = {};
    std::strncpy(item, version, kConfigurationVersionSize - 1);
    config_put(0, item, kConfigurationVersionSize);
    // Flushed before forgetting: the reset drops what is held in memory, and the next check has to
    // find the item in the file.
    flush_configuration();
    forgetConfiguration();
  }
  // Forgets the configuration as a new start would, keeping it in the test's directory.
  void forgetConfiguration() {
    reset_config_store_state();
    set_configuration_directory(tempDir().c_str());
    g_startup_flags = 0;
    g_said.clear();
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

TEST_F(SessionStartupTest, TheStoredConfigurationIsNoneOfAnotherVersionOrThisOne) {
  check_stored_configuration();
  EXPECT_EQ(g_startup_flags, kStartNoConfiguration);
  EXPECT_TRUE(has(g_said, "No device configuration was found in " + configuration_file_path())) << g_said;
  // What is saved from now on carries this version's text.
  flush_configuration();
  forgetConfiguration();
  check_stored_configuration();
  EXPECT_EQ(g_startup_flags, 0);
  EXPECT_EQ(g_said, "");

  storeConfiguration("TRACERY CONFIGURATION 0");
  check_stored_configuration();
  EXPECT_EQ(g_startup_flags, kStartConfigurationDiscarded);
  EXPECT_TRUE(has(g_said, "belongs to another version of the program")) << g_said;
  // One byte longer than the item, so the text is closed by a zero even when config_get fills the
  // item's whole size.
  char item[kConfigurationVersionSize + 1] = {};
  config_get(0, item, kConfigurationVersionSize);
  EXPECT_STREQ(item, kConfigurationVersionText);
}

// By the table, a run needs a nonzero first-stage result and an installed hook, and then either
// the configure switch or a terminal without a script. A nonzero result without a run tells the
// user that the defaults are used; a zero result prints nothing.
TEST_F(SessionStartupTest, TheConfigurationRunsForAPersonOrWhenAskedFor) {
  struct Case {
    const char* what;
    int first_stage;
    int from_script;
    int at_terminal;
    bool installed;
    int runs;
  };
  const Case cases[] = {
      {"a stored configuration", 0, 0, 1, true, 0},
      {"none stored, at the terminal", kStartNoConfiguration, 0, 1, true, 1},
      {"another version's, at the terminal", kStartConfigurationDiscarded, 0, 1, true, 1},
      {"none stored, from a script", kStartNoConfiguration, 1, 0, true, 0},
      {"none stored, without a terminal or a script", kStartNoConfiguration, 0, 0, true, 0},
      {"asked for with the switch, from a script", kStartConfigureSwitch, 1, 0, true, 1},
      {"no configuration module", kStartNoConfiguration, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    g_runs = 0;
    g_said.clear();
    g_stdin_is_script = c.from_script;
    g_terminal_echoes = c.at_terminal;
    g_run_configuration_hook = c.installed ? count_run : nullptr;
    run_startup_configuration(c.first_stage);
    EXPECT_EQ(g_runs, c.runs) << c.what;
    if (c.runs) {
      EXPECT_EQ(g_run_argument, c.first_stage) << c.what;
      EXPECT_TRUE(has(g_said, "The device configuration runs now.")) << c.what;
    } else if (c.first_stage) {
      EXPECT_TRUE(has(g_said, "the defaults are used until CONFIG is run")) << c.what << ": " << g_said;
    } else {
      EXPECT_EQ(g_said, "") << c.what;
    }
  }
  // The fixture's own TearDown does not touch these three, so they are put back here.
  g_terminal_echoes = 0;
  g_stdin_is_script = 0;
  g_run_configuration_hook = nullptr;
}

// A setting of 1000 is 62.5 units of 16 bytes and is taken up to 63 units, 1008 bytes. Zero is a
// valid setting and means no reserve, whereas 70000 and a word fall back to the default. With a
// discarded configuration or a failed device the reserve is 0 even though the setting says 1000.
TEST_F(SessionStartupTest, TheMemoryReserveFollowsItsSetting) {
  struct Case {
    const char* setting;
    uint8_t flags;
    size_t reserve;
  };
  const Case cases[] = {
      {nullptr, 0, kDefaultMemoryReserve},
      {"1000", 0, 1008},  // whole units of 16 bytes
      {"0", 0, 0},
      {"70000", 0, kDefaultMemoryReserve},  // not a 16-bit count: the default
      {"lots", 0, kDefaultMemoryReserve},
      {"1000", kStartConfigurationDiscarded, 0},
      {"1000", kStartDeviceFailed, 0},
  };
  for (const Case& c : cases) {
    // Starts from no reserve, so a size left by the case before cannot pass for this one's result.
    set_memory_reserve(0);
    set_setting(kMemoryReserveSetting, c.setting);
    g_startup_flags = c.flags;
    set_aside_memory_reserve();
    EXPECT_EQ(memory_reserve_size(), c.reserve) << (c.setting ? c.setting : "(none)") << " " << int(c.flags);
  }
  g_startup_flags = 0;
  // Given back when memory runs out, with the request to save and end.
  set_setting(kMemoryReserveSetting, "512");
  set_aside_memory_reserve();
  ASSERT_EQ(memory_reserve_size(), 512u);
  g_said.clear();
  EXPECT_EQ(release_memory_reserve(), 512u);
  EXPECT_TRUE(has(g_said, "the reserve was freed. Save the drawing and end the program.")) << g_said;
  // A reserve that cannot be had ends the start.
  set_system_allocator(refuse_large);
  g_said.clear();
  // The setting is still 512, above the 256 bytes from which refuse_large returns null, so the
  // reserve fails while the small texts are served.
  EXPECT_THROW(set_aside_memory_reserve(), FatalErrorThrown);
  set_system_allocator(nullptr);
  EXPECT_TRUE(has(g_said, "The memory reserve of 512 bytes cannot be set aside.")) << g_said;
  EXPECT_EQ(memory_reserve_size(), 0u);
  takeReports();
}

// The identity is read from messages 291:1 and 291:2 of the loaded catalogue, which is why the
// other file is loaded before it is checked. The name passed in is what the message quotes.
TEST_F(SessionStartupTest, AMessageFileOfAnotherVersionIsSaidAndItsIdentityNamed) {
  EXPECT_EQ(check_startup_message_file("shipped"), 0);
  EXPECT_EQ(g_said, "");
  const std::string other = writeTempFile("other.txt", "1:1\tTracery\n291:1[1]\tTRACERY\n291:2[1]\t0\n");
  ASSERT_EQ(load_message_catalogue(other.c_str()), 0);
  EXPECT_EQ(check_startup_message_file(other.c_str()), -1);
  EXPECT_TRUE(has(g_said, "The message file " + other + " is not this program's (it says \"TRACERY\" version \"0\"")) << g_said;
}

TEST_F(SessionStartupTest, AProfilesMessageFileOfAnotherVersionGivesWayToTheShippedOne) {
  struct Case {
    const char* what;
    const char* catalogue;
    bool kept;
  };
  const Case cases[] = {
      {"another version", "1:1\tOther\n291:1[1]\tTRACERY\n291:2[1]\t9\n", false},
      {"no identity", "1:1\tOther\n", false},
      {"this version", "1:1\tOther\n291:1[1]\tTRACERY\n291:2[1]\t1\n", true},
  };
  for (const Case& c : cases) {
    // The shipped messages are loaded again for each case, so a catalogue kept by an earlier one
    // is no longer in force.
    loadMessages();
    g_said.clear();
    const std::string catalogue = writeTempFile("own.txt", c.catalogue);
    writeTempFile("tracery.ini", "[tracery]\nmessage_file=own.txt\nmessage_directory=" + tempDir() + "\n");
    // The global is released with mem_free, so it gets its own copy from alloc_checked, with one
    // byte more for the closing zero.
    char* directory = static_cast<char*>(alloc_checked(tempDir().size() + 1));
    std::memcpy(directory, tempDir().c_str(), tempDir().size() + 1);
    mem_free(g_config_directory);
    g_config_directory = directory;
    read_profile_settings();
    // Message 1:1 differs between the two catalogues and so tells which one is in force after the
    // profile was read.
    EXPECT_STREQ(lookup_message(1, 1), c.kept ? "Other" : "Tracery") << c.what;
    EXPECT_EQ(has(g_said, "is not this program's"), !c.kept) << c.what << ": " << g_said;
  }
  mem_free(g_config_directory);
  g_config_directory = nullptr;
}

// The notice that no alias file was found shows that the alias step ran. The case with two other
// bits shows that they do not set it off.
TEST_F(SessionStartupTest, ReinitialiseWithoutADisplayRestartDoesOnlyWhatItIsGiven) {
  struct Case {
    int value;
    bool alias_said;
  };
  const Case cases[] = {{0, false}, {kReinitAliasFile, true}, {kReinitInputDevice | kReinitInputPort, false}};
  for (const Case& c : cases) {
    g_said.clear();
    reinitialise_command(0, c.value);
    EXPECT_EQ(has(g_said, "No alias file was found"), c.alias_said) << c.value;
    EXPECT_FALSE(has(g_said, "The views are drawn anew.")) << c.value;
  }
  // The value given is not kept as the next defaults; only the answers of the questions are.
  EXPECT_EQ(g_reinit_flags, 0);
}

TEST_F(SessionStartupTest, AboutTextNamesTheProgramAndItsVersionFirst) {
  const std::string text = program_information_text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Tracery version " TRACERY_VERSION_TEXT);
  // Counting newlines from one gives the number of lines because the text does not end with a
  // newline, which the last check holds.
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  EXPECT_GE(lines, 2u);
  EXPECT_LE(lines, 10u);
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace tracery

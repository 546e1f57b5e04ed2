/*
 * Checks the start of the program from its command line to its first stage. Three fixtures build
 * on each other: the base one resets the start-up state around each test and gathers printed text
 * in g_out, the next adds a profile file in a temporary directory, and the last undoes what the
 * whole first stage sets up. Most cases are rows of a table run through one function, with the
 * globals it fills compared afterwards. Those globals outlive a call, so they are reset or set
 * again before a result is judged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/drawing_session.h"
#include "core/entity_type_table.h"
#include "core/startup.h"
#include "files/drawing_files.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "foundation/preference_record.h"
#include "foundation/scratch_stream.h"
#include "foundation/units.h"
#include "model/file_layout/section_directory.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_out;
void keep_output(const char* text) { g_out += text; }
// Fills a catalogue message that takes one text, to build the output a test expects. A result
// beyond 1023 characters would be cut by snprintf.
std::string format_text_of(const char* format, const std::string& value) {
  char text[1024];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}
std::string format_number_of(const char* format, int value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class StartupTest : public TraceryTest {
 protected:
  // The sink is installed last, after g_out is cleared, so what the set-up itself prints does not
  // reach the tests that expect no output.
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    loadMessages();
    reset_startup_state();
    g_out.clear();
    set_output_sink(keep_output);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    reset_startup_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Makes a file that start-up accepts as a drawing: the current version's text, brought to the
  // fixed field size with zero bytes, then filler. The filler is no real drawing data, so the file
  // serves for checks of the header and not for loading.
  std::string drawingFile(const std::string& name) {
    std::string header(version_text_of_key(kCurrentVersionKey));
    header.resize(kDirectoryVersionTextSize, '\0');
    return writeTempFile(name, header + "rest of a drawing");
  }
};

// The switch counts in the first place after the program name and nowhere later. A slash form has
// to be exactly two characters long to differ from a path, while a dash form may go on, as in
// -Rest.
TEST_F(StartupTest, StartupSwitchIsTakenOutOfTheArgumentsAndSetsItsFlag) {
  struct Case {
    std::vector<const char*> args;
    int removed;
    std::vector<std::string> left;
  } cases[] = {
      {{"tracery", "-r", "plan"}, 1, {"tracery", "plan"}},
      {{"tracery", "-Rest", "plan"}, 1, {"tracery", "plan"}},  // only two characters are examined
      {{"tracery", "/R"}, 1, {"tracery"}},
      {{"tracery", "/root/plan.trd"}, 0, {"tracery", "/root/plan.trd"}},  // a path, not the switch
      {{"tracery", "#r", "-r"}, 0, {"tracery", "#r", "-r"}},
      {{"tracery", "plan", "-r"}, 0, {"tracery", "plan", "-r"}},
      {{"tracery"}, 0, {"tracery"}},
  };
  for (const Case& c : cases) {
    g_startup_flags = 0;
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // The list ends with a null pointer that argc does not count, as main receives it. Taking out
    // an argument has to move this null down too, which the last check of the loop looks at.
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.args.size());
    EXPECT_EQ(strip_startup_switch(&argc, argv.data()), c.removed) << c.args[1];
    EXPECT_EQ((g_startup_flags & kStartConfigureSwitch) != 0, c.removed == 1);
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[argc], nullptr);
  }
}

// With one argument the valid index is 0, so index 1 names the closing null. The call leaves the
// count as it was and reports one assertion.
TEST_F(StartupTest, RemovingAnArgumentOutsideTheListIsAnAssertion) {
  char a0[] = "tracery";
  char* argv[] = {a0, nullptr};
  int argc = 1;
  remove_argument(&argc, argv, 1);
  EXPECT_EQ(argc, 1);
  expectReports(ReportKind::Assertion, 1);
}

// Entries are compared by their text but kept as addresses of the pointers, so the expected list
// holds slots and not strings. The second and third /a and the repeated /program are dropped, and
// so are the empty and the null text.
TEST_F(StartupTest, SearchPathKeepsEachDirectoryOnceInFirstOccurrenceOrder) {
  char* a = const_cast<char*>("/a");
  char* b = const_cast<char*>("/b");
  char* a2 = const_cast<char*>("/a");
  char* a3 = const_cast<char*>("/a");
  char* empty = const_cast<char*>("");
  char* none = nullptr;
  char* program_again = const_cast<char*>("/program");
  g_drawing_directory = static_cast<char*>(alloc_checked(9));
  std::strcpy(g_drawing_directory, "/program");
  // The null at the end closes the list, whereas &none is a valid slot whose text happens to be
  // null and is merely passed over.
  char** slots[] = {&g_drawing_directory, &a, &a2, &empty, &b, &a3, &none, &program_again, nullptr};
  build_search_path(slots);
  std::vector<char**> expected = {&g_drawing_directory, &a, &b};
  std::vector<char**> got;
  for (int i = 0; g_search_path[i]; ++i) got.push_back(g_search_path[i]);
  EXPECT_EQ(got, expected);
}

// The path holds the address of g_drawing_directory, so a later change of that pointer is seen
// through the path. Dropping the slot as a duplicate would lose this.
TEST_F(StartupTest, DrawingDirectorySlotKeepsItsPlaceAfterOtherEntries) {
  char* a = const_cast<char*>("/a");
  char* a2 = const_cast<char*>("/a");
  g_drawing_directory = static_cast<char*>(alloc_checked(3));
  std::strcpy(g_drawing_directory, "/a");
  char** slots[] = {&a, &g_drawing_directory, &a2, nullptr};
  build_search_path(slots);
  // The drawing-directory slot is never removed, even though it equals the first entry; the
  // later copy goes.
  EXPECT_EQ(g_search_path[0], &a);
  EXPECT_EQ(g_search_path[1], &g_drawing_directory);
  EXPECT_EQ(g_search_path[2], nullptr);
}

// The session kind is 0 for a drawing that exists, 1 for a new one and 3 when no drawing is named.
// What follows an equals sign is the prototype and what follows a comma is the code page. For
// example, new=proto with full paths gives kind 1, new.trd as the drawing and proto.trd as the
// prototype, the extension being added to both.
TEST_F(StartupTest, StartupDrawingArgumentsGiveTheirSessionKindsAndMessages) {
  std::string existing = drawingFile("old.trd");
  std::string prototype = drawingFile("proto.trd");
  writeTempFile("junk.trd", "not a drawing at all");
  const std::string t = tempDir() + "/";
  struct Case {
    std::string argument;
    int result;
    int kind;
    std::string drawing;    // "" none
    std::string prototype;  // expected g_prototype_name
    std::string code_page;  // "" none
    std::string message;    // a piece of the printed text, "" none
  } cases[] = {
      {"", 0, 3, "", "P", "", ""},
      {".", 0, 3, "", "P", "", ""},
      {t + "plan", 0, 1, t + "plan.trd", "P", "", ""},
      {t + "old", 0, 0, existing, "P", "", ""},
      {t + "new=", 0, 1, t + "new.trd", ".", "", ""},
      {t + "new=some.proto", 0, 1, t + "new.trd", ".", "", ""},
      {t + "new=" + t + "proto", 0, 1, t + "new.trd", prototype, "", ""},
      {t + "old=" + t + "proto", 0, 0, existing, prototype, "", ""},
      {t + "new=" + t + "absent", 0, 1, t + "new.trd", ".", "", "cannot be opened"},
      {t + "new=" + t + "junk", 0, 1, t + "new.trd", ".", "", "is not a drawing file"},
      {t + "new=/no/such/dir/proto", 0, 1, t + "new.trd", "P", "", "directory does not exist"},
      {t + "old,ANSI_1252", 0, 0, existing, "P", "ANSI_1252", ""},
      {t + "old,cp.1252", 0, 0, existing, "P", "", ""},
      {t + "old,KLINGON", -1, 3, "", "P", "", "not a known code page"},
      {"/no/such/dir/plan", 0, 3, "", "P", "", "cannot be used as a drawing name"},
      {std::string(300, 'x'), -1, 3, "", "P", "", "longer than 256"},
  };
  for (const Case& c : cases) {
    reset_startup_state();
    g_out.clear();
    // A marker written after the reset: P still there afterwards means that the prototype was left
    // alone, which differs from a prototype set to a single dot.
    std::strcpy(g_prototype_name, "P");
    // An empty string in the table stands for no argument at all and is passed as null.
    EXPECT_EQ(parse_startup_drawing_argument(c.argument.empty() ? nullptr : c.argument.c_str()), c.result)
        << c.argument;
    // The kind is looked at just for arguments that were accepted; the kind in the rows with
    // result -1 is not compared.
    if (c.result == 0) {
      EXPECT_EQ(first_session_kind(), c.kind) << c.argument;
    }
    EXPECT_EQ(g_startup_drawing ? std::string(g_startup_drawing) : std::string(), c.drawing) << c.argument;
    EXPECT_EQ(std::string(g_prototype_name), c.prototype) << c.argument;
    EXPECT_EQ(g_session_code_page ? std::string(g_session_code_page) : std::string(), c.code_page) << c.argument;
    if (c.message.empty()) {
      EXPECT_EQ(g_out, "") << c.argument;
    }
    else EXPECT_NE(g_out.find(c.message), std::string::npos) << c.argument << ": " << g_out;
  }
}

TEST_F(StartupTest, ExitHookThatInstallsAnotherSeesTheSecondCalledInTheSameCloseDown) {
  // Static, so that the hooks can reach it without a capture. It is cleared first because it would
  // keep its numbers if the test ran again in the same process.
  static std::vector<int> calls;
  calls.clear();
  static ExitHook second = [] {
    calls.push_back(2);
    g_exit_hook = nullptr;
  };
  g_exit_hook = [] {
    calls.push_back(1);
    // Installed while the close-down is running: run_exit_hooks has to look at g_exit_hook again
    // after a hook returns, or the second one would never be called.
    g_exit_hook = second;
  };
  run_exit_hooks();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(g_exit_hook, nullptr);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Places tracery.ini in the temporary directory. A test calls useConfigDirectory before
// read_profile_settings, since g_config_directory tells where the profile is looked for.
class ProfileTest : public StartupTest {
 protected:
  std::string profile() { return tempPath("tracery.ini"); }
  // Reads the bytes unchanged; a missing file gives an empty string. The character is held in an
  // int because the damaged profile contains the byte FF, which in a char could be taken for the
  // end of the file.
  std::string contents() {
    std::FILE* file = std::fopen(profile().c_str(), "rb");
    std::string text;
    if (!file) return text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }
  void useConfigDirectory() {
    g_config_directory = static_cast<char*>(alloc_checked(tempDir().size() + 1));
    std::strcpy(g_config_directory, tempDir().c_str());
  }
};

TEST_F(ProfileTest, CurrentProfileGivesItsPrototype) {
  useConfigDirectory();
  writeTempFile("tracery.ini", "[tracery]\nversion=1\nprototype=/shapes/base.trd\n");
  read_profile_settings();
  EXPECT_STREQ(profile_prototype_name(), "/shapes/base.trd");
  EXPECT_EQ(contents(), "[tracery]\nversion=1\nprototype=/shapes/base.trd\n");  // left as it was
}

TEST_F(ProfileTest, MissingProfileIsWrittenWithTheDefaults) {
  useConfigDirectory();
  read_profile_settings();
  EXPECT_STREQ(profile_prototype_name(), "");
  const std::string written = contents();
  // Searching backwards from position 0 can match at the very start alone, so this tests how the
  // file begins.
  EXPECT_EQ(written.rfind("[tracery]\nversion=1\nprototype=\n", 0), 0u) << written;
  EXPECT_NE(written.find("\n[settings]\ntracery-metric="), std::string::npos) << written;
  struct stat st{};
  ASSERT_EQ(::stat(profile().c_str(), &st), 0);
  // The mask drops the file-type bits; what remains has to be reading and writing for the owner
  // and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(g_out, "");
  // Read again, the written file gives the same settings and stays as it is.
  const std::string name = profile_settings_name();
  read_profile_settings();
  EXPECT_EQ(contents(), written);
  EXPECT_EQ(profile_settings_name(), name);
}

// One bad line makes the whole profile count for nothing: the prototype that stands before it in
// three of the cases is not kept either. The file stays as it was, so the user can still mend it.
TEST_F(ProfileTest, DamagedProfileGivesTheDefaultsAndAReportAndIsLeftAlone) {
  useConfigDirectory();
  struct Case {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"binary", std::string("[tracery]\nprototype=/a.trd\n\x00\xff\x01version=1\n", 40), 3},
      {"overlong line", "[tracery]\nprototype=/b.trd\n" + std::string(1100, 'v') + "\n", 3},
      {"line that is no setting", "[tracery]\nprototype=/c.trd\nnot a setting\n", 3},
      {"unclosed section", "[tracery\nprototype=/d.trd\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_out.clear();
    writeTempFile("tracery.ini", c.text);
    read_profile_settings();
    EXPECT_STREQ(profile_prototype_name(), "");
    EXPECT_EQ(contents(), c.text);
    // The whole output is compared: one line with the profile's path, one with the number of the
    // damaged line, and nothing more.
    EXPECT_EQ(g_out, format_text_of(lookup_message(647, 1), profile()) + "\n" +
                         format_number_of(lookup_message(647, 2), c.line) + "\n");
    EXPECT_NE(std::string(profile_settings_name()), "");
  }
}

// Unlike damage, another version number or an unknown key is no reason to fall back to the
// defaults, to print something or to write the file again.
TEST_F(ProfileTest, ProfileOfAnotherVersionIsReadAndLeftAsItIs) {
  useConfigDirectory();
  const std::string text = "[tracery]\nversion=7\nprototype=/x.trd\nnewer_key=1\n";
  writeTempFile("tracery.ini", text);
  read_profile_settings();
  EXPECT_STREQ(profile_prototype_name(), "/x.trd");
  EXPECT_EQ(contents(), text);
  EXPECT_EQ(g_out, "");
}

// The text has no section line, and its keys are read all the same. The 200 letters are cut to
// exactly kProfilePrototypeSize, so the closing zero is not counted in that size.
TEST_F(ProfileTest, OverlongPrototypeIsCutToItsField) {
  useConfigDirectory();
  writeTempFile("tracery.ini", "version=1\nprototype=" + std::string(200, 'p') + "\n");
  read_profile_settings();
  EXPECT_EQ(std::string(profile_prototype_name()), std::string(kProfilePrototypeSize, 'p'));
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class StartupServicesTest : public StartupTest {
 protected:
  // What the first stage started is stopped before the base fixture resets the start-up and
  // message state. The environment variable goes too, or later tests would look for their
  // configuration in this test's directory.
  void TearDown() override {
    stop_units_module();
    close_scratch_stream();
    unsetenv("TRACERY_CONFIG_DIR");
    StartupTest::TearDown();
  }
};

// The case of the letters tells where a name comes from: the built-in one is line, the catalogue's
// is LINE. Type 1 is message 2 of its group, and a negative type has a name too, -3 giving CIRCLE.
TEST_F(StartupServicesTest, TheFirstStageNamesTheEntityTypesAndPlacesTheConfigurationFile) {
  std::string config = tempDir() + "/config";
  setenv("TRACERY_CONFIG_DIR", config.c_str(), 1);
  // Before start-up the names are the built-in ones.
  EXPECT_STREQ(entity_type_name(1), "line");
  char program[] = "tracery";
  char* argv[] = {program, nullptr};
  int argc = 1;
  ASSERT_GE(startup_first_stage(&argc, argv), 0) << g_out;
  ASSERT_NE(g_config_directory, nullptr);
  EXPECT_EQ(std::string(g_config_directory), config);
  // The names come from the catalogue once it is open.
  EXPECT_STREQ(entity_type_name(1), lookup_message(kEntityTypeMessageGroup, 2));
  EXPECT_STREQ(entity_type_name(1), "LINE");
  EXPECT_STREQ(entity_type_name(-3), "CIRCLE");
  EXPECT_EQ(configuration_file_path(), config + "/tracery.cfg");
}

TEST_F(StartupServicesTest, TheFirstStageClearsThePreferencesAndDatesFollowTheProfile) {
  const std::string config = tempDir() + "/config";
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  writeTempFile("config/tracery.ini", "[tracery]\nmeasurement=0\nsettings=tracery-metric\n[international]\nDATE_ORDER=2\n");
  setenv("TRACERY_CONFIG_DIR", config.c_str(), 1);
  const char* user = std::getenv("USER");
  // Kept as a string of its own, since the pointer from getenv may no longer be good once setenv
  // has changed the variable.
  const std::string saved_user = user ? user : "";
  setenv("USER", "drafter", 1);
  // A value other than 0 is set first, so the 0 found after the first stage shows that it was
  // cleared.
  set_preference_value_1(5);
  char program[] = "tracery";
  char* argv[] = {program, nullptr};
  int argc = 1;
  const int result = startup_first_stage(&argc, argv);
  // USER is put back before the first ASSERT, because a failing one leaves the test at once and
  // would skip this. A variable that was not set before is removed and not left empty.
  if (user) setenv("USER", saved_user.c_str(), 1);
  else unsetenv("USER");
  ASSERT_GE(result, 0) << g_out;
  EXPECT_EQ(get_preference_value_1(), 0);
  char* name = nullptr;
  get_preference_name_text(&name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "drafter");
  // The text handed out belongs to the caller, who frees it.
  mem_free(name);
  EXPECT_EQ(date_order(), 2);
  EXPECT_EQ(profile_measurement(), 0);
  EXPECT_STREQ(profile_settings_name(), "tracery-metric");
}

}  // namespace
}  // namespace tracery

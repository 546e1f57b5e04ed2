/*
 * Feeds the console reader, and the configuration menu that reads through it, from a string of
 * keys and checks the shared input buffer, the operating parameters and the captured output. A
 * test queues its keys with type(), calls a reader or run_configuration_menu, then looks at
 * globals such as g_input_buffer or searches the output with said(). Keys that one call leaves
 * unread stay queued for the next, so a single string often answers several questions in turn. The
 * menu tests choose an item by its number, answer what it asks and leave with 0. The storage tests
 * save the record with argument 4 and load it with argument 1, blanking the globals in between.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/console_input.h"
#include "core/drawing_file_check.h"
#include "core/line_reader.h"
#include "core/event_services.h"
#include "core/operating_parameters.h"
#include "core/script_input.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/shell.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The key source and the output sink are free functions, so the state they share with the fixture
// lives at namespace scope and outlasts a single test.
std::string g_keys;
size_t g_key_at = 0;
std::string g_out;
// Returns -1 once the keys run out. The cast keeps bytes such as 0xc3 positive where char is
// signed; without it a 0xff byte would look like the end of input.
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }
void keep_output(const char* text) { g_out += text; }

class ConsoleTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    // Text printed by an earlier test would otherwise satisfy said() in this one.
    g_out.clear();
    set_output_sink(keep_output);
    set_key_source(next_key);
    set_configuration_directory(tempDir().c_str());
  }
  void TearDown() override {
    // The hooks are taken out before the base class tears down, so that later reads and messages
    // no longer go through this file's functions.
    set_key_source(nullptr);
    set_output_sink(nullptr);
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Replaces the queue rather than adding to it: keys left over from an earlier call are dropped.
  static void type(const std::string& keys) {
    g_keys = keys;
    g_key_at = 0;
  }
  // Compares the catalogue text up to its first %, because the printed message has values where
  // the format fields stood. The message therefore needs some text before its first field. The
  // output gathers over the whole test, so a match may come from an earlier call unless g_out was
  // cleared.
  static bool said(int group, int id) {
    std::string text = lookup_message(group, id);
    const size_t cut = text.find('%');
    if (cut != std::string::npos) text.resize(cut);
    return g_out.find(text) != std::string::npos;
  }
};

TEST_F(ConsoleTest, AWordEndsAtABlankAndALineKeepsIt) {
  type("ab cd\n");
  // The blank that ends the word is consumed and left in g_input_terminator, so the second read
  // starts at c and not at an empty word.
  EXPECT_EQ(read_console_line(kConsoleWord, 0), 2);
  EXPECT_STREQ(g_input_buffer, "ab");
  EXPECT_EQ(g_input_terminator, ' ');
  EXPECT_EQ(read_console_line(kConsoleWord, 0), 2);
  EXPECT_STREQ(g_input_buffer, "cd");
  EXPECT_EQ(g_input_terminator, '\n');
  type("ab cd\r\n");
  // The count covers "ab cd" and leaves out the carriage return and line feed that end it.
  EXPECT_EQ(read_console_line(kConsoleLine, 0), 5);
  EXPECT_STREQ(g_input_buffer, "ab cd");
  EXPECT_FALSE(console_cancelled());
}

TEST_F(ConsoleTest, EditingKeys) {
  // A literal is split where a hex escape would swallow the next letter: \x7f directly followed by
  // c would be read as one longer escape.
  const struct {
    const char* keys;
    // Counted in characters; 0 means that the caller sets no maximum.
    int maximum;
    const char* line;
  } cases[] = {
      {"a\xc3\xa9\b" "b\n", 0, "ab"},         // backspace takes the whole two-byte character
      {"\xe2\x82\xac\bx\n", 0, "x"},           // and a three-byte one
      {"\b\bab\x7f" "c\n", 0, "ac"},           // backspace on an empty line does nothing
      {"abc\x15xy\n", 0, "xy"},                // the line-kill key
      {"abcd\n", 3, "abc"},                    // a key past the maximum is refused
      {"\xc3\xa9\xc3\xa9\xc3\xa9z\n", 3, "\xc3\xa9\xc3\xa9\xc3\xa9"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    type(c.keys);
    read_console_line(kConsoleLine, c.maximum);
    EXPECT_STREQ(g_input_buffer, c.line) << c.keys;
  }
  // With 80 bytes in the buffer the next key erases the line.
  type(std::string(80, 'a') + "bc\n");
  // The 81st key, b, clears the 80 letters and is not kept itself, so c is the one character left
  // and the count is 1.
  EXPECT_EQ(read_console_line(kConsoleLine, 0), 1);
  EXPECT_STREQ(g_input_buffer, "c");
  // The counter runs on across reads, so the check is on the difference: the refused d adds one
  // beep.
  const long beeps = g_beep_count;
  type("abcd\n");
  read_console_line(kConsoleLine, 3);
  EXPECT_EQ(g_beep_count, beeps + 1);
}

TEST_F(ConsoleTest, CancelAndTheEndOfInput) {
  type("q");
  // A single key is taken without waiting for a line end. The result is 0 although the buffer
  // holds q, so it is not a length here.
  EXPECT_EQ(read_console_line(kConsoleKey, 0), 0);
  EXPECT_STREQ(g_input_buffer, "q");
  type("ab\x03");
  // Control-C throws away the ab typed before it: the buffer then starts with the code 3, which is
  // also the terminator, and the result is 1.
  EXPECT_EQ(read_console_line(kConsoleWord, 0), 1);
  EXPECT_TRUE(console_cancelled());
  EXPECT_EQ(g_input_buffer[0], 3);
  EXPECT_EQ(g_input_terminator, 3);
  EXPECT_EQ(read_console_answer(), 0);  // the keys have ended: a cancel
  EXPECT_TRUE(console_cancelled());
}

TEST_F(ConsoleTest, AScriptCommentLineIsSkippedAndASemicolonInsideALineKept) {
  const std::string path = writeTempFile("answers.scr", "; a comment\nab;cd\n");
  start_script(stream_open(path.c_str(), "rb"));
  // The comment line gives no empty answer of its own; the first read already returns the five
  // characters of the second line.
  EXPECT_EQ(read_console_line(kConsoleLine, 0), 5);
  EXPECT_STREQ(g_input_buffer, "ab;cd");
  // The script's end hands over to the keyboard.
  type("typed\n");
  EXPECT_EQ(read_console_line(kConsoleLine, 0), 5);
  EXPECT_STREQ(g_input_buffer, "typed");
}

TEST_F(ConsoleTest, TypedNumbers) {
  int i = 0;
  double r = 0;
  // One answer for each read: 42 is taken, 4x is refused as a whole instead of being read as 4,
  // the empty line gives 0 and -3.5 goes to the real reader.
  type("42\n4x\n\n-3.5\n");
  EXPECT_EQ(read_console_integer(&i), 1);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(read_console_integer(&i), 0);
  EXPECT_EQ(read_console_integer(&i), 0);
  EXPECT_EQ(read_console_real(&r), 1);
  EXPECT_DOUBLE_EQ(r, -3.5);
  double x = 0, y = 0;
  // A point needs both numbers, so the lone 3 on the second line is refused.
  type("1.5,2\n3\n");
  EXPECT_EQ(read_console_point(&x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 1.5);
  EXPECT_DOUBLE_EQ(y, 2);
  EXPECT_EQ(read_console_point(&x, &y), 0);
}

// ---- The operating-parameters menu --------------------------------------------------------------

TEST_F(ConsoleTest, TheAutomaticSaveIntervalTakes0And600AndRefuses601) {
  // 7 picks the item, 601 is refused with a message and asked again, 600 is taken, the empty line
  // answers the question for the file, and 0 leaves the menu.
  type("7\n601\n600\n\n0\n");
  EXPECT_EQ(run_configuration_menu(3), 1);
  EXPECT_TRUE(said(58, 24));
  EXPECT_EQ(g_operating_parameters.autosave_minutes, 600);
  // The interval in use for the session follows the one in the record.
  EXPECT_EQ(g_autosave_minutes, 600);
  EXPECT_TRUE(g_operating_parameters_changed);
  // An interval asks for the file; a name without extension gets one.
  type("7\n\nsaved\n0\n");
  run_configuration_menu(3);
  EXPECT_STREQ(g_operating_parameters.autosave_name, "saved.asv");
  // An interval of 0 skips the question for the file, so the second 0 is already the one that
  // leaves the menu.
  type("7\n0\n0\n");
  run_configuration_menu(3);
  EXPECT_EQ(g_operating_parameters.autosave_minutes, 0);
  EXPECT_EQ(g_autosave_minutes, 0);
  // An empty answer keeps the interval.
  g_operating_parameters.autosave_minutes = 15;
  // The first empty line keeps the 15 minutes, the second answers the question for the file, which
  // still comes because the interval is not 0.
  type("7\n\n\n0\n");
  run_configuration_menu(3);
  EXPECT_EQ(g_operating_parameters.autosave_minutes, 15);
}

TEST_F(ConsoleTest, ALoginNameOf31CharactersIsRefused) {
  const std::string thirty(30, 'n');
  // Thirty letters and one more make 31, which is refused; the second answer has exactly 30 and is
  // kept whole.
  type("11\n" + thirty + "n\n" + thirty + "\n0\n");
  run_configuration_menu(3);
  EXPECT_TRUE(said(58, 41));
  EXPECT_EQ(std::string(g_operating_parameters.login_name), thirty);
  EXPECT_EQ(g_config_changed, 1);
  // Cleared so that the second run has to raise it again by itself.
  g_config_changed = 0;
  // The name with a leading blank is refused with a message of its own and asked again; a lone dot
  // then empties the name.
  type("11\n leading\n.\n0\n");
  run_configuration_menu(3);
  EXPECT_TRUE(said(58, 42));
  EXPECT_STREQ(g_operating_parameters.login_name, "");
  EXPECT_EQ(g_config_changed, 1);
}

TEST_F(ConsoleTest, AHomeDirectoryAnswerExpandsWithHome) {
  const char* saved = std::getenv("HOME");
  // Copied before setenv is called, because the pointer from getenv may no longer be valid after
  // the environment changes.
  const std::string keep = saved ? saved : "";
  setenv("HOME", tempDir().c_str(), 1);
  type("2\n~/x\n0\n");
  run_configuration_menu(3);
  EXPECT_EQ(std::string(g_operating_parameters.prototype), tempDir() + "/x");
  char name[64] = "~/y";
  unsetenv("HOME");
  // Without HOME the ~/ is dropped and the rest stays, so the name becomes a relative one.
  expand_home_directory(name, sizeof name);
  EXPECT_STREQ(name, "y");
  if (saved) setenv("HOME", keep.c_str(), 1);
}

TEST_F(ConsoleTest, ACancelOrAnEmptyAnswerLeavesTheMenu) {
  g_operating_parameters.autosave_minutes = 5;
  // The cancel comes at the interval's question, after the item was chosen: the menu returns 0,
  // and neither the value nor the changed flag moves.
  type("7\n\x03");
  EXPECT_EQ(run_configuration_menu(3), 0);
  EXPECT_EQ(g_operating_parameters.autosave_minutes, 5);
  EXPECT_FALSE(g_operating_parameters_changed);
  type("\n");
  EXPECT_EQ(run_configuration_menu(3), 0);
  // A word is no item: said so and asked again.
  type("seven\n9\ny\n0\n");
  EXPECT_EQ(run_configuration_menu(3), 1);
  EXPECT_TRUE(said(60, 1));
  EXPECT_TRUE(g_operating_parameters.config_bits & kConfigBit08);
}

TEST_F(ConsoleTest, TheRecordIsStoredAndLoadedAgain) {
  // A reference to the global record, so the assignments below change what the menu stores, and
  // blanking p blanks the global.
  OperatingParameters& p = g_operating_parameters;
  p.autosave_minutes = 600;
  std::strcpy(p.login_name, "drafter");
  std::strcpy(p.temp_directory, "/tmp/");
  p.config_bits = kConfigBit10;
  p.beep = 0;
  run_configuration_menu(4);
  // Flushed before the reset so that the values reach the directory. After the reset the directory
  // has to be set again, and the values checked at the end can come only from what was written
  // there.
  flush_configuration();
  reset_config_store_state();
  set_configuration_directory(tempDir().c_str());
  p = OperatingParameters{};
  g_autosave_minutes = 0;
  run_configuration_menu(1);
  EXPECT_EQ(p.autosave_minutes, 600);
  EXPECT_EQ(g_autosave_minutes, 600);
  EXPECT_STREQ(p.login_name, "drafter");
  EXPECT_STREQ(p.temp_directory, "/tmp/");
  EXPECT_EQ(p.config_bits, kConfigBit10);
  EXPECT_EQ(p.beep, 0);
}

// The stored locking setting is in effect once the record loads; TRACERY_FILE_LOCKING, when set,
// overrides it for the session either way.
TEST_F(ConsoleTest, TheStoredLockingSettingIsPutIntoEffectUnlessTheEnvironmentSetsIt) {
  const char* held = std::getenv("TRACERY_FILE_LOCKING");
  const std::string keep = held ? held : "";
  // The pairs that disagree, {0, "1"} and {1, "0"}, show which source wins; with the variable
  // unset the stored value has to come through unchanged.
  struct Case {
    int16_t stored;
    const char* environment;  // null: not set
    int expected;
  } const cases[] = {
      {0, nullptr, 0}, {1, nullptr, 1}, {0, "1", 1}, {1, "0", 0}, {0, "0", 0}, {1, "yes", 1},
  };
  for (const Case& c : cases) {
    if (c.environment) setenv("TRACERY_FILE_LOCKING", c.environment, 1);
    else unsetenv("TRACERY_FILE_LOCKING");
    g_operating_parameters = OperatingParameters{};
    g_operating_parameters.locking = c.stored;
    run_configuration_menu(4);
    g_operating_parameters = OperatingParameters{};
    g_file_locking = c.expected ? 0 : 1;  // the opposite, so only the load can make it right
    run_configuration_menu(1);
    // The environment changes the setting in use but not the record, which still holds the stored
    // value.
    EXPECT_EQ(g_operating_parameters.locking, c.stored);
    EXPECT_EQ(g_file_locking, c.expected) << "stored " << c.stored << " environment "
                                          << (c.environment ? c.environment : "(unset)");
    EXPECT_EQ(file_locking_enabled(), c.expected);
  }
  // A store never written gives the default: on.
  unsetenv("TRACERY_FILE_LOCKING");
  // The store is reset and pointed at an empty directory, since the records written by the loop
  // would otherwise be found again.
  reset_config_store_state();
  const std::string fresh = tempDir() + "/fresh";
  std::filesystem::create_directory(fresh);
  set_configuration_directory(fresh.c_str());
  g_file_locking = 0;
  run_configuration_menu(1);
  EXPECT_EQ(g_file_locking, 1);
  if (held) setenv("TRACERY_FILE_LOCKING", keep.c_str(), 1);
}

TEST_F(ConsoleTest, ADamagedRecordGivesTerminatedTextsAndValuesInRange) {
  unsigned char record[kOperatingRecordSize];
  // No byte of the text fields is a terminator, so the decoder has to put one in: each name
  // checked fills its field up to the last byte. 0x7878 is 30840, far above the limit of 600
  // minutes.
  std::memset(record, 'x', sizeof record);
  record[kOperatingRecordSize - 1] = 1;
  OperatingParameters p;
  decode_operating_parameters(record, sizeof record, &p);
  EXPECT_EQ(std::strlen(p.login_name), kLoginNameSize - 1);
  EXPECT_EQ(std::strlen(p.prototype), kPrototypeFieldSize - 1);
  EXPECT_EQ(p.autosave_minutes, 0);  // 0x7878 is out of range
  EXPECT_EQ(p.installed_item, -1);
  // A record never written gives the defaults.
  std::memset(record, 0, sizeof record);
  // An all-zero record gives 1 for beep and locking, whereas a beep of 0 that was really stored
  // comes back as 0. The decoder has to tell these two apart.
  decode_operating_parameters(record, sizeof record, &p);
  EXPECT_EQ(p.beep, 1);
  EXPECT_EQ(p.locking, 1);
}

const char* const kItems[] = {"first", "second", "third"};
// Fills at most limit entries but returns the full count of 3. The names point to static strings,
// so they stay valid after the return.
int three_items(const char** names, int limit) {
  for (int k = 0; k < 3 && k < limit; ++k) names[k] = kItems[k];
  return 3;
}

TEST_F(ConsoleTest, AnInstalledItemIsChosenByNumber) {
  EXPECT_EQ(choose_installed_item(), 0);
  EXPECT_EQ(g_operating_parameters.installed_item, -1);
  set_installed_item_lister(three_items);
  // 4 is past the three items and is not accepted. Items are numbered from 1 for the user and kept
  // from 0, so the answer 2 is stored as 1.
  type("?\n4\n2\n");
  EXPECT_EQ(choose_installed_item(), 0);
  EXPECT_EQ(g_operating_parameters.installed_item, 1);
  EXPECT_TRUE(said(60, 1));
  // Cleared so that "second" has to come from the menu call below and not from the choice above.
  g_out.clear();
  run_configuration_menu(2);
  EXPECT_NE(g_out.find("second"), std::string::npos) << g_out;
}

TEST_F(ConsoleTest, TheTemporaryDirectoryMustTakeAProbeFile) {
  EXPECT_EQ(validate_temp_directory(tempDir().c_str()), 1);
  EXPECT_EQ(validate_temp_directory((tempDir() + "/missing").c_str()), 0);
  type("5\n" + tempDir() + "\n0\n");
  run_configuration_menu(3);
  EXPECT_EQ(std::string(g_operating_parameters.temp_directory), tempDir() + "/");
  // A refused directory leaves the field empty; the directory accepted before is not kept.
  type("5\n" + tempDir() + "/missing\n0\n");
  run_configuration_menu(3);
  EXPECT_STREQ(g_operating_parameters.temp_directory, "");
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The configuration dialogue reads its own answers through the line reader and then runs the
// menu on the same keys: nothing is lost between the two readers.
TEST_F(ConsoleTest, TheMenuGoesOnFromTheKeysTheLineReaderLeft) {
  // As the program reads answers: through the line reader.
  AnswerSource previous = set_answer_source(read_input_line);
  // The line reader takes the first 7, the menu takes the second as its item, then 600, the empty
  // line and 0, and "next" is left for the last read.
  type("7\n7\n600\n\n0\nnext\n");
  ASSERT_EQ(read_answer_result(kAnswerWord), 0);
  EXPECT_STREQ(g_input_buffer, "7");
  EXPECT_EQ(run_configuration_menu(3), 1);
  EXPECT_EQ(g_operating_parameters.autosave_minutes, 600);
  ASSERT_EQ(read_answer_result(kAnswerWord), 0);
  EXPECT_STREQ(g_input_buffer, "next");
  set_answer_source(previous);
}

}  // namespace
}  // namespace tracery

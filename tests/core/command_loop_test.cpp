/*
 * Drives the command loop from a queue of lines with stub command handlers, and checks which
 * commands ran, what was printed and what the loop returned. The run helper fills g_lines and
 * calls run_command_loop; the stubs record themselves in g_ran, output collects in g_out, and time
 * is read from g_now. The fixture begins an unnamed drawing session before each test and resets
 * the global state afterwards. An exhausted queue is the end of input, which ends the loop with
 * -1. Tests that run several cases reset the script input state and set the line source again for
 * each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "model/objects/current_database.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/day_time.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/answer_lines.h"
#include "foundation/input_services.h"
#include "core/file_command.h"
#include "core/script_input.h"
#include "drawing/header_globals.h"
#include "core/startup.h"
#include "display/display_driver.h"
#include "core/drawing_file_commands.h"
#include "files/drawing_files.h"
#include "foundation/messages.h"
#include "model/objects/object_module.h"
#include "support/tracery_test.h"
#include "core/event_queue.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/menu_file.h"
#include "core/typed_input.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

std::deque<std::string> g_lines;
std::string g_out;
std::vector<std::string> g_ran;  // "NUMBER nesting names" per handler call
// What noting_handler hands back to the dispatcher. With the -1 that SetUp gives it the loop goes
// on to the next word; tests of other results set it before the run.
int g_result_to_return = -1;
// Moves only when a test adds to its ms, so the automatic save interval can be checked to the
// millisecond.
DayTime g_now = {100, 0};

// Returning -1 is the end of input: a command prompt that meets it ends the loop, and a question
// asked by a command is cancelled by it.
int queued_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.pop_front();
  return 0;
}
void keep_output(const char* text) { g_out += text; }
DayTime test_clock() { return g_now; }

// Builds one entry such as "6 3 MOVE'GRID": command 6 at nesting 3, with the names of the running
// commands joined by the transparent prefix.
void note_run(int number) {
  char names[100];
  active_command_names(names, sizeof names);
  g_ran.push_back(std::to_string(number) + " " + std::to_string(g_command_nesting) + " " + names);
}

// A command that notes itself and returns the result asked for.
int noting_handler(int number, const char*) {
  note_run(number);
  return g_result_to_return;
}

// A command that notes itself, then asks one question and notes the answer.
int asking_handler(int number, const char*) {
  note_run(number);
  show_prompt("Point: ");
  // A cancelled question adds no "got" entry, so a command that met the end of input is seen by
  // its run entry alone.
  if (read_answer_result(kAnswerText) != kInputCancelled) g_ran.push_back(std::to_string(number) + " got " + g_input_buffer);
  return kCommandDone;
}

class CommandLoopTest : public TraceryTest {
 protected:
  // The session is begun last, when the messages, the object module, the input sources, the clock
  // and the temporary directory are in place. The automatic save tests look for their files in
  // that directory.
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    loadMessages();
    module_start();
    reset_header_globals_state();  // tiled mode on
    g_lines.clear();
    g_out.clear();
    g_ran.clear();
    g_result_to_return = -1;
    g_now = {100, 0};
    set_output_sink(keep_output);
    set_terminal_line_source(queued_line);
    set_answer_source(read_input_line);
    set_day_time_source(test_clock);
    copy_text_bounded(g_session_reason, kSessionReasonStartup, 7);
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  }
  // The drawing is closed while the object module is still started; the resets of the global state
  // come after both have ended.
  void TearDown() override {
    close_drawing(1);
    module_end();
    set_output_sink(nullptr);
    reset_command_loop_state();
    reset_command_table_state();
    reset_script_input_state();
    reset_input_services_state();
    reset_event_services_state();
    reset_drawing_session_state();
    reset_startup_state();
    reset_day_time_state();
    reset_display_driver_state();
    reset_header_globals_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Runs the loop over the lines (interactive input unless script is set).
  int run(std::vector<std::string> lines, bool script = false) {
    // Replaces whatever an earlier run left unread, so that each run sees only its own lines.
    g_lines.assign(lines.begin(), lines.end());
    g_stdin_is_script = script ? 1 : 0;
    return run_command_loop(0);
  }
  static bool printed(const std::string& piece) { return g_out.find(piece) != std::string::npos; }
};

TEST_F(CommandLoopTest, WordsResolveToTheirCommandsOrAreRefused) {
  // These are command numbers, not positions in the cases: 11 is ZOOM, 33 is DIM and 87 is U.
  for (int n : {11, 33, 86, 87}) set_command_handler(n, noting_handler);
  struct Case {
    const char* word;
    bool script;
    const char* ran;      // the number that ran, "" none
    const char* message;  // a piece of the output, "" none
  } cases[] = {
      {"ZOOM", false, "11", ""},
      {"zoom", false, "11", ""},          // words are upper-cased
      {"ZO", false, "11", ""},            // a unique abbreviation typed at the keyboard
      {"ZO", true, "", "Unknown command \"ZO\""},  // never in a script
      {"U", false, "87", ""},             // exact beats the names that begin with it
      {"DIM", false, "33", ""},
      {"UN", false, "", "\"UN\" begins the names of several commands:\n  UNERASE  UNITS  UNDO"},
      {"UN", true, "", "Unknown command \"UN\""},  // no abbreviation at all in a script
      {"UNDOX", false, "", "Unknown command \"UNDOX\""},
      {"_ZOOM", false, "11", ""},         // the untranslated name
      {"_PROMPT", false, "", "Unknown command \"_PROMPT\""},  // a reserved word keeps its '_'
      {".ZOOM", false, "11", ""},
      {"'ZOOM", false, "11", ""},         // transparent prefix on a transparent command
      {"'MOVE", false, "", "cannot be used inside another command"},
      {"NOSUCH", false, "", "Unknown command \"NOSUCH\""},
  };
  for (const Case& c : cases) {
    // The line source is set after the reset, so the queue is what the loop reads whatever the
    // reset did to the source.
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    g_out.clear();
    g_ran.clear();
    EXPECT_EQ(run({c.word}, c.script), -1) << c.word;  // the end of input quits the unmodified drawing
    // An entry such as "11 1 ZOOM" is cut at its first blank, which leaves the command number
    // "11".
    std::string ran = g_ran.empty() ? "" : g_ran[0].substr(0, g_ran[0].find(' '));
    EXPECT_EQ(ran, c.ran) << c.word;
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << c.word << ": " << g_out;
    }
  }
  // An unknown word in a script stops it: its remaining lines are not run.
  reset_script_input_state();
  set_terminal_line_source(queued_line);
  g_ran.clear();
  run({"NOSUCH", "ZOOM"}, true);
  EXPECT_TRUE(g_ran.empty());
  // ZOOM not running could also mean that its line was lost; this flag shows that the error
  // stopped the script.
  EXPECT_EQ(g_script_stopped_by_error, 1);
}

std::string g_options;
// Appends each option as a letter, so the collected string fixes the order of the calls as well as
// their number.
void note_option(int option) { g_options += static_cast<char>(option); }

TEST_F(CommandLoopTest, PropertyMarkersDecideWhereACommandMayRunAndItsSelectionHousekeeping) {
  // 13 is MOVE, 11 is ZOOM and 116 is DRAWINGAIDS, whose handler must not be reached.
  for (int n : {13, 11, 116}) set_command_handler(n, noting_handler);
  set_selection_option_handler(note_option);
  struct Case {
    const char* word;
    bool runs;
    const char* options;  // the selection options around it
    const char* message;
  } cases[] = {
      {"MOVE", true, "DwZ", ""},       // selects objects
      {"ZOOM", true, "P", ""},         // any other command
      {"DRAWINGAIDS", false, "", "needs dialogs"},
      {"QUIT", false, "", ""},         // no housekeeping (and the built-in quit notes nothing)
  };
  for (const Case& c : cases) {
    g_ran.clear();
    g_options.clear();
    g_out.clear();
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    g_result_to_return = kCommandDone;
    run({c.word});
    EXPECT_EQ(!g_ran.empty(), c.runs) << c.word;
    // 'H' opens the next cycle after a command that did housekeeping.
    std::string expected = c.options;
    // MOVE therefore gives "DwZH": three options around the command and the one that opens the
    // next cycle. An expected empty string stays empty, since no housekeeping was done that a next
    // cycle would follow.
    if (!expected.empty()) expected += "H";
    EXPECT_EQ(g_options, expected) << c.word;
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << c.word << ": " << g_out;
    }
  }
  // A null name gives the properties of a command without markers, the base for the comparisons
  // below.
  uint16_t defaults = command_properties(nullptr);
  EXPECT_EQ(defaults, kPropSheetSpace | kPropTiled | kPropLockedView);
  const char* name = "xdsLABEL";
  // The lower-case letters before the name are its markers. The call adds their three properties
  // to the defaults and moves the pointer past them, to "LABEL".
  EXPECT_EQ(command_properties(&name), defaults | kPropTransparent | kPropDialog | kPropSelects);
  EXPECT_STREQ(name, "LABEL");
  const char* not_in_sheet = "pPLAN";
  // A marker can also take a default away: 'p' removes kPropSheetSpace and leaves the other two.
  EXPECT_EQ(command_properties(&not_in_sheet), kPropTiled | kPropLockedView);
}

TEST_F(CommandLoopTest, ViewCommandsAreRefusedInsideAnotherCommandInSheetSpace) {
  set_command_handler(13, asking_handler);
  set_command_handler(11, noting_handler);
  g_tiled_mode = 0;  // sheet space
  // MOVE asks its question, 'ZOOM is refused there, and "5" still answers MOVE. The last ZOOM
  // comes at the command prompt, where sheet space does not forbid it.
  run({"MOVE", "'ZOOM", "5", "ZOOM"});
  std::vector<std::string> expected = {"13 1 MOVE", "13 got 5", "11 1 ZOOM"};  // at the prompt it runs
  EXPECT_EQ(g_ran, expected);
  EXPECT_TRUE(printed("cannot be used inside another command in sheet space")) << g_out;
  g_tiled_mode = 1;
}

TEST_F(CommandLoopTest, DisabledCommandRunsOnlyWithTheBuiltInPrefixUntilEnabledAgain) {
  set_command_handler(11, noting_handler);
  // UNDEFINE and REDEFINE each take the following line as the name. So the third line is the first
  // ZOOM run as a command, which is unknown; ".ZOOM" runs, and so does the ZOOM after REDEFINE has
  // taken its name.
  run({"UNDEFINE", "ZOOM", "ZOOM", ".ZOOM", "REDEFINE", "ZOOM", "ZOOM", "UNDEFINE", "NOSUCH"});
  ASSERT_EQ(g_ran.size(), 2u);  // ".ZOOM" and the ZOOM after REDEFINE
  EXPECT_TRUE(printed("Unknown command \"ZOOM\""));
  EXPECT_TRUE(printed("There is no built-in command named NOSUCH"));
}

int g_created = 0;
// Drawing commands such as LINE reach the entity creator with an entity type instead of a numbered
// handler, so they are recorded as "create 1" without number, nesting or names.
int noting_creator(int type) {
  g_ran.push_back("create " + std::to_string(type));
  ++g_created;
  return kCommandDone;
}

TEST_F(CommandLoopTest, UndefineTakesACommandAwayAndRedefineGivesItBack) {
  set_entity_creator(noting_creator);
  set_command_handler(11, noting_handler);
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> ran;
    const char* message;  // "" none
  } cases[] = {
      {{"UNDEFINE", "LINE", "LINE"}, {}, "Unknown command \"LINE\""},
      {{"UNDEFINE", "LINE", ".LINE"}, {"create 1"}, ""},  // the built-in prefix still reaches it
      {{"UNDEFINE", "LINE", "REDEFINE", "LINE", "LINE"}, {"create 1"}, ""},
      {{"UNDEFINE", "_LINE", "LINE"}, {}, "Unknown command \"LINE\""},  // named by its untranslated word
      {{"REDEFINE", "REDEFINE", "REDEFINE", "ZOOM", "ZOOM"}, {"11 1 ZOOM"}, ""},  // harmless
      {{"UNDEFINE", "UNDEFINE", "UNDEFINE"}, {}, "Unknown command \"UNDEFINE\""},
      {{"UNDEFINE", "UNDEFINE", ".UNDEFINE", "ZOOM", "ZOOM"}, {}, ""},
      {{"UNDEFINE", "ADDON"}, {}, "There is no built-in command named ADDON"},
  };
  for (const Case& c : cases) {
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // A disabled command stays disabled after the run that disabled it, so the bits are cleared or
    // one case would decide the next.
    std::memset(g_disabled_commands, 0, sizeof g_disabled_commands);
    g_ran.clear();
    g_out.clear();
    run(c.lines);
    // In the case with ".UNDEFINE" the prefix still reaches the disabled command, which then takes
    // ZOOM as its name. The last ZOOM is therefore unknown and nothing is recorded.
    EXPECT_EQ(g_ran, c.ran) << c.lines[0] << " " << c.lines[1];
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << g_out;
    }
  }
}

// Ends a run whose output keeps growing without input being read.
struct RunawayLoop {};
// The exception is thrown inside the output sink and unwinds through run_command_loop to the test.
// Without it a repetition that never reads input would hang the test instead of failing it.
void limited_output(const char* text) {
  g_out += text;
  if (g_out.size() > 20000) throw RunawayLoop{};
}

TEST_F(CommandLoopTest, RepeatingACommandThatBecameUnknownStopsAndReadsTheNextWord) {
  set_command_handler(11, noting_handler);
  set_output_sink(limited_output);
  // MULTIPLE repeats UNDEFINE, which takes itself away: the repetition meets an unknown word.
  try {
    // MULTIPLE takes the first UNDEFINE as the command to repeat, and the second one answers its
    // question for a name. ZOOM is then left as the next word to read.
    run({"MULTIPLE", "UNDEFINE", "UNDEFINE", "ZOOM"});
  } catch (const RunawayLoop&) {
    ADD_FAILURE() << "the repetition ran on without reading input";
  }
  EXPECT_TRUE(printed("Unknown command \"UNDEFINE\""));
  EXPECT_EQ(g_ran, std::vector<std::string>{"11 1 ZOOM"});
  // Repeat mode has to end with the unknown word, or ZOOM would be repeated in its place.
  EXPECT_EQ(g_repeat_mode, 0);
}

TEST_F(CommandLoopTest, AnEmptyWordAndRepeatModeEchoTheCommandTheirOwnWay) {
  set_command_handler(11, noting_handler);
  run({"ZOOM", ""});
  EXPECT_TRUE(printed("Command: ZOOM\n")) << g_out;  // the word typed is not echoed here
  EXPECT_FALSE(printed("Repeating")) << g_out;
  g_out.clear();
  reset_script_input_state();
  set_terminal_line_source(queued_line);
  set_command_handler(6, asking_handler);
  // "1" answers the first GRID; the repetition asks again and is cancelled by the end of input,
  // which ends it.
  run({"MULTIPLE", "GRID", "1"});
  EXPECT_TRUE(printed("Repeating GRID.")) << g_out;
}

TEST_F(CommandLoopTest, TheAddOnSlotsNameIsNoCommandAndAFoundAddOnRuns) {
  static int runs = 0;
  // The counter is static because the runner is a lambda without captures. It is set to zero here
  // so that running the test again in the same process starts afresh.
  runs = 0;
  set_addon_command_runner([](intptr_t handle, uint32_t) {
    EXPECT_EQ(handle, 42);
    ++runs;
    return 0;
  });
  // Returning 0 means that no add-on has this name, so NOSUCH stays unknown. Returning 1 hands the
  // handle on to the runner, which checks that it got the same one.
  set_addon_command_finder([](const char* name, int, intptr_t* handle, uint32_t* flags) {
    if (std::strcmp(name, "ZAPALL") != 0) return 0;
    *handle = 42;
    *flags = 0;
    return 1;
  });
  // ADDON itself must reach neither function; the two ZAPALL words give the two runs, and the
  // unknown NOSUCH between them does not stop the loop.
  run({"ADDON", "ZAPALL", "NOSUCH", "ZAPALL"});
  EXPECT_TRUE(printed("Unknown command \"ADDON\"")) << g_out;
  EXPECT_EQ(runs, 2);
}

// The messages are compared with all their names, so the order of the candidates counts too; it is
// not alphabetical.
TEST_F(CommandLoopTest, AnAmbiguousAbbreviationNamesTheCommandsItBegins) {
  set_entity_creator(noting_creator);
  struct Case {
    std::vector<std::string> lines;
    bool script;
    const char* message;
    std::vector<std::string> ran;
  } cases[] = {
      {{"L"}, false, "\"L\" begins the names of several commands:\n  LINE  LOAD  LIST  LAYER  LIMITS", {}},
      {{"C"}, false, "\"C\" begins the names of several commands:\n  CIRCLE  CHANGE  COPY", {}},
      {{"_C"}, false, "\"C\" begins the names of several commands:\n  CIRCLE  CHANGE  COPY", {}},
      {{"L"}, true, "Unknown command \"L\"", {}},  // a script never abbreviates
      {{"CIR"}, false, "", {"create 3"}},           // a unique beginning runs its command
      // A disabled command is no candidate: RED then means REDEFINE alone.
      {{"UNDEFINE", "REDRAW", "UNDEFINE", "REDO", "RED", "REDRAW"}, false, "", {}},
  };
  for (const Case& c : cases) {
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // Clears what the UNDEFINE lines of a case switch off, since a disabled command is left out of
    // the candidates.
    std::memset(g_disabled_commands, 0, sizeof g_disabled_commands);
    g_ran.clear();
    g_out.clear();
    run(c.lines, c.script);
    EXPECT_EQ(g_ran, c.ran) << c.lines.back();
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << g_out;
    }
    if (!c.script) {
      // The comparison gives 1 for a leading '_' and 0 otherwise, so "_C" is looked for as "C" and
      // "L" as it stands. An ambiguous word must not be called unknown as well.
      EXPECT_FALSE(printed("Unknown command \"" + c.lines[0].substr(c.lines[0][0] == '_') + "\"")) << g_out;
    }
  }
  // After the last case REDRAW was enabled again by the abbreviation RED (REDEFINE).
  EXPECT_EQ(command_disabled_bit(find_command_name("REDRAW", g_command_names, 0), 0), 0);
}

TEST_F(CommandLoopTest, EmptyWordRepeatsTheLastCommand) {
  set_command_handler(11, noting_handler);
  // The empty line and "=" both stand for the last command, so one typed name gives three runs.
  run({"ZOOM", "", "="});
  EXPECT_EQ(g_ran.size(), 3u);
}

TEST_F(CommandLoopTest, RepeatModeRepeatsTheCommandUntilItTakesNoMoreInput) {
  set_command_handler(6, asking_handler);
  set_command_handler(11, noting_handler);
  run({"MULTIPLE", "GRID", "1", "2"});
  // Each line answers one GRID. The fifth entry is the run whose question met the end of input: it
  // has no answer after it, and it ends repeat mode.
  std::vector<std::string> expected = {"6 1 GRID", "6 got 1", "6 1 GRID", "6 got 2", "6 1 GRID"};
  EXPECT_EQ(g_ran, expected);
  EXPECT_EQ(g_repeat_mode, 0);
  // A repeated command that reads nothing runs once; the next word is read as usual.
  g_ran.clear();
  g_out.clear();
  reset_script_input_state();
  set_terminal_line_source(queued_line);
  run({"MULTIPLE", "LINE", "ZOOM"});
  // The first and the last place of the message are the same, so it was not printed twice. LINE
  // says this because the test installs no entity creator.
  EXPECT_EQ(g_out.find("LINE is not available"), g_out.rfind("LINE is not available"));
  ASSERT_EQ(g_ran.size(), 1u);
  EXPECT_EQ(g_ran[0], "11 1 ZOOM");
}

int g_host_answer = 2;
int host_answer() { return g_host_answer; }

TEST_F(CommandLoopTest, NewDrawingWhoseSaveFailsStaysWithTheOldDrawing) {
  // The change makes NEW ask whether to save before it asks for the new name.
  mark_drawing_modified(1);
  // Y: save first; the name is in a directory that does not exist, so the save fails.
  g_lines.assign({"NEW", "Y", "/no/such/dir/plan"});
  EXPECT_EQ(run_command_loop(1), -1);
  EXPECT_TRUE(printed("cannot name a drawing file")) << g_out;
  // The new name is asked for only after the save has succeeded, so a failed save must leave this
  // question unprinted.
  EXPECT_FALSE(printed("Name of the new drawing")) << g_out;
  // The old drawing stayed until the end of input, which wrote its automatic save.
  EXPECT_TRUE(printed("they were written to")) << g_out;
}

TEST_F(CommandLoopTest, OpenReadOnlySetsItsFlagBeforeTheHostIsAsked) {
  g_host_answer = 0;  // the host ends the drawing itself
  set_host_end_query(host_answer);
  std::string path = tempPath("shared");
  // SAVE makes the file that READONLY then opens, each taking the following line as its name. The
  // loop returns the kind of session begun instead of -1.
  ASSERT_EQ(run({"SAVE", path, "READONLY", path}), kSessionReadOnly) << g_out;
  EXPECT_TRUE(printed("read-only")) << g_out;
  EXPECT_EQ(g_drawing_read_only, 1);
  EXPECT_EQ(g_open_read_only, 0);  // used by the session it opened
}

TEST_F(CommandLoopTest, TransparentCommandRunsAtAnotherCommandsPromptAndTheQuestionComesBack) {
  set_command_handler(13, asking_handler);  // MOVE
  set_command_handler(6, asking_handler);   // GRID, transparent
  // 'GRID is typed at the question of MOVE and runs there. "5" answers GRID, the question of MOVE
  // comes back, and "7" answers it.
  run({"MOVE", "'GRID", "5", "7"});
  // The nesting is 1 for a command at the prompt and 2 more for each transparent one inside it,
  // hence 3 for GRID.
  std::vector<std::string> expected = {"13 1 MOVE", "6 3 MOVE'GRID", "6 got 5", "13 got 7"};
  EXPECT_EQ(g_ran, expected);
  EXPECT_TRUE(printed("Resuming MOVE."));
  EXPECT_FALSE(printed("input was not used"));
  // Both counts have to return to zero, or the next command would seem to run inside another.
  EXPECT_EQ(g_active_command_count, 0);
  EXPECT_EQ(g_command_nesting, 0);
}

TEST_F(CommandLoopTest, FourNestedCommandsAreTheMostAndAFifthIsRefused) {
  for (int n : {13, 6, 35, 4, 112}) set_command_handler(n, asking_handler);
  // After four commands are running, 'AXIS is refused as the fifth and the second 'ORTHO as
  // already running. Neither uses up an answer, so "a" to "d" go to the four questions from the
  // innermost outwards.
  run({"MOVE", "'GRID", "'SNAP", "'ORTHO", "'AXIS", "'ORTHO", "a", "b", "c", "d"});
  // With 2 added for each transparent command the nesting reads 1, 3, 5 and 7.
  std::vector<std::string> expected = {"13 1 MOVE",           "6 3 MOVE'GRID",  "35 5 MOVE'GRID'SNAP",
                                       "4 7 MOVE'GRID'SNAP'ORTHO", "4 got a", "35 got b", "6 got c", "13 got d"};
  EXPECT_EQ(g_ran, expected);
  EXPECT_TRUE(printed("AXIS cannot be started: four commands are already running"));
  EXPECT_TRUE(printed("ORTHO is already running"));
}

TEST_F(CommandLoopTest, PushBeyondFourLevelsOrWithALongNameIsRefused) {
  for (int i = 0; i < kMaxActiveCommands; ++i) EXPECT_EQ(push_active_command(0, "LINE"), 0);
  EXPECT_EQ(push_active_command('\'', "ZOOM"), -1);
  EXPECT_EQ(g_active_command_count, kMaxActiveCommands);
  // The levels are emptied first, so that the next refusal can come only from the length of the
  // name.
  for (int i = 0; i < kMaxActiveCommands; ++i) pop_active_command();
  EXPECT_EQ(push_active_command(0, "ANAMEOFTWENTYLETTERS"), -1);
  EXPECT_EQ(g_active_command_count, 0);
  // Each refused push reports one assertion: one for the fifth level and one for the name of
  // twenty letters.
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(CommandLoopTest, DispatcherResultsActOnTheLoop) {
  set_command_handler(11, noting_handler);
  // A queued second ZOOM tells whether the loop read on: kCommandDone runs both, while
  // kCommandEndProgram and kCommandDrawingReplaced leave it unread.
  struct Case {
    int result;
    std::vector<std::string> lines;
    int loop_result;
    size_t commands_run;
    const char* message;
  } cases[] = {
      {kCommandDone, {"ZOOM", "ZOOM"}, -1, 2, ""},
      {kCommandEndProgram, {"ZOOM", "ZOOM"}, -1, 1, ""},
      {kCommandNewDrawing, {"ZOOM", "fresh"}, kSessionNew, 1, ""},
      {kCommandNewDrawing, {"ZOOM", ""}, -1, 1, ""},  // name prompt cancelled: the old drawing goes on
      {kCommandRestartLoop, {"ZOOM"}, -1, 1, ""},
      {kCommandDrawingReplaced, {"ZOOM", "ZOOM"}, 1, 1, ""},
      {kCommandTakeNextInput, {"ZOOM"}, -1, 1, ""},
      {7, {"ZOOM"}, -1, 1, "unexpected result 7"},
  };
  for (const Case& c : cases) {
    g_result_to_return = c.result;
    g_ran.clear();
    g_out.clear();
    std::vector<std::string> lines = c.lines;
    // "fresh" stands for a file name in the temporary directory of the test, which the table
    // cannot know.
    for (std::string& line : lines)
      if (line == "fresh") line = tempPath("fresh");
    EXPECT_EQ(run(lines), c.loop_result) << c.result;
    EXPECT_EQ(g_ran.size(), c.commands_run) << c.result;
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << g_out;
    }
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // A case that ended its session leaves no current drawing, and the next one needs one to run
    // its command in.
    if (!g_current_database) {
      ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    }
  }
}

int g_after_commands = 0;
void count_after_command() { ++g_after_commands; }

TEST_F(CommandLoopTest, TheAfterCommandHookFollowsEveryFinishedCommandOnly) {
  set_command_handler(11, noting_handler);
  set_after_command_hook(count_after_command);
  g_after_commands = 0;
  g_result_to_return = kCommandDone;
  // The hook runs after each ZOOM and not after the unknown word between them, so two handler runs
  // give a count of 2.
  EXPECT_EQ(run({"ZOOM", "NOSUCHWORD", "ZOOM"}), -1);
  EXPECT_EQ(g_ran.size(), 2u);
  EXPECT_EQ(g_after_commands, 2) << "an unknown word runs no command";
  // A direct call counts as well and takes the count to 3, the number against which the rest of
  // the test is checked.
  run_after_command_hook();
  EXPECT_EQ(g_after_commands, 3);
  // A command that ends the program ends the loop before the hook.
  g_result_to_return = kCommandEndProgram;
  reset_script_input_state();
  set_terminal_line_source(queued_line);
  EXPECT_EQ(run({"ZOOM"}), -1);
  EXPECT_EQ(g_after_commands, 3);
  // With no hook installed the call does nothing, and the count stays at 3.
  set_after_command_hook(nullptr);
  run_after_command_hook();
  EXPECT_EQ(g_after_commands, 3);
}

TEST_F(CommandLoopTest, DrawingBuiltByAnImportStaysTheDrawingOfTheNextSession) {
  set_command_handler(70, noting_handler);
  g_result_to_return = kCommandDrawingReplaced;
  // The stub builds nothing and only reports the drawing as replaced. The same pointer after the
  // run therefore shows that the loop returned without closing or exchanging the current database.
  DatabaseFacade* imported = g_current_database;
  EXPECT_EQ(run({"IMPORT"}), 1);
  EXPECT_EQ(g_current_database, imported);
  EXPECT_EQ(g_drawing_name, nullptr);
}

TEST_F(CommandLoopTest, NextInputAfterResultFiveIsReadWithoutANewPrompt) {
  set_command_handler(11, noting_handler);
  g_result_to_return = kCommandTakeNextInput;
  // The first ZOOM is read at the prompt and its result takes the second one directly. The result
  // of the second takes the end of input in the same way.
  run({"ZOOM", "ZOOM"});
  size_t prompts = 0;
  for (size_t at = g_out.find("Command: "); at != std::string::npos; at = g_out.find("Command: ", at + 1)) ++prompts;
  EXPECT_EQ(g_ran.size(), 2u);
  EXPECT_EQ(prompts, 1u);  // only before the first word: each result 5 takes the next line at once
}

TEST_F(CommandLoopTest, AutomaticSaveFiresOnceAtItsIntervalAndTheNextChangeStartsANewPeriod) {
  // 10 minutes are 600000 ms, so 599999 is the last moment at which nothing may be saved, and 1 ms
  // more brings the save.
  g_autosave_minutes = 10;
  std::string autosave = tempDir() + "/unnamed.autosave.trd";
  mark_drawing_modified(1);
  // The low bits collect the values passed to mark_drawing_modified. The bit 0x100 stands for a
  // change that no automatic save has written yet, and the save clears it alone.
  EXPECT_EQ(g_drawing_modified, 0x101u);
  g_now.ms += 599999;
  check_autosave_timer();
  struct stat st{};
  EXPECT_NE(::stat(autosave.c_str(), &st), 0) << "saved too early";
  g_now.ms += 1;
  check_autosave_timer();
  EXPECT_EQ(::stat(autosave.c_str(), &st), 0) << "not saved at 600000 ms";
  EXPECT_EQ(g_drawing_modified, 0x01u);  // changed since opened, not since the automatic save
  ::unlink(autosave.c_str());
  // Six intervals pass without a new change. The file was deleted just before, so a second save
  // would show as a new file.
  g_now.ms += 3600000;
  check_autosave_timer();
  EXPECT_NE(::stat(autosave.c_str(), &st), 0) << "saved twice for one change";
  mark_drawing_modified(2);  // a new period from now
  g_now.ms += 599999;
  check_autosave_timer();
  EXPECT_NE(::stat(autosave.c_str(), &st), 0);
  g_now.ms += 1;
  check_autosave_timer();
  EXPECT_EQ(::stat(autosave.c_str(), &st), 0);
  // The values 1 and 2 are both kept, while 0x100, set again by the second change, is gone after
  // the save.
  EXPECT_EQ(g_drawing_modified, 0x03u);
}

TEST_F(CommandLoopTest, QuitOnAnUnmodifiedDrawingEndsWithoutAQuestion) {
  // ZOOM is never reached: QUIT ends the loop without a question that could have used the line.
  EXPECT_EQ(run({"QUIT", "ZOOM"}), -1);
  EXPECT_FALSE(printed("Save the changes"));
  // The drawing is closed by the time the loop returns, not only by TearDown.
  EXPECT_EQ(g_current_database, nullptr);
  EXPECT_EQ(g_exit_status, 0);
}

TEST_F(CommandLoopTest, QuitOnAModifiedDrawingAsksAndACancelledAnswerStays) {
  set_command_handler(11, noting_handler);
  mark_drawing_modified(1);
  g_lines.assign({"QUIT", "maybe", "N", "ZOOM"});
  // "maybe" is asked again; N discards.
  EXPECT_EQ(run_command_loop(1), -1);
  EXPECT_TRUE(printed("Save the changes to the unnamed drawing? (Y/N)"));
  // QUIT ended the loop once "N" was given, so the ZOOM behind it was not read.
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(g_exit_status, 0);
}

TEST_F(CommandLoopTest, AbandonAndEndKeepOrSaveTheChanges) {
  struct Case {
    std::vector<std::string> lines;
    bool saved;
    int status;
  } cases[] = {
      {{"ABANDON", "N"}, false, 0},        // discarded on request
      {{"ABANDON", "Y", "kept"}, true, 0},  // saved under the name asked
      {{"END", "kept"}, true, 0},           // the end command saves first
      {{"ABANDON"}, false, 1},              // no answer: stays, then the automatic save at the end of input
  };
  for (const Case& c : cases) {
    std::string path = tempPath("kept");
    // The cases share one path, and a file saved by an earlier case would pass for a save by this
    // one. Saving adds ".trd" to the name given.
    std::remove((path + ".trd").c_str());
    // The case before has ended its session, so a new unnamed drawing is begun for this one.
    if (!g_current_database) {
      ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    }
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // The status is global, and the check below must see only what this case sets.
    g_exit_status = 0;
    mark_drawing_modified(1);
    g_lines.clear();
    // The word "kept" in a case is replaced by the full path, which is known only at run time.
    for (const std::string& line : c.lines) g_lines.push_back(line == "kept" ? path : line);
    EXPECT_EQ(run_command_loop(1), -1) << c.lines[0];
    struct stat st{};
    // Compares whether the file exists with whether the case should have saved it, so an unwanted
    // save fails too.
    EXPECT_EQ(::stat((path + ".trd").c_str(), &st) == 0, c.saved) << c.lines.size();
    EXPECT_EQ(g_exit_status, c.status) << c.lines.size();
  }
}

TEST_F(CommandLoopTest, EndOfInputWithUnsavedChangesWritesTheAutomaticSaveAndFails) {
  mark_drawing_modified(1);
  g_lines.assign({"QUIT"});  // the question finds no answer: cancelled, the drawing stays
  EXPECT_EQ(run_command_loop(1), -1);
  // An unnamed drawing has its automatic save under this fixed name in the directory that SetUp
  // put into g_temp_directory.
  std::string autosave = tempDir() + "/unnamed.autosave.trd";
  struct stat st{};
  EXPECT_EQ(::stat(autosave.c_str(), &st), 0);
  EXPECT_TRUE(printed("they were written to " + autosave)) << g_out;
  // The changes are in the automatic save only, not in a drawing file the user named, and the
  // program ends with status 1.
  EXPECT_EQ(g_exit_status, 1);
}

TEST_F(CommandLoopTest, DiagnosticCommandSaysSoAndTheSessionGoesOn) {
  set_command_handler(11, noting_handler);
  EXPECT_EQ(run({"DIAGNOSE", "ZOOM"}), -1);
  EXPECT_TRUE(printed("diagnostic report is not available"));
  // DIAGNOSE reaches no stub, so the only entry is the ZOOM that was read after it.
  EXPECT_EQ(g_ran.size(), 1u);
}

TEST_F(CommandLoopTest, CommandsWithoutTheirModuleSaySoByName) {
  // The test installs neither an entity creator nor a handler, so both words are known commands
  // with nothing behind them. The loop reports each and reads on.
  EXPECT_EQ(run({"LINE", "ERASE"}), -1);
  EXPECT_TRUE(printed("LINE is not available yet."));
  EXPECT_TRUE(printed("ERASE is not available yet."));
}

TEST_F(CommandLoopTest, MissingCommandNamesEndThroughTheFatalReport) {
  // This catalogue has the prompt and a single command name, so the loop finds its table of names
  // incomplete.
  std::string path = writeTempFile("few.txt", "65:5\tCommand: \n65:1[1]\tLINE\n");
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  try {
    run({"LINE"});
    // Reached only when the loop returns normally; the fatal report is expected to leave it by an
    // exception.
    ADD_FAILURE() << "the loop ran without its command names";
  } catch (const FatalErrorThrown& e) {
    EXPECT_NE(std::string(e.what()).find("command names are missing"), std::string::npos);
  }
  // Announces the one fatal report as expected.
  expectReports(ReportKind::Fatal, 1);
}

TEST_F(CommandLoopTest, SaveWritesTheDrawingAndClearsTheModifiedWord) {
  mark_drawing_modified(1);
  std::string path = tempPath("kept");
  // The drawing was changed, so QUIT would ask about saving if SAVE had not cleared the modified
  // word. The missing question is what shows it.
  run({"SAVE", path, "QUIT"});
  struct stat st{};
  EXPECT_EQ(::stat((path + ".trd").c_str(), &st), 0) << g_out;
  EXPECT_FALSE(printed("Save the changes"));
  EXPECT_EQ(g_exit_status, 0);
}

// The key a ZOOM posts to the keyboard on its run number g_key_after (type-ahead while a script
// runs), and the keys posted.
int g_key_to_post = 0;
size_t g_key_after = 0;
int key_posting_handler(int number, const char*) {
  note_run(number);
  // g_ran grows by one with each run, so the comparison is true once and the key is posted once.
  // The key is then waiting when the loop comes to the next line of the script.
  if (g_ran.size() == g_key_after) post_key_event(g_key_to_post, 0);
  // A script that nothing interrupts is ended here, so that the fault fails the test.
  if (g_ran.size() > 20) control_script(kScriptStop);
  return kCommandDone;
}

TEST_F(CommandLoopTest, KeysWaitingWhileAScriptRunsInterruptItOrAreDroppedWithOneNotice) {
  install_script_commands();
  set_command_handler(11, key_posting_handler);  // ZOOM
  // Each script line runs one ZOOM, so the number of runs shows where the script stopped. An
  // interrupt after the first leaves 1; with RESUME typed the other two follow and make 3; a
  // dropped key lets all three run.
  struct Case {
    const char* name;
    const char* script;
    int key;
    size_t key_after;
    std::vector<std::string> then;  // typed after the script
    size_t runs;
    bool interrupted;
  } cases[] = {
      {"cancel key", "ZOOM\nZOOM\nZOOM\n", 3, 1, {}, 1, true},
      {"escape", "ZOOM\nZOOM\nZOOM\n", 27, 1, {}, 1, true},
      {"backspace, then RESUME goes on", "ZOOM\nZOOM\nZOOM\n", 8, 1, {"RESUME"}, 3, true},
      {"any other key is dropped", "ZOOM\nZOOM\nZOOM\n", 'x', 1, {}, 3, false},
      // A script that restarts itself runs from its first line until a key interrupts it.
      {"a looping script", "ZOOM\nRESTARTSCRIPT\n", 3, 4, {}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    g_ran.clear();
    g_out.clear();
    g_key_to_post = c.key;
    g_key_after = c.key_after;
    std::string path = writeTempFile("keys.scr", c.script);
    Stream* stream = stream_open(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // The script is started before the loop, so its lines come first and those in then are read
    // only when it has ended or is interrupted.
    start_script(stream, path.c_str());
    run(c.then);
    EXPECT_EQ(g_ran.size(), c.runs) << g_out;
    EXPECT_EQ(printed("The script is interrupted; RESUME goes on with it."), c.interrupted) << g_out;
    // The two notices exclude each other: a key either interrupts the script or is dropped.
    EXPECT_EQ(printed("Type-ahead is ignored while a script runs."), !c.interrupted) << g_out;
    EXPECT_FALSE(printed("The script stops here")) << "an interrupt is no error: " << g_out;
    // The key has to be gone in both outcomes, or it could turn up as input in a later case.
    EXPECT_EQ(queued_event_count(), 0);
  }
}

int g_picks = 0;
double g_pick_x = 0;
// Returning 1 tells the caller that the pick was taken.
int noting_pick(double x, double, double, int) {
  ++g_picks;
  g_pick_x = x;
  return 1;
}

// A pick on an empty command line goes to the pick handler, only for input from the user; the
// point picked is the handler's.
TEST_F(CommandLoopTest, APickAtTheCommandPromptGoesToThePickHandler) {
  set_command_handler(11, noting_handler);
  struct Case {
    const char* name;
    bool handler;
    bool script;
    int picks;
  } cases[] = {
      {"taken by the handler", true, false, 1},
      {"no handler: the pick is ignored", false, false, 0},
      {"a script's input: no pick", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // A pick that the case before did not use must not be found by this one.
    reset_event_queue_state();
    set_prompt_pick_handler(c.handler ? noting_pick : nullptr);
    g_picks = 0;
    g_ran.clear();
    g_out.clear();
    // The pick is posted before the loop starts, so it is already waiting when the first word is
    // to be read.
    ASSERT_EQ(post_pick_event(kDeviceMouse, 10, 10, 0), 0);
    run({"ZOOM"}, c.script);
    EXPECT_EQ(g_picks, c.picks) << g_out;
    // Taken or ignored, the pick must not use up the typed line or become a word of its own.
    EXPECT_EQ(g_ran.size(), 1u) << "the typed command still runs: " << g_out;
    EXPECT_FALSE(printed("Unknown command")) << g_out;
    if (c.picks) {
      EXPECT_DOUBLE_EQ(g_pick_x, g_picked_point.x);
    }
  }
}

// With command menus on, a command started at the keyboard shows its own screen-menu page;
// from a script it does not, nor when the option is off or the page is missing.
TEST_F(CommandLoopTest, ACommandTypedAtTheKeyboardShowsItsOwnMenuPage) {
  set_command_handler(11, noting_handler);  // ZOOM
  // The page of a command is the section named "CMD_" and the command's name. Its first item
  // differs from that of the SCREEN section, so the first item tells which page is shown.
  const char menu[] = "[SCREEN]\nMAIN = main\n[CMD_ZOOM]\nWINDOW = zoom window\n";
  struct Case {
    const char* name;
    bool option;
    bool script;
    const char* word;
    const char* first_item;
  } cases[] = {
      {"typed, option on", true, false, "ZOOM", "zoom window"},
      {"a prefix is no part of the page's name", true, false, "_ZOOM", "zoom window"},
      {"from a script", true, true, "ZOOM", "main"},
      {"option off", false, false, "ZOOM", "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // The menu is loaded and set to SCREEN for each case, since a page shown by the case before
    // would otherwise still be there. The size leaves out the closing zero of the text.
    ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
    ASSERT_EQ(switch_menu_section('S', "SCREEN"), 1);
    g_command_menus = c.option ? 1 : 0;
    g_ran.clear();
    run({c.word}, c.script);
    EXPECT_EQ(g_ran.size(), 1u) << g_out;
    char* text = load_menu_item_text(1, kClassScreenMenu);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.first_item);
    // The text belongs to the caller, who releases it with mem_free.
    mem_free(text);
  }
  // TearDown of this fixture does not clear the menu, so the test does it itself.
  clear_menu();
}

// The message of a command that failed, by its kind and whether the failing place is known; in a
// script the script is suspended by it.
TEST_F(CommandLoopTest, ACommandErrorIsReportedByItsKind) {
  // Without a known place the kind chooses the wording: 2 is refused arguments and 1 a failure,
  // both quoting the input. A known place replaces the quotation by "at the place shown", and a
  // running script changes the closing sentence.
  struct Case {
    int kind;
    int position_known;
    bool script;
    const char* text;
  } cases[] = {
      {2, 0, false, "ZOOM refused its arguments: \"W 3\". The command ends.\n"},
      {1, 0, false, "ZOOM failed on \"W 3\". The command ends.\n"},
      {2, 1, false, "The command ZOOM failed at the place shown.\n"},
      {1, 0, true, "ZOOM failed on \"W 3\". The script stops here.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    g_out.clear();
    std::string path = writeTempFile("err.scr", "ZOOM\nZOOM\n");
    if (c.script) start_script(stream_open(path.c_str(), "rb"), path.c_str());
    // The message quotes the input buffer. No loop runs here, so the buffer is filled by hand
    // before the direct call.
    copy_text_bounded(g_input_buffer, "W 3", kInputBufferSize - 1);
    report_command_error("ZOOM", c.kind, c.position_known);
    EXPECT_TRUE(printed(c.text)) << g_out;
    EXPECT_EQ(script_running(), 0) << "the script is suspended";
    // No script is running in any of the cases by now. The flag tells a script that was suspended
    // from one that was never started.
    EXPECT_EQ((g_script_flags & kScriptSuspended) != 0, c.script);
  }
}

// The replacement is in lower case and still finds ZOOM, so it is looked up as a typed word would
// be. Null means that the word is no alias.
const char* zoom_alias(const char* word) { return std::strcmp(word, "ZZ") == 0 ? "zoom" : nullptr; }
// A nonzero result claims the word: it then runs no built-in command and is not reported as
// unknown.
int claim_xyz(const char* word) { return std::strcmp(word, "XYZ") == 0; }
int grid_variable(const char* word) { return std::strcmp(word, "GRIDSIZE") == 0; }
std::string g_variable_given;
int variable_handler(int number, const char* name) {
  note_run(number);
  // "(none)" marks a run without a variable name, which differs from the empty text left when the
  // handler did not run at all.
  g_variable_given = name ? name : "(none)";
  return kCommandDone;
}

// Words that name no built-in command go to the alias, external-command and system-variable
// services when they are installed; without them they are unknown.
TEST_F(CommandLoopTest, WordsOfNoCommandGoToTheInstalledNameServices) {
  set_command_handler(11, noting_handler);    // ZOOM
  set_command_handler(94, variable_handler);  // the variable command
  // An alias works only for typed words, while a system variable is found from a script too. A
  // variable's name runs command 94 with that name, whereas the command's own word runs it without
  // one.
  struct Case {
    const char* name;
    bool services;
    bool script;
    const char* word;
    size_t runs;
    const char* variable;
    bool unknown;
  } cases[] = {
      {"alias at the keyboard", true, false, "ZZ", 1, "", false},
      {"no alias in a script", true, true, "ZZ", 0, "", true},
      {"claimed by the external commands", true, false, "XYZ", 0, "", false},
      {"a system variable", true, true, "GRIDSIZE", 1, "GRIDSIZE", false},
      {"the variable command itself", true, false, "SETVARIABLE", 1, "(none)", false},
      {"no services: unknown", false, false, "XYZ", 0, "", true},
      {"no services: no variable", false, false, "GRIDSIZE", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    // Passing null takes the service away again, so the cases without services do not depend on
    // where they stand in the table.
    set_alias_substituter(c.services ? zoom_alias : nullptr);
    set_external_command_claimer(c.services ? claim_xyz : nullptr);
    set_system_variable_finder(c.services ? grid_variable : nullptr);
    g_ran.clear();
    g_out.clear();
    g_variable_given.clear();
    run({c.word}, c.script);
    EXPECT_EQ(g_ran.size(), c.runs) << g_out;
    if (*c.variable) {
      EXPECT_EQ(g_variable_given, c.variable);
    }
    EXPECT_EQ(printed("Unknown command"), c.unknown) << g_out;
  }
}

// With untranslated names asked for, a local name from a script or a menu macro is refused; the
// '_' form runs, and typed names are the user's own.
TEST_F(CommandLoopTest, LocalNamesFromMenusAndScriptsAreRefusedWhenUntranslatedNamesAreAsked) {
  set_command_handler(11, noting_handler);  // ZOOM
  struct Case {
    const char* name;
    bool option;
    const char* menu;  // a menu macro that gives the word, or null: typed
    bool script;
    const char* word;
    size_t runs;
  } cases[] = {
      {"menu, local name", true, "ZOOM\n", false, "", 0},
      {"menu, untranslated name", true, "_ZOOM\n", false, "", 1},
      {"menu, option off", false, "ZOOM\n", false, "", 1},
      {"script, local name", true, nullptr, true, "ZOOM", 0},
      {"typed, local name", true, nullptr, false, "ZOOM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    set_terminal_line_source(queued_line);
    g_untranslated_answers_only = c.option ? 1 : 0;
    g_ran.clear();
    g_out.clear();
    // The macro waits as pending input, and its line end finishes the word as Enter would.
    if (c.menu) set_pending_menu_text(c.menu);
    // A menu case gets an empty queue, so its word can come only from the macro.
    run(c.menu ? std::vector<std::string>{} : std::vector<std::string>{c.word}, c.script);
    EXPECT_EQ(g_ran.size(), c.runs) << g_out;
    // The refusal has to appear exactly when nothing ran, so a word dropped without a message
    // fails as well.
    EXPECT_EQ(printed("\"ZOOM\" is not run."), c.runs == 0) << g_out;
  }
  // Puts the option back, since later tests give local names from scripts.
  g_untranslated_answers_only = 0;
}

}  // namespace
}  // namespace tracery

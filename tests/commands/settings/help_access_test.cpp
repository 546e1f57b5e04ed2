// Help: finding the help file, telling compiled from plain-text files, the sections of the
// plain-text file, the registry of add-on help topics, and HELP on scripted answers over the
// shipped help file.
#include "commands/settings/help_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/startup.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::deque<std::string> g_answers;
std::string g_out;
struct EngineCall {
  std::string path, topic;
  int command;
};
std::vector<EngineCall> g_engine_calls;
int g_engine_answer = 1;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

int recording_engine(const char* path, const char* topic, int command) {
  g_engine_calls.push_back({path, topic ? topic : "", command});
  return g_engine_answer;
}

const char kPlainHelp[] =
    "The contents.\n"
    "Second line of the contents.\n"
    "[LINE]\n"
    "Help on lines.\n"
    "\n"
    "[circle]\n"
    "Help on circles.\n";

class HelpTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_out.clear();
    g_engine_calls.clear();
    g_engine_answer = 1;
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_out += text; });
    useDirectory(tempDir());
  }
  void TearDown() override {
    set_output_sink(nullptr);
    g_search_path[0] = nullptr;
    TraceryTest::TearDown();
  }
  // The library search path becomes this one directory.
  void useDirectory(const std::string& directory) {
    directory_ = directory;
    list_ = directory_.data();
    g_search_path[0] = &list_;
    g_search_path[1] = nullptr;
  }
  bool said(const std::string& piece) const { return g_out.find(piece) != std::string::npos; }
  std::string directory_;
  char* list_ = nullptr;
};

TEST_F(HelpTest, APlainTextFileShowsTheSectionOfTheTopicOrTheContents) {
  writeTempFile("tracery.hlp", kPlainHelp);
  EXPECT_EQ(show_help(nullptr, "LINE", 0), 0);
  EXPECT_EQ(g_out, "Help on lines.\n") << "the section alone, without its trailing empty line";
  g_out.clear();
  EXPECT_EQ(show_help(nullptr, "Circle", 0), 0) << "topics match without regard to case";
  EXPECT_EQ(g_out, "Help on circles.\n");
  // Without a topic and with command 0 the contents are shown; with command 3 too.
  g_out.clear();
  EXPECT_EQ(show_help(nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_out, "The contents.\nSecond line of the contents.\n");
  g_out.clear();
  EXPECT_EQ(show_help(nullptr, "LINE", kHelpContents), 0);
  EXPECT_EQ(g_out, "The contents.\nSecond line of the contents.\n");
  // A topic the file lacks.
  g_out.clear();
  EXPECT_EQ(show_help(nullptr, "ARC", 0), -1);
  EXPECT_EQ(g_out, "There is no help on ARC.\n");
}

TEST_F(HelpTest, AMissingFileIsReportedUnlessTheCommandSaysNot) {
  EXPECT_EQ(show_help(nullptr, "LINE", 0), -1);
  EXPECT_EQ(g_out, "The help file tracery cannot be found or opened.\n");
  g_out.clear();
  EXPECT_EQ(show_help("nothing.hlp", "LINE", kHelpQuietMissing), -1);
  EXPECT_EQ(g_out, "");
}

TEST_F(HelpTest, NamesWithoutExtensionTryBothHelpExtensionsThenTheNameAlone) {
  const struct {
    const char* file;     // written in the directory
    const char* asked;    // given to show_help
    int result;
  } cases[] = {
      {"guide.hlp", "guide", 0},
      {"guide.txt", "guide", 0},
      {"guide", "guide", 0},
      // A name ending in two points has no extension: the first help extension is added.
      {"notes...hlp", "notes..", 0},
      // With an extension the name is taken as it is.
      {"guide.doc", "guide.doc", 0},
      {"guide.doc", "guide.hlp", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string sub = tempDir() + "/" + std::to_string(&c - cases);
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    useDirectory(sub);
    writeTempFile(std::to_string(&c - cases) + "/" + c.file, kPlainHelp);
    g_out.clear();
    EXPECT_EQ(show_help(c.asked, "LINE", 0), c.result) << g_out;
  }
}

TEST_F(HelpTest, FilesAreTextUnlessAByteOfTheirBeginningIsNoTextCharacter) {
  const struct {
    std::string bytes;
    int compiled;
  } cases[] = {
      {"Plain text\t\r\n!?", 0},
      {"back\\slash", 0},
      {std::string("del\x7f" "char"), 0},
      {std::string("caf\xc3\xa9"), 0},
      {std::string("\x01\x02" "binary"), 1},
      {std::string("text\0zero", 9), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_compiled_help(reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size())),
              c.compiled)
        << c.bytes;
  }
  // Only the first bytes count: a late control byte leaves the file plain text.
  writeTempFile("tracery.hlp", std::string(kHelpKindBytes, 'x') + "\x01\n[LINE]\nLines.\n");
  EXPECT_EQ(show_help(nullptr, "LINE", 0), 0) << g_out;
}

TEST_F(HelpTest, ACompiledFileGoesToTheEngineAndItsAnswersAreReported) {
  const std::string path = writeTempFile("tracery.hlp", std::string("\x01\x02\x03 compiled help", 18));
  // No engine on this system: the failure is reported with the file name.
  EXPECT_EQ(show_help(nullptr, "LINE", 0), -1);
  EXPECT_EQ(g_out, "The help file " + path + " cannot be shown.\n");
  set_help_engine(recording_engine);
  const struct {
    int answer;
    int result;
    const char* said;
  } cases[] = {{-7, -7, "cannot be shown"}, {0, -1, "There is no help on LINE."}, {5, 0, ""}};
  for (const auto& c : cases) {
    g_out.clear();
    g_engine_calls.clear();
    g_engine_answer = c.answer;
    EXPECT_EQ(show_help(nullptr, "LINE", 4), c.result);
    EXPECT_TRUE(said(c.said)) << g_out;
    ASSERT_EQ(g_engine_calls.size(), 1u);
    EXPECT_EQ(g_engine_calls[0].path, path);
    EXPECT_EQ(g_engine_calls[0].topic, "LINE");
    EXPECT_EQ(g_engine_calls[0].command, 4);
  }
  // No topic with command 0 asks for the contents.
  g_engine_calls.clear();
  show_help(nullptr, nullptr, 0);
  ASSERT_EQ(g_engine_calls.size(), 1u);
  EXPECT_EQ(g_engine_calls[0].command, kHelpContents);
}

TEST_F(HelpTest, TheRegistryKeepsOneEntryAKeyGrowsAndAnswersItsCodes) {
  writeTempFile("first.hlp", "[ONE]\nFirst file.\n");
  writeTempFile("second.hlp", "[TWO]\nSecond file.\n");
  EXPECT_EQ(show_help_topic("A:MYCMD"), 1) << "nothing registered yet";
  EXPECT_EQ(register_help_topic("A:MYCMD", "first", "ONE", 0), 0);
  EXPECT_EQ(register_help_topic("a:mycmd", "second", "TWO", 0), 0);
  EXPECT_EQ(help_topic_count(), 1) << "the same key (the prefix and case aside) is one entry";
  EXPECT_EQ(show_help_topic("MyCmd"), 0);
  EXPECT_EQ(g_out, "Second file.\n") << "the newer file and topic";
  // Eleven keys: the registry grows and the last one is found.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(register_help_topic(("A:CMD" + std::to_string(i)).c_str(), "first", "ONE", 0), 0);
  EXPECT_EQ(help_topic_count(), 11);
  g_out.clear();
  EXPECT_EQ(show_help_topic("CMD9"), 0);
  EXPECT_EQ(g_out, "First file.\n");
  // Unregistering: the prefix is required.
  EXPECT_EQ(unregister_help_topic(nullptr), 1);
  EXPECT_EQ(unregister_help_topic("CMD9"), 1);
  EXPECT_EQ(unregister_help_topic("A:NOSUCH"), 2);
  EXPECT_EQ(unregister_help_topic("A:CMD9"), 0);
  EXPECT_EQ(show_help_topic("CMD9"), 1);
  EXPECT_EQ(help_topic_count(), 10);
  // A freed entry takes the next new key.
  EXPECT_EQ(register_help_topic("A:NEW", "first", "ONE", 0), 0);
  EXPECT_EQ(help_topic_count(), 11);
  release_help_topics();
  EXPECT_EQ(help_topic_count(), 0);
  EXPECT_EQ(unregister_help_topic("A:NEW"), 2);
}

class HelpCommandTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    ASSERT_EQ(load_command_names(), 0);
    useDirectory(testing::source_path("data/support"));
  }
  // HELP as the command loop runs it: its word ended by a blank when a topic follows.
  void run(const std::vector<std::string>& answers, int terminator = kTerminatorBlank) {
    g_answers.assign(answers.begin(), answers.end());
    g_input_terminator = terminator;
    help_command(24, nullptr);
    g_input_pending = 0;
    EXPECT_TRUE(g_answers.empty());
  }
};

TEST_F(HelpCommandTest, HelpForACommandShowsItsSectionOfTheShippedFile) {
  run({"GRID"});
  EXPECT_TRUE(said("Command name for help (Enter for the list of commands): ")) << g_out;
  EXPECT_TRUE(said("GRID sets the dot grid of the view")) << g_out;
  EXPECT_FALSE(said("SNAP sets the snap grid")) << "only the section of the command";
  // An abbreviation that names one command, in any case.
  g_out.clear();
  run({"osn"});
  EXPECT_TRUE(said("OSNAP sets the running object snap modes")) << g_out;
  g_out.clear();
  run({"FROBNICATE"});
  EXPECT_TRUE(said("There is no help on FROBNICATE.")) << g_out;
  // An empty topic, and HELP ended by Enter (nothing is asked): the contents and the list of
  // commands.
  for (int terminator : {kTerminatorBlank, kTerminatorEnter}) {
    g_out.clear();
    if (terminator == kTerminatorBlank) run({""}, terminator);
    else run({}, terminator);
    EXPECT_TRUE(said("Type a command name at the Command prompt")) << g_out;
    EXPECT_TRUE(said("  LINE  ")) << g_out;
    EXPECT_EQ(said("Command name for help"), terminator == kTerminatorBlank) << g_out;
  }
}

TEST_F(HelpCommandTest, EveryBuiltInCommandWithAHandlerOfThisUnitHasASection) {
  for (const char* name : {"GRID", "SNAP", "ORTHO", "FILL", "QUICKTEXT", "BLIPMODE", "AUTOREGEN", "OSNAP",
                           "APERTURE", "DRAGMODE", "ELEVATION", "DELAY", "ID", "DIST", "BASE", "HELP"}) {
    g_out.clear();
    EXPECT_EQ(show_help(nullptr, name, 0), 0) << name;
    EXPECT_TRUE(said(name)) << g_out;
  }
}

TEST_F(HelpCommandTest, HelpUsedInsideACommandShowsThatCommandsSection) {
  g_command_nesting = 3;
  g_active_command_count = 2;
  copy_text_bounded(g_active_commands[0].name, "SNAP", sizeof g_active_commands[0].name - 1);
  copy_text_bounded(g_active_commands[1].name, "HELP", sizeof g_active_commands[1].name - 1);
  run({});
  EXPECT_TRUE(said("SNAP sets the snap grid")) << g_out;
  EXPECT_FALSE(said("Command name for help")) << "nothing is asked";
  g_command_nesting = 0;
  g_active_command_count = 0;
}

}  // namespace
}  // namespace tracery

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "core/alias_file.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/work_dir.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_out;
void keep_output(const char* text) { g_out += text; }

class AliasFileTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_alias_file_state();
    g_out.clear();
    set_output_sink(keep_output);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    reset_alias_file_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
  int load(const std::string& text) {
    std::string path = writeTempFile("tracery.als", text);
    return load_alias_file_from(path.c_str());
  }
  static int count() {
    int n = 0;
    for (AliasEntry* e = g_alias_list; e; e = e->next) ++n;
    return n;
  }
};

std::string line_error(int line, int field) {
  return ", line " + std::to_string(line) + ", field " + std::to_string(field) + ":";
}

TEST_F(AliasFileTest, BadLinesAreReportedWithTheirFieldAndSkipped) {
  struct Case {
    const char* line;
    int field;
    int second_id;  // 0: no second message
  } cases[] = {
      {",*LINE", 1, 0},
      {"L", 1, 0},
      {"L,*LI NE", 2, 2},
      {"L,*", 2, 2},
      {"L,*LI;NE", 2, 2},
      {"L,*LINE,3", 3, 1},
      {"ED,editor", 3, 3},
      {"ED,editor,0", 3, 4},
      {"ED,editor,x", 3, 4},
      {"ED,editor,1,,2", 5, 6},
      {"ED,editor,1,File: ,0", 5, 5},
      {"ED,editor,1,File: ,1,9", 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_out.clear();
    // The bad line sits between two good ones, which still load.
    EXPECT_EQ(0, load(std::string("A,*ARC\n") + c.line + "\nC,*CIRCLE\n"));
    EXPECT_EQ(2, count());
    EXPECT_NE(std::string::npos, g_out.find(line_error(2, c.field))) << g_out;
    if (c.second_id) EXPECT_NE(std::string::npos, g_out.find(lookup_message(252, c.second_id))) << g_out;
    else EXPECT_EQ(1, static_cast<int>(std::count(g_out.begin(), g_out.end(), '\n'))) << g_out;
  }
}

TEST_F(AliasFileTest, CommentsAndBlankLinesAddNothing) {
  EXPECT_EQ(0, load("; a comment\n\n     \n\t ; indented comment\n  l , *line  \n"));
  EXPECT_EQ("", g_out);
  ASSERT_EQ(1, count());
  EXPECT_EQ("L", g_alias_list->name);
  EXPECT_STREQ("LINE", substitute_alias("L"));
  EXPECT_EQ(nullptr, substitute_alias("l"));
  EXPECT_EQ(nullptr, substitute_alias("LI"));
}

TEST_F(AliasFileTest, ExternalCommandFieldsAreKept) {
  EXPECT_EQ(0, load("ED, vi -n , 4, *File to edit: , 1\nDIR,ls,1\n"));
  EXPECT_EQ("", g_out);
  AliasEntry* ed = find_alias_entry("ED", 0);
  ASSERT_NE(nullptr, ed);
  EXPECT_EQ(4, ed->kind);
  EXPECT_EQ("vi -n", ed->target);
  EXPECT_EQ("*File to edit:", ed->prompt);
  EXPECT_EQ(1u, ed->flags);
  AliasEntry* dir = find_alias_entry("DIR", 0);
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ("", dir->prompt);
  EXPECT_EQ(0u, dir->flags);
  // An external command is no alias.
  EXPECT_EQ(nullptr, substitute_alias("ED"));
}

TEST_F(AliasFileTest, TheLaterDefinitionWins) {
  EXPECT_EQ(0, load("X,*LINE\nX,*CIRCLE\nY,ls,1\nY,*ARC\n"));
  EXPECT_STREQ("CIRCLE", substitute_alias("X"));
  // The alias found first hides the external command of the same name.
  EXPECT_STREQ("ARC", substitute_alias("Y"));
  EXPECT_EQ(nullptr, find_alias_entry("Y", 0));
  EXPECT_EQ(0, run_alias_command("Y"));
}

TEST_F(AliasFileTest, ALongLineIsReadInPieces) {
  // A piece holds 99 characters: what follows them on the same line is a line of its own.
  std::string first = "A,*ARC" + std::string(93, ' ');
  EXPECT_EQ(0, load(first + "B,*BOX\nC,*CIRCLE\n"));
  EXPECT_EQ("", g_out);
  EXPECT_STREQ("ARC", substitute_alias("A"));
  EXPECT_STREQ("BOX", substitute_alias("B"));
  EXPECT_STREQ("CIRCLE", substitute_alias("C"));
}

TEST_F(AliasFileTest, ReloadingReplacesTheList) {
  EXPECT_EQ(0, load("A,*ARC\n"));
  EXPECT_EQ(0, load("B,*BOX\n"));
  EXPECT_EQ(nullptr, substitute_alias("A"));
  EXPECT_STREQ("BOX", substitute_alias("B"));
  EXPECT_EQ(-1, load_alias_file_from(tempPath("missing.als").c_str()));
  EXPECT_EQ(0, count());
}

TEST_F(AliasFileTest, TheAnswerReachesTheProgramAsOneArgument) {
  // No shell sees the line: blanks and a semicolon in the answer stay in one argument, so the
  // program makes one file of exactly that name and nothing else runs.
  AliasEntry entry;
  entry.kind = 1;
  entry.target = "touch";
  std::string victim = writeTempFile("x", "keep");
  std::string answer = tempDir() + "/a b;rm x";
  EXPECT_EQ(0, run_external_command(&entry, answer.c_str()));
  struct stat st{};
  EXPECT_EQ(0, ::stat(answer.c_str(), &st));
  EXPECT_EQ(0, ::stat(victim.c_str(), &st));
  EXPECT_NE(0, ::stat((tempDir() + "/a").c_str(), &st));
  // A program that is not there is a failure, never a success.
  entry.target = "no-such-program-of-tracery";
  EXPECT_EQ(-1, run_external_command(&entry, nullptr));
}

// The argument writer is built beside the test binary.
std::string argv_writer_program() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "argv_writer";
}

// The program sees its arguments as the command field gives them and the answer as one more.
TEST_F(AliasFileTest, TheProgramIsStartedWithTheFieldsWordsAndTheAnswerAsItsArguments) {
  const std::string written = tempPath("argv.txt");
  AliasEntry entry;
  entry.kind = 1;
  entry.target = argv_writer_program() + " " + written + "  first";
  EXPECT_EQ(0, run_external_command(&entry, "a b;rm x"));
  std::ifstream in(written);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "first\na b;rm x\n");
  // Without an answer there is no empty argument.
  EXPECT_EQ(0, run_external_command(&entry, nullptr));
  std::ifstream again(written);
  std::string none((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(none, "first\n");
}

// The result importer the test installs: it records what it was given and whether the file
// was there to read.
std::string g_imported_path;
std::string g_imported_bytes;
int g_import_calls = 0;
int record_import(const char* path, const char* block_name) {
  ++g_import_calls;
  g_imported_path = path;
  std::ifstream in(path, std::ios::binary);
  g_imported_bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(block_name, nullptr);
  return 0;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A command with flag 1 finds the result path in its environment; what it wrote there is
// imported once and removed, and a result left before the run is never taken for its own.
TEST_F(AliasFileTest, AnExternalCommandsResultFileIsImportedOnceAndRemoved) {
  const std::string script = writeTempFile("write_result.sh", "#!/bin/sh\nprintf 'parts' > \"$TRACERY_RESULT_FILE\"\n");
  ASSERT_EQ(0, ::chmod(script.c_str(), 0700));
  ResultImporter old = set_result_importer(record_import);
  g_import_calls = 0;
  ASSERT_EQ(0, load("PARTS," + script + ",1,,1\nNONE,true,1,,1\nPLAIN,true,1\n"));
  const std::string result = result_file_path();
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(0u, result.rfind(private_work_dir(), 0)) << result;
  EXPECT_NE(std::string::npos, result.find("/" + std::string(kTemporaryFilePrefix))) << result;

  EXPECT_EQ(1, run_alias_command("PARTS"));
  EXPECT_EQ(1, g_import_calls);
  EXPECT_EQ(result, g_imported_path);
  EXPECT_EQ("parts", g_imported_bytes);
  EXPECT_FALSE(exists(result));

  // A stale result file is removed before the program runs: one that writes nothing imports nothing.
  { std::ofstream stale(result); stale << "stale"; }
  g_out.clear();
  EXPECT_EQ(1, run_alias_command("NONE"));
  EXPECT_EQ(1, g_import_calls);
  EXPECT_NE(std::string::npos, g_out.find("NONE wrote no result file")) << g_out;
  EXPECT_FALSE(exists(result));

  // Without the flag nothing is imported and nothing is said.
  g_out.clear();
  EXPECT_EQ(1, run_alias_command("PLAIN"));
  EXPECT_EQ(1, g_import_calls);
  EXPECT_EQ("", g_out);
  set_result_importer(old);
}

// Only a plain file is taken: a link the program leaves at the result's name is not followed.
TEST_F(AliasFileTest, ALinkAtTheResultsNameIsNotImported) {
  const std::string target = writeTempFile("elsewhere.exb", "keep");
  const std::string script =
      writeTempFile("link_result.sh", "#!/bin/sh\nln -s '" + target + "' \"$TRACERY_RESULT_FILE\"\n");
  ASSERT_EQ(0, ::chmod(script.c_str(), 0700));
  ResultImporter old = set_result_importer(record_import);
  g_import_calls = 0;
  ASSERT_EQ(0, load("LINKED," + script + ",1,,1\n"));
  EXPECT_EQ(1, run_alias_command("LINKED"));
  EXPECT_EQ(0, g_import_calls);
  EXPECT_NE(std::string::npos, g_out.find("LINKED wrote no result file")) << g_out;
  EXPECT_FALSE(exists(result_file_path()));
  EXPECT_TRUE(exists(target));
  set_result_importer(old);
}

}  // namespace
}  // namespace tracery

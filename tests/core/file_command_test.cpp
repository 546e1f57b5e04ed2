/*
 * Drives the file command with scripted answers and judges it by the messages it prints and the
 * calls it makes on a runtime file library. run() queues the answers and starts the command, which
 * reads them through queued_answer and writes through keep_output into g_out; said() then searches
 * that text. Tests that install a RecordingLibrary can check the calls as well, while the Linux
 * test installs none and works with the default library. The fixture points the search path at the
 * temporary directory, where the tests create the files to be found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/input_services.h"
#include "core/file_command.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/runtime_file_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_out;
int queued_answer(char* buffer, size_t size) {
  // With the queue empty the command gets -1 in place of an answer, so a test that supplies too
  // few lines does not block on a terminal.
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
void keep_output(const char* text) { g_out += text; }

// Records every call and answers the statuses it is given.
class RecordingLibrary : public RuntimeFileLibrary {
 public:
  int loadFile(const char* path, int flag) override {
    calls.push_back("load " + std::string(path) + " " + std::to_string(flag));
    return status;
  }
  int chooseName(const char* title, char* name, size_t size) override {
    calls.push_back("choose " + std::string(title));
    copy_text_bounded(name, chosen.c_str(), size - 1);
    return choose_status;
  }
  int runFile(const char* path) override {
    calls.push_back("run " + std::string(path));
    return status;
  }
  int runOperation(int operation) override {
    calls.push_back("operation " + std::to_string(operation));
    return status;
  }
  int queryName(const char* name, int* answer) override {
    calls.push_back("query " + std::string(name));
    *answer = query_answer;
    return status;
  }
  std::vector<std::string> calls;
  int status = kRuntimeStatusOk;
  // Kept apart from status, so that a test can cancel the dialog while the other calls would still
  // succeed.
  int choose_status = kRuntimeStatusOk;
  std::string chosen;
  int query_answer = 0;
};

class FileCommandTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_out.clear();
    set_output_sink(keep_output);
    set_answer_source(queued_answer);
    g_display_phase = 3;
    directory_ = const_cast<char*>(tempDir().c_str());
    // The search path is a global list of pointers to char*, so directory_ is a member whose
    // address stays valid during the test. Two slots are overwritten, the directory and the null
    // that ends the list, and both are saved for TearDown.
    saved_slot_ = g_search_path[0];
    saved_end_ = g_search_path[1];
    g_search_path[0] = &directory_;
    g_search_path[1] = nullptr;
  }
  void TearDown() override {
    g_search_path[0] = saved_slot_;
    g_search_path[1] = saved_end_;
    // The recording libraries are locals of their tests, so the installed pointer must not be
    // carried into the next test.
    set_runtime_file_library(nullptr);
    set_answer_source(nullptr);
    set_output_sink(nullptr);
    reset_message_state();
    TraceryTest::TearDown();
  }
  // One answer a line.
  void run(const std::string& lines) {
    // Each answer needs its closing line feed, since the next one starts right after it:
    // "Load\npart*\n" queues "Load" and "part*", and "Operations\n\n" queues "Operations" and an
    // empty answer.
    g_answers.clear();
    for (size_t at = 0; at < lines.size();) {
      const size_t end = lines.find('\n', at);
      g_answers.push_back(lines.substr(at, end - at));
      at = end + 1;
    }
    g_out.clear();
    file_command();
  }
  // Builds the expected text from the message catalogue, with the argument in place of the first
  // %s, and accepts it anywhere in the output of the last run.
  static bool said(int id, const std::string& argument) {
    std::string text = lookup_message(483, id);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return g_out.find(text) != std::string::npos;
  }
  char* directory_ = nullptr;
  char** saved_slot_ = nullptr;
  char** saved_end_ = nullptr;
};

TEST_F(FileCommandTest, StatusesOf5100AndMinus4900Succeed) {
  const struct {
    int status;
    int ok;
  } cases[] = {{5100, 1}, {-4900, 1}, {100, 0}, {0, 0}, {5000, 0}, {-5100, 0}, {4900, 0}, {-100, 0}};
  for (const auto& c : cases) EXPECT_EQ(runtime_status_succeeded(c.status), c.ok) << c.status;
}

TEST_F(FileCommandTest, AWildcardLoadIsNotFoundWithoutASearch) {
  // A file of that very name exists where the search would look: it is never looked for.
  writeTempFile("part*.rtl", "x");
  RecordingLibrary library;
  set_runtime_file_library(&library);
  run("Load\npart*\n");
  EXPECT_TRUE(said(13, "part*")) << g_out;
  EXPECT_TRUE(library.calls.empty());
  char path[kLocatedPathSize];
  // The name comes back as it was given, without the extension or a directory added.
  EXPECT_EQ(locate_file("part?", kLibraryLoadExtension, path), 0);
  EXPECT_STREQ(path, "part?");
}

TEST_F(FileCommandTest, ALoadedFileIsFoundAlongTheSearchPathAndHandedOver) {
  const std::string file = writeTempFile("tools.rtl", "x");
  RecordingLibrary library;
  set_runtime_file_library(&library);
  for (int status : {5100, -4900}) {
    library.status = status;
    library.calls.clear();
    run("Load\ntools\n");
    ASSERT_EQ(library.calls.size(), 1u) << g_out;
    EXPECT_EQ(library.calls[0], "load " + file + " 1");
    EXPECT_TRUE(said(11, file)) << g_out;
  }
  // One above a succeeding status already counts as a failure: message 12 replaces 11, still with
  // the full path. The answer "L" is enough to select Load.
  library.status = 5101;
  run("L\ntools\n");
  EXPECT_TRUE(said(12, file)) << g_out;
  run("Load\nmissing\n");
  EXPECT_TRUE(said(13, "missing")) << g_out;
}

TEST_F(FileCommandTest, TheChosenFileRunsTheSecondOperation) {
  const std::string file = writeTempFile("job.rtx", "x");
  RecordingLibrary library;
  // The dialog gives a bare name; the command itself has to find job.rtx on the search path before
  // it calls runFile.
  library.chosen = "job";
  set_runtime_file_library(&library);
  run("Choose\n");
  ASSERT_EQ(library.calls.size(), 2u);
  EXPECT_EQ(library.calls[1], "run " + file);
  EXPECT_TRUE(said(11, file)) << g_out;
  // A dialog left runs nothing.
  library.calls.clear();
  library.choose_status = kRuntimeStatusCancelled;
  run("Choose\n");
  EXPECT_EQ(library.calls.size(), 1u);
}

TEST_F(FileCommandTest, OperationsAndQueries) {
  RecordingLibrary library;
  set_runtime_file_library(&library);
  // The empty second answer takes the default operation, which reaches the library as 1.
  run("Operations\n\n");
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0], "operation 1");
  library.calls.clear();
  run("O\nList\n");
  EXPECT_EQ(library.calls[0], "operation 5");
  // Query gets no name among its answers: it comes from the library's chooseName, and query_answer
  // then decides between messages 8 and 9.
  library.chosen = "anything";
  library.query_answer = 1;
  run("Query\n");
  EXPECT_TRUE(said(8, "anything")) << g_out;
  library.query_answer = 0;
  run("Query\n");
  EXPECT_TRUE(said(9, "anything")) << g_out;
}

// The Linux form: what has no meaning here fails, and says so; loading, listing and querying
// work on the files handed over.
TEST_F(FileCommandTest, TheLinuxFormNeverFakesASuccess) {
  const std::string file = writeTempFile("tools.rtl", "x");
  writeTempFile("job.rtx", "x");
  run("Load\ntools\n");
  EXPECT_TRUE(said(11, file)) << g_out;
  run("Choose\njob\n");
  EXPECT_TRUE(said(12, tempDir() + "/job.rtx")) << g_out;
  run("Operations\nCompact\n");
  EXPECT_TRUE(said(12, "Compact")) << g_out;
  run("Operations\nList\n");
  EXPECT_NE(g_out.find("  " + file + "\n"), std::string::npos) << g_out;
  run("Query\ntools\n");
  EXPECT_TRUE(said(8, "tools")) << g_out;
  run("Operations\nRelease\nQuery\ntools\n");
  // The same query gave message 8 while the file was loaded; after the release it must give 9.
  run("Query\ntools\n");
  EXPECT_TRUE(said(9, "tools")) << g_out;
}

TEST_F(FileCommandTest, LineFeedsAreStripped) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"\n", ""}, {"a\nb\n\nc", "abc"}, {"plain", "plain"}};
  for (const auto& c : cases) {
    char buffer[32];
    // The stripping is done in place, so the literal is first copied into a writable buffer.
    std::strcpy(buffer, c.in);
    strip_line_feeds(buffer);
    EXPECT_STREQ(buffer, c.out);
  }
}

}  // namespace
}  // namespace tracery

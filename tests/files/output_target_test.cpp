#include "files/output_target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "core/drawing_file_check.h"
#include "files_fixture.h"
#include "platform/path_services.h"

namespace tracery {
namespace {

using testing::g_answers;
using testing::g_files_printed;

// The session edits plan.trd and holds its lock; another session holds the lock of shared.trd.
class OutputTargetTest : public testing::FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    dir_ = tempDir() + "/work";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    plan_ = file("plan.trd", "TR1020 the drawing being edited");
    set_drawing_name(plan_.c_str());
    ASSERT_EQ(take_drawing_lock(plan_.c_str()), 0);
    char lock[4096];
    lock_file_path(path("shared.trd").c_str(), lock, sizeof lock);
    other_lock_ = file_open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other_lock_, 0);
    ASSERT_EQ(file_advisory_lock(other_lock_, 1), 0);
  }
  void TearDown() override {
    if (other_lock_ >= 0) file_close(other_lock_);
    release_drawing_lock();
    FilesTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  std::string dir_, plan_;
  int other_lock_ = -1;
};

// What may be written: the answer and what is said, for every kind of target. A drawing's
// lock is named by its base name, so another kind of file beside a locked drawing is not the
// locked one; nor is a file beside this session's own drawing.
TEST_F(OutputTargetTest, TheTargetCheckRefusesWhatMustNotBeWrittenAndAsksForAnExistingFile) {
  std::string drawing = std::string("TR1020") + std::string(400, '\0');
  file("shared.trd", drawing);
  file("shared.ixf", "interchange text of the shared drawing");
  file("plan.ixf", "interchange text of the plan");
  file("old.txt", "old");
  ASSERT_EQ(::link(plan_.c_str(), path("alias.trd").c_str()), 0);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
  struct Case {
    std::string what;
    std::string target;
    int locking;
    std::vector<std::string> answers;
    int result;
    std::string said;  // a piece of what is printed, empty when nothing is
  } cases[] = {
      {"the drawing by its name", plan_, 1, {}, kOutputTargetRefused, " is the file of the drawing being edited"},
      {"the drawing under another name", path("alias.trd"), 1, {}, kOutputTargetRefused,
       " is the file of the drawing being edited"},
      {"the drawing, locking off", plan_, 0, {}, kOutputTargetRefused, " is the file of the drawing being edited"},
      {"a directory", path("folder"), 1, {}, kOutputTargetRefused, "directory or a device: " + path("folder")},
      {"a drawing another session holds", path("shared.trd"), 1, {}, kOutputTargetRefused,
       " is a drawing another session is using"},
      {"a new name of a drawing another session holds", path("shared.dwg"), 1, {}, kOutputTargetRefused,
       " is a drawing another session is using"},
      {"another kind of file beside a held drawing", path("shared.ixf"), 1, {"Y"}, kOutputTargetGo, " exists. Replace it?"},
      {"a held drawing, locking off", path("shared.trd"), 0, {"Y"}, kOutputTargetGo, " exists. Replace it?"},
      {"a file beside the session's own drawing", path("plan.ixf"), 1, {"Y"}, kOutputTargetGo, " exists. Replace it?"},
      {"an existing file, kept", path("old.txt"), 1, {"N"}, kOutputTargetDeclined, " is kept; nothing is written."},
      {"an existing file, no answer", path("old.txt"), 1, {}, kOutputTargetDeclined, " is kept; nothing is written."},
      {"a new name", path("new.txt"), 1, {}, kOutputTargetGo, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_file_locking = c.locking;
    g_answers = c.answers;
    g_files_printed.clear();
    EXPECT_EQ(check_output_target(c.target.c_str()), c.result) << g_files_printed;
    EXPECT_TRUE(g_answers.empty()) << "answers left over";
    // A piece beginning with a space follows the target's name.
    const std::string said = c.said.empty() || c.said[0] != ' ' ? c.said : c.target + c.said;
    EXPECT_EQ(said.empty() ? g_files_printed.empty() : g_files_printed.find(said) != std::string::npos, true)
        << g_files_printed;
    // The refusals alone never ask.
    g_answers.clear();
    g_files_printed.clear();
    EXPECT_EQ(refuse_output_target(c.target.c_str()), c.result == kOutputTargetRefused ? kOutputTargetRefused : kOutputTargetGo);
    EXPECT_EQ(g_files_printed.find("Replace it?"), std::string::npos) << g_files_printed;
  }
  // Nothing was written to any of them.
  std::ifstream in(plan_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "TR1020 the drawing being edited");
}

}  // namespace
}  // namespace tracery

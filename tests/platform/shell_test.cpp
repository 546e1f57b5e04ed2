/*
 * Checks the shell services of a run that has no dialog window: cancel polling, the file name
 * dialog's fallback, settings, path expansion and the private work directory. The fixture calls
 * reset_shell_state after each test, before the base class tears down, so that what one test
 * requested or set is not met by the next. The last two tests treat the work directory as owned by
 * the process that made it, and look at the disk itself to see whether it is still there.
 */
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include "foundation/base_services.h"
#include "platform/shell.h"
#include "platform/work_dir.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class ShellTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_shell_state();
    TraceryTest::TearDown();
  }
};

TEST_F(ShellTest, CancelRequestIsConsumedByOnePoll) {
  EXPECT_EQ(poll_cancel(), 0);
  request_cancel();
  EXPECT_EQ(poll_cancel(), 1);
  EXPECT_EQ(poll_cancel(), 0);
}

TEST_F(ShellTest, FileNameDialogSendsCallersToTheirCommandLine) {
  // Without a dialog window the answer is "typed", whatever is asked, and no stale name is left
  // behind for a caller that reads the buffer anyway.
  char name[16] = "stale.trd";
  EXPECT_EQ(file_name_dialog("Drawing to open", "plan", "trd", 0, name, sizeof name), kFileNameTyped);
  EXPECT_STREQ(name, "");
  // A size of 0 leaves no room even for the terminator, so the byte must keep its x; a null buffer
  // is accepted in the same way.
  char untouched = 'x';
  EXPECT_EQ(file_name_dialog(nullptr, nullptr, nullptr, 1, &untouched, 0), kFileNameTyped);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(file_name_dialog("Save as", nullptr, nullptr, 0, nullptr, 0), kFileNameTyped);
}

TEST_F(ShellTest, SettingsComeFromThisRunThenTheEnvironment) {
  EXPECT_EQ(get_setting_copy("plot-spool"), nullptr);
  // The variable's name is the setting's in capitals, with the hyphen as an underscore and
  // TRACERY_ in front: plot-spool is looked up as TRACERY_PLOT_SPOOL.
  setenv("TRACERY_PLOT_SPOOL", "/var/spool", 1);
  char* from_env = get_setting_copy("plot-spool");
  ASSERT_NE(from_env, nullptr);
  EXPECT_STREQ(from_env, "/var/spool");
  // Each copy belongs to the caller, who gives it back with mem_free.
  mem_free(from_env);
  set_setting("plot-spool", "here");
  char* own = get_setting_copy("plot-spool");
  EXPECT_STREQ(own, "here");
  mem_free(own);
  // A null value drops this run's own entry. The variable has to go as well, or the lookup below
  // would fall back to /var/spool.
  set_setting("plot-spool", nullptr);
  unsetenv("TRACERY_PLOT_SPOOL");
  EXPECT_EQ(get_setting_copy("plot-spool"), nullptr);
}

TEST_F(ShellTest, ExpandFileNameGivesTheFullPathOfAnExistingFile) {
  std::string path = writeTempFile("a.trd", "x");
  char* full = expand_file_name(path.c_str(), 0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full[0], '/');
  EXPECT_NE(std::strstr(full, "a.trd"), nullptr);
  mem_free(full);
  EXPECT_EQ(expand_file_name(tempPath("none.trd").c_str(), 0), nullptr);
}

TEST_F(ShellTest, PrivateWorkDirectoryIsOwnerOnlyAndRemovedWithItsFiles) {
  const char* dir = private_work_dir();
  ASSERT_NE(dir, nullptr);
  // Keeps the text of the path, which is still needed after the directory is removed and the
  // returned pointer need not hold.
  std::string path = dir;
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(private_work_dir(), dir);  // one directory per run
  Stream* s = nullptr;
  ASSERT_EQ(open_temp_file(&s, nullptr, "pg", nullptr, 0), 0);
  stream_close(s);  // left behind on purpose: removal takes it
  remove_private_work_dir();
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST_F(ShellTest, AForkedChildEndingThroughExitLeavesTheWorkDirectoryToItsMaker) {
  const char* dir = private_work_dir();
  ASSERT_NE(dir, nullptr);
  const std::string path = dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::exit(0);  // runs the handlers registered with atexit, as a death test does
  int status = 0;
  // Waiting first means the child's exit handlers have finished before the directory is looked
  // for.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << "the child removed its parent's work directory";
}

}  // namespace
}  // namespace tracery

/*
 * Drives the program's FILES menu from scripted answers and checks both what the session prints
 * and what is left on disk. Each test fills a directory of its own, runs the program to its end
 * and only then looks at the files, so the script has to hold every answer in the order the
 * program asks. Locks are tested in three states: left over, held by another process, and
 * belonging to the drawing open in the session.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// The program run on a script that uses the file utilities in a directory of the test's own.
class FileUtilitiesRun : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // A subdirectory, because tempDir() itself is the program's configuration directory: a pattern
    // such as * then meets only the files a test made.
    dir_ = tempDir() + "/files";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  }
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string file(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  // A file that cannot be opened also gives an empty string, so an expected empty file needs
  // exists() as well.
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& p) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a dangling link counts as existing.
    return ::lstat(p.c_str(), &st) == 0;
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string dir_;
};

TEST_F(FileUtilitiesRun, ListDeleteRenameAndCopyInOneSession) {
  file("a.trd", "drawing a");
  file("b.trd", "drawing b");
  file("notes.txt", "some notes");
  file("junk1.tmp", "1");
  file("junk2.tmp", "2");
  const std::string script = "FILES\n"
                             "1\n" + dir_ + "\n"                            // the drawing files
                             "2\n" + path("*.t?t") + "\n"                   // a pattern
                             "3\n" + path("junk*") + "\nY\nN\n"             // delete: asked for each
                             "4\n" + path("notes.txt") + "\n" + path("read me.txt") + "\n"
                             "5\n" + path("a.trd") + "\n" + path("c.trd") + "\n"
                             "0\nQUIT\n";
  auto r = run(script);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "a.trd           b.trd\nFiles listed: 2.")) << r.out;
  // The pattern *.t?t takes notes.txt alone: .trd ends in d and .tmp in p.
  EXPECT_TRUE(has(r.out, "notes.txt\nFiles listed: 1.")) << r.out;
  EXPECT_TRUE(has(r.out, "Delete " + path("junk1.tmp"))) << r.out;
  EXPECT_TRUE(has(r.out, "Files deleted: 1.")) << r.out;
  EXPECT_TRUE(has(r.out, path("notes.txt") + " renamed to " + path("read me.txt") + ".")) << r.out;
  EXPECT_TRUE(has(r.out, "9 bytes copied.")) << r.out;
  EXPECT_FALSE(exists(path("junk1.tmp")));
  // junk* matches two files; the answers Y and N delete the first and keep this one.
  EXPECT_EQ(contents(path("junk2.tmp")), "2");
  EXPECT_EQ(contents(path("read me.txt")), "some notes");
  EXPECT_FALSE(exists(path("notes.txt")));
  EXPECT_EQ(contents(path("c.trd")), "drawing a");
  EXPECT_EQ(contents(path("a.trd")), "drawing a");
}

TEST_F(FileUtilitiesRun, CopyRefusesTheSameFileThroughAHardLinkAndCopiesAnEmptyFile) {
  const std::string source = file("plan.trd", "the only copy");
  ASSERT_EQ(::link(source.c_str(), path("alias.trd").c_str()), 0);
  file("empty.txt", "");
  auto r = run("FILES\n5\n" + source + "\n" + path("alias.trd") + "\n5\n" + source + "\n" + source + "\n5\n" +
               path("empty.txt") + "\n" + path("empty2.txt") + "\n0\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t refusals = 0;
  // Stepping one past each match keeps find from returning the same place for ever.
  for (size_t at = 0; (at = r.out.find("the same file: nothing copied.", at)) != std::string::npos; ++at) ++refusals;
  EXPECT_EQ(refusals, 2u) << r.out;
  // Opening the alias for writing would have truncated this very file, since both names lead to
  // one inode.
  EXPECT_EQ(contents(source), "the only copy");
  EXPECT_TRUE(has(r.out, "0 bytes copied.")) << r.out;
  EXPECT_TRUE(exists(path("empty2.txt")));
}

TEST_F(FileUtilitiesRun, UnlockRemovesALeftOverLockAndKeepsOneThatASessionHolds) {
  file("old.trd", "x");
  file("old.lck", "");
  file("busy.trd", "x");
  // Another session: this test holds the lock of busy.trd while the program runs.
  const int handle = ::open(path("busy.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(handle, 0);
  // The braces zero the start and length; a length of 0 locks to the end of the file, so even the
  // empty lock file is covered.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The lock belongs to the open file description and lasts until the handle is closed, after the
  // run has returned. F_OFD_SETLK fails at once instead of waiting.
  ASSERT_EQ(::fcntl(handle, F_OFD_SETLK, &lock), 0);
  auto r = run("FILES\n3\n" + path("busy.trd") + "\n6\n" + path("*.trd") + "\nY\n0\nQUIT\n");
  ::close(handle);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Cannot delete " + path("busy.trd") + ": it has a lock file from a session of ")) << r.out;
  EXPECT_TRUE(has(r.out, path("busy.lck") + " is held by a running session")) << r.out;
  EXPECT_TRUE(has(r.out, path("old.lck") + " is left over from a session of ")) << r.out;
  // Two drawings match *.trd, but the script's single Y serves old.lck; the held one is only
  // reported.
  EXPECT_TRUE(has(r.out, "Lock files removed: 1.")) << r.out;
  EXPECT_TRUE(exists(path("busy.trd")));
  EXPECT_FALSE(exists(path("old.lck")));
  EXPECT_TRUE(exists(path("busy.lck")));
}

TEST_F(FileUtilitiesRun, TheOpenDrawingsLockStaysAndTheDrawingCannotBeDeleted) {
  const std::string drawing = path("open.trd");
  // The first run puts the drawing on disk; run() is not used because it names no drawing to open.
  auto made = run_program({TRACERY_PROGRAM, "--raster", drawing}, "SAVE\nQUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  auto r = run_program({TRACERY_PROGRAM, "--raster", drawing},
                       "FILES\n6\n" + path("*") + "\n3\n" + drawing + "\n0\nQUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, path("open.lck") + " is the lock of the drawing open in this session; it stays.")) << r.out;
  EXPECT_TRUE(has(r.out, "Lock files removed: 0.")) << r.out;
  EXPECT_TRUE(has(r.out, "Cannot delete " + drawing + ": it is the drawing open in this session.")) << r.out;
  EXPECT_TRUE(exists(drawing));
}

}  // namespace
}  // namespace tracery

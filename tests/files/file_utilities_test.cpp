/*
 * Drives the file utilities command from end to end against real files in a fresh directory per
 * test, and checks both what it prints and what it leaves on disk. The menu variant takes its
 * input from the scripted `g_answers` and its output lands in `g_files_printed`. The dialog
 * variant is fed a script of tile events, while an observer records the dialog's state ahead of
 * each event into `g_seen`. File call faults and locks held through a second handle produce the
 * failures that ordinary files cannot. These are shared globals, so answers, output, faults and
 * observers have to be set or cleared around each use.
 */
#include "files/file_utilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/drawing_file_check.h"
#include "core/message_text.h"
#include "core/startup.h"
#include "dialogs/dialog_manager.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "files_fixture.h"
#include "platform/path_services.h"

namespace tracery {
namespace {

using testing::g_answers;
using testing::g_files_printed;

// Gives an empty string for a file that cannot be opened as well as for an empty one, so a test
// that expects "" has to check `exists` too.
std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Uses `lstat`, so a symbolic link counts as existing by itself, even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Supplies the work directory, the file helpers and `run`, which plays one whole visit to the
// menu. The dialog tests derive from it and add their own script handling.
class FileUtilitiesTest : public testing::FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    dir_ = tempDir() + "/work";
    // `mkdir` fails on a name that is already there, so passing this line means the test starts
    // with an empty directory, which the exact listing counts depend on.
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  }
  void TearDown() override {
    // The handle stays open for the whole test because the lock lasts only as long as it does; -1
    // means that the test never took one.
    if (other_lock_ >= 0) file_close(other_lock_);
    FilesTest::TearDown();
  }
  // Runs the command on the answers (the menu's leave answer is added).
  std::string run(std::vector<std::string> answers) {
    // Without this last answer the menu would ask for another choice after the scripted work is
    // done. Answers passed to `run` therefore cover only the choice, its names and its questions.
    answers.push_back("0");
    g_answers = answers;
    g_files_printed.clear();
    file_utilities_command(0);
    // Catches a command that asks fewer questions than the test scripted, such as a replacement
    // made without asking, because its "Y" or "N" would remain in the list.
    EXPECT_TRUE(g_answers.empty()) << "answers left over";
    return g_files_printed;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string file(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the bytes are on disk before the path is returned. An existing file of that name is
    // truncated.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  // Another session's lock on the drawing: its lock file held through a handle of its own.
  void lockElsewhere(const std::string& drawing) {
    // Only the lock file is created, so the drawing itself need not exist. There is room for one
    // handle, so a test holds one such lock at a time.
    char lock[4096];
    lock_file_path(drawing.c_str(), lock, sizeof lock);
    other_lock_ = file_open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other_lock_, 0);
    ASSERT_EQ(file_advisory_lock(other_lock_, 1), 0);
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string dir_;
  int other_lock_ = -1;
};

// Each expected piece ends with the count, so a stray name printed ahead of the piece fails the
// case as well. The names stand in columns 16 wide: "a.trd" is 5 characters and is followed by 11
// spaces.
TEST_F(FileUtilitiesTest, ListingMatchesTheWildcardsOfTheFileNamePartOnly) {
  file("a.trd", "1");
  file("b.trd", "2");
  file("c.txt", "3");
  ASSERT_EQ(::mkdir(path("sub.trd").c_str(), 0700), 0);  // a directory is not listed
  ASSERT_EQ(::mkdir(path("odd[1]").c_str(), 0700), 0);   // a directory name is taken literally
  // Read as a wildcard, `odd[1]` would match a directory called "odd1" and miss this one, so
  // finding x.trd shows that the brackets were taken literally.
  file("odd[1]/x.trd", "4");
  struct Case {
    std::vector<std::string> answers;
    std::string listing;
  } cases[] = {
      {{"2", path("*.trd")}, "a.trd           b.trd\nFiles listed: 2."},
      {{"2", path("?.t*")}, "a.trd           b.trd           c.txt\nFiles listed: 3."},
      {{"2", dir_}, "a.trd           b.trd           c.txt\nFiles listed: 3."},  // a directory: all its files
      {{"2", path("[bc].*")}, "b.trd           c.txt\nFiles listed: 2."},
      {{"2", path("odd[1]/*")}, "x.trd\nFiles listed: 1."},
      {{"2", path("none*")}, "Files listed: 0."},
      {{"1", path("odd[1]")}, "x.trd\nFiles listed: 1."},  // the drawing files of a directory
      {{"1", dir_}, "a.trd           b.trd\nFiles listed: 2."},
  };
  // The first answer is the menu choice and the second the pattern or directory, which is why
  // `answers[1]` labels a failure.
  for (const Case& c : cases) {
    const std::string out = run(c.answers);
    EXPECT_TRUE(has(out, c.listing)) << c.answers[1] << "\n" << out;
  }
}

TEST_F(FileUtilitiesTest, ListingPutsFiveNamesOnALine) {
  // Six names are one more than a line holds: f1 to f5 fill the first line, with no padding after
  // f5, and f6 starts the second.
  for (const char* n : {"f1", "f2", "f3", "f4", "f5", "f6"}) file(n, "x");
  const std::string out = run({"2", dir_});
  EXPECT_TRUE(has(out, "f1              f2              f3              f4              f5\nf6\nFiles listed: 6."))
      << out;
}

TEST_F(FileUtilitiesTest, DeletingAskForEachFileOfAPatternButNotForANamedFile) {
  const std::string a = file("a.tmp", "1");
  const std::string b = file("b.tmp", "2");
  const std::string keep = file("keep.txt", "3");
  // Files are asked for in name order, so "Y" goes to a.tmp and "N" to b.tmp, which leaves b.tmp
  // for the next step.
  std::string out = run({"3", path("*.tmp"), "Y", "N"});
  EXPECT_TRUE(has(out, "Delete " + a)) << out;
  EXPECT_TRUE(has(out, "Delete " + b)) << out;
  EXPECT_TRUE(has(out, "Files deleted: 1.")) << out;
  EXPECT_FALSE(exists(a));
  EXPECT_TRUE(exists(b));
  out = run({"3", b});  // one named file: no question
  // A question names the full path, so looking for "Delete " followed by the directory would find
  // a question about any file in it.
  EXPECT_FALSE(has(out, "Delete " + dir_)) << out;
  EXPECT_TRUE(has(out, "Files deleted: 1.")) << out;
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(exists(keep));
  out = run({"3", b});  // gone already
  EXPECT_TRUE(has(out, b + " does not exist.\nFiles deleted: 0.")) << out;
  out = run({"3", path("*.tmp")});  // a pattern that matches nothing asks nothing
  // The count follows directly on the prompt, which leaves no room for a question between them.
  EXPECT_TRUE(has(out, "Files to delete (wildcards allowed): Files deleted: 0.")) << out;
}

TEST_F(FileUtilitiesTest, LockedFilesAreNeitherDeletedNorRenamed) {
  const std::string other = file("other.trd", "theirs");
  const std::string mine = file("mine.trd", "ours");
  // Two kinds of lock are set up: one held through a separate handle, standing for another
  // session, and one taken as this session's own drawing. Each has its own refusal text.
  lockElsewhere(other);
  ASSERT_EQ(take_drawing_lock(mine.c_str()), 0);
  std::string out = run({"3", other});
  EXPECT_TRUE(has(out, "Cannot delete " + other + ": it has a lock file from a session of ")) << out;
  EXPECT_TRUE(has(out, "Files deleted: 0.")) << out;
  out = run({"3", mine});
  EXPECT_TRUE(has(out, "Cannot delete " + mine + ": it is the drawing open in this session.")) << out;
  out = run({"4", other});
  EXPECT_TRUE(has(out, "Cannot rename " + other + ": it has a lock file from a session of ")) << out;
  // free.trd was never created, yet the refusal expected here is the one about the destination,
  // not one about a missing source.
  out = run({"4", path("free.trd").c_str(), path("mine.trd")});
  EXPECT_TRUE(has(out, "Cannot rename a file to " + mine)) << out;
  EXPECT_EQ(contents_of(other), "theirs");
  EXPECT_EQ(contents_of(mine), "ours");
  // The drawing of this session may be read: a copy of it is allowed.
  out = run({"5", mine, path("copy.trd")});
  EXPECT_TRUE(has(out, "4 bytes copied.")) << out;
  release_drawing_lock();
}

// Unlike a copy, a rename onto an existing name asks no question: it fails with the system's "File
// exists" and both files keep their contents.
TEST_F(FileUtilitiesTest, RenameMovesTheFileAndNeverReplacesAnother) {
  const std::string a = file("a.txt", "alpha");
  const std::string b = file("b.txt", "beta");
  std::string out = run({"4", a, b});
  EXPECT_TRUE(has(out, a + " could not be renamed: File exists.")) << out;
  EXPECT_EQ(contents_of(a), "alpha");
  EXPECT_EQ(contents_of(b), "beta");
  out = run({"4", a, path("c.txt")});
  EXPECT_TRUE(has(out, a + " renamed to " + path("c.txt") + ".")) << out;
  EXPECT_FALSE(exists(a));
  EXPECT_EQ(contents_of(path("c.txt")), "alpha");
  // No new name is scripted here, because a wildcard in the first name is refused before the
  // second is asked for.
  out = run({"4", path("*.txt")});
  EXPECT_TRUE(has(out, "Wildcards cannot be used in " + path("*.txt"))) << out;
  // A missing source is reported only after both names are given, so this run needs a destination;
  // the copy command reports it before asking for one.
  out = run({"4", path("missing"), path("d.dat")});
  EXPECT_TRUE(has(out, path("missing") + " could not be renamed: No such file or directory.")) << out;
}

TEST_F(FileUtilitiesTest, CopyWritesTheBytesAndHandlesAnEmptySource) {
  std::string data(200000, '\0');
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values before it repeats; i = 37
  // gives 259, stored as 3. The data thus holds zero bytes and line ends, which a copy working on
  // text could cut short or alter.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::string big = file("big.bin", data);
  std::string out = run({"5", big, path("big.copy")});
  EXPECT_TRUE(has(out, "200000 bytes copied.")) << out;
  EXPECT_EQ(contents_of(path("big.copy")), data);
  const std::string empty = file("empty.bin", "");
  out = run({"5", empty, path("empty.copy")});
  EXPECT_TRUE(has(out, "0 bytes copied.")) << out;
  // Checked before the contents, as `contents_of` would return "" for a missing copy too.
  EXPECT_TRUE(exists(path("empty.copy")));
  EXPECT_EQ(contents_of(path("empty.copy")), "");
  // An existing destination is replaced only when the user agrees; a directory takes the
  // source's name.
  const std::string old = file("old.txt", "old contents");
  out = run({"5", empty, old, "N"});
  EXPECT_TRUE(has(out, old + " exists. Replace it?")) << out;
  EXPECT_TRUE(has(out, old + " is kept; nothing is written.")) << out;
  EXPECT_FALSE(has(out, "bytes copied")) << out;
  EXPECT_EQ(contents_of(old), "old contents");
  out = run({"5", empty, old, "Y"});
  EXPECT_TRUE(has(out, "0 bytes copied.")) << out;
  EXPECT_EQ(contents_of(old), "");
  ASSERT_EQ(::mkdir(path("into").c_str(), 0700), 0);
  out = run({"5", big, path("into")});
  EXPECT_TRUE(has(out, "200000 bytes copied.")) << out;
  EXPECT_EQ(contents_of(path("into/big.bin")), data);
}

// The list covers the same spelling, a hard link, a symbolic link, a path through "/./", and the
// directory, which resolves to src.txt inside it. Comparing path strings would catch only the
// first.
TEST_F(FileUtilitiesTest, CopyRefusesTheSameFileUnderEveryNameAndWritesNothingIntoIt) {
  const std::string source = file("src.txt", "precious");
  ASSERT_EQ(::link(source.c_str(), path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(source.c_str(), path("soft.txt").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  for (const std::string& destination :
       {source, path("hard.txt"), path("soft.txt"), dir_ + "/./src.txt", dir_}) {
    const std::string out = run({"5", source, destination});
    EXPECT_TRUE(has(out, "The source and the destination are the same file: nothing copied.")) << destination << out;
    EXPECT_EQ(contents_of(source), "precious");
  }
  struct stat after {};
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  // Equal contents alone would not reveal a file rewritten with its own bytes. The modification
  // time shows a rewrite, and the inode shows a replacement by a new file.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(FileUtilitiesTest, CopyReportsASourceItCannotReadAndWritesNothing) {
  const std::string source = file("secret.txt", "hidden");
  // The open of the source is the first open of the copy (no lock file exists).
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  std::string out = run({"5", source});
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_TRUE(has(out, source + " cannot be read: Permission denied.")) << out;
  // The source is opened before the destination is asked for, so a source that cannot be read ends
  // the copy without the second prompt; hence the single name in the script.
  EXPECT_FALSE(has(out, "Copy to:")) << out;
  out = run({"5", path("missing.txt")});
  EXPECT_TRUE(has(out, path("missing.txt") + " does not exist.")) << out;
  out = run({"5", dir_});
  EXPECT_TRUE(has(out, dir_ + " is not an ordinary file.")) << out;
  out = run({"5", path("*.txt")});
  EXPECT_TRUE(has(out, "Wildcards cannot be used in")) << out;
  out = run({"5", source, path("d*.txt")});
  EXPECT_TRUE(has(out, "The file cannot be copied to " + path("d*.txt"))) << out;
  // The same source copies once nothing fails.
  out = run({"5", source, path("copy.txt")});
  EXPECT_TRUE(has(out, "6 bytes copied.")) << out;
}

// The user has already agreed to the replacement with "Y" when the first read or the first write
// fails, so the old contents must outlive a failure that comes after consent.
TEST_F(FileUtilitiesTest, AFailedCopyLeavesTheDestinationAsItWas) {
  const std::string source = file("src.txt", std::string(1000, 'n'));
  const std::string destination = file("dst.txt", "old");
  struct Case {
    int kind;
    int error;
    const char* reason;
  } cases[] = {{kFileCallRead, EIO, "Input/output error"}, {kFileCallWrite, ENOSPC, "No space left on device"}};
  for (const Case& c : cases) {
    set_file_call_fault(c.kind, 1, c.error);
    const std::string out = run({"5", source, destination, "Y"});
    // Cleared before the next case, so that each copy meets only the fault of its own row.
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_TRUE(has(out, std::string("The copy to ") + destination + " failed: " + c.reason)) << out;
    EXPECT_EQ(contents_of(destination), "old");
  }
  // Nothing is left beside the destination.
  FileEnumeration e;
  ASSERT_EQ(begin_file_enumeration(&e, dir_.c_str()), 1);
  // Comparing the whole list, in name order, makes a leftover temporary file of either failed copy
  // show up as an extra entry.
  EXPECT_EQ(e.names, (std::vector<std::string>{destination, source}));
}

TEST_F(FileUtilitiesTest, UnlockDescribesEachLockAndRemovesOnlyALeftOverOneTheUserAgreesTo) {
  const std::string left = file("left.trd", "x");
  // An empty lock file that nobody holds counts as left over; it is the lock on the file, not its
  // presence, that marks a running session.
  file("left.lck", "");
  const std::string held = file("held.trd", "x");
  lockElsewhere(held);
  const std::string mine = file("mine.trd", "x");
  ASSERT_EQ(take_drawing_lock(mine.c_str()), 0);
  file("plain.trd", "x");  // no lock: skipped
  // In name order: held and mine are described without a question, left is asked for.
  const std::string out = run({"6", path("*.trd"), "Y"});
  EXPECT_TRUE(has(out, path("held.lck") + " is held by a running session of ")) << out;
  EXPECT_TRUE(has(out, "; it stays while that session runs.")) << out;
  // The two searches meet at one position only if the question is not printed twice, so held and
  // mine cannot have been asked for along with left.
  EXPECT_EQ(out.find("Remove the lock file"), out.rfind("Remove the lock file")) << out;
  EXPECT_TRUE(has(out, path("left.lck") + " is left over from a session of ")) << out;
  EXPECT_TRUE(has(out, path("mine.lck") + " is the lock of the drawing open in this session; it stays.")) << out;
  EXPECT_TRUE(has(out, "Lock files removed: 1.")) << out;
  EXPECT_FALSE(exists(path("left.lck")));
  EXPECT_TRUE(exists(path("held.lck")));
  EXPECT_TRUE(exists(path("mine.lck")));
  EXPECT_TRUE(exists(left));
  EXPECT_FALSE(has(out, "plain")) << out;
  release_drawing_lock();
}

TEST_F(FileUtilitiesTest, ALockFileNamedByItselfIsHandledOnce) {
  file("a.trd", "x");
  file("a.lck", "");
  // The pattern matches both a.trd and a.lck, and both lead to the same lock file. One answer has
  // to be enough: a second question would swallow the "0" meant for the menu. Answering "N" first
  // keeps the lock file for the run below.
  std::string out = run({"6", path("a.*"), "N"});
  EXPECT_TRUE(has(out, "Lock files removed: 0.")) << out;
  EXPECT_TRUE(exists(path("a.lck")));
  out = run({"6", path("a.*"), "Y"});
  EXPECT_TRUE(has(out, "Lock files removed: 1.")) << out;
  EXPECT_FALSE(exists(path("a.lck")));
}

// The stages build on one another by changing what stands at d.lck: nothing, a directory, an
// unheld file, a file whose open fails, and finally a held file. The directory has to be removed
// before the file can take its name.
TEST_F(FileUtilitiesTest, LockQueryTellsTheStates) {
  const std::string drawing = file("d.trd", "x");
  FileLockInfo info;
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockNone);
  ASSERT_EQ(::mkdir(path("d.lck").c_str(), 0700), 0);
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockNotOrdinary);
  ASSERT_EQ(::rmdir(path("d.lck").c_str()), 0);
  file("d.lck", "");
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockLeftOver);
  EXPECT_EQ(info.lock_path, path("d.lck"));
  EXPECT_FALSE(info.owner.empty());
  EXPECT_EQ(info.when.size(), 16u) << info.when;
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockUnreadable);
  set_file_call_fault(kFileCallAny, 0, 0);
  // Comes after the fault is cleared, because this helper has to open the lock file itself.
  lockElsewhere(drawing);
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockHeldElsewhere);
  // The query does not disturb the holder's lock.
  EXPECT_EQ(query_file_lock(drawing.c_str(), &info), kLockHeldElsewhere);
}

// The files that interrupted saves left are named with their drawings; each goes when the user
// agrees, and one of a drawing another session holds stays without a question. Other files,
// and names that only look alike, are not offered.
TEST_F(FileUtilitiesTest, InterruptedSavesFilesAreListedAndRemovedWhenTheUserAgrees) {
  // The drawing's name is what precedes the number and ".saving", so held.trd.1.saving belongs to
  // held.trd. notes.saving has no number and is passed over.
  const std::string held = file("held.trd.1.saving", "x");
  lockElsewhere(path("held.trd"));
  const std::string plan = file("plan.trd.0.saving", "x");
  const std::string kept = file("x.trd.3.saving", "x");
  file("notes.saving", "x");
  file("plan.trd", "x");
  // In name order held is described without a question, so "Y" falls to plan.trd.0.saving and "N"
  // to x.trd.3.saving, which makes the removed count 1.
  const std::string out = run({"7", dir_, "Y", "N"});
  EXPECT_TRUE(has(out, held + " is left over from an interrupted save of " + path("held.trd") + ".")) << out;
  EXPECT_TRUE(has(out, held + " stays: another session holds that drawing")) << out;
  EXPECT_TRUE(has(out, plan + " is left over from an interrupted save of " + path("plan.trd") + ".")) << out;
  EXPECT_TRUE(has(out, kept + " is left over from an interrupted save of " + path("x.trd") + ".")) << out;
  EXPECT_FALSE(has(out, "notes.saving")) << out;
  EXPECT_TRUE(has(out, "Files of interrupted saves removed: 1.")) << out;
  EXPECT_TRUE(exists(held));
  EXPECT_FALSE(exists(plan));
  EXPECT_TRUE(exists(kept));
  EXPECT_TRUE(exists(path("notes.saving")));
  EXPECT_TRUE(exists(path("plan.trd")));
}

TEST_F(FileUtilitiesTest, TheMenuAsksAgainUntilAChoiceAndLeavesOnAnEmptyAnswer) {
  // Set directly instead of through `run`, which would add a "0": here the empty answer has to end
  // the menu. "9", "x" and "-1" are the three refused choices, and "2" then lists the empty
  // directory.
  g_answers = {"9", "x", "-1", "2", dir_, ""};
  g_files_printed.clear();
  file_utilities_command(0);
  EXPECT_TRUE(g_answers.empty());
  size_t refusals = 0;
  // Stepping `at` one past each hit keeps the search from finding the same text again, and `npos`
  // ends the loop.
  for (size_t at = 0; (at = g_files_printed.find("Enter a number from 0 to 7.", at)) != std::string::npos; ++at)
    ++refusals;
  EXPECT_EQ(refusals, 3u) << g_files_printed;
  EXPECT_TRUE(has(g_files_printed, "Files listed: 0.")) << g_files_printed;
}

// Before each tile event of the dialog variant: the dialog it reaches and what it shows.
struct Seen {
  std::string dialog, result, message;
  std::vector<std::string> files;
};
// Global because the observer is a plain function with no object to write into; the dialog fixture
// clears it before each test.
std::vector<Seen> g_seen;
std::string tile_text(TileDialog* dialog, const char* key) {
  // Starts as an empty string, so a lookup that writes nothing reads as "". `observe` asks for the
  // same tiles whichever dialog is up.
  char text[4096] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}
// Runs before the event takes effect, so the outcome of event n is found in `g_seen[n + 1]`. The
// last event's outcome is not recorded, which is why the scripts end with a press that merely
// leaves.
void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({dialog_name(dialog), tile_text(dialog, "result"), tile_text(dialog, "message"),
                    dialog_list_items(dialog, "files")});
}

class FileUtilitiesDialogTest : public FileUtilitiesTest {
 protected:
  void SetUp() override {
    FileUtilitiesTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/settings.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    // The help test points this at a variable of its own body, which is gone by now, so the entry
    // must not stay behind for later tests.
    g_search_path[0] = nullptr;
    FileUtilitiesTest::TearDown();
  }
  // Plays one script, with one event per line, through the dialog variant, which the argument 1
  // selects. The script has to be used up exactly: events that remain mean the dialog closed
  // earlier than the test expects.
  void runDialog(const std::string& events) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    g_files_printed.clear();
    EXPECT_EQ(file_utilities_command(1), 0);
    EXPECT_EQ(dialog_script_remaining(), 0u) << "events left over";
  }
};

TEST_F(FileUtilitiesDialogTest, TheButtonsWorkOnTheTypedNamesAndAskInAnAlert) {
  const std::string a = file("a.txt", "abc");
  const std::string b = file("b.txt", "x");
  // The numbers at the right index both the events and `g_seen`. Event 6 copies, for example, and
  // its "3 bytes copied." is read from entry 7. A "set" line counts as an event just like a
  // "press".
  runDialog(std::string("press copy\n") +                                // 0: needs a source
            "set name " + path("*.txt") + "\npress list\n" +          // 1, 2
            "set name " + a + "\npress copy\n" +                      // 3, 4: needs a destination
            "set new_name " + path("c.txt") + "\npress copy\n" +      // 5, 6
            "set name " + b + "\nset new_name " + path("d.dat") +    // 7, 8
            "\npress rename\n" +                                      // 9
            "set name " + path("*.txt") + "\npress delete\n" +        // 10, 11
            "press accept\npress cancel\n" +                          // 12, 13: a.txt yes, c.txt no
            "press cancel\n");                                        // 14: leave
  ASSERT_EQ(g_seen.size(), 15u);
  EXPECT_EQ(g_seen[1].result, lookup_message(175, 69));
  EXPECT_EQ(g_seen[3].result, "Files listed: 2.");
  EXPECT_EQ(g_seen[3].files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(g_seen[5].result, lookup_message(175, 70));
  EXPECT_EQ(g_seen[7].result, "3 bytes copied.");
  EXPECT_EQ(contents_of(path("c.txt")), "abc");
  EXPECT_EQ(g_seen[10].result, format_message_text(175, 10, {b.c_str(), path("d.dat").c_str()}));
  EXPECT_FALSE(exists(b));
  // Event 11 pressed delete, so entry 12 already shows the question. By then b.txt has become
  // d.dat, and the pattern matches a.txt and the new c.txt, asked for in that order.
  EXPECT_EQ(g_seen[12].dialog, kFileQuestionDialogName);
  EXPECT_EQ(g_seen[12].message, format_message_text(175, 38, {a.c_str()}));
  EXPECT_EQ(g_seen[13].message, format_message_text(175, 38, {path("c.txt").c_str()}));
  EXPECT_EQ(g_seen[14].dialog, kFileUtilitiesDialogName);
  EXPECT_EQ(g_seen[14].result, "Files deleted: 1.");
  EXPECT_FALSE(exists(a));
  EXPECT_TRUE(exists(path("c.txt"))) << "answered No";
  EXPECT_TRUE(exists(path("d.dat")));
}

TEST_F(FileUtilitiesDialogTest, ACopyOntoAnExistingFileAsksInTheAlert) {
  const std::string a = file("a.txt", "new");
  const std::string b = file("b.txt", "old file");
  // The typed names stay in their tiles after the refusal, so the second copy is a bare press
  // without new "set" lines.
  runDialog("set name " + a + "\nset new_name " + b + "\npress copy\n" +  // 0, 1, 2
            "press cancel\npress copy\npress accept\n" +                 // 3: No, 4, 5: Yes
            "press cancel\n");                                           // 6: leave
  ASSERT_EQ(g_seen.size(), 7u);
  EXPECT_EQ(g_seen[3].dialog, kFileQuestionDialogName);
  EXPECT_NE(g_seen[3].message.find(b), std::string::npos) << g_seen[3].message;
  EXPECT_EQ(g_seen[4].dialog, kFileUtilitiesDialogName);
  // An empty result separates a refused replacement from a finished copy, which would report its
  // byte count here.
  EXPECT_EQ(g_seen[4].result, "") << "kept: nothing copied";
  EXPECT_EQ(g_seen[5].dialog, kFileQuestionDialogName);
  EXPECT_EQ(g_seen[6].result, "3 bytes copied.");
  EXPECT_EQ(contents_of(b), "new");
}

TEST_F(FileUtilitiesDialogTest, HelpShowsTheCommandsTopicOfTheShippedHelpFile) {
  std::string support = testing::source_path("data/support");
  // The search path holds the address of a `char*`, so both `support` and `list` have to live
  // until the last help call in this test.
  char* list = support.data();
  g_search_path[0] = &list;
  g_search_path[1] = nullptr;
  runDialog("press help\npress cancel\n");
  EXPECT_TRUE(has(g_files_printed, "FILES lists, deletes, renames and copies files")) << g_files_printed;
  // Emptied so that the direct call below has to print the topic itself and cannot pass on the
  // text left by the dialog's help button.
  g_files_printed.clear();
  file_utilities_help();
  EXPECT_TRUE(has(g_files_printed, "FILES lists, deletes, renames and copies files")) << g_files_printed;
  EXPECT_FALSE(has(g_files_printed, "LINE draws")) << "the topic, not the whole file";
}

TEST_F(FileUtilitiesDialogTest, WithoutDialogsTheMenuRuns) {
  // With no script loaded, dialogs count as unavailable in this setup, and the argument 1 falls
  // back to the menu. The command is called directly because `runDialog` would load a script
  // again.
  dialog_clear_script();
  ASSERT_EQ(dialogs_available(), 0);
  g_answers = {"0"};
  g_files_printed.clear();
  file_utilities_command(1);
  EXPECT_TRUE(g_answers.empty());
  EXPECT_TRUE(has(g_files_printed, "File utilities")) << g_files_printed;
  // No recorded event means that the dialog never came up before the menu took over.
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
}  // namespace tracery

// Replacing a file: the new content takes the name only when all of it is on disk; every failure
// leaves the target, its backup and the directory as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base_services.h"
#include "platform/safe_replace.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

struct Content {
  std::string text;
  int result = 0;  // what the writer answers after writing
};

int write_content(Stream* stream, void* context) {
  auto* content = static_cast<Content*>(context);
  if (!content->text.empty() && write_records(content->text.data(), content->text.size(), 1, stream) != 1) return -7;
  return content->result;
}

class SafeReplaceTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    dir_ = tempPath("place");
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    path_ = dir_ + "/plan.trd";
    backup_ = dir_ + "/plan.bak";
  }
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    TraceryTest::TearDown();
  }
  void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  int replace(const std::string& text, const char* backup, ReplaceOutcome* outcome, int result = 0) {
    Content content{text, result};
    return replace_file_safely(path_.c_str(), backup, write_content, &content, outcome);
  }
  std::string dir_, path_, backup_;
};

TEST_F(SafeReplaceTest, NewContentTakesTheNameAndTheOldFileBecomesTheBackup) {
  ReplaceOutcome outcome;
  // No file yet: no backup either.
  ASSERT_EQ(replace("first", backup_.c_str(), &outcome), kReplaceDone);
  EXPECT_EQ(outcome.backup_kept, 0);
  EXPECT_EQ(read_all(path_), "first");
  ASSERT_EQ(replace("second", backup_.c_str(), &outcome), kReplaceDone);
  EXPECT_EQ(outcome.replaced, 1);
  EXPECT_EQ(outcome.backup_kept, 1);
  EXPECT_EQ(read_all(path_), "second");
  EXPECT_EQ(read_all(backup_), "first");
  ASSERT_EQ(replace("third", nullptr, &outcome), kReplaceDone);
  EXPECT_EQ(read_all(backup_), "first");  // without a backup name the backup is left alone
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.bak"}));
}

// Each failing step before the rename, with the error it met: the target and the old backup stay
// byte for byte and nothing is left beside them.
TEST_F(SafeReplaceTest, AFailureBeforeTheRenameLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    int kind;
    long nth;
    int error;
    int writer_result;
    int step;
  };
  const Case cases[] = {
      {"old file status", kFileCallStatus, 1, EACCES, 0, kReplaceRefused},
      {"create", kFileCallOpen, 1, EACCES, 0, kReplaceCreate},
      {"writer fails", kFileCallAny, 0, 0, 53, kReplaceWrite},
      {"device full", kFileCallWrite, 1, ENOSPC, 0, kReplaceWrite},
      {"sync", kFileCallSync, 1, EIO, 0, kReplaceSync},
      {"close", kFileCallClose, 1, EIO, 0, kReplaceSync},
      {"permissions", kFileCallSetMode, 1, EPERM, 0, kReplaceMode},
      {"second name", kFileCallLink, 1, EIO, 0, kReplaceBackup},
      {"rename", kFileCallRename, 1, EXDEV, 0, kReplaceRename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(path_, "old drawing");
    put(backup_, "old backup");
    if (c.nth) set_file_call_fault(c.kind, c.nth, c.error);
    ReplaceOutcome outcome;
    EXPECT_EQ(replace(std::string(70000, 'n'), backup_.c_str(), &outcome, c.writer_result), c.step);
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_EQ(outcome.step, c.step);
    if (c.nth) {
      EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_EQ(outcome.replaced, 0);
    if (c.writer_result) {
      EXPECT_EQ(outcome.writer_result, c.writer_result);
    }
    EXPECT_EQ(read_all(path_), "old drawing");
    EXPECT_EQ(read_all(backup_), "old backup");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.bak"}));
  }
  // And then a replacement goes through.
  ReplaceOutcome outcome;
  EXPECT_EQ(replace("new", backup_.c_str(), &outcome), kReplaceDone);
  EXPECT_EQ(read_all(path_), "new");
  EXPECT_EQ(read_all(backup_), "old drawing");
}

// Where the file system has no hard links the backup is a copy with the old permissions.
TEST_F(SafeReplaceTest, WithoutHardLinksTheBackupIsACopy) {
  put(path_, "old drawing");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  set_file_call_fault(kFileCallLink, 1, EPERM);
  ReplaceOutcome outcome;
  ASSERT_EQ(replace("new", backup_.c_str(), &outcome), kReplaceDone);
  EXPECT_EQ(outcome.backup_kept, 1);
  EXPECT_EQ(read_all(backup_), "old drawing");
  EXPECT_EQ(read_all(path_), "new");
  struct stat st {};
  ASSERT_EQ(::stat(backup_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.bak"}));
}

// The backup name takes the old file only after the new one is in place: when that last rename
// fails, the new file stays, the older backup stays, and the caller learns why.
TEST_F(SafeReplaceTest, ABackupThatCannotTakeItsNameLeavesTheOlderBackup) {
  put(path_, "old drawing");
  put(backup_, "older backup");
  set_file_call_fault(kFileCallRename, 2, EACCES);
  ReplaceOutcome outcome;
  ASSERT_EQ(replace("new", backup_.c_str(), &outcome), kReplaceDone);
  EXPECT_EQ(outcome.replaced, 1);
  EXPECT_EQ(outcome.backup_kept, 0);
  EXPECT_EQ(outcome.backup_error, EACCES);
  EXPECT_EQ(read_all(path_), "new");
  EXPECT_EQ(read_all(backup_), "older backup");
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd", "plan.bak"}));
}

// A directory or a device under the name is never replaced, and no name is refused plainly.
TEST_F(SafeReplaceTest, OnlyAnOrdinaryFileIsReplaced) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  ReplaceOutcome outcome;
  EXPECT_EQ(replace("x", nullptr, &outcome), kReplaceRefused);
  EXPECT_EQ(outcome.error, EISDIR);
  Content content{"x", 0};
  EXPECT_EQ(replace_file_safely("/dev/null", nullptr, write_content, &content, &outcome), kReplaceRefused);
  EXPECT_EQ(outcome.error, EINVAL);
  EXPECT_EQ(replace_file_safely(nullptr, nullptr, write_content, &content, &outcome), kReplaceRefused);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd"}));
}

TEST_F(SafeReplaceTest, NewNamesAreNumberedAndTooLongNamesRefused) {
  char out[64];
  ASSERT_EQ(replacement_file_name("/d/plan.trd", 3, out, sizeof out), 0);
  EXPECT_STREQ(out, "/d/plan.trd.3.saving");
  EXPECT_EQ(replacement_file_name("/d/plan.trd", 3, out, 12), -1);
  EXPECT_STREQ(out, "");
}

// A target whose file name is long (up to the longest one name the file systems take) is
// replaced like any other: its new files have names of their own that fit, the same part before
// the number for every number, told apart from another long name's.
TEST_F(SafeReplaceTest, LongFileNamesAreReplacedThroughNewNamesThatFit) {
  for (const size_t length : {240u, 244u, 245u, 247u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string target = dir_ + "/" + std::string(length - 4, 'n') + ".trd";
    put(target, "old drawing");
    Content content{"new drawing", 0};
    ReplaceOutcome outcome;
    EXPECT_EQ(replace_file_safely(target.c_str(), nullptr, write_content, &content, &outcome), kReplaceDone)
        << outcome.error;
    EXPECT_EQ(read_all(target), "new drawing");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{target.substr(dir_.size() + 1)}));
    std::string stems[2];
    unsigned numbers[2] = {0, 999};
    for (int i = 0; i < 2; ++i) {
      char name[4096];
      ASSERT_EQ(replacement_file_name(target.c_str(), numbers[i], name, sizeof name), 0);
      EXPECT_LE(std::strlen(path_file_name_part(name)), kLongestFileName) << name;
      ASSERT_EQ(replacement_file_stem(name, &stems[i]), 1) << name;
    }
    EXPECT_EQ(stems[0], stems[1]);
    // Short enough names keep the plain form; another long name has another stem.
    EXPECT_EQ(stems[0] == target, length + 11 <= kLongestFileName) << stems[0];
    char other[4096];
    const std::string second = dir_ + "/" + std::string(length - 4, 'n') + ".bak";
    ASSERT_EQ(replacement_file_name(second.c_str(), 0, other, sizeof other), 0);
    std::string other_stem;
    ASSERT_EQ(replacement_file_stem(other, &other_stem), 1);
    EXPECT_NE(other_stem, stems[0]);
    ::unlink(target.c_str());
  }
}

TEST_F(SafeReplaceTest, TheStemOfANewFileIsFoundOnlyInANewFilesName) {
  struct Case {
    const char* name;
    int is_new;
    const char* stem;
  } cases[] = {
      {"/d/plan.trd.0.saving", 1, "/d/plan.trd"},
      {"/d/plan.trd.12.saving", 1, "/d/plan.trd"},
      {"plan.3.saving", 1, "plan"},
      {"/d/plan.trd.saving", 0, ""},
      {"/d/plan.trd.x1.saving", 0, ""},
      {"/d/.0.saving", 0, ""},
      {"/d/plan.trd.0.saving~", 0, ""},
  };
  for (const Case& c : cases) {
    std::string stem;
    EXPECT_EQ(replacement_file_stem(c.name, &stem), c.is_new) << c.name;
    EXPECT_EQ(stem, c.is_new ? c.stem : "") << c.name;
  }
}

// The new files that cut-off replacements of a target left go; a link of such a name, a
// directory, the new files of another target and other names stay.
TEST_F(SafeReplaceTest, StaleNewFilesOfTheTargetAreRemovedAndNothingElse) {
  const std::string long_target = dir_ + "/" + std::string(250, 'l') + ".trd";
  char long_new[4096];
  ASSERT_EQ(replacement_file_name(long_target.c_str(), 4, long_new, sizeof long_new), 0);
  for (const std::string& name : {path_ + ".0.saving", path_ + ".7.saving", std::string(long_new),
                                  dir_ + "/other.trd.0.saving", path_ + ".saving", path_ + ".x.saving"})
    put(name, "cut off");
  ASSERT_EQ(::symlink("elsewhere", (path_ + ".3.saving").c_str()), 0);
  ASSERT_EQ(::mkdir((path_ + ".5.saving").c_str(), 0700), 0);
  EXPECT_EQ(remove_stale_replacement_files(path_.c_str()), 2);
  EXPECT_EQ(remove_stale_replacement_files(long_target.c_str()), 1);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"other.trd.0.saving", "plan.trd.saving", "plan.trd.x.saving",
                                                    "plan.trd.3.saving", "plan.trd.5.saving"}));
  EXPECT_EQ(remove_stale_replacement_files(path_.c_str()), 0);
}

// The device's room: less than the caller needs refuses the replacement before anything is
// made; content that would grow past the room fails as on a full device; a device that cannot
// be asked refuses; room enough lets it through. The target stays as it was until then.
TEST_F(SafeReplaceTest, TheRoomOnTheDeviceIsCheckedBeforeAndWhileWriting) {
  struct Case {
    const char* what;
    int64_t room;          // the free space answered, -1 the system's
    int fail_asking;       // the question itself fails
    uint64_t needed;
    size_t content;        // bytes written
    int step;
    int error;
  };
  const Case cases[] = {
      {"less than needed", 100, 0, 101, 10, kReplaceNoRoom, ENOSPC},
      {"content past the room", 5000, 0, 100, 70000, kReplaceWrite, ENOSPC},
      {"room not known", -1, 1, 0, 10, kReplaceRefused, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(path_, "old drawing");
    set_free_space_answer(c.room);
    // The second status call of a replacement asks for the room (the first looks at the target).
    if (c.fail_asking) set_file_call_fault(kFileCallStatus, 2, EIO);
    clear_file_call_counts();
    Content content{std::string(c.content, 'n'), 0};
    ReplaceOutcome outcome;
    EXPECT_EQ(replace_file_within_space(path_.c_str(), nullptr, c.needed, write_content, &content, &outcome), c.step);
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_EQ(outcome.error, c.error);
    if (c.step == kReplaceNoRoom) {
      EXPECT_EQ(outcome.free_space, c.room);
      EXPECT_EQ(file_call_count(kFileCallOpen), 0);
    }
    EXPECT_EQ(read_all(path_), "old drawing");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plan.trd"}));
  }
  // Exactly the room: written.
  set_free_space_answer(9);
  Content fits{"new 9 byte", 0};
  fits.text.resize(9);
  ReplaceOutcome outcome;
  EXPECT_EQ(replace_file_within_space(path_.c_str(), nullptr, 9, write_content, &fits, &outcome), kReplaceDone);
  EXPECT_EQ(outcome.free_space, 9);
  EXPECT_EQ(read_all(path_), fits.text);
  set_free_space_answer(-1);
  // The system's answer for a real directory is a count.
  EXPECT_GT(free_space_for(path_.c_str()), 0);
}

}  // namespace
}  // namespace tracery

/*
 * Exercises opening files with an optional retry question, work files and unique temporary files,
 * time stamps, and the search for a file along directory lists. Questions to the user are replaced
 * by functions that count the calls, note whether writing was asked for, and answer yes or no.
 * Declining a retry ends in a fatal error, which reaches these tests as an exception. Printed
 * messages gather in g_output. Directories, questions and the sink are global, so the fixture
 * clears its own records before each test and resets the tested state after it.
 */
#include "foundation/file_search.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "foundation/file_name_completion.h"
#include "foundation/text_utils.h"
#include "platform/shell.h"
#include "platform/work_dir.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::string g_output;
void capture_output(const char* text) { g_output += text; }

int g_questions = 0;
// -1 stands for "nothing asked yet", apart from the 0 and 1 that a question passes.
int g_last_question_write = -1;
std::string g_create_on_question;  // a file the question makes before it says yes
int say_no(const char*, int write) {
  ++g_questions;
  g_last_question_write = write;
  return 0;
}
// With g_create_on_question empty it still says yes but changes nothing, which makes the retry
// fail again.
int say_yes_after_creating(const char*, int write) {
  ++g_questions;
  g_last_question_write = write;
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // answer starts the second try.
  if (!g_create_on_question.empty()) std::ofstream(g_create_on_question) << "made";
  return 1;
}

class FileSearchTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_output.clear();
    g_questions = 0;
    g_last_question_write = -1;
    g_create_on_question.clear();
    set_output_sink(capture_output);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    reset_file_search_state();
    reset_shell_state();
    TraceryTest::TearDown();
  }
  std::string makeDir(const std::string& name) {
    std::string path = tempPath(name);
    mkdir(path.c_str(), 0700);
    return path;
  }
  // Work and temporary files get part of their name from the code under test, so the path is asked
  // of the stream instead of being built here.
  static std::string nameOf(Stream* s) {
    char name[300];
    stream_file_name(s, name, sizeof name);
    return name;
  }
};

TEST_F(FileSearchTest, OpenWithRetry) {
  writeTempFile("here.txt", "x");
  Stream* s = open_with_retry("here.txt", tempDir().c_str(), "rb", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_get_char(s), 'x');
  stream_close(s);
  EXPECT_EQ(open_with_retry("missing.txt", tempDir().c_str(), "rb", 0), nullptr);
  EXPECT_EQ(g_questions, 0) << "no question without the retry flag";

  set_retry_question(say_yes_after_creating);
  g_create_on_question = tempPath("late.txt");
  // late.txt does not exist at the first try. The question creates it and says yes, and the second
  // try opens it.
  s = open_with_retry("late.txt", tempDir().c_str(), "rb", 1);
  ASSERT_NE(s, nullptr) << "found on the second try";
  EXPECT_EQ(g_questions, 1);
  EXPECT_EQ(g_last_question_write, 0);
  stream_close(s);

  set_retry_question(say_no);
  // The directory is missing, so even the modes that would create a file fail and lead to the
  // question.
  std::string blocked = tempDir() + "/no-such-dir";
  for (const char* mode : {"rb", "wb", "r+b", "ab"}) {
    try {
      open_with_retry("a.txt", blocked.c_str(), mode, 1);
      // Reached only if the call returns; after a "no" it has to throw instead of giving back
      // null.
      ADD_FAILURE() << "declining must end the program";
    } catch (const testing::FatalErrorThrown& e) {
      EXPECT_NE(std::string(e.what()).find(blocked + "/a.txt"), std::string::npos) << e.what();
    }
    // Only "rb" asks as reading. "r+b" counts as writing, although it needs an existing file.
    EXPECT_EQ(g_last_question_write, std::strcmp(mode, "rb") ? 1 : 0) << mode;
    expectReports(ReportKind::Fatal, 1);
  }
}

// A name without an extension, a null directory and a null mode each give null and one assertion,
// three in all.
TEST_F(FileSearchTest, OpenWithRetryRefusesBadArguments) {
  EXPECT_EQ(open_with_retry("noextension", tempDir().c_str(), "rb", 0), nullptr);
  EXPECT_EQ(open_with_retry("a.txt", nullptr, "rb", 0), nullptr);
  EXPECT_EQ(open_with_retry("a.txt", tempDir().c_str(), nullptr, 0), nullptr);
  expectReports(ReportKind::Assertion, 3);
  // open_in_default_directory takes no directory argument, so the one set here is the only thing
  // that leads it to d.txt.
  set_default_directory(tempDir().c_str());
  writeTempFile("d.txt", "d");
  Stream* s = open_in_default_directory("d.txt", "rb", 0);
  ASSERT_NE(s, nullptr);
  stream_close(s);
}

TEST_F(FileSearchTest, WorkFilesLiveInThePrivateDirectory) {
  // The name is given bare; the private directory and the extension are added by the code.
  Stream* s = create_work_stream("scratch");
  ASSERT_NE(s, nullptr);
  std::string path = nameOf(s);
  EXPECT_EQ(path, std::string(private_work_dir()) + "/scratch" + kWorkFileExtension);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Work files may be read and written by their owner alone, whatever wider rights the umask would
  // allow.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(write_records("data", 1, 4, s), 4u);
  stream_close(s);

  s = open_work_file("scratch", "rb", 0);
  ASSERT_NE(s, nullptr) << "a read mode opens the existing work file";
  EXPECT_EQ(stream_get_char(s), 'd');
  stream_close(s);
  // The file still holds "data" from above, so reading -1, the end of the file, at once shows that
  // the old contents are gone.
  s = open_work_file("scratch", "w+b", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_get_char(s), -1) << "a write mode makes it afresh";
  stream_close(s);
  // Closing does not remove a work file, as the reopening above shows, so the test deletes it by
  // hand.
  unlink(path.c_str());
  EXPECT_EQ(open_work_file("absent", "rb", 0), nullptr);
}

TEST_F(FileSearchTest, WorkFilesNeverFollowALink) {
  std::string target = writeTempFile("target.txt", "keep");
  std::string link = std::string(private_work_dir()) + "/linked" + kWorkFileExtension;
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The target exists and is readable, so null can only mean that the link itself was refused.
  EXPECT_EQ(open_work_file("linked", "rb", 0), nullptr);
  // Writing succeeds by putting a new file in the link's place; the text must not end up in the
  // target.
  Stream* s = open_work_file("linked", "w+b", 0);
  ASSERT_NE(s, nullptr);
  write_records("new", 1, 3, s);
  stream_close(s);
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep");
  struct stat st{};
  // lstat looks at the entry itself. stat would follow a link to the target and report a regular
  // file in either case.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  unlink(link.c_str());
}

// A dot or a 20th character counts as a programming error and is asserted, while an empty name or
// one with a slash is refused without a report. All four give null although the retry flag is set.
TEST_F(FileSearchTest, BadWorkFileNamesAreRefused) {
  struct Case {
    const char* name;
    int assertions;
  } cases[] = {{"has.dot", 1}, {"twentycharacterslong", 1}, {"", 0}, {"a/b", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(open_work_file(c.name, "w+b", 1), nullptr) << c.name;
    expectReports(ReportKind::Assertion, c.assertions);
  }
  Stream* s = open_work_file("nineteencharacters1", "w+b", 0);
  ASSERT_NE(s, nullptr) << "19 characters are allowed";
  std::string path = nameOf(s);
  stream_close(s);
  unlink(path.c_str());
}

TEST_F(FileSearchTest, TemporaryFiles) {
  Stream* s = create_temp_file_in(tempDir().c_str(), "abc", "w+b", 0);
  ASSERT_NE(s, nullptr);
  std::string path = nameOf(s);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix; the
  // rest of the name is chosen by the code.
  EXPECT_EQ(path.rfind(tempDir() + "/abc", 0), 0u) << path;
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The first file is still open, so the same prefix has to lead to a different name.
  Stream* second = create_temp_file_in(tempDir().c_str(), "abc", "w+b", 0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(nameOf(second), path) << "each is unique";
  close_temp_stream_and_null(second);
  close_temp_stream_and_null(s);
  EXPECT_NE(stat(path.c_str(), &st), 0) << "removed when closed";

  // A null directory means the private one.
  s = create_temp_file_in(nullptr, "pw", "w+b", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(nameOf(s).rfind(std::string(private_work_dir()) + "/pw", 0), 0u);
  close_temp_stream_and_null(s);

  // The prefix follows the rules for work file names: no dot, and fewer than 20 characters.
  EXPECT_EQ(create_temp_file_in(nullptr, "a.b", "w+b", 0), nullptr);
  EXPECT_EQ(create_temp_file_in(nullptr, "twentycharacterslong", "w+b", 0), nullptr);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(FileSearchTest, TemporaryFileFailuresAskAndTryAgain) {
  std::string missing = tempDir() + "/gone";
  EXPECT_EQ(create_unique_temp_file("t", missing.c_str(), "w+b", 0), nullptr);
  EXPECT_EQ(g_questions, 0);
  // No file is set to be created, so the yes changes nothing and the directory stays missing. One
  // question covers the whole second round of attempts: the count ends at 1, and the call gives up
  // with null instead of asking again.
  set_retry_question(say_yes_after_creating);
  EXPECT_EQ(create_unique_temp_file("t", missing.c_str(), "w+b", 1), nullptr) << "3 more attempts fail too";
  EXPECT_EQ(g_questions, 1);
  set_retry_question(say_no);
  EXPECT_THROW(create_unique_temp_file("t", missing.c_str(), "w+b", 1), testing::FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
}

// With nothing configured, both argument values lead to the private directory. Later, argument 1
// returns the directory that was set, and argument 0 the one from the changed setting, with a
// relative value joined to the current directory.
TEST_F(FileSearchTest, TemporaryDirectories) {
  EXPECT_STREQ(get_temp_directory(1), private_work_dir());
  EXPECT_STREQ(get_temp_directory(0), private_work_dir());
  set_temp_directory(tempDir().c_str());
  EXPECT_EQ(get_temp_directory(1), tempDir());
  set_setting(kTempDirectorySetting, "relative/sub");
  // With a null buffer getcwd allocates the text itself, so it has to be freed below.
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(std::string(get_temp_directory(0)), std::string(cwd) + "/relative/sub");
  free(cwd);
}

TEST_F(FileSearchTest, TimeStampsOrderModificationTimes) {
  std::string path = writeTempFile("stamped.txt", "x");
  struct tm when{};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 1;  // February
  when.tm_mday = 3;
  when.tm_hour = 4;
  when.tm_min = 5;
  when.tm_sec = 7;
  // Lets mktime work out daylight saving for that date, so the file's local time is really
  // 04:05:07.
  when.tm_isdst = -1;
  time_t t = mktime(&when);
  struct utimbuf times{t, t};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  // The stamp treats every month as 31 days (2678400 seconds) and every year as 12 such months
  // (32140800). 2001 counts as 21, so years start at 1980, and February counts as 2. The 7 seconds
  // become 6, rounded down to an even number. Stamps therefore order times but do not measure the
  // seconds between them.
  uint32_t expected = 21u * 32140800u + 2u * 2678400u + 3u * 86400u + 4u * 3600u + 5u * 60u + 6u;
  EXPECT_EQ(file_time_stamp(path.c_str()), expected);
  // 0 stands for "no file", which is lower than the stamp of the existing file.
  EXPECT_EQ(file_time_stamp(tempPath("none").c_str()), 0u);
  EXPECT_EQ(file_time_stamp(nullptr), 0u);
}

// 1 means the text is absent. Empty and null texts give 0 as if they were listed, the null entry
// is passed over, and case matters. With a count of 3 the "c" in the fourth place is not reached.
TEST_F(FileSearchTest, TextNotInList) {
  const char* texts[] = {"a", "b", nullptr, "c"};
  struct Case {
    const char* text;
    int count;
    int result;
  } cases[] = {{"a", 4, 0}, {"c", 4, 0}, {"c", 3, 1}, {"d", 4, 1}, {"", 4, 0}, {nullptr, 4, 0}, {"A", 4, 1}};
  for (const Case& c : cases) EXPECT_EQ(text_not_in_list(c.text, texts, c.count), c.result) << (c.text ? c.text : "null");
}

int refuse_all(const char*) { return 0; }

TEST_F(FileSearchTest, FileNameValidity) {
  EXPECT_EQ(file_name_is_valid(0, "drawing.trd"), 1);
  set_name_pattern_check(refuse_all);
  // The installed check refuses everything, but it is asked only under kFileNameCheckPattern; the
  // next call, without that flag, accepts the same name.
  EXPECT_EQ(file_name_is_valid(kFileNameCheckPattern | kFileNameSilent, "drawing.trd"), 0);
  EXPECT_EQ(file_name_is_valid(kFileNameSilent, "drawing.trd"), 1);
  set_name_pattern_check(nullptr);
}

TEST_F(FileSearchTest, FindsInTheStartupDirectoryThenAlongTheLists) {
  std::string start = makeDir("start");
  std::string first = makeDir("first");
  std::string second = makeDir("second");
  set_startup_directory(start.c_str());
  writeTempFile("second/part.txt", "2");
  writeTempFile("start/own.txt", "s");
  // The empty item between the two semicolons must not stop the search, since part.txt lies in the
  // directory after it. own.txt is in neither listed directory and is found through the startup
  // directory alone.
  const std::string list = first + ";;" + second;
  // The array of lists ends with a null entry, as no count is passed.
  const char* lists[] = {list.c_str(), nullptr};
  struct Case {
    const char* name;
    const char* extension;
    std::string found;
  } cases[] = {{"part.txt", nullptr, second + "/part.txt"},
               {"part", "txt", second + "/part.txt"},
               {"own.txt", nullptr, start + "/own.txt"}};
  for (const Case& c : cases) {
    Stream* s = nullptr;
    // One more than the longest path allowed, for the terminator.
    char path[kMaxFoundPath + 1];
    EXPECT_EQ(find_file(0, c.name, c.extension, "rb", &s, path, lists), 0) << c.name;
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(std::string(path), c.found);
    stream_close(s);
  }
  // A name with a directory part is tried as it is first.
  std::string absolute = second + "/part.txt";
  Stream* s = nullptr;
  char path[kMaxFoundPath + 1];
  EXPECT_EQ(find_file(0, absolute.c_str(), nullptr, "rb", &s, path, nullptr), 0);
  EXPECT_EQ(std::string(path), absolute);
  stream_close(s);
  EXPECT_TRUE(g_output.empty()) << g_output;
}

TEST_F(FileSearchTest, NotFoundIsReportedWithTheDirectoriesTried) {
  std::string start = makeDir("start");
  std::string other = makeDir("other");
  set_startup_directory(start.c_str());
  // One directory appears twice, and the startup directory appears again at the end, so repeats
  // have to be recognised for each to be tried once.
  const std::string list = other + ";" + other + ";" + start;
  const char* lists[] = {list.c_str(), nullptr};
  Stream* s = reinterpret_cast<Stream*>(1);
  EXPECT_EQ(find_file(kFindRecordTried, "absent", "txt", "rb", &s, nullptr, lists), 2);
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(g_output.find("absent.txt"), std::string::npos) << g_output;
  EXPECT_NE(g_output.find(start), std::string::npos) << g_output;
  // Each directory is tried (and named) once.
  size_t at = g_output.find(other);
  ASSERT_NE(at, std::string::npos) << g_output;
  // Searching from one past the first hit finds a second mention, if there is one.
  EXPECT_EQ(g_output.find(other, at + 1), std::string::npos) << g_output;

  g_output.clear();
  EXPECT_EQ(find_file(kFindNoMessage, "absent", "txt", "rb", &s, nullptr, lists), 2);
  EXPECT_TRUE(g_output.empty()) << g_output;
  request_cancel();
  // A cancelled search also returns 2, so only g_find_file_cancelled tells it apart from a file
  // that is not there.
  EXPECT_EQ(find_file(kFindNoMessage, "absent", "txt", "rb", &s, nullptr, lists), 2);
  EXPECT_EQ(g_find_file_cancelled, 1);
}

TEST_F(FileSearchTest, AFoundPathLongerThanTheBufferIsRefused) {
  std::string deep = tempDir();
  // Three nested names of 90 characters add 273 to the path. Each one stays within the limit for a
  // single name, so only the whole path is too long for the buffer.
  for (int i = 0; i < 3; ++i) {
    deep += "/" + std::string(90, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::ofstream(deep + "/long.txt") << "x";
  const char* lists[] = {deep.c_str(), nullptr};
  Stream* s = nullptr;
  char path[kMaxFoundPath + 1];
  // Result 1 differs from the 2 for a missing file: the file is there, but its path does not fit.
  // Nothing is cut short; the path is left empty and no stream is given.
  EXPECT_EQ(find_file(kFindNoMessage, "long.txt", nullptr, "rb", &s, path, lists), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_STREQ(path, "");
  expectReports(ReportKind::Assertion, 1);
  // Without an output buffer there is nothing to overrun.
  EXPECT_EQ(find_file(kFindNoMessage, "long.txt", nullptr, "rb", &s, nullptr, lists), 0);
  ASSERT_NE(s, nullptr);
  stream_close(s);
}

}  // namespace
}  // namespace tracery

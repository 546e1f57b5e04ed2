/*
 * Runs each test between SetUp and TearDown with a capturing report sink and a throwing fatal
 * handler installed. Reports gather in one file-wide list; takeReports and expectReports empty it,
 * and TearDown turns whatever is left into test failures. The temporary directory is made on the
 * first call of tempDir, directly or through tempPath or writeTempFile, and TearDown deletes it
 * with its contents.
 */
#include "support/tracery_test.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery::testing {

namespace {

// Kept outside the fixture because capture is a plain function with no fixture to reach.
std::vector<CapturedReport> g_reports;

void capture(ReportKind kind, const char* text) { g_reports.push_back({kind, text}); }

[[noreturn]] void throw_fatal(const char* text) { throw FatalErrorThrown(text); }

void remove_tree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      std::string child = path + "/" + entry->d_name;
      struct stat st{};
      // lstat does not follow links, so a symbolic link to a directory is itself unlinked and the
      // files it points to stay.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(child);
      else unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

std::string source_path(const std::string& relative) { return std::string(TRACERY_SOURCE_DIR) + "/" + relative; }

void TraceryTest::SetUp() {
  // Every test starts from the program's start-up state, whatever ran before it in the process.
  reset_all_module_state();
  g_reports.clear();
  set_report_sink(capture);
  set_fatal_handler(throw_fatal);
}

void TraceryTest::TearDown() {
  for (const CapturedReport& r : g_reports) ADD_FAILURE() << "unexpected report: " << r.text;
  g_reports.clear();
  set_report_sink(nullptr);
  set_fatal_handler(nullptr);
  if (!temp_dir_.empty()) remove_tree(temp_dir_);
  temp_dir_.clear();
}

std::vector<CapturedReport> TraceryTest::takeReports() {
  std::vector<CapturedReport> taken;
  // The swap leaves g_reports empty, so a report taken here no longer fails the test in TearDown.
  taken.swap(g_reports);
  return taken;
}

std::vector<CapturedReport> TraceryTest::expectReports(ReportKind kind, size_t n) {
  std::vector<CapturedReport> taken = takeReports();
  size_t matching = 0;
  for (const CapturedReport& r : taken) matching += r.kind == kind ? 1 : 0;
  EXPECT_EQ(matching, n) << "reports of the expected kind";
  // With n = 1, one matching report plus one of another kind passes the check above but fails
  // here, 2 against 1.
  EXPECT_EQ(taken.size(), n) << "reports in all";
  return taken;
}

size_t TraceryTest::pendingReports() const { return g_reports.size(); }

const std::string& TraceryTest::tempDir() {
  if (temp_dir_.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tracery-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) ADD_FAILURE() << "cannot make a temporary directory";
    else temp_dir_ = buffer.data();
  }
  return temp_dir_;
}

std::string TraceryTest::tempPath(const std::string& name) { return tempDir() + "/" + name; }

std::string TraceryTest::writeTempFile(const std::string& name, const std::string& contents) {
  std::string path = tempPath(name);
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return path;
}

void TraceryTest::loadMessages() {
  std::string path = source_path("data/messages/messages.txt");
  // ASSERT_EQ returns from this function only; the calling test runs on after a failure.
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0) << path;
}

}  // namespace tracery::testing

// Allocations that cannot be met return null under the address sanitizer too, so that the
// out-of-memory paths can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

/*
 * Checks the retry decision after a storage failure, the fatal error report, and the pager that
 * picks released objects to page out. Scripted callbacks stand in for the user's answer and for
 * the real page-out, and they log their calls in globals that the fixtures clear before each test.
 * The service keeps its own state between calls, so teardown resets it. The pager fixture builds
 * on the retry fixture and adds the page-out callback.
 */
#include "platform/page_file_service.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Asked {
  int kind;
  std::string question;
};
std::vector<Asked> g_asked;
// Not cleared by SetUp, so each test that installs scripted_answer sets it before asking.
int g_answer = 0;

int scripted_answer(int kind, const char* question) {
  g_asked.push_back({kind, question});
  return g_answer;
}

class PageFileServiceTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_asked.clear();
  }
  void TearDown() override {
    // Drops the pager's candidates, offsets and page-out callback, which would otherwise carry
    // over into the next test.
    reset_page_file_service_state();
    TraceryTest::TearDown();
  }
};

TEST_F(PageFileServiceTest, RetryFollowsTheAnswerForEachKind) {
  set_retry_answer_hook(scripted_answer);
  for (int kind : {kRetryMemory, kRetryDiskFull, kRetryFileIo}) {
    g_answer = 1;
    EXPECT_EQ(retry_after_failure(kind), 1) << kind;
    g_answer = 0;
    EXPECT_EQ(retry_after_failure(kind), 0) << kind;
  }
  // Three kinds asked twice each: entries 0, 2 and 4 are the first question of each kind.
  ASSERT_EQ(g_asked.size(), 6u);
  EXPECT_EQ(g_asked[0].kind, kRetryMemory);
  EXPECT_EQ(g_asked[0].question, retry_question_text(kRetryMemory));
  EXPECT_NE(g_asked[0].question, g_asked[2].question) << "each kind asks its own question";
  EXPECT_NE(g_asked[2].question, g_asked[4].question);
  g_answer = 7;
  EXPECT_EQ(retry_after_failure(kRetryFileIo), 1) << "any non-zero answer is a yes";
}

TEST_F(PageFileServiceTest, UnknownKindIsReportedAndNotRetried) {
  set_retry_answer_hook(scripted_answer);
  // A yes is scripted so that the zeros below can't have come from the hook, which must not be
  // asked at all.
  g_answer = 1;
  EXPECT_EQ(retry_after_failure(3), 0);
  EXPECT_EQ(retry_after_failure(-1), 0);
  EXPECT_TRUE(g_asked.empty());
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(PageFileServiceTest, TerminalQuestionGivesUpWithoutTerminal) {
  // Standard input of the test is replaced by a file with a "yes" in it: not a terminal, so
  // the default answer is still to give up.
  std::string path = writeTempFile("answers.txt", "y\n");
  // Keeps the original input open under another descriptor, because freopen closes the one behind
  // stdin.
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  ASSERT_FALSE(isatty(STDIN_FILENO));
  EXPECT_EQ(retry_after_failure(kRetryDiskFull), 0);
  dup2(saved, STDIN_FILENO);
  close(saved);
  // Clears end-of-file and error flags left on stdin.
  std::clearerr(stdin);
}

TEST_F(PageFileServiceTest, HookCanBeRestoredToTheDefault) {
  RetryAnswerHook previous = set_retry_answer_hook(scripted_answer);
  EXPECT_NE(previous, nullptr);
  // Each call returns the hook it replaces, and nullptr puts the default back, so the next call
  // returns the first hook again.
  EXPECT_EQ(set_retry_answer_hook(nullptr), scripted_answer);
  EXPECT_EQ(set_retry_answer_hook(nullptr), previous);
}

TEST_F(PageFileServiceTest, FatalErrorNamesTheSourcePosition) {
  try {
    fatal_error_at_line("paging.cpp", 321);
    // Reached only if the call returns; in the tests a fatal error arrives as an exception.
    FAIL() << "fatal_error_at_line returned";
  } catch (const testing::FatalErrorThrown& error) {
    std::string text = error.what();
    EXPECT_NE(text.find("page-file"), std::string::npos) << text;
    EXPECT_NE(text.find("paging.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("321"), std::string::npos) << text;
  }
  expectReports(ReportKind::Fatal, 1);
}

// ---- The pager ------------------------------------------------------------------------------

struct PagedOut {
  void* header;
  int may_write;
};
std::vector<PagedOut> g_paged_out;
// What the fake page-out claims to have freed per object; 0 plays an object that stays resident.
size_t g_bytes_per_page_out = 0;

// Frees nothing: it logs the object and the flag last passed to pager_release for it.
size_t recording_page_out(void* header, int release) {
  g_paged_out.push_back({header, release});
  return g_bytes_per_page_out;
}

class PagerTest : public PageFileServiceTest {
 protected:
  void SetUp() override {
    PageFileServiceTest::SetUp();
    g_paged_out.clear();
    g_bytes_per_page_out = 100;
    set_pager_page_out(recording_page_out);
  }
  // Only the addresses matter, as distinct object identities; the values are never read.
  int objects_[4] = {};
  void* obj(int i) { return &objects_[i]; }
};

TEST_F(PagerTest, TrimPagesOutOldestReleaseFirstAndSkipsObjectsInUse) {
  pager_release(obj(0), 1);
  pager_release(obj(1), 0);
  pager_release(obj(2), 1);
  pager_release(obj(3), 0);
  pager_use(obj(1));                // opened again: stays resident
  pager_release(obj(0), 0);         // released again: goes to the end with its new flag
  EXPECT_EQ(pager_candidate_count(), 3u);
  EXPECT_FALSE(pager_is_candidate(obj(1)));

  // The line is now 2, 3, 0. Asking for 1000 exceeds the 3 * 100 available, so all three go.
  EXPECT_EQ(pager_trim(1000), 300u);
  ASSERT_EQ(g_paged_out.size(), 3u);
  EXPECT_EQ(g_paged_out[0].header, obj(2));
  EXPECT_EQ(g_paged_out[0].may_write, 1);
  EXPECT_EQ(g_paged_out[1].header, obj(3));
  EXPECT_EQ(g_paged_out[2].header, obj(0));
  EXPECT_EQ(g_paged_out[2].may_write, 0);
  EXPECT_EQ(pager_candidate_count(), 0u);
}

TEST_F(PagerTest, TrimStopsOnceEnoughIsFreed) {
  for (int i = 0; i < 4; ++i) pager_release(obj(i), 1);
  // 100 is below 150, so a second object goes; 200 is enough and objects 2 and 3 stay.
  EXPECT_EQ(pager_trim(150), 200u);
  EXPECT_EQ(g_paged_out.size(), 2u);
  EXPECT_TRUE(pager_is_candidate(obj(2)));
  EXPECT_TRUE(pager_is_candidate(obj(3)));
}

TEST_F(PagerTest, ObjectThatStaysResidentLeavesTheLineAndTrimAnswersZero) {
  g_bytes_per_page_out = 0;
  pager_release(obj(0), 1);
  pager_release(obj(1), 1);
  // An object that frees nothing is not queued again, so the trim ends after two tries.
  EXPECT_EQ(pager_trim(10), 0u);
  EXPECT_EQ(g_paged_out.size(), 2u) << "each candidate is tried once";
  EXPECT_EQ(pager_candidate_count(), 0u);
  EXPECT_EQ(pager_make_room(0, 10), 0);
}

TEST_F(PagerTest, WithoutPageOutNothingLeavesTheLine) {
  set_pager_page_out(nullptr);
  pager_release(obj(0), 1);
  // With no callback the candidate keeps its place, unlike one whose page-out returned 0.
  EXPECT_EQ(pager_trim(10), 0u);
  EXPECT_TRUE(pager_is_candidate(obj(0)));
}

TEST_F(PagerTest, MakeRoomPagesOutAndRefusesAnUnknownFile) {
  pager_release(obj(0), 1);
  // One page-out yields only 100 of the 4096 bytes, yet the answer is 1.
  EXPECT_EQ(pager_make_room(1, 4096), 1);
  EXPECT_EQ(g_paged_out.size(), 1u);
  pager_release(obj(1), 1);
  // The unknown file is refused before anything is paged out, so object 1 remains a candidate.
  EXPECT_EQ(pager_make_room(2, 4096), 0);
  EXPECT_TRUE(pager_is_candidate(obj(1)));
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(PagerTest, OffsetListsPopLastAddedAndForgetDropsEverything) {
  EXPECT_EQ(pager_pop_offset(obj(0)), -1);
  for (int64_t offset : {0x4000, 0x8000, 0x10000}) ASSERT_EQ(pager_add_offset(obj(0), offset), 1);
  ASSERT_EQ(pager_add_offset(obj(1), 0xC000), 1);
  EXPECT_EQ(pager_offset_count(obj(0)), 3u);
  EXPECT_EQ(pager_pop_offset(obj(0)), 0x10000);
  EXPECT_EQ(pager_pop_offset(obj(0)), 0x8000);

  pager_release(obj(0), 1);
  // Offset 0x4000 is still listed here, so the -1 below shows that forgetting dropped it.
  pager_forget(obj(0));
  EXPECT_EQ(pager_pop_offset(obj(0)), -1);
  EXPECT_FALSE(pager_is_candidate(obj(0)));
  EXPECT_EQ(pager_offset_count(obj(1)), 1u) << "another object's list is untouched";
  pager_release_offsets(obj(1));
  EXPECT_EQ(pager_pop_offset(obj(1)), -1);
}

TEST_F(PagerTest, BadArgumentsAreRefused) {
  // A pop returns -1 for an empty list, so a stored -1 could not be told apart from it.
  EXPECT_EQ(pager_add_offset(obj(0), -1), 0);
  EXPECT_EQ(pager_add_offset(nullptr, 16), 0);
  pager_release(nullptr, 1);
  EXPECT_EQ(pager_candidate_count(), 0u);
  EXPECT_EQ(pager_offset_count(obj(0)), 0u);
  // One report for each refused call: two adds and one release. The count queries add none.
  expectReports(ReportKind::Assertion, 3);
}

TEST_F(PagerTest, ResetEmptiesThePager) {
  pager_release(obj(0), 1);
  pager_add_offset(obj(0), 0);
  reset_page_file_service_state();
  EXPECT_EQ(pager_candidate_count(), 0u);
  EXPECT_EQ(pager_offset_count(obj(0)), 0u);
  EXPECT_EQ(pager_trim(10), 0u) << "the page-out is uninstalled";
  // The reset discards candidates without paging them out.
  EXPECT_TRUE(g_paged_out.empty());
}

}  // namespace
}  // namespace tracery

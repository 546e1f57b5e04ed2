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
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  ASSERT_FALSE(isatty(STDIN_FILENO));
  EXPECT_EQ(retry_after_failure(kRetryDiskFull), 0);
  dup2(saved, STDIN_FILENO);
  close(saved);
  std::clearerr(stdin);
}

TEST_F(PageFileServiceTest, HookCanBeRestoredToTheDefault) {
  RetryAnswerHook previous = set_retry_answer_hook(scripted_answer);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(set_retry_answer_hook(nullptr), scripted_answer);
  EXPECT_EQ(set_retry_answer_hook(nullptr), previous);
}

TEST_F(PageFileServiceTest, FatalErrorNamesTheSourcePosition) {
  try {
    fatal_error_at_line("paging.cpp", 321);
    FAIL() << "fatal_error_at_line returned";
  } catch (const testing::FatalErrorThrown& error) {
    std::string text = error.what();
    EXPECT_NE(text.find("page-file"), std::string::npos) << text;
    EXPECT_NE(text.find("paging.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("321"), std::string::npos) << text;
  }
  expectReports(ReportKind::Fatal, 1);
}

}  // namespace
}  // namespace tracery

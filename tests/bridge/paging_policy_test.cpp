// The paging policy's numbers: limit, allowance, request, rounds, minimum kept, page-file index
// and the reports of memory errors.
#include "bridge/paging_policy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "store/handle_table.h"
#include "model/objects/object_heap.h"
#include "platform/page_file_service.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Checks the paging policy's arithmetic with plain numbers and a fake heap, then its start-up,
// passes and error reports against the real object heap. The memory limit is split between objects
// and id pages in proportion to their sizes; the objects' share is the allowance, and what they
// hold beyond it becomes a page-out request. All of this works on global state, so the fixture
// resets the policy before and after each test. That reset is not relied on for the heap's limits,
// its installed pass or g_paging_enabled: a test that changes those puts them back itself.
class PagingPolicyTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_paging_policy_state();
  }
  void TearDown() override {
    reset_paging_policy_state();
    TraceryTest::TearDown();
  }
};

// A setting that is missing, zero, negative, not a number or too large for the range counts as no
// limit, so "99999999999" must not wrap into a small limit that would turn paging on. Forcing wins
// over all of that: "0" with forced 1 still wants paging.
TEST_F(PagingPolicyTest, PagingIsSetUpOnlyForALimitOrWhenForced) {
  struct Case {
    const char* limit;
    int forced;
    int wanted;
  } cases[] = {
      {nullptr, 0, 0}, {"0", 0, 0}, {"-5", 0, 0}, {"abc", 0, 0}, {"2147483647", 0, 0},
      {"99999999999", 0, 0}, {"1000", 0, 1}, {nullptr, 1, 1}, {"0", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit ? c.limit : "none");
    EXPECT_EQ(paging_wanted(memory_limit_from_setting(c.limit), c.forced), c.wanted);
  }
}

// A missing or negative setting gives the default of 32768, while "0" is raised to 1, so the
// minimum is never zero here.
TEST_F(PagingPolicyTest, TheMinimumKeptIsReadOnce) {
  struct Case {
    const char* setting;
    int32_t kept;
  } cases[] = {{nullptr, 32768}, {"-1", 32768}, {"0", 1}, {"5000", 5000}};
  // The reset comes before each case because a minimum already set would be returned again. No
  // reset follows the last case, so its 5000 is still in place for the check after the loop.
  for (const Case& c : cases) {
    reset_paging_policy_state();
    EXPECT_EQ(take_minimum_kept(c.setting), c.kept);
  }
  // Once set, a later start does not read it again.
  EXPECT_EQ(take_minimum_kept("7"), 5000);
}

TEST_F(PagingPolicyTest, AllowanceAndRequestFollowTheHeapSizes) {
  // Objects and ids are the same size, so the objects get half of the limit: 1000 * 1000 / (1000 +
  // 1000) = 500.
  const int32_t allowance = paging_allowance(1000, 1000, 1000);
  EXPECT_EQ(allowance, 500);
  // The request is what the heap will exceed its allowance by once the new bytes are in: 1000 + 10
  // - 500 = 510. Taking that much leaves 490, still above the minimum of 100.
  EXPECT_EQ(page_out_request(1000, allowance, 100, 10), 510);
  // Here the minimum kept caps the request: 510 would leave only 490 of the 600 bytes to be kept,
  // so no more than 1000 - 600 = 400 is asked for.
  EXPECT_EQ(page_out_request(1000, allowance, 600, 10), 400);
  // No limit: the whole range is the limit.
  EXPECT_EQ(paging_allowance(1000, 1000, 0), kNoMemoryLimit / 2000 * 1000 + (kNoMemoryLimit % 2000) / 2);
  // With half of the whole range as allowance the heap is far below it, so the request is not
  // positive and there is nothing to page out.
  EXPECT_LT(page_out_request(1000, paging_allowance(1000, 1000, 0), 100, 10), 1);
}

// Stands in for both heaps and the pager. PagingServices carries a pointer to it as its context,
// and the functions below cast that pointer back, so the context must be a FakeHeap.
struct FakeHeap {
  int64_t objects = 1000;
  int64_t ids = 1000;
  int64_t frees = 0;  // bytes the pager frees per request (the heap shrinks by them)
  std::vector<int64_t> requests;
};
int64_t fake_objects(void* c) { return static_cast<FakeHeap*>(c)->objects; }
int64_t fake_ids(void* c) { return static_cast<FakeHeap*>(c)->ids; }
int64_t fake_page_out(void* c, int64_t bytes) {
  auto* heap = static_cast<FakeHeap*>(c);
  heap->requests.push_back(bytes);
  heap->objects -= heap->frees;
  return heap->frees;
}

TEST_F(PagingPolicyTest, APassAsksThePagerAtMostSixTimes) {
  // The state is set by hand, without start-up, so that the pass sees exactly these numbers.
  g_paging_state.active = 1;
  g_paging_state.memoryLimit = 1000;
  g_paging_state.minimumKept = 100;
  FakeHeap keeps;  // frees something but the heap stays over its share
  keeps.frees = 1;
  const PagingServices services{&keeps, fake_objects, fake_ids, fake_page_out};
  // Each request frees one byte, so there is progress every time but never enough; only the cap of
  // six rounds ends the pass.
  EXPECT_EQ(run_page_out_pass(10, services), 6);
  ASSERT_EQ(keeps.requests.size(), 6u);
  // The first request matches the arithmetic above: allowance 500, 1000 bytes of objects and 10
  // wanted give 510.
  EXPECT_EQ(keeps.requests[0], 510);
  // The running mark must be down again even when the pass gave up before reaching its goal.
  EXPECT_EQ(g_paging_state.pageOutRunning, 0);

  FakeHeap stuck;  // frees nothing: one request
  const PagingServices none{&stuck, fake_objects, fake_ids, fake_page_out};
  // The result counts requests made, so the one that freed nothing is included.
  EXPECT_EQ(run_page_out_pass(10, none), 1);

  // Locked or inactive: no request at all.
  g_paging_lock_count = 1;
  EXPECT_EQ(run_page_out_pass(10, none), 0);
  g_paging_lock_count = 0;
  g_paging_state.active = 0;
  EXPECT_EQ(run_page_out_pass(10, none), 0);
  // Still the single request from the first pass over this heap: the locked and the inactive pass
  // never reached the pager.
  EXPECT_EQ(stuck.requests.size(), 1u);
}

// The existence check is a plain function pointer with no context argument, so the set of taken
// names reaches it through this global. It must be set before name_exists is called.
std::set<std::string>* g_existing = nullptr;
int name_exists(const char* name) { return g_existing->count(name) ? 1 : 0; }

TEST_F(PagingPolicyTest, TheFirstFreePageFileIndexIsTaken) {
  std::set<std::string> existing = {"/w/pg0000", "/w/pg0001", "/w/pg0002"};
  g_existing = &existing;
  // A writable array, because the chosen index is written over the last four characters. The
  // second call below reuses it with digits already there in place of the X's.
  char name[] = "/w/pgXXXX";
  EXPECT_EQ(choose_page_file_index(name, name_exists), 3);
  EXPECT_STREQ(name, "/w/pg0003");
  for (int i = 0; i < kPageFileIndices; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "/w/pg%04d", i % kPageFileIndices);
    existing.insert(text);
  }
  // With every index taken the search does not fail: it settles on the last one, 4095, although
  // that name exists.
  EXPECT_EQ(choose_page_file_index(name, name_exists), kPageFileIndices - 1);
  EXPECT_STREQ(name, "/w/pg4095");
  g_existing = nullptr;
}

TEST_F(PagingPolicyTest, ErrorsAreShownCollectedOrFatal) {
  // Severities outside the known range, above or below, share one text.
  EXPECT_STREQ(paging_severity_text(7), paging_severity_text(-1));
  EXPECT_STRNE(paging_severity_text(7), paging_severity_text(2));

  // Collected while the page files are being opened.
  int slot = -1;
  char text[256] = {};
  // While a slot is set, an error is stored in it together with its text instead of being shown,
  // and the callback returns 0.
  g_paging_state.startupErrorSlot = &slot;
  g_paging_state.startupErrorText = text;
  g_paging_state.startupErrorTextSize = sizeof text;
  EXPECT_EQ(paging_error_callback(2, "disk full"), 0);
  EXPECT_EQ(slot, 2);
  EXPECT_NE(std::strstr(text, "disk full"), nullptr);
  EXPECT_NE(std::strstr(text, paging_severity_text(2)), nullptr);
  // Even a collected error raises the lock count, which keeps later passes from asking the pager.
  EXPECT_EQ(g_paging_lock_count, 1);
  // The slot and text point at locals of this test, so they are cleared before those go; it also
  // sends the next error down the ordinary path.
  g_paging_state.startupErrorSlot = nullptr;
  g_paging_state.startupErrorText = nullptr;

  EXPECT_THROW(paging_error_callback(3, nullptr), testing::FatalErrorThrown);
  takeReports();
  // The lock is raised before the fatal error leaves the callback, so the count grows from 1 to 2
  // despite the throw.
  EXPECT_EQ(g_paging_lock_count, 2);
}

TEST_F(PagingPolicyTest, StartUpInstallsTheAllowanceIntoTheObjectHeap) {
  struct Case {
    const char* limit;
    const char* forced;
    const char* minimum;
    int paging;
    size_t heap_limit;  // the object heap's limit afterwards (0: no test)
    size_t heap_floor;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0, 0, 0},
      {"0", "0", "100", 0, 0, 0},
      {"-5", nullptr, nullptr, 0, 0, 0},
      {"2147483647", nullptr, nullptr, 0, 0, 0},  // no limit at all
      {"600000", nullptr, nullptr, 1, 600000, 32768},
      {"600000", nullptr, "4096", 1, 600000, 4096},
      {nullptr, "1", "0", 1, static_cast<size_t>(kNoMemoryLimit), 1},
  };
  // Start-up hands the heap the whole limit, with no share taken off for id pages yet. Forced
  // paging without a limit installs kNoMemoryLimit, whereas no paging leaves 0, which turns the
  // heap's test off.
  for (const Case& c : cases) {
    reset_paging_policy_state();
    set_object_heap_limits(123, 45);  // what start-up must replace
    set_object_page_out_pass(nullptr);
    const std::string what = std::string(c.limit ? c.limit : "-") + " / " + (c.forced ? c.forced : "-");
    EXPECT_EQ(start_paging_policy(c.limit, c.forced, c.minimum), c.paging) << what;
    EXPECT_EQ(g_object_heap_limit, c.heap_limit) << what;
    // Setting a pass returns the one it replaces, so this both reads what start-up installed and
    // removes it.
    const ObjectPageOutPass pass = set_object_page_out_pass(nullptr);
    EXPECT_EQ(pass, c.paging ? &page_out_for_allocation : nullptr) << what;
    if (c.paging) {
      EXPECT_EQ(g_paging_state.minimumKept, static_cast<int32_t>(c.heap_floor)) << what;
    }
  }
  set_object_heap_limits(0, 0);
}

TEST_F(PagingPolicyTest, APassWithoutPageFilesAsksNothingAndKeepsTheLimits) {
  ASSERT_EQ(start_paging_policy("700000", nullptr, nullptr), 1);
  const int paging = g_paging_enabled;
  g_paging_enabled = 0;
  page_out_for_allocation(1000);
  // The policy becomes active in its first real pass, not at start-up, so a pass that ends early
  // leaves this at 0.
  EXPECT_EQ(g_paging_state.active, 0);
  EXPECT_EQ(g_object_heap_limit, 700000u);
  g_paging_enabled = paging;
  set_object_heap_limits(0, 0);
  set_object_page_out_pass(nullptr);
}

TEST_F(PagingPolicyTest, TheObjectHeapRunsThePolicysPassWhenItsAllowanceIsPassed) {
  // A limit of one byte and a minimum of one: the next object passes the allowance.
  ASSERT_EQ(start_paging_policy("1", nullptr, "1"), 1);
  EXPECT_EQ(g_object_heap_limit, 1u);
  const int paging = g_paging_enabled;
  g_paging_enabled = 1;  // the test's page-outs find no candidate and free nothing
  EXPECT_EQ(g_paging_state.active, 0);
  void* first = object_alloc(64);  // the heap may be empty before it
  void* second = object_alloc(64);
  EXPECT_EQ(g_paging_state.active, 1) << "the pass ran";
  EXPECT_EQ(g_paging_state.pageOutRunning, 0);
  EXPECT_EQ(g_paging_state.allowance, 1);
  object_free(second);
  object_free(first);
  // Without a limit nothing is installed: the allocator never asks.
  reset_paging_policy_state();
  ASSERT_EQ(start_paging_policy(nullptr, nullptr, nullptr), 0);
  // Start-up without a limit has put the heap's limit back to 0, so this allocation runs no pass
  // and the freshly reset state stays inactive.
  void* third = object_alloc(64);
  EXPECT_EQ(g_paging_state.active, 0);
  object_free(third);
  g_paging_enabled = paging;
  set_object_heap_limits(0, 0);
  set_object_page_out_pass(nullptr);
}

TEST_F(PagingPolicyTest, TheIdPagesTakeTheirShareOfTheLimit) {
  ASSERT_EQ(start_paging_policy("1000000", nullptr, "1"), 1);
  const int paging = g_paging_enabled;
  g_paging_enabled = 1;
  void* object = object_alloc(256);
  // The real heap's size is not known beforehand, so the id sizes below are multiples of it: none,
  // equal and three times give the objects all, a half and a quarter of 1000000.
  const int64_t objects = static_cast<int64_t>(heap_used_bytes(g_object_heap));
  ASSERT_GT(objects, 0);
  struct Case {
    size_t id_bytes;
    int32_t allowance;
  } cases[] = {{0, 1000000}, {static_cast<size_t>(objects), 500000}, {static_cast<size_t>(3 * objects), 250000}};
  const size_t kept = g_id_page_bytes;
  for (const Case& c : cases) {
    // Overwrites the real count of id page bytes, which is why it is saved before the loop and
    // restored after it.
    g_id_page_bytes = c.id_bytes;
    page_out_for_allocation(16);
    EXPECT_NEAR(g_paging_state.allowance, c.allowance, 1) << c.id_bytes;  // truncated in floating point
    EXPECT_EQ(g_object_heap_limit, static_cast<size_t>(c.allowance)) << "the heap's test follows";
  }
  g_id_page_bytes = kept;
  object_free(object);
  g_paging_enabled = paging;
  set_object_heap_limits(0, 0);
  set_object_page_out_pass(nullptr);
}

int refuse_retry(int, const char*) { return 0; }
int accept_retry(int, const char*) { return 1; }

TEST_F(PagingPolicyTest, ThePagingServicesReportTheirErrorsHere) {
  // Start-up connects the error reports even when no paging is wanted, as the checks below depend
  // on them.
  start_paging_policy(nullptr, nullptr, nullptr);
  // A failure tried again is no error.
  set_retry_answer_hook(accept_retry);
  EXPECT_EQ(retry_after_failure(kRetryDiskFull), 1);
  EXPECT_EQ(g_paging_lock_count, 0);
  // One given up is shown and stops page-outs.
  set_retry_answer_hook(refuse_retry);
  int slot = -1;
  char text[256] = {};
  g_paging_state.startupErrorSlot = &slot;
  g_paging_state.startupErrorText = text;
  g_paging_state.startupErrorTextSize = sizeof text;
  EXPECT_EQ(retry_after_failure(kRetryDiskFull), 0);
  // A disk failure that is given up arrives as severity 2, and like any collected error it raises
  // the lock count.
  EXPECT_EQ(slot, 2);
  EXPECT_NE(std::strstr(text, "disk"), nullptr) << text;
  EXPECT_EQ(g_paging_lock_count, 1);
  g_paging_state.startupErrorSlot = nullptr;
  g_paging_state.startupErrorText = nullptr;
  // The page-file code's fatal error comes through the severity-3 report.
  EXPECT_THROW(fatal_error_at_line("pager.cpp", 12), testing::FatalErrorThrown);
  takeReports();
  EXPECT_EQ(g_paging_lock_count, 2);
  set_retry_answer_hook(nullptr);
}

TEST_F(PagingPolicyTest, IdHeapEntriesByExtentsEncoding) {
  // The size follows the first argument, not the second: with 40 passed both times, 0 gives 16 and
  // 1 gives 28.
  EXPECT_EQ(id_heap_entry_size(0, 40), 16);
  EXPECT_EQ(id_heap_entry_size(1, 40), 28);
  EXPECT_EQ(id_heap_entry_size(2, 16), 40);
  EXPECT_EQ(id_heap_entry_size(3, 28), 28);
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery

/*
 * Checks the temporary stream that holds page data in a private work file, by moving blocks
 * through scratch_page_io and comparing bytes, returned offsets, reposition counts and reports.
 * The stream and its limit are globals, which the fixture resets around each test. The usual order
 * is open, layout, transfer, because the limit stays 0 until layout raises it. Bad arguments must
 * end in an assertion report and a normal return, while a failed or short transfer must throw
 * FatalErrorThrown. The last tests cover how layout derives region bases from the sizes its
 * callbacks return.
 */
#include "foundation/scratch_stream.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/work_dir.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

// Answers 0 at once, so the failure tests below run on to the fatal error without waiting for a
// person.
int decline_retry(const char*, int) { return 0; }

// Adds 7 per byte and wraps at 256, so pattern(3, 1) is 1, 8, 15. As 7 and 256 share no factor, a
// run repeats after 256 bytes, not earlier, and a block read from a slightly wrong place does not
// match.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class ScratchStreamTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // The failure tests look up expected texts with lookup_message, so the catalogue has to be
    // loaded before they run.
    loadMessages();
    set_retry_question(decline_retry);
    reset_scratch_stream_state();
  }
  void TearDown() override {
    // A stream a test put in place of the work stream is not a temporary file.
    if (foreign_) {
      // The pointer is cleared before the reset below, which then finds no stream to deal with.
      stream_close(g_scratch_stream);
      g_scratch_stream = nullptr;
    }
    reset_scratch_stream_state();
    set_retry_question(nullptr);
    TraceryTest::TearDown();
  }

  // Layout with no slots assigns no bases and just raises the limit to kScratchLimit, which leaves
  // a test free to choose its own bases. The function returns void because ASSERT macros require
  // it.
  void openLaidOut() {
    ASSERT_NE(open_scratch_stream(), nullptr);
    layout_scratch_regions(nullptr, 0);
    ASSERT_EQ(g_scratch_limit, kScratchLimit);
  }

  std::string scratchFileName() {
    char name[300] = {0};
    stream_file_name(g_scratch_stream, name, sizeof name);
    return name;
  }

  // Set by a test right after it installs its own stream, so that TearDown closes that stream even
  // when an assertion ends the test early.
  bool foreign_ = false;
};

TEST_F(ScratchStreamTest, OpensAFreshPrivateWorkFile) {
  ASSERT_NE(open_scratch_stream(), nullptr);
  const std::string name = scratchFileName();
  const std::string dir = private_work_dir();
  // The slash is part of the compared prefix, so a sibling directory whose name merely begins with
  // the same letters does not pass.
  EXPECT_EQ(name.compare(0, dir.size() + 1, dir + "/"), 0) << name;
  struct stat st{};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second open is an invariant failure and keeps the stream it has.
  Stream* first = g_scratch_stream;
  // Returning the existing pointer matters to callers: a repeated open must not lose the stream
  // that already holds data.
  EXPECT_EQ(open_scratch_stream(), first);
  expectReports(ReportKind::Assertion, 1);

  // What one run wrote is gone when the stream is opened again.
  layout_scratch_regions(nullptr, 0);
  std::vector<uint8_t> block = pattern(100, 1);
  scratch_page_io(1, 0, 0, 100, block.data());
  close_scratch_stream();
  EXPECT_EQ(g_scratch_stream, nullptr);
  close_scratch_stream();  // closing again does nothing
  ASSERT_NE(open_scratch_stream(), nullptr);
  ASSERT_EQ(::stat(scratchFileName().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// Region a fills file positions 1000 to 3999 and region b 5000 to 5699. Each result is offset plus
// length without the base, so the first write returns 600 and not 1600, and can be passed straight
// back as the next offset.
TEST_F(ScratchStreamTest, RegionsReadBackWhatWasWrittenAndResultsExcludeTheBase) {
  openLaidOut();
  const int32_t base_a = 1000, base_b = 5000;
  const std::vector<uint8_t> a = pattern(3000, 1), b = pattern(700, 90);
  int32_t offset = 0;
  for (size_t at = 0; at < a.size(); at += 600) {
    std::vector<uint8_t> block(a.begin() + at, a.begin() + at + 600);
    offset = scratch_page_io(1, base_a, offset, 600, block.data());
    EXPECT_EQ(offset, static_cast<int32_t>(at + 600));
  }
  EXPECT_EQ(scratch_page_io(1, base_b, 0, 700, const_cast<uint8_t*>(b.data())), 700);

  std::vector<uint8_t> back_a(a.size()), back_b(b.size());
  EXPECT_EQ(scratch_page_io(0, base_b, 0, 700, back_b.data()), 700);
  offset = 0;
  // Reading in three blocks of 1000 what was written in five of 600 shows that block boundaries
  // leave no trace in the file.
  for (size_t at = 0; at < a.size(); at += 1000) offset = scratch_page_io(0, base_a, offset, 1000, back_a.data() + at);
  EXPECT_EQ(offset, 3000);
  EXPECT_EQ(back_a, a);
  EXPECT_EQ(back_b, b);
}

// The first write moves to position 256 and the other 19 follow on, ending at 256 + 1280 = 1536.
// Reading from the start needs the second move. The last write names position 1536 as base 0 plus
// offset 1536, which shows that the comparison uses the absolute position and not the base and
// offset separately.
TEST_F(ScratchStreamTest, SequentialWalkMovesTheStreamOnlyOnce) {
  openLaidOut();
  std::vector<uint8_t> block = pattern(64, 3);
  int32_t offset = 0;
  for (int i = 0; i < 20; ++i) offset = scratch_page_io(1, 256, offset, 64, block.data());
  EXPECT_EQ(g_scratch_repositions, 1);
  offset = 0;
  for (int i = 0; i < 20; ++i) offset = scratch_page_io(0, 256, offset, 64, block.data());
  EXPECT_EQ(g_scratch_repositions, 2);
  // A transfer at the end of the previous one, from the other base, does not move it either.
  EXPECT_EQ(scratch_page_io(1, 0, 256 + 20 * 64, 64, block.data()), 256 + 21 * 64);
  EXPECT_EQ(g_scratch_repositions, 2);
}

TEST_F(ScratchStreamTest, ReadAndWriteAlternateInPlace) {
  openLaidOut();
  const std::vector<uint8_t> first = pattern(48, 10), second = pattern(16, 200);
  scratch_page_io(1, 0, 0, 48, const_cast<uint8_t*>(first.data()));
  std::vector<uint8_t> got(16);
  // Each transfer starts where the previous one ended, so only the direction changes.
  EXPECT_EQ(scratch_page_io(0, 0, 0, 16, got.data()), 16);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin()));
  EXPECT_EQ(scratch_page_io(1, 0, 16, 16, const_cast<uint8_t*>(second.data())), 32);
  EXPECT_EQ(scratch_page_io(0, 0, 32, 16, got.data()), 48);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin() + 32));
  // The one move is the return from 48 to 0 for the first read. The write at 0 on the fresh stream
  // and the transfers at 16 and 32 continue from the current position, and a change of direction
  // is not counted.
  EXPECT_EQ(g_scratch_repositions, 1);

  std::vector<uint8_t> all(48);
  scratch_page_io(0, 0, 0, 48, all.data());
  std::vector<uint8_t> expected = first;
  std::copy(second.begin(), second.end(), expected.begin() + 16);
  EXPECT_EQ(all, expected);
}

// A refused call still returns offset plus length, just as a completed one does, so the result
// cannot tell a caller that nothing was moved. The report is the sign of refusal.
TEST_F(ScratchStreamTest, RefusedBlocksReportAndMoveNoBytes) {
  openLaidOut();
  const std::vector<uint8_t> original = pattern(32, 5);
  scratch_page_io(1, 0, 0, 32, const_cast<uint8_t*>(original.data()));
  // With a limit of 24, base 8 + offset 8 + length 9 = 25 is one byte too far. Base 25 is refused
  // even for a length of 0.
  g_scratch_limit = 24;
  struct Case {
    const char* name;
    int write_flag;
    int32_t base, offset, length;
    bool null_buffer;
    int32_t result;
  };
  const Case cases[] = {
      {"negative base", 1, -1, 0, 8, false, 8},
      {"negative offset", 1, 0, -4, 8, false, 4},
      {"negative length", 0, 0, 4, -2, false, 2},
      {"null buffer", 0, 0, 0, 8, true, 8},
      {"read beyond the limit", 0, 8, 8, 9, false, 17},
      {"write beyond the limit", 1, 8, 8, 9, false, 17},
      {"base beyond the limit", 0, 25, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer(16, 0xEE);
    EXPECT_EQ(scratch_page_io(c.write_flag, c.base, c.offset, c.length, c.null_buffer ? nullptr : buffer.data()),
              c.result);
    expectReports(ReportKind::Assertion, 1);
    // The 0xEE filling shows that a refused read leaves the caller's buffer as it was.
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
  }
  // A block that ends exactly at the limit is accepted.
  std::vector<uint8_t> tail(8);
  // Here 8 + 8 + 8 = 24 equals the limit. The block starts at file position 16, hence the
  // comparison with original from byte 16.
  EXPECT_EQ(scratch_page_io(0, 8, 8, 8, tail.data()), 16);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), original.begin() + 16));
  EXPECT_EQ(pendingReports(), 0u);

  // No refused write reached the file.
  g_scratch_limit = kScratchLimit;
  std::vector<uint8_t> back(32);
  // These 32 bytes reach past the lowered limit of 24, so the limit had to be raised again before
  // this read.
  scratch_page_io(0, 0, 0, 32, back.data());
  EXPECT_EQ(back, original);

  // Without a stream nothing is transferred either.
  close_scratch_stream();
  EXPECT_EQ(scratch_page_io(0, 0, 0, 8, back.data()), 8);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(back, original);
}

TEST_F(ScratchStreamTest, BeforeLayoutEveryBlockIsBeyondTheLimit) {
  ASSERT_NE(open_scratch_stream(), nullptr);
  EXPECT_EQ(g_scratch_limit, 0);
  uint8_t byte = 1;
  scratch_page_io(1, 0, 0, 1, &byte);
  expectReports(ReportKind::Assertion, 1);
}

// The read covers positions 8 to 23 but the file ends at 16. The block lies within the limit, so
// the argument checks pass and the short read itself raises the fatal error.
TEST_F(ScratchStreamTest, ReadingPastWhatWasWrittenIsFatal) {
  openLaidOut();
  std::vector<uint8_t> block = pattern(16, 1);
  scratch_page_io(1, 0, 0, 16, block.data());
  EXPECT_THROW(scratch_page_io(0, 0, 8, 16, block.data()), FatalErrorThrown);
  auto reports = expectReports(ReportKind::Fatal, 1);
  EXPECT_NE(reports[0].text.find(lookup_message(221, 54)), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[0].text.find("offset 8"), std::string::npos) << reports[0].text;
}

TEST_F(ScratchStreamTest, SeekFailuresAreFatalAndSayWhichTransferWasAsked) {
  layout_scratch_regions(nullptr, 0);
  for (int write_flag : {0, 1}) {
    SCOPED_TRACE(write_flag);
    int fds[2];
    // Both ends stay open until the loop's end, because opening one end of a pipe waits while the
    // other has no holder.
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe cannot be positioned.
    const std::string end = "/proc/self/fd/" + std::to_string(fds[write_flag ? 1 : 0]);
    g_scratch_stream = stream_open(end.c_str(), write_flag ? "wb" : "rb");
    ASSERT_NE(g_scratch_stream, nullptr);
    foreign_ = true;
    uint8_t block[8] = {0};
    // Base 16 differs from the starting position 0 and so forces a seek. At position 0 no seek
    // would be needed.
    EXPECT_THROW(scratch_page_io(write_flag, 16, 0, 8, block), FatalErrorThrown);
    auto reports = expectReports(ReportKind::Fatal, 1);
    EXPECT_NE(reports[0].text.find(lookup_message(221, write_flag ? 52 : 51)), std::string::npos) << reports[0].text;
    stream_close(g_scratch_stream);
    g_scratch_stream = nullptr;
    foreign_ = false;
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TEST_F(ScratchStreamTest, ShortWriteIsFatal) {
  layout_scratch_regions(nullptr, 0);
  // Writes to this Linux device fail as if the disk were full. The transfer starts at position 0,
  // so no seek can fail before the write does.
  g_scratch_stream = stream_open("/dev/full", "r+b");
  if (!g_scratch_stream) GTEST_SKIP() << "no /dev/full";
  foreign_ = true;
  // Larger than the stream's buffer, so the write reaches the device at once.
  std::vector<uint8_t> block = pattern(1 << 17, 2);
  EXPECT_THROW(scratch_page_io(1, 0, 0, static_cast<int32_t>(block.size()), block.data()), FatalErrorThrown);
  auto reports = expectReports(ReportKind::Fatal, 1);
  EXPECT_NE(reports[0].text.find(lookup_message(221, 53)), std::string::npos) << reports[0].text;
}

// Region callbacks as start-up runs them: each sees its base already set and fills its region.
int32_t g_defaults_base = -1, g_descriptors_base = -1, g_spare_base = -1, g_journal_base = -1;
// Records each callback with the base it saw, which proves both the calling order and that the
// base was stored before the call.
std::vector<std::string> g_calls;

// The offset starts at 0, so the value returned by scratch_page_io is 4419, which is also the
// region size that layout expects from a callback.
int32_t fill_defaults() {
  g_calls.push_back("defaults@" + std::to_string(g_defaults_base));
  std::vector<uint8_t> block = pattern(4419, 4);
  return scratch_page_io(1, g_defaults_base, 0, 4419, block.data());
}
int32_t fill_descriptors() {
  g_calls.push_back("descriptors@" + std::to_string(g_descriptors_base));
  std::vector<uint8_t> block = pattern(240 * 8, 9);
  return scratch_page_io(1, g_descriptors_base, 0, 240 * 8, block.data());
}
// Returns a size without writing, which reserves the 4096 bytes and leaves them unfilled.
int32_t journal_size() {
  g_calls.push_back("journal@" + std::to_string(g_journal_base));
  return 4096;
}

// The running total goes 0, 4419, 6339, 6339 and ends at 10435. A slot without a callback gets a
// base but takes no room, so the spare and journal regions share 6339. The fills write during
// layout, so the limit must already be raised when they run.
TEST_F(ScratchStreamTest, LayoutGivesEachRegionTheRunningTotalInOrder) {
  ASSERT_NE(open_scratch_stream(), nullptr);
  g_calls.clear();
  const ScratchRegionSlot slots[] = {
      {&g_defaults_base, fill_defaults},
      {&g_descriptors_base, fill_descriptors},
      {&g_spare_base, nullptr},
      {&g_journal_base, journal_size},
  };
  EXPECT_EQ(layout_scratch_regions(slots, 4), 4419 + 1920 + 4096);
  EXPECT_EQ(g_scratch_limit, kScratchLimit);
  EXPECT_EQ(g_defaults_base, 0);
  EXPECT_EQ(g_descriptors_base, 4419);
  EXPECT_EQ(g_spare_base, 4419 + 1920);
  EXPECT_EQ(g_journal_base, 4419 + 1920);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"defaults@0", "descriptors@4419", "journal@6339"}));

  // The filled regions read back from their bases.
  std::vector<uint8_t> descriptors(1920), defaults(4419);
  scratch_page_io(0, g_descriptors_base, 0, 1920, descriptors.data());
  scratch_page_io(0, g_defaults_base, 0, 4419, defaults.data());
  EXPECT_EQ(descriptors, pattern(1920, 9));
  EXPECT_EQ(defaults, pattern(4419, 4));
}

int32_t negative_size() { return -5; }

// A negative size counts as 0 after its report, so b still gets base 0. The slot without a base is
// reported and its callback is not run, which the empty g_calls shows.
TEST_F(ScratchStreamTest, LayoutRefusesMissingBasesAndNegativeSizes) {
  int32_t a = -1, b = -1;
  const ScratchRegionSlot slots[] = {{&a, negative_size}, {nullptr, journal_size}, {&b, nullptr}};
  g_calls.clear();
  EXPECT_EQ(layout_scratch_regions(slots, 3), 0);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
}  // namespace tracery

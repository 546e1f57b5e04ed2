#include "foundation/byte_buffer.h"

#include <cstring>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

class ByteBufferTest : public testing::TraceryTest {
 protected:
  void TearDown() override {
    buffer_free(buffer_);
    TraceryTest::TearDown();
  }
  ByteBuffer* buffer_ = nullptr;
};

TEST_F(ByteBufferTest, CreateSetsAnEmptyBuffer) {
  buffer_create(buffer_, 32, 64);
  ASSERT_NE(buffer_, nullptr);
  EXPECT_EQ(buffer_->read_position, 16u);
  EXPECT_EQ(buffer_->write_end, 16u);
  EXPECT_EQ(buffer_->capacity, 48u);
  EXPECT_EQ(buffer_->growth_step, 64u);
  EXPECT_EQ(buffer_size(buffer_), 0u);
  // A second create frees the first buffer (the leak checker would see it otherwise).
  buffer_append(buffer_, "abc", 3);
  buffer_create(buffer_, 0, 8);
  EXPECT_EQ(buffer_->capacity, 16u);
  EXPECT_EQ(buffer_size(buffer_), 0u);
}

TEST_F(ByteBufferTest, AppendGrowsByWholeStepsAndKeepsTheData) {
  buffer_create(buffer_, 4, 10);
  EXPECT_EQ(buffer_append(buffer_, "ab", 2), 18u);
  EXPECT_EQ(buffer_->capacity, 20u);
  // 35 more bytes need four steps of 10 in one call: 20 -> 60.
  const char* text = "0123456789012345678901234567890123";
  EXPECT_EQ(buffer_append(buffer_, text, 35), 53u);
  EXPECT_EQ(buffer_->capacity, 60u);
  EXPECT_EQ(std::memcmp(buffer_data(buffer_), "ab", 2), 0);
  EXPECT_EQ(std::memcmp(buffer_data(buffer_) + 2, text, 35), 0);
  EXPECT_EQ(buffer_grow(buffer_), buffer_);
  EXPECT_EQ(buffer_->capacity, 70u);
  // A step of 0 grows by exactly what is needed.
  buffer_create(buffer_, 0, 0);
  EXPECT_EQ(buffer_append(buffer_, text, 5), 21u);
  EXPECT_EQ(buffer_->capacity, 21u);
}

TEST_F(ByteBufferTest, ReadTellSeekAndRewind) {
  buffer_create(buffer_, 8, 8);
  int values[] = {10, 20, 30};
  buffer_append(buffer_, values, sizeof values);
  int v = 0;
  EXPECT_EQ(buffer_read(buffer_, &v, sizeof v), 0);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(buffer_read(buffer_, &v, sizeof v), 0);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(buffer_tell(buffer_), 16u + 8u);
  buffer_seek(buffer_, buffer_tell(buffer_) - sizeof v);  // step back one record
  EXPECT_EQ(buffer_read(buffer_, &v, sizeof v), 0);
  EXPECT_EQ(v, 20);
  // Asking for more than is left copies nothing and leaves the read position.
  int pair[2] = {-1, -1};
  EXPECT_EQ(buffer_read(buffer_, pair, sizeof pair), 1);
  EXPECT_EQ(pair[0], -1);
  EXPECT_EQ(buffer_tell(buffer_), 24u);
  buffer_rewind(buffer_);
  EXPECT_EQ(buffer_tell(buffer_), 16u);
}

TEST_F(ByteBufferTest, SeekOutsideTheDataIsRefused) {
  buffer_create(buffer_, 8, 8);
  buffer_append(buffer_, "abcd", 4);
  for (uint32_t position : {0u, 15u, 21u, 0xffffffffu}) {
    buffer_seek(buffer_, position);
    EXPECT_EQ(buffer_tell(buffer_), 16u) << position;
    expectReports(ReportKind::Assertion, 1);
  }
  buffer_seek(buffer_, 20);  // the write end itself is allowed: nothing left to read
  char c;
  EXPECT_EQ(buffer_read(buffer_, &c, 1), 1);
}

TEST_F(ByteBufferTest, PopTakesBackTheLastRecord) {
  buffer_create(buffer_, 0, 16);
  int values[] = {1, 2, 3};
  for (int& v : values) buffer_append(buffer_, &v, sizeof v);
  int v = 0;
  EXPECT_EQ(buffer_pop(buffer_, &v, sizeof v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(buffer_size(buffer_), 8u);
  // Fewer bytes than asked: 1, nothing changes.
  int three[3] = {7, 7, 7};
  EXPECT_EQ(buffer_pop(buffer_, three, sizeof three), 1);
  EXPECT_EQ(three[0], 7);
  EXPECT_EQ(buffer_size(buffer_), 8u);
  // A read position past the new end is brought back to it.
  buffer_seek(buffer_, 24);
  EXPECT_EQ(buffer_pop(buffer_, &v, sizeof v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(buffer_tell(buffer_), 20u);
}

TEST_F(ByteBufferTest, MissingBufferIsAnAssertionAndChangesNothing) {
  char c = 'x';
  EXPECT_EQ(buffer_read(buffer_, &c, 1), 1);
  EXPECT_EQ(buffer_pop(buffer_, &c, 1), 1);
  EXPECT_EQ(buffer_append(buffer_, &c, 1), 0u);
  EXPECT_EQ(buffer_tell(buffer_), 0u);
  buffer_seek(buffer_, 16);
  buffer_rewind(buffer_);
  EXPECT_EQ(buffer_grow(buffer_), nullptr);
  expectReports(ReportKind::Assertion, 7);
  EXPECT_EQ(buffer_, nullptr);
  buffer_free(buffer_);  // nothing for a null buffer
}

TEST_F(ByteBufferTest, GrowingPastFourGigabytesIsRefused) {
  buffer_create(buffer_, 0, 0);
  buffer_->capacity = 0xfffffff0u;  // as if it were that large; only the bookkeeping is looked at
  buffer_->write_end = 0xfffffff0u;
  char c = 'x';
  EXPECT_EQ(buffer_append(buffer_, &c, 0x20), 0u);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(buffer_->write_end, 0xfffffff0u);
  buffer_->capacity = 16;
  buffer_->write_end = 16;
}

}  // namespace
}  // namespace tracery

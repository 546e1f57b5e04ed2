/*
 * Checks how space freed in a file is kept for reuse and handed out again. A test builds a byte
 * image with put_record, opens it, attaches a FreeSpace through the shared directory, then
 * releases records and allocates, comparing positions, buckets and file bytes. Freed blocks form a
 * chain per bucket that lives in the file itself, newest first, with only its front held in
 * memory. write_state stores the bucket heads and a later attach picks them up, so damaged states
 * and blocks are tried as well.
 */
#include "model/file_layout/file_free_space.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "model/file_layout/section_directory.h"
#include "serialization/stream_serializer.h"
#include "file_image_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

uint32_t le32(const Bytes& bytes, size_t at) {
  return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24);
}

// A record of `size` bytes in the file: its length word(s), a body, a 2-byte check value.
void put_record(Bytes& image, size_t at, uint32_t size) {
  // The length word counts neither itself nor the check value: size - 4 with one 16-bit word, size
  // - 6 with two. A 30-byte record stores 26; 0x8006 is the first size whose length, 0x8000, is
  // written with the second word.
  const uint32_t length = size >= 0x8006 ? size - 6 : size - 4;
  if (image.size() < at + size) image.resize(at + size, 0);
  if (length >= 0x8000) {
    // The first word carries the low 15 bits under a set top bit, the second the rest. For size
    // 0x9000 the length is 0x8FFA, stored as 0x8FFA and 1.
    const uint16_t first = static_cast<uint16_t>(0x8000 | (length & 0x7FFF));
    const uint16_t second = static_cast<uint16_t>(length >> 15);
    image[at] = first & 0xFF;
    image[at + 1] = first >> 8;
    image[at + 2] = second & 0xFF;
    image[at + 3] = second >> 8;
  } else {
    image[at] = length & 0xFF;
    image[at + 1] = static_cast<uint8_t>(length >> 8);
  }
  for (size_t i = at + (length >= 0x8000 ? 4 : 2); i < at + size; ++i) image[i] = 0x5A;
}

class FreeSpaceTest : public testing::FileImageTest {
 protected:
  // An allocator attached to a file whose object records end at `end`.
  void attach(FreeSpace& space, StreamSerializer* file, uint32_t end, uint32_t state = 0) {
    // The object map's position marks the end of the object records. A state position of 0 means
    // that no stored state is read.
    directory_.setEntryPosition(kObjectMapSection, end);
    directory_.setEntryPosition(kFreeSpaceSection, state);
    ASSERT_EQ(space.attach(file, &directory_), StatusOk);
  }

  SectionDirectory directory_;
};

TEST_F(FreeSpaceTest, FreedBlocksGoToTheFirstBucketWhoseLimitIsAbove) {
  struct Case {
    uint32_t size;
    int reuse;
    int bucket;  // -1: not kept
  };
  // The buckets hold sizes below 50, 100 and 512, and the last takes the rest. A block needs 24
  // bytes, 16 for its header and 8 for its trailer, so 23 is not kept. Without reuse only blocks
  // of 4096 bytes or more are kept.
  const Case cases[] = {
      {23, 1, -1}, {24, 1, 0},  {30, 1, 0},   {49, 1, 0},   {50, 1, 1},    {99, 1, 1},
      {100, 1, 2}, {511, 1, 2}, {512, 1, 3},  {600, 1, 3},  {600, 0, -1},  {4095, 0, -1},
      {4096, 0, 3}, {0x8006, 0, 3}, {0x9000, 1, 3},
  };
  for (const Case& c : cases) {
    // The record starts at 64, not 0, because a bucket head of 0 stands for an empty bucket.
    Bytes image(64, 0);
    put_record(image, 64, c.size);
    image.resize(image.size() + 16, 0);
    StreamSerializer* file = open(image);
    FreeSpace space(nullptr, nullptr);
    attach(space, file, static_cast<uint32_t>(image.size()));
    space.setReuse(c.reuse);
    file->seek(7, 0);
    ASSERT_EQ(space.release(64), StatusOk) << c.size;
    EXPECT_EQ(file->tell(), 7) << "the position is kept";
    EXPECT_EQ(space.freeBytes(), c.size) << "every freed record counts";
    for (int b = 0; b < kFreeSpaceBucketCount; ++b) {
      EXPECT_EQ(space.bucket(b).head, b == c.bucket ? 64 : 0) << "size " << c.size << " bucket " << b;
    }
    if (c.bucket < 0) continue;
    EXPECT_EQ(space.bucket(c.bucket).headSize, c.size);
    // The block carries its header and trailer.
    const Bytes after = contents(file);
    // The header is four words: zero, previous, next and size. The trailer repeats the block's own
    // position and ends in zero.
    EXPECT_EQ(le32(after, 64), 0u);
    EXPECT_EQ(le32(after, 64 + 12), c.size);
    EXPECT_EQ(le32(after, 64 + c.size - 8), 64u);
    EXPECT_EQ(le32(after, 64 + c.size - 4), 0u);
  }
}

TEST_F(FreeSpaceTest, ReuseTakesWholeHeadBlocksAndOtherwiseAppends) {
  Bytes image(100, 0);
  put_record(image, 100, 600);
  put_record(image, 700, 700);
  put_record(image, 1400, 40);
  const int32_t end = 1440;
  StreamSerializer* file = open(image);
  FreeSpace space(nullptr, nullptr);
  attach(space, file, end);
  space.setReuse(1);
  ASSERT_EQ(space.release(100), StatusOk);
  ASSERT_EQ(space.release(700), StatusOk);
  ASSERT_EQ(space.release(1400), StatusOk);
  EXPECT_EQ(space.bucket(3).head, 700);
  EXPECT_EQ(space.bucket(3).previous, 100);
  // The chain runs through the blocks: the older block names the newer as its next.
  const Bytes chained = contents(file);
  EXPECT_EQ(le32(chained, 100 + 8), 700u);
  EXPECT_EQ(le32(chained, 700 + 4), 100u);
  EXPECT_EQ(space.freeBytes(), 1340u);

  struct Step {
    int32_t size;
    int32_t expected;
  };
  // A block is handed out whole: 650 bytes take all 700 at position 700, and the 50 left over do
  // not serve a later request. Only appended requests move the end, 600 + 30 past 1440.
  const Step steps[] = {
      {650, 700},        // the head of bucket 3
      {600, 100},        // the block before it became the head
      {600, end},        // bucket 3 is empty: appended
      {30, 1400},        // bucket 0
      {30, end + 600},   // appended
  };
  for (const Step& s : steps) {
    int32_t position = -1;
    ASSERT_EQ(space.allocate(s.size, &position), StatusOk) << s.size;
    EXPECT_EQ(position, s.expected) << s.size;
    EXPECT_EQ(file->tell(), s.expected) << "the serializer is left at the space";
    // The save writes its record there.
    const Bytes record(static_cast<size_t>(s.size), 0x11);
    // The record must really be written: an appended one extends the file, and an end recorded
    // beyond the file's length would be pulled back at the next allocate.
    ASSERT_EQ(file->writeRaw(record.data(), s.size), StatusOk);
  }
  EXPECT_EQ(space.bucket(3).head, 0);
  EXPECT_EQ(space.file_end(), end + 630);
}

TEST_F(FreeSpaceTest, WithoutReuseSmallRequestsAreAlwaysAppended) {
  Bytes image(64, 0);
  put_record(image, 64, 5000);
  put_record(image, 5064, 2000);
  StreamSerializer* file = open(image);
  FreeSpace space(nullptr, nullptr);
  attach(space, file, 7064);
  space.setReuse(1);
  ASSERT_EQ(space.release(5064), StatusOk);
  // The flag is off for the release of the 5000-byte block and the allocations that follow, so
  // both sides of the 4096-byte limit are tried: 1000 is appended although the head has room, 4500
  // takes the head.
  space.setReuse(0);
  ASSERT_EQ(space.release(64), StatusOk);  // 4096 bytes or more: kept without the flag
  EXPECT_EQ(space.bucket(3).head, 64);
  int32_t position = 0;
  ASSERT_EQ(space.allocate(1000, &position), StatusOk);
  EXPECT_EQ(position, 7064);
  const Bytes record(1000, 0x11);
  ASSERT_EQ(file->writeRaw(record.data(), 1000), StatusOk);
  ASSERT_EQ(space.allocate(4500, &position), StatusOk);
  EXPECT_EQ(position, 64) << "a large request reuses without the flag";
  EXPECT_EQ(space.bucket(3).head, 5064);
  ASSERT_EQ(space.allocate(3000, &position), StatusOk);
  EXPECT_EQ(position, 8064) << "a small one does not, though a block would fit";
  ASSERT_EQ(space.seek_end(), StatusOk);
  // The 3000 bytes were never written, so this is the recorded end, 8064 + 3000, and not the
  // file's length.
  EXPECT_EQ(file->tell(), 11064);
}

TEST_F(FreeSpaceTest, TheEndFollowsAFileShorterThanRecorded) {
  StreamSerializer* file = open(Bytes(300, 0));
  FreeSpace space(nullptr, nullptr);
  // The directory says 1000 but the file has 300 bytes: the append goes to 300 with one assertion
  // report, and the end becomes 300 + 10.
  attach(space, file, 1000);
  int32_t position = 0;
  ASSERT_EQ(space.allocate(10, &position), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(position, 300);
  EXPECT_EQ(space.file_end(), 310);
}

TEST_F(FreeSpaceTest, TheStateSurvivesAWriteAndARead) {
  Bytes image(32, 0);
  put_record(image, 32, 30);
  put_record(image, 62, 80);
  put_record(image, 142, 200);
  put_record(image, 342, 5000);
  put_record(image, 5342, 700);
  const int32_t end = static_cast<int32_t>(image.size());
  StreamSerializer* file = open(image);
  FreeSpace written(nullptr, nullptr);
  attach(written, file, static_cast<uint32_t>(end));
  written.setReuse(1);
  for (int32_t at : {32, 62, 142, 342, 5342}) ASSERT_EQ(written.release(at), StatusOk);
  written.setHandleCount(1234);
  written.setTimeStamp(2451545, 86399999);
  written.setObjectStart(600);
  file->seek(end, 0);
  int32_t position = 0;
  int32_t size = 0;
  ASSERT_EQ(written.write_state(&position, &size), StatusOk);
  EXPECT_EQ(position, end);
  EXPECT_EQ(size, kFreeSpaceStateSize);
  // Pins the stored size: 21 bytes before the buckets and 4 buckets of 8.
  EXPECT_EQ(size, 53);
  EXPECT_EQ(file->tell(), end + size);

  FreeSpace read(nullptr, nullptr);
  file->seek(3, 0);
  // The end given here, 77, differs from the written one, to show that it comes from the directory
  // and not from the state.
  attach(read, file, 77, static_cast<uint32_t>(position));
  EXPECT_EQ(file->tell(), 3);
  EXPECT_EQ(read.file_end(), 77);
  EXPECT_EQ(read.freeBytes(), written.freeBytes());
  EXPECT_EQ(read.handleCount(), 1234u);
  EXPECT_EQ(read.timeStamp().first, 2451545);
  EXPECT_EQ(read.timeStamp().second, 86399999);
  EXPECT_EQ(read.objectStart(), 600u);
  for (int b = 0; b < kFreeSpaceBucketCount; ++b) {
    EXPECT_EQ(read.bucket(b).limit, kFreeSpaceBucketLimits[b]);
    EXPECT_EQ(read.bucket(b).head, written.bucket(b).head) << b;
    EXPECT_EQ(read.bucket(b).previous, written.bucket(b).previous) << b;
    EXPECT_EQ(read.bucket(b).headSize, written.bucket(b).headSize) << b;
  }
  // The chain read back is usable: bucket 3 gives its head, then the block before it.
  read.setReuse(1);
  int32_t got = 0;
  ASSERT_EQ(read.allocate(600, &got), StatusOk);
  EXPECT_EQ(got, 5342);
  ASSERT_EQ(read.allocate(600, &got), StatusOk);
  EXPECT_EQ(got, 342);
}

// A state reads back whether its buckets hold blocks or none (as after a whole save), and the
// stream is left where it stood, at the start or further in.
TEST_F(FreeSpaceTest, StatesWithAndWithoutBlocksReadBackInPlace) {
  struct Case {
    bool release;
    int32_t from;
  };
  for (const Case c : {Case{false, 0}, Case{false, 40}, Case{true, 0}, Case{true, 40}}) {
    SCOPED_TRACE(::testing::Message() << "blocks " << c.release << " from " << c.from);
    Bytes image(32, 0);
    put_record(image, 32, 30);
    put_record(image, 62, 200);
    const int32_t end = static_cast<int32_t>(image.size());
    StreamSerializer* file = open(image);
    FreeSpace written(nullptr, nullptr);
    attach(written, file, static_cast<uint32_t>(end));
    written.setReuse(1);
    if (c.release) {
      ASSERT_EQ(written.release(62), StatusOk);
    }
    written.setHandleCount(77);
    file->seek(end, 0);
    int32_t position = 0;
    int32_t size = 0;
    ASSERT_EQ(written.write_state(&position, &size), StatusOk);

    FreeSpace read(nullptr, nullptr);
    file->seek(c.from, 0);
    attach(read, file, static_cast<uint32_t>(end), static_cast<uint32_t>(position));
    EXPECT_EQ(file->tell(), c.from);
    EXPECT_EQ(read.handleCount(), 77u);
    EXPECT_EQ(read.freeBytes(), written.freeBytes());
    int holding = 0;
    for (int b = 0; b < kFreeSpaceBucketCount; ++b) {
      EXPECT_EQ(read.bucket(b).head, written.bucket(b).head) << b;
      EXPECT_EQ(read.bucket(b).headSize, written.bucket(b).headSize) << b;
      holding += read.bucket(b).head != 0;
    }
    EXPECT_EQ(holding, c.release ? 1 : 0);
    // A read after the attach goes on from where the stream stood.
    uint8_t byte = 0xFF;
    // tell alone could be right while the underlying stream stands elsewhere, so a byte is read as
    // well. It can be compared with the image because the release at 62 changes neither byte 0 nor
    // byte 40.
    ASSERT_EQ(file->readUint8(&byte), StatusOk);
    EXPECT_EQ(byte, image[static_cast<size_t>(c.from)]);
  }
}

TEST_F(FreeSpaceTest, DamagedStatesGiveAClearStatus) {
  Bytes image(32, 0);
  put_record(image, 32, 600);
  StreamSerializer* source = open(image);
  FreeSpace written(nullptr, nullptr);
  attach(written, source, static_cast<uint32_t>(image.size()));
  written.setReuse(1);
  ASSERT_EQ(written.release(32), StatusOk);
  source->seek(0, 2);
  int32_t position = 0;
  int32_t size = 0;
  ASSERT_EQ(written.write_state(&position, &size), StatusOk);
  const Bytes good = contents(source);
  const size_t state = static_cast<size_t>(position);

  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    Status expected;
  };
  // Damage is answered with a status, never reported as a fault of the program.
  const Case cases[] = {
      {"bucket count", state + 20, 5, StatusBadRecordLength},
      {"head block header", 32, 1, StatusBadRecordLength},
      {"head block trailer", 32 + 600 - 8, 33, StatusBadRecordLength},
      {"head beyond the file", state + 21 + 8 * 3 + 6, 0x40, StatusBadRecordLength},
  };
  for (const Case& c : cases) {
    Bytes image2 = good;
    image2[c.at] = c.value;
    StreamSerializer* file = open(image2);
    FreeSpace read(nullptr, nullptr);
    directory_.setEntryPosition(kFreeSpaceSection, static_cast<uint32_t>(position));
    EXPECT_EQ(read.attach(file, &directory_), c.expected) << c.what;
    EXPECT_EQ(pendingReports(), 0u) << c.what;
    EXPECT_EQ(read.bucket(3).head, 0) << c.what << ": nothing damaged is kept for reuse";
  }
  // Every cut of the state fails.
  for (size_t length = state; length < good.size(); ++length) {
    // The cuts run from no byte of the state to all but one. They may leave reports behind, unlike
    // the damage above, so these are taken off without a count.
    StreamSerializer* file = open(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
    FreeSpace read(nullptr, nullptr);
    directory_.setEntryPosition(kFreeSpaceSection, static_cast<uint32_t>(position));
    EXPECT_NE(read.attach(file, &directory_), StatusOk) << length;
    takeReports();
  }
}

TEST_F(FreeSpaceTest, MisuseIsRefused) {
  FreeSpace space(nullptr, nullptr);
  int32_t position = 0;
  EXPECT_EQ(space.allocate(10, &position), StatusStreamError);
  EXPECT_EQ(space.release(10), StatusStreamError);
  EXPECT_EQ(space.attach(nullptr, &directory_), StatusMissingArgument);
  expectReports(ReportKind::Assertion, 1);

  // A length word that claims more than the file holds keeps nothing.
  Bytes image(16, 0);
  put_record(image, 16, 100);
  // FF 7F is the short length 0x7FFF, 32767 bytes in a file of 116. The refusal has to come before
  // the first write, so that the image stays as it was.
  image[16] = 0xFF;
  image[17] = 0x7F;
  StreamSerializer* file = open(image);
  attach(space, file, 116);
  space.setReuse(1);
  EXPECT_EQ(space.release(16), StatusBadRecordLength);
  EXPECT_EQ(space.freeBytes(), 0u);
  EXPECT_EQ(space.bucket(3).head, 0);
  EXPECT_EQ(contents(file), image) << "nothing is written";
  EXPECT_EQ(space.release(0), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
}

// The block before a head becomes the head only when it is sound; a damaged link must not hand
// out space that holds a record.
TEST_F(FreeSpaceTest, ADamagedBlockBeforeTheHeadIsNotTaken) {
  struct Case {
    const char* what;
    size_t at;      // byte of the first block changed
    uint8_t value;
    bool taken;     // the first block becomes the head
  };
  // The size word sits at offset 12 of the header, so byte 15 is its top byte and 0x40 there makes
  // it over a billion; 8 in byte 12 is less than the 24 bytes of header and trailer. The trailer
  // at 96 should name 64.
  const Case cases[] = {
      {"sound", 0, 0, true},
      {"size beyond the file", 64 + 15, 0x40, false},
      {"size below the minimum", 64 + 12, 8, false},
      {"trailer names another block", 64 + 40 - 8, 65, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image(64, 0);
    put_record(image, 64, 40);
    put_record(image, 104, 40);
    StreamSerializer* file = open(image);
    FreeSpace space(nullptr, nullptr);
    attach(space, file, static_cast<uint32_t>(image.size()));
    space.setReuse(1);
    ASSERT_EQ(space.release(64), StatusOk);
    ASSERT_EQ(space.release(104), StatusOk);
    ASSERT_EQ(space.bucket(0).previous, 64);
    // Written after the releases, so the bucket in memory still names 64 and the damage shows only
    // when the block is read to become the head.
    if (c.at) {
      ASSERT_EQ(file->seek(static_cast<int32_t>(c.at), 0), StatusOk);
      ASSERT_EQ(file->writeUint8(c.value), StatusOk);
    }
    int32_t position = 0;
    ASSERT_EQ(space.allocate(30, &position), StatusOk);
    // The damage lies behind the head, so the first request is served as usual. The chain then
    // ends without a report, and the next request is appended at 144.
    EXPECT_EQ(position, 104);
    EXPECT_EQ(pendingReports(), 0u);
    EXPECT_EQ(space.bucket(0).head, c.taken ? 64 : 0);
    EXPECT_EQ(space.bucket(0).headSize, c.taken ? 40u : 0u);
    ASSERT_EQ(space.allocate(30, &position), StatusOk);
    EXPECT_EQ(position, c.taken ? 64 : static_cast<int32_t>(image.size())) << "the record at 64 keeps its space";
  }
}

}  // namespace
}  // namespace tracery

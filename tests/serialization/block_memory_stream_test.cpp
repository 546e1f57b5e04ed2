#include "serialization/block_memory_stream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "serialization/memory_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kBlock = kBlockMemoryBlockSize;

class BlockMemoryStreamTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_block_memory_stream_state();
    TraceryTest::TearDown();
  }

  static Status writeBytes(BlockMemoryStream& s, const Bytes& bytes) {
    return s.writeBits(bytes.data(), static_cast<int32_t>(bytes.size() * 8));
  }
  // The stream's bytes as copyTo hands them out.
  static Bytes copied(BlockMemoryStream& s) {
    MemorySerializer sink;
    EXPECT_EQ(s.copyTo(&sink), StatusOk);
    return Bytes(sink.buffer().data(), sink.buffer().data() + sink.buffer().length());
  }
  static Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return out;
  }
};

// Writes of bit fields over a stream that already holds bytes: the exact bytes afterwards and
// the bit offset of the position.
TEST_F(BlockMemoryStreamTest, BitFieldsArePackedMostSignificantFirstAndKeepTheBitsAfterThem) {
  struct Field {
    int32_t bits;
    Bytes data;
  };
  struct Case {
    const char* name;
    Bytes before;  // written first; the fields are then written from position 0
    std::vector<Field> fields;
    Bytes after;
    int32_t bit_offset;
  } cases[] = {
      {"two bits then a byte", {0x55, 0x55}, {{2, {0x80}}, {8, {0xFF}}}, {0xBF, 0xD5}, 2},
      {"single bits", {0x00}, {{1, {0x80}}, {1, {0x00}}, {1, {0xFF}}}, {0xA0}, 3},
      {"a word across bytes", {0xFF, 0xFF, 0xFF}, {{3, {0x00}}, {16, {0x12, 0x34}}}, {0x02, 0x46, 0x9F}, 3},
      {"low bits of the last data byte are ignored", {0x00, 0x00}, {{5, {0x00}}, {6, {0xFF}}}, {0x07, 0xE0}, 3},
      {"whole bytes at a byte position", {0x11, 0x22, 0x33}, {{16, {0xAB, 0xCD}}}, {0xAB, 0xCD, 0x33}, 0},
      {"zero bits write nothing", {0x77}, {{0, {0xFF}}}, {0x77}, 0},
  };
  for (const Case& c : cases) {
    BlockMemoryStream s(nullptr, kBlock, 1);
    ASSERT_EQ(writeBytes(s, c.before), StatusOk) << c.name;
    ASSERT_EQ(s.seek(0, 0), StatusOk) << c.name;
    for (const Field& f : c.fields) ASSERT_EQ(s.writeBits(f.data.data(), f.bits), StatusOk) << c.name;
    EXPECT_EQ(Bytes(s.blockAt(0), s.blockAt(0) + c.after.size()), c.after) << c.name;
    EXPECT_EQ(s.bitOffset(), c.bit_offset) << c.name;
    EXPECT_EQ(s.length(), static_cast<int32_t>(c.before.size())) << c.name << ": the end never moves back";
  }
}

// A model of the stream as a string of bits: random writes at the end and over earlier data,
// across several block boundaries, then the whole stream read back field by field and as bytes.
TEST_F(BlockMemoryStreamTest, RandomBitWritesMatchABitModelAcrossBlocks) {
  std::mt19937 rng(7);
  BlockMemoryStream s(nullptr, kBlock, 1);
  std::vector<uint8_t> model;  // one entry per bit
  auto put_model = [&](int64_t at, const Bytes& data, int32_t bits) {
    for (int32_t i = 0; i < bits; ++i) {
      const uint8_t bit = (data[i / 8] >> (7 - i % 8)) & 1;
      if (at + i < static_cast<int64_t>(model.size())) model[at + i] = bit;
      else model.push_back(bit);
    }
  };
  auto random_field = [&](int32_t* bits) {
    *bits = static_cast<int32_t>(rng() % 71);
    Bytes data((*bits + 7) / 8 + 1);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    return data;
  };
  while (model.size() < static_cast<size_t>(kBlock) * 8 * 3 + 13) {
    if (rng() % 8 == 0 && !model.empty()) {
      const int64_t at = static_cast<int64_t>(rng() % model.size());
      ASSERT_EQ(s.seekBits(at, 0), StatusOk);
      int32_t bits = 0;
      const Bytes data = random_field(&bits);
      ASSERT_EQ(s.writeBits(data.data(), bits), StatusOk);
      put_model(at, data, bits);
      ASSERT_EQ(s.seekBits(0, 0), StatusOk);
      ASSERT_EQ(s.seekBits(static_cast<int64_t>(model.size()), 0), StatusOk);
    } else {
      int32_t bits = 0;
      const Bytes data = random_field(&bits);
      const int64_t at = s.bitPosition();
      ASSERT_EQ(s.writeBits(data.data(), bits), StatusOk);
      put_model(at, data, bits);
    }
    ASSERT_EQ(s.endInBits(), static_cast<int64_t>(model.size()));
  }
  EXPECT_EQ(s.blockCount(), 4);

  Bytes packed((model.size() + 7) / 8, 0);
  for (size_t i = 0; i < model.size(); ++i) packed[i / 8] |= static_cast<uint8_t>(model[i] << (7 - i % 8));
  EXPECT_EQ(copied(s), packed);

  ASSERT_EQ(s.seek(0, 0), StatusOk);
  s.clearBitOffset();
  size_t at = 0;
  while (at < model.size()) {
    const auto bits = static_cast<int32_t>(std::min<size_t>(rng() % 71, model.size() - at));
    Bytes got((bits + 7) / 8 + 1, 0xEE);
    ASSERT_EQ(s.readBits(got.data(), bits), StatusOk) << "at bit " << at;
    for (int32_t i = 0; i < bits; ++i)
      ASSERT_EQ((got[i / 8] >> (7 - i % 8)) & 1, model[at + i]) << "bit " << at + i;
    if (bits % 8) {
      EXPECT_EQ(got[bits / 8] & (0xFF >> (bits % 8)), 0) << "low bits of a partial byte are clear";
    }
    at += static_cast<size_t>(bits);
  }
}

TEST_F(BlockMemoryStreamTest, FillingABlockExactlyAllocatesTheNextOnlyWhenWrittenAndBlocksNeverMove) {
  BlockMemoryStream s(nullptr, kBlock, 1);
  const Bytes first = pattern(kBlock);
  ASSERT_EQ(writeBytes(s, first), StatusOk);
  EXPECT_EQ(s.blockCount(), 1);
  EXPECT_EQ(s.length(), kBlock);
  const uint8_t* block0 = s.blockAt(0);

  // At the end on the boundary: a read finds no data, a write allocates the block.
  ASSERT_EQ(s.seek(kBlock, 0), StatusOk);
  uint8_t byte = 0;
  EXPECT_EQ(s.readBits(&byte, 8), StatusOutOfRange151);
  s.setStatus(StatusOk);
  ASSERT_EQ(writeBytes(s, {0x5A}), StatusOk);
  EXPECT_EQ(s.blockCount(), 2);

  const Bytes more = pattern(20 * kBlock, 3);
  ASSERT_EQ(writeBytes(s, more), StatusOk);
  EXPECT_EQ(s.blockAt(0), block0);
  EXPECT_EQ(std::memcmp(s.blockAt(0), first.data(), kBlock), 0);

  // Bits across a boundary.
  ASSERT_EQ(s.seekBits(int64_t{kBlock} * 8 - 5, 0), StatusOk);
  const uint8_t word[2] = {0xC3, 0x81};
  ASSERT_EQ(s.writeBits(word, 16), StatusOk);
  ASSERT_EQ(s.seekBits(int64_t{kBlock} * 8 - 5, 0), StatusOk);
  uint8_t back[2] = {};
  ASSERT_EQ(s.readBits(back, 16), StatusOk);
  EXPECT_EQ(back[0], 0xC3);
  EXPECT_EQ(back[1], 0x81);
}

TEST_F(BlockMemoryStreamTest, SeekMovesWithinTheDataOnly) {
  struct Case {
    int32_t offset;
    int origin;
    Status status;
    int32_t position;  // afterwards; unchanged (4) on failure
  } cases[] = {
      {0, 0, StatusOk, 0},      {10, 0, StatusOk, 10},  {11, 0, StatusOutOfRange151, 4},
      {-1, 0, StatusOutOfRange151, 4}, {3, 1, StatusOk, 7}, {-4, 1, StatusOk, 0},
      {-5, 1, StatusOutOfRange151, 4}, {0, 2, StatusOk, 10}, {-10, 2, StatusOk, 0},
      {1, 2, StatusOutOfRange151, 4},
  };
  for (const Case& c : cases) {
    BlockMemoryStream s(nullptr, kBlock, 1);
    ASSERT_EQ(writeBytes(s, pattern(10)), StatusOk);
    ASSERT_EQ(s.writeBits(pattern(1).data(), 3), StatusOk);  // end: 10 bytes and 3 bits
    ASSERT_EQ(s.seek(4, 0), StatusOk);
    EXPECT_EQ(s.seek(c.offset, c.origin), c.status) << c.offset << " from " << c.origin;
    EXPECT_EQ(s.bytePosition(), c.position) << c.offset << " from " << c.origin;
    EXPECT_EQ(s.status(), StatusOk) << "a failed seek is not held";
  }
  BlockMemoryStream s(nullptr, kBlock, 1);
  EXPECT_EQ(s.seek(0, 5), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(BlockMemoryStreamTest, SeekBitsSplitsNegativeOffsetsAndStaysWithinTheEndInBits) {
  struct Case {
    int64_t from;
    int64_t offset;
    int origin;
    Status status;
    int64_t position;
  } cases[] = {
      {16, -3, 1, StatusOk, 13},  // byte 1, bit 5
      {16, -16, 1, StatusOk, 0},   {16, 5, 1, StatusOk, 21},  {21, 6, 1, StatusOk, 27},
      {16, -17, 1, StatusOutOfRange151, 16}, {0, 83, 0, StatusOk, 83},
      {0, 84, 0, StatusOutOfRange151, 0},  // past the end in bits, inside the last byte
      {0, -3, 2, StatusOk, 77},    {0, 3, 2, StatusOk, 83},  {0, 4, 2, StatusOutOfRange151, 0},
  };
  for (const Case& c : cases) {
    BlockMemoryStream s(nullptr, kBlock, 1);
    ASSERT_EQ(writeBytes(s, pattern(10)), StatusOk);
    ASSERT_EQ(s.writeBits(pattern(1).data(), 3), StatusOk);
    ASSERT_EQ(s.seekBits(c.from, 0), StatusOk);
    EXPECT_EQ(s.seekBits(c.offset, c.origin), c.status) << c.offset << " from " << c.from;
    EXPECT_EQ(s.bitPosition(), c.position) << c.offset << " from " << c.from;
  }
}

TEST_F(BlockMemoryStreamTest, TellCountsAPartlyUsedByteAsWhole) {
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(writeBytes(s, pattern(kBlock + 2)), StatusOk);
  EXPECT_EQ(s.tell(), kBlock + 2);
  ASSERT_EQ(s.writeBits(pattern(1).data(), 1), StatusOk);
  EXPECT_EQ(s.tell(), kBlock + 3);
  EXPECT_EQ(s.length(), kBlock + 3);
}

// Reads stop at the end of what was written, also when a reused block still holds older bytes.
TEST_F(BlockMemoryStreamTest, ReadingPastTheEndFailsAndNeverDeliversLeftOverBytes) {
  struct Case {
    int32_t written_bits;
    int32_t read_bits;
  } cases[] = {{8, 16}, {5, 6}, {0, 1}, {kBlock * 8, kBlock * 8 + 8}, {13, 64}};
  for (const Case& c : cases) {
    BlockMemoryStream s(nullptr, kBlock, 1);
    ASSERT_EQ(writeBytes(s, Bytes(2 * kBlock, 0xAB)), StatusOk);
    s.clear();
    const Bytes data((c.written_bits + 7) / 8, 0x00);
    ASSERT_EQ(s.writeBits(data.data(), c.written_bits), StatusOk);
    ASSERT_EQ(s.seek(0, 0), StatusOk);
    Bytes got((c.read_bits + 7) / 8, 0xEE);
    EXPECT_EQ(s.readBits(got.data(), c.read_bits), StatusOutOfRange151) << c.written_bits;
    for (uint8_t b : got) ASSERT_EQ(b, 0) << c.written_bits << ": nothing of the old contents";
    uint8_t byte = 0;
    EXPECT_EQ(s.readBits(&byte, 1), StatusOutOfRange151) << "the failure is held";
    EXPECT_EQ(s.writeBits(&byte, 8), StatusOutOfRange151);
  }
}

TEST_F(BlockMemoryStreamTest, ClearEmptiesTheStreamAndReusesItsFirstBlocks) {
  BlockMemoryStream s(nullptr, kBlock, 2);
  EXPECT_EQ(s.blockCount(), 2);
  const uint8_t* block0 = s.blockAt(0);
  ASSERT_EQ(writeBytes(s, pattern(5 * kBlock + 1)), StatusOk);
  EXPECT_EQ(s.blockCount(), 6);
  s.setStatus(StatusStreamError);
  s.clear();
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.status(), StatusOk);
  EXPECT_EQ(s.bitPosition(), 0);
  EXPECT_EQ(s.blockCount(), 2) << "the blocks of one growth step stay";
  ASSERT_EQ(writeBytes(s, {1, 2, 3}), StatusOk);
  EXPECT_EQ(s.blockAt(0), block0);
  EXPECT_EQ(copied(s), (Bytes{1, 2, 3}));
}

TEST_F(BlockMemoryStreamTest, TrimFreesWhatLiesBehindTheEndAndKeepsTheData) {
  struct Case {
    int32_t bytes;
    int32_t blocks_after;
  } cases[] = {{10, 1}, {kBlock, 1}, {2 * kBlock + 10, 3}, {0, 1}};
  for (const Case& c : cases) {
    BlockMemoryStream s(nullptr, kBlock, 4);  // four blocks from the start
    const Bytes data = pattern(static_cast<size_t>(c.bytes), 9);
    ASSERT_EQ(writeBytes(s, data), StatusOk);
    EXPECT_EQ(s.trim(), StatusOk) << c.bytes;
    EXPECT_EQ(s.blockCount(), c.blocks_after) << c.bytes;
    EXPECT_EQ(s.bitPosition(), 0) << c.bytes;
    Bytes back(data.size());
    EXPECT_EQ(s.readBits(back.data(), c.bytes * 8), StatusOk) << c.bytes;
    EXPECT_EQ(back, data) << c.bytes;
    EXPECT_EQ(copied(s), data) << c.bytes;
  }
}

TEST_F(BlockMemoryStreamTest, WritingPastTheEndOfATrimmedStreamIsRefused) {
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(writeBytes(s, pattern(kBlock + 10)), StatusOk);
  ASSERT_EQ(s.trim(), StatusOk);
  ASSERT_EQ(s.seek(kBlock + 4, 0), StatusOk);
  EXPECT_EQ(writeBytes(s, {9, 9, 9, 9, 9, 9}), StatusOk) << "inside the short last block";
  EXPECT_EQ(writeBytes(s, {7}), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(s.length(), kBlock + 10);
}

TEST_F(BlockMemoryStreamTest, CopyToWritesTheLengthWithTheUnwrittenBitsOfTheLastByteClear) {
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(writeBytes(s, Bytes(100, 0xFF)), StatusOk);
  s.clear();  // the block keeps its old bytes
  Bytes data = pattern(10);
  ASSERT_EQ(writeBytes(s, data), StatusOk);
  const uint8_t ones[2] = {0xFF, 0xFF};
  ASSERT_EQ(s.writeBits(ones, 13), StatusOk);
  ASSERT_EQ(s.seekBits(20, 0), StatusOk);
  data.push_back(0xFF);
  data.push_back(0xF8);
  EXPECT_EQ(copied(s), data);
  EXPECT_EQ(s.bitPosition(), 20) << "the position is kept";
}

TEST_F(BlockMemoryStreamTest, CopyToStoresTheFailureOfItsTarget) {
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(writeBytes(s, pattern(10)), StatusOk);
  MemorySerializer sink;
  sink.setStatus(StatusStreamError);
  EXPECT_EQ(s.copyTo(&sink), StatusStreamError);
  EXPECT_EQ(s.status(), StatusStreamError);
}

TEST_F(BlockMemoryStreamTest, FillFromAppendsWhatASerializerReadsAndStopsAtItsFailure) {
  const Bytes data = pattern(1500, 5);
  MemorySerializer source;
  ASSERT_EQ(source.writeRaw(data.data(), static_cast<int32_t>(data.size())), StatusOk);
  source.rewind();
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(s.writeBits(data.data(), 4), StatusOk);  // not byte-aligned: the pieces are shifted
  ASSERT_EQ(s.fillFrom(&source, 1000), StatusOk);
  EXPECT_EQ(s.endInBits(), 4 + 8000);
  ASSERT_EQ(s.seekBits(4, 0), StatusOk);
  Bytes back(1000);
  ASSERT_EQ(s.readBits(back.data(), 8000), StatusOk);
  EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 1000));

  EXPECT_NE(s.fillFrom(&source, 501), StatusOk) << "only 500 bytes are left";
  EXPECT_EQ(s.status(), source.status());
}

TEST_F(BlockMemoryStreamTest, OutOfMemoryIsHeldForGood) {
  g_block_allocations_before_failure = 0;
  BlockMemoryStream none(nullptr, kBlock, 1);
  EXPECT_EQ(none.status(), StatusOutOfMemory);
  EXPECT_EQ(none.blockCount(), 0);
  uint8_t byte = 1;
  EXPECT_EQ(none.writeBits(&byte, 8), StatusOutOfMemory);

  g_block_allocations_before_failure = 1;
  BlockMemoryStream s(nullptr, kBlock, 1);
  ASSERT_EQ(s.status(), StatusOk);
  EXPECT_EQ(writeBytes(s, pattern(kBlock + 1)), StatusOutOfMemory);
  EXPECT_EQ(s.setStatus(StatusOk), StatusOutOfMemory);
  s.clear();
  EXPECT_EQ(s.status(), StatusOutOfMemory) << "clear leaves a stream without memory alone";
}

// Blocks of 100 bytes handed out by a provider, and handed back in the same order for reading.
class TestProvider : public BlockProvider {
 public:
  Status nextWriteBlock(uint8_t** block, int32_t* size) override {
    if (*size < 0) {
      final_used = -*size;
      return StatusOk;
    }
    if (fail_writes) return StatusPagingFailed;
    blocks.push_back(std::make_unique<uint8_t[]>(100));
    *block = blocks.back().get();
    *size = 100;
    return StatusOk;
  }
  Status nextReadBlock(uint8_t** block, int32_t* size) override {
    if (next_read >= blocks.size()) return StatusPageInFailed;
    *block = blocks[next_read].get();
    *size = next_read + 1 == blocks.size() ? final_used : 100;
    ++next_read;
    return StatusOk;
  }
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  size_t next_read = 0;
  int32_t final_used = -1;
  bool fail_writes = false;
};

TEST_F(BlockMemoryStreamTest, AProviderSuppliesTheBlocksForWritingAndReading) {
  TestProvider provider;
  const Bytes data = pattern(250);
  {
    BlockMemoryStream out(&provider, kBlock, 1);
    EXPECT_EQ(out.blockSize(), 0);
    ASSERT_EQ(writeBytes(out, data), StatusOk);
    EXPECT_EQ(provider.blocks.size(), 3u);
    EXPECT_EQ(out.flushProvider(), StatusOk);
    EXPECT_EQ(provider.final_used, 50);
    EXPECT_EQ(out.blockCount(), 0) << "the stream owns none of them";
  }
  BlockMemoryStream in(&provider, kBlock, 1);
  Bytes back(data.size());
  ASSERT_EQ(in.readBits(back.data(), 250 * 8), StatusOk);
  EXPECT_EQ(back, data);
  uint8_t byte = 0;
  EXPECT_EQ(in.readBits(&byte, 8), StatusPageInFailed);

  TestProvider refusing;
  refusing.fail_writes = true;
  BlockMemoryStream failing(&refusing, kBlock, 1);
  EXPECT_EQ(writeBytes(failing, {1}), StatusPagingFailed);
  EXPECT_EQ(failing.status(), StatusPagingFailed);

  EXPECT_EQ(in.seek(0, 0), StatusInvalidInput) << "a provider's stream cannot seek";
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Fields read as numbers give the bits readBits gives, at every bit offset, across block edges
// and up to the end, where both refuse with 151; seeks by bit land on the same position
// whether they stay in the current block or leave it.
TEST_F(BlockMemoryStreamTest, FieldReadsAndBitSeeksAgreeWithTheGeneralReadsEverywhere) {
  constexpr int32_t kSmallBlock = 24;
  BlockMemoryStream s(nullptr, kSmallBlock, 1);
  const Bytes data = pattern(5 * kSmallBlock + 5, 3);
  ASSERT_EQ(writeBytes(s, data), StatusOk);
  const int64_t end = s.endInBits();
  for (int count : {1, 2, 8, 13, 32, 57}) {
    for (int64_t at = 0; at + count <= end; at += 3) {
      ASSERT_EQ(s.seekBits(at, 0), StatusOk);
      uint64_t field = 0;
      ASSERT_EQ(s.readField(&field, count), StatusOk) << count << " at " << at;
      const int64_t after = s.bitPosition();
      ASSERT_EQ(s.seekBits(at, 0), StatusOk);
      EXPECT_EQ(s.bitPosition(), at);
      uint8_t bytes[8] = {};
      ASSERT_EQ(s.readBits(bytes, count), StatusOk);
      uint64_t expected = 0;
      for (int i = 0; i < (count + 7) / 8; ++i) expected = (expected << 8) | bytes[i];
      expected >>= 8 * ((count + 7) / 8) - count;
      EXPECT_EQ(field, expected) << count << " at " << at;
      EXPECT_EQ(after, at + count);
      EXPECT_EQ(s.bitPosition(), at + count);
      // A peek from elsewhere gives the same bits and leaves the position alone.
      const int64_t elsewhere = (at * 7) % (end - count + 1);
      ASSERT_EQ(s.seekBits(elsewhere, 0), StatusOk);
      uint64_t peeked = 0;
      ASSERT_EQ(s.peekField(at, &peeked, count), StatusOk);
      EXPECT_EQ(peeked, expected) << count << " at " << at << " from " << elsewhere;
      EXPECT_EQ(s.bitPosition(), elsewhere);
    }
  }
  // One bit past the end: refused, the value 0, and the status held.
  uint64_t peeked = 7;
  EXPECT_EQ(s.peekField(end - 12, &peeked, 13), StatusOutOfRange151);
  EXPECT_EQ(peeked, 0u);
  s.setStatus(StatusOk);
  ASSERT_EQ(s.seekBits(end - 12, 0), StatusOk);
  uint64_t field = 7;
  EXPECT_EQ(s.readField(&field, 13), StatusOutOfRange151);
  EXPECT_EQ(field, 0u);
  EXPECT_EQ(s.status(), StatusOutOfRange151);
  EXPECT_EQ(s.seekBits(end + 1, 0), StatusOutOfRange151);
}

// Borrowed bytes read as the same bytes copied in, never past their count, refuse every write,
// and give way to the stream's own block when it is cleared.
TEST_F(BlockMemoryStreamTest, BorrowedBytesReadAsCopiedOnesAndAreNeverWritten) {
  const Bytes memory = pattern(200, 3);
  constexpr int32_t kCount = 40;
  BlockMemoryStream copy(nullptr, kBlock, 1);
  ASSERT_TRUE(copy.fillEmptyAtOnce(memory.data(), kCount));
  BlockMemoryStream borrowed(nullptr, kBlock, 1);
  ASSERT_TRUE(borrowed.borrowForReading(memory.data(), kCount, static_cast<int32_t>(memory.size())));
  EXPECT_TRUE(borrowed.borrowed());
  EXPECT_EQ(borrowed.length(), kCount);
  // The same fields at every bit width and offset, to the end and one bit past it.
  for (int width : {1, 7, 13, 32, 57}) {
    ASSERT_EQ(copy.seekBits(0, 0), StatusOk);
    ASSERT_EQ(borrowed.seekBits(0, 0), StatusOk);
    for (int64_t at = 0; at + width <= int64_t{kCount} * 8; at += width) {
      uint64_t a = 1, b = 2;
      ASSERT_EQ(copy.readField(&a, width), StatusOk);
      ASSERT_EQ(borrowed.readField(&b, width), StatusOk);
      ASSERT_EQ(a, b) << width << " at " << at;
    }
  }
  ASSERT_EQ(borrowed.seekBits(int64_t{kCount} * 8 - 4, 0), StatusOk);
  uint64_t past = 99;
  EXPECT_EQ(borrowed.readField(&past, 8), StatusOutOfRange151) << "the bytes behind the count are not data";
  EXPECT_EQ(past, 0u);

  // A write is refused and the memory is left as it was.
  BlockMemoryStream target(nullptr, kBlock, 1);
  ASSERT_TRUE(target.borrowForReading(memory.data(), kCount, kCount));
  const Bytes before = memory;
  const uint8_t byte = 0xFF;
  EXPECT_EQ(target.writeBits(&byte, 8), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(memory, before);
  // Cleared, the stream writes into its own block again.
  target.clear();
  EXPECT_FALSE(target.borrowed());
  EXPECT_EQ(target.length(), 0);
  ASSERT_EQ(writeBytes(target, {1, 2, 3}), StatusOk);
  EXPECT_EQ(copied(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(memory, before);

  // Not taken: more than a block, a readable count below the count, no bytes, a stream that
  // holds data already or borrows already; nothing changes.
  BlockMemoryStream other(nullptr, kBlock, 1);
  const Bytes large = pattern(kBlock + 1);
  EXPECT_FALSE(other.borrowForReading(large.data(), kBlock + 1, kBlock + 1));
  EXPECT_FALSE(other.borrowForReading(memory.data(), kCount, kCount - 1));
  EXPECT_FALSE(other.borrowForReading(memory.data(), 0, kCount));
  EXPECT_FALSE(other.borrowed());
  ASSERT_EQ(writeBytes(other, {7}), StatusOk);
  EXPECT_FALSE(other.borrowForReading(memory.data(), kCount, kCount));
  EXPECT_EQ(copied(other), (Bytes{7}));
  EXPECT_FALSE(borrowed.borrowForReading(memory.data(), kCount, kCount));
  // A stream destroyed while borrowing frees only its own block (the sanitizers check it).
  BlockMemoryStream dropped(nullptr, kBlock, 1);
  EXPECT_TRUE(dropped.borrowForReading(memory.data(), kCount, kCount));
}

// A stream that answers as empty for borrowing takes bytes by the unchecked borrow exactly as
// borrowForReading takes them: the same limit, length, spans, road and fields read, the same
// refusal past the end; after endBorrowing both are empty for borrowing again. A stream holding
// data, borrowing already or holding a status does not answer as empty, and borrowForReading
// refuses it as well.
TEST_F(BlockMemoryStreamTest, TheUncheckedBorrowOfAnEmptyStreamTakesBytesAsTheCheckedOne) {
  const Bytes memory = pattern(5000, 9);
  struct Case {
    int32_t count, readable;
  } cases[] = {{1, 1}, {1, 40}, {40, 40}, {40, 49}, {40, 4100}, {kBlock, kBlock}, {kBlock, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " of " << c.readable << " bytes");
    BlockMemoryStream checked(nullptr, kBlock, 1);
    BlockMemoryStream unchecked(nullptr, kBlock, 1);
    ASSERT_TRUE(unchecked.emptyForBorrowing());
    ASSERT_TRUE(checked.borrowForReading(memory.data(), c.count, c.readable));
    const int64_t limit = unchecked.borrowEmptyForReading(memory.data(), c.count, c.readable);
    EXPECT_FALSE(unchecked.emptyForBorrowing());
    const uint8_t* block[2] = {nullptr, nullptr};
    int64_t position[2] = {-1, -1}, end[2] = {-1, -1}, road_limit[2] = {-2, -2};
    const bool road = checked.borrowedRoad(&block[0], &position[0], &end[0], &road_limit[0]);
    ASSERT_EQ(unchecked.borrowedRoad(&block[1], &position[1], &end[1], &road_limit[1]), road);
    EXPECT_EQ(road, c.readable >= 9) << "a road needs 9 loadable bytes";
    EXPECT_EQ(block[1], block[0]);
    EXPECT_EQ(position[1], position[0]);
    EXPECT_EQ(end[1], end[0]);
    EXPECT_EQ(road_limit[1], road_limit[0]);
    if (road) {
      EXPECT_EQ(limit, road_limit[0]);
    } else {
      EXPECT_LT(limit, 0);
    }
    EXPECT_EQ(unchecked.borrowed(), checked.borrowed());
    EXPECT_EQ(unchecked.length(), checked.length());
    EXPECT_EQ(unchecked.endInBits(), checked.endInBits());
    int64_t left[2] = {-1, -1};
    EXPECT_EQ(unchecked.borrowedSpan(24, &left[1]), checked.borrowedSpan(24, &left[0]));
    EXPECT_EQ(left[1], left[0]);
    for (BlockMemoryStream* s : {&checked, &unchecked}) ASSERT_EQ(s->seekBits(0, 0), StatusOk);
    for (int64_t at = 0; at + 13 <= int64_t{c.count} * 8; at += 13) {
      uint64_t a = 1, b = 2;
      ASSERT_EQ(checked.readField(&a, 13), StatusOk);
      ASSERT_EQ(unchecked.readField(&b, 13), StatusOk);
      ASSERT_EQ(a, b) << "at " << at;
    }
    uint64_t past[2] = {5, 5};
    EXPECT_EQ(unchecked.readField(&past[1], 13), checked.readField(&past[0], 13)) << "past the end";
    EXPECT_EQ(unchecked.status(), StatusOutOfRange151);
    EXPECT_EQ(past[1], past[0]);
    for (BlockMemoryStream* s : {&checked, &unchecked}) {
      EXPECT_FALSE(s->emptyForBorrowing()) << "a status held";
      s->setStatus(StatusOk);
      s->endBorrowing();
      EXPECT_TRUE(s->emptyForBorrowing());
    }
  }
  BlockMemoryStream holding(nullptr, kBlock, 1);
  ASSERT_EQ(writeBytes(holding, {1, 2}), StatusOk);
  EXPECT_FALSE(holding.emptyForBorrowing());
  EXPECT_FALSE(holding.borrowForReading(memory.data(), 40, 40));
  holding.clear();
  EXPECT_TRUE(holding.emptyForBorrowing());
  ASSERT_EQ(writeBytes(holding, {1, 2}), StatusOk);
  ASSERT_EQ(holding.seek(0, 0), StatusOk);
  EXPECT_FALSE(holding.emptyForBorrowing()) << "data behind the position";
}

// The one-comparison span of borrowed bytes answers as directSpan and directSpanAt answer for
// them, at every bit position and for every room behind the data (with the bound itself: the
// span and 9 bytes behind it loadable); never for the stream's own blocks, with a held status or
// once the stream is cleared.
TEST_F(BlockMemoryStreamTest, BorrowedSpansAnswerAsTheDirectSpans) {
  const Bytes memory = pattern(200, 5);
  struct Case {
    const char* name;
    int32_t count, readable;
    int64_t bound;  // the last bit a span may reach
  } cases[] = {
      {"room behind the data", 40, 200, 191 * 8},
      {"exactly 9 loadable bytes behind", 40, 49, 40 * 8},
      {"8 loadable bytes behind", 40, 48, 39 * 8},
      {"nothing loadable behind", 40, 40, 31 * 8},
      {"fewer than 9 bytes in all", 8, 8, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockMemoryStream s(nullptr, kBlock, 1);
    ASSERT_TRUE(s.borrowForReading(memory.data(), c.count, c.readable));
    for (int32_t bits : {0, 1, 66, 104, 224}) {
      for (int64_t at = 0; at <= int64_t{c.count} * 8; ++at) {
        ASSERT_EQ(s.seekBits(at, 0), StatusOk);
        const uint8_t* block = nullptr;
        int32_t byte = -1, bit = -1;
        int64_t direct_left = -1, left = -2;
        const bool direct = s.directSpan(bits, &block, &byte, &bit, &direct_left);
        const uint8_t* base = s.borrowedSpan(bits, &left);
        ASSERT_EQ(base != nullptr, direct) << bits << " bits at " << at;
        ASSERT_EQ(direct, at + bits <= c.bound) << bits << " bits at " << at;
        if (direct) {
          ASSERT_EQ(base, memory.data());
          ASSERT_EQ(block + byte, base + (at >> 3));
          ASSERT_EQ(bit, at & 7);
          ASSERT_EQ(left, direct_left);
          ASSERT_EQ(left, int64_t{c.count} * 8 - at);
        }
        // A second span at the bit position, the position at the start.
        ASSERT_EQ(s.seekBits(0, 0), StatusOk);
        const bool direct_at = s.directSpanAt(at, bits, &block, &byte, &bit, &direct_left);
        ASSERT_EQ(s.borrowedSpanAt(at, bits, &left) != nullptr, direct_at) << "span of " << bits << " at " << at;
        if (direct_at) {
          ASSERT_EQ(left, direct_left);
        }
      }
    }
    int64_t left = 0;
    if (c.bound >= 8) {
      ASSERT_EQ(s.seekBits(0, 0), StatusOk);
      EXPECT_NE(s.borrowedSpan(8, &left), nullptr);
      EXPECT_EQ(s.borrowedSpanAt(-1, 8, &left), nullptr) << "a span before the data";
      // A held status closes the span.
      ASSERT_EQ(s.seekBits(int64_t{c.count} * 8 - 4, 0), StatusOk);
      uint64_t past = 0;
      EXPECT_EQ(s.readField(&past, 8), StatusOutOfRange151);
      ASSERT_EQ(s.status(), StatusOutOfRange151);
      EXPECT_EQ(s.borrowedSpan(0, &left), nullptr) << "status held";
    }
    s.clear();
    EXPECT_EQ(s.borrowedSpan(0, &left), nullptr) << "cleared";
    EXPECT_EQ(s.borrowedSpanAt(0, 0, &left), nullptr) << "cleared";
  }
  // The stream's own blocks are left to directSpan.
  BlockMemoryStream own(nullptr, kBlock, 1);
  ASSERT_TRUE(own.fillEmptyAtOnce(memory.data(), 40));
  int64_t left = 0;
  EXPECT_EQ(own.borrowedSpan(0, &left), nullptr);
  EXPECT_EQ(own.borrowedSpanAt(0, 8, &left), nullptr);
}

}  // namespace
}  // namespace tracery

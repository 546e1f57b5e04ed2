#include "foundation/record_stream.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Bit-at-a-time reflected CRC with the check polynomial: the reference the table-driven update
// must agree with.
uint16_t reference_crc(uint16_t v, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    v ^= data[i];
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
  }
  return v;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

void put_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

class RecordStreamTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_record_stream_state();
  }
  void TearDown() override {
    reset_record_stream_state();
    TraceryTest::TearDown();
  }

  // Writes the records as one checked section followed by its stored value; returns the value.
  uint16_t writeSection(const std::string& path, const std::vector<uint8_t>& data, size_t record_size) {
    Stream* out = stream_open(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    crc_start();
    size_t records = data.size() / record_size;
    EXPECT_EQ(crc_write(data.data(), record_size, records, out), records);
    uint16_t value = crc_peek();
    EXPECT_EQ(crc_store_value(out), 0);
    stream_close(out);
    return value;
  }

  // Reads a section of data_size bytes back and verifies it: the result of crc_verify_value.
  int verifySection(const std::string& path, size_t data_size, size_t record_size, std::vector<uint8_t>* data) {
    Stream* in = stream_open(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    std::vector<uint8_t> buffer(data_size);
    crc_start();
    size_t records = data_size / record_size;
    EXPECT_EQ(crc_read(buffer.data(), record_size, records, in), records);
    int result = crc_verify_value(in, nullptr);
    stream_close(in);
    if (data) *data = buffer;
    return result;
  }
};

TEST_F(RecordStreamTest, TableIsTheReflectedTableOfThePolynomial) {
  // Known entries of the table, and the value over the standard check text from 0: these pin
  // the stored check values of every drawing file written so far.
  EXPECT_EQ(kCrcLowTable[0], 0x00);
  EXPECT_EQ(kCrcHighTable[0], 0x00);
  EXPECT_EQ(kCrcLowTable[1], 0xC1);
  EXPECT_EQ(kCrcHighTable[1], 0xC0);
  EXPECT_EQ(kCrcLowTable[0x80], 0x01);
  EXPECT_EQ(kCrcHighTable[0x80], 0xA0);
  EXPECT_EQ(kCrcLowTable[0xFF], 0x40);
  EXPECT_EQ(kCrcHighTable[0xFF], 0x40);
  const char* check = "123456789";
  EXPECT_EQ(crc16_continue(0, check, 9), 0xBB3D);
  EXPECT_EQ(crc16_continue(crc16_start_value(), check, 9), 0x7E6C);
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t byte = static_cast<uint8_t>(i);
    uint16_t entry = static_cast<uint16_t>(kCrcHighTable[i] << 8 | kCrcLowTable[i]);
    ASSERT_EQ(entry, reference_crc(0, &byte, 1)) << "entry " << i;
  }
}

TEST_F(RecordStreamTest, UpdateAgreesWithBitwiseReferenceForEveryLengthAndAlignment) {
  // Short blocks, and blocks long enough for the multi-byte steps of long data, at every
  // alignment and with every tail length.
  std::vector<uint8_t> bytes = random_bytes(1200, 7);
  const uint16_t seeds[] = {0x0000, crc16_start_value(), 0xFFFF, 0x1234};
  for (uint16_t seed : seeds)
    for (size_t start = 0; start < 17; ++start)
      for (size_t n = 0; start + n <= bytes.size(); n += n < 160 ? 1 : 13)
        ASSERT_EQ(crc16_continue(seed, bytes.data() + start, n), reference_crc(seed, bytes.data() + start, n))
            << "seed " << seed << " start " << start << " length " << n;
  // Long blocks, where the widest steps run many times and end at every kind of remainder.
  std::vector<uint8_t> long_bytes = random_bytes(70000, 9);
  for (size_t n : {1024u, 1040u, 1151u, 4096u, 65536u, 65537u, 69999u})
    for (size_t start : {0u, 1u})
      ASSERT_EQ(crc16_continue(0x1234, long_bytes.data() + start, n), reference_crc(0x1234, long_bytes.data() + start, n))
          << "start " << start << " length " << n;
  // All-zero and all-one data, where a wrong fold constant cancels least.
  for (uint8_t fill : {0x00, 0xFF}) {
    std::vector<uint8_t> flat(4096, fill);
    EXPECT_EQ(crc16_continue(0xC0C1, flat.data(), flat.size()), reference_crc(0xC0C1, flat.data(), flat.size()));
  }
}

TEST_F(RecordStreamTest, UpdateAgreesWithBitwiseReferenceForEveryRecordLength) {
  // Every length a short record can have, each with fresh random bytes and a random running
  // value, at two alignments: short blocks take their own steps, and each remainder of 16 and
  // each number of whole 16-byte pieces must give the same value.
  std::mt19937 gen(11);
  std::vector<uint8_t> bytes(320);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    const auto seed = static_cast<uint16_t>(gen());
    for (size_t start : {0u, 5u})
      for (size_t n = 0; n <= 300; ++n)
        ASSERT_EQ(crc16_continue(seed, bytes.data() + start, n), reference_crc(seed, bytes.data() + start, n))
            << "round " << round << " start " << start << " length " << n;
  }
  // Each block alone in memory of exactly its size (the sanitizer build reports any load that
  // reaches past it), at every length a record can have.
  for (size_t n = 0; n <= 300; ++n) {
    const std::vector<uint8_t> exact = random_bytes(n, static_cast<unsigned>(n) + 1);
    ASSERT_EQ(crc16_continue(0xBEEF, exact.data(), n), reference_crc(0xBEEF, exact.data(), n)) << "length " << n;
  }
  // A record's bytes read with one call or split anywhere give the same value.
  std::vector<uint8_t> record = random_bytes(62, 13);
  const uint16_t whole = crc16_continue(crc16_start_value(), record.data(), record.size());
  for (size_t cut = 0; cut <= record.size(); ++cut)
    ASSERT_EQ(crc16_continue(crc16_continue(crc16_start_value(), record.data(), cut), record.data() + cut,
                             record.size() - cut),
              whole)
        << "cut " << cut;
}

// Record-sized blocks at every alignment within 16 bytes, and blocks with a single bit set at
// every place: the check value of a block from a given value is linear in the block's bits, so
// agreeing with the bitwise reference on every single bit (from the values 0 and 0xFFFF) leaves
// no block of that length where the multi-byte steps could differ.
TEST_F(RecordStreamTest, ShortBlocksAgreeWithBitwiseReferenceAtEveryAlignmentAndForEverySingleBit) {
  std::vector<uint8_t> bytes = random_bytes(340, 17);
  for (size_t start = 0; start < 16; ++start)
    for (size_t n = 0; n <= 300; ++n) {
      const uint16_t expected = reference_crc(0x5A5A, bytes.data() + start, n);
      ASSERT_EQ(crc16_continue(0x5A5A, bytes.data() + start, n), expected) << "start " << start << " length " << n;
      ASSERT_EQ(crc16_continue_short(0x5A5A, bytes.data() + start, n), expected)
          << "short, start " << start << " length " << n;
    }
  std::vector<uint8_t> block(300, 0);
  for (size_t n = 1; n <= 300; n += n < 64 ? 1 : 23) {
    for (size_t bit = 0; bit < 8 * n; ++bit) {
      block.assign(n, 0);
      block[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
      for (uint16_t seed : {uint16_t{0}, uint16_t{0xFFFF}}) {
        const uint16_t expected = reference_crc(seed, block.data(), n);
        ASSERT_EQ(crc16_continue(seed, block.data(), n), expected) << "length " << n << " bit " << bit << " seed " << seed;
        ASSERT_EQ(crc16_continue_short(seed, block.data(), n), expected)
            << "short, length " << n << " bit " << bit << " seed " << seed;
      }
    }
  }
}

// The check value of an n-byte block from a value v is linear in the bits of v and the block
// together, so agreeing with the reference on every single bit of the block (from 0) and every
// single bit of v (over n zero bytes) shows agreement on every block of that length: checked
// here at every length up to 300, over blocks of exactly that size. The reference for a block
// whose one set bit lies in byte i is that byte's value followed by n - 1 - i zero bytes, kept
// for the eight bits of a byte as i runs down from the end.
TEST_F(RecordStreamTest, EveryLengthAgreesWithTheReferenceOnEverySingleBitOfBlockAndValue) {
  const uint8_t zero = 0;
  for (size_t n = 1; n <= 300; ++n) {
    std::vector<uint8_t> block(n, 0);
    uint16_t after[8];
    for (int bit = 0; bit < 8; ++bit) {
      const auto byte = static_cast<uint8_t>(1u << bit);
      after[bit] = reference_crc(0, &byte, 1);
    }
    for (size_t i = n; i-- > 0;) {
      for (int bit = 0; bit < 8; ++bit) {
        block[i] = static_cast<uint8_t>(1u << bit);
        ASSERT_EQ(crc16_continue(0, block.data(), n), after[bit]) << "length " << n << " byte " << i << " bit " << bit;
        ASSERT_EQ(crc16_continue_short(0, block.data(), n), after[bit])
            << "short, length " << n << " byte " << i << " bit " << bit;
      }
      block[i] = 0;
      for (uint16_t& value : after) value = reference_crc(value, &zero, 1);
    }
    for (int bit = 0; bit < 16; ++bit) {
      const auto value = static_cast<uint16_t>(1u << bit);
      const uint16_t expected = reference_crc(value, block.data(), n);
      ASSERT_EQ(crc16_continue(value, block.data(), n), expected) << "length " << n << " value bit " << bit;
      ASSERT_EQ(crc16_continue_short(value, block.data(), n), expected) << "short, length " << n << " value bit " << bit;
    }
  }
}

// Blocks of many times 32767 bytes (x^32767 is 1 modulo the polynomial, which long blocks use):
// every remainder class that moves the running value's two bytes or the block's first bytes to
// another place, several running values, alignments, and blocks of exactly their size.
TEST_F(RecordStreamTest, LongBlocksAgreeWithTheReferenceAcrossPeriodsRemaindersAndRunningValues) {
  constexpr size_t kPeriod = 32767;
  const size_t lengths[] = {2 * kPeriod - 1, 2 * kPeriod, 2 * kPeriod + 1, 2 * kPeriod + 2, 2 * kPeriod + 31,
                            2 * kPeriod + 32, 2 * kPeriod + 33, 3 * kPeriod - 2, 3 * kPeriod - 1, 3 * kPeriod,
                            65536, 262144, 262144 + 77, 8 * kPeriod + 1000, 1 << 20};
  const std::vector<uint8_t> bytes = random_bytes((1 << 20) + 40, 23);
  const uint16_t seeds[] = {0x0000, crc16_start_value(), 0xFFFF, 0x00FF, 0xFF00, 0x8001};
  for (size_t n : lengths)
    for (size_t start : {0u, 1u, 31u, 32u}) {
      const uint16_t seed = seeds[(n + start) % std::size(seeds)];
      ASSERT_EQ(crc16_continue(seed, bytes.data() + start, n), reference_crc(seed, bytes.data() + start, n))
          << "start " << start << " length " << n << " seed " << seed;
    }
  // Every running value bit over zero bytes, at the remainders that split its two bytes.
  for (size_t n : {2 * kPeriod, 2 * kPeriod + 1, 2 * kPeriod + 2, 3 * kPeriod + 17}) {
    const std::vector<uint8_t> zeros(n, 0);
    for (int bit = 0; bit < 16; ++bit) {
      const auto value = static_cast<uint16_t>(1u << bit);
      ASSERT_EQ(crc16_continue(value, zeros.data(), n), reference_crc(value, zeros.data(), n))
          << "length " << n << " value bit " << bit;
    }
  }
  // A single set byte at the places that land at the ends of the sum, in a block of exactly its
  // size; and flat blocks, where a misplaced byte does not cancel.
  const size_t n = 3 * kPeriod + 5;
  for (size_t at : {size_t{0}, size_t{4}, size_t{5}, size_t{6}, kPeriod + 4, kPeriod + 5, n - 32, n - 1}) {
    std::vector<uint8_t> block(n, 0);
    block[at] = 0x81;
    ASSERT_EQ(crc16_continue(0x4321, block.data(), n), reference_crc(0x4321, block.data(), n)) << "byte " << at;
  }
  for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
    const std::vector<uint8_t> flat(n, fill);
    ASSERT_EQ(crc16_continue(0xC0C1, flat.data(), n), reference_crc(0xC0C1, flat.data(), n)) << "fill " << int{fill};
  }
}

TEST_F(RecordStreamTest, EmptySectionGivesTableEntryOne) {
  crc_start();
  EXPECT_EQ(g_crc_active, 1);
  EXPECT_EQ(crc_peek(), 0xC0C1);
  crc_update("x", 0);
  EXPECT_EQ(crc_finish(), 0xC0C1);
  EXPECT_EQ(g_crc_active, 0);
  EXPECT_EQ(crc16_start_value(), 0xC0C1);
}

TEST_F(RecordStreamTest, SectionValueDoesNotDependOnHowTheBytesAreSplit) {
  std::vector<uint8_t> bytes = random_bytes(100, 11);
  const uint16_t whole = reference_crc(crc16_start_value(), bytes.data(), bytes.size());
  const std::vector<std::vector<size_t>> splits = {{100}, {1, 99}, {7, 8, 85}, {50, 0, 50}, {3, 3, 3, 3, 88}};
  for (const auto& pieces : splits) {
    crc_start();
    size_t at = 0;
    for (size_t n : pieces) {
      crc_update(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(crc_peek(), whole);
    EXPECT_EQ(crc_finish(), whole);
  }
  // The serializers' running value goes through crc16_continue in its own pieces.
  uint16_t v = crc16_start_value();
  v = crc16_continue(v, bytes.data(), 33);
  v = crc16_continue(v, bytes.data() + 33, 67);
  EXPECT_EQ(v, whole);
}

TEST_F(RecordStreamTest, RoutinesOutsideASectionReportAndStillWork) {
  const uint8_t byte = 0x5A;
  const uint16_t after = reference_crc(0x1234, &byte, 1);
  const std::string path = writeTempFile("one.bin", "Z");  // 'Z' is 0x5A
  struct Case {
    const char* name;
    void (*run)(const uint8_t* byte, Stream* in, Stream* out);
    bool changes_value;
  };
  const Case cases[] = {
      {"crc_update", [](const uint8_t* b, Stream*, Stream*) { crc_update(b, 1); }, true},
      {"crc_read", [](const uint8_t*, Stream* in, Stream*) { uint8_t x; EXPECT_EQ(crc_read(&x, 1, 1, in), 1u); }, true},
      {"crc_write", [](const uint8_t* b, Stream*, Stream* out) { EXPECT_EQ(crc_write(b, 1, 1, out), 1u); }, true},
      {"crc_peek", [](const uint8_t*, Stream*, Stream*) { EXPECT_EQ(crc_peek(), 0x1234); }, false},
      {"crc_finish", [](const uint8_t*, Stream*, Stream*) { EXPECT_EQ(crc_finish(), 0x1234); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_crc_active = 0;
    g_crc_low = 0x34;
    g_crc_high = 0x12;
    Stream* in = stream_open(path.c_str(), "rb");
    Stream* out = stream_open(tempPath("out.bin").c_str(), "wb");
    ASSERT_TRUE(in && out);
    c.run(&byte, in, out);
    stream_close(in);
    stream_close(out);
    expectReports(ReportKind::Assertion, 1);
    EXPECT_EQ(g_crc_active, 0);
    EXPECT_EQ(g_crc_high << 8 | g_crc_low, c.changes_value ? after : 0x1234u);
  }
}

TEST_F(RecordStreamTest, CheckedSectionRoundTripsAndStoresTheValueLowByteFirst) {
  const std::string path = tempPath("section.bin");
  const std::vector<uint8_t> data = random_bytes(96, 3);
  for (size_t record_size : {1u, 4u, 12u, 96u}) {
    SCOPED_TRACE(record_size);
    const uint16_t value = writeSection(path, data, record_size);
    EXPECT_EQ(value, reference_crc(crc16_start_value(), data.data(), data.size()));
    std::vector<uint8_t> stored = file_bytes(path);
    ASSERT_EQ(stored.size(), data.size() + 2);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin()));
    EXPECT_EQ(stored[96], value & 0xFF);
    EXPECT_EQ(stored[97], value >> 8);
    std::vector<uint8_t> back;
    EXPECT_EQ(verifySection(path, data.size(), record_size, &back), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(g_crc_active, 0);
  }
}

TEST_F(RecordStreamTest, EveryFlippedBitIsDetectedOnRead) {
  const std::string path = tempPath("flip.bin");
  const std::vector<uint8_t> data = random_bytes(40, 5);
  writeSection(path, data, 8);
  const std::vector<uint8_t> good = file_bytes(path);
  // Every bit of the records and of the stored value itself.
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    put_file_bytes(path, bad);
    ASSERT_EQ(verifySection(path, data.size(), 8, nullptr), 1) << "bit " << bit;
  }
}

TEST_F(RecordStreamTest, VerifyReportsTheStoredValueAndAMissingValue) {
  const std::string path = tempPath("short.bin");
  const std::vector<uint8_t> data = random_bytes(16, 9);
  const uint16_t value = writeSection(path, data, 16);
  std::vector<uint8_t> bytes = file_bytes(path);

  Stream* in = stream_open(path.c_str(), "rb");
  std::vector<uint8_t> buffer(16);
  uint16_t stored = 0;
  crc_start();
  crc_read(buffer.data(), 16, 1, in);
  EXPECT_EQ(crc_verify_value(in, &stored), 0);
  EXPECT_EQ(stored, value);
  stream_close(in);

  // One byte of the stored value missing.
  bytes.pop_back();
  put_file_bytes(path, bytes);
  in = stream_open(path.c_str(), "rb");
  stored = 0x7777;
  crc_start();
  crc_read(buffer.data(), 16, 1, in);
  EXPECT_EQ(crc_verify_value(in, &stored), -1);
  EXPECT_EQ(stored, 0x7777);
  stream_close(in);
}

TEST_F(RecordStreamTest, ShortReadAddsOnlyTheRecordsRead) {
  // Two whole records of 6 bytes and half of a third.
  const std::vector<uint8_t> data = random_bytes(15, 13);
  const std::string path = tempPath("partial.bin");
  put_file_bytes(path, data);
  Stream* in = stream_open(path.c_str(), "rb");
  std::vector<uint8_t> buffer(24, 0);
  crc_start();
  EXPECT_EQ(crc_read(buffer.data(), 6, 4, in), 2u);
  EXPECT_EQ(crc_finish(), reference_crc(crc16_start_value(), data.data(), 12));
  stream_close(in);
}

TEST_F(RecordStreamTest, FailedWriteStillChangesTheValue) {
  const std::string path = writeTempFile("readonly.bin", "");
  Stream* in = stream_open(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  const std::vector<uint8_t> data = random_bytes(20, 17);
  crc_start();
  EXPECT_EQ(crc_write(data.data(), 4, 5, in), 0u);
  EXPECT_EQ(crc_finish(), reference_crc(crc16_start_value(), data.data(), data.size()));
  stream_close(in);
  EXPECT_TRUE(file_bytes(path).empty());
}

TEST_F(RecordStreamTest, NullBufferAndOverflowingCountAreRefused) {
  const std::string path = writeTempFile("data.bin", "abcdefgh");
  Stream* in = stream_open(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  crc_start();
  EXPECT_EQ(crc_read(nullptr, 4, 2, in), 0u);
  EXPECT_EQ(crc_write(nullptr, 4, 2, in), 0u);
  crc_update(nullptr, 3);
  expectReports(ReportKind::Assertion, 3);
  uint8_t byte = 0;
  EXPECT_EQ(crc_write(&byte, SIZE_MAX / 2, 3, in), 0u);
  EXPECT_EQ(crc_read(&byte, SIZE_MAX / 2, 3, in), 0u);
  expectReports(ReportKind::Assertion, 2);
  // Nothing was consumed or counted.
  EXPECT_EQ(stream_tell(in), 0);
  EXPECT_EQ(crc_finish(), crc16_start_value());
  // Zero records move nothing and need no buffer.
  crc_start();
  EXPECT_EQ(crc_read(nullptr, 4, 0, in), 0u);
  EXPECT_EQ(crc_finish(), crc16_start_value());
  stream_close(in);
}

}  // namespace
}  // namespace tracery

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "files/interchange_format.h"
#include "files/interchange_reader.h"
#include "foundation/base_services.h"
#include "platform/file_streams.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class GroupReaderTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_output_sink(&GroupReaderTest::capture);
    g_printed.clear();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    if (stream_) stream_close(stream_);
    TraceryTest::TearDown();
  }
  static void capture(const char* text) { g_printed += text; }

  // Opens the bytes as a file and detects the form.
  InterchangeGroupReader open(const std::string& bytes) {
    const std::string path = writeTempFile("in.ixf", bytes);
    stream_ = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream_, nullptr);
    int two_byte = 0;
    const int binary = detect_interchange_form(stream_, &two_byte);
    return InterchangeGroupReader(stream_, binary, two_byte);
  }

  // Groups written by the program's own writer.
  std::string written(int precision) {
    const std::string path = tempPath("out.ixf");
    Stream* out = stream_open(path.c_str(), "wb");
    InterchangeGroupWriter writer(out, precision);
    writer.writeSentinel();
    writer.putText(0, "LINE");
    writer.putText(1, "caret ^ and\ttab");
    writer.putReal(10, 1.5);
    writer.putReal(50, 90.0);
    writer.putInt(62, -7);
    writer.putInt(90, 100000);
    const uint8_t bytes[3] = {0x00, 0xab, 0xff};
    writer.putChunk(310, bytes, 3);
    writer.endOfFile();
    stream_close(out);
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static std::string g_printed;
  Stream* stream_ = nullptr;
};

std::string GroupReaderTest::g_printed;

// The sentinel and a first record start "X" with 2-byte codes.
std::string binary_head() {
  return std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize) + std::string("\0\0X\0", 4);
}

TEST_F(GroupReaderTest, ReadsBackWhatTheWriterWroteInBothForms) {
  for (int precision : {6, kIxBinary}) {
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(written(precision));
    EXPECT_EQ(reader.binary(), precision == kIxBinary);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.code(), 0);
    EXPECT_STREQ(reader.text(), "LINE");
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_STREQ(reader.text(), "caret ^ and\ttab");
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.code(), 10);
    EXPECT_DOUBLE_EQ(reader.real(), 1.5);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_NEAR(reader.real(), M_PI / 2, 1e-12);  // angles come back in radians
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.integer(), -7);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.integer(), 100000);
    ASSERT_EQ(reader.readGroup(), 1);
    ASSERT_EQ(reader.chunkLength(), 3);
    EXPECT_EQ(std::vector<uint8_t>(reader.chunk(), reader.chunk() + 3), (std::vector<uint8_t>{0x00, 0xab, 0xff}));
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_STREQ(reader.text(), "EOF");
    EXPECT_EQ(reader.readGroup(), 0);
    EXPECT_EQ(reader.failure(), kIxReadEnd);
  }
}

TEST_F(GroupReaderTest, OneByteAndTwoByteBinaryCodesBothRead) {
  // 1-byte codes: 0 "LINE", 255-escaped 1071 with a 32-bit value, 62 as one byte.
  std::string one = std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
  one += std::string("\0LINE\0", 6);
  one += std::string("\xff\x2f\x04", 3) + std::string("\x01\x00\x00\x00", 4);
  one += std::string("\x3e\x05\x00", 3);
  std::string two = std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
  two += std::string("\0\0LINE\0", 7);
  two += std::string("\x2f\x04", 2) + std::string("\x01\x00\x00\x00", 4);
  two += std::string("\x3e\x00\x05\x00", 4);
  for (const std::string& bytes : {one, two}) {
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    ASSERT_TRUE(reader.binary());
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_STREQ(reader.text(), "LINE");
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.code(), 1071);
    EXPECT_EQ(reader.integer(), 1);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.code(), 62);
    EXPECT_EQ(reader.integer(), 5);
    EXPECT_EQ(reader.readGroup(), 0);
  }
}

TEST_F(GroupReaderTest, DamagedTextGroupsFailWithTheirLine) {
  struct Case {
    std::string text;
    int good_groups;
    int failure;
    int line;
  } cases[] = {
      {"  0\nLINE\n 10\n1.5\n", 2, kIxReadEnd, 5},
      {"  0\nLINE\n 10\n", 1, kIxReadTruncated, 4},
      {"  0\nLINE\nabc\nx\n", 1, kIxReadBadCode, 3},
      {" 81\nx\n", 0, kIxReadBadCode, 1},
      {" 10\n1.5z\n", 0, kIxReadBadValue, 2},
      {" 70\n70000\n", 0, kIxReadBadValue, 2},
      {"  1\nend^\n", 0, kIxReadBadValue, 2},
      {"310\nABC\n", 0, kIxReadBadValue, 2},
      {"310\n" + std::string(256, 'A') + "\n", 0, kIxReadLongChunk, 2},
      {"  1\n" + std::string(kIxLineLimit + 1, 'x') + "\n", 0, kIxReadLongLine, 2},
      {"999\ncomment\n  1\n" + std::string(kIxLineLimit, 'x') + "\r\n", 1, kIxReadEnd, 5},
  };
  for (const Case& c : cases) {
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(c.text);
    ASSERT_FALSE(reader.binary());
    for (int i = 0; i < c.good_groups; ++i) EXPECT_EQ(reader.readGroup(), 1) << c.text.substr(0, 40);
    EXPECT_EQ(reader.readGroup(), 0) << c.text.substr(0, 40);
    EXPECT_EQ(reader.failure(), c.failure) << c.text.substr(0, 40);
    EXPECT_EQ(reader.line(), c.line) << c.text.substr(0, 40);
    g_printed.clear();
    reader.reportPosition(0);
    EXPECT_NE(g_printed.find(std::to_string(c.line)), std::string::npos) << g_printed;
  }
}

// A text line ends at a zero byte in it, and a carriage return before its line feed is no part
// of its value; the line count goes on from there.
TEST_F(GroupReaderTest, ATextLineEndsAtAZeroByteAndLeavesItsCarriageReturnOut) {
  InterchangeGroupReader reader = open(std::string("  1\nab\0cd\r\n 10\n2.5\r\n  8\nWALLS\n", 30));
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_STREQ(reader.text(), "ab");
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_EQ(reader.code(), 10);
  EXPECT_EQ(reader.real(), 2.5);
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_STREQ(reader.text(), "WALLS");
  EXPECT_EQ(reader.line(), 6);
}

// Codes and integer values read in every way they may be written: led or followed by blanks or
// a tab, signed, with leading zeros, at the edges of their range; and refused when not whole.
TEST_F(GroupReaderTest, CodesAndIntegersReadInEveryWrittenForm) {
  struct Case {
    std::string text;
    int ok;
    int code;
    int value;
  } cases[] = {
      {" 70\n     3\n", 1, 70, 3},
      {"70\n3\n", 1, 70, 3},
      {"+70 \n\t-3\t\n", 1, 70, -3},
      {"0070\n+0012\n", 1, 70, 12},
      {" 70\n-32768\n", 1, 70, -32768},
      {" 70\n32767\n", 1, 70, 32767},
      {" 90\n2147483647\n", 1, 90, 2147483647},
      {" 90\n-2147483648\n", 1, 90, -2147483647 - 1},
      {" 90\n000000000000042\n", 1, 90, 42},
      {" 70\n32768\n", 0, 70, 0},
      {" 90\n2147483648\n", 0, 90, 0},
      {" 70\n- 3\n", 0, 70, 0},
      {" 70\n3-\n", 0, 70, 0},
      {" 70\n1 2\n", 0, 70, 0},
      {" 70\n\n", 0, 70, 0},
      {"7 0\n3\n", 0, 0, 0},
      {"-\n3\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(c.text);
    EXPECT_EQ(reader.readGroup(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(reader.code(), c.code) << c.text;
    EXPECT_EQ(reader.integer(), c.value) << c.text;
  }
}

// Reals read to the very value the general decimal parse gives, in every written form: short and
// long, signed, with many places, at the edge of exact digits, and in exponent form.
TEST_F(GroupReaderTest, RealsReadToTheValueTheirDecimalsGive) {
  std::vector<std::string> texts = {"0", "-0.0", "0.25", "  1.5", "-12.000000", "3.", ".5", "+2.5", "1e3", "1.5E-7",
                                    "9007199254740992", "9007199254740993", "0.1", "123456789012345678.9",
                                    "0.0000000000000000000001", "0.00000000000000000000001", "1234567.1234567891234"};
  uint64_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double magnitude = std::ldexp(static_cast<double>(state >> 11), -53 + static_cast<int>(state % 40) - 10);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(state % 18), i % 2 ? -magnitude : magnitude);
    texts.push_back(text);
    std::snprintf(text, sizeof text, "%.17g", magnitude);
    texts.push_back(text);
  }
  std::string file;
  for (const std::string& t : texts) file += " 10\n" + t + "\n";
  InterchangeGroupReader reader = open(file);
  for (const std::string& t : texts) {
    const char* begin = t.c_str();
    while (*begin == ' ') ++begin;
    if (*begin == '+') ++begin;
    double expected = 0;
    const auto parsed = std::from_chars(begin, t.c_str() + t.size(), expected);
    ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == t.c_str() + t.size()) << t;
    ASSERT_EQ(reader.readGroup(), 1) << t;
    const double got = reader.real();
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof expected), 0) << t << " " << got;
  }
}

// A line of any length ends at its line feed, or at a zero byte wherever it lies in the line.
TEST_F(GroupReaderTest, TextLinesOfEveryShortLengthEndAtTheirFeedOrZero) {
  for (int length = 0; length <= 20; ++length) {
    for (int zero = -1; zero < length; ++zero) {
      std::string value;
      for (int i = 0; i < length; ++i) value += static_cast<char>('a' + i);
      std::string kept = value;
      if (zero >= 0) value[static_cast<size_t>(zero)] = '\0', kept.resize(static_cast<size_t>(zero));
      if (stream_) stream_close(stream_);
      stream_ = nullptr;
      InterchangeGroupReader reader = open("  1\n" + value + "\n  8\nX\n");
      ASSERT_EQ(reader.readGroup(), 1) << length << " " << zero;
      EXPECT_EQ(std::string(reader.text()), kept) << length << " " << zero;
      ASSERT_EQ(reader.readGroup(), 1) << length << " " << zero;
      EXPECT_EQ(reader.code(), 8);
      EXPECT_STREQ(reader.text(), "X");
      EXPECT_EQ(reader.line(), 4);
    }
  }
}

TEST_F(GroupReaderTest, DamagedBinaryGroupsFailAndLongTextsAreCut) {
  // A chunk counted over 127 bytes is refused with its message.
  InterchangeGroupReader chunk = open(binary_head() + std::string("\x36\x01\x80", 3) + std::string(128, 'a'));
  ASSERT_EQ(chunk.readGroup(), 1);
  EXPECT_EQ(chunk.readGroup(), 0);
  EXPECT_EQ(chunk.failure(), kIxReadLongChunk);
  EXPECT_NE(g_printed.find("127"), std::string::npos) << g_printed;
  stream_close(stream_);
  stream_ = nullptr;
  g_printed.clear();
  // A text without its zero byte within the limit is cut, and the next group still reads.
  InterchangeGroupReader text = open(binary_head() + std::string("\x01\x00", 2) + std::string(kIxLineLimit + 10, 'y') +
                                     std::string("\0\x3e\x00\x02\x00", 5));
  ASSERT_EQ(text.readGroup(), 1);
  ASSERT_EQ(text.readGroup(), 1);
  EXPECT_EQ(std::strlen(text.text()), static_cast<size_t>(kIxLineLimit - 1));
  EXPECT_NE(g_printed.find("2049"), std::string::npos) << g_printed;
  ASSERT_EQ(text.readGroup(), 1);
  EXPECT_EQ(text.integer(), 2);
  stream_close(stream_);
  stream_ = nullptr;
  // A real cut short and a code of no type fail; the offset names the group.
  InterchangeGroupReader cut = open(binary_head() + std::string("\x0a\x00\x01\x02", 4));
  ASSERT_EQ(cut.readGroup(), 1);
  EXPECT_EQ(cut.readGroup(), 0);
  EXPECT_EQ(cut.failure(), kIxReadTruncated);
  EXPECT_EQ(cut.groupOffset(), kIxSentinelSize + 4);
  stream_close(stream_);
  stream_ = nullptr;
  InterchangeGroupReader bad = open(binary_head() + std::string("\x51\x00\x01\x00", 4));
  ASSERT_EQ(bad.readGroup(), 1);
  EXPECT_EQ(bad.readGroup(), 0);
  EXPECT_EQ(bad.failure(), kIxReadBadCode);
}

TEST_F(GroupReaderTest, LookingAheadKeepsTheCurrentGroupAndPosition) {
  InterchangeGroupReader reader = open("  0\nLINE\n  8\nWALLS\n 62\n3\n  0\nCIRCLE\n 40\n2.0\n");
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_EQ(reader.findGroupAhead(62), 1);
  EXPECT_EQ(reader.findGroupAhead(40), 0);  // beyond the next record start
  EXPECT_STREQ(reader.text(), "LINE");
  EXPECT_EQ(reader.line(), 2);
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_STREQ(reader.text(), "WALLS");
}

TEST_F(GroupReaderTest, GroupsAcrossManyReadBlocksKeepTheirValuesAndPlaces) {
  // Enough groups for the file to span several of the reader's blocks, with texts of every
  // length the writer keeps whole, so that groups straddle the block ends at varied places.
  constexpr int kRecords = 3000;
  auto text_of = [](int i) { return std::string(static_cast<size_t>(i * 37 % kIxLineLimit), 'a' + i % 26); };
  for (int precision : {6, kIxBinary}) {
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    const std::string path = tempPath("many.ixf");
    Stream* out = stream_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    {
      InterchangeGroupWriter writer(out, precision);
      writer.writeSentinel();
      writer.putText(0, "X");  // a record start first, as the form's detection wants
      for (int i = 0; i < kRecords; ++i) {
        writer.putText(1, text_of(i).c_str());
        writer.putReal(10, i * 0.5);
        writer.putInt(90, i);
      }
      writer.endOfFile();
    }
    stream_close(out);
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    ASSERT_GT(all.str().size(), size_t{4} * 65536);
    InterchangeGroupReader reader = open(all.str());
    const bool binary = precision == kIxBinary;
    ASSERT_EQ(reader.readGroup(), 1);
    long long offset = kIxSentinelSize + 4;  // where the next group starts (binary form)
    long long saved = -1;
    int saved_line = 0;
    for (int i = 0; i < kRecords; ++i) {
      const std::string text = text_of(i);
      ASSERT_EQ(reader.readGroup(), 1) << i;
      ASSERT_EQ(reader.text(), text) << i;
      if (binary) {
        EXPECT_EQ(reader.groupOffset(), offset) << i;
        offset += 2 + static_cast<long long>(text.size()) + 1;
      } else {
        EXPECT_EQ(reader.line(), 6 * i + 4) << i;
      }
      ASSERT_EQ(reader.readGroup(), 1);
      ASSERT_DOUBLE_EQ(reader.real(), i * 0.5) << i;
      if (binary) {
        EXPECT_EQ(reader.groupOffset(), offset) << i;
        offset += 2 + 8;
      }
      ASSERT_EQ(reader.readGroup(), 1);
      ASSERT_EQ(reader.integer(), i) << i;
      if (binary) {
        EXPECT_EQ(reader.groupOffset(), offset) << i;
        offset += 2 + 4;
      }
      if (i == kRecords / 2) saved = reader.savePosition(&saved_line);
    }
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_STREQ(reader.text(), "EOF");
    EXPECT_EQ(reader.readGroup(), 0);
    EXPECT_EQ(reader.failure(), kIxReadEnd);
    // A return to a place saved far into the file reads on from there.
    reader.restorePosition(saved, saved_line);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.text(), text_of(kRecords / 2 + 1));
    if (!binary) {
      EXPECT_EQ(reader.line(), saved_line + 2);
    }
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_DOUBLE_EQ(reader.real(), (kRecords / 2 + 1) * 0.5);
  }
}

// Binary groups of every value type, with 1-byte codes (escaped from 255 on) and with 2-byte
// codes, in a file of several read blocks: each reads back whole with its offset, whether it
// lies inside a block or across a block's end.
TEST_F(GroupReaderTest, BinaryGroupsOfEveryTypeReadAcrossBlockEndsInBothCodeWidths) {
  struct Expected {
    int code;
    long long offset;
    std::string text;
    double real;
    int32_t integer;
    std::string chunk;
  };
  for (int two_byte : {0, 1}) {
    SCOPED_TRACE(two_byte);
    std::string bytes = std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
    std::vector<Expected> expected;
    auto code = [&](int c) {
      expected.push_back(Expected{c, static_cast<long long>(bytes.size()), "", 0.0, 0, ""});
      if (!two_byte && c >= 0 && c < 255) {
        bytes.push_back(static_cast<char>(c));
        return;
      }
      if (!two_byte) bytes.push_back('\xff');
      bytes.push_back(static_cast<char>(c & 0xff));
      bytes.push_back(static_cast<char>((c >> 8) & 0xff));
    };
    auto little = [&](uint64_t v, int n) {
      for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    code(0);
    bytes += std::string("X\0", 2);
    expected.back().text = "X";
    for (int i = 0; bytes.size() < size_t{3} * 65536; ++i) {
      switch (i % 6) {
        case 0: {
          code(1);
          const std::string text(static_cast<size_t>(i * 7 % 300), static_cast<char>('a' + i % 26));
          bytes += text;
          bytes.push_back('\0');
          expected.back().text = text;
          break;
        }
        case 1: {
          const int angle = i % 12 == 1;
          code(angle ? 50 : 10);
          const double v = i * 0.375 - 1000.0;
          uint64_t bits;
          std::memcpy(&bits, &v, sizeof bits);
          little(bits, 8);
          expected.back().real = angle ? v / kIxDegreesPerRadian : v;
          break;
        }
        case 2:
          code(70);
          little(static_cast<uint64_t>(static_cast<uint16_t>(-i)), 2);
          expected.back().integer = static_cast<int16_t>(-i);
          break;
        case 3:
          code(i % 12 == 3 ? 1071 : 90);
          little(static_cast<uint32_t>(i * 100003), 4);
          expected.back().integer = i * 100003;
          break;
        case 4: {
          code(310);
          const std::string chunk(static_cast<size_t>(i % (kIxChunkLimit + 1)), static_cast<char>(i));
          bytes.push_back(static_cast<char>(chunk.size()));
          bytes += chunk;
          expected.back().chunk = chunk;
          break;
        }
        default:
          code(i % 12 == 5 ? 1000 : 8);
          bytes += std::string(static_cast<size_t>(i % 5), 'L') + std::string(1, '\0');
          expected.back().text = std::string(static_cast<size_t>(i % 5), 'L');
          break;
      }
    }
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    ASSERT_TRUE(reader.binary());
    for (size_t n = 0; n < expected.size(); ++n) {
      const Expected& e = expected[n];
      ASSERT_EQ(reader.readGroup(), 1) << n;
      ASSERT_EQ(reader.code(), e.code) << n;
      ASSERT_EQ(reader.groupOffset(), e.offset) << n;
      switch (reader.valueType()) {
        case kIxText:
          ASSERT_EQ(reader.text(), e.text) << n;
          ASSERT_EQ(reader.textLength(), static_cast<int>(e.text.size())) << n;
          break;
        case kIxReal: ASSERT_EQ(reader.real(), e.real) << n; break;
        case kIxChunk:
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(reader.chunk()), static_cast<size_t>(reader.chunkLength())),
                    e.chunk)
              << n;
          break;
        default: ASSERT_EQ(reader.integer(), e.integer) << n; break;
      }
    }
    EXPECT_EQ(reader.readGroup(), 0);
    EXPECT_EQ(reader.failure(), kIxReadEnd);
  }
}

// A look ahead that reads past the block keeps the text or chunk of the group last read, and
// the next group read is the one after it.
TEST_F(GroupReaderTest, LookingAheadAcrossBlocksKeepsTheGroupLastRead) {
  std::string bytes = binary_head();
  bytes += std::string("\x01\x00", 2) + "name" + std::string(1, '\0');
  bytes += std::string("\x36\x01\x03", 3) + "\x01\x02\x03";
  for (int i = 0; i < 20000; ++i) bytes += std::string("\x0a\x00", 2) + std::string(8, '\0');
  bytes += std::string("\x3e\x00\x05\x00", 4);
  InterchangeGroupReader reader = open(bytes);
  ASSERT_EQ(reader.readGroup(), 1);
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_STREQ(reader.text(), "name");
  EXPECT_EQ(reader.findGroupAhead(62), 1);
  EXPECT_STREQ(reader.text(), "name");
  EXPECT_EQ(reader.findGroupAhead(63), -1);  // the file ends before a record start
  EXPECT_STREQ(reader.text(), "name");
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_EQ(reader.findGroupAhead(62), 1);
  ASSERT_EQ(reader.chunkLength(), 3);
  EXPECT_EQ(std::vector<uint8_t>(reader.chunk(), reader.chunk() + 3), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(reader.readGroup(), 1);
  EXPECT_EQ(reader.code(), 10);
  EXPECT_EQ(reader.groupOffset(), kIxSentinelSize + 4 + 7 + 6);
}

// The offset of a group read in the block stays its own after a look ahead read past it, for
// each value type and either code width; a failure no longer shows once a saved place is
// returned to and a group read.
TEST_F(GroupReaderTest, GroupOffsetsStayExactAfterLookingAheadAndAfterAFailure) {
  for (int two_byte : {0, 1}) {
    SCOPED_TRACE(two_byte);
    const int width = two_byte ? 2 : 1;
    std::string bytes = std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
    auto code = [&](int c) {
      bytes.push_back(static_cast<char>(c));
      if (two_byte) bytes.push_back('\0');
    };
    code(0);
    bytes += std::string("X\0", 2);
    struct Group {
      int code;
      long long offset;
    };
    std::vector<Group> groups;
    groups.push_back({8, static_cast<long long>(bytes.size())});
    code(8);
    bytes += std::string("WALLS\0", 6);
    groups.push_back({1, static_cast<long long>(bytes.size())});
    code(1);
    bytes += std::string("a text of twelve\0", 17);
    groups.push_back({10, static_cast<long long>(bytes.size())});
    code(10);
    bytes += std::string(8, '\0');
    groups.push_back({62, static_cast<long long>(bytes.size())});
    code(62);
    bytes += std::string("\x03\0", 2);
    groups.push_back({90, static_cast<long long>(bytes.size())});
    code(90);
    bytes += std::string("\x07\0\0\0", 4);
    const long long end = static_cast<long long>(bytes.size());
    // Reals of 0 past the block's end, then the next record.
    for (int i = 0; i < 7000; ++i) {
      code(10);
      bytes += std::string(8, '\0');
    }
    code(0);
    bytes += std::string("EOF\0", 4);
    const long long cut = static_cast<long long>(bytes.size());
    code(10);
    bytes += std::string(4, '\0');
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    ASSERT_EQ(reader.readGroup(), 1);
    for (const Group& g : groups) {
      ASSERT_EQ(reader.readGroup(), 1) << g.code;
      ASSERT_EQ(reader.code(), g.code);
      EXPECT_EQ(reader.groupOffset(), g.offset) << g.code;
      EXPECT_EQ(reader.findGroupAhead(11), 0) << g.code;
      EXPECT_EQ(reader.groupOffset(), g.offset) << g.code;
      EXPECT_EQ(reader.code(), g.code);
    }
    EXPECT_EQ(reader.integer(), 7);
    const long long saved = reader.savePosition(nullptr);
    EXPECT_EQ(saved, end);
    // A real cut short by the file's end fails; back at the saved place the next group reads
    // with no failure shown.
    reader.restorePosition(cut, 0);
    EXPECT_EQ(reader.readGroup(), 0);
    EXPECT_EQ(reader.failure(), kIxReadTruncated);
    EXPECT_EQ(reader.groupOffset(), cut);
    reader.restorePosition(saved, 0);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.failure(), kIxReadOk);
    EXPECT_EQ(reader.code(), 10);
    EXPECT_EQ(reader.groupOffset(), end);
    ASSERT_EQ(reader.readGroup(), 1);
    EXPECT_EQ(reader.groupOffset(), end + width + 8);
  }
}

// Binary texts of every short length, of bytes that look like a zero to a careless word scan
// (0x01, 0x80, 0xff), read whole with their lengths, with either code width; the number group
// after each has the empty text.
TEST_F(GroupReaderTest, ShortBinaryTextsOfEveryLengthReadWhole) {
  for (int two_byte : {0, 1}) {
    SCOPED_TRACE(two_byte);
    std::string bytes = std::string(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
    bytes += two_byte ? std::string("\0\0X\0", 4) : std::string("\0X\0", 3);
    std::vector<std::string> texts;
    for (int length = 0; length <= 24; ++length) {
      std::string text;
      for (int i = 0; i < length; ++i) text.push_back("\x01\x80\xff" "a"[(i + length) % 4]);
      texts.push_back(text);
      bytes += two_byte ? std::string("\x01\x00", 2) : std::string("\x01", 1);
      bytes += text + std::string(1, '\0');
      bytes += two_byte ? std::string("\x3e\x00\x07\x00", 4) : std::string("\x3e\x07\x00", 3);
    }
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    ASSERT_TRUE(reader.binary());
    ASSERT_EQ(reader.readGroup(), 1);
    for (const std::string& text : texts) {
      ASSERT_EQ(reader.readGroup(), 1) << text.size();
      ASSERT_EQ(reader.code(), 1);
      ASSERT_EQ(reader.textLength(), static_cast<int>(text.size()));
      ASSERT_EQ(std::string(reader.text()), text);
      ASSERT_EQ(reader.readGroup(), 1) << text.size();
      ASSERT_EQ(reader.integer(), 7);
      // A number group after a text has neither text nor chunk of its own.
      ASSERT_STREQ(reader.text(), "");
      ASSERT_EQ(reader.textLength(), 0);
      ASSERT_EQ(reader.chunkLength(), 0);
    }
    EXPECT_EQ(reader.readGroup(), 0);
    EXPECT_EQ(reader.failure(), kIxReadEnd);
  }
}

// A text at the end of the file without its zero byte is cut short, though the bytes the block
// held before past the file's end are zeros; with its zero byte the same text reads whole.
TEST_F(GroupReaderTest, ATextEndingTheFileWithoutItsZeroIsTruncated) {
  for (int ended : {0, 1}) {
    SCOPED_TRACE(ended);
    // A first block of reals of 0 (nine zero bytes in ten), then a short block with the text.
    std::string bytes = binary_head();
    while (bytes.size() < size_t{65536} + 200) bytes += std::string("\x0a\x00", 2) + std::string(8, '\0');
    bytes += std::string("\x01\x00", 2) + "ABCDEFGHIJKL";
    if (ended) bytes.push_back('\0');
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    ASSERT_EQ(reader.readGroup(), 1);
    int reals = 0;
    for (; reader.readGroup() == 1 && reader.code() == 10; ++reals) ASSERT_EQ(reader.real(), 0.0);
    EXPECT_GT(reals, 6553);
    if (ended) {
      ASSERT_EQ(reader.failure(), kIxReadOk);
      EXPECT_EQ(reader.code(), 1);
      EXPECT_STREQ(reader.text(), "ABCDEFGHIJKL");
      EXPECT_EQ(reader.readGroup(), 0);
      EXPECT_EQ(reader.failure(), kIxReadEnd);
    } else {
      EXPECT_EQ(reader.failure(), kIxReadTruncated);
      EXPECT_EQ(reader.groupOffset(), static_cast<long long>(bytes.size()) - 14);
    }
  }
}

// Texts read as handles: 1 to 16 hexadecimal digits of either case, nothing else.
TEST_F(GroupReaderTest, TextsReadAsHandlesOnlyWhenTheyAreHexadecimal) {
  struct Case {
    const char* text;
    int ok;
    uint32_t high, low;
  } cases[] = {
      {"1F", 1, 0, 0x1F},
      {"abCD09", 1, 0, 0xABCD09},
      {"0", 1, 0, 0},
      {"FFFFFFFFFFFFFFFF", 1, 0xFFFFFFFF, 0xFFFFFFFF},
      {"123456789ABCDEF0", 1, 0x12345678, 0x9ABCDEF0},
      {"", 0, 0, 0},
      {"10000000000000000", 0, 0, 0},
      {" 1F", 0, 0, 0},
      {"1F ", 0, 0, 0},
      {"1G", 0, 0, 0},
      {"0x1F", 0, 0, 0},
  };
  for (int binary : {0, 1}) {
    std::string bytes = binary ? binary_head() : std::string();
    for (const Case& c : cases)
      bytes += binary ? std::string("\x05\x00", 2) + c.text + std::string(1, '\0') : std::string("  5\n") + c.text + "\n";
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    if (binary) {
      ASSERT_EQ(reader.readGroup(), 1);
    }
    for (const Case& c : cases) {
      ASSERT_EQ(reader.readGroup(), 1) << c.text;
      Handle64 handle(7, 7);
      EXPECT_EQ(reader.textAsHandle(&handle), c.ok) << c.text;
      EXPECT_EQ(handle.highWord(), c.ok ? c.high : 7u) << c.text;
      EXPECT_EQ(handle.lowWord(), c.ok ? c.low : 7u) << c.text;
      // The digits asked for come as written, and are left alone for a text that is none.
      char digits[Handle64::kHexBufferSize];
      std::memset(digits, 'x', sizeof digits);
      Handle64 again;
      EXPECT_EQ(reader.textAsHandle(&again, digits), c.ok) << c.text;
      if (c.ok) EXPECT_STREQ(digits, c.text);
      else EXPECT_EQ(std::string(digits, sizeof digits), std::string(sizeof digits, 'x')) << c.text;
    }
  }
}

// Every byte at every place of handles of several lengths: a text is a handle exactly when all
// its bytes are hexadecimal digits, and its value is the digits' number.
TEST_F(GroupReaderTest, EveryByteAtEveryPlaceOfAHandleIsTestedAsADigit) {
  const std::string digits = "9aF0b1C2d3E4f5A6";
  std::vector<std::string> texts;
  for (int length : {1, 3, 8, 9, 15, 16})
    for (int place = 0; place < length; ++place)
      for (int byte = 1; byte < 256; ++byte) {
        std::string text = digits.substr(0, static_cast<size_t>(length));
        text[static_cast<size_t>(place)] = static_cast<char>(byte);
        texts.push_back(text);
      }
  std::string bytes = binary_head();
  for (const std::string& text : texts) bytes += std::string("\x05\x00", 2) + text + std::string(1, '\0');
  InterchangeGroupReader reader = open(bytes);
  ASSERT_EQ(reader.readGroup(), 1);
  int accepted = 0;
  for (const std::string& text : texts) {
    ASSERT_EQ(reader.readGroup(), 1);
    const int hex = static_cast<int>(text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos);
    Handle64 handle(7, 7);
    ASSERT_EQ(reader.textAsHandle(&handle), hex) << text;
    if (!hex) continue;
    ++accepted;
    const uint64_t value = std::strtoull(text.c_str(), nullptr, 16);
    EXPECT_EQ(handle.highWord(), static_cast<uint32_t>(value >> 32)) << text;
    EXPECT_EQ(handle.lowWord(), static_cast<uint32_t>(value)) << text;
  }
  // 22 digits at each of the 52 places.
  EXPECT_EQ(accepted, 22 * 52);
}

// Short words are compared with a text as strcmp compares them, wherever the text stands: in
// either form, with an escaped zero byte in it, as a number group's empty text, and for texts
// that end a read block.
TEST_F(GroupReaderTest, ShortWordsCompareWithTextsAsStrcmpDoes) {
  const std::vector<std::string> words = {"", "L", "LINE", "LINEX", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI",
                                          "ABCDEFGHIJKLMNO", "AB"};
  const std::vector<std::string> texts = {"LINE", "LIN", "LINEX", "", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI",
                                          "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQRS"};
  for (int binary : {0, 1}) {
    SCOPED_TRACE(binary);
    std::string bytes = binary ? binary_head() : std::string();
    // Reals up to near the first block's end, so that the texts after them cross it.
    for (int i = 0; bytes.size() < size_t{65536} - 40 - (binary ? 0 : 24); ++i)
      bytes += binary ? std::string("\x0a\x00", 2) + std::string(8, '\0') : std::string(" 10\n0.5\n");
    for (int round = 0; round < 3; ++round)
      for (const std::string& text : texts)
        bytes += binary ? std::string("\x01\x00", 2) + text + std::string(1, '\0') : "  1\n" + text + "\n";
    bytes += binary ? std::string("\x3e\x00\x07\x00", 4) : std::string(" 62\n7\n");
    if (!binary) bytes += "  1\nAB^@C\n";
    if (stream_) stream_close(stream_);
    stream_ = nullptr;
    InterchangeGroupReader reader = open(bytes);
    if (binary) {
      ASSERT_EQ(reader.readGroup(), 1);
    }
    int read = 0;
    while (reader.readGroup() == 1) {
      if (reader.code() == 10) continue;
      ++read;
      // strcmp's answer: the text up to its first zero byte.
      const std::string own(reader.text());
      for (std::string word : words) {
        char padded[16] = {};
        std::memcpy(padded, word.data(), word.size());
        EXPECT_EQ(reader.textIsShort(padded, static_cast<int>(word.size())), own == word ? 1 : 0)
            << "text \"" << own << "\" word \"" << word << "\"";
        EXPECT_EQ(reader.textIs(word.c_str(), static_cast<int>(word.size())), own == word ? 1 : 0);
      }
    }
    EXPECT_EQ(reader.failure(), kIxReadEnd);
    EXPECT_EQ(read, 3 * static_cast<int>(texts.size()) + 1 + (binary ? 0 : 1));
  }
}

}  // namespace
}  // namespace tracery

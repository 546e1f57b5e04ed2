#include "store/handle64.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class Handle64Test : public TraceryTest {};

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

Handle64 from_value(uint64_t value) {
  return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

uint64_t value_of(const Handle64& h) { return (static_cast<uint64_t>(h.highWord()) << 32) | h.lowWord(); }

std::string hex_of(const Handle64& h) {
  char text[Handle64::kHexBufferSize];
  std::memset(text, 'x', sizeof text);
  h.toHex(text);
  return text;
}

static_assert(std::is_trivially_copyable_v<Handle64>);
static_assert(!std::is_polymorphic_v<Handle64>);
static_assert(sizeof(Handle64) == 8);

TEST_F(Handle64Test, NullHandleIsBuiltAtStartUpAndHoldsZero) {
  EXPECT_TRUE(g_null_handle.isNull());
  EXPECT_EQ(g_null_handle.lowWord(), 0u);
  EXPECT_EQ(g_null_handle.highWord(), 0u);
  Handle64 fresh = g_null_handle;
  EXPECT_TRUE(fresh.isNull());
  EXPECT_TRUE(Handle64().isNull());
}

TEST_F(Handle64Test, SetFromHexParsesOrGivesTheNullHandle) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {"0", 0},
      {"  1A", 0x1A},
      {"1a", 0x1A},
      {"aBcDeF", 0xABCDEF},
      {"123456789abcdef0", 0x123456789ABCDEF0ull},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
      {"100000000", 0x100000000ull},
      {"0000000000000001", 1},
      {"  0000000000000001", 1},  // leading blanks do not count towards the 16
      // failures: the null handle
      {"1A ", 0},
      {"0x1A", 0},
      {"-1A", 0},
      {"+1", 0},
      {"G", 0},
      {"\t1A", 0},
      {"1 A", 0},
      {"\x80", 0},
      {"\xC3\xA9", 0},
      {"00000000000000001", 0},  // seventeen characters
      {"FFFFFFFFFFFFFFFFF", 0},
  };
  for (const Case& c : cases) {
    Handle64 h(0x12345678u, 0x9ABCDEF0u);
    h.setFromHex(c.text);
    EXPECT_EQ(value_of(h), c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(value_of(Handle64(c.text)), c.value) << "constructor, text \"" << c.text << "\"";
  }
}

TEST_F(Handle64Test, SetFromHexOfNullTextGivesTheNullHandle) {
  Handle64 h(1, 2);
  EXPECT_EQ(&h.setFromHex(nullptr), &h);
  EXPECT_TRUE(h.isNull());
  EXPECT_TRUE(Handle64(static_cast<const char*>(nullptr)).isNull());
}

TEST_F(Handle64Test, SetFromHexDiscardsDigitsStoredBeforeAFailure) {
  Handle64 h;
  h.setFromHex("FFFFFFFFFFFFFFFz");  // every digit but the last one is good
  EXPECT_TRUE(h.isNull());
}

TEST_F(Handle64Test, ToHexWritesDigitsWithoutLeadingZeros) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {0x1A, "1A"},
      {0xF0, "F0"},
      {0x10, "10"},
      {0xFFFFFFFF, "FFFFFFFF"},
      {0x80000000, "80000000"},
      {0x100000000ull, "100000000"},  // the low word's eight zeros are written
      {0x100000001ull, "100000001"},
      {0xABC0000000Dull, "ABC0000000D"},
      {0x123456789ABCDEF0ull, "123456789ABCDEF0"},
      {0xFFFFFFFFFFFFFFFFull, "FFFFFFFFFFFFFFFF"},
      {0x8000000000000000ull, "8000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(from_value(c.value)), c.text) << std::hex << c.value;
    // and the text parses back to the value
    EXPECT_EQ(value_of(Handle64(c.text)), c.value) << c.text;
  }
}

TEST_F(Handle64Test, ToHexNeverWritesMoreThanSeventeenCharacters) {
  char text[Handle64::kHexBufferSize + 4];
  std::memset(text, '#', sizeof text);
  from_value(0xFFFFFFFFFFFFFFFFull).toHex(text);
  EXPECT_EQ(text[16], '\0');
  for (size_t i = Handle64::kHexBufferSize; i < sizeof text; ++i) EXPECT_EQ(text[i], '#');
}

TEST_F(Handle64Test, PrintWritesTheTextFormOnTheCommandLine) {
  static std::string printed;
  printed.clear();
  OutputSink previous = set_output_sink([](const char* text) { printed += text; });
  from_value(0x1A2Bull).print();
  g_null_handle.print();
  set_output_sink(previous);
  EXPECT_EQ(printed, "1A2B0");
}

TEST_F(Handle64Test, ComparisonsAreUnsignedHighWordFirst) {
  struct Case {
    uint64_t a;
    uint64_t b;
  };
  const Case cases[] = {
      {0, 0},
      {0, 1},
      {1, 0},
      {0x7FFFFFFF00000000ull, 0x8000000000000000ull},
      {0x80000000ull, 0x7FFFFFFFull},
      {0x100000000ull, 0xFFFFFFFFull},  // the high word decides before the low word
      {0x1FFFFFFFFull, 0x200000000ull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull},
      {0x123456789ull, 0x123456789ull},
  };
  for (const Case& c : cases) {
    Handle64 a = from_value(c.a);
    Handle64 b = from_value(c.b);
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " vs " << c.b);
    EXPECT_EQ(a.lessThan(b), c.a < c.b ? 1 : 0);
    EXPECT_EQ(a.lessOrEqual(b), c.a <= c.b ? 1 : 0);
    EXPECT_EQ(a.greaterOrEqual(b), c.a >= c.b ? 1 : 0);
    EXPECT_EQ(a.equals(b), c.a == c.b ? 1 : 0);
    EXPECT_EQ(a.notEquals(b), c.a != c.b ? 1 : 0);
    EXPECT_EQ(a == b, c.a == c.b);
    EXPECT_EQ(a < b, c.a < c.b);
  }
  EXPECT_EQ(Handle64(0x80000000u, 0).lessThan(Handle64(0x7FFFFFFFu, kMax32)), 0);
  EXPECT_EQ(Handle64(0x7FFFFFFFu, kMax32).lessThan(Handle64(0x80000000u, 0)), 1);
}

TEST_F(Handle64Test, IsNullTestsBothWords) {
  EXPECT_EQ(Handle64(0, 0).isNull(), 1);
  EXPECT_EQ(Handle64(0, 1).isNull(), 0);
  EXPECT_EQ(Handle64(1, 0).isNull(), 0);
}

TEST_F(Handle64Test, IncrementsCarryIntoTheHighWordAndWrap) {
  struct Case {
    uint64_t before;
    uint64_t after;
  };
  const Case cases[] = {
      {0, 1},
      {0xFFFFFFFEull, 0xFFFFFFFFull},
      {0xFFFFFFFFull, 0x100000000ull},
      {0x1FFFFFFFFull, 0x200000000ull},
      {0xFFFFFFFFFFFFFFFFull, 0},
  };
  for (const Case& c : cases) {
    Handle64 h = from_value(c.before);
    EXPECT_EQ(&h.preIncrement(), &h);
    EXPECT_EQ(value_of(h), c.after) << std::hex << c.before;

    Handle64 seed = from_value(c.before);
    Handle64 old;
    seed.postIncrement(old);
    EXPECT_EQ(value_of(old), c.before);
    EXPECT_EQ(value_of(seed), c.after);
  }
}

TEST_F(Handle64Test, AddGivesTheSumModulo2To64) {
  struct Case {
    uint64_t a;
    uint64_t b;
    uint64_t sum;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 2, 3},
      {0xFFFFFFFFFFFFFFFFull, 1, 0},
      {0x80000000ull, 0x80000000ull, 0x100000000ull},
      {0xFFFFull, 1, 0x10000ull},
      {0xFFFFFFFFFFFFull, 1, 0x1000000000000ull},
      {0x7FFFFFFFull, 0x7FFFFFFFull, 0xFFFFFFFEull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull},
      {0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 0x2222222222222211ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " + " << c.b);
    Handle64 a = from_value(c.a);
    Handle64 b = from_value(c.b);
    Handle64 out(9, 9);
    EXPECT_EQ(&a.add(out, b), &out);
    EXPECT_EQ(value_of(out), c.sum);
    EXPECT_EQ(value_of(a), c.a);  // this is unchanged
    Handle64 assigned = a;
    EXPECT_EQ(&assigned.addAssign(b), &assigned);
    EXPECT_EQ(value_of(assigned), c.sum);
  }
}

TEST_F(Handle64Test, SubtractGivesTheDifference) {
  struct Case {
    uint64_t a;
    uint64_t b;
    uint64_t difference;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5, 3, 2},
      {0x100000000ull, 1, 0xFFFFFFFFull},
      {0x100000000ull, 0x100000000ull, 0},
      {0x10000ull, 1, 0xFFFFull},
      {0x1000000000000ull, 1, 0xFFFFFFFFFFFFull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0},
      {0x2222222222222211ull, 0x0FEDCBA987654321ull, 0x123456789ABCDEF0ull},
      {0x300000005ull, 0x100000009ull, 0x1FFFFFFFCull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " - " << c.b);
    Handle64 a = from_value(c.a);
    Handle64 b = from_value(c.b);
    Handle64 out;
    EXPECT_EQ(&a.subtract(out, b), &out);
    EXPECT_EQ(value_of(out), c.difference);
    EXPECT_EQ(value_of(a), c.a);
    Handle64 assigned = a;
    EXPECT_EQ(&assigned.subtractAssign(b), &assigned);
    EXPECT_EQ(value_of(assigned), c.difference);
  }
}

TEST_F(Handle64Test, SubtractingAGreaterHandleReportsAndWraps) {
  struct Case {
    uint64_t a;
    uint64_t b;
    uint64_t difference;
  };
  const Case cases[] = {
      {1, 2, 0xFFFFFFFFFFFFFFFFull},
      {0, 1, 0xFFFFFFFFFFFFFFFFull},
      {0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull},
      {0x100000005ull, 0x200000003ull, 0xFFFFFFFF00000002ull},  // low words need no borrow
      {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " - " << c.b);
    Handle64 out;
    from_value(c.a).subtract(out, from_value(c.b));
    EXPECT_EQ(value_of(out), c.difference);
    auto reports = expectReports(ReportKind::Assertion, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("handle64.cpp"), std::string::npos);

    Handle64 assigned = from_value(c.a);
    assigned.subtractAssign(from_value(c.b));
    EXPECT_EQ(value_of(assigned), c.difference);
    expectReports(ReportKind::Assertion, 1);
  }
}

// Every pair of a set of awkward values against the native 64-bit arithmetic.
TEST_F(Handle64Test, ArithmeticAgreesWithNativeModularArithmetic) {
  const uint64_t values[] = {0,
                             1,
                             2,
                             0xFFFFull,
                             0x10000ull,
                             0x7FFFFFFFull,
                             0x80000000ull,
                             0xFFFFFFFFull,
                             0x100000000ull,
                             0x0000FFFF0000FFFFull,
                             0xFFFF0000FFFF0000ull,
                             0x123456789ABCDEF0ull,
                             0x7FFFFFFFFFFFFFFFull,
                             0x8000000000000000ull,
                             0xFFFFFFFFFFFFFFFFull};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      SCOPED_TRACE(::testing::Message() << std::hex << a << ", " << b);
      Handle64 ha = from_value(a);
      Handle64 hb = from_value(b);
      Handle64 out;
      ha.add(out, hb);
      EXPECT_EQ(value_of(out), a + b);
      Handle64 acc = ha;
      acc.addAssign(hb);
      EXPECT_EQ(value_of(acc), a + b);
      ha.subtract(out, hb);
      EXPECT_EQ(value_of(out), a - b);
      expectReports(ReportKind::Assertion, b > a ? 1 : 0);
      // out may be this or the other handle
      Handle64 self = ha;
      self.add(self, hb);
      EXPECT_EQ(value_of(self), a + b);
      Handle64 other = hb;
      ha.add(other, other);
      EXPECT_EQ(value_of(other), a + b);
      other = hb;
      ha.subtract(other, other);
      EXPECT_EQ(value_of(other), a - b);
      expectReports(ReportKind::Assertion, b > a ? 1 : 0);
    }
  }
}

TEST_F(Handle64Test, FullFormIsBigEndianHighWordFirst) {
  uint8_t bytes[8];
  Handle64(0x01020304u, 0x05060708u).toBytes(bytes);
  const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  Handle64 back;
  back.fromBytes(expected);
  EXPECT_EQ(back.highWord(), 0x01020304u);
  EXPECT_EQ(back.lowWord(), 0x05060708u);
}

TEST_F(Handle64Test, ShortFormDropsLeadingZeroBytes) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0x01}},
      {0xFF, {0xFF}},
      {0x100, {0x01, 0x00}},
      {0x10000, {0x01, 0x00, 0x00}},
      {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x100000000ull, {0x01, 0x00, 0x00, 0x00, 0x00}},
      {0x0100000000000000ull, {0x01, 0, 0, 0, 0, 0, 0, 0}},
      {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x0000AB00CD0000EFull, {0xAB, 0x00, 0xCD, 0x00, 0x00, 0xEF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.value);
    uint8_t length = 0xEE;
    uint8_t dest[10];
    std::memset(dest, 0xEE, sizeof dest);
    from_value(c.value).toShortBytes(&length, dest);
    ASSERT_EQ(length, c.bytes.size());
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(dest[i], c.bytes[i]) << "byte " << i;
    for (size_t i = c.bytes.size(); i < sizeof dest; ++i) EXPECT_EQ(dest[i], 0xEE) << "byte " << i;

    Handle64 back(0x11111111u, 0x22222222u);
    back.fromShortBytes(length, c.bytes.empty() ? dest : c.bytes.data());
    EXPECT_EQ(value_of(back), c.value);
  }
}

TEST_F(Handle64Test, FromShortBytesSpecifiedCases) {
  Handle64 h(7, 7);
  const uint8_t bytes[] = {0x01, 0x00};
  h.fromShortBytes(0, bytes);
  EXPECT_TRUE(h.isNull());
  h.fromShortBytes(2, bytes);
  EXPECT_EQ(value_of(h), 0x100u);
}

TEST_F(Handle64Test, ShortFormArgumentFailuresReportAndTouchNothing) {
  Handle64 h = from_value(0x1234);
  uint8_t length = 0xEE;
  uint8_t dest[8] = {};
  h.toShortBytes(nullptr, dest);
  expectReports(ReportKind::Assertion, 1);
  h.toShortBytes(&length, nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(length, 0xEE);
  h.toShortBytes(nullptr, nullptr);  // one check covers both
  expectReports(ReportKind::Assertion, 1);

  const uint8_t source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  h.fromShortBytes(9, source);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(value_of(h), 0x1234u);
  h.fromShortBytes(255, source);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(value_of(h), 0x1234u);
  h.fromShortBytes(2, nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(value_of(h), 0x1234u);
  h.fromShortBytes(9, nullptr);  // two separate checks
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(value_of(h), 0x1234u);
}

TEST_F(Handle64Test, LowWordOrMaxSaturates) {
  struct Case {
    uint64_t value;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 0},
      {5, 5},
      {0xFFFFFFFFull, 0xFFFFFFFFu},
      {0x100000005ull, 0xFFFFFFFFu},
      {0x8000000000000000ull, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(from_value(c.value).lowWordOrMax(), c.expected) << std::hex << c.value;
}

}  // namespace
}  // namespace tracery

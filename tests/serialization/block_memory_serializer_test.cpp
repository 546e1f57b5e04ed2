/*
 * Checks that a bit-packed serializer over memory blocks writes exact bit patterns, reads them
 * back at awkward positions, and refuses cut or damaged data with a status that stays held. Many
 * tests read the same bytes twice: once with the single field reads, which give the expected
 * values, status, position and reference cursor, and once with a faster one-pass decoder, which
 * must agree or move nothing. The Road values and borrowed_record lay a record out with a chosen
 * amount of room behind it, since a pass is taken or refused by that room as well as by the form.
 * References are resolved through the fixture's handle table, either in place or from a separate
 * region with its own cursor. The last tests frame the bytes as an image in a temporary file, with
 * sentinels, a length and a check value.
 */
#include "serialization/block_memory_serializer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/record_stream.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "store/module_memory.h"
#include "serialization/stream_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

// Splits a plain 64-bit number into its high and low 32-bit halves, the order the constructor
// takes them in: h(0x100000012) gives Handle64(1, 0x12).
Handle64 h(uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); }

// The first ceil(bits / 8) bytes of the stream, the bits after the end masked off.
Bytes leading_bytes(const BlockMemorySerializer& s, int64_t bits) {
  // Rounds up to whole bytes: 10 bits need 2 bytes, 16 bits also need 2, and 0 bits give an empty
  // result.
  const auto n = static_cast<size_t>((bits + 7) / 8);
  // Copies from the first block alone, so a caller must not ask for more bits than that block
  // holds.
  Bytes out(s.stream().blockAt(0), s.stream().blockAt(0) + n);
  // Shifting 0xFF00 and keeping the low byte leaves a mask of the used leading bits: with 10 bits,
  // 10 % 8 is 2 and 0xFF00 >> 2 is 0x3FC0, so the mask is 0xC0. With 0 bits the condition is
  // false, so back() is not called on an empty vector.
  if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
  return out;
}

// How a decoder test lays out its record. Own: in the serializer's own blocks, the data ending
// where the record ends. The other roads read the record in place as borrowed bytes with room to
// load behind the data: plenty; just enough for the decoder's longest forms; one bit short of
// that (the decoder must leave the record to the single reads); none.
enum class Road { Own, RoomBehind, LongestJustLoadable, OneBitShort, NoRoomBehind };
// In the tests that loop over this array, Own is the layout that is also tried with the last bit
// cut off, because a borrowed record is handed to the stream as a count of whole bytes.
constexpr Road kRoads[] = {Road::Own, Road::RoomBehind, Road::LongestJustLoadable, Road::OneBitShort,
                           Road::NoRoomBehind};
// Names the layout in a failure trace. The default branch stands for NoRoomBehind, so a new Road
// value would show up under that text until it gets a case of its own.
const char* road_name(Road road) {
  switch (road) {
    case Road::Own: return "own blocks";
    case Road::RoomBehind: return "borrowed, room behind";
    case Road::LongestJustLoadable: return "borrowed, longest forms just loadable";
    case Road::OneBitShort: return "borrowed, one bit short of loading the longest forms";
    default: return "borrowed, nothing loadable behind";
  }
}

// A borrowed record: the bits of source shifted by lead zero bits, zero bits up to count bytes,
// then bytes of 0xA5 that may be loaded (readable in all) but are never data. fits: every span
// (start in the record, longest form) ends 9 loadable bytes before the end of what is readable.
struct BorrowedRecord {
  // Data and filler in one piece, max(readable, count) bytes long. A serializer reads this memory
  // in place, so the BorrowedRecord has to outlive the reads.
  Bytes bytes;
  // Bytes that count as data. The last one may end in zero bits that are not part of the record.
  int32_t count = 0;
  // Bytes from the start that may be loaded, data and filler together. A load may reach into the
  // filler, but no value may come from it.
  int32_t readable = 0;
  // Zero bits in front of the record, 0 to 8, to be added to each position inside it before a
  // seek. With the Own layout the tests keep a default BorrowedRecord, whose lead of 0 lets the
  // same sums hold there.
  int64_t lead = 0;
  // For borrowed layouts the tests take their expectation from this value and not from the Road:
  // where it is false, a pass has to refuse.
  bool fits = true;
};

// Places the record against the loading bound first and copies its bits afterwards. The spans say
// where each part that a decoder loads begins and how many bits its longest form takes, both
// counted from the record's start without the lead. The record opening, for instance, passes the
// single span of 0 and 74 bits. The source is read through leading_bytes, so it has to fit its
// first block.
BorrowedRecord borrowed_record(const BlockMemorySerializer& source, int64_t bits, Road road,
                               std::initializer_list<std::pair<int64_t, int32_t>> spans) {
  // The furthest bit on which a longest form could end, however short the forms in this record
  // really are.
  int64_t need = 0;
  for (const auto& [start, longest] : spans) need = std::max(need, start + longest);
  BorrowedRecord r;
  // Picks the lead that brings lead + need to a whole number of bytes, so that the bound can be
  // met exactly. With need 74, 74 % 8 is 2 and the lead is 6, which puts the end at bit 80;
  // just_loadable is then 80 / 8 + 9 = 19 bytes. The outer % 8 turns 8 into 0 when need is already
  // a multiple of 8.
  r.lead = road == Road::RoomBehind || road == Road::NoRoomBehind ? 0 : (8 - need % 8) % 8;
  const int64_t just_loadable = (r.lead + need) / 8 + 9;
  // Moves the record on by one bit while the readable size stays. With need 74 the end is now bit
  // 81 but (19 - 9) * 8 is 80, so the furthest form misses the bound by a single bit.
  if (road == Road::OneBitShort) ++r.lead;
  // The stream takes data in whole bytes, so up to 7 zero bits behind the record count as data
  // too.
  r.count = static_cast<int32_t>((r.lead + bits + 7) / 8);
  switch (road) {
    // The record can be longer or shorter than what its longest forms ask for, so the larger size
    // is taken before the 16 extra bytes are added.
    case Road::RoomBehind: r.readable = static_cast<int32_t>(std::max<int64_t>(r.count, just_loadable) + 16); break;
    case Road::NoRoomBehind: r.readable = r.count; break;
    default: r.readable = static_cast<int32_t>(just_loadable); break;
  }
  // With spans much shorter than the record, just_loadable could fall below count; the spans
  // passed in must not lead to that.
  EXPECT_GE(r.readable, r.count);
  // Worked out from the sizes rather than from the road, since with NoRoomBehind it depends on the
  // record's own length. A readable size below 9 makes the right side negative, and no span meets
  // that.
  for (const auto& [start, longest] : spans) r.fits = r.fits && r.lead + start + longest <= (r.readable - 9) * 8;
  if (road == Road::RoomBehind || road == Road::LongestJustLoadable) {
    EXPECT_TRUE(r.fits);
  }
  if (road == Road::OneBitShort) {
    EXPECT_FALSE(r.fits);
  }
  BlockMemorySerializer shifted;
  // More zero bytes than are needed: writeBits takes just the lead's bits from them, at most 8.
  const Bytes zeros(16, 0);
  EXPECT_EQ(shifted.stream().writeBits(zeros.data(), static_cast<int32_t>(r.lead)), StatusOk);
  // The bits pass through a second serializer so that its bit writer does the shifting, which is
  // why the lead has to be written before them.
  const Bytes data = leading_bytes(source, bits);
  EXPECT_EQ(shifted.stream().writeBits(data.data(), static_cast<int32_t>(bits)), StatusOk);
  r.bytes = leading_bytes(shifted, shifted.bitPosition());
  r.bytes.resize(static_cast<size_t>(r.count), 0);
  // The filler is not zero, unlike the padding inside count, so a decoder that used a loaded
  // filler bit as data can show up as a wrong value.
  r.bytes.resize(static_cast<size_t>(std::max(r.readable, r.count)), 0xA5);
  return r;
}

// Gives each test a handle table of its own, in which references are looked up. Tests change the
// drawing code page, the allocation counter and the check options, which are shared by the whole
// process, and do not put them back themselves. That is left to TearDown, which googletest also
// runs when an ASSERT ended the test early.
class BlockMemorySerializerTest : public TraceryTest {
 protected:
  // The base class takes its turn last, after the state that the tests of this class change has
  // been put back.
  void TearDown() override {
    g_drawing_code_page = saved_code_page_;
    reset_block_memory_stream_state();
    reset_config_store_state();
    TraceryTest::TearDown();
  }
  // Finds the entry of a handle or adds it, so two calls with the same handle name the same entry.
  // Tests use it to fill the table before reading and also to state the id they expect. A failure
  // is recorded but does not stop the test.
  IdEntry* entry(uint64_t handle) {
    IdEntry* e = nullptr;
    EXPECT_EQ(table_.find_or_add(&e, h(handle)), StatusOk);
    return e;
  }
  // Bytes written so far.
  static Bytes bytes(BlockMemorySerializer& s) {
    // Takes length() bytes from the first block, so it suits streams of up to one block. A last
    // byte that is used in part is included whole.
    return Bytes(s.stream().blockAt(0), s.stream().blockAt(0) + s.length());
  }
  // Binary mode keeps line ends from being translated. A file that cannot be opened gives an empty
  // string.
  static std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HandleTable table_{nullptr};
  // Read when the fixture is constructed, before a test body can change the global.
  int saved_code_page_ = g_drawing_code_page;
};

// One encoding: the write, the bits it takes, the exact leading bytes (when given) and a read
// that checks the value.
struct Encoding {
  const char* name;
  // The same function is run on many fresh serializers, so it must not keep state from one call to
  // the next.
  std::function<Status(BlockMemorySerializer&)> write;
  // Counted from where the write starts, which may be inside a byte.
  int64_t bits;
  // Holds for a write at bit 0; left empty where the size and the value alone are checked.
  Bytes bytes;
  std::function<void(BlockMemorySerializer&)> read;
};

// Makes the reading half of an Encoding from a pointer to a reader method. T has to be the type
// that reader writes to, so a bool is given as reads<int>. The reader and the expected value are
// captured by value because the returned function outlives this call.
template <class T, class R>
std::function<void(BlockMemorySerializer&)> reads(R reader, T expected) {
  return [reader, expected](BlockMemorySerializer& s) {
    // Begins at zero, so where 0 is expected the status, and the position checked by the caller,
    // show that the read took place.
    T value{};
    EXPECT_EQ((s.*reader)(&value), StatusOk);
    EXPECT_EQ(value, expected);
  };
}

// Gives sample writes with their exact sizes to the tests that read at shifted positions and
// around a block's end. The compact numbers begin with a two-bit prefix: 10 is zero, 01 is one
// byte for integers and 1.0 for reals, 00 is the full width, and 11 is 256 for 16-bit values. A
// full width follows with its low byte first, so 300 is 00, 0x2C, 0x01, which packs into 0x0B,
// 0x00, 0x40.
std::vector<Encoding> encodings() {
  using S = BlockMemorySerializer;
  // Static because the lambdas below still use these arrays after encodings() has returned.
  static const double p2[2] = {1.5, -2.0};
  static const double p3[3] = {1.0, 0.0, 3.5};
  static const uint8_t raw[3] = {0xA5, 0x00, 0x5A};
  // Two- and three-dimensional points share the three slots. They are filled with 9, which none of
  // the expected coordinates is, so a slot that the reader skips does not match.
  auto point_reads = [](Status (S::*reader)(double*), const double* expected, int n) {
    return [reader, expected, n](S& s) {
      double got[3] = {9, 9, 9};
      EXPECT_EQ((s.*reader)(got), StatusOk);
      for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], expected[i]);
    };
  };
  // How the sizes add up: 200 takes 2 + 8 bits, where 01 and 0xC8 pack into 0x72, 0x00. A 3d point
  // is three compact reals, 2 + 2 + 66 = 70 bits for 1.0, 0.0 and 3.5, while a 2d point is two
  // plain 64-bit fields. Text and byte blocks carry a compact length in front, so three bytes take
  // 10 + 24 = 34 bits. A handle is a count byte and then its bytes, the highest first and without
  // leading zeros.
  return {
      {"int16 0", [](S& s) { return s.writeInt16(0); }, 2, {0x80}, reads<int16_t>(&S::readInt16, 0)},
      {"int16 200", [](S& s) { return s.writeInt16(200); }, 10, {0x72, 0x00}, reads<int16_t>(&S::readInt16, 200)},
      {"int16 256", [](S& s) { return s.writeInt16(256); }, 2, {0xC0}, reads<int16_t>(&S::readInt16, 256)},
      {"int16 300", [](S& s) { return s.writeInt16(300); }, 18, {0x0B, 0x00, 0x40}, reads<int16_t>(&S::readInt16, 300)},
      {"int16 -1", [](S& s) { return s.writeInt16(-1); }, 18, {0x3F, 0xFF, 0xC0}, reads<int16_t>(&S::readInt16, -1)},
      {"uint16 65535", [](S& s) { return s.writeUint16(65535); }, 18, {0x3F, 0xFF, 0xC0},
       reads<uint16_t>(&S::readUint16, 65535)},
      {"uint16 1", [](S& s) { return s.writeUint16(1); }, 10, {0x40, 0x40}, reads<uint16_t>(&S::readUint16, 1)},
      {"int32 0", [](S& s) { return s.writeInt32(0); }, 2, {0x80}, reads<int32_t>(&S::readInt32, 0)},
      {"int32 255", [](S& s) { return s.writeInt32(255); }, 10, {0x7F, 0xC0}, reads<int32_t>(&S::readInt32, 255)},
      {"int32 256", [](S& s) { return s.writeInt32(256); }, 34, {0x00, 0x00, 0x40, 0x00, 0x00},
       reads<int32_t>(&S::readInt32, 256)},
      {"int32 -2", [](S& s) { return s.writeInt32(-2); }, 34, {0x3F, 0xBF, 0xFF, 0xFF, 0xC0},
       reads<int32_t>(&S::readInt32, -2)},
      {"uint32 large", [](S& s) { return s.writeUint32(0x12345678u); }, 34, {},
       reads<uint32_t>(&S::readUint32, 0x12345678u)},
      {"real 0", [](S& s) { return s.writeReal(0.0); }, 2, {0x80}, reads<double>(&S::readReal, 0.0)},
      {"real -0 reads as +0", [](S& s) { return s.writeReal(-0.0); }, 2, {0x80},
       [](S& s) {
         // -0.0 is written in the same two bits as +0.0, so its sign is gone. Comparing with 0.0
         // cannot show that, since both zeros are equal; signbit does.
         double v = 7;
         EXPECT_EQ(s.readReal(&v), StatusOk);
         EXPECT_EQ(v, 0.0);
         EXPECT_FALSE(std::signbit(v));
       }},
      {"real 1", [](S& s) { return s.writeReal(1.0); }, 2, {0x40}, reads<double>(&S::readReal, 1.0)},
      {"real 2.5", [](S& s) { return s.writeReal(2.5); }, 66, {0, 0, 0, 0, 0, 0, 0x01, 0x10, 0x00},
       reads<double>(&S::readReal, 2.5)},
      {"real -1", [](S& s) { return s.writeReal(-1.0); }, 66, {}, reads<double>(&S::readReal, -1.0)},
      {"bool set", [](S& s) { return s.writeBool(1); }, 1, {0x80}, reads<int>(&S::readBool, 1)},
      {"bool 256", [](S& s) { return s.writeBool(256); }, 1, {0x80}, reads<int>(&S::readBool, 1)},
      {"bool clear", [](S& s) { return s.writeBool(0); }, 1, {0x00}, reads<int>(&S::readBool, 0)},
      {"int8", [](S& s) { return s.writeInt8(-2); }, 8, {0xFE}, reads<int8_t>(&S::readInt8, -2)},
      {"uint8", [](S& s) { return s.writeUint8(200); }, 8, {0xC8}, reads<uint8_t>(&S::readUint8, 200)},
      {"point 2d", [](S& s) { return s.writePoint2d(p2); }, 128, {}, point_reads(&S::readPoint2d, p2, 2)},
      {"point 3d", [](S& s) { return s.writePoint3d(p3); }, 70, {}, point_reads(&S::readPoint3d, p3, 3)},
      {"vector 3d as point", [](S& s) { return s.writeVector3d(p3); }, 70, {}, point_reads(&S::readPoint3d, p3, 3)},
      {"string", [](S& s) { return s.writeString("abc"); }, 34, {0x40, 0xD8, 0x58, 0x98, 0xC0},
       [](S& s) {
         // The reader hands back memory that belongs to the caller and is released with
         // module_free.
         char* text = nullptr;
         EXPECT_EQ(s.readString(&text), StatusOk);
         EXPECT_STREQ(text, "abc");
         module_free(text);
       }},
      {"null string", [](S& s) { return s.writeString(nullptr); }, 2, {0x80},
       [](S& s) {
         // A null text is written as length 0 and cannot be told from an empty one afterwards: the
         // read gives an empty string, which still has to be freed, and not null.
         char* text = nullptr;
         EXPECT_EQ(s.readString(&text), StatusOk);
         EXPECT_STREQ(text, "");
         module_free(text);
       }},
      {"handle", [](S& s) { Handle64 v = h(0x1234); return s.writeHandle(&v); }, 24, {0x02, 0x12, 0x34},
       [](S& s) {
         Handle64 v;
         EXPECT_EQ(s.readHandle(&v), StatusOk);
         EXPECT_EQ(v, h(0x1234));
       }},
      {"null handle", [](S& s) { Handle64 v; return s.writeHandle(&v); }, 8, {0x00},
       [](S& s) {
         // Begins with a handle that is not null, so a read that left it alone would fail the
         // check.
         Handle64 v = h(5);
         EXPECT_EQ(s.readHandle(&v), StatusOk);
         EXPECT_TRUE(v.isNull());
       }},
      {"byte block", [](S& s) { ByteBlock b{3, const_cast<uint8_t*>(raw)}; return s.writeBytes(&b); }, 34, {},
       [](S& s) {
         ByteBlock b;
         EXPECT_EQ(s.readBytes(&b), StatusOk);
         // A fatal check leaves the lambda at this point, so memcmp does not run over a block of
         // the wrong length.
         ASSERT_EQ(b.length, 3);
         EXPECT_EQ(std::memcmp(b.data, raw, 3), 0);
         module_free(b.data);
       }},
      {"raw", [](S& s) { return s.writeRaw(raw, 3); }, 24, {0xA5, 0x00, 0x5A},
       [](S& s) {
         uint8_t got[3] = {};
         EXPECT_EQ(s.readRaw(got, 3), StatusOk);
         EXPECT_EQ(std::memcmp(got, raw, 3), 0);
       }},
      {"raw 16", [](S& s) { return s.writeRaw16(0x1234); }, 16, {0x34, 0x12}, reads<uint16_t>(&S::readRaw16, 0x1234)},
      {"raw 32", [](S& s) { return s.writeRaw32(0x89ABCDEFu); }, 32, {0xEF, 0xCD, 0xAB, 0x89},
       reads<uint32_t>(&S::readRaw32, 0x89ABCDEFu)},
  };
}

// Each encoding at a byte position (where its exact bits are checked) and three bits into a byte,
// where every field is shifted.
TEST_F(BlockMemorySerializerTest, EachEncodingTakesItsBitsAndReadsBack) {
  for (const Encoding& e : encodings()) {
    // Each lead gets a new serializer, so the value is the last thing written and its end is the
    // end of the data.
    for (int lead : {0, 3}) {
      BlockMemorySerializer s;
      // Three set bits in front make the value start at bit 3 of the first byte.
      for (int i = 0; i < lead; ++i) ASSERT_EQ(s.writeBool(1), StatusOk);
      ASSERT_EQ(e.write(s), StatusOk) << e.name;
      // The size is the same at bit 0 and at bit 3, so none of these encodings pads itself to a
      // byte.
      EXPECT_EQ(s.bitPosition() - lead, e.bits) << e.name << " after " << lead;
      // Three bits further on the same value gives other bytes, so the listed ones are compared
      // just for the unshifted write.
      if (lead == 0 && !e.bytes.empty()) {
        EXPECT_EQ(leading_bytes(s, e.bits), e.bytes) << e.name;
      }
      // Goes back to where the value begins, behind the lead bits, and not to the start of the
      // stream.
      ASSERT_EQ(s.seekBits(lead, 0), StatusOk);
      e.read(s);
      // A read that took a bit too few or too many could still return the right value; the
      // position gives it away.
      EXPECT_EQ(s.bitPosition(), lead + e.bits) << e.name << " read after " << lead;
      EXPECT_EQ(s.status(), StatusOk) << e.name;
    }
  }
}

TEST_F(BlockMemorySerializerTest, CompactReadersTakeTheUnusedPrefixAsZero) {
  BlockMemorySerializer s;
  // writeBits takes the top two bits of this byte. For 16-bit values the prefix 11 means 256, so
  // the test reads a 32-bit integer and a real, for which it has no meaning of its own.
  const uint8_t ones = 0xC0;  // prefix 1 1
  ASSERT_EQ(s.stream().writeBits(&ones, 2), StatusOk);
  ASSERT_EQ(s.stream().writeBits(&ones, 2), StatusOk);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  // Both values begin at 7, so a reader that reported success without writing would be noticed.
  int32_t i = 7;
  double r = 7;
  EXPECT_EQ(s.readInt32(&i), StatusOk);
  EXPECT_EQ(s.readReal(&r), StatusOk);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(r, 0.0);
}

TEST_F(BlockMemorySerializerTest, SixtyFourBitFieldsReadBackAtEveryOffsetAroundABlockEnd) {
  // Reals and plane points take 64-bit fields; around the end of the first block they are read
  // piecewise, elsewhere with one load.
  const int64_t block_bits = int64_t{kBlockMemoryBlockSize} * 8;
  // Neither value has a short form, so each real takes its full 64 bits. The second is the largest
  // finite double.
  const double xy[2] = {-1234.5678e-9, 0x1.fffffffffffffp+1023};
  // The record is a real of 66 bits and two coordinates of 64, 194 bits in all. At the first lead
  // the block ends 10 bits into the second coordinate (140 - 66 - 64). As the lead grows, the end
  // moves back through the first coordinate and the real, and from block_bits on the whole record
  // lies in the second block.
  for (int64_t lead = block_bits - 140; lead <= block_bits + 3; ++lead) {
    SCOPED_TRACE(lead);
    BlockMemorySerializer s;
    // The lead is written as whole zero bytes and then its remaining bits one by one: 4 of them
    // for block_bits - 140.
    const Bytes zeros(static_cast<size_t>(lead / 8), 0);
    ASSERT_EQ(s.writeRaw(zeros.data(), static_cast<int32_t>(zeros.size())), StatusOk);
    for (int64_t i = 0; i < lead % 8; ++i) ASSERT_EQ(s.writeBool(1), StatusOk);
    ASSERT_EQ(s.writeReal(xy[0]), StatusOk);
    ASSERT_EQ(s.writePoint2d(xy), StatusOk);
    ASSERT_EQ(s.seekBits(lead, 0), StatusOk);
    double real = 0;
    double point[2] = {0, 0};
    ASSERT_EQ(s.readReal(&real), StatusOk);
    ASSERT_EQ(s.readPoint2d(point), StatusOk);
    EXPECT_EQ(real, xy[0]);
    EXPECT_EQ(point[0], xy[0]);
    EXPECT_EQ(point[1], xy[1]);
    // The reads must have used up the stream to its last bit, which is why the read after them has
    // to fail.
    EXPECT_EQ(s.bitPosition(), s.endInBits());
    EXPECT_EQ(s.readReal(&real), StatusOutOfRange151) << "nothing is left";
  }
}

// Where the 8 bytes at the position lie in the current block a field is decoded from one load,
// elsewhere piecewise: every encoding, and a reference, read back the same at each offset up to
// and past the end of the first block.
TEST_F(BlockMemorySerializerTest, EachEncodingReadsBackAtEveryOffsetAroundABlockEnd) {
  const int64_t block_bits = int64_t{kBlockMemoryBlockSize} * 8;
  // Three handle bytes make the reference 8 + 24 = 32 bits long; the position check at the end of
  // the loop counts on that.
  const ObjectId target(entry(0x123456));
  // Begins 72 bits, or 9 bytes, before the end of the block, where the 8 bytes at the position
  // still lie inside it, and runs to one bit into the next block.
  for (int64_t lead = block_bits - 72; lead <= block_bits + 1; ++lead) {
    SCOPED_TRACE(lead);
    // An ASSERT in this lambda ends just the lambda; the calling test goes on.
    auto lead_in = [lead](BlockMemorySerializer& s) {
      const Bytes zeros(static_cast<size_t>(lead / 8), 0);
      ASSERT_EQ(s.writeRaw(zeros.data(), static_cast<int32_t>(zeros.size())), StatusOk);
      for (int64_t i = 0; i < lead % 8; ++i) ASSERT_EQ(s.writeBool(1), StatusOk);
    };
    for (const Encoding& e : encodings()) {
      BlockMemorySerializer s;
      lead_in(s);
      ASSERT_EQ(e.write(s), StatusOk) << e.name;
      ASSERT_EQ(s.seekBits(lead, 0), StatusOk);
      e.read(s);
      EXPECT_EQ(s.bitPosition(), lead + e.bits) << e.name;
      EXPECT_EQ(s.status(), StatusOk) << e.name;
    }
    // A reference needs a table to turn its handle into an id, so it is tested on a serializer
    // that was given one.
    BlockMemorySerializer s(&table_, nullptr);
    lead_in(s);
    ASSERT_EQ(s.writeWeakRef(&target), StatusOk);
    ASSERT_EQ(s.seekBits(lead, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(s.readWeakRef(&id), StatusOk);
    EXPECT_EQ(id, target);
    EXPECT_EQ(s.bitPosition(), lead + 32);
  }
}

// A value cut short by the end of the data is refused with 151 (and the status held), wherever
// the cut falls; the whole value reads.
TEST_F(BlockMemorySerializerTest, AValueCutShortByTheEndOfTheDataIsRefused) {
  using S = BlockMemorySerializer;
  // A lambda in the table below refers to this variable, so it has to be declared before the table
  // and live as long.
  const ObjectId target(entry(0x1234));
  struct Case {
    const char* name;
    std::function<Status(S&)> write;
    std::function<Status(S&)> read;
  } cases[] = {
      {"int16 200", [](S& s) { return s.writeInt16(200); }, [](S& s) { int16_t v; return s.readInt16(&v); }},
      {"int16 300", [](S& s) { return s.writeInt16(300); }, [](S& s) { int16_t v; return s.readInt16(&v); }},
      {"int32 255", [](S& s) { return s.writeInt32(255); }, [](S& s) { int32_t v; return s.readInt32(&v); }},
      {"int32 -2", [](S& s) { return s.writeInt32(-2); }, [](S& s) { int32_t v; return s.readInt32(&v); }},
      {"real 2.5", [](S& s) { return s.writeReal(2.5); }, [](S& s) { double v; return s.readReal(&v); }},
      {"point 3d", [](S& s) { const double p[3] = {2.5, 0.0, -3.0}; return s.writePoint3d(p); },
       [](S& s) { double p[3]; return s.readPoint3d(p); }},
      {"handle", [](S& s) { Handle64 v = h(0x123456); return s.writeHandle(&v); },
       [](S& s) { Handle64 v; return s.readHandle(&v); }},
      {"reference", [&target](S& s) { return s.writeWeakRef(&target); },
       [](S& s) { ObjectId id; return s.readWeakRef(&id); }},
  };
  for (const Case& c : cases) {
    // The whole value is written and read first. That gives its size in bits and shows that the
    // refusals below come from the cut and not from the value.
    S whole(&table_, nullptr);
    ASSERT_EQ(c.write(whole), StatusOk) << c.name;
    const int64_t bits = whole.bitPosition();
    ASSERT_EQ(whole.seekBits(0, 0), StatusOk);
    EXPECT_EQ(c.read(whole), StatusOk) << c.name;
    EXPECT_EQ(whole.bitPosition(), bits) << c.name;
    // Tries each length from one bit up to one bit short of the whole. For the 16-bit 200, cut 1
    // ends inside the prefix, and cuts 2 to 9 leave the byte behind it incomplete.
    for (int64_t cut = 1; cut < bits; ++cut) {
      S s(&table_, nullptr);
      const Bytes written = leading_bytes(whole, cut);
      // Takes exactly cut bits, so the end of the data can fall inside a byte, where a check that
      // counts whole bytes would miss it.
      ASSERT_EQ(s.stream().writeBits(written.data(), static_cast<int32_t>(cut)), StatusOk);
      ASSERT_EQ(s.seekBits(0, 0), StatusOk);
      EXPECT_EQ(c.read(s), StatusOutOfRange151) << c.name << " cut at " << cut;
      EXPECT_EQ(s.status(), StatusOutOfRange151) << c.name << " cut at " << cut;
    }
  }
}

TEST_F(BlockMemorySerializerTest, LoadedBytesAreTheWholeDataReadFromTheStart) {
  // Bytes that fit the first block, and more than a block.
  for (size_t n : {size_t{1}, size_t{37}, size_t{kBlockMemoryBlockSize}, size_t{kBlockMemoryBlockSize} * 2 + 5}) {
    SCOPED_TRACE(n);
    Bytes data(n);
    // The pattern wraps at 256. Neighbouring bytes differ, so bytes shifted by one place would not
    // compare equal.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    BlockMemorySerializer s;
    ASSERT_EQ(s.load(data.data(), static_cast<int32_t>(n)), StatusOk);
    EXPECT_EQ(s.bitPosition(), 0);
    EXPECT_EQ(s.length(), static_cast<int32_t>(n));
    Bytes back(n);
    ASSERT_EQ(s.readRaw(back.data(), static_cast<int32_t>(n)), StatusOk);
    EXPECT_EQ(back, data);
    uint8_t past = 0;
    // One byte more than was loaded is refused, and the status stays held for the steps that
    // follow.
    EXPECT_EQ(s.readUint8(&past), StatusOutOfRange151);
    // After a reset the next load replaces the bytes.
    s.reset();
    // A held status stops a load, so the 151 from the read past the end has to be cleared before
    // the next one.
    s.clearStatus();
    const uint8_t other[3] = {9, 8, 7};
    ASSERT_EQ(s.load(other, 3), StatusOk);
    EXPECT_EQ(s.length(), 3);
    ASSERT_EQ(s.readUint8(&past), StatusOk);
    EXPECT_EQ(past, 9);
  }
  BlockMemorySerializer empty;
  // Loading no bytes from a null pointer is accepted and leaves the stream empty.
  EXPECT_EQ(empty.load(nullptr, 0), StatusOk);
  EXPECT_EQ(empty.length(), 0);
  // A held status stops the load.
  BlockMemorySerializer failed;
  int32_t value = 0;
  // A read from an empty stream is a simple way to get a held status.
  EXPECT_EQ(failed.readInt32(&value), StatusOutOfRange151);
  const uint8_t byte = 1;
  EXPECT_EQ(failed.load(&byte, 1), StatusOutOfRange151);
  EXPECT_EQ(failed.length(), 0);
}

TEST_F(BlockMemorySerializerTest, OnlyTheBlockMemorySerializerAnswersAsOne) {
  BlockMemorySerializer block;
  EXPECT_EQ(block.blockMemorySerializer(), &block);
  Serializer& as_serializer = block;
  // Asked through the base type, the question has to reach the override. A caller that holds a
  // plain Serializer finds out in this way what it was given.
  EXPECT_EQ(as_serializer.blockMemorySerializer(), &block);
  // Begins at 5 to show that the count is set to 0 together with the null answer.
  int32_t ahead = 5;
  EXPECT_EQ(as_serializer.bytesAhead(&ahead), nullptr) << "its bits lie in blocks, not in one place";
  EXPECT_EQ(ahead, 0);
  StreamSerializer stream(nullptr);
  EXPECT_EQ(stream.blockMemorySerializer(), nullptr);
  EXPECT_EQ(stream.bytesAhead(&ahead), nullptr);
}

TEST_F(BlockMemorySerializerTest, TheFirstFailureIsHeldUntilCleared) {
  BlockMemorySerializer s;
  // Takes 18 bits; the end positions below are counted from there.
  ASSERT_EQ(s.writeInt16(300), StatusOk);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  int16_t a = 0;
  int32_t b = 0;
  EXPECT_EQ(s.readInt16(&a), StatusOk);
  EXPECT_EQ(s.readInt32(&b), StatusOutOfRange151) << "nothing is left";
  // The write is not attempted: it returns the status that the failed read left.
  EXPECT_EQ(s.writeInt16(5), StatusOutOfRange151);
  EXPECT_EQ(s.endInBits(), 18) << "a write while a failure is held changes nothing";
  EXPECT_EQ(s.clearStatus(), StatusOk);
  EXPECT_EQ(s.writeInt16(5), StatusOk);
  // Once the status is cleared, the compact 5 adds its 2 + 8 bits behind the first 18.
  EXPECT_EQ(s.endInBits(), 28);

  // Allows no block allocation at all, so the next serializer already fails while it is
  // constructed.
  g_block_allocations_before_failure = 0;
  BlockMemorySerializer starved;
  EXPECT_EQ(starved.status(), StatusOutOfMemory);
  EXPECT_EQ(starved.clearStatus(), StatusOutOfMemory) << "out of memory is never replaced";
}

// Damaged data: each read stops with a status, reads nothing into a fixed buffer beyond its
// size and allocates nothing that is left behind. Damage is never reported as a fault of the
// program.
TEST_F(BlockMemorySerializerTest, MalformedDataStopsTheReadWithAStatus) {
  using S = BlockMemorySerializer;
  // What the bytes say: 0x3F, 0xFF, 0xC0 is prefix 00 and 0xFFFF, a length of -1. 0x41, 0x40 is
  // prefix 01 and the byte 5, with 14 bits left where 40 are needed. In a reference byte the high
  // half is the kind and the low half the number of handle bytes, so 0x49 asks for nine, more than
  // the eight a 64-bit handle can fill, and 0x43 asks for three where one follows.
  struct Case {
    const char* name;
    Bytes data;
    std::function<Status(S&)> read;
    // Data that ends too early gives 151; bytes that are there but say something impossible give
    // StatusStreamError.
    Status status;
  } cases[] = {
      {"handle count 9", {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, [](S& s) { Handle64 v; return s.readHandle(&v); },
       StatusStreamError},
      {"handle bytes missing", {0x03, 1}, [](S& s) { Handle64 v; return s.readHandle(&v); }, StatusOutOfRange151},
      {"negative text length", {0x3F, 0xFF, 0xC0},
       [](S& s) { char* t = nullptr; return s.readString(&t); }, StatusStreamError},
      {"text longer than the data", {0x41, 0x40, 'a'},  // length 5, one byte follows
       [](S& s) { char* t = nullptr; return s.readString(&t); }, StatusOutOfRange151},
      {"block longer than the data", {0x41, 0x40, 'a'},
       [](S& s) { ByteBlock b; return s.readBytes(&b); }, StatusOutOfRange151},
      {"reference count 9", {0x49, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       [](S& s) { ObjectId id; return s.readWeakRef(&id); }, StatusStreamError},
      {"reference of another kind", {0x50},
       [](S& s) { ObjectId id; return s.readWeakRef(&id); }, StatusStreamError},
      {"unknown based kind code", {0xE0},
       [](S& s) { ObjectId id, base; return s.readBasedWeakRef(&id, &base); }, StatusStreamError},
      {"based code of the next object with a count", {0x61, 0x01},
       [](S& s) { ObjectId id, base; return s.readBasedWeakRef(&id, &base); }, StatusStreamError},
      {"absolute form of another kind for a based reference", {0x20},
       [](S& s) { ObjectId id, base; return s.readBasedWeakRef(&id, &base); }, StatusStreamError},
      {"reference bytes missing", {0x43, 0x12},
       [](S& s) { ObjectId id; return s.readWeakRef(&id); }, StatusOutOfRange151},
  };
  for (const Case& c : cases) {
    // A new serializer for each case, since the status of the case before would still be held.
    S s(&table_, nullptr);
    ASSERT_EQ(s.writeRaw(c.data.data(), static_cast<int32_t>(c.data.size())), StatusOk);
    ASSERT_EQ(s.seek(0, 0), StatusOk);
    EXPECT_EQ(c.read(s), c.status) << c.name;
    EXPECT_EQ(s.status(), c.status) << c.name << ": held";
    EXPECT_EQ(pendingReports(), 0u) << c.name;
  }
  // The forms next to the damaged ones read: the absolute form of a based reference, a null
  // reference of the kind asked for.
  IdEntry* target = entry(0x12);
  S s(&table_, nullptr);
  // 0x41, 0x12 is a weak reference with one handle byte, for handle 0x12. 0x40 has no handle bytes
  // and is the null weak reference.
  const Bytes good = {0x41, 0x12, 0x40};
  ASSERT_EQ(s.writeRaw(good.data(), static_cast<int32_t>(good.size())), StatusOk);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  ObjectId id;
  const ObjectId base(entry(0x1000));
  // The base plays no part in the result, as the absolute form carries the whole handle.
  EXPECT_EQ(s.readBasedWeakRef(&id, &base), StatusOk);
  EXPECT_EQ(id, ObjectId(target));
  EXPECT_EQ(s.readWeakRef(&id), StatusOk);
  EXPECT_EQ(id, kNullId);
}

// A record's references are read from its reference region: every form, sound or damaged, reads
// there as it reads in place, with the same status, id and length.
TEST_F(BlockMemorySerializerTest, ReferencesInTheReferenceRegionReadAsInPlace) {
  using S = BlockMemorySerializer;
  // The entries that the forms below lead to: two plain handles and, counted from the base 0x1800,
  // one up and one down, 0x10 up and down, and 0x1000 up.
  entry(0x12);
  entry(0x1234);
  entry(0x1801);
  entry(0x17FF);
  entry(0x1810);
  entry(0x17F0);
  entry(0x2800);
  const ObjectId base(entry(0x1800));
  // Each form is given to each reader, also to readers of another kind. Many pairs are therefore
  // refusals, and those have to match as well.
  const std::function<Status(S&, ObjectId*)> reads[] = {
      [](S& s, ObjectId* id) { return s.readWeakRef(id); },
      [](S& s, ObjectId* id) { return s.readStrongRef(id); },
      [](S& s, ObjectId* id) { return s.readOwningStrongRef(id); },
      [&base](S& s, ObjectId* id) { return s.readBasedWeakRef(id, &base); },
      [&base](S& s, ObjectId* id) { return s.readBasedStrongRef(id, &base); },
  };
  const Bytes forms[] = {
      {0x42, 0x12, 0x34}, {0x52, 0x12, 0x34}, {0x31, 0x12}, {0x30}, {0x40}, {0x60}, {0x80}, {0xA1, 0x10},
      {0xC1, 0x10}, {0xA2, 0x10, 0x00}, {0x70}, {0x90}, {0xB1, 0x10}, {0xD1, 0x10}, {0x41, 0x12},
      {0x42, 0x99, 0x99},                    // a handle the table does not hold
      {0x49, 1, 2, 3, 4, 5, 6, 7, 8, 9},     // count 9
      {0xE0}, {0xF0}, {0x61, 0x01}, {0x20},  // kinds no reader takes here
      {0x43, 0x12},                          // bytes missing
      {0x47, 1, 2, 3, 4, 5, 6, 7},           // the longest handle
  };
  for (const Bytes& form : forms) {
    for (size_t r = 0; r < std::size(reads); ++r) {
      SCOPED_TRACE(::testing::Message() << "form " << std::hex << int{form[0]} << " reader " << r);
      S in_place(&table_, nullptr);
      ASSERT_EQ(in_place.writeRaw(form.data(), static_cast<int32_t>(form.size())), StatusOk);
      ASSERT_EQ(in_place.seek(0, 0), StatusOk);
      // Begins as a known id and not as null, so the comparison also covers whether a failing read
      // clears the id or leaves it alone. Both ways of reading have to do the same.
      ObjectId expected(entry(0x999));
      const Status expected_status = reads[r](in_place, &expected);
      const int64_t expected_bits = in_place.bitPosition();

      // The same bytes behind a field of 3 bits, as the region of a record.
      S deferred(&table_, nullptr);
      // The bits 1, 0, 1 push the region on by three, so its bytes do not start on a byte
      // boundary.
      ASSERT_EQ(deferred.writeBool(1), StatusOk);
      ASSERT_EQ(deferred.writeBool(0), StatusOk);
      ASSERT_EQ(deferred.writeBool(1), StatusOk);
      ASSERT_EQ(deferred.writeRaw(form.data(), static_cast<int32_t>(form.size())), StatusOk);
      // The position stays at 0, in front of the three bits and away from the region, so a
      // reference that moved it instead of the cursor would be seen.
      ASSERT_EQ(deferred.seekBits(0, 0), StatusOk);
      ASSERT_EQ(deferred.setReferenceRegion(3), StatusOk);
      // From here on the reference readers take their bytes from the region's cursor and leave the
      // position alone.
      deferred.beginDeferredReferences();
      ObjectId id(entry(0x999));
      EXPECT_EQ(reads[r](deferred, &id), expected_status);
      EXPECT_EQ(id, expected);
      EXPECT_EQ(deferred.status(), in_place.status());
      // In these two outcomes the reference was read whole: a handle without an entry still has
      // its bytes consumed. After other failures the cursor is not compared. For 0x42, 0x12, 0x34
      // it moves from 3 to 27.
      if (expected_status == StatusOk || expected_status == StatusHandleMismatch) {
        EXPECT_EQ(deferred.referenceCursor() - 3, expected_bits);
      }
      EXPECT_EQ(deferred.bitPosition(), 0) << "the fields' position stays";
    }
  }
}

// The record's opening (class number and handle) and its plain middle (no extended data, no
// graphics, the data end) read in one step as the single reads read them; any other form, and a
// form cut short, is left to the single reads with nothing moved.
TEST_F(BlockMemorySerializerTest, RecordOpeningAndPlainMiddleReadAsTheSingleReads) {
  // The handles run from no byte at all to seven; the one-step read takes up to six. Number 0 with
  // handle 0 is the shortest opening, 2 + 8 = 10 bits.
  struct Opening {
    uint16_t number;
    uint64_t handle;
    bool taken;  // false: more handle bytes than the one-step read takes
  } openings[] = {{0, 0, true},        {1, 0x1, true},           {255, 0x1234, true},
                  {256, 0xABCDEF, true}, {300, 0x123456789ABCull, true}, {0xFFFF, 0x12345678ull, true},
                  {77, 0x12345678ABCDEFull, false}};
  // Each in the serializer's own blocks and read in place on either side of the bound of the
  // longest form; where the pass is not taken the single reads give the values.
  auto place = [](BlockMemorySerializer& s, const BlockMemorySerializer& whole, int64_t bits, int cut, Road road,
                  int32_t longest, BorrowedRecord* borrowed) {
    // The cut leaves out the record's last bit, so the data ends one bit early.
    if (road == Road::Own) {
      const Bytes data = leading_bytes(whole, bits - cut);
      ASSERT_EQ(s.stream().writeBits(data.data(), static_cast<int32_t>(bits - cut)), StatusOk);
    } else {
      *borrowed = borrowed_record(whole, bits, road, {{0, longest}});
      // The caller owns the BorrowedRecord and passes a pointer to it, because its bytes have to
      // stay in place until the reads are done.
      ASSERT_TRUE(s.stream().borrowForReading(borrowed->bytes.data(), borrowed->count, borrowed->readable));
    }
    // With the Own layout the caller's default record was not replaced, so the lead is 0 and the
    // read begins at the first bit.
    ASSERT_EQ(s.seekBits(borrowed->lead, 0), StatusOk);
  };
  for (const Opening& o : openings) {
    for (int cut = 0; cut <= 1; ++cut) {
     for (const Road road : kRoads) {
      if (road != Road::Own && cut) continue;  // a borrowed record ends on a byte
      SCOPED_TRACE(::testing::Message() << o.number << " " << std::hex << o.handle << " cut " << cut << ", "
                                        << road_name(road));
      BlockMemorySerializer whole;
      const Handle64 written(static_cast<uint32_t>(o.handle >> 32), static_cast<uint32_t>(o.handle));
      ASSERT_EQ(whole.writeUint16(o.number), StatusOk);
      ASSERT_EQ(whole.writeHandle(&written), StatusOk);
      const int64_t bits = whole.bitPosition();
      BlockMemorySerializer s;
      BorrowedRecord borrowed;
      // 74 bits is the longest opening the one-step read takes: a 16-bit number in its full form,
      // the count byte and six handle bytes. The loading bound is set by this size, however short
      // the record at hand is.
      place(s, whole, bits, cut, road, 18 + 8 + 48, &borrowed);
      // Marker values: a refused read must leave both as they are.
      uint16_t number = 7;
      Handle64 handle(9, 9);
      const bool taken = s.readRecordOpening(&number, &handle);
      // Three things have to come together: a form the pass takes, no bit cut, and enough room to
      // load the longest form. In the serializer's own blocks the room is not in question.
      EXPECT_EQ(taken, o.taken && cut == 0 && (road == Road::Own || borrowed.fits));
      if (taken) {
        EXPECT_EQ(number, o.number);
        EXPECT_EQ(handle, written);
        EXPECT_EQ(s.bitPosition(), borrowed.lead + bits);
      } else {
        EXPECT_EQ(number, 7);
        EXPECT_EQ(handle, Handle64(9, 9));
        EXPECT_EQ(s.bitPosition(), borrowed.lead);
        EXPECT_EQ(s.status(), StatusOk);
        // The cut lies in the last bit of the handle, so the number still reads and the handle is
        // where the failure shows.
        ASSERT_EQ(s.readUint16(&number), StatusOk);
        const Status read = s.readHandle(&handle);
        if (cut) {
          EXPECT_EQ(read, StatusOutOfRange151);
        } else {
          EXPECT_EQ(read, StatusOk);
          EXPECT_EQ(number, o.number);
          EXPECT_EQ(handle, written);
          EXPECT_EQ(s.bitPosition(), borrowed.lead + bits);
        }
      }
     }
    }
  }

  // A middle is taken when the extended length is 0 and there are no graphics. Each refused row
  // changes one of the two.
  struct Middle {
    const char* name;
    bool entity;
    int16_t extended_length;
    int graphics;
    bool taken;
  } middles[] = {
      {"object", false, 0, 0, true},
      {"entity", true, 0, 0, true},
      {"extended data", false, 12, 0, false},
      {"entity with extended data", true, 3, 0, false},
      {"entity with graphics", true, 0, 1, false},
  };
  for (const Middle& m : middles) {
    for (int cut = 0; cut <= 1; ++cut) {
     for (const Road road : kRoads) {
      if (road != Road::Own && cut) continue;  // a borrowed record ends on a byte
      SCOPED_TRACE(::testing::Message() << m.name << " cut " << cut << ", " << road_name(road));
      BlockMemorySerializer whole;
      // The order in the record is the length of the extended data, an entity's graphics flag, and
      // the data end as a plain 32-bit value. No extended data is written behind a length that is
      // not 0, since the pass has to stop at the length.
      ASSERT_EQ(whole.writeInt16(m.extended_length), StatusOk);
      if (m.entity) {
        ASSERT_EQ(whole.writeBool(m.graphics), StatusOk);
      }
      ASSERT_EQ(whole.writeRaw32(0x12345678u), StatusOk);
      const int64_t bits = whole.bitPosition();
      BlockMemorySerializer s;
      BorrowedRecord borrowed;
      // The longest middle the pass takes is the two-bit length of 0, the flag and the 32 bits of
      // the data end.
      place(s, whole, bits, cut, road, 2 + 1 + 32, &borrowed);
      uint32_t data_end = 5;
      const bool taken = s.readPlainRecordMiddle(m.entity, &data_end);
      EXPECT_EQ(taken, m.taken && cut == 0 && (road == Road::Own || borrowed.fits));
      // A refusal must leave the 5 that was there before.
      EXPECT_EQ(data_end, taken ? 0x12345678u : 5u);
      EXPECT_EQ(s.bitPosition(), borrowed.lead + (taken ? bits : 0));
      EXPECT_EQ(s.status(), StatusOk);
     }
    }
  }
  // The graphics flag is read only for an entity: read as an object's, the same bits give the
  // data end from one bit earlier.
  BlockMemorySerializer s;
  ASSERT_EQ(s.writeInt16(0), StatusOk);
  ASSERT_EQ(s.writeBool(0), StatusOk);
  ASSERT_EQ(s.writeRaw32(0x80000001u), StatusOk);
  ASSERT_EQ(s.seekBits(0, 0), StatusOk);
  uint32_t data_end = 0;
  ASSERT_TRUE(s.readPlainRecordMiddle(false, &data_end));
  // Behind the length lie a 0 bit and the bytes 01 00 00 80. Taking 32 bits from the 0 on gives
  // the bytes 00 80 00 40, which read low byte first as 0x40008000.
  EXPECT_EQ(data_end, 0x40008000u);
}

// A body is ready to be set for a record read in place only from the state a reset leaves; a
// reset (and clearing a held status) brings every other state back to it.
TEST_F(BlockMemorySerializerTest, ARecordInPlaceNeedsTheStateAResetLeaves) {
  // Several cases borrow these bytes in place, so the vector has to outlive the serializers in the
  // loop.
  const Bytes record(40, 0x5C);
  IdList pairs;
  struct Case {
    const char* name;
    std::function<void(BlockMemorySerializer&)> leave;
    bool ready;
  } cases[] = {
      {"as made", [](BlockMemorySerializer&) {}, true},
      {"collecting, nothing collected", [](BlockMemorySerializer& s) { s.setCollecting(1); }, true},
      {"references deferred", [](BlockMemorySerializer& s) { s.beginDeferredReferences(); }, true},
      {"bytes read in place and given back",
       [&](BlockMemorySerializer& s) {
         ASSERT_TRUE(s.stream().borrowForReading(record.data(), 40, 40));
         s.stream().endBorrowing();
       },
       true},
      {"a status held", [](BlockMemorySerializer& s) { s.setStatus(StatusOutOfRange151); }, false},
      {"bytes loaded", [&](BlockMemorySerializer& s) { ASSERT_EQ(s.load(record.data(), 40), StatusOk); }, false},
      {"bytes read in place",
       [&](BlockMemorySerializer& s) { ASSERT_TRUE(s.stream().borrowForReading(record.data(), 40, 40)); }, false},
      {"on the read road",
       [&](BlockMemorySerializer& s) {
         ASSERT_TRUE(s.stream().borrowForReading(record.data(), 40, 40));
         // One field read from the borrowed bytes is enough to be on the read road, as the check
         // behind it confirms.
         int8_t value = 0;
         ASSERT_EQ(s.readInt8(&value), StatusOk);
         ASSERT_TRUE(s.onReadRoad());
       },
       false},
      {"the read road off", [](BlockMemorySerializer& s) { s.setReadRoad(false); }, false},
      {"a reference collected",
       [&](BlockMemorySerializer& s) {
         s.setDatabase(&table_);
         s.setCollecting(1);
         const ObjectId id(entry(0x40));
         ASSERT_EQ(s.writeWeakRef(&id), StatusOk);
         ASSERT_EQ(s.seek(0, 0), StatusOk);
         // The written bytes are taken away again, so what remains of the write is the collected
         // reference.
         s.stream().clear();
       },
       false},
      {"an extra list",
       [&](BlockMemorySerializer& s) {
         // Merging moves the pairs out of the list, so the shared list is empty again afterwards.
         ASSERT_EQ(pairs.add(ObjectId(entry(0x41)), 0x50), StatusOk);
         ASSERT_EQ(s.mergeIdList(&pairs), StatusOk);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockMemorySerializer s;
    c.leave(s);
    // An ASSERT inside a lambda ends just the lambda, so a state that could not be set up is
    // noticed here.
    if (HasFatalFailure()) return;
    EXPECT_EQ(s.readyForRecordInPlace(40), c.ready);
    s.reset();
    s.clearStatus();
    // The one case that switched the road off has it switched on again by hand.
    if (c.name == std::string("the read road off")) s.setReadRoad(true);
    EXPECT_TRUE(s.readyForRecordInPlace(40));
    // One whole block is the largest record accepted. That size, one byte more and a size of 0 are
    // tried here.
    EXPECT_TRUE(s.readyForRecordInPlace(kBlockMemoryBlockSize));
    EXPECT_FALSE(s.readyForRecordInPlace(0));
    EXPECT_FALSE(s.readyForRecordInPlace(kBlockMemoryBlockSize + 1));
  }
}

// A record's body set up in place by a few stores reads exactly as the general set-up (reset,
// status cleared, database, bytes borrowed, the opening and middle read, the reference region
// and deferral) leaves it: every value, status, position and reference cursor alike, for the
// whole record and for records cut in their references, in their fields and just behind the
// middle; and ending the read leaves both ready for the next record.
TEST_F(BlockMemorySerializerTest, ARecordBegunInPlaceReadsAsTheGeneralSetUp) {
  // The owner is one below the object and takes a single reference byte, the layer takes two and
  // the style four, so the reference region is 7 bytes long.
  const ObjectId object(entry(0x1800));
  const ObjectId owner(entry(0x17FF));
  const ObjectId layer(entry(0x2A));
  const ObjectId style(entry(0x123456));
  for (const bool entity : {false, true}) {
    // Writes a complete record first; its bytes are then read in two ways from the same memory.
    BlockMemorySerializer w(&table_, nullptr);
    const Handle64 handle = h(0x1800);
    ASSERT_EQ(w.writeUint16(300), StatusOk);
    ASSERT_EQ(w.writeHandle(&handle), StatusOk);
    ASSERT_EQ(w.writeInt16(0), StatusOk);
    if (entity) {
      ASSERT_EQ(w.writeBool(0), StatusOk);
    }
    // Where the fields end is not known yet, so 32 bits are reserved here and filled in once the
    // fields are written.
    const int64_t placeholder = w.bitPosition();
    ASSERT_EQ(w.writeRaw32(0), StatusOk);
    const int64_t fields_at = w.bitPosition();
    // References written after this call are kept aside instead of going between the fields, so
    // the calls below can mix both in the order a reader asks for them.
    w.beginDeferredReferences();
    ASSERT_EQ(w.writeBasedWeakRef(&owner, &object), StatusOk);
    ASSERT_EQ(w.writeInt32(-123456), StatusOk);
    ASSERT_EQ(w.writeStrongRef(&layer), StatusOk);
    ASSERT_EQ(w.writeBool(1), StatusOk);
    ASSERT_EQ(w.writeOwningStrongRef(&style), StatusOk);
    ASSERT_EQ(w.writeReal(-2.75), StatusOk);
    const int64_t fields_end = w.bitPosition();
    // Goes back to fill in the reserved value and then returns to the end of the fields, because
    // the references are written at the current position.
    ASSERT_EQ(w.seekBits(placeholder, 0), StatusOk);
    ASSERT_EQ(w.writeRaw32(static_cast<uint32_t>(fields_end)), StatusOk);
    ASSERT_EQ(w.seekBits(fields_end, 0), StatusOk);
    ASSERT_EQ(w.writeDeferredReferences(object), StatusOk);
    const Bytes whole = leading_bytes(w, w.endInBits());
    const auto full = static_cast<int32_t>(whole.size());
    // For the object the fields run from bit 76 to 177 and the references on to 233, which is 30
    // bytes. The counts are then 30, 29, 26, 20 and 11: the whole record, the last reference
    // without its last bit, the same reference cut in its first byte, the real cut at bit 160, and
    // the first number behind the middle cut at bit 88.
    for (const int32_t count : {full, full - 1, full - 4, static_cast<int32_t>(fields_end / 8) - 2,
                                static_cast<int32_t>((fields_at + 7) / 8) + 1}) {
      SCOPED_TRACE(::testing::Message() << (entity ? "entity" : "object") << ", " << count << " of " << full << " bytes");
      Bytes data = whole;
      // For a cut record the bytes from count on still hold the rest of the record, since count +
      // 24 is larger than its full size. A read that ignored count would therefore find plausible
      // values; the later check that a cut record fails rules that out.
      data.resize(static_cast<size_t>(count) + 24, 0xA5);
      const auto readable = static_cast<int32_t>(data.size());
      BlockMemorySerializer general;
      // The general way, step by step: an emptied serializer, no held status, the database, the
      // borrowed bytes, and then the opening and middle by single reads.
      general.reset();
      general.clearStatus();
      general.setDatabase(&table_);
      ASSERT_TRUE(general.stream().borrowForReading(data.data(), count, readable));
      uint16_t number = 0;
      Handle64 read_handle;
      // The length and the flag begin at 1 while the record holds 0 for both, so the middle is
      // really read.
      int16_t extended = 1;
      int graphics = 1;
      uint32_t data_end = 0;
      ASSERT_EQ(general.readUint16(&number), StatusOk);
      ASSERT_EQ(general.readHandle(&read_handle), StatusOk);
      ASSERT_EQ(general.readInt16(&extended), StatusOk);
      if (entity) {
        ASSERT_EQ(general.readBool(&graphics), StatusOk);
      }
      ASSERT_EQ(general.readRaw32(&data_end), StatusOk);
      // For the records cut to 20 and 11 bytes the region starts behind the data. The result of
      // the call is not checked here; the comparison of both states covers it.
      general.setReferenceRegion(data_end);
      general.beginDeferredReferences();

      BlockMemorySerializer fast;
      // Asked first, as a record can be begun in place just from this state.
      ASSERT_TRUE(fast.readyForRecordInPlace(count));
      uint16_t fast_number = 0;
      Handle64 fast_handle;
      uint32_t fast_end = 0;
      int opening = 0;
      int middle = 0;
      // These two decoders work on bare bytes without a serializer and report how many bits they
      // took. The middle therefore starts where the opening ended and has that much less left.
      // Even the shortest record here, 88 bits, holds both parts whole.
      ASSERT_TRUE(BlockMemorySerializer::decodeRecordOpeningAt(data.data(), 0, int64_t{count} * 8, &fast_number,
                                                               &fast_handle, &opening));
      ASSERT_TRUE(BlockMemorySerializer::decodePlainRecordMiddleAt(data.data(), static_cast<uint32_t>(opening),
                                                                   int64_t{count} * 8 - opening, entity, &fast_end,
                                                                   &middle));
      EXPECT_EQ(fast_number, number);
      EXPECT_EQ(fast_handle, read_handle);
      EXPECT_EQ(fast_end, data_end);
      EXPECT_EQ(opening + middle, general.bitPosition());
      // Sets in one call what the general way reached in steps: the borrowed bytes, the database,
      // the position behind the middle and the start of the references.
      fast.beginRecordInPlace(data.data(), count, readable, &table_, opening + middle, fast_end);

      // Compares what can be asked of the two serializers, once after the set-up and once after
      // the reads.
      auto same_state = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(fast.status(), general.status());
        EXPECT_EQ(fast.bitPosition(), general.bitPosition());
        EXPECT_EQ(fast.referenceCursor(), general.referenceCursor());
        EXPECT_EQ(fast.referenceRegionStart(), general.referenceRegionStart());
        EXPECT_EQ(fast.deferred(), general.deferred());
        EXPECT_EQ(fast.database(), general.database());
        EXPECT_EQ(fast.endInBits(), general.endInBits());
        EXPECT_EQ(fast.auxiliaryValue(), general.auxiliaryValue());
      };
      same_state("set up");
      EXPECT_TRUE(fast.onReadRoad());
      // In each of these arrays the first index is 0 for the general way and 1 for the record
      // begun in place.
      ObjectId ids[2][4];
      int32_t int32s[2] = {0, 0};
      int flags[2] = {0, 0};
      double reals[2] = {0, 0};
      Status statuses[2][7];
      BlockMemorySerializer* both[2] = {&general, &fast};
      // A failure does not end the seven reads, so the statuses returned while an earlier one is
      // held are compared as well.
      for (int i = 0; i < 2; ++i) {
        BlockMemorySerializer& s = *both[i];
        statuses[i][0] = s.readBasedWeakRef(&ids[i][0], &object);
        statuses[i][1] = s.readInt32(&int32s[i]);
        statuses[i][2] = s.readStrongRef(&ids[i][1]);
        statuses[i][3] = s.readBool(&flags[i]);
        statuses[i][4] = s.readOwningStrongRef(&ids[i][2]);
        statuses[i][5] = s.readReal(&reals[i]);
        // One reference more than was written, so the whole record ends in a refusal too.
        statuses[i][6] = s.readWeakRef(&ids[i][3]);
      }
      for (int k = 0; k < 7; ++k) EXPECT_EQ(statuses[1][k], statuses[0][k]) << "read " << k;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(ids[1][k], ids[0][k]) << "reference " << k;
      EXPECT_EQ(int32s[1], int32s[0]);
      EXPECT_EQ(flags[1], flags[0]);
      // Compared as bits, since == would take +0.0 and -0.0 for the same value and would not hold
      // for a NaN.
      EXPECT_EQ(std::bit_cast<uint64_t>(reals[1]), std::bit_cast<uint64_t>(reals[0]));
      same_state("read");
      if (count == full) {
        EXPECT_EQ(ids[0][0], owner);
        EXPECT_EQ(ids[0][2], style);
        EXPECT_EQ(int32s[0], -123456);
        EXPECT_EQ(statuses[0][5], StatusOk);
        EXPECT_EQ(statuses[0][6], StatusOutOfRange151) << "past the last reference";
      } else {
        EXPECT_NE(general.status(), StatusOk) << "a cut record fails somewhere";
      }
      const Status held = general.status();
      // Each read is ended in its own way: the general one gives the bytes back to the caller, the
      // other ends the record. Neither may lose the held status.
      general.stream().endBorrowing();
      fast.endRecordInPlace();
      EXPECT_FALSE(fast.onReadRoad());
      EXPECT_EQ(fast.status(), held);
      EXPECT_EQ(fast.stream().borrowed(), false);
      // A status is held by now for each count, either the 151 past the last reference or the one
      // from the cut, so both have to answer that they are not ready.
      EXPECT_EQ(fast.readyForRecordInPlace(count), held == StatusOk);
      EXPECT_EQ(general.readyForRecordInPlace(count), held == StatusOk);
    }
  }
}

// A body armed for a run of records in place stays armed through the end of a read only where
// that read left it ready for the next record; anything a read may leave otherwise (a status, the
// road switched off, the references collected elsewhere or kept, an extra list, the stream cleared
// and written) clears the mark, as do a failed read's end, a reset and the read road's switch.
TEST_F(BlockMemorySerializerTest, ArmedForRecordsInPlaceOnlyWhileReadyForTheNext) {
  // The first bit of the record is set, which the cases that read a flag check for.
  Bytes record(40, 0);
  record[0] = 0x81;  // a compact 16 of one byte and more
  // With 24 of the 40 bytes as data, 16 more may be loaded behind them, which is enough room for
  // the read road.
  const int32_t count = 24;
  IdList pairs;
  struct Case {
    // What a record's reading might do between the begin and the end calls.
    const char* name;
    std::function<void(BlockMemorySerializer&)> during;
    bool kept;
  } cases[] = {
      {"nothing", [](BlockMemorySerializer&) {}, true},
      {"a read of the fields",
       [](BlockMemorySerializer& s) {
         int flag = 0;
         ASSERT_EQ(s.readBool(&flag), StatusOk);
         ASSERT_EQ(flag, 1);
       },
       true},
      {"a read off the road",
       [](BlockMemorySerializer& s) {
         // Asking the stream itself for its position takes the serializer off the read road. The
         // flag is then read without it, and the mark still has to survive.
         ASSERT_EQ(s.stream().bitPosition(), 0) << "the road left";
         int flag = 0;
         ASSERT_EQ(s.readBool(&flag), StatusOk);
         ASSERT_EQ(flag, 1);
       },
       true},
      {"the read road off and on again",
       [](BlockMemorySerializer& s) {
         s.setReadRoad(false);
         s.setReadRoad(true);
       },
       false},
      {"a status held", [](BlockMemorySerializer& s) { s.setStatus(StatusBadRecordLength); }, false},
      {"a read past the data",
       [](BlockMemorySerializer& s) {
         // Asks for more than the 24 bytes of data, so the read fails and its status stays held.
         uint8_t bytes[64];
         EXPECT_EQ(s.readRaw(bytes, 64), StatusOutOfRange151);
       },
       false},
      {"the read road off", [](BlockMemorySerializer& s) { s.setReadRoad(false); }, false},
      {"references no longer collected", [](BlockMemorySerializer& s) { s.setCollecting(0); }, false},
      {"a reference kept for writing",
       [&](BlockMemorySerializer& s) {
         const ObjectId id(entry(0x40));
         ASSERT_EQ(s.writeWeakRef(&id), StatusOk);
       },
       false},
      {"an extra list",
       [&](BlockMemorySerializer& s) {
         ASSERT_EQ(pairs.add(ObjectId(entry(0x41)), 0x50), StatusOk);
         ASSERT_EQ(s.mergeIdList(&pairs), StatusOk);
       },
       false},
      {"the stream cleared and written",
       [](BlockMemorySerializer& s) {
         // The stream then holds bytes of its own, a state from which no record in place can
         // begin.
         s.stream().clear();
         ASSERT_EQ(s.writeInt8(5), StatusOk);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This value is passed to the call that ends the record. With false the mark is cleared
    // whatever the case did.
    for (const bool sound : {true, false}) {
      BlockMemorySerializer s;
      EXPECT_FALSE(s.armedForRecordsInPlace()) << "as made";
      ASSERT_TRUE(s.armRecordsInPlace());
      // Begins at bit 0 with the reference region at the end of the data, so the record has fields
      // and no references.
      s.beginRecordInPlace(record.data(), count, static_cast<int32_t>(record.size()), &table_, 0, 8 * count);
      c.during(s);
      if (HasFatalFailure()) return;
      s.endRecordInPlace(sound);
      EXPECT_FALSE(s.stream().borrowed());
      EXPECT_EQ(s.armedForRecordsInPlace(), sound && c.kept);
      // The mark never claims more than the full test gives.
      if (s.armedForRecordsInPlace()) {
        EXPECT_TRUE(s.readyForRecordInPlace(1));
        EXPECT_TRUE(s.readyForRecordInPlace(kBlockMemoryBlockSize));
      }
      // Whatever was left, a reset and a cleared status arm the body again.
      s.reset();
      // The reset clears the mark even where the record's end had kept it, so a body has to be
      // armed again after one.
      EXPECT_FALSE(s.armedForRecordsInPlace());
      s.clearStatus();
      if (!s.readRoad()) s.setReadRoad(true);
      EXPECT_TRUE(s.armRecordsInPlace());
      // The switch already stands at true. Setting it to the same value still clears the mark.
      s.setReadRoad(true);
      EXPECT_FALSE(s.armedForRecordsInPlace()) << "the read road switched";
    }
  }
  // A body that holds a status or a stream of other blocks is not armed.
  BlockMemorySerializer held;
  held.setStatus(StatusOutOfRange151);
  EXPECT_FALSE(held.armRecordsInPlace());
  EXPECT_FALSE(held.armedForRecordsInPlace());
  BlockMemorySerializer loaded;
  // Loaded bytes are the serializer's own, not borrowed, and arming is refused while they are
  // there.
  ASSERT_EQ(loaded.load(record.data(), count), StatusOk);
  EXPECT_FALSE(loaded.armRecordsInPlace());
}

// A record in place with fewer than 9 loadable bytes leaves the body off the read road, at the
// position and with the references the general set-up gives.
TEST_F(BlockMemorySerializerTest, ARecordBegunInPlaceWithoutRoomForTheRoadReadsAsTheGeneralSetUp) {
  // The record is small on purpose of the layout: 10 + 16 + 2 + 32 = 60 bits lie in front of its
  // one field, a flag, which ends at bit 61. That makes 8 bytes, one fewer than the road needs.
  BlockMemorySerializer w(&table_, nullptr);
  const Handle64 handle = h(0x21);
  ASSERT_EQ(w.writeUint16(5), StatusOk);
  ASSERT_EQ(w.writeHandle(&handle), StatusOk);
  ASSERT_EQ(w.writeInt16(0), StatusOk);
  const int64_t placeholder = w.bitPosition();
  ASSERT_EQ(w.writeRaw32(0), StatusOk);
  const int64_t fields_at = w.bitPosition();
  ASSERT_EQ(w.writeBool(1), StatusOk);
  const int64_t fields_end = w.bitPosition();
  ASSERT_EQ(w.seekBits(placeholder, 0), StatusOk);
  ASSERT_EQ(w.writeRaw32(static_cast<uint32_t>(fields_end)), StatusOk);
  Bytes data = leading_bytes(w, fields_end);
  const auto count = static_cast<int32_t>(data.size());
  ASSERT_LT(count, 9);
  BlockMemorySerializer general;
  general.setDatabase(&table_);
  // The count is given as the readable size as well, so nothing can be loaded behind the data.
  ASSERT_TRUE(general.stream().borrowForReading(data.data(), count, count));
  ASSERT_EQ(general.seekBits(fields_at, 0), StatusOk);
  // The region starts at bit 61, right behind the flag, and holds no reference.
  general.setReferenceRegion(fields_end);
  general.beginDeferredReferences();
  BlockMemorySerializer fast;
  ASSERT_TRUE(fast.readyForRecordInPlace(count));
  fast.beginRecordInPlace(data.data(), count, count, &table_, fields_at, fields_end);
  EXPECT_FALSE(fast.onReadRoad());
  for (BlockMemorySerializer* s : {&general, &fast}) {
    SCOPED_TRACE(s == &fast ? "in place" : "general");
    EXPECT_EQ(s->bitPosition(), fields_at);
    EXPECT_EQ(s->referenceCursor(), fields_end);
    int flag = 0;
    EXPECT_EQ(s->readBool(&flag), StatusOk);
    EXPECT_EQ(flag, 1);
    int8_t more = 0;
    // Only 3 padding bits are left behind the flag, too few for an 8-bit value.
    EXPECT_EQ(s->readInt8(&more), StatusOutOfRange151) << "past the data";
    s->stream().endBorrowing();
    EXPECT_FALSE(s->readyForRecordInPlace(count)) << "the status is held";
  }
}

// The common fields of an entity read in one pass as the single reads read them, in their
// order: values, position and reference cursor the same; any form the pass does not take (a
// reference of another kind or of seven bytes, the data cut short by one bit at either end)
// leaves everything unmoved and the single reads give their values or their status.
TEST_F(BlockMemorySerializerTest, EntityCommonFieldsReadInOnePassAsTheSingleReads) {
  using S = BlockMemorySerializer;
  // Known handles of one, two and six bytes. Others in the cases, such as 0x9999 and 0x77, have no
  // entry; references to them read as null and leave no status held.
  entry(0x10);
  entry(0x2A);
  entry(0x1234);
  entry(0x123456789ABCull);
  struct Case {
    const char* name;
    Bytes layer;   // the references as written, each its kind byte and handle bytes
    Bytes linetype;  // empty: the standard-linetype flag is set
    Bytes links;     // empty: the adjacent flag is set
    uint16_t colour;
    double scale;
    uint16_t visibility;
    // Each refused row has one reference the pass does not take: seven handle bytes, a strong
    // kind, a form relative to a base, or a count of nine.
    bool taken;
  } cases[] = {
      {"plain line", {0x41, 0x10}, {}, {}, 256, 1.0, 0, true},
      {"own linetype and links", {0x41, 0x10}, {0x41, 0x2A}, {0x42, 0x12, 0x34, 0x40}, 5, 2.5, 1, true},
      {"wide colour, zero scale", {0x42, 0x12, 0x34}, {}, {0x40, 0x41, 0x2A}, 300, 0.0, 3, true},
      {"byte colour, no layer", {0x40}, {0x40}, {}, 0, -7.25, 2, true},
      {"six handle bytes", {0x46, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}, 7, 1.0, 0, true},
      {"unknown handles", {0x42, 0x99, 0x99}, {0x41, 0x77}, {0x41, 0x55, 0x41, 0x66}, 1, 1.0, 0, true},
      {"handle bytes of zero", {0x41, 0x00}, {}, {}, 2, 1.0, 0, true},
      {"seven handle bytes", {0x47, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A}, {}, {}, 7, 1.0, 0, false},
      {"strong layer", {0x51, 0x10}, {}, {}, 256, 1.0, 0, false},
      {"based link", {0x41, 0x10}, {}, {0x60, 0x40}, 256, 1.0, 0, false},
      {"count nine", {0x41, 0x10}, {0x49, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 256, 1.0, 0, false},
  };
  // Flags and numbers begin at 9, which none of the cases writes for any of them.
  struct Read {
    Status status = StatusOk;
    ObjectId ids[4];
    int flags[2] = {9, 9};
    uint16_t colour = 9;
    double scale = 9.0;
    uint16_t visibility = 9;
    int64_t position = 0;
    int64_t cursor = 0;
  };
  // The single reads in the entity's order.
  auto single_reads = [](S& s) {
    // References come from the region and the other fields from the position, so the two kinds of
    // call can alternate freely. The returned statuses are dropped because the first failure stays
    // held and is picked up at the end.
    Read r;
    s.readWeakRef(&r.ids[0]);
    s.readBool(&r.flags[0]);
    // A set flag means that the record has no such reference. Reading one anyway would take the
    // bytes of the next.
    if (!r.flags[0]) s.readWeakRef(&r.ids[1]);
    s.readBool(&r.flags[1]);
    if (!r.flags[1]) {
      s.readWeakRef(&r.ids[2]);
      s.readWeakRef(&r.ids[3]);
    }
    s.readUint16(&r.colour);
    s.readReal(&r.scale);
    s.readUint16(&r.visibility);
    r.status = s.status();
    r.position = s.bitPosition();
    r.cursor = s.referenceCursor();
    return r;
  };
  for (const Case& c : cases) {
    for (int region_first = 0; region_first <= 1; ++region_first) {
      for (int cut = 0; cut <= 1; ++cut) {
       for (const Road road : kRoads) {
        if (road != Road::Own && cut) continue;  // a borrowed record ends on a byte
        SCOPED_TRACE(::testing::Message() << c.name << (region_first ? ", region first" : ", fields first")
                                          << (cut ? ", cut short" : "") << ", " << road_name(road));
        S fields;
        // The flags tell a reader which references are left out, so they are derived from the
        // empty entries of the case.
        ASSERT_EQ(fields.writeBool(c.linetype.empty()), StatusOk);
        ASSERT_EQ(fields.writeBool(c.links.empty()), StatusOk);
        ASSERT_EQ(fields.writeUint16(c.colour), StatusOk);
        ASSERT_EQ(fields.writeReal(c.scale), StatusOk);
        ASSERT_EQ(fields.writeUint16(c.visibility), StatusOk);
        // For the plain line this is 1 + 1 + 2 + 2 + 2 = 8 bits: both flags, then colour 256,
        // scale 1.0 and visibility 0, each in a two-bit form.
        const int64_t field_bits = fields.bitPosition();
        // The region holds the references in reading order: layer, linetype, and then the two
        // links.
        Bytes references = c.layer;
        references.insert(references.end(), c.linetype.begin(), c.linetype.end());
        references.insert(references.end(), c.links.begin(), c.links.end());
        const auto reference_bits = static_cast<int64_t>(references.size() * 8);

        // The record: fields and references in one of the two orders, the last bit maybe cut.
        auto write_record = [&](S& s) {
          const Bytes field_bytes = leading_bytes(fields, field_bits);
          // The part written last loses the bit. Trying both orders therefore cuts the fields in
          // one run and the references in the other.
          if (region_first) {
            ASSERT_EQ(s.writeRaw(references.data(), static_cast<int32_t>(references.size())), StatusOk);
            ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits - cut)), StatusOk);
          } else {
            ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits)), StatusOk);
            ASSERT_EQ(s.stream().writeBits(references.data(), static_cast<int32_t>(reference_bits - cut)), StatusOk);
          }
        };
        BorrowedRecord borrowed;
        if (road != Road::Own) {
          // The record is written to a separate serializer first, from which borrowed_record
          // copies the bits.
          S source;
          write_record(source);
          // The longest fields are two flags, 18, 66 and 18 bits, 104 in all. The longest
          // references are four of 8 + 48 bits, 224 in all.
          borrowed = borrowed_record(source, source.endInBits(), road,
                                     {{region_first ? reference_bits : 0, 104}, {region_first ? 0 : field_bits, 224}});
        }
        // Counted from the start of the stream, so the lead is added; in own blocks it is 0.
        const int64_t fields_at = borrowed.lead + (region_first ? reference_bits : 0);
        const int64_t region_at = borrowed.lead + (region_first ? 0 : field_bits);
        auto record = [&](S& s) {
          if (road == Road::Own) {
            write_record(s);
          } else {
            ASSERT_TRUE(s.stream().borrowForReading(borrowed.bytes.data(), borrowed.count, borrowed.readable));
          }
          // The bytes have to be in place before the position and the region can point into them.
          // The deferral comes last and sends the reference readers to the region.
          ASSERT_EQ(s.seekBits(fields_at, 0), StatusOk);
          ASSERT_EQ(s.setReferenceRegion(region_at), StatusOk);
          s.beginDeferredReferences();
        };
        S general(&table_, nullptr);
        record(general);
        // The expected results come from a serializer of their own, so the pass below starts from
        // the same untouched state.
        const Read expected = single_reads(general);
        takeReports();  // the damaged kinds are reported by the single reads

        S once(&table_, nullptr);
        record(once);
        const int64_t position = once.bitPosition();
        const int64_t cursor = once.referenceCursor();
        EntityCommonFields common;
        const bool taken = once.readEntityCommon(&common);
        // The test also asks that the pass is taken wherever it can be. Checking the values alone
        // would be satisfied by a pass that refused every record.
        EXPECT_EQ(taken, c.taken && cut == 0 && (road == Road::Own || borrowed.fits));
        if (taken) {
          EXPECT_EQ(expected.status, StatusOk);
          EXPECT_EQ(common.layer, expected.ids[0]);
          EXPECT_EQ(common.linetype, expected.ids[1]);
          EXPECT_EQ(common.previous, expected.ids[2]);
          EXPECT_EQ(common.next, expected.ids[3]);
          EXPECT_EQ(common.standardLinetype, expected.flags[0] != 0);
          EXPECT_EQ(common.adjacent, expected.flags[1] != 0);
          EXPECT_EQ(common.colour, expected.colour);
          EXPECT_EQ(std::bit_cast<uint64_t>(common.scale), std::bit_cast<uint64_t>(expected.scale));
          EXPECT_EQ(common.visibility, expected.visibility);
          EXPECT_EQ(once.bitPosition(), expected.position);
          EXPECT_EQ(once.referenceCursor(), expected.cursor);
        } else {
          EXPECT_EQ(once.bitPosition(), position);
          EXPECT_EQ(once.referenceCursor(), cursor);
          EXPECT_EQ(once.status(), StatusOk);
          // What the single reads then make of the bytes is what they make of them alone.
          const Read after = single_reads(once);
          takeReports();
          EXPECT_EQ(after.status, expected.status);
          for (int i = 0; i < 4; ++i) EXPECT_EQ(after.ids[i], expected.ids[i]) << i;
          EXPECT_EQ(after.colour, expected.colour);
          EXPECT_EQ(after.visibility, expected.visibility);
          EXPECT_EQ(after.position, expected.position);
          EXPECT_EQ(after.cursor, expected.cursor);
        }
        if (cut) {
          EXPECT_NE(expected.status, StatusOk) << "a record cut short is damaged";
        }
       }
      }
    }
  }
  // Without deferred references or a database the pass is not taken.
  S plain;
  ASSERT_EQ(plain.writeBool(1), StatusOk);
  ASSERT_EQ(plain.writeBool(1), StatusOk);
  ASSERT_EQ(plain.writeUint16(0), StatusOk);
  ASSERT_EQ(plain.writeReal(1.0), StatusOk);
  ASSERT_EQ(plain.writeUint16(0), StatusOk);
  // One handle byte, for the known handle 0x10; it is the single reference that two set flags
  // leave in the record.
  const Bytes layer = {0x41, 0x10};
  ASSERT_EQ(plain.writeRaw(layer.data(), 2), StatusOk);
  ASSERT_EQ(plain.seekBits(0, 0), StatusOk);
  EntityCommonFields common;
  EXPECT_FALSE(plain.readEntityCommon(&common)) << "not deferred";
  // The layer's two bytes are the last of the stream, so the region starts 16 bits before its end,
  // at bit 8.
  ASSERT_EQ(plain.setReferenceRegion(plain.endInBits() - 16), StatusOk);
  plain.beginDeferredReferences();
  EXPECT_FALSE(plain.readEntityCommon(&common)) << "no database";
  plain.setDatabase(&table_);
  // With the deferral and the database both there, the same bytes are taken; the refusals before
  // moved nothing.
  EXPECT_TRUE(plain.readEntityCommon(&common));
  EXPECT_EQ(common.layer, ObjectId(entry(0x10)));
}

// A run of compact reals read in one pass as readReal reads them one by one, for every length a
// run can have, writing no value behind the run; a run cut short by one bit is left to the
// single reads, which report it, and nothing is written.
TEST_F(BlockMemorySerializerTest, RealRunsReadInOnePassAsTheSingleReads) {
  // Short and full forms are mixed, so where a value starts depends on the ones in front of it.
  // -0.0 is stored as +0.0, and 3.0e-310 lies below the normal range of a double.
  const double values[] = {0.0, 1.0, -0.0, 2.5, -1.0e300, 1.0, 0.0, 3.0e-310, 7.0, -2.0,
                           1.0, 1.0, 0.5, 0.0, 9.0, 1.0};
  for (int count = 1; count <= 16; ++count) {
    for (int cut = 0; cut <= 1; ++cut) {
     for (const Road road : kRoads) {
      if (road != Road::Own && cut) continue;  // a borrowed record ends on a byte
      SCOPED_TRACE(::testing::Message() << count << " reals" << (cut ? ", cut short" : "") << ", "
                                        << road_name(road));
      BlockMemorySerializer whole;
      for (int i = 0; i < count; ++i) ASSERT_EQ(whole.writeReal(values[i]), StatusOk);
      const int64_t bits = whole.bitPosition();
      const Bytes data = leading_bytes(whole, bits - cut);
      BorrowedRecord borrowed;
      // The bound is set for a run whose values all take their full 66 bits, 1056 bits for 16 of
      // them, even when the run holds shorter forms.
      if (road != Road::Own) borrowed = borrowed_record(whole, bits, road, {{0, count * 66}});
      auto made = [&](BlockMemorySerializer& s) {
        if (road == Road::Own) {
          ASSERT_EQ(s.stream().writeBits(data.data(), static_cast<int32_t>(bits - cut)), StatusOk);
        } else {
          ASSERT_TRUE(s.stream().borrowForReading(borrowed.bytes.data(), borrowed.count, borrowed.readable));
        }
        ASSERT_EQ(s.seekBits(borrowed.lead, 0), StatusOk);
      };
      BlockMemorySerializer single;
      made(single);
      double expected[16];
      // Statuses are not checked here, since the last read of a cut run fails. The held status
      // shows that further down.
      for (int i = 0; i < count; ++i) single.readReal(&expected[i]);
      BlockMemorySerializer once;
      made(once);
      // One slot more than the longest run, with 42 in each, so a value written behind the run or
      // during a refusal is seen.
      double run[17];
      std::fill(run, run + 17, 42.0);
      const bool taken = once.readRealRun(run, count);
      EXPECT_EQ(taken, cut == 0 && (road == Road::Own || borrowed.fits));
      if (taken) {
        EXPECT_EQ(single.status(), StatusOk);
        for (int i = 0; i < count; ++i)
          EXPECT_EQ(std::bit_cast<uint64_t>(run[i]), std::bit_cast<uint64_t>(expected[i])) << i;
        for (int i = count; i < 17; ++i) EXPECT_EQ(run[i], 42.0) << "written behind the run at " << i;
        EXPECT_EQ(once.bitPosition(), borrowed.lead + bits);
        EXPECT_EQ(single.bitPosition(), borrowed.lead + bits);
      } else {
        for (int i = 0; i < 17; ++i) EXPECT_EQ(run[i], 42.0) << i;
        EXPECT_EQ(once.bitPosition(), borrowed.lead);
        EXPECT_EQ(once.status(), StatusOk);
        if (cut) {
          // The bit that is missing belongs to the last value, so the reads in front of it succeed
          // and the last one leaves the status.
          EXPECT_EQ(single.status(), StatusOutOfRange151);
        } else {
          // Not taken only for want of loadable room: the single reads read the run whole.
          EXPECT_EQ(single.status(), StatusOk);
          double again[16];
          for (int i = 0; i < count; ++i) ASSERT_EQ(once.readReal(&again[i]), StatusOk);
          for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(again[i]), std::bit_cast<uint64_t>(expected[i])) << i;
          EXPECT_EQ(once.bitPosition(), borrowed.lead + bits);
        }
      }
     }
    }
  }
  // Counts outside 1..16 are not taken.
  BlockMemorySerializer s;
  ASSERT_EQ(s.writeReal(2.0), StatusOk);
  ASSERT_EQ(s.seekBits(0, 0), StatusOk);
  double out[17];
  EXPECT_FALSE(s.readRealRun(out, 0));
  EXPECT_FALSE(s.readRealRun(out, 17));
  // The two refusals left the position at the start, so the value can still be read.
  EXPECT_TRUE(s.readRealRun(out, 1));
  EXPECT_EQ(out[0], 2.0);
}

// Records of random bytes read in place, at random positions and with random room behind them:
// whatever a one-pass decoder takes is what the single reads give on the same bytes (values,
// position, reference cursor), and whatever it leaves moves nothing.
TEST_F(BlockMemorySerializerTest, OnePassDecodersOfRandomRecordsReadInPlaceAgreeWithTheSingleReads) {
  using S = BlockMemorySerializer;
  // The object that relative owners are counted from. 0x41 and 0x3F are its neighbours, and 0x10
  // and 0x2A are among the likely bytes below, so references can lead to an entry.
  const ObjectId self(entry(0x40));
  for (uint64_t handle : {0x10ull, 0x41ull, 0x3Full, 0x2Aull}) entry(handle);
  // The seed is fixed, so a round that fails comes up again with the same record.
  std::mt19937 random(20251228);
  int taken_count[5] = {0, 0, 0, 0, 0};
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    const int32_t count = 1 + static_cast<int32_t>(random() % 64);
    // Between 28 and 51 bytes may be loaded behind the data. A region that starts in the last data
    // byte and could hold four references of 7 bytes can pass the bound even so; lack of room then
    // refuses the record, whatever its form.
    const int32_t readable = count + 28 + static_cast<int32_t>(random() % 24);
    Bytes bytes(static_cast<size_t>(readable));
    // Often bytes of the reference kinds and of known handles, so that the decoders' forms turn
    // up; the rest random.
    static constexpr uint8_t kLikely[] = {0x40, 0x41, 0x42, 0x46, 0x10, 0x2A, 0x30, 0x31, 0x80, 0x60, 0xA1, 0x00};
    for (uint8_t& b : bytes)
      b = static_cast<uint8_t>(random() % 2 == 0 ? kLikely[random() % std::size(kLikely)] : random());
    // A start may be any bit of the data, for the fields and for the region alike, and the two may
    // overlap.
    const int64_t at = static_cast<int64_t>(random() % (count * 8));
    const int64_t region = static_cast<int64_t>(random() % (count * 8));
    // One of the five decoders is tried in each round, so 6000 rounds give each about 1200 tries.
    const int which = static_cast<int>(random() % 5);
    // Both serializers are prepared alike, so a difference can come from nothing but the way of
    // reading.
    auto prepared = [&](S& s) {
      ASSERT_TRUE(s.stream().borrowForReading(bytes.data(), count, readable));
      ASSERT_EQ(s.seekBits(at, 0), StatusOk);
      ASSERT_EQ(s.setReferenceRegion(region), StatusOk);
      s.beginDeferredReferences();
    };
    S once(&table_, nullptr);
    prepared(once);
    S single(&table_, nullptr);
    prepared(single);
    bool taken = false;
    switch (which) {
      case 0: {
        uint16_t number = 0;
        Handle64 handle;
        taken = once.readRecordOpening(&number, &handle);
        // The single reads run just for a record the pass took. For a refused one it is enough
        // that nothing moved, which is checked behind the switch.
        if (taken) {
          uint16_t n2 = 1;
          Handle64 h2;
          EXPECT_EQ(single.readUint16(&n2), StatusOk);
          EXPECT_EQ(single.readHandle(&h2), StatusOk);
          EXPECT_EQ(number, n2);
          EXPECT_EQ(handle, h2);
        }
        break;
      }
      case 1: {
        const bool entity = (random() & 1) != 0;
        uint32_t data_end = 0;
        // A middle that is taken has a length of 0 and no graphics. The pass reports just the data
        // end, so those two are checked on the single reads.
        taken = once.readPlainRecordMiddle(entity, &data_end);
        if (taken) {
          int16_t length = 1;
          int graphics = 1;
          uint32_t end = 0;
          EXPECT_EQ(single.readInt16(&length), StatusOk);
          EXPECT_EQ(length, 0);
          if (entity) {
            EXPECT_EQ(single.readBool(&graphics), StatusOk);
            EXPECT_EQ(graphics, 0);
          }
          EXPECT_EQ(single.readRaw32(&end), StatusOk);
          EXPECT_EQ(data_end, end);
        }
        break;
      }
      case 2: {
        EntityCommonFields common;
        taken = once.readEntityCommon(&common);
        if (taken) {
          ObjectId ids[4];
          int flags[2] = {0, 0};
          uint16_t colour = 0, visibility = 0;
          double scale = 0;
          // The statuses of these reads are not checked one by one; the held status behind them
          // covers them together.
          single.readWeakRef(&ids[0]);
          single.readBool(&flags[0]);
          if (!flags[0]) single.readWeakRef(&ids[1]);
          single.readBool(&flags[1]);
          if (!flags[1]) {
            single.readWeakRef(&ids[2]);
            single.readWeakRef(&ids[3]);
          }
          single.readUint16(&colour);
          single.readReal(&scale);
          single.readUint16(&visibility);
          EXPECT_EQ(single.status(), StatusOk);
          EXPECT_EQ(common.layer, ids[0]);
          EXPECT_EQ(common.linetype, ids[1]);
          EXPECT_EQ(common.previous, ids[2]);
          EXPECT_EQ(common.next, ids[3]);
          EXPECT_EQ(common.standardLinetype, flags[0] != 0);
          EXPECT_EQ(common.adjacent, flags[1] != 0);
          EXPECT_EQ(common.colour, colour);
          EXPECT_EQ(std::bit_cast<uint64_t>(common.scale), std::bit_cast<uint64_t>(scale));
          EXPECT_EQ(common.visibility, visibility);
        }
        break;
      }
      case 3: {
        // 1 to 16 values, the range that readRealRun accepts.
        const int n = 1 + static_cast<int>(random() % 16);
        double run[16];
        taken = once.readRealRun(run, n);
        if (taken) {
          for (int i = 0; i < n; ++i) {
            double value = 0;
            EXPECT_EQ(single.readReal(&value), StatusOk);
            EXPECT_EQ(std::bit_cast<uint64_t>(run[i]), std::bit_cast<uint64_t>(value)) << i;
          }
        }
        break;
      }
      default: {
        const bool entity = (random() & 1) != 0;
        ObjectHeaderFields header;
        taken = once.readObjectHeaderFields(entity, self, &header);
        if (taken) {
          int flags[2] = {0, 0};
          ObjectId owner, dictionary;
          uint32_t observers = 9;
          if (entity) {
            single.readBool(&flags[0]);
            single.readBool(&flags[1]);
          }
          // The owner is in the record only when neither space flag is set; an entity with a flag
          // has no reference for it.
          if (!flags[0] && !flags[1]) single.readBasedWeakRef(&owner, &self);
          single.readUint32(&observers);
          single.readOwningStrongRef(&dictionary);
          EXPECT_EQ(single.status(), StatusOk);
          // The pass takes headers without observers and so has no count to report; the single
          // read confirms the 0.
          EXPECT_EQ(observers, 0u);
          EXPECT_EQ(header.modelSpace, flags[0] != 0);
          EXPECT_EQ(header.sheetSpace, flags[1] != 0);
          EXPECT_EQ(header.owner, owner);
          EXPECT_EQ(header.dictionary, dictionary);
        }
        break;
      }
    }
    // Drops pending reports so that they do not carry over into the next round.
    takeReports();
    if (taken) {
      ++taken_count[which];
      EXPECT_EQ(once.bitPosition(), single.bitPosition());
      EXPECT_EQ(once.referenceCursor(), single.referenceCursor());
    } else {
      // A refused record leaves the position and the cursor where prepared had set them.
      EXPECT_EQ(once.bitPosition(), at);
      EXPECT_EQ(once.referenceCursor(), region);
    }
    EXPECT_EQ(once.status(), StatusOk);
  }
  // Every decoder took some of the records, so each was compared.
  for (int i = 0; i < 5; ++i) EXPECT_GT(taken_count[i], 0) << i;
}

// An object's header fields read in one pass as the single reads read them (space flags, the
// owner based on the object's own handle, the observer count, the dictionary); the forms the
// pass does not take, and the data cut short at either end, are left to the single reads.
TEST_F(BlockMemorySerializerTest, ObjectHeaderFieldsReadInOnePassAsTheSingleReads) {
  using S = BlockMemorySerializer;
  // The owner forms lead from 0x1800 to these handles: 0x60 to 0x1801, 0x80 to 0x17FF, 0xA1, 0x10
  // to 0x1810 and 0xC1, 0x10 to 0x17F0, while 0x41, 0x12 names 0x12 directly.
  const ObjectId self(entry(0x1800));
  entry(0x1801);
  entry(0x17FF);
  entry(0x1810);
  entry(0x17F0);
  entry(0x12);
  entry(0x2A);
  struct Case {
    const char* name;
    bool entity;
    int first, second;  // the space flags of an entity
    Bytes owner;        // written when no flag is set
    uint32_t observers;
    Bytes dictionary;
    // A handle without an entry is no reason to refuse: 0xA1, 0x77 leads to 0x1877 and 0x31, 0x55
    // to 0x55, which the table does not hold, and both records are taken.
    bool taken;
  } cases[] = {
      {"object after its owner", false, 0, 0, {0x80}, 0, {0x30}, true},
      {"object before its owner", false, 0, 0, {0x60}, 0, {0x31, 0x2A}, true},
      {"owner further up", false, 0, 0, {0xA1, 0x10}, 0, {0x30}, true},
      {"owner further down", false, 0, 0, {0xC1, 0x10}, 0, {0x30}, true},
      {"owner absolute", false, 0, 0, {0x41, 0x12}, 0, {0x30}, true},
      {"no owner", false, 0, 0, {0x40}, 0, {0x30}, true},
      {"owner unknown", false, 0, 0, {0xA1, 0x77}, 0, {0x31, 0x55}, true},
      {"owner at distance 0", false, 0, 0, {0xA0}, 0, {0x30}, true},
      {"entity in model space", true, 1, 0, {}, 0, {0x30}, true},
      {"entity in sheet space", true, 0, 1, {}, 0, {0x30}, true},
      {"entity with an owner", true, 0, 0, {0x80}, 0, {0x31, 0x2A}, true},
      {"both space flags", true, 1, 1, {}, 0, {0x30}, false},
      {"an observer", false, 0, 0, {0x80}, 1, {0x30}, false},
      {"many observers", false, 0, 0, {0x80}, 300, {0x30}, false},
      {"owner of a strong kind", false, 0, 0, {0x70}, 0, {0x30}, false},
      {"based form with bytes it takes none of", false, 0, 0, {0x81, 0x10}, 0, {0x30}, false},
      {"owner of seven bytes", false, 0, 0, {0x47, 0, 0, 0, 0, 0, 0, 0x12}, 0, {0x30}, false},
      {"dictionary of a weak kind", false, 0, 0, {0x80}, 0, {0x41, 0x2A}, false},
  };
  struct Read {
    Status status = StatusOk;
    int flags[2] = {0, 0};
    ObjectId owner, dictionary;
    int64_t position = 0, cursor = 0;
  };
  // The single reads in the header's order; observers are read as the header reads them.
  auto single_reads = [&self](S& s, bool entity) {
    Read r;
    if (entity) {
      s.readBool(&r.flags[0]);
      s.readBool(&r.flags[1]);
    }
    if (!r.flags[0] && !r.flags[1]) s.readBasedWeakRef(&r.owner, &self);
    uint32_t observers = 0;
    s.readUint32(&observers);
    // The count may promise more observers than the record holds, so the loop ends with the first
    // failure. With a count of 300 two null references are there, and the third read meets the
    // dictionary's 0x30, a kind it does not take.
    for (uint32_t i = 0; i < observers && s.status() == StatusOk; ++i) {
      ObjectId observer;
      s.readWeakRef(&observer);
    }
    s.readOwningStrongRef(&r.dictionary);
    r.status = s.status();
    r.position = s.bitPosition();
    r.cursor = s.referenceCursor();
    return r;
  };
  for (const Case& c : cases) {
    for (int region_first = 0; region_first <= 1; ++region_first) {
      for (int cut = 0; cut <= 1; ++cut) {
       for (const Road road : kRoads) {
        if (road != Road::Own && cut) continue;  // a borrowed record ends on a byte
        SCOPED_TRACE(::testing::Message() << c.name << (region_first ? ", region first" : ", fields first")
                                          << (cut ? ", cut short" : "") << ", " << road_name(road));
        S fields;
        if (c.entity) {
          ASSERT_EQ(fields.writeBool(c.first), StatusOk);
          ASSERT_EQ(fields.writeBool(c.second), StatusOk);
        }
        ASSERT_EQ(fields.writeUint32(c.observers), StatusOk);
        const int64_t field_bits = fields.bitPosition();
        Bytes references = c.owner;
        // Writes at most two null observer references, whatever the count says.
        for (uint32_t i = 0; i < std::min<uint32_t>(c.observers, 2); ++i) references.push_back(0x40);
        references.insert(references.end(), c.dictionary.begin(), c.dictionary.end());
        const auto reference_bits = static_cast<int64_t>(references.size() * 8);
        auto write_record = [&](S& s) {
          const Bytes field_bytes = leading_bytes(fields, field_bits);
          if (region_first) {
            ASSERT_EQ(s.writeRaw(references.data(), static_cast<int32_t>(references.size())), StatusOk);
            ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits - cut)), StatusOk);
          } else {
            ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits)), StatusOk);
            ASSERT_EQ(s.stream().writeBits(references.data(), static_cast<int32_t>(reference_bits - cut)), StatusOk);
          }
        };
        BorrowedRecord borrowed;
        if (road != Road::Own) {
          S source;
          write_record(source);
          // The longest fields are two flags and a count in full width, 2 + 34 = 36 bits. The
          // longest references are two of 8 + 48 bits, 112 in all.
          borrowed = borrowed_record(source, source.endInBits(), road,
                                     {{region_first ? reference_bits : 0, 36}, {region_first ? 0 : field_bits, 112}});
        }
        const int64_t fields_at = borrowed.lead + (region_first ? reference_bits : 0);
        const int64_t region_at = borrowed.lead + (region_first ? 0 : field_bits);
        auto record = [&](S& s) {
          if (road == Road::Own) {
            write_record(s);
          } else {
            ASSERT_TRUE(s.stream().borrowForReading(borrowed.bytes.data(), borrowed.count, borrowed.readable));
          }
          ASSERT_EQ(s.seekBits(fields_at, 0), StatusOk);
          ASSERT_EQ(s.setReferenceRegion(region_at), StatusOk);
          s.beginDeferredReferences();
        };
        S general(&table_, nullptr);
        record(general);
        const Read expected = single_reads(general, c.entity);
        takeReports();  // the damaged kinds are reported by the single reads

        S once(&table_, nullptr);
        record(once);
        ObjectHeaderFields header;
        const bool taken = once.readObjectHeaderFields(c.entity, self, &header);
        // In the cut runs even a form the pass knows has to be refused, since its last bit is not
        // there.
        EXPECT_EQ(taken, c.taken && cut == 0 && (road == Road::Own || borrowed.fits));
        if (taken) {
          EXPECT_EQ(expected.status, StatusOk);
          EXPECT_EQ(header.modelSpace, expected.flags[0] != 0);
          EXPECT_EQ(header.sheetSpace, expected.flags[1] != 0);
          EXPECT_EQ(header.owner, expected.owner);
          EXPECT_EQ(header.dictionary, expected.dictionary);
          EXPECT_EQ(once.bitPosition(), expected.position);
          EXPECT_EQ(once.referenceCursor(), expected.cursor);
        } else {
          EXPECT_EQ(once.bitPosition(), fields_at);
          EXPECT_EQ(once.referenceCursor(), region_at);
          EXPECT_EQ(once.status(), StatusOk);
          // Nothing moved, so the single reads can start over from the same place and must end as
          // they did on the untouched serializer.
          const Read after = single_reads(once, c.entity);
          takeReports();
          EXPECT_EQ(after.status, expected.status);
          EXPECT_EQ(after.owner, expected.owner);
          EXPECT_EQ(after.dictionary, expected.dictionary);
          EXPECT_EQ(after.position, expected.position);
          EXPECT_EQ(after.cursor, expected.cursor);
        }
       }
      }
    }
  }
  // Without an id of its own, a database or deferred references the pass is not taken.
  S plain(&table_, nullptr);
  // The count 0 takes two bits, so the references start at bit 2, where the region is set below.
  ASSERT_EQ(plain.writeUint32(0), StatusOk);
  const Bytes refs = {0x80, 0x30};
  ASSERT_EQ(plain.writeRaw(refs.data(), 2), StatusOk);
  ASSERT_EQ(plain.seekBits(0, 0), StatusOk);
  ObjectHeaderFields header;
  EXPECT_FALSE(plain.readObjectHeaderFields(false, self, &header)) << "not deferred";
  ASSERT_EQ(plain.setReferenceRegion(2), StatusOk);
  plain.beginDeferredReferences();
  // Each refusal leaves the serializer as it was, so the same bytes are tried again until the last
  // call has an own id, a database and the deferral.
  EXPECT_FALSE(plain.readObjectHeaderFields(false, kNullId, &header)) << "no own id";
  plain.setDatabase(nullptr);
  EXPECT_FALSE(plain.readObjectHeaderFields(false, self, &header)) << "no database";
  plain.setDatabase(&table_);
  ASSERT_TRUE(plain.readObjectHeaderFields(false, self, &header));
  // 0x80 stands for the handle one below the own one: 0x1800 - 1.
  EXPECT_EQ(header.owner, ObjectId(entry(0x17FF)));
  EXPECT_EQ(header.dictionary, kNullId);
}

// The common header read in one pass with its owner resolved (readPlainObjectHeader) gives what
// the single reads give: the owner absolute, based either way, in another id page or unknown,
// for an object and an entity whose own entry lies in an id page or on its own. Every other form
// (space flags, observers, a dictionary, other counts, kinds and widths, damaged forms) and data
// cut short at any bit are left to the single reads with nothing read or moved.
TEST_F(BlockMemorySerializerTest, PlainObjectHeaderReadInOnePassAsTheSingleReads) {
  using S = BlockMemorySerializer;
  // Kept as an entry and not as an id, because the pass is given the own entry and hands back the
  // owner's.
  IdEntry* in_page = entry(0x1800);
  for (uint64_t handle : {0x1801, 0x17FF, 0x1810, 0x17F0, 0x12, 0x2A}) entry(handle);
  // Fifteen more groups fill the page, so that 0x3000 lies in the next one.
  for (uint64_t i = 0; i < 15; ++i) entry(0x2000 + 8 * i);
  // Asked for after the loop above, since the order in which entries are added decides which page
  // they land in. The check behind it confirms that the page has changed.
  IdEntry* next_page = entry(0x3000);
  ASSERT_NE(id_page_of(next_page), id_page_of(in_page));
  // An entry that the table does not know, with the same handle as the one in the page, so
  // relative owners have to come out the same for both.
  IdEntry on_its_own{};
  on_its_own.handle_offset = 0x1800;  // outside any page its handle is its offset alone
  struct Case {
    const char* name;
    bool entity;
    // Written out as 0 and 1 and turned into bits one by one: 10 is the count 0 in its two-bit
    // form, and 0010 puts two clear space flags in front of it.
    const char* fields;  // the bits at the position: an entity's space flags, the observer count
    Bytes references;    // the owner (when no space flag is set), observers, the dictionary
    // Refused rows include sound forms that the pass leaves to the single reads, such as the count
    // 0 written as a byte, or an absolute owner of six bytes where five are still taken. An owner
    // below handle 0 comes from 0x1800 - 0x2000; that record is taken, and its owner has to be
    // what the single reads make of it.
    bool taken;
  } cases[] = {
      {"no owner", false, "10", {0x40, 0x30}, true},
      {"observer count in the form 11", false, "11", {0x40, 0x30}, true},
      {"owner right after", false, "10", {0x60, 0x30}, true},
      {"owner right before", false, "10", {0x80, 0x30}, true},
      {"owner further up", false, "10", {0xA1, 0x10, 0x30}, true},
      {"owner further down", false, "10", {0xC1, 0x10, 0x30}, true},
      {"owner up by nothing", false, "10", {0xA0, 0x30}, true},
      {"owner down by nothing", false, "10", {0xC0, 0x30}, true},
      {"owner below handle 0", false, "10", {0xC2, 0x20, 0x00, 0x30}, true},
      {"owner in the next id page", false, "10", {0xA2, 0x18, 0x00, 0x30}, true},
      {"owner absolute", false, "10", {0x41, 0x12, 0x30}, true},
      {"owner absolute of five bytes", false, "10", {0x45, 0, 0, 0, 0x18, 0x10, 0x30}, true},
      {"owner unknown", false, "10", {0xA1, 0x77, 0x30}, true},
      {"entity without an owner", true, "0010", {0x40, 0x30}, true},
      {"entity with an owner", true, "0010", {0xC1, 0x10, 0x30}, true},
      {"entity in model space", true, "1010", {0x30}, false},
      {"entity in sheet space", true, "0110", {0x30}, false},
      {"entity with both space flags", true, "1110", {0x30}, false},
      {"observer count 0 as a byte", false, "0100000000", {0x40, 0x30}, false},
      {"observer count 0 in full", false, "00" "00000000000000000000000000000000", {0x40, 0x30}, false},
      {"an observer", false, "0100000001", {0x40, 0x40, 0x30}, false},
      {"a dictionary", false, "10", {0x40, 0x31, 0x2A}, false},
      {"owner absolute of six bytes", false, "10", {0x46, 0, 0, 0, 0, 0x18, 0x10, 0x30}, false},
      {"dictionary of a weak kind", false, "10", {0x40, 0x40}, false},
      {"owner of a strong based kind", false, "10", {0x70, 0x30}, false},
      {"owner of a strong plain kind", false, "10", {0x51, 0x12, 0x30}, false},
      {"based form with bytes it takes none of", false, "10", {0x81, 0x10, 0x30}, false},
      {"based form beyond the four", false, "10", {0xE0, 0x30}, false},
      {"owner count above 8", false, "10", {0x49, 0x30}, false},
  };
  struct Read {
    Status status = StatusOk;
    ObjectId owner;
    int64_t position = 0, cursor = 0;
  };
  // The single reads in the header's order.
  auto single_reads = [](S& s, bool entity, ObjectId self) {
    Read r;
    int flags[2] = {0, 0};
    if (entity) {
      s.readBool(&flags[0]);
      s.readBool(&flags[1]);
    }
    // An entity in model or sheet space has no owner reference, so the region then starts with the
    // observers or the dictionary.
    if (!flags[0] && !flags[1]) s.readBasedWeakRef(&r.owner, &self);
    uint32_t observers = 0;
    s.readUint32(&observers);
    for (uint32_t i = 0; i < observers && s.status() == StatusOk; ++i) {
      ObjectId observer;
      s.readWeakRef(&observer);
    }
    ObjectId dictionary;
    s.readOwningStrongRef(&dictionary);
    r.status = s.status();
    r.position = s.bitPosition();
    r.cursor = s.referenceCursor();
    return r;
  };
  int taken_count = 0;
  for (const Case& c : cases) {
    const int64_t field_bits = static_cast<int64_t>(std::strlen(c.fields));
    S fields;
    for (int64_t i = 0; i < field_bits; ++i) ASSERT_EQ(fields.writeBool(c.fields[i] == '1'), StatusOk);
    const auto reference_bits = static_cast<int64_t>(c.references.size() * 8);
    for (IdEntry* self_entry : {in_page, &on_its_own}) {
      const ObjectId self(self_entry);
      for (int region_first = 0; region_first <= 1; ++region_first) {
        // Cuts are made in the part that lies last in the record, up to leaving that part out
        // altogether.
        const int64_t last_part = region_first ? field_bits : reference_bits;
        for (const Road road : kRoads) {
          // Own blocks are cut at every bit of the part written last; a borrowed record is whole.
          for (int64_t cut = 0; cut <= (road == Road::Own ? last_part : 0); ++cut) {
            SCOPED_TRACE(::testing::Message() << c.name << (self_entry == in_page ? "" : ", own entry outside a page")
                                              << (region_first ? ", region first" : ", fields first") << ", cut by "
                                              << cut << ", " << road_name(road));
            // The record: a 32-bit word read first (which takes the road), then the two parts.
            auto write_record = [&](S& s) {
              ASSERT_EQ(s.writeRaw32(0x5A5A5A5Au), StatusOk);
              const Bytes field_bytes = leading_bytes(fields, field_bits);
              if (region_first) {
                ASSERT_EQ(s.writeRaw(c.references.data(), static_cast<int32_t>(c.references.size())), StatusOk);
                ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits - cut)), StatusOk);
              } else {
                ASSERT_EQ(s.stream().writeBits(field_bytes.data(), static_cast<int32_t>(field_bits)), StatusOk);
                ASSERT_EQ(s.stream().writeBits(c.references.data(), static_cast<int32_t>(reference_bits - cut)),
                          StatusOk);
              }
            };
            // Both parts lie behind the 32-bit word, in one order or the other.
            const int64_t fields_start = 32 + (region_first ? reference_bits : 0);
            const int64_t region_start = 32 + (region_first ? 0 : field_bits);
            BorrowedRecord borrowed;
            if (road != Road::Own) {
              S source;
              write_record(source);
              // The 4 bits are two flags and a two-bit count. The 56 are an owner of one count
              // byte and five handle bytes, and the single byte of a null dictionary.
              borrowed = borrowed_record(source, source.endInBits(), road, {{fields_start, 4}, {region_start, 56}});
            }
            auto record = [&](S& s) {
              if (road == Road::Own) {
                write_record(s);
              } else {
                ASSERT_TRUE(s.stream().borrowForReading(borrowed.bytes.data(), borrowed.count, borrowed.readable));
              }
              ASSERT_EQ(s.seekBits(borrowed.lead, 0), StatusOk);
              uint32_t word = 0;
              ASSERT_EQ(s.readRaw32(&word), StatusOk);
              ASSERT_EQ(word, 0x5A5A5A5Au);
              // With the fields first, reading the word already ended on them, so no seek is made
              // in that order.
              if (region_first) {
                ASSERT_EQ(s.seekBits(borrowed.lead + fields_start, 0), StatusOk);
              }
              ASSERT_EQ(s.setReferenceRegion(borrowed.lead + region_start), StatusOk);
              s.beginDeferredReferences();
            };
            S general(&table_, nullptr);
            record(general);
            const Read expected = single_reads(general, c.entity, self);
            takeReports();  // the damaged forms are reported by the single reads

            S once(&table_, nullptr);
            record(once);
            const int64_t at = once.bitPosition();
            const int64_t region = once.referenceCursor();
            IdEntry* owner = &on_its_own;  // not an answer the read can give
            const bool taken = once.readPlainObjectHeader(c.entity, self_entry, &owner);
            EXPECT_EQ(taken, c.taken && cut == 0 && (road == Road::Own || borrowed.fits));
            // The pass must not report anything, not even for a damaged form; reporting is left to
            // the single reads.
            EXPECT_EQ(pendingReports(), 0u);
            EXPECT_EQ(once.status(), StatusOk);
            if (taken) {
              ++taken_count;
              EXPECT_EQ(expected.status, StatusOk);
              // No owner and an owner without an entry both come back as a null entry, which
              // compares equal to the null id.
              EXPECT_EQ(ObjectId(owner), expected.owner);
              EXPECT_EQ(once.bitPosition(), expected.position);
              EXPECT_EQ(once.referenceCursor(), expected.cursor);
            } else {
              // The marker has to be there still, so a refusal may not write the owner either.
              EXPECT_EQ(owner, &on_its_own);
              EXPECT_EQ(once.bitPosition(), at);
              EXPECT_EQ(once.referenceCursor(), region);
              const Read after = single_reads(once, c.entity, self);
              takeReports();
              EXPECT_EQ(after.status, expected.status);
              EXPECT_EQ(after.owner, expected.owner);
              EXPECT_EQ(after.position, expected.position);
              EXPECT_EQ(after.cursor, expected.cursor);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(taken_count, 0);
  // Off the road (the road switched off), without deferral or an own entry nothing is taken;
  // without a database only the null owner is.
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    S s(&table_, nullptr);
    // The variants in order: road switched off, no deferral, no own entry, no database with a
    // relative owner, and no database with the null owner.
    if (variant == 0) s.setReadRoad(false);
    ASSERT_EQ(s.writeRaw32(0), StatusOk);
    ASSERT_EQ(s.writeBool(1), StatusOk);
    ASSERT_EQ(s.writeBool(0), StatusOk);
    // 0x60 is the handle after the own one and has to be looked up, while 0x40 is null and needs
    // no table.
    const Bytes refs = {static_cast<uint8_t>(variant == 4 ? 0x40 : 0x60), 0x30};
    ASSERT_EQ(s.writeRaw(refs.data(), 2), StatusOk);
    ASSERT_EQ(s.seekBits(0, 0), StatusOk);
    uint32_t word = 1;
    ASSERT_EQ(s.readRaw32(&word), StatusOk);
    ASSERT_EQ(s.setReferenceRegion(34), StatusOk);
    if (variant != 1) s.beginDeferredReferences();
    if (variant >= 3) s.setDatabase(nullptr);
    IdEntry* owner = &on_its_own;
    const bool taken = s.readPlainObjectHeader(false, variant == 2 ? nullptr : in_page, &owner);
    EXPECT_EQ(taken, variant == 4);
    // The word takes 32 bits and the count 2, which gives 34. The two reference bytes move the
    // cursor from there to 50.
    EXPECT_EQ(s.bitPosition(), taken ? 34 : 32);
    EXPECT_EQ(s.referenceCursor(), taken ? 50 : 34);
    EXPECT_EQ(owner, taken ? nullptr : &on_its_own);
  }
}

// An entity's header that repeats the last absolute owner read on the serializer, record after
// record as a full load reads them in place (readPlainObjectHeaderRepeated), is read as the two
// halves read it: the same owner, position and cursor. Whatever differs from the kept owner's
// bits (another owner, the same handle in other bytes, a based owner, no owner, a dictionary,
// space flags, observers, a record a byte short, the table keeping two other entries, too little
// room to load behind) is refused with nothing moved; the two halves then read it, and an
// absolute owner they take is the one kept next.
TEST_F(BlockMemorySerializerTest, RepeatedOwnerHeaderReadsAsTheTwoHalves) {
  using S = BlockMemorySerializer;
  // Entries are made for the two based owners, the two short absolute ones and the one of five
  // bytes, but not for 0x77.
  IdEntry* self = entry(0x1800);
  for (uint64_t handle : {0x1810ull, 0x1820ull, 0x12ull, 0x2Aull, 0x100000012ull}) entry(handle);
  // The steps are one sequence: whether a step is taken as repeated depends on the owner that
  // earlier steps left behind. A step that is moved, added or dropped can change what the ones
  // after it must expect.
  struct Step {
    const char* name;
    const char* fields;  // the space flags and the observer count
    Bytes references;    // the owner, observers, the dictionary
    int32_t short_by;    // bytes cut from the record's end
    bool repeated;       // the repeated owner's read takes it (with room to load)
  } steps[] = {
      {"a first absolute owner", "0010", {0x41, 0x12, 0x30}, 0, false},
      {"the same owner again", "0010", {0x41, 0x12, 0x30}, 0, true},
      {"the observer count in the form 11", "0011", {0x41, 0x12, 0x30}, 0, true},
      {"in model space", "1010", {0x41, 0x12, 0x30}, 0, false},
      {"in sheet space", "0110", {0x41, 0x12, 0x30}, 0, false},
      {"the observer count as a byte", "0100000000", {0x41, 0x12, 0x30}, 0, false},
      {"an observer", "0100000001", {0x41, 0x12, 0x41, 0x2A, 0x30}, 0, false},
      {"a dictionary behind the same owner", "0010", {0x41, 0x12, 0x31, 0x2A}, 0, false},
      {"the same owner a byte short", "0010", {0x41, 0x12, 0x30}, 1, false},
      {"the same owner after the refusals", "0010", {0x41, 0x12, 0x30}, 0, true},
      {"another owner", "0010", {0x41, 0x2A, 0x30}, 0, false},
      {"that owner again", "0010", {0x41, 0x2A, 0x30}, 0, true},
      {"the first owner in two bytes", "0010", {0x42, 0x00, 0x12, 0x30}, 0, false},
      {"the two bytes again", "0010", {0x42, 0x00, 0x12, 0x30}, 0, true},
      {"a based owner", "0010", {0xA1, 0x10, 0x30}, 0, false},
      {"another based owner", "0010", {0xA1, 0x20, 0x30}, 0, false},
      {"the absolute owner, the table keeping the two based ones'", "0010", {0x42, 0x00, 0x12, 0x30}, 0, false},
      {"the absolute owner once more", "0010", {0x42, 0x00, 0x12, 0x30}, 0, true},
      {"an owner without an entry", "0010", {0x41, 0x77, 0x30}, 0, false},
      {"the owner without an entry again", "0010", {0x41, 0x77, 0x30}, 0, false},
      {"an owner of five bytes", "0010", {0x45, 0x01, 0x00, 0x00, 0x00, 0x12, 0x30}, 0, false},
      {"the five bytes again", "0010", {0x45, 0x01, 0x00, 0x00, 0x00, 0x12, 0x30}, 0, true},
      {"no owner", "0010", {0x40, 0x30}, 0, false},
      {"the five bytes after no owner", "0010", {0x45, 0x01, 0x00, 0x00, 0x00, 0x12, 0x30}, 0, true},
  };
  struct Read {
    bool taken = false;
    IdEntry* owner = nullptr;
    int64_t position = 0, cursor = 0;
  };
  // Own blocks are left out, since a record begun in place reads borrowed bytes.
  for (const Road road : {Road::RoomBehind, Road::LongestJustLoadable, Road::OneBitShort, Road::NoRoomBehind}) {
    S run;  // one body for the whole run, as a full load keeps it
    int repeats = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << step.name << ", " << road_name(road));
      // The record: a 32-bit word, the fields, then the references.
      S source;
      ASSERT_EQ(source.writeRaw32(0x5A5A5A5Au), StatusOk);
      const auto field_bits = static_cast<int64_t>(std::strlen(step.fields));
      for (int64_t i = 0; i < field_bits; ++i) ASSERT_EQ(source.writeBool(step.fields[i] == '1'), StatusOk);
      ASSERT_EQ(source.writeRaw(step.references.data(), static_cast<int32_t>(step.references.size())), StatusOk);
      // A shortened record loses its last byte, the dictionary's, while the spans stay those of
      // the whole record. The refusal then comes from the missing data and not from the room.
      const BorrowedRecord record = borrowed_record(source, source.endInBits() - 8 * step.short_by, road,
                                                    {{32, 4}, {32 + field_bits, 56}});
      // A body that is ready is used on as it is, without a reset, so what it kept from the record
      // before is still there.
      auto begin = [&](S& s) {
        if (!s.readyForRecordInPlace(record.count)) {
          s.reset();
          s.clearStatus();
        }
        ASSERT_TRUE(s.readyForRecordInPlace(record.count));
        // Begins behind the 32-bit word, at the fields, with the region directly behind them.
        s.beginRecordInPlace(record.bytes.data(), record.count, record.readable, &table_, record.lead + 32,
                             record.lead + 32 + field_bits);
      };
      // The general way to read the header. A refusal by the halves counts as a result too and is
      // compared with taken false and the owner's marker unchanged.
      auto halves = [&](S& s) {
        Read r;
        r.owner = &table_.find(h(0x1800))[1];  // not an answer the read can give
        r.taken = s.readPlainObjectHeader(true, self, &r.owner);
        r.position = s.bitPosition();
        r.cursor = s.referenceCursor();
        return r;
      };
      begin(run);
      const int64_t at = run.bitPosition();
      const int64_t region = run.referenceCursor();
      Read got;
      got.owner = &table_.find(h(0x1800))[1];
      got.taken = run.readPlainObjectHeaderRepeated(self, &got.owner);
      // Even the same owner again is refused where the longest forms cannot be loaded.
      const bool repeated = step.repeated && record.fits;
      EXPECT_EQ(got.taken, repeated);
      if (got.taken) {
        ++repeats;
        got.position = run.bitPosition();
        got.cursor = run.referenceCursor();
      } else {
        EXPECT_EQ(run.bitPosition(), at);
        EXPECT_EQ(run.referenceCursor(), region);
        // The refusal moved nothing, so the halves start from where the repeated read stood.
        got = halves(run);
      }
      // The halves on a body of their own (after the run's read: they keep their owner in the
      // table too).
      S fresh;
      begin(fresh);
      const Read expected = halves(fresh);
      fresh.endRecordInPlace();
      EXPECT_EQ(got.taken, expected.taken);
      EXPECT_EQ(got.owner, expected.owner);
      EXPECT_EQ(got.position, expected.position);
      EXPECT_EQ(got.cursor, expected.cursor);
      EXPECT_EQ(run.status(), StatusOk);
      // The record is ended after the comparison; the position and the cursor compared above still
      // belong to it.
      run.endRecordInPlace();
    }
    // Makes sure that the repeated read is taken at all where there is room, and not once where
    // there is none. Without it the halves could end up being compared with themselves alone.
    EXPECT_EQ(repeats > 0, road == Road::RoomBehind || road == Road::LongestJustLoadable);
  }
  // With the owner kept: without deferral, a database, an own entry, or with it forwarded,
  // nothing is taken or moved.
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    S source;
    ASSERT_EQ(source.writeRaw32(0), StatusOk);
    for (const char bit : {'0', '0', '1', '0'}) ASSERT_EQ(source.writeBool(bit == '1'), StatusOk);
    const Bytes references = {0x41, 0x2A, 0x30};
    ASSERT_EQ(source.writeRaw(references.data(), 3), StatusOk);
    const BorrowedRecord record = borrowed_record(source, source.endInBits(), Road::RoomBehind, {{32, 4}, {36, 56}});
    S s;
    // A copy of the own entry, so marking it as forwarded does not alter the one in the table.
    IdEntry forwarded = *self;
    forwarded.flags |= kIdForwarded;
    // The first pass reads the header by the halves so that its owner is kept. The second tries
    // the repeated read on the same bytes with the variant's change.
    for (int pass = 0; pass < 2; ++pass) {
      if (!s.readyForRecordInPlace(record.count)) {
        s.reset();
        s.clearStatus();
      }
      s.beginRecordInPlace(record.bytes.data(), record.count, record.readable, &table_, 32, 36);
      IdEntry* owner = nullptr;
      if (pass == 0) {
        ASSERT_TRUE(s.readPlainObjectHeader(true, self, &owner));  // keeps the owner
        s.endRecordInPlace();
        continue;
      }
      if (variant == 1) s.setDatabase(nullptr);
      if (variant == 2) s.setCollecting(0);  // ends the deferral
      const IdEntry* own = variant == 3 ? nullptr : variant == 4 ? &forwarded : self;
      // Taken after the variant's change, so that the check below is about the repeated read and
      // not about what ending the deferral does to the cursor.
      const int64_t cursor = s.referenceCursor();
      const bool taken = s.readPlainObjectHeaderRepeated(own, &owner);
      EXPECT_EQ(taken, variant == 0);
      EXPECT_EQ(owner, taken ? entry(0x2A) : nullptr);
      EXPECT_EQ(s.bitPosition(), taken ? 36 : 32);
      // The flags and the count take 4 bits from 32 on, and the three reference bytes run from 36
      // to 60.
      EXPECT_EQ(s.referenceCursor(), taken ? 60 : cursor);
      s.endRecordInPlace();
    }
  }
}

TEST_F(BlockMemorySerializerTest, PlainReferencesCarryTheKindAndTheHandle) {
  using S = BlockMemorySerializer;
  using Write = Status (S::*)(const ObjectId*);
  using Read = Status (S::*)(ObjectId*);
  // The first byte has the kind in its high half (4 weak, 5 strong, 2 owning weak, 3 owning
  // strong) and the number of handle bytes in its low half. The handle follows with its highest
  // byte first and without leading zeros, so 0x100000001 takes five bytes. The null id is the kind
  // with no bytes at all.
  struct Case {
    Write write;
    Read read;
    uint64_t handle;  // 0: the null id
    Bytes bytes;
  } cases[] = {
      {&S::writeWeakRef, &S::readWeakRef, 0x1234, {0x42, 0x12, 0x34}},
      {&S::writeStrongRef, &S::readStrongRef, 0x1234, {0x52, 0x12, 0x34}},
      {&S::writeOwningWeakRef, &S::readOwningWeakRef, 0x1234, {0x22, 0x12, 0x34}},
      {&S::writeOwningStrongRef, &S::readOwningStrongRef, 0x5, {0x31, 0x05}},
      {&S::writeWeakRef, &S::readWeakRef, 0x100000001ull, {0x45, 0x01, 0x00, 0x00, 0x00, 0x01}},
      {&S::writeOwningStrongRef, &S::readOwningStrongRef, 0, {0x30}},
      {&S::writeWeakRef, &S::readWeakRef, 0, {0x40}},
  };
  for (const Case& c : cases) {
    S s(&table_, nullptr);
    // A 0 in the case stands for the null id, and no entry is made for it.
    const ObjectId id = c.handle ? ObjectId(entry(c.handle)) : kNullId;
    ASSERT_EQ((s.*c.write)(&id), StatusOk);
    EXPECT_EQ(bytes(s), c.bytes) << std::hex << c.handle;
    ASSERT_EQ(s.seek(0, 0), StatusOk);
    // Begins as another known id, so that reading a null reference has to change it.
    ObjectId back(entry(0x999));
    EXPECT_EQ((s.*c.read)(&back), StatusOk);
    EXPECT_EQ(back, id) << std::hex << c.handle;
  }
}

TEST_F(BlockMemorySerializerTest, BasedReferencesAreWrittenRelativeToTheBase) {
  // The high half gives the relative form, weak and strong: 6 and 7 for one up, 8 and 9 for one
  // down, A and B for up and C and D for down by the bytes that follow. A difference is written
  // when it is smaller than the target's own handle: from 0x1F to 0x10 it is 0x0F and gives 0xC1,
  // 0x0F, while from 0x20 it is 0x10 and the absolute form is used. The base itself is 0xC0, down
  // by nothing, and null keeps its plain form.
  struct Case {
    int code;
    uint64_t base, target;
    Bytes bytes;
  } cases[] = {
      {kReferenceBasedWeak, 0x1800, 0x1801, {0x60}},
      {kReferenceBasedWeak, 0x1800, 0x17FF, {0x80}},
      {kReferenceBasedWeak, 0x1800, 0x1810, {0xA1, 0x10}},
      {kReferenceBasedWeak, 0x1800, 0x17F0, {0xC1, 0x10}},
      {kReferenceBasedWeak, 0x1800, 0x1800, {0xC0}},
      {kReferenceBasedWeak, 0x1000, 0x10, {0x41, 0x10}},  // 0xFF0 is not smaller than 0x10
      {kReferenceBasedWeak, 0x20, 0x10, {0x41, 0x10}},    // nor is a difference equal to it
      {kReferenceBasedWeak, 0x1F, 0x10, {0xC1, 0x0F}},
      {kReferenceBasedWeak, 0x1800, 0x2800, {0xA2, 0x10, 0x00}},
      {kReferenceBasedWeak, 0x1800, 0, {0x40}},
      {kReferenceBasedStrong, 0x1800, 0x1801, {0x70}},
      {kReferenceBasedStrong, 0x1800, 0x17FF, {0x90}},
      {kReferenceBasedStrong, 0x1800, 0x1810, {0xB1, 0x10}},
      {kReferenceBasedStrong, 0x1800, 0x17F0, {0xD1, 0x10}},
      {kReferenceBasedStrong, 0x1000, 0x10, {0x51, 0x10}},
      {kReferenceBasedStrong, 0x1800, 0, {0x50}},
  };
  for (const Case& c : cases) {
    BlockMemorySerializer s(&table_, nullptr);
    const ObjectId base(entry(c.base));
    const ObjectId target = c.target ? ObjectId(entry(c.target)) : kNullId;
    // Weak and strong references have separate writers and readers, so the case's code picks the
    // pair.
    const bool weak = c.code == kReferenceBasedWeak;
    ASSERT_EQ(weak ? s.writeBasedWeakRef(&target, &base) : s.writeBasedStrongRef(&target, &base), StatusOk);
    EXPECT_EQ(bytes(s), c.bytes) << std::hex << c.base << " -> " << c.target;
    ASSERT_EQ(s.seek(0, 0), StatusOk);
    ObjectId back;
    // The base has to be the one used for writing, as a relative form holds just the difference.
    EXPECT_EQ(weak ? s.readBasedWeakRef(&back, &base) : s.readBasedStrongRef(&back, &base), StatusOk);
    EXPECT_EQ(back, target) << std::hex << c.base << " -> " << c.target;
  }
}

TEST_F(BlockMemorySerializerTest, HandlesResolveThroughTheHandleTable) {
  const ObjectId known(entry(0x20));
  // Made without a table: writing takes the handle from the id itself, so a database is needed for
  // reading alone.
  BlockMemorySerializer s;
  const ObjectId gone(entry(0x21));
  // Four references in a row, known, gone, known and null. The reads below walk over them in this
  // order.
  ASSERT_EQ(s.writeWeakRef(&known), StatusOk);
  ASSERT_EQ(s.writeWeakRef(&gone), StatusOk);
  ASSERT_EQ(s.writeWeakRef(&known), StatusOk);
  ASSERT_EQ(s.writeWeakRef(&kNullId), StatusOk);

  ObjectId back;
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  // This failure is held, so it has to be cleared before another attempt.
  EXPECT_EQ(s.readWeakRef(&back), StatusWrongDatabase) << "no database to look handles up in";
  EXPECT_EQ(s.status(), StatusWrongDatabase);

  HandleTable other(nullptr);  // holds 0x20 but not 0x21
  IdEntry* there = nullptr;
  ASSERT_EQ(other.add(&there, h(0x20)), StatusOk);
  s.clearStatus();
  // The stream holds handles and no entries, so the same bytes now lead to the entry of the other
  // table.
  s.setDatabase(&other);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  EXPECT_EQ(s.readWeakRef(&back), StatusOk);
  EXPECT_EQ(back, ObjectId(there));
  // The reference's bytes are consumed and the id becomes null, so the next read starts at the
  // reference behind it.
  EXPECT_EQ(s.readWeakRef(&back), StatusHandleMismatch);
  EXPECT_TRUE(back.isNull());
  EXPECT_EQ(s.status(), StatusOk) << "a handle without entry is not held";
  EXPECT_EQ(s.readWeakRef(&back), StatusOk);
  EXPECT_EQ(back, ObjectId(there));
  s.setDatabase(nullptr);
  // Given a real id first, to show that reading the null reference clears it.
  back = ObjectId(there);
  EXPECT_EQ(s.readWeakRef(&back), StatusOk) << "the null reference needs no look-up";
  EXPECT_TRUE(back.isNull());
}

TEST_F(BlockMemorySerializerTest, ErasedTargetsAreNullAndForwardedOnesFollowed) {
  // Three targets: an erased one, one forwarded to a live entry, and one forwarded to the erased
  // entry, which has to count as erased too.
  IdEntry* erased = entry(0x30);
  erased->flags |= kIdErased;
  IdEntry* forwarded = entry(0x31);
  IdEntry* final_target = entry(0x77);
  forwarded->flags = kIdForwarded;
  forwarded->target = final_target;
  IdEntry* forwarded_to_erased = entry(0x32);
  forwarded_to_erased->flags = kIdForwarded;
  forwarded_to_erased->target = erased;
  const ObjectId e(erased), f(forwarded), fe(forwarded_to_erased);

  BlockMemorySerializer s(&table_, nullptr);
  // While collecting, a write puts the reference in the stream and also records its id and kind in
  // a list. Both are checked below.
  s.setCollecting(1);
  ASSERT_EQ(s.writeStrongRef(&e), StatusOk);
  ASSERT_EQ(s.writeStrongRef(&fe), StatusOk);
  ASSERT_EQ(s.writeStrongRef(&f), StatusOk);
  // From here on an erased target is written with its handle and no longer as null.
  s.setNullErased(0);
  ASSERT_EQ(s.writeStrongRef(&e), StatusOk);
  // 0x50 is the null strong reference, once for the erased target and once for the one forwarded
  // to it. 0x51, 0x77 carries the handle that the forwarding leads to, and 0x51, 0x30 is the
  // erased handle after nulling was switched off.
  EXPECT_EQ(bytes(s), (Bytes{0x50, 0x50, 0x51, 0x77, 0x51, 0x30}));

  IdListIterator it(s.collectList());
  ObjectId id;
  int kind = 0;
  ASSERT_EQ(it.start(), StatusOk);
  // The iterator is moved on after each item, so the loop leaves it on the third.
  for (int i = 0; i < 2; ++i, it.step()) {
    it.current(&id, &kind);
    EXPECT_TRUE(id.isNull()) << i << ": recorded as null while erased targets are null";
    EXPECT_EQ(kind, kReferenceStrong);
  }
  it.current(&id, &kind);
  EXPECT_EQ(id, f) << "the id as given is recorded";
  ASSERT_EQ(it.step(), StatusOk);
  it.current(&id, &kind);
  EXPECT_EQ(id, e);
}

// The drawing-file record: fields first, then the references, with the region's start stored in
// front; reading takes the fields from the position and the references from the region.
TEST_F(BlockMemorySerializerTest, DeferredReferencesFollowTheFieldsOfARecord) {
  const ObjectId object(entry(0x1800));
  const ObjectId owner(entry(0x17FF));
  const ObjectId layer(entry(0x2A));
  const ObjectId style(entry(0x1234));

  BlockMemorySerializer w(&table_, nullptr);
  // Holds the place of the region's start, which is not known before the fields are written.
  ASSERT_EQ(w.writeRaw32(0), StatusOk);
  w.beginDeferredReferences();
  ASSERT_EQ(w.writeBasedWeakRef(&owner, &object), StatusOk);
  ASSERT_EQ(w.writeInt16(300), StatusOk);
  ASSERT_EQ(w.writeStrongRef(&layer), StatusOk);
  ASSERT_EQ(w.writeBool(1), StatusOk);
  ASSERT_EQ(w.writeOwningStrongRef(&style), StatusOk);
  ASSERT_EQ(w.writeReal(2.5), StatusOk);
  const int64_t fields_end = w.bitPosition();
  // 32 bits for the start value, 18 for 300, 1 for the flag and 66 for 2.5 make 117.
  EXPECT_EQ(fields_end, 32 + 18 + 1 + 66) << "deferred references write nothing in place";
  ASSERT_EQ(w.seek(0, 0), StatusOk);
  ASSERT_EQ(w.writeRaw32(static_cast<uint32_t>(fields_end)), StatusOk);
  // Without this step the references would be written over the fields, directly behind the start
  // value.
  ASSERT_EQ(w.seekBits(fields_end, 0), StatusOk);
  ASSERT_EQ(w.writeDeferredReferences(object), StatusOk);
  // One byte for the owner, which is the handle below the object, two for 0x2A and three for
  // 0x1234. The stream ends at 117 + 48 = 165.
  EXPECT_EQ(w.endInBits(), fields_end + 8 + 16 + 24);

  BlockMemorySerializer r(&table_, nullptr);
  ASSERT_EQ(w.copyTo(&r), StatusOk);
  ASSERT_EQ(r.seek(0, 0), StatusOk);
  uint32_t region = 0;
  ASSERT_EQ(r.readRaw32(&region), StatusOk);
  EXPECT_EQ(region, fields_end);
  // Both calls come before the first reference is read: one sets where the cursor starts, the
  // other makes the readers use it.
  r.setReferenceRegion(region);
  r.beginDeferredReferences();
  ObjectId got_owner, got_layer, got_style;
  int16_t number = 0;
  int flag = 0;
  double real = 0;
  ASSERT_EQ(r.readBasedWeakRef(&got_owner, &object), StatusOk);
  EXPECT_EQ(r.bitPosition(), 32) << "a deferred reference leaves the position";
  EXPECT_EQ(r.referenceCursor(), fields_end + 8);
  ASSERT_EQ(r.readInt16(&number), StatusOk);
  ASSERT_EQ(r.readStrongRef(&got_layer), StatusOk);
  EXPECT_EQ(r.referenceCursor(), fields_end + 8 + 16) << "8 bits and 8 per handle byte";
  ASSERT_EQ(r.readBool(&flag), StatusOk);
  ASSERT_EQ(r.readOwningStrongRef(&got_style), StatusOk);
  ASSERT_EQ(r.readReal(&real), StatusOk);
  EXPECT_EQ(got_owner, owner);
  EXPECT_EQ(got_layer, layer);
  EXPECT_EQ(got_style, style);
  EXPECT_EQ(number, 300);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(real, 2.5);
  // The fields end exactly where the region begins, so neither part ran into the other.
  EXPECT_EQ(r.bitPosition(), fields_end);

  ObjectId more;
  EXPECT_EQ(r.readWeakRef(&more), StatusOutOfRange151) << "past the last reference";
}

TEST_F(BlockMemorySerializerTest, RecordedReferencesAreHandedOnInOrder) {
  const ObjectId a(entry(0x10)), b(entry(0x11)), c(entry(0x12));
  BlockMemorySerializer s(&table_, nullptr);
  // With neither collecting nor deferral begun there is no list, so there is nothing to write or
  // to hand on.
  EXPECT_EQ(s.writeDeferredReferences(a), StatusMissingArgument);
  BlockMemorySerializer other;
  EXPECT_EQ(s.handReferencesTo(&other), StatusMissingArgument);
  s.setCollecting(1);
  // Checked once a list exists, so the null receiver is the one thing left to refuse.
  EXPECT_EQ(s.handReferencesTo(nullptr), StatusInvalidInput);
  ASSERT_EQ(s.writeOwningStrongRef(&a), StatusOk);
  ASSERT_EQ(s.writeWeakRef(&b), StatusOk);
  IdList extra;
  // Pairs that are merged in come behind the collected ones when the references are handed on, as
  // the expected order below shows.
  ASSERT_EQ(extra.add(c, kReferenceOwningWeak), StatusOk);
  ASSERT_EQ(s.mergeIdList(&extra), StatusOk);
  EXPECT_TRUE(extra.isEmpty()) << "merged pairs move";

  ASSERT_EQ(s.handReferencesTo(&other), StatusOk);
  ASSERT_NE(other.extraList(), nullptr);
  struct Pair {
    ObjectId id;
    int kind;
  } expected[] = {{a, kReferenceOwningStrong}, {b, kReferenceWeak}, {c, kReferenceOwningWeak}};
  IdListIterator it(other.extraList());
  // Holds the status of the last start or step: StatusOk while the iterator stands on a pair, and
  // StatusEndOfList once it has passed the last.
  Status more = it.start();
  for (const Pair& p : expected) {
    ASSERT_EQ(more, StatusOk);
    ObjectId id;
    int kind = 0;
    it.current(&id, &kind);
    EXPECT_EQ(id, p.id);
    EXPECT_EQ(kind, p.kind);
    more = it.step();
  }
  EXPECT_EQ(more, StatusEndOfList);

  // A reset drops both lists, the database and the bytes together.
  s.reset();
  EXPECT_EQ(s.collectList(), nullptr);
  EXPECT_EQ(s.extraList(), nullptr);
  EXPECT_EQ(s.database(), nullptr);
  EXPECT_EQ(s.length(), 0);
}

TEST_F(BlockMemorySerializerTest, FieldsAndResolvedReferencesCopyIntoOtherStreams) {
  const ObjectId object(entry(0x500)), next(entry(0x501)), layer(entry(0x2A));
  BlockMemorySerializer s(&table_, nullptr);
  // The same order of calls as for a record in a drawing file, but without a start value in front,
  // so the test passes the border between the two parts along by itself.
  s.beginDeferredReferences();
  ASSERT_EQ(s.writeInt16(300), StatusOk);
  ASSERT_EQ(s.writeBasedWeakRef(&next, &object), StatusOk);
  ASSERT_EQ(s.writeBool(1), StatusOk);
  ASSERT_EQ(s.writeStrongRef(&layer), StatusOk);
  // 18 bits for 300 and one for the flag; the references in between were kept aside and took none.
  const int64_t fields_end = s.bitPosition();  // 19 bits
  ASSERT_EQ(s.writeDeferredReferences(object), StatusOk);

  ASSERT_EQ(s.seek(0, 0), StatusOk);
  // The border between the two parts: the copy of the fields ends at it, and the references to
  // resolve start from it.
  s.setReferenceRegion(fields_end);
  BlockMemoryStream fields(nullptr, kBlockMemoryBlockSize, 1);
  ASSERT_EQ(s.copyFieldsTo(&fields), StatusOk);
  EXPECT_EQ(fields.endInBits(), fields_end);
  EXPECT_EQ(fields.blockAt(0)[0], s.stream().blockAt(0)[0]);
  EXPECT_EQ(fields.blockAt(0)[1], s.stream().blockAt(0)[1]);
  // Bits 16 to 18 are the last of the fields and the top three of this byte. The other five belong
  // to the references in the source and are masked off.
  EXPECT_EQ(fields.blockAt(0)[2] & 0xE0, s.stream().blockAt(0)[2] & 0xE0);

  BlockMemoryStream resolved(nullptr, kBlockMemoryBlockSize, 1);
  ASSERT_EQ(s.resolveReferencesTo(&resolved), StatusOk);
  // The relative reference 0x60 stays as it is. The absolute one turns into its kind with a count
  // of 0, followed by the address of its entry in 8 bytes, low byte first. Such bytes mean
  // something just inside this process and while the table keeps the entry.
  Bytes expected = {0x60, 0x50};
  const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(layer.entry()));
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<uint8_t>(word >> (8 * i)));
  ASSERT_EQ(resolved.length(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Bytes(resolved.blockAt(0), resolved.blockAt(0) + expected.size()), expected);
}

TEST_F(BlockMemorySerializerTest, TextsAreConvertedBetweenTheDrawingAndTheFilingCodePage) {
  // Two different pages, so the text is converted when it is written and again when it is read.
  g_drawing_code_page = 30;
  BlockMemorySerializer s;
  s.filingContext()->codePage = 29;
  // The seven characters are an escape for a single character, which the filing page holds as one
  // byte.
  ASSERT_EQ(s.writeString("\\U+0416"), StatusOk);
  EXPECT_EQ(s.bitPosition(), 10 + 8) << "one byte in the Cyrillic page";
  // The text byte starts at bit 10, so its upper six bits are the lower six of the second byte:
  // 0xC6 >> 2 is 0x31.
  EXPECT_EQ(leading_bytes(s, 18)[1] & 0x3F, 0xC6 >> 2);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  char* text = nullptr;
  ASSERT_EQ(s.readString(&text), StatusOk);
  EXPECT_STREQ(text, "\\U+0416");
  module_free(text);
}

// A stream serializer over a file of the test's directory.
class FileSerializer {
 public:
  // Connects the serializer in the constructor and disconnects it in the destructor, so a test
  // finishes a file by leaving a scope.
  FileSerializer(const std::string& path, const char* mode) : stream_(stream_open(path.c_str(), mode)) {
    serializer_.setStream(stream_);
  }
  // The serializer gives its pending bytes to the stream before the stream goes.
  ~FileSerializer() {
    serializer_.setStream(nullptr);
    // A file that could not be opened leaves a null stream, which must not be closed.
    if (stream_) stream_close(stream_);
  }
  StreamSerializer* operator->() { return &serializer_; }
  StreamSerializer* get() { return &serializer_; }

 private:
  Stream* stream_;
  StreamSerializer serializer_;
};

// An image carries these 16 bytes in front, and the complement of each at its end.
const uint8_t kSentinel[kImageSentinelSize] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                               0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};

// Writes the same four fields as an image to a file and reads images back from file contents, so a
// test can look at the bytes or change them in between.
class BlockMemoryImageTest : public BlockMemorySerializerTest {
 protected:
  // An image of a few fields that end inside a byte, written to a file; its bytes.
  std::string writeImageFile(int checked) {
    // 18 + 34 + 66 + 1 = 119 bits, so the length is 15 bytes and the last byte is used in part.
    BlockMemorySerializer s;
    EXPECT_EQ(s.writeInt16(300), StatusOk);
    EXPECT_EQ(s.writeString("abc"), StatusOk);
    EXPECT_EQ(s.writeReal(2.5), StatusOk);
    EXPECT_EQ(s.writeBool(1), StatusOk);
    // Kept for the tests, which count their offsets into the file from it.
    length_ = s.length();
    const std::string path = tempPath("image.bin");
    {
      // The inner scope ends the file, pending bytes included, before its contents are read below.
      FileSerializer file(path, "wb");
      EXPECT_EQ(s.writeImage(file.get(), kSentinel, checked, 0), StatusOk);
    }
    return fileBytes(path);
  }
  Status readImageFile(const std::string& contents, int checked, BlockMemorySerializer* into) {
    // The contents go to a file of another name, so the image written before stays untouched.
    const std::string path = writeTempFile("read.bin", contents);
    FileSerializer file(path, "rb");
    return into->readImage(file.get(), kSentinel, checked, 0);
  }
  // Reads in the order in which writeImageFile wrote; a change to one has to be made to the other.
  static void expectFields(BlockMemorySerializer& s) {
    int16_t number = 0;
    char* text = nullptr;
    double real = 0;
    int flag = 0;
    EXPECT_EQ(s.readInt16(&number), StatusOk);
    EXPECT_EQ(s.readString(&text), StatusOk);
    EXPECT_EQ(s.readReal(&real), StatusOk);
    EXPECT_EQ(s.readBool(&flag), StatusOk);
    EXPECT_EQ(number, 300);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(flag, 1);
    module_free(text);
  }
  int32_t length_ = 0;
};

TEST_F(BlockMemoryImageTest, AnImageIsFramedBySentinelsWithLengthAndCheckValue) {
  const std::string file = writeImageFile(1);
  const auto n = static_cast<size_t>(length_);
  // A sentinel, a 32-bit length, the bytes, a 16-bit check value and a sentinel: 16 + 4 + 15 + 2 +
  // 16 = 53 bytes.
  ASSERT_EQ(file.size(), 16 + 4 + n + 2 + 16);
  EXPECT_EQ(std::memcmp(file.data(), kSentinel, 16), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  // Put together byte by byte with the low byte first, so the check does not depend on the byte
  // order of the machine.
  EXPECT_EQ(uint32_t{b[16]} | (uint32_t{b[17]} << 8) | (uint32_t{b[18]} << 16) | (uint32_t{b[19]} << 24), n);
  // The check value starts at the length and ends with the last content byte; both sentinels stay
  // out of it.
  const uint16_t check = crc16_continue(crc16_start_value(), b + 16, 4 + n);
  EXPECT_EQ(b[20 + n] | (b[21 + n] << 8), check) << "over the length and the bytes";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[22 + n + i], static_cast<uint8_t>(~kSentinel[i]));

  // Without the check value the image is two bytes shorter. A reader learns which form to expect
  // from its checked argument.
  const std::string unchecked = writeImageFile(0);
  EXPECT_EQ(unchecked.size(), 16 + 4 + n + 16);

  // Switches verification on, so that the good check value is really compared; with it off a wrong
  // one goes unnoticed, as the test of damaged images shows.
  set_check_options(kCheckOptionVerify);
  for (int checked : {0, 1}) {
    BlockMemorySerializer back;
    ASSERT_EQ(readImageFile(checked ? file : unchecked, checked, &back), StatusOk);
    EXPECT_EQ(back.length(), length_);
    // The position is back at the start after the read, so the fields can be taken at once.
    EXPECT_EQ(back.bitPosition(), 0);
    expectFields(back);
  }
}

TEST_F(BlockMemoryImageTest, ADamagedImageIsRefused) {
  const std::string good = writeImageFile(1);
  const size_t n = static_cast<size_t>(length_);
  struct Case {
    const char* name;
    // Offsets for a length of 15: the length lies at 16, the content at 20, the check value at 35
    // and the trailing sentinel at 37, with its last byte at 52.
    size_t flip;  // the byte inverted; npos: cut the file instead
    // Off in one case, where the damaged content byte is then accepted because the check value is
    // not compared.
    int verify;
    Status status;
  } cases[] = {
      {"leading sentinel", 3, 1, StatusSentinelMismatch},
      {"content", 21, 1, StatusValueMismatch},
      {"content without verification", 21, 0, StatusOk},
      {"check value", 20 + n, 1, StatusValueMismatch},
      {"trailing sentinel", 22 + n + 15, 1, StatusSentinelMismatch},
      {"cut short", std::string::npos, 1, StatusStreamError},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    // Five bytes fewer end the file inside the trailing sentinel.
    if (c.flip == std::string::npos) damaged.resize(damaged.size() - 5);
    else damaged[c.flip] = static_cast<char>(~damaged[c.flip]);
    // Set anew for each case, since the option is shared by the process and would stay from the
    // case before.
    set_check_options(c.verify ? kCheckOptionVerify : 0);
    BlockMemorySerializer back;
    EXPECT_EQ(readImageFile(damaged, 1, &back), c.status) << c.name;
  }
}

// A serializer whose hooks record when they run and can refuse.
class HookedSerializer : public BlockMemorySerializer {
 public:
  // Refuses through setStatus, so the status is returned to the caller and also stays held on the
  // serializer.
  Status beforeImageWritten() override {
    ++before;
    return refuse ? setStatus(StatusNotApplicable) : StatusOk;
  }
  // Notes the length at the moment of the call, which shows whether the bytes were already in
  // place.
  Status afterImageRead() override {
    length_at_after = length();
    return StatusOk;
  }
  int before = 0;
  bool refuse = false;
  // Stays at -1 as long as the hook has not run.
  int32_t length_at_after = -1;
};

TEST_F(BlockMemoryImageTest, TheImageHooksRunWhenAskedFor) {
  HookedSerializer s;
  // The compact form of 12345 takes 2 + 32 = 34 bits, which makes 5 bytes.
  ASSERT_EQ(s.writeInt32(12345), StatusOk);
  const std::string path = tempPath("hooked.bin");
  {
    FileSerializer file(path, "wb");
    ASSERT_EQ(s.writeImage(file.get(), kSentinel, 1, 0), StatusOk);
    // The last argument of writeImage was 0, so the hook was not called.
    EXPECT_EQ(s.before, 0);
    s.refuse = true;
    // Asked for with 1, the hook runs and refuses, and its status is what writeImage returns.
    EXPECT_EQ(s.writeImage(file.get(), kSentinel, 1, 1), StatusNotApplicable);
    EXPECT_EQ(s.before, 1);
  }
  // 43 bytes are the size of the first image alone.
  EXPECT_EQ(fileBytes(path).size(), 16 + 4 + 5 + 2 + 16u) << "the refused image wrote nothing";
  HookedSerializer back;
  FileSerializer file(path, "rb");
  ASSERT_EQ(back.readImage(file.get(), kSentinel, 1, 1), StatusOk);
  // The hook saw all 5 bytes, so it runs after the content has been loaded.
  EXPECT_EQ(back.length_at_after, 5);
}

}  // namespace
}  // namespace tracery

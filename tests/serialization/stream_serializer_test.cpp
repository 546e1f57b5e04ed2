#include "serialization/stream_serializer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "platform/object_memory.h"
#include "platform/path_services.h"
#include "serialization/forwarding_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

Bytes le(uint64_t value, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}
Bytes le_real(double value) { return le(std::bit_cast<uint64_t>(value), 8); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
uint16_t check_of(const Bytes& bytes) { return crc16_continue(crc16_start_value(), bytes.data(), bytes.size()); }

class StreamSerializerTest : public TraceryTest {
 protected:
  void TearDown() override {
    for (Stream* s : streams_) stream_close(s);
    set_object_memory_limit(0);
    TraceryTest::TearDown();
  }

  // A stream over a file of the test's directory, holding the given bytes, positioned at 0.
  Stream* open(const std::string& name, const Bytes& contents = {}, const char* mode = "r+b") {
    const std::string path = writeTempFile(name, std::string(contents.begin(), contents.end()));
    Stream* s = stream_open(path.c_str(), mode);
    EXPECT_NE(s, nullptr) << path;
    if (s) streams_.push_back(s);
    paths_[s] = path;
    return s;
  }
  // Everything the stream's file holds now.
  Bytes contents(Stream* s) {
    stream_flush(s);
    std::ifstream in(paths_[s], std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<Stream*> streams_;
  std::map<Stream*, std::string> paths_;
};

// One transfer: how it writes, the exact bytes on the stream, and a read that checks the value.
struct Transfer {
  const char* name;
  std::function<Status(Serializer&)> write;
  Bytes bytes;
  std::function<void(Serializer&)> read;
};

std::vector<Transfer> transfers(IdEntry* entry) {
  static const double p2[2] = {1.5, -2.0};
  static const double p3[3] = {0.1, 1e300, -0.0};
  static const uint8_t chunk[3] = {0xC1, 0x00, 0x7F};
  static const uint8_t raw[5] = {9, 8, 7, 6, 5};
  auto points_equal = [](const double* want, const double* got, int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i])) << i;
  };
  const ObjectId id(entry);
  return {
      {"int8", [](Serializer& s) { return s.writeInt8(-5); }, {0xFB},
       [](Serializer& s) { int8_t v = 0; EXPECT_EQ(s.readInt8(&v), StatusOk); EXPECT_EQ(v, -5); }},
      {"uint8", [](Serializer& s) { return s.writeUint8(0xAB); }, {0xAB},
       [](Serializer& s) { uint8_t v = 0; EXPECT_EQ(s.readUint8(&v), StatusOk); EXPECT_EQ(v, 0xAB); }},
      {"int16", [](Serializer& s) { return s.writeInt16(-2); }, {0xFE, 0xFF},
       [](Serializer& s) { int16_t v = 0; EXPECT_EQ(s.readInt16(&v), StatusOk); EXPECT_EQ(v, -2); }},
      {"uint16", [](Serializer& s) { return s.writeUint16(0x1234); }, {0x34, 0x12},
       [](Serializer& s) { uint16_t v = 0; EXPECT_EQ(s.readUint16(&v), StatusOk); EXPECT_EQ(v, 0x1234); }},
      {"int32", [](Serializer& s) { return s.writeInt32(-0x01020304); }, {0xFC, 0xFC, 0xFD, 0xFE},
       [](Serializer& s) { int32_t v = 0; EXPECT_EQ(s.readInt32(&v), StatusOk); EXPECT_EQ(v, -0x01020304); }},
      {"uint32", [](Serializer& s) { return s.writeUint32(0xDEADBEEF); }, {0xEF, 0xBE, 0xAD, 0xDE},
       [](Serializer& s) { uint32_t v = 0; EXPECT_EQ(s.readUint32(&v), StatusOk); EXPECT_EQ(v, 0xDEADBEEFu); }},
      {"bool 2 stays 2", [](Serializer& s) { return s.writeBool(2); }, {2, 0, 0, 0},
       [](Serializer& s) { int v = 0; EXPECT_EQ(s.readBool(&v), StatusOk); EXPECT_EQ(v, 2); }},
      {"bool -1", [](Serializer& s) { return s.writeBool(-1); }, {0xFF, 0xFF, 0xFF, 0xFF},
       [](Serializer& s) { int v = 0; EXPECT_EQ(s.readBool(&v), StatusOk); EXPECT_EQ(v, -1); }},
      {"real", [](Serializer& s) { return s.writeReal(-1.25); }, {0, 0, 0, 0, 0, 0, 0xF4, 0xBF},
       [](Serializer& s) { double v = 0; EXPECT_EQ(s.readReal(&v), StatusOk); EXPECT_EQ(v, -1.25); }},
      {"point2d", [](Serializer& s) { return s.writePoint2d(p2); }, cat({le_real(1.5), le_real(-2.0)}),
       [=](Serializer& s) { double v[2] = {}; EXPECT_EQ(s.readPoint2d(v), StatusOk); points_equal(p2, v, 2); }},
      {"point3d", [](Serializer& s) { return s.writePoint3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [=](Serializer& s) { double v[3] = {1, 1, 1}; EXPECT_EQ(s.readPoint3d(v), StatusOk); points_equal(p3, v, 3); }},
      {"vector2d", [](Serializer& s) { return s.writeVector2d(p2); }, cat({le_real(1.5), le_real(-2.0)}),
       [=](Serializer& s) { double v[2] = {}; EXPECT_EQ(s.readVector2d(v), StatusOk); points_equal(p2, v, 2); }},
      {"vector3d", [](Serializer& s) { return s.writeVector3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [=](Serializer& s) { double v[3] = {1, 1, 1}; EXPECT_EQ(s.readVector3d(v), StatusOk); points_equal(p3, v, 3); }},
      {"scale3d", [](Serializer& s) { return s.writeScale3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [=](Serializer& s) { double v[3] = {1, 1, 1}; EXPECT_EQ(s.readScale3d(v), StatusOk); points_equal(p3, v, 3); }},
      {"text of three letters", [](Serializer& s) { return s.writeString("abc"); }, {4, 0, 'a', 'b', 'c', 0},
       [](Serializer& s) {
         char* t = nullptr;
         ASSERT_EQ(s.readString(&t), StatusOk);
         EXPECT_STREQ(t, "abc");
         module_free(t);
       }},
      {"empty text", [](Serializer& s) { return s.writeString(""); }, {1, 0, 0},
       [](Serializer& s) {
         char* t = nullptr;
         ASSERT_EQ(s.readString(&t), StatusOk);
         EXPECT_STREQ(t, "");
         module_free(t);
       }},
      {"null text files as empty", [](Serializer& s) { return s.writeString(nullptr); }, {1, 0, 0},
       [](Serializer& s) {
         char* t = nullptr;
         ASSERT_EQ(s.readString(&t), StatusOk);
         EXPECT_STREQ(t, "");
         module_free(t);
       }},
      {"byte block", [](Serializer& s) { ByteBlock b{3, const_cast<uint8_t*>(chunk)}; return s.writeBytes(&b); },
       {3, 0, 0xC1, 0x00, 0x7F},
       [](Serializer& s) {
         ByteBlock b;
         ASSERT_EQ(s.readBytes(&b), StatusOk);
         ASSERT_EQ(b.length, 3);
         ASSERT_NE(b.data, nullptr);
         EXPECT_EQ(std::memcmp(b.data, chunk, 3), 0);
         module_free(b.data);
       }},
      {"empty byte block", [](Serializer& s) { ByteBlock b{0, nullptr}; return s.writeBytes(&b); }, {0, 0},
       [](Serializer& s) {
         ByteBlock b{7, reinterpret_cast<void*>(1)};
         ASSERT_EQ(s.readBytes(&b), StatusOk);
         EXPECT_EQ(b.length, 0);
         EXPECT_EQ(b.data, nullptr);
       }},
      {"handle", [](Serializer& s) { Handle64 h(0, 0x1234); return s.writeHandle(&h); }, {2, 0x12, 0x34},
       [](Serializer& s) { Handle64 h; EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_EQ(h, Handle64(0, 0x1234)); }},
      {"full handle", [](Serializer& s) { Handle64 h(0x81020304, 0x05060708); return s.writeHandle(&h); },
       {8, 0x81, 2, 3, 4, 5, 6, 7, 8},
       [](Serializer& s) {
         Handle64 h;
         EXPECT_EQ(s.readHandle(&h), StatusOk);
         EXPECT_EQ(h, Handle64(0x81020304, 0x05060708));
       }},
      {"null handle", [](Serializer& s) { Handle64 h; return s.writeHandle(&h); }, {0},
       [](Serializer& s) { Handle64 h(1, 1); EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_TRUE(h.isNull()); }},
      {"owning strong reference", [=](Serializer& s) { return s.writeOwningStrongRef(&id); }, {0x2B, 0x1A, 0, 0},
       [=](Serializer& s) { ObjectId v; EXPECT_EQ(s.readOwningStrongRef(&v), StatusOk); EXPECT_EQ(v, id); }},
      {"owning weak reference", [=](Serializer& s) { return s.writeOwningWeakRef(&id); }, {0x2B, 0x1A, 0, 0},
       [=](Serializer& s) { ObjectId v; EXPECT_EQ(s.readOwningWeakRef(&v), StatusOk); EXPECT_EQ(v, id); }},
      {"strong reference", [=](Serializer& s) { return s.writeStrongRef(&id); }, {0x2B, 0x1A, 0, 0},
       [=](Serializer& s) { ObjectId v; EXPECT_EQ(s.readStrongRef(&v), StatusOk); EXPECT_EQ(v, id); }},
      {"weak reference", [=](Serializer& s) { return s.writeWeakRef(&id); }, {0x2B, 0x1A, 0, 0},
       [=](Serializer& s) { ObjectId v; EXPECT_EQ(s.readWeakRef(&v), StatusOk); EXPECT_EQ(v, id); }},
      {"null reference", [](Serializer& s) { ObjectId none; return s.writeWeakRef(&none); }, {0, 0, 0, 0},
       [=](Serializer& s) { ObjectId v(id); EXPECT_EQ(s.readWeakRef(&v), StatusOk); EXPECT_TRUE(v.isNull()); }},
      {"raw bytes", [](Serializer& s) { return s.writeRaw(raw, 5); }, {9, 8, 7, 6, 5},
       [](Serializer& s) { uint8_t v[5] = {}; EXPECT_EQ(s.readRaw(v, 5), StatusOk); EXPECT_EQ(std::memcmp(v, raw, 5), 0); }},
      {"no raw bytes", [](Serializer& s) { return s.writeRaw(nullptr, 0); }, {},
       [](Serializer& s) { EXPECT_EQ(s.readRaw(nullptr, 0), StatusOk); }},
  };
}

class StreamSerializerLayoutTest : public StreamSerializerTest {
 protected:
  StreamSerializerLayoutTest() : table_(nullptr) {
    EXPECT_EQ(table_.add(&entry_, Handle64(0, 0x1A2B)), StatusOk);
  }
  HandleTable table_;
  IdEntry* entry_ = nullptr;
};

// Every typed transfer puts exactly its bytes on the stream, reads them back on another
// serializer, and the check values of both sides cover exactly those bytes.
TEST_F(StreamSerializerLayoutTest, EachTransferPutsItsExactBytesOnTheStream) {
  for (const Transfer& t : transfers(entry_)) {
    SCOPED_TRACE(t.name);
    Stream* stream = open(std::string("layout_") + std::to_string(streams_.size()));
    StreamSerializer writer(stream);
    writer.filingContext()->startCheck();
    ASSERT_EQ(t.write(writer), StatusOk);
    EXPECT_EQ(writer.tell(), static_cast<int32_t>(t.bytes.size()));
    EXPECT_EQ(contents(stream), t.bytes);
    EXPECT_EQ(writer.filingContext()->checkValue(), check_of(t.bytes));

    ASSERT_EQ(writer.seek(0, 0), StatusOk);
    StreamSerializer reader(stream);
    reader.setIdTable(&table_);
    reader.filingContext()->startCheck();
    t.read(reader);
    EXPECT_EQ(reader.status(), StatusOk);
    EXPECT_EQ(reader.tell(), static_cast<int32_t>(t.bytes.size()));
    EXPECT_EQ(reader.filingContext()->checkValue(), writer.filingContext()->checkValue());
  }
}

TEST_F(StreamSerializerLayoutTest, CheckValueRunsOnlyWhileEnabled) {
  Stream* stream = open("check");
  StreamSerializer s(stream);
  FilingContext* context = s.filingContext();
  ASSERT_EQ(s.writeUint32(0x11223344), StatusOk);  // before the start: not counted
  context->startCheck();
  ASSERT_EQ(s.writeString("ab"), StatusOk);
  ASSERT_EQ(s.writeInt16(7), StatusOk);
  context->stopCheck();
  const uint16_t value = context->checkValue();
  ASSERT_EQ(s.writeReal(3.0), StatusOk);  // after the stop: not counted
  EXPECT_EQ(context->checkValue(), value);
  EXPECT_EQ(value, check_of({3, 0, 'a', 'b', 0, 7, 0}));
}

TEST_F(StreamSerializerLayoutTest, ReferencesAreHandlesOfTheIdTable) {
  Stream* stream = open("refs", {0x2B, 0x1A, 0, 0, 0x99, 0, 0, 0, 0x2B, 0x1A, 0, 0});
  StreamSerializer s(stream);
  ObjectId id(entry_);
  // Without a table nothing can be resolved: the null id.
  EXPECT_EQ(s.readStrongRef(&id), StatusOk);
  EXPECT_TRUE(id.isNull());
  s.setIdTable(&table_);
  // A handle the table does not hold reads as a reference to an object that is gone.
  id = ObjectId(entry_);
  EXPECT_EQ(s.readStrongRef(&id), StatusOk);
  EXPECT_TRUE(id.isNull());
  EXPECT_EQ(s.readStrongRef(&id), StatusOk);
  EXPECT_EQ(id, ObjectId(entry_));

  // A handle above 32 bits has no place in the 4 bytes: refused, nothing written, held.
  IdEntry* wide = nullptr;
  ASSERT_EQ(table_.add(&wide, Handle64(1, 5)), StatusOk);
  const ObjectId wide_id(wide);
  Stream* out = open("wide");
  StreamSerializer w(out);
  EXPECT_EQ(w.writeWeakRef(&wide_id), StatusInvalidInput);
  EXPECT_EQ(w.status(), StatusInvalidInput);
  EXPECT_EQ(contents(out), Bytes{});
}

// A raw transfer moves at most 16384 bytes a stream call: when the stream ends inside the second
// piece, the first piece is delivered and counted in the check value, the second is not.
TEST_F(StreamSerializerTest, RawTransferMovesWholePiecesOf16384Bytes) {
  Bytes data(0x4000 + 10);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Stream* stream = open("pieces", data);
  StreamSerializer s(stream);
  s.filingContext()->startCheck();
  Bytes out(0x4000 + 20, 0xEE);
  EXPECT_EQ(s.readRaw(out.data(), static_cast<int32_t>(out.size())), StatusStreamError);
  EXPECT_EQ(s.status(), StatusStreamError);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x4000, out.begin()));
  EXPECT_EQ(s.filingContext()->checkValue(), check_of(Bytes(data.begin(), data.begin() + 0x4000)));

  // 0x4001 bytes written arrive whole and in order, the check over both pieces as over the whole.
  Stream* target = open("pieces_out");
  StreamSerializer w(target);
  w.filingContext()->startCheck();
  Bytes big(0x4001);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ (i >> 8));
  EXPECT_EQ(w.writeRaw(big.data(), 0x4001), StatusOk);
  EXPECT_EQ(w.flush(), StatusOk);
  EXPECT_EQ(contents(target), big);
  EXPECT_EQ(w.filingContext()->checkValue(), check_of(big));
}

// After a short read every value transfer answers 53 at once: nothing more is read or written,
// no target and no check value changes, the position stays. clearStatus lets transfers run again.
TEST_F(StreamSerializerTest, FirstFailureIsHeldAndStopsEveryLaterTransfer) {
  Stream* stream = open("sticky", {1, 0, 0, 0, 2, 0});
  StreamSerializer s(stream);
  s.filingContext()->startCheck();
  int32_t first = 0;
  ASSERT_EQ(s.readInt32(&first), StatusOk);
  EXPECT_EQ(first, 1);
  int32_t second = 77;
  EXPECT_EQ(s.readInt32(&second), StatusStreamError);
  EXPECT_EQ(second, 77);  // two bytes arrived, but a short read delivers nothing
  ASSERT_EQ(s.seek(4, 0), StatusOk);  // seek neither consults nor changes the held status
  EXPECT_EQ(s.status(), StatusStreamError);
  const uint16_t check = s.filingContext()->checkValue();
  const int32_t position = s.tell();

  ObjectId id(reinterpret_cast<IdEntry*>(&s));
  const ObjectId original = id;
  int8_t i8 = 3;
  uint8_t u8 = 3;
  int16_t i16 = 3;
  uint16_t u16 = 3;
  uint32_t u32 = 3;
  int flag = 3;
  double real = 3;
  double pt[3] = {3, 3, 3};
  char* text = nullptr;
  ByteBlock block{3, nullptr};
  Handle64 handle(3, 3);
  const double wpt[3] = {1, 2, 3};
  const ByteBlock wblock{1, &u8};
  const std::function<Status()> later[] = {
      [&] { return s.readOwningStrongRef(&id); }, [&] { return s.readOwningWeakRef(&id); },
      [&] { return s.readStrongRef(&id); },       [&] { return s.readWeakRef(&id); },
      [&] { return s.readInt8(&i8); },            [&] { return s.readUint8(&u8); },
      [&] { return s.readInt16(&i16); },          [&] { return s.readUint16(&u16); },
      [&] { return s.readInt32(&second); },       [&] { return s.readUint32(&u32); },
      [&] { return s.readBool(&flag); },          [&] { return s.readReal(&real); },
      [&] { return s.readPoint2d(pt); },          [&] { return s.readPoint3d(pt); },
      [&] { return s.readVector3d(pt); },         [&] { return s.readString(&text); },
      [&] { return s.readBytes(&block); },        [&] { return s.readHandle(&handle); },
      [&] { return s.writeWeakRef(&original); },  [&] { return s.writeInt8(1); },
      [&] { return s.writeUint8(1); },            [&] { return s.writeInt16(1); },
      [&] { return s.writeUint16(1); },           [&] { return s.writeInt32(1); },
      [&] { return s.writeUint32(1); },           [&] { return s.writeBool(1); },
      [&] { return s.writeReal(1); },             [&] { return s.writePoint3d(wpt); },
      [&] { return s.writeString("x"); },         [&] { return s.writeBytes(&wblock); },
      [&] { return s.writeHandle(&handle); },
  };
  for (size_t i = 0; i < std::size(later); ++i) EXPECT_EQ(later[i](), StatusStreamError) << i;
  EXPECT_EQ(s.tell(), position);
  EXPECT_EQ(s.filingContext()->checkValue(), check);
  EXPECT_EQ(contents(stream), (Bytes{1, 0, 0, 0, 2, 0}));
  EXPECT_EQ(id, original);
  EXPECT_EQ(i8, 3);
  EXPECT_EQ(u8, 3);
  EXPECT_EQ(i16, 3);
  EXPECT_EQ(u16, 3);
  EXPECT_EQ(u32, 3u);
  EXPECT_EQ(flag, 3);
  EXPECT_EQ(real, 3.0);
  EXPECT_EQ(pt[0] + pt[1] + pt[2], 9.0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(block.length, 3);
  EXPECT_EQ(handle, Handle64(3, 3));

  EXPECT_EQ(s.clearStatus(), StatusOk);
  int16_t last = 0;
  EXPECT_EQ(s.readInt16(&last), StatusOk);
  EXPECT_EQ(last, 2);
}

// A write that fails is counted in the check value (the check runs before writing) and held;
// the writes after it are not counted.
TEST_F(StreamSerializerTest, FailedWriteIsHeldAfterItsBytesWereChecked) {
  Stream* stream = open("readonly", {5, 6, 7, 8}, "rb");
  StreamSerializer s(stream);
  s.filingContext()->startCheck();
  uint8_t b = 0;
  ASSERT_EQ(s.readUint8(&b), StatusOk);
  EXPECT_EQ(s.writeUint16(0xA1B2), StatusStreamError);
  const uint16_t after_failure = s.filingContext()->checkValue();
  EXPECT_EQ(after_failure, check_of({5, 0xB2, 0xA1}));
  EXPECT_EQ(s.writeUint16(0xA1B2), StatusStreamError);
  EXPECT_EQ(s.readUint8(&b), StatusStreamError);
  EXPECT_EQ(s.filingContext()->checkValue(), after_failure);
  EXPECT_EQ(b, 5);
}

// The raw pair is the one exception to the held status: it moves its bytes anyway and answers
// the held status, unless it fails itself.
TEST_F(StreamSerializerTest, RawTransfersRunWhileAStatusIsHeld) {
  Stream* stream = open("raw_held");
  StreamSerializer s(stream);
  s.setStatus(StatusOutOfMemory);
  EXPECT_EQ(s.writeInt16(1), StatusOutOfMemory);
  EXPECT_EQ(s.writeRaw("xyz", 3), StatusOutOfMemory);
  EXPECT_EQ(contents(stream), (Bytes{'x', 'y', 'z'}));
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  char back[4] = {};
  EXPECT_EQ(s.readRaw(back, 3), StatusOutOfMemory);
  EXPECT_STREQ(back, "xyz");
  EXPECT_EQ(s.readRaw(back, 1), StatusStreamError);  // past the end: its own failure
  EXPECT_EQ(s.status(), StatusStreamError);
}

// With a status held the inline road is closed, yet raw reads still take their bytes from the
// read-ahead: exactly the bytes asked for, nothing past them, and the reads go on from there.
TEST_F(StreamSerializerTest, RawReadsWhileAStatusIsHeldTakeOnlyTheirBytesFromTheReadAhead) {
  Stream* stream = open("raw_held_read_ahead");
  Bytes bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), stream), bytes.size());
  ASSERT_EQ(stream_seek(stream, 0, 0), 0);
  StreamSerializer s(stream);
  int16_t first = 0;
  ASSERT_EQ(s.readInt16(&first), StatusOk);  // the whole file is read ahead
  EXPECT_EQ(first, 0x0100);
  s.setStatus(StatusOutOfMemory);
  uint8_t back[16];
  std::memset(back, 0xEE, sizeof back);
  EXPECT_EQ(s.readRaw(back, 3), StatusOutOfMemory);
  EXPECT_EQ(Bytes(back, back + 3), (Bytes{2, 3, 4}));
  for (size_t i = 3; i < sizeof back; ++i) EXPECT_EQ(back[i], 0xEE) << "byte " << i;
  EXPECT_EQ(s.readRaw(back, 5), StatusOutOfMemory);
  EXPECT_EQ(Bytes(back, back + 5), (Bytes{5, 6, 7, 8, 9}));
  EXPECT_EQ(s.tell(), 10);
  EXPECT_EQ(s.clearStatus(), StatusOk);
  int16_t next = 0;
  ASSERT_EQ(s.readInt16(&next), StatusOk);
  EXPECT_EQ(next, 0x0B0A);
}

struct Malformed {
  const char* name;
  Bytes stream;
};

// Damaged texts, blocks and handles fail with 53 and hand out nothing: no text, no block, no
// more than 8 handle bytes; the memory taken for a text or block that ran short is given back.
TEST_F(StreamSerializerTest, DamagedCountsFailWithoutHandingOutAnything) {
  const Malformed texts[] = {
      {"length 0", {0, 0, 'a'}},
      {"negative length", {0xFF, 0xFF, 'a', 0}},
      {"text shorter than its length", {10, 0, 'a', 'b', 'c'}},
      {"length cut short", {4}},
  };
  for (const Malformed& m : texts) {
    SCOPED_TRACE(m.name);
    StreamSerializer s(open(std::string("text_") + std::to_string(streams_.size()), m.stream));
    char* text = nullptr;
    EXPECT_EQ(s.readString(&text), StatusStreamError);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.status(), StatusStreamError);
  }
  const Malformed blocks[] = {
      {"block shorter than its length", {5, 0, 1, 2}},
      {"length cut short", {5}},
  };
  for (const Malformed& m : blocks) {
    SCOPED_TRACE(m.name);
    StreamSerializer s(open(std::string("block_") + std::to_string(streams_.size()), m.stream));
    ByteBlock block{9, nullptr};
    EXPECT_EQ(s.readBytes(&block), StatusStreamError);
    EXPECT_EQ(block.length, 9);
    EXPECT_EQ(block.data, nullptr);
  }
  const Malformed handles[] = {
      {"count 9", {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"negative count", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"fewer bytes than the count", {3, 1, 2}},
  };
  for (const Malformed& m : handles) {
    SCOPED_TRACE(m.name);
    Stream* stream = open(std::string("handle_") + std::to_string(streams_.size()), m.stream);
    StreamSerializer s(stream);
    Handle64 handle(0xAAAA, 0xBBBB);
    EXPECT_EQ(s.readHandle(&handle), StatusStreamError);
    EXPECT_EQ(handle, Handle64(0xAAAA, 0xBBBB));
    EXPECT_LE(s.tell(), 1 + Handle64::kByteSize);
  }
}

TEST_F(StreamSerializerTest, TextsAndBlocksThatCannotBeFiledAreRefused) {
  Stream* stream = open("refused");
  StreamSerializer s(stream);
  const std::string longest(32766, 'x');
  EXPECT_EQ(s.writeString(longest.c_str()), StatusOk);
  EXPECT_EQ(contents(stream).size(), 2u + 32767u);
  const std::string too_long(32767, 'x');
  EXPECT_EQ(s.writeString(too_long.c_str()), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(contents(stream).size(), 2u + 32767u);

  StreamSerializer t(open("refused_block"));
  const ByteBlock no_data{4, nullptr};
  EXPECT_EQ(t.writeBytes(&no_data), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(t.writeInt8(1), StatusInvalidInput);  // held
}

// Out of memory for a text or block is answered with 6 and not held: the stream has moved past
// the length, so the caller decides what follows.
TEST_F(StreamSerializerTest, TextThatCannotBeAllocatedAnswersSixWithoutHoldingIt) {
  Bytes data = le(0x7FFF, 2);
  data.resize(2 + 0x7FFF, 'q');
  data.push_back(0xFF);
  data.push_back(0xFF);
  Stream* stream = open("oom", data);
  StreamSerializer s(stream);
  set_object_memory_limit(object_memory_system_bytes() + 1);  // 0 would lift the cap
  char* text = nullptr;
  EXPECT_EQ(s.readString(&text), StatusOutOfMemory);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(s.status(), StatusOk);
  ASSERT_EQ(s.seek(-2, 2), StatusOk);
  ByteBlock block;
  EXPECT_EQ(s.readBytes(&block), StatusOutOfMemory);
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(s.status(), StatusOk);
}

TEST_F(StreamSerializerTest, SeekAndTellLeaveTheHeldStatusAlone) {
  Stream* stream = open("seek");
  StreamSerializer s(stream);
  ASSERT_EQ(s.writeUint32(1), StatusOk);
  EXPECT_EQ(s.seek(-8, 0), StatusStreamError);
  EXPECT_EQ(s.seek(0, 3), StatusStreamError);
  EXPECT_EQ(s.status(), StatusOk);
  EXPECT_EQ(s.tell(), 4);
  EXPECT_EQ(s.seek(-3, 1), StatusOk);
  EXPECT_EQ(s.tell(), 1);
  EXPECT_EQ(s.seek(0, 2), StatusOk);
  EXPECT_EQ(s.tell(), 4);
}

TEST_F(StreamSerializerTest, WithoutAStreamNothingIsTransferred) {
  StreamSerializer s;
  EXPECT_EQ(s.stream(), nullptr);
  EXPECT_EQ(s.kind(), kSerializerKindDrawingFile);
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.seek(0, 0), StatusStreamError);
  EXPECT_EQ(s.status(), StatusOk);
  uint8_t b = 0;
  EXPECT_EQ(s.writeRaw(&b, 1), StatusStreamError);
  EXPECT_EQ(s.clearStatus(), StatusOk);
  EXPECT_EQ(s.writeInt32(1), StatusStreamError);

  Stream* stream = open("later");
  s.setStream(stream);
  EXPECT_EQ(s.stream(), stream);
  s.clearStatus();
  EXPECT_EQ(s.writeInt32(1), StatusOk);
}

TEST_F(StreamSerializerTest, RunTimeClassDerivesFromSerializer) {
  StreamSerializer s;
  ASSERT_NE(s.isA(), nullptr);
  EXPECT_STREQ(s.isA()->name(), "StreamSerializer");
  EXPECT_STREQ(s.isA()->parentName(), "Serializer");
  RuntimeObject* made = s.isA()->create();
  ASSERT_NE(made, nullptr);
  auto* other = dynamic_cast<StreamSerializer*>(made);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->stream(), nullptr);
  made->deleteObject(1);
}

// ---- The serializer's buffer ------------------------------------------------------------

// Each operation that hands the stream back brings it up to date: the bytes written so far are
// in the file and the stream stands at the serializer's position.
TEST_F(StreamSerializerTest, FlushPointsPutEveryWrittenByteOnTheStream) {
  struct Case {
    const char* name;
    std::function<void(StreamSerializer&)> hand_back;
  };
  const Case cases[] = {
      {"flush", [](StreamSerializer& s) { EXPECT_EQ(s.flush(), StatusOk); }},
      {"tell", [](StreamSerializer& s) { EXPECT_EQ(s.tell(), 3 + 8 * 100); }},
      {"seek", [](StreamSerializer& s) { EXPECT_EQ(s.seek(0, 1), StatusOk); }},
      {"stream", [](StreamSerializer& s) { EXPECT_NE(s.stream(), nullptr); }},
      {"setStream", [](StreamSerializer& s) { s.setStream(nullptr); }},
  };
  Bytes expected = {1, 2, 3};
  for (int i = 0; i < 100; ++i) {
    const Bytes real = le_real(i * 0.5);
    expected.insert(expected.end(), real.begin(), real.end());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* stream = open(std::string("handed_back_") + c.name);
    StreamSerializer s(stream);
    const uint8_t head[3] = {1, 2, 3};
    ASSERT_EQ(s.writeRaw(head, 3), StatusOk);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(s.writeReal(i * 0.5), StatusOk);
    c.hand_back(s);
    EXPECT_EQ(stream_tell(stream), static_cast<long long>(expected.size()));
    EXPECT_EQ(contents(stream), expected);
  }
  Stream* stream = open("handed_back_destructor");
  {
    StreamSerializer s(stream);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(s.writeReal(i * 0.5), StatusOk);
  }
  EXPECT_EQ(contents(stream), Bytes(expected.begin() + 3, expected.end()));

  // A reader gives back what it read ahead: the stream stands after the last value read.
  Stream* input = open("read_back", expected);
  {
    StreamSerializer s(input);
    uint8_t head[3];
    ASSERT_EQ(s.readRaw(head, 3), StatusOk);
    double value = 0;
    ASSERT_EQ(s.readReal(&value), StatusOk);
    EXPECT_EQ(s.tell(), 11);
    EXPECT_EQ(s.stream(), input);
    EXPECT_EQ(stream_tell(input), 11);
  }
}

// The position a writer notes answers as tell does, while writing, after a read and with no
// buffer yet, but leaves the written bytes in the buffer: the stream gets them at the next flush.
TEST_F(StreamSerializerTest, WritePositionAnswersAsTellWithoutHandingTheStreamBack) {
  Stream* stream = open("noted_positions");
  StreamSerializer s(stream);
  EXPECT_EQ(s.writePosition(), 0);
  const uint8_t head[3] = {1, 2, 3};
  ASSERT_EQ(s.writeRaw(head, 3), StatusOk);
  EXPECT_EQ(s.writePosition(), 3);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s.writeReal(i * 0.5), StatusOk);
  EXPECT_EQ(s.writePosition(), 3 + 8 * 100);
  // The first write went to the stream at once; the reals wait in the buffer.
  EXPECT_EQ(contents(stream).size(), size_t{3});
  EXPECT_EQ(s.tell(), s.writePosition());
  EXPECT_EQ(contents(stream).size(), size_t{3 + 8 * 100}) << "tell hands the stream back";
  ASSERT_EQ(s.writeInt16(7), StatusOk);
  EXPECT_EQ(s.writePosition(), 3 + 8 * 100 + 2);
  ASSERT_EQ(s.seek(1, 0), StatusOk);
  EXPECT_EQ(s.writePosition(), 1);
  uint8_t read = 0;
  ASSERT_EQ(s.readRaw(&read, 1), StatusOk);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(s.writePosition(), s.tell());
  // Through a forwarding serializer the wrapped one answers.
  ForwardingSerializer forward(&s);
  EXPECT_EQ(forward.writePosition(), s.tell());
}

// Reals take a short way while the buffer has room and no check value runs: a long run of them,
// set off by one byte so that reals straddle the buffer's ends, with the check value running for
// a stretch in the middle, gives the same bytes and check values as each real filed on its own.
TEST_F(StreamSerializerTest, LongRunsOfRealsKeepTheirBytesAndCheckValues) {
  constexpr int kReals = 3 * static_cast<int>(StreamSerializer::kBufferSize / 8);
  constexpr int kCheckFrom = kReals / 3, kCheckTo = 2 * kReals / 3;
  Bytes expected = {0x5A}, checked;
  for (int i = 0; i < kReals; ++i) {
    const Bytes real = le_real(i * 0.25 - 7);
    expected.insert(expected.end(), real.begin(), real.end());
    if (i >= kCheckFrom && i < kCheckTo) checked.insert(checked.end(), real.begin(), real.end());
  }
  Stream* stream = open("reals");
  {
    StreamSerializer s(stream);
    ASSERT_EQ(s.writeUint8(0x5A), StatusOk);
    for (int i = 0; i < kReals; ++i) {
      if (i == kCheckFrom) s.filingContext()->startCheck();
      if (i == kCheckTo) s.filingContext()->stopCheck();
      ASSERT_EQ(s.writeReal(i * 0.25 - 7), StatusOk) << i;
    }
    EXPECT_EQ(s.filingContext()->checkValue(), check_of(checked));
  }
  EXPECT_EQ(contents(stream), expected);

  StreamSerializer s(stream);
  ASSERT_EQ(s.seek(1, 0), StatusOk);
  for (int i = 0; i < kReals; ++i) {
    if (i == kCheckFrom) s.filingContext()->startCheck();
    if (i == kCheckTo) s.filingContext()->stopCheck();
    double value = 0;
    ASSERT_EQ(s.readReal(&value), StatusOk) << i;
    ASSERT_EQ(value, i * 0.25 - 7) << i;
  }
  EXPECT_EQ(s.filingContext()->checkValue(), check_of(checked));
  double past_end = 42;
  EXPECT_EQ(s.readReal(&past_end), StatusStreamError);
  EXPECT_EQ(past_end, 42) << "a short read leaves the target as it was";
}

// Writes, reads and seeks in any order over one read-write stream, long enough to pass through
// the buffer many times, give the bytes, values, positions and check values of the same
// operations on a plain array of bytes.
TEST_F(StreamSerializerTest, MixedTransfersAgreeWithAModelOfTheFile) {
  Bytes model(3 * StreamSerializer::kBufferSize, 0);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 13 + 5);
  Stream* stream = open("mixed", model);
  StreamSerializer s(stream);
  size_t position = 0;
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const uint32_t pick = next() % 100;
    if (pick < 30) {  // a run of reals written
      s.filingContext()->startCheck();
      const int count = static_cast<int>(next() % 300);
      Bytes written;
      for (int i = 0; i < count && position + 8 <= model.size(); ++i) {
        const double value = static_cast<double>(next()) / 7.0;
        ASSERT_EQ(s.writeReal(value), StatusOk);
        const Bytes b = le_real(value);
        std::copy(b.begin(), b.end(), model.begin() + static_cast<long>(position));
        written.insert(written.end(), b.begin(), b.end());
        position += 8;
      }
      EXPECT_EQ(s.filingContext()->checkValue(), check_of(written));
    } else if (pick < 60) {  // a run of 32-bit values read
      s.filingContext()->startCheck();
      const int count = static_cast<int>(next() % 500);
      Bytes read;
      for (int i = 0; i < count && position + 4 <= model.size(); ++i) {
        uint32_t value = 0;
        ASSERT_EQ(s.readUint32(&value), StatusOk);
        const Bytes want(model.begin() + static_cast<long>(position), model.begin() + static_cast<long>(position) + 4);
        ASSERT_EQ(le(value, 4), want);
        read.insert(read.end(), want.begin(), want.end());
        position += 4;
      }
      EXPECT_EQ(s.filingContext()->checkValue(), check_of(read));
    } else if (pick < 70) {  // a raw transfer, short or past the buffer
      const size_t n = pick < 65 ? next() % 600 : 0x4000 + next() % 0x4000;
      if (position + n > model.size()) continue;
      Bytes data(n);
      if (pick % 2) {
        for (uint8_t& b : data) b = static_cast<uint8_t>(next());
        ASSERT_EQ(s.writeRaw(data.data(), static_cast<int32_t>(n)), StatusOk);
        std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(position));
      } else {
        ASSERT_EQ(s.readRaw(data.data(), static_cast<int32_t>(n)), StatusOk);
        ASSERT_TRUE(std::equal(data.begin(), data.end(), model.begin() + static_cast<long>(position)));
      }
      position += n;
    } else if (pick < 90) {  // a seek, near (often inside what was read ahead) or anywhere
      const long long target = pick < 80 ? static_cast<long long>(position) - 64 + next() % 256
                                         : static_cast<long long>(next() % model.size());
      if (target < 0 || target > static_cast<long long>(model.size())) continue;
      if (pick % 3 == 0) {
        ASSERT_EQ(s.seek(static_cast<int32_t>(target - static_cast<long long>(position)), 1), StatusOk);
      } else {
        ASSERT_EQ(s.seek(static_cast<int32_t>(target), 0), StatusOk);
      }
      position = static_cast<size_t>(target);
    } else if (pick < 96) {  // a run of reals read (their inline road)
      s.filingContext()->startCheck();
      const int count = static_cast<int>(next() % 300);
      Bytes read;
      for (int i = 0; i < count && position + 8 <= model.size(); ++i) {
        double value = 0;
        ASSERT_EQ(s.readReal(&value), StatusOk);
        const Bytes want(model.begin() + static_cast<long>(position), model.begin() + static_cast<long>(position) + 8);
        ASSERT_EQ(le_real(value), want);
        read.insert(read.end(), want.begin(), want.end());
        position += 8;
      }
      EXPECT_EQ(s.filingContext()->checkValue(), check_of(read));
    } else {
      ASSERT_EQ(s.tell(), static_cast<int32_t>(position));
    }
  }
  EXPECT_EQ(s.status(), StatusOk);
  EXPECT_EQ(s.tell(), static_cast<int32_t>(position));
  EXPECT_EQ(contents(s.stream()), model);
}

// Reads are made at their places past the stream, and the windows read before a seek are kept:
// each case goes back into a kept window, the file's end or a place past it after the file
// changed in some way, and must read what the file holds then, as a model of it says. At the
// end the stream, handed back, stands at the serializer's position.
TEST_F(StreamSerializerTest, KeptWindowsAndTheSizeFollowTheFile) {
  constexpr int32_t kSize = 200000;
  enum Kind { kSeek, kSeekFromEnd, kRead, kWrite, kUserWrite, kReadFails };
  struct Op {
    Kind kind;
    int32_t at;  // the place of a seek (from the end: the offset), the length of a read or write
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"the head again after the end", {{kRead, 100}, {kSeekFromEnd, -32}, {kRead, 32}, {kSeek, 10}, {kRead, 50}}},
      {"three places in turn",
       {{kRead, 40}, {kSeek, 150000}, {kRead, 40}, {kSeek, 90000}, {kRead, 40}, {kSeek, 20}, {kRead, 40},
        {kSeek, 150010}, {kRead, 40}, {kSeek, 90020}, {kRead, 40}}},
      {"a kept window written over by the serializer",
       {{kRead, 64}, {kSeek, 120000}, {kRead, 8}, {kSeek, 16}, {kWrite, 32}, {kSeek, 120000}, {kRead, 8}, {kSeek, 0},
        {kRead, 64}}},
      {"a kept window written over by the stream's user",
       {{kRead, 64}, {kSeek, 120000}, {kRead, 8}, {kUserWrite, 40}, {kSeek, 0}, {kRead, 64}, {kSeek, 120000},
        {kRead, 48}}},
      {"the end after the file grew", {{kSeekFromEnd, -8}, {kRead, 8}, {kWrite, 100}, {kSeekFromEnd, -50}, {kRead, 50}}},
      {"past the end", {{kRead, 10}, {kSeek, kSize + 10}, {kReadFails, 4}, {kSeek, kSize - 4}, {kRead, 4}}},
      {"a read after a write", {{kSeek, 500}, {kWrite, 300}, {kSeek, 400}, {kRead, 400}, {kWrite, 10}, {kSeek, 0},
                                 {kRead, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes model(kSize);
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 29 + 3);
    Stream* stream = open(std::string("kept_") + std::to_string(streams_.size()), model);
    StreamSerializer s(stream);
    long long position = 0;
    uint8_t seed = 1;
    for (size_t step = 0; step < c.ops.size(); ++step) {
      SCOPED_TRACE(step);
      const Op& op = c.ops[step];
      switch (op.kind) {
        case kSeek:
        case kSeekFromEnd:
          ASSERT_EQ(s.seek(op.at, op.kind == kSeek ? 0 : 2), StatusOk);
          position = op.kind == kSeek ? op.at : static_cast<long long>(model.size()) + op.at;
          EXPECT_EQ(s.tell(), position);
          break;
        case kRead: {
          Bytes got(static_cast<size_t>(op.at));
          ASSERT_EQ(s.readRaw(got.data(), op.at), StatusOk);
          ASSERT_EQ(got, Bytes(model.begin() + position, model.begin() + position + op.at));
          position += op.at;
          break;
        }
        case kWrite:
        case kUserWrite: {
          Bytes data(static_cast<size_t>(op.at));
          for (uint8_t& b : data) b = seed++;
          // The user writes at the start of the file through the stream handed back.
          if (op.kind == kUserWrite) {
            Stream* own = s.stream();
            ASSERT_EQ(stream_seek(own, 0, 0), 0);
            ASSERT_EQ(write_records(data.data(), 1, data.size(), own), data.size());
            ASSERT_EQ(stream_flush(own), 0);
            position = static_cast<long long>(data.size());
            s.setStream(own);
            std::copy(data.begin(), data.end(), model.begin());
            break;
          }
          ASSERT_EQ(s.writeRaw(data.data(), op.at), StatusOk);
          if (model.size() < static_cast<size_t>(position) + data.size()) model.resize(static_cast<size_t>(position) + data.size());
          std::copy(data.begin(), data.end(), model.begin() + position);
          position += op.at;
          break;
        }
        case kReadFails: {
          Bytes got(static_cast<size_t>(op.at));
          EXPECT_EQ(s.readRaw(got.data(), op.at), StatusStreamError);
          s.clearStatus();
          break;
        }
      }
    }
    EXPECT_EQ(s.tell(), position);
    Stream* handed = s.stream();
    EXPECT_EQ(stream_tell(handed), position);
    EXPECT_EQ(stream_get_char(handed), position < static_cast<long long>(model.size()) ? model[position] : -1);
    EXPECT_EQ(contents(handed), model);
  }
}

// While the check value runs, reals are added to it later, over the buffered run; every other
// way of reading or changing the value must see the same value as byte by byte. Each case moves
// reals and other values in one order, writing and then reading back, and asks for the value
// in one of the ways the filers do.
TEST_F(StreamSerializerTest, CheckValueOverBufferedRealsIsTheValueOfTheBytesMoved) {
  enum Op { kReal, kInt16, kRaw, kCopyHere, kStopStart, kRestoreToCopy, kFlush };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"reals only", {kReal, kReal, kReal}},
      {"reals around other values", {kReal, kInt16, kReal, kRaw, kReal, kReal}},
      {"a copy of the context takes the held reals", {kReal, kReal, kCopyHere, kReal}},
      {"stop and start drop nothing held", {kReal, kStopStart, kReal, kInt16}},
      {"a restored value goes on from the copy", {kReal, kCopyHere, kReal, kInt16, kRestoreToCopy, kReal}},
      {"a flush in the middle", {kReal, kFlush, kReal, kRaw}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* stream = open(std::string("held_") + std::to_string(&c - cases));
    // The bytes the value must cover, rebuilt as the operations say.
    auto run = [&](Serializer& s, bool writing, Bytes* on_stream) {
      FilingContext* context = s.filingContext();
      context->startCheck();
      Bytes counted;
      FilingContext copy;
      uint16_t copied_value = 0;
      Bytes counted_at_copy;
      int n = 0;
      for (Op op : c.ops) {
        ++n;
        const double real = n * 1.75 - 3;
        const Bytes raw = {static_cast<uint8_t>(n), 0x33, static_cast<uint8_t>(0xC0 + n)};
        switch (op) {
          case kReal:
            if (writing) {
              ASSERT_EQ(s.writeReal(real), StatusOk);
            } else {
              double value = 0;
              ASSERT_EQ(s.readReal(&value), StatusOk);
              ASSERT_EQ(value, real);
            }
            counted = cat({counted, le_real(real)});
            *on_stream = cat({*on_stream, le_real(real)});
            break;
          case kInt16:
            if (writing) {
              ASSERT_EQ(s.writeInt16(static_cast<int16_t>(n * 300)), StatusOk);
            } else {
              int16_t value = 0;
              ASSERT_EQ(s.readInt16(&value), StatusOk);
              ASSERT_EQ(value, n * 300);
            }
            counted = cat({counted, le(static_cast<uint64_t>(n * 300), 2)});
            *on_stream = cat({*on_stream, le(static_cast<uint64_t>(n * 300), 2)});
            break;
          case kRaw: {
            Bytes got(raw.size());
            if (writing) {
              ASSERT_EQ(s.writeRaw(raw.data(), 3), StatusOk);
            } else {
              ASSERT_EQ(s.readRaw(got.data(), 3), StatusOk);
              ASSERT_EQ(got, raw);
            }
            counted = cat({counted, raw});
            *on_stream = cat({*on_stream, raw});
            break;
          }
          case kCopyHere:
            copy = *context;
            copied_value = static_cast<uint16_t>(copy.checkLow | copy.checkHigh << 8);
            counted_at_copy = counted;
            EXPECT_EQ(copied_value, check_of(counted)) << "the copy's fields hold the value so far";
            break;
          case kStopStart:
            context->stopCheck();
            EXPECT_EQ(context->checkValue(), check_of(counted));
            context->startCheck();
            counted.clear();
            break;
          case kRestoreToCopy:
            context->restoreCheck(copy);
            counted = counted_at_copy;
            EXPECT_EQ(context->checkValue(), copied_value);
            break;
          case kFlush:
            if (writing) {
              ASSERT_EQ(static_cast<StreamSerializer&>(s).flush(), StatusOk);
            }
            break;
        }
      }
      EXPECT_EQ(context->checkValue(), check_of(counted));
      context->stopCheck();
    };
    Bytes written, read;
    {
      StreamSerializer writer(stream);
      run(writer, true, &written);
    }
    EXPECT_EQ(contents(stream), written);
    ASSERT_EQ(stream_seek(stream, 0, 0), 0);
    StreamSerializer reader(stream);
    run(reader, false, &read);
  }
}

// A seek inside what was read ahead moves the reading place without a stream call; the reals
// read before it count once, and those read after it count from the new place.
TEST_F(StreamSerializerTest, CheckValueOverHeldRealsSurvivesSeeksInsideTheReadAhead) {
  Bytes file;
  for (int i = 0; i < 64; ++i) file = cat({file, le_real(i + 0.5)});
  Stream* stream = open("held_seek", file);
  StreamSerializer s(stream);
  s.filingContext()->startCheck();
  Bytes counted;
  double value = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s.readReal(&value), StatusOk);
  counted = cat({counted, Bytes(file.begin(), file.begin() + 32)});
  ASSERT_EQ(s.seek(8, 0), StatusOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.readReal(&value), StatusOk);
  EXPECT_EQ(value, 3.5);
  counted = cat({counted, Bytes(file.begin() + 8, file.begin() + 32)});
  ASSERT_EQ(s.seek(16, 1), StatusOk);
  ASSERT_EQ(s.readReal(&value), StatusOk);
  EXPECT_EQ(value, 6.5);
  counted = cat({counted, Bytes(file.begin() + 48, file.begin() + 56)});
  EXPECT_EQ(s.filingContext()->checkValue(), check_of(counted));
  // Through a forwarding serializer the wrapped one's context is asked, held reals included.
  ASSERT_EQ(s.readReal(&value), StatusOk);
  counted = cat({counted, Bytes(file.begin() + 56, file.begin() + 64)});
  ForwardingSerializer forward(&s);
  EXPECT_EQ(forward.filingContext()->checkValue(), check_of(counted));
}

// Full buffers reach the file each in one write, among short values and raw pieces written
// directly; the bytes, the position, a seek back and the reads there, and the check value are
// those of the values in order.
TEST_F(StreamSerializerTest, FullBuffersReachTheFileWholeAmongOtherWrites) {
  Stream* stream = open("full_buffers");
  Bytes model;
  Bytes raw(20000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13 + 5);
  {
    StreamSerializer s(stream);
    s.filingContext()->startCheck();
    clear_file_call_counts();
    const int values = static_cast<int>(3 * StreamSerializer::kBufferSize / 8);
    for (int i = 0; i < values; ++i) {
      const double value = i * 0.25 - 7.0;
      ASSERT_EQ(s.writeReal(value), StatusOk);
      const Bytes real = le_real(value);
      model.insert(model.end(), real.begin(), real.end());
      if (i % 1000 == 999) {
        ASSERT_EQ(s.writeInt16(static_cast<int16_t>(i)), StatusOk);
        const Bytes word = le(static_cast<uint64_t>(i), 2);
        model.insert(model.end(), word.begin(), word.end());
      }
      if (i == 12345) {
        ASSERT_EQ(s.writeRaw(raw.data(), static_cast<int32_t>(raw.size())), StatusOk);
        model.insert(model.end(), raw.begin(), raw.end());
      }
    }
    EXPECT_EQ(s.tell(), static_cast<int32_t>(model.size()));
    // One write a full buffer; besides, the first value, the part buffer before the raw piece,
    // the piece itself and what tell hands back.
    EXPECT_LE(file_call_count(kFileCallWrite), static_cast<long>(model.size() / StreamSerializer::kBufferSize) + 5);
    EXPECT_EQ(s.filingContext()->checkValue(), check_of(model));
    s.filingContext()->stopCheck();

    const size_t at = 8 * 20000 + 2 * 20 + raw.size();
    ASSERT_EQ(s.seek(static_cast<int32_t>(at), 0), StatusOk);
    double value = 0;
    ASSERT_EQ(s.readReal(&value), StatusOk);
    EXPECT_EQ(value, 20000 * 0.25 - 7.0);
    EXPECT_EQ(s.tell(), static_cast<int32_t>(at + 8));
  }
  EXPECT_EQ(contents(stream), model);
}

// A buffer that the file's limit does not take fails at its flush with 53 held, and the stream
// is marked; what went before it is in the file, byte for byte.
// A serializer that has read and then writes takes the full buffer for its writes: a long run
// reaches the file in writes of the full buffer, its bytes exact, and reads back.
TEST_F(StreamSerializerTest, WritesAfterReadsGoInFullBuffers) {
  Stream* stream = open("read_then_write");
  const Bytes head = {1, 2, 3, 4};
  ASSERT_EQ(write_records(head.data(), 1, head.size(), stream), head.size());
  ASSERT_EQ(stream_seek(stream, 0, 0), 0);
  StreamSerializer s(stream);
  int16_t first = 0;
  ASSERT_EQ(s.readInt16(&first), StatusOk);
  EXPECT_EQ(first, 0x0201);
  Bytes model = {1, 2};
  const int reals = static_cast<int>(3 * StreamSerializer::kBufferSize / 8);
  clear_file_call_counts();
  for (int i = 0; i < reals; ++i) {
    ASSERT_EQ(s.writeReal(i * 0.5), StatusOk);
    const Bytes real = le_real(i * 0.5);
    model.insert(model.end(), real.begin(), real.end());
  }
  ASSERT_EQ(s.flush(), StatusOk);
  // The first value at once, three full buffers (the last one at the flush).
  EXPECT_LE(file_call_count(kFileCallWrite), 4);
  EXPECT_EQ(contents(stream), model);
  ASSERT_EQ(s.seek(2 + 8 * (reals - 1), 0), StatusOk);
  double last = 0;
  ASSERT_EQ(s.readReal(&last), StatusOk);
  EXPECT_EQ(last, (reals - 1) * 0.5);
}

// The inline roads' room ends kRunSize bytes into the buffer; a value that does not fit what is
// left of it joins the buffer all the same: no write reaches the file before the buffer is full
// or flushed, and the bytes and the check value are those of the values in order.
TEST_F(StreamSerializerTest, ValuesAcrossTheEndOfTheInlineRoomStayInTheBuffer) {
  static_assert(StreamSerializer::kRunSize < StreamSerializer::kBufferSize);
  const Bytes text = {'l', 'a', 'y', 'e', 'r', 0};
  Bytes piece(StreamSerializer::kRawPieceSize - 1), short_piece(600);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < short_piece.size(); ++i) short_piece[i] = static_cast<uint8_t>(i * 3 + 2);
  struct Case {
    const char* name;
    std::function<Status(StreamSerializer&)> write;
    Bytes bytes;
  };
  const Case cases[] = {
      {"real", [](StreamSerializer& s) { return s.writeReal(-2.5); }, le_real(-2.5)},
      {"int16", [](StreamSerializer& s) { return s.writeInt16(0x1234); }, le(0x1234, 2)},
      {"point", [](StreamSerializer& s) { const double xyz[3] = {1, 2, 3}; return s.writePoint3d(xyz); },
       cat({le_real(1), le_real(2), le_real(3)})},
      {"text", [](StreamSerializer& s) { return s.writeString("layer"); }, cat({le(6, 2), text})},
      {"short raw piece", [&](StreamSerializer& s) { return s.writeRaw(short_piece.data(), 600); }, short_piece},
      {"longest buffered raw piece",
       [&](StreamSerializer& s) { return s.writeRaw(piece.data(), static_cast<int32_t>(piece.size())); }, piece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* stream = open(std::string("run_end_") + std::to_string(&c - cases));
    StreamSerializer s(stream);
    s.filingContext()->startCheck();
    // The first value goes to the file at once; the buffer starts behind it.
    ASSERT_EQ(s.writeUint8(0x5A), StatusOk);
    Bytes model = {0x5A};
    clear_file_call_counts();
    // One byte of the room left.
    const int reals = static_cast<int>((StreamSerializer::kRunSize - 8) / 8);
    auto add = [&model](const Bytes& bytes) { model.insert(model.end(), bytes.begin(), bytes.end()); };
    for (int i = 0; i < reals; ++i) {
      ASSERT_EQ(s.writeReal(i + 0.125), StatusOk);
      add(le_real(i + 0.125));
    }
    for (uint8_t b = 1; b <= 7; ++b) {
      ASSERT_EQ(s.writeUint8(b), StatusOk);
      add({b});
    }
    ASSERT_EQ(c.write(s), StatusOk);
    add(c.bytes);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(s.writeReal(i * -1.5), StatusOk);
      add(le_real(i * -1.5));
    }
    EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "nothing is written before the buffer is full";
    EXPECT_EQ(s.filingContext()->checkValue(), check_of(model));
    ASSERT_EQ(s.flush(), StatusOk);
    EXPECT_LE(file_call_count(kFileCallWrite), 2) << "the first value and the buffer";
    EXPECT_EQ(contents(stream), model);
  }
}

TEST_F(StreamSerializerTest, FullBufferPastTheFileLimitFailsAndIsHeld) {
  const std::string path = tempPath("limited.bin");
  const int handle = path_open_handle(path.c_str(), "w+b");
  ASSERT_GE(handle, 0);
  Stream* stream = stream_over_handle(handle, path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  streams_.push_back(stream);
  paths_[stream] = path;
  // Room for one full buffer and a half: the second full buffer is refused.
  const size_t limit = StreamSerializer::kBufferSize + StreamSerializer::kBufferSize / 2;
  const int reals = static_cast<int>(3 * StreamSerializer::kBufferSize / 8);
  ASSERT_EQ(file_stream_set_limit(handle, static_cast<int64_t>(limit)), 0);
  Bytes model;
  Status last = StatusOk;
  {
    StreamSerializer s(stream);
    int i = 0;
    for (; i < reals && last == StatusOk; ++i) {
      last = s.writeReal(i + 0.5);
      const Bytes real = le_real(i + 0.5);
      model.insert(model.end(), real.begin(), real.end());
    }
    EXPECT_EQ(last, StatusStreamError);
    EXPECT_LT(model.size(), static_cast<size_t>(reals) * 8) << "the failure is told while the writes go on";
    EXPECT_EQ(s.status(), StatusStreamError);
    EXPECT_EQ(s.writeReal(1.0), StatusStreamError);
    EXPECT_EQ(s.flush(), StatusOk) << "nothing is pending after the failed write";
  }
  EXPECT_NE(stream_error(stream), 0);
  const Bytes written = contents(stream);
  ASSERT_LE(written.size(), limit);
  ASSERT_GE(written.size(), StreamSerializer::kBufferSize);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), model.begin()));

  // Within the limit the same writes are taken whole.
  ASSERT_EQ(file_stream_set_limit(handle, -1), 0);
  stream_clear_error(stream);
  ASSERT_EQ(stream_seek(stream, 0, 0), 0);
  {
    StreamSerializer s(stream);
    for (int i = 0; i < reals; ++i) ASSERT_EQ(s.writeReal(i + 0.5), StatusOk);
    EXPECT_EQ(s.flush(), StatusOk);
  }
  EXPECT_EQ(stream_error(stream), 0);
  EXPECT_EQ(contents(stream).size(), static_cast<size_t>(reals) * 8);
}

}  // namespace
}  // namespace tracery

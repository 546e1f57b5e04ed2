/*
 * Checks that MemorySerializer stores values in a fixed byte layout in a growable block, reads
 * them back, and keeps its state intact when something fails. Reading and writing share one
 * position, so the tests rewind or seek between the two. The serializer and its buffer each keep a
 * status of their own: a failure recorded in the serializer stops the transfers that follow until
 * it is cleared, while a buffer that ran out of memory stays so until a reset. One table of
 * transfers feeds the tests of layout, sequence and failure. The rest cover chunks, handles,
 * seeking, growth, filling in place and loading from a stream.
 */
#include "serialization/memory_serializer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "foundation/code_page.h"
#include "foundation/record_stream.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "platform/object_memory.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

// Gives the n lowest bytes of the value, lowest first: le(0x1234, 2) is 34 12. The expected bytes
// are built by shifting, so they do not depend on the byte order of the machine.
Bytes le(uint64_t value, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}
// Takes the bit pattern of the real, so that values such as -0.0 and 0.1 are compared exactly.
Bytes le_real(double value) { return le(std::bit_cast<uint64_t>(value), 8); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Covers the block from its start to the buffer's length, which is the end of the last write.
// After a rewind and a one-byte write that is a single byte, even if more data lies behind it.
Bytes written(const MemorySerializer& s) {
  return Bytes(s.buffer().data(), s.buffer().data() + s.buffer().length());
}

class MemorySerializerTest : public TraceryTest {
 protected:
  void TearDown() override {
    // Some tests set the global number of growths allowed before memory runs out. It is put back
    // here so that the next test can grow its buffers again.
    reset_memory_serializer_state();
    TraceryTest::TearDown();
  }
  // Only its address matters: a reference is filed as that address, and the tests compare ids made
  // from it.
  IdEntry entry_;
};

// One transfer: how it writes, the exact bytes it stores, and a read that checks the value.
struct Transfer {
  const char* name;
  // A std::function, because the reference transfers capture an id and so can't be plain function
  // pointers.
  std::function<Status(Serializer&)> write;
  Bytes bytes;
  std::function<void(Serializer&)> read;
};

std::vector<Transfer> transfers(IdEntry* entry) {
  const ObjectId id(entry);
  // The eight bytes expected for a reference are the address of the entry itself.
  const uint64_t id_word = reinterpret_cast<uintptr_t>(entry);
  auto same_points = [](const double* want, int n) {
    // Copies the wanted values into the closure, which outlives this call. The comparison below
    // uses ==, which takes -0.0 and 0.0 as equal; the sign of a zero is held only by the
    // comparison of the stored bytes.
    return [want = std::vector<double>(want, want + n), n](const double* got) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], want[i]) << i;
    };
  };
  // Static, because the lambdas use these arrays without capturing them and run after this
  // function has returned.
  static const double p2[2] = {1.5, -2.0};
  static const double p3[3] = {0.1, 1e300, -0.0};
  // A few entries pin down less obvious layouts. Writing the bool 256 stores 1, although its low
  // byte is 0. A text is preceded by a two-byte count that includes the terminator, so "ab" has
  // count 3. A handle is a count byte followed by its significant bytes, highest first: 0x12345
  // gives 03 01 23 45, a high half of 1 gives five bytes after the count, and the null handle is
  // the count 0 alone.
  return {
      {"int8", [](Serializer& s) { return s.writeInt8(-5); }, {0xFB},
       [](Serializer& s) { int8_t v = 0; EXPECT_EQ(s.readInt8(&v), StatusOk); EXPECT_EQ(v, -5); }},
      {"uint8", [](Serializer& s) { return s.writeUint8(0xAB); }, {0xAB},
       [](Serializer& s) { uint8_t v = 0; EXPECT_EQ(s.readUint8(&v), StatusOk); EXPECT_EQ(v, 0xAB); }},
      {"int16", [](Serializer& s) { return s.writeInt16(-2); }, {0xFE, 0xFF},
       [](Serializer& s) { int16_t v = 0; EXPECT_EQ(s.readInt16(&v), StatusOk); EXPECT_EQ(v, -2); }},
      {"uint16", [](Serializer& s) { return s.writeUint16(0x1234); }, {0x34, 0x12},
       [](Serializer& s) { uint16_t v = 0; EXPECT_EQ(s.readUint16(&v), StatusOk); EXPECT_EQ(v, 0x1234); }},
      {"int32", [](Serializer& s) { return s.writeInt32(-0x01020304); }, le(static_cast<uint32_t>(-0x01020304), 4),
       [](Serializer& s) { int32_t v = 0; EXPECT_EQ(s.readInt32(&v), StatusOk); EXPECT_EQ(v, -0x01020304); }},
      {"uint32", [](Serializer& s) { return s.writeUint32(0xDEADBEEF); }, {0xEF, 0xBE, 0xAD, 0xDE},
       [](Serializer& s) { uint32_t v = 0; EXPECT_EQ(s.readUint32(&v), StatusOk); EXPECT_EQ(v, 0xDEADBEEFu); }},
      {"word", [](Serializer& s) { return s.writeWord(0xCAFEBABE); }, {0xBE, 0xBA, 0xFE, 0xCA},
       [](Serializer& s) { uint32_t v = 0; EXPECT_EQ(s.readWord(&v), StatusOk); EXPECT_EQ(v, 0xCAFEBABEu); }},
      {"bool set", [](Serializer& s) { return s.writeBool(1); }, {0x01},
       [](Serializer& s) { int v = 0; EXPECT_EQ(s.readBool(&v), StatusOk); EXPECT_EQ(v, 1); }},
      {"bool of 256", [](Serializer& s) { return s.writeBool(256); }, {0x01},
       [](Serializer& s) { int v = 0; EXPECT_EQ(s.readBool(&v), StatusOk); EXPECT_NE(v, 0); }},
      {"bool clear", [](Serializer& s) { return s.writeBool(0); }, {0x00},
       [](Serializer& s) { int v = 9; EXPECT_EQ(s.readBool(&v), StatusOk); EXPECT_EQ(v, 0); }},
      {"real", [](Serializer& s) { return s.writeReal(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
       [](Serializer& s) { double v = 0; EXPECT_EQ(s.readReal(&v), StatusOk); EXPECT_EQ(v, 1.0); }},
      {"point2d", [](Serializer& s) { return s.writePoint2d(p2); }, cat({le_real(1.5), le_real(-2.0)}),
       [f = same_points(p2, 2)](Serializer& s) { double v[2] = {}; EXPECT_EQ(s.readPoint2d(v), StatusOk); f(v); }},
      {"vector2d", [](Serializer& s) { return s.writeVector2d(p2); }, cat({le_real(1.5), le_real(-2.0)}),
       [f = same_points(p2, 2)](Serializer& s) { double v[2] = {}; EXPECT_EQ(s.readVector2d(v), StatusOk); f(v); }},
      {"point3d", [](Serializer& s) { return s.writePoint3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [f = same_points(p3, 3)](Serializer& s) { double v[3] = {}; EXPECT_EQ(s.readPoint3d(v), StatusOk); f(v); }},
      {"vector3d", [](Serializer& s) { return s.writeVector3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [f = same_points(p3, 3)](Serializer& s) { double v[3] = {}; EXPECT_EQ(s.readVector3d(v), StatusOk); f(v); }},
      {"scale3d", [](Serializer& s) { return s.writeScale3d(p3); }, cat({le_real(0.1), le_real(1e300), le_real(-0.0)}),
       [f = same_points(p3, 3)](Serializer& s) { double v[3] = {}; EXPECT_EQ(s.readScale3d(v), StatusOk); f(v); }},
      {"string", [](Serializer& s) { return s.writeString("ab"); }, {0x03, 0x00, 'a', 'b', 0},
       [](Serializer& s) {
         char* text = nullptr;
         EXPECT_EQ(s.readString(&text), StatusOk);
         ASSERT_NE(text, nullptr);
         EXPECT_STREQ(text, "ab");
         // The read allocates the text from module memory and the caller has to free it there.
         module_free(text);
       }},
      {"empty string", [](Serializer& s) { return s.writeString(""); }, {0x01, 0x00, 0x00},
       [](Serializer& s) {
         char* text = nullptr;
         EXPECT_EQ(s.readString(&text), StatusOk);
         // An empty text comes back as an allocated "" and not as null, so it needs freeing like
         // any other.
         ASSERT_NE(text, nullptr);
         EXPECT_STREQ(text, "");
         module_free(text);
       }},
      {"null handle", [](Serializer& s) { Handle64 h; return s.writeHandle(&h); }, {0x00},
       [](Serializer& s) { Handle64 h(1, 1); EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_TRUE(h.isNull()); }},
      {"short handle", [](Serializer& s) { Handle64 h(0, 0x12345); return s.writeHandle(&h); }, {0x03, 0x01, 0x23, 0x45},
       [](Serializer& s) { Handle64 h; EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_EQ(h, Handle64(0, 0x12345)); }},
      {"high handle", [](Serializer& s) { Handle64 h(1, 0); return s.writeHandle(&h); }, {0x05, 0x01, 0, 0, 0, 0},
       [](Serializer& s) { Handle64 h; EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_EQ(h, Handle64(1, 0)); }},
      {"full handle", [](Serializer& s) { Handle64 h(0xFFFFFFFF, 0xFFFFFFFE); return s.writeHandle(&h); },
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
       [](Serializer& s) { Handle64 h; EXPECT_EQ(s.readHandle(&h), StatusOk); EXPECT_EQ(h, Handle64(0xFFFFFFFF, 0xFFFFFFFE)); }},
      {"bytes", [](Serializer& s) { return s.writeBytes("\x01\x02\x03", 3); }, {1, 2, 3},
       [](Serializer& s) { uint8_t v[3] = {}; EXPECT_EQ(s.readBytes(v, 3), StatusOk); EXPECT_EQ(Bytes(v, v + 3), (Bytes{1, 2, 3})); }},
      {"no bytes", [](Serializer& s) { return s.writeBytes(nullptr, 0); }, {},
       [](Serializer& s) { EXPECT_EQ(s.readBytes(nullptr, 0), StatusOk); }},
      {"owning strong ref", [id](Serializer& s) { return s.writeOwningStrongRef(&id); }, le(id_word, 8),
       [id](Serializer& s) { ObjectId got; EXPECT_EQ(s.readOwningStrongRef(&got), StatusOk); EXPECT_EQ(got, id); }},
      {"owning weak ref", [id](Serializer& s) { return s.writeOwningWeakRef(&id); }, le(id_word, 8),
       [id](Serializer& s) { ObjectId got; EXPECT_EQ(s.readOwningWeakRef(&got), StatusOk); EXPECT_EQ(got, id); }},
      {"strong ref", [id](Serializer& s) { return s.writeStrongRef(&id); }, le(id_word, 8),
       [id](Serializer& s) { ObjectId got; EXPECT_EQ(s.readStrongRef(&got), StatusOk); EXPECT_EQ(got, id); }},
      {"weak ref", [id](Serializer& s) { return s.writeWeakRef(&id); }, le(id_word, 8),
       [id](Serializer& s) { ObjectId got; EXPECT_EQ(s.readWeakRef(&got), StatusOk); EXPECT_EQ(got, id); }},
      {"null ref", [](Serializer& s) { ObjectId none; return s.writeWeakRef(&none); }, le(0, 8),
       [entry](Serializer& s) { ObjectId got(entry); EXPECT_EQ(s.readWeakRef(&got), StatusOk); EXPECT_EQ(got, kNullId); }},
  };
}

TEST_F(MemorySerializerTest, FreshSerializerIsEmptyWithItsContext) {
  MemorySerializer s;
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(s.kind(), kSerializerKindMemory);
  EXPECT_EQ(s.status(), StatusOk);
  // The block exists at its initial capacity from the start, before anything is written.
  EXPECT_EQ(s.buffer().capacity(), g_memory_buffer_initial_capacity);
  SerializerContext* context = s.filingContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->codePage, g_drawing_code_page);
  EXPECT_EQ(context->classWord, 0);
  EXPECT_EQ(context->flags, 0u);
  EXPECT_EQ(context->checkEnabled, 0);
  // Set through the context and read through the serializer, which shows that filingContext gives
  // the serializer's own context and not a copy.
  context->classWord = 17;
  EXPECT_EQ(s.contextWord(), 17);
  context->startCheck();
  EXPECT_NE(context->checkEnabled, 0);
  EXPECT_EQ(context->checkValue(), crc16_start_value());
  context->stopCheck();
  EXPECT_EQ(context->checkEnabled, 0);
}

TEST_F(MemorySerializerTest, EachTransferStoresItsExactBytesAndReadsThemBack) {
  for (const Transfer& t : transfers(&entry_)) {
    SCOPED_TRACE(t.name);
    MemorySerializer s;
    ASSERT_EQ(t.write(s), StatusOk);
    // Compared before the rewind, against bytes spelled out in the table; a write and a read that
    // were wrong in the same way would otherwise pass.
    EXPECT_EQ(written(s), t.bytes);
    EXPECT_EQ(s.tell(), static_cast<int32_t>(t.bytes.size()));
    s.rewind();
    t.read(s);
    // The read must use up exactly what the write stored, no more and no less, or the values after
    // it would be misread.
    EXPECT_EQ(s.tell(), static_cast<int32_t>(t.bytes.size()));
    EXPECT_EQ(s.status(), StatusOk);
  }
}

// All transfers back to back, so that wide values start at every byte offset: nothing is
// padded and the sequence reads back in order.
TEST_F(MemorySerializerTest, TransfersInSequenceLieBackToBackAndReadBackInOrder) {
  const std::vector<Transfer> all = transfers(&entry_);
  // Zero to seven leading bytes shift the whole sequence, so that each eight-byte value starts at
  // every possible offset from an eight-byte boundary in turn.
  for (int lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(lead);
    MemorySerializer s(16);  // grows several times on the way
    Bytes expected(static_cast<size_t>(lead), 0x5A);
    for (int i = 0; i < lead; ++i) ASSERT_EQ(s.writeUint8(0x5A), StatusOk);
    for (const Transfer& t : all) {
      ASSERT_EQ(t.write(s), StatusOk) << t.name;
      expected.insert(expected.end(), t.bytes.begin(), t.bytes.end());
    }
    EXPECT_EQ(written(s), expected);
    s.rewind();
    // Steps over the leading bytes, so that the first transfer begins where its data does.
    for (int i = 0; i < lead; ++i) {
      uint8_t b = 0;
      ASSERT_EQ(s.readUint8(&b), StatusOk);
    }
    for (const Transfer& t : all) {
      SCOPED_TRACE(t.name);
      t.read(s);
    }
    EXPECT_EQ(s.tell(), static_cast<int32_t>(expected.size()));
    // The sequence ends exactly at the data end, so one byte more must fail.
    uint8_t past = 0;
    EXPECT_EQ(s.readUint8(&past), StatusStreamError);
  }
}

TEST_F(MemorySerializerTest, BoolReadWidensTheByteWithItsSign) {
  MemorySerializer s;
  // 0xFF read as a signed byte is -1, while 0x7F stays 127. A bool read from foreign data can thus
  // be any nonzero value, not just 1.
  ASSERT_EQ(s.writeUint8(0xFF), StatusOk);
  ASSERT_EQ(s.writeUint8(0x7F), StatusOk);
  s.rewind();
  int v = 0;
  EXPECT_EQ(s.readBool(&v), StatusOk);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(s.readBool(&v), StatusOk);
  EXPECT_EQ(v, 0x7F);
}

// After a failure every transfer does nothing and answers 53 until the status is cleared.
TEST_F(MemorySerializerTest, RecordedFailureStopsEveryTransferUntilCleared) {
  for (const Transfer& t : transfers(&entry_)) {
    SCOPED_TRACE(t.name);
    MemorySerializer s;
    ASSERT_EQ(s.writeUint32(0x11223344), StatusOk);
    s.rewind();
    ASSERT_EQ(s.writeUint8(0x99), StatusOk);  // data end at 4, position 1, length 1
    // A different code from the one the transfers answer with. The next transfer replaces it by
    // StatusStreamError, which shows that the answer is not simply the recorded status.
    s.setStatus(StatusInvalidInput);
    EXPECT_EQ(t.write(s), StatusStreamError);
    EXPECT_EQ(s.status(), StatusStreamError);
    EXPECT_EQ(s.tell(), 1);
    // Neither the position nor the length may move, so the caller can clear the status and go on
    // from the same place.
    EXPECT_EQ(s.buffer().length(), 1);
    EXPECT_EQ(written(s), Bytes{0x99});
    if (!t.bytes.empty()) {
      // Stays zero if the refused read does not touch its target.
      uint64_t untouched = 0;
      EXPECT_EQ(s.readBytes(&untouched, 1), StatusStreamError);
      EXPECT_EQ(untouched, 0u);
      EXPECT_EQ(s.tell(), 1);
    }
    EXPECT_EQ(s.clearStatus(), StatusOk);
    EXPECT_EQ(s.status(), StatusOk);
    ASSERT_EQ(t.write(s), StatusOk);
    // The write began at position 1, behind the byte 0x99, so the read has to start there and not
    // at the beginning.
    s.seek(1, 0);
    t.read(s);
    EXPECT_EQ(s.status(), StatusOk);
  }
}

TEST_F(MemorySerializerTest, FailedReadFailsTheWritesThatFollow) {
  MemorySerializer s;
  ASSERT_EQ(s.writeUint16(7), StatusOk);
  s.rewind();
  int32_t wide = 42;
  EXPECT_EQ(s.readInt32(&wide), StatusStreamError);  // only 2 bytes there
  // A read that can't be satisfied leaves the target as it was and takes none of the two bytes
  // that are there.
  EXPECT_EQ(wide, 42);
  EXPECT_EQ(s.tell(), 0);
  // There is room for this write; it fails only because of the status that the read left behind.
  EXPECT_EQ(s.writeInt32(1), StatusStreamError);
  EXPECT_EQ(s.tell(), 0);
  uint16_t narrow = 0;
  EXPECT_EQ(s.readUint16(&narrow), StatusStreamError);
  s.clearStatus();
  // The two bytes are still unread, so once the status is cleared a read of the right width finds
  // the 7.
  EXPECT_EQ(s.readUint16(&narrow), StatusOk);
  EXPECT_EQ(narrow, 7);
  // The buffer's own read failure does not stop a write that has to grow the block.
  MemorySerializer small(4);
  uint8_t byte = 0;
  EXPECT_EQ(small.readUint8(&byte), StatusStreamError);
  // The buffer notes the exact cause, while the serializer answered with the general stream error.
  EXPECT_EQ(small.buffer().status(), StatusBufferPastEnd);
  small.clearStatus();
  // Ten bytes do not fit the block of four, so this write succeeds only if the buffer can still
  // grow.
  EXPECT_EQ(small.writeBytes("0123456789", 10), StatusOk);
}

TEST_F(MemorySerializerTest, ChunkReadAnswersARecordedStatusAsItIs) {
  MemorySerializer s;
  const char data[] = "payload";
  // Eight bytes, the terminator included. The const_cast is needed because ByteBlock holds a plain
  // char pointer.
  ByteBlock out{static_cast<uint16_t>(sizeof data), const_cast<char*>(data)};
  ASSERT_EQ(s.writeChunk(&out), StatusOk);
  s.rewind();
  s.setStatus(StatusInvalidInput);
  ByteBlock in;
  // Unlike the transfers in the table, which turn a recorded failure into StatusStreamError, the
  // chunk read passes the code on and leaves it recorded.
  EXPECT_EQ(s.readChunk(&in), StatusInvalidInput);
  EXPECT_EQ(s.status(), StatusInvalidInput);
  EXPECT_EQ(in.data, nullptr);
  s.clearStatus();
  // Past the data the chunk read records the buffer's own code.
  MemorySerializer empty;
  EXPECT_EQ(empty.readChunk(&in), StatusBufferPastEnd);
  EXPECT_EQ(empty.status(), StatusBufferPastEnd);
}

// A chunk is filed as its count and the caller's address; the read copies the caller's bytes
// into a new block.
TEST_F(MemorySerializerTest, ChunkCarriesTheAddressAndTheReadCopiesTheBytes) {
  MemorySerializer s;
  char data[] = "chunk data";
  ByteBlock out{10, data};
  ASSERT_EQ(s.writeChunk(&out), StatusOk);
  // Ten bytes in the buffer: two for the count and eight for the address, with none of the text
  // itself. The caller's bytes therefore have to stay alive and unchanged until the chunk has been
  // read.
  EXPECT_EQ(written(s), cat({le(10, 2), le(reinterpret_cast<uintptr_t>(data), 8)}));
  ByteBlock none{0, nullptr};
  ASSERT_EQ(s.writeChunk(&none), StatusOk);
  s.rewind();
  ByteBlock in;
  ASSERT_EQ(s.readChunk(&in), StatusOk);
  EXPECT_EQ(in.length, 10);
  ASSERT_NE(in.data, nullptr);
  // The new block belongs to the reader, who frees it with module_free below.
  EXPECT_NE(in.data, static_cast<void*>(data));
  EXPECT_EQ(std::memcmp(in.data, data, 10), 0);
  module_free(in.data);
  // Starts with a length and a pointer, so the test sees the read of an empty chunk clear both.
  ByteBlock empty{5, data};
  ASSERT_EQ(s.readChunk(&empty), StatusOk);
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.data, nullptr);
}

TEST_F(MemorySerializerTest, MisusedTransfersAreReportedAndFail) {
  struct Case {
    const char* name;
    std::function<Status(MemorySerializer&)> call;
  };
  // The longest text is bounded by its count, which includes the terminator: 32767 characters
  // would need 32768, one more than a signed 16-bit number holds. The 32766 characters tried
  // further down need exactly 32767.
  const Case cases[] = {
      {"null text", [](MemorySerializer& s) { return s.writeString(nullptr); }},
      {"text too long", [](MemorySerializer& s) { return s.writeString(std::string(32767, 'x').c_str()); }},
      {"chunk without data", [](MemorySerializer& s) { ByteBlock b{4, nullptr}; return s.writeChunk(&b); }},
      {"null chunk", [](MemorySerializer& s) { return s.writeChunk(nullptr); }},
      {"null handle pointer", [](MemorySerializer& s) { return s.writeHandle(nullptr); }},
      {"null id pointer", [](MemorySerializer& s) { return s.writeStrongRef(nullptr); }},
      {"negative count", [](MemorySerializer& s) { return s.writeBytes("x", -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySerializer s;
    EXPECT_EQ(c.call(s), StatusStreamError);
    expectReports(ReportKind::Assertion, 1);
    // The fault is found before anything is stored. A chunk without data, for example, does not
    // leave its count behind in the buffer.
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(s.buffer().length(), 0);
  }
  // The longest text that fits.
  MemorySerializer s;
  const std::string longest(32766, 'y');
  ASSERT_EQ(s.writeString(longest.c_str()), StatusOk);
  s.rewind();
  char* text = nullptr;
  ASSERT_EQ(s.readString(&text), StatusOk);
  EXPECT_EQ(std::string(text), longest);
  module_free(text);
}

// A count above 8 is damaged data: refused with a status, not reported as a fault of the
// program; a count of 8 reads.
TEST_F(MemorySerializerTest, HandleCountAboveEightIsRefusedAndNothingIsStored) {
  MemorySerializer s;
  ASSERT_EQ(s.writeUint8(9), StatusOk);
  // Nine bytes do follow the count of 9, so the refusal comes from the count and not from data
  // that ends too early.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(s.writeUint8(0xEE), StatusOk);
  s.rewind();
  Handle64 handle(0, 5);
  EXPECT_EQ(s.readHandle(&handle), StatusStreamError);
  EXPECT_EQ(pendingReports(), 0u);
  // The handle keeps its earlier value; nothing is stored from a refused read.
  EXPECT_EQ(handle, Handle64(0, 5));
  s.clearStatus();
  s.rewind();
  // Overwrites only the count. The nine bytes behind it are still readable, and eight of them fill
  // both halves of the handle.
  ASSERT_EQ(s.writeUint8(8), StatusOk);
  s.rewind();
  EXPECT_EQ(s.readHandle(&handle), StatusOk);
  EXPECT_EQ(handle, Handle64(0xEEEEEEEEu, 0xEEEEEEEEu));
  s.clearStatus();
  s.rewind();
  EXPECT_EQ(s.readHandle(nullptr), StatusStreamError);
}

TEST_F(MemorySerializerTest, FailedIdReadStoresTheNullId) {
  MemorySerializer s;
  // Four bytes of the eight that an id takes.
  ASSERT_EQ(s.writeInt32(5), StatusOk);  // half an id
  s.rewind();
  // Starts with a real entry. A failed read of a number leaves the target alone, but an id must
  // not keep pointing at an object that was never read.
  ObjectId id(&entry_);
  EXPECT_EQ(s.readOwningWeakRef(&id), StatusStreamError);
  EXPECT_EQ(id, kNullId);
}

// Reads stop at the data written since the last reset: what an earlier use left in the block
// is never delivered.
TEST_F(MemorySerializerTest, ReadsNeverReturnBytesLeftFromAnEarlierUse) {
  MemorySerializer s;
  ASSERT_EQ(s.writeBytes("ABCDEFGH", 8), StatusOk);
  // Starts the data over. The letters written before may still lie in the block, and the reads
  // below must not reach them.
  ASSERT_EQ(s.reset(), StatusOk);
  ASSERT_EQ(s.writeBytes("xy", 2), StatusOk);
  s.rewind();
  char out[8];
  std::memset(out, '.', sizeof out);
  EXPECT_EQ(s.readBytes(out, 4), StatusStreamError);
  // Not even the two bytes that are there may be delivered: a read gives all that was asked for or
  // nothing.
  EXPECT_EQ(std::string(out, 8), "........");
  EXPECT_EQ(s.tell(), 0);
  s.clearStatus();
  EXPECT_EQ(s.readBytes(out, 2), StatusOk);
  EXPECT_EQ(std::string(out, 2), "xy");

  // Nothing written at all: the block's first contents are never read.
  MemorySerializer fresh(64);
  uint64_t word = 0;
  EXPECT_EQ(fresh.readBytes(&word, 8), StatusStreamError);
  EXPECT_EQ(word, 0u);
}

// Writing back over the start (to patch a count) keeps the rest of the data readable, while
// the end used by seeks from the end is the end of the last write.
TEST_F(MemorySerializerTest, RewritingTheStartKeepsTheDataBehindIt) {
  MemorySerializer s;
  ASSERT_EQ(s.writeUint32(0), StatusOk);
  ASSERT_EQ(s.writeBytes("body", 4), StatusOk);
  ASSERT_EQ(s.seek(0, 0), StatusOk);
  ASSERT_EQ(s.writeUint32(4), StatusOk);
  // Two different ends: length is where the last write stopped, 4, while dataEnd is the furthest
  // byte written, 8. Reads are bounded by the second and seeks from the end start at the first.
  EXPECT_EQ(s.buffer().length(), 4);
  EXPECT_EQ(s.buffer().dataEnd(), 8);
  ASSERT_EQ(s.seek(0, 2), StatusOk);
  EXPECT_EQ(s.tell(), 4);
  s.rewind();
  uint32_t count = 0;
  char body[4];
  EXPECT_EQ(s.readUint32(&count), StatusOk);
  EXPECT_EQ(count, 4u);
  // The read goes past the length of 4 and still succeeds, because the body lies before the data
  // end.
  EXPECT_EQ(s.readBytes(body, 4), StatusOk);
  EXPECT_EQ(std::string(body, 4), "body");
}

TEST_F(MemorySerializerTest, ExactFillKeepsTheCapacityAndOneMoreByteGrows) {
  MemorySerializer s(16);
  ASSERT_EQ(s.writeBytes("0123456789ABCDEF", 16), StatusOk);
  // Growth happens only when a write does not fit, not when the block has become full.
  EXPECT_EQ(s.buffer().capacity(), 16);
  EXPECT_EQ(s.tell(), 16);
  ASSERT_EQ(s.writeUint8('G'), StatusOk);
  EXPECT_EQ(s.buffer().capacity(), static_cast<int32_t>(16 * g_memory_buffer_growth_factor));
  EXPECT_EQ(written(s), Bytes(reinterpret_cast<const uint8_t*>("0123456789ABCDEFG"),
                              reinterpret_cast<const uint8_t*>("0123456789ABCDEFG") + 17));
  // A write much larger than the block grows it step by step in one go.
  MemorySerializer t(16);
  const std::string big(1000, 'z');
  ASSERT_EQ(t.writeBytes(big.data(), 1000), StatusOk);
  // Six doublings from 16 give 1024, the first capacity that holds 1000 bytes.
  EXPECT_EQ(t.buffer().capacity(), 1024);
}

TEST_F(MemorySerializerTest, LongWriteGrowsGeometricallyAndResetGivesTheMemoryBack) {
  MemorySerializer s;
  std::vector<int32_t> capacities{s.buffer().capacity()};
  std::string piece(1024, '\0');
  for (int i = 0; i < 1024; ++i) {
    // Each piece is filled with the low byte of its own number, so a piece lost or moved by a
    // growth shows up below.
    std::memset(piece.data(), i & 0xFF, piece.size());
    ASSERT_EQ(s.writeBytes(piece.data(), 1024), StatusOk);
    // Records a capacity only when it changes, so the list ends up as the sequence of growth
    // steps.
    if (s.buffer().capacity() != capacities.back()) capacities.push_back(s.buffer().capacity());
  }
  // 1 MB from 4 KB: eight doublings, and an exact fill at the end needs no ninth.
  ASSERT_EQ(capacities.size(), 9u);
  for (size_t i = 1; i < capacities.size(); ++i)
    EXPECT_EQ(capacities[i], static_cast<int32_t>(capacities[i - 1] * g_memory_buffer_growth_factor));
  EXPECT_EQ(s.buffer().capacity(), 1 << 20);
  s.rewind();
  // Samples the last byte of every 97th piece. For i = 97 that is offset 97 * 1024 + 1023 =
  // 100351, and the byte there must be 97.
  for (int i = 0; i < 1024; i += 97) {
    ASSERT_EQ(s.seek(i * 1024 + 1023, 0), StatusOk);
    uint8_t b = 0;
    ASSERT_EQ(s.readUint8(&b), StatusOk);
    EXPECT_EQ(b, i & 0xFF);
  }
  ASSERT_EQ(s.reset(), StatusOk);
  // The block of 1 MB is given up, so a serializer used again does not hold on to the memory of
  // its largest use.
  EXPECT_EQ(s.buffer().capacity(), g_memory_buffer_initial_capacity);
  EXPECT_EQ(s.tell(), 0);
  uint8_t b = 0;
  EXPECT_EQ(s.readUint8(&b), StatusStreamError);
}

TEST_F(MemorySerializerTest, SeekBeyondTheDataZeroFillsAndGrowsToExactlyTheTarget) {
  MemorySerializer s(4);
  ASSERT_EQ(s.writeBytes("abcd", 4), StatusOk);
  ASSERT_EQ(s.buffer().capacity(), 4);
  ASSERT_EQ(s.seek(10, 0), StatusOk);
  // A seek grows to the target itself, 10, and not by the factor that a write uses, which would
  // give 16.
  EXPECT_EQ(s.buffer().capacity(), 10);
  EXPECT_EQ(s.tell(), 10);
  uint8_t b = 0;
  // The position stands at the new data end: the gap counts as data, but nothing lies beyond it.
  EXPECT_EQ(s.readUint8(&b), StatusStreamError);
  s.clearStatus();
  s.rewind();
  char out[10];
  ASSERT_EQ(s.readBytes(out, 10), StatusOk);
  // The length is given for both strings, because the filling zeros would otherwise end the
  // literal after "abcd".
  EXPECT_EQ(std::string(out, 10), std::string("abcd\0\0\0\0\0\0", 10));

  // Within the capacity, bytes that an earlier use left are zeroed as well.
  MemorySerializer t;
  ASSERT_EQ(t.writeBytes("ABCDEFGH", 8), StatusOk);
  ASSERT_EQ(t.reset(), StatusOk);
  // Six bytes fit the block, so no growth is involved. The gap must be cleared here too, or the
  // letters from before the reset would become readable data.
  ASSERT_EQ(t.seek(6, 0), StatusOk);
  t.rewind();
  ASSERT_EQ(t.readBytes(out, 6), StatusOk);
  EXPECT_EQ(std::string(out, 6), std::string(6, '\0'));
}

TEST_F(MemorySerializerTest, SeekOriginsAndRefusedTargets) {
  struct Case {
    // Offsets count from the start for origin 0, from the position for 1 and from the end for 2.
    // So -1 from 2 gives 8 - 1 = 7, and -9 from 2 would give -1, which is refused. INT32_MAX from
    // the position would exceed the 32-bit range. The origins 3 and -1 do not exist.
    int32_t offset;
    int origin;
    Status status;
    int32_t position;  // afterwards
  };
  // 8 bytes written, position 2.
  const Case cases[] = {
      {3, 1, StatusOk, 5},    {-2, 1, StatusOk, 0},  {-1, 2, StatusOk, 7},
      {0, 2, StatusOk, 8},    {5, 0, StatusOk, 5},   {-9, 2, StatusStreamError, 2},
      {-3, 1, StatusStreamError, 2}, {0, 3, StatusStreamError, 2}, {0, -1, StatusStreamError, 2},
      {INT32_MAX, 1, StatusStreamError, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " from " << c.origin);
    MemorySerializer s;
    ASSERT_EQ(s.writeBytes("01234567", 8), StatusOk);
    ASSERT_EQ(s.seek(2, 0), StatusOk);
    s.setStatus(StatusInvalidInput);  // seek neither tests nor changes it
    EXPECT_EQ(s.seek(c.offset, c.origin), c.status);
    // A refused seek leaves the position at 2.
    EXPECT_EQ(s.tell(), c.position);
    EXPECT_EQ(s.status(), StatusInvalidInput);
  }
}

TEST_F(MemorySerializerTest, ResizeMovesThePositionOnlyWhenShrinking) {
  MemorySerializer s(128);
  std::string data(100, 'q');
  ASSERT_EQ(s.writeBytes(data.data(), 100), StatusOk);
  GrowableMemoryBuffer& buffer = s.buffer();
  ASSERT_EQ(buffer.resize(256), StatusOk);
  EXPECT_EQ(buffer.capacity(), 256);
  EXPECT_EQ(s.tell(), 100);
  // Only the added part is checked; it has to arrive cleared, not with whatever the memory held.
  for (int i = 128; i < 256; ++i) ASSERT_EQ(buffer.data()[i], 0) << i;
  ASSERT_EQ(buffer.resize(64), StatusOk);
  EXPECT_EQ(buffer.capacity(), 64);
  // The position of 100 would lie outside the block of 64, so it goes back to the start. The data
  // is cut to the first 64 bytes, which the reads below confirm.
  EXPECT_EQ(s.tell(), 0);
  char out[65];
  EXPECT_EQ(s.readBytes(out, 64), StatusOk);
  EXPECT_EQ(std::string(out, 64), std::string(64, 'q'));
  s.rewind();
  EXPECT_EQ(s.readBytes(out, 65), StatusStreamError);
  // A block of no bytes is refused as a misuse, and the buffer stays as it was.
  EXPECT_EQ(buffer.resize(0), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(buffer.capacity(), 64);
}

TEST_F(MemorySerializerTest, NoMemoryToGrowFailsTheWriteAndKeepsTheContents) {
  MemorySerializer s(8);
  // With zero growths allowed, the very next attempt to enlarge the block fails as if memory had
  // run out.
  g_memory_buffer_growths_before_failure = 0;
  ASSERT_EQ(s.writeBytes("12345678", 8), StatusOk);  // an exact fill needs no growth
  EXPECT_EQ(s.writeUint8('9'), StatusStreamError);
  // The writer sees only the stream error; that memory was the reason can be learned from the
  // buffer's status.
  EXPECT_EQ(s.buffer().status(), StatusOutOfMemory);
  EXPECT_EQ(s.buffer().capacity(), 8);
  s.rewind();
  EXPECT_EQ(s.buffer().status(), StatusOutOfMemory);  // survives the rewind
  // A seek answers with the buffer's own code, where a write would answer StatusStreamError.
  EXPECT_EQ(s.seek(100, 0), StatusOutOfMemory);
  EXPECT_EQ(s.tell(), 0);
  s.clearStatus();
  char out[8];
  // The failed growth left the old block in place with all eight bytes.
  ASSERT_EQ(s.readBytes(out, 8), StatusOk);
  EXPECT_EQ(std::string(out, 8), "12345678");
  // Clearing the serializer's status does not clear the buffer's, so the next write that needs
  // room fails again.
  EXPECT_EQ(s.writeUint8('9'), StatusStreamError);
  // Once memory ran out the block does not grow again before a reset.
  reset_memory_serializer_state();
  s.clearStatus();
  // Growths are allowed again at this point, but the buffer still remembers that memory ran out.
  EXPECT_EQ(s.writeUint8('9'), StatusStreamError);
  ASSERT_EQ(s.reset(), StatusOk);
  EXPECT_EQ(s.buffer().status(), StatusOk);
  s.clearStatus();
  // One byte more than the initial capacity, so the write can't succeed without growing.
  const std::string more(g_memory_buffer_initial_capacity + 1, 'm');
  EXPECT_EQ(s.writeBytes(more.data(), static_cast<int32_t>(more.size())), StatusOk);
  EXPECT_GT(s.buffer().capacity(), g_memory_buffer_initial_capacity);
}

TEST_F(MemorySerializerTest, BytesTakenForFillingAreTheWholeDataWithoutAnEarlierByte) {
  // Growing, the same size and shrinking: each time exactly the bytes filled are readable.
  MemorySerializer s(16);
  ASSERT_EQ(s.writeBytes("old data kept!!", 15), StatusOk);
  // The first size grows the block of 16, the second repeats the size, and the third leaves far
  // fewer bytes than were there before.
  for (int32_t size : {40, 40, 3}) {
    SCOPED_TRACE(size);
    // Returns the place where the caller writes the bytes directly. The whole size counts as data
    // at once, before any byte is filled in, so the caller has to fill all of it.
    uint8_t* at = s.buffer().takeForFilling(size);
    ASSERT_NE(at, nullptr);
    for (int32_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>('a' + i % 26);
    EXPECT_EQ(s.buffer().dataEnd(), size);
    EXPECT_EQ(s.buffer().length(), size);
    // The position is at the start, so the filled bytes can be read without a rewind.
    EXPECT_EQ(s.tell(), 0);
    int32_t ahead = -1;
    EXPECT_EQ(s.bytesAhead(&ahead), s.buffer().data());
    EXPECT_EQ(ahead, size);
    std::string out(static_cast<size_t>(size), '\0');
    ASSERT_EQ(s.readBytes(out.data(), size), StatusOk);
    EXPECT_EQ(out[0], 'a');
    // For size 40 the last index is 39, and 39 % 26 = 13 gives 'n'; for size 3 it is 'c'.
    EXPECT_EQ(out[static_cast<size_t>(size) - 1], static_cast<char>('a' + (size - 1) % 26));
    uint8_t past = 0;
    EXPECT_EQ(s.readUint8(&past), StatusStreamError);
    s.clearStatus();
  }
  // The bytes ahead follow the position.
  s.seek(1, 0);
  int32_t ahead = -1;
  EXPECT_EQ(s.bytesAhead(&ahead), s.buffer().data() + 1);
  // The last fill left three bytes, and one of them lies before the position.
  EXPECT_EQ(ahead, 2);
}

TEST_F(MemorySerializerTest, FillingIsRefusedWithoutMemoryAndForNoBytes) {
  MemorySerializer s(8);
  g_memory_buffer_growths_before_failure = 0;
  // Nine bytes need one more than the block has, and no growth is allowed.
  EXPECT_EQ(s.buffer().takeForFilling(9), nullptr);
  EXPECT_EQ(s.buffer().status(), StatusOutOfMemory);
  // Memory that ran out stays out until a reset, even for a size that needs no growth.
  EXPECT_EQ(s.buffer().takeForFilling(8), nullptr);
  reset_memory_serializer_state();
  ASSERT_EQ(s.reset(), StatusOk);
  // Only the reset makes the buffer usable again; restoring the global growth count is not enough.
  EXPECT_NE(s.buffer().takeForFilling(8), nullptr);
  EXPECT_EQ(s.buffer().status(), StatusOk);
  // Filling no bytes is a misuse and is reported as an assertion, whereas running out of memory
  // above was only recorded.
  EXPECT_EQ(s.buffer().takeForFilling(0), nullptr);
  expectReports(ReportKind::Assertion, 1);
}

// A fill as large as a drawing file's image takes a large block and leaves it kept with its
// pages when the buffer goes: the next such fill takes the same block. Growing such a buffer
// moves its bytes to a heap block and gives the large one back; a small fill keeps nothing.
TEST_F(MemorySerializerTest, ALargeFillTakesAKeptBlockAndGivesItBack) {
  // The image of a drawing of many entities, and of one of a few thousand.
  for (const int32_t size : {int32_t{5 << 20}, int32_t{300 << 10}}) {
    SCOPED_TRACE(size);
    // Blocks kept by earlier tests or by the previous size would spoil the counts below.
    release_kept_large_blocks();
    const uint8_t* first = nullptr;
    {
      MemorySerializer s(8);
      uint8_t* at = s.buffer().takeForFilling(size);
      ASSERT_NE(at, nullptr);
      std::memset(at, 0x5a, static_cast<size_t>(size));
      // Kept only to compare addresses; the memory belongs to the buffer and is not read through
      // this pointer after the buffer is gone.
      first = at;
      // A block in use does not count as kept; it becomes so when the serializer goes at the end
      // of this scope.
      EXPECT_EQ(kept_large_block_bytes(), 0u);
    }
    // At least the size, as a block may be larger than the fill that asked for it.
    EXPECT_GE(kept_large_block_bytes(), static_cast<size_t>(size));
    {
      MemorySerializer s(8);
      uint8_t* at = s.buffer().takeForFilling(size);
      ASSERT_EQ(at, first) << "the kept block is taken again";
      EXPECT_EQ(kept_large_block_bytes(), 0u);
      // Marks the first and the last byte, to see that the move to another block carries over the
      // whole range.
      at[0] = 1;
      at[size - 1] = 2;
      ASSERT_EQ(s.buffer().resize(size + 16), StatusOk);
      EXPECT_GE(kept_large_block_bytes(), static_cast<size_t>(size)) << "given back on growing";
      // The grown contents lie elsewhere, so a pointer obtained from takeForFilling must not be
      // used after a resize.
      EXPECT_NE(s.buffer().data(), first);
      EXPECT_EQ(s.buffer().data()[0], 1);
      EXPECT_EQ(s.buffer().data()[size - 1], 2);
      // The last of the 16 added bytes, cleared as in any other growth.
      EXPECT_EQ(s.buffer().data()[size + 15], 0);
    }
  }
  release_kept_large_blocks();
  {
    MemorySerializer s(8);
    ASSERT_NE(s.buffer().takeForFilling(4096), nullptr);
  }
  EXPECT_EQ(kept_large_block_bytes(), 0u) << "a small fill is a heap block";
}

// Adds the means to load a block from a stream: the contents go to a temporary file, since
// loadBlock reads from an open Stream and not from memory.
class LoadBlockTest : public MemorySerializerTest {
 protected:
  // Loads the file's bytes into s; the status of loadBlock.
  Status load(MemorySerializer& s, const std::string& contents) {
    std::string path = writeTempFile("block.bin", contents);
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    Status status = s.buffer().loadBlock(stream);
    stream_close(stream);
    return status;
  }
  // Builds a file as loadBlock expects it, with a four-byte count, lowest byte first, and then the
  // data. The count is given separately from the body, so a test can announce more bytes than
  // follow.
  static std::string counted(uint32_t n, const std::string& body) {
    Bytes count = le(n, 4);
    return std::string(count.begin(), count.end()) + body;
  }
};

TEST_F(LoadBlockTest, BlockIsLoadedAtTheStartReadyForReading) {
  struct Case {
    const char* name;
    std::string file;
    Status status;
    std::string data;  // readable afterwards
  };
  const std::string big(5000, 'b');
  // Short data announces five bytes and has three: the load fails, yet the three that arrived are
  // readable. Short count has two of its four bytes, so no length is known and nothing can be
  // read.
  const Case cases[] = {
      {"small", counted(5, "hello"), StatusOk, "hello"},
      {"larger than the block", counted(5000, big), StatusOk, big},
      {"empty", counted(0, ""), StatusOk, ""},
      {"short data", counted(5, "hel"), StatusStreamError, "hel"},
      {"short count", std::string("\x05\x00", 2), StatusStreamError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySerializer s(16);
    EXPECT_EQ(load(s, c.file), c.status);
    // The buffer keeps the result of the load as its own status, so it can still be asked for
    // later.
    EXPECT_EQ(s.buffer().status(), c.status);
    EXPECT_EQ(s.tell(), 0);
    if (c.status == StatusOk) {
      EXPECT_EQ(s.buffer().length(), static_cast<int32_t>(c.data.size()));
    }
    std::string out(c.data.size(), '\0');
    // Succeeds even after a failed load, because the failure is recorded in the buffer and does
    // not stop the serializer's reads.
    EXPECT_EQ(s.readBytes(out.data(), static_cast<int32_t>(out.size())), StatusOk);
    EXPECT_EQ(out, c.data);
    uint8_t b = 0;
    EXPECT_EQ(s.readUint8(&b), StatusStreamError);
  }
}

TEST_F(LoadBlockTest, LoadAwayFromTheStartIsReportedAndLoadsFromTheStart) {
  MemorySerializer s;
  // Leaves the position at 3. The load reports this as an assertion but still goes ahead and
  // replaces the old bytes from the start.
  ASSERT_EQ(s.writeBytes("old", 3), StatusOk);
  EXPECT_EQ(load(s, counted(2, "ok")), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  char out[2];
  ASSERT_EQ(s.readBytes(out, 2), StatusOk);
  EXPECT_EQ(std::string(out, 2), "ok");
}

TEST_F(MemorySerializerTest, IsARunTimeClassOfTheSerializerFamily) {
  module_start();
  MemorySerializer s;
  ASSERT_NE(s.isA(), nullptr);
  EXPECT_STREQ(s.isA()->name(), "MemorySerializer");
  EXPECT_TRUE(s.isA()->isDerivedFrom(serializer_class_desc()));
  // The class has no creator, so an object of it can't be made from its description.
  EXPECT_EQ(s.isA()->creator(), nullptr);
  module_end();
}

}  // namespace
}  // namespace tracery

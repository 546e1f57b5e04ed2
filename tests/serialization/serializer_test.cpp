/*
 * Tests what the serializer base class supplies by itself: its filing context, the 16-bit check
 * value kept there, and the default transfers built on other transfers. A probe subclass notes the
 * operation reached, its argument and a preset status, so a test can call through the base and see
 * where the call ended. The check value tests instead drive crc16_block on bare contexts and
 * compare it with a slow bitwise calculation. The fixture puts the global code page and the
 * configuration state back after each test, because some tests change process-wide settings.
 */
#include "serialization/serializer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/config_store.h"
#include "foundation/code_page.h"
#include "foundation/record_stream.h"
#include "store/id_list.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A serializer that records which transfer was called and with which argument, so the base's
// defaults can be watched landing on the right operation.
class ProbeSerializer : public Serializer {
 public:
  // Stays empty until a transfer or setStatus runs, which lets a test prove that nothing was
  // called.
  std::string last;
  // Only the address is kept for comparison; it is never read through. Writes that take plain
  // values record null here.
  const void* arg = nullptr;
  // The status the probe's transfers answer. Tests preset it to see whether an answer is passed
  // through unchanged.
  Status held = StatusOk;

  // Shared by the transfer overrides. It touches neither the target nor the held status, so any
  // change a test sees in those came from the base.
  Status note(const char* name, const void* p) {
    last = name;
    arg = p;
    return held;
  }

  Status status() const override { return held; }
  int kind() const override { return 99; }
  // Does not go through note: arg keeps its old value and the answer is the new status, which is
  // why the defaults test treats clearStatus separately.
  Status setStatus(Status s) override {
    last = "setStatus";
    return held = s;
  }
  // The overrides ending in General record the name without that ending, so the recorded name
  // equals the public read a test called. The table of inline reads compares the two directly.
  Status readOwningStrongRefGeneral(ObjectId* p) override { return note("readOwningStrongRef", p); }
  Status writeOwningStrongRef(const ObjectId* p) override { return note("writeOwningStrongRef", p); }
  Status readOwningWeakRefGeneral(ObjectId* p) override { return note("readOwningWeakRef", p); }
  Status writeOwningWeakRef(const ObjectId* p) override { return note("writeOwningWeakRef", p); }
  Status readStrongRefGeneral(ObjectId* p) override { return note("readStrongRef", p); }
  Status writeStrongRef(const ObjectId* p) override { return note("writeStrongRef", p); }
  Status readWeakRefGeneral(ObjectId* p) override { return note("readWeakRef", p); }
  Status writeWeakRef(const ObjectId* p) override { return note("writeWeakRef", p); }
  Status readInt8General(int8_t* p) override { return note("readInt8", p); }
  Status writeInt8(int8_t) override { return note("writeInt8", nullptr); }
  Status readString(char** p) override { return note("readString", p); }
  Status writeString(const char* p) override { return note("writeString", p); }
  // Overriding these names hides the base's other overloads of them in this class; the using
  // declarations below make them visible again.
  Status readBytes(ByteBlock* p) override { return note("readBytes", p); }
  Status writeBytes(const ByteBlock* p) override { return note("writeBytes", p); }
  using Serializer::readBytes;
  using Serializer::writeBytes;
  Status readHandle(Handle64* p) override { return note("readHandle", p); }
  Status writeHandle(const Handle64* p) override { return note("writeHandle", p); }
  Status readInt32General(int32_t* p) override { return note("readInt32", p); }
  Status writeInt32(int32_t) override { return note("writeInt32", nullptr); }
  Status readInt16General(int16_t* p) override { return note("readInt16", p); }
  Status writeInt16(int16_t) override { return note("writeInt16", nullptr); }
  Status readUint32General(uint32_t* p) override { return note("readUint32", p); }
  Status writeUint32(uint32_t) override { return note("writeUint32", nullptr); }
  Status readUint16General(uint16_t* p) override { return note("readUint16", p); }
  Status writeUint16(uint16_t) override { return note("writeUint16", nullptr); }
  Status readUint8General(uint8_t* p) override { return note("readUint8", p); }
  Status writeUint8(uint8_t) override { return note("writeUint8", nullptr); }
  Status readBoolGeneral(int* p) override { return note("readBool", p); }
  Status writeBool(int) override { return note("writeBool", nullptr); }
  Status readRealGeneral(double* p) override { return note("readReal", p); }
  Status writeReal(double) override { return note("writeReal", nullptr); }
  Status readPoint2dGeneral(double* p) override { return note("readPoint2d", p); }
  Status writePoint2d(const double* p) override { return note("writePoint2d", p); }
  Status readPoint3dGeneral(double* p) override { return note("readPoint3d", p); }
  Status writePoint3d(const double* p) override { return note("writePoint3d", p); }
  Status readRaw(void* p, int32_t) override { return note("readRaw", p); }
  Status writeRaw(const void* p, int32_t) override { return note("writeRaw", p); }
  Status seek(int32_t, int) override { return note("seek", nullptr); }
  int32_t tell() const override { return 0; }
};

// Guards the process-wide settings these tests alter, so that the order in which tests run does
// not matter.
class SerializerTest : public TraceryTest {
 protected:
  void TearDown() override {
    g_drawing_code_page = saved_code_page_;
    reset_config_store_state();
    TraceryTest::TearDown();
  }
  // Initialized when the fixture is constructed, which is before the test body can assign a new
  // page.
  int saved_code_page_ = g_drawing_code_page;
};

// The check value computed bit by bit, with the polynomial read from the shared table (entry 128
// of a reflected table is the polynomial itself): an oracle independent of the table walk.
uint16_t bitwise_check(uint16_t value, const std::vector<uint8_t>& bytes) {
  // Index 128 is 0x80, whose only set bit reaches the lowest place after seven plain shifts. The
  // eighth shift leaves 0 and applies the polynomial once, so the table entry is the polynomial
  // itself.
  const uint16_t poly = static_cast<uint16_t>(kCrcLowTable[128] | kCrcHighTable[128] << 8);
  for (uint8_t b : bytes) {
    // The byte enters at the low end because the check is reflected; the loop then shifts right,
    // applying the polynomial when the bit shifted out was 1.
    value ^= b;
    for (int bit = 0; bit < 8; ++bit) value = static_cast<uint16_t>((value & 1) ? (value >> 1) ^ poly : value >> 1);
  }
  return value;
}

TEST_F(SerializerTest, NewContextTakesTheDrawingCodePageOfItsTime) {
  g_drawing_code_page = 1252;
  ProbeSerializer s;
  FilingContext* context = s.filingContext();
  ASSERT_NE(context, nullptr);
  // The page changes after the context exists, so the next check tells a stored copy (1252) from a
  // fresh look at the global (437).
  g_drawing_code_page = 437;
  EXPECT_EQ(context->codePage, 1252);
  EXPECT_EQ(context->classWord, 0);
  EXPECT_EQ(context->checkEnabled, 0);
  EXPECT_EQ(context->flags, 0u);
  // The temporary serializer lives until the end of this full expression, so its context may still
  // be read here.
  EXPECT_EQ(ProbeSerializer().filingContext()->codePage, 437);

  // The value needs more than 16 bits, so a contextWord that cut it to a 16-bit word would answer
  // 0x2345 and fail.
  context->classWord = 0x12345;
  EXPECT_EQ(s.contextWord(), 0x12345);
}

TEST_F(SerializerTest, CheckStartsFromTableEntryOne) {
  ProbeSerializer s;
  FilingContext* context = s.filingContext();
  context->startCheck();
  EXPECT_NE(context->checkEnabled, 0);
  EXPECT_EQ(context->checkLow, kCrcLowTable[1]);
  EXPECT_EQ(context->checkHigh, kCrcHighTable[1]);
  // The two halves are separate bytes: the high one is shifted by 8 and joined to the low one.
  EXPECT_EQ(context->checkValue(), kCrcLowTable[1] | kCrcHighTable[1] << 8);
  context->stopCheck();
  EXPECT_EQ(context->checkEnabled, 0);
}

TEST_F(SerializerTest, CheckBlockMatchesTheBitwiseCheckOverEveryLength) {
  std::vector<uint8_t> data;
  // Since 37 is odd, the first 256 bytes are all different (11, 48, 85 and so on, modulo 256), so
  // the table walk meets varied input.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(i * 37 + 11));
  // The lengths lie on both sides of 8 and go beyond 256, so a block routine that works in larger
  // steps is also tested on its remainder.
  for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{64}, size_t{300}}) {
    SCOPED_TRACE(n);
    FilingContext context;
    context.startCheck();
    const std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(n));
    crc16_block(&context, part.data(), static_cast<int32_t>(n));
    EXPECT_EQ(context.checkValue(), bitwise_check(crc16_start_value(), part));
    // Both halves must stay within a byte: a stray bit above the eighth in the low half would
    // spill into the high half when they are joined.
    EXPECT_LE(context.checkLow, 0xFF);
    EXPECT_LE(context.checkHigh, 0xFF);
  }
}

TEST_F(SerializerTest, CheckOverPiecesEqualsCheckOverTheWhole) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<uint8_t>(i * i + 3));
  FilingContext whole;
  whole.startCheck();
  crc16_block(&whole, data.data(), static_cast<int32_t>(data.size()));
  // Splits 0 and 100 are included, so one of the pieces is empty at either end and must leave the
  // running value as it was.
  for (int split = 0; split <= 100; ++split) {
    FilingContext pieces;
    pieces.startCheck();
    crc16_block(&pieces, data.data(), split);
    // The second call continues from the value the first left in the context; startCheck must not
    // run between them.
    crc16_block(&pieces, data.data() + split, 100 - split);
    EXPECT_EQ(pieces.checkValue(), whole.checkValue()) << split;
  }
}

TEST_F(SerializerTest, CheckBlockWithoutBytesChangesNothing) {
  const uint8_t byte = 0x5A;
  FilingContext context;
  context.startCheck();
  const uint16_t before = context.checkValue();
  crc16_block(&context, &byte, 0);
  // A negative count must be treated like zero, not converted into a huge unsigned length.
  crc16_block(&context, &byte, -4);
  // A null context is accepted and ignored, even with a byte to count.
  crc16_block(nullptr, &byte, 1);
  EXPECT_EQ(context.checkValue(), before);
  // The same byte with a valid count does change the value, which shows that the equality above
  // was not a matter of a byte without effect.
  crc16_block(&context, &byte, 1);
  EXPECT_NE(context.checkValue(), before);
}

TEST_F(SerializerTest, DefaultsLandOnTheMatchingTransfer) {
  // The lambdas capture nothing, so they convert to plain function pointers. They call through
  // Serializer&, so the base's version runs unless the probe overrides it.
  struct Case {
    const char* name;
    Status (*call)(Serializer&, void*);
    const char* lands_on;
  };
  const Case cases[] = {
      {"readVector2d", [](Serializer& s, void* p) { return s.readVector2d(static_cast<double*>(p)); }, "readPoint2d"},
      {"writeVector2d", [](Serializer& s, void* p) { return s.writeVector2d(static_cast<double*>(p)); }, "writePoint2d"},
      {"readVector3d", [](Serializer& s, void* p) { return s.readVector3d(static_cast<double*>(p)); }, "readPoint3d"},
      {"writeVector3d", [](Serializer& s, void* p) { return s.writeVector3d(static_cast<double*>(p)); }, "writePoint3d"},
      {"readScale3d", [](Serializer& s, void* p) { return s.readScale3d(static_cast<double*>(p)); }, "readPoint3d"},
      {"writeScale3d", [](Serializer& s, void* p) { return s.writeScale3d(static_cast<double*>(p)); }, "writePoint3d"},
      {"clearStatus", [](Serializer& s, void*) { return s.clearStatus(); }, "setStatus"},
      {"readChunk", [](Serializer& s, void* p) { return s.readChunk(static_cast<ByteBlock*>(p)); }, "readBytes"},
      {"writeChunk", [](Serializer& s, void* p) { return s.writeChunk(static_cast<ByteBlock*>(p)); }, "writeBytes"},
      {"readBytes with a count", [](Serializer& s, void* p) { return s.readBytes(p, 4); }, "readRaw"},
      {"writeBytes with a count", [](Serializer& s, void* p) { return s.writeBytes(p, 4); }, "writeRaw"},
      {"readWord", [](Serializer& s, void* p) { return s.readWord(static_cast<uint32_t*>(p)); }, "readUint32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeSerializer s;
    // With 41 held, a default that answered StatusOk on its own instead of returning the
    // underlying transfer's answer would fail below.
    s.held = 41;
    // Large enough and suitably aligned for three doubles, the biggest target in the table; the
    // probe uses just its address.
    alignas(8) uint8_t target[32] = {};
    const Status result = c.call(s, target);
    EXPECT_EQ(s.last, c.lands_on);
    if (s.last != "setStatus") {
      EXPECT_EQ(s.arg, target);
      EXPECT_EQ(result, 41);  // the answer of the operation it lands on
    } else {
      // Clearing has no argument to compare; what counts is that 41 was replaced by StatusOk.
      EXPECT_EQ(s.held, StatusOk);
    }
  }
}

// A serializer without a read road: every inline read hands its argument to the serializer's
// own read and answers what that read answers, storing nothing itself; status() answers the
// held status.
TEST_F(SerializerTest, ReadsOfASerializerWithoutARoadGoToItsOwnReads) {
  // No landing name is needed here, since each read must arrive under its own name.
  struct Case {
    const char* name;
    Status (*call)(Serializer&, void*);
  };
  const Case cases[] = {
      {"readOwningStrongRef", [](Serializer& s, void* p) { return s.readOwningStrongRef(static_cast<ObjectId*>(p)); }},
      {"readOwningWeakRef", [](Serializer& s, void* p) { return s.readOwningWeakRef(static_cast<ObjectId*>(p)); }},
      {"readStrongRef", [](Serializer& s, void* p) { return s.readStrongRef(static_cast<ObjectId*>(p)); }},
      {"readWeakRef", [](Serializer& s, void* p) { return s.readWeakRef(static_cast<ObjectId*>(p)); }},
      {"readInt8", [](Serializer& s, void* p) { return s.readInt8(static_cast<int8_t*>(p)); }},
      {"readUint8", [](Serializer& s, void* p) { return s.readUint8(static_cast<uint8_t*>(p)); }},
      {"readBool", [](Serializer& s, void* p) { return s.readBool(static_cast<int*>(p)); }},
      {"readInt16", [](Serializer& s, void* p) { return s.readInt16(static_cast<int16_t*>(p)); }},
      {"readUint16", [](Serializer& s, void* p) { return s.readUint16(static_cast<uint16_t*>(p)); }},
      {"readInt32", [](Serializer& s, void* p) { return s.readInt32(static_cast<int32_t*>(p)); }},
      {"readUint32", [](Serializer& s, void* p) { return s.readUint32(static_cast<uint32_t*>(p)); }},
      {"readReal", [](Serializer& s, void* p) { return s.readReal(static_cast<double*>(p)); }},
      {"readPoint2d", [](Serializer& s, void* p) { return s.readPoint2d(static_cast<double*>(p)); }},
      {"readPoint3d", [](Serializer& s, void* p) { return s.readPoint3d(static_cast<double*>(p)); }},
  };
  for (const Case& c : cases) {
    // Both values are tried because a held error must not keep the read from reaching the probe,
    // and must come back as the answer.
    for (Status held : {StatusOk, Status{41}}) {
      SCOPED_TRACE(::testing::Message() << c.name << " held " << held);
      ProbeSerializer s;
      s.held = held;
      alignas(8) uint8_t target[32];
      // A nonzero pattern, so that an inline read clearing or filling its target would show.
      for (uint8_t& b : target) b = 0xA5;
      const Status result = c.call(s, target);
      EXPECT_EQ(s.last, c.name);
      EXPECT_EQ(s.arg, target);
      EXPECT_EQ(result, held);
      for (uint8_t b : target) EXPECT_EQ(b, 0xA5);
      EXPECT_EQ(s.status(), held);
    }
  }
}

TEST_F(SerializerTest, RawIdsAreReportedAndLeaveTheIdAlone) {
  ProbeSerializer s;
  // Merely a distinct non-null address to compare with. No IdEntry lives there, so it must not be
  // dereferenced.
  IdEntry* marker = reinterpret_cast<IdEntry*>(&s);
  ObjectId id(marker);
  EXPECT_EQ(s.readRawId(&id), StatusOk);
  EXPECT_EQ(id.entry(), marker);
  EXPECT_EQ(s.writeRawId(id), StatusOk);
  EXPECT_EQ(s.last, "");  // no other transfer ran in their place
  // One report for the read and one for the write; the StatusOk answers alone would not reveal
  // that the base was reached.
  expectReports(ReportKind::CallResult, 2);
}

TEST_F(SerializerTest, MergeLeavesTheListAlone) {
  ProbeSerializer s;
  IdList list;
  // An entry of kind 0x30 counts as an owning reference, so the checks after the merge cover its
  // kind as well as the number of entries.
  ASSERT_EQ(list.add(ObjectId(reinterpret_cast<IdEntry*>(&s)), 0x30), StatusOk);
  EXPECT_EQ(s.mergeIdList(&list), StatusOk);
  EXPECT_EQ(list.count(), 1);
  EXPECT_TRUE(list.hasOwningReference());
  // A null list is accepted too and answered with StatusOk.
  EXPECT_EQ(s.mergeIdList(nullptr), StatusOk);
}

// Bit eight means the bit whose value is 8, not the eighth position. The default has to be checked
// before the first set_check_options call replaces it.
TEST_F(SerializerTest, VerificationFollowsBitEightOfTheCheckOptions) {
  // On as shipped: stored check values are compared unless turned off.
  EXPECT_TRUE(check_values_verified());
  // Each of these has the bit with value 8 set, alone or among others; -1 has every bit set, so a
  // negative option word counts as on.
  for (int16_t options : {int16_t{8}, int16_t{0x7FF8}, int16_t{-1}}) {
    set_check_options(options);
    EXPECT_TRUE(check_values_verified()) << options;
  }
  // None of these has that bit: 7 is 4+2+1, just below it, and 0x10 is the next bit up. A test for
  // any nonzero option, or for options of at least 8, would fail here.
  for (int16_t options : {int16_t{0}, int16_t{7}, int16_t{0x10}}) {
    set_check_options(options);
    EXPECT_FALSE(check_values_verified()) << options;
  }
}

}  // namespace
}  // namespace tracery

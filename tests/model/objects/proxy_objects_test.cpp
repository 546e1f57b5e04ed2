// The proxy part outside drawing-file records: field bits and the kind-tagged reference list
// through a plain serializer.
#include "model/objects/proxy_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/id_list.h"
#include "model/objects/object_records.h"
#include "serialization/block_memory_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The plain form: bit count, the bytes, per reference the kind byte and the reference (null
// here: no database), a 0 byte at the end.
std::vector<uint8_t> plain_form(uint32_t bits, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& kinds) {
  HandleMemorySerializer s(kSerializerKindMemory, nullptr);
  s.writeUint32(bits);
  if (!bytes.empty()) s.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (uint8_t kind : kinds) {
    s.writeUint8(kind);
    const ObjectId none;
    s.writeStrongRef(&none);
  }
  s.writeUint8(0);
  EXPECT_EQ(s.status(), StatusOk);
  return std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
}

class ProxyDataTest : public TraceryTest {
 protected:
  Status read(const std::vector<uint8_t>& bytes, ProxyData* data) {
    HandleMemorySerializer in(kSerializerKindMemory, nullptr);
    in.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.rewind();
    return data->read(&in, ObjectId());
  }
};

// Field bits that are no whole number of bytes, and every reference kind, survive a write and
// a read exactly.
TEST_F(ProxyDataTest, FieldBitsAndReferenceKindsSurviveThePlainForm) {
  struct Case {
    uint32_t bits;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> kinds;
  };
  const Case cases[] = {
      {0, {}, {}},
      {13, {0xAB, 0xC8}, {kReferenceStrong}},
      {1017, std::vector<uint8_t>(128, 0x5A),
       {kReferenceOwningWeak, kReferenceOwningStrong, kReferenceWeak, kReferenceStrong, kReferenceBasedWeak,
        kReferenceBasedStrong}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::vector<uint8_t> bytes = plain_form(c.bits, c.bytes, c.kinds);
    ProxyData data;
    ASSERT_EQ(read(bytes, &data), StatusOk);
    EXPECT_EQ(data.fieldBitCount(), c.bits);
    EXPECT_EQ(data.fieldBytes(), c.bytes);
    ASSERT_EQ(data.references().size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(data.references()[i].kind, c.kinds[i]);
    HandleMemorySerializer out(kSerializerKindMemory, nullptr);
    ASSERT_EQ(data.write(&out, ObjectId()), StatusOk);
    EXPECT_EQ(std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd()), bytes);
  }
}

// A reference of no kind is refused with 53 (and reported); bits announced but missing give
// the serializer's status for a short read.
TEST_F(ProxyDataTest, DamagedPlainFormsAreRefused) {
  ProxyData data;
  EXPECT_EQ(read(plain_form(8, {0x11}, {0x11}), &data), StatusStreamError);
  expectReports(ReportKind::Assertion, 1);

  std::vector<uint8_t> short_bits = plain_form(64, std::vector<uint8_t>(8, 1), {});
  short_bits.resize(6);
  ProxyData cut;
  const Status status = read(short_bits, &cut);
  EXPECT_EQ(status, StatusStreamError);
  EXPECT_EQ(cut.fieldBitCount(), 0);
}

}  // namespace
}  // namespace tracery

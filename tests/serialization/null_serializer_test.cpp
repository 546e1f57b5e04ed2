/*
 * Checks a serializer that answers StatusOk to reads and writes while moving no data. The tests
 * preset read targets and look for changes, push a status and a seek that must leave no trace, and
 * count the reports made by the raw id calls. A sample filer then runs twice, first straight into
 * the null serializer and then through a forwarding serializer wrapped around it, which keeps the
 * references it sees although nothing is stored underneath.
 */
#include "serialization/null_serializer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "store/handle64.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "serialization/forwarding_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class NullSerializerTest : public TraceryTest {};

// The binary filer of a small object: header-like references, then its fields.
Status file_sample_object(Serializer& s, const ObjectId* owner, const ObjectId* owned) {
  // The weak reference goes before the owning one, and the last test takes the recorded ids back
  // in this same order, so swapping these two calls breaks it.
  s.writeWeakRef(owner);
  s.writeOwningStrongRef(owned);
  s.writeInt16(62);
  s.writeString("WALLS");
  const double xyz[3] = {1, 2, 3};
  s.writePoint3d(xyz);
  s.writeVector3d(xyz);
  s.writeScale3d(xyz);
  s.writeReal(0.5);
  const uint8_t raw[4] = {1, 2, 3, 4};
  s.writeRaw(raw, 4);
  // ByteBlock holds a non-const pointer, hence the cast; the block is only handed to a write.
  const ByteBlock block{4, const_cast<uint8_t*>(raw)};
  s.writeBytes(&block);
  // The single results are dropped, so a failure shows here only if the serializer holds it.
  return s.status();
}

TEST_F(NullSerializerTest, ReadsAnswerZeroAndLeaveTheirTargetsUntouched) {
  NullSerializer null;
  // The targets start with nonzero values, so a read that stored a zero or a null would be noticed
  // below.
  int8_t i8 = 11;
  int16_t i16 = 12;
  int32_t i32 = 13;
  uint32_t u32 = 14;
  int flag = 15;
  double real = 16.5;
  double xyz[3] = {1, 2, 3};
  double xy[2] = {4, 5};
  char sentinel[] = "kept";
  char* text = sentinel;
  ByteBlock block{7, sentinel};
  Handle64 handle(0, 0x99);
  IdEntry entry;
  ObjectId id(&entry);
  uint8_t raw[2] = {0xAB, 0xCD};

  const Status results[] = {
      null.readInt8(&i8),      null.readInt16(&i16),      null.readInt32(&i32),     null.readUint32(&u32),
      null.readBool(&flag),    null.readReal(&real),      null.readPoint3d(xyz),    null.readVector3d(xyz),
      null.readScale3d(xyz),   null.readVector2d(xy),     null.readPoint2d(xy),     null.readString(&text),
      null.readBytes(&block),  null.readHandle(&handle),  null.readStrongRef(&id),  null.readOwningWeakRef(&id),
      null.readRaw(raw, 2),
  };
  for (Status s : results) EXPECT_EQ(s, StatusOk);
  EXPECT_EQ(i8, 11);
  EXPECT_EQ(i16, 12);
  EXPECT_EQ(i32, 13);
  EXPECT_EQ(u32, 14u);
  EXPECT_EQ(flag, 15);
  EXPECT_EQ(real, 16.5);
  EXPECT_EQ(xyz[0], 1);
  EXPECT_EQ(xyz[2], 3);
  EXPECT_EQ(xy[1], 5);
  // This compares addresses, not letters: the pointer itself must not have been replaced by a
  // newly allocated text.
  EXPECT_EQ(text, sentinel);
  EXPECT_EQ(block.length, 7);
  EXPECT_TRUE(handle == Handle64(0, 0x99));
  EXPECT_EQ(id, ObjectId(&entry));
  EXPECT_EQ(raw[0], 0xAB);
}

TEST_F(NullSerializerTest, KeepsNoStatusAndHasNoPosition) {
  NullSerializer null;
  // The error passed in is neither answered nor held: both this call and the status() after it
  // give StatusOk.
  EXPECT_EQ(null.setStatus(StatusStreamError), StatusOk);
  EXPECT_EQ(null.status(), StatusOk);
  EXPECT_EQ(null.writeInt32(1), StatusOk);
  EXPECT_EQ(null.seek(100, 0), StatusOk);
  EXPECT_EQ(null.tell(), 0);
  EXPECT_EQ(null.kind(), kSerializerKindDrawingFile);
  EXPECT_NE(null.filingContext(), nullptr);
}

TEST_F(NullSerializerTest, RawIdsAreTheBasesThatReportAndStoreNothing) {
  NullSerializer null;
  IdEntry entry;
  ObjectId id(&entry);
  EXPECT_EQ(null.readRawId(&id), StatusOk);
  EXPECT_EQ(id, ObjectId(&entry));
  EXPECT_EQ(null.writeRawId(id), StatusOk);
  // One report comes from readRawId and one from writeRawId, although both answered StatusOk.
  expectReports(ReportKind::CallResult, 2);
}

TEST_F(NullSerializerTest, AFilerCompletesAndAForwarderOverItRecordsOnlyTheReferences) {
  NullSerializer null;
  IdEntry owner_entry, owned_entry;
  const ObjectId owner(&owner_entry), owned(&owned_entry);
  EXPECT_EQ(file_sample_object(null, &owner, &owned), StatusOk);

  ForwardingSerializer collector(&null);
  EXPECT_EQ(file_sample_object(collector, &owner, &owned), StatusOk);
  EXPECT_EQ(collector.kind(), kSerializerKindDrawingFile);
  // This is a reference to the collector's own list, and take removes what it hands out, so the
  // list is empty after two calls. The text, numbers and bytes filed in between must leave no
  // entry.
  IdList& ids = collector.recordedIds();
  ObjectId id;
  int kind = 0;
  ASSERT_EQ(ids.take(&id, &kind), StatusOk);
  EXPECT_EQ(id, owner);
  EXPECT_EQ(kind, kReferenceWeak);
  ASSERT_EQ(ids.take(&id, &kind), StatusOk);
  EXPECT_EQ(id, owned);
  EXPECT_EQ(kind, kReferenceOwningStrong);
  EXPECT_TRUE(ids.isEmpty());
}

}  // namespace
}  // namespace tracery

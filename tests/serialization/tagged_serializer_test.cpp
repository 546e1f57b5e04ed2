/*
 * Checks how TaggedSerializer routes a TypedValue to the writer method for its group code, and
 * what the base class answers when nothing is overridden. RecordingWriter turns each write into a
 * line of text, so a test can compare the chosen operation, the code and the value at once. The
 * remaining tests cover error reporting, the final status and the two contexts of
 * ContextTaggedSerializer.
 */
#include "serialization/tagged_serializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/objects/id_resolution.h"
#include "serialization/group_codes.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A writer that records each call as "operation code value".
class RecordingWriter : public TaggedSerializer {
 public:
  std::vector<std::string> calls;
  std::vector<Status> reported;

  void add(const std::string& call) { calls.push_back(call); }
  Status writeId(int16_t code, const ObjectId* id) override {
    // The address of the entry is recorded as a number, so the comparison is for the same entry
    // and not merely an equal one.
    add("id " + std::to_string(code) + " " + std::to_string(reinterpret_cast<uintptr_t>(id->entry())));
    return StatusOk;
  }
  Status writeText(int16_t code, const char* text) override {
    add("text " + std::to_string(code) + " " + text);
    return StatusOk;
  }
  Status writeBytes(int16_t code, const ByteBlock* chunk) override {
    // Built from pointer and length, because a chunk may contain zero bytes that would end a C
    // string early.
    add("bytes " + std::to_string(code) + " " + std::string(static_cast<const char*>(chunk->data), chunk->length));
    return StatusOk;
  }
  Status writeHandle(int16_t code, const Handle64* handle) override {
    char hex[Handle64::kHexBufferSize];
    handle->toHex(hex);
    add("handle " + std::to_string(code) + " " + hex);
    return StatusOk;
  }
  Status writeInt32(int16_t code, int32_t value) override {
    add("int32 " + std::to_string(code) + " " + std::to_string(value));
    return StatusOk;
  }
  Status writeInt16(int16_t code, int16_t value) override {
    add("int16 " + std::to_string(code) + " " + std::to_string(value));
    return StatusOk;
  }
  Status writeReal(int16_t code, double value, int precision) override {
    // The precision is recorded too, which shows that writeItem passes -1 for reals and points.
    add("real " + std::to_string(code) + " " + std::to_string(value) + " p" + std::to_string(precision));
    return StatusOk;
  }
  Status writePoint3d(int16_t code, const double* xyz, int precision) override {
    add("point " + std::to_string(code) + " " + std::to_string(xyz[0]) + "," + std::to_string(xyz[1]) + "," +
        std::to_string(xyz[2]) + " p" + std::to_string(precision));
    return StatusOk;
  }
  // Both forms of reportError arrive here with their arguments packed into a va_list. The status
  // returned is what the caller of reportError receives. The text is not formatted, since the
  // tests compare statuses alone.
  Status reportErrorList(Status status, const char*, va_list) override {
    reported.push_back(status);
    return status;
  }
};

class TaggedSerializerTest : public TraceryTest {};

TEST_F(TaggedSerializerTest, WriteItemCallsTheWriterOfTheCodesValueType) {
  IdEntry entry;
  const std::string entry_word = std::to_string(reinterpret_cast<uintptr_t>(&entry));
  char text[] = "WALLS";
  // Four bytes with a zero in the middle. The array also holds a terminating zero, which the chunk
  // length of 4 leaves out.
  char bytes[] = "ab\0c";

  struct Case {
    int16_t code;
    std::string expected;
  };
  // The expected chunk text needs an explicit length because of its inner zero: 10 characters for
  // "bytes 310 " plus 4 bytes make 14.
  std::vector<Case> cases = {
      {40, "real 40 2.500000 p-1"},
      {90, "int32 90 -70000"},
      {70, "int16 70 -12"},
      {280, "int16 280 -12"},  // 8-bit values travel through the 16-bit writer
      {8, "text 8 WALLS"},
      {310, std::string("bytes 310 ab\0c", 14)},
      {320, "handle 320 1A2B"},
      {330, "id 330 " + entry_word},
      {340, "id 340 " + entry_word},
      {350, "id 350 " + entry_word},
      {360, "id 360 " + entry_word},
      {-1, "id -1 " + entry_word},
      {10, "point 10 1.000000,2.000000,3.000000 p-1"},
  };
  for (const Case& c : cases) {
    TypedValue node{};
    node.code = c.code;
    // Fills the member that belongs to the code's value type, since that is the one writeItem will
    // read. The value -70000 does not fit in 16 bits, so a 32-bit value sent through the 16-bit
    // writer would be noticed.
    switch (group_code_value_type(c.code)) {
      case kValueReal: node.value.real = 2.5; break;
      case kValueInt32: node.value.int32 = -70000; break;
      case kValueInt16:
      case kValueInt8: node.value.int16 = -12; break;
      case kValueText: node.value.text = text; break;
      case kValueChunk:
        node.value.chunk.length = 4;
        node.value.chunk.data = bytes;
        break;
      // The node holds a handle as bytes, and writeHandle takes a Handle64, so this case also
      // covers the conversion back.
      case kValueHandle: Handle64(0, 0x1A2B).toBytes(node.value.handle); break;
      case kValuePoint:
        node.value.point[0] = 1;
        node.value.point[1] = 2;
        node.value.point[2] = 3;
        break;
      // The remaining codes in the table, 330 to 360 and -1, all carry ids and share one setter.
      default: set_typed_value_id(&node, ObjectId(&entry)); break;
    }
    RecordingWriter writer;
    EXPECT_EQ(writer.writeItem(&node), StatusOk) << c.code;
    // Stops the test here if nothing was written, because calls[0] below would not exist.
    ASSERT_EQ(writer.calls.size(), 1u) << c.code;
    EXPECT_EQ(writer.calls[0], c.expected);
  }
}

TEST_F(TaggedSerializerTest, WriteItemOfACodeWithoutWriterReportsAndWritesNothing) {
  for (int16_t code : {int16_t{150}, int16_t{-3}, int16_t{-9999}}) {
    RecordingWriter writer;
    TypedValue node{};
    node.code = code;
    // The status is still 0, so a caller learns of the skipped item through the report and not
    // through the return value.
    EXPECT_EQ(writer.writeItem(&node), StatusOk) << code;
    EXPECT_TRUE(writer.calls.empty()) << code;
    expectReports(ReportKind::CallResult, 1);
  }
}

// The form without a status supplies StatusTaggedInvalid, while the other passes its status
// through unchanged.
TEST_F(TaggedSerializerTest, ReportErrorWithOnlyATextRecordsStatus52) {
  RecordingWriter writer;
  EXPECT_EQ(writer.reportError("bad value %d", 7), StatusTaggedInvalid);
  EXPECT_EQ(writer.reportError(StatusTaggedNoSubclass, "no marker %s", "X"), StatusTaggedNoSubclass);
  EXPECT_EQ(writer.reported, (std::vector<Status>{StatusTaggedInvalid, StatusTaggedNoSubclass}));
}

TEST_F(TaggedSerializerTest, BaseDefaultsReportAndAnswerZero) {
  TaggedSerializer base;
  const double xyz[3] = {};
  EXPECT_EQ(base.status(), StatusOk);
  EXPECT_EQ(base.kind(), 0);
  EXPECT_EQ(base.readPair(nullptr), StatusOk);
  EXPECT_EQ(base.writeText(1, "x"), StatusOk);
  EXPECT_EQ(base.writeVector3d(210, xyz, 16), StatusOk);
  EXPECT_EQ(base.fileEveryValue(), 0);
  EXPECT_EQ(base.pushBack(), StatusOk);
  EXPECT_EQ(base.fetchPair(), 0);
  EXPECT_EQ(base.atEndOfObject(), 0);
  EXPECT_EQ(base.capturedElevation(), kUncapturedReal);
  // The ten base calls above account for the ten reports, so even plain queries such as status()
  // and kind() report when they are not overridden.
  expectReports(ReportKind::CallResult, 10);
  // The base has no error record: a report is refused with 150.
  EXPECT_EQ(base.reportError("lost"), StatusTaggedUnreported);
  // The count covers reports since the previous check, so it is 1 here and not 11.
  expectReports(ReportKind::CallResult, 1);
}

TEST_F(TaggedSerializerTest, FinalStatusIsTheStatusUnlessOverridden) {
  class Failed : public TaggedSerializer {
   public:
    Status status() const override { return 61; }
  } failed;
  // finalStatus goes through the virtual status(), so overriding that one method is enough to
  // change its answer.
  EXPECT_EQ(failed.finalStatus(), 61);
}

TEST_F(TaggedSerializerTest, ContextWordOfTheContextSerializerReadsItsSecondContext) {
  ContextTaggedSerializer serializer;
  // Both pointers are dereferenced below, so a null one has to end the test here.
  ASSERT_NE(serializer.filingContext(), nullptr);
  ASSERT_NE(serializer.secondContext(), nullptr);
  EXPECT_NE(serializer.filingContext(), serializer.secondContext());
  serializer.filingContext()->classWord = 3;
  serializer.secondContext()->classWord = 5;
  EXPECT_EQ(serializer.contextWord(), 5);
  // The same object answers differently through a base reference: contextWord is chosen by the
  // static type, so the derived version hides the base one and does not override it. Code holding
  // a TaggedSerializer reference therefore gets the word of the first context, 3, and not 5.
  EXPECT_EQ(static_cast<TaggedSerializer&>(serializer).contextWord(), 3);
}

}  // namespace
}  // namespace tracery

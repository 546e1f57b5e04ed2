/*
 * Drives the pair-reading half of TaggedTextSerializer from lists held in memory instead of a real
 * input. ListReader hands over raw pairs through fetchPair, and the inherited readPair drops
 * comments, captures common properties or stops at object boundaries before a pair reaches the
 * test. The tests then look at the delivered codes, the recorded status and message, and the
 * captured values. Two states run through them: a stop, which the matching boundary check lifts,
 * and an error, which stays until it is cleared.
 */
#include "serialization/tagged_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "foundation/messages.h"
#include "model/objects/id_resolution.h"
#include "serialization/group_codes.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// One pair of the test input: the code and its value, by the code's value type.
struct Pair {
  int16_t code;
  std::string text;
  // The members from here on have defaults, so each helper below can end its initializer list at
  // the member it sets.
  double real = 0;
  int integer = 0;
  IdEntry* id = nullptr;
};

Pair text_pair(int16_t code, const std::string& text) { return {code, text}; }
Pair real_pair(int16_t code, double value) { return {code, "", value}; }
Pair int_pair(int16_t code, int value) { return {code, "", 0, value}; }
Pair id_pair(int16_t code, IdEntry* id) { return {code, "", 0, 0, id}; }

// A reader over a list of pairs, following the fetchPair contract of derived readers.
class ListReader : public TaggedTextSerializer {
 public:
  ListReader(std::vector<Pair> pairs, int kind) : pairs_(std::move(pairs)), kind_(kind) {}

  int kind() const override { return kind_; }

  // Returns 1 with the pair in current_pair_, or 0 once the list has run out. A pending pair is
  // still in current_pair_ from the previous call, so it is delivered again by clearing the flag,
  // without moving next_.
  int fetchPair() override {
    if (pending_) {
      pending_ = 0;
      return 1;
    }
    // The end of the list is presented as a record name that is already pending, so a check for
    // the end of the object finds the same code there as before a following object. The stop must
    // be reported as well, because the 0 returned here carries no reason.
    if (next_ >= pairs_.size()) {
      current_pair_.code = kCodeRecordName;
      current_pair_.value = TypedValueData{};
      pending_ = 1;
      reportError(StatusTaggedStopped, "end of the list");
      return 0;
    }
    const Pair& pair = pairs_[next_++];
    current_pair_.code = pair.code;
    // The value is cleared first, so nothing from the previous pair shows through when the switch
    // below sets a single member or none.
    current_pair_.value = TypedValueData{};
    switch (group_code_value_type(pair.code)) {
      case kValueText:
        duplicate_interface_string(pair.text.c_str(), &current_pair_.value.text);
        break;
      case kValueReal: current_pair_.value.real = pair.real; break;
      case kValueInt32: current_pair_.value.int32 = pair.integer; break;
      // 8-bit integers share the 16-bit member, so both types are stored through int16.
      case kValueInt16:
      case kValueInt8: current_pair_.value.int16 = static_cast<int16_t>(pair.integer); break;
      case kValueOwningStrongId:
      case kValueOwningWeakId:
      case kValueStrongId:
      case kValueWeakId: set_typed_value_id(&current_pair_, ObjectId(pair.id)); break;
      // Codes of other value types keep the cleared value. Code 10 is a point, for example, so its
      // pair arrives with the right code and no coordinates, which is enough for tests that
      // compare codes.
      default: break;
    }
    return 1;
  }

 private:
  std::vector<Pair> pairs_;
  // Index of the next unread pair. It equals pairs_.size() at the end of the list.
  size_t next_ = 0;
  // Answered by kind(). With 0 the record name is delivered even while capturing, with 1 it is
  // captured.
  int kind_;
};

class TaggedReaderTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Expected texts are fetched with lookup_message, so the messages are loaded before each test.
    loadMessages();
  }

  // The codes delivered until the reader answers something other than 0.
  static std::vector<int> drain(ListReader& reader, Status* last = nullptr) {
    std::vector<int> codes;
    TypedValue out{};
    Status status;
    while ((status = reader.readPair(&out)) == StatusOk) codes.push_back(out.code);
    // A call that delivers nothing must overwrite the code, otherwise the caller could take the
    // previous pair for a new one.
    EXPECT_EQ(out.code, kCodeNoPair);
    if (last) *last = status;
    return codes;
  }
};

TEST_F(TaggedReaderTest, ConstructionLeavesTheNoErrorMessageAndCapturesNothing) {
  ListReader reader({}, 1);
  EXPECT_STREQ(reader.messageText(), lookup_message(kTaggedReaderMessageGroup, 3));
  EXPECT_EQ(reader.currentPair().code, kCodeNoPair);
  EXPECT_EQ(reader.capturedColour(), kColourNotGiven);
  EXPECT_EQ(reader.capturedVisibility(), kVisibilityNotGiven);
  EXPECT_TRUE(reader.capturedHandle().isNull());
}

TEST_F(TaggedReaderTest, CommentsAreNeverDeliveredWhateverTheFlags) {
  // Bit 0 switches capturing and bit 1 strict order, so 0 to 3 covers the four combinations. With
  // flags 2, for example, capturing is off and strict order is on.
  for (int flags = 0; flags < 4; ++flags) {
    ListReader reader({text_pair(999, "note"), real_pair(40, 1.0), text_pair(999, "x"), int_pair(70, 3)}, 1);
    reader.setCapturing(flags & 1);
    reader.setStrictOrder(flags & 2);
    Status last = StatusOk;
    EXPECT_EQ(drain(reader, &last), (std::vector<int>{40, 70})) << "flags " << flags;
    EXPECT_EQ(last, StatusTaggedStopped);
  }
}

// Of the 13 pairs, 11 are captured and just 10 and 40 are delivered. The handle text is read as
// hexadecimal, so "2F" becomes 0x2F.
TEST_F(TaggedReaderTest, CapturingKeepsTheCommonPropertiesAwayFromTheObjectsReader) {
  IdEntry entity;
  const std::vector<Pair> pairs = {
      id_pair(-1, &entity),     text_pair(0, "CIRCLE"),   text_pair(5, "2F"),      text_pair(8, "WALLS"),
      text_pair(6, "DASHED"),   real_pair(38, 4.5),       real_pair(39, 0.25),     real_pair(48, 2.0),
      int_pair(60, 1),          int_pair(62, 5),          int_pair(67, 1),         real_pair(10, 0),
      real_pair(40, 3.0),
  };
  ListReader capturing(pairs, 1);
  capturing.setCapturing(1);
  EXPECT_EQ(drain(capturing), (std::vector<int>{10, 40}));
  EXPECT_EQ(capturing.capturedEntityName(), ObjectId(&entity));
  EXPECT_STREQ(capturing.capturedRecordName(), "CIRCLE");
  EXPECT_TRUE(capturing.capturedHandle() == Handle64(0, 0x2F));
  EXPECT_STREQ(capturing.capturedLayerName(), "WALLS");
  EXPECT_STREQ(capturing.capturedLinetypeName(), "DASHED");
  EXPECT_EQ(capturing.capturedElevation(), 4.5);
  EXPECT_EQ(capturing.capturedThickness(), 0.25);
  EXPECT_EQ(capturing.capturedLinetypeScale(), 2.0);
  EXPECT_EQ(capturing.capturedVisibility(), 1);
  EXPECT_EQ(capturing.capturedColour(), 5);
  EXPECT_EQ(capturing.capturedSpace(), 1);

  // Without capturing every pair reaches the reader and nothing is captured.
  ListReader plain(pairs, 1);
  std::vector<int> all;
  for (const Pair& p : pairs) all.push_back(p.code);
  EXPECT_EQ(drain(plain), all);
  EXPECT_EQ(plain.capturedLayerName(), nullptr);
  EXPECT_EQ(plain.capturedColour(), kColourNotGiven);
}

// The counterpart of the test above, where a reader of kind 1 captured "CIRCLE" from the same code
// 0. Here the pair is delivered and the captured record name stays null.
TEST_F(TaggedReaderTest, ReaderOfKindZeroDeliversTheRecordNameWhileCapturing) {
  ListReader reader({text_pair(0, "LINE"), text_pair(8, "0")}, 0);
  reader.setCapturing(1);
  TypedValue out{};
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(out.code, 0);
  EXPECT_STREQ(out.value.text, "LINE");
  EXPECT_EQ(reader.capturedRecordName(), nullptr);
}

// For each boundary, pair 40 is delivered, the boundary stops the reader, and the matching check
// lifts the stop. A record name (0) or the start of extended data at 1001 is still needed by
// whoever reads next, so it comes again. The markers -3 and 100 are used up by the check, and the
// next pair is 70.
TEST_F(TaggedReaderTest, StrictOrderStopsAtEachBoundaryAndTheMatchingCheckAcceptsIt) {
  struct Case {
    int16_t boundary;
    std::string text;
    int message;
    int redelivered;  // the boundary pair comes again after the check
  };
  const Case cases[] = {
      {0, "ARC", 5, 1},
      {1001, "SURVEY", 7, 1},
      {-3, "", 7, 0},
      {100, "Circle", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    ListReader reader({real_pair(40, 1.0), text_pair(c.boundary, c.text), int_pair(70, 9)}, 1);
    reader.setStrictOrder(1);
    TypedValue out{};
    ASSERT_EQ(reader.readPair(&out), StatusOk);
    EXPECT_EQ(out.code, 40);
    EXPECT_EQ(reader.readPair(&out), StatusTaggedStopped);
    EXPECT_EQ(out.code, kCodeNoPair);
    // Stopped is not an error: status() says 0, isStopped tells, and reading stays stopped.
    EXPECT_EQ(reader.status(), StatusOk);
    EXPECT_TRUE(reader.isStopped());
    // A repeated read must not step over the boundary, or the check below would no longer find it.
    EXPECT_EQ(reader.readPair(&out), StatusTaggedStopped);
    // The text for code 100 contains the marker's name, so it is spelled out here, while the
    // others are looked up by number.
    const std::string expected_message =
        c.boundary == 100 ? "Subclass " + c.text + " begins." : lookup_message(kTaggedReaderMessageGroup, c.message);
    EXPECT_EQ(std::string(reader.messageText()), expected_message);

    int accepted = 0;
    if (c.boundary == 0) accepted = reader.atEndOfObject();
    if (c.boundary == 1001 || c.boundary == -3) accepted = reader.atExtendedData();
    if (c.boundary == 100) accepted = reader.expectSubclassMarker("Circle");
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(reader.isStopped());
    // Without this the redelivered 0 or 1001 would stop the reader a second time instead of being
    // delivered.
    reader.resetCapture();  // strict order off: the next object's pairs are read plainly
    ASSERT_EQ(reader.readPair(&out), StatusOk);
    if (c.redelivered) {
      EXPECT_EQ(out.code, c.boundary);
      EXPECT_STREQ(out.value.text, c.text.c_str());
    } else {
      EXPECT_EQ(out.code, 70);
    }
  }
}

TEST_F(TaggedReaderTest, BoundaryChecksAnswerZeroAtOtherBoundaries) {
  // Stopped at a subclass marker: neither the end of the object nor extended data.
  ListReader reader({text_pair(100, "Entity"), int_pair(62, 1)}, 1);
  reader.setStrictOrder(1);
  // Nothing has been read yet, so the check itself has to look ahead. It meets the marker, answers
  // 0 and leaves the stop in place for the next two checks.
  EXPECT_EQ(reader.atEndOfObject(), 0);
  EXPECT_EQ(reader.atExtendedData(), 0);
  EXPECT_TRUE(reader.isStopped());
  EXPECT_EQ(reader.expectSubclassMarker("Entity"), 1);

  // Not stopped: the pair looked at is left for the reader.
  TypedValue out{};
  EXPECT_EQ(reader.atEndOfObject(), 0);
  // If the look-ahead had consumed 62, the list would be exhausted and this read would answer a
  // stop.
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(out.code, 62);
}

TEST_F(TaggedReaderTest, EndOfInputIsTheEndOfTheObject) {
  ListReader reader({real_pair(40, 1.0)}, 1);
  TypedValue out{};
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  // The look-ahead runs off the list and reports a stop. The check accepts the substitute record
  // name as the end of the object and lifts the stop, which is why the status is 0 and the pair is
  // still pending.
  EXPECT_EQ(reader.atEndOfObject(), 1);
  EXPECT_EQ(reader.status(), StatusOk);
  EXPECT_TRUE(reader.pending());
}

TEST_F(TaggedReaderTest, WrongOrMissingSubclassMarkerIsAnErrorThatStays) {
  const struct {
    std::vector<Pair> pairs;
  } cases[] = {
      {{text_pair(100, "Arc"), real_pair(40, 1)}},  // another marker
      {{text_pair(0, "LINE")}},                     // the next object instead
      {{}},                                         // the end of the input
  };
  // The first pair decides each case: a marker with another name, a record name, or nothing at
  // all. All three end in the same status and message.
  for (const auto& c : cases) {
    ListReader reader(c.pairs, 1);
    reader.setStrictOrder(1);
    EXPECT_EQ(reader.expectSubclassMarker("Circle"), 0);
    EXPECT_EQ(reader.status(), StatusTaggedNoSubclass);
    EXPECT_STREQ(reader.messageText(), "The subclass marker Circle is missing.");
    EXPECT_EQ(reader.currentPair().code, kCodeNoPair);
    // At the end of the list fetchPair has just set the pending flag, so the failed check must
    // drop it together with the current pair.
    EXPECT_FALSE(reader.pending());
    TypedValue out{};
    EXPECT_EQ(reader.readPair(&out), StatusTaggedNoSubclass);
    // An error is not lifted the way a stop is, so the answer is 0 even in the case where the
    // input has ended.
    EXPECT_EQ(reader.atEndOfObject(), 0);
  }
}

// The first error replaces the stop and returns its own status. The next report changes nothing
// and returns the status already held, so the message remains "first 1". After clearStatus a new
// error is recorded again.
TEST_F(TaggedReaderTest, SecondErrorKeepsTheFirstButAStopGivesWay) {
  ListReader reader({}, 1);
  EXPECT_EQ(reader.reportError(StatusTaggedStopped, "stopped"), StatusTaggedStopped);
  EXPECT_EQ(reader.reportError("first %d", 1), StatusTaggedInvalid);
  EXPECT_EQ(reader.reportError(StatusTaggedNoSubclass, "second"), StatusTaggedInvalid);
  EXPECT_STREQ(reader.messageText(), "first 1");
  EXPECT_EQ(reader.status(), StatusTaggedInvalid);
  reader.clearStatus();
  EXPECT_EQ(reader.reportError(StatusTaggedNoSubclass, "third"), StatusTaggedNoSubclass);
}

TEST_F(TaggedReaderTest, ReportOfStatusZeroIsAnAssertionAndChangesNothing) {
  ListReader reader({}, 1);
  reader.reportError(StatusTaggedStopped, "stopped");
  // The return value is the state already held, here the stop, and not the 0 passed in.
  EXPECT_EQ(reader.reportError(StatusOk, "clear?"), StatusTaggedStopped);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(reader.isStopped());
}

TEST_F(TaggedReaderTest, PushBackDeliversThePairAgainOnceOnly) {
  ListReader reader({real_pair(40, 7.5), real_pair(41, 1.0)}, 1);
  TypedValue out{};
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(reader.pushBack(), StatusOk);
  // One pair can be held back at a time. The refused second call leaves the first in force, so 40
  // comes once more and then 41.
  EXPECT_EQ(reader.pushBack(), StatusTaggedWriteRefused);
  expectReports(ReportKind::Assertion, 1);
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(out.code, 40);
  EXPECT_EQ(out.value.real, 7.5);
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(out.code, 41);
}

TEST_F(TaggedReaderTest, HandleTextThatGivesNoHandleIsStatus12WithTheText) {
  // "XYZ" has no hexadecimal digits, "0" gives the null handle, and the empty text has nothing to
  // convert.
  for (const char* text : {"XYZ", "0", ""}) {
    ListReader reader({text_pair(5, text), real_pair(40, 1)}, 1);
    reader.setCapturing(1);
    TypedValue out{};
    EXPECT_EQ(reader.readPair(&out), StatusTaggedBadHandle) << text;
    EXPECT_EQ(out.code, kCodeNoPair);
    EXPECT_EQ(std::string(reader.messageText()), std::string("Invalid handle \"") + text + "\".");
    EXPECT_EQ(reader.readPair(&out), StatusTaggedBadHandle);
  }
}

TEST_F(TaggedReaderTest, OverlongTextIsCutAtTheMessageBuffer) {
  // The full message would have 16 + 600 + 2 = 618 characters. It is cut to one less than the
  // buffer size, which leaves room for the terminating zero.
  const std::string long_handle(600, 'Z');
  ListReader reader({text_pair(5, long_handle)}, 1);
  reader.setCapturing(1);
  // The bad handle ends the call before a pair is delivered, and a null destination is accepted on
  // this path.
  EXPECT_EQ(reader.readPair(nullptr), StatusTaggedBadHandle);
  const std::string message = reader.messageText();
  EXPECT_EQ(message.size(), static_cast<size_t>(kTaggedMessageSize - 1));
  EXPECT_EQ(message.rfind("Invalid handle \"ZZZ", 0), 0u);
}

TEST_F(TaggedReaderTest, AcceptHandlePairTakesCodes5And105Only) {
  struct Case {
    int16_t code;
    const char* text;
    Status status;
    uint32_t handle;
  };
  // Leading blanks and lower-case digits are accepted, so "  ff" gives 0xFF. A wrong code is told
  // apart from a bad text by its status, and in both refusals the captured handle stays null.
  const Case cases[] = {
      {5, "1A", StatusOk, 0x1A},
      {105, "  ff", StatusOk, 0xFF},
      {5, "G1", StatusTaggedBadHandle, 0},
      {8, "1A", StatusTaggedInvalid, 0},
  };
  for (const Case& c : cases) {
    ListReader reader({}, 1);
    TypedValue node{};
    node.code = c.code;
    char text[16];
    std::strcpy(text, c.text);
    node.value.text = text;
    EXPECT_EQ(reader.acceptHandlePair(&node), c.status) << c.code << " " << c.text;
    EXPECT_TRUE(reader.capturedHandle() == Handle64(0, c.handle));
  }
}

TEST_F(TaggedReaderTest, ResetCaptureStartsANewObjectButKeepsElevationThicknessAndThePendingPair) {
  ListReader reader({text_pair(8, "A"), int_pair(62, 3), real_pair(38, 2), real_pair(39, 1), int_pair(67, 1),
                     real_pair(40, 1)},
                    1);
  reader.setCapturing(1);
  TypedValue out{};
  // This one call captures 8, 62, 38, 39 and 67 on its way to 40, which is the pair pushed back
  // next.
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  ASSERT_EQ(reader.pushBack(), StatusOk);
  EXPECT_EQ(reader.resetCapture(), 1);
  EXPECT_EQ(reader.capturedLayerName(), nullptr);
  EXPECT_EQ(reader.capturedColour(), kColourNotGiven);
  EXPECT_EQ(reader.capturedSpace(), 0);
  EXPECT_FALSE(reader.capturing());
  EXPECT_EQ(reader.capturedElevation(), 2.0);
  EXPECT_EQ(reader.capturedThickness(), 1.0);
  ASSERT_EQ(reader.readPair(&out), StatusOk);
  EXPECT_EQ(out.code, 40);
}

TEST_F(TaggedReaderTest, EveryWriteIsRefusedWith53) {
  ListReader reader({}, 1);
  const double xyz[3] = {};
  const ObjectId id;
  const Handle64 handle;
  const ByteBlock chunk;
  const Status results[] = {
      reader.writeId(330, &id),          reader.writeInt8(280, 1),
      reader.writeText(1, "x"),          reader.writeBytes(310, &chunk),
      reader.writeHandle(5, &handle),    reader.writeInt32(90, 1),
      reader.writeInt16(70, 1),          reader.writeUint32(90, 1),
      reader.writeUint16(70, 1),         reader.writeUint8(280, 1),
      reader.writeBool(290, 1),          reader.writeReal(40, 1, -1),
      reader.writePoint2d(10, xyz, -1),  reader.writePoint3d(10, xyz, -1),
      reader.writeVector2d(11, xyz, -1), reader.writeVector3d(210, xyz, 16),
      reader.writeScale3d(41, xyz, -1),
  };
  for (Status s : results) EXPECT_EQ(s, StatusTaggedWriteRefused);
  // One report is expected for each of the 17 calls, with the count taken from the array so that
  // it follows additions to the list.
  expectReports(ReportKind::CallResult, sizeof results / sizeof results[0]);
  EXPECT_EQ(reader.status(), StatusOk);  // a refused write records nothing
}

}  // namespace
}  // namespace tracery

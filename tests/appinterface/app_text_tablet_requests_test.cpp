/*
 * Runs the text box, drag and tablet requests through the dispatcher, with small functions in
 * g_app_entity_services taking the place of the drawing program. A peer queues requests, run() or
 * app_request_dispatch serves them, and the test then reads the replies by index. The functions
 * keep their state in globals that SetUp resets. g_app_error shows just the latest failure, so an
 * error that a later request would overwrite is checked with a peer of its own.
 */
#include "appinterface/app_text_tablet_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ScriptedPeer;

// A tablet that keeps what it is given: uncalibrated until it is set.
bool g_calibrated = false;
// SetUp clears the flag and not these arrays; old contents stay out of reach because a read is
// refused until the next set.
double g_matrix[9];
uint8_t g_block[24];
// Flag 1 stores both arrays; other flags read them back, or return the uncalibrated error and
// leave the caller's arrays untouched.
int test_tablet(int flag, double matrix[9], uint8_t block[24]) {
  if (flag == 1) {
    // The size comes from the global: matrix is a pointer here, since array parameters decay, and
    // its sizeof would copy too little.
    std::memcpy(g_matrix, matrix, sizeof g_matrix);
    std::memcpy(g_block, block, sizeof g_block);
    g_calibrated = true;
    return 0;
  }
  if (!g_calibrated) return kAppErrorUncalibrated;
  std::memcpy(matrix, g_matrix, sizeof g_matrix);
  std::memcpy(block, g_block, sizeof g_block);
  return 0;
}

// Glyph boxes of unit width per character at the height and width factor.
void test_text_box(const char* text, double height, double width_factor, int16_t, double box[4]) {
  box[0] = 0.0;
  box[1] = 0.0;
  // "ABC" at height 2 and width factor 0.5 is 3 * 2 * 0.5 = 3 wide.
  box[2] = static_cast<double>(std::strlen(text)) * height * width_factor;
  // An empty text gets a top of -1, below its bottom of 0, so its box cannot be taken for one with
  // an extent.
  box[3] = *text ? height : -1.0;
}

// A drag over the points: each is reported as the pointer's position, the last one is taken.
std::vector<Point3> g_drag_points;
// Holds a copy of the matrix after each report that was not refused, so its size also counts the
// accepted positions.
std::vector<TransformMatrix> g_drag_matrices;
// A negative report cancels before the matrix is recorded and before final is moved to that point.
// With no points at all it returns a value and leaves final as it was.
int test_drag(const ObjectId*, size_t count, const char*, int (*report)(const Point3& at, TransformMatrix* matrix),
              Point3* final) {
  if (count == 0) return kInputCancelled;
  // Set to the identity once, not per point: when a report leaves the matrix alone, the one from
  // the position before stays in force.
  TransformMatrix m{};
  for (int r = 0; r < 3; ++r) m.m[r][r] = 1.0;
  for (const Point3& p : g_drag_points) {
    if (report(p, &m) < 0) return kInputCancelled;
    g_drag_matrices.push_back(m);
    *final = p;
  }
  return kInputValue;
}

class AppTextTabletTest : public AppListTest {
 protected:
  // The services are installed anew for each test, because a test may replace one, as the tablet
  // test does when it removes the calibration.
  void SetUp() override {
    AppListTest::SetUp();
    g_calibrated = false;
    g_app_entity_services.tablet_calibration = test_tablet;
    g_app_entity_services.text_box = test_text_box;
    g_app_entity_services.drag_entities = test_drag;
    g_drag_points.clear();
    g_drag_matrices.clear();
  }
  // Item n starts at n * kItemSize, with its tag at offset 2 and its value at offset 4; bytes 0
  // and 1 of the buffer hold the request code.
  static void putShort(ExchangeBuffer& b, int item, int16_t v) {
    put_buffer_i16(b, item * kItemSize + 2, kTagShort);
    put_buffer_i16(b, item * kItemSize + 4, v);
  }
  static void putPoint(ExchangeBuffer& b, int item, double x, double y, double z) {
    put_buffer_i16(b, item * kItemSize + 2, kTagPoint3);
    put_buffer_f64(b, item * kItemSize + 4, x);
    put_buffer_f64(b, item * kItemSize + 12, y);
    put_buffer_f64(b, item * kItemSize + 20, z);
  }
  // The three doubles lie at offsets 4, 12 and 20 of the item, so axis 2 reads 4 + 8 * 2 = 20.
  static double coordinate(const ExchangeBuffer& b, int item, int axis) {
    return buffer_f64(b, item * kItemSize + 4 + 8 * axis);
  }
};

TEST_F(AppTextTabletTest, ATextsBoxComesFromItsListAndAnEmptyListHasNone) {
  CoreTextStyleRecord style;
  ASSERT_TRUE(get_table_record(current_table_id(kTableKindTextStyle), 0, &style));
  const std::string style_name = style.name;
  peer_.request(kRequestTextBox);
  // Text "ABC", height 2 (group 40), width factor 0.5 (group 41) and group 71 set to 2, which
  // turns the text backwards: the box 0 to 3 in x becomes -3 to 0, while y still ends at 2.
  peer_.request(kRequestTextBox, [=](ExchangeBuffer& b) {
    putGroupText(b, 0, 1, "ABC");
    put_buffer_i16(b, kItemSize + 2, app_group_tag(40, 0));
    put_buffer_f64(b, kItemSize + 4, 2.0);
    put_buffer_i16(b, 2 * kItemSize + 2, app_group_tag(41, 0));
    put_buffer_f64(b, 2 * kItemSize + 4, 0.5);
    putGroupShort(b, 3, 71, 2);
  });
  peer_.request(kRequestTextBox, [=](ExchangeBuffer& b) {
    putGroupText(b, 0, 1, "ABC");
    putGroupText(b, 1, 7, "NO_SUCH_STYLE");
  });
  // This list is not empty but has no group 1, and so counts as having no text.
  peer_.request(kRequestTextBox, [=](ExchangeBuffer& b) { putGroupText(b, 0, 40, "x"); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  const ExchangeBuffer& box = peer_.reply(1);
  ASSERT_EQ(ScriptedPeer::tag(box, 0), kTagPoint3);
  ASSERT_EQ(ScriptedPeer::tag(box, 1), kTagPoint3);
  // Backwards: the box mirrored about the insertion point.
  EXPECT_DOUBLE_EQ(coordinate(box, 0, 0), -3.0);
  EXPECT_DOUBLE_EQ(coordinate(box, 1, 0), 0.0);
  EXPECT_DOUBLE_EQ(coordinate(box, 1, 1), 2.0);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(3)), kTagNone);
  // The error is that of the fourth request; the unknown style of the third has been overwritten,
  // which is why it is asked again alone below.
  EXPECT_EQ(g_app_error, kAppErrorNoText);
  // The empty request alone.
  ScriptedPeer empty;
  empty.request(kRequestTextBox);
  empty.end();
  empty.open();
  // The same error is already set from the run above, so without this reset the next check would
  // pass even if the request raised nothing.
  g_app_error = 0;
  app_request_dispatch(13);
  EXPECT_EQ(g_app_error, kAppErrorNoText);
  ScriptedPeer styled;
  styled.request(kRequestTextBox, [=](ExchangeBuffer& b) {
    putGroupText(b, 0, 1, "ABC");
    putGroupText(b, 1, 7, "NO_SUCH_STYLE");
  });
  styled.end();
  styled.open();
  app_request_dispatch(13);
  EXPECT_EQ(g_app_error, kAppErrorUnknownStyle);
}

TEST_F(AppTextTabletTest, ADragReportsEachPositionTakesTheApplicationsMatrixAndEndsAtTheLastPoint) {
  const ObjectId l = line(0, 0, 1, 1);
  peer_.request(kRequestSetAdd, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, l); });
  ASSERT_EQ(run(), 1);
  // A copy of the reply, since the set name in it is used again in both drag requests.
  const ExchangeBuffer made = peer_.reply(0);
  ASSERT_EQ(ScriptedPeer::tag(made), kTagSetName);
  // The whole buffer is written by hand because it goes in as a raw step. The ten bytes copied
  // from offset 2 are the set name's tag and the eight bytes of value after it.
  auto drag = [made](ExchangeBuffer& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, kRequestDragSelection);
    std::memcpy(b.bytes + 2, made.bytes + 2, 10);
  };
  // The application keeps the matrix, then moves the set by (5, 0, 0), then cancels.
  g_drag_points = {Point3{1, 1, 0}, Point3{2, 3, 0}};
  ScriptedPeer peer;
  peer.steps.push_back(drag);
  // Answers to a reported position are replies and not requests, so they too are raw steps. A
  // short 0 keeps the matrix as it is.
  peer.steps.push_back([](ExchangeBuffer& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, 2);
    putShort(b, 0, 0);
  });
  // A short 4 brings a new matrix as four points: the three axes, here those of the identity, and
  // then the translation (5, 0, 0).
  peer.steps.push_back([](ExchangeBuffer& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, 2);
    putShort(b, 0, 4);
    putPoint(b, 1, 1, 0, 0);
    putPoint(b, 2, 0, 1, 0);
    putPoint(b, 3, 0, 0, 1);
    putPoint(b, 4, 5, 0, 0);
  });
  peer.steps.push_back(drag);
  // A short 7 cancels the drag at its first position.
  peer.steps.push_back([](ExchangeBuffer& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, 2);
    putShort(b, 0, 7);
  });
  peer.end();
  peer.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  // The program's buffers: the two positions (status 20), the final point, the position of the
  // second drag and its cancel.
  const ExchangeBuffer& first = peer.received.at(1);
  EXPECT_EQ(ScriptedPeer::code(first), 20);
  EXPECT_EQ(ScriptedPeer::tag(first, 1), kTagPoint3);
  EXPECT_DOUBLE_EQ(coordinate(first, 1, 0), 1.0);
  // Two and not three: the second drag was cancelled at its first report, before a matrix was
  // recorded.
  ASSERT_EQ(g_drag_matrices.size(), 2u);
  EXPECT_DOUBLE_EQ(g_drag_matrices[0].m[0][3], 0.0);
  // Row 0, column 3 is the x translation, taken from the fourth point of the answer.
  EXPECT_DOUBLE_EQ(g_drag_matrices[1].m[0][3], 5.0);
  const ExchangeBuffer& ended = peer.received.at(3);
  EXPECT_EQ(ScriptedPeer::code(ended), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(ended), kTagPoint3);
  // The result is the last pointer position (2, 3) itself; the translation by 5 moves the dragged
  // set and not this point.
  EXPECT_DOUBLE_EQ(coordinate(ended, 0, 0), 2.0);
  EXPECT_DOUBLE_EQ(coordinate(ended, 0, 1), 3.0);
  EXPECT_EQ(ScriptedPeer::code(peer.received.at(5)), kReplyCancelled);
  // An unknown set.
  ScriptedPeer unknown;
  unknown.request(kRequestDragSelection, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagSetName);
    put_buffer_i32(b, 4, 99);
  });
  unknown.end();
  unknown.open();
  app_request_dispatch(13);
  EXPECT_EQ(ScriptedPeer::tag(unknown.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, 4);
}

TEST_F(AppTextTabletTest, TheTabletTransformIsReadOnlyOnceCalibratedAndSetNormalised) {
  peer_.request(kRequestTabletTransform, [](ExchangeBuffer& b) { putShort(b, 0, 0); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorUncalibrated);
  ScriptedPeer set;
  // A short 1 asks for a set: three points for the matrix and then the direction, given here with
  // length 4 to show that it is normalised.
  set.request(kRequestTabletTransform, [](ExchangeBuffer& b) {
    putShort(b, 0, 1);
    putPoint(b, 1, 2, 0, 0);
    putPoint(b, 2, 0, 2, 0);
    putPoint(b, 3, 5, 6, 1);
    putPoint(b, 4, 0, 0, 4);
  });
  set.request(kRequestTabletTransform, [](ExchangeBuffer& b) { putShort(b, 0, 0); });
  // Sent after the read, so that reply 1 reflects the complete set, and last, so that its error is
  // the one left at the end.
  set.request(kRequestTabletTransform, [](ExchangeBuffer& b) {
    putShort(b, 0, 1);
    putPoint(b, 1, 2, 0, 0);
  });
  set.end();
  set.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  const ExchangeBuffer& read = set.reply(1);
  EXPECT_EQ(ScriptedPeer::tag(read, 0), kTagShort);
  // The request's short was 0 and the reply's is 1, so what is read back has the layout of a set
  // request.
  EXPECT_EQ(buffer_i16(read, 4), 1);
  EXPECT_DOUBLE_EQ(coordinate(read, 3, 1), 6.0);
  // The direction comes back as a unit vector.
  EXPECT_DOUBLE_EQ(coordinate(read, 4, 2), 1.0);
  EXPECT_EQ(ScriptedPeer::tag(read, 5), kTagNone);
  // A set with one point is malformed.
  EXPECT_EQ(ScriptedPeer::tag(set.reply(2)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorTabletList);
  // Without a tablet.
  g_app_entity_services.tablet_calibration = nullptr;
  ScriptedPeer none;
  none.request(kRequestTabletTransform, [](ExchangeBuffer& b) { putShort(b, 0, 0); });
  none.end();
  none.open();
  app_request_dispatch(13);
  EXPECT_EQ(g_app_error, kAppErrorNoTablet);
}

}  // namespace
}  // namespace tracery

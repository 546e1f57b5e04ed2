#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/display_files.h"
#include "display/display_output_fixture.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "support/recording_display_driver.h"

namespace tracery {
namespace {

using testing::DisplayOutputTest;

// Vector output written into the display files, drawn by the recording driver through the
// display files' own replay sink.
class DisplayFileWriterTest : public DisplayOutputTest {
 protected:
  void SetUp() override {
    DisplayOutputTest::SetUp();
    reset_display_files_state();
    install_display_file_writer();
    g_display_driver = &driver_;
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    g_display_driver = nullptr;
    for (ViewportRecord& v : views_) delete_view_scratch_file(v);
    DisplayOutputTest::TearDown();
  }
  void drawLine(double x1, double y1, double x2, double y2) {
    Point3 points[2] = {{x1, y1, 0.0}, {x2, y2, 0.0}};
    output_line_with_linetype(points, 0);
  }
  std::vector<std::string> vectorCalls() {
    std::vector<std::string> out;
    for (const std::string& c : testing::recorded_display_calls())
      if (c.rfind("vector ", 0) == 0) out.push_back(c);
    return out;
  }
  testing::RecordingDisplayDriver driver_;
};

TEST_F(DisplayFileWriterTest, ALineOfTheVectorOutputIsKeptInTheViewsFileAndReplaysAtTheSamePixels) {
  // Window 0..100 at 10 integer units a unit; the second view's window is the right half.
  useViews(2);
  setWindow(views_[1], 50.0, 100.0, 0.0, 50.0, 4.0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(prepare_view_display_file(views_[i]), kDisplayOk);
    begin_display_entity(views_[i], 0, 3);
  }
  drawLine(10.0, 20.0, 60.0, 20.0);
  drawLine(60.0, 20.0, 60.0, 45.0);
  // Drawn at once, in each view's integers: (x - left) * scale, (y - lower) * scale; the second
  // view sees the part right of 50 only.
  const std::vector<std::string> drawn = {
      "vector 100 200 600 200 3", "vector 0 80 40 80 3",
      "vector 600 200 600 450 3", "vector 40 80 40 180 3",
  };
  EXPECT_EQ(vectorCalls(), drawn);
  ASSERT_EQ(end_display_records(views_[0]), kDisplayOk);
  ASSERT_EQ(end_display_records(views_[1]), kDisplayOk);

  // The records hold the same integers, the second line as a continuation of the first.
  const std::vector<std::array<std::int32_t, 4>> kept[2] = {{{100, 200, 600, 200}, {600, 200, 600, 450}},
                                                           {{0, 80, 40, 80}, {40, 80, 40, 180}}};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(seek_display_position(views_[i], views_[i].display_file.entity_position), kDisplayOk);
    std::vector<std::array<std::int32_t, 4>> records;
    DisplayRecordRegisters regs;
    while (interpret_display_record(views_[i], regs) == 0)
      if (regs.code == kRecordVector) records.push_back({regs.x1, regs.y1, regs.x2, regs.y2});
    EXPECT_EQ(records, kept[i]) << i;
  }

  // A redraw from the file gives the driver the same pixels.
  testing::clear_recorded_display_calls();
  EXPECT_EQ(replay_display_records(views_[0], views_[0].display_file.entity_position), 2);
  EXPECT_EQ(replay_display_records(views_[1], views_[1].display_file.entity_position), 2);
  EXPECT_EQ(vectorCalls(), (std::vector<std::string>{drawn[0], drawn[2], drawn[1], drawn[3]}));
}

// The vector output's device integers are the view transformation's virtual-screen integers,
// and the view transformation takes them back to the display point (the centre of the cell).
TEST_F(DisplayFileWriterTest, DeviceIntegersOfTheVectorOutputAreTheViewTransformations) {
  ViewportRecord& v = views_[0];
  setWindow(v, -20.0, 80.0, 5.0, 105.0, 8.0);
  v.units_per_integer[0] = v.units_per_integer[1] = 1.0 / 8.0;
  const Point3 points[] = {{-20.0, 5.0, 0.0}, {0.0, 50.0, 0.0}, {33.3, 71.9, 0.0}, {79.99, 104.99, 0.0}};
  for (const Point3& p : points) {
    std::int32_t dx = 0, dy = 0, wx = 0, wy = 0;
    display_to_device(p, &dx, &dy);
    world_to_pixel(p.x, p.y, &wx, &wy);
    EXPECT_EQ(dx, wx) << p.x;
    EXPECT_EQ(dy, wy) << p.y;
    double x = 0.0, y = 0.0;
    pixel_to_view(dx, dy, &x, &y);
    EXPECT_LE(std::fabs(x - p.x), 0.5 / 8.0 + 1e-9) << p.x;
    EXPECT_LE(std::fabs(y - p.y), 0.5 / 8.0 + 1e-9) << p.y;
  }
}

TEST_F(DisplayFileWriterTest, DeviceOutputWithoutACurrentViewOrOfAnUnknownKindIsDropped) {
  ASSERT_EQ(prepare_view_display_file(views_[0]), kDisplayOk);
  begin_display_entity(views_[0], 0, 1);
  const int32_t length = views_[0].display_file.length + views_[0].display_file.write_pos;
  g_current_viewport = nullptr;
  write_device_output(kDeviceVector, 1, 2, 3, 4);
  g_current_viewport = &views_[0];
  write_device_output(9, 1, 2, 3, 4);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(views_[0].display_file.length + views_[0].display_file.write_pos, length);
  EXPECT_TRUE(vectorCalls().empty());
  // A polygon's begin, edges and end reach the file as its polygon records and are filled.
  write_device_output(kDevicePolygonBegin, 0, -2, 3, -2);
  write_device_output(kDevicePolygonEdge, 0, 0, 10, 0);
  write_device_output(kDevicePolygonEdge, 10, 0, 10, 10);
  write_device_output(kDevicePolygonEdge, 10, 10, 0, 0);
  write_device_output(kDevicePolygonEnd, 0, -9, 0, 0);
  int polygons = 0;
  for (const std::string& c : testing::recorded_display_calls()) polygons += c.rfind("polygon ", 0) == 0;
  EXPECT_EQ(polygons, 1) << ::testing::PrintToString(testing::recorded_display_calls());
}

}  // namespace
}  // namespace tracery

// The preview MOVEDIMTEXT drags: the dimension drawn with its text at the pointer and its line
// following, nothing stored, the current record as before.
#include "commands/dimension/dim_edit_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "annotation/dimension_emit.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_style_command.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Piece {
  int type;
  Point3 p1, p2;
};
std::vector<Piece> g_pieces;

class MoveTextPreviewTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
    get_dim_style_record(g_current_dimension_style);
    g_pieces.clear();
    g_dimension_preview_draw = [] {
      const EntityRecord& e = g_current_entity;
      // A text piece by its alignment point (the middle of the text), a line by its ends.
      g_pieces.push_back(e.type == kCoreText ? Piece{e.type, e.align_point, e.text_point} : Piece{e.type, e.point1, e.point2});
    };
  }
  void TearDown() override {
    g_dimension_preview_draw = nullptr;
    close_current_entity();
    g_current_entity = EntityRecord{};
    DrawingTest::TearDown();
  }
  // An aligned dimension from (1,1) to (9,1), its line and text at y = 3.
  static EntityRecord aligned() {
    EntityRecord e;
    e.type = kCoreDimension;
    e.dimension_type = 1;
    e.def_points[1] = Point3{1, 1, 0};
    e.def_points[2] = Point3{9, 1, 0};
    e.def_points[0] = Point3{9, 3, 0};
    e.annotation_point1 = Point3{5, 3, 0};
    e.block_index = -1;
    e.dim_style = g_current_dimension_style;
    return e;
  }
  static int levelLinesAt(double y) {
    int n = 0;
    for (const Piece& p : g_pieces)
      if (p.type == kCoreLine && std::fabs(p.p1.y - y) < 1e-6 && std::fabs(p.p2.y - y) < 1e-6 &&
          std::fabs(p.p1.x - p.p2.x) > 0.5)
        ++n;
    return n;
  }
  static bool textNear(double x, double y, double within) {
    for (const Piece& p : g_pieces)
      if (p.type == kCoreText && std::hypot(p.p1.x - x, p.p1.y - y) < within) return true;
    return false;
  }
};

TEST_F(MoveTextPreviewTest, TheDimensionFollowsThePointerWithItsTextAndNothingIsStored) {
  struct Case {
    const char* what;
    int movement;
    double line_y;  // where the dimension line is drawn
  };
  const Case cases[] = {{"the line follows the text", 0, 4.0}, {"a free text leaves the line", 5, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_pieces.clear();
    // The style's own text movement, as the command loads it with the dimension.
    g_dimension_settings.bytes[dim_slot::kTextMovement] = static_cast<uint8_t>(c.movement);
    ASSERT_EQ(put_dim_style_record(g_current_dimension_style), StatusOk);
    const EntityRecord dimension = aligned();
    g_current_entity = dimension;
    const int blocks = table_record_count(&g_block_table);
    preview_moved_dimension_text(dimension, Point3{7, 4, 0});
    EXPECT_TRUE(textNear(7, 4, 1.0)) << "the text at the pointer";
    EXPECT_FALSE(textNear(5, 3, 0.5)) << "not where it was";
    EXPECT_GE(levelLinesAt(c.line_y), 1);
    EXPECT_EQ(table_record_count(&g_block_table), blocks) << "no block made";
    EXPECT_EQ(g_current_entity.annotation_point1.x, 5.0) << "the record as before";
    EXPECT_EQ(g_current_entity.def_points[0].y, 3.0);
    EXPECT_EQ(g_current_entity.dimension_type, 1);
  }
}

}  // namespace
}  // namespace tracery

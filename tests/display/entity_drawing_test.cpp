// Drawing of the current entity: effective properties inside block references, arrayed
// references and their attributes, invisible references, wide polyline joins and polyface
// edges. The entities are current-entity records served by a small walk.
#include "display/entity_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "display/entity_display_state.h"
#include "display/display_output_fixture.h"
#include "display/output_device_entries.h"
#include "display/view_transform.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"

namespace tracery::testing {
namespace {

struct HookCall {
  int kind, layer, colour;
  ObjectId id;
};

struct TextCall {
  std::string text;
  Point3 point;
  double elevation;
  int layer, colour;
};

char g_id_storage[64];
ObjectId test_id(int i) { return ObjectId(reinterpret_cast<IdEntry*>(&g_id_storage[i])); }

class EntityDrawingTest : public DisplayOutputTest {
 protected:
  static inline EntityDrawingTest* walk_ = nullptr;
  std::vector<EntityRecord> entities_;  // the walk: top-level entities, then the blocks
  std::size_t position_ = 0;
  std::vector<DrawBlockInfo> blocks_;
  std::vector<HookCall> begins_;
  std::vector<int> ends_;
  std::vector<TextCall> texts_;
  char value_[8] = "V";

  void SetUp() override {
    DisplayOutputTest::SetUp();
    walk_ = this;
    g_entity_display_services.layer_linetype = [](int) { return 0; };  // every layer continuous
    g_entity_drawing_source.next_entity = [] {
      if (walk_->position_ >= walk_->entities_.size()) return 1;
      g_current_entity = walk_->entities_[walk_->position_++];
      return 0;
    };
    g_entity_drawing_source.position = [] { return static_cast<std::uint64_t>(walk_->position_); };
    g_entity_drawing_source.seek = [](std::uint64_t p) { walk_->position_ = static_cast<std::size_t>(p); };
    g_entity_drawing_source.make_current = [](ObjectId id) {
      for (std::size_t i = 0; i < walk_->entities_.size(); ++i)
        if (walk_->entities_[i].id == id) {
          g_current_entity = walk_->entities_[i];
          walk_->position_ = i + 1;
          return 0;
        }
      return 1;
    };
    g_entity_drawing_source.block_record = [](int index, DrawBlockInfo& out) {
      if (index < 0 || static_cast<std::size_t>(index) >= walk_->blocks_.size()) return 0;
      out = walk_->blocks_[static_cast<std::size_t>(index)];
      return 1;
    };
    g_entity_drawing_source.draw_text = [](const char* text) {
      const EntityRecord& e = g_current_entity;
      walk_->texts_.push_back({text, e.text_point, e.elevation, g_effective_layer, g_effective_colour});
    };
    g_vector_output_hook = [](int kind, int layer, int colour, ObjectId id) {
      walk_->begins_.push_back({kind, layer, colour, id});
    };
    g_entity_end_hook = [](int kind) { walk_->ends_.push_back(kind); };
  }
  void TearDown() override {
    // The records share their texts with the test's buffers.
    g_current_entity.text = nullptr;
    g_current_entity.tag = nullptr;
    walk_ = nullptr;
    DisplayOutputTest::TearDown();
  }

  EntityRecord& add(EntityRecord e) {
    e.id = test_id(static_cast<int>(entities_.size()));
    entities_.push_back(e);
    return entities_.back();
  }
  static EntityRecord line(Point3 a, Point3 b, int layer = 0, int colour = kColourByBlock) {
    EntityRecord e;
    e.type = kCoreLine;
    e.point1 = a;
    e.point2 = b;
    e.layer = static_cast<int16_t>(layer);
    e.colour = static_cast<int16_t>(colour);
    e.linetype = kLinetypeByBlock;
    return e;
  }
  static EntityRecord of_type(int16_t type) {
    EntityRecord e;
    e.type = type;
    return e;
  }
  // A block at the end of the walk holding the entities; returns its index.
  int addBlock(const std::vector<EntityRecord>& contents) {
    DrawBlockInfo info;
    info.begin[0] = add(of_type(kCoreBlockBegin)).id;
    for (const EntityRecord& e : contents) add(e);
    add(of_type(kCoreBlockEnd));
    blocks_.push_back(info);
    return static_cast<int>(blocks_.size() - 1);
  }
  // Draws the walk from its start until the first block begin (the blocks follow it).
  void drawWalk() {
    position_ = 0;
    while (position_ < entities_.size() && entities_[position_].type != kCoreBlockBegin) {
      g_current_entity = entities_[position_++];
      add_current_entity();
    }
  }
  std::vector<int> beginKinds() const {
    std::vector<int> kinds;
    for (const HookCall& c : begins_) kinds.push_back(c.kind);
    return kinds;
  }
};

// Entities go first in the walk; blocks are added after them by each test, so the references
// are built with the index the block will have.
TEST_F(EntityDrawingTest, ByBlockPropertiesAndLayerZeroTakeTheReferenceLayerAndColour) {
  struct Case {
    int line_layer, line_colour, ref_layer, ref_colour;
    int want_layer, want_colour;
  };
  const Case cases[] = {
      {0, kColourByBlock, 5, 3, 5, 3},   // by block on layer 0: the reference's
      {2, 1, 5, 3, 2, 1},                // own layer and colour stay
      {0, kColourByBlock, 6, kColourByLayer, 6, 4},  // a by-layer reference: its layer's colour
      {0, kColourByBlock, 0, kColourByLayer, 0, 2},  // a by-layer reference on layer 0: layer 0's
      {0, kColourByBlock, 3, kColourByLayer, 3, 5},  // a layer turned off keeps its colour
  };
  g_layer_colours.assign(8, 7);
  g_layer_colours[0] = 2;
  g_layer_colours[3] = -5;
  g_layer_colours[6] = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref_layer * 1000 + c.ref_colour);
    entities_.clear();
    blocks_.clear();
    begins_.clear();
    device_.clear();
    EntityRecord ref = of_type(kCoreBlockReference);
    ref.layer = static_cast<int16_t>(c.ref_layer);
    ref.colour = static_cast<int16_t>(c.ref_colour);
    ref.point1 = {20, 30, 0};
    ref.block_index = 0;
    add(ref);
    addBlock({line({0, 0, 0}, {10, 0, 0}, c.line_layer, c.line_colour)});
    g_layer_colour_inherited = 0;
    drawWalk();
    ASSERT_EQ(begins_.size(), 3u);  // reference, line, block end
    EXPECT_EQ(begins_[1].kind, 13);
    EXPECT_EQ(begins_[1].layer, c.want_layer);
    EXPECT_EQ(begins_[1].colour, c.want_colour);
    EXPECT_EQ(g_layer_colour_inherited, c.ref_colour == kColourByLayer ? 1 : 0);
    // Drawn at the insertion point.
    const auto v = vectors();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(v[0][0], 20.0, 0.11);
    EXPECT_NEAR(v[0][1], 30.0, 0.11);
    EXPECT_NEAR(v[0][2], 30.0, 0.11);
    // Back at top level the enclosing properties are the defaults again.
    EXPECT_EQ(g_block_draw_depth, 0);
    EXPECT_EQ(g_enclosing_layer, 0);
    EXPECT_EQ(g_enclosing_colour, 0);
  }
  // At top level a by-block line on layer 0 keeps layer 0 and the reset state's colour.
  begins_.clear();
  g_current_entity = line({0, 0, 0}, {5, 0, 0});
  add_current_entity();
  ASSERT_EQ(begins_.size(), 1u);
  EXPECT_EQ(begins_[0].kind, 1);
  EXPECT_EQ(begins_[0].layer, 0);
  EXPECT_EQ(begins_[0].colour, 0);
}

TEST_F(EntityDrawingTest, ArrayedReferenceDrawsEveryCellRowFirstAndRepeatsItsAttributes) {
  EntityRecord ref = of_type(kCoreBlockReference);
  ref.layer = 3;
  ref.colour = 2;
  ref.point1 = {5, 5, 0};
  ref.column_count = 3;
  ref.row_count = 2;
  ref.column_spacing = 10;
  ref.row_spacing = 20;
  ref.follow_flag = 1;
  ref.block_index = 0;
  add(ref);
  EntityRecord attr = of_type(kCoreAttribute);
  attr.text = value_;
  attr.colour = kColourByBlock;
  attr.text_point = {6, 7, 0};
  add(attr);
  add(of_type(kCoreSequenceEnd));
  addBlock({line({0, 0, 0}, {1, 0, 0})});
  drawWalk();

  const auto v = vectors();
  ASSERT_EQ(v.size(), 6u);
  const double cells[6][2] = {{5, 5}, {15, 5}, {25, 5}, {5, 25}, {15, 25}, {25, 25}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[static_cast<std::size_t>(i)][0], cells[i][0], 0.11) << i;
    EXPECT_NEAR(v[static_cast<std::size_t>(i)][1], cells[i][1], 0.11) << i;
  }
  ASSERT_EQ(texts_.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(texts_[static_cast<std::size_t>(i)].point.x, cells[i][0] + 1, 1e-9) << i;
    EXPECT_NEAR(texts_[static_cast<std::size_t>(i)].point.y, cells[i][1] + 2, 1e-9) << i;
    EXPECT_EQ(texts_[static_cast<std::size_t>(i)].colour, 2);
    EXPECT_EQ(texts_[static_cast<std::size_t>(i)].layer, 3);
  }
  // Reference with attributes, six lines, five repeating block ends and the last, then the
  // attribute and the sequence end.
  const std::vector<int> want = {18, 13, 22, 13, 22, 13, 22, 13, 22, 13, 22, 13, 23, 25, 4};
  EXPECT_EQ(beginKinds(), want);
  // The sequence end gave the enclosing properties back.
  EXPECT_EQ(display_state_flags(), 0);
  EXPECT_EQ(g_enclosing_layer, 0);
  EXPECT_EQ(g_enclosing_colour, 0);
}

TEST_F(EntityDrawingTest, InvisibleReferenceHidesItsAttributesUntilTheSequenceEnd) {
  EntityRecord ref = of_type(kCoreBlockReference);
  ref.follow_flag = 1;
  ref.visibility = 1;
  ref.block_index = 0;
  add(ref);
  EntityRecord attr = of_type(kCoreAttribute);
  attr.text = value_;
  add(attr);
  add(of_type(kCoreSequenceEnd));
  add(line({0, 0, 0}, {10, 0, 0}, 1, 1));
  addBlock({line({0, 0, 0}, {1, 0, 0})});
  drawWalk();
  EXPECT_TRUE(texts_.empty());
  ASSERT_EQ(ends_.size(), 4u);
  EXPECT_EQ(ends_[0], 33);  // reference with attributes, not drawn
  EXPECT_EQ(ends_[1], 34);  // its attribute, not drawn
  EXPECT_EQ(g_hidden_sequence, 0);
  // Only the line after the sequence is drawn.
  ASSERT_EQ(vectors().size(), 1u);
  EXPECT_NEAR(vectors()[0][2], 10.0, 0.11);
}

TEST_F(EntityDrawingTest, AnAnnotationDrawsItsPictureBlockOnceAtItsBlockPlacement) {
  // The block position, the block's scale (a zero z scale counts as 1) and its rotation place
  // the picture once, whatever array counts the record holds.
  EntityRecord dim = of_type(kCoreDimension);
  dim.layer = 5;
  dim.colour = 3;
  dim.point1 = {5, 5, 0};
  dim.elevation = 4.0;
  dim.scale[0] = dim.scale[1] = 0.5;
  dim.scale[2] = 0.0;
  dim.rotation = kHalfPi;
  dim.column_count = 3;
  dim.block_index = 0;
  add(dim);
  // No picture block yet: nothing drawn.
  EntityRecord none = of_type(kCoreDimension);
  none.block_index = -1;
  add(none);
  addBlock({line({1, 2, 0}, {11, 2, 0})});
  drawWalk();
  const auto v = vectors();
  // The line (1,2)-(11,2), halved and turned a quarter turn about (5,5): (4,5.5)-(4,10.5).
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(v[0][0], 4.0, 0.11);
  EXPECT_NEAR(v[0][1], 5.5, 0.11);
  EXPECT_NEAR(v[0][2], 4.0, 0.11);
  EXPECT_NEAR(v[0][3], 10.5, 0.11);
  // The annotation, its line inside it with the annotation's layer and colour, the block end,
  // and the annotation without a picture.
  ASSERT_EQ(begins_.size(), 4u);
  EXPECT_EQ(begins_[0].kind, 27);
  EXPECT_EQ(begins_[1].kind, 13);
  EXPECT_EQ(begins_[1].layer, 5);
  EXPECT_EQ(begins_[1].colour, 3);
  EXPECT_EQ(begins_[3].kind, 27);
  EXPECT_EQ(g_block_draw_depth, 0);
}

TEST_F(EntityDrawingTest, AnAnnotationInAPreviewIsDrawnFromItsPointsNotItsBlock) {
  static int previews = 0;
  previews = 0;
  g_annotation_preview = [] { ++previews; };
  EntityRecord dim = of_type(kCoreDimension);
  dim.block_index = 0;
  add(dim);
  addBlock({line({1, 2, 0}, {11, 2, 0})});
  g_preview_xor = 1;
  drawWalk();
  g_preview_xor = 0;
  EXPECT_EQ(previews, 1);
  EXPECT_TRUE(vectors().empty()) << "the stored block is not drawn";
  // Outside a preview the block is drawn as before.
  drawWalk();
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(vectors().size(), 1u);
  g_annotation_preview = nullptr;
}

TEST_F(EntityDrawingTest, MissingBlockIsReportedAndNothingDrawn) {
  loadMessages();
  EntityRecord ref = of_type(kCoreBlockReference);
  ref.block_index = 4;
  add(ref);
  drawWalk();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(device_.empty());
  EXPECT_EQ(g_block_draw_depth, 0);
}

TEST_F(EntityDrawingTest, BlockBeginDrawnDirectlyIsFatal) {
  g_current_entity = of_type(kCoreBlockBegin);
  EXPECT_THROW(add_current_entity(), FatalErrorThrown);
  takeReports();
}

// A measured text: nothing when the layout is empty, one line through the middle of its box when
// it is smaller than a few pixels, the outline with quick text, otherwise its glyphs.
TEST_F(EntityDrawingTest, TextsAreMeasuredAndDrawnAsGlyphsALineOrTheirOutline) {
  static double box[4];
  static int measured_result;
  g_entity_drawing_source.measure_text = [](const char*, double out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = box[i];
    return measured_result;
  };
  char text[] = "Hi";
  EntityRecord t = of_type(kCoreText);
  t.text = text;
  t.text_point = {10, 20, 0};
  t.text_rotation = M_PI / 2;  // the box runs up from the point
  add(t);
  struct Case {
    int result;
    double pixel;
    std::int16_t quick;
    std::size_t glyph_calls, vectors;
  };
  const Case cases[] = {
      {-1, 0.1, 0, 0, 0},  // an empty layout draws nothing
      {0, 0.1, 0, 1, 0},   // large enough: the glyphs
      {0, 0.1, 1, 0, 4},   // quick text: the outline
      {0, 10.0, 0, 0, 1},  // smaller than two pixels across: one line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel * 10 + c.quick + c.result);
    const double b[4] = {0.5, -1.0, 6.5, 3.0};
    for (int i = 0; i < 4; ++i) box[i] = b[i];
    measured_result = c.result;
    views_[0].pixel_size_factor_1 = c.pixel;
    views_[0].pixel_size_factor_2 = 1.0;
    g_quick_text_mode = c.quick;
    texts_.clear();
    device_.clear();
    drawWalk();
    EXPECT_EQ(texts_.size(), c.glyph_calls);
    const auto v = vectors();
    ASSERT_EQ(v.size(), c.vectors);
    if (c.vectors == 1) {
      // Through the middle of the box: from the middle of its left side to that of its right.
      EXPECT_NEAR(v[0][0], 10 - 1.0, 0.15);
      EXPECT_NEAR(v[0][1], 20 + 0.5, 0.15);
      EXPECT_NEAR(v[0][2], 10 - 1.0, 0.15);
      EXPECT_NEAR(v[0][3], 20 + 6.5, 0.15);
    }
    if (c.vectors == 4) {
      for (const auto& line : v)
        for (int end = 0; end < 2; ++end) {
          const double x = line[end * 2], y = line[end * 2 + 1];
          EXPECT_TRUE(std::fabs(x - 11.0) < 0.15 || std::fabs(x - 7.0) < 0.15) << x;
          EXPECT_TRUE(std::fabs(y - 20.5) < 0.15 || std::fabs(y - 26.5) < 0.15) << y;
        }
    }
  }
}

class PolylineDrawingTest : public EntityDrawingTest {
 protected:
  void addPolyline(uint16_t flags, const std::vector<Point3>& points, double width) {
    EntityRecord header = of_type(kCorePolyline);
    header.polyline_flags = flags;
    header.follow_flag = 1;
    add(header);
    for (const Point3& p : points) {
      EntityRecord v = of_type(kCoreVertex);
      v.point2 = p;
      v.vertex_start_width = v.vertex_end_width = width;
      add(v);
    }
    add(of_type(kCoreSequenceEnd));
  }
  // The device corners of each filled polygon, in display coordinates.
  std::vector<std::vector<std::array<double, 2>>> polygons() const {
    std::vector<std::vector<std::array<double, 2>>> out;
    for (const DeviceCall& c : device_) {
      if (c.what == kDevicePolygonBegin) out.emplace_back();
      if (c.what == kDevicePolygonEdge && !out.empty())
        out.back().push_back({c.values[0] / 10.0, c.values[1] / 10.0});
    }
    return out;
  }
  static bool has_corner(const std::vector<std::array<double, 2>>& polygon, double x, double y) {
    return std::any_of(polygon.begin(), polygon.end(), [&](const std::array<double, 2>& p) {
      return std::fabs(p[0] - x) < 0.11 && std::fabs(p[1] - y) < 0.11;
    });
  }
};

TEST_F(PolylineDrawingTest, WidePolylineMitresOpenTurnsAndSquaresSharpOnes) {
  // A right-angle turn: the mitre points lie sqrt(2) from the vertex, within the width 2.
  addPolyline(0, {{20, 50, 0}, {40, 50, 0}, {40, 70, 0}}, 2.0);
  drawWalk();
  auto polys = polygons();
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_TRUE(has_corner(polys[0], 41, 49));
  EXPECT_TRUE(has_corner(polys[0], 39, 51));
  EXPECT_TRUE(has_corner(polys[1], 41, 49));
  EXPECT_TRUE(has_corner(polys[1], 39, 51));
  // The open ends stay square.
  EXPECT_TRUE(has_corner(polys[0], 20, 51));
  EXPECT_TRUE(has_corner(polys[1], 39, 70));

  // A turn back almost onto itself: the mitre would lie far out, so both segments end square.
  entities_.clear();
  device_.clear();
  addPolyline(0, {{20, 50, 0}, {40, 50, 0}, {20, 52, 0}}, 2.0);
  drawWalk();
  polys = polygons();
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_TRUE(has_corner(polys[0], 40, 49));
  EXPECT_TRUE(has_corner(polys[0], 40, 51));
  for (const auto& p : polys[0]) EXPECT_LE(p[0], 40.0 + 0.11);
  EXPECT_EQ(g_polyline_drawing, 0);
}

TEST_F(PolylineDrawingTest, ClosedWidePolylineJoinsAtTheFirstVertexToo) {
  addPolyline(1, {{20, 20, 0}, {60, 20, 0}, {60, 60, 0}, {20, 60, 0}}, 2.0);
  drawWalk();
  const auto polys = polygons();
  ASSERT_EQ(polys.size(), 4u);
  // The first and the closing segment meet at the outer and inner mitre points of (20, 20).
  EXPECT_TRUE(has_corner(polys[0], 19, 19));
  EXPECT_TRUE(has_corner(polys[0], 21, 21));
  EXPECT_TRUE(has_corner(polys[3], 19, 19));
  EXPECT_TRUE(has_corner(polys[3], 21, 21));
  // Each segment was announced with the entity id of its start vertex.
  std::vector<ObjectId> segment_ids;
  for (const HookCall& c : begins_)
    if (c.kind == 3 && c.id != entities_.back().id) segment_ids.push_back(c.id);
  EXPECT_NE(std::find(segment_ids.begin(), segment_ids.end(), entities_[4].id), segment_ids.end());
}

TEST_F(PolylineDrawingTest, PolyfaceEdgesWithNegativeNumbersAreHiddenUnlessHiddenGeometryIsShown) {
  struct Case {
    int16_t numbers[4];
    int16_t show_hidden;
    std::size_t lines;
  };
  const Case cases[] = {
      {{1, 2, -3, 4}, 0, 3},  // the edge from corner 3 is invisible
      {{1, 2, -3, 4}, 1, 4},  // shown with the hidden-geometry setting
      {{-1, -2, -3, -4}, 0, 0},
      {{1, 2, 9, 0}, 0, 1},   // vertex 9 does not exist: two corners make one line
  };
  loadMessages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    entities_.clear();
    device_.clear();
    g_mesh_frame_flag = c.show_hidden;
    EntityRecord header = of_type(kCorePolyline);
    header.polyline_flags = 64;
    add(header);
    const Point3 corners[4] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}};
    for (const Point3& p : corners) {
      EntityRecord v = of_type(kCoreVertex);
      v.vertex_flags = 0xc0;
      v.point2 = p;
      add(v);
    }
    EntityRecord face = of_type(kCoreVertex);
    face.vertex_flags = 0x80;
    std::copy(std::begin(c.numbers), std::end(c.numbers), face.face_vertices);
    add(face);
    add(of_type(kCoreSequenceEnd));
    drawWalk();
    EXPECT_EQ(vectors().size(), c.lines);
  }
  // The edge left out with the negative number is the one from corner 3 to corner 4.
  g_mesh_frame_flag = 0;
  entities_.clear();
  device_.clear();
  EntityRecord header = of_type(kCorePolyline);
  header.polyline_flags = 64;
  add(header);
  const Point3 corners[4] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}};
  for (const Point3& p : corners) {
    EntityRecord v = of_type(kCoreVertex);
    v.vertex_flags = 0xc0;
    v.point2 = p;
    add(v);
  }
  EntityRecord face = of_type(kCoreVertex);
  face.vertex_flags = 0x80;
  face.face_vertices[0] = 1;
  face.face_vertices[1] = 2;
  face.face_vertices[2] = -3;
  face.face_vertices[3] = 4;
  add(face);
  add(of_type(kCoreSequenceEnd));
  drawWalk();
  for (const auto& line : vectors()) EXPECT_FALSE(std::fabs(line[1] - 50) < 0.11 && std::fabs(line[3] - 50) < 0.11);
}

TEST_F(PolylineDrawingTest, PolygonMeshClosedInNDrawsTheBandBackToTheFirstColumn) {
  // A 2 x 3 grid: two quads open, a third between the last and the first column when closed.
  for (uint16_t flags : {uint16_t{16}, uint16_t{16 | 32}}) {
    SCOPED_TRACE(flags);
    entities_.clear();
    device_.clear();
    EntityRecord header = of_type(kCorePolyline);
    header.polyline_flags = flags;
    header.mesh_counts[0] = 2;
    header.mesh_counts[1] = 3;
    add(header);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) {
        EntityRecord v = of_type(kCoreVertex);
        v.vertex_flags = 0x40;
        v.point2 = {10.0 + 10 * j, 10.0 + 30 * i, 0};
        add(v);
      }
    add(of_type(kCoreSequenceEnd));
    drawWalk();
    const auto v = vectors();
    EXPECT_EQ(v.size(), flags & 32 ? 12u : 8u);
    const bool closing_edge = std::any_of(v.begin(), v.end(), [](const std::array<double, 4>& l) {
      return std::fabs(std::fabs(l[2] - l[0]) - 20) < 0.11 && std::fabs(l[1] - l[3]) < 0.11;
    });
    EXPECT_EQ(closing_edge, (flags & 32) != 0);
  }
}

// ---- Points ------------------------------------------------------------------------------------

// The device vectors as unordered segments, rounded to tenths, for comparing symbol shapes.
std::vector<std::array<double, 4>> sorted_segments(std::vector<std::array<double, 4>> v) {
  for (auto& s : v) {
    for (double& x : s) x = std::round(x * 10.0) / 10.0;
    if (std::make_pair(s[0], s[1]) > std::make_pair(s[2], s[3])) {
      std::swap(s[0], s[2]);
      std::swap(s[1], s[3]);
    }
  }
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(EntityDrawingTest, PointsAreDrawnAsTheSymbolOfTheDisplayModeAtTheDisplaySize) {
  using Segments = std::vector<std::array<double, 4>>;
  struct Case {
    const char* what;
    std::int16_t mode;
    double size;
    double angle;
    Segments expected;  // empty with a count: only the count is checked
    std::size_t count;
  };
  const Case cases[] = {
      {"a dot", 0, 4.0, 0.0, {{50, 50, 50, 50}}, 1},
      {"nothing", 1, 4.0, 0.0, {}, 0},
      {"a plus", 2, 4.0, 0.0, {{46, 50, 54, 50}, {50, 46, 50, 54}}, 2},
      {"a cross", 3, 4.0, 0.0, {{48, 48, 52, 52}, {48, 52, 52, 48}}, 2},
      {"a tick", 4, 4.0, 0.0, {{50, 50, 50, 52}}, 1},
      {"a tick turned by minus the angle", 4, 4.0, M_PI / 2, {{50, 50, 52, 50}}, 1},
      {"a square alone", 0x41, 4.0, 0.0, {{48, 48, 48, 52}, {48, 48, 52, 48}, {48, 52, 52, 52}, {52, 48, 52, 52}}, 4},
      {"a plus in a square", 0x42, 4.0, 0.0, {}, 6},
      {"size 0: five percent of the view's height", 2, 0.0, 0.0, {{45, 50, 55, 50}, {50, 45, 50, 55}}, 2},
      {"size -20: twenty percent of it", 2, -20.0, 0.0, {{30, 50, 70, 50}, {50, 30, 50, 70}}, 2},
  };
  views_[0].view_height = 100.0;
  for (const Case& c : cases) {
    entities_.clear();
    device_.clear();
    EntityRecord point = of_type(kCorePoint);
    point.point1 = {50, 50, 0};
    point.point_angle = c.angle;
    add(point);
    g_point_display_mode = c.mode;
    g_point_display_size = c.size;
    drawWalk();
    const Segments drawn = sorted_segments(vectors());
    EXPECT_EQ(drawn.size(), c.count) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(drawn, sorted_segments(c.expected)) << c.what;
    }
  }
  // The circle: every chord end lies half the size from the point.
  entities_.clear();
  device_.clear();
  EntityRecord point = of_type(kCorePoint);
  point.point1 = {50, 50, 0};
  add(point);
  g_point_display_mode = 0x20 | 1;
  g_point_display_size = 8.0;
  drawWalk();
  for (const auto& s : vectors()) {
    EXPECT_NEAR(std::hypot(s[0] - 50, s[1] - 50), 4.0, 0.15);
    EXPECT_NEAR(std::hypot(s[2] - 50, s[3] - 50), 4.0, 0.15);
  }
}

TEST_F(EntityDrawingTest, APointSizeRelativeToTheViewGivesEachViewItsOwnSymbol) {
  useViews(2);
  views_[0].view_height = 100.0;
  views_[1].view_height = 40.0;
  EntityRecord point = of_type(kCorePoint);
  point.point1 = {50, 50, 0};
  add(point);
  g_point_display_mode = 2;
  g_point_display_size = -10.0;  // ten percent of each view's height
  drawWalk();
  EXPECT_EQ(sorted_segments(vectors(&views_[0])),
            sorted_segments({{40, 50, 60, 50}, {50, 40, 50, 60}}));
  EXPECT_EQ(sorted_segments(vectors(&views_[1])), sorted_segments({{46, 50, 54, 50}, {50, 46, 50, 54}}));
  // The working chain is whole again afterwards.
  EXPECT_EQ(g_viewport_work_list, &views_[0]);
  EXPECT_EQ(views_[0].next_work, &views_[1]);
  // A size in drawing units is the same in both views.
  device_.clear();
  g_point_display_size = 3.0;
  drawWalk();
  EXPECT_EQ(sorted_segments(vectors(&views_[0])), sorted_segments(vectors(&views_[1])));
  EXPECT_EQ(vectors(&views_[0]).size(), 2u);
}

// In sheet mode the sheet view takes the sheet-space entities and the model views the others (in
// tiled mode every view is a model view); there a reference on a layer a view excludes hides what
// it holds in that view.
TEST_F(EntityDrawingTest, ViewsTakeTheEntitiesOfTheirSpaceAndNotThoseOfExcludedReferences) {
  ViewportRecord& sheet = g_sheet_viewport;
  setWindow(sheet, 0.0, 100.0, 0.0, 100.0, 10.0);
  views_[0].next_work = views_[0].next_viewport = &sheet;
  sheet.next_work = sheet.next_viewport = nullptr;
  g_viewport_work_list = g_viewport_list = g_current_viewport = &views_[0];
  static const ViewportRecord* model_view;
  model_view = &views_[0];
  g_entity_drawing_source.layer_excluded = [](const ViewportRecord* view, int layer) {
    return view == model_view && layer == 3 ? 1 : 0;
  };
  const struct {
    const char* what;
    std::int16_t tiled;
    std::int16_t sheet_space;
    bool in_reference;  // the line on layer 2 inside a reference on layer 3
    std::size_t model_vectors, sheet_vectors;
  } cases[] = {
      {"tiled: a model line in every view", 1, 0, false, 1, 1},
      {"tiled: a sheet line in none", 1, 1, false, 0, 0},
      {"sheet mode: a model line in the model view", 0, 0, false, 1, 0},
      {"sheet mode: a sheet line in the sheet view", 0, 1, false, 0, 1},
      {"tiled: the reference's layer does not hide its line", 1, 0, true, 1, 1},
      {"sheet mode: the reference's layer hides its line", 0, 0, true, 0, 0},
      {"sheet mode: a sheet reference in the sheet view", 0, 1, true, 0, 1},
  };
  for (const auto& c : cases) {
    entities_.clear();
    blocks_.clear();
    device_.clear();
    g_tiled_mode = c.tiled;
    if (c.in_reference) {
      EntityRecord ref = of_type(kCoreBlockReference);
      ref.layer = 3;
      ref.sheet_space = c.sheet_space;
      ref.block_index = 0;
      add(ref);
      addBlock({line({10, 10, 0}, {20, 10, 0}, 2, 1)});
    } else {
      EntityRecord l = line({10, 10, 0}, {20, 10, 0}, 2, 1);
      l.sheet_space = c.sheet_space;
      add(l);
    }
    drawWalk();
    EXPECT_EQ(vectors(&views_[0]).size(), c.model_vectors) << c.what;
    EXPECT_EQ(vectors(&sheet).size(), c.sheet_vectors) << c.what;
    EXPECT_EQ(g_viewport_work_list, &views_[0]) << c.what;
    EXPECT_EQ(views_[0].next_work, &sheet) << c.what;
  }
  g_tiled_mode = 1;
  views_[0].next_work = views_[0].next_viewport = nullptr;
}

// The point's circle is a curve: its chords follow the view's resolution, more of them in a finer
// view, every chord end on the circle.
TEST_F(EntityDrawingTest, APointCircleTakesTheChordsOfTheViewsResolution) {
  EntityRecord point = of_type(kCorePoint);
  point.point1 = {50, 50, 0};
  add(point);
  g_point_display_mode = 0x20 | 1;
  g_point_display_size = 8.0;
  std::size_t chords[2] = {0, 0};
  const double resolutions[2] = {1.0, 400.0};
  for (int i = 0; i < 2; ++i) {
    views_[0].curve_resolution[0] = resolutions[i];
    device_.clear();
    drawWalk();
    const auto drawn = vectors();
    chords[i] = drawn.size();
    for (const auto& s : drawn) {
      EXPECT_NEAR(std::hypot(s[0] - 50, s[1] - 50), 4.0, 0.15) << i;
      EXPECT_NEAR(std::hypot(s[2] - 50, s[3] - 50), 4.0, 0.15) << i;
    }
  }
  EXPECT_GE(chords[0], 3u);
  EXPECT_GT(chords[1], chords[0]);
  // The record is the point's again afterwards.
  EXPECT_EQ(g_current_entity.type, kCorePoint);
}

// A point on the special layer shows as a dot whatever the point display mode, but in a plot.
TEST_F(EntityDrawingTest, APointOnTheSpecialLayerIsADotButInAPlot) {
  const struct {
    const char* what;
    std::int16_t layer;
    std::int16_t plotting;
    std::size_t vectors;
  } cases[] = {
      {"on the special layer", 5, 0, 1},
      {"on the special layer in a plot", 5, 1, 2},
      {"on another layer", 4, 0, 2},
  };
  g_special_layer_index = 5;
  g_point_display_mode = 2;  // a plus
  g_point_display_size = 4.0;
  for (const auto& c : cases) {
    entities_.clear();
    device_.clear();
    EntityRecord point = of_type(kCorePoint);
    point.point1 = {50, 50, 0};
    point.layer = c.layer;
    add(point);
    g_plotting = c.plotting;
    drawWalk();
    const auto drawn = vectors();
    ASSERT_EQ(drawn.size(), c.vectors) << c.what;
    if (c.vectors == 1) {
      EXPECT_EQ(drawn[0], (std::array<double, 4>{50, 50, 50, 50})) << c.what;
    }
  }
  g_plotting = 0;
  g_special_layer_index = -1;
}

// Each view takes a text by its own pixel size: glyphs where it is large enough, one line where
// it is a few pixels small, nothing where the view's window misses it; the chain is whole after.
TEST_F(EntityDrawingTest, EachViewShowsATextByItsOwnSize) {
  static std::vector<std::vector<const ViewportRecord*>> glyph_views;
  glyph_views.clear();
  g_entity_drawing_source.measure_text = [](const char*, double out[4]) {
    out[0] = 0.0, out[1] = 0.0, out[2] = 6.0, out[3] = 2.0;
    return 0;
  };
  g_entity_drawing_source.draw_text = [](const char*) {
    std::vector<const ViewportRecord*> chain;
    for (const ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) chain.push_back(v);
    glyph_views.push_back(chain);
  };
  useViews(4);
  for (int i = 0; i < 4; ++i) {
    views_[i].pixel_size_factor_1 = i == 1 ? 10.0 : 0.1;  // view 1 is coarse
    views_[i].pixel_size_factor_2 = 1.0;
  }
  setWindow(views_[2], 200.0, 300.0, 0.0, 100.0, 10.0);  // beside the text
  char text[] = "Hi";
  EntityRecord t = of_type(kCoreText);
  t.text = text;
  t.text_point = {10, 20, 0};
  add(t);
  drawWalk();
  ASSERT_EQ(glyph_views.size(), 1u);
  EXPECT_EQ(glyph_views[0], (std::vector<const ViewportRecord*>{&views_[0], &views_[3]}));
  EXPECT_TRUE(vectors(&views_[0]).empty());
  ASSERT_EQ(vectors(&views_[1]).size(), 1u);
  EXPECT_NEAR(vectors(&views_[1])[0][1], 21.0, 0.15);  // through the middle of the box
  EXPECT_TRUE(vectors(&views_[2]).empty());
  EXPECT_EQ(g_viewport_work_list, &views_[0]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(views_[i].next_work, &views_[i + 1]) << i;
  EXPECT_EQ(views_[3].next_work, nullptr);
  // With quick text the views that take it whole show its outline; the coarse one its line.
  glyph_views.clear();
  device_.clear();
  g_quick_text_mode = 1;
  drawWalk();
  EXPECT_TRUE(glyph_views.empty());
  EXPECT_EQ(vectors(&views_[0]).size(), 4u);
  EXPECT_EQ(vectors(&views_[1]).size(), 1u);
  EXPECT_EQ(vectors(&views_[3]).size(), 4u);
  EXPECT_TRUE(vectors(&views_[2]).empty());
}

// ---- Linetype patterns along polylines ------------------------------------------------------

class PolylinePatternTest : public PolylineDrawingTest {
 protected:
  void SetUp() override {
    PolylineDrawingTest::SetUp();
    addPattern(3, {3.0, -2.0}, 'A');
    g_entity_display_services.layer_linetype = [](int) { return 0; };
  }
  void addPatternedPolyline(uint16_t flags, const std::vector<Point3>& points) {
    addPolyline(flags, points, 0.0);
    for (EntityRecord& e : entities_) {
      e.linetype = 3;
      e.layer = 1;
    }
  }
  // The drawn dashes along the level line y = 50, as [from, to] in x, ordered.
  std::vector<std::array<double, 2>> dashes() const {
    std::vector<std::array<double, 2>> out;
    for (const auto& v : vectors()) out.push_back({std::min(v[0], v[2]), std::max(v[0], v[2])});
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PolylinePatternTest, APatternThatRunsOnDrawsTheVerticesAsOneLine) {
  // The same run: one line of the whole length, and a polyline whose pattern runs on.
  EntityRecord whole = line({10, 50, 0}, {42, 50, 0}, 1, 7);
  whole.linetype = 3;
  add(whole);
  drawWalk();
  const auto as_line = dashes();
  ASSERT_GT(as_line.size(), 3u);

  entities_.clear();
  device_.clear();
  addPatternedPolyline(0x80, {{10, 50, 0}, {14, 50, 0}, {29, 50, 0}, {42, 50, 0}});
  drawWalk();
  // Dashes that cross a vertex come in two pieces that meet there.
  std::vector<std::array<double, 2>> joined;
  for (const auto& d : dashes()) {
    if (!joined.empty() && std::fabs(joined.back()[1] - d[0]) < 0.11) {
      joined.back()[1] = d[1];
    } else {
      joined.push_back(d);
    }
  }
  ASSERT_EQ(joined.size(), as_line.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_NEAR(joined[i][0], as_line[i][0], 0.15) << i;
    EXPECT_NEAR(joined[i][1], as_line[i][1], 0.15) << i;
  }

  // Without flag 128 every segment starts its own run: a dash begins at each vertex.
  entities_.clear();
  device_.clear();
  addPatternedPolyline(0, {{10, 50, 0}, {14, 50, 0}, {29, 50, 0}, {42, 50, 0}});
  drawWalk();
  for (double vertex : {14.0, 29.0}) {
    const auto d = dashes();
    EXPECT_TRUE(std::any_of(d.begin(), d.end(), [&](const std::array<double, 2>& x) {
      return std::fabs(x[0] - vertex) < 0.11;
    })) << vertex;
  }
}

TEST_F(PolylinePatternTest, APolylineShorterThanTheSmallestPatternShownIsDrawnSegmentBySegment) {
  g_min_pattern_length = 100.0;  // longer than the whole polyline
  addPatternedPolyline(0x80, {{10, 50, 0}, {14, 50, 0}, {29, 50, 0}});
  drawWalk();
  // Each segment alone is too short for the pattern too: both are drawn solid.
  EXPECT_EQ(sorted_segments(vectors()), sorted_segments({{10, 50, 14, 50}, {14, 50, 29, 50}}));
}

TEST_F(PolylinePatternTest, AClosedPolylineRunsWholePatternsAroundItsCorners) {
  // A square of side 9: 36 units take 7 whole patterns stretched to 36 / 35 of their length.
  addPatternedPolyline(0x81, {{10, 10, 0}, {19, 10, 0}, {19, 19, 0}, {10, 19, 0}});
  drawWalk();
  const auto v = vectors();
  double total = 0.0;
  for (const auto& piece : v) total += std::hypot(piece[2] - piece[0], piece[3] - piece[1]);
  EXPECT_NEAR(total, 7 * 3.0 * 36.0 / 35.0, 0.3);
  // The run starts with a dash at the first vertex and ends one stretched gap before it.
  ASSERT_FALSE(v.empty());
  EXPECT_NEAR(v.front()[0], 10.0, 0.11);
  EXPECT_NEAR(v.front()[1], 10.0, 0.11);
  EXPECT_NEAR(v.back()[3], 10.0 + 2.0 * 36.0 / 35.0, 0.15);
  // A dash that reaches a corner goes on round it.
  bool split_at_corner = false;
  for (std::size_t i = 0; i + 1 < v.size(); ++i)
    split_at_corner |= std::fabs(v[i][2] - 19) < 0.11 && std::fabs(v[i][3] - 19) < 0.11 &&
                       std::fabs(v[i + 1][0] - 19) < 0.11 && std::fabs(v[i + 1][1] - 19) < 0.11;
  EXPECT_TRUE(split_at_corner);

  // Each side on its own, with full dashes at both of its ends, draws more dash.
  entities_.clear();
  device_.clear();
  addPatternedPolyline(0x01, {{10, 10, 0}, {19, 10, 0}, {19, 19, 0}, {10, 19, 0}});
  drawWalk();
  double per_side = 0.0;
  for (const auto& piece : vectors()) per_side += std::hypot(piece[2] - piece[0], piece[3] - piece[1]);
  EXPECT_GT(per_side, total + 3.0);
}

// Where patterns scale by sheet viewport, each view measures the run in its own display units,
// as the lines advance along it there: a closed square of 36 units that the view's display matrix
// makes 54 takes whole patterns round it there (10 of 5 display units stretched to 54 / 50; this
// plan view draws in drawing units, 1.5 display units to one), ending one stretched gap before its
// first vertex. Measured in drawing units the run would take 7 patterns stretched to 36 / 35.
TEST_F(PolylinePatternTest, WithSheetScalingEachViewMeasuresTheRunInItsOwnUnits) {
  g_tiled_mode = 0;
  g_sheet_linetype_scaling = 1;
  TransformMatrix& d = views_[0].world_to_display;
  matrix_identity(d);
  d.m[0][0] = d.m[1][1] = d.m[2][2] = 1.5;
  d.flags = static_cast<std::uint16_t>(kMatrixLinearBits);
  addPatternedPolyline(0x81, {{10, 10, 0}, {19, 10, 0}, {19, 19, 0}, {10, 19, 0}});
  drawWalk();
  const auto v = vectors();
  double total = 0.0;
  for (const auto& piece : v) total += std::hypot(piece[2] - piece[0], piece[3] - piece[1]);
  const double stretch = 54.0 / 50.0;
  EXPECT_NEAR(total, 10 * 3.0 * stretch / 1.5, 0.3);
  ASSERT_FALSE(v.empty());
  EXPECT_NEAR(v.front()[0], 10.0, 0.11);
  EXPECT_NEAR(v.front()[1], 10.0, 0.11);
  EXPECT_NEAR(v.back()[3], 10.0 + 2.0 * stretch / 1.5, 0.15);
  g_tiled_mode = 1;
  g_sheet_linetype_scaling = 0;
}

// ---- Faces of output views ----------------------------------------------------------------------

struct ReceivedPolygon {
  std::vector<Point3> points;
  std::uint32_t flags;
  bool clipped;
};
std::vector<ReceivedPolygon> g_output_polygons;
void receive_plain_polygon(const Point3* p, int n, std::uint32_t flags) {
  g_output_polygons.push_back({std::vector<Point3>(p, p + n), flags, false});
}
void receive_clipped_polygon(const Point3* p, int n, std::uint32_t flags) {
  g_output_polygons.push_back({std::vector<Point3>(p, p + n), flags, true});
}

class OutputViewFaceTest : public PolylineDrawingTest {
 protected:
  void SetUp() override {
    PolylineDrawingTest::SetUp();
    g_output_polygons.clear();
    g_device_output.polygon = receive_plain_polygon;
    g_device_output.clipped_polygon = receive_clipped_polygon;
  }
  void useView(int16_t kind, int16_t mode) {
    views_[0].view_kind = kind;
    views_[0].view_mode = mode;
    // Display x is world x + 5: kinds 0 and 2 go through the display matrix, kind 3 does not.
    views_[0].world_to_display = {{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    matrix_flags(views_[0].world_to_display);
    views_[0].front_limit = 1000.0;
    views_[0].back_limit = -1000.0;
  }
  static constexpr Point3 kSquare[4] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}};
};

TEST_F(OutputViewFaceTest, A3dFaceGoesOutAsOnePolygonWithTheMaskOfItsInvisibleEdges) {
  EntityRecord f = of_type(kCoreFace3d);
  f.point1 = kSquare[0];
  f.point2 = kSquare[1];
  f.point3 = kSquare[2];
  f.point4 = kSquare[3];
  f.fit_type = 2;  // the edge from the second corner to the third is invisible
  add(f);
  struct Case {
    int16_t kind, mode, show_hidden;
    bool clipped;
    std::uint32_t flags;
    double shift;
  };
  const Case cases[] = {
      {2, 0, 0, false, 2u << 2, 5.0},  // hidden-line output: display coordinates
      {3, 0, 0, false, 2u << 2, 0.0},  // plot-file output: as drawn
      {2, 0, 1, false, 0u, 5.0},       // hidden geometry shown: no edge is invisible
      {2, 2, 0, true, 2u << 2, 5.0},   // front clipping: cut at the planes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.mode * 10 + c.show_hidden);
    useView(c.kind, c.mode);
    g_mesh_frame_flag = c.show_hidden;
    g_output_polygons.clear();
    device_.clear();
    drawWalk();
    EXPECT_TRUE(device_.empty());
    ASSERT_EQ(g_output_polygons.size(), 1u);
    const ReceivedPolygon& got = g_output_polygons[0];
    EXPECT_EQ(got.flags, c.flags);
    EXPECT_EQ(got.clipped, c.clipped);
    ASSERT_EQ(got.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(got.points[i].x, kSquare[i].x + c.shift);
      EXPECT_DOUBLE_EQ(got.points[i].y, kSquare[i].y);
    }
  }
  // A screen view draws the three visible edges and no polygon.
  useView(0, 0);
  views_[0].world_to_display = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  g_mesh_frame_flag = 0;
  g_output_polygons.clear();
  device_.clear();
  drawWalk();
  EXPECT_TRUE(g_output_polygons.empty());
  const auto v = vectors();
  EXPECT_EQ(v.size(), 3u);
  for (const auto& line : v) EXPECT_FALSE(std::fabs(line[0] - 50) < 0.11 && std::fabs(line[2] - 50) < 0.11);
}

TEST_F(OutputViewFaceTest, PolyfaceFacesAndMeshQuadsGoOutAsPolygons) {
  useView(2, 0);
  EntityRecord header = of_type(kCorePolyline);
  header.polyline_flags = 64;
  add(header);
  for (const Point3& p : kSquare) {
    EntityRecord v = of_type(kCoreVertex);
    v.vertex_flags = 0xc0;
    v.point2 = p;
    add(v);
  }
  EntityRecord face = of_type(kCoreVertex);
  face.vertex_flags = 0x80;
  const int16_t numbers[4] = {1, 2, -3, 4};  // the edge from the third corner is invisible
  std::copy(std::begin(numbers), std::end(numbers), face.face_vertices);
  add(face);
  EntityRecord triangle = face;
  const int16_t three[4] = {-1, 2, 3, 0};
  std::copy(std::begin(three), std::end(three), triangle.face_vertices);
  add(triangle);
  add(of_type(kCoreSequenceEnd));
  drawWalk();
  EXPECT_TRUE(device_.empty());
  ASSERT_EQ(g_output_polygons.size(), 2u);
  EXPECT_EQ(g_output_polygons[0].points.size(), 4u);
  EXPECT_EQ(g_output_polygons[0].flags, 1u << 4);
  EXPECT_DOUBLE_EQ(g_output_polygons[0].points[2].x, 55.0);
  EXPECT_EQ(g_output_polygons[1].points.size(), 3u);
  EXPECT_EQ(g_output_polygons[1].flags, 1u << 2);

  // A 2 x 2 polygon mesh: one quadrilateral, every edge drawn.
  entities_.clear();
  g_output_polygons.clear();
  EntityRecord mesh = of_type(kCorePolyline);
  mesh.polyline_flags = 16;
  mesh.mesh_counts[0] = 2;
  mesh.mesh_counts[1] = 2;
  add(mesh);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EntityRecord v = of_type(kCoreVertex);
      v.vertex_flags = 0x40;
      v.point2 = {10.0 + 40 * j, 10.0 + 40 * i, 0};
      add(v);
    }
  add(of_type(kCoreSequenceEnd));
  drawWalk();
  EXPECT_TRUE(device_.empty());
  ASSERT_EQ(g_output_polygons.size(), 1u);
  EXPECT_EQ(g_output_polygons[0].points.size(), 4u);
  EXPECT_EQ(g_output_polygons[0].flags, 0u);
}

}  // namespace
}  // namespace tracery::testing

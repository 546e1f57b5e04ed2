// The vector plot file: points shared by an entity's polylines are kept once, block references
// open and close groups around what their blocks draw (none for a block that draws nothing), an
// entity on a frozen layer gives no record, the header counts what follows it, and the drawing
// regenerated into the file gives each entity's geometry in world coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "foundation/entity_record.h"
#include "output/vector_plot_file.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// The file read back record by record.
struct Parsed {
  // One record after the layer records. Which fields are filled depends on the tag: 'U' opens a
  // group and fills transform, 'E' is an entity and fills points and polylines, and 'O' closes a
  // group and adds nothing to the common fields.
  struct Entity {
    char tag = 0;
    int flags = 0, type = 0, colour = 0, layer = 0;
    std::vector<std::vector<double>> points;
    std::vector<std::vector<double>> normals;  // with flag 8
    std::vector<std::vector<std::uint32_t>> polylines;
    std::vector<int> polyline_flags;
    std::vector<double> transform;  // a group's twelve doubles
  };
  // These counts are what the header claims. Only the layer count steers the parser; the other two
  // are kept so that a test can hold them against the records really found.
  std::uint32_t records = 0, polylines = 0, layers = 0;
  std::vector<std::string> layer_names;
  std::vector<Entity> entities;
  std::uint8_t pens[32] = {};
  // Stays false after any early return from parse, so a test must check it before it trusts the
  // other fields.
  bool ok = false;
};

// A cursor over the whole file in memory, reading little-endian numbers. A read past the end
// returns 0, clears ok and moves to the end, so later reads of one or more bytes fail too and
// loops that test ok come to a stop.
struct Bytes {
  std::vector<std::uint8_t> b;
  std::size_t at = 0;
  bool ok = true;
  std::uint32_t u(int n) {
    if (b.size() - at < static_cast<std::size_t>(n)) {
      ok = false;
      at = b.size();
      return 0;
    }
    std::uint32_t v = 0;
    // Only the first four bytes reach the value, which also keeps the shift below 32. A larger n
    // therefore serves to skip bytes: u(10) moves on by ten and its result is dropped.
    for (int i = 0; i < n && i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    at += static_cast<std::size_t>(n);
    return v;
  }
  // The cast to sixteen signed bits brings back negative values: the bytes FB FF read as 65531 and
  // become -5, the colour of a layer that is off.
  int s16() { return static_cast<std::int16_t>(u(2)); }
  // The low half comes first in the file. The two reads are separate statements because their
  // order matters, and memcpy turns the bits into a double without breaking the aliasing rules.
  double d() {
    std::uint64_t v = u(4);
    v |= static_cast<std::uint64_t>(u(4)) << 32;
    double out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }
};

// Reads the fixed header, the layer records and then entity records up to the end of the file. A
// file that cannot be opened gives no bytes, so the first read returns 0 instead of 'H' and the
// result comes back with ok false.
Parsed parse(const std::string& path) {
  Parsed p;
  std::ifstream in(path, std::ios::binary);
  Bytes r{std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  if (r.u(1) != 'H') return p;
  r.u(7);
  p.records = r.u(4);
  p.polylines = r.u(4);
  p.layers = r.u(4);
  if (r.u(2) != 32) return p;
  r.u(6);
  for (auto& pen : p.pens) pen = static_cast<std::uint8_t>(r.u(1));
  // The test of r.ok ends the loop on a short file, where the layer count could be far larger than
  // the records present.
  for (std::uint32_t i = 0; i < p.layers && r.ok; ++i) {
    if (r.u(1) != 'L') return p;
    const std::uint32_t n = r.u(2);
    std::string name;
    for (std::uint32_t k = 0; k < n; ++k) name += static_cast<char>(r.u(1));
    r.u(1);
    p.layer_names.push_back(name);
  }
  // The loop runs to the end of the bytes and not to the header's record count, so comparing
  // p.records with the number of entities is a real check of the header.
  while (r.ok && r.at < r.b.size()) {
    Parsed::Entity e;
    e.tag = static_cast<char>(r.u(1));
    r.u(1);
    e.flags = static_cast<int>(r.u(2));
    e.type = r.s16();
    r.u(10);  // 2 bytes 0, the entity number and check word
    // Declarators are initialised from left to right, so the polyline count is read before the
    // point count, as the file has them.
    const std::uint32_t polylines = r.u(4), points = r.u(4);
    e.colour = r.s16();
    r.u(2);
    e.layer = static_cast<int>(r.u(4));
    // After the 32 bytes common to the records, a group opening has 3 skipped bytes, 96 bytes of
    // transform and 32 more skipped bytes.
    if (e.tag == 'U') {
      r.u(3);
      for (int i = 0; i < 12; ++i) e.transform.push_back(r.d());
      r.u(32);
    } else if (e.tag == 'E') {
      if (r.u(1) != 'V') return p;
      for (std::uint32_t i = 0; i < points; ++i) {
        // Braces guarantee evaluation from left to right, so x, y and z are read in file order.
        // Ordinary function arguments would give no such guarantee. With flag 8 a normal follows
        // its point directly, so the two reads must stay interleaved.
        e.points.push_back({r.d(), r.d(), r.d()});
        if (e.flags & 8) e.normals.push_back({r.d(), r.d(), r.d()});
      }
      for (std::uint32_t i = 0; i < polylines; ++i) {
        if (r.u(1) != 'P') return p;
        r.u(1);
        e.polyline_flags.push_back(static_cast<int>(r.u(2)));
        r.u(10);
        // The index count has two bytes, while each index takes eight: a four-byte value equal to
        // 'X', then the index into this entity's own points, counted from 0.
        const std::uint32_t n = r.u(2);
        std::vector<std::uint32_t> indices;
        for (std::uint32_t k = 0; k < n; ++k) {
          if (r.u(4) != 'X') return p;
          indices.push_back(r.u(4));
        }
        e.polylines.push_back(indices);
      }
    } else if (e.tag != 'O') {
      // The length of a record with an unknown tag cannot be known, so reading stops here. The
      // entities already read stay in the result, but ok is false.
      return p;
    }
    p.entities.push_back(e);
  }
  // Reaching this line means each tag was recognised; r.ok adds that no read ran past the end.
  p.ok = r.ok;
  return p;
}

// Gives each test a fresh drawing with the table hooks in place. The static helpers stand in for
// the display, so a test can feed entities to the plot file directly without a regeneration.
class VectorPlotFileTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  void TearDown() override {
    // An empty name means that no file was left behind. The hooks are reset before the base class
    // takes the drawing down, the reverse of the order in SetUp.
    if (!g_vector_plot_file_name.empty()) std::remove(g_vector_plot_file_name.c_str());
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // An entity as the display begins it.
  static void begin(std::int16_t type, int colour, int layer = 0) {
    // The callback has no argument for the type, so it has to be in g_current_entity before the
    // call. Note that begin takes the colour before the layer, while the callback takes the layer
    // first.
    g_current_entity.type = type;
    plot_output_callback(1, layer, colour, kNullId);
  }
  // The vector is taken by value, so the writer gets a buffer of its own and the braced lists in
  // the tests need no named variable.
  static void polyline(std::vector<Point3> points) {
    write_vector_polyline(static_cast<int>(points.size()), points.data(), 1, 0);
  }
};

// Six corners go in, but (0,0,0) and (1,1,0) occur twice, so four points are stored. The second
// triangle reuses indices 0 and 2 and adds only its last corner, as index 3.
TEST_F(VectorPlotFileTest, TwoTrianglesSharingAnEdgeGiveFourPointsAndTwoPolylines) {
  ASSERT_EQ(open_vector_plot_file(), 0);
  begin(kCoreFace3d, 3);
  polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  polyline({{0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // Zero keeps the file and leaves its name in g_vector_plot_file_name; a test further down passes
  // 1 to abandon the file.
  ASSERT_EQ(close_vector_plot_file(0), 0);
  ASSERT_FALSE(g_vector_plot_file_name.empty());
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.records, 1u);
  EXPECT_EQ(p.polylines, 2u);
  ASSERT_EQ(p.entities.size(), 1u);
  const Parsed::Entity& e = p.entities[0];
  EXPECT_EQ(e.type, kCoreFace3d);
  EXPECT_EQ(e.colour, 3);
  EXPECT_EQ(e.points.size(), 4u);
  ASSERT_EQ(e.polylines.size(), 2u);
  EXPECT_EQ(e.polylines[0], (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(e.polylines[1], (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(e.polyline_flags[0] & 2, 2);  // closed
  // Colour 3 sets bit 3 of the first pen byte, giving 8. Comparing the whole byte also shows that
  // no other colour below 8 was marked.
  EXPECT_EQ(p.pens[0], 1u << 3);
  // The layer records come first, one per layer of the table.
  EXPECT_GE(p.layers, 1u);
  EXPECT_EQ(p.layer_names[0], "0");
}

// Plays the callbacks of a polyface mesh by hand: 2 for the polyline, 3 for each vertex or face, 4
// for the sequence end, then the end hook. The mesh must come out as one record built from these
// callbacks and not from the outlines drawn in between.
TEST_F(VectorPlotFileTest, APolyfaceMeshGivesItsVerticesInOrderAndAPolylineForEachFace) {
  ASSERT_EQ(open_vector_plot_file(), 0);
  // The record is cleared before each part of the mesh, so that no flag, point or face number of
  // the part before it can be taken for the new one's.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.polyline_flags = 64;
  plot_output_callback(2, 0, 4, kNullId);
  const Point3 corners[4] = {{0, 0, 1}, {4, 0, 1}, {4, 4, 1}, {0, 4, 1}};
  for (const Point3& c : corners) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreVertex;
    // Vertex flags 0xC0 mark a corner, whose position is in point2. The faces below have 0x80
    // alone and use face_vertices instead.
    g_current_entity.vertex_flags = 0xC0;
    g_current_entity.point2 = c;
    plot_output_callback(3, 0, 4, kNullId);
  }
  // A quad (an edge hidden by its negative number), a triangle, one that stops at a vertex not
  // there yet, and one of two vertices: the last two give nothing.
  const std::int16_t faces[4][4] = {{1, 2, -3, 4}, {1, 3, 4, 0}, {2, 9, 3, 4}, {1, 2, 0, 0}};
  for (const auto& f : faces) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreVertex;
    g_current_entity.vertex_flags = 0x80;
    // Face numbers count from 1, a negative one still names its corner, and 0 ends the list. So
    // {1, 2, -3, 4} becomes the indices 0, 1, 2, 3 and {1, 3, 4, 0} becomes 0, 2, 3.
    std::copy(std::begin(f), std::end(f), g_current_entity.face_vertices);
    plot_output_callback(3, 0, 4, kNullId);
    // The outline the display draws of it is not taken again.
    polyline({{0, 0, 1}, {4, 0, 1}, {4, 4, 1}});
  }
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreSequenceEnd;
  plot_output_callback(4, 0, 4, kNullId);
  vector_plot_end_hook(4);
  // The next entity is an ordinary one again.
  begin(kCoreLine, 2);
  // The first two points are equal. Merging them leaves two stored points, which shows that the
  // mesh's way of taking vertices ended with the mesh.
  polyline({{9, 9, 0}, {9, 9, 0}, {8, 9, 0}});
  ASSERT_EQ(close_vector_plot_file(0), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 2u);
  EXPECT_EQ(p.records, 2u);
  // Two faces of the mesh and one polyline of the line; the two rejected faces and the outlines
  // add nothing.
  EXPECT_EQ(p.polylines, 3u);
  const Parsed::Entity& mesh = p.entities[0];
  EXPECT_EQ(mesh.type, kCorePolyline);
  EXPECT_EQ(mesh.flags & 8, 0);  // no normals
  ASSERT_EQ(mesh.points.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.points[i], (std::vector<double>{corners[i].x, corners[i].y, corners[i].z}));
  ASSERT_EQ(mesh.polylines.size(), 2u);
  EXPECT_EQ(mesh.polylines[0], (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(mesh.polylines[1], (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(p.entities[1].type, kCoreLine);
  EXPECT_EQ(p.entities[1].points.size(), 2u);  // its points kept once again
}

// Feeds a reference with a line inside, a reference with nothing inside, and a line outside both.
// The tags UEOE show that the empty reference left neither an opening nor a closing record.
TEST_F(VectorPlotFileTest, ABlockReferenceOpensAGroupAroundWhatItsBlockDraws) {
  ASSERT_EQ(open_vector_plot_file(), 0);
  begin(kCoreBlockReference, 1);
  begin(kCoreLine, 2);
  polyline({{0, 0, 0}, {2, 0, 0}});
  begin(kCoreBlockEnd, 0);
  // A reference whose block draws nothing: no group records.
  begin(kCoreBlockReference, 1);
  begin(kCoreBlockEnd, 0);
  begin(kCoreLine, 4);
  polyline({{5, 5, 0}, {6, 6, 0}});
  ASSERT_EQ(close_vector_plot_file(0), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  std::string tags;
  for (const auto& e : p.entities) tags += e.tag;
  EXPECT_EQ(tags, "UEOE");
  // The record count includes the opening and closing of the group, so U, E, O and E make four,
  // while only the two lines count as polylines.
  EXPECT_EQ(p.records, 4u);
  EXPECT_EQ(p.polylines, 2u);
  ASSERT_EQ(p.entities[0].transform.size(), 12u);
  EXPECT_EQ(p.entities[0].type, kCoreBlockReference);
  EXPECT_EQ(p.entities[0].flags & 2, 2);
  EXPECT_EQ(p.entities[1].polylines[0].size(), 2u);
  EXPECT_EQ(p.entities[1].polyline_flags[0] & 2, 0);  // a line is open
  EXPECT_EQ(p.entities[3].colour, 4);
}

TEST_F(VectorPlotFileTest, AnEntityOnAFrozenLayerGivesNoRecordAndABrokenFileLeavesNothing) {
  ASSERT_EQ(open_vector_plot_file(), 0);
  // Any entries added by the resize get colour 7; layers 1 and 2 are then set to the two cases
  // under test.
  g_layer_colours.resize(3, 7);
  g_layer_colours[2] = kLayerColourFrozen;
  g_layer_colours[1] = -5;  // off: its colour is negated
  // Colour 256 stands for the layer's own colour. For the line on layer 1 the record must
  // therefore hold that layer's -5, with the sign kept, and not 256.
  begin(kCoreLine, 256, 2);
  polyline({{0, 0, 0}, {1, 0, 0}});
  begin(kCoreLine, 256, 1);
  polyline({{0, 0, 0}, {1, 0, 0}});
  ASSERT_EQ(close_vector_plot_file(0), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 1u);
  EXPECT_EQ(p.entities[0].layer, 1);
  EXPECT_EQ(p.entities[0].colour, -5);
  // An abandoned file is removed and has no name.
  ASSERT_EQ(open_vector_plot_file(), 0);
  begin(kCoreLine, 1);
  polyline({{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(close_vector_plot_file(1), 0);
  EXPECT_TRUE(g_vector_plot_file_name.empty());
}

// Goes through the stored drawing instead of the helpers: begin_entity, fill the fields, append,
// close. The small whole coordinates are exact in a double, so they can be compared without a
// tolerance.
TEST_F(VectorPlotFileTest, TheDrawingRegeneratedGivesEachEntityInWorldCoordinates) {
  begin_entity(kCoreLine);
  g_current_entity.point1 = {1, 2, 3};
  g_current_entity.point2 = {4, 6, 3};
  g_current_entity.colour = 2;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  ViewportRecord view;
  // No open or close call is needed here, since rendering produces the finished file and sets its
  // name.
  ASSERT_EQ(render_vector_plot_file(view), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 1u);
  EXPECT_EQ(p.entities[0].type, kCoreLine);
  EXPECT_EQ(p.entities[0].colour, 2);
  ASSERT_EQ(p.entities[0].points.size(), 2u);
  EXPECT_EQ(p.entities[0].points[0], (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(p.entities[0].points[1], (std::vector<double>{4, 6, 3}));
}

TEST_F(VectorPlotFileTest, AListOfEntitiesGivesOnlyThoseInTheListsOrder) {
  ObjectId ids[3];
  for (int i = 0; i < 3; ++i) {
    begin_entity(kCoreLine);
    g_current_entity.point1 = {0, double(i), 0};
    g_current_entity.point2 = {1, double(i), 0};
    // The colours 1, 2 and 3 label the lines, so the order of the records can be read from their
    // colours afterwards.
    g_current_entity.colour = static_cast<int16_t>(i + 1);
    ASSERT_EQ(append_current_entity(), 0);
    // The id is taken while the new entity is still the current one, before it is closed.
    ids[i] = current_entity_id();
    close_current_entity();
  }
  // The third first, then the first; the second is left out, an erased entity passed over.
  seek_current_entity(ids[1]);
  erase_current_entity_dropping_display();
  close_current_entity();
  // The erased id stays in the list on purpose: the result must be colours 3 and 1, with no record
  // and no failure for the middle one.
  const std::vector<ObjectId> only{ids[2], ids[1], ids[0]};
  ViewportRecord view;
  request_vector_plot_members(only, 0);
  ASSERT_EQ(render_vector_plot_file(view), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 2u);
  EXPECT_EQ(p.entities[0].colour, 3);
  EXPECT_EQ(p.entities[1].colour, 1);
  // An empty list gives a file without entities.
  const std::vector<ObjectId> none;
  // An empty request is not the same as no request. Without one the whole drawing is written,
  // including the two lines that are still there.
  request_vector_plot_members(none, 0);
  ASSERT_EQ(render_vector_plot_file(view), 0);
  const Parsed empty = parse(g_vector_plot_file_name);
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.entities.empty());
}

// Seven entities are appended and one record must come out. The points keep the order of the
// drawing even though the face names them as 3, 1, 2, which gives the indices 2, 0, 1; the fourth
// vertex is written although no face uses it.
TEST_F(VectorPlotFileTest, APolyfaceMeshOfTheDrawingComesAsItsVerticesAndFaces) {
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = 64;
  ASSERT_EQ(append_current_entity(), 0);
  // Four vertices, the last in no face; the face names them out of their order.
  const Point3 corners[4] = {{0, 0, 2}, {6, 0, 2}, {0, 6, 2}, {6, 6, 2}};
  for (const Point3& c : corners) {
    begin_entity(kCoreVertex);
    g_current_entity.vertex_flags = 0xC0;
    g_current_entity.point2 = c;
    ASSERT_EQ(append_current_entity(), 0);
  }
  begin_entity(kCoreVertex);
  g_current_entity.vertex_flags = 0x80;
  g_current_entity.face_vertices[0] = 3;
  g_current_entity.face_vertices[1] = 1;
  g_current_entity.face_vertices[2] = 2;
  ASSERT_EQ(append_current_entity(), 0);
  begin_entity(kCoreSequenceEnd);
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  ViewportRecord view;
  ASSERT_EQ(render_vector_plot_file(view), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 1u);
  EXPECT_EQ(p.entities[0].type, kCorePolyline);
  ASSERT_EQ(p.entities[0].points.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.entities[0].points[i], (std::vector<double>{corners[i].x, corners[i].y, corners[i].z}));
  ASSERT_EQ(p.entities[0].polylines.size(), 1u);
  EXPECT_EQ(p.entities[0].polylines[0], (std::vector<std::uint32_t>{2, 0, 1}));
}

TEST_F(VectorPlotFileTest, WithNormalsEveryPointCarriesItsFacesUnitNormal) {
  // Set before the file is opened, so that it holds for the whole file.
  g_vector_plot_normals = 1;
  ASSERT_EQ(open_vector_plot_file(), 0);
  begin(kCoreFace3d, 3);
  // Two triangles facing up share an edge; a third faces down from a corner of the first.
  polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  polyline({{0, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  // The corners run the other way round: the edges (-2,0,0) and (2,2,0) have a cross product with
  // z = -4, so the unit normal is (0,0,-1). For the first triangle z is 4 and the normal is
  // (0,0,1).
  polyline({{0, 0, 0}, {-2, 0, 0}, {0, 2, 0}});
  ASSERT_EQ(close_vector_plot_file(0), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 1u);
  const Parsed::Entity& e = p.entities[0];
  EXPECT_EQ(e.flags & 8, 8);
  // A point is shared while its normal is the same: four upward points, then the downward
  // triangle's three, (0,0,0) and (0,2,0) among them again.
  ASSERT_EQ(e.points.size(), 7u);
  ASSERT_EQ(e.normals.size(), 7u);
  ASSERT_EQ(e.polylines.size(), 3u);
  EXPECT_EQ(e.polylines[0], (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(e.polylines[1], (std::vector<std::uint32_t>{0, 2, 3}));
  // Comparing doubles exactly works here because the normals lie along an axis; a negative zero
  // would also compare equal to 0.
  for (std::uint32_t i : e.polylines[0]) EXPECT_EQ(e.normals[i], (std::vector<double>{0, 0, 1}));
  for (std::uint32_t i : e.polylines[2]) EXPECT_EQ(e.normals[i], (std::vector<double>{0, 0, -1}));
  EXPECT_EQ(e.polylines[2], (std::vector<std::uint32_t>{4, 5, 6}));
  EXPECT_EQ(e.points[4], (std::vector<double>{0, 0, 0}));
}

TEST_F(VectorPlotFileTest, ARequestedSelectionGivesOnlyItsMembersAndIsForgottenAfterwards) {
  const ObjectId first = line({0, 0, 0}, {1, 0, 0});
  const ObjectId second = line({0, 5, 0}, {3, 5, 0});
  const ObjectId gone = line({0, 9, 0}, {3, 9, 0});
  (void)first;
  seek_current_entity(gone);
  erase_current_entity_dropping_display();
  close_current_entity();
  ViewportRecord view;
  // The erased entity and the null id must both be passed over. The last argument asks for normals
  // for this one file, as flag 8 and the reset to 0 below show.
  request_vector_plot_members({second, gone, kNullId}, 1);
  ASSERT_EQ(render_vector_plot_file(view), 0);
  Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.records, 1u);
  ASSERT_EQ(p.entities.size(), 1u);
  EXPECT_EQ(p.entities[0].flags & 8, 8);
  ASSERT_EQ(p.entities[0].points.size(), 2u);
  EXPECT_EQ(p.entities[0].points[1], (std::vector<double>{3, 5, 0}));
  // A line has no face, yet with normals requested each of its two points still carries one.
  EXPECT_EQ(p.entities[0].normals.size(), 2u);
  EXPECT_EQ(g_vector_plot_normals, 0);
  // Removed here because the next rendering sets the name anew and TearDown deletes only the file
  // named last.
  std::remove(g_vector_plot_file_name.c_str());
  // The next file is the whole drawing again, without normals.
  ASSERT_EQ(render_vector_plot_file(view), 0);
  p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  // Three lines were made and one was erased, so the whole drawing has two.
  ASSERT_EQ(p.entities.size(), 2u);
  EXPECT_EQ(p.entities[0].flags & 8, 0);
  EXPECT_EQ(p.entities[0].points[0], (std::vector<double>{0, 0, 0}));
  std::remove(g_vector_plot_file_name.c_str());
  // An empty selection gives a file with no entity record.
  request_vector_plot_members({}, 0);
  ASSERT_EQ(render_vector_plot_file(view), 0);
  p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.records, 0u);
  EXPECT_TRUE(p.entities.empty());
}

// Only the polyline's own id is requested, yet its vertices and face must come with it. The lines
// before and after the mesh show that the selection takes in neither neighbour.
TEST_F(VectorPlotFileTest, ARequestedPolylineComesWithItsVertices) {
  line({20, 20, 0}, {21, 20, 0});
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = 64;
  ASSERT_EQ(append_current_entity(), 0);
  // Must be read before the vertices are appended, since each of them becomes the current entity
  // in turn.
  const ObjectId mesh = g_current_entity_id;
  const Point3 corners[3] = {{0, 0, 2}, {6, 0, 2}, {0, 6, 2}};
  for (const Point3& c : corners) {
    begin_entity(kCoreVertex);
    g_current_entity.vertex_flags = 0xC0;
    g_current_entity.point2 = c;
    ASSERT_EQ(append_current_entity(), 0);
  }
  begin_entity(kCoreVertex);
  g_current_entity.vertex_flags = 0x80;
  g_current_entity.face_vertices[0] = 1;
  g_current_entity.face_vertices[1] = 2;
  g_current_entity.face_vertices[2] = 3;
  ASSERT_EQ(append_current_entity(), 0);
  begin_entity(kCoreSequenceEnd);
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  line({30, 30, 0}, {31, 30, 0});
  ViewportRecord view;
  request_vector_plot_members({mesh}, 0);
  ASSERT_EQ(render_vector_plot_file(view), 0);
  const Parsed p = parse(g_vector_plot_file_name);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.entities.size(), 1u);
  EXPECT_EQ(p.entities[0].type, kCorePolyline);
  EXPECT_EQ(p.entities[0].points.size(), 3u);
  ASSERT_EQ(p.entities[0].polylines.size(), 1u);
  EXPECT_EQ(p.entities[0].polylines[0], (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace tracery

// Drawings that hold a closed cubic 3D polyline, or a polygon and a polyface mesh, opened by the
// program: listed, exported with their flags, counts, vertices in space and faces, moved as a
// whole, and saved and reopened unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "files/drawing_save.h"
#include "support/drawing_fixture.h"
#include "support/interchange_pairs.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

// Builds polylines and meshes record by record in the shared g_current_entity, saves them as a
// drawing and has the program export, move and save that drawing again. Each record is begun,
// filled, appended and closed before the next, and a header is followed by its vertices and then
// by a sequence end. The scripts export before they move, so the exported file is checked against
// the built coordinates and the listing against the displaced ones. A second run on the moved
// drawing must give the same listing.
const Point3 kCorners[] = {{1.0, 2.0, 3.0}, {4.0, 2.0, 5.0}, {4.0, 6.0, -1.0}};

class Polyline3dRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // The core's form of a closed cubic 3D polyline: the header, its vertices, its end.
    begin_entity(kCorePolyline);
    // The flags add up to 13, the number expected after the 19 in the listing and under code 70 in
    // the export; fit_type comes back under code 75.
    g_current_entity.polyline_flags = 8 | 4 | 1;
    g_current_entity.fit_type = 6;
    g_current_entity.follow_flag = 1;
    g_current_entity.elevation = 0.0;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
    for (const Point3& p : kCorners) {
      begin_entity_bare(kCoreVertex);
      // A vertex carries its position in point2; the export must return it under codes 10, 20 and
      // 30.
      g_current_entity.point2 = p;
      g_current_entity.vertex_flags = 0x20;
      ASSERT_EQ(append_current_entity(), 0);
      close_current_entity();
    }
    begin_entity_bare(kCoreSequenceEnd);
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
    drawing_ = tempPath("space.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  // MeshRun inherits this, so the hooks its own SetUp installs are reset here as well.
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // Each run lists to the same path, so a listing has to be compared before the next run replaces
  // it.
  testing::ProgramResult run(const std::string& drawing, const std::string& script) {
    listing_ = tempPath("entities.txt");
    return run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string drawing_, listing_;
};

TEST_F(Polyline3dRun, TheDrawingIsListedExportedMovedAndSavedWithItsVerticesInSpace) {
  const std::string exported = tempPath("space.ixf");
  const std::string moved = tempPath("moved");
  // The move from 0,0,0 to 10,0,1 adds 10 to x and 1 to z: the corner 4,6,-1 is listed as 14,6,0.
  // SAVEAS gets the name without its ending, and the second run opens it with .trd added.
  auto r = run(drawing_, "UNERASE\nEXPORT\n" + exported + "\n\nMOVE\nALL\n\n0,0,0\n10,0,1\nSAVEAS\n" + moved +
                             "\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Listed after the move: the flags stay, every vertex moved in space.
  EXPECT_EQ(bytes(listing_), "19 13 0 0,0\n20 11,2,4 32\n20 14,2,6 32\n20 14,6,0 32\n17\n") << r.out;

  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  std::vector<std::pair<std::string, std::map<int, std::string>>> entities;
  bool inside = false;
  // Gathers the ENTITIES section as one name and one map of fields for each entity. Code 0 starts
  // an entity, other codes go to the latest one, and a code that comes twice keeps its last value.
  // The ENTITIES group itself sets the flag while the list is still empty, so it is dropped.
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 0) entities.push_back({g.text, {}});
    else if (!entities.empty()) entities.back().second[g.code] = g.text;
  }
  // The header, three vertices and the sequence end make five; vertex i is therefore entity i + 1.
  ASSERT_EQ(entities.size(), 5u) << bytes(exported);
  EXPECT_EQ(entities[0].first, "POLYLINE");
  EXPECT_EQ(std::stoi(entities[0].second[70]), 13);
  EXPECT_EQ(std::stoi(entities[0].second[75]), 6);
  for (size_t i = 0; i < 3; ++i) {
    auto& fields = entities[i + 1].second;
    EXPECT_EQ(entities[i + 1].first, "POLYLINE_VERTEX");
    EXPECT_DOUBLE_EQ(std::stod(fields[10]), kCorners[i].x) << i;
    EXPECT_DOUBLE_EQ(std::stod(fields[20]), kCorners[i].y) << i;
    EXPECT_DOUBLE_EQ(std::stod(fields[30]), kCorners[i].z) << i;
    EXPECT_EQ(std::stoi(fields[70]), 32) << i;
  }
  EXPECT_EQ(entities[4].first, "SEQUENCE_END");

  // The moved drawing reopens as it was saved.
  auto again = run(moved + ".trd", "UNERASE\nQUIT\n");
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(bytes(listing_), "19 13 0 0,0\n20 11,2,4 32\n20 14,2,6 32\n20 14,6,0 32\n17\n") << again.out;
}

// Appends one record of the core's current entity and closes it.
void append_record() {
  // ASSERT_EQ needs a function that returns void, and on failure it leaves before the record is
  // closed.
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
}

// A 2 x 2 polygon mesh closed in N with a surface type, and a polyface of four vertices and two
// faces, the second with an invisible edge.
class MeshRun : public Polyline3dRun {
 protected:
  // Calls DrawingTest::SetUp directly and passes over the one of Polyline3dRun, so the drawing
  // holds the two meshes without the closed polyline.
  void SetUp() override {
    testing::DrawingTest::SetUp();
    install_table_hooks();
    begin_entity(kCorePolyline);
    g_current_entity.polyline_flags = 16 | 32;
    // Two by two vertices, so exactly four vertex records follow before the sequence end.
    g_current_entity.mesh_counts[0] = g_current_entity.mesh_counts[1] = 2;
    g_current_entity.mesh_densities[0] = 6;
    g_current_entity.fit_type = 8;
    g_current_entity.follow_flag = 1;
    append_record();
    for (const Point3& p : {Point3{0, 0, 0}, Point3{2, 0, 1}, Point3{0, 2, 1}, Point3{2, 2, 2}}) {
      begin_entity_bare(kCoreVertex);
      g_current_entity.point2 = p;
      g_current_entity.vertex_flags = 0x40;
      append_record();
    }
    begin_entity_bare(kCoreSequenceEnd);
    append_record();
    begin_entity(kCorePolyline);
    g_current_entity.polyline_flags = 64;
    // For the polyface the two counts are vertices and faces: four vertex records, then two face
    // records.
    g_current_entity.mesh_counts[0] = 4;
    g_current_entity.mesh_counts[1] = 2;
    g_current_entity.mesh_densities[0] = 0;
    g_current_entity.fit_type = 0;
    g_current_entity.follow_flag = 1;
    append_record();
    for (const Point3& p : {Point3{5, 0, 0}, Point3{7, 0, 0}, Point3{7, 2, 3}, Point3{5, 2, 3}}) {
      begin_entity_bare(kCoreVertex);
      g_current_entity.point2 = p;
      g_current_entity.vertex_flags = 0xC0;
      append_record();
    }
    // Corners are numbers of the vertices above, counted from 1, with 0 for an unused place. The
    // first face joins 5,0,0 and 7,0,0 and 7,2,3; in the second, -4 means vertex 4, and the minus
    // sign marks the invisible edge.
    const int16_t faces[2][4] = {{1, 2, 3, 0}, {1, 3, -4, 0}};
    for (const auto& f : faces) {
      begin_entity_bare(kCoreVertex);
      g_current_entity.point2 = Point3{0, 0, 0};
      g_current_entity.vertex_flags = 0x80;
      // The face is held by these numbers; its point stays at the origin and does not appear in
      // the listing.
      for (int i = 0; i < 4; ++i) g_current_entity.face_vertices[i] = f[i];
      append_record();
    }
    begin_entity_bare(kCoreSequenceEnd);
    append_record();
    drawing_ = tempPath("meshes.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
};

// The built meshes displaced by 1,1: the vertex 7,2,3 becomes 8,3,3, its z kept. The header rows
// give flags, counts, densities and fit type, so 16 | 32 shows as 48. Face rows list vertex
// numbers instead of a position, so the move must leave them unchanged.
const char kMeshesMoved[] =
    "19 48 2,2 6,0 8\n20 1,1,0 64\n20 3,1,1 64\n20 1,3,1 64\n20 3,3,2 64\n17\n"
    "19 64 4,2 0,0 0\n20 6,1,0 192\n20 8,1,0 192\n20 8,3,3 192\n20 6,3,3 192\n20 1,2,3,0 128\n"
    "20 1,3,-4,0 128\n17\n";

TEST_F(MeshRun, MeshesAreListedExportedMovedAndSavedWithTheirCountsAndFaces) {
  const std::string exported = tempPath("meshes.ixf");
  const std::string moved = tempPath("moved");
  auto r = run(drawing_, "UNERASE\nEXPORT\n" + exported + "\n\nMOVE\nALL\n\n0,0\n1,1\nSAVEAS\n" + moved + "\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(bytes(listing_), kMeshesMoved) << r.out;

  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  std::vector<std::pair<std::string, std::map<int, std::string>>> entities;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 0) entities.push_back({g.text, {}});
    else if (!entities.empty()) entities.back().second[g.code] = g.text;
  }
  // Entities 0 to 5 are the polygon mesh: header, four vertices, end. Entities 6 to 13 are the
  // polyface: header, four vertices, two faces, end.
  ASSERT_EQ(entities.size(), 14u) << bytes(exported);
  // Codes 71 and 72 hold the counts in a header, but the first two corners in a face. The second
  // face, entity 12, thus has 3 under 72 and -4 under 73.
  const struct {
    size_t entity;
    int code;
    int value;
  } expected[] = {
      {0, 70, 48}, {0, 71, 2}, {0, 72, 2}, {0, 73, 6}, {0, 75, 8}, {1, 70, 64}, {4, 70, 64},
      {6, 70, 64}, {6, 71, 4}, {6, 72, 2}, {7, 70, 192}, {11, 70, 128}, {11, 71, 1}, {11, 73, 3},
      {12, 72, 3}, {12, 73, -4},
  };
  for (const auto& e : expected) {
    auto& fields = entities[e.entity].second;
    // Checked first because operator[] would add an empty string for a missing code, and std::stoi
    // throws on that.
    ASSERT_TRUE(fields.count(e.code)) << e.entity << " " << e.code << "\n" << bytes(exported);
    EXPECT_EQ(std::stoi(fields[e.code]), e.value) << e.entity << " " << e.code;
  }
  // Entity 9 is the polyface's third vertex, 7,2,3, so its height must be 3.
  EXPECT_DOUBLE_EQ(std::stod(entities[9].second[30]), 3.0);
  EXPECT_EQ(entities[5].first, "SEQUENCE_END");
  EXPECT_EQ(entities[13].first, "SEQUENCE_END");

  auto again = run(moved + ".trd", "UNERASE\nQUIT\n");
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(bytes(listing_), kMeshesMoved) << again.out;
}

}  // namespace
}  // namespace tracery

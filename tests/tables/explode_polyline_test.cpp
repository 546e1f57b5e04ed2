// Polygon meshes, polyface meshes and 3D polylines of the drawing exploded: the 3D faces, lines
// and points they leave, with the mesh's layer and colour, and the new entities listed as
// those of the run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "support/drawing_fixture.h"
#include "tables/explode_command.h"

namespace tracery {
namespace {

class ExplodePolylineTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    open_temp_list(&g_explode_list);
  }
  void TearDown() override {
    close_temp_list(&g_explode_list);
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  static void appendRecord() {
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  // A polyline header of the flags and counts, its vertices and its end; the header's id.
  ObjectId addPolyline(uint16_t flags, int16_t m, int16_t n, const std::vector<Point3>& points,
                       const std::vector<std::vector<int16_t>>& faces = {}) {
    begin_entity(kCorePolyline);
    g_current_entity.polyline_flags = flags;
    g_current_entity.mesh_counts[0] = m;
    g_current_entity.mesh_counts[1] = n;
    g_current_entity.colour = 3;
    g_current_entity.follow_flag = 1;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    const uint16_t vertex = (flags & 0x40) ? 0xC0 : (flags & 0x10) ? 0x40 : 0x20;
    for (const Point3& p : points) {
      begin_entity_bare(kCoreVertex);
      g_current_entity.point2 = p;
      g_current_entity.vertex_flags = vertex;
      appendRecord();
    }
    for (const auto& f : faces) {
      begin_entity_bare(kCoreVertex);
      g_current_entity.vertex_flags = 0x80;
      for (int i = 0; i < 4; ++i) g_current_entity.face_vertices[i] = f[static_cast<size_t>(i)];
      appendRecord();
    }
    begin_entity_bare(kCoreSequenceEnd);
    appendRecord();
    return id;
  }
  std::vector<std::string> listing() {
    const std::string path = tempPath("entities.txt");
    write_entity_listing(path.c_str());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int listedInRun() {
    int count = 0;
    rewind_temp_list(&g_explode_list);
    TempListEntry e;
    while (next_temp_list_entry(&g_explode_list, &e) == 0)
      if (!temp_list_entry_is_deleted(e)) ++count;
    return count;
  }
};

// The kinds of the listed entities: the first word of each line.
std::vector<std::string> kinds(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(l.substr(0, l.find(' ')));
  return out;
}

TEST_F(ExplodePolylineTest, APolygonMeshBecomesAFaceForEachCellClosedOrOpen) {
  struct Case {
    uint16_t flags;
    size_t faces;
  };
  for (const Case& c : {Case{0x10, 6}, Case{0x10 | 0x20, 8}}) {
    std::vector<Point3> grid;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) grid.push_back(Point3{double(column), double(row), double(row * column)});
    const ObjectId id = addPolyline(c.flags, 3, 4, grid);
    ASSERT_EQ(explode_entity(id, 1), 1);
    const std::vector<std::string> lines = listing();
    EXPECT_EQ(kinds(lines), std::vector<std::string>(c.faces, "22")) << c.flags;
    EXPECT_EQ(listedInRun(), static_cast<int>(c.faces)) << c.flags;
    // The faces are erased for the next case.
    rewind_temp_list(&g_explode_list);
    TempListEntry e;
    while (next_temp_list_entry(&g_explode_list, &e) == 0) {
      seek_current_entity(e.id);
      erase_current_entity_dropping_display_1();
    }
    close_current_entity();
    close_temp_list(&g_explode_list);
    open_temp_list(&g_explode_list);
  }
}

TEST_F(ExplodePolylineTest, PolyfaceRecordsBecomeFacesLinesAndPointsAndA3dPolylineLines) {
  const ObjectId polyface =
      addPolyline(0x40, 4, 3, {Point3{0, 0, 0}, Point3{2, 0, 0}, Point3{2, 2, 1}, Point3{0, 2, 1}},
                  {{1, -2, 3, 0}, {2, 4, 0, 0}, {3, 0, 0, 0}, {1, 2, 9, 0}});
  ASSERT_EQ(explode_entity(polyface, 1), 1);
  const ObjectId path = addPolyline(0x08, 0, 0, {Point3{5, 0, 0}, Point3{6, 0, 1}, Point3{6, 1, 2}});
  ASSERT_EQ(explode_entity(path, 1), 1);
  const std::vector<std::string> lines = listing();
  // The face record naming a vertex that is not there is skipped.
  ASSERT_EQ(kinds(lines), (std::vector<std::string>{"22", "1", "2", "1", "1"})) << ::testing::PrintToString(lines);
  // Edge 2 invisible, and the fourth corner repeats the third.
  EXPECT_EQ(lines[0], "22 0,0,0 2,0,0 2,2,1 2,2,1 2");
  EXPECT_EQ(lines[2].rfind("2 2,2,1", 0), 0u) << lines[2];
  EXPECT_EQ(lines[1], "1 2,0,0 0,2,1");
  EXPECT_EQ(lines[3], "1 5,0,0 6,0,1");
  EXPECT_EQ(lines[4], "1 6,0,1 6,1,2");
  EXPECT_EQ(listedInRun(), 5);
}

}  // namespace
}  // namespace tracery

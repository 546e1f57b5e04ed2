// A drawing that holds a closed cubic 3D polyline, opened by the program: listed, exported with
// its flags and its vertices in space, moved as a whole, and saved and reopened unchanged.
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

const Point3 kCorners[] = {{1.0, 2.0, 3.0}, {4.0, 2.0, 5.0}, {4.0, 6.0, -1.0}};

class Polyline3dRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // The core's form of a closed cubic 3D polyline: the header, its vertices, its end.
    begin_entity(kCorePolyline);
    g_current_entity.polyline_flags = 8 | 4 | 1;
    g_current_entity.fit_type = 6;
    g_current_entity.follow_flag = 1;
    g_current_entity.elevation = 0.0;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
    for (const Point3& p : kCorners) {
      begin_entity_bare(kCoreVertex);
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
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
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
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 0) entities.push_back({g.text, {}});
    else if (!entities.empty()) entities.back().second[g.code] = g.text;
  }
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

}  // namespace
}  // namespace tracery

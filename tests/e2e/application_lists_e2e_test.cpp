#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::IxGroup;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An exported entity: its type and its groups.
struct Exported {
  std::string type;
  std::vector<IxGroup> groups;
  std::string text(int code) const {
    for (const IxGroup& g : groups)
      if (g.code == code) return g.text;
    return "";
  }
  double real(int code) const {
    for (const IxGroup& g : groups)
      if (g.code == code) return g.real;
    return 0.0;
  }
};

std::vector<Exported> exported_entities(const std::string& path) {
  std::vector<IxGroup> groups;
  std::string error;
  std::vector<Exported> out;
  if (!testing::ix_parse_text(bytes_of(path), &groups, &error)) {
    ADD_FAILURE() << error;
    return out;
  }
  bool in_entities = false;
  for (const IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") in_entities = true;
    if (g.code == 0 && g.text == "ENDSEC") in_entities = false;
    if (!in_entities) continue;
    if (g.code == 0) out.push_back(Exported{g.text, {}});
    else if (!out.empty()) out.back().groups.push_back(g);
  }
  return out;
}

// The program starts the application, which makes a line, a polyline, the layer PEER, moves the
// line onto it and sends a second polyline through the record channel; the script then saves.
// The drawing opened again holds all of it, and its screen shows the line in red.
class ApplicationListsRun : public testing::TraceryTest {};

TEST_F(ApplicationListsRun, AnApplicationsEntitiesAndLayerAreSavedAndShown) {
  const std::string dir = tempDir();
  const std::string log = dir + "/application.log";
  const std::string drawing = dir + "/peer";
  auto made = testing::run_program({TRACERY_PROGRAM, "--raster"}, "SAVE\n" + drawing + "\nQUIT\n",
                                   {"TRACERY_CONFIG_DIR=" + dir, "TRACERY_APPLICATION=" APP_LIST_PROGRAM,
                                    "APP_LINK_LOG=" + log});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string replies = bytes_of(log);
  // Every request was answered with code 4: the parts of the polyline with 2 while it is open,
  // the end and the other makes with 1.
  for (const char* line : {"line: 4 3 1", "polyline: 4 3 2", "vertex: 4 3 2", "end: 4 3 1", "layer: 4 3 1",
                           "change: 4 3 1", "open: 4 10 1", "record 0: 4 0", "record 1: 4 0", "record 2: 4 10"})
    EXPECT_NE(replies.find(line), std::string::npos) << line << "\n" << replies;

  const std::string png = dir + "/reopened.png";
  const std::string exported = dir + "/reopened.ixf";
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"},
                                    "EXPORT\n" + exported + "\n\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + dir,
                                     "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                         std::to_string(testing::kRasterHeight),
                                     "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  const std::vector<Exported> all = exported_entities(exported);
  int lines = 0, polylines = 0, vertices = 0, ends = 0;
  for (const Exported& e : all) {
    if (e.type == "LINE") {
      ++lines;
      EXPECT_EQ(e.text(8), "PEER");
    }
    polylines += e.type == "POLYLINE";
    vertices += e.type == "POLYLINE_VERTEX";
    ends += e.type == "SEQUENCE_END";
  }
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(polylines, 2);
  EXPECT_EQ(vertices, 5);
  EXPECT_EQ(ends, 2);
  // The middle of the line (4.5, 3.5) is red: the colour of its layer.
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  int px = 0, py = 0;
  testing::default_view_pixel(4.5, 3.5, &px, &py);
  bool red = false;
  for (int dy = -1; dy <= 1 && !red; ++dy)
    for (int dx = -1; dx <= 1 && !red; ++dx) {
      const int x = px + dx, y = py + dy;
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
      red = image.rgb[i] > 128 && image.rgb[i + 1] < 64 && image.rgb[i + 2] < 64;
    }
  EXPECT_TRUE(red) << px << "," << py;
}

// The application makes a block record with the reference flag and the path of a drawing the
// test saved: the reference is attached and placed, and the saved drawing holds both.
TEST_F(ApplicationListsRun, AnApplicationsBlockListAttachesAndPlacesAReference) {
  const std::string dir = tempDir();
  const std::string log = dir + "/application.log";
  auto sub = testing::run_program({TRACERY_PROGRAM, "--raster"},
                                  "LAYER\nNew\nWALLS\n\nLINE\n0,0\n5,5\n\nSAVE\n" + dir + "/sub\nQUIT\n",
                                  {"TRACERY_CONFIG_DIR=" + dir}, dir);
  ASSERT_EQ(sub.exit_code, 0) << sub.out << sub.err;
  const std::string drawing = dir + "/main";
  // The peer names the drawing as the working directory finds it.
  auto made = testing::run_program({TRACERY_PROGRAM, "--raster"}, "SAVE\n" + drawing + "\nQUIT\n",
                                   {"TRACERY_CONFIG_DIR=" + dir, "TRACERY_APPLICATION=" APP_LIST_PROGRAM,
                                    "APP_LINK_LOG=" + log, "APP_LIST_REFERENCE=sub"},
                                   dir);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string replies = bytes_of(log);
  EXPECT_NE(replies.find("reference: 4 3 1"), std::string::npos) << replies << made.out;
  EXPECT_NE(made.out.find("SITE attached."), std::string::npos) << made.out;

  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"},
                                    "LAYER\n?\n\n\nREFERENCE\n?\n\nLIST\nAll\n\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + dir}, dir);
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  // Reopened, the reference is read again from its path: its drawing's layer is back.
  EXPECT_NE(again.out.find("SITE|WALLS"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("References: 1"), std::string::npos) << again.out;
  // The block reference placing it, where and as large as the application asked.
  const size_t listed = again.out.find("Block name: SITE");
  ASSERT_NE(listed, std::string::npos) << again.out;
  const std::string placed = again.out.substr(listed);
  EXPECT_NE(placed.find("Insertion point: X=20.0000  Y=0.0000"), std::string::npos) << placed;
  EXPECT_NE(placed.find("X scale factor: 2.0000"), std::string::npos) << placed;
  EXPECT_NE(placed.find("Z scale factor: 2.0000"), std::string::npos) << placed;
}

}  // namespace
}  // namespace tracery

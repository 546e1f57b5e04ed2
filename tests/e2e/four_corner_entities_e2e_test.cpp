// Solids, traces and 3D faces drawn with SOLID, TRACE and FACE are drawing objects: listed,
// saved and reopened unchanged, exported with their groups, and on the screen as filled areas
// and as faces with their invisible edges left out.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::ScreenImage;

// The view 0,0 - 32,24 on 320 x 240 pixels: 10 pixels a drawing unit.
constexpr int kWidth = 320, kHeight = 240;
int pixel_x(double x) { return static_cast<int>(x * 10.0); }
int pixel_y(double y) { return kHeight - 1 - static_cast<int>(y * 10.0); }

// A solid over 2,2 - 8,6 (corners in bow-tie order), a trace of width 2 from 2,12 to 14,12, and
// a face 16,2 - 26,2 - 26,10 - 16,10 whose edge from its third corner (the top) is invisible.
const char kDrawing[] =
    "ZOOM\nW\n0,0\n32,24\n"
    "SOLID\n2,2\n8,2\n2,6\n8,6\n\n"
    "TRACE\n2\n2,12\n14,12\n\n"
    "FACE\n16,2,0\n26,2,0\nI\n26,10,0\n16,10,0\n\n";
const char kListed[] =
    "11 2,2 8,2 2,6 8,6 0 0 0,0,1\n"
    "9 2,13 2,11 14,13 14,11 0 0 0,0,1\n"
    "22 16,2,0 26,2,0 26,10,0 16,10,0 4\n";

class FourCornerRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& png = "") {
    listing_ = tempDir() + "/entities.txt";
    std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_,
                                    "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    if (!png.empty()) env.push_back("TRACERY_SCREEN_PNG=" + png);
    return run_program({TRACERY_PROGRAM, "--raster"}, script, env);
  }
  std::string listing() const { return bytes(listing_); }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string listing_;
};

// The groups of each entity of the exported ENTITIES section, by entity name, in order.
std::vector<std::pair<std::string, std::map<int, std::string>>> exported_entities(const std::string& text,
                                                                                   std::string* error) {
  std::vector<testing::IxGroup> groups;
  std::vector<std::pair<std::string, std::map<int, std::string>>> out;
  if (!testing::ix_parse_text(text, &groups, error)) return out;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 0) out.push_back({g.text, {}});
    else if (!out.empty() && g.code != 5) out.back().second[g.code] = g.text;
  }
  return out;
}

TEST_F(FourCornerRun, SolidsTracesAndFacesAreSavedReopenedAndExportedUnchanged) {
  const std::string drawing = tempDir() + "/corners";
  auto first = run(std::string(kDrawing) + "SAVE\n" + drawing + "\nQUIT\n");
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Fourth point: 8,6\nThird point: \n"), std::string::npos) << first.out;
  EXPECT_EQ(listing(), kListed) << first.out;

  const std::string exported = tempDir() + "/corners.ixf";
  auto second = run("OPEN\n" + drawing + ".trd\nUNERASE\nEXPORT\n" + exported + "\n\nQUIT\n");
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(listing(), kListed) << second.out;
  std::string error;
  const auto entities = exported_entities(bytes(exported), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(entities.size(), 3u) << bytes(exported);
  EXPECT_EQ(entities[0].first, "FILLED_QUAD_VARIANT");
  EXPECT_EQ(entities[1].first, "FILLED_QUAD");
  EXPECT_EQ(entities[2].first, "FACE_3D");
  const struct {
    size_t entity;
    int code;
    double value;
  } expected[] = {
      {0, 10, 2}, {0, 20, 2}, {0, 11, 8}, {0, 21, 2}, {0, 12, 2}, {0, 22, 6}, {0, 13, 8}, {0, 23, 6},
      {1, 10, 2}, {1, 20, 13}, {1, 13, 14}, {1, 23, 11},
      {2, 10, 16}, {2, 21, 2}, {2, 12, 26}, {2, 22, 10}, {2, 33, 0}, {2, 70, 4},
  };
  for (const auto& e : expected) {
    const auto& fields = entities[e.entity].second;
    const auto found = fields.find(e.code);
    ASSERT_NE(found, fields.end()) << e.entity << " " << e.code << "\n" << bytes(exported);
    EXPECT_DOUBLE_EQ(std::stod(found->second), e.value) << e.entity << " " << e.code;
  }
  // Both filled kinds file the same subclass marker; the face its own.
  EXPECT_EQ(entities[0].second.at(100), entities[1].second.at(100));
  EXPECT_NE(entities[0].second.at(100), entities[2].second.at(100));
}

TEST_F(FourCornerRun, TheScreenFillsTheSolidAndLeavesTheInvisibleFaceEdgeOut) {
  const std::string png = tempPath("corners.png");
  auto r = run(std::string(kDrawing) + "QUIT\nN\n", png);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ScreenImage image;
  ASSERT_TRUE(read_png(png, &image)) << r.out;
  ASSERT_EQ(image.width, kWidth);
  // Inside the solid and the trace: filled, not only outlined.
  for (const auto& p : {std::pair{5.0, 4.0}, std::pair{3.0, 3.0}, std::pair{7.0, 5.0}, std::pair{8.0 - 0.5, 12.0}})
    EXPECT_TRUE(image.lit(pixel_x(p.first), pixel_y(p.second))) << p.first << "," << p.second;
  // Outside them and inside the face: background (a face is not filled).
  for (const auto& p : {std::pair{10.0, 4.0}, std::pair{5.0, 9.0}, std::pair{21.0, 6.0}})
    EXPECT_FALSE(image.lit(pixel_x(p.first), pixel_y(p.second))) << p.first << "," << p.second;
  // The face's visible edges are drawn; its top edge (from the third corner) is not.
  EXPECT_TRUE(image.litNear(pixel_x(21), pixel_y(2))) << "bottom edge";
  EXPECT_TRUE(image.litNear(pixel_x(26), pixel_y(6))) << "right edge";
  EXPECT_TRUE(image.litNear(pixel_x(16), pixel_y(6))) << "left edge";
  for (double x : {18.0, 21.0, 24.0}) EXPECT_FALSE(image.litNear(pixel_x(x), pixel_y(10))) << "top edge at " << x;
}

}  // namespace
}  // namespace tracery

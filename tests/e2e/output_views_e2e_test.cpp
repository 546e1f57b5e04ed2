// The hidden-line and shaded views of the screen and screen snapshots, through the program: a
// face over another hides its edges with HIDE, fills the picture's middle with its colour with
// SHADE; a snapshot written with SNAPSHOT brings the picture back after the drawing is erased,
// and a damaged snapshot is refused without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/snapshot_file.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::ScreenImage;

// The view -2,-2 .. 30,22 on 320 x 240 pixels: 10 pixels a drawing unit.
constexpr int kWidth = 320, kHeight = 240;
int pixel_x(double x) { return static_cast<int>((x + 2.0) * 10.0); }
int pixel_y(double y) { return kHeight - 1 - static_cast<int>((y + 2.0) * 10.0); }

// A red face 2,2 - 8,8 at height 0 under a green one 0,0 - 10,10 at height 5, seen from above.
const char kFaces[] =
    "ZOOM\nW\n-2,-2\n30,22\n"
    "COLOUR\n1\nFACE\n2,2,0\n8,2,0\n8,8,0\n2,8,0\n\n"
    "COLOUR\n3\nFACE\n0,0,5\n10,0,5\n10,10,5\n0,10,5\n\n";

class OutputViewRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& png) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_PNG=" + png,
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       tempDir());
  }
  // The picture the script leaves on the screen.
  ScreenImage picture(const std::string& script, const std::string& name, testing::ProgramResult* out = nullptr) {
    const std::string png = tempPath(name);
    const testing::ProgramResult r = run(script, png);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
    if (out) *out = r;
    ScreenImage image;
    EXPECT_TRUE(read_png(png, &image)) << r.out;
    return image;
  }
  // Samples along a horizontal segment at y, away from its ends, lit within a pixel.
  static int lit_along(const ScreenImage& image, double x1, double x2, double y) {
    int n = 0;
    for (int k = 2; k <= 18; ++k) n += image.litNear(pixel_x(x1 + (x2 - x1) * k / 20.0), pixel_y(y));
    return n;
  }
  static bool red(const ScreenImage& image, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
    return image.rgb[i] > 0 && image.rgb[i + 1] == 0 && image.rgb[i + 2] == 0;
  }
  static bool green(const ScreenImage& image, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
    return image.rgb[i] == 0 && image.rgb[i + 1] > 0 && image.rgb[i + 2] == 0;
  }
};

TEST_F(OutputViewRun, HideRemovesTheEdgesOfTheLowerFaceAndKeepsTheUpperOnes) {
  const ScreenImage plain = picture(std::string(kFaces) + "QUIT\nN\n", "plain.png");
  const ScreenImage hidden = picture(std::string(kFaces) + "HIDE\nQUIT\nN\n", "hidden.png");
  // Without HIDE both faces' edges show; with it only the upper face's.
  EXPECT_EQ(lit_along(plain, 2, 8, 2), 17);
  EXPECT_EQ(lit_along(plain, 0, 10, 0), 17);
  EXPECT_EQ(lit_along(hidden, 2, 8, 2), 0);
  EXPECT_EQ(lit_along(hidden, 2, 8, 8), 0);
  EXPECT_EQ(lit_along(hidden, 0, 10, 0), 17);
  EXPECT_EQ(lit_along(hidden, 0, 10, 10), 17);
  EXPECT_TRUE(green(hidden, pixel_x(5), pixel_y(0)));
}

TEST_F(OutputViewRun, AHiddenViewStaysThroughARedrawAndARegenerationBringsTheEdgesBack) {
  const ScreenImage redrawn = picture(std::string(kFaces) + "HIDE\nREDRAW\nQUIT\nN\n", "redrawn.png");
  EXPECT_EQ(lit_along(redrawn, 2, 8, 2), 0);
  EXPECT_EQ(lit_along(redrawn, 0, 10, 0), 17);
  const ScreenImage regenerated = picture(std::string(kFaces) + "HIDE\nREGEN\nQUIT\nN\n", "regenerated.png");
  EXPECT_EQ(lit_along(regenerated, 2, 8, 2), 17);
}

TEST_F(OutputViewRun, ShadeFillsThePictureWithTheNearerFacesColour) {
  const ScreenImage plain = picture(std::string(kFaces) + "QUIT\nN\n", "plain.png");
  const ScreenImage shaded = picture(std::string(kFaces) + "SHADE\nQUIT\nN\n", "shaded.png");
  EXPECT_FALSE(plain.lit(pixel_x(5), pixel_y(5)));
  EXPECT_TRUE(green(shaded, pixel_x(5), pixel_y(5)));
  EXPECT_TRUE(green(shaded, pixel_x(3), pixel_y(3)));
  // Outside the faces nothing is filled.
  EXPECT_FALSE(shaded.lit(pixel_x(20), pixel_y(15)));
  // The red face lies wholly under the green one.
  int red_pixels = 0;
  for (int y = 0; y < shaded.height; ++y)
    for (int x = 0; x < shaded.width; ++x) red_pixels += red(shaded, x, y);
  EXPECT_EQ(red_pixels, 0);
}

// Two lines across the picture: along y = 3 and up x = 15.
const char kLines[] = "ZOOM\nW\n-2,-2\n30,22\nLINE\n1,3\n25,3\n\nLINE\n15,1\n15,20\n\n";

int lit_up(const ScreenImage& image, double x, double y1, double y2) {
  int n = 0;
  for (int k = 2; k <= 18; ++k) n += image.litNear(pixel_x(x), pixel_y(y1 + (y2 - y1) * k / 20.0));
  return n;
}

TEST_F(OutputViewRun, ASnapshotShowsTheLinesAgainAfterTheDrawingIsErased) {
  testing::ProgramResult r;
  const ScreenImage erased = picture(std::string(kLines) + "SNAPSHOT\nplan\nERASE\nALL\n\nQUIT\nN\n", "erased.png", &r);
  EXPECT_NE(r.out.find("The snapshot was written to plan.tsn"), std::string::npos) << r.out;
  EXPECT_EQ(lit_along(erased, 1, 25, 3), 0);
  EXPECT_TRUE(std::filesystem::exists(tempPath("plan.tsn")));
  const ScreenImage shown =
      picture(std::string(kLines) + "SNAPSHOT\nplan\nERASE\nALL\n\nSHOWSNAPSHOT\nplan\nQUIT\nN\n", "shown.png", &r);
  EXPECT_EQ(lit_along(shown, 1, 25, 3), 17) << r.out;
  EXPECT_EQ(lit_up(shown, 15, 1, 20), 17) << r.out;
  // Nothing else: the snapshot holds the two lines alone.
  EXPECT_FALSE(shown.lit(pixel_x(8), pixel_y(12)));
}

TEST_F(OutputViewRun, AnUndoOfShowingASnapshotPutsTheDrawingsPictureBack) {
  testing::ProgramResult r;
  // The undo takes back the showing alone: the erased drawing shows (nothing); a second undo
  // takes back the erasing.
  const ScreenImage once = picture(std::string(kLines) + "SNAPSHOT\nplan\nERASE\nALL\n\nSHOWSNAPSHOT\nplan\nU\nQUIT\nN\n",
                                   "once.png", &r);
  EXPECT_EQ(lit_along(once, 1, 25, 3), 0) << r.out;
  const ScreenImage twice =
      picture(std::string(kLines) + "SNAPSHOT\nplan\nERASE\nALL\n\nSHOWSNAPSHOT\nplan\nU\nU\nQUIT\nN\n", "twice.png", &r);
  EXPECT_EQ(lit_along(twice, 1, 25, 3), 17) << r.out;
}

TEST_F(OutputViewRun, ASnapshotOfFourTiledViewportsBringsBackEveryOne) {
  const std::string tiles = std::string(kLines) + "VIEWPORTS\n4\n";
  const ScreenImage before = picture(tiles + "QUIT\nN\n", "tiles.png");
  const ScreenImage shown = picture(tiles + "SNAPSHOT\nfour\nERASE\nALL\n\nSHOWSNAPSHOT\nfour\nQUIT\nN\n", "four.png");
  ASSERT_EQ(before.width, shown.width);
  ASSERT_EQ(before.height, shown.height);
  ASSERT_GT(before.litCount(), 100);
  int same = 0, differ = 0;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x) {
      if (before.lit(x, y) && shown.lit(x, y)) ++same;
      else if (before.lit(x, y) != shown.lit(x, y)) ++differ;
    }
  EXPECT_EQ(same, before.litCount());
  EXPECT_EQ(differ, 0);
}

TEST_F(OutputViewRun, ASnapshotOfAHiddenViewKeepsWhatHideLeft) {
  const ScreenImage shown = picture(std::string(kFaces) + "HIDE\nSNAPSHOT\nfaces\nERASE\nALL\n\nSHOWSNAPSHOT\nfaces\nQUIT\nN\n",
                                    "faces.png");
  EXPECT_EQ(lit_along(shown, 0, 10, 0), 17);
  EXPECT_EQ(lit_along(shown, 2, 8, 2), 0);
}

TEST_F(OutputViewRun, ADamagedSnapshotIsRefusedAndTheProgramGoesOn) {
  // The snapshot cut to 10 bytes: refused, nothing drawn, the session carries on.
  testing::ProgramResult r;
  picture(std::string(kLines) + "SNAPSHOT\nplan\nQUIT\nN\n", "first.png", &r);
  const std::string path = tempPath("plan.tsn");
  ASSERT_TRUE(std::filesystem::exists(path)) << r.out;
  std::filesystem::resize_file(path, 10);
  const ScreenImage after = picture(std::string(kLines) + "SHOWSNAPSHOT\nplan\nLINE\n1,15\n25,15\n\nQUIT\nN\n", "after.png", &r);
  EXPECT_NE(r.out.find("plan.tsn is not a snapshot, or it is damaged."), std::string::npos) << r.out;
  // The drawing stays on the screen and the next command works.
  EXPECT_EQ(lit_along(after, 1, 25, 3), 17);
  EXPECT_EQ(lit_along(after, 1, 25, 15), 17);
  // A name that is no snapshot, and an entry missing from a library.
  picture("SHOWSNAPSHOT\nnothing\nQUIT\nN\n", "missing.png", &r);
  EXPECT_NE(r.out.find("The snapshot nothing was not found."), std::string::npos) << r.out;
}

TEST_F(OutputViewRun, ASnapshotThatCannotBeWrittenSaysSoAndLeavesWhatWasThere) {
  testing::ProgramResult r;
  // A folder of the snapshot's name cannot be replaced; a missing folder cannot take it.
  std::filesystem::create_directory(tempPath("taken.tsn"));
  picture(std::string(kLines) + "SNAPSHOT\ntaken\nSNAPSHOT\nmissing/plan\nSNAPSHOT\nplan\nQUIT\nN\n", "failed.png", &r);
  EXPECT_NE(r.out.find("The snapshot taken.tsn could not be written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The snapshot missing/plan.tsn could not be written"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(tempPath("taken.tsn")));
  EXPECT_FALSE(std::filesystem::exists(tempPath("missing")));
  // The session goes on: the next snapshot is written.
  EXPECT_NE(r.out.find("The snapshot was written to plan.tsn."), std::string::npos) << r.out;
}

TEST_F(OutputViewRun, ALibraryEntryIsShownByNameAndExtractedIntoTheCurrentDirectory) {
  testing::ProgramResult r;
  picture(std::string(kLines) + "SNAPSHOT\nplan\nQUIT\nN\n", "first.png", &r);
  std::ifstream in(tempPath("plan.tsn"), std::ios::binary);
  const std::vector<std::uint8_t> snapshot((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(snapshot.empty());
  std::vector<std::uint8_t> library;
  ASSERT_EQ(build_snapshot_library({{"WALL", snapshot}, {"ROOF", snapshot}}, &library), 0);
  {
    std::ofstream out(tempPath("plans.tsl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(library.data()), static_cast<std::streamsize>(library.size()));
  }
  const ScreenImage roof = picture("SHOWSNAPSHOT\nplans(roof)\nQUIT\nN\n", "roof.png", &r);
  EXPECT_EQ(lit_along(roof, 1, 25, 3), 17) << r.out;
  picture("SHOWSNAPSHOT\nplans(cellar)\nQUIT\nN\n", "cellar.png", &r);
  EXPECT_NE(r.out.find("The entry CELLAR is not in the snapshot library"), std::string::npos) << r.out;
  picture("SHOWSNAPSHOT\n*plans(roof)\nQUIT\nN\n", "extract.png", &r);
  std::ifstream extracted(tempPath("ROOF.tsn"), std::ios::binary);
  const std::vector<std::uint8_t> copy((std::istreambuf_iterator<char>(extracted)), std::istreambuf_iterator<char>());
  EXPECT_EQ(copy, snapshot) << r.out;
}

TEST_F(OutputViewRun, ASnapshotOfTheOlderFormatIsShownWithItsNotice) {
  testing::ProgramResult r;
  picture(std::string(kLines) + "SNAPSHOT\nplan\nQUIT\nN\n", "first.png", &r);
  std::ifstream in(tempPath("plan.tsn"), std::ios::binary);
  const std::vector<std::uint8_t> now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(now.size(), static_cast<std::size_t>(kSnapshotHeaderSize));
  // The same picture behind the 40-byte header of format 1.
  std::vector<std::uint8_t> old(now.begin(), now.begin() + 18);
  old.push_back(1);
  old.push_back(0);
  old.insert(old.end(), now.begin() + 19, now.begin() + kSnapshotHeaderSize);
  old.insert(old.end(), 8, 0);
  old.insert(old.end(), now.begin() + kSnapshotHeaderSize, now.end());
  {
    std::ofstream out(tempPath("older.tsn"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  }
  const ScreenImage shown = picture("SHOWSNAPSHOT\nolder\nQUIT\nN\n", "older.png", &r);
  EXPECT_EQ(lit_along(shown, 1, 25, 3), 17) << r.out;
  EXPECT_NE(r.out.find("made on another kind of display"), std::string::npos) << r.out;
  // The program's own snapshot carries no notice.
  picture("SHOWSNAPSHOT\nplan\nQUIT\nN\n", "own.png", &r);
  EXPECT_EQ(r.out.find("made on another kind of display"), std::string::npos) << r.out;
}

TEST_F(OutputViewRun, PreviewDrawsThePaperAndWhatThePlotWouldHold) {
  testing::ProgramResult r;
  const ScreenImage plain = picture("QUIT\nN\n", "empty.png", &r);
  EXPECT_EQ(plain.litCount(), 0);
  const ScreenImage shown = picture(std::string(kLines) + "PLOT\nE\nN\n\nPREVIEW\nQUIT\nN\n", "preview.png", &r);
  // The paper's outline: a margin of a 32nd of the width around it.
  const int margin = kWidth / 32;
  int outline = 0;
  for (int y = margin + 5; y < kHeight - margin - 5; y += 10) outline += shown.litNear(margin, y);
  EXPECT_GT(outline, 10) << r.out;
  // The drawing's lines are inside it (what the screen showed before was cleared).
  int inside = 0;
  for (int y = margin + 2; y < kHeight - margin - 2; ++y)
    for (int x = margin + 2; x < kWidth - margin - 2; ++x) inside += shown.lit(x, y);
  EXPECT_GT(inside, 20) << r.out;
}

// The floating dialog of the preview: zoom runs the view box (Enter takes it as it stands), the
// end button gives the screen back to the drawing, drawn as before the preview.
TEST_F(OutputViewRun, ThePreviewsDialogZoomsAndItsEndButtonBringsTheDrawingBack) {
  testing::ProgramResult r;
  const ScreenImage before = picture(std::string(kLines) + "QUIT\nN\n", "before.png", &r);
  const std::string events = tempPath("preview_events.txt");
  std::ofstream(events) << "press zoom\npress end\n";
  const std::string png = tempPath("ended.png");
  r = run_program({TRACERY_PROGRAM, "--raster"}, std::string(kLines) + "PREVIEW\n\nQUIT\nN\n",
                  {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_PNG=" + png, "TRACERY_DIALOG_SCRIPT=" + events,
                   "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                  tempDir());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
  ScreenImage ended;
  ASSERT_TRUE(read_png(png, &ended)) << r.out;
  EXPECT_GT(before.litCount(), 0);
  EXPECT_EQ(ended.rgb, before.rgb) << r.out;
  EXPECT_EQ(lit_along(ended, 1, 25, 3), 17) << r.out;
}

}  // namespace
}  // namespace tracery

// A drawing opened from its file shows its first prompt before its picture: the picture is drawn
// when the program waits at the command prompt or when the views are needed, and it shows what
// the drawing holds then, whatever the script did to the drawing before.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using testing::ProgramResult;
using testing::read_png;
using testing::run_program;
using testing::ScreenImage;
using testing::segment_absent;
using testing::segment_shown;

class OpenedDrawingPictureRun : public testing::RasterRun {
 protected:
  // Runs the program on the drawing with its screen written to the named picture.
  ProgramResult runOn(const std::string& script, const std::string& picture) {
    return run_program({TRACERY_PROGRAM, "--raster", drawing_}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + tempPath(picture)});
  }
  // A drawing of three level lines, saved with the view of a new drawing.
  void SetUp() override {
    RasterRun::SetUp();
    drawing_ = tempPath("lines");
    const ProgramResult made = runOn("LINE\n1,1\n9,1\n\nLINE\n1,3\n9,3\n\nLINE\n1,5\n9,5\n\nSAVE\nQUIT\n", "made.png");
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  ScreenImage picture(const std::string& name) {
    ScreenImage image;
    EXPECT_TRUE(read_png(tempPath(name), &image)) << name;
    return image;
  }
  std::string drawing_;
};

TEST_F(OpenedDrawingPictureRun, ADrawingLeftAtItsFirstPromptEndsWithItsWholePicture) {
  const ProgramResult left = runOn("QUIT\n", "left.png");
  ASSERT_EQ(left.exit_code, 0) << left.out << left.err;
  const ProgramResult rebuilt = runOn("REGEN\nQUIT\n", "rebuilt.png");
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.out << rebuilt.err;
  const ScreenImage image = picture("left.png");
  for (double y : {1.0, 3.0, 5.0}) EXPECT_TRUE(segment_shown(image, 1.0, y, 9.0, y)) << y;
  // The picture owed at the end is the one a rebuild draws.
  EXPECT_EQ(image.rgb, picture("rebuilt.png").rgb);
}

TEST_F(OpenedDrawingPictureRun, ThePictureShowsWhatTheScriptLeftInTheDrawing) {
  // A line added and one erased before anything draws the views.
  const ProgramResult changed = runOn("LINE\n1,7\n9,7\n\nERASE\n5,3\n\nQUIT\nN\n", "changed.png");
  ASSERT_EQ(changed.exit_code, 0) << changed.out << changed.err;
  const ScreenImage image = picture("changed.png");
  for (double y : {1.0, 5.0, 7.0}) EXPECT_TRUE(segment_shown(image, 1.0, y, 9.0, y)) << y;
  EXPECT_TRUE(segment_absent(image, 1.0, 3.0, 9.0, 3.0));
  // The same changes with a rebuild between them leave the same picture.
  const ProgramResult again = runOn("REGEN\nLINE\n1,7\n9,7\n\nERASE\n5,3\n\nQUIT\nN\n", "again.png");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(image.rgb, picture("again.png").rgb);
}

TEST_F(OpenedDrawingPictureRun, TheViewsFilesHoldThePictureWhenTheyAreDumped) {
  // A dump of the display files as the first command: they hold every line, as after a rebuild.
  const auto dumped = [&](const std::string& before, const std::string& name) {
    const ProgramResult r = runOn(before + "DUMPDISPLAY\n" + tempPath(name) + "\nQUIT\n", name + ".png");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::ifstream in(tempPath(name));
    std::vector<std::string> entities;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Entity ", 0) == 0) entities.push_back(line);
    return entities;
  };
  const std::vector<std::string> first = dumped("", "first.txt");
  EXPECT_EQ(first.size(), 3u);
  for (const std::string& line : first) EXPECT_NE(line.find("LINE"), std::string::npos) << line;
  EXPECT_EQ(first, dumped("REGEN\n", "rebuilt.txt"));
}

// Objects are found in what the views show, so a selection in a script run on a drawing just
// opened (its picture still owed) finds them: a window around a block reference, a crossing of
// a text and a pick on a reference.
TEST_F(OpenedDrawingPictureRun, ASelectionBeforeThePictureFindsTheDrawingsObjects) {
  const ProgramResult made = runOn("LINE\n0,0\n1,0\n\nBLOCK\nbar\n0,0\nL\n\n"
                                   "INSERT\nbar\n1,7\n\n\n\nINSERT\nbar\n5,7\n\n\n\n"
                                   "TEXT\n2,8\n0.5\n0\nnote\nSAVE\nQUIT\n",
                                   "made2.png");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const ProgramResult r = runOn("ERASE\nW\n0.5,6.5\n2.5,7.5\n\n"
                                "ERASE\nC\n2.1,8.1\n2.3,8.3\n\n"
                                "ERASE\n5.5,7\n\n"
                                "QUIT\nN\n",
                                "selected.png");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t found = 0;
  for (size_t at = r.out.find("1 found"); at != std::string::npos; at = r.out.find("1 found", at + 1)) ++found;
  EXPECT_EQ(found, 3u) << r.out;
  EXPECT_EQ(r.out.find("0 found"), std::string::npos) << r.out;
  const ScreenImage image = picture("selected.png");
  EXPECT_TRUE(segment_absent(image, 1.0, 7.0, 2.0, 7.0));
  EXPECT_TRUE(segment_absent(image, 5.0, 7.0, 6.0, 7.0));
  // The level lines of the drawing were not selected and stay.
  for (double y : {1.0, 3.0, 5.0}) EXPECT_TRUE(segment_shown(image, 1.0, y, 9.0, y)) << y;
}

}  // namespace
}  // namespace tracery

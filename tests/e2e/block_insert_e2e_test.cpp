// Blocks made with BLOCK and placed with INSERT and INSERTARRAY: listed, drawn in every array
// cell, saved and reopened unchanged and drawn again from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "support/plot_file_strokes.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;
using BlockInsertRun = testing::RasterRun;

// A unit square from the origin, made the block "box" about the origin; placed at 5,5 at scale
// 2 turned a quarter, and as 2 rows and 3 columns 2 apart from 0.5,0.5.
const char* const kDrawAndPlace =
    "LINE\n0,0\n1,0\n1,1\n0,1\nC\n"
    "BLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\nbox\n5,5\n2\n\n90\n"
    "INSERTARRAY\nbox\n0.5,0.5\n\n\n\n2\n3\n2\n";

const std::vector<std::string> kPlaced = {"14 BOX 5,5,0 2,2,2 90 0,0 0,0", "14 BOX 0.5,0.5,0 1,1,1 0 3,2 2,2"};

void expect_placed_squares(const Image& image, const std::string& what) {
  // The turned reference: the square's first side runs from 5,5 up to 5,7.
  EXPECT_TRUE(segment_shown(image, 5, 5, 5, 7)) << what;
  EXPECT_TRUE(segment_shown(image, 3, 5, 3, 7)) << what;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) {
      const double x = 0.5 + 2 * column, y = 0.5 + 2 * row;
      EXPECT_TRUE(segment_shown(image, x, y, x + 1, y)) << what << " cell " << row << "," << column;
      EXPECT_TRUE(segment_shown(image, x + 1, y, x + 1, y + 1)) << what << " cell " << row << "," << column;
    }
  // The defined square left the drawing, and nothing stands in a fourth column.
  EXPECT_TRUE(segment_absent(image, 0, 0, 0.4, 0)) << what;
  EXPECT_TRUE(segment_absent(image, 6.5, 0.5, 7.5, 0.5)) << what;
}

TEST_F(BlockInsertRun, ADefinedBlockIsPlacedPlainlyAndAsAnArrayAndComesBackFromTheFile) {
  const std::string drawing = tempPath("boxes");
  auto first = run(std::string(kDrawAndPlace) + "SAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("4 found"), std::string::npos) << first.out;
  // The name asked again defaults to the last one inserted.
  EXPECT_NE(first.out.find("<BOX>"), std::string::npos) << first.out;
  EXPECT_EQ(entities(), kPlaced) << first.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << first.out;
  expect_placed_squares(image, "drawn");

  // Reopened: the same references, drawn from the file's block. An insertion with no name and
  // no last name ends at once and lists the drawing.
  auto second = run("OPEN\n" + drawing + ".trd\nINSERT\n\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), kPlaced) << second.out;
  ASSERT_TRUE(read_png(png_, &image)) << second.out;
  expect_placed_squares(image, "reopened");
}

TEST_F(BlockInsertRun, AnswersThatCannotPlaceABlockEndTheCommandWithTheDrawingUnchanged) {
  struct Case {
    const char* answers;
    const char* told;  // printed
    const char* asked;  // the prompt that must not follow
  };
  const Case cases[] = {
      // No such block (and no drawing file is read for it).
      {"INSERT\nnone\n", "The drawing none.trd cannot be read.", "Insertion point"},
      // A loose-entity insertion has no array form: the command ends at once.
      {"INSERTARRAY\n*box\n", "Block name (or ?): ", "Insertion point"},
      // A name a block may not have.
      {"BLOCK\na.b\n", "A.B is not a valid block name.", "Insertion base point: a"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string("LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n") + c.answers + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.answers << r.out << r.err;
    EXPECT_NE(r.out.find(c.told), std::string::npos) << c.answers << r.out;
    const size_t after = r.out.rfind("BLOCK");
    EXPECT_EQ(r.out.find(c.asked, after), std::string::npos) << c.answers << r.out;
    EXPECT_TRUE(entities().empty()) << c.answers << r.out;
  }
  // A tiny scale is refused and asked again; a corner gives X and Y; rows 1 and columns 3 ask
  // only the column spacing and keep no row count.
  auto r = run(
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERT\nbox\n1,1\n1e-12\n2\n-2\n\n"
      "INSERT\nbox\n2,2\n5,5\n\n"
      "INSERTARRAY\nbox\n0,0\n\n\n\n1\n3\n1.5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("That scale is too small."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unit cell"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 1,1,0 2,-2,2 0 0,0 0,0", "14 BOX 2,2,0 3,3,3 0 0,0 0,0",
                                                  "14 BOX 0,0,0 1,1,1 0 3,0 1.5,0"}))
      << r.out;
}

TEST_F(BlockInsertRun, AStarredNamePlacesTheBlocksEntitiesAndAQuestionMarkListsTheBlocks) {
  // The line (0,0)-(1,0) at scale 2 turned a quarter from 3,3 runs from 3,3 to 3,5.
  auto r = run(
      "LINE\n0,0\n1,0\n\nBLOCK\nbar\n0,0\nW\n-1,-1\n2,2\n\n"
      "LINE\n0,0\n0,1\n\nBLOCK\npost\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERT\n*bar\n3,3\n2\n90\n"
      "INSERT\n?\n\n"
      "INSERT\n?\nP*\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 3,3,0 3,5,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 3, 3, 3, 5));
  // Both blocks listed, then only the one the pattern names.
  const size_t all = r.out.find("Defined blocks.");
  ASSERT_NE(all, std::string::npos) << r.out;
  const size_t some = r.out.find("Defined blocks.", all + 1);
  ASSERT_NE(some, std::string::npos) << r.out;
  const std::string first = r.out.substr(all, some - all), second = r.out.substr(some);
  EXPECT_NE(first.find("  BAR\n"), std::string::npos) << first;
  EXPECT_NE(first.find("  POST\n"), std::string::npos) << first;
  EXPECT_NE(first.find("2 blocks, 0 anonymous blocks."), std::string::npos) << first;
  EXPECT_EQ(second.find("  BAR\n"), std::string::npos) << second;
  EXPECT_NE(second.find("  POST\n"), std::string::npos) << second;
  EXPECT_NE(second.find("1 blocks, 0 anonymous blocks."), std::string::npos) << second;
}

TEST_F(BlockInsertRun, RedefiningABlockChangesItsReferencesUnlessTheNewObjectsReferToIt) {
  // The square as BOX, placed at 5,5.
  const std::string placed = "LINE\n0,0\n1,0\n1,1\n0,1\nC\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\nINSERT\nbox\n5,5\n\n\n\n";
  // A line 0,0-2,0 made the new BOX: the reference shows it instead of the square.
  auto r = run(placed + "LINE\n0,0\n2,0\n\nBLOCK\nbox\nY\n0,0\nW\n-1,-1\n3,1\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Block BOX already exists."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Block BOX redefined."), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 5,5,0 1,1,1 0 0,0 0,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 5, 5, 7, 5));
  EXPECT_TRUE(segment_absent(image, 6, 5.2, 6, 5.8));

  // A new BOX holding the reference to BOX itself, or a reference of an older block that holds
  // one, is refused: the old square stays and so do the selected objects.
  struct Case {
    const char* before;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"", {"14 BOX 5,5,0 1,1,1 0 0,0 0,0"}},
      {"BLOCK\nnest\n0,0\nW\n4,4\n7,7\n\nINSERT\nnest\n0,0\n\n\n\n", {"14 NEST 0,0,0 1,1,1 0 0,0 0,0"}},
  };
  for (const Case& c : cases) {
    auto refused = run(placed + c.before + "BLOCK\nbox\nY\n0,0\nW\n4,4\n7,7\n\nQUIT\nN\n");
    ASSERT_EQ(refused.exit_code, 0) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Block BOX refers to itself; its definition is kept."), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("redefined"), std::string::npos) << refused.out;
    EXPECT_EQ(entities(), c.left) << refused.out;
    ASSERT_TRUE(read_png(png_, &image)) << refused.out;
    EXPECT_TRUE(segment_shown(image, 6, 5, 6, 6)) << c.before;
  }
  // Refusing the question keeps the block as it was.
  auto kept = run(placed + "LINE\n0,0\n2,0\n\nBLOCK\nbox\nN\nQUIT\nN\n");
  ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
  EXPECT_EQ(kept.out.find("Insertion base point"), kept.out.rfind("Insertion base point")) << kept.out;
  ASSERT_TRUE(read_png(png_, &image)) << kept.out;
  EXPECT_TRUE(segment_shown(image, 6, 5, 6, 6));
}

TEST_F(BlockInsertRun, ADrawingFileBecomesABlockAndAFileThatCannotBeReadChangesNothing) {
  const std::string part = tempPath("part"), line = tempPath("line"), bad = tempPath("bad");
  ASSERT_EQ(run("LINE\n0,0\n1,0\n1,1\n0,1\nC\nSAVE\n" + part + "\nQUIT\n").exit_code, 0);
  ASSERT_EQ(run("LINE\n0,0\n2,0\n\nSAVE\n" + line + "\nQUIT\n").exit_code, 0);
  {
    std::ofstream out(bad + ".trd", std::ios::binary);
    out << "not a drawing at all";
  }
  // The file's name names the block; "name=file" names it as given.
  auto r = run("INSERT\n" + part + "\n5,5\n\n\n\nINSERT\nsquare=" + part + "\n2,2\n\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 PART 5,5,0 1,1,1 0 0,0 0,0", "14 SQUARE 2,2,0 1,1,1 0 0,0 0,0"}))
      << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 5, 5, 6, 5));
  EXPECT_TRUE(segment_shown(image, 2, 3, 3, 3));

  // Damaged, missing and over-long file answers: told, nothing inserted, the program goes on.
  const std::string placed = "INSERT\n" + part + "\n5,5\n\n\n\n";
  const struct {
    std::string answer;
    std::string told;
  } cases[] = {
      {"broken=" + bad, "The drawing " + bad + ".trd cannot be read."},
      {"nothere=" + tempPath("nothere"), "Nothing was inserted."},
      {"long=" + std::string(300, 'a'), "That file name is too long."},
  };
  for (const auto& c : cases) {
    auto refused = run(placed + "INSERT\n" + c.answer + "\nLINE\n7,7\n8,8\n\nQUIT\nN\n");
    ASSERT_EQ(refused.exit_code, 0) << refused.out << refused.err;
    EXPECT_NE(refused.out.find(c.told), std::string::npos) << refused.out;
    // The line after it was drawn: the session went on.
    EXPECT_EQ(entities(), (std::vector<std::string>{"14 PART 5,5,0 1,1,1 0 0,0 0,0", "1 7,7,0 8,8,0"}))
        << refused.out;
  }

  // "name=" redefines the block from the file of its name.
  auto again = run(placed + "INSERT\npart=" + line + "\n0,0\n\n\n\nQUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Block PART redefined."), std::string::npos) << again.out;
  ASSERT_TRUE(read_png(png_, &image)) << again.out;
  EXPECT_TRUE(segment_shown(image, 5, 5, 7, 5));
  EXPECT_TRUE(segment_absent(image, 6, 5.2, 6, 5.8));
}

TEST_F(BlockInsertRun, ARedefinitionFromADrawingThatPlacesTheBlockItselfKeepsTheOldDefinition) {
  const std::string boxes = tempPath("box");
  // A drawing whose model space places its own BOX.
  ASSERT_EQ(run("LINE\n0,0\n2,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n3,1\n\nINSERT\nbox\n1,1\n\n\n\nSAVE\n" + boxes +
                "\nQUIT\n")
                .exit_code,
            0);
  // The block placed from the drawing, then "box=file" for the file that places BOX itself.
  auto full = run(
      "LINE\n0,0\n1,0\n1,1\n0,1\nC\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\nINSERT\nbox\n5,5\n\n\n\n"
      "INSERT\nbox=" + boxes + "\nQUIT\nN\n");
  ASSERT_EQ(full.exit_code, 0) << full.out << full.err;
  EXPECT_NE(full.out.find("Block BOX refers to itself; its definition is kept."), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("redefined"), std::string::npos) << full.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 5,5,0 1,1,1 0 0,0 0,0"})) << full.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << full.out;
  EXPECT_TRUE(segment_shown(image, 6, 5, 6, 6));
}

TEST_F(BlockInsertRun, UndoTakesBackAnInsertionAndAWholeDefinition) {
  // The array's undo leaves the plain reference; the block's undo brings the line back and
  // forgets the block.
  auto r = run(
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\nINSERT\nbox\n5,5\n\n\n\n"
      "INSERTARRAY\nbox\n0,0\n\n\n\n2\n2\n2\nU\nINSERT\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 5,5,0 1,1,1 0 0,0 0,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 5, 5, 6, 5));
  EXPECT_TRUE(segment_absent(image, 2.1, 2, 2.9, 2));
  auto back = run("LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\nU\nINSERT\nbox\nQUIT\nN\n");
  ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
  EXPECT_NE(back.out.find("The drawing box.trd cannot be read."), std::string::npos) << back.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 1,0,0"})) << back.out;
}

// The strokes of a plot, each from its lower end, in order.
std::vector<testing::PlotStroke> plotted(const std::string& path) {
  std::vector<testing::PlotStroke> strokes;
  EXPECT_TRUE(testing::read_plot_file(path, &strokes)) << path;
  for (auto& k : strokes)
    if (std::make_pair(k.x2, k.y2) < std::make_pair(k.x1, k.y1)) {
      std::swap(k.x1, k.x2);
      std::swap(k.y1, k.y2);
    }
  std::sort(strokes.begin(), strokes.end(), [](const auto& a, const auto& b) {
    return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
  });
  return strokes;
}

TEST_F(BlockInsertRun, APlotOfTheReferencesDrawsWhatTheSameLinesDrawnPlainlyDraw) {
  const std::string plot = "PLOT\nW\n0,0\n12,9\nY\n\n\n\n0\n\n\n1=2\n";
  const std::string blocks = tempPath("blocks.plt"), lines = tempPath("lines.plt");
  auto r = run(std::string(kDrawAndPlace) + plot + blocks + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The same squares as lines: the turned one from 5,5 and the six cells.
  std::string squares = "LINE\n5,5\n5,7\n3,7\n3,5\nC\n";
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) {
      const double x = 0.5 + 2 * column, y = 0.5 + 2 * row;
      char corners[160];
      std::snprintf(corners, sizeof corners, "LINE\n%g,%g\n%g,%g\n%g,%g\n%g,%g\nC\n", x, y, x + 1, y, x + 1, y + 1, x,
                    y + 1);
      squares += corners;
    }
  auto plain = run(squares + plot + lines + "\nQUIT\nN\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  const auto from_blocks = plotted(blocks), from_lines = plotted(lines);
  ASSERT_EQ(from_blocks.size(), 28u) << r.out;
  ASSERT_EQ(from_blocks.size(), from_lines.size());
  for (size_t i = 0; i < from_lines.size(); ++i) {
    const auto &a = from_blocks[i], &b = from_lines[i];
    EXPECT_LE(std::abs(a.x1 - b.x1) + std::abs(a.y1 - b.y1) + std::abs(a.x2 - b.x2) + std::abs(a.y2 - b.y2), 2)
        << i << ": " << a.x1 << "," << a.y1 << "-" << a.x2 << "," << a.y2 << " against " << b.x1 << "," << b.y1 << "-"
        << b.x2 << "," << b.y2;
  }
}

TEST_F(BlockInsertRun, AStarredFileNamePlacesTheDrawingsEntitiesAndOneUndoTakesThemBack) {
  const std::string part = tempPath("part"), bad = tempPath("bad");
  ASSERT_EQ(run("LINE\n0,0\n1,0\n\nLINE\n0,0\n0,1\n\nSAVE\n" + part + "\nQUIT\n").exit_code, 0);
  {
    std::ofstream out(bad + ".trd", std::ios::binary);
    out << "not a drawing at all";
  }
  // Scale 2 turned a quarter from 3,3: the line along X runs up from 3,3, the one along Y to
  // the left. No block is made of the file.
  auto r = run("INSERT\n*" + part + "\n3,3\n2\n90\nINSERT\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 3,3,0 3,5,0", "1 3,3,0 1,3,0"})) << r.out;
  EXPECT_NE(r.out.find("0 blocks, 0 anonymous blocks."), std::string::npos) << r.out;
  // The next default asks for the same loose insertion.
  EXPECT_NE(r.out.find("<*" + part + ">"), std::string::npos) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 3, 3, 3, 5));
  EXPECT_TRUE(segment_shown(image, 1, 3, 3, 3));

  auto undone = run("LINE\n7,7\n8,8\n\nINSERT\n*" + part + "\n3,3\n2\n90\nU\nQUIT\nN\n");
  ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 7,7,0 8,8,0"})) << undone.out;
  ASSERT_TRUE(read_png(png_, &image)) << undone.out;
  EXPECT_TRUE(segment_absent(image, 3, 3, 3, 5));

  // A drawing file taken as a block is taken back whole too: the reference and the block.
  auto block_undone = run("LINE\n7,7\n8,8\n\nINSERT\nsq=" + part + "\n5,5\n\n\n\nU\nINSERT\n?\n\nQUIT\nN\n");
  ASSERT_EQ(block_undone.exit_code, 0) << block_undone.out << block_undone.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 7,7,0 8,8,0"})) << block_undone.out;
  EXPECT_NE(block_undone.out.find("0 blocks, 0 anonymous blocks."), std::string::npos) << block_undone.out;

  // A damaged or missing file: told, nothing placed, the session goes on.
  for (const std::string& answer : {"*" + bad, "*" + tempPath("nothere")}) {
    auto refused = run("INSERT\n" + answer + "\nLINE\n7,7\n8,8\n\nQUIT\nN\n");
    ASSERT_EQ(refused.exit_code, 0) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("cannot be read."), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Insertion point"), std::string::npos) << refused.out;
    EXPECT_EQ(entities(), (std::vector<std::string>{"1 7,7,0 8,8,0"})) << refused.out;
  }
}

TEST_F(BlockInsertRun, ADrawingFileNamedWithoutAFolderIsFoundBesideTheOpenDrawing) {
  const std::string folder = tempPath("plans");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(run("LINE\n0,0\n1,0\n1,1\nC\nSAVE\n" + folder + "/wedge\nQUIT\n").exit_code, 0);
  ASSERT_EQ(run("LINE\n9,9\n10,9\n\nSAVE\n" + folder + "/plan\nQUIT\n").exit_code, 0);
  // The program runs in another folder: only the drawing's folder holds WEDGE.
  auto r = run("OPEN\n" + folder + "/plan.trd\nINSERT\nwedge\n5,5\n\n\n\nINSERT\n*wedge\n2,2\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 9,9,0 10,9,0", "14 WEDGE 5,5,0 1,1,1 0 0,0 0,0", "1 2,2,0 3,2,0",
                                                  "1 3,2,0 3,3,0", "1 3,3,0 2,2,0"}))
      << r.out;
  // A new unnamed drawing has no folder of its own: the name is not found.
  auto lost = run("INSERT\nwedge\nQUIT\nN\n");
  ASSERT_EQ(lost.exit_code, 0) << lost.out << lost.err;
  EXPECT_NE(lost.out.find("The drawing wedge.trd cannot be read."), std::string::npos) << lost.out;
}

TEST_F(BlockInsertRun, ATildeAsksForTheDrawingFileWhichIsTypedWithoutADialog) {
  const std::string part = tempPath("part");
  ASSERT_EQ(run("LINE\n0,0\n1,0\n\nSAVE\n" + part + "\nQUIT\n").exit_code, 0);
  // Alone the chosen file names the block; after "name=" the name stands.
  auto r = run("INSERT\n~\n" + part + "\n5,5\n\n\n\nINSERT\nsq=~\n" + part + "\n2,2\n\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Drawing file to insert: "), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 PART 5,5,0 1,1,1 0 0,0 0,0", "14 SQ 2,2,0 1,1,1 0 0,0 0,0"}))
      << r.out;
  // An empty file answer ends the command.
  auto none = run("INSERT\n~\n\nLINE\n7,7\n8,8\n\nQUIT\nN\n");
  ASSERT_EQ(none.exit_code, 0) << none.out << none.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 7,7,0 8,8,0"})) << none.out;
}

// A unit cell's two corners give the columns' spacing across and the rows' spacing up, and LIST
// shows a reference's block, insertion point, scales, rotation and array.
TEST_F(BlockInsertRun, AUnitCellGivesBothSpacingsAndListShowsTheArray) {
  auto r = run(
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERTARRAY\nbox\n1,1\n2\n\n30\n2\n3\n0,0\n3,2\n"
      "LIST\nL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Distance between columns"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 1,1,0 2,2,2 30 3,2 3,2"})) << r.out;
  for (const char* shown : {"Block name: BOX", "Insertion point: X=1.0000  Y=1.0000  Z=0.0000",
                            "X scale factor: 2.0000", "Rotation: 30", "Columns: 3", "Column spacing: 3.0000",
                            "Rows: 2", "Row spacing: 2.0000"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

}  // namespace
}  // namespace tracery

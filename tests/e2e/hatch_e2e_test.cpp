// HATCH run by the program from a script: a user-defined hatch of a square is one unnamed block
// of lines with a reference at the origin, drawn inside the square only, kept through a save and
// exported; the separate-lines form, the repeat with an empty answer, the listing of the shipped
// patterns, a bad style word and the undo of the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::default_view_pixel;
using testing::IxGroup;
using testing::segment_absent;
using testing::segment_shown;

class HatchRun : public testing::RasterRun {
 protected:
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts by searching again one character after the last hit, so overlapping matches would count
  // too.
  static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// The closing C ends the POLYLINE command, so a script can go straight on with its next command.
// In the listing the square takes one record 19, four records 20 and one record 17.
const char kSquare[] = "POLYLINE\n0,0\n10,0\n10,10\n0,10\nC\n";

// Follows one hatch through three results: the entity listing, the screen image and the export of
// the reopened drawing.
TEST_F(HatchRun, AUserDefinedHatchOfASquareIsABlockOfNineLinesDrawnInsideSavedAndExported) {
  const std::string drawing = tempPath("hatched");
  auto r = run(std::string(kSquare) + "HATCH\nU\n0\n1\nN\nALL\n\nSAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> listed = entities();
  // Six records of the square (header, four vertices, end) and one for the block reference. Nine
  // loose lines in place of the block would change this count.
  ASSERT_EQ(listed.size(), 7u) << r.out;
  EXPECT_EQ(listed.back(), "14 *U 0,0,0 1,1,1 0 0,0 0,0") << r.out;

  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // With spacing 1 and angle 0 the hatch lines lie on whole values of y, so a row at y + 0.5 must
  // be empty. For y = 3 the rows looked at are 3 and 3.5.
  for (int y = 3; y <= 8; ++y) {
    EXPECT_TRUE(segment_shown(image, 0.5, y, 9.5, y)) << "line y=" << y;
    EXPECT_TRUE(segment_absent(image, 0.5, y + 0.5, 9.5, y + 0.5)) << "between y=" << y;
    // Nothing outside the square.
    EXPECT_TRUE(segment_absent(image, 10.3, y, 11.8, y)) << "outside at y=" << y;
  }

  // Reopened and exported: the block holds nine lines, the reference carries the hatch's data.
  const std::string exported = tempPath("hatched.ixf");
  // This run is given no listing or image path: what it reopened is judged from the exported file
  // alone.
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"},
                                    "EXPORT\n" + exported + "\n\nQUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  std::vector<IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  // The export is a flat run of code and text pairs, so these flags remember which section, block
  // and entity the loop is in. The order of the tests in the loop matters, since one pair can both
  // change a flag and be counted.
  bool in_blocks = false, in_hatch_block = false, in_entities = false, in_insert = false;
  int block_lines = 0, inserts = 0;
  std::vector<std::string> insert_data;
  for (size_t i = 0; i < groups.size(); ++i) {
    const IxGroup& g = groups[i];
    if (g.code == 2 && g.text == "BLOCKS") in_blocks = true;
    if (g.code == 2 && g.text == "ENTITIES") in_entities = true;
    if (g.code == 0 && g.text == "ENDSEC") in_blocks = in_entities = false;
    // A block's name comes after its BLOCK_BEGIN, so the flag is cleared there and set again once
    // a name starting with *U is met. Lines of other blocks before or after are then left out of
    // the count.
    if (in_blocks && g.code == 0 && g.text == "BLOCK_BEGIN") in_hatch_block = false;
    if (in_blocks && g.code == 2 && g.text.rfind("*U", 0) == 0) in_hatch_block = true;
    if (in_hatch_block && g.code == 0 && g.text == "LINE") ++block_lines;
    // Worked out afresh at every code 0, where a new entity starts, so the flag covers the
    // reference's own groups up to the next entity. It has to be set before the next test, which
    // counts the reference at that same code 0.
    if (g.code == 0) in_insert = in_entities && g.text == "BLOCK_REFERENCE";
    if (in_insert && g.code == 0) ++inserts;
    // Codes from 1000 up hold the data attached to the reference. Their texts are kept in file
    // order because the first two are checked by position.
    if (in_insert && g.code >= 1000) insert_data.push_back(g.text);
  }
  // The square is 10 high and the spacing 1: lines at y = 1 to 9 make nine, and none is made along
  // the edges at 0 and 10.
  EXPECT_EQ(block_lines, 9);
  EXPECT_EQ(inserts, 1);
  ASSERT_GE(insert_data.size(), 4u);
  EXPECT_EQ(insert_data[0], "TRACERY");
  EXPECT_EQ(insert_data[1], "HATCH");
  EXPECT_NE(std::find(insert_data.begin(), insert_data.end(), "_U"), insert_data.end());
}

TEST_F(HatchRun, AStarredPatternWritesSeparateLinesAndAPatternOfTheFileIsScaled) {
  auto r = run(std::string(kSquare) + "HATCH\n*U\n0\n2.5\nN\nL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Spacing 2.5 in a height of 10 gives lines at 2.5, 5 and 7.5. The list is written in string
  // order, to match the sorted records.
  const std::vector<std::string> want = {"1 0,2.5,0 10,2.5,0", "1 0,5,0 10,5,0", "1 0,7.5,0 10,7.5,0"};
  std::vector<std::string> lines;
  for (const std::string& e : entities())
    if (e.rfind("1 ", 0) == 0) lines.push_back(e);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, want) << r.out;
  // The star in front of the pattern name means no block, so the listing must show no reference
  // either.
  EXPECT_EQ(count_of(r.out, "14 *U"), 0u);

  // LINES of the shipped file, its spacing of 0.125 scaled by 8: lines 1 apart.
  r = run(std::string(kSquare) + "HATCH\nlines\n8\n0\nL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities().back(), "14 *U 0,0,0 1,1,1 0 0,0 0,0") << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(segment_shown(image, 0.5, 5, 9.5, 5));
  EXPECT_TRUE(segment_absent(image, 0.5, 5.5, 9.5, 5.5));
}

TEST_F(HatchRun, ARepeatedHatchKeepsThePatternButAsksTheBoundaryAndUndoRestoresTheSettings) {
  // The empty line after the first hatch's selection repeats HATCH, and the next ALL answers its
  // boundary prompt. U at the command prompt then undoes the hatch with 45 and 1, and the last
  // HATCH takes the offered angle, spacing and double-hatch answer with three empty lines.
  auto r = run(std::string(kSquare) + "HATCH\nU\n30\n2\nN\nALL\n\n\nALL\n\nHATCH\nU\n45\n1\nY\nALL\n\nU\nHATCH\nU\n\n\n\nALL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The repeat asks only for the boundary: three pattern prompts for four hatches.
  EXPECT_EQ(count_of(r.out, "Pattern (? to list"), 3u) << r.out;
  EXPECT_EQ(count_of(r.out, "Select the boundary objects"), 4u) << r.out;
  // Undone, the third hatch offers the settings of the first one again.
  const size_t third = r.out.rfind("Angle of the lines");
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(r.out.find("<30", third), std::string::npos) << r.out.substr(third);
  EXPECT_NE(r.out.find("Spacing of the lines <2.0000>", third), std::string::npos) << r.out.substr(third);
  size_t references = 0;
  for (const std::string& e : entities())
    if (e.rfind("14 *U", 0) == 0) ++references;
  // Four hatches are made and one is undone, which leaves three references.
  EXPECT_EQ(references, 3u) << r.out;
}

TEST_F(HatchRun, TheListingShowsTheShippedPatternsAndABadStyleWordEmptiesTheName) {
  // An empty answer after ? lists the patterns without a filter, while GR* narrows the list; GRID
  // passes both. The hatch made next sets U as the current pattern, so that the bad style word
  // after it has a name to empty.
  auto r = run(std::string(kSquare) + "HATCH\n?\n\nHATCH\n?\nGR*\nHATCH\nU\n0\n1\nN\nL\n\nHATCH\nU,sideways\nHATCH\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("LINES"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CROSSHATCH"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "GRID "), 2u) << r.out;  // once in each listing
  EXPECT_NE(r.out.find("A style follows the pattern name"), std::string::npos) << r.out;
  // After the bad word no pattern is current: the last prompt has no default, the empty
  // answer hatches nothing.
  const size_t last = r.out.rfind("Pattern (? to list");
  ASSERT_NE(last, std::string::npos);
  // Looks from the last prompt on, because earlier prompts may well offer U as their default.
  EXPECT_EQ(r.out.find("<U", last), std::string::npos) << r.out.substr(last);
  size_t references = 0;
  for (const std::string& e : entities())
    if (e.rfind("14 *U", 0) == 0) ++references;
  // The one reference comes from the hatch made between the listings and the bad style word.
  EXPECT_EQ(references, 1u) << r.out;
}

TEST_F(HatchRun, ATooLongPatternAnswerAndAnOutlineOfOnePointHatchNothing) {
  const std::string name(40, 'A');
  // The 40-letter name ends the first HATCH. In the second, the empty line at the boundary prompt
  // starts drawn outlines, N declines to keep them, and the single point 2,2 is ended at once.
  auto r = run(std::string(kSquare) + "HATCH\n" + name + "\nHATCH\nU\n0\n1\nN\n\nN\n2,2\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("at most 34 characters"), std::string::npos) << r.out;
  // The outline of one point was removed again: it bounds nothing, and nothing is hatched.
  const std::vector<std::string> listed = entities();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("14 ", 0) == 0; }),
            0)
      << r.out;
  // The one polyline left is the square drawn at the start.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("19 ", 0) == 0; }),
            1)
      << r.out;
}

TEST_F(HatchRun, TheFirstOfTheSeparateLinesCarriesTheHatchData) {
  const std::string exported = tempPath("lines.ixf");
  auto r = run(std::string(kSquare) + "HATCH\n*U\n0\n2.5\nN\nL\n\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  // One counter for each LINE met in the entities section, in file order, so the result shows
  // which line has the data and not just how many do.
  std::vector<int> data_per_line;
  bool in_entities = false;
  for (const IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") in_entities = true;
    if (g.code == 0 && g.text == "ENDSEC") in_entities = false;
    if (in_entities && g.code == 0 && g.text == "LINE") data_per_line.push_back(0);
    // The square is drawn before the hatch, so its groups can come before the first LINE; the
    // empty test keeps back() from being called on an empty vector.
    if (in_entities && !data_per_line.empty() && g.code == 1000 && g.text == "HATCH") ++data_per_line.back();
  }
  // Spacing 2.5 gives three lines, and the mark belongs on the first alone.
  EXPECT_EQ(data_per_line, (std::vector<int>{1, 0, 0})) << r.out;
}

TEST_F(HatchRun, DrawnBoundariesAreHatchedAndErasedUnlessKept) {
  // The empty line at the boundary prompt leads to drawing an outline, and N says not to keep it.
  // C closes the outline and the empty line after it ends the drawing of outlines.
  auto r = run("HATCH\nU\n0\n1\nN\n\nN\n0,0\n4,0\n4,4\n0,4\nC\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> listed = entities();
  ASSERT_FALSE(listed.empty()) << r.out;
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("19 ", 0) == 0; }),
            0)
      << r.out;
  EXPECT_EQ(listed.back(), "14 *U 0,0,0 1,1,1 0 0,0 0,0") << r.out;
  // The same script with Y in place of N: the outline stays in the drawing as its one polyline.
  r = run("HATCH\nU\n0\n1\nN\n\nY\n0,0\n4,0\n4,4\n0,4\nC\n\nQUIT\nN\n");
  listed = entities();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("19 ", 0) == 0; }),
            1)
      << r.out;
}

// Areas picked before any pattern is set: the pattern is asked when the picking ends, and the
// hatch is made; a cancel there makes none.
TEST_F(HatchRun, BoundaryHatchAsksThePatternWhenNoneIsSetYet) {
  auto r = run("POLYLINE\n0,0\n10,0\n10,8\n0,8\nC\nBOUNDARYHATCH\n1,1\n\nU\n0\n0.5\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The pattern prompt must follow directly on the empty answer that ends the picking, which shows
  // that it was not asked before the areas were picked.
  EXPECT_NE(r.out.find("Internal point, or Properties, Select, Remove islands, Advanced or Undo: \nPattern"),
            std::string::npos)
      << r.out;
  std::vector<std::string> listed = entities();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), "14 *U 0,0,0 1,1,1 0 0,0 0,0") << r.out;
  // Here the late pattern prompt gets a name that is not a pattern; the square stays unhatched.
  r = run("POLYLINE\n0,0\n10,0\n10,8\n0,8\nC\nBOUNDARYHATCH\n1,1\n\nNOSUCHPATTERN\nQUIT\nN\n");
  EXPECT_NE(r.out.find("No hatch was made."), std::string::npos) << r.out;
  listed = entities();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("14 ", 0) == 0; }), 0)
      << r.out;
}

TEST_F(HatchRun, BoundaryHatchOfAPickBetweenNestedSquaresLeavesTheInnerSquareEmpty) {
  // The inner square spans 3 to 7 in x and 2 to 6 in y, and the pick at 1,1 lies between the two.
  auto r = run("POLYLINE\n0,0\n10,0\n10,8\n0,8\nC\nPOLYLINE\n3,2\n7,2\n7,6\n3,6\nC\n"
               "BOUNDARYHATCH\nP\nU\n0\n0.5\nN\n1,1\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> listed = entities();
  // The two squares and the hatch: the traced boundaries are gone again.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& e) { return e.rfind("19 ", 0) == 0; }),
            2)
      << r.out;
  EXPECT_EQ(listed.back(), "14 *U 0,0,0 1,1,1 0 0,0 0,0") << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // Rows 4 and 5 cross the inner square, so their lines run from 0 to 3 and from 7 to 10. The
  // samples stop 0.3 short of the edges, so that the drawn squares are not taken for hatch lines.
  for (double y : {4.0, 5.0}) {
    EXPECT_TRUE(segment_shown(image, 0.3, y, 2.7, y)) << y;
    EXPECT_TRUE(segment_shown(image, 7.3, y, 9.7, y)) << y;
    EXPECT_TRUE(segment_absent(image, 3.3, y, 6.7, y)) << y;
  }
  // Row 7 passes above the inner square's top at 6 and must run unbroken.
  EXPECT_TRUE(segment_shown(image, 0.3, 7, 9.7, 7));
}

TEST_F(HatchRun, BoundaryHatchStopsTheLinesAtTheMarginOfATextInside) {
  const std::string exported = tempPath("text.ixf");
  // The text stands at 4,5.2 with height 1, so the hatch line at y = 5.5 runs through it while the
  // one at y = 1 passes well below.
  auto r = run("POLYLINE\n0,0\n10,0\n10,8\n0,8\nC\nTEXT\n4,5.2\n1\n0\nAB\n"
               "BOUNDARYHATCH\nP\nU\n0\n0.5\nN\n1,1\n\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  // The lines of the hatch at y = 5.5 and y = 1: the first is cut by the text's box.
  std::vector<std::pair<double, double>> at_text, below;
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    if (!(groups[i].code == 0 && groups[i].text == "LINE")) continue;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Gathers the end points of one LINE, stopping at the next code 0, where another entity
    // begins. The square is a polyline, so the lines found here are those of the hatch.
    for (size_t k = i + 1; k < groups.size() && groups[k].code != 0; ++k) {
      if (groups[k].code == 10) x1 = groups[k].real;
      if (groups[k].code == 20) y1 = groups[k].real;
      if (groups[k].code == 11) x2 = groups[k].real;
      if (groups[k].code == 21) y2 = groups[k].real;
    }
    // Ends are stored as smaller and larger x, so the checks do not depend on the direction in
    // which a line was written.
    if (std::fabs(y1 - 5.5) < 1e-9 && std::fabs(y2 - 5.5) < 1e-9) at_text.push_back({std::min(x1, x2), std::max(x1, x2)});
    if (std::fabs(y1 - 1) < 1e-9 && std::fabs(y2 - 1) < 1e-9) below.push_back({std::min(x1, x2), std::max(x1, x2)});
  }
  // Puts the left piece first; the checks below rely on that order.
  std::sort(at_text.begin(), at_text.end());
  ASSERT_EQ(below.size(), 1u) << r.out;
  EXPECT_NEAR(below[0].first, 0, 1e-9);
  EXPECT_NEAR(below[0].second, 10, 1e-9);
  ASSERT_EQ(at_text.size(), 2u) << r.out;
  EXPECT_NEAR(at_text[0].first, 0, 1e-9);
  // The left piece must stop short of x = 4, where the text begins, and that gap is the margin.
  // The right piece is held to a looser bound, so the test does not fix the text's exact width.
  EXPECT_LT(at_text[0].second, 4.0);
  EXPECT_GT(at_text[1].first, 4.5);
  EXPECT_NEAR(at_text[1].second, 10, 1e-9);
}


TEST_F(HatchRun, BoundaryHatchOfAPickInsideABlockReferenceFillsTheSquareOfItsBlock) {
  // The block's square is 10 wide about the origin; placed at (1, 1) at half size it spans
  // 1..6 both ways.
  auto r = run(std::string(kSquare) + "BLOCK\nbox\n0,0\nW\n-1,-1\n11,11\n\nINSERT\nbox\n1,1\n0.5\n\n0\n"
               "BOUNDARYHATCH\nP\nU\n0\n0.5\nN\n3,3\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> listed = entities();
  // BLOCK took the original square out of the drawing, so the reference to the block and the hatch
  // are all that is listed.
  ASSERT_EQ(listed.size(), 2u) << r.out;
  EXPECT_EQ(listed[0].rfind("14 BOX", 0), 0u) << listed[0];
  EXPECT_EQ(listed[1].rfind("14 *U", 0), 0u) << listed[1];
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // The stretch from 6.3 to 9.7 lies outside the placed square but inside the block's own 10 by 10
  // one. It would be filled if the boundary were taken without the reference's scale and position.
  for (double y : {2.0, 4.0, 5.0}) {
    EXPECT_TRUE(segment_shown(image, 1.3, y, 5.7, y)) << y;
    EXPECT_TRUE(segment_absent(image, 6.3, y, 9.7, y)) << y;
  }
}

}  // namespace
}  // namespace tracery

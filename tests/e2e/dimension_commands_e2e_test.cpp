// The dimension commands end to end: an aligned dimension of a line is one entity whose block
// carries the measured text, it is on the screen, it comes back the same from its file, and U
// takes it away in one step; inside the dimensioning mode an empty answer repeats the last
// sub-command; variables are set by name; refused input leaves no dimension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

class DimensionCommandRun : public testing::RasterRun {
 protected:
  // The listing's dimension lines.
  std::vector<std::string> dimensions() const {
    std::vector<std::string> out;
    for (const std::string& line : entities())
      if (line.rfind("23 ", 0) == 0) out.push_back(line);
    return out;
  }
  // The fields of a listing line.
  static std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
      const size_t end = line.find(' ', at);
      out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

const char kAlignedScript[] = "LINE\n1,1\n9,1\n\nALIGNEDDIM\n1,1\n9,1\n5,3\n";

TEST_F(DimensionCommandRun, AlignedDimensionOfALineIsShownSavedOpenedAndUndone) {
  const std::string drawing = tempPath("aligned.trd");
  auto r = run(std::string(kAlignedScript) + "SAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  const std::vector<std::string> f = fields(made[0]);
  ASSERT_GE(f.size(), 9u) << made[0];
  EXPECT_EQ(f[1], "33") << "aligned (1) with its own block (0x20)";
  EXPECT_EQ(f[2].rfind("*D", 0), 0u) << made[0];
  EXPECT_EQ(f[3], "1,1,0");
  EXPECT_EQ(f[4], "9,1,0");
  EXPECT_EQ(f[6], "9,3,0") << "the dimension line passes through the point given";
  EXPECT_EQ(f[8], "8.0000") << made[0];
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  EXPECT_TRUE(testing::segment_shown(image, 1.2, 3, 4.4, 3)) << "the dimension line";
  EXPECT_TRUE(testing::segment_shown(image, 5.6, 3, 8.8, 3)) << "the dimension line";
  EXPECT_TRUE(testing::segment_shown(image, 1, 1.3, 1, 3)) << "the first extension line";
  EXPECT_TRUE(testing::segment_shown(image, 9, 1.3, 9, 3)) << "the second extension line";
  EXPECT_TRUE(testing::segment_absent(image, 1, 4, 9, 4));

  // Opened again: the same dimension, the same picture.
  auto again = run("OPEN\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(dimensions(), made) << again.out;
  testing::ScreenImage reopened;
  ASSERT_TRUE(testing::read_png(png_, &reopened)) << again.out;
  EXPECT_EQ(reopened.rgb, image.rgb);

  // U takes the whole dimension back, the line stays.
  auto undone = run(std::string(kAlignedScript) + "U\nQUIT\nN\n");
  ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
  EXPECT_TRUE(dimensions().empty()) << undone.out;
  ASSERT_EQ(entities().size(), 1u) << undone.out;
  EXPECT_EQ(entities()[0], "1 1,1,0 9,1,0");
}

TEST_F(DimensionCommandRun, AnEmptyAnswerInTheModeRepeatsTheLastSubCommand) {
  auto r = run("DIM\nHORIZONTAL\n1,1\n9,1\n5,3\n\n\n\n1,2\n9,2\n5,5\n\n\nEXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Dimension: \nHORIZONTAL\n"), std::string::npos) << "the repeated word is echoed\n" << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  for (const std::string& line : made) {
    const std::vector<std::string> f = fields(line);
    ASSERT_GE(f.size(), 9u) << line;
    EXPECT_EQ(f[1], "32") << "horizontal: rotated (0) with its own block";
    EXPECT_EQ(f[8], "8.0000") << line;
  }
  EXPECT_EQ(fields(made[1])[6], "9,5,0") << "the second dimension's line is at y = 5";
  EXPECT_EQ(fields(made[1])[3], "1,2,0");
}

TEST_F(DimensionCommandRun, ModeWordsVariablesAndCommands) {
  // DIMONCE with an empty answer goes back to the command prompt; DIM says what it takes and asks
  // again; an ambiguous abbreviation (A: ALIGNEDDIM, ANGULARDIM) is not taken; a variable's name
  // (with or without its prefix) sets it; an unknown word is named.
  auto r = run(
      "DIMONCE\n\nDIM\n\nA\nTEXT_HEIGHT\n0.5\nDIM_LINEAR_PRECISION\n2\nNOSUCHWORD\nHORIZONTAL\n1,1\n9,1\n5,3\n\n\n"
      "EXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Command: DIMONCE\nDimension: \nCommand: DIM\nDimension: \nDimensioning commands:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("No dimensioning command is called A."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No dimensioning command is called NOSUCHWORD."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("New value for DIM_TEXT_HEIGHT <0.1800>"), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "8.00") << "two places, as set by name";
}

TEST_F(DimensionCommandRun, VerticalLinearAndRefusedInput) {
  // LINEARDIM dragged beside two origins within their height is vertical (measures 4); a
  // cancelled origin leaves nothing.
  auto r = run("LINEARDIM\n2,1\n4,5\n6,3\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "4.0000") << made[0];
  EXPECT_EQ(fields(made[0])[6], "6,5,0") << "the line runs up at x = 6";
  auto above = run("LINEARDIM\n2,1\n6,5\n4,7\nQUIT\nN\n");
  ASSERT_EQ(above.exit_code, 0) << above.out << above.err;
  made = dimensions();
  ASSERT_EQ(made.size(), 1u) << above.out;
  EXPECT_EQ(fields(made[0])[6], "6,7,0") << "above the origins: horizontal";
  EXPECT_EQ(fields(made[0])[8], "4.0000") << made[0];
}

TEST_F(DimensionCommandRun, RadialDimensionsAndCentreMarks) {
  // A radius dragged out, a diameter whose typed negative leader length counts as 0 (the text at
  // the circle point, bit 0x80), a centre mark of two lines, and one refused at size 0 before
  // anything is asked.
  auto r = run(
      "CIRCLE\n5,4\n2\nRADIUSDIM\n7,4\n8,5\nDIAMETERDIM\n3,4\n-1\nCENTREMARK\n5,6\n"
      "DIM\nCENTRE_MARK_SIZE\n0\nEXIT\nCENTREMARK\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(fields(made[0])[1], "36") << "a radius (4) with its own block";
  EXPECT_EQ(fields(made[0])[6], "5,4,0") << "its fourth point is the centre";
  EXPECT_EQ(fields(made[0])[8], "R2.0000");
  EXPECT_EQ(fields(made[1])[1], "163") << "a diameter (3), own block, text at a given place (0x80)";
  EXPECT_EQ(fields(made[1])[5], "3,4,0") << "the circle point towards the leader";
  EXPECT_EQ(fields(made[1])[6], "7,4,0") << "the opposite point";
  {
    // A leader of length 0: the text just outside the circle point, on the leader's line.
    const std::string text = fields(made[1])[7];
    const double x = std::stod(text.substr(0, text.find(','))), y = std::stod(text.substr(text.find(',') + 1));
    EXPECT_LT(x, 3.0) << text;
    EXPECT_GT(x, 1.5) << text;
    EXPECT_DOUBLE_EQ(y, 4.0) << text;
  }
  EXPECT_EQ(fields(made[1])[8], "\u2300" "4.0000");
  int mark_lines = 0;
  for (const std::string& line : entities()) mark_lines += line.rfind("1 ", 0) == 0;
  EXPECT_EQ(mark_lines, 2) << "a positive size draws a cross only";
  const size_t refused = r.out.find("The centre mark size is 0");
  ASSERT_NE(refused, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Select an arc or circle to mark", refused), std::string::npos) << r.out;
}

TEST_F(DimensionCommandRun, AngularDimensionsAndTheirRefusals) {
  auto r = run(
      "LINE\n1,1\n9,1\n\nLINE\n1,1\n6,6\n\nLINE\n1,2\n9,2\n\n"
      "ANGULARDIM\n8,1\n5,5\n7,3\n"          // two lines: 45 degrees
      "ANGULARDIM\n8,1\n8,2\n"               // parallel lines
      "ANGULARDIM\n\n1,1\n5,1\n5,1\n"        // the two ends at one point
      "ANGULARDIM\n\n1,1\n5,1\n1,5\n3,3\n"   // vertex and two points: 90 degrees
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The lines are parallel."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The two ends of the angle are the same point."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Dimension text"), std::string::npos) << "outside the mode, associative: no text prompt";
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(fields(made[0])[1], "34") << "between two lines (2)";
  EXPECT_EQ(fields(made[0])[8], "45");
  EXPECT_EQ(fields(made[1])[1], "37") << "through three points (5)";
  EXPECT_EQ(fields(made[1])[5], "1,1,0") << "the vertex";
  EXPECT_EQ(fields(made[1])[8], "90");
}

TEST_F(DimensionCommandRun, OrdinateKindsFollowTheLeaderUnlessAKeywordChooses) {
  auto r = run(
      "ORDINATEDIM\n-2,3\n-2,6\n"   // straight above: the X kind, never negative
      "ORDINATEDIM\n3,4\n6,4\n"     // to the side: the Y kind
      "ORDINATEDIM\n3,4\nX\n6,4\n"  // the keyword chooses the X kind
      "ORDINATEDIM\n3,4\n3,4\n"     // the leader end on the feature
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The leader end is the feature itself."), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 3u) << r.out;
  EXPECT_EQ(fields(made[0])[1], "102") << "ordinate (6), own block, X kind (0x40)";
  EXPECT_EQ(fields(made[0])[8], "2.0000");
  EXPECT_EQ(fields(made[1])[1], "38");
  EXPECT_EQ(fields(made[1])[8], "4.0000");
  EXPECT_EQ(fields(made[2])[1], "102");
  EXPECT_EQ(fields(made[2])[8], "3.0000");
}

TEST_F(DimensionCommandRun, ContinuedAndBaselineDimensionsChainFromTheLastOne) {
  // Continued from 3,1 on the same line (a zero length refused and asked again), then a
  // baseline from the last one's first origin, its line moved out by the spacing; after the
  // last dimension is erased the command asks for a base.
  auto r = run(
      "LINEARDIM\n1,1\n3,1\n2,2\nCONTINUEDIM\n3,1\n5,1\n\n\nBASELINEDIM\n9,1\n\n\n"
      "ERASE\nL\n\nCONTINUEDIM\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("A continued dimension needs a length."), std::string::npos) << r.out;
  const size_t erased = r.out.find("Command: ERASE");
  ASSERT_NE(erased, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Command: CONTINUEDIM\nSelect the dimension to continue:", erased), std::string::npos)
      << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << "the baseline dimension was erased\n" << r.out;
  EXPECT_EQ(fields(made[1])[3], "3,1,0") << "continued from the second origin";
  EXPECT_EQ(fields(made[1])[6], "5,2,0") << "on the same dimension line";
  EXPECT_EQ(fields(made[1])[8], "2.0000");
  auto baseline = run("LINEARDIM\n1,1\n3,1\n2,2\nBASELINEDIM\n6,1\n\n\nQUIT\nN\n");
  ASSERT_EQ(baseline.exit_code, 0) << baseline.out << baseline.err;
  const std::vector<std::string> based = dimensions();
  ASSERT_EQ(based.size(), 2u) << baseline.out;
  EXPECT_EQ(fields(based[1])[3], "1,1,0") << "the base's first origin";
  EXPECT_EQ(fields(based[1])[6], "6,2.38,0") << "moved out by the baseline spacing";
  EXPECT_EQ(fields(based[1])[8], "5.0000");
}

TEST_F(DimensionCommandRun, ChainedOrdinatesKeepTheKindAndSpaceTheirTexts) {
  // An X-kind ordinate, then baseline ordinates: one beyond the previous feature and text runs
  // its leader straight, one between them ends the spacing past the previous text; a feature on
  // the previous one is refused and asked again.
  const std::string drawing = tempPath("ordinates.trd");
  auto r = run("ORDINATEDIM\n2,1\n2,5\nBASELINEDIM\n4,2\n4.2,1\n4.2,1\n\n\nSAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The leader end is the feature itself."), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 3u) << r.out;
  const struct {
    const char* feature;
    const char* end;
    const char* text;
  } expected[] = {{"2,1,0", "2,5,0", "2.0000"}, {"4,2,0", "4,5,0", "4.0000"}, {"4.2,1,0", "4.38,5,0", "4.2000"}};
  for (size_t i = 0; i < made.size(); ++i) {
    const std::vector<std::string> f = fields(made[i]);
    ASSERT_GE(f.size(), 9u) << made[i];
    EXPECT_EQ(f[1], "102") << "an X-kind ordinate: " << made[i];
    EXPECT_EQ(f[3], expected[i].feature) << made[i];
    EXPECT_EQ(f[4], expected[i].end) << made[i];
    EXPECT_EQ(f[8], expected[i].text) << made[i];
  }
  auto again = run("OPEN\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(dimensions(), made) << "the saved file holds the same dimensions\n" << again.out;

  // A picked ordinate base keeps its kind: continued from an X-kind base picked on its leader
  // after a linear dimension.
  auto picked = run("ORDINATEDIM\n1,1\n1,5\nLINEARDIM\n8,7\n10,7\n9,8\nCONTINUEDIM\n\n1,4\n3,2\n\n\nQUIT\nN\n");
  ASSERT_EQ(picked.exit_code, 0) << picked.out << picked.err;
  const std::vector<std::string> chained = dimensions();
  ASSERT_EQ(chained.size(), 3u) << picked.out;
  const std::vector<std::string> f = fields(chained[2]);
  ASSERT_GE(f.size(), 9u) << chained[2];
  EXPECT_EQ(f[1], "102") << "an X-kind ordinate: " << chained[2];
  EXPECT_EQ(f[3], "3,2,0");
  EXPECT_EQ(f[4], "3,5,0") << "straight out, its end where the base's leader ended";
  EXPECT_EQ(f[8], "3.0000");
}

TEST_F(DimensionCommandRun, PicksReachIntoBlockReferencesAndPolylineSegments) {
  // The block "part" (a line from 0,0 to 2,0 and a circle at 3,0 of radius 0.5) placed at 2,2
  // twice the size and turned a quarter, and once scaled unevenly; a polyline of a straight
  // segment and a half circle about 8,2.
  const std::string drawing = tempPath("nested.trd");
  auto r = run(
      "LINE\n0,0\n2,0\n\nCIRCLE\n3,0\n0.5\nBLOCK\npart\n0,0\nW\n-1,-1\n4,1\n\n"
      "INSERT\npart\n2,2\n2\n\n90\nINSERT\npart\n8,6\n1\n2\n0\n"
      "POLYLINE\n6,1\n8,1\nA\n8,3\n\n"
      "LINEARDIM\n\n2,4\n4,4\n"   // the line inside the turned reference
      "RADIUSDIM\n3,8\n4,9\n"      // its circle
      "RADIUSDIM\n9,2\n10,3\n"     // the polyline's arc
      "LINEARDIM\n\n7,1\n7,0\n"   // the polyline's straight segment
      "LINEARDIM\n\n9,6\n\n"      // inside the uneven reference: refused
      "SAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("That object cannot be taken out of its block."), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 4u) << r.out;
  const struct {
    const char* what;
    size_t field;
    const char* value;
  } expected[] = {
      {"the line's first end, placed", 3, "2,2,0"}, {"its second end", 4, "2,6,0"}, {"", 8, "4.0000"},
      {"the circle's centre, placed", 6, "2,8,0"},  {"its radius, scaled", 8, "R1.0000"},
      {"the arc segment's centre", 6, "8,2,0"},     {"", 8, "R1.0000"},
      {"the straight segment's ends", 3, "6,1,0"},  {"", 4, "8,1,0"},   {"", 8, "2.0000"},
  };
  const size_t of[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const std::vector<std::string> f = fields(made[of[i]]);
    ASSERT_GT(f.size(), expected[i].field) << made[of[i]];
    EXPECT_EQ(f[expected[i].field], expected[i].value) << expected[i].what << ": " << made[of[i]];
  }
  auto again = run("OPEN\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(dimensions(), made) << again.out;
}

TEST_F(DimensionCommandRun, VariablesListsANamedStyleAndKeepsTheCurrentValues) {
  // The style BIG saved at a text height of 0.5, the current height then 0.25: VARIABLES lists
  // BIG's values; the current ones stay, are saved and come back.
  const std::string drawing = tempPath("variables.trd");
  auto r = run("DIM\nTEXT_HEIGHT\n0.5\nDIMENSIONSTYLE\nS\nBIG\nTEXT_HEIGHT\n0.25\nVARIABLES\nBIG\nEXIT\nSAVEAS\n" +
               drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The value on the listing's line of the variable after the heading.
  const auto listed = [](const std::string& out, const std::string& heading) {
    const size_t at = out.find(heading);
    if (at == std::string::npos) return std::string("(no heading)");
    const size_t line = out.find("\nDIM_TEXT_HEIGHT ", at);
    if (line == std::string::npos) return std::string("(no line)");
    const std::string rest = out.substr(line + 17, out.find('\n', line + 1) - line - 17);
    return rest.substr(rest.find_first_not_of(' '), rest.find(' ', rest.find_first_not_of(' ')) - rest.find_first_not_of(' '));
  };
  EXPECT_EQ(listed(r.out, "Dimension style BIG:"), "0.5000") << r.out;
  auto again = run("OPEN\n" + drawing + "\nDIM\nSTATUS\nEXIT\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(listed(again.out, "Command: DIM"), "0.2500") << "the current value stayed\n" << again.out;
}

TEST_F(DimensionCommandRun, ACommandWordRunsTransparentlyAndSeparateEntitiesWhenNotAssociative) {
  auto r = run(
      "DIM\nZOOM\nW\n0,0\n20,10\nASSOCIATIVE_DIMENSIONS\nOFF\nHORIZONTAL\n1,5\n9,5\n5,7\n\n\nEXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Resuming DIM."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Dimension: Dimension:"), std::string::npos) << "the prompt is not shown twice\n" << r.out;
  EXPECT_TRUE(dimensions().empty()) << "no dimension entity";
  int lines = 0, arrows = 0, texts = 0;
  for (const std::string& line : entities()) {
    lines += line.rfind("1 ", 0) == 0;
    arrows += line.rfind("11 ", 0) == 0;
    texts += line == "26" || line.rfind("26 ", 0) == 0;
  }
  EXPECT_EQ(lines, 4) << "two extension lines and the dimension line broken by the text";
  EXPECT_EQ(arrows, 2);
  EXPECT_EQ(texts, 1);
}

TEST_F(DimensionCommandRun, ASplitTextIsTwoEntitiesUnlessTheTextIsPlaced) {
  // The split marker: two paragraph texts for a text in its usual place, one paragraph with a
  // break for a text placed by the drafter.
  auto r = run("DIM\nHORIZONTAL\n1,1\n9,1\n5,3\nABOVE\\XBELOW\n\nHORIZONTAL\n1,2\n9,2\n5,5\nABOVE\\XBELOW\n4,6\nEXIT\n"
               "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "ABOVE|BELOW") << made[0];
  EXPECT_EQ(fields(made[1])[1], "160") << "the text at a place given (0x80)";
  EXPECT_EQ(fields(made[1])[7], "4,6");
  EXPECT_EQ(fields(made[1])[8], "ABOVE\\PBELOW") << made[1];
}

TEST_F(DimensionCommandRun, APickedCircleGivesOriginsAlongTheChosenDirection) {
  auto r = run("CIRCLE\n5,4\n2\nLINEARDIM\n\n7,4\n5,7\nLINEARDIM\n\n5,2\n9,4\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(fields(made[0])[3], "3,4,0") << "above the circle: horizontal across it";
  EXPECT_EQ(fields(made[0])[4], "7,4,0");
  EXPECT_EQ(fields(made[0])[8], "4.0000");
  EXPECT_EQ(fields(made[1])[3], "5,2,0") << "beside it: vertical across it";
  EXPECT_EQ(fields(made[1])[4], "5,6,0");
  EXPECT_EQ(fields(made[1])[8], "4.0000");
}

TEST_F(DimensionCommandRun, AVariableTypedInTheDragChangesThatDimensionOnly) {
  auto r = run("DIM\nHORIZONTAL\n1,1\n9,1\nLINEAR_PRECISION\n2\n5,3\n\n\nHORIZONTAL\n1,2\n9,2\n5,5\n\n\nEXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "8.00") << "its own override";
  EXPECT_EQ(fields(made[1])[8], "8.0000") << "the next one has the current value";
}

TEST_F(DimensionCommandRun, UndoTextStyleAndRotatedSubCommands) {
  auto r = run(
      "DIM\nHORIZONTAL\n1,1\n9,1\n5,3\n\n\nHORIZONTAL\n1,2\n9,2\n5,5\n\n\nUNDO\nTEXTSTYLE\nNOSUCH\nTEXTSTYLE\nDEFAULT\n"
      "ROTATED\n90\n2,1\n2,5\n4,3\n\n\nEXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("There is no text style of that name."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dimension texts now use the text style DEFAULT."), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << "the second horizontal one is undone\n" << r.out;
  EXPECT_EQ(fields(made[0])[6], "9,3,0");
  EXPECT_EQ(fields(made[1])[3], "2,1,0") << "the rotated one";
  EXPECT_EQ(fields(made[1])[6], "4,5,0") << "its line runs at 90 degrees through 4,3";
  EXPECT_EQ(fields(made[1])[8], "4.0000");
}

}  // namespace
}  // namespace tracery

// The dialog commands driven through the program on the raster driver: a script on standard
// input gives the commands and a tile-event script (TRACERY_DIALOG_SCRIPT) works the dialogs;
// the entities listed at exit and the saved drawings show what they did. Without a tile script
// the dialog commands answer that they need dialogs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::kRasterHeight;
using testing::kRasterWidth;
using testing::ProgramResult;
using testing::run_program;

class DialogCommandRun : public testing::RasterRun {
 protected:
  ProgramResult runWith(const std::string& script, const std::string& tile_events) {
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    std::vector<std::string> env = {
        "TRACERY_CONFIG_DIR=" + tempDir(),
        "TRACERY_SCREEN_SIZE=" + std::to_string(kRasterWidth) + "x" + std::to_string(kRasterHeight),
        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_};
    if (!tile_events.empty()) {
      const std::string events = tempPath("tiles.txt");
      std::ofstream(events) << tile_events;
      env.push_back("TRACERY_DIALOG_SCRIPT=" + events);
    }
    return run_program({TRACERY_PROGRAM, "--raster"}, script, env);
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  // The listing lines that begin with the prefix.
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : entities())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

const char kNeedsDialogs[] = "This command needs dialogs, which this display cannot show.";

// The block "box": a line from 0,0 to 1,0 with NAME (prompt "Name") and SIZE (no prompt of its
// own), inserted at 2,2 with the values "first" and "3".
const char kBoxDrawing[] =
    "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
    "ATTRIBUTEDEF\n\nsize\n\n1\n\n"
    "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\nbox\n2,2\n\n\n\nfirst\n3\n";

TEST_F(DialogCommandRun, AttributeValuesChangesOnlyTheValuesGivenAndRefusesOtherPicks) {
  const std::string script = std::string(kBoxDrawing) +
                             "LINE\n8,8\n9,8\n\n"
                             // Nothing, then the plain line, then the reference.
                             "ATTRIBUTEVALUES\n11,1\n8.5,8\n2.5,2\n"
                             "QUIT\nN\n";
  auto r = runWith(script, "set val1 Alice\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Nothing was selected.")) << r.out;
  EXPECT_TRUE(has(r.out, "That object is not a block reference.")) << r.out;
  const std::vector<std::string> attributes = lines("16 ");
  ASSERT_EQ(attributes.size(), 2u) << r.out;
  EXPECT_TRUE(has(attributes[0], "16 NAME ") && has(attributes[0], " Alice")) << attributes[0];
  EXPECT_TRUE(has(attributes[1], "16 SIZE ") && has(attributes[1], " 3")) << attributes[1];
}

TEST_F(DialogCommandRun, AttributeValuesCancelLeavesTheValuesAndUndoTakesAChangeBack) {
  auto cancelled = runWith(std::string(kBoxDrawing) + "ATTRIBUTEVALUES\n2.5,2\nQUIT\nN\n",
                           "set val1 Alice\nset val2 9\npress cancel\n");
  ASSERT_EQ(cancelled.exit_code, 0) << cancelled.out << cancelled.err;
  std::vector<std::string> attributes = lines("16 ");
  ASSERT_EQ(attributes.size(), 2u) << cancelled.out;
  EXPECT_TRUE(has(attributes[0], " first")) << attributes[0];
  EXPECT_TRUE(has(attributes[1], " 3")) << attributes[1];

  auto undone = runWith(std::string(kBoxDrawing) + "ATTRIBUTEVALUES\n2.5,2\nU\nQUIT\nN\n",
                        "set val2 9\npress accept\n");
  ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
  attributes = lines("16 ");
  ASSERT_EQ(attributes.size(), 2u) << undone.out;
  EXPECT_TRUE(has(attributes[1], "16 SIZE ") && has(attributes[1], " 3")) << attributes[1];
}

// Nine attributes on eight rows: entering the eighth row moves the page on by one, so that the
// second entry on that row reaches the ninth attribute.
TEST_F(DialogCommandRun, AttributeValuesPagesByOneOnTheLastRow) {
  std::string script;
  for (int i = 1; i <= 9; ++i)
    script += "ATTRIBUTEDEF\n\nt" + std::to_string(i) + "\nPrompt " + std::to_string(i) + "\nd\n" +
              std::to_string(i) + ",0\n0.2\n0\n";
  script += "LINE\n0,0\n10,0\n\nBLOCK\nrow\n0,0\nW\n-1,-1\n11,1\n\nINSERT\nrow\n0,2\n\n\n\n";
  for (int i = 1; i <= 9; ++i) script += "d\n";
  script += "ATTRIBUTEVALUES\n5,2\nQUIT\nN\n";
  std::string events;
  for (int row = 1; row <= 8; ++row) events += "set val" + std::to_string(row) + " v" + std::to_string(row) + "\n";
  events += "set val8 v9\npress accept\n";
  auto r = runWith(script, events);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> attributes = lines("16 ");
  ASSERT_EQ(attributes.size(), 9u) << r.out;
  for (int i = 0; i < 9; ++i)
    EXPECT_TRUE(has(attributes[static_cast<size_t>(i)], " v" + std::to_string(i + 1))) << attributes[static_cast<size_t>(i)];
}

const char kTwoTexts[] = "TEXT\n1,1\n0.5\n0\nhello\nTEXT\n1,5\n0.5\n0\nthere\n";

TEST_F(DialogCommandRun, EditTextChangesTheValueAndTheJustificationOfPickedTexts) {
  auto r = runWith(std::string(kTwoTexts) + "EDITTEXT\n1.2,1.2\n1.2,5.2\n\nQUIT\nN\n",
                   // The first text's value; the second text centred on its old start.
                   "set value world\npress accept\npress justify7\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> texts = lines("7 ");
  ASSERT_EQ(texts.size(), 2u) << r.out;
  EXPECT_EQ(texts[0].rfind("7 1,1,0 0.5 0 1 0,0 ", 0), 0u) << texts[0];
  EXPECT_TRUE(has(texts[0], " world")) << texts[0];
  // Centred (1, baseline 0): its start moved left of the point kept, 1,5.
  EXPECT_TRUE(has(texts[1], " 1,0 ") && has(texts[1], " there")) << texts[1];
  EXPECT_FALSE(has(texts[1], "7 1,5,0 ")) << texts[1];
}

TEST_F(DialogCommandRun, EditTextUndoTakesBackTheLastChangeAndAnUnchangedTextMakesNoStep) {
  // The first text changed, the second accepted as it is, then Undo: the first is back.
  auto r = runWith(std::string(kTwoTexts) + "EDITTEXT\n1.2,1.2\n1.2,5.2\nU\n\nQUIT\nN\n",
                   "set value world\npress accept\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> texts = lines("7 ");
  ASSERT_EQ(texts.size(), 2u) << r.out;
  EXPECT_TRUE(has(texts[0], " hello")) << texts[0];
  EXPECT_TRUE(has(texts[1], " there")) << texts[1];

  // A cancelled dialog changes nothing.
  r = runWith(std::string(kTwoTexts) + "EDITTEXT\n1.2,1.2\n\nQUIT\nN\n", "set value world\npress cancel\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  texts = lines("7 ");
  ASSERT_EQ(texts.size(), 2u) << r.out;
  EXPECT_TRUE(has(texts[0], " hello")) << texts[0];
}

// A new style alone is a change: the text is written back in it.
TEST_F(DialogCommandRun, EditTextKeepsAStyleChosenWithoutOtherChanges) {
  auto r = runWith("TEXT\n1,1\n0.5\n0\nhello\nSTYLE\nNARROW\n\n\n0.5\n\nY\nN\n"
                   "EDITTEXT\n1.2,1.2\n\nLIST\n1.2,1.2\n\nQUIT\nN\n",
                   "set style 1\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t list = r.out.find("Command: LIST");
  ASSERT_NE(list, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NARROW", list), std::string::npos) << r.out.substr(list);
}

// A tag with a space is refused and the dialog stays; the next tag is stored upper-cased, and
// the block made of the definition asks with the new prompt and default.
TEST_F(DialogCommandRun, EditTextRefusesATagWithASpaceAndStoresTagsUpperCased) {
  const std::string script =
      "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
      "EDITTEXT\n0.2,0.55\n\n"
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERT\nbox\n5,5\n\n\n\n\nQUIT\nN\n";
  auto r = runWith(script,
                   "set tag part no\npress accept\n"
                   "set tag part\nset prompt Part number\nset default P-1\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Part number <P-1>")) << r.out;
  const std::vector<std::string> attributes = lines("16 ");
  ASSERT_EQ(attributes.size(), 1u) << r.out;
  EXPECT_EQ(attributes[0].rfind("16 PART ", 0), 0u) << attributes[0];
  EXPECT_TRUE(has(attributes[0], " P-1")) << attributes[0];
}

TEST_F(DialogCommandRun, DrawingAidsStoresWhatChangedAndASnapXGivesTheSnapY) {
  auto r = runWith("DRAWINGAIDS\nSTATUS\nQUIT\nN\n",
                   "set snap_x 2\nset snap_on 1\nset grid_on 1\nset grid_x 3\nset grid_y 4\nset ortho 1\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* shown : {"Snap resolution:      X: 2.0000  Y: 2.0000", "Grid spacing:         X: 3.0000  Y: 4.0000",
                            "Grid:                 on", "Ortho:                on", "Snap:                 on"})
    EXPECT_TRUE(has(r.out, shown)) << shown << "\n" << r.out;

  // Both spacings typed stay as typed.
  r = runWith("DRAWINGAIDS\nSTATUS\nQUIT\nN\n", "set snap_x 2\nset snap_y 3\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Snap resolution:      X: 2.0000  Y: 3.0000")) << r.out;
}

TEST_F(DialogCommandRun, DrawingAidsKeepsSnapOffWithAZeroSpacingAndACancelChangesNothing) {
  auto r = runWith("DRAWINGAIDS\nSTATUS\nQUIT\nN\n", "set snap_x 0\nset snap_on 1\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Snap:                 off")) << r.out;
  EXPECT_TRUE(has(r.out, "Save the changes")) << r.out;

  // Nothing recorded: the new drawing is not changed, and QUIT asks nothing.
  r = runWith("DRAWINGAIDS\nSTATUS\nQUIT\n", "set snap_x 2\nset ortho 1\npress cancel\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Snap resolution:      X: 1.0000  Y: 1.0000")) << r.out;
  EXPECT_TRUE(has(r.out, "Ortho:                off")) << r.out;
  EXPECT_FALSE(has(r.out, "Save the changes")) << r.out;

  // Accepted as shown, it changes nothing of the drawing either.
  r = runWith("DRAWINGAIDS\nQUIT\n", "press accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Save the changes")) << r.out;
}

// A red pixel within a pixel of the drawing point.
bool red_near(const testing::ScreenImage& image, double x, double y) {
  int px = 0, py = 0;
  testing::default_view_pixel(x, y, &px, &py);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int qx = px + dx, qy = py + dy;
      if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height) continue;
      const size_t i = (static_cast<size_t>(qy) * static_cast<size_t>(image.width) + static_cast<size_t>(qx)) * 3;
      if (image.rgb[i] > 150 && image.rgb[i + 1] < 80 && image.rgb[i + 2] < 80) return true;
    }
  return false;
}

// A new layer made red and current in the dialog: the next line lies on it, is drawn red, and
// the saved drawing keeps both.
TEST_F(DialogCommandRun, LayerDialogMakesARedCurrentLayerThatTheNextLineLiesOn) {
  const std::string drawing = tempPath("walls");
  auto r = runWith("LAYERDIALOG\nLINE\n1,1\n5,5\n\nSAVE\n" + drawing + "\nQUIT\n",
                   "set name WALLS\npress new\nset layers 1\npress colour\npress 1_colour\npress accept\n"
                   "press set_current\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  EXPECT_TRUE(red_near(image, 3, 3)) << r.out;
  EXPECT_FALSE(red_near(image, 8, 3)) << r.out;

  auto reopened = runWith("OPEN\n" + drawing + ".trd\nLIST\n3,3\n\nLAYER\n?\n\n\nQUIT\n", "");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_TRUE(has(reopened.out, "Layer: WALLS")) << reopened.out;
  EXPECT_TRUE(has(reopened.out, "1 (red)")) << reopened.out;
  EXPECT_TRUE(has(reopened.out, "Current layer: WALLS")) << reopened.out;

  // Cancelled, the dialog leaves the drawing as it was.
  auto cancelled = runWith("LAYERDIALOG\nLAYER\n?\n\n\nQUIT\n", "set name DOORS\npress new\npress cancel\n");
  ASSERT_EQ(cancelled.exit_code, 0) << cancelled.out << cancelled.err;
  EXPECT_FALSE(has(cancelled.out, "DOORS")) << cancelled.out;
  EXPECT_FALSE(has(cancelled.out, "Save the changes")) << cancelled.out;
}

// In sheet mode the layer dialog freezes and thaws layers in the current viewport alone: two
// viewports side by side show a line; frozen in the current one it is seen in the other only,
// thawed again in both. In tiled mode the buttons are disabled and nothing is frozen.
TEST_F(DialogCommandRun, LayerDialogFreezesALayerInTheCurrentViewportOnly) {
  const std::string sheet = "SETVARIABLE\nTILEDMODE\n0\nSHEETVIEWPORTS\n2\n\n1,1\n17,8\nMODEL\nLINE\n5,2\n13,7\n\n";
  const auto lit_between = [&](int x0, int x1) {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png_, &image));
    int lit = 0;
    for (int y = 20; y < 100 && y < image.height; ++y)
      for (int x = x0; x < x1 && x < image.width; ++x) lit += image.lit(x, y) ? 1 : 0;
    return lit;
  };
  const char kFreeze[] = "set layers 0\npress freeze_viewport\npress accept\n";
  const char kThaw[] = "set layers 0\npress thaw_viewport\npress accept\n";
  auto frozen = runWith(sheet + "LAYERDIALOG\nQUIT\nN\n", kFreeze);
  ASSERT_EQ(frozen.exit_code, 0) << frozen.out << frozen.err;
  const int left = lit_between(30, 100), right = lit_between(140, 210);
  EXPECT_TRUE((left == 0) != (right == 0)) << left << " " << right << frozen.out;

  auto thawed = runWith(sheet + "LAYERDIALOG\nLAYERDIALOG\nQUIT\nN\n", std::string(kFreeze) + kThaw);
  ASSERT_EQ(thawed.exit_code, 0) << thawed.out << thawed.err;
  EXPECT_GT(lit_between(30, 100), 0) << thawed.out;
  EXPECT_GT(lit_between(140, 210), 0) << thawed.out;

  auto tiled = runWith("LINE\n1,1\n17,8\n\nLAYERDIALOG\nQUIT\nN\n", kFreeze);
  ASSERT_EQ(tiled.exit_code, 0) << tiled.out << tiled.err;
  EXPECT_GT(lit_between(30, 100), 0) << tiled.out;
  EXPECT_GT(lit_between(140, 210), 0) << tiled.out;
}

// The rows: *WORLD*, *PREVIOUS* (when the ring holds one), *NO NAME* (an unnamed current
// system) and the named systems by name.
TEST_F(DialogCommandRun, CoordinateSystemDialogNamesTheCurrentSystemAndDeletesNamedOnes) {
  auto r = runWith("UCS\nO\n1,1,0\nUCSDIALOG\nUCS\n?\n\n\nQUIT\nN\n",
                   "set systems 2\nset name OFFSET\npress rename\npress accept\n");
  EXPECT_TRUE(has(r.out, "Current coordinate system: OFFSET")) << r.out;
  EXPECT_TRUE(has(r.out, "Saved coordinate systems:\nOFFSET")) << r.out;

  // A1 saved, the world made current; A1 deleted in the dialog is gone after OK.
  r = runWith("UCS\nO\n1,1,0\nUCS\nS\nA1\nUCS\nW\nUCSDIALOG\nUCS\n?\n\n\nQUIT\nN\n",
              "set systems 2\npress delete\npress accept\n");
  EXPECT_TRUE(has(r.out, "No saved coordinate system matches.")) << r.out;

  // A rename to the name of another row is refused: A1 stays the only named system.
  r = runWith("UCS\nS\nA1\nUCS\nO\n1,1,0\nUCSDIALOG\nUCS\n?\n\n\nQUIT\nN\n",
              "set systems 2\nset name A1\npress rename\npress accept\n");
  EXPECT_TRUE(has(r.out, "Current coordinate system: *NO NAME*")) << r.out;
  EXPECT_TRUE(has(r.out, "Saved coordinate systems:\nA1\n")) << r.out;
}

TEST_F(DialogCommandRun, CoordinateSystemDialogPreviousRowPopsTheRing) {
  // Two moves: the ring holds the world and the system at 1,1. The previous row made current
  // brings back 1,1; the next Prev goes on to the world.
  auto r = runWith("UCS\nO\n1,1,0\nUCS\nO\n1,1,0\nUCSDIALOG\nLINE\n0,0\n1,0\n\nUCS\nP\nLINE\n0,0\n0,1\n\nQUIT\nN\n",
                   "set systems 1\npress set_current\npress accept\n");
  const std::vector<std::string> segments = lines("1 ");
  ASSERT_EQ(segments.size(), 2u) << r.out;
  EXPECT_EQ(segments[0], "1 1,1,0 2,1,0");
  EXPECT_EQ(segments[1], "1 0,0,0 0,1,0");
}

const char kTwoLines[] = "LINE\n0,0\n1,1\n\nLINE\n2,2\n3,3\n\n";

// New closes the dialog for the picks and opens it again; a name in use keeps the dialog open.
TEST_F(DialogCommandRun, GroupDialogMakesGroupsOfPickedObjectsAndRefusesANameInUse) {
  auto r = runWith(std::string(kTwoLines) + "GROUP\n\nG1\n\n0.5,0.5\n\n" +
                       "GROUPDIALOG\n2.5,2.5\n\nGROUP\nL\n\nQUIT\nN\n",
                   "set name g1\npress new\nset name g2\npress new\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "G1                               yes")) << r.out;
  EXPECT_TRUE(has(r.out, "G2                               yes")) << r.out;
}

TEST_F(DialogCommandRun, GroupDialogCancelTakesBackTheGroupsItMade) {
  auto r = runWith(std::string(kTwoLines) + "GROUPDIALOG\n0.5,0.5\n2.5,2.5\n\nGROUP\nL\n\nLINE\n5,5\n6,6\n\nQUIT\nN\n",
                   "set name g1\npress new\npress cancel\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "G1 ")) << r.out;
  // The lines drawn before stay.
  EXPECT_EQ(lines("1 ").size(), 3u) << r.out;
}

// With undo switched off the cancel still takes the new group back, and undo stays off after.
TEST_F(DialogCommandRun, GroupDialogCancelTakesBackItsGroupsWithUndoOff) {
  auto r = runWith(std::string(kTwoLines) + "UNDO\nC\nN\nGROUPDIALOG\n0.5,0.5\n2.5,2.5\n\nGROUP\nL\n\nGROUPDIALOG\n0.5,0.5\n\n" +
                       "GROUP\nL\n\nU\nQUIT\nN\n",
                   "set name g1\npress new\npress cancel\nset name g2\npress new\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "G1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "G2                               yes")) << r.out;
  EXPECT_TRUE(has(r.out, "Undo is off; UNDO Control switches it on.")) << r.out;
  EXPECT_EQ(lines("1 ").size(), 2u) << r.out;
}

// A group of one member cannot be reordered: the press finds the button disabled and the
// Explode after it reaches the groups dialog. With two members the press opens the order
// dialog, which the Explode does not reach.
TEST_F(DialogCommandRun, GroupDialogOffersNoReorderForOneMember) {
  const struct {
    const char* picks;
    bool exploded;
  } kCases[] = {{"0.5,0.5\n", true}, {"0.5,0.5\n2.5,2.5\n", false}};
  for (const auto& c : kCases) {
    auto r = runWith(std::string(kTwoLines) + "GROUP\n\nG1\n\n" + c.picks + "\nGROUPDIALOG\nGROUP\nL\n\nQUIT\nN\n",
                     "set groups 0\npress reorder\npress explode\npress accept\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(has(r.out, "G1                               yes"), !c.exploded) << c.picks << r.out;
  }
}

// The chosen linetype and scale are those of the next line; a name not offered keeps the
// dialog open.
TEST_F(DialogCommandRun, LinetypeDialogSetsTheCurrentLinetypeAndScale) {
  auto r = runWith("LINETYPE\nLoad\n*\n\n\nLINETYPEDIALOG\nLINE\n0,0\n5,5\n\nLIST\n2,2\n\nQUIT\nN\n",
                   "set name NOSUCH\npress accept\nset name DASHED\nset scale 2\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Linetype: DASHED")) << r.out;
  EXPECT_TRUE(has(r.out, "Linetype scale: 2.0000")) << r.out;
}

// A closed square; the dialog's Pick points closes it for the pick at 2,2 and opens it again.
const char kSquare[] = "LINE\n0,0\n4,0\n4,4\n0,4\nC\n";

TEST_F(DialogCommandRun, BoundaryHatchDialogHatchesPickedAreasAndACancelTakesThePreviewAway) {
  const struct {
    const char* events;
    size_t hatches;
  } kCases[] = {
      {"set patterns 0\npress pick_points\npress accept\n", 1},
      {"set patterns 0\npress pick_points\npress preview\npress cancel\n", 0},
      // Not associative, the preview accepted as it is is the hatch.
      {"set patterns 0\nset associative 0\npress pick_points\npress preview\npress accept\n", 1},
  };
  for (const auto& c : kCases) {
    auto r = runWith(std::string(kSquare) + "BOUNDARYHATCHDIALOG\n2,2\n\nQUIT\nN\n", c.events);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(lines("14 ").size(), c.hatches) << c.events << r.out;
    EXPECT_EQ(lines("1 ").size(), 4u) << c.events << r.out;
  }
  // Without dialogs the command asks on the command line.
  auto r = runWith(std::string(kSquare) + "BOUNDARYHATCHDIALOG\n2,2\n\nLINES\n\n\nQUIT\nN\n", "");
  EXPECT_TRUE(has(r.out, "Command: BOUNDARYHATCHDIALOG")) << r.out;
  EXPECT_FALSE(has(r.out, kNeedsDialogs)) << r.out;
  EXPECT_TRUE(has(r.out, "Pattern (? to list")) << r.out;
  EXPECT_EQ(lines("14 ").size(), 1u) << r.out;
}

// Inherit takes the settings of a picked hatch (a line is refused and asked again): the next
// boundary hatch offers the angle and spacing of the first hatch, not of the last one made.
TEST_F(DialogCommandRun, BoundaryHatchDialogInheritsTheSettingsOfAPickedHatch) {
  const std::string script = std::string(kSquare) + "LINE\n6,0\n10,0\n10,4\n6,4\nC\nLINE\n12,7\n16,7\n\n" +
                             "BOUNDARYHATCH\nP\nU\n30\n0.5\nN\n2,2\n\nBOUNDARYHATCH\nP\nU\n0\n1\nN\n8,2\n\n" +
                             "BOUNDARYHATCHDIALOG\n14,7\n2,1.1547\nBOUNDARYHATCH\nP\nU\n\n\n\n\nQUIT\nN\n";
  auto r = runWith(script, "press inherit\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "That is not a hatch.")) << r.out;
  const size_t dialog = r.out.find("Command: BOUNDARYHATCHDIALOG");
  ASSERT_NE(dialog, std::string::npos) << r.out;
  const std::string after = r.out.substr(dialog);
  EXPECT_TRUE(has(after, "Pattern (? to list, name or U, style) <U>")) << r.out;
  EXPECT_TRUE(has(after, "Angle of the lines <30>")) << r.out;
  EXPECT_TRUE(has(after, "Spacing of the lines <0.5000>")) << r.out;
}

// BOUNDARY and BOUNDARYPOLYLINE set the options in a dialog before the points are picked;
// BOUNDARYLINE asks on the command line alone.
TEST_F(DialogCommandRun, BoundaryDialogFormsAskTheOptionsFirstAndTheCommandLineFormDoesNot) {
  const struct {
    const char* word;
    const char* events;
    const char* picks;
    bool made;
  } kCases[] = {{"BOUNDARY", "press cancel\n", "", false},
                {"BOUNDARYPOLYLINE", "set object_kind 1\npress accept\n", "2,2\n\n", true},
                {"BOUNDARYLINE", "press cancel\n", "2,2\n\n", true}};
  for (const auto& c : kCases) {
    auto r = runWith(std::string(kSquare) + c.word + "\n" + c.picks + "QUIT\nN\n", c.events);
    ASSERT_EQ(r.exit_code, 0) << c.word << r.out << r.err;
    EXPECT_EQ(has(r.out, "Internal point"), c.made) << c.word << r.out;
    EXPECT_EQ(lines("19 ").size(), c.made ? 1u : 0u) << c.word << r.out;
  }
}

// Without a tile script (or a window) a dialog command is refused and the script stops there.
TEST_F(DialogCommandRun, DialogCommandsWithoutDialogsSayTheyNeedThem) {
  for (const char* word : {"ATTRIBUTEVALUES", "EDITTEXT", "DRAWINGAIDS", "LAYERDIALOG", "UCSDIALOG", "GROUPDIALOG", "LINETYPEDIALOG"}) {
    auto r = runWith(std::string(word) + "\nLINE\n0,0\n1,1\n\nQUIT\nN\n", "");
    EXPECT_TRUE(has(r.out, kNeedsDialogs)) << word << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "From point:")) << word << "\n" << r.out;
  }
}

}  // namespace
}  // namespace tracery

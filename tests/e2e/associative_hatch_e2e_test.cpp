// Associative hatches run by the program from a script: a hatch made with BOUNDARYHATCH inside
// four crossing lines follows them through MOVE, ROTATE, SCALE, COPY and ERASE, and the links
// are kept through a save and shown by EXPORT; HATCHEDIT re-patterns a hatch or drops its links;
// BOUNDARY leaves the traced loops as closed polylines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::IxGroup;
using testing::segment_absent;
using testing::segment_shown;

// An entity of the exported file: its type, handle, the values of its own groups and the items
// of its extended data in order.
struct Exported {
  std::string type;
  std::string handle;
  std::map<int, std::vector<IxGroup>> fields;
  std::vector<IxGroup> data;
  bool has(const std::string& text) const {
    return std::any_of(data.begin(), data.end(), [&](const IxGroup& g) { return g.code == 1000 && g.text == text; });
  }
  std::vector<std::string> linked() const {
    std::vector<std::string> out;
    for (const IxGroup& g : data)
      if (g.code == 1005) out.push_back(g.text);
    return out;
  }
  // The reals of the extended data (the hatch record's scale and angle come first).
  std::vector<double> reals() const {
    std::vector<double> out;
    for (const IxGroup& g : data)
      if (g.code == 1040) out.push_back(g.real);
    return out;
  }
};

class AssociativeHatchRun : public testing::RasterRun {
 protected:
  // The run, with the tile events of tile_events_ working the dialogs when there are any.
  testing::ProgramResult run(const std::string& script) {
    if (tile_events_.empty()) return RasterRun::run(script);
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    const std::string events = tempPath("tiles.txt");
    std::ofstream(events) << tile_events_;
    return testing::run_program(
        {TRACERY_PROGRAM, "--raster"}, script,
        {"TRACERY_CONFIG_DIR=" + tempDir(),
         "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" + std::to_string(testing::kRasterHeight),
         "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_, "TRACERY_DIALOG_SCRIPT=" + events});
  }
  std::string tile_events_;
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The entities of the exported file.
  static std::vector<Exported> exported_entities(const std::string& path) {
    std::vector<IxGroup> groups;
    std::string error;
    std::vector<Exported> out;
    if (!testing::ix_parse_text(bytes(path), &groups, &error)) {
      ADD_FAILURE() << error;
      return out;
    }
    bool in_entities = false;
    for (size_t i = 0; i < groups.size(); ++i) {
      const IxGroup& g = groups[i];
      if (g.code == 2 && g.text == "ENTITIES") in_entities = true;
      if (g.code == 0 && g.text == "ENDSEC") in_entities = false;
      if (!in_entities) continue;
      if (g.code == 0) {
        out.push_back(Exported{g.text, "", {}, {}});
        continue;
      }
      if (out.empty()) continue;
      if (g.code == 5) out.back().handle = g.text;
      if (g.code >= 1000) out.back().data.push_back(g);
      else out.back().fields[g.code].push_back(g);
    }
    return out;
  }
  static std::vector<Exported> of_type(const std::vector<Exported>& all, const std::string& type) {
    std::vector<Exported> out;
    for (const Exported& e : all)
      if (e.type == type) out.push_back(e);
    return out;
  }
  static std::vector<Exported> hatches(const std::vector<Exported>& all) {
    std::vector<Exported> out;
    for (const Exported& e : of_type(all, "BLOCK_REFERENCE"))
      if (e.has("HATCH")) out.push_back(e);
    return out;
  }
  // The script, then an export of the drawing and the end of the session.
  std::vector<Exported> run_and_export(const std::string& script, std::string* output = nullptr) {
    // A file of its own each time: an export does not replace a file without asking.
    const std::string exported = tempPath("out" + std::to_string(++exports_) + ".ixf");
    auto r = run(script + "EXPORT\n" + exported + "\n\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (output) *output = r.out;
    return exported_entities(exported);
  }
  int exports_ = 0;
};

// Four lines crossing as a frame (inside: x 1..8, y 1..7) hatched from inside with a user
// pattern of horizontal lines 0.5 apart, associative.
const char kFrame[] =
    "LINE\n0,1\n16,1\n\nLINE\n0,7\n16,7\n\nLINE\n1,0\n1,8\n\nLINE\n8,0\n8,8\n\n"
    "BOUNDARYHATCH\nA\nA\nY\n\n3,3\n\nU\n0\n0.5\nN\n";

TEST_F(AssociativeHatchRun, TheHatchOfFourLinesIsLinkedToEachOfThem) {
  std::string out;
  const std::vector<Exported> all = run_and_export(kFrame, &out);
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  EXPECT_TRUE(hatch[0].has("HATCHSEEDSPOT"));
  const std::vector<Exported> lines = of_type(all, "LINE");
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> members = hatch[0].linked();
  for (const Exported& line : lines) {
    EXPECT_TRUE(line.has("HATCHLINKS")) << line.handle;
    EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << line.handle;
    EXPECT_NE(std::find(members.begin(), members.end(), line.handle), members.end()) << line.handle;
  }
}

// The right line moved 5 to the right, the drawing saved and opened again: the
// hatch fills the widened part and the links are still there.
TEST_F(AssociativeHatchRun, MovingOneSideRebuildsTheHatchWhichStaysLinkedThroughASave) {
  const std::string drawing = tempPath("moved");
  auto r = run(std::string(kFrame) + "MOVE\n8,0.5\n\n0,0\n5,0\nSAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string png = tempPath("reopened.png");
  const std::string exported = tempPath("reopened.ixf");
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"},
                                    "EXPORT\n" + exported + "\n\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + tempDir(),
                                     "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                         std::to_string(testing::kRasterHeight),
                                     "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  for (double y : {3.0, 4.0, 5.0}) {
    EXPECT_TRUE(segment_shown(image, 1.3, y, 7.7, y)) << y;
    EXPECT_TRUE(segment_shown(image, 8.3, y, 12.7, y)) << "widened part at " << y;
    EXPECT_TRUE(segment_absent(image, 13.3, y, 15.7, y)) << "beyond the moved line at " << y;
  }
  const std::vector<Exported> all = exported_entities(exported);
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u);
  EXPECT_TRUE(hatch[0].has("LINKGROUPS"));
  for (const Exported& line : of_type(all, "LINE"))
    EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << line.handle;
}

// Edits that change a boundary object without MOVE: STRETCH of the right side, CHANGE of one
// of its ends. Each rebuilds the hatch, still linked, to the new shape.
TEST_F(AssociativeHatchRun, StretchingOrChangingASideRebuildsTheHatch) {
  struct Case {
    const char* edit;
    // Where the hatch line at height y ends on the right.
    double (*right_end)(double y);
  };
  const Case cases[] = {
      // The right line lies wholly in the crossing window: it moves 5 to the right.
      {"STRETCH\nC\n7,-1\n9,9\n\n0,0\n5,0\n", [](double) { return 13.0; }},
      // Its lower end goes to 12,0: the side runs from 12,0 to 8,8.
      {"CHANGE\n8,0.5\n\n12,0\n", [](double y) { return 12.0 - y / 2.0; }},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::string png = tempPath("edited.png");
    const std::string exported = tempPath(std::string("edited") + c.edit[0] + ".ixf");
    auto r = testing::run_program({TRACERY_PROGRAM, "--raster"},
                                  std::string(kFrame) + c.edit + "EXPORT\n" + exported + "\n\nQUIT\nN\n",
                                  {"TRACERY_CONFIG_DIR=" + tempDir(),
                                   "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                       std::to_string(testing::kRasterHeight),
                                   "TRACERY_SCREEN_PNG=" + png});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Updating associative hatches"), std::string::npos) << c.edit << r.out;
    testing::ScreenImage image;
    ASSERT_TRUE(testing::read_png(png, &image));
    for (double y : {3.0, 4.0, 5.0}) {
      const double end = c.right_end(y);
      EXPECT_TRUE(segment_shown(image, 1.3, y, end - 0.3, y)) << c.edit << " at " << y;
      EXPECT_TRUE(segment_absent(image, end + 0.3, y, 15.7, y)) << c.edit << " beyond the side at " << y;
    }
    const std::vector<Exported> all = exported_entities(exported);
    const std::vector<Exported> hatch = hatches(all);
    ASSERT_EQ(hatch.size(), 1u) << c.edit << r.out;
    EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << c.edit;
    for (const Exported& line : of_type(all, "LINE"))
      EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << c.edit << line.handle;
  }
}

// BREAK opens the boundary: no loop can be traced again, so the old hatch stays and no longer
// follows it.
TEST_F(AssociativeHatchRun, BreakingASideKeepsTheOldHatchWithoutItsLinks) {
  std::string out;
  const std::vector<Exported> all = run_and_export(std::string(kFrame) + "BREAK\n8,0.5\n8,3\n", &out);
  EXPECT_NE(out.find("Updating associative hatches"), std::string::npos) << out;
  EXPECT_NE(out.find("The hatch no longer follows its boundary."), std::string::npos) << out;
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_FALSE(hatch[0].has("LINKGROUPS")) << out;
}

TEST_F(AssociativeHatchRun, RotatingOrScalingHatchAndBoundaryTogetherTurnsOrScalesTheRecordedPattern) {
  struct Case {
    const char* edit;
    double spacing, angle_degrees;
  };
  const Case cases[] = {
      {"ROTATE\nC\n0,0\n18,9\n\n4,4\n30\n", 0.5, 30.0},
      {"SCALE\nC\n0,0\n18,9\n\n0,0\n2\n", 1.0, 0.0},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::vector<Exported> all = run_and_export(std::string(kFrame) + c.edit, &out);
    const std::vector<Exported> hatch = hatches(all);
    ASSERT_EQ(hatch.size(), 1u) << c.edit << out;
    EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << c.edit << out;
    const std::vector<double> reals = hatch[0].reals();
    ASSERT_GE(reals.size(), 2u);
    EXPECT_NEAR(reals[0], c.spacing, 1e-9) << c.edit;
    EXPECT_NEAR(reals[1] * 180.0 / 3.14159265358979323846, c.angle_degrees, 1e-3) << c.edit;
    for (const Exported& line : of_type(all, "LINE"))
      EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << c.edit;
  }
}

TEST_F(AssociativeHatchRun, CopyingEverythingGivesALinkedCopyAndCopyingPartOfTheBoundaryAPlainOne) {
  // Everything copied: two hatches, each linked to its own four lines.
  std::vector<Exported> all = run_and_export(std::string(kFrame) + "COPY\nC\n0,0\n18,9\n\n0,0\n0,20\n");
  std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 2u);
  for (const Exported& h : hatch) {
    EXPECT_TRUE(h.has("LINKGROUPS")) << h.handle;
    int linked = 0;
    for (const Exported& line : of_type(all, "LINE")) {
      ASSERT_EQ(line.linked().size(), 1u) << line.handle;
      if (line.linked()[0] == h.handle) ++linked;
    }
    EXPECT_EQ(linked, 4) << h.handle;
  }
  // The hatch with two of its sides: the copy is plain, its lines link nothing, the source is
  // as it was.
  std::string out;
  all = run_and_export(std::string(kFrame) + "COPY\n3,3\n8,0.5\n1,0.5\n\n0,0\n0,20\n", &out);
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 2u) << out;
  int associative = 0;
  for (const Exported& h : hatch) associative += h.has("LINKGROUPS") ? 1 : 0;
  EXPECT_EQ(associative, 1) << out;
  const std::string source = hatch[0].has("LINKGROUPS") ? hatch[0].handle : hatch[1].handle;
  int source_links = 0, copies_unlinked = 0;
  for (const Exported& line : of_type(all, "LINE")) {
    if (line.linked().empty()) ++copies_unlinked;
    else if (line.linked() == std::vector<std::string>{source}) ++source_links;
  }
  EXPECT_EQ(source_links, 4) << out;
  EXPECT_EQ(copies_unlinked, 2) << out;
  EXPECT_NE(out.find("The hatch no longer follows its boundary."), std::string::npos) << out;
}

TEST_F(AssociativeHatchRun, MovingTheHatchAloneOrErasingASideEndsTheAssociation) {
  const char* edits[] = {"MOVE\n3,3\n\n0,0\n0,0.25\n", "ERASE\n8,0.5\n\n"};
  for (const char* edit : edits) {
    std::string out;
    const std::vector<Exported> all = run_and_export(std::string(kFrame) + edit, &out);
    const std::vector<Exported> hatch = hatches(all);
    ASSERT_EQ(hatch.size(), 1u) << edit << out;
    EXPECT_FALSE(hatch[0].has("LINKGROUPS")) << edit << out;
    EXPECT_TRUE(hatch[0].has("HATCH")) << edit;
    for (const Exported& line : of_type(all, "LINE")) EXPECT_TRUE(line.linked().empty()) << edit << line.handle;
    EXPECT_NE(out.find("The hatch no longer follows its boundary."), std::string::npos) << edit << out;
  }
}

TEST_F(AssociativeHatchRun, ABoundaryObjectOnALockedLayerKeepsTheHatchAsItIs) {
  std::string out;
  const std::vector<Exported> all =
      run_and_export("LAYER\nN\nFIXED\n\n" + std::string(kFrame) + "CHANGE\n1,0.5\n\nP\nLA\nFIXED\n\n"
                     "LAYER\nLO\nFIXED\n\nMOVE\n8,0.5\n\n0,0\n5,0\n",
                     &out);
  EXPECT_NE(out.find("Hatches on locked layers were left as they are."), std::string::npos) << out;
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
}

TEST_F(AssociativeHatchRun, HatchEditDropsTheLinksOrRepatternsAndAnEmptyAnswerChangesNothing) {
  std::string out;
  // A line that is no hatch is refused; Unlink ends the association.
  std::vector<Exported> all = run_and_export(std::string(kFrame) + "HATCHEDIT\n1,0.5\n3,3\nU\n", &out);
  EXPECT_NE(out.find("That is not an associative hatch."), std::string::npos) << out;
  EXPECT_NE(out.find("The hatch no longer follows its boundary."), std::string::npos) << out;
  std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_FALSE(hatch[0].has("LINKGROUPS")) << out;
  for (const Exported& line : of_type(all, "LINE")) EXPECT_TRUE(line.linked().empty()) << line.handle;

  // A new spacing: the hatch is made again with it, still linked.
  all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\nP\n\n\n0.25\n\n", &out);
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  ASSERT_GE(hatch[0].reals().size(), 1u);
  EXPECT_NEAR(hatch[0].reals()[0], 0.25, 1e-9) << out;
  for (const Exported& line : of_type(all, "LINE"))
    EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << line.handle;

  // Every answer empty: the same hatch, unchanged.
  const std::vector<Exported> before = run_and_export(kFrame);
  all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\n\n\n\n\n\n", &out);
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_EQ(hatch[0].handle, hatches(before).at(0).handle) << out;
}

// HATCHEDIT's dialog form: the boundary hatch dialog in its edit mode applies a new spacing,
// records a new seed point asked for on the command line, drops the links when associativity
// is switched off, and changes nothing when cancelled.
TEST_F(AssociativeHatchRun, HatchEditDialogRepatternsMovesTheSeedUnlinksOrCancels) {
  std::string out;
  const std::vector<Exported> before = run_and_export(kFrame);
  ASSERT_EQ(hatches(before).size(), 1u);

  tile_events_ = "set spacing 0.25\npress accept\n";
  std::vector<Exported> all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\n", &out);
  std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  ASSERT_GE(hatch[0].reals().size(), 1u);
  EXPECT_NEAR(hatch[0].reals()[0], 0.25, 1e-9) << out;
  EXPECT_NE(hatch[0].handle, hatches(before)[0].handle);
  for (const Exported& line : of_type(all, "LINE"))
    EXPECT_EQ(line.linked(), std::vector<std::string>{hatch[0].handle}) << line.handle;

  // Pick points asks for the seed; the dialog opens again and applies.
  tile_events_ = "press pick_points\npress accept\n";
  all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\n6,5\n", &out);
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  double seed[2] = {0, 0};
  for (const IxGroup& g : hatch[0].data) {
    if (g.code == 1011) seed[0] = g.real;
    if (g.code == 1021) seed[1] = g.real;
  }
  EXPECT_NEAR(seed[0], 6, 1e-9) << out;
  EXPECT_NEAR(seed[1], 5, 1e-9) << out;

  tile_events_ = "set associative 0\npress accept\n";
  all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\n", &out);
  EXPECT_NE(out.find("The hatch no longer follows its boundary."), std::string::npos) << out;
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_FALSE(hatch[0].has("LINKGROUPS")) << out;
  for (const Exported& line : of_type(all, "LINE")) EXPECT_TRUE(line.linked().empty()) << line.handle;

  tile_events_ = "set spacing 0.25\npress cancel\n";
  all = run_and_export(std::string(kFrame) + "HATCHEDIT\n3,3\n", &out);
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_EQ(hatch[0].handle, hatches(before)[0].handle) << out;
  ASSERT_GE(hatch[0].reals().size(), 1u);
  EXPECT_NEAR(hatch[0].reals()[0], 0.5, 1e-9) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
}

TEST_F(AssociativeHatchRun, HatchEditLeavesAHatchWithABoundaryOnAFrozenLayer) {
  std::string out;
  const std::vector<Exported> all = run_and_export(
      "LAYER\nN\nCOLD\n\n" + std::string(kFrame) + "CHANGE\n1,0.5\n\nP\nLA\nCOLD\n\nLAYER\nF\nCOLD\n\n"
      "HATCHEDIT\n3,3\n",
      &out);
  EXPECT_NE(out.find("lie on frozen or locked layers"), std::string::npos) << out;
  ASSERT_EQ(hatches(all).size(), 1u);
  EXPECT_TRUE(hatches(all)[0].has("LINKGROUPS"));
}

TEST_F(AssociativeHatchRun, BoundaryLeavesClosedPolylinesAndNoneForACircleAlone) {
  std::string out;
  // A square with a square island: two closed polylines.
  std::vector<Exported> all = run_and_export(
      "LINE\n0,0\n10,0\n10,8\n0,8\nC\nLINE\n3,2\n7,2\n7,6\n3,6\nC\nBOUNDARY\n1,1\n\n", &out);
  EXPECT_NE(out.find("2 closed polylines made."), std::string::npos) << out;
  std::vector<Exported> polylines = of_type(all, "POLYLINE");
  ASSERT_EQ(polylines.size(), 2u) << out;
  for (const Exported& p : polylines) {
    ASSERT_EQ(p.fields.count(70), 1u);
    EXPECT_EQ(p.fields.at(70)[0].integer & 1, 1);
  }
  // A circle alone is one piece: no polyline, nothing counted.
  all = run_and_export("CIRCLE\n5,4\n2\nBOUNDARY\n5,4\n\n", &out);
  EXPECT_TRUE(of_type(all, "POLYLINE").empty()) << out;
  EXPECT_EQ(out.find("made."), std::string::npos) << out;
  // Area objects asked for: polylines are made and said to be.
  all = run_and_export("LINE\n0,0\n10,0\n10,8\n0,8\nC\nBOUNDARY\nA\nO\nA\n\n1,1\n\n", &out);
  EXPECT_NE(out.find("closed polylines are made instead"), std::string::npos) << out;
  EXPECT_NE(out.find("1 closed polyline made."), std::string::npos) << out;
  EXPECT_EQ(of_type(all, "POLYLINE").size(), 1u) << out;
}

// A boundary along an ellipse follows chords that no polyline can: BOUNDARY asks first, makes
// nothing when declined, and otherwise keeps the ellipse and makes open polylines along the rest
// of the boundary, ending on the curve.
TEST_F(AssociativeHatchRun, BoundaryAlongAnEllipseAsksAndKeepsTheCurveWithOpenPolylines) {
  std::string out;
  std::vector<Exported> all = run_and_export("ELLIPSE\nC\n5,4\n9,4\n2\nBOUNDARY\n5,4\n\nN\n", &out);
  EXPECT_NE(out.find("Some boundaries follow curves"), std::string::npos) << out;
  EXPECT_TRUE(of_type(all, "POLYLINE").empty()) << out;
  EXPECT_EQ(out.find("made."), std::string::npos) << out;
  EXPECT_EQ(of_type(all, "ELLIPSE").size(), 1u) << out;

  // A square whose right side runs through an ellipse: the area left of the ellipse.
  all = run_and_export("LINE\n0,0\n10,0\n10,8\n0,8\nC\nELLIPSE\nC\n10,4\n13,4\n2\nBOUNDARY\n5,4\n\n\n", &out);
  EXPECT_NE(out.find("Some boundaries follow curves"), std::string::npos) << out;
  EXPECT_NE(out.find("the curve stays"), std::string::npos) << out;
  const std::vector<Exported> polylines = of_type(all, "POLYLINE");
  ASSERT_FALSE(polylines.empty()) << out;
  // Flags of 0 are left out of the file.
  for (const Exported& p : polylines) EXPECT_TRUE(p.fields.count(70) == 0 || (p.fields.at(70)[0].integer & 1) == 0);
  EXPECT_NE(out.find(polylines.size() == 1 ? "1 open polyline made." : "open polylines made."), std::string::npos) << out;
  EXPECT_EQ(out.find("closed polyline"), std::string::npos) << "none made, none announced: " << out;
  // The polylines end where the right side meets the ellipse, at 10,2 and 10,6.
  int ends_on_curve = 0;
  for (const Exported& v : of_type(all, "POLYLINE_VERTEX")) {
    const double x = v.fields.at(10)[0].real, y = v.fields.at(20)[0].real;
    if (std::fabs(x - 10.0) < 0.05 && (std::fabs(y - 2.0) < 0.05 || std::fabs(y - 6.0) < 0.05)) ++ends_on_curve;
  }
  EXPECT_EQ(ends_on_curve, 2) << out;
  EXPECT_EQ(of_type(all, "ELLIPSE").size(), 1u) << out;
}

// An associative hatch inside an ellipse follows it: moved 5 to the right, the ellipse takes the
// rebuilt hatch along, still linked.
TEST_F(AssociativeHatchRun, AHatchInsideAnEllipseIsRebuiltWhenTheEllipseMoves) {
  const std::string png = tempPath("ellipse.png");
  const std::string exported = tempPath("ellipse.ixf");
  auto r = testing::run_program(
      {TRACERY_PROGRAM, "--raster"},
      "ELLIPSE\nC\n5,4\n9,4\n2\nBOUNDARYHATCH\nA\nA\nY\n\n5,4\n\nU\n0\n0.5\nN\n"
      "MOVE\nC\n6.9,5.65\n7.1,5.8\n\n0,0\n5,0\nEXPORT\n" + exported + "\n\nQUIT\nN\n",
      {"TRACERY_CONFIG_DIR=" + tempDir(),
       "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" + std::to_string(testing::kRasterHeight),
       "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Updating associative hatches"), std::string::npos) << r.out;
  const std::vector<Exported> all = exported_entities(exported);
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << r.out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  EXPECT_TRUE(segment_shown(image, 6.5, 4.0, 13.5, 4.0)) << "inside the moved ellipse";
  EXPECT_TRUE(segment_absent(image, 1.5, 4.0, 4.5, 4.0)) << "where the ellipse was";
}

// A closed polyline of two straight sides and two half circles (a slot from x 1 to 15, y 1 to 7)
// hatched with BOUNDARYHATCH from inside: the lines reach the arcs, the saved drawing holds the
// hatch linked to the polyline, and moving the polyline takes the rebuilt hatch along.
TEST_F(AssociativeHatchRun, AHatchInsideAPolylineWithArcsFollowsTheArcsAndThePolyline) {
  const char kSlot[] =
      "POLYLINE\n4,1\n12,1\nA\n12,7\nL\n4,7\nA\nCL\n"
      "BOUNDARYHATCH\nA\nA\nY\n\n8,4\n\nU\n0\n0.75\nN\n";
  // Where the hatch line at height y meets the round ends about (4, 4) and (12, 4), radius 3.
  const auto reach = [](double y, double shift) { return std::sqrt(9.0 - (y - 4.0) * (y - 4.0)) + shift; };
  const std::string drawing = tempPath("slot");
  auto r = run(std::string(kSlot) + "SAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // The hatch lines lie 0.75 apart, none on a straight side.
  for (double y : {2.25, 3.75, 5.25}) {
    EXPECT_TRUE(segment_shown(image, 4.0 - reach(y, -0.3), y, 12.0 + reach(y, -0.3), y)) << r.out << " at " << y;
    EXPECT_TRUE(segment_absent(image, 12.0 + reach(y, 0.3), y, 17.5, y)) << "beyond the right arc at " << y;
    EXPECT_TRUE(segment_absent(image, 0.0, y, 4.0 - reach(y, 0.3), y)) << "beyond the left arc at " << y;
  }
  const std::string exported = tempPath("slot.ixf");
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"},
                                    "EXPORT\n" + exported + "\n\nQUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  std::vector<Exported> all = exported_entities(exported);
  std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << r.out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS"));
  std::vector<Exported> polylines = of_type(all, "POLYLINE");
  ASSERT_EQ(polylines.size(), 1u) << "the boundary polyline made for the hatch is not kept";
  EXPECT_EQ(polylines[0].linked(), std::vector<std::string>{hatch[0].handle});
  std::vector<std::string> members = hatch[0].linked();
  EXPECT_NE(std::find(members.begin(), members.end(), polylines[0].handle), members.end());

  // The polyline (picked on its bottom side) moved 0.375 up: the hatch is made again inside it,
  // still linked.
  std::string out;
  all = run_and_export(std::string(kSlot) + "MOVE\n8,1\n\n0,0\n0,0.375\n", &out);
  EXPECT_NE(out.find("Updating associative hatches"), std::string::npos) << out;
  hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  ASSERT_TRUE(testing::read_png(png_, &image));
  const auto moved_reach = [&](double y, double shift) { return reach(y - 0.375, shift); };
  EXPECT_TRUE(segment_shown(image, 4.0 - moved_reach(4.5, -0.3), 4.5, 12.0 + moved_reach(4.5, -0.3), 4.5)) << out;
  EXPECT_TRUE(segment_shown(image, 4.0 - moved_reach(1.5, -0.3), 1.5, 12.0 + moved_reach(1.5, -0.3), 1.5))
      << "inside the moved bottom side: " << out;
  EXPECT_TRUE(segment_absent(image, 4.0, 1.0, 12.0, 1.0)) << "the old bottom side is gone: " << out;
}

// HATCH with an ellipse selected as the boundary: the lines end on the curve.
TEST_F(AssociativeHatchRun, AHatchOfASelectedEllipseIsBoundedByTheCurve) {
  auto r = run("ELLIPSE\nC\n8,4\n14,4\n2.5\nHATCH\nU\n0\n0.5\nN\nALL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  for (double y : {2.5, 4.0, 6.0}) {
    const double half = 6.0 * std::sqrt(1.0 - (y - 4.0) * (y - 4.0) / 6.25);
    EXPECT_TRUE(segment_shown(image, 8.0 - half + 0.3, y, 8.0 + half - 0.3, y)) << r.out << " at " << y;
    EXPECT_TRUE(segment_absent(image, 8.0 + half + 0.3, y, 17.5, y)) << "beyond the curve at " << y;
    EXPECT_TRUE(segment_absent(image, 0.0, y, 8.0 - half - 0.3, y)) << "before the curve at " << y;
  }
}

// A donut is a closed polyline of two arcs: a hatch picked inside it fills its ring's inside.
TEST_F(AssociativeHatchRun, AHatchInsideADonutFillsTheRoundOfItsTwoArcs) {
  std::string out;
  const std::vector<Exported> all =
      run_and_export("DONUT\n5\n6\n8,4\n\nBOUNDARYHATCH\nA\nA\nY\n\n8,4\n\nU\n0\n0.75\nN\n", &out);
  const std::vector<Exported> hatch = hatches(all);
  ASSERT_EQ(hatch.size(), 1u) << out;
  EXPECT_TRUE(hatch[0].has("LINKGROUPS")) << out;
  const std::vector<Exported> polylines = of_type(all, "POLYLINE");
  ASSERT_EQ(polylines.size(), 1u) << out;
  EXPECT_EQ(polylines[0].linked(), std::vector<std::string>{hatch[0].handle}) << out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // Inside the ring's inner edge (radius 2.5) and nothing outside its outer one (radius 3).
  EXPECT_TRUE(segment_shown(image, 5.8, 3.75, 10.2, 3.75)) << out;
  EXPECT_TRUE(segment_absent(image, 11.3, 3.75, 17.5, 3.75)) << out;
}

// A hatch picked inside an ellipse alone is bounded by the curve itself, made and rebuilt: every
// line of its block ends on the ellipse (chords would leave them up to a few thousandths off).
TEST_F(AssociativeHatchRun, AHatchInsideAnEllipseEndsItsLinesOnTheCurveWhenMadeAndRebuilt) {
  struct Case {
    const char* edit;
    double cx;
  } cases[] = {{"", 5.0}, {"MOVE\nC\n6.9,5.65\n7.1,5.8\n\n0,0\n5,0\n", 10.0}};
  for (const Case& c : cases) {
    const std::string exported = tempPath(std::string("round") + (c.edit[0] ? "m" : "") + ".ixf");
    auto r = run(std::string("ELLIPSE\nC\n5,4\n9,4\n2\nBOUNDARYHATCH\nA\nA\nY\n\n5,4\n\nU\n0\n0.5\nN\n") + c.edit +
                 "EXPORT\n" + exported + "\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<IxGroup> groups;
    std::string error;
    ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
    // The block the hatch's reference names (the erased hatch's block may still be listed).
    const std::vector<Exported> hatch = hatches(exported_entities(exported));
    ASSERT_EQ(hatch.size(), 1u) << c.edit << r.out;
    ASSERT_EQ(hatch[0].fields.count(2), 1u);
    const std::string block = hatch[0].fields.at(2)[0].text;
    bool in_blocks = false, in_hatch_block = false, in_line = false;
    std::vector<double> values;  // x1, y1, x2, y2 of each line
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "BLOCKS") in_blocks = true;
      if (g.code == 0 && g.text == "ENDSEC") in_blocks = false;
      if (in_blocks && g.code == 0 && g.text == "BLOCK_BEGIN") in_hatch_block = false;
      if (in_blocks && g.code == 2 && g.text == block) in_hatch_block = true;
      if (g.code == 0) in_line = in_hatch_block && g.text == "LINE";
      if (in_line && (g.code == 10 || g.code == 20 || g.code == 11 || g.code == 21)) values.push_back(g.real);
    }
    ASSERT_EQ(values.size() % 4, 0u);
    // Lines 0.5 apart from y 2.5 to 5.5 cross the ellipse; those at 2 and 6 only touch it.
    EXPECT_EQ(values.size() / 4, 7u) << c.edit << r.out;
    for (size_t i = 0; i + 3 < values.size(); i += 4) {
      for (size_t end = 0; end < 4; end += 2) {
        const double u = (values[i + end] - c.cx) / 4.0, v = (values[i + end + 1] - 4.0) / 2.0;
        EXPECT_NEAR(u * u + v * v, 1.0, 1e-6) << c.edit << " line " << i / 4;
      }
    }
  }
}

// Retained boundaries stay polylines: inside an ellipse the hatch keeps the polyline it was
// bounded by.
TEST_F(AssociativeHatchRun, ARetainedBoundaryInsideAnEllipseIsAPolylineThatIsKept) {
  std::string out;
  const std::vector<Exported> all =
      run_and_export("ELLIPSE\nC\n5,4\n9,4\n2\nBOUNDARYHATCH\nA\nR\nY\n\n5,4\n\nU\n0\n0.5\nN\n", &out);
  EXPECT_EQ(hatches(all).size(), 1u) << out;
  EXPECT_EQ(of_type(all, "POLYLINE").size(), 1u) << out;
  EXPECT_EQ(of_type(all, "ELLIPSE").size(), 1u) << out;
}

}  // namespace
}  // namespace tracery

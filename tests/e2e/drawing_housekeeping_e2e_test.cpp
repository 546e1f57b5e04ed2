// The housekeeping commands through the program: a drawing with lines on two layers loses one
// line, its now unused layer is purged, the other layer renamed and made current, the limits set,
// LIST, STATUS, SETVARIABLE and TIME report, and the saved drawing reopens with all of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A drawing of the oldest version: lines, each on the numbered layer given with it.
std::string old_drawing(const std::vector<std::pair<int16_t, std::vector<double>>>& lines) {
  std::string b("TR1001", 6);
  b.resize(12, '\0');
  auto i16 = [&](int16_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xff);
  };
  auto f64 = [&](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) b += static_cast<char>((bits >> (8 * i)) & 0xff);
  };
  b.append(4, '\0');
  for (double v : {0.0, 0.0, 0.0, 0.0, 12.0, 9.0, 0.2}) f64(v);
  i16(127);
  i16(256);
  for (int i = 0; i < 256; ++i) i16(7);
  for (const auto& [layer, l] : lines) {
    i16(1);
    i16(layer);
    for (double v : l) f64(v);
  }
  const uint32_t end = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[12 + static_cast<size_t>(i)] = static_cast<char>((end >> (8 * i)) & 0xff);
  return b;
}

class HousekeepingProgram : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster", drawing()}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  std::string drawing() { return tempDir() + "/site.trd"; }
};

TEST_F(HousekeepingProgram, RenamePurgeLimitsAndTheReportsSurviveSavingAndReopening) {
  {
    std::ofstream out(drawing(), std::ios::binary);
    out << old_drawing({{1, {1, 1, 5, 5}}, {2, {2, 1, 6, 5}}});
  }
  auto r = run(
      "ERASE\nL\n\n"
      "PURGE\nLA\nY\n"
      "RENAME\nLA\n1\nWALLS\n"
      "LIMITS\n0,0\n20,0\n0,0\n20,10\n"
      "LIST\nALL\n\n"
      "SETVARIABLE\nCURRENTLAYER\nWALLS\n"
      "TIME\n\n"
      "STATUS\n"
      "SAVE\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Purge layer 2? Y")) << r.out;
  EXPECT_FALSE(has(r.out, "Purge layer 1?")) << "layer 1 still carries a line\n" << r.out;
  EXPECT_TRUE(has(r.out, "The upper right corner must lie to the right of and above the lower left corner."))
      << r.out;
  EXPECT_TRUE(has(r.out, "Layer: WALLS")) << r.out;
  EXPECT_TRUE(has(r.out, "Length: 5.6569")) << r.out;
  EXPECT_FALSE(has(r.out, "Colour:")) << "a by-layer line has no colour line\n" << r.out;
  EXPECT_TRUE(has(r.out, "Total editing time:")) << r.out;
  EXPECT_TRUE(has(r.out, "Current layer:        WALLS")) << r.out;
  EXPECT_TRUE(has(r.out, "X: 20.0000  Y: 10.0000")) << r.out;
  EXPECT_TRUE(has(r.out, "Saved " + drawing())) << r.out;

  // Reopened: the renamed layer is current and used, the purged one is gone, the limits kept.
  // A refused name stops the script there (the program then ends with 1).
  r = run(
      "SETVARIABLE\nCURRENTLAYER\n\n"
      "PURGE\nLA\n"
      "LIMITS\n\n\n"
      "LIST\nALL\n\n"
      "RENAME\nLA\n2\n"
      "QUIT\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "<\"WALLS\">")) << r.out;
  EXPECT_TRUE(has(r.out, "No unused layer found.")) << r.out;
  EXPECT_TRUE(has(r.out, "Upper right corner <20.0000,10.0000>")) << r.out;
  EXPECT_TRUE(has(r.out, "Layer: WALLS")) << r.out;
  EXPECT_TRUE(has(r.out, "There is no layer named 2 that can be renamed.")) << r.out;
  EXPECT_TRUE(has(r.out, "The script stops here")) << r.out;
  r = run("RENAME\nLA\nWALLS\nBAD|NAME\nQUIT\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "BAD|NAME is not a valid layer name.")) << r.out;
  EXPECT_FALSE(has(r.out, "Command: QUIT")) << r.out;
}

// A variable's name typed at the command prompt runs SETVARIABLE on it; U takes the change back.
// The switches of picking at the command prompt and of key points are variables: on at start,
// set to 0 or 1 only.
TEST_F(HousekeepingProgram, APurgedBlockIsSavedCleanlyAndIsGoneAfterReopening) {
  const std::string saved = tempDir() + "/purged";
  auto r = run_program({TRACERY_PROGRAM, "--raster"},
                       "LINE\n0,0\n10,0\n\nLINE\n0,0\n0,10\n\nBLOCK\nB1\n0,0\nL\n\nPURGE\nB\nY\nSAVE\n" + saved +
                           "\nQUIT\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Purge block B1? Y")) << r.out;
  EXPECT_TRUE(has(r.out, "Saved ")) << r.out;
  EXPECT_FALSE(has(r.out, "internal error")) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", saved + ".trd"}, "LIST\nALL\n\nBLOCK\n?\n\nQUIT\nN\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_TRUE(has(reopened.out, "1 found")) << reopened.out;
  EXPECT_TRUE(has(reopened.out, "0 blocks, 0 anonymous blocks.")) << reopened.out;
  EXPECT_TRUE(reopened.err.empty()) << reopened.err;
}

TEST_F(HousekeepingProgram, PreselectionAndKeyPointsAreSwitchesOnAtStart) {
  auto r = run("KEYPOINTS\n0\nKEYPOINTS\n\nPRESELECTION\n2\n");
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTS <on>: 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTS <off>: \n")) << r.out;
  EXPECT_TRUE(has(r.out, "New value for PRESELECTION <on>: 2\nRequires 0 or 1")) << r.out;
  r = run("PRESELECTION\n0\nPRESELECTION\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "New value for PRESELECTION <off>: \n")) << r.out;
}

// Key points of the entities inside block references are a switch too: off at start, 0 or 1.
TEST_F(HousekeepingProgram, KeyPointsInBlocksIsASwitchOffAtStart) {
  auto r = run("KEYPOINTSINBLOCKS\n\nKEYPOINTSINBLOCKS\n1\nKEYPOINTSINBLOCKS\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTSINBLOCKS <off>: \n")) << r.out;
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTSINBLOCKS <off>: 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTSINBLOCKS <on>: \n")) << r.out;
  r = run("KEYPOINTSINBLOCKS\n2\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "New value for KEYPOINTSINBLOCKS <off>: 2\nRequires 0 or 1")) << r.out;
}

TEST_F(HousekeepingProgram, AVariableNameAtThePromptSetsItAndUTakesItBack) {
  auto r = run("TEXTHEIGHT\n3\nU\nTEXTHEIGHT\n\nLIMITSMAX\n40,30\nLIMITS\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Command: TEXTHEIGHT\nNew value for TEXTHEIGHT <0.2000>: 3\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: U\nSETVARIABLE \n")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: TEXTHEIGHT\nNew value for TEXTHEIGHT <0.2000>: \n")) << "U took the 3 back\n" << r.out;
  EXPECT_TRUE(has(r.out, "Upper right corner <40.0000,30.0000>")) << "the variable and LIMITS share the limits\n"
                                                                  << r.out;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// With the named units offered, UNITS takes the drawing unit, the area unit and the further
// length units by name from the unit definitions: an unknown name is refused and asked again,
// `?` lists the compatible units, and the names are kept with the drawing.
TEST_F(HousekeepingProgram, NamedUnitsAreTakenByNameListedAndKeptWithTheDrawing) {
  auto r = run(
      "SETVARIABLE\nUNITSMODE\n2\n"
      "UNITS\nDrawing\n?\nfurlong\nArea\nbogus\nacre\nFurther\n2\n4\nfoot\ninch\n\n"
      "SAVE\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The area unit bogus is not known.")) << r.out;
  EXPECT_TRUE(has(r.out, "Units compatible with the drawing unit")) << r.out;
  EXPECT_TRUE(has(r.out, "  (foot.feet), ft,': 12\n")) << "the listing gives each unit's factor\n" << r.out;
  // Reopened, the names given are the defaults; plain units (the menu's last choice) go back to
  // the length and angle questions.
  auto again = run("UNITS\nDrawing\n\nArea\n\nPlain\n\n\n\n\n\n\nQUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(has(again.out, "<furlong>")) << again.out;
  EXPECT_TRUE(has(again.out, "<acre>")) << again.out;
  EXPECT_TRUE(has(again.out, "Length system (1-5)")) << again.out;
}

}  // namespace
}  // namespace tracery

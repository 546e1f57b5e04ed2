// The settings commands and HELP through the built program, on a script: the defaults each
// prompt shows after a change and after U, the refusals, and the help sections of the shipped
// help file, HELP used inside a command too.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

class SettingsRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script + "QUIT\nN\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(SettingsRun, ChangedSettingsShowAsDefaultsAndUndoPutsThemBack) {
  auto r = run(
      "GRID\n2\nGRID\n\n"
      "SNAP\n0.5\nSNAP\n\n"
      "ORTHO\nON\nORTHO\n\n"
      "U\nU\nORTHO\n\nGRID\n\n"
      "DRAGMODE\nOFF\nDRAGMODE\n\n"
      "ELEVATION\n3\n1.5\nELEVATION\n\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "or ON, OFF, Snap or Aspect <2.0000>: ")) << r.out;
  EXPECT_TRUE(has(r.out, "or ON, OFF, Rotate, Style or Aspect <0.5000>: ")) << r.out;
  EXPECT_TRUE(has(r.out, "ORTHO, ON or OFF <ON>: ")) << r.out;
  // The two Us took back the Enter-only ORTHO (nothing) and ORTHO ON.
  EXPECT_EQ(count(r.out, "ORTHO, ON or OFF <OFF>: "), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "Drag mode, OFF, ON or Auto <OFF>: ")) << r.out;
  EXPECT_TRUE(has(r.out, "New current elevation <3.0000>: ")) << r.out;
  EXPECT_TRUE(has(r.out, "New current thickness <1.5000>: ")) << r.out;
}

TEST_F(SettingsRun, UndoPutsBackTheViewportsGridAndSnapAndTheElevation) {
  auto r = run(
      "GRID\n2\nSNAP\n0.5\nELEVATION\n3\n1.5\n"
      "U\nU\nU\n"
      "GRID\n\nSNAP\n\nELEVATION\n\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "or ON, OFF, Snap or Aspect <0.0000>: "), 2u) << r.out;
  EXPECT_EQ(count(r.out, "or ON, OFF, Rotate, Style or Aspect <1.0000>: "), 2u) << r.out;
  EXPECT_EQ(count(r.out, "New current elevation <0.0000>: "), 2u) << r.out;
  EXPECT_EQ(count(r.out, "New current thickness <0.0000>: "), 2u) << r.out;
}

TEST_F(SettingsRun, RefusedAnswersAreAskedAgainOrStopTheScript) {
  // Names that are no object snap modes are refused and asked again; the script goes on.
  auto r = run("OSNAP\nend,bogus\nend,mid\nAPERTURE\n7\nAPERTURE\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Those are not object snap mode names."), 1u) << r.out;
  EXPECT_EQ(count(r.out, "Object snap modes (names joined by commas), or NONe: "), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "(1 to 50) <7>: ")) << r.out;
  // A value outside its range is an input error, which stops a script: GRID does not run.
  const struct {
    const char* script;
    const char* said;
  } refusals[] = {{"SNAP\n-1\n", "The value must be positive."},
                  {"APERTURE\n99\n", "Requires a whole number between 1 and 50."}};
  for (const auto& refusal : refusals) {
    r = run(std::string(refusal.script) + "GRID\n\n");
    EXPECT_TRUE(has(r.out, refusal.said)) << r.out;
    EXPECT_FALSE(has(r.out, "Command: GRID")) << r.out;
  }
}

TEST_F(SettingsRun, InquiriesReportPointAndDistance) {
  auto r = run("ID\n1,2,3\nDIST\n0,0\n3,4\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "X = 1.0000   Y = 2.0000   Z = 3.0000")) << r.out;
  EXPECT_TRUE(has(r.out, "Distance = 5.0000")) << r.out;
}

TEST_F(SettingsRun, HelpShowsTheSectionOfACommandAndSaysWhenThereIsNone) {
  auto r = run("HELP GRID\nHELP NOSUCH\nHELP\nLINE\n'HELP\n0,0\n1,1\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "GRID sets the dot grid of the view")) << r.out;
  EXPECT_TRUE(has(r.out, "There is no help on NOSUCH.")) << r.out;
  // HELP alone lists the commands and reads nothing: LINE after it runs.
  EXPECT_TRUE(has(r.out, "Type a command name at the Command prompt")) << r.out;
  // Inside LINE, 'HELP shows LINE's section and the point is then asked again.
  EXPECT_TRUE(has(r.out, "LINE draws straight segments.")) << r.out;
}

}  // namespace
}  // namespace tracery

// The command words through the built program: each built command answers to its word, local
// and untranslated, with its own first question; words of commands not built yet say so; the
// add-on slot's placeholder is no command.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

class CommandWordsRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    // QUIT is added to each script, so a script must answer every question its command asks;
    // otherwise QUIT would be taken as one more answer.
    return run_program({TRACERY_PROGRAM, "--raster"}, script + "QUIT\nN\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

TEST_F(CommandWordsRun, EachWordStartsTheCommandItNames) {
  // A leading underscore marks the untranslated word: COLOUR and _COLOR must reach the same
  // question. The empty lines in a script answer the command's prompts, and their number differs
  // by command: ELEVATION gets two, UNITS six.
  struct Case {
    const char* script;
    const char* shown;  // a piece of the command's first question or answer
  } cases[] = {
      {"BASE\n\n", "Base point"},
      {"_BASE\n\n", "Base point"},
      {"ORTHO\n\n", "ORTHO, ON or OFF"},
      {"GRID\n\n", "Grid spacing"},
      {"_ID\n1,2\n", "X = "},
      {"DIST\n0,0\n3,4\n", "Distance = "},
      {"_DELAY\n0\n", "Delay in milliseconds"},
      {"SNAP\n\n", "Snap spacing"},
      {"QUICKTEXT\n\n", "QUICKTEXT, ON or OFF"},
      {"FILL\n\n", "FILL, ON or OFF"},
      {"OSNAP\n\n", "Object snap modes"},
      {"APERTURE\n\n", "Object snap aperture"},
      {"_DRAGMODE\n\n", "Drag mode, OFF, ON or Auto"},
      {"_AUTOREGEN\n\n", "AUTOREGEN, ON or OFF"},
      {"ELEVATION\n\n\n", "New current elevation"},
      {"BLIPMODE\n\n", "BLIPMODE, ON or OFF"},
      {"COLOUR\n\n", "New entity colour <BYLAYER>"},
      {"_COLOR\n\n", "New entity colour <BYLAYER>"},
      {"LAYER\n\n", "Layer option: ?, Make, Set"},
      {"LINETYPE\n\n", "Linetype option: ?, Create, Load or Set"},
      {"_LINETYPESCALE\n\n", "New linetype scale factor <1>"},
      {"_INSERTARRAY\n\n", "Block name (or ?): "},
      {"TABLET\n", "No tablet is configured."},
      {"TIME\n\n", "Display/ON/OFF/Reset"},
      {"_RENAME\n\n", "Rename Block/LAyer"},
      {"PURGE\n\n", "Purge Blocks/Dimstyles"},
      {"LIMITS\n\n\n", "Reset Model space limits"},
      {"LIST\n\n", "Select objects"},
      {"LISTALL\n", "Command: LISTALL\nCommand: QUIT"},
      {"_STATUS\n", "Current layer:"},
      {"UNITS\n\n\n\n\n\n\n", "Length system"},
      {"ISOPLANE\n\n", "The isometric plane is Top."},
      {"SETVARIABLE\n\n", "Variable name or ?"},
      {"DUMPDISPLAY\n\n", "File for the display dump"},
      {"_VIEWRESOLUTION\n\n\n", "Curve resolution"},
  };
  // Each case is a program run of its own, though all of them share the test's configuration
  // directory.
  for (const Case& c : cases) {
    auto r = run(c.script);
    EXPECT_EQ(r.exit_code, 0) << c.script << r.out << r.err;
    // For LISTALL the expected piece is two prompts in a row, which shows that it prints nothing
    // in between for an empty drawing.
    EXPECT_TRUE(has(r.out, c.shown)) << c.script << r.out;
    // This also catches answers the command did not take: if DIST asked for one point only, 3,4
    // would be read at the command prompt as a word.
    EXPECT_FALSE(has(r.out, "Unknown command")) << c.script << r.out;
  }
}

TEST_F(CommandWordsRun, TheAddOnSlotsPlaceholderIsAnUnknownWord) {
  auto r = run("ADDON\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  // The expected piece ends before the line number, so the test does not depend on where the
  // script counts the stop.
  EXPECT_TRUE(has(r.out, "Unknown command \"ADDON\".\nThe script stops here, at line ")) << r.out;
  // The refusal belongs to the session's normal output; the error stream stays empty even though
  // the status is 1.
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tracery

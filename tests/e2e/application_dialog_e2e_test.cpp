// An application's own dialog in the program: the application loads a definition file, makes
// and runs its dialog; the pressed tile comes back to it as request 83 with the tile's key, its
// value and the action it registered, and its end of the dialog is the run's status.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// Keeps the directory of APP_LINK_PROGRAM, slash included, and puts another file name after it, so
// "/b/app_link" gives "/b/app_dialog_program". Without a slash, rfind gives npos, npos + 1 wraps
// to 0 and the bare name is left.
std::string dialog_program() {
  const std::string path = APP_LINK_PROGRAM;
  return path.substr(0, path.rfind('/') + 1) + "app_dialog_program";
}

class ApplicationDialogRun : public TraceryTest {
 protected:
  // Types the command and then QUIT, with the tile events and the definitions handed over as files
  // named in the environment. The program's result goes to *out, which must not be null; the
  // application's log is returned line by line.
  std::vector<std::string> run(const std::string& tiles, const std::string& definitions, testing::ProgramResult* out,
                               const std::string& command = "DIALOGTEST") {
    const std::string log = tempPath("application.log");
    const std::string file = writeTempFile("ask.dlg", definitions);
    const std::string events = writeTempFile("tiles.txt", tiles);
    *out = run_program({TRACERY_PROGRAM, "--raster"}, command + "\nQUIT\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_APPLICATION=" + dialog_program(), "APP_LINK_LOG=" + log,
                        "APP_DIALOG_FILE=" + file, "TRACERY_DIALOG_SCRIPT=" + events});
    // A log that was never written reads as no lines, so callers check the size before they index.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The key "name" of the edit tile is what the tests' "set name hello" addresses and what the
// expected logs repeat.
const char kAsk[] =
    "dialog ask title=\"Ask\"\n"
    "  tile name edit\n"
    "  tile go button label=Go\n"
    "  tile cancel button label=Cancel cancel=true\n"
    "  tile error error\n"
    "end\n";

TEST_F(ApplicationDialogRun, ThePressedTileReachesTheApplicationWhichEndsTheDialog) {
  testing::ProgramResult r;
  const std::vector<std::string> log = run("set name hello\nend\n", kAsk, &r);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Comparing the whole log also fixes the order: the run's reply comes last, after the action and
  // the end, and carries the status 5.
  const std::vector<std::string> expected = {"status 2 (C:DIALOGTEST)", "load: 4 1", "new: 4 1", "action: 4 1",
                                             "action name hello (pressed)", "end: 4 -1", "run: 4 5"};
  EXPECT_EQ(log, expected) << r.out;
}

TEST_F(ApplicationDialogRun, ACallbackDialogSendsTheRegisteredValueAndATileHandleThatNamesTheTile) {
  testing::ProgramResult r;
  const std::vector<std::string> log = run("set name hello\nend\n", kAsk, &r, "DIALOGCALLBACK");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Here 7 is the registered value and the run's status is 6, which tells this path from the 5 of
  // the action test.
  const std::vector<std::string> expected = {"status 2 (C:DIALOGCALLBACK)", "load: 4 1", "new: 4 1", "action: 4 1",
                                             "callback 7 name hello", "end: 4 -1", "run: 4 6"};
  EXPECT_EQ(log, expected) << r.out;
}

TEST_F(ApplicationDialogRun, ADamagedDefinitionFileIsSaidAndLoadsNothing) {
  testing::ProgramResult r;
  // The label's quote is never closed and the dialog has no end line.
  const std::vector<std::string> log = run("press go\n", "dialog ask\n  tile go button label=\"Go\n", &r);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Stops the test before log[1] and log[2] are read; log[0] is the status line.
  ASSERT_GE(log.size(), 3u) << r.out;
  EXPECT_EQ(log[1], "load: 4 -1");
  EXPECT_EQ(log[2], "new: 4 0");
  EXPECT_NE(r.out.find("have errors"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery

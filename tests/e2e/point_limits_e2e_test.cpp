// A drawing whose model space checks its limits: points typed outside them are refused and
// asked again by the commands that read them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/table_hooks.h"
#include "files/drawing_save.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

// Saves a drawing from the test's own process, with the limits and their check set through
// globals, then starts the program on that file with a typed script and compares the entity
// listing and the messages. The saved file alone carries the settings into the program, so save()
// has to come before run(), and run() before entities(), which reads the path run() sets.
class PointLimitsRun : public testing::DrawingTest {
 protected:
  void save(int16_t check) {
    install_table_hooks();
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    g_model_limits_check = check;
    drawing_ = tempPath(check ? "checked.trd" : "unchecked.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
    // save() runs once for each case in one process, so it installs the hooks at its start and
    // resets their state here.
    reset_table_hooks_state();
  }
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster", drawing_}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  // A listing that cannot be opened gives an empty vector, which fails every case, as each expects
  // at least one line.
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string drawing_;
  std::string listing_;
};

TEST_F(PointLimitsRun, PointsOutsideTheLimitsAreRefusedWhileTheCheckIsOn) {
  // A refused point is an input error, which ends the script: what was drawn before it stays.
  struct Case {
    const char* name;
    int16_t check;
    const char* script;
    // A line is listed as 1 with both ends, a circle as 3 with centre and radius. The end 12,9
    // lies exactly on the upper corner of the limits and is still accepted.
    std::vector<std::string> listed;
    bool refused;
  } cases[] = {
      {"line end outside", 1, "LINE\n1,1\n5,5\n20,20\n\n", {"1 1,1,0 5,5,0"}, true},
      {"line end inside", 1, "LINE\n1,1\n5,5\n12,9\n\n", {"1 1,1,0 5,5,0", "1 5,5,0 12,9,0"}, false},
      {"line end, check off", 0, "LINE\n1,1\n5,5\n20,20\n\n", {"1 1,1,0 5,5,0", "1 5,5,0 20,20,0"}, false},
      {"circle centre outside", 1, "LINE\n1,1\n5,5\n\nCIRCLE\n30,30\n1\n", {"1 1,1,0 5,5,0"}, true},
      {"circle centre, check off", 0, "LINE\n1,1\n5,5\n\nCIRCLE\n30,30\n1\n", {"1 1,1,0 5,5,0", "3 30,30,0 1"},
       false},
  };
  for (const Case& c : cases) {
    save(c.check);
    auto r = run(std::string(c.script) + "QUIT\nN\n");
    EXPECT_EQ(entities(), c.listed) << c.name << r.out;
    // Both sides are truth values, so the message must also be absent where the point is allowed.
    EXPECT_EQ(r.out.find("The point is outside the limits.") != std::string::npos, c.refused) << c.name << r.out;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

}  // namespace
}  // namespace tracery

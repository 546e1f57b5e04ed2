#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/raster_run.h"

namespace tracery {
namespace {

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program starts the application, which offers its keywords and asks for an entity; the
// user answers the pick prompt with one of the keywords, and the application gets its text;
// then with a point on the application's line, and it gets the line's name.
class ApplicationPickRun : public testing::TraceryTest {};

TEST_F(ApplicationPickRun, APickAnsweredWithAKeywordGivesTheKeywordAndOneOnALineTheLine) {
  const std::string dir = tempDir();
  const std::string log = dir + "/application.log";
  auto run = testing::run_program({TRACERY_PROGRAM, "--raster"}, "Close\n5,0\nQUIT\n",
                                  {"TRACERY_CONFIG_DIR=" + dir, "TRACERY_APPLICATION=" APP_PICK_PROGRAM,
                                   "APP_LINK_LOG=" + log});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string logged = text_of(log);
  EXPECT_NE(logged.find("pick: 4 5 Close\npick: 4 6 \n"), std::string::npos) << logged << run.out;
}

}  // namespace
}  // namespace tracery

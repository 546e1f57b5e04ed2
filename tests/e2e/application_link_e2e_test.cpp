#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The program run on a script with an application configured: the program starts it, and the
// application logs what it is sent and what its requests get back.
class ApplicationRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& application = APP_LINK_PROGRAM) {
    listing_ = tempDir() + "/entities.txt";
    log_ = tempDir() + "/application.log";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_,
                        "TRACERY_APPLICATION=" + application, "APP_LINK_LOG=" + log_});
  }
  static std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string listing_, log_;
};

TEST_F(ApplicationRun, TheApplicationIsStartedReadsAndSetsSettingsAndRunsItsCommand) {
  // The declined word is unknown, which stops the script: the program then ends as at the end
  // of its input, with exit status 1.
  auto r = run("HELLO\n2.5\nSETVARIABLE\nLENGTHPRECISION\n\nOTHER\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  // Opening: the identification, a printed line, the drag mode read (2), set to 0 and read
  // back, an unknown setting refused.
  const std::vector<std::string> expected = {
      "status 10 13 21586", "print: 4 0", "get: 4 3 2", "set: 4 0", "get: 4 3 0", "set unknown: 5 0",
      // The length precision takes 2 from 2.9; the linetype scale refuses 0; the hidden
      // plotting switch reads as off.
      "set real into short: 4 0", "set zero: 5 0", "get hidden: 4 3 0",
      // HELLO is offered and taken; its evaluation asks for a real and queues a LINE.
      "status 6 C:HELLO", "status 2 (C:HELLO)", "real: 4 1 2.5", "command: 4 0",
      // OTHER is offered and declined; the end of the session is the last status.
      "status 6 C:OTHER", "status 16", "hung up"};
  EXPECT_EQ(lines_of(log_), expected) << log() << r.out;
  EXPECT_TRUE(has(r.out, "application ready")) << r.out;
  EXPECT_TRUE(has(r.out, "Scale for hello: ")) << r.out;
  EXPECT_TRUE(has(r.out, "LENGTHPRECISION <2>")) << r.out;
  // The command queued by the application ran after its exchange; the declined word is unknown.
  EXPECT_EQ(lines_of(listing_), (std::vector<std::string>{"1 0,0,0 5,5,0"})) << r.out;
  EXPECT_TRUE(has(r.out, "Unknown command \"OTHER\"")) << r.out;
}

TEST_F(ApplicationRun, AnApplicationThatCannotStartOrNeverConnectsLeavesTheProgramWorking) {
  // A program that does not exist, and one that runs but never connects.
  for (const std::string& application : {std::string("no-such-application-for-tracery"), std::string("true")}) {
    auto r = run("LINE\n0,0\n1,0\n\nQUIT\nN\n", application);
    EXPECT_EQ(r.exit_code, 0) << application << r.out << r.err;
    EXPECT_TRUE(has(r.out, "The application " + application)) << r.out;
    EXPECT_EQ(lines_of(listing_), (std::vector<std::string>{"1 0,0,0 1,0,0"})) << application << r.out;
  }
}

TEST_F(ApplicationRun, WithoutAnApplicationAnUnknownWordIsOfferedToNobody) {
  listing_ = tempDir() + "/entities.txt";
  auto r = run_program({TRACERY_PROGRAM, "--raster"}, "LINE\n0,0\n1,1\n\nHELLO\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Unknown command \"HELLO\"")) << r.out;
  EXPECT_FALSE(has(r.out, "The application")) << r.out;
  EXPECT_EQ(lines_of(listing_), (std::vector<std::string>{"1 0,0,0 1,1,0"})) << r.out;
}

}  // namespace
}  // namespace tracery

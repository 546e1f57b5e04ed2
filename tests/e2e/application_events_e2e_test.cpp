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

// The application that subscribes to events, built beside the other test application.
std::string event_program() {
  std::string path = APP_LINK_PROGRAM;
  return path.substr(0, path.rfind('/') + 1) + "app_event_program";
}

class ApplicationEventsRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::vector<std::string>& args, const std::string& script, bool application) {
    listing_ = tempDir() + "/entities.txt";
    log_ = tempDir() + "/application.log";
    std::remove(listing_.c_str());
    std::vector<std::string> environment = {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_};
    if (application) {
      environment.push_back("TRACERY_APPLICATION=" + event_program());
      environment.push_back("APP_LINK_LOG=" + log_);
    }
    std::vector<std::string> command = {TRACERY_PROGRAM, "--raster"};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, script, environment);
  }
  static std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string listing_, log_;
};

TEST_F(ApplicationEventsRun, TheApplicationHearsCommandsAndTheErasedLineAndSelectsWhatIsLeft) {
  const std::string path = tempDir() + "/events.trd";
  auto r = run({}, "LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nERASE\nL\n\nSAVEAS\n" + path + "\nQUIT\n", true);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> log = lines_of(log_);
  std::string whole;
  for (const std::string& line : log) whole += line + "\n";
  // The subscriptions and the setting were taken.
  ASSERT_GE(log.size(), 3u) << whole;
  EXPECT_EQ(log[0], "subscribe 4: 4 0") << whole;
  EXPECT_EQ(log[1], "subscribe 5: 4 0") << whole;
  EXPECT_EQ(log[2], "set: 4 0") << whole;
  int lines = 0, erases = 0, erased = 0;
  std::string last, erased_name;
  for (const std::string& line : log) {
    if (line == "event 5 LINE") ++lines;
    if (line == "event 5 ERASE") ++erases;
    if (line.rfind("last ", 0) == 0) last = line.substr(5);
    if (line.rfind("event 4 ", 0) == 0) {
      ++erased;
      erased_name = line.substr(8);
    }
  }
  EXPECT_EQ(lines, 2) << whole;
  EXPECT_EQ(erases, 1) << whole;
  EXPECT_EQ(erased, 1) << whole;
  // The erased entity is the drawing's last line, which the application named before.
  EXPECT_FALSE(last.empty()) << whole;
  EXPECT_EQ(erased_name, last) << whole;
  // Its crossing over both lines' places, with a filter of lines, holds the one left.
  EXPECT_NE(whole.find("selection length 1\n"), std::string::npos) << whole;
  EXPECT_EQ(log.back(), "hung up") << whole;

  // The saved drawing holds the line that was not erased.
  r = run({path}, "LINE\n9,9\n10,10\n\nQUIT\nN\n", false);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lines_of(listing_), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 9,9,0 10,10,0"})) << r.out;
}

TEST_F(ApplicationEventsRun, ATextTypedAtTheSelectionPromptIsAnsweredByTheApplication) {
  // The application names the last line for "DOORS" and refuses "WINDOWS" with a text.
  const std::string path = tempDir() + "/doors.trd";
  auto r = run({}, "LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nERASE\nWINDOWS\nDOORS\n\nSAVEAS\n" + path + "\nQUIT\n",
               true);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string whole;
  for (const std::string& line : lines_of(log_)) whole += line + "\n";
  EXPECT_NE(whole.find("option 2 WINDOWS\noption 2 DOORS\n"), std::string::npos) << whole;
  EXPECT_NE(r.out.find("No such name."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 found"), std::string::npos) << r.out;
  // The line named was erased: the application heard it, and the drawing keeps the other.
  std::string last;
  for (const std::string& line : lines_of(log_))
    if (line.rfind("last ", 0) == 0) last = line.substr(5);
  EXPECT_NE(whole.find("event 4 " + last + "\n"), std::string::npos) << whole;
  r = run({path}, "LINE\n9,9\n10,10\n\nQUIT\nN\n", false);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lines_of(listing_), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 9,9,0 10,10,0"})) << r.out;
}

}  // namespace
}  // namespace tracery

#pragma once
// The program run on a script on the headless display, with the listing of its drawing's
// entities (which the program writes again after every change) in a file of the test's private
// folder; for the end-to-end tests, which have TRACERY_PROGRAM.
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery::testing {

// The lines of a text file; none when it cannot be read.
inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EntityListingRun : public TraceryTest {
 protected:
  // The program on the script, with arguments after --raster and more of the environment.
  ProgramResult runWith(const std::string& script, const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {}) {
    listing_ = tempDir() + "/entities.txt";
    std::vector<std::string> argv = {TRACERY_PROGRAM, "--raster"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_};
    env.insert(env.end(), environment.begin(), environment.end());
    return run_program(argv, script, env);
  }
  ProgramResult run(const std::string& script) { return runWith(script, {}); }
  // The listing's lines: one entity a line.
  std::vector<std::string> entities() const { return read_lines(listing_); }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

  std::string listing_;
};

}  // namespace tracery::testing

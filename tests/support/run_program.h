#pragma once
// Runs a program from an argument vector with the given standard input and collects its output
// and exit status (end-to-end tests).
#include <string>
#include <vector>

namespace tracery::testing {

struct ProgramResult {
  int exit_code = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The program runs in the working directory given, or, without one, in a temporary folder made
// for the run and removed after it: whatever it writes under a name of its own (a drawing saved
// under an answer meant for another question) never reaches the checkout the tests run in.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::vector<std::string>& extra_env = {},
                          const std::string& working_directory = "");
// The same with the program's standard error on a terminal (what it shows only to a person at
// one, such as progress, reaches err).
ProgramResult run_program_with_error_terminal(const std::vector<std::string>& argv, const std::string& input = "",
                                              const std::vector<std::string>& extra_env = {});

// The answers that keep the plot parameter questions an output configuration of the plot-file
// drivers asks after its calibration (units, origin, paper size, rotation, area fill, hidden
// lines, scale: its device keeps a pen width for each colour, so no single width is asked).
inline constexpr char kKeptPlotParameters[] = "\n\n\n\n\n\n\n";
// The same for the page-description driver, which is asked one pen width too.
inline constexpr char kKeptPagePlotParameters[] = "\n\n\n\n\n\n\n\n";
// The same for the default plot settings, whose short form asks neither pen width nor area fill.
inline constexpr char kKeptDefaultPlotParameters[] = "\n\n\n\n\n\n";

// Stores the device configuration in the configuration folder, as the configuration run at a
// first start from a terminal does, so that a session started there later goes straight to its
// drawing. False when the program did not store it.
bool store_device_configuration(const std::string& program, const std::string& config_dir);

}  // namespace tracery::testing

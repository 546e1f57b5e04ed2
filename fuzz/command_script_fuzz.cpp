// Fuzzes the command loop with arbitrary script input: word resolution, prefixes, transparent
// commands, the questions of the built-in commands and the end of input.
#include <cstdint>
#include <deque>
#include <string>

#include "model/objects/current_database.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "foundation/input_services.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "files/drawing_files.h"
#include "foundation/messages.h"

#include "fuzz_support.h"

namespace {

std::deque<std::string> g_lines;

int queued_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  tracery::copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.pop_front();
  return 0;
}

// Script input never ends the program through a fatal error.
[[noreturn]] void fatal_is_a_finding(const char*) { __builtin_trap(); }

// Commands that would write files named by the input do nothing here.
int no_file_writes(int, const char*) { return tracery::kCommandDone; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  static const bool ready = [] {
    start_module_quietly();
    set_fatal_handler(fatal_is_a_finding);
    if (const char* catalogue = default_message_catalogue_path()) load_message_catalogue(catalogue);
    install_drawing_file_commands();
    set_terminal_line_source(queued_line);
    set_answer_source(read_input_line);
    copy_text_bounded(g_temp_directory, private_work_dir(), kTempDirectorySize - 1);
    return true;
  }();
  (void)ready;
  for (int number : {22, 67, 159, 165, 174}) set_command_handler(number, no_file_writes);
  g_lines.clear();
  std::string line;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      g_lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (!line.empty()) g_lines.push_back(line);
  reset_script_input_state();
  set_terminal_line_source(queued_line);
  g_stdin_is_script = size > 0 && (data[0] & 1);
  copy_text_bounded(g_session_reason, kSessionReasonStartup, 7);
  if (!g_current_database) begin_drawing_session(kSessionNewUnnamed, nullptr, 0);
  int result = 0;
  for (int runs = 0; runs < 20 && result >= 0; ++runs) result = run_command_loop(result);
  check(g_active_command_count == 0);
  check(g_command_nesting == 0);
  close_drawing(1);
  reset_command_loop_state();
  reset_drawing_session_state();
  return 0;
}

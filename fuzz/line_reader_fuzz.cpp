// Fuzzes the line reader with arbitrary scripts, menu files and menu macros: the first byte
// chooses what the rest is and the request flags; the answers must stay within the input line.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/menu_file.h"
#include "core/script_input.h"
#include "foundation/base_services.h"

#include "fuzz_support.h"

namespace {

std::string g_keys;
size_t g_key_at = 0;
// The cast keeps a byte such as 0xFF at 255, apart from the -1 that marks the end of the keys.
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }
void no_output(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  if (size == 0) return 0;
  set_report_sink(quiet_report);
  set_output_sink(no_output);
  static const std::string path = std::string(private_work_dir()) + "/fuzz.scr";
  // These states outlive a call, so they are cleared before each input is set up.
  reset_line_reader_state();
  reset_script_input_state();
  reset_menu_file_state();
  reset_event_queue_state();
  // Bits 0-1 pick the mode (2 and 3 both mean a macro), bits 2-4 the request flags, bits 5-7 the
  // last button argument: 0x2D gives menu text, kLineBlankEnds with kLinePauseAnswers, and 1.
  int mode = data[0] & 3;
  uint32_t flags = (data[0] & 4 ? kLineBlankEnds : 0) | (data[0] & 8 ? kLinePauseAnswers : 0) |
                   (data[0] & 16 ? kLineBlankEndsEmpty : 0);
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  g_keys = "typed answer\n";
  g_key_at = 0;
  set_key_source(next_key);
  if (mode == 0) {
    write_input_file(path, data + 1, length);
    Stream* stream = stream_open(path.c_str(), "rb");
    if (!stream) return 0;
    start_script(stream, path.c_str());
  } else if (mode == 1) {
    load_menu_text(text, length, nullptr);
    for (int button = 1; button <= 4; ++button) post_button_event(kDeviceMouse, button, 0, 0, data[0] >> 5);
  } else {
    // The input has no terminator of its own; the copy supplies one, and the macro ends at its
    // first zero byte.
    std::string macro(text, length);
    set_pending_menu_text(macro.c_str());
  }
  // The cap bounds input that never makes the reader return a negative count.
  for (int answers = 0; answers < 10000; ++answers) {
    int n = read_input_line(flags, nullptr);
    if (n < 0) break;
    // Strictly less leaves room for the terminator; the next check also rules out a zero byte
    // inside the answer.
    check(static_cast<size_t>(n) < kInputLineSize);
    check(std::strlen(g_input_line) == static_cast<size_t>(n));
  }
  reset_line_reader_state();
  reset_script_input_state();
  set_output_sink(nullptr);
  return 0;
}

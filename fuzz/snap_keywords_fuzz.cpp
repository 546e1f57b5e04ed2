// Fuzzes the snap keyword lists typed at point prompts ("end", "_int+nea", "mid,cen"): the parse
// into a mode mask and the override prompt that reads it.
//
// Input: the answer text (at most the input buffer).
#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "selection/object_snap.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    if (const char* catalogue = default_message_catalogue_path()) load_message_catalogue(catalogue);
    return true;
  }();
  (void)started;
  if (size >= kInputBufferSize) return 0;
  char text[kInputBufferSize];
  std::memcpy(text, data, size);
  text[size] = '\0';
  std::memcpy(g_input_buffer, text, size + 1);
  const uint32_t mask = parse_snap_modes(0);
  // The answer is put back as it was, and a mask asks for a point or is the word for none.
  check(std::strcmp(g_input_buffer, text) == 0);
  check(g_snap_input_error ? mask == 0 : (mask == 0 || (mask & kOsnapRequestBits) != 0));
  check(g_snap_last_keyword < 13);
  const int32_t over = prompt_snap_override(1, 0, 0);
  check(over == -1 || static_cast<uint32_t>(over) == mask);
  check(std::strcmp(g_input_buffer, text) == 0);
  char names[160];
  snap_mode_names(mask, names, sizeof names);
  check(std::memchr(names, 0, sizeof names) != nullptr);
  return 0;
}

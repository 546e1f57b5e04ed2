// Fuzzes the undo journal's backward walk: the input bytes become the journal, which is walked
// back to its start, restoring what it can verify. The variable table holds three variables
// (ids 1, 2 and 3, of 2, 8 and 40 bytes); anything else a record names must be refused, and a
// damaged frame must stop the walk without a crash or a write outside those variables.
#include <cstdint>

#include "objectdb/undo_journal.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

int16_t g_small = 0;
double g_real = 0.0;
uint8_t g_block[40] = {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  static const bool registered = [] {
    set_undo_mode(2);
    record_undo(0, &g_small, sizeof g_small, 0);
    record_undo(0, &g_real, sizeof g_real, 0);
    record_undo(0, g_block, sizeof g_block, 0);
    return undo_variable_count() == 3;
  }();
  check(registered);
  set_undo_mode(2);
  if (load_undo_journal_bytes(data, size) != StatusOk) return 0;
  int refused = -1;
  const Status status = undo_journal_walk_back(0, &refused);
  check(status == StatusOk || status == StatusStreamError || status == StatusNoObject);
  check(refused >= 0 && (status != StatusNoObject || refused > 0));
  check(undo_journal_end() >= 0 && undo_journal_end() <= static_cast<int64_t>(size));
  check(status != StatusOk || undo_journal_end() == 0);
  return 0;
}

// Fuzzes the records of the record channel, over a drawing of two lines: a record of any kind
// and any declared length is acted on or refused, never read or written outside its buffer, and
// a refused record makes nothing.
//
// Input: the bytes of a series of records, each a 16-bit declared length (little-endian, taken
// modulo 4097) and that many bytes (fewer when the input ends).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_record_channel.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;

int no_answer(char*, size_t) { return -1; }

void append_line(double y) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = {0.0, y, 0.0};
  g_current_entity.point2 = {10.0, y, 0.0};
  append_current_entity();
  close_current_entity();
}

void start_drawing() {
  static const bool started = [] {
    tracery::fuzzing::start_module_quietly();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(new_database_facade());
    append_line(0.0);
    append_line(5.0);
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 15)) return 0;
  start_drawing();
  set_answer_source(no_answer);
  static uint8_t record[kRecordSize];
  size_t at = 0;
  while (at + 2 <= size) {
    int length = (data[at] | data[at + 1] << 8) % (kRecordSize + 1);
    at += 2;
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), size - at));
    std::memset(record, 0, sizeof record);
    std::memcpy(record, data + at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    int answers = 0;
    const int result = app_process_record(record, length, &answers);
    tracery::fuzzing::check(result >= -1 && result <= 1);
    tracery::fuzzing::check(answers == 0 || result == 1);
  }
  app_reset_maker();
  return 0;
}

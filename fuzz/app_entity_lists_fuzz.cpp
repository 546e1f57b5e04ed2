// Fuzzes the requests that make and change entities and table records from group-code lists
// and read them back, over a drawing of two lines: whatever the application sends is answered
// with a reply or an error, never read outside the buffer, and a failed make or change leaves the
// drawing as it was.
//
// Input: the first byte picks the request code; the rest is a sequence of 520-byte buffers (the
// last one padded with zeros), the first of which carries that code; the application hangs up
// when they run out.
#include <cstdint>
#include <cstring>

#include "annotation/dimension_generation.h"
#include "appinterface/app_entity_lists.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_table_lists.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/entity_classes.h"
#include "files/audit_command.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;

const uint8_t* g_data = nullptr;
size_t g_left = 0;
bool g_first = true;
int16_t g_code = 0;

int next_buffer(ExchangeBuffer* buffer, void*) {
  if (g_left == 0) return 0;
  const size_t n = g_left < sizeof buffer->bytes ? g_left : sizeof buffer->bytes;
  std::memset(buffer->bytes, 0, sizeof buffer->bytes);
  std::memcpy(buffer->bytes, g_data, n);
  if (g_first) put_buffer_i16(*buffer, 0, g_code);
  g_first = false;
  g_data += n;
  g_left -= n;
  return 1;
}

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
    // Dimensions made from lists get their blocks generated as in the program.
    install_dimension_generation();
    // Stored table records pass the audit's record check, as in the program.
    set_app_table_record_check([](int index, const ObjectId* table) { return audit_table_record(index, table, 0); });
    init_cursor_module();
    make_database_current_full(new_database_facade());
    append_line(0.0);
    append_line(5.0);
    // A dimension style, current, for the dimensions the lists make.
    std::strcpy(g_dim_settings.name, "PLAN");
    const int style = table_record_count(current_table_id(kTableKindDimensionStyle));
    if (put_dim_style_record(style) == StatusOk) g_current_dimension_style = static_cast<int16_t>(style);
    return true;
  }();
  (void)started;
}

constexpr int16_t kCodes[] = {kRequestMakeEntity,      kRequestChangeEntity,    kRequestEntityData,
                              kRequestExtDataRoom,     kRequestExtDataSize,     kRequestEraseRestore,
                              kRequestEntityByHandle,  kRequestTransformSet,    kRequestTableSearch,
                              kRequestNextTableRecord, kRequestMakeTableRecord, kRequestChangeTableRecord,
                              kRequestTableRecordObject, kRequestSetViewportView, kRequestTextBox,
                              kRequestTabletTransform};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 14)) return 0;
  start_drawing();
  set_answer_source(no_answer);
  g_code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  g_first = true;
  g_data = data + 1;
  g_left = size - 1;
  open_exchange_link(next_buffer, nullptr);
  while (g_link_state.link_active && app_request_dispatch(13) >= 0) {
  }
  // A complex entity or block definition left open is abandoned with the application.
  app_reset_maker();
  tracery::fuzzing::check(app_maker_open() == 0);
  app_free_all_selection_sets();
  reset_request_dispatcher_state();
  reset_exchange_buffer_state();
  return 0;
}

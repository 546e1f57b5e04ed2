// Fuzzes the undo journal's readers: the input bytes become the journal. Every record is first
// handed to the restorer of its kind (before-images, viewport lists, layer bits, texts), then the
// journal is walked back to its start, restoring what it can verify. The variable table holds
// three plain variables (ids 1, 2 and 3, of 2, 8 and 40 bytes), a pointer into a viewport (id 4)
// and a text (id 5); the viewport list holds viewports 1 and 2. Anything else a record names must
// be refused, and a damaged frame must stop the walk without a crash or a write outside those.
#include <cstdint>
#include <cstring>

#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

int16_t g_small = 0;
double g_real = 0.0;
uint8_t g_block[40] = {};
ViewportRecord* g_pointer = nullptr;
char* g_text = nullptr;
ViewportRecord g_first{}, g_second{};

void link_views() {
  g_first.view_number = 1;
  g_second.view_number = 2;
  g_first.next_viewport = &g_second;
  g_second.next_viewport = nullptr;
  g_viewport_list = g_current_viewport = &g_first;
}

bool is_one_of_the_views(const ViewportRecord* v) { return v == &g_first || v == &g_second; }

// Whether the pointer points into one of the two viewport records.
bool points_into_a_view(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (const ViewportRecord* v : {&g_first, &g_second}) {
    const auto* start = reinterpret_cast<const uint8_t*>(v);
    if (b >= start && b < start + sizeof(ViewportRecord)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  link_views();
  static const bool registered = [] {
    set_undo_mode(2);
    record_undo(0, &g_small, sizeof g_small, 0);
    record_undo(0, &g_real, sizeof g_real, 0);
    record_undo(0, g_block, sizeof g_block, 0);
    g_pointer = &g_second;
    record_undo(kUndoViewportPointer, &g_pointer, sizeof g_pointer, 0);
    record_undo_string(&g_text);
    return undo_variable_count() == 5;
  }();
  check(registered);
  set_undo_mode(0);  // restoring writes no inverse
  if (load_undo_journal_bytes(data, size) != StatusOk) return 0;
  UndoJournalRecord record;
  int bound = 4096;
  for (int64_t end = undo_journal_end(); end > 0 && bound-- > 0; end = record.start) {
    if (undo_journal_record_before(end, &record) != StatusOk) break;
    Status status = StatusOk;
    switch (record.tag & kUndoTagMask) {
      case kUndoBeforeImageTag: status = restore_undo_before_image(record, 0); break;
      case kUndoViewListTag: status = restore_undo_view_list(record, 0); break;
      case kUndoViewportDataTag: status = restore_undo_viewport_data(record, 0); break;
      case kUndoTextTag: status = restore_undo_string(record, 0); break;
      default: break;
    }
    check(status == StatusOk || status == StatusStreamError || status == StatusNoObject);
  }
  // The viewports are the same two, each once; the pointer points into one of them or is null; the
  // text is null or terminated; the layer bits match their count.
  const ViewportRecord* head = g_viewport_list;
  check(is_one_of_the_views(head) && is_one_of_the_views(head->next_viewport) && head != head->next_viewport &&
        head->next_viewport->next_viewport == nullptr);
  check(g_pointer == nullptr || points_into_a_view(g_pointer));
  check(g_text == nullptr || std::strlen(g_text) < 0x10000);
  for (const ViewportRecord* v : {&g_first, &g_second})
    check((v->layer_bits == nullptr) == (v->layer_bits_count == 0) && v->layer_bits_count >= 0);

  set_undo_mode(2);
  int refused = -1;
  const Status status = undo_journal_walk_back(0, &refused);
  check(status == StatusOk || status == StatusStreamError || status == StatusNoObject);
  check(refused >= 0 && (status != StatusNoObject || refused > 0));
  check(undo_journal_end() >= 0 && undo_journal_end() <= static_cast<int64_t>(size));
  check(status != StatusOk || undo_journal_end() == 0);
  return 0;
}

// Fuzzes the undo record of the whole viewport set: the input bytes become the journal, and every
// all-viewports record in it is replayed. The session has the sheet view alone on a 200 x 100
// screen in tiled mode. A record must either be refused with nothing changed or make views that
// are all in the list once, the sheet view among them, no more than the display takes, each with
// a positive height and its layer bits matching their count.
#include <cmath>
#include <cstdint>

#include "core/viewport_undo.h"
#include "display/device_output.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

void one_view() {
  discard_extra_views();
  if (g_viewport_list != &g_sheet_viewport) {
    g_viewport_list = nullptr;
    g_sheet_viewport.next_viewport = nullptr;
    append_view(&g_sheet_viewport);
  }
  g_sheet_viewport.view_number = 1;
  g_sheet_viewport.screen_width = 200;
  g_sheet_viewport.screen_height = 100;
  g_current_viewport = &g_sheet_viewport;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  g_tiled_mode = 1;
  one_view();
  set_undo_mode(0);  // restoring writes no inverse
  if (load_undo_journal_bytes(data, size) != StatusOk) return 0;
  UndoJournalRecord record;
  int bound = 256;
  for (int64_t end = undo_journal_end(); end > 0 && bound-- > 0; end = record.start) {
    if (undo_journal_record_before(end, &record) != StatusOk) break;
    if ((record.tag & kUndoTagMask) != kUndoAllViewportsTag) continue;
    const Status status = restore_undo_views(record, 0);
    check(status == StatusOk || status == StatusStreamError || status == StatusNoObject);
    int count = 0;
    bool sheet = false;
    for (const ViewportRecord* v = g_viewport_list; v && count <= g_max_views; v = v->next_viewport, ++count) {
      sheet = sheet || v == &g_sheet_viewport;
      check(v->view_height > 0.0 && std::isfinite(v->view_height));
      check((v->layer_bits == nullptr) == (v->layer_bits_count == 0) && v->layer_bits_count >= 0);
    }
    check(sheet && count >= 1 && count <= g_max_views && count == views_made() + 1);
    check(g_current_viewport == g_viewport_list);
  }
  one_view();
  return 0;
}

/*
 * Turns the whole viewport set into one undo journal record and back. The body holds the
 * tiled-mode word, then each view's number, settings and layer bits in list order, a zero number
 * as terminator, and then each view's ring of previous views in the same order. Recording builds
 * the body in memory before it touches the journal. Restoring checks the entire body before it
 * changes a view, then frees the extra views, makes the recorded ones again and maps them to the
 * screen. Both directions depend on the global viewport list, the current viewport and the undo
 * mode.
 */
#include "core/viewport_undo.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/view_commands.h"
#include "display/device_output.h"
#include "display/display_files.h"
#include "display/view_frames.h"
#include "platform/state_reset.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"

namespace tracery {

namespace {

// Low byte first, whatever the machine's byte order: 0x1234 is stored as 0x34, 0x12. Signed values
// pass through here as their 16-bit pattern and are cast back after get_u16.
void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Stores the bit pattern, so the value comes back exactly. 1.0 has the bits 0x3FF0000000000000, so
// at[7] is 0x3F, at[6] is 0xF0 and the rest are 0.
void put_double_at(uint8_t* at, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double get_double_at(const uint8_t* at) {
  uint64_t bits = 0;
  // Starts from the highest byte, so that at[0] ends in the low eight bits, the reverse of
  // put_double_at.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The doubles of the settings, in their journal order.
template <typename Record, typename Visit>
void each_settings_double(Record& r, Visit visit) {
  // Packing and unpacking both walk this one list, which keeps their offsets equal. Moving, adding
  // or dropping a visit changes the record layout and must agree with kViewSettingsBytes.
  for (auto& c : r.corners) visit(c);
  visit(r.height);
  visit(r.centre[0]);
  visit(r.centre[1]);
  visit(r.aspect);
  for (auto& d : r.direction) visit(d);
  for (auto& t : r.target) visit(t);
  visit(r.lensLength);
  visit(r.frontClip);
  visit(r.backClip);
  visit(r.twist);
}

// One view of a record, read and checked.
struct RecordedView {
  int16_t number = 0;
  CoreViewportConfigRecord settings;
  std::vector<uint8_t> layer_bits;
  // parse_views accepts a count of 0 to 10 and a slot of 0 to 9, so the slot can index the ring
  // directly.
  int16_t ring_count = 0;
  int16_t ring_slot = 0;
  ViewSnapshot ring[kPreviousViewSlots];
};

// Reads the body: false when it is damaged.
bool parse_views(const uint8_t* body, size_t size, int16_t* tiled, std::vector<RecordedView>* views) {
  size_t at = 0;
  // Must be asked before each read, since the counts inside the body decide how far the reader
  // moves on.
  auto have = [&](size_t n) { return at + n <= size; };
  if (!have(2)) return false;
  *tiled = static_cast<int16_t>(get_u16(body));
  at = 2;
  for (;;) {
    if (!have(2)) return false;
    const uint16_t number = get_u16(body + at);
    at += 2;
    if (number == 0) break;
    // A number above 0x7fff would turn negative as int16_t. The limit on views also bounds the
    // loop when the terminator is absent.
    if (number > 0x7fff || static_cast<int>(views->size()) >= kUndoViewListLimit) return false;
    // Numbers must be unique, because restoring finds a view and its ring by number alone.
    for (const RecordedView& v : *views)
      if (v.number == static_cast<int16_t>(number)) return false;
    RecordedView v;
    v.number = static_cast<int16_t>(number);
    if (!have(kViewSettingsBytes + 2)) return false;
    unpack_view_settings(body + at, &v.settings);
    at += kViewSettingsBytes;
    const uint16_t count = get_u16(body + at);
    at += 2;
    if (count > kUndoLayerBitsLimit || !have(count)) return false;
    v.layer_bits.assign(body + at, body + at + count);
    at += count;
    views->push_back(std::move(v));
  }
  // The rings come only after the terminator, one per view in the order of the first part; the
  // repeated number proves that the two parts still match.
  if (views->empty()) return false;
  for (RecordedView& v : *views) {
    if (!have(6 + kPreviousViewRingBytes)) return false;
    if (static_cast<int16_t>(get_u16(body + at)) != v.number) return false;
    v.ring_count = static_cast<int16_t>(get_u16(body + at + 2));
    v.ring_slot = static_cast<int16_t>(get_u16(body + at + 4));
    if (v.ring_count < 0 || v.ring_count > kPreviousViewSlots || v.ring_slot < 0 || v.ring_slot >= kPreviousViewSlots)
      return false;
    at += 6;
    for (int i = 0; i < kPreviousViewSlots; ++i, at += kViewSnapshotBytes)
      if (!unpack_view_snapshot(body + at, &v.ring[i])) return false;
  }
  // Bytes left over after the last ring make the record as invalid as missing ones.
  return at == size;
}

// Takes every view but the sheet view off the list and frees it.
void free_extra_views() {
  ViewportRecord* v = g_viewport_list;
  while (v) {
    // The successor is read first, because remove_current_view frees the node that holds the link.
    // That function works on the current viewport, hence the assignment before the call.
    ViewportRecord* next = v->next_viewport;
    if (v != &g_sheet_viewport) {
      g_current_viewport = v;
      remove_current_view();
    }
    v = next;
  }
  if (g_viewport_list != &g_sheet_viewport) {
    unlink_view(&g_sheet_viewport);
    append_view(&g_sheet_viewport);
  }
  g_current_viewport = g_viewport_list;
}

// The view owns its array: the old one is freed and the new one is a copy. Empty bits leave a null
// pointer with count 0, which record_undo_views writes as a zero count.
void set_layer_bits(ViewportRecord& view, const std::vector<uint8_t>& bits) {
  delete[] view.layer_bits;
  view.layer_bits = nullptr;
  view.layer_bits_count = 0;
  if (bits.empty()) return;
  view.layer_bits = new uint8_t[bits.size()];
  std::memcpy(view.layer_bits, bits.data(), bits.size());
  view.layer_bits_count = static_cast<int16_t>(bits.size());
}

}  // namespace

void pack_view_settings(const CoreViewportConfigRecord& record, uint8_t* out) {
  uint8_t* at = out;
  each_settings_double(record, [&](const double& value) {
    put_double_at(at, value);
    at += 8;
  });
  at[0] = static_cast<uint8_t>(record.viewMode);
  at[1] = static_cast<uint8_t>(static_cast<uint16_t>(record.viewMode) >> 8);
  at += 2;
  for (int16_t word : record.settings) {
    at[0] = static_cast<uint8_t>(word);
    at[1] = static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8);
    at += 2;
  }
  for (double value : record.reals) {
    put_double_at(at, value);
    at += 8;
  }
}

void unpack_view_settings(const uint8_t* in, CoreViewportConfigRecord* record) {
  const uint8_t* at = in;
  each_settings_double(*record, [&](double& value) {
    value = get_double_at(at);
    at += 8;
  });
  record->viewMode = static_cast<int16_t>(get_u16(at));
  at += 2;
  for (int16_t& word : record->settings) {
    word = static_cast<int16_t>(get_u16(at));
    at += 2;
  }
  for (double& value : record->reals) {
    value = get_double_at(at);
    at += 8;
  }
}

// The modified mark is set even when recording is off. Flags may not overlap the tag bits, which
// are filled in here.
void record_undo_views(uint16_t flags) {
  TR_ASSERT((flags & kUndoTagMask) == 0);
  mark_undo_modified(8);
  if (g_undo_mode <= 0) return;
  std::vector<uint8_t> body;
  put_u16(body, static_cast<uint16_t>(g_tiled_mode));
  int count = 0;
  for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    // A number of 0 would read back as the terminator, and a negative one would be refused by
    // parse_views.
    if (++count > kUndoViewListLimit || v->view_number <= 0) {
      report_assertion("at most kUndoViewListLimit viewports, each with a number", __FILE__, __LINE__);
      return;
    }
    put_u16(body, static_cast<uint16_t>(v->view_number));
    CoreViewportConfigRecord settings;
    save_view_settings(*v, &settings);
    const size_t at = body.size();
    body.resize(at + kViewSettingsBytes);
    pack_view_settings(settings, body.data() + at);
    const int bits = v->layer_bits ? v->layer_bits_count : 0;
    if (bits < 0 || bits > kUndoLayerBitsLimit) {
      report_assertion("layer bits of at most kUndoLayerBitsLimit bytes", __FILE__, __LINE__);
      return;
    }
    put_u16(body, static_cast<uint16_t>(bits));
    if (bits) body.insert(body.end(), v->layer_bits, v->layer_bits + bits);
  }
  put_u16(body, 0);
  for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    put_u16(body, static_cast<uint16_t>(v->view_number));
    put_u16(body, static_cast<uint16_t>(v->previous_view_count));
    put_u16(body, static_cast<uint16_t>(v->previous_view_index));
    const size_t at = body.size();
    body.resize(at + kPreviousViewRingBytes);
    previous_views_bytes(v->view_number, body.data() + at);
  }
  Stream* stream = begin_undo_record(static_cast<uint16_t>((flags & ~kUndoTagMask) | kUndoAllViewportsTag));
  if (!stream) return;
  // A short write drops the whole record, so that no partial view set is left to be restored.
  if (write_records(body.data(), 1, body.size(), stream) != body.size()) {
    abandon_undo_record();
    return;
  }
  // The redo block is set only once the record is closed successfully.
  if (end_undo_record() == StatusOk) g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

// Places a model viewport through the sheet view; a result of 0 means it did so, anything else
// selects the fallback in restore_undo_views.
int (*g_sheet_viewport_mapper)(ViewportRecord& view) = nullptr;
void (*g_sheet_view_changed)() = nullptr;

// StatusStreamError means a wrong tag or a damaged body, StatusNoObject a record that does not fit
// the present state. Every refusal comes before the first change, so the views then stay as they
// were.
Status restore_undo_views(const UndoJournalRecord& record, int record_inverse) {
  if ((record.tag & kUndoTagMask) != kUndoAllViewportsTag) return StatusStreamError;
  // The largest body a record of kUndoViewListLimit views can have.
  constexpr size_t kLimit =
      4 + size_t{kUndoViewListLimit} * (2 + kViewSettingsBytes + 2 + kUndoLayerBitsLimit + 6 + kPreviousViewRingBytes);
  // The size is bounded before the buffer is allocated. The smallest body counted here is the
  // tiled word and the terminator, 4 bytes.
  if (record.body_size < 4 || record.body_size > kLimit) return StatusStreamError;
  std::vector<uint8_t> body(record.body_size);
  if (!read_undo_journal_body(record, body.data(), record.body_size)) return StatusStreamError;
  int16_t tiled = 0;
  std::vector<RecordedView> views;
  if (!parse_views(body.data(), body.size(), &tiled, &views)) return StatusStreamError;
  const bool sheet_mode = tiled == 0;
  for (const RecordedView& v : views) {
    // With tiled mode 0, view 1 is the sheet view and the others are model viewports: number 3 is
    // checked with 1, number 1 with 0.
    const bool on_sheet = sheet_mode && v.number != 1;
    if (!view_settings_valid(v.settings, on_sheet ? 1 : 0)) return StatusStreamError;
  }
  if ((tiled != 0) != (g_tiled_mode != 0)) return StatusNoObject;
  if (static_cast<int>(views.size()) > g_max_views || !g_viewport_list) return StatusNoObject;

  // Must run while the present views still exist, since the next steps free them. The flags of the
  // original record are carried over.
  if (record_inverse) record_undo_views(static_cast<uint16_t>(record.tag & ~kUndoTagMask));
  // The views are made again as the record gives them: nothing of it is journalled again.
  const int16_t mode = g_undo_mode;
  // A negative mode makes record_undo_views return early while its size is kept; the saved mode
  // goes back once the views are mapped.
  if (mode > 0) g_undo_mode = static_cast<int16_t>(-mode);
  free_extra_views();
  bool first = true;
  for (const RecordedView& v : views) {
    ViewportRecord* view = nullptr;
    // The sheet view's record is static and never duplicated. In sheet mode it is moved to the end
    // of the list when its entry comes up; in tiled mode it serves as the first recorded view.
    if (sheet_mode && v.number == 1) {
      view = &g_sheet_viewport;
      unlink_view(view);
      append_view(view);
    } else if (!sheet_mode && first) {
      view = &g_sheet_viewport;
    } else {
      g_current_viewport = g_viewport_list;
      view = duplicate_current_view();
    }
    first = false;
    if (!view) continue;
    // The number goes in before the ring, because set_previous_views finds the viewport by it.
    view->view_number = v.number;
    restore_view_settings(*view, v.settings);
    view->previous_view_count = v.ring_count;
    view->previous_view_index = v.ring_slot;
    set_previous_views(v.number, v.ring);
  }
  // The screen mappings, now that every view is in the list; on the sheet the sheet view first,
  // since the model viewports are placed through it.
  for (int pass = 0; pass < 2; ++pass) {
    for (const RecordedView& v : views) {
      ViewportRecord* view = find_view_by_number(v.number);
      if (!view) continue;
      const bool model = sheet_mode && view != &g_sheet_viewport;
      // Pass 0 skips the model viewports and pass 1 the sheet view. In tiled mode no view counts
      // as a model viewport, and pass 0 handles them all.
      if (sheet_mode && (pass == 0) == model) continue;
      if (!sheet_mode && pass == 1) continue;
      g_current_viewport = view;
      if (!model) {
        remap_new_view_to_screen(*view);
      } else if (!g_sheet_viewport_mapper || g_sheet_viewport_mapper(*view) != 0) {
        // Without its place on the sheet it keeps the sheet's pixel box.
        prepare_view_display_file(*view);
        update_view_matrices();
        update_view_transform(kViewAllowVirtualScreen);
      }
      set_layer_bits(*view, v.layer_bits);
    }
  }
  g_current_viewport = g_viewport_list;
  g_multiple_viewports = g_viewport_list && g_viewport_list->next_viewport ? 1 : 0;
  g_undo_mode = mode;
  mark_all_views(0);
  apply_space_coordinate_system();
  return StatusOk;
}

// Without the mapper, model viewports take the fallback mapping until one is installed again.
void reset_viewport_undo_state() {
  g_sheet_viewport_mapper = nullptr;
  g_sheet_view_changed = nullptr;
}
TR_REGISTER_STATE_RESET(reset_viewport_undo_state, kResetRankProgram)

}  // namespace tracery

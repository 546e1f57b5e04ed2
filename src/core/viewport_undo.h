#pragma once
// The undo record of the whole viewport configuration: before a change that makes, removes or
// rearranges views, every view of the list is written with its settings, layer bits and ring of
// previous views, and an undo re-creates the views from it.
//
// Body of the record (tag flags | kUndoAllViewportsTag), all numbers little-endian:
//   tiled mode          int16
//   per view, in list order:
//     view number       uint16 (never 0)
//     settings          kViewSettingsBytes, below
//     layer-bit bytes   uint16, then that many bytes of the view's layer bit set
//   0                   uint16 (ends the first pass)
//   per view again, in the same order:
//     view number       uint16
//     ring count        int16 (0..10), next ring slot int16 (0..9)
//     ring slots        kPreviousViewSlots snapshots of kViewSnapshotBytes
// Settings: the screen rectangle (4 doubles: left, bottom, right, top), view height, centre x, y,
// aspect ratio, direction (3), target (3), lens length, front clip, back clip, twist (doubles),
// view mode (int16), the 8 settings words of the configuration record (int16), its 7 reals.
#include <cstdint>

#include "bridge/table_buffers.h"
#include "foundation/viewport_record.h"
#include "store/status.h"
#include "model/undo/undo_journal.h"

namespace tracery {

inline constexpr int kViewSettingsBytes = 18 * 8 + 2 + 8 * 2 + 7 * 8;

// The settings of a configuration record in their journal form, and back (no check).
void pack_view_settings(const CoreViewportConfigRecord& record, uint8_t* out);
void unpack_view_settings(const uint8_t* in, CoreViewportConfigRecord* record);

// Writes the record (marks the drawing modified with bit 8 first). Nothing while undo is off.
void record_undo_views(uint16_t flags);
// Re-creates the views of the record after checking all of it: the tiled-mode word must be the
// present mode, the numbers distinct and above 0 and no more than the display takes, every
// settings block a view's (a sheet viewport's rectangle is on the sheet), the layer bits and
// rings in range, the second pass naming the same views in the same order. With record_inverse
// the present configuration is written into the selected journal first. Then every view but the
// sheet view is freed and the views made again in the recorded order: in tiled mode the first
// reuses the sheet view's record, in sheet mode number 1 is the sheet view; each takes its
// number, settings, layer bits and ring and its screen mapping, and the list head is current.
// 0 when restored; 53 for a damaged record; 81 for one of the other mode (nothing is changed).
Status restore_undo_views(const UndoJournalRecord& record, int record_inverse);

// Places a model viewport of the sheet, restored by an undo, on its rectangle of the sheet (the
// sheet viewports install it): 0, or non-zero when it cannot be placed (it then keeps the sheet
// view's pixel box).
extern int (*g_sheet_viewport_mapper)(ViewportRecord& view);

// Places the model viewports of the sheet again after the sheet view was zoomed or panned (the
// sheet viewports install it). Null: they stay where they were on the screen.
extern void (*g_sheet_view_changed)();

void reset_viewport_undo_state();

}  // namespace tracery

#pragma once
// The start of an editing session on the drawing that was made current: the session's start
// time and the drawing's dates, the coordinate system in force, a fresh undo journal, the view
// named at start-up, the audit with fixes of a recovered drawing, and the small helpers of a
// drawing's start: the load-time check of 2D polyline vertices and two table sweeps.
//
// Provisional: the reference log and the view choice dialog are not here yet
// (a start-up view of "~" is dropped without a dialog).
#include <cstdint>

#include "core/day_time.h"

namespace tracery {

class ObjectId;

extern int16_t g_read_error_seen;
// 1 for a start that recovers the drawing; bit kRecoverModeSalvaged is set by the loader when a
// salvage found the file's sections again. Either way the session start audits with repairs.
extern int16_t g_recover_mode;
inline constexpr int16_t kRecoverModeSalvaged = 4;
// The date and time at which this session began.
extern DayTime g_session_start_time;
// The named view to show when the session starts (owned), or null.
extern char* g_startup_view_name;

// Start modes: 0 a drawing that was opened, 1 a new drawing, 2 a drawing read with repairs (it
// is audited with fixes, and its start-up view is left).
// 0 when the session can run. A second start on the same database (the command loop started
// again) changes nothing.
int begin_editing_session(int start_mode);
void set_startup_view_name(const char* name);
// Applies the start-up view to the viewports (messages 161:66..70 when it cannot be shown) and
// drops the name.
void restore_startup_view();
// The drawing's creation and update dates become the time; the editing time starts again.
void set_drawing_dates(DayTime time);
// For the loader after each entity read into the current-entity record: a vertex of a 2D
// polyline takes the polyline's elevation (a different one is reported).
void check_vertex_elevations();
// Reports the layer, linetype, text-style and dimension-style records that depend on a
// referenced drawing that is not resolved. Such a layer or linetype is erased (unless
// g_keep_unresolved_dependents is set) when its drawing names no reference block here or that
// reference is resolved without it; while the reference itself is unresolved it is kept. The
// number reported.
extern int16_t g_keep_unresolved_dependents;
int report_unresolved_dependent_records();
// For a dependent record named "drawing|name": -1 when the block of that drawing is missing or
// is no reference to another drawing, else its resolved bit (0x20 or 0).
struct CoreRecordHead;
int dependent_record_is_missing(const CoreRecordHead& record);
// Erases every record of the table whose flag byte AND (flags | 0x40) equals flags: a record in
// use (0x40) is kept unless flags has 0x40. The table's record count.
int erase_records_with_flags(const ObjectId* table, int flags);
// Marks the linetype of every layer used (0x40); the layer count.
int mark_layer_linetypes_used();

void reset_session_start_state();

}  // namespace tracery

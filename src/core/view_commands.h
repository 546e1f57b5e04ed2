#pragma once
// The view commands: ZOOM (a window by two corners or by four numbers, a scale factor, the
// drawing's limits and extents, a centre and height, a lower-left corner and height, the virtual
// screen, the previous view), PAN (by a displacement) and VIEW (list, delete, restore and save
// the named views of the drawing's view table). Every change of the current view takes a
// snapshot of the old view, writes the new values, redisplays from the view's display file or
// rebuilds it, and then remembers the old view in the view's ring of previous views; a refused
// change puts the old values back. The old view (and the ring's slot and counters the change
// moves) is recorded in the undo journal first, so that an undo takes the change back. In sheet
// space the whole viewport set is recorded instead, and the old view remembered before the change.
//
// Sheet space: a scale nXP in a model viewport of the sheet is relative to the sheet (the
// viewport's rectangle on the sheet); a named view saved in sheet space is marked as such and is
// restored in the sheet view, one of model space in a model viewport, switching the space first.
//
// Provisional: the ring of previous views is kept in memory per view number (not in the view's
// display file). The interactive view box (Dynamic) and the four-number windows that regenerate
// with the saved virtual screen are in core/view_box.h. The sheet's viewport entities are not
// built, so a model-space view restored in sheet space goes into the model viewport used last
// instead of one picked by the user. ZOOM All and Extents take the limits and extents of the
// active space, each space's extents measured over its own entities.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/vector3.h"
#include "foundation/viewport_record.h"
#include "store/status.h"

namespace tracery {

inline constexpr int kZoomCommand = 11;
inline constexpr int kPanCommand = 12;
inline constexpr int kNamedViewsCommand = 54;
inline constexpr int kViewResolutionCommand = 91;
inline constexpr int kRebuildViewCommand = 18;
inline constexpr int kRebuildAllCommand = 135;
inline constexpr int kRegenerateStaleCommand = 136;
// Messages of the viewport settings.
inline constexpr int kStatusGroup = 166;
inline constexpr int kFastZoomQuestionId = 61;
inline constexpr int kResolutionPromptId = 62;

// The coordinate system an undo put back, applied again (its matrices, every view's construction
// plane and crosshair axes); the views whose grid is on are redisplayed.
void apply_restored_coordinate_system();

// VIEWRESOLUTION: whether the current view may zoom inside its virtual screen without a rebuild
// (yes/no), then its curve resolution (1..20000, larger draws curves with more segments). Each
// changed value is recorded for undo; a change rebuilds the view with its transform worked out
// again, and its undo rebuilds every view.
int viewport_yes_no_and_count(int number, const char* variable_name);
inline constexpr int kDumpDisplayCommand = 82;
inline constexpr int kDumpIndexCommand = 154;
// DUMPDISPLAY: asks for a text file (an empty answer ends the command; a file that cannot be
// made is reported and the question asked again) and writes the dump of the display files into
// it; a failed write is reported.
int dump_display_file_command(int number, const char* variable_name);
// DUMPINDEX: the report of the spatial index on the text screen, then the question whether
// every node is to be printed (no by default).
int dump_index_tree(int number, const char* variable_name);
inline constexpr int kViewCommandGroup = 398;
// A view remembers at most this many previous views.
inline constexpr int kPreviousViewSlots = 10;
// Named views whose height (or width), centre x (or y) and direction differ by less than this
// are the same view.
inline constexpr double kNamedViewTolerance = 1e-6;
// The prefix of composed view names.
inline constexpr const char* kViewNamePrefix = "VW";

// One view: what the previous-view ring and the undo of a view change keep.
struct ViewSnapshot {
  double height = 1.0;
  double centre[2] = {};
  Vector3 direction{0.0, 0.0, 1.0};
  Point3 target{};
  double lens_length = 50.0;
  double twist = 0.0;
  int16_t view_mode = 0;
  double front_clip = 0.0;
  double back_clip = 0.0;
};

ViewSnapshot get_view_record();
void apply_view_snapshot(const ViewSnapshot& snapshot);

// The snapshot as the undo journal keeps it: 120 bytes, every field little-endian at its place
// (height 0, centre 8 and 16, direction 24, target 56, lens length 80, twist 88, mode bits 96,
// front and back clip 104 and 112; the other bytes zero).
inline constexpr int kViewSnapshotBytes = 120;
void pack_view_snapshot(const ViewSnapshot& snapshot, uint8_t* out);
// 1 and the snapshot; 0 for bytes that are no view (a value not finite or beyond 1e100, a twist
// beyond a million radians, a height not above 0,
// no direction), out untouched.
int unpack_view_snapshot(const uint8_t* in, ViewSnapshot* out);
// The view of the viewport of that number: 1, or 0 when there is none.
int viewport_view_record(int16_t number, ViewSnapshot* out);
// Puts each view into the viewport of its number (a number without viewport is passed over) and
// works its transform out again; then rebuilds the views put back, unless a rebuild of every
// view follows (rebuild_follows). The count of views put back.
int apply_undone_views(const std::vector<std::pair<int16_t, ViewSnapshot>>& views, int rebuild_follows);
// Writes the slots of the viewport's previous-views ring from offset on (a multiple of the
// snapshot size, as the length) with the bytes; with record_inverse the slots' present bytes
// go into the undo journal first. 0; 81 when no viewport has that number; 53 for a block that
// does not fit the ring or holds no view (nothing is written).
Status restore_previous_views_block(int16_t number, uint32_t offset, const uint8_t* bytes, uint32_t length,
                                    int record_inverse);
// The previous-view ring of the viewport of that number: kPreviousViewSlots packed snapshots
// into out; and the ring's slots put back from checked snapshots.
inline constexpr int kPreviousViewRingBytes = kPreviousViewSlots * kViewSnapshotBytes;
void previous_views_bytes(int16_t number, uint8_t* out);
void set_previous_views(int16_t number, const ViewSnapshot* slots);
// Shows the current view with its new values (written by the caller): redisplay or rebuild.
// 1 done (the old view remembered when remember is set); 0 refused (the old values back).
int finish_view_change(const ViewSnapshot& old, int remember);
// Adds the snapshot to the current view's ring of previous views.
void remember_view(const ViewSnapshot& snapshot);
// The previous-view ring's count of the current view.
int previous_view_count();

// The height of a scale relative to sheet space (nXP): in a model viewport of the sheet while
// sheet space is not active, the viewport's rectangle height on the sheet divided by the factor
// (one sheet unit shows factor drawing units); in any other view the view height / factor.
double paper_relative_view_height(double factor);

// Recomputes the extents of the model space from every live entity's geometry.
void recompute_drawing_extents();
// The view change of ZOOM All (extents 0: limits and extents) and ZOOM Extents (extents 1).
void zoom_to_drawing(int extents);

// The named-view helpers. A name's record: 1 when it names a live view that differs from the
// current view.
int named_view_differs_from_current(const char* name);
// The name of the first named view matching the current view (1), or the first free composed
// name (0; with save the current view is saved under it). Every composed name taken: -1 and the
// message; the out buffer is left as it was.
int name_of_current_view(char* out, int size, int save);
// Saves the current view under the name (replacing a view of that name): 0, or -1.
int save_current_view_as(const char* name);

int zoom_command(int, const char*);
int recentre_view_command(int, const char*);
int named_views_command(int, const char*);
// Installs ZOOM, PAN, VIEW, VIEWRESOLUTION, the rebuild and redisplay of the views (REBUILDVIEW,
// REBUILDALL, REGENSTALE) and the dumps of the display files and the spatial index into the
// command table.
void install_view_commands();

void reset_view_commands_state();

}  // namespace tracery

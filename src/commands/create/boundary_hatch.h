#pragma once
// BOUNDARYHATCH: the user picks points inside areas; the boundary around each point is traced
// from the lines, arcs, circles and polylines of the drawing, with the islands inside it when
// island detection is on (and a gap around the texts inside), and the traced loops become
// temporary closed polylines that the hatch command fills. Keywords at the pick prompt set the
// pattern, select boundary objects directly, remove islands, change the options, or undo the
// last pick.
//
// Also the builders of boundary polylines from traced loops, shared with the boundary command.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "commands/create/boundary_trace.h"
#include "foundation/edge_loops.h"
#include "platform/object_id.h"

namespace tracery {

// Advanced options, kept between commands.
extern int32_t g_island_detection;          // 1: islands are found inside each picked loop
extern int32_t g_ray_style;                 // 0..5, ray_direction's index
extern int32_t g_retain_boundaries_default;
extern int32_t g_hatch_associative_default;
extern int32_t g_boundary_object_kind;      // 0 area objects, 1 polylines

// Loop flags of the pick loop.
inline constexpr std::uint16_t kLoopTracedHere = 0x2;
inline constexpr std::uint16_t kLoopMarked = 0x4;
inline constexpr std::uint16_t kLoopApproximated = 0x8;
inline constexpr std::uint16_t kLoopOuter = 0x10;

// A traced loop with what the pick loop keeps of it.
struct PickedLoop {
  EdgeLoop* loop = nullptr;
  int pick = 0;  // the pick that made it
  std::uint16_t flags = 0;
};

// The command's working record.
struct BoundarySet {
  std::vector<PickedLoop> loops;
  std::vector<ObjectId> selected;  // objects selected directly, and texts found inside loops
  std::vector<ObjectId> user_set;  // the boundary set the user chose; empty: everything
  SegmentSet candidates;
  std::vector<ObjectId> candidate_objects;  // the objects the candidates were made from
  bool have_candidates = false;
  int retain = 0;
  int associative = 0;
  int mode = 1;  // 0 hatch edit, 1 boundary hatch, 2 boundary command
  int pick_count = 0;
  std::vector<Point3> picks;  // the point of each pick that added loops (normal frame)
  double pixel_size = 1.0;
};

// Segments of the objects in the normal frame: lines, 3D faces, viewports, 2D and 3D polylines
// (meshes give nothing), circles and arcs whose plane is parallel to the current one and keeps
// their shape, ellipses and splines as chains of chords (kTracePartChord), and the contents of block references, read inside the block and placed as the
// reference places them (each segment names the outermost reference; a hatch's block gives
// nothing). Texts of the current plane go to *texts when given. Objects on layers that are off,
// and inside blocks those on frozen layers, give nothing.
void convert_objects_to_segments(const std::vector<ObjectId>& objects, SegmentSet* set, double margin,
                                 std::vector<ObjectId>* texts);
// Every object of the current space.
std::vector<ObjectId> objects_of_current_space();
// The candidates of tracing are the user's boundary set, else the objects wholly inside the
// current view (every object of the space without a view); with more than this many in view
// the user is asked first.
inline constexpr std::size_t kCandidateQuestionCount = 1000;

// A closed 2D polyline along the loop's segments (bulges from the arcs) on the current layer:
// its id, or null for a loop of fewer than two segments (nothing is left of it then).
ObjectId make_loop_boundary_polyline(const EdgeLoop* loop);
// The curve object a loop runs all the way round (every segment a chord of it, all its chords
// there) when the hatch's object services cross that curve themselves; else null. A hatch of
// such a loop is bounded by the curve instead of its chords.
ObjectId whole_curve_of_loop(const EdgeLoop* loop);
// For a loop with pieces of approximated curves: open polylines for its runs of plain segments
// and the curve objects themselves, added to the list. 0, or -1 for an empty loop.
int make_loop_boundary_pieces(const EdgeLoop* loop, std::vector<ObjectId>* out);

// The pick result of one point: 0 a new loop (and its islands) added; 1 reported and nothing
// added (on a boundary, not closed, not found, a duplicate).
int pick_boundary_at(BoundarySet* set, const Point3& pick);
// Removes the loops of the last pick: 1, or 0 with nothing to undo.
int undo_last_pick(BoundarySet* set);
// Removes the island loops made from the objects (outer loops are refused with their message).
void remove_island_loops(BoundarySet* set, const std::vector<ObjectId>& objects);
// Builds the boundary polylines (a loop all the way round one curve takes the curve instead),
// runs the hatch command on them and the selected objects, and erases the polylines unless
// retained: 1 when a hatch was made. An associative set links the
// hatch to the objects of its loops (a group each, the first pick's outer loop last) and to the
// selected objects (one group, first), with the first pick as its seed.
int make_hatch_from_loops(BoundarySet* set);
void free_boundary_set(BoundarySet* set);

// The command: flag 0 the command-line form, 1 the dialog form. 1 when it ran, 0 refused.
int boundary_hatch_command(int flag);
// The dialog of the dialog form, installed by the dialogs: 1 a hatch made, 0 cancelled, -1 it
// cannot be shown (the command-line form runs). Returns the previous one.
using BoundaryHatchDialogRunner = int (*)(BoundarySet* set);
BoundaryHatchDialogRunner set_boundary_hatch_dialog_runner(BoundaryHatchDialogRunner runner);
inline constexpr int kBoundaryHatchCommandNumber = 212;
inline constexpr int kBoundaryHatchDialogCommandNumber = 226;

// BOUNDARY: the loops traced around picked points are left in the drawing as closed polylines
// (flag 1 the dialog form). Island detection and the object kind are put back afterwards.
int boundary_command(int flag);
// The options dialog of the boundary command's dialog form, installed by the dialogs: 1 go on to
// pick points, 0 cancelled, -1 it cannot be shown (the command-line form runs). Returns the
// previous one.
using BoundaryDialogRunner = int (*)(BoundarySet* set);
BoundaryDialogRunner set_boundary_dialog_runner(BoundaryDialogRunner runner);
// The polylines of the set's loops, drawn and counted (495:37): 0, or -1 when the user declined
// area objects for boundaries along approximated curves (495:42; nothing is made). A loop along
// such curves keeps them and gets open polylines along the rest of it.
int make_boundary_objects(BoundarySet* set);
// The polyline of the last outer loop the boundary command made.
extern ObjectId g_last_outer_boundary;
// The command-line entry (214) and the dialog entries (251, 255).
inline constexpr int kBoundaryCommandNumber = 214;
inline constexpr int kBoundaryLineCommandNumber = 251;
inline constexpr int kBoundaryPolylineCommandNumber = 255;
void install_boundary_hatch_commands();

void reset_boundary_hatch_state();

}  // namespace tracery

#pragma once
// Associative hatches in the drawing: the records of commands/create/hatch_link_records.h read
// from and written to entities, the linking of a new hatch to the objects its boundary came from,
// the handling of the editing commands' change events (a boundary object moved, rotated, scaled,
// copied or erased), and the rebuild of a hatch from its recorded boundary: the loops are traced
// again from the recorded seed point through the same objects, grouped as before, a new hatch
// with the recorded pattern replaces the old one and the links move to it. A hatch whose rebuild
// is impossible (a boundary object gone, on a frozen layer, turned out of the plane) loses its
// association instead.
//
// The events come from the editing commands (commands/edit/transform_selection.h: 8, 9, 10, 11
// and the sub-kinds of 13, at once; an object changed in place reports sub-kind 16, rebuilt at
// the next input) and from the notification table (4 an entity erased, 1 the command
// line waits), both installed by the start-up.
#include <cstdint>
#include <vector>

#include "commands/create/hatch_link_records.h"
#include "drawing/header_globals.h"
#include "foundation/edge_loops.h"
#include "foundation/matrix.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kHatchAssociationGroup = 484;

// 1 while a boundary hatch or boundary command runs: nothing reads as linked then.
extern int32_t g_hatch_links_suspended;
// What a rebuild does with a hatch on a locked layer is the drawing's header variable
// g_locked_layer_hatch_handling (drawing/header_globals.h).
// Number of hatches updated or made non-associative since the last report.
extern int g_hatch_update_count;

// The items of the program's own application group of the entity (its 1001 item left out): 1,
// or 0 when the id names no object (the list is empty then). Erased objects are read too.
int read_program_items(ObjectId id, std::vector<ExtDataItem>* items);
// Replaces the program's group of the entity by the items (the group is created when the
// entity has none). 0, or the failure of the open or of the write.
int write_program_items(ObjectId id, const std::vector<ExtDataItem>& items);
LinkHandle link_handle_of(ObjectId id);
// The object a handle names (null for none; erased objects are named too).
ObjectId object_of_link_handle(LinkHandle handle);

// 12 for an associative hatch, 19 for a linked boundary object, 0 otherwise (always 0 while
// the links are suspended).
int read_hatch_link(ObjectId id);
// The hatch's association record with its members resolved: 1 when every handle names an
// object that is not erased, 0 when one does not or the record is missing or malformed. The
// members of all groups go to *members (when given) in group order, each once; the seed comes in
// world coordinates.
int read_association(ObjectId hatch, HatchAssociation* out, std::vector<ObjectId>* members);
// The hatches the boundary object's link record names that still exist, each once.
std::vector<ObjectId> linked_hatches_of(ObjectId object);

// Links a hatch just made to the objects of its boundary: the groups (ids; kind 1 traced
// loops, 2 selected objects) and the seed point (world) go into its association record, and
// each object's link record takes the hatch. 0, or -1 when the hatch carries no hatch record.
struct HatchLinkGroupIds {
  int kind = 1;
  std::vector<ObjectId> members;
};
int link_new_hatch(ObjectId hatch, const std::vector<HatchLinkGroupIds>& groups, const Point3& seed_world);
// The hatch's handle leaves the link records of the objects, and the hatch its groups: 1 when
// anything changed.
int unlink_hatch(ObjectId hatch, const std::vector<ObjectId>& objects);
// The hatch stops following its boundary: its groups go and every member object forgets it.
// 1 when it was associative.
int make_hatch_non_associative(ObjectId hatch);

// Hatches the objects with the current pattern settings as one group of selected objects and
// links them to the new hatch (its seed the middle of its first line): the hatch, or null when
// none was made (nothing is linked then).
ObjectId hatch_and_link_objects(const std::vector<ObjectId>& objects);
// The pattern is asked; then, for kind 8, polylines are drawn (until POLYLINE makes none) or,
// for kind 16, objects are selected, and the drawn or selected objects are hatched and linked
// to the hatch. The hatch, or null (cancelled, nothing to hatch, no hatch made).
// Provisional: no menu or command reaches this and mark_seed_point yet; they wait for the
// configuration tables that name them.
ObjectId hatch_and_link(int kind);
// A point on the current layer at the associative hatch's seed point, turned by the current
// snap angle, whose link record names the hatch: the point, or null when the hatch has no
// association.
ObjectId mark_seed_point(ObjectId hatch);

// 1 when the entity has observers or carries a hatch record or link (the editing commands then
// report its changes).
int hatch_is_linked(ObjectId id);

// Extends the list by the boundary objects of the associative hatches in it whose boundary
// objects all lie on layers that are neither locked nor frozen (objects already listed are not
// repeated).
void collect_hatch_boundary_objects(std::vector<ObjectId>* list);

// ---- Rebuild ---------------------------------------------------------------------------------

// The settings of a rebuild of the hatch edit command: the pattern to use instead of the
// recorded one, and whether the new hatch stays associative.
struct HatchRebuildRequest {
  const HatchAssociation* pattern = nullptr;  // null: the recorded settings
  bool associative = true;
  bool quiet = false;  // no heading (484:10)
};
// Results of rebuild_associative_hatch.
inline constexpr int kRebuildDone = 1;
inline constexpr int kRebuildUnlinked = 0;
inline constexpr int kRebuildSkipped = 2;
inline constexpr int kRebuildRestored = -1;
// Rebuilds one hatch (see above). *made gets the new hatch when one was made.
int rebuild_associative_hatch(ObjectId hatch, const HatchRebuildRequest& request, ObjectId* made);
// Rebuilds every hatch of the list and the hatches of the boundary objects in it, each once,
// then reports: the number of hatches rebuilt.
int rebuild_hatches_of(const std::vector<ObjectId>& list);
// 1 when every boundary object of the hatch lies on a layer that exists and is neither frozen
// nor locked.
int check_boundary_layers(ObjectId hatch);
// The seed moves at most this many times in a re-trace.
inline constexpr int kMaxSeedAttempts = 3;

// The re-trace of one group of traced loops (objects given) from the seed (normal frame): the
// loop found goes to *made (the caller frees it). When the group is the last, the loop must
// hold the seed; otherwise the seed is moved beside the loop's first piece (to one side, then
// the other), at most kMaxSeedAttempts traces in all. The last trace result (0 success);
// *attempts the number of traces.
int retrace_link_group(const std::vector<ObjectId>& objects, Point3* seed, bool last, double tolerance,
                       std::vector<EdgeLoop*>* made, int* attempts);

// ---- Events ----------------------------------------------------------------------------------

// An editing event: kind 8, 9 or 10 (a mirror) with the transform's matrix (world to world), or
// 13 with its sub-kind and the two objects (the matrix of a copy or move, or null: the open
// transform context's).
void hatch_edit_event(int kind, int sub_kind, ObjectId first, ObjectId second, const TransformMatrix* matrix);
// A selection was stretched (which raises no per-entity events): the hatches in it and the
// hatches of the boundary objects in it are rebuilt.
void hatch_stretch_event(const std::vector<ObjectId>& members);
// An entity was erased: an erased hatch leaves its boundary objects' links; an erased boundary
// object ends the association of its hatches.
void hatch_erase_event(ObjectId erased);
// The command line waits for input: the hatches of changed objects are rebuilt.
void hatch_input_wait_event();
// A changed boundary object: its hatches are rebuilt at the next input line.
void hatch_object_changed(ObjectId object);
// A layer was unlocked: with the handling at 4, the hatches that waited for it are rebuilt.
void hatch_layer_unlocked(int layer_index);
// Prints the count of hatches updated (with the heading first when asked) and resets it.
void report_hatch_updates(int with_heading);

// The polyline edit command's edited polyline: its hatches are rebuilt.
void rebuild_hatches_of_polyline(ObjectId polyline);

void reset_hatch_association_state();

}  // namespace tracery

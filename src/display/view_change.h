#pragma once
// View change and the rebuild of working views. A view change that the view's display file can
// still show (it only pans or zooms inside the virtual screen, and the viewing direction, target,
// mode, clips, twist and lens are unchanged) is redisplayed from the display file; any other
// rebuilds the view: its display file is emptied and the drawing is drawn into it again, entity
// by entity in the order of the spatial index. Inside a nested command a rebuild is refused
// (view change) or postponed (requested regeneration) with its message.
//
// Without a spatial index the drawing is walked in database order. Provisional: entities are
// drawn through g_rebuild_hooks.draw_entity, which the program fills with the entity drawing
// (the default draws nothing); extents are not recomputed during a rebuild, the driver's
// display-list levels and the undo record of the view change are not kept yet.
#include <cstddef>
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "foundation/viewport_record.h"

namespace tracery {

// The viewing parameters a view change applies to the current view.
struct ViewChange {
  double height = 1.0;
  double centre[2] = {};
  Point3 target{};
  Vector3 direction{0.0, 0.0, 1.0};
  int16_t view_mode = 0;
  double front_clip = 0.0;
  double back_clip = 0.0;
  double twist = 0.0;
  double lens_length = 50.0;
};

struct RebuildHooks {
  // Draws one entity into the views of the chain (through next_work: the views that accept it),
  // writing their display files; null draws nothing.
  void (*draw_entity)(ObjectId id, ViewportRecord* views) = nullptr;
  // 1 when the current view still fits its virtual screen after a change; the default asks the
  // view transformation with the mapping the display file was drawn with and, when the view
  // fits, takes the view's new integer window.
  int (*fits_virtual_screen)() = nullptr;
  // Drops pending input (a refused view change).
  void (*discard_input)() = nullptr;
  // 1 when the user asked to stop the drawing walk.
  int (*poll_break)() = nullptr;
  // The command nesting level (1 at the top level); the command loop installs it, null counts
  // as the top level.
  int (*nesting_level)() = nullptr;
};
extern RebuildHooks g_rebuild_hooks;

extern uint16_t g_rebuild_flags;  // bit 0 rebuild requested, bit 1 for tiled-mode output
extern int g_rebuild_pending;     // a rebuild was postponed inside a nested command
extern int g_forced_rebuild;

inline constexpr int kViewChangeGroup = 137;
inline constexpr int kViewChangeRefusedId = 1;
inline constexpr int kRebuildBrokenId = 4;
inline constexpr int kRebuildPostponedId = 5;

// Applies the change to the current view: 1 redisplayed, 2 rebuilt, 0 refused.
int change_view(const ViewChange& change);
// 1 when the current view, now showing the change, can keep its display file.
int view_keeps_display(const ViewChange& before);
// Sets the rebuild flags; rebuilds every view now at the top command level, else postpones.
void request_regeneration();
// Rebuilds the views of a chain (through next_work): empties their display files and walks
// every entity of the index, each with the views that accept it and those that refuse it,
// drawing it into the accepting ones. The chain keeps its order. 1 when the walk completed, 0
// after a break.
int rebuild_working_views(ViewportRecord* chain);
int rebuild_current_view();
// The current view rebuilt after its view transform is worked out again from its settings (its
// height, centre, curve resolution): REBUILDVIEW.
int rebuild_current_view_rescaled();
// The current view rebuilt, its transform worked out again, with only the listed entities drawn
// (complex ones followed by their parts): the picture of an interactive view, which shows its
// preview set alone. The display file is emptied and the positions filed in it forgotten, so
// that no entity left out replays records of the old picture. A full rebuild brings the drawing
// back.
int rebuild_current_view_showing(const ObjectId* ids, size_t count);
// Every view rebuilt, each after its view transform is worked out again: REBUILDALL.
int rebuild_all_views();
int rebuild_marked_views();

void reset_view_change_state();

}  // namespace tracery

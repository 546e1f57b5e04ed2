/*
 * Runs a prompt loop over one polygon mesh and, inside it, a second loop that walks a marker over
 * the control vertices. Both share g_mesh, which holds the mesh, the marker and two signals:
 * modified asks redraw_if_modified for a redraw, and done, set when a vertex prompt is cancelled,
 * ends both loops. Edits go straight to the stored entity, and a smoothed mesh is fitted again
 * after a vertex moves or a direction is closed or opened. The vertex list is a copy, so it is
 * read anew between vertex options.
 */
#include "commands/edit/mesh_vertex_edit.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/polyline_edit_command.h"
#include "commands/edit/spline_fit.h"
#include "commands/edit/transform_selection.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/undo/undo_journal.h"
#include "platform/raster_surface.h"
#include "platform/state_reset.h"
#include "selection/key_points.h"

namespace tracery {

namespace {

constexpr int kMsgPrompt = 7, kMsgClosedM = 8, kMsgOpenM = 9, kMsgClosedN = 10, kMsgOpenN = 11, kMsgKeywords = 12;
constexpr int kMsgNoVertex = 13, kMsgVertexPrompt = 14, kMsgVertexKeywords = 15, kMsgMovePoint = 16;
constexpr int kMsgOptionNames = 20;  // 21..29 name the vertex options 1..9
constexpr int kMsgBadMesh = 30;

constexpr int kOptEdit = 1, kOptSmooth = 2, kOptDesmooth = 3, kOptUndo = 4, kOptExit = 5, kOptQuit = 6;
constexpr int kOptCloseM = 7, kOptOpenM = 8, kOptCloseN = 9, kOptOpenN = 10;
// kMsgOptionNames plus one of these numbers picks the option's name for the prompt, so the numbers
// and the messages have to change together.
constexpr int kVxNext = 1, kVxPrevious = 2, kVxMove = 3, kVxRegen = 4, kVxExit = 5, kVxLeft = 6, kVxRight = 7;
constexpr int kVxUp = 8, kVxDown = 9;

constexpr uint16_t kMeshClosedN = 0x20;
constexpr uint16_t kSmoothed = 0x4;

const char* message(int id) { return lookup_message(kMeshEditMessageGroup, id); }

struct MeshEditState {
  ObjectId mesh;
  int m_count = 0, n_count = 0;
  int m = 0, n = 0;     // counters of the marked vertex
  size_t index = 0;     // the marked vertex in storage order
  int modified = 0;
  int done = 0;
  bool marker_shown = false;
  int marker_x = 0, marker_y = 0;
};
MeshEditState g_mesh;

struct ControlVertex {
  ObjectId id;
  Point3 point;
};

// The control vertices (generated ones passed over) in storage order; false for a damaged list.
bool read_controls(std::vector<ControlVertex>* out, uint16_t* flags) {
  // Forced on for this walk and put back on the way out, also for a damaged list, so that the
  // setting survives.
  const int kept = g_show_spline_frame;
  g_show_spline_frame = 1;
  seek_current_entity(g_mesh.mesh);
  *flags = g_current_entity.polyline_flags;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    if (!(g_current_entity.vertex_flags & kVertexSplineFit)) out->push_back(ControlVertex{g_current_entity_id, g_current_entity.point2});
  const bool whole = g_current_entity.type == kCoreSequenceEnd;
  close_current_entity();
  g_show_spline_frame = kept;
  return whole;
}

void draw_marker() {
  if (!g_display_driver) return;
  // With exclusive or, the same cross drawn twice restores the screen, so hide_marker simply draws
  // it again. At (100, 50) the strokes span 96 to 104 across and 46 to 54 in height.
  const int h = 4, colour = 7 | kRasterXorBit;
  g_display_driver->vector(g_mesh.marker_x - h, g_mesh.marker_y - h, g_mesh.marker_x + h, g_mesh.marker_y + h, colour);
  g_display_driver->vector(g_mesh.marker_x - h, g_mesh.marker_y + h, g_mesh.marker_x + h, g_mesh.marker_y - h, colour);
  g_display_driver->refresh();
}
void hide_marker() {
  if (g_mesh.marker_shown) draw_marker();
  g_mesh.marker_shown = false;
}
void show_marker(const Point3& world) {
  // The old cross has to go before marker_x and marker_y change, since it is erased by drawing at
  // the same place.
  hide_marker();
  if (world_to_viewport_pixel_clipped(world, &g_mesh.marker_x, &g_mesh.marker_y) != 0) return;
  draw_marker();
  g_mesh.marker_shown = true;
}

bool visible(const Point3& world) {
  if (!g_current_viewport) return true;
  int x = 0, y = 0;
  return world_to_viewport_pixel_clipped(world, &x, &y) == 0;
}

void redraw_if_modified() {
  if (!g_mesh.modified) return;
  // If the mesh were redrawn over the cross, the later erasing stroke could draw a cross instead
  // of removing one.
  hide_marker();
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(g_mesh.mesh);
  if (g_edit_display_hooks.redraw) {
    seek_current_entity(g_mesh.mesh);
    g_edit_display_hooks.redraw();
    while (next_entity_unskipped() == 0) {
      g_edit_display_hooks.redraw();
      // The sequence end is drawn and then stops the walk, which could otherwise run on into the
      // entities after the mesh.
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
    close_current_entity();
  }
  g_mesh.modified = 0;
}

void refit() {
  // The old fit goes first, so the new surface is made from the control vertices; the seek then
  // makes the head current for the fit.
  decurve_polyline(g_mesh.mesh);
  seek_current_entity(g_mesh.mesh);
  fit_surface_to_mesh(nullptr);
  close_current_entity();
}

// Steps the marker count times in the direction over the visible control vertices; a step that
// fails puts the marker back where it was.
void step(const std::vector<ControlVertex>& controls, int direction, int count) {
  // Kept so that a move of several steps is all or nothing: if one step finds no visible vertex,
  // index and counters return to these values.
  const MeshEditState start = g_mesh;
  bool failed = direction == 0;
  for (int s = 0; s < count && !failed; ++s) {
    size_t k = g_mesh.index;
    bool found = false;
    while (direction > 0 ? k + 1 < controls.size() : k > 0) {
      k = direction > 0 ? k + 1 : k - 1;
      if (visible(controls[k].point)) {
        found = true;
        break;
      }
    }
    if (!found) {
      failed = true;
      break;
    }
    g_mesh.index = k;
    // n runs fastest: with four columns, a step forward from m 1, n 3 gives m 2, n 0, and the step
    // back below returns to m 1, n 3.
    if (direction > 0 && ++g_mesh.n >= g_mesh.n_count) {
      g_mesh.n = 0;
      ++g_mesh.m;
    }
    if (direction < 0 && --g_mesh.n < 0) {
      g_mesh.n = g_mesh.n_count - 1;
      --g_mesh.m;
    }
  }
  if (failed) {
    g_mesh.index = start.index;
    g_mesh.m = start.m;
    g_mesh.n = start.n;
  }
  if (g_mesh.index < controls.size()) show_marker(controls[g_mesh.index].point);
}

void move_vertex(const std::vector<ControlVertex>& controls, uint16_t flags) {
  const ControlVertex& v = controls[g_mesh.index];
  world_to_normal_point(v.point, g_last_point);
  show_prompt(message(kMsgMovePoint));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputEmptyAllowed | kInputNoLimitsCheck;
  Point3 p{};
  const int rc = get_point_from_base(&r, &p);
  // Cancelling ends the whole mesh editing; an empty answer leaves the vertex where it is and
  // returns to the vertex prompt.
  if (rc == kInputCancelled) g_mesh.done = 1;
  if (rc != kInputValue) return;
  hide_marker();
  // Erased before the change, while the mesh is still stored as it is shown.
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(g_mesh.mesh);
  // A smoothed mesh loses its fit before the control vertex moves and gets a new one after. v.id
  // must still name the vertex once the fit is gone.
  if (flags & kSmoothed) decurve_polyline(g_mesh.mesh);
  const int kept = g_show_spline_frame;
  g_show_spline_frame = 1;
  seek_current_entity(v.id);
  normal_to_world_point(p, g_current_entity.point2);
  update_current_entity();
  g_show_spline_frame = kept;
  if (flags & kSmoothed) refit();
  g_mesh.modified = 1;
  redraw_if_modified();
}

void vertex_editing() {
  std::vector<ControlVertex> controls;
  uint16_t flags = 0;
  if (!read_controls(&controls, &flags) || controls.empty()) {
    print_message("%s\n", message(kMsgNoVertex));
    return;
  }
  // No vertex option switches the smoothing, so the flags read here hold for the whole loop.
  const uint16_t kept_flags = flags;
  g_mesh.index = 0;
  g_mesh.m = g_mesh.n = 0;
  bool any = false;
  for (size_t k = 0; k < controls.size() && !any; ++k)
    if (visible(controls[k].point)) {
      g_mesh.index = k;
      any = true;
    }
  if (!any) {
    print_message("%s\n", message(kMsgNoVertex));
    return;
  }
  int option = kVxNext;
  show_marker(controls[g_mesh.index].point);
  while (!g_mesh.done) {
    char m[16], n[16];
    std::snprintf(m, sizeof m, "%d", g_mesh.m);
    std::snprintf(n, sizeof n, "%d", g_mesh.n);
    const std::string prompt = format_message_text(kMeshEditMessageGroup, kMsgVertexPrompt,
                                                   {m, n, message(kMsgOptionNames + option)});
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(kMsgVertexKeywords);
    int rc = get_keyword(&r);
    // An empty answer repeats the last direction: after Left it steps left again. Move and Regen
    // do not become the default.
    if (rc == kInputEmpty) rc = option;
    if (rc == kInputCancelled) {
      g_mesh.done = 1;
      break;
    }
    if (rc == kVxExit) break;
    switch (rc) {
      case kVxNext:
      case kVxPrevious:
        option = rc;
        step(controls, rc == kVxNext ? 1 : -1, 1);
        break;
      case kVxMove: move_vertex(controls, kept_flags); break;
      case kVxRegen:
        g_mesh.modified = 1;
        redraw_if_modified();
        break;
      case kVxLeft:
        option = rc;
        // In column 0 a step back would land at the end of the row before, so Left stops there.
        if (g_mesh.n > 0) step(controls, -1, 1);
        break;
      case kVxRight:
        option = rc;
        if (g_mesh.n < g_mesh.n_count - 1) step(controls, 1, 1);
        break;
      case kVxUp:
        option = rc;
        // A row is n_count steps in storage order: with four columns, four steps from m 1, n 2
        // pass n 3, 0 and 1 and end at m 2, n 2.
        if (g_mesh.m < g_mesh.m_count - 1) step(controls, 1, g_mesh.n_count);
        break;
      case kVxDown:
        option = rc;
        if (g_mesh.m > 0) step(controls, -1, g_mesh.n_count);
        break;
      default: break;
    }
    if (g_mesh.done) break;
    // The copied ids and points may be out of date after a move or a new fit.
    controls.clear();
    if (!read_controls(&controls, &flags) || controls.empty()) break;
    if (g_mesh.index >= controls.size()) g_mesh.index = controls.size() - 1;
    show_marker(controls[g_mesh.index].point);
  }
  hide_marker();
}

void toggle_flag(uint16_t bit) {
  seek_current_entity(g_mesh.mesh);
  // This inverts the bit, so callers first compare the current state with the one wanted.
  g_current_entity.polyline_flags ^= bit;
  const bool smoothed = (g_current_entity.polyline_flags & kSmoothed) != 0;
  update_current_entity();
  close_current_entity();
  // The fitted surface depends on whether the mesh is closed, so it has to be made again.
  if (smoothed) refit();
  g_mesh.modified = 1;
}

}  // namespace

int edit_mesh_vertices(ObjectId mesh) {
  g_mesh = MeshEditState{};
  g_mesh.mesh = mesh;
  seek_current_entity(mesh);
  g_mesh.m_count = g_current_entity.mesh_counts[0];
  g_mesh.n_count = g_current_entity.mesh_counts[1];
  close_current_entity();
  std::vector<ControlVertex> controls;
  uint16_t flags = 0;
  // Row steps rely on a full grid: a 4 x 3 mesh must have exactly 12 control vertices, or the
  // editing is refused.
  if (!read_controls(&controls, &flags) || g_mesh.n_count <= 0 ||
      static_cast<int>(controls.size()) != g_mesh.m_count * g_mesh.n_count) {
    print_message("%s\n", message(kMsgBadMesh));
    return kCommandDone;
  }
  record_undo_group(0x800);
  while (!g_mesh.done) {
    redraw_if_modified();
    seek_current_entity(mesh);
    // Read on every turn, since closing, opening, smoothing and undo can change them.
    flags = g_current_entity.polyline_flags;
    close_current_entity();
    const std::string prompt = format_message_text(
        kMeshEditMessageGroup, kMsgPrompt,
        {message(flags & kPolylineClosed ? kMsgClosedM : kMsgOpenM), message(flags & kMeshClosedN ? kMsgClosedN : kMsgOpenN)});
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(kMsgKeywords);
    const int rc = get_keyword(&r);
    bool end = false;
    switch (rc) {
      case kOptEdit: vertex_editing(); break;
      case kOptSmooth:
        if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(mesh);
        refit();
        g_mesh.modified = 1;
        break;
      case kOptDesmooth:
        if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(mesh);
        decurve_polyline(mesh);
        g_mesh.modified = 1;
        break;
      case kOptUndo: undo_last_step(0); break;
      case kOptCloseM:
      case kOptOpenM:
        if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(mesh);
        // Closing a closed mesh compares true with true and toggles nothing; closing an open one
        // compares false with true and flips the bit.
        if (((flags & kPolylineClosed) != 0) != (rc == kOptCloseM)) toggle_flag(kPolylineClosed);
        break;
      case kOptCloseN:
      case kOptOpenN:
        if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(mesh);
        if (((flags & kMeshClosedN) != 0) != (rc == kOptCloseN)) toggle_flag(kMeshClosedN);
        break;
      case kOptExit:
      case kOptQuit:
      // Empty and cancelled answers land here as well and end the loop like Exit.
      default: end = true; break;
    }
    record_undo_group(4);
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
    if (end) break;
  }
  // Set so that the mesh is drawn once more at the end, whatever the last option left.
  g_mesh.modified = 1;
  redraw_if_modified();
  hide_marker();
  return kCommandDone;
}

void marked_mesh_vertex(int* m, int* n) {
  *m = g_mesh.m;
  *n = g_mesh.n;
}

void install_mesh_vertex_edit() { set_mesh_vertex_editor(edit_mesh_vertices); }

void reset_mesh_vertex_edit_state() { g_mesh = MeshEditState{}; }
TR_REGISTER_STATE_RESET(reset_mesh_vertex_edit_state, kResetRankProgram)

}  // namespace tracery

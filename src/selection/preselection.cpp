/*
 * Keeps the set of objects picked at the command prompt before a command runs, and a second set of
 * objects that only show key points. A prompt pick goes either to the key-point handler or,
 * through option A, to the pick routine, which finds objects, decides whether to add, remove,
 * replace or clear, and updates both lists. Objects leaving the first set move to the second while
 * key points are shown. Other code drives the same state through the one-letter options, which
 * rely on the rule that key points are shown only while the pre-selection is marked highlighted.
 */
#include "selection/preselection.h"

#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/system_variables.h"
#include "core/command_loop.h"
#include "core/typed_input.h"
#include "core/window_corners.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/linked_lists.h"
#include "platform/state_reset.h"
#include "core/line_reader.h"
#include "display/entity_redraw.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "selection/group_selection.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace tracery {

TempList g_preselection;
TempList g_key_point_entities;
int g_preselection_highlighted = 0;
int g_key_points_shown = 0;
int16_t g_preselection_window_valid = 0;
int16_t g_preselection_enabled = 1;

namespace {

// The state reset closes both lists, so the entry points call this before they touch them.
void open_if_needed(TempList* list) {
  if (temp_list_has_no_stream(list)) open_temp_list(list);
}

int answer() { return g_preselection_enabled && !temp_list_is_empty(&g_preselection) ? 1 : 0; }

// Only the display changes; the members stay listed, and option H can highlight them again.
void unhighlight_all() {
  if (g_preselection_highlighted) temp_list_for_each_display(&g_preselection, kListUnhighlight, 0);
  g_preselection_highlighted = 0;
}

void empty_both() {
  clear_temp_list(&g_preselection, g_preselection_highlighted);
  clear_temp_list(&g_key_point_entities, 0);
}

// Leaves g_key_points_shown set, because option K reads it afterwards to decide whether to build
// the markers again. The null id stands for all entities.
void remove_all_key_points() {
  if (g_key_points_shown) remove_key_points(ObjectId());
}

// With group selection on, the other members of a pre-selected object's groups join the
// pre-selection (highlighted), so that their key points are shown with it.
void add_group_members(ObjectId id) {
  if (!(g_group_selection & 1)) return;
  std::vector<ObjectId> members;
  collect_group_members(id, &members, false, nullptr);
  for (ObjectId m : members) {
    TempListEntry e;
    e.id = m;
    if (m == id || temp_list_contains(&g_preselection, e)) continue;
    temp_list_append(&g_preselection, m, viewport_set_of_all_views(), nullptr, 1);
    if (g_key_points_shown) key_points_of_entity(m);
  }
}

// Computes the key points of both lists; when either fails every key point goes and both
// lists are emptied, so that no marker shows for an object the sets do not hold.
void show_key_points() {
  if (g_group_selection & 1) {
    // The ids are copied out first because add_group_members appends to the list that is being
    // stepped through.
    std::vector<ObjectId> members;
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_preselection, &index, &e) == 0) members.push_back(e.id);
    for (ObjectId id : members) add_group_members(id);
  }
  if (!key_points_of_selection(&g_preselection) || !key_points_of_selection(&g_key_point_entities)) {
    remove_key_points(ObjectId());
    empty_both();
  }
  // Set after a failure too: the flag says that showing is switched on, not that markers exist, so
  // objects picked later still get theirs.
  g_key_points_shown = 1;
}

// An object leaving the pre-selection keeps its key points, unselected, while they are shown.
void keep_as_key_point_object(ObjectId id) {
  if (!g_key_points_shown) return;
  unselect_key_points_of_entity(id);
  TempListEntry e;
  e.id = id;
  if (temp_list_find(&g_key_point_entities, e) < 0) temp_list_append(&g_key_point_entities, id, nullptr, nullptr, 0);
}

bool in_preselection(ObjectId id) {
  TempListEntry e;
  e.id = id;
  return temp_list_contains(&g_preselection, e) != 0;
}

// While this is null, markers are not looked for and a prompt pick goes straight to selection.
KeyPointPickHandler g_key_point_pick_handler = nullptr;

// A pick at the command prompt: on a key-point marker it starts the drag edit, elsewhere it
// selects.
int prompt_pick(double x, double y, double z, int modifiers) {
  if (!g_preselection_enabled && !g_key_points_enabled) return 0;
  Point3 point{x, y, z};
  if (g_key_points_shown && g_key_point_pick_handler) {
    KeyPointNode* node = key_point_marker_size(point);
    if (node) {
      g_key_point_pick_handler(node, static_cast<uint16_t>(modifiers));
      return 1;
    }
  }
  const bool shift = (modifiers & kInputResultFirstModifier) != 0;
  // The second pointer serves only as a flag: option A tests it for null and does not read the
  // point through it.
  apply_selection_option('A', &point, shift ? &point : nullptr);
  return 1;
}

}  // namespace

void install_prompt_pick() {
  set_prompt_pick_handler(prompt_pick);
  // PRESELECTION, KEYPOINTS and KEYPOINTSINBLOCKS set the switches; a change refreshes what is
  // shown.
  g_preselection_switch = ProgramSwitch{&g_preselection_enabled, [] { apply_selection_option('H', nullptr, nullptr); }};
  g_key_points_switch = ProgramSwitch{&g_key_points_enabled, [] { apply_selection_option('K', nullptr, nullptr); }};
  g_key_points_in_blocks_switch =
      ProgramSwitch{&g_key_points_in_blocks, [] { apply_selection_option('K', nullptr, nullptr); }};
}

// Returns the handler it replaces, so a caller can put that one back.
KeyPointPickHandler set_key_point_pick_handler(KeyPointPickHandler handler) {
  KeyPointPickHandler previous = g_key_point_pick_handler;
  g_key_point_pick_handler = handler;
  return previous;
}

// Works in two stages while key points are shown. With A and B pre-selected, the first call moves
// them to the key-point objects with their markers unselected; a second call finds the
// pre-selection empty, removes those markers and empties the other list. With key points hidden,
// the first call just empties the pre-selection.
void clear_preselection() {
  open_if_needed(&g_preselection);
  open_if_needed(&g_key_point_entities);
  if (temp_list_is_empty(&g_preselection)) {
    // The markers go first, since the list names the objects whose markers are to be removed.
    if (g_key_points_shown) remove_key_points_of_list(&g_key_point_entities);
    clear_temp_list(&g_key_point_entities, 0);
    return;
  }
  if (g_key_points_shown) {
    // The members keep their key points, unselected, as key-point objects.
    unselect_key_points_of_list(&g_preselection);
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_preselection, &index, &e) == 0)
      if (temp_list_find(&g_key_point_entities, e) < 0) temp_list_append(&g_key_point_entities, e.id, nullptr, nullptr, 0);
  }
  clear_temp_list(&g_preselection, g_preselection_highlighted);
}

// The meaning of the two pointers depends on the letter: a point and a flag for A, lists to fill
// for G, lists to read for S and p, a viewport for V and X. The result is 1 when pre-selection is
// enabled and its list is not empty after the operation.
int apply_selection_option(char operation, void* first, void* second) {
  TR_ASSERT(!g_key_points_shown || g_preselection_highlighted);
  open_if_needed(&g_previous_selection);
  open_if_needed(&g_preselection);
  open_if_needed(&g_key_point_entities);
  switch (operation) {
    case 'A':
      TR_ASSERT(g_selection_level < 0);
      // Brings highlighting and key points up to date before the pick changes the sets.
      apply_selection_option('H', nullptr, nullptr);
      if (first) pick_at_command_prompt(*static_cast<const Point3*>(first), second ? 1 : 0);
      break;
    case 'D':
      // Hides everything but keeps both lists. Markers go before the highlight, which keeps the
      // rule asserted at the top.
      if (g_preselection_highlighted) {
        remove_all_key_points();
        g_key_points_shown = 0;
        unhighlight_all();
      }
      break;
    case 'E':
      // Takes the current entity out of both lists together with its markers; nothing happens
      // while the pre-selection is not highlighted.
      if (g_preselection_highlighted && g_current_entity.object) {
        TempListEntry e;
        e.id = g_current_entity_id;
        const int index = temp_list_find(&g_preselection, e);
        if (index >= 0) temp_list_delete_at(&g_preselection, index, 1);
        const int key_index = temp_list_find(&g_key_point_entities, e);
        if (key_index >= 0) temp_list_delete_at(&g_key_point_entities, key_index, 0);
        if (g_key_points_shown) remove_key_points(g_current_entity_id);
      }
      break;
    case 'G':
      // The destination comes first in copy_temp_list. A null pointer skips that list.
      if (first) copy_temp_list(static_cast<TempList*>(first), &g_key_point_entities);
      if (second) copy_temp_list(static_cast<TempList*>(second), &g_preselection);
      break;
    case 'H':
      if (!g_preselection_enabled && !g_key_points_enabled) {
        unhighlight_all();
      } else {
        // The flag keeps a repeated H from highlighting the members twice. Key points alone being
        // enabled is enough to get here.
        if (!g_preselection_highlighted) {
          temp_list_for_each_display(&g_preselection, kListHighlight, 1);
          g_preselection_highlighted = 1;
        }
        if (g_key_points_enabled && !g_key_points_shown) show_key_points();
      }
      if (!g_key_points_enabled && g_key_points_shown) {
        remove_key_points(ObjectId());
        clear_temp_list(&g_key_point_entities, 0);
        g_key_points_shown = 0;
      }
      break;
    // Rebuilds markers only where they were already shown. Switching key points on while none are
    // shown changes nothing here; the next H shows them.
    case 'K':
      remove_all_key_points();
      if (!g_key_points_enabled) {
        clear_temp_list(&g_key_point_entities, 0);
        g_key_points_shown = 0;
      } else if (g_key_points_shown) {
        show_key_points();
      }
      break;
    case 'P':
      // An empty pre-selection leaves the previous selection as it was. Otherwise the members are
      // copied before Z empties their list.
      if (!temp_list_is_empty(&g_preselection)) {
        reset_previous_selection();
        int index = -1;
        TempListEntry e;
        while (temp_list_step_next(&g_preselection, &index, &e) == 0)
          temp_list_append(&g_previous_selection, e.id, nullptr, nullptr, 0);
        rewind_temp_list(&g_previous_selection);
        apply_selection_option('Z', nullptr, nullptr);
      }
      break;
    // Changes nothing; only the return value matters.
    case 'Q':
      break;
    case 'R':
      if (g_preselection_highlighted) temp_list_refresh_for_view(&g_preselection);
      // The markers are not part of the picture: a redrawn view gets them again.
      if (g_key_points_shown) redraw_key_points(1);
      break;
    case 'S':
    case 'p': {
      // The inverse of G: the lists become the key-point objects and the pre-selection, which
      // is highlighted while pre-selection is on; shown key points follow the new sets.
      const bool shown = g_key_points_shown != 0;
      if (shown) {
        remove_key_points(ObjectId());
        g_key_points_shown = 0;
      }
      if (first) copy_temp_list(&g_key_point_entities, static_cast<TempList*>(first));
      if (second) {
        // Must come before the copy, while the list still names the objects that are highlighted.
        unhighlight_all();
        copy_temp_list(&g_preselection, static_cast<TempList*>(second));
        if (g_preselection_enabled && !temp_list_is_empty(&g_preselection)) {
          temp_list_for_each_display(&g_preselection, kListHighlight, 1);
          g_preselection_highlighted = 1;
        }
      }
      if (shown && g_key_points_enabled) {
        // Set even where pre-selection is disabled, because shown key points require this flag.
        g_preselection_highlighted = 1;
        show_key_points();
      }
      break;
    }
    case 'U':
      // The current entity was written back: a pre-selected one is highlighted again and its
      // key points follow it; one whose key points cannot be had leaves its set.
      if (g_command_nesting == 0 && (g_preselection_enabled || g_key_points_enabled) && g_preselection_highlighted &&
          !g_current_entity_id.isNull()) {
        // Taken from the global once, so that the steps below all work on the same entity.
        const ObjectId id = g_current_entity_id;
        TempListEntry e;
        e.id = id;
        const int index = temp_list_find(&g_preselection, e);
        // The second list is searched only when the first has no match, so at most one of the two
        // indexes is valid.
        const int key_index = index < 0 ? temp_list_find(&g_key_point_entities, e) : -1;
        if (index < 0 && key_index < 0) break;
        SavedCursorState* walker = new_entity_walker();
        if (!walker) break;
        if (index >= 0) highlight_entity(id);
        if (g_key_points_shown) {
          // Markers are removed before they are computed again, so that none stays at the old
          // place.
          remove_key_points(id);
          if (!key_points_of_entity(id)) {
            if (index >= 0) temp_list_delete_at(&g_preselection, temp_list_find(&g_preselection, e), 1);
            else temp_list_delete_at(&g_key_point_entities, key_index, 0);
          }
        }
        delete_entity_walker(walker);
      }
      break;
    case 'V':
    case 'X': {
      // A sheet viewport came onto the screen (V) or is leaving it (X): the view given, else
      // the one whose number the current viewport entity holds.
      ViewportRecord* view = static_cast<ViewportRecord*>(first);
      if (!view && g_current_entity.type == kCoreViewport) view = find_view_by_number(g_current_entity.viewport_id);
      // Tiled mode has nothing to update, nor does a call for which no view was found.
      if (g_tiled_mode || !view) break;
      if (operation == 'X') {
        drop_viewport_from_key_points(view);
        int index = -1;
        TempListEntry e;
        while (temp_list_step_next(&g_preselection, &index, &e) == 0) {
          if (!viewport_set_contains(e.highlight, view)) continue;
          // The entry is a copy, so the reduced set has to be written back. Entries that do not
          // name the view are skipped.
          e.highlight = viewport_set_remove(e.highlight, view);
          temp_list_write_at(&g_preselection, index, e);
        }
        break;
      }
      if (g_key_points_shown) {
        // The markers are made again, now for the new view as well.
        remove_key_points(ObjectId());
        show_key_points();
      }
      ViewportRecord* const saved = g_current_viewport;
      // Borrowed for the loop, which asks for the set of the current view, and put back
      // afterwards.
      g_current_viewport = view;
      ViewportSet* const all = viewport_set_of_all_views();
      int index = -1;
      TempListEntry e;
      while (temp_list_step_next(&g_preselection, &index, &e) == 0) {
        e.highlight = all;
        temp_list_write_at(&g_preselection, index, e);
        if (g_preselection_highlighted) highlight_entity_in_views(e.id, viewport_set_of_current_view(), 1);
      }
      g_current_viewport = saved;
      break;
    }
    // Goes through the two stages of clear_preselection, so key-point objects can remain; Z
    // empties both lists at once.
    case 'W':
      clear_preselection();
      g_preselection_window_valid = 0;
      break;
    case 'Z':
      // D does nothing when the highlight flag is off, hence the separate marker check that
      // follows.
      apply_selection_option('D', nullptr, nullptr);
      // Nothing may keep a marker once both sets are empty (their records name viewport sets
      // that the end of a drawing session frees).
      if (g_key_points_shown) remove_key_points(ObjectId());
      g_key_points_shown = 0;
      empty_both();
      g_preselection_window_valid = 0;
      break;
    case 'w':
      if (g_key_points_shown) remove_key_points_of_list(&g_key_point_entities);
      clear_temp_list(&g_key_point_entities, 0);
      break;
    default:
      TR_ASSERT(!"known pre-selection operation");
      break;
  }
  return answer();
}

// Tries the point itself first and asks for a window only when nothing lies there. What was found
// is split by membership, one decision is made for the whole pick, and the lists are changed to
// match. The returned code names that decision, or tells that there was no usable pick or that the
// window was cancelled; in those last two cases the lists are untouched.
int pick_at_command_prompt(const Point3& point, int shift) {
  open_if_needed(&g_preselection);
  MethodEntry entry;
  entry.method = kMethodPick;
  entry.first_point = point;
  PixelRect pick;
  if (!pick_box_for_point(point, &pick)) return kPrePickNothing;  // no place on the display
  entry.boxes.push_back(pick);
  std::vector<FoundObject> found;
  find_entry_objects(entry, &found);
  // A point pick takes one object, the first found, even where several overlap.
  if (found.size() > 1) found.resize(1);
  if (found.empty()) {
    const Point3 saved = g_last_point;
    // Makes the picked point the window's first corner, as kCornersFirstIsLast asks; the former
    // last point is restored whatever the outcome.
    g_last_point = point;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const int rc = get_window_corners(kCornersFirstIsLast | kCornersKeepOrder, &x1, &y1, &x2, &y2);
    g_last_point = saved;
    if (rc == kInputCancelled) return kPrePickBoxCancelled;
    if (rc != kInputValue) return kPrePickNothing;
    MethodEntry box;
    PixelRect rect;
    box.method = order_window_corners(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                                      static_cast<int32_t>(y2), &rect);
    box.boxes.push_back(rect);
    find_entry_objects(box, &found);
    // Remembers the window for later use; W and Z mark it invalid again.
    g_last_selection_window[0] = rect.x_min;
    g_last_selection_window[1] = rect.y_min;
    g_last_selection_window[2] = rect.x_max;
    g_last_selection_window[3] = rect.y_max;
    g_preselection_window_valid = 1;
  }
  std::vector<ObjectId> fresh, present;
  for (const FoundObject& f : found) {
    if (!run_selection_filters(kDefaultSelectionMask | kFilterReportAtOnce, nullptr, f.id, ObjectId())) continue;
    (in_preselection(f.id) ? present : fresh).push_back(f.id);
  }
  int decision;
  const bool person = g_selection_input_is_interactive && g_selection_input_is_interactive();
  // When picks add to the set, or input is not interactive, shift alone decides. Otherwise shift
  // removes only if everything accepted is already a member. With A and B in the set and a window
  // finding B and C, a plain pick leaves B and C, while a shift pick leaves A, B and C. A shift
  // pick of B alone removes B.
  if (g_picks_add_to_set || !person) decision = shift ? kPrePickRemoved : kPrePickAdded;
  else if (shift) decision = fresh.empty() ? kPrePickRemoved : kPrePickAdded;
  else decision = found.empty() ? kPrePickCleared : kPrePickReplaced;
  if (decision == kPrePickReplaced) {
    int index = -1;
    TempListEntry e;
    // Walks from the end so that deleting an entry does not shift those still to be visited.
    while (temp_list_step_prev(&g_preselection, &index, &e) == 0) {
      bool again = false;
      for (ObjectId id : present) again = again || id == e.id;
      if (!again) {
        keep_as_key_point_object(e.id);
        temp_list_delete_at(&g_preselection, index, g_preselection_highlighted);
      }
    }
  }
  if (decision == kPrePickAdded || decision == kPrePickReplaced) {
    g_preselection_highlighted = 1;
    for (ObjectId id : fresh) {
      TempListEntry e;
      e.id = id;
      const int key_index = temp_list_find(&g_key_point_entities, e);
      const bool had_points = key_index >= 0;
      // The object changes lists and keeps the markers it has, so its key points are not computed
      // again below.
      if (had_points) temp_list_delete_at(&g_key_point_entities, key_index, 0);
      temp_list_append(&g_preselection, id, viewport_set_of_all_views(), nullptr, 1);
      if (g_key_points_shown && !had_points && !key_points_of_entity(id)) {
        remove_key_points(ObjectId());
        empty_both();
        // As in show_key_points, one failure empties both lists, and the remaining new objects are
        // not added.
        break;
      }
      add_group_members(id);
    }
  } else if (decision == kPrePickRemoved) {
    for (ObjectId id : present) {
      TempListEntry e;
      e.id = id;
      const int index = temp_list_find(&g_preselection, e);
      if (index >= 0) {
        // While key points are shown, the object loses its highlight but stays on as a key-point
        // object.
        keep_as_key_point_object(id);
        temp_list_delete_at(&g_preselection, index, g_preselection_highlighted);
      }
    }
  } else if (decision == kPrePickCleared) {
    clear_preselection();
  }
  close_current_entity();
  return decision;
}

// Closes the lists instead of emptying them; open_if_needed opens them again on next use.
// Pre-selection starts enabled and key points disabled.
void reset_preselection_state() {
  close_temp_list(&g_preselection);
  close_temp_list(&g_key_point_entities);
  g_preselection_highlighted = 0;
  g_key_points_shown = 0;
  g_preselection_window_valid = 0;
  g_preselection_enabled = 1;
  g_key_point_pick_handler = nullptr;
  g_key_points_enabled = 0;
}
TR_REGISTER_STATE_RESET(reset_preselection_state, kResetRankProgram)

}  // namespace tracery

#pragma once
// Pre-selection at the command prompt: picks and boxes made while no command runs collect
// objects in g_preselection, which stays highlighted; the next command that selects takes these
// objects instead of prompting. apply_selection_option is the one entry through which the
// command loop, the selection and the display keep the set consistent; each operation is one
// letter.
//
// While key points are enabled the members (and the key-point objects, which keep their points
// after leaving the pre-selection) show their key points (selection/key_points.h).
#include <cstdint>

#include "foundation/disk_list.h"
#include "foundation/vector3.h"
#include "selection/key_points.h"

namespace tracery {

extern TempList g_preselection;
extern TempList g_key_point_entities;
extern int g_preselection_highlighted;
extern int g_key_points_shown;
extern int16_t g_preselection_window_valid;
// Setting: objects may be picked at the command prompt (the key-point setting is in key_points.h).
extern int16_t g_preselection_enabled;

// Operation letters: A pick at the prompt (first = the point as Point3*), D un-highlight,
// E drop the current entity, G copy out (first and second are TempList*: the key-point objects
// and the pre-selection), S and p take both in again (the same two lists), U follow the current
// entity after its write-back (highlight and key points), H refresh the
// highlighting and the key points, K recompute the key points after their setting changed,
// P move into the previous selection, Q ask only, R highlight again after a redraw, V a sheet
// viewport came onto the screen (first: its view, null for the one of the current viewport
// entity; the key points are made again and the members are highlighted in it), X a sheet
// viewport leaves the screen (its key points and its place in the members' views dropped), W
// clear, Z clear and un-highlight, w empty the key-point list. V and X do nothing in tiled
// mode. Returns 1 when
// pre-selection is enabled and g_preselection holds objects, else 0.
int apply_selection_option(char operation, void* first, void* second);

// Results of a pick at the command prompt.
inline constexpr int kPrePickAdded = 0, kPrePickReplaced = 1, kPrePickRemoved = 3, kPrePickCleared = 4;
inline constexpr int kPrePickBoxCancelled = 5, kPrePickNothing = 6;
// A pick at the prompt (normal frame); shift removes. A pick that finds nothing starts a box
// whose other corner is asked.
int pick_at_command_prompt(const Point3& point, int shift);
void clear_preselection();
// Installs the pick at the command prompt into the command loop: taken while one of the two
// settings is on.
void install_prompt_pick();
// A pick on a key-point marker while key points are shown goes to this handler (the drag-edit
// editor) with the node and the answer's modifier bits; 1 when it ran. Without one the pick
// selects as any pick does.
using KeyPointPickHandler = int (*)(KeyPointNode* node, uint16_t modifiers);
KeyPointPickHandler set_key_point_pick_handler(KeyPointPickHandler handler);

void reset_preselection_state();

}  // namespace tracery

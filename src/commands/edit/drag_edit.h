#pragma once
// The drag-edit modes: a pick on a key-point marker at the command prompt starts a small modal
// editor over the pre-selected objects with five modes (stretch, move, rotate, scale, mirror),
// each dragging a preview from the picked key point. An empty answer goes on to the next mode
// (mirror wraps round to stretch), a keyword chooses one. Each mode offers a new base point,
// multiple copies (the following copies snap to multiples of the first copy's offset, angle or
// factor), undo of its last step and leaving; rotate and scale also a reference. The copy
// modifier held on a point turns multiple copies on and makes that copy at once.
//
// Every turn of a mode is one undo group, so that the undo keyword takes back one turn and puts
// the base point back.
#include <cstdint>
#include <vector>

#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

struct KeyPointNode;

inline constexpr int kDragEditMessageGroup = 45;

// Modes.
inline constexpr int kDragEditStretch = 1;
inline constexpr int kDragEditMove = 2;
inline constexpr int kDragEditRotate = 3;
inline constexpr int kDragEditScale = 4;
inline constexpr int kDragEditMirror = 5;

// Mode results beside the keywords 1..5 (choose that mode): -1 next mode, 0 leave.
inline constexpr int kDragEditBase = 6;
inline constexpr int kDragEditCopy = 7;
inline constexpr int kDragEditUndo = 8;
inline constexpr int kDragEditExit = 9;
inline constexpr int kDragEditQuit = 10;
inline constexpr int kDragEditReference = 11;
inline constexpr int kDragEditCopyModifier = 12;

// The modifier bits of an answer: the add modifier (first) toggles a key point into the
// selection; the copy modifier (second) makes a copy at once.
inline constexpr uint16_t kDragEditAddModifier = 0x8;
inline constexpr uint16_t kDragEditCopyModifierBit = 0x200;

extern int g_drag_edit_mode;
extern Point3 g_drag_edit_base;   // world
extern Point3 g_drag_edit_point;  // world, the last dragged point
extern int g_drag_edit_copy;
extern int g_drag_edit_snap_set;
extern double g_drag_edit_reference_angle;
extern double g_drag_edit_angle;
extern double g_drag_edit_reference_length;
extern double g_drag_edit_scale;
// The no-value sentinel of the angle, factor and point values.
inline constexpr double kDragEditNoValue = 1e50;

// Runs the editor from the picked node over the set (the pre-selection; filled from the node's
// owners when empty). 1 when the editor ran, 0 when it only changed the selection.
int drag_edit_mode(KeyPointNode* node, std::vector<ObjectId>* set, uint16_t modifiers);

// The modes, each over the set: its result as above.
int stretch_points(std::vector<ObjectId>& set);
int drag_move(std::vector<ObjectId>& set);
int drag_rotate(std::vector<ObjectId>& set);
int drag_scale(std::vector<ObjectId>& set);
int drag_mirror(std::vector<ObjectId>& set);

// Transforms the set by the callback under the flags of transform_selection and, unless it
// copies, gives the members their key points anew.
void apply_drag_edit(std::vector<ObjectId>& set, void (*callback)(), int flags);

// Installs the editor as the pre-selection's handler of a pick on a key point.
void install_drag_edit();

void reset_drag_edit_state();

}  // namespace tracery

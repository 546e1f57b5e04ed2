#pragma once
// The block commands: BLOCK makes a named block of selected objects about a base point (the
// objects leave the drawing), INSERT places a reference of a block with its insertion point,
// scales and rotation, and INSERTARRAY places one in rows and columns.
//
// "*name" places copies of the block's entities instead of a reference, and "?" lists the
// blocks. BLOCK with the name of a block there redefines it (after a yes), unless the objects
// chosen refer to that block, directly or through the blocks they place.
//
// A name that is no block of the drawing, or "name=file", takes the block from a drawing file
// (a new block, or the block of that name redefined); "*file" copies the drawing file's
// entities into the drawing as entities of their own. The file is looked for as named when the
// name has a folder, then in the folder the program started in, the drawing's folder and the
// support folders. A file that cannot be read ends the command with the drawing unchanged, as
// does a redefinition whose drawing places the block itself; the steps of a file insertion form
// one undo group, taken back whole on a failure part-way.
//
// The attribute values of the block's attribute definitions are asked once the placement is
// known (block_attributes.h).
#include "foundation/vector3.h"

namespace tracery {

class BlockRecordFacade;

// The block command in its three modes: 0 insert, 1 define, 2 insert as an array.
void block_command(int mode);
// A new block record of the name about the base point, added to the current drawing's block
// table with its begin and end markers, open for write (the caller closes it); null, with
// nothing added, when it cannot be made.
BlockRecordFacade* add_new_block_record(const char* name, const double origin[3]);

// The scales and rotation asked at insertion, before the reference is appended (normal frame).
struct InsertionAnswers {
  Point3 point{};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation = 0.0;
  int rows = 1;
  int columns = 1;
  double row_spacing = 0.0;
  double column_spacing = 0.0;
  // The block drawn at the pointer while the point and the rotation are asked; -1 for none.
  int block_index = -1;
};
// Asks the insertion point, the X and Y scales (a corner from the insertion point gives both;
// the three-scale option asks X, Y and Z), the rotation and, for the array mode, rows, columns
// and spacings. Keywords at the insertion point set the scales or the rotation first: Scale, X,
// Y, Z and Rotate fix the value (its prompt is not asked), their P forms only show it in the
// preview. 1 when every answer was
// given, 0 on a cancel. While the point, the corner of the scales and the rotation are asked, a
// reference of the block built from the answers so far follows the pointer (the drag preview).
int ask_insertion(int mode, InsertionAnswers* answers);

// The last name inserted: the default of the next insertion.
extern char g_last_insert_name[256];

void install_block_commands();
void reset_block_commands_state();

}  // namespace tracery

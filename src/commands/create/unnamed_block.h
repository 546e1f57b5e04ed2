#pragma once
// Unnamed blocks that a command fills with the entities it makes (hatch lines, the lines form of
// surfaces): a block record named "*U" with flag 1, its block begin at the origin, and one
// reference to it at the origin with scale 1 in the current space.
#include "platform/object_id.h"

namespace tracery {

// Starts the block: entities then go into it through append_current_to_block. The block's
// table index, or -1 (nothing is open then).
int begin_unnamed_block();

// Closes the block begun at the index with its block end and, when filled is set and the end
// was written, appends its reference to the current space: the reference's id (the current
// entity), else null.
ObjectId end_unnamed_block(int index, bool filled);

}  // namespace tracery

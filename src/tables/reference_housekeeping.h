#pragma once
// The housekeeping of references at save and at quit: the references nothing in the drawing
// places (directly or through a block that is placed or is a block of its own), with the
// dependent blocks they brought, are left out of the saved file and erased when the drawing is
// given up. A reference placed in the drawing, a dependent block used from outside its
// reference, and whatever such a record nests stay. The next open makes the left-out dependent
// records again from the referenced drawings.
#include <cstdint>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

class DatabaseFacade;

// The indices of every live reference record of the block table, in index order.
std::vector<int> every_reference_record();
// At quit: erases the block records the closure of every reference leaves to act on (375:101
// when messages are shown). Nothing when the drawing holds no reference.
void discard_references_at_close();
// At save: the marks of the closure of every reference (375:102 when messages are shown), one
// per block record; empty when the drawing holds no reference.
std::vector<uint8_t> reference_marks_for_save();
// The saver's question: the table records a save of the database leaves out. The references
// whose mark has bit 0 and the dependent blocks named after their reference with that bit; with
// each reference the records it brought into the layer, linetype, text style and dimension
// style tables. A reference one of whose records the file still draws with (an entity of a
// block that is kept, or a kept layer's linetype) stays, its records with it, and so does a
// reference that is not resolved. None for a database that is not the current one.
std::vector<ObjectId> records_left_out_at_save(DatabaseFacade* database);

// Installs both into the saver and the quit.
void install_reference_housekeeping();

}  // namespace tracery

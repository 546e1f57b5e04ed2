#pragma once
// The undo replay of database objects: what the backward walk of the undo journal does with an
// object record (tag 0xE002), the changes of one open of one object, written when it was closed.
//
// The record names its object by the address of the object's id entry. The journal is a file,
// so that address is not trusted: it must be a cell of an id page of the current database's
// handle table before anything reads through it.
#include <cstdint>

#include "foundation/base_services.h"
#include "store/status.h"

namespace tracery {

struct IdEntry;

// Replays the object record whose body (after its tag) the stream stands at; body_size is the
// byte count of the body, tag the record's tag. The object's recorded changes are replayed
// backwards into it (each replay records the inverse into the selected journal). 0 when
// replayed; 81 when the record names no live object of the current database (skipped); 53 for
// a damaged record (short, with a length that does not fill the body, a form other than the
// binary image, or an image that does not replay); nothing is changed for 81 and 53 but what
// the replay did before it met the damage.
Status restore_object_from_undo(Stream* stream, uint32_t body_size, uint16_t tag);
// Whether the address is an id entry of the current database (a cell of one of its id pages),
// judged by comparing addresses only.
bool is_current_database_id_entry(const void* address);

}  // namespace tracery

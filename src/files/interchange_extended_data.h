#pragma once
// The extended data of an entity in an interchange file: from its first application name
// (group 1001) up to the entity's end, every item checked and packed into a new list on the
// current-entity record. Applications and layers must be registered in the drawing, braces must
// balance and an application may not start inside them, handles must be hexadecimal, a point
// comes as its x, y and z groups; any other group ends the import with its message. A list
// that grows past what an entity may carry is dropped with a message and the entity is kept.
namespace tracery {

class InterchangeGroupReader;
struct EntityRecord;

// Entered with the reader at the first 1001 group; leaves it at the entity's closing group 0.
// 1 with the list on the record (or dropped with 158:89), 0 after a failure (the message and
// the position printed, the record without a list). handle_items is set to 1 when the list
// holds a non-zero handle item.
int read_interchange_extended_data(InterchangeGroupReader* reader, EntityRecord* record, int* handle_items);

}  // namespace tracery

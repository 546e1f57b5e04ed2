#pragma once
// The shape files' services to the shape of the object model (entities/shape_entity.h): the
// glyph numbers and names of the shape file a text-style record names. The program installs
// them at start-up.
#include "platform/object_id.h"

namespace tracery {

void install_shape_entity_services();

// The first and last glyph numbers of the shape file of the style (a record flagged as a shape
// file): 1, or 0 when the record cannot be read, is no shape file or its file cannot be loaded.
int shape_file_glyph_range(ObjectId style, int* first, int* last);
// The name of the glyph in that file: 1 with it in out (size bytes, cut to fit), 0 when the file
// cannot be had or the glyph is missing or has no name.
int shape_file_glyph_name(ObjectId style, int number, char* out, int size);

}  // namespace tracery

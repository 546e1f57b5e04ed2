#pragma once
// The interchange import: the IMPORT command (command 70) reads an interchange file of either
// form and merges its entities into the drawing as one undo step. A drawing that is untouched
// (no handle given out since it was set up) is loaded instead: the file's header variables
// replace its settings, and the classes, the tables, the block definitions and the objects are
// read by the database objects themselves (files/interchange_object_reader), every object and
// entity under the file's own handle while it is free (a failed load leaves a new empty drawing
// in place of the untouched one, and the command's session begins again on it). The sections are walked in order; in a merge everything but the entities
// is passed over group by group. The entities section is read entity by entity through the
// entity field descriptors shared with the export (files/interchange_tables) and appended to
// the drawing; a proxy entity reads itself through its own tagged reader (in a merge its
// references to objects of the file read as null, since a merge takes no objects). Any damage
// stops the import with a message naming the line (text form) or the byte offset (binary
// form), and everything the import added is taken back.
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

struct Stream;
class InterchangeGroupReader;

// Reads the entities section from the group after its name up to its end: 1 when the section
// ended properly, 0 on failure (the message printed). first receives the first entity appended.
int read_interchange_entities(InterchangeGroupReader* reader, ObjectId* first);

// Reads the whole file from the reader's position in merge mode: 0, or -1 on failure (the message
// printed; what was appended is left to the caller's undo step).
int interchange_read(InterchangeGroupReader* reader, ObjectId* first);

// Imports the file at path into the current drawing as one undo step: 0, or -1 after a failure
// (nothing of the file is kept). A failed load of an untouched drawing leaves a new empty drawing
// in its place (core/drawing_session.h: replace_with_new_drawing), and *drawing_replaced is set.
int import_interchange_file(const char* path, int* drawing_replaced = nullptr);

// The command's handler (command 70) and its installation.
int interchange_import_command(int number, const char* variable_name);
void install_interchange_import_command();

}  // namespace tracery

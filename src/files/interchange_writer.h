#pragma once
// The interchange export: the drawing, or a selection of its entities, written as an
// interchange file in the text or the binary form. The header comes from the header-variable
// descriptors; the entities from the core's record of each, through the entity field
// descriptors (files/interchange_writer_entity); the classes, the tables, the block markers, the
// entities that live only in the object model and the objects are written by the database
// objects through their own tagged writers, over the same group writer.
//
// The EXPORT command asks for the file name and the form, and the file is written beside the
// target and renamed over it: a failed export leaves the old file as it was.
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseImpl;
class InterchangeGroupWriter;
struct Stream;

// The interchange file's default extension.
extern const char* const kInterchangeExtension;

// The whole drawing (the current one: entities are read through the core's cursor, which is
// saved and restored; another database gives 35): header, classes, tables, blocks, entities,
// objects, end of file.
// precision: -1 the binary form, 0..16 the text form's decimal places. 0, or the first failure
// (53 for a write error of the stream).
Status write_interchange_file(DatabaseImpl* database, Stream* stream, int precision);
// Only the entities section with the given entities (a complex entity brings its sub-entities
// and its sequence end; erased entities are left out), then the end of file.
Status write_interchange_selection(DatabaseImpl* database, Stream* stream, int precision,
                                   const std::vector<ObjectId>& entities);
// The sections one by one, for the writer above and its tests.
Status write_interchange_header(DatabaseImpl* database, InterchangeGroupWriter* writer);
Status write_interchange_tables(DatabaseImpl* database, InterchangeGroupWriter* writer);
// The blocks and entities sections add the dictionaries attached to the entities they write to
// attached (when given); the objects section writes those after the main dictionary's objects.
Status write_interchange_blocks(DatabaseImpl* database, InterchangeGroupWriter* writer,
                                std::vector<ObjectId>* attached = nullptr);
Status write_interchange_entities(DatabaseImpl* database, InterchangeGroupWriter* writer,
                                  std::vector<ObjectId>* attached = nullptr);
Status write_interchange_objects(DatabaseImpl* database, InterchangeGroupWriter* writer,
                                 const std::vector<ObjectId>* attached = nullptr);

// Writes the file at path through the safe replacement: 0, or the failure (the target stays as
// it was).
Status export_interchange_file(const char* path, int precision, const std::vector<ObjectId>* selection);

// The export command's handler (command 69) and its installation. The file named is checked
// before anything is written (files/output_target): never the drawing being edited or a drawing
// another session holds, and an existing file only when the user agrees.
int interchange_export_command(int number, const char* variable_name);
void install_interchange_export_command();

}  // namespace tracery

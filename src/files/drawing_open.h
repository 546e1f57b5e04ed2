#pragma once
// Opening a drawing file into a database. The file's first bytes decide how it is read, never
// its extension: a drawing of the current object-map format opens through the database's lazy
// open (objects are read from the file on first use); a drawing of the record format goes to the
// record-format loader, which its reader installs; anything else is refused with its message.
#include <cstddef>

namespace tracery {

class DatabaseFacade;

// Reads a record-format drawing file into a new database: 0 with *out set, otherwise a
// failure whose message the loader has printed.
using RecordFormatLoader = int (*)(const char* path, int recover, DatabaseFacade** out);
// Installs the loader (null takes it back); the previous one.
RecordFormatLoader set_record_format_loader(RecordFormatLoader loader);

// Converts a drawing of one of the oldest versions (version index 0..2) into a drawing of the
// current version: above 0 with the converted drawing's path in converted, otherwise a failure
// whose message the converter has printed.
using OldVersionConverter = int (*)(const char* path, int version_index, char* converted, size_t size);
OldVersionConverter set_old_version_converter(OldVersionConverter converter);

// Opens the drawing file into a new database that is not yet current: 0 with *out set, or -1
// after the message of what is wrong with the file. With recover a damaged drawing of the
// object-map format is read with repairs and loaded whole.
int open_database_file(DatabaseFacade** out, const char* path, int recover);

void reset_drawing_open_state();

}  // namespace tracery

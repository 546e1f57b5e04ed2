#pragma once
// Opening a drawing file into a database. The file's first bytes decide how it is read, never
// its extension: a drawing of the current object-map format opens through the database's lazy
// open (objects are read from the file on first use); a drawing of the record format goes to the
// record-format loader, which its reader installs; anything else is refused with its message.
namespace tracery {

class DatabaseFacade;

// Reads a record-format drawing file into a new database: 0 with *out set, otherwise a
// failure whose message the loader has printed.
using RecordFormatLoader = int (*)(const char* path, int recover, DatabaseFacade** out);
// Installs the loader (null takes it back); the previous one.
RecordFormatLoader set_record_format_loader(RecordFormatLoader loader);

// Opens the drawing file into a new database that is not yet current: 0 with *out set, or -1
// after the message of what is wrong with the file. With recover a damaged drawing of the
// object-map format is read with repairs and loaded whole.
int open_database_file(DatabaseFacade** out, const char* path, int recover);

void reset_drawing_open_state();

}  // namespace tracery

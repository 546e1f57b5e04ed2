#pragma once
// The restore command: brings back the objects that the last erase deleted and makes them the
// previous selection.
//
// Provisional: viewport entities and polylines drawn as a whole are restored like other
// entities (no viewport is switched back on yet).
namespace tracery {

void restore_erased_command();
void install_restore_erased_command();

}  // namespace tracery

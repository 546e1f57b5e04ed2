#pragma once
// The snapshot commands: SNAPSHOT writes what the current view shows (the records of its display
// file, in its pixels) to a snapshot file; SHOWSNAPSHOT clears the view and draws a snapshot,
// or an entry of a snapshot library, scaled to it. The file format is output/snapshot_file.h.
//
// A snapshot is written whole into a new file that then takes the name: a failed write leaves a
// snapshot of that name as it was. A snapshot that cannot be read is refused with its message
// before anything is drawn; one cut off draws what it holds and says so.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"
#include "output/snapshot_file.h"

namespace tracery {

// The snapshot of a view: its display file replayed into its pixels. 0, or 1 when the user
// broke off (nothing made).
int snapshot_of_view(ViewportRecord& view, std::vector<std::uint8_t>* out);
// Draws a snapshot read into memory on the view, scaled to its pixels (the view is cleared
// first): the decoder's status (kSnapshotOk, or what stopped it; nothing is drawn for a header
// that cannot be read).
int show_snapshot_bytes(ViewportRecord& view, const std::uint8_t* data, std::size_t size);

// Shows the snapshot the name gives ("file", "library(entry)", "*library(entry)" extracts the
// entry into the current directory instead): 0, or 1 after a message.
int show_snapshot(const char* name);

// The SNAPSHOT (47) and SHOWSNAPSHOT (48) commands.
void install_snapshot_commands();

}  // namespace tracery

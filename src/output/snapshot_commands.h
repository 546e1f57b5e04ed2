#pragma once
// The snapshot commands: SNAPSHOT writes what the screen's views show (the records of their
// display files, each in its pixels where it lies on the screen) to a snapshot file;
// SHOWSNAPSHOT clears the views and draws a snapshot, or an entry of a snapshot library, scaled
// to the screen they share. The file format is output/snapshot_file.h.
//
// A snapshot is written whole into a new file that then takes the name: a failed write leaves a
// snapshot of that name as it was. A snapshot that cannot be read is refused with its message
// before anything is drawn; one cut off draws what it holds and says so.
//
// Provisional: the views' borders are not drawn into a snapshot, and showing one records no
// undo step for the views.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"
#include "output/snapshot_file.h"

namespace tracery {

// The snapshot of the views of a list (through next_viewport): their display files replayed
// into their pixels on the screen they share. 0, or 1 when the user broke off (nothing made).
int snapshot_of_views(ViewportRecord* views, std::vector<std::uint8_t>* out);
// Draws a snapshot read into memory on the screen the views share, scaled to it (the views are
// cleared first): the decoder's status (kSnapshotOk, or what stopped it; nothing is drawn for a
// header that cannot be read).
int show_snapshot_bytes(ViewportRecord* views, const std::uint8_t* data, std::size_t size);

// Shows the snapshot the name gives ("file", "library(entry)", "*library(entry)" extracts the
// entry into the current directory instead): 0, or 1 after a message.
int show_snapshot(const char* name);

// Draws the snapshot the name gives ("file" or "library(entry)") into the dialog image being
// drawn, scaled to the rectangle (x, y, width, height) of the image with its proportions kept:
// 1 when it was drawn (a stream cut off draws what it holds), 0 when it cannot be read. Nothing
// is said; the caller shows its own text. mode is the callers' and changes nothing here.
int show_snapshot_in_image(const char* name, int x, int y, int width, int height, int mode);

// The SNAPSHOT (47) and SHOWSNAPSHOT (48) commands.
void install_snapshot_commands();

}  // namespace tracery

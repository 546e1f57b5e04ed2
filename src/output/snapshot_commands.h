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
// Showing a snapshot records the views for undo: an undo of the command puts the drawing's
// picture back.
//
// In sheet mode the borders of the sheet's viewports are part of the snapshot.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"
#include "output/snapshot_file.h"

namespace tracery {

// The snapshot of the views of a list (through next_viewport): their display files replayed
// into their pixels on the screen they share, and in sheet mode the borders of the viewports
// other than the sheet view. 0, or 1 when the user broke off (nothing made).
int snapshot_of_views(ViewportRecord* views, std::vector<std::uint8_t>* out);
// Draws a snapshot read into memory on the screen the views share, scaled to it (the views are
// cleared first): the decoder's status (kSnapshotOk, or what stopped it; nothing is drawn for a
// header that cannot be read).
int show_snapshot_bytes(ViewportRecord* views, const std::uint8_t* data, std::size_t size);

// Shows the snapshot the name gives ("file", "library(entry)", "*library(entry)" extracts the
// entry into the current directory instead): 0, or 1 after a message.
int show_snapshot(const char* name);

// Image mode, for a dialog's image tile: draws the snapshot the name gives ("file" or
// "library(entry)") into the image being drawn (between dialog_image_begin and _end), scaled to
// fill the rectangle at (x, y) of the given size (a snapshot of pixels of another shape than the
// image's square ones corrected to keep its proportions). Nothing is printed and
// neither the screen nor the undo record is touched: 1 drawn (a snapshot cut off draws what it
// holds), 0 when it cannot be read. A library stays read until
// close_snapshot_library.
int show_snapshot_in_image(const char* name, int x, int y, int width, int height, int mode);
void close_snapshot_library();
void reset_snapshot_commands_state();

// The SNAPSHOT (47) and SHOWSNAPSHOT (48) commands.
void install_snapshot_commands();

}  // namespace tracery

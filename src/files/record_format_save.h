#pragma once
// Saving the current drawing as a record-format file (version 16): the header section (written
// first with the locators still open and again at the end with them), the entities of both
// spaces, the table sections with the block definitions between the block-record section and
// the rest, the empty extra-entities section and the table-locator section.
//
// The file is written beside the target, exclusively, flushed to disk, given the old file's mode
// and only then renamed over the target: a failed save leaves the old file as it was.
//
// Provisional: entities of classes outside the built-in set are not yet replaced by their
// graphics, the viewport entries are written without the positions of their viewport entities,
// and the free-space check of the target's drive is not made (a full device shows as a failed
// write, which the save reports).
#include "objectdb/status.h"

namespace tracery {

inline constexpr int kRecordSaveMessageGroup = 672;
inline constexpr Status StatusSaveNoRoom = 27;
inline constexpr Status StatusSaveNotWritable = 71;
inline constexpr Status StatusSaveCannotCreate = 72;
inline constexpr Status StatusSaveCloseFailed = 73;
inline constexpr Status StatusSaveStreamError = 74;

// 0, or the failing status; the target is untouched unless 0 is returned.
int save_record_format_drawing(const char* path);

}  // namespace tracery

#pragma once
// Saving the current drawing as a record-format file (version 16): the header section (written
// first with the locators still open and again at the end with them), the entities of both
// spaces, the table sections with the block definitions between the block-record section and
// the rest, the empty extra-entities section and the table-locator section.
//
// The file is written beside the target, exclusively, flushed to disk, given the old file's mode
// and only then renamed over the target: a failed save leaves the old file as it was.
//
// The save goes through replace_file_within_space: a device with less room than the header is
// refused before anything is made (27), and a section or record that would not fit into the room
// free when the save began ends it with 27, the old file untouched.
//
// What the format cannot hold is named and the save goes on: an entity's visibility and its own
// linetype scale are reset, entities of classes outside the built-in set are written as the
// lines and faces of the graphics their records carried (platform/recorded_graphics.h), or left
// out when they carry none (counted per class either way), a text style's outline font becomes the plain font, a linetype's shapes and placed
// dashes are dropped, a dimension style's newer settings are written as their defaults, the
// groups (generated names and named ones) and the multi-line styles but the standard one are
// counted, and the top-level dictionary's entries other than the groups and the multi-line
// styles are counted and named. Entity texts are written in the drawing's code page: a
// character escape the code page holds becomes the character, one it lacks stays written as its
// code (counted); in a one-byte code page a character of the local form (UTF-8, as typed)
// becomes the code page's character, or its code when the code page lacks it (counted); a text
// longer than a record holds is cut after its last whole character (counted).
//
// A viewport entry is written without a viewport entity (there is none to write): every entry
// but the first is an erased placeholder that follows no viewport.
//
// Provisional: the pieces after the first carry no extended data naming the entity they came
// from; the viewport entries take the positions of their viewport entities once the sheet's
// viewport entities are built.
#include "store/status.h"

namespace tracery {

struct ReplaceOutcome;

inline constexpr int kRecordSaveMessageGroup = 672;
inline constexpr Status StatusSaveNoRoom = 27;
inline constexpr Status StatusSaveNotWritable = 71;
inline constexpr Status StatusSaveCannotCreate = 72;
inline constexpr Status StatusSaveCloseFailed = 73;
inline constexpr Status StatusSaveStreamError = 74;

// 0, or the failing status; the target is untouched unless 0 is returned. With a backup name
// the old file is kept under it. outcome (may be null) tells the step that failed.
int save_record_format_drawing(const char* path, const char* backup = nullptr, ReplaceOutcome* outcome = nullptr);

}  // namespace tracery

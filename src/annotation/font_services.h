#pragma once
// The font module's services: the loaded-font table with its look-up by name, opening a font
// file along the font search path, the current-font test and the font name normalisation. The
// font-name map reaches them through its hooks, which install_font_lookup_hooks fills.
//
// Provisional: this unit holds only what file-name completion and the font-name map call. A
// font file is found and recorded; its glyphs are not read yet, so a font is "available" as
// soon as a readable, non-empty file was opened for it.
#include <cstddef>

#include "foundation/font_style_record.h"

namespace tracery {

// Kinds of a loaded font file (the kind byte of its table entry).
inline constexpr int kFontKindText = 0;
inline constexpr int kFontKindShape = 1;
// Wanted kinds of open_font_file.
inline constexpr int kWantTextFont = 1;
inline constexpr int kWantShapeFile = 2;

// One entry of the loaded-font table.
struct FontFileEntry {
  int kind = kFontKindText;      // kFontKindText or kFontKindShape
  char name[kFontNameSize] = {}; // the name as asked for
  char path[4096] = {};          // the file found
};

// The index of the loaded font of that name (ignoring letter case), with its entry copied to
// the buffer when one is given; -1 when absent.
int find_font_file_entry(const char* name, FontFileEntry* entry);

// Opens a font file: the name as given, then with each font extension, in each directory of
// the font search path. A font already loaded under that name is made current again. 1 when
// the font is current, 0 on failure.
int open_font_file(const char* name, int wanted_kinds);

// 1 when the current font can draw text.
int current_font_available();

// The font module's normalisation of a font name, in place: surrounding blanks removed and
// backslashes turned into '/'. 1 when the name changed.
int normalise_font_name(char* name);

// The ';'-separated font search path (null restores the default: the current directory and
// the shipped support directory).
void set_font_search_path(const char* directories);

// Installs the services above into the font-name map's font hooks
// (foundation/file_name_completion.h). Start-up calls it.
void install_font_lookup_hooks();

// Forgets the loaded fonts, the current font and the search path.
void reset_font_services_state();

}  // namespace tracery

#pragma once
// The font module's services: the loaded-font table with its look-up by name, opening a font
// file along the font search path, the current-font test and the font name normalisation. The
// font-name map reaches them through its hooks, which install_font_lookup_hooks fills.
//
// Fonts are found along the search path by base name, trying the name as written, then in
// lower and in upper case (the names of shipped and user fonts need not match the case asked).
// Ordinary fonts and second fonts are read whole into memory (annotation/shape_font_file.h),
// object fonts into a ShapeFont (annotation/shape_font.h). Provisional: outline fonts and the
// other formats drawn by the platform are refused as unknown formats (no platform text device).
#include <cstddef>
#include <cstdint>

#include "annotation/shape_font_file.h"
#include "foundation/font_style_record.h"

namespace tracery {

// Wanted kinds of open_font_file; kWantNoAlternate added forbids a stand-in font.
inline constexpr int kWantTextFont = 1;
inline constexpr int kWantShapeFile = 2;
inline constexpr int kWantSecondFont = 4;
inline constexpr int kWantNoAlternate = 8;

// Extensions tried for a font name, in this order; a base name shorter than 8 characters is
// also tried padded with kFontNamePad to 8 characters with the second extension. The last is
// that of the fonts compiled from shape-font sources (annotation/font_compiler.h).
inline constexpr const char* kFontExtensions[5] = {"fnt", "vfn", "pfb", "pfa", "fnx"};
inline constexpr char kFontNamePad = '_';

// One entry of the loaded-font table.
struct FontFileEntry {
  int kind = kFontKindText;      // kind flags (annotation/shape_font_file.h)
  char name[kFontNameSize] = {}; // the name as asked for
  char path[4096] = {};          // the file found
};

// 1 when a font of the kind may serve the wanted kinds; 0 refused (with its messages of group
// 305), 2 a second font where a text font was wanted on a platform that draws 8-bit text apart.
int check_font_kind(int wanted_kinds, int kind, const char* file_name);

// The loaded font of an entry of the loaded-font table, or null.
const VectorFont* loaded_font(int index);
// The current main font and second font, or null.
const VectorFont* current_main_font();
const VectorFont* current_second_font();
int second_font_active();
// The current main font's object when it is an object font (kind 16), else null.
class ShapeFont;
ShapeFont* current_object_font();
int current_font_is_object();
// Drops the current second font or main font.
void drop_second_font();
void drop_main_font();

// The definition of a glyph of the current fonts (the second font first), with the font divisor
// of the text output set to its font's above value; a glyph missing from a text font falls back
// to '?' (63). Null when neither has it.
const std::uint8_t* seek_glyph_definition(int glyph, size_t* length);
// 1 when the current fonts have the glyph.
int font_has_glyph(int glyph);
// 1 when the code is a lead byte of the current second font's ranges.
int is_lead_byte(int code);

// The index of the loaded font of that name (ignoring letter case), with its entry copied to
// the buffer when one is given; -1 when absent.
int find_font_file_entry(const char* name, FontFileEntry* entry);

// Opens a font file: the name as given, then with each font extension, in each directory of
// the font search path; the file is recognised, checked against the wanted kinds and read. A
// font already loaded under that name is made current again. 1 when the font is current, 0 on
// failure (reported with group 305), 2 as check_font_kind.
int open_font_file(const char* name, int wanted_kinds);

// 1 when the file of that name (the first font extension added to a name without one), found
// along the font search path, begins with the second-font signature.
int is_second_font_file(const char* name);

// 1 when the current font can draw text.
int current_font_available();

// Finds, loads and makes current the font of a text style. 1 loaded under the name given; -1
// loaded under another name (written back into the buffer of the given size): a loaded font
// asked by its name without extension, or a name that was normalised; 0 not loaded. An empty
// name drops the current second font (kinds 4) or main font (kinds 1) and gives 0. A name the
// font-name map replaces loads its substitute. Provisional: there is no file dialog to ask
// with, so ask only matters once dialogs exist.
int load_font_by_name(char* name, size_t size, int wanted_kinds, int ask);

// Removes an ending equal to one of the font extensions (".fnt" and so on, any case), in place.
void strip_font_extensions(char* name);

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

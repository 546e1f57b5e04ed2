#pragma once
// Completion of file names typed or configured by the user into full paths (with an optional
// directory, default extension and checks), the opening of such files with the error reports,
// and the font-name map that tells which font file stands in for a missing one.
#include <string>

#include "foundation/base_services.h"
#include "foundation/font_style_record.h"

namespace tracery {

// Flags of complete_file_name and open_named_file.
inline constexpr int kFileNameCheckPattern = 0x01;    // extension and base name pass the pattern check
inline constexpr int kFileNameSilent = 0x02;          // no error message
inline constexpr int kFileNameDefaultOnly = 0x08;     // an extension other than the default is refused
inline constexpr int kFileNameAnyStream = 0x10;       // accept a stream that is not an ordinary file

// Completes a name (optionally in a directory, with a default extension given with or without
// its point). 0 when completed, 1 on an error (reported unless kFileNameSilent). The full path
// is given (allocated, mem_free) whenever the name itself could be resolved, also after an
// extension error. The name must be given and zero must be 0 (assertions).
int complete_file_name(int flags, const char* directory, const char* name,
                       const char* default_extension, int reserved, int zero, char** full_path);

// Completes the name as above and opens it with the stream mode. 0 when the file is open,
// 1 for a name error, 2 when it could not be opened or is not an ordinary file (unless
// kFileNameAnyStream). The name and the stream pointer must be given (assertions).
int open_named_file(int flags, const char* directory, const char* name,
                    const char* default_extension, const char* mode, Stream** stream,
                    char** full_path);

// The name-pattern check of flag 1: 1 when the text is acceptable. The installed check
// accepts every text; a caller may install a stricter one (null restores it).
using NamePatternCheck = int (*)(const char* text);
NamePatternCheck set_name_pattern_check(NamePatternCheck check);
int check_name_pattern(const char* text);

// Whether file dialogs are in use for these flags (chooses the message form and channel).
// On the terminal they are not; the command loop installs its own test (null restores).
using FileDialogTest = int (*)(int flags);
FileDialogTest set_file_dialog_test(FileDialogTest test);

// ---- Font-name map ---------------------------------------------------------------------

struct FontNameMapNode {
  FontNameMapNode* next;
  char* requested;   // the font name asked for (normalised)
  char* substitute;  // the font file that stands in for it (normalised)
};

struct FontNameMap {
  FontNameMapNode* head = nullptr;
  FontNameMapNode* tail = nullptr;
  int count = 0;
  std::string file_name;  // the map file last read; empty after clearing
};

extern FontNameMap g_font_name_map;

// How the map reaches the font module, which installs its services at start-up
// (annotation/font_services.h). Until then names are kept as written and no font is found.
struct FontLookupHooks {
  // Normalises a font name in place (blanks at both ends removed, '\\' turned into '/').
  int (*normalise_name)(char* name);
  // -1 when no font of that name is loaded, else 1 for a shape file and 0 for a text font.
  int (*loaded_kind)(const char* name);
  // Opens the font file as a shape file or a text font; 1 when it is the current font.
  int (*open)(const char* name, int shape_file);
  // 1 when the current font can draw text.
  int (*current_available)();
};
// Installs the hooks (null restores the default); returns the previous ones. The installer
// owns them: reset_file_name_completion_state leaves them as they are.
FontLookupHooks set_font_lookup_hooks(const FontLookupHooks* hooks);

// Longest map line read; longer lines are skipped.
inline constexpr int kFontMapLineMax = 2048;

// Reads the map file (once for the same name). 1 when the map holds that file's entries;
// 0 when it cannot be opened or memory ran out.
int load_font_name_map(const char* file_name);
// The substitute of a font name (owned by the map), or null.
const char* map_font_name(const char* name);
// -1 when the name has no substitute or it cannot be loaded; otherwise whether the
// substitute font is ready.
int substitute_font(const char* name, const FontStyleRecord* style);
// Empties the map and forgets the file name.
void clear_font_name_map();

// Puts the map and the installed hooks back as at start-up.
void reset_file_name_completion_state();

}  // namespace tracery

#pragma once
// The menu file: sections of items, each item a name and a macro text that the line reader runs
// as if typed. The file is a small text file:
//
//   # a comment line
//   [BUTTONS]
//   1 = ;                 the text after '=' is the macro (blanks around it are dropped)
//   2 = $S=SNAP           a macro reference: switch the screen menu to section SNAP
//   [SCREEN]
//   LINE = ^C^CLINE;      '^' and a letter is that control character, ';' is Enter
//   [REFERENCES]
//   P = ^P                the one-character reference "$P" loads this text
//
// In macro texts ';' becomes a line feed, "^X" the control character X & 0x1F ("^^" a caret),
// '\' pauses for one answer and '$' begins a macro reference (line_reader.h). Section and item
// names are compared without regard to case.
//
// Sections the line reader uses: SCREEN (screen-menu items by position), BUTTONS,
// BUTTONS_SHIFT, BUTTONS_CTRL, BUTTONS_BOTH (mouse buttons by modifier), DIGITIZER,
// DIGITIZER_SHIFT, DIGITIZER_CTRL, DIGITIZER_BOTH (digitizer buttons), AREA1..AREA4 (digitizer
// menu areas by cell) and REFERENCES (one-character references).
#include <cstddef>

namespace tracery {

// Status of load_menu_file.
constexpr int kMenuLoaded = 0;
constexpr int kMenuNotFound = -1;
constexpr int kMenuDamaged = -2;  // the file was read up to a bad line (reported), items so far kept

// Reads a menu file from its text; kMenuLoaded or kMenuDamaged. The line of the first fault is
// stored in *bad_line when given.
int load_menu_text(const char* text, size_t length, int* bad_line);
int load_menu_file(const char* path);
void clear_menu();

// The menu macro for an item code and an event class: a heap text (mem_alloc; the caller frees
// it) or null when the menu has none.
char* load_menu_item_text(int item_code, int event_class);
// The text of a one-character reference, or null.
const char* menu_reference_text(char c);
// Switches the section that screen-menu picks read ('S' screen, 'B' buttons, 'D' digitizer,
// '1'..'4' the areas) to the named section: non-zero when it exists.
int switch_menu_section(char which, const char* name);
// The item's macro text by name (in any section, current screen section first), or null.
const char* find_menu_item(const char* name);
// The number (1..n) of the screen-menu item whose name begins with the typed text, or 0.
int match_menu_to_typed_text(const char* text, size_t length);
// The number of items of a section (0 when none).
int menu_item_count(const char* section);

// Converts the macro notation of a menu file (';', '^X') to the characters the line reader
// reads; the result is a heap text or null when out of memory.
char* decode_menu_macro(const char* text, size_t length);

void reset_menu_file_state();

}  // namespace tracery

#pragma once
// The text style chooser: the drawing's text styles in a list, and for the style in view its
// font files, fixed height, width factor, obliquing angle and generation flags and a sample text
// drawn in its own fonts; a second dialog maps the style's font 256 characters a page. The
// properties dialog reaches it through text_style_select; STYLE (command 52) opens it when file
// dialogs are wanted and dialogs can be shown, and makes the chosen style current.
#include <cstddef>
#include <string>

namespace tracery {

inline constexpr int kStyleChooserMessageGroup = 127;
inline constexpr const char kStyleChooserDialogName[] = "text_style_chooser";
inline constexpr const char kCharacterMapDialogName[] = "character_map";
inline constexpr size_t kStyleSampleMax = 10;

// Runs the chooser on the style of the name (a buffer of kCoreNameSize bytes); on acceptance the
// buffer takes the chosen style's name. The dialog's status; 0 when it does not open.
int text_style_select(char* name);

// The character map's state while it runs (for tests looking at it): the page, and the codes
// drawn on it.
int character_map_page();
size_t character_map_codes_drawn();
// The sample text kept from one run to the next.
const std::string& style_sample_text();

// STYLE: the chooser when file dialogs are wanted and dialogs can be shown, else the prompts
// of the command line. Installed over the command-line handler.
int text_style_dialog_command();
void install_text_style_dialog_command();

void reset_style_chooser_state();

}  // namespace tracery

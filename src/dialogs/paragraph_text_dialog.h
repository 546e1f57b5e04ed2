#pragma once
// The built-in paragraph text editor as a dialog: one edit tile holds the contents with their
// formatting codes (paragraph breaks as \P); OK takes what it holds.
#include <string>

namespace tracery {

inline constexpr const char kParagraphTextDialogName[] = "paragraph_text_edit";
// The most bytes the edit tile gives back.
inline constexpr size_t kParagraphDialogTextSize = 8192;

// 1 with the edited contents when the dialog was accepted; 0 when it was cancelled or could not
// be opened.
int edit_paragraph_text_in_dialog(const char* contents, std::string* edited);
// The built-in editor: the dialog while dialogs can be shown, else the command line.
int edit_paragraph_text(const char* contents, std::string* edited);
// The dialog while dialogs can be shown: as edit_paragraph_text_in_dialog, -1 when none can be.
int edit_paragraph_text_if_dialogs(const char* contents, std::string* edited);
// Makes edit_paragraph_text the paragraph texts' built-in editor, and the dialog their dialog
// editor.
void install_paragraph_text_dialog();

}  // namespace tracery

#pragma once
// The built-in paragraph text editor on the command line (the dialog form, which takes its place
// while dialogs can be shown, is dialogs/paragraph_text_dialog.h): it shows the current contents
// a paragraph a line and takes the new contents a line at a time, each line a paragraph, until
// an empty line. A cancel, or an empty first line, keeps the text as it was.
#include <string>

namespace tracery {

// 1 with the edited contents (paragraph breaks as \P), 0 when nothing was taken.
int edit_paragraph_text_on_command_line(const char* contents, std::string* edited);

// Installs the editing services of paragraph texts: the application request and this editor.
void install_paragraph_text_editing();

}  // namespace tracery

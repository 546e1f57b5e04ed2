#pragma once
// The dialog that loads linetypes from a definition file: it lists every valid definition of
// the file, lets the user pick some or all of them (or another file), and loads the picked ones
// as the linetype command's load option does, without messages or questions.
#include <string>
#include <vector>

namespace tracery {

// The dialog's name in the dialog definitions and its help topic.
inline constexpr const char kLinetypeLoadDialogName[] = "linetype_load";
inline constexpr const char kLinetypeLoadHelpTopic[] = "linetype_load";
// The longest comma-separated name list loaded in one pass.
inline constexpr size_t kLoadListMax = 499;

// The definitions listed, in list order (kept in memory: a list position is the index of its
// name), and the list's current value (positions separated by blanks).
extern std::vector<std::string> g_linetype_list_names;
extern std::string g_linetype_selection;
extern int g_linetype_list_count;

// Runs the dialog: 1 when definitions were picked and loaded (the caller refreshes its own
// list), else 0 (also when the dialog cannot be shown). The linetype dialog's Load button opens
// it; from the command line LINETYPE Load does the same work.
int load_linetypes_dialog();
// The bytes a list value of every position 0..count-1 takes: each number and a blank, plus 3.
size_t selection_text_size(int count);

void reset_linetype_load_dialog_state();

}  // namespace tracery

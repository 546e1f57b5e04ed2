#pragma once
// EDITTEXT (command 140): the drafter picks texts and attribute definitions one after another
// and edits each in a dialog: a text's value, or a definition's tag, prompt and default, with
// its style, its backwards and upside-down switches and its justification (one of 14 choices).
// The Undo keyword takes back the last edit. Each change is one undo step.
//
// Provisional: dimensions and paragraph texts are picked but left as they are until their own
// text editors are reachable from here.
#include <cstdint>

namespace tracery {

inline constexpr int kTextEditCommandNumber = 140;
inline constexpr int kTextEditMessageGroup = 108;
inline constexpr int kTextEditDialogMessageGroup = 109;
// The dialogs' names in the definitions.
inline constexpr const char kTextEditDialogName[] = "text_edit";
inline constexpr const char kDefinitionEditDialogName[] = "attribute_definition_edit";
// The justification choices: tile "justify1".."justify14".
inline constexpr int kJustificationChoices = 14;

// The choice (0..13) of a horizontal (0..5) and vertical (0..3) justification, and back.
int justification_choice(int16_t horizontal, int16_t vertical);
void justification_of_choice(int choice, int16_t* horizontal, int16_t* vertical);

int edit_text_dialog_command();
void install_text_edit_command();

}  // namespace tracery

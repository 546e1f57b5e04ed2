#pragma once
// The attribute values dialog of an insertion: the block's variable attribute definitions are
// listed a page of rows at a time, each with its prompt (its tag when it has none) and its
// default value, for the drafter to edit; accepting keeps the values, cancelling ends the
// insertion. Entering a value moves the focus to the next row, and on the last row of a page
// moves the page on by one.
// ATTRIBUTEVALUES edits the attribute values of a placed reference in the same dialog.
#include <cstddef>
#include <vector>

#include "tables/block_attributes.h"

namespace tracery {

// The dialog's name in the dialog definitions and its help topic.
inline constexpr const char kAttributeDialogName[] = "attribute_values";
inline constexpr const char kAttributeDialogHelpTopic[] = "attribute_values";
// The longest prompt and value a row holds.
inline constexpr size_t kAttributeDialogPromptMax = 80;
inline constexpr size_t kAttributeDialogValueMax = 256;

// 1 when an insertion asks its attribute values in the dialog: the attribute-request and
// attribute-dialog settings are on and dialogs can be shown.
int attribute_dialog_wanted();

// How the dialog is run: for a new insertion (its title asks for the values) or to edit the
// values of a placed reference (the definition's title).
inline constexpr int kAttributeDialogEditing = 0;
inline constexpr int kAttributeDialogInserting = 1;

// Runs the dialog over the answers of the block of the name: 1 when it was accepted (the
// answers hold the values), 0 when it was cancelled or could not be shown.
int attribute_values_dialog(std::vector<AttributeAnswer>* answers, const char* block_name, int mode);

// The first answer the dialog shows (its page's first row).
extern int g_attribute_dialog_first;

void reset_attribute_dialog_state();

}  // namespace tracery

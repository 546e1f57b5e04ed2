#pragma once
// A colour chosen by typing its number (1..255) in a small dialog.
//
// Provisional: stands in for the colour dialog with its palettes, which the layer dialog's
// Colour button opens once it is there.
namespace tracery {

inline constexpr const char kColourNumberDialogName[] = "colour_number";

// The colour typed, or the given one when the dialog is cancelled or cannot be shown.
int choose_colour_by_number(int colour);

}  // namespace tracery

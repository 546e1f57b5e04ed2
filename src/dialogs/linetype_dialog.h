#pragma once
// The linetype dialog: the drawing's linetypes as a page of rows, each with its name and a
// sample of its pattern, moved through by a slider, with the linetype scale. LINETYPEDIALOG
// (command 176) sets the current linetype and scale through it; the layer and properties
// dialogs call linetype_select.
//
// Numbered linetypes (a name of the prefix below and a number) stand for pen patterns: for them
// the scale is chosen from a list of pen widths.
//
// The samples draw the shapes and texts of complex linetypes: texts in the element's style,
// shapes from the shape file when it loads (without it, the dashes only).
#include <cstdint>
#include <string>

#include "foundation/entity_record.h"

namespace tracery {

inline constexpr int kLinetypeDialogCommandNumber = 176;
inline constexpr int kLinetypeDialogMessageGroup = 126;
inline constexpr const char kLinetypeDialogName[] = "linetype_dialog";
// The slider's range: its last position shows the last page.
inline constexpr int kLinetypeSliderEnd = 0x7ffe;
inline constexpr int kLinetypeSliderRange = 0x7fff;
// A sample draws the pattern at most this many times.
inline constexpr int kLinetypeSampleRepeats = 100;
// Numbered linetypes: the name prefix, the pen widths offered, and their shown names (message
// 0:(number + 51) for the numbers 2..15).
inline constexpr const char kNumberedLinetypePrefix[] = "PENWIDTH";
inline constexpr int kLinetypePenWidths = 10;
inline constexpr int kLinetypeNamesGroup = 0;
inline constexpr int kLinetypeNamesBase = 51;

// 0 for a name without the prefix; the number after it when that lies from 2 to 15; else 1.
int linetype_pattern_number(const char* name);
// How the dialog shows a linetype: a numbered one of number 2 or more by its message, any other
// by its name.
std::string linetype_display_name(const char* name);

// Runs the dialog on the linetype (index, or by layer / by block) and scale: 1 when it ran (the
// two take the choice when it was accepted), 0 when it did not open. allow 0 offers neither by
// layer nor by block.
int linetype_select(int16_t* linetype, double* scale, int allow);

// The load dialog the Load button opens (1 when it loaded linetypes); without one the button
// is disabled.
void set_linetype_load_dialog(int (*load)());

int linetype_dialog_command();
void install_linetype_dialog_command();
void reset_linetype_dialog_state();

}  // namespace tracery

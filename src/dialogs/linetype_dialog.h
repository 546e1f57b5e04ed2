#pragma once
// The linetype dialog: the drawing's linetypes as a page of rows, each with its name and a
// sample of its pattern, moved through by a slider, with the linetype scale. LINETYPEDIALOG
// (command 176) sets the current linetype and scale through it; the layer and properties
// dialogs call linetype_select.
//
// Provisional: the shapes and texts of complex linetypes are left out of the samples, and the
// pen widths of numbered linetypes are not offered.
#include <cstdint>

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

// Runs the dialog on the linetype (index, or by layer / by block) and scale: 1 when it ran (the
// two take the choice when it was accepted), 0 when it did not open. allow 0 offers neither by
// layer nor by block.
int linetype_select(int16_t* linetype, double* scale, int allow);

int linetype_dialog_command();
void install_linetype_dialog_command();
void reset_linetype_dialog_state();

}  // namespace tracery

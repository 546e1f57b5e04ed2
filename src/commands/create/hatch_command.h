#pragma once
// The HATCH command: asks for the pattern (a name, "?" to list the patterns of the standard
// file, or the user-defined letter), its scale and angle (or, user-defined, the angle, the
// spacing and whether the lines are crossed), then for the boundary objects. Selecting nothing
// lets the user draw boundary polylines on the spot; those are erased after hatching unless the
// user chose to keep them. Repeated with an empty command answer, it keeps the pattern, scale
// and angle without asking but still asks for the boundary.
//
// The old settings go to the undo journal, so that undoing the command restores them.
#include <cstdint>

#include "foundation/disk_list.h"

namespace tracery {

// 1: the boundary polylines drawn during the prompts are kept.
extern int32_t g_hatch_keep_drawn_boundaries;
// The polylines drawn as boundaries in the running command.
extern TempList g_hatch_drawn_boundaries;

// The command and the entry of the boundary hatch: -1 the prompts failed, 0 after a listing,
// else 1 when a hatch was written and 0 when not.
int hatch_command(int mode);
// 0 failed or cancelled, 1 ready to generate (g_hatch_pattern_table built, settings stored),
// 2 a pattern listing was shown.
int ask_hatch_pattern(int mode);
void erase_drawn_hatch_boundaries();
void list_hatch_patterns();
void keyword_notice_command();

inline constexpr int kHatchCommandNumber = 42;
inline constexpr int kHatchNoticeCommandNumber = 127;
void install_hatch_commands();

void reset_hatch_command_state();

}  // namespace tracery

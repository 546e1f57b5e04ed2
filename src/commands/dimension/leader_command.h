#pragma once
// The LEADER command (204): an arrow at a start point, a chain of segments the user picks, a
// short hook along the coordinate system's X axis when the last segment is steep, and a note at
// its end. Drawn as separate entities (lines, the arrow's solid, a paragraph text) in the
// looks of the leader style of the current dimension style (its child for leaders when the
// table has one) with the current overrides.
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kLeaderCommandNumber = 204;

// Asks for the points of the chain and draws it: 0 when it is complete, -1 when cancelled or
// when no second point was given (nothing is drawn then).
int ask_leader_points();
// The whole command.
int leader_command();
// One dimensioning sub-command by its number: 204 the leader, 211 the restore of a named
// dimension style with its report. Other numbers are an assertion.
int run_dimensioning_subcommand(int number);

void install_leader_command();

}  // namespace tracery

#pragma once
// The arc command: an arc from its start point and two further items among second point,
// centre, end point, included angle, start direction, radius and chord length, or continuing
// tangent from the end of the last line or arc. The last item is read by one input step, so
// that the arc follows the answer.
namespace tracery {

void arc_command();

}  // namespace tracery

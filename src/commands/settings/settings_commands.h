#pragma once
// The drafting-aid and drawing-setting commands: the base point, grid and snap of the current
// viewport, the on/off aids (orthogonal mode, fill, quick text, markers, automatic
// regeneration), the running object-snap modes, the drag mode, the aperture, elevation and
// thickness, a delay, and the point and distance inquiries. Every change first writes an undo
// before-image of the value it replaces, so that U and UNDO put the old value back.
//
// What the values reach: the snap spacing, base, angle and on flag of the viewport are read by
// pointer picks; the fill and quick-text flags by entity drawing; the running modes by point
// entry; the drag mode by the drag loop; the aperture by object snap and the cursor. A change of
// the grid (its own settings, a snap spacing it follows, the snap rotation or style, the
// elevation) shows on the screen when the command ends. The orthogonal flag (no pointer
// constraint reads it yet) and the marker flag are stored only.
#include <cstdint>

namespace tracery {

// Command numbers of the table (core/command_table.h).
inline constexpr int kBasePointCommand = 3;
inline constexpr int kOrthoCommand = 4;
inline constexpr int kGridCommand = 6;
inline constexpr int kPointInquiryCommand = 8;
inline constexpr int kDistanceCommand = 20;
inline constexpr int kDelayCommand = 29;
inline constexpr int kSnapCommand = 35;
inline constexpr int kQuickTextCommand = 36;
inline constexpr int kFillCommand = 53;
inline constexpr int kObjectSnapCommand = 62;
inline constexpr int kApertureCommand = 64;
inline constexpr int kDragModeCommand = 65;
inline constexpr int kAutoRegenCommand = 66;
inline constexpr int kElevationCommand = 72;
inline constexpr int kMarkerCommand = 77;

// The isometric snap: a spacing s gives rows s * kIsometricHeightFactor apart and columns the
// row spacing times kIsometricWidthFactor apart.
inline constexpr double kIsometricHeightFactor = 0.5;
inline constexpr double kIsometricWidthFactor = 1.7320508075688772;  // the square root of 3
// A snap rotation is kept below a quarter turn: larger ones lose whole quarter turns.
inline constexpr double kSnapRotationStep = 1.5707963267948966;
// A base point whose z lies farther from 0 than this is noted.
inline constexpr double kBasePointZTolerance = 1e-10;

// The last distance measured by the distance command.
extern double g_last_distance;

// The delay's clock: sleeps one second (the default sleeps for real); tests count the calls.
using DelaySleep = void (*)();
DelaySleep set_delay_sleep(DelaySleep sleep);

// The one handler of every command above.
int settings_command(int number, const char* variable_name);

// Installs the handlers of the commands above.
void install_settings_commands();

void reset_settings_commands_state();

}  // namespace tracery

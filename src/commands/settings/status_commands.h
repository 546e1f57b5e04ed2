#pragma once
// STATUS reports the drawing's state (to the text screen, or with STATUSFILE to a file written
// beside its target and renamed into place), UNITS sets the length and angle units, ISOPLANE
// the current viewport's isometric plane.
//
// Provisional: the named units of UNITS (the drawing's unit and the further units given by name
// from the unit definitions) and the status report's extension hook wait for the named-unit
// settings and the add-ons that use them; UNITS sets the length and angle systems only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracery {

inline constexpr int kStatusCommandNumber = 17;
inline constexpr int kStatusFileCommandNumber = 110;
inline constexpr int kUnitsCommandNumber = 38;
inline constexpr int kIsometricPlaneCommandNumber = 51;

// flag 0 to the text screen, 1 to a file.
void report_drawing_status(int flag);
// The report's lines (flag 1 adds the file's own lines).
std::string drawing_status_text(int flag);
int units_command();
// System 0 asks for it. Result bit 4: cancelled.
int set_length_units(int system);
int set_angle_units();
int viewport_tristate_command();

// The names of the object-snap mode bits set, separated by commas, wrapped before 78 columns
// and continued under the label.
std::string snap_modes_text(uint16_t modes, const char* label);

// The free space of the drawing's device and of the temporary directory's, in bytes (-1 unknown).
int64_t free_space_of(const char* path);
// Memory values of the kernel's meminfo (kilobytes); false when it cannot be read.
bool read_memory_values(int64_t values[4]);

void install_status_commands();

}  // namespace tracery

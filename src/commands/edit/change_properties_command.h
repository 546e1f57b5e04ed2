#pragma once
// The CHANGEPROPERTIES command (123), also the properties step of CHANGE: sets the colour,
// layer, linetype, linetype scale, thickness and elevation of the selected objects. Each prompt
// shows the value the objects share, or that they differ; an empty answer at the main prompt
// applies what was asked in one pass. Objects that cannot take a property keep it, reported once
// per kind.
#include <cstdint>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

inline constexpr int kChangeMessageGroup = 61;

// Property bits: of the asked mask and of g_properties_varies.
inline constexpr uint16_t kPropertyLayer = 0x1;
inline constexpr uint16_t kPropertyColour = 0x2;
inline constexpr uint16_t kPropertyLinetype = 0x4;
inline constexpr uint16_t kPropertyElevation = 0x8;
inline constexpr uint16_t kPropertyThickness = 0x10;
inline constexpr uint16_t kPropertyLinetypeScale = 0x20;

// The properties whose values differ among the selected objects (the elevation also when an
// object's points are not at one height); a bit goes when the property is given a value.
extern uint16_t g_properties_varies;

// Loads a linetype of the given name from the program's linetype file: its new index, or -1.
// Installed by the linetype tables; without it a linetype not in the drawing is refused.
struct ChangePropertiesHooks {
  int (*load_linetype)(const char* name) = nullptr;
};
extern ChangePropertiesHooks g_change_properties_hooks;

// The properties dialogue on the set (from_command 1 as the command, 0 from CHANGE).
void change_properties(int from_command, const std::vector<ObjectId>& set);
int change_properties_command();
void install_change_properties_command();

void reset_change_properties_state();

}  // namespace tracery

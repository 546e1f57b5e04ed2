#pragma once
// The ATTRIBUTEDEF command (60): asks the modes, the tag, the prompt and the default (or
// constant) value of an attribute definition, then places it as a text is placed. A definition
// that follows another starts one line below it.
#include <cstdint>

namespace tracery {

inline constexpr int kAttributeDefinitionCommandNumber = 60;
inline constexpr int kAttributeDefinitionMessageGroup = 11;

// The mode flags offered to the next definition (1 invisible, 2 constant, 4 verify, 8 preset).
// Provisional: kept by the command until the drawing header carries it.
extern int16_t g_attribute_mode_default;

// Runs the command: 0 a definition was placed, -1 none (an empty value string), -4 cancelled.
int attribute_definition_command();
void install_attribute_definition_command();
void reset_attribute_definition_command_state();

}  // namespace tracery

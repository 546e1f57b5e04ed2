#pragma once
// SETVARIABLE shows and sets one system variable by name, or lists the variables that match a
// wildcard list; the command loop asks it whether a typed word that is no command names a
// variable, and then runs it with that name. The variables live in the system-variable table
// (bridge/system_variables.h).
//
// Provisional: the units override of a variable's range record waits for the variables that
// carry one.
#include <cstddef>

namespace tracery {

inline constexpr int kSetVariableCommandNumber = 94;
// A variable name has 1 to 20 characters; the name buffer holds at most 131.
inline constexpr size_t kLongestVariableName = 20;
inline constexpr size_t kVariableNameBufferSize = 132;

// The last variable name asked, the default of the next question.
extern char g_last_variable_name[kVariableNameBufferSize];

// With a name and flag 0: 1 when the word names a variable (nothing is asked). Otherwise the
// command: 1 when a variable was shown, set or listed, else 0.
int set_variable_command(const char* name, int flag);
// The text form of the value of the variable at index.
void format_variable_value(int index, char* out, size_t size);

// The handler of command 94 and the command loop's variable finder.
void install_set_variable_command();
void reset_set_variable_command_state();

}  // namespace tracery

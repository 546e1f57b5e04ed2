#pragma once
// The composition of the program: the one place that sees every folder and installs the
// services of the higher ones into the hooks and tables of the lower ones.

namespace tracery {

// Installs every command, hook and service the program runs with; called once by main before
// the screen opens.
void compose_program();

}  // namespace tracery

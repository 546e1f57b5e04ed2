#pragma once
// Installs the creation commands of this folder as the creators of their entity types; every
// other type goes on to the creator that was installed before.
namespace tracery {

// Begins the entity of the type and runs its command; a command-table result.
int create_entity_here(int type);
// Installs create_entity_here (install the line command's creator first).
void install_creation_commands();

void reset_creation_commands_state();

}  // namespace tracery

#pragma once
// The linetype commands: the global linetype scale, and the linetype command with its options
// to list a definition file, load definitions from it, set the linetype of new entities and
// create a definition in a file; the listing of the linetypes loaded in the drawing (also
// reached from the layer command); and the loading of every definition of the open file whose
// name matches a list, which the load option and the load dialog share.
namespace tracery {

inline constexpr int kLinetypeCommandNumber = 57;
inline constexpr int kLinetypeScaleCommandNumber = 58;

// Set when a reloaded linetype is used by a layer: the command ends with a rebuild.
extern int g_linetype_regen;

int linetype_scale_command();
int linetype_command();
// Lists the loaded linetypes whose names match the answer (every one for an empty answer).
void list_loaded_linetypes(int from_layer_command);
// Loads every definition of the open file whose name matches the comma-separated wildcard list.
void load_matching_linetypes(const char* names);

void install_linetype_commands();
void reset_linetype_commands_state();

}  // namespace tracery

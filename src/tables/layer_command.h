#pragma once
// The layer command and the colour command: listing layers, making one current, creating them,
// switching them on and off, freezing, thawing, locking and unlocking them, and giving them a
// colour or a linetype; the colour command sets the colour of new entities. Each option reads,
// changes and stores layer records through the core's layer buffer; what the views need at the
// end (a replay of their display files or a rebuild) is collected and done when the command ends.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracery {

inline constexpr int kLayerMessageGroup = 209;
// The dispatcher numbers of the layer command and the two names of the colour command.
inline constexpr int kLayerCommandNumber = 5;
inline constexpr int kColourCommandNumber = 83;
inline constexpr int kColorCommandNumber = 84;

// State of one run of the layer command.
extern int g_layer_regen_needed;
extern int g_layer_rebuild_needed;
extern int g_layer_rebuild_bits;
extern int16_t g_layer_count_at_start;
// The layer indices chosen by the last name list, each once, and the largest of them (-1 none).
extern std::vector<int32_t> g_selected_layers;
extern int g_selected_layer_max;

// Kind 1 the layer command, 2 the colour command; any other kind is a fatal error.
void layer_command(int kind);
// Asks a comma-separated list of layer names with wildcards and selects the layers that match
// (in name order when sorted); 1 when the answer was cancelled.
int collect_matching_layers(const char* prompt, const char* default_text, int sorted);
void add_selected_layer(int index);

// The options of the layer command.
void list_layers();
void set_current_layer(int create);
void create_layers();
// Mode 0 off, 1 on, 2 freeze, 3 thaw, 4 lock, 5 unlock.
void set_layer_state(int mode);
void set_layer_colour();
void set_layer_linetype();

// The name of a colour for lists and prompts: index 0 by block, 1..7 the standard colours, 8
// by layer.
const char* colour_name_text(int index);
// A colour as a prompt or a list shows it: the number with the name of a standard colour.
void format_colour_with_name(int colour, char* out, size_t size);

// Installs the layer and colour commands into the dispatcher.
void install_layer_commands();
void reset_layer_command_state();

}  // namespace tracery

#pragma once
// The colour dialog: picks a colour number by one of the fixed colour tiles, by a click in one of
// two palettes of 5 rows by 24 columns, or by a typed number or colour name. Colours 1..255 are
// colours; 0 (by block) and 256 (by layer) are offered only when the caller allows them.
namespace tracery {

inline constexpr int kColourByBlockValue = 0;
inline constexpr int kColourByLayerValue = 256;
inline constexpr int kInvalidColourText = -2;

// Runs the dialog: the colour selected when it is accepted, else the colour given. layer_colour
// is the colour a by-layer sample shows (its absolute value is taken).
int colour_dialog(int colour, int by_block_and_layer_allowed, int layer_colour);

// A typed colour: a number 1..255, or a colour name (either table, any case), or, while the
// running dialog allows them, the by-block (0) and by-layer (256) words; -2 for anything else.
int parse_colour_text(const char* text);
int parse_colour_text_allowing(const char* text, int by_block_and_layer_allowed);

// The colour words: table 0 the local ones, 1 the untranslated ones; index 0 by block, 1..7 the
// names of colours 1..7, 8 by layer.
const char* colour_words(int table, int index);

// The keys of the dialog's tiles, for the dialogs that call it and the tests.
inline constexpr const char kColourDialogName[] = "colour";
inline constexpr const char kColourTextTile[] = "colour_text";
inline constexpr const char kColourSampleTile[] = "colour_sample";
inline constexpr const char kFirstPaletteTile[] = "palette_even";
inline constexpr const char kSecondPaletteTile[] = "palette_odd";
// The key of the tile of a fixed colour: its number and this ending ("7_colour").
inline constexpr const char kColourTileEnding[] = "_colour";

// Shows help at a topic for the help tiles of these dialogs (installed by the program; without
// it the help tiles are disabled).
using DialogHelp = int (*)(const char* topic);
extern DialogHelp g_dialog_help;

void reset_colour_dialog_state();

}  // namespace tracery

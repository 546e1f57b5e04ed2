#pragma once
// Text expressions of menu items and the status line: "$(name,argument,...)" calls of a small
// function language expanded into plain text. Arguments are texts, split at commas outside
// double quotes and nested parentheses; each function expands the arguments it uses. The status
// line shows the expansion of the STATUSEXPRESSION variable at the start of every command cycle.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracery {

// An expansion holds at most this many characters (bytes).
inline constexpr size_t kExpressionResultLimit = 236;
// A call has at most this many elements: the name and up to nine arguments.
inline constexpr int kExpressionElementLimit = 10;
// The evaluate-again function nests at most this deep.
inline constexpr int kExpressionEvaluateDepth = 10;
// Calls nested inside arguments at most this deep (deeper ones do not parse): the evaluator's
// recursion stays bounded whatever text it is given.
inline constexpr int kExpressionNestingLimit = 64;
// What ends an unparsable expansion, and what replaces an overlong one.
inline constexpr char kExpressionErrorForm[] = "$?";
inline constexpr char kExpressionTooLong[] = "$?LONG?";
// Two numbers are equal when they differ by less than this.
inline constexpr double kExpressionTolerance = 1e-10;

extern int g_expression_depth;
// With bit 0x01 of the trace setting (MACROTRACE, bridge/system_variables.h) every call and its
// result are printed.

// A call that fails is replaced by "[NAME??]", one of an unknown name by "[NAME?]".
// Expands the text into out: the number of input bytes consumed. out receives the expansion (at
// most kExpressionResultLimit bytes), the expansion so far followed by the error form when a
// call cannot be parsed, or kExpressionTooLong when it would be longer than the limit.
size_t expand_text_expression(const char* text, std::string* out);
// The shared number format of the results: decimal with 8 places, trailing zeros after the
// point removed (one digit kept, then a ".0" ending dropped) unless the text holds an exponent.
void format_real_value(double value, std::string* out);
// The value of the named system variable as text: 1 when it names one whose value could be
// formatted (reals as numbers, integers, texts, points as x,y or x,y,z).
int variable_value_text(const char* name, char* out, size_t size);

// ---- The status line -------------------------------------------------------------------------

// The status expression is the text variable STATUSEXPRESSION (bridge/system_variables.h holds
// its text, g_status_expression). The status width: the characters the status slot shows (the
// screen's text line once the display is up).
extern int g_status_width;
inline constexpr int kDefaultStatusWidth = 80;
// The status text's colour is the current colour: by-block shows as 7, by-layer as the current
// layer's colour, or as 7 while this setting of the configuration is positive.
extern int16_t g_status_layer_colour_override;
// Shows the expansion of the status expression (or the default status text) in status slot 0,
// when the display is up and the status area can show it; else the refresh is marked pending.
// Nothing is drawn when text and colour are those shown last.
void refresh_status_line();
// Mode 0 refreshes the status line when a status expression is set; 1 forgets the text shown
// last, so that the next refresh draws. Returns the mode.
int reset_status_line_cache(int mode);
// The last status text shown and its colour (tests).
const std::string& shown_status_text();
int shown_status_colour();

// The hooks: the refresh of the status line into the view chains' hooks, the evaluator into
// the menu macros' "$M=" references.
void install_text_expressions();
void reset_text_expressions_state();

}  // namespace tracery

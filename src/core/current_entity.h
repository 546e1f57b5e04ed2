#pragma once
// Beginning a new current entity and the small helpers beside the current-entity record: the
// transforms of its points between world coordinates and the normal frame, and a 2D rotation by
// a cosine/sine pair.
#include <cstdint>

#include "foundation/entity_record.h"
#include "foundation/vector3.h"

namespace tracery {

// Begins a new entity of the type with the current properties: layer, colour, linetype,
// linetype scale, elevation and thickness from the drawing's current settings (per type, see
// begin_entity_core), the current coordinate system's normal as extrusion, the space of the
// current view, and empty extended data.
void begin_entity(int16_t type);
// Sets only the type and clears the follow flag; everything else stays.
void begin_entity_bare(int16_t type);
void begin_entity_core(int16_t type, int with_properties);

// Point transforms of the current entity, in place, between world and the normal frame.
void current_points_world_to_normal();   // point1 and point2
void point1_world_to_normal();
void point2_world_to_normal();
void corner_points_world_to_normal();    // point3 and point4
void current_points_normal_to_world();
void point1_normal_to_world();
void point2_normal_to_world();
void corner_points_normal_to_world();

// Prompts with a default: the prompt, the default through the default-value format (when
// the default is not empty) and the prompt terminator, built in g_input_buffer and shown.
void prompt_with_default(const char* prompt, const char* default_text);
// With has_default, formats value1 and value2 through format (a default of at most 49
// characters; a longer one is reported and cut) and sets input option 4 (empty answer allowed)
// in option_flags; without, clears option 4 and shows no default.
void prompt_with_formatted_default(const char* prompt, int has_default, const char* format, double value1,
                                   double value2, uint32_t& option_flags);
void show_input_buffer_prompt();
inline constexpr uint32_t kInputAllowEmpty = 4;

// Text alignment of the current text-like entity. The text's extents come from the text-extents
// hook that the text output installs: for the text at a height and width factor in a style,
// the box (left, bottom, right, top) of its glyphs, and whether the style is vertical.
struct TextExtentsHook {
  void (*extents)(const char* text, double height, double width_factor, int16_t style, double box[4]) = nullptr;
  int (*vertical_style)(int16_t style) = nullptr;
};
extern TextExtentsHook g_text_extents_hook;
// The fraction of the height that a text reaches below its baseline (bottom justification) and
// the turn added to the angle of aligned and fitted text in a vertical style.
inline constexpr double kTextDescentFactor = 0.3;
inline constexpr double kVerticalTextTurn = 1.5 * 3.14159265358979323846;
// Places the current text-like entity by its justification: sets its start point from its
// alignment point (and, for aligned and fitted text, its angle and its height or width factor).
void compute_text_alignment(const char* text);
// compute_text_alignment on the entity's text; an attribute definition measures its tag, unless
// for_attribute_tag is set and the definition is constant.
void update_current_text_geometry(int for_attribute_tag);

// Rotates (x, y) of point in place by the angle whose cosine and sine are pair[0] and pair[1];
// returns point.
Point3& rotate_by_cos_sin(const double pair[2], Point3& point);

}  // namespace tracery

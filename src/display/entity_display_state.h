#pragma once
// What the vector, curve and face output read of the drawing of the current entity, and the
// services they call in it. The entity drawing fills g_entity_display before it draws an entity
// and installs its services into g_entity_display_services; until then the defaults below serve
// (a by-layer linetype through the layer record, no symbol output).
//
// The settings at the end are written by folders that build on the display (the command core's
// drag loop, the settings commands), so they live here, with their readers. Provisional: the fill
// mode and the sheet linetype scaling are not yet among the drawing's header variables (a drawing
// does not save them, and nothing sets the scaling yet); the forced chord count, the screen's
// drawing mode and its highlight mode keep their start values until the polygon preview and the
// display start that set them are there.
#include <cstdint>

#include "foundation/pattern_state.h"
#include "foundation/vector3.h"

namespace tracery {

struct EntityDisplayState {
  std::int16_t layer = 0;          // effective layer of the entity being drawn
  std::int16_t linetype = 0;       // effective linetype: an index, kLinetypeByLayer or kLinetypeByBlock
  std::int16_t thickness_on = 0;   // the entity is drawn with thickness
  Vector3 thickness_vector{};      // its thickness along the extrusion, in world coordinates
  std::int16_t drawing_polyline = 0;       // a polyline's segments are being drawn
  double polyline_linetype_scale = 1.0;    // that polyline's linetype scale
  std::int16_t extents_check = 0;          // the extents check is active
};
extern EntityDisplayState g_entity_display;

// A symbol element of a linetype pattern to draw: the element's pattern and index, and the
// rotation the pattern passes on (the line angle for absolutely rotated elements, else 0). The
// drawing transform puts the symbol at its place on the line when the service is called.
struct PatternSymbol {
  const LinetypePattern* pattern;
  int element;
  double rotation;
};

struct EntityDisplayServices {
  // Reads the pattern of a linetype-table index: 1 with the pattern filled, 0 when there is no
  // such record. The default reads the linetype table of the current database.
  int (*read_linetype_pattern)(int index, LinetypePattern& out) = nullptr;
  // The linetype index of a layer (the default reads the layer record); -1 when unknown.
  int (*layer_linetype)(int layer) = nullptr;
  // Draws a shape or text element through the text output; the default draws nothing. The
  // service saves and restores the current entity around what it draws.
  void (*draw_symbol)(const PatternSymbol& symbol) = nullptr;
  // The extents check: 1 when it reports the box of count points (the curve is drawn anyway).
  int (*extents_check_box)(const Point3* box, int count) = nullptr;
  // Puts a display point of a perspective view into perspective; the default is the view
  // transformation's divide (display/view_transform.h).
  void (*perspective_divide)(Point3& point) = nullptr;
  // The perspective factor of a display depth; the default is the view transformation's.
  double (*perspective_factor)(double depth) = nullptr;
  // The display start's viewport vectors (straight to the screen, and its second form); their
  // result is passed on. Without them a vector draws nothing and answers 0.
  int (*draw_viewport_vector)(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              int colour) = nullptr;
  int (*draw_viewport_vector_2)(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                int colour) = nullptr;
};
extern EntityDisplayServices g_entity_display_services;

// The effective display linetype: by layer through the layer, by block 0 (continuous).
int effective_display_linetype();
// Reads a linetype's pattern through the installed service; 0 when there is none.
int read_linetype_pattern(int index, LinetypePattern& out);

// Header values the output reads (for units that cannot include the header variables together
// with the current-entity record, whose by-layer constants clash).
double global_linetype_scale();
int tiled_mode();

// ---- Settings written above the display (see above) ----------------------------------------
extern std::int16_t g_drag_state;            // drag loop: 0 none, 1 dragging, 2 in the callback
extern std::int16_t g_drag_preview;          // drag loop: the preview is being drawn
// Set while a preview is drawn or erased: its vectors go to the screen by exclusive or.
extern int g_preview_xor;
// Draws a dimension of a preview from its points (installed by the dimensioning module); null:
// a dimension is drawn from its block in a preview too.
extern void (*g_annotation_preview)();
extern std::int16_t g_fill_mode;             // header: faces are filled (1) or outlined (0)
extern std::int16_t g_sheet_linetype_scaling;  // header: patterns scale by sheet viewport
extern std::int16_t g_forced_chord_count;    // polygon preview: draw curves with this many chords
extern std::int16_t g_screen_drawing_mode;   // display start: a special drawing mode is on
extern std::int16_t g_screen_highlight_mode; // display start: highlighting is on

void reset_entity_display_state();

}  // namespace tracery

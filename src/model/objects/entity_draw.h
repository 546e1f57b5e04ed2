#pragma once
// The entity base's part in drawing: the draw state an entity's drawing operation begins with
// (its draw layer, linetype and colour after the properties inherited from an enclosing block
// reference, the output mode, the views it is drawn in) and the entity's entries in the views'
// display files, kept through its display link.
//
// The draw state of the enclosing references, the output hook and the views live in the display
// above the object model; it installs them in g_entity_draw_hooks. Unset hooks stand for top
// level drawing with no output and no views.
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

struct ViewportRecord;

struct EntityDrawHooks {
  // The layer, colour and linetype that layer 0, by-block colour and by-block linetype take
  // (the enclosing block reference's; at top level the defaults). A negative colour is the
  // negated colour of a layer.
  int16_t (*inherited_layer)() = nullptr;
  int16_t (*inherited_colour)() = nullptr;
  int16_t (*inherited_linetype)() = nullptr;
  // 1 while the entities of a block reference are drawn.
  int (*in_block_reference)() = nullptr;
  // 1 while a drag draws its preview.
  int (*drag_active)() = nullptr;
  // The index of the layer whose entities take the inherited layer like layer 0 (-1: none).
  int16_t (*inheriting_layer)() = nullptr;
  // Called once per drawn entity with (mode, draw layer, draw colour, entity id) when set.
  void (*begin_output)(int mode, int layer, int colour, ObjectId id) = nullptr;
  // The views (chained through next_work) that show an entity of the space on the layer.
  ViewportRecord* (*select_views)(int sheet_space, int layer) = nullptr;
  // 1 when the display-file writer takes the output (entries are kept only then).
  int (*display_writer_installed)() = nullptr;
  // The off-layer colour flag of the display (a by-block colour came from a layer).
  void (*note_layer_colour)() = nullptr;
  // Makes the entity the core's current entity (its record read from it): 0, or non-zero when
  // it cannot be read.
  int (*make_current)(ObjectId id) = nullptr;
  // Commits the current-entity record to the views being drawn (the display's commit).
  void (*commit_current)(int keep_views) = nullptr;
};
extern EntityDrawHooks g_entity_draw_hooks;

// What beginDraw leaves for the drawing operation.
struct EntityDrawState {
  int16_t layer = 0;
  uint16_t linetype = 0;  // a linetype index, or 0xffff minus a layer index (that layer's)
  int16_t colour = 0;
  int mode = 1;           // 1 at top level, 13 inside a block reference
  ViewportRecord* views = nullptr;
};
extern EntityDrawState g_entity_draw_state;

// The format of a text drawn through a draw context: its font and big font (the style's when
// empty), height, width factor (tracking included), obliquing angle and whether it stands in a
// column.
struct DrawTextFormat {
  const char* font_name = "";
  const char* big_font_name = "";
  double height = 1.0;
  double width_factor = 1.0;
  double oblique = 0.0;
  int vertical = 0;
};

// What an entity draws its own geometry through (EntityImpl::drawGeometry): the display's
// output, in the current draw transform (that of an enclosing block reference) and with the
// effective layer, colour and linetype of the entity being drawn. The display hands its own to
// the entity; an empty one draws nothing (the entity answers 0).
struct DrawContext {
  // The segment from start to end (world) through the linetype, extruded by the thickness
  // vector (the zero vector: no extrusion).
  void (*line)(const Point3& start, const Point3& end, const Vector3& thickness) = nullptr;
  // A circle (full) or the arc from start to end angle (counter-clockwise about the normal) of
  // the radius about the centre, which is given in the plane of the normal (its z the
  // elevation), through the linetype, extruded by the thickness along the normal.
  void (*arc)(const Point3& plane_centre, const Vector3& normal, double radius, double start, double end, int full,
              double thickness) = nullptr;
  // What follows takes the colour (a colour index; by block and by layer give back the entity's).
  void (*colour)(int16_t colour) = nullptr;
  // The text of length bytes from the point (world, on its base line) along the direction, in
  // the plane of the normal.
  void (*text)(const Point3& at, const Vector3& normal, const Vector3& direction, const char* text, int length,
               const DrawTextFormat& format) = nullptr;
  // 1 when framed texts are to show their frames alone.
  int (*frame_only)() = nullptr;
  // The ray from the base point through the second point, and the line without end through
  // both, as far as the views show them, through the linetype.
  void (*ray)(const Point3& base, const Point3& through) = nullptr;
  void (*unbounded_line)(const Point3& base, const Point3& through) = nullptr;
  // A filled four-sided area (world): corners 0 and 1 at one end, 2 and 3 at the other, in the
  // order of a filled quad (a repeated corner makes a triangle).
  void (*filled_quad)(const Point3* corners) = nullptr;
};

inline constexpr int16_t kDrawLinetypeByBlock = 0x7ffe;
inline constexpr int16_t kDrawLinetypeByLayer = 0x7fff;

// The entity's entries of the views in the chain are cleared (through its display link, made
// when it has none), and so are those of the entities it owns. 0, or -1 when the id names no
// entity.
int clear_entity_display_entries(ObjectId id, ViewportRecord* views);
// Records where the entity's records begin in a view's display file (0: it has none there);
// 0, or -1 when the id names no entity or the view keeps no entries.
int set_entity_display_position(ObjectId id, const ViewportRecord* view, uint32_t position);
// The recorded position (0 when none).
uint32_t entity_display_position(ObjectId id, const ViewportRecord* view);

void reset_entity_draw_state();

}  // namespace tracery

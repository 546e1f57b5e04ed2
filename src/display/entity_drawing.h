#pragma once
// Drawing of the current entity through the vector, curve and face output: the effective layer,
// colour and linetype (by layer, by block, and the properties of the enclosing block
// references), the per-type drawers, block references walked through their definitions with a
// stack of frames (repeated over the cells of an arrayed reference), the attributes that follow
// a reference, and polylines, polyface and polygon meshes carried from their header through
// their vertices to the sequence end.
//
// The entities come from an entity source (the next entity, the iterator position, seeking an
// entity, block records); the default reads the current database through the bridge. Lines,
// circles and arcs draw themselves: their object is handed the display's draw context
// (EntityImpl::drawGeometry) unless the current record was changed apart from it (a preview).
// A text is measured first (an empty layout draws nothing); then each view of the working chain
// takes it by itself: not at all when its box lies wholly beyond one edge of the view's window,
// as one line through its middle when the box is smaller there than kTinyTextFactor squared
// pixels, otherwise whole: its box outline with the quick-text setting, else its glyphs through
// the text service that the program installs (g_entity_drawing_source.draw_text).
// A point is drawn as the symbol of the point display mode (a dot, nothing, a plus, a cross or a
// tick, with a circle and a square by its bits) in the point's frame at the point display size:
// in drawing units when positive; 0 is 5 % and a negative size that many percent of each view's
// height, each view then drawn with its own size. The circle goes through the curve output, at
// each view's resolution. A point on the special layer is a dot, but while a plot is drawn. A
// patterned 2D polyline with flag 128 runs one pattern over all its segments (stretched to whole
// patterns when closed).
//
// Each entity goes to the views of the working chain that show it: by its space (in sheet mode
// the sheet view takes the sheet-space entities, the other views the model-space ones; in tiled
// mode every view is a model view), not on a layer the view excludes, and in sheet mode not
// inside a reference on such a layer.
//
// A polyline's one pattern run is measured in drawing units, or, where patterns scale by sheet
// viewport, in each view's display units.
//
// The default source reads a block reference's entities through the shared iterator: the walk
// is set on the block's begin marker, steps through the block to its end marker and comes back
// to the reference afterwards.
#include <cstdint>
#include <vector>

#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "model/objects/entity_draw.h"

namespace tracery {

// Enclosing properties (what by-block values and layer 0 take inside a reference).
extern std::int16_t g_enclosing_layer;
extern std::int16_t g_enclosing_colour;  // negative: the negated colour of a layer
extern std::int16_t g_enclosing_linetype;
extern std::int16_t g_enclosing_sheet_space;
// Effective properties of the entity being drawn. The linetype is an index, or the bitwise
// complement of a layer index (that layer's linetype), or kNoLinetype.
extern std::int16_t g_effective_layer;
extern std::int16_t g_effective_colour;
extern std::uint16_t g_effective_linetype;
inline constexpr std::uint16_t kNoLinetype = 32766;

extern std::int16_t g_block_draw_depth;
extern std::int16_t g_output_kind;
extern std::int16_t g_layer_colour_inherited;
extern std::int16_t g_hidden_sequence;
extern std::int16_t g_draw_abort;
extern std::int16_t g_polyline_drawing;
extern std::int16_t g_polyline_frame_pushed;
extern std::int16_t g_display_state_depth;
// 0 no attributes, 1 normal (visible ones), 2 all.
extern std::int16_t g_attribute_display_mode;
// The quick-text setting: 1 draws every text as its box outline.
extern std::int16_t g_quick_text_mode;
// Texts whose measured box has a squared diagonal below this many squared pixels are drawn as
// one line.
inline constexpr double kTinyTextFactor = 4.0;

// Called once per drawn entity (or polyline segment) with (kind, layer, colour, entity id), and
// with the kind when the entity is done. Within an entity, kOutputColourChange gives the colour
// of what follows: the entity's records go on, where its own kind would begin them afresh.
inline constexpr int kOutputColourChange = 30;
using VectorOutputHook = void (*)(int kind, int layer, int colour, ObjectId id);
using EntityEndHook = void (*)(int kind);
extern VectorOutputHook g_vector_output_hook;
extern EntityEndHook g_entity_end_hook;

// A block as the drawing reads it: its flags (0x80 marked, 4 external) and the begin entities.
struct DrawBlockInfo {
  std::uint8_t flags = 0;
  ObjectId begin[2];
};

struct EntityDrawingSource {
  // Makes the next entity of the walk current: 0, or non-zero at the end.
  int (*next_entity)() = nullptr;
  // The walk's position (the entity it stands on), and moving it back there.
  std::uint64_t (*position)() = nullptr;
  void (*seek)(std::uint64_t position) = nullptr;
  // Makes the entity current and moves the walk after it: 0, or non-zero when it cannot be read.
  int (*make_current)(ObjectId id) = nullptr;
  // 1 with the block filled, 0 when there is no such block.
  int (*block_record)(int index, DrawBlockInfo& out) = nullptr;
  // The viewport-exclusion bit of a layer in a view (1: the layer is not shown there).
  // The default reads the views' layer bits.
  int (*layer_excluded)(const struct ViewportRecord* view, int layer) = nullptr;
  // Draws a text-like current entity's text at its text point (glyphs through the text output,
  // in the current draw transform); without it the text is not drawn.
  void (*draw_text)(const char* text) = nullptr;
  // Measures a text-like current entity's text in its style at its height, width factor and
  // generation flags, at rotation 0 about the origin: 0 with the box (left, bottom, right, top),
  // -1 when nothing was measured (nothing is drawn then). Without it the text is handed to
  // draw_text unmeasured.
  int (*measure_text)(const char* text, double box[4]) = nullptr;
  // Draws a text that an entity hands its draw context (model/objects/entity_draw.h): in its
  // own fonts, from the point along the direction in the plane of the normal, in the current
  // draw transform. Without it such texts are not drawn.
  void (*draw_run)(const Point3& at, const Vector3& normal, const Vector3& direction, const char* text, int length,
                   const DrawTextFormat& format) = nullptr;
};
extern EntityDrawingSource g_entity_drawing_source;

// Draws the current entity and, while a block reference is open, the entities that follow it
// (its block's entities, then its attributes).
void add_current_entity();
void commit_current_entity(int keep_views);
// Whether the view shows the current entity (its space, its layer and, inside a reference, the
// layers enclosing it): an output hook that writes an entity whole asks it before doing so, since
// the hook runs before the views are chosen.
bool view_shows_current_entity(const struct ViewportRecord* view);
// Makes the entity current through the entity source (the object model's draw hooks take it).
int make_drawn_entity_current(ObjectId id);
// Commits the current entity through its object (EntityImpl::commitAsCurrent): a polyline with
// its vertices and sequence end, a block reference with its block's entities and attributes. 0
// when the current entity has no object (nothing is drawn).
int commit_current_entity_object(int keep_views);
// While a block reference is open, draws the entities that follow it up to its end.
void commit_open_block_entities();
void draw_current_entity();
// The draw context an entity of the object model draws itself through on the display.
const DrawContext& display_draw_context();
// add_current_entity with the output hooks in place of the installed ones (mode 1: no extents
// tracked meanwhile).
void commit_with_output_hooks(void (*device_vector_hook)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t),
                              VectorOutputHook entity_begin_hook, EntityEndHook entity_end_hook, int mode);
void commit_without_output();
int entity_hidden_from_display();
void begin_reference_attributes(ObjectId reference_id);
void restore_display_overrides();
void reset_display_state();
// 1 when a polyline is being drawn (bit 0), or array attributes are pending (bit 1).
int display_state_flags();
struct DisplayStateRecord;
DisplayStateRecord* save_display_state();
void restore_display_state(DisplayStateRecord* record);
// 1 when a frame was pushed (the extrusion is not the world Z axis).
int begin_entity_display_transform();
void reset_face_box();
int prepare_entity_frame();
void set_up_thickness();
[[noreturn]] void draw_fatal_error(int code);

void reset_entity_drawing_state();

}  // namespace tracery

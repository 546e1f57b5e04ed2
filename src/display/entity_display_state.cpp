/*
 * Holds the state shared by the code that draws an entity, and resolves that entity's linetype on
 * demand. effective_display_linetype turns the layer and linetype in g_entity_display into a table
 * index, which read_linetype_pattern can turn into a dash pattern. Both lookups prefer an
 * installed service and otherwise go through the shared g_layer_record and g_linetype_record,
 * whose contents may change with the call.
 */
#include "display/entity_display_state.h"

#include <cstring>

#include "bridge/table_records.h"
#include "platform/state_reset.h"

namespace tracery {

EntityDisplayState g_entity_display;
EntityDisplayServices g_entity_display_services;

std::int16_t g_drag_state = 0;
std::int16_t g_drag_preview = 0;
int g_preview_xor = 0;
void (*g_annotation_preview)() = nullptr;
std::int16_t g_fill_mode = 1;
std::int16_t g_sheet_linetype_scaling = 0;
std::int16_t g_forced_chord_count = 0;
std::int16_t g_screen_drawing_mode = 0;
std::int16_t g_screen_highlight_mode = 0;

namespace {

// On a missing record it returns before touching out, so the caller's old pattern stays there.
int table_linetype_pattern(int index, LinetypePattern& out) {
  if (!get_linetype_record(index)) return 0;
  const CoreLinetypeRecord& r = g_linetype_record;
  out = LinetypePattern{};
  out.alignment = r.alignment;
  // Clamped before the narrowing below and to keep the loop inside the arrays; length still covers
  // the whole record's pattern.
  const int count = r.dashCount > kPatternMaxElements ? kPatternMaxElements : r.dashCount;
  out.count = static_cast<std::int8_t>(count);
  out.length = r.patternLength;
  for (int i = 0; i < count; ++i) {
    out.lengths[i] = r.dashLengths[i];
    out.style[i] = r.elements[i].styleIndex;
    out.shape[i] = r.elements[i].shapeNumber;
    out.x_offset[i] = r.elements[i].xOffset;
    out.y_offset[i] = r.elements[i].yOffset;
    out.scale[i] = r.elements[i].scale;
    out.rotation[i] = r.elements[i].rotation;
    out.flags[i] = r.elements[i].flags;
  }
  static_assert(sizeof out.text_pool == sizeof r.textArea);
  std::memcpy(out.text_pool, r.textArea, sizeof out.text_pool);
  // Ends the pool even when the record's text area is full, at the cost of its last byte.
  out.text_pool[sizeof out.text_pool - 1] = '\0';
  return 1;
}

int table_layer_linetype(int layer) {
  if (!get_layer_record(layer)) return -1;
  return g_layer_record.linetypeIndex;
}

}  // namespace

double global_linetype_scale() { return g_global_linetype_scale; }
int tiled_mode() { return g_tiled_mode; }

int effective_display_linetype() {
  int linetype = g_entity_display.linetype;
  if (linetype == kLinetypeByBlock) return 0;
  if (linetype == kLinetypeByLayer) {
    auto layer_linetype = g_entity_display_services.layer_linetype ? g_entity_display_services.layer_linetype
                                                                    : table_layer_linetype;
    linetype = layer_linetype(g_entity_display.layer);
    // A layer must name a real index: 5 is returned as 5, while -1 or another by-layer or by-block
    // value falls back to 0.
    if (linetype < 0 || linetype == kLinetypeByLayer || linetype == kLinetypeByBlock) return 0;
  }
  return linetype;
}

int read_linetype_pattern(int index, LinetypePattern& out) {
  // Chosen anew at each call, so installing or clearing the service takes effect at once.
  auto read = g_entity_display_services.read_linetype_pattern
                  ? g_entity_display_services.read_linetype_pattern
                  : table_linetype_pattern;
  return read(index, out);
}

void reset_entity_display_state() {
  // These values must match the initialisers at the top; fill mode is the one that restarts at 1.
  g_entity_display = EntityDisplayState{};
  g_entity_display_services = EntityDisplayServices{};
  g_drag_state = 0;
  g_drag_preview = 0;
  g_preview_xor = 0;
  g_annotation_preview = nullptr;
  g_fill_mode = 1;
  g_sheet_linetype_scaling = 0;
  g_forced_chord_count = 0;
  g_screen_drawing_mode = 0;
  g_screen_highlight_mode = 0;
}
TR_REGISTER_STATE_RESET(reset_entity_display_state, kResetRankProgram)

}  // namespace tracery

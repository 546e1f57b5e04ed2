#include "core/text_measure_hooks.h"

#include "annotation/text_entity_services.h"
#include "core/current_entity.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"

namespace tracery {

namespace {

// The core names styles by table index; bits above the low byte carry generation bits.
ObjectId style_of_index(int16_t style) {
  return core_id_of_table_index(style & 0xff, kCoreTableTextStyle, g_current_database);
}

// The box (left, bottom, right, top) of the text; all zero when nothing was measured.
void core_text_extents(const char* text, double height, double width_factor, int16_t style, double box[4]) {
  TextBox measured;
  if (measure_text_in_style(text, style_of_index(style), height, width_factor, 0.0, 0, 1, &measured) != 0 ||
      measured.max_x < measured.min_x) {
    box[0] = box[1] = box[2] = box[3] = 0.0;
    return;
  }
  box[0] = measured.min_x;
  box[1] = measured.min_y;
  box[2] = measured.max_x;
  box[3] = measured.max_y;
}

int core_vertical_style(int16_t style) {
  const int flags = text_style_flags(style_of_index(style));
  return flags > 0 && (flags & kTextStyleVertical) ? 1 : 0;
}

}  // namespace

void install_core_text_measure_hooks() {
  g_text_extents_hook.extents = core_text_extents;
  g_text_extents_hook.vertical_style = core_vertical_style;
}

}  // namespace tracery

#include "core/text_drawing.h"

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_entity_services.h"
#include "annotation/text_output.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "display/entity_drawing.h"
#include "display/vector_output.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/text_utils.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"

namespace tracery {

namespace {

constexpr int kStyleShapeFileFlag = 1;
constexpr int kStyleVerticalFlag = 4;

ObjectId style_of_index(int16_t style) {
  return core_id_of_table_index(style & 0xff, kCoreTableTextStyle, g_current_database);
}

// Makes the fonts of the current entity's style current (the standard font for a style without
// one): 1, or 0 when the style or its font cannot be had.
int load_current_style_font() {
  if (!get_text_style_record(g_current_entity.text_style & 0xff)) return 0;
  char name[kCoreFontNameSize];
  copy_text_bounded(name, g_text_style_record.fontName[0] ? g_text_style_record.fontName : kDefaultCoreFontName,
                    sizeof name - 1);
  // A shape's style is a shape file: its glyphs come from it as such.
  const int wanted = (g_text_style_record.flags & kStyleShapeFileFlag) ? kWantShapeFile : kWantTextFont;
  return load_font_by_name(name, sizeof name, wanted, 0) != 0 ? 1 : 0;
}

}  // namespace

int measure_current_entity_text(const char* text, double box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0.0;
  if (!text) return -1;
  const EntityRecord& e = g_current_entity;
  // Measured at the origin whatever the drawing's transform (inside a block reference too).
  if (push_and_set_draw_transform(g_identity_matrix) != 0) return -1;
  TextBox measured;
  const int rc = measure_text_in_style(text, style_of_index(e.text_style), e.text_height, e.width_factor,
                                       e.oblique_angle, e.text_generation, 1, &measured);
  pop_draw_transform();
  if (rc != 0 || measured.max_x < measured.min_x) return -1;
  box[0] = measured.min_x;
  box[1] = measured.min_y;
  box[2] = measured.max_x;
  box[3] = measured.max_y;
  return 0;
}

void draw_current_entity_text(const char* text) {
  if (!text || !load_current_style_font()) return;
  const EntityRecord& e = g_current_entity;
  const Point3 at{e.text_point.x, e.text_point.y, e.elevation};
  g_text_output.vertical = (g_text_style_record.flags & kStyleVerticalFlag) ? 1 : 0;
  g_text_output.output_mode = kTextDraw;
  begin_text_output(e.text_rotation, e.text_height, &at, e.width_factor, e.oblique_angle, e.text_generation);
  layout_text_string(TextLayoutRequest{text, 1, -1, 0});
  pop_draw_transform();
}

void output_text_stroke(const Point3& from, const Point3& to) {
  Point3 points[2] = {from, to};
  if (g_extents_tracking) grow_extents(points[0], points[1]);
  if (g_line_output_hook) g_line_output_hook(points);
  else display_line_output(points);
}

void install_text_drawing() {
  g_entity_drawing_source.measure_text = measure_current_entity_text;
  g_entity_drawing_source.draw_text = draw_current_entity_text;
  set_text_line_hook(output_text_stroke);
}

}  // namespace tracery

/*
 * Carries text from an entity, a paragraph run or a linetype element to the text output and sends
 * the resulting strokes to the display. Each drawing path loads its font first, then sets the
 * shared text output state, begins the output at a placement, lays out the glyphs and pops the
 * transform that the beginning pushed. Input that cannot be drawn is turned away before any
 * transform is pushed, so pushes and pops stay paired. The entity paths read the global current
 * entity, and the other two put back whatever they change in it. Nothing here is reached by the
 * display until the installer has filled in its hooks.
 */
#include "core/text_drawing.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/shape_files.h"
#include "annotation/text_entity_services.h"
#include "annotation/text_output.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/vector_output.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/pattern_state.h"
#include "foundation/text_utils.h"
#include "drawing/table_kinds.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"

namespace tracery {

namespace {

constexpr int kStyleShapeFileFlag = 1;
constexpr int kStyleVerticalFlag = 4;

// Only the low byte of the index counts, the same mask load_current_style_font uses, so measuring
// and drawing pick the same style.
ObjectId style_of_index(int16_t style) {
  return core_id_of_table_index(style & 0xff, kCoreTableTextStyle, g_current_database);
}

// Makes the fonts of the current entity's style current (the standard font for a style without
// one): 1, or 0 when the style or its font cannot be had.
int load_current_style_font() {
  // The lookup leaves the style in g_text_style_record, which the lines below and
  // draw_current_entity_text read.
  if (!get_text_style_record(g_current_entity.text_style & 0xff)) return 0;
  char name[kCoreFontNameSize];
  copy_text_bounded(name, g_text_style_record.fontName[0] ? g_text_style_record.fontName : kDefaultCoreFontName,
                    sizeof name - 1);
  // A shape's style is a shape file: its glyphs come from it as such.
  const int wanted = (g_text_style_record.flags & kStyleShapeFileFlag) ? kWantShapeFile : kWantTextFont;
  return load_font_by_name(name, sizeof name, wanted, 0) != 0 ? 1 : 0;
}

}  // namespace

// The box is zeroed first, so a caller that ignores -1 still reads an empty box and not stale
// numbers.
int measure_current_entity_text(const char* text, double box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0.0;
  if (!text) return -1;
  const EntityRecord& e = g_current_entity;
  // Measured at the origin whatever the drawing's transform (inside a block reference too).
  if (push_and_set_draw_transform(g_identity_matrix) != 0) return -1;
  TextBox measured;
  const int rc = measure_text_in_style(text, style_of_index(e.text_style), e.text_height, e.width_factor,
                                       e.oblique_angle, e.text_generation, 1, &measured);
  // Popped before the result is looked at, so a failed measurement leaves the transform stack
  // balanced too. A right edge left of the left edge means that nothing was measured.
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
  // Must follow the font loading, which is what fetched the style record read here.
  g_text_output.vertical = (g_text_style_record.flags & kStyleVerticalFlag) ? 1 : 0;
  g_text_output.output_mode = kTextDraw;
  begin_text_output(e.text_rotation, e.text_height, &at, e.width_factor, e.oblique_angle, e.text_generation);
  // The length -1 goes with zero-terminated text; draw_paragraph_run passes the real byte count
  // instead.
  layout_text_string(TextLayoutRequest{text, 1, -1, 0});
  pop_draw_transform();
}

// Builds a frame for the run and draws the glyphs at its origin with no rotation of their own. The
// direction and normal enter the frame at the length given, only the cross axis is normalized, so
// a direction that is not of unit length stretches the run.
void draw_paragraph_run(const Point3& at, const Vector3& normal, const Vector3& direction, const char* text, int length,
                        const DrawTextFormat& format) {
  if (!text || length <= 0) return;
  char name[kCoreFontNameSize];
  copy_text_bounded(name, *format.font_name ? format.font_name : kDefaultCoreFontName, sizeof name - 1);
  if (load_font_by_name(name, sizeof name, kWantTextFont, 0) == 0) return;
  std::string glyphs;
  const int literal = paragraph_run_glyph_text(text, length, &glyphs);
  // The run's frame: x along the direction, y across it in the plane, z the normal, at the point.
  const Vector3& d = direction;
  const Vector3& n = normal;
  // The cross product of normal and direction: normal (0,0,1) and direction (1,0,0) give y =
  // (0,1,0).
  Vector3 y{n.y * d.z - n.z * d.y, n.z * d.x - n.x * d.z, n.x * d.y - n.y * d.x};
  const double length_y = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  // A zero vector, or a direction parallel to the normal, spans no plane; leaving here also avoids
  // the division by zero below.
  if (length_y == 0.0) return;
  y = Vector3{y.x / length_y, y.y / length_y, y.z / length_y};
  // The columns are the x, y and z axes and then the origin, so a frame point (1,0,0) lands at the
  // insertion point plus the direction.
  const TransformMatrix frame = {{{d.x, y.x, n.x, at.x}, {d.y, y.y, n.y, at.y}, {d.z, y.z, n.z, at.z}},
                                 static_cast<std::uint16_t>(kMatrixElementBits)};
  if (push_draw_transform(frame) != 0) return;
  // The glyphs are placed in the run's frame, not in the current record's plane.
  EntityRecord& e = g_current_entity;
  // There is no return between here and the restoring lines at the end, so the current entity gets
  // its own plane back.
  const Vector3 kept_extrusion = e.extrusion;
  const double kept_elevation = e.elevation;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
  e.elevation = 0.0;
  g_text_output.vertical = format.vertical;
  g_text_output.output_mode = kTextDraw;
  const Point3 origin{0.0, 0.0, 0.0};
  begin_text_output(0.0, format.height, &origin, format.width_factor, format.oblique, 0);
  layout_text_string(TextLayoutRequest{glyphs.c_str(), 1, static_cast<int>(glyphs.size()), literal});
  // Two pops for two pushes: the one made by begin_text_output, then the run's frame.
  pop_draw_transform();
  pop_draw_transform();
  e.extrusion = kept_extrusion;
  e.elevation = kept_elevation;
}

// Works on local copies of the end points. The extents grow whether or not a line hook takes the
// stroke in place of the display.
void output_text_stroke(const Point3& from, const Point3& to) {
  Point3 points[2] = {from, to};
  if (g_extents_tracking) grow_extents(points[0], points[1]);
  if (g_line_output_hook) g_line_output_hook(points);
  else display_line_output(points);
}

void draw_linetype_symbol(const PatternSymbol& symbol) {
  if (!symbol.pattern) return;
  const LinetypePattern& p = *symbol.pattern;
  const int e = symbol.element;
  // Checked against the pattern's own count and against the array size, so a count that is too
  // large cannot lead past the arrays.
  if (e < 0 || e >= p.count || e >= kPatternMaxElements) return;
  const bool text = p.flags[e] & kPatternElementText, shape = p.flags[e] & kPatternElementShape;
  if (!text && !shape) return;
  CoreTextStyleRecord style;
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  if (!styles || p.style[e] < 0 || !get_table_record(styles, p.style[e], &style)) return;
  const char* words = nullptr;
  if (shape) {
    if (!shape_file_of_record(style) || !font_has_glyph(p.shape[e])) return;
  } else {
    // The text lies in the pattern's text pool, zero-terminated within it.
    const int at = p.shape[e];
    // The last byte of the pool can hold nothing but a terminator, so a text has to start before
    // it.
    if (at < 0 || at >= kPatternTextPoolSize - 1) return;
    words = p.text_pool + at;
    if (!std::memchr(words, '\0', static_cast<size_t>(kPatternTextPoolSize - at)) || !*words) return;
    char name[kCoreFontNameSize];
    copy_text_bounded(name, style.fontName[0] ? style.fontName : kDefaultCoreFontName, sizeof name - 1);
    if (load_font_by_name(name, sizeof name, kWantTextFont, 0) == 0) return;
    copy_text_bounded(name, style.bigFontName, sizeof name - 1);
    // The second font is dropped when the style names none; otherwise one left by an earlier text
    // would stay in use.
    if (name[0]) load_font_by_name(name, sizeof name, kWantSecondFont, 0);
    else drop_second_font();
  }
  // A style with a fixed height multiplies the element's scale: scale 0.5 with fixed height 0.2
  // gives 0.1, without a fixed height 0.5.
  const double height = p.scale[e] * (text && style.fixedHeight > 0.0 ? style.fixedHeight : 1.0);
  // Written as a negated comparison so that a NaN height is rejected as well.
  if (!(height > 0.0) || !std::isfinite(height)) return;
  const double rotation = p.rotation[e] + symbol.rotation;
  if (!std::isfinite(rotation)) return;
  // The element's offsets are along and across the line, in the frame the display has set.
  const Point3 at{p.x_offset[e], p.y_offset[e], 0.0};
  // All checks that can return are done by now, so what is saved here is restored at the end.
  const EntityRecord kept = g_current_entity;
  const int vertical = g_text_output.vertical, mode = g_text_output.output_mode;
  g_text_output.vertical = text && (style.flags & kStyleVerticalFlag) ? 1 : 0;
  g_text_output.output_mode = kTextDraw;
  if (text) {
    begin_text_output(rotation, height, &at, style.widthFactor, style.obliqueAngle, style.generationFlags);
    layout_text_string(TextLayoutRequest{words, 1, -1, 0});
  } else {
    // A shape takes no width factor, slant or generation flags from its style, only the element's
    // height and rotation.
    begin_text_output(rotation, height, &at, 1.0, 0.0, 0);
    draw_character(p.shape[e], 1);
  }
  pop_draw_transform();
  g_text_output.vertical = vertical;
  g_text_output.output_mode = mode;
  g_current_entity = kept;
}

// Each assignment replaces what the slot held before.
void install_text_drawing() {
  g_entity_drawing_source.measure_text = measure_current_entity_text;
  g_entity_drawing_source.draw_text = draw_current_entity_text;
  g_entity_drawing_source.draw_run = draw_paragraph_run;
  set_text_line_hook(output_text_stroke);
  g_entity_display_services.draw_symbol = draw_linetype_symbol;
}

}  // namespace tracery

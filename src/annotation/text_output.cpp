/*
 * Walks a string byte by byte, resolves its "%%" sequences and double-byte codes, and hands each
 * character to the glyph interpreter or the current object font. Drawing and measuring take the
 * same path; the shared output state holds the mode, the pen, open over- and underlines and the
 * extents. The mode must be set before the placement is built, because the placement depends on
 * it. Measuring is a layout run in a measuring mode that grows the extents, after which the mode
 * returns to drawing.
 */
#include "annotation/text_output.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/shape_font.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr double kObliquingTolerance = 1e-10;
// Offsets of the over- and underline from the pen, in units of the text height.
constexpr double kLineOffsetX = -0.15;
constexpr double kOverlineY = 1.2;
constexpr double kUnderlineY = -0.2;

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Draws or measures one line from start to the present pen. Both points are already transformed,
// so only the offset goes through the draw transform before it is added. The pen state is saved
// and put back, since the line must not move the character that follows.
void draw_text_line(const Point3& start, double dy) {
  TextOutputState& s = g_text_output;
  Vector3 offset;
  transform_point(offset, Vector3{kLineOffsetX, dy, 0}, g_draw_transform, 0);
  const Point3 pen = s.pen, next = s.next;
  const int pen_down = s.pen_down, skip = s.skip;
  s.skip = 0;
  s.pen = Point3{start.x + offset.x, start.y + offset.y, start.z + offset.z};
  s.next = Point3{pen.x + offset.x, pen.y + offset.y, pen.z + offset.z};
  if (s.output_mode != kTextDraw) {
    grow_text_extents(s.pen);
    grow_text_extents(s.next);
  } else {
    if (TextLineHook hook = text_line_hook()) hook(s.pen, s.next);
  }
  s.pen = pen;
  s.next = next;
  s.pen_down = pen_down;
  s.skip = skip;
}

// 'O' or 'U' toggles that line; 0 closes both.
void toggle_text_line(char which) {
  // The first call for a line only stores the pen, and nothing is output until the second. With 0
  // an open line is finished and a closed one stays closed.
  TextOutputState& s = g_text_output;
  if (which == 'O' || which == 0) {
    if (s.overline_on) {
      draw_text_line(s.overline_start, kOverlineY);
      s.overline_on = 0;
    } else if (which == 'O') {
      s.overline_on = 1;
      s.overline_start = s.pen;
    }
  }
  if (which == 'U' || which == 0) {
    if (s.underline_on) {
      draw_text_line(s.underline_start, kUnderlineY);
      s.underline_on = 0;
    } else if (which == 'U') {
      s.underline_on = 1;
      s.underline_start = s.pen;
    }
  }
}

int map_symbol_code(int code) {
  switch (code) {
    case 176: return kDegreeGlyph;
    case 177: return kPlusMinusGlyph;
    case 8709: return kDiameterGlyph;
    default: return code;
  }
}

// Draws one laid-out character; a space in mode 2 of horizontal text is drawn in mode 3.
void draw_laid_out(int code, int flag) {
  TextOutputState& s = g_text_output;
  // The mode is switched for this one space only. It was just tested to be kTextMeasureMoves, so
  // that constant can be put back without saving the old value.
  if (code == ' ' && s.output_mode == kTextMeasureMoves && !s.vertical) {
    s.output_mode = kTextMeasureSpace;
    draw_character(code, flag);
    s.output_mode = kTextMeasureMoves;
    return;
  }
  draw_character(code, flag);
}

}  // namespace

void push_text_frame(int output_mode) {
  const Vector3& n = g_current_entity.extrusion;
  // The normal is compared exactly, so the slightest tilt takes the frame branch. Both branches
  // push exactly one transform, which keeps a single pop balanced.
  if (output_mode == kTextDraw && !(n.x == 0.0 && n.y == 0.0 && n.z == 1.0)) {
    TransformMatrix frame;
    normal_frame_to_world_matrix(frame, n);
    push_draw_transform(frame);
    return;
  }
  push_draw_transform(g_identity_matrix);
}

void begin_text_output(double rotation, double height, const Point3* insertion, double width_factor,
                       double obliquing, int generation_flags) {
  TextOutputState& s = g_text_output;
  s.glyph_scale = 0;
  s.height_factor = 1.0;
  s.stack_depth = 0;
  s.skip = 0;
  s.pending = 0;
  s.box_mode = 0;
  s.subglyph_depth = 0;
  s.overline_on = s.underline_on = 0;
  if (ShapeFont* object = current_object_font()) {
    object->setOutputMode(s.output_mode);
    object->beginText(rotation, height, insertion, width_factor, obliquing, generation_flags);
    s.pen = s.next = object->getPosition();
    if (!second_font_active()) return;
    refresh_text_directions();
    if (const VectorFont* second = current_second_font()) s.second_font_width = second->width;
    return;
  }
  double x_scale = height * width_factor, y_scale = height;
  // Each mirroring negates one scale and the obliquing angle. With both flags set the angle is
  // negated twice: 0.2 becomes -0.2 and then 0.2 again.
  if (generation_flags & kTextBackwards) {
    x_scale = -x_scale;
    obliquing = -obliquing;
  }
  if (generation_flags & kTextUpsideDown) {
    y_scale = -y_scale;
    obliquing = -obliquing;
  }
  Point3 origin = insertion ? *insertion : Point3{0, 0, 0};
  // The z of the insertion point is ignored in favour of the entity's elevation.
  origin.z = g_current_entity.elevation;
  push_text_frame(s.output_mode);
  // The pen is placed while only the entity frame is in force. The text matrix composed below
  // already contains the origin, so transforming the point after that would apply the insertion
  // twice.
  transform_point(s.pen, origin, g_draw_transform, 1);
  s.next = s.pen;
  const double scales[3] = {x_scale, y_scale, 1.0};
  const AxisPair axes{Vector3{std::cos(rotation), std::sin(rotation), 0}, Vector3{-std::sin(rotation), std::cos(rotation), 0}};
  const bool oblique = std::fabs(obliquing) > kObliquingTolerance;
  TransformMatrix text_matrix;
  build_scaled_matrix(text_matrix, &origin, (x_scale == 0 && y_scale == 0) ? nullptr : scales, &axes,
                      oblique ? &obliquing : nullptr);
  compose_draw_transform(text_matrix);
  refresh_text_directions();
  if (const VectorFont* main = current_main_font()) s.main_font_above = main->above;
  if (const VectorFont* second = current_second_font()) s.second_font_width = second->width;
}

int draw_character(int code, int glyph_number_flag) {
  (void)glyph_number_flag;  // matters only to object and platform fonts
  if (code == 0) {
    if (messages_available()) print_message(lookup_message(302, 1), code);
    return -1;
  }
  size_t length = 0;
  ShapeFont* object = current_object_font();
  // Symbol codes are mapped to the extra glyphs (176 becomes 256) unless an object font is current
  // without a second font; that font gets the raw code.
  const std::uint8_t* definition =
      seek_glyph_definition(object && !second_font_active() ? code : map_symbol_code(code), &length);
  // The object font is the fallback for a code without a vector definition. It takes over the pen
  // and mode, and its end position is copied back so that the next character continues from there,
  // whichever font draws it.
  if (!definition && object) {
    TextOutputState& s = g_text_output;
    object->setVertical(s.vertical);
    object->setPosition(s.pen);
    object->setOutputMode(s.output_mode);
    int result = object->drawCharacter(code);
    s.pen = s.next = object->getPosition();
    return result;
  }
  if (!definition) {
    if (messages_available()) print_message(lookup_message(302, 1), code);
    return -1;
  }
  return run_glyph(code, definition, length);
}

int layout_text_string(TextLayoutRequest request) {
  TextOutputState& s = g_text_output;
  if (s.char_positions) s.char_positions[0] = 0;
  if (!request.text) return 0;
  // An object font alone lays out the whole string itself. With a second font active the loop
  // below runs instead and the font is chosen for each character.
  if (ShapeFont* object = current_object_font(); object && !second_font_active()) {
    object->setVertical(s.vertical);
    object->setPosition(s.pen);
    object->setOutputMode(s.output_mode);
    int count = object->layoutString(request.text, request.draw, request.length, request.literal);
    s.pen = s.next = object->getPosition();
    return count;
  }
  const char* p = request.text;
  const char* start = request.text;
  // A zero byte ends the text even when the given length reaches further.
  auto in_range = [&](const char* c) { return *c != 0 && (request.length < 0 || c - start < request.length); };
  int count = 0;
  while (in_range(p) && !g_text_break) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!request.literal && c == '%' && in_range(p + 1) && p[1] == '%' && !is_lead_byte(c)) {
      p += 2;
      // A "%%" at the very end of the text is dropped without being counted.
      if (!in_range(p)) break;
      char k = upper_ascii(*p);
      if (k == '%') {
        if (request.draw) draw_laid_out('%', 0);
        ++count;
        ++p;
      } else if (k == 'D' || k == 'P' || k == 'C') {
        int code = k == 'D' ? kOwnDegreeCode : k == 'P' ? kOwnPlusMinusCode : kOwnDiameterCode;
        if (current_font_is_object()) code = k == 'D' ? 176 : k == 'P' ? 177 : 8709;
        if (request.draw) draw_laid_out(code, 0);
        ++count;
        ++p;
      } else if (k == 'O' || k == 'U') {
        if (request.draw) toggle_text_line(k);
        ++p;
      } else if (k >= '0' && k <= '9') {
        int value = 0;
        // At most three digits are taken: "%%0655" gives code 65 and then an ordinary '5', two
        // characters in all.
        for (int digits = 0; digits < 3 && in_range(p) && *p >= '0' && *p <= '9'; ++digits, ++p)
          value = value * 10 + (*p - '0');
        if (request.draw) draw_laid_out(value, 1);
        ++count;
      } else {
        ++p;  // an unknown sequence is dropped
      }
      continue;
    }
    int code = c;
    ++p;
    if (is_lead_byte(c) && in_range(p)) {
      // The lead byte becomes the high half: 0x81 followed by 0x40 gives 0x8140. A lead byte that
      // ends the text is taken as a single-byte code.
      code = (c << 8) | static_cast<unsigned char>(*p);
      ++p;
    }
    if (request.draw) draw_laid_out(code, 0);
    // The result of drawing is not looked at, so a character without a glyph still counts.
    ++count;
  }
  // A line left open by the text is finished at the last pen position. Literal text cannot have
  // opened one here.
  if (!request.literal && request.draw) toggle_text_line(0);
  return count;
}

int text_extents(const char* text, double height, int include_pen_up_moves, int length, int literal) {
  TextOutputState& s = g_text_output;
  TR_ASSERT(text != nullptr);
  // The extents start inverted, so the first point grown replaces them, and a maximum still below
  // the minimum afterwards means that nothing was measured.
  s.extents[0] = s.extents[2] = 1e10;
  s.extents[1] = s.extents[3] = -1e10;
  if (text && (current_main_font() || current_second_font())) {
    s.output_mode = include_pen_up_moves ? kTextMeasureMoves : kTextMeasure;
    const Point3 origin{0, 0, 0};
    begin_text_output(0, height, &origin, 1.0, 0, 0);
    layout_text_string(TextLayoutRequest{text, 1, length, literal});
    pop_draw_transform();
    s.output_mode = kTextDraw;
    if (ShapeFont* object = current_object_font()) {
      object->setOutputMode(kTextDraw);
      // The object font keeps extents of its own. They are merged before the test below, or text
      // drawn only by that font would count as unmeasured.
      object->mergeExtents(s.extents);
    }
  }
  if (s.extents[1] >= s.extents[0]) return 0;
  s.extents[0] = s.extents[1] = s.extents[2] = s.extents[3] = 0;
  return -1;
}

int text_extents_box(const char* text, Point3 box[4], int length, int literal) {
  // When nothing was measured the extents are all 0, so the four corners fall on the origin and
  // the result is -1.
  int result = text_extents(text, 1.0, 0, length, literal);
  const double* e = g_text_output.extents;
  box[0] = Point3{e[0], e[2], 0};
  box[1] = Point3{e[1], e[2], 0};
  box[2] = Point3{e[1], e[3], 0};
  box[3] = Point3{e[0], e[3], 0};
  return result;
}

void get_text_pen_position(Point3& out) {
  if (ShapeFont* object = current_object_font()) out = object->getPosition();
  else out = g_text_output.pen;
}

void set_text_pen_position(const Point3& p) {
  if (ShapeFont* object = current_object_font()) object->setPosition(p);
  // The shared pen is set even while an object font is current, because draw_character passes this
  // pen to the font before drawing.
  g_text_output.pen = g_text_output.next = p;
}

}  // namespace tracery

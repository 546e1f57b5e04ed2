/*
 * Runs the byte code of vector glyphs: a loop takes a byte, turns it into pen moves, strokes,
 * arcs, scale changes or subglyph calls, and leaves the results in a text output state. The two
 * entry points choose the state and the font variant through g_run and g_variant, run the shared
 * loop, then put the old values back, so runs can nest. Strokes end in one segment routine, which
 * sends them to the line hook when drawing or widens the extents when measuring. Straight moves
 * use the precomputed direction table, so the table must be refreshed after the draw transform
 * changes and before a glyph runs. Subglyphs work on the same state, sharing its pen, position
 * stack and work budget with the glyph that called them.
 */
#include "annotation/glyph_interpreter.h"

#include <cmath>
#include <cstring>

#include "annotation/text_output.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

TextOutputState g_text_output;
int g_text_break = 0;

// The larger component is 1 in every entry, so diagonals are longer than the axis directions. A
// length of 3 in direction 2 moves 3 right and 3 up, not 3 along the diagonal.
const double kGlyphDirections[16][2] = {
    {1, 0},  {1, 0.5},  {1, 1},  {0.5, 1},  {0, 1},  {-0.5, 1},  {-1, 1},  {-1, 0.5},
    {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5},
};

namespace {

constexpr int kGlyphGroup = 302;
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfRoot2 = 0.70710678118654752440;
// Sines of the eight multiples of 45 degrees; the cosine is read from the same table two places
// on, as cos(a) = sin(a + 90). Exact zeros and ones keep arc ends on the axes free of rounding
// residue.
const double kOctantSin[8] = {0, kHalfRoot2, 1, kHalfRoot2, 0, -kHalfRoot2, -1, -kHalfRoot2};
// A bulge byte of 127 is a half circle.
constexpr double kBulgeScale = 1.0 / 127.0;
// Chords of drawn arcs: this many per full turn.
constexpr int kArcStepsPerTurn = 48;
// Extended subglyphs: the width term's addend and the rounding of the move past the box.
constexpr double kBoxWidthAddend = 0.0;
constexpr double kBoxAdvanceRounding = 0.5;

TextLineHook g_line_hook = nullptr;
// The state the running glyph works on, and how its font differs from the program's own.
TextOutputState* g_run = &g_text_output;
// Null while a glyph of the program's own fonts runs. When set, it changes how command 7, stack
// errors and the break flag are handled in the loop below.
const GlyphVariant* g_variant = nullptr;

double octant_angle(int octant) { return octant * (kPi / 4.0); }

constexpr int kObjectGlyphGroup = 571;

// The flag two tells whether b is passed on, so it must agree with the number of values the
// message's format takes.
void report_message(int group, int id, int a, int b, int two) {
  if (!messages_available()) return;
  const char* format = lookup_message(group, id);
  if (two) print_message(format, a, b);
  else print_message(format, a);
}
void report_glyph_message(int id, int a, int b, int two) { report_message(kGlyphGroup, id, a, b, two); }

// Reads the glyph's bytes; past the definition's end it yields -1.
struct GlyphReader {
  const std::uint8_t* data;
  size_t length;
  size_t pos;
  // A byte comes back as 0..255, so -1 cannot be mistaken for data. The position stays at the end,
  // and further calls yield -1 again.
  int next() { return pos < length ? data[pos++] : -1; }
};

// Two's complement of one byte: 127 stays 127, 128 becomes -128 and 217 becomes -39.
int signed_byte(int b) { return b >= 128 ? b - 256 : b; }

// Maps a text-local displacement into drawing coordinates. Directions 0 and 4 are the transformed
// x and y axes, so the state's direction table must already be built.
Vector3 local_vector(double x, double y) {
  const TextOutputState& s = *g_run;
  return Vector3{x * s.directions[0].x + y * s.directions[4].x, x * s.directions[0].y + y * s.directions[4].y,
                 x * s.directions[0].z + y * s.directions[4].z};
}

// A pen-up move counts only from mode kTextMeasureMoves upward. With copy set the pen advances
// even when nothing was output, while a skipped command leaves it where it was.
void output_glyph_segment(int pen_down, bool copy) {
  TextOutputState& s = *g_run;
  if (s.skip) return;
  if (pen_down || s.output_mode >= kTextMeasureMoves) {
    if (s.output_mode != kTextDraw) {
      grow_text_extents(s.pen);
      grow_text_extents(s.next);
    } else if (g_line_hook) {
      g_line_hook(s.pen, s.next);
    }
  }
  if (copy) s.pen = s.next;
}

void glyph_displacement(int dx, int dy) {
  TextOutputState& s = *g_run;
  // The pair (0, 0) ends a run of displacements. It is tested before skip, since a skipped run
  // must still find its end; otherwise the following commands would be read as operands.
  if (dx == 0 && dy == 0) {
    s.pending = 0;
    return;
  }
  if (s.skip) return;
  // Inside a box, x and y have separate scales; elsewhere one glyph scale serves both.
  Vector3 v = s.box_mode ? local_vector(dx * s.box_x, dy * s.box_y)
                         : local_vector(dx * s.glyph_scale, dy * s.glyph_scale);
  s.next = Point3{s.pen.x + v.x, s.pen.y + v.y, s.pen.z + v.z};
  output_glyph_segment(s.pen_down, true);
}

// An arc in text-local coordinates from start to end angle, counter-clockwise; full turns for
// circles. Output in chords; the pen goes to end_point (in local coordinates) unless a circle.
void output_glyph_arc(const Point3& centre, double radius, double start, double end, bool circle,
                      const Point3& end_point) {
  TextOutputState& s = *g_run;
  if (s.skip) return;
  double sweep = circle ? 2 * kPi : end - start;
  // A quarter turn gives 0.25 * 48 = 12 chords. Rounding up and the minimum of 1 keep very small
  // sweeps from losing their stroke.
  int steps = static_cast<int>(std::ceil(sweep / (2 * kPi) * kArcStepsPerTurn));
  if (steps < 1) steps = 1;
  const Point3 saved_pen = s.pen;
  const bool draws = s.pen_down || s.output_mode >= kTextMeasureMoves;
  // Without a usable radius no chords are output, but the pen still goes to the end point below,
  // so the rest of the glyph keeps its place.
  if (draws && radius > 0 && std::isfinite(radius)) {
    Point3 local{centre.x + radius * std::cos(start), centre.y + radius * std::sin(start), centre.z};
    // The pen is set to the start of the sweep, which for a clockwise arc is the far end: callers
    // swap the angles because chords run counter-clockwise here.
    transform_point(s.pen, local, g_draw_transform, 1);
    for (int i = 1; i <= steps; ++i) {
      double a = start + sweep * i / steps;
      local = Point3{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
      transform_point(s.next, local, g_draw_transform, 1);
      // The pen was already checked in draws, hence the constant 1.
      output_glyph_segment(1, true);
    }
  }
  if (circle) {
    s.pen = saved_pen;
  } else {
    // The given end point replaces the last chord's end. A clockwise arc needs this, since its
    // chords finish where the glyph's pen began.
    transform_point(s.pen, end_point, g_draw_transform, 1);
  }
  s.next = s.pen;
}

// Arcs are worked out in text-local coordinates, where they are circular; under a slanted or
// unevenly scaled draw transform they would be ellipses. This brings the pen back there.
Point3 local_pen() {
  Point3 p;
  draw_to_local_point(g_run->pen, p);
  return p;
}

// The second byte holds the direction in bit 7, the start octant in bits 4 to 6 and the octant
// count in bits 0 to 2, with count 0 for a full circle. 0x12 runs counter-clockwise from 45 to 135
// degrees; 0x92 starts at 45 too but goes clockwise to octant 7, at 315 degrees.
void glyph_octant_arc(int radius_byte, int octant_byte) {
  TextOutputState& s = *g_run;
  // Cleared before the skip test: the operands are already read, so the command is over even when
  // it draws nothing.
  s.pending = 0;
  if (s.skip) return;
  double r = radius_byte * s.glyph_scale;
  int start = (octant_byte >> 4) & 7, count = octant_byte & 7;
  bool clockwise = (octant_byte & 0x80) != 0;
  Point3 p = local_pen();
  // The pen lies on the circle at the start octant, so the centre is the pen minus the radius
  // along that angle.
  Point3 centre{p.x - r * kOctantSin[(start + 2) % 8], p.y - r * kOctantSin[start], p.z};
  if (count == 0) {
    output_glyph_arc(centre, r, 0, 2 * kPi, true, p);
    return;
  }
  // The remainder of a negative number is negative in C++, so 8 is added before the second
  // remainder: 1 - 2 gives -1 and then 7.
  int end = ((clockwise ? start - count : start + count) % 8 + 8) % 8;
  Point3 end_point{centre.x + r * kOctantSin[(end + 2) % 8], centre.y + r * kOctantSin[end], p.z};
  double a1 = octant_angle(start), a2 = octant_angle(end);
  if (clockwise) std::swap(a1, a2);
  // Keeps the sweep positive across angle 0. The clockwise example 0x92 becomes 315 to 45 after
  // the swap, and then 315 to 405, a quarter turn.
  if (a2 <= a1) a2 += 2 * kPi;
  output_glyph_arc(centre, r, a1, a2, false, end_point);
}

// An offset counts 256ths of an octant and is rounded to whole degrees: 128 gives 22.5 and then 23
// degrees.
double offset_radians(int offset) {
  int degrees = static_cast<int>(offset * 45.0 / 256.0 + 0.5);
  return degrees * kPi / 180.0;
}

// The five bytes are start offset, end offset, radius high, radius low and an octant byte laid out
// as for the octant arc. Radius bytes 1 and 44 make 300 units.
void glyph_fraction_arc(const int bytes[5]) {
  TextOutputState& s = *g_run;
  s.pending = 0;
  if (s.skip) return;
  double start_offset = offset_radians(bytes[0]), end_offset = offset_radians(bytes[1]);
  double r = (bytes[2] * 256 + bytes[3]) * s.glyph_scale;
  int start = (bytes[4] >> 4) & 7, count = bytes[4] & 7;
  bool clockwise = (bytes[4] & 0x80) != 0;
  if (count == 0) count = 8;
  // A nonzero end offset means the last octant is only partly covered, so the end is counted from
  // where that octant begins. Start 0, count 3 and end offset 128 give octant 2 plus 23 degrees,
  // or 113 degrees.
  int span = bytes[1] != 0 ? count - 1 : count;
  int end = ((clockwise ? start - span : start + span) % 8 + 8) % 8;
  if (clockwise) {
    start_offset = -start_offset;
    end_offset = -end_offset;
  }
  double a1 = octant_angle(start) + start_offset, a2 = octant_angle(end) + end_offset;
  Point3 p = local_pen();
  Point3 centre{p.x - r * std::cos(a1), p.y - r * std::sin(a1), p.z};
  Point3 end_point{centre.x + r * std::cos(a2), centre.y + r * std::sin(a2), p.z};
  if (clockwise) std::swap(a1, a2);
  // Equal angles stand for a whole turn: count 0 was read as 8, which brings the end back to the
  // start octant, and the sweep becomes 360 degrees.
  if (a2 <= a1) a2 += 2 * kPi;
  output_glyph_arc(centre, r, a1, a2, false, end_point);
}

// Returns -1 when the bulge byte cannot be read.
int glyph_bulge_arc(int dx, int dy, GlyphReader& reader) {
  TextOutputState& s = *g_run;
  // The ending pair has no bulge byte after it, so this returns before reading; a read here would
  // swallow the next command.
  if (dx == 0 && dy == 0) {
    s.pending = 0;
    return 0;
  }
  // Read even while skipping, to keep the reader in step with the operands.
  int bulge = reader.next();
  if (bulge < 0) return -1;
  double h = signed_byte(bulge) * kBulgeScale;
  if (std::fabs(h) < 1e-9) {
    glyph_displacement(dx, dy);
    return 0;
  }
  if (s.skip) return 0;
  double cx = s.box_mode ? dx * s.box_x : dx * s.glyph_scale;
  double cy = s.box_mode ? dy * s.box_y : dy * s.glyph_scale;
  Point3 a = local_pen();
  Point3 b{a.x + cx, a.y + cy, a.z};
  // The bulge h is the tangent of a quarter of the arc's angle. The centre lies on the chord's
  // perpendicular bisector, at a distance that follows from (1/h - h)/2: h = 1 gives 0, so the
  // centre is the chord's midpoint.
  double big_b = (1.0 / h - h) / 2.0;
  Point3 centre{(a.x + b.x - big_b * (b.y - a.y)) / 2.0, (a.y + b.y + big_b * (b.x - a.x)) / 2.0, a.z};
  double r = std::hypot(a.x - centre.x, a.y - centre.y);
  double a1 = std::atan2(a.y - centre.y, a.x - centre.x), a2 = std::atan2(b.y - centre.y, b.x - centre.x);
  // A positive bulge runs counter-clockwise from a to b. A negative one is the counter-clockwise
  // arc from b to a, with the pen still ending at b. Byte 127 with a move of (10, 0) sweeps 180 to
  // 360 degrees, below the chord.
  if (h < 0) std::swap(a1, a2);
  if (a2 <= a1) a2 += 2 * kPi;
  output_glyph_arc(centre, r, a1, a2, false, b);
  return 0;
}

// The end of a glyph with a character-position array installed (horizontal text, outermost glyph).
void record_character_position(bool space) {
  // The array's first entry counts the characters done so far, and the position of the current one
  // goes to index n + 2. A measuring pass fills these entries and a drawing pass reads them back.
  TextOutputState& s = *g_run;
  double* e = s.char_positions;
  if (!e || s.subglyph_depth != 0 || s.vertical) return;
  int n = static_cast<int>(e[0]);
  if (n < 0) return;
  if (s.output_mode != kTextDraw) {
    // Spacing stretches the advance from the previous position: from 10 to 16 with spacing 1.5
    // gives 6 * 1.5 + 10 = 19. A leading space is measured from zero instead.
    double x = (space && n == 0) ? s.pen.x * s.char_spacing : (s.pen.x - e[n + 1]) * s.char_spacing + e[n + 1];
    s.pen.x = x;
    e[n + 2] = x;
    if (space) s.next.x = x;
  } else if (static_cast<int>(e[0]) + 1 != static_cast<int>(e[1])) {
    Point3 local{e[n + 2], 0, 0};
    // When drawing, the stored x replaces the place where the glyph's own strokes left the pen.
    transform_point(s.pen, local, g_draw_transform, 1);
  }
  e[0] += 1;
}

// The extended subglyph (command 7 followed by 0): a glyph drawn into a box of its own size.
int draw_extended_subglyph(int code, GlyphReader& reader) {
  TextOutputState& s = *g_run;
  int b[6];
  // Six operand bytes: glyph code high and low, signed x and y offset of the box, then its width
  // and height. They are taken before the skip test so that a skipped command is passed over
  // whole.
  for (int& v : b) {
    v = reader.next();
    if (v < 0) return -1;
  }
  if (s.skip) {
    s.skip = 0;
    return 0;
  }
  int glyph = b[0] * 256 + b[1];
  int xo = signed_byte(b[2]), yo = signed_byte(b[3]);
  // A missing font value counts as 1, which keeps the divisions below defined.
  double w_value = s.second_font_width > 0 ? s.second_font_width : 1.0;
  double a_value = s.main_font_above > 0 ? s.main_font_above : 1.0;
  double box_x = s.glyph_scale * b[4] * (1.0 / w_value + kBoxWidthAddend) / a_value;
  double box_y = b[5] / a_value * s.glyph_scale;
  const double outer_scale = s.glyph_scale, outer_divisor = s.font_divisor;
  const int outer_pen_down = s.pen_down;
  // The move to the box is measured in the glyph's own scale, so an enclosing box is switched off
  // first, and the pen is lifted so that the move draws nothing.
  s.box_mode = 0;
  s.pen_down = 0;
  glyph_displacement(xo, yo);
  s.box_mode = 1;
  s.box_x = box_x;
  s.box_y = box_y;
  // The raised depth also tells the nested run not to refill the work budget and not to record a
  // character position.
  ++s.subglyph_depth;
  int result = s.subglyph_depth > kMaxSubglyphDepth ? -1 : draw_character(glyph, 0);
  --s.subglyph_depth;
  // A nested extended subglyph overwrites these three fields, so they are set again before the
  // move that is measured in box units.
  s.box_x = box_x;
  s.box_y = box_y;
  s.box_mode = 1;
  // The above value rounded to a whole unit, for example 10.6 to 11, since displacements are whole
  // numbers.
  int back = static_cast<int>(a_value + kBoxAdvanceRounding);
  s.pen_down = 0;
  glyph_displacement(-back, 0);
  s.box_mode = 0;
  s.glyph_scale = outer_scale;
  s.font_divisor = outer_divisor;
  // Back to where the box began (the moves in and out with the pen up), so that the glyph
  // continues from its own origin with its own pen.
  s.pen_down = 0;
  glyph_displacement(-xo, -yo);
  s.pen_down = outer_pen_down;
  s.pending = 0;
  (void)code;
  // A failure is reported only here, after the scale, divisor and pen flag are back in place.
  return result == 0 ? 0 : -1;
}

}  // namespace

TextLineHook set_text_line_hook(TextLineHook hook) {
  TextLineHook previous = g_line_hook;
  g_line_hook = hook;
  return previous;
}

TextLineHook text_line_hook() { return g_line_hook; }

// Widens the extents of the state now running; outside a glyph run that is the program's own
// state.
void grow_text_extents(const Point3& p) {
  double* e = g_run->extents;
  if (p.x < e[0]) e[0] = p.x;
  if (p.x > e[1]) e[1] = p.x;
  if (p.y < e[2]) e[2] = p.y;
  if (p.y > e[3]) e[3] = p.y;
}

void refresh_text_directions() { refresh_text_directions(g_text_output); }

void refresh_text_directions(TextOutputState& s) {
  const TransformMatrix& m = g_draw_transform;
  Vector3 x_col, y_col;
  transform_point(x_col, Vector3{1, 0, 0}, m, 0);
  transform_point(y_col, Vector3{0, 1, 0}, m, 0);
  // Directions 0 and 4 hold the two columns themselves, so they serve as the key of the cached
  // table. The comparison is by bytes: 0.0 and -0.0 differ and merely cause a rebuild.
  if (std::memcmp(&x_col, &s.directions[0], sizeof x_col) == 0 && std::memcmp(&y_col, &s.directions[4], sizeof y_col) == 0)
    return;
  for (int d = 0; d < 16; ++d) {
    const double a = kGlyphDirections[d][0], b = kGlyphDirections[d][1];
    s.directions[d] = Vector3{a * x_col.x + b * y_col.x, a * x_col.y + b * y_col.y, a * x_col.z + b * y_col.z};
  }
}

int run_glyph_here(int code, const std::uint8_t* definition, size_t length);

// Selects the program's own state even when called from inside an object font's glyph, and hands
// the former state and variant back afterwards, whatever the result.
int run_glyph(int code, const std::uint8_t* definition, size_t length) {
  TextOutputState* saved_state = g_run;
  const GlyphVariant* saved_variant = g_variant;
  g_run = &g_text_output;
  g_variant = nullptr;
  int result = run_glyph_here(code, definition, length);
  g_run = saved_state;
  g_variant = saved_variant;
  return result;
}

// The state and the variant are used by address and must live until the call returns; nothing
// keeps them after that.
int run_glyph_with(TextOutputState& state, const GlyphVariant& variant, int code, const std::uint8_t* definition,
                   size_t length) {
  TextOutputState* saved_state = g_run;
  const GlyphVariant* saved_variant = g_variant;
  g_run = &state;
  g_variant = &variant;
  int result = run_glyph_here(code, definition, length);
  g_run = saved_state;
  g_variant = saved_variant;
  return result;
}

int run_glyph_here(int code, const std::uint8_t* definition, size_t length) {
  TextOutputState& s = *g_run;
  // Glyph units per drawing unit: height factor 5 with divisor 10 gives 0.5. Without a divisor the
  // height factor is used as it is.
  s.glyph_scale = s.font_divisor != 0 ? s.height_factor / s.font_divisor : s.height_factor;
  // A null definition is read as an empty one, so it ends in the message for missing data.
  GlyphReader reader{definition, definition ? length : 0, 0};
  while (reader.pos < reader.length && reader.data[reader.pos] != 0) ++reader.pos;  // the name
  if (reader.pos < reader.length) ++reader.pos;
  s.pen_down = 1;
  s.pending = 0;
  // Refilled for the outermost glyph only. Subglyphs draw on what is left, which bounds the whole
  // character and not just one definition.
  if (s.subglyph_depth == 0) s.work_left = kMaxGlyphWork;
  for (;;) {
    // One unit is spent on each pass of the loop; operands read within a pass are not counted
    // again.
    if (--s.work_left < 0) {
      report_glyph_message(10, code, 0, 0);
      return -1;
    }
    int byte = reader.next();
    if (byte < 0) {
      report_glyph_message(4, byte, code, 1);
      return -1;
    }
    // Commands 8 to 13 merely set pending to 1 to 6; their operands are collected from the next
    // pass on. This test must come before the command switch, because an operand may have any
    // value, including those of commands.
    if (s.pending) {
      int second = -1;
      switch (s.pending) {
        case 1:
        case 2:
          second = reader.next();
          if (second < 0) break;
          glyph_displacement(signed_byte(byte), signed_byte(second));
          // A single displacement ends after its pair, while a run goes on until the pair (0, 0)
          // has cleared pending. Until then skip stays set, so one command 14 passes over the
          // whole run.
          if (s.pending == 1) {
            s.pending = 0;
            s.skip = 0;
          } else if (s.pending == 0) {
            s.skip = 0;  // the terminating pair ends the skip of a command 14 before the run
          }
          break;
        case 3:
          second = reader.next();
          if (second < 0) break;
          glyph_octant_arc(byte, second);
          s.skip = 0;
          break;
        case 4: {
          int bytes[5] = {byte, 0, 0, 0, 0};
          // The value -2 marks a missing operand and stops the loop; it is turned into the common
          // error value -1 below.
          for (int i = 1; i < 5 && second != -2; ++i) {
            bytes[i] = reader.next();
            if (bytes[i] < 0) second = -2;
          }
          if (second == -2) {
            second = -1;
            break;
          }
          second = 0;
          glyph_fraction_arc(bytes);
          s.skip = 0;
          break;
        }
        case 5:
        case 6: {
          second = reader.next();
          if (second < 0) break;
          // Noted before the call, because the arc clears pending itself when it meets the pair
          // (0, 0).
          bool single = s.pending == 5;
          if (glyph_bulge_arc(signed_byte(byte), signed_byte(second), reader) < 0) {
            second = -1;
            break;
          }
          if (single) {
            s.pending = 0;
            s.skip = 0;
          } else if (s.pending == 0) {
            s.skip = 0;
          }
          break;
        }
        default:
          s.pending = 0;
          second = 0;
          break;
      }
      if (second < 0) {
        report_glyph_message(4, -1, code, 1);
        return -1;
      }
    } else if (byte >= 16) {
      if (s.skip) {
        s.skip = 0;
      } else {
        // A vector byte: length 1 to 15 in the high half, direction in the low half. 0x34 moves 3
        // units in direction 4, straight up.
        int len = byte >> 4, dir = byte & 15;
        Vector3 v;
        // The box scales x and y apart, so the grid vector is scaled first and transformed after;
        // the ready-made direction table would allow a single factor only.
        if (s.box_mode)
          v = local_vector(len * kGlyphDirections[dir][0] * s.box_x, len * kGlyphDirections[dir][1] * s.box_y);
        else
          v = Vector3{len * s.glyph_scale * s.directions[dir].x, len * s.glyph_scale * s.directions[dir].y,
                      len * s.glyph_scale * s.directions[dir].z};
        s.next = Point3{s.pen.x + v.x, s.pen.y + v.y, s.pen.z + v.z};
        output_glyph_segment(s.pen_down, true);
      }
    } else {
      switch (byte) {
        case 0:
          // Within a subglyph this call returns at once, so a character is counted one time, at
          // the end of its outermost glyph.
          record_character_position((code & 0xFF) == ' ');
          return 0;
        case 1:
        case 2:
          if (s.skip) {
            s.skip = 0;
            break;
          }
          // Lowering the pen while measuring counts the point itself, even if no stroke follows.
          if (byte == 1 && s.output_mode != kTextDraw) grow_text_extents(s.pen);
          s.pen_down = byte == 1 ? 1 : 0;
          break;
        case 3:
        case 4: {
          // The operand is taken before skip is looked at, or a skipped scale command would leave
          // it to be run as a command.
          int n = reader.next();
          if (n < 0) {
            report_glyph_message(4, n, code, 1);
            return -1;
          }
          // A factor of 0 would make every later coordinate infinite; it is ignored.
          if (!s.skip && n != 0) {
            // Both factors change together: glyph_scale serves the current glyph, and
            // height_factor is what the scale is recomputed from when a subglyph starts or
            // returns.
            if (byte == 3) {
              s.glyph_scale /= n;
              s.height_factor /= n;
            } else {
              s.glyph_scale *= n;
              s.height_factor *= n;
            }
          }
          s.skip = 0;
          break;
        }
        case 5:
        case 6:
          if (!s.skip) {
            if (g_variant && (byte == 5 ? s.stack_depth >= kTextStackSize : s.stack_depth <= 0)) {
              // Object fonts report and go on with the stack as it is.
              report_message(kObjectGlyphGroup, byte == 5 ? 2 : 3, code, 0, 0);
              s.skip = 0;
              break;
            }
            if (byte == 5 ? s.stack_depth >= kTextStackSize : s.stack_depth <= 0) {
              report_glyph_message(5, 0, 0, 0);
              report_glyph_message(byte == 5 ? 2 : 3, code, 0, 0);
              return -1;
            }
            // The stack and its depth belong to the state, so a subglyph shares the four places
            // with its caller. A pop moves the pen without a stroke and without widening the
            // extents.
            if (byte == 5) s.stack[s.stack_depth++] = s.pen;
            else s.pen = s.stack[--s.stack_depth];
            s.next = s.pen;
          }
          s.skip = 0;
          break;
        case 7: {
          int n = reader.next();
          if (n < 0) {
            report_glyph_message(4, n, code, 1);
            return -1;
          }
          if (g_variant) {
            // Object fonts give a two-byte code, high byte first: 1 and 44 make 300. Zero has no
            // special meaning in this form.
            int low = reader.next();
            if (low < 0) {
              report_message(kObjectGlyphGroup, 1, -1, code, 1);
              return -1;
            }
            if (s.skip) {
              s.skip = 0;
              break;
            }
            if (s.subglyph_depth >= kMaxSubglyphDepth) {
              report_glyph_message(9, code, 0, 0);
              return -1;
            }
            ++s.subglyph_depth;
            int result = g_variant->subglyph(g_variant->context, n * 256 + low);
            --s.subglyph_depth;
            s.pending = 0;
            if (result != 0) return -1;
            break;
          }
          if (n == 0) {
            if (draw_extended_subglyph(code, reader) < 0) return -1;
            break;
          }
          if (s.skip) {
            s.skip = 0;
            break;
          }
          if (s.subglyph_depth >= kMaxSubglyphDepth) {
            report_glyph_message(9, code, 0, 0);
            return -1;
          }
          const double outer_divisor = s.font_divisor;
          ++s.subglyph_depth;
          int result = draw_character(n, 0);
          --s.subglyph_depth;
          s.font_divisor = outer_divisor;
          // The called glyph may come from a font with another divisor. The scale is recomputed
          // from the current height factor, so a scale change the subglyph left standing carries
          // over to this glyph.
          s.glyph_scale = outer_divisor != 0 ? s.height_factor / outer_divisor : s.height_factor;
          s.pending = 0;
          if (result != 0) return -1;
          break;
        }
        case 8: s.pending = 1; break;
        case 9: s.pending = 2; break;
        case 10: s.pending = 3; break;
        case 11: s.pending = 4; break;
        case 12: s.pending = 5; break;
        case 13: s.pending = 6; break;
        case 14:
          // In vertical text the next command runs, otherwise it is passed over, which lets one
          // glyph carry moves for vertical text alone. Inside a box the command is skipped in both
          // cases.
          s.skip = (s.vertical && !s.box_mode) ? 0 : 1;
          break;
        // Byte 15 is the one value left without a meaning.
        default:
          if (g_variant) report_message(kObjectGlyphGroup, 1, byte, code, 1);
          else report_glyph_message(4, byte, code, 1);
          return -1;
      }
    }
    // Looked at once per pass, after the byte's work is complete, so a stopped glyph does not end
    // in the middle of a command.
    if (g_text_break && !g_variant) return -1;
  }
}

void reset_text_output_state() {
  std::memset(&g_text_output, 0, sizeof g_text_output);
  g_text_output.height_factor = 1.0;
  g_text_output.char_spacing = 1.0;
  // The extents start inside out, so that the first point sets both bounds: after (3, 4) they read
  // 3, 3, 4, 4. The zeroed direction table will not match an ordinary transform and is rebuilt at
  // the next refresh.
  g_text_output.extents[0] = g_text_output.extents[2] = 1e10;
  g_text_output.extents[1] = g_text_output.extents[3] = -1e10;
  g_line_hook = nullptr;
  g_text_break = 0;
}
TR_REGISTER_STATE_RESET(reset_text_output_state, kResetRankProgram)

}  // namespace tracery

/*
 * Lays out a paragraph and later hands out its runs in place, by walking the buffer with
 * split_text_runs and a different callback for each purpose. relayout_paragraph lets wrap_run
 * break the lines when the frame wraps, clears the line records, lets measure_run fill them, then
 * sums the sizes and writes each line's offset. walk_placed_runs reads the offsets and heights
 * back through place_run, so it needs a finished layout and the same frame. The callbacks share
 * the line records, and the buffer carries the pending blank width and the pen between runs. A
 * failed measurement stops the walk.
 */
#include "entities/paragraph_layout.h"

#include <cmath>
#include <cstring>

#include "platform/state_reset.h"

namespace tracery {

// Null until a measurer is installed, and null again after a state reset, so it must then be
// installed anew.
ParagraphRunMeasurer g_paragraph_run_measurer = nullptr;
long g_paragraph_layout_serial = 0;
void reset_paragraph_layout_state() {
  g_paragraph_run_measurer = nullptr;
  g_paragraph_layout_serial = 0;
}
TR_REGISTER_STATE_RESET(reset_paragraph_layout_state, kResetRankEntities)

namespace {

constexpr ParagraphLayoutConstants K = kParagraphLayout;

// The advance of one blank in a format, kept for the pass: the fonts' advances add up, so a run
// measured with its trailing blanks gives its measure without them too.
struct BlankAdvance {
  bool known = false;
  char font[kRunFontNameSize] = {};
  double height = 0.0, width_factor = 0.0, tracking = 0.0;
  int vertical = 0;
  double width = 0.0, pitch = 0.0;
};

// Shared by both passes of one relayout_paragraph call, which starts it with an empty blank cache,
// so no advance carries over from an earlier layout.
struct Pass {
  FormattedTextBuffer* text;
  ParagraphFrame* frame;
  BlankAdvance blank;
};

struct Measured {
  double width = 0.0;
  double height = 0.0;
  TextBox box;
};

// Clears out before looking for the measurer, so that without one the caller finds default values
// and not those of an earlier run.
bool measure(const char* run, int length, const TextRunState& state, int with_blanks, int vertical, Measured* out) {
  *out = Measured{};
  if (!g_paragraph_run_measurer) return false;
  return g_paragraph_run_measurer(run ? run : "", run ? length : 0, state, with_blanks, vertical, &out->width,
                                  &out->height, &out->box) != 0;
}

bool is_stacked(const TextRunState* state) { return (state->flags & kRunStacked) != 0; }
// A stacked run counts as horizontal even in a column text; place_run likewise measures its parts
// with vertical 0.
int vertical_of(const Pass& pass, const TextRunState* state) {
  return pass.frame->drawing_direction == 3 && !is_stacked(state) ? 1 : 0;
}
// The lower text of a stacked run, right behind the upper text's terminator.
const char* lower_text(const char* run, int length) { return run + length + 1; }
int text_length(const char* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

int trailing_blanks(const char* run, int length) {
  int n = 0;
  while (n < length && run[length - 1 - n] == ' ') ++n;
  return n;
}

// The advance of one blank in the state's format; false when it cannot be measured.
bool blank_advance(Pass& pass, const TextRunState& state, int vertical, double* width, double* pitch) {
  BlankAdvance& b = pass.blank;
  // The cached advance holds for one format, so a difference in any of these values measures the
  // blank again. If that fails, the old entry stays, still matched to its own format.
  if (!b.known || b.height != state.height || b.width_factor != state.width_factor || b.tracking != state.tracking ||
      b.vertical != vertical || std::strcmp(b.font, state.font_name) != 0) {
    Measured one;
    if (!measure(" ", 1, state, 1, vertical, &one)) return false;
    b.known = true;
    std::memcpy(b.font, state.font_name, sizeof b.font);
    b.height = state.height;
    b.width_factor = state.width_factor;
    b.tracking = state.tracking;
    b.vertical = vertical;
    b.width = one.width;
    b.pitch = one.height;
  }
  *width = b.width;
  *pitch = b.pitch;
  return true;
}

// A run measured once with its trailing blanks, and its measure without them.
bool measure_both(Pass& pass, const char* run, int length, const TextRunState& state, int vertical, Measured* with,
                  double* width_without, double* height_without) {
  if (!measure(run, length, state, 1, vertical, with)) return false;
  *width_without = with->width;
  *height_without = with->height;
  const int blanks = run ? trailing_blanks(run, length) : 0;
  if (blanks == 0) return true;
  // A run of blanks alone has no measure without them, so it adds nothing of its own to the fit
  // test in wrap_run.
  if (blanks == length) {
    *width_without = *height_without = 0.0;
    return true;
  }
  // Subtracting the blanks spares a second measurement of the whole run: a run 10 wide that ends
  // in two blanks of 1.5 each is 7 wide without them.
  double bw = 0.0, bh = 0.0;
  if (!blank_advance(pass, state, vertical, &bw, &bh)) return false;
  *width_without = with->width - blanks * bw;
  if (vertical) *height_without = with->height - blanks * bh;
  return true;
}

// Adds up the current line's extent and asks for a break before a run that would exceed the frame.
// The fit test takes the run without its trailing blanks, so a blank at the end of a line does not
// push its word to the next one.
int wrap_run(const char* run, int length, TextRunState* state, int line, void* user) {
  Pass& pass = *static_cast<Pass*>(user);
  if (!run) length = 0;
  const int vertical = vertical_of(pass, state);
  Measured with, lower;
  double w = 0.0, h = 0.0;
  if (!measure_both(pass, run, length, *state, vertical, &with, &w, &h)) return kRunStop;
  double advance = with.width, lower_advance = 0.0;
  if (run && is_stacked(state)) {
    const char* low = lower_text(run, length);
    double lw = 0.0, lh = 0.0;
    if (!measure_both(pass, low, text_length(low), *state, vertical, &lower, &lw, &lh)) return kRunStop;
    // A stack is as wide as its wider part, and as high as both parts with a gap between them.
    w = std::fmax(w, lw);
    h = state->height * K.L + lh + h;
    lower_advance = lower.width;
  }
  ParagraphLine& record = pass.text->lines()[line];
  if (pass.frame->drawing_direction != 3) {
    // The first run on an empty line is accepted however wide it is, since a break before it would
    // gain nothing. For a width of 10 and a line at 6, a run of 5 with a trailing blank of 1 fits,
    // as 6 + 4 is not over 10; the line then stands at 11 and the next run breaks.
    if (record.width > 0.0 && record.width + w > pass.frame->width) return kRunBreakBefore;
    if (run && is_stacked(state)) advance = std::fmax(advance, lower_advance);
    record.width += advance;
    return kRunGoOn;
  }
  // In a column text the frame's width limits the length of the column, so the test is on the
  // pitch.
  if (record.pitch > 0.0 && record.pitch + h > pass.frame->width) return kRunBreakBefore;
  if (!(run && is_stacked(state))) h = with.height;
  record.pitch += state->height * K.Kc + h;
  return kRunGoOn;
}

// Fills the line's record from its runs. In rows, trailing blanks are held back as the pending
// width and added when a later run follows, so blanks at the end of a line do not count in its
// width.
int measure_run(const char* run, int length, TextRunState* state, int line, void* user) {
  Pass& pass = *static_cast<Pass*>(user);
  if (!run) length = 0;
  const int vertical = vertical_of(pass, state);
  Measured m;
  if (!measure(run, length, *state, 1, vertical, &m)) return kRunStop;
  double w = m.width, h = m.height;
  FormattedTextBuffer& text = *pass.text;
  ParagraphLine& record = text.lines()[line];
  const bool stacked = run && is_stacked(state);
  Measured lower;
  if (stacked) {
    const char* low = lower_text(run, length);
    if (!measure(low, text_length(low), *state, 1, vertical, &lower)) return kRunStop;
  }
  if (pass.frame->drawing_direction == 3) {
    if (length > 0 && h > 0.0) {
      // The gap held back by the run before is added now, and this run's own gap is taken off
      // below. With runs of height 5, a gap of 1 and nothing pending at first, the pitch goes to
      // 4, then to 4 + 1 + 5 - 1 = 9.
      record.pitch += text.pendingBlankWidth();
      text.setPendingBlankWidth(state->height * K.Kc);
    }
    if (stacked) {
      w = std::fmax(w, lower.width);
      h += state->height * K.S * K.K2 + lower.height;
    }
    record.width = std::fmax(record.width, w);
    record.pitch += h - text.pendingBlankWidth();
    return kRunGoOn;
  }
  double trailing = 0.0;
  if (length > 0 && w > 0.0) {
    // Example: a run of 12 that ends in a blank of 2 adds 10 and leaves 2 pending; a following run
    // of 9 without blanks adds 2 + 9, which makes 21.
    record.width += text.pendingBlankWidth();
    text.setPendingBlankWidth(0.0);
    // The run's tail: its last non-blank character and the blanks after it.
    int end = length;
    while (end > 0 && run[end - 1] == ' ') --end;
    const int tail = end > 0 ? end - 1 : 0;
    Measured with, without;
    if (!measure(run + tail, length - tail, *state, 1, vertical, &with) ||
        !measure(run + tail, length - tail, *state, 0, vertical, &without))
      return kRunStop;
    trailing = with.width - without.width;
    text.setPendingBlankWidth(trailing);
  }
  double above, below, pitch;
  if (stacked) {
    w = std::fmax(w, lower.width);
    // The lower text stands on the base line, so the whole stack counts as above and nothing as
    // below.
    above = state->height * K.L + lower.height + h;
    below = 0.0;
    pitch = above;
  } else {
    // A box whose minimum exceeds its maximum holds no strokes and counts as 0. Strokes that reach
    // down to -0.3 give a below of 0.3. Strokes that stay over the base line give a negative
    // value, which the maximum with the line's record below discards.
    below = m.box.min_y <= m.box.max_y ? -m.box.min_y : 0.0;
    above = std::fmax(state->height, m.box.min_y <= m.box.max_y ? m.box.max_y : 0.0);
    pitch = state->height * K.L + above;
  }
  record.pitch = std::fmax(record.pitch, pitch);
  record.above = std::fmax(record.above, above);
  record.below = std::fmax(record.below, below);
  record.width += w - trailing;
  return kRunGoOn;
}

// The upward direction of the text: normal (0,0,1) and direction (1,0,0) give (0,1,0). The result
// is normalized but frame.direction is used as it stands, so it must have unit length for widths
// to come out true.
Vector3d y_axis(const ParagraphFrame& frame) { return frame.normal.cross(frame.direction).normal(); }
// Attachments count from 1 to 9, row by row: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2, middle
// right.
int row_of(int attachment) { return (attachment - 1) / 3; }     // 0 top, 1 middle, 2 bottom
int column_of(int attachment) { return (attachment - 1) % 3; }  // 0 left, 1 centre, 2 right

// ---- Placing the runs -----------------------------------------------------------------------

struct PlacePass {
  FormattedTextBuffer* text;
  const ParagraphFrame* frame;
  Vector3d y;
  PlacedRunCallback callback;
  void* user;
};

// The bytes of the first character: a symbol text whole, else one UTF-8 sequence.
int first_character_length(const char* run, int length) {
  // The symbol texts are tried first, so that one of them counts whole and is not cut at its first
  // byte or sequence.
  for (const char* symbol : {kRunDegreeText, kRunPlusMinusText, kRunDiameterText}) {
    const int n = static_cast<int>(std::strlen(symbol));
    if (length >= n && std::strncmp(run, symbol, static_cast<size_t>(n)) == 0) return n;
  }
  const unsigned char lead = static_cast<unsigned char>(run[0]);
  // The lead byte tells the length of the sequence: 0xe2 gives 3. A stray continuation byte counts
  // as one, and the limit below keeps a sequence cut short within the run.
  int n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  return n < length ? n : length;
}

// Hands one run to the callback at the line's offset plus the pen, then moves the pen past it:
// along the direction in rows, down in columns. The pen moves after the callback, so the position
// handed over is the run's start.
int place_run(const char* run, int length, TextRunState* state, int line, void* user) {
  PlacePass& pass = *static_cast<PlacePass*>(user);
  PlacedRun out;
  out.state = state;
  if (!run) return pass.callback(out, pass.user) ? kRunGoOn : kRunStop;
  FormattedTextBuffer& text = *pass.text;
  const ParagraphFrame& frame = *pass.frame;
  const ParagraphLine& record = text.lines()[line];
  const bool columns = frame.drawing_direction == 3;
  const Vector3d& dir = frame.direction;
  const Vector3d& y = pass.y;
  const Point3d at = frame.location + record.offset + text.penOffset();
  const double h = state->height;
  if (!is_stacked(state)) {
    if (length == 0) return kRunGoOn;
    const int vertical = columns ? 1 : 0;
    Measured m;
    if (!measure(run, length, *state, 1, vertical, &m)) return kRunStop;
    out.text = run;
    out.length = length;
    out.position = at;
    if (!columns) {
      // Raises a run smaller than its line. With above 5 and a height of 2, alignment 2 lifts it
      // by 3, which brings its top level with the line's.
      if (state->stack_alignment == 1) out.position.moveBy(y.times((record.above - h) * K.Kc));
      if (state->stack_alignment == 2) out.position.moveBy(y.times(record.above - h));
    }
    out.width = m.width;
    out.height = m.height;
    if (!pass.callback(out, pass.user)) return kRunStop;
    text.setPenOffset(text.penOffset() + (columns ? -y.times(m.height) : dir.times(m.width)));
    return kRunGoOn;
  }
  const char* low = lower_text(run, length);
  const int low_length = text_length(low);
  if (length == 0 && low_length == 0) return kRunGoOn;
  // Both parts are measured without trailing blanks to centre them and size the bar, and with them
  // for the widths handed to the callback.
  Measured upper, lower, upper_blanks, lower_blanks, blank_with, blank_without;
  if (!measure(run, length, *state, 0, 0, &upper) || !measure(low, low_length, *state, 0, 0, &lower) ||
      !measure(run, length, *state, 1, 0, &upper_blanks) || !measure(low, low_length, *state, 1, 0, &lower_blanks) ||
      !measure(" ", 1, *state, 1, 0, &blank_with) || !measure(" ", 1, *state, 0, 0, &blank_without))
    return kRunStop;
  const double wide = std::fmax(upper.width, lower.width);
  Point3d upper_at = at;
  if (columns) {
    upper_at.subtractVector(y.times(upper.height));
  } else {
    // This raise equals the distance from the upper to the lower base line, so without another
    // alignment the lower part lands on the line's own base line.
    double raise = h * K.L + lower.height;
    if (state->stack_alignment == 1) raise = record.above * K.Kc + h * K.K2;
    if (state->stack_alignment == 2) raise = record.above - h;
    upper_at.moveBy(y.times(raise));
  }
  const Point3d lower_at = upper_at - y.times(h * K.L + lower.height);
  const bool bar = (state->flags & kRunStackBar) != 0;
  PlacedRun top = out, bottom = out;
  top.text = run;
  top.length = length;
  top.part = 1;
  // With a bar, the narrower part is shifted within the wider one; without it, both start at the
  // same x.
  top.position = bar ? upper_at + dir.times((wide - upper.width) * K.Kc) : upper_at;
  top.width = upper_blanks.width;
  top.height = upper_blanks.height;
  if (bar) {
    top.has_bar = true;
    // Taken from upper_at, not from the shifted top.position, so the bar spans the full width of
    // the wider part.
    top.bar_start = upper_at - y.times(h * K.K2);
    top.bar_end = top.bar_start + dir.times(wide);
  }
  bottom.text = low;
  bottom.length = low_length;
  bottom.part = 2;
  bottom.position = bar ? lower_at + dir.times((wide - lower.width) * K.Kc) : lower_at;
  bottom.width = lower_blanks.width;
  bottom.height = lower_blanks.height;
  if (!pass.callback(top, pass.user) || !pass.callback(bottom, pass.user)) return kRunStop;
  const double advance = wide + (blank_with.width - blank_without.width);
  double height = h * K.L + lower.height + upper.height;
  if (columns) height += h * K.Kc;
  text.setPenOffset(text.penOffset() + (columns ? -y.times(height) : dir.times(advance)));
  return kRunGoOn;
}

}  // namespace

int paragraph_wraps(double width, double height) { return width >= height * K.k ? 1 : 0; }

int relayout_paragraph(FormattedTextBuffer& text, ParagraphFrame& frame, double* layout_height, double* layout_width) {
  // Raised before the first measurement, so that a measurer relying on the serial does not keep a
  // font from the layout before.
  ++g_paragraph_layout_serial;
  const double sp = frame.height * K.L;
  const Vector3d y = y_axis(frame);
  if (frame.width < 0.0) frame.width = 0.0;
  text.setHeight(frame.height);
  normalize_paragraph_text(text.text());
  Pass pass{&text, &frame, BlankAdvance{}};
  if (paragraph_wraps(frame.width, frame.height)) {
    // wrap_run adds to these values and tests them against zero, so what an earlier layout left in
    // them would cause false breaks.
    for (int i = 0; i < text.lineCapacity(); ++i) {
      ParagraphLine& record = text.lines()[i];
      record.width = record.pitch = record.above = record.below = 0.0;
    }
    text.split_text_runs(wrap_run, 1, &pass);
  }
  // Wrapping has used the records as running sums, so they are cleared again before measure_run
  // adds up the final lines.
  for (int i = 0; i < text.lineCapacity(); ++i) text.lines()[i] = ParagraphLine{};
  text.split_text_runs(measure_run, 0, &pass);

  *layout_height = 0.0;
  *layout_width = 0.0;
  const int n = text.lastLine();
  ParagraphLine* lines = text.lines();
  const int direction = frame.drawing_direction;
  if (direction == 1 || direction == 2) {
    if (n == 0) {
      *layout_width = lines[0].width;
      *layout_height = lines[0].above + lines[0].below;
    } else {
      // Starting at -sp leaves gaps between the lines but none after the last: three pitches of 4
      // with sp 1 give -1 + 3 x 5 = 14.
      double height = -sp, width = 0.0;
      for (int i = 0; i <= n; ++i) {
        width = std::fmax(width, lines[i].width);
        height += lines[i].pitch + sp;
      }
      if (lines[n].below == 0.0) height -= lines[n].above * K.L;
      *layout_width = width;
      *layout_height = height;
    }
  } else if (direction == 3 || direction == 4) {
    const double sp2 = sp * K.L2;
    if (n == 0) {
      *layout_width = lines[0].width;
      *layout_height = lines[0].pitch;
    } else {
      double height = 0.0, width = -sp2;
      for (int i = 0; i <= n; ++i) {
        height = std::fmax(height, lines[i].pitch);
        width += lines[i].width + sp2;
      }
      *layout_width = width;
      *layout_height = height;
    }
  } else {
    // For any other direction both sizes stay 0 and the line offsets keep their reset values.
    return text.formatErrors();
  }

  const int row = row_of(frame.attachment), column = column_of(frame.attachment);
  if (direction == 1 || direction == 2) {
    Vector3d base(0.0, 0.0, 0.0);
    if (row == 1) base = y.times(*layout_height * K.Kc);
    if (row == 2) base = y.times(*layout_height);
    // Each offset leads to a line's base line, hence the step down by above. Attached at the top
    // left with above 3, pitch 4 and sp 1, the first lies at -3 and the second at -5 - 3 = -8.
    // Every line is shifted by its own width, so lines align one by one.
    for (int i = 0; i <= n; ++i) {
      Vector3d v = -y.times(lines[i].above);
      if (column == 1) v = v - frame.direction.times(lines[i].width * K.Kc);
      if (column == 2) v = v - frame.direction.times(lines[i].width);
      lines[i].offset = base + v;
      base = base - y.times(lines[i].pitch + sp);
    }
  } else {
    const double sp2 = sp * K.L2;
    Vector3d base(0.0, 0.0, 0.0);
    if (column == 1) base = -frame.direction.times(*layout_width * K.Kc);
    if (column == 2) base = -frame.direction.times(*layout_width);
    // Here the roles swap: the block as a whole is shifted sideways by the column, and each text
    // column is raised by its own pitch.
    for (int i = 0; i <= n; ++i) {
      Vector3d v(0.0, 0.0, 0.0);
      if (row == 1) v = y.times(lines[i].pitch * K.Kc);
      if (row == 2) v = y.times(lines[i].pitch);
      lines[i].offset = base + v;
      base = base + frame.direction.times(lines[i].width + sp2);
    }
  }
  return text.formatErrors();
}

void text_box_corners(const ParagraphFrame& frame, double layout_height, double layout_width, Point3d out[4]) {
  const bool wraps = paragraph_wraps(frame.width, frame.height) != 0;
  // A wrapping text fills its reference width even where its lines are shorter; in a column text
  // that width is the box's height instead.
  double box_width = wraps ? frame.width : layout_width, box_height = layout_height;
  if (frame.drawing_direction == 3) {
    box_width = layout_width;
    box_height = wraps ? frame.width : layout_height;
  }
  const Vector3d y = y_axis(frame);
  Point3d top_left = frame.location;
  const int row = row_of(frame.attachment), column = column_of(frame.attachment);
  // The location is the attachment point, so the top left corner is found by going back from it.
  // For attachment 9 and a box 10 by 4 that is 4 up and 10 back, and out[3] falls on the location
  // again.
  if (row == 1) top_left.moveBy(y.times(box_height * K.Kc));
  if (row == 2) top_left.moveBy(y.times(box_height));
  if (column == 1) top_left.subtractVector(frame.direction.times(box_width * K.Kc));
  if (column == 2) top_left.subtractVector(frame.direction.times(box_width));
  out[0] = top_left;
  top_left.plusVector(out[1], frame.direction.times(box_width));
  top_left.minusVector(out[2], y.times(box_height));
  out[2].plusVector(out[3], frame.direction.times(box_width));
}

}  // namespace tracery

namespace tracery {

// Passes 0 as the measuring pass does, because the line breaks are already in the buffer. The
// frame must be the one laid out, since the line offsets were computed from its axes.
int walk_placed_runs(FormattedTextBuffer& text, const ParagraphFrame& frame, PlacedRunCallback callback, void* user) {
  PlacePass pass{&text, &frame, y_axis(frame), callback, user};
  return text.split_text_runs(place_run, 0, &pass);
}

double run_left_bearing(const char* run, int length, const TextRunState& state, int vertical) {
  if (!run || length <= 0) return 0.0;
  Measured first;
  if (!measure(run, first_character_length(run, length), state, 0, vertical, &first)) return 0.0;
  // A first character without strokes, such as a blank, has an inverted box and gives 0. A
  // negative result means strokes that begin left of the run's start.
  return first.box.min_x <= first.box.max_x ? first.box.min_x : 0.0;
}

}  // namespace tracery

#include "entities/paragraph_layout.h"

#include <cmath>
#include <cstring>

#include "platform/state_reset.h"

namespace tracery {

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

bool measure(const char* run, int length, const TextRunState& state, int with_blanks, int vertical, Measured* out) {
  *out = Measured{};
  if (!g_paragraph_run_measurer) return false;
  return g_paragraph_run_measurer(run ? run : "", run ? length : 0, state, with_blanks, vertical, &out->width,
                                  &out->height, &out->box) != 0;
}

bool is_stacked(const TextRunState* state) { return (state->flags & kRunStacked) != 0; }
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
  if (blanks == length) {
    *width_without = *height_without = 0.0;
    return true;
  }
  double bw = 0.0, bh = 0.0;
  if (!blank_advance(pass, state, vertical, &bw, &bh)) return false;
  *width_without = with->width - blanks * bw;
  if (vertical) *height_without = with->height - blanks * bh;
  return true;
}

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
    w = std::fmax(w, lw);
    h = state->height * K.L + lh + h;
    lower_advance = lower.width;
  }
  ParagraphLine& record = pass.text->lines()[line];
  if (pass.frame->drawing_direction != 3) {
    if (record.width > 0.0 && record.width + w > pass.frame->width) return kRunBreakBefore;
    if (run && is_stacked(state)) advance = std::fmax(advance, lower_advance);
    record.width += advance;
    return kRunGoOn;
  }
  if (record.pitch > 0.0 && record.pitch + h > pass.frame->width) return kRunBreakBefore;
  if (!(run && is_stacked(state))) h = with.height;
  record.pitch += state->height * K.Kc + h;
  return kRunGoOn;
}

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
    above = state->height * K.L + lower.height + h;
    below = 0.0;
    pitch = above;
  } else {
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

Vector3d y_axis(const ParagraphFrame& frame) { return frame.normal.cross(frame.direction).normal(); }
int row_of(int attachment) { return (attachment - 1) / 3; }     // 0 top, 1 middle, 2 bottom
int column_of(int attachment) { return (attachment - 1) % 3; }  // 0 left, 1 centre, 2 right

}  // namespace

int paragraph_wraps(double width, double height) { return width >= height * K.k ? 1 : 0; }

int relayout_paragraph(FormattedTextBuffer& text, ParagraphFrame& frame, double* layout_height, double* layout_width) {
  ++g_paragraph_layout_serial;
  const double sp = frame.height * K.L;
  const Vector3d y = y_axis(frame);
  if (frame.width < 0.0) frame.width = 0.0;
  text.setHeight(frame.height);
  normalize_paragraph_text(text.text());
  Pass pass{&text, &frame, BlankAdvance{}};
  if (paragraph_wraps(frame.width, frame.height)) {
    for (int i = 0; i < text.lineCapacity(); ++i) {
      ParagraphLine& record = text.lines()[i];
      record.width = record.pitch = record.above = record.below = 0.0;
    }
    text.split_text_runs(wrap_run, 1, &pass);
  }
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
    return text.formatErrors();
  }

  const int row = row_of(frame.attachment), column = column_of(frame.attachment);
  if (direction == 1 || direction == 2) {
    Vector3d base(0.0, 0.0, 0.0);
    if (row == 1) base = y.times(*layout_height * K.Kc);
    if (row == 2) base = y.times(*layout_height);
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
  double box_width = wraps ? frame.width : layout_width, box_height = layout_height;
  if (frame.drawing_direction == 3) {
    box_width = layout_width;
    box_height = wraps ? frame.width : layout_height;
  }
  const Vector3d y = y_axis(frame);
  Point3d top_left = frame.location;
  const int row = row_of(frame.attachment), column = column_of(frame.attachment);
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

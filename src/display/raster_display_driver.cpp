/*
 * Draws a screen into in-memory rasters, with the graphics in one and the status and command lines
 * in another, and joins the two into one picture when it is read. ScreenText holds the text as
 * lines and knows nothing of pixels; the driver's text slots change it and mark it stale, and
 * renderText later draws the rows that differ from those shown. Cursor figures lie on the graphics
 * raster by exclusive or, so ordinary drawing lifts them first and readers settle them again. One
 * driver at a time holds the output sink, through g_output_driver, and gives it back at close or
 * destruction.
 */
#include "display/raster_display_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/device_output.h"
#include "display/graphics_cursor.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/png_writer.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// "1024x768" gives 1024, stops at the x, then gives 768, which must end the text. A number too
// large for strtol comes back as the largest long and fails the side limit. The results are stored
// after the last check, so a failed call leaves both sides as they were.
int parse_screen_size(const char* text, int* width, int* height) {
  if (!text || !*text) return -1;
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return -1;
  const char* second = end + 1;
  long h = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return -1;
  if (w < 1 || h < 1 || w > kRasterMaxSide || h > kRasterMaxSide) return -1;
  if (width) *width = static_cast<int>(w);
  if (height) *height = static_cast<int>(h);
  return 0;
}

void screen_size_for_open(const char* argument, int* width, int* height) {
  int w = kDefaultScreenWidth, h = kDefaultScreenHeight;
  // The nested call relies on a failed parse leaving w and h alone: when the argument and the
  // environment value both fail, the defaults set above remain.
  if (parse_screen_size(argument, &w, &h) != 0) parse_screen_size(get_environment_value(kScreenSizeVariable), &w, &h);
  *width = w;
  *height = h;
}

// ---- ScreenText ---------------------------------------------------------------------------

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. Every other byte begins a character, and a
// character counts as one cell.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte offset where character cell n of the text begins (the length when it has fewer).
size_t cell_offset(const std::string& text, int n) {
  // For the bytes 'a', C3, A9, 'b' cell 2 begins at offset 3, because A9 continues the character
  // begun at offset 1.
  size_t i = 0;
  int cells = 0;
  for (; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (cells == n) return i;
    ++cells;
  }
  return i;
}

// The length of the run of printable ASCII bytes (0x20 to 0x7E) at the start of [p, end), eight
// bytes at a time.
size_t ascii_run(const char* p, const char* end) {
  // Both constants repeat one byte value eight times, so one subtraction or mask treats all bytes
  // of the word together.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const char* q = p;
  // A word is loaded while at least eight bytes remain, so the load stays before end; the byte
  // loop below takes the rest.
  for (; end - q >= 8; q += 8) {
    uint64_t w;
    // memcpy reads the word from any address, aligned or not.
    std::memcpy(&w, q, sizeof w);
    // A byte below 0x20, a DEL or a byte with its high bit set stops the run.
    const uint64_t below = (w - 0x20 * kOnes) & ~w;
    // A DEL byte becomes zero here, and subtracting one from zero sets its high bit.
    const uint64_t del = w ^ (0x7F * kOnes);
    // A borrow can spoil the bytes above a stopping byte, but it starts at a true stop, so the yes
    // or no for the word is right. The byte loop then finds the exact place.
    if (((below | ((del - kOnes) & ~del) | w) & kHighs) != 0) break;
  }
  while (q < end && static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x7F) ++q;
  return static_cast<size_t>(q - p);
}

}  // namespace

// Text is taken in turns: a run of printable bytes, appended whole when it fits, then the one byte
// that ended it, through feedChar. The result matches feeding each byte to feedChar.
void ScreenText::feed(const char* text) {
  if (!text) return;
  const char* const end = text + std::strlen(text);
  for (const char* p = text; p < end;) {
    // A run of printable bytes joins the line at once, as far as the line takes it.
    const char* run = p;
    // The run's end first: ASCII runs eight bytes at a time; its cells are its bytes unless it
    // holds bytes of longer sequences.
    p += ascii_run(p, end);
    unsigned high = 0;
    // The terminating NUL is below 0x20 and ends this loop, so it needs no test against end. high
    // gathers the bits of the bytes passed, which shows whether any cell counting is needed.
    for (unsigned char c; (c = static_cast<unsigned char>(*p)) >= 0x20 && c != 0x7F; ++p) high |= c;
    const size_t bytes = static_cast<size_t>(p - run);
    size_t cells = bytes;
    if (high & 0x80)
      for (const char* q = run; q < p; ++q)
        if (is_continuation(static_cast<unsigned char>(*q))) --cells;
    // A run that does not fit whole goes byte by byte instead, so that the line fills up to its
    // limit: with 1020 bytes held, a run of 10 has 4 taken and 6 dropped.
    if (bytes > 0 && current_.size() + bytes <= static_cast<size_t>(kMaxLine)) {
      current_.append(run, bytes);
      current_cells_ += static_cast<int>(cells);
      changed_ = 1;
      continue;
    }
    for (const char* q = run; q < p; ++q) feedChar(static_cast<unsigned char>(*q));
    // Taking the stopping byte here moves p on even when the run was empty, so the loop ends.
    if (p < end) feedChar(static_cast<unsigned char>(*p++));
  }
}

// Once the ring is full the finished line goes into the oldest slot and the start moves on by one.
// With 400 lines and the start at 0, the new line lands in slot 0, the start becomes 1, and
// historyLine(399) finds it at (1 + 399) % 400 = 0.
void ScreenText::newLine() {
  if (history_.size() >= static_cast<size_t>(kHistoryLines)) {
    // The oldest line goes; its storage takes the next line.
    history_[history_oldest_].swap(current_);
    history_oldest_ = (history_oldest_ + 1) % history_.size();
  } else {
    history_.push_back(std::move(current_));
  }
  // After the swap current_ holds the discarded line, and after the move its content is
  // unspecified; clearing covers both.
  current_.clear();
  current_cells_ = 0;
  changed_ = 1;
}

const std::string& ScreenText::historyLine(size_t i) const {
  // The history must not be empty, since its size is the divisor; lineBack checks the range before
  // it calls this.
  return history_[(history_oldest_ + i) % history_.size()];
}

// Keeps current_cells_ in step with the line's characters, which lastRows and the tab stops rely
// on. Bytes from 0x80 up arrive as positive values and count as printable.
void ScreenText::feedChar(int c) {
  std::string& line = current_;
  // A printable byte, the one nearly every call brings, is tried first.
  if (c >= 0x20) {
    // A byte dropped at the limit changes nothing, so changed_ is not set.
    if (line.size() >= static_cast<size_t>(kMaxLine)) return;
    line.push_back(static_cast<char>(c));
    if (!is_continuation(static_cast<unsigned char>(c))) ++current_cells_;
    changed_ = 1;
    return;
  }
  if (c == '\n') {
    newLine();
  } else if (c == '\r') {
    line.clear();
    current_cells_ = 0;
  } else if (c == '\b') {
    if (line.empty()) return;
    // Steps back over continuation bytes to the character's first byte, so one backspace removes
    // one cell however many bytes it has.
    size_t at = line.size() - 1;
    while (at > 0 && is_continuation(static_cast<unsigned char>(line[at]))) --at;
    line.resize(at);
    --current_cells_;
  } else if (c == '\t') {
    // At least one blank is added: from cell 5 three blanks lead to 8, and from cell 8 eight
    // blanks lead to 16.
    do {
      line.push_back(' ');
      ++current_cells_;
    } while (current_cells_ % 8 && line.size() < static_cast<size_t>(kMaxLine));
  } else {
    return;
  }
  changed_ = 1;
}

// The reference points into the stored text, so it holds until the text next changes. n = 1 is the
// newest finished line.
const std::string& ScreenText::lineBack(int n) const {
  static const std::string kNone;
  if (n == 0) return current_;
  if (n < 0 || static_cast<size_t>(n) > historySize()) return kNone;
  return historyLine(historySize() - static_cast<size_t>(n));
}

const std::string& ScreenText::commandLine(int line) const {
  static const std::string kNone;
  return line >= 0 && line < kCommandLines ? lineBack(kCommandLines - 1 - line) : kNone;
}

// Goes from the prompt line back through the history and takes each line's pieces from last to
// first, so it can stop as soon as enough rows are found. The rows are reversed at the end.
void ScreenText::lastRows(int columns, int rows, std::vector<std::string>* out) const {
  out->clear();
  if (rows <= 0) return;
  if (columns < 1) columns = 1;
  std::vector<std::string> backwards;  // newest row first
  for (int n = 0; static_cast<int>(backwards.size()) < rows && static_cast<size_t>(n) <= historySize(); ++n) {
    const std::string& line = lineBack(n);
    const int cells = n == 0 ? current_cells_ : text_cell_count(line.data(), line.size());
    // Rounds up: 250 cells at 100 columns make (250 + 99) / 100 = 3 pieces, the last of 50 cells.
    const int pieces = cells == 0 ? 1 : (cells + columns - 1) / columns;
    for (int k = pieces - 1; k >= 0 && static_cast<int>(backwards.size()) < rows; --k) {
      size_t from = cell_offset(line, k * columns), to = cell_offset(line, (k + 1) * columns);
      backwards.emplace_back(line, from, to - from);
    }
  }
  out->assign(backwards.rbegin(), backwards.rend());
}

// Keeps the field inside the status line, which writeStatusField relies on: column 230 with width
// 20 is cut to width 10.
void ScreenText::selectStatusField(int column, int width) {
  field_column_ = column < 0 ? 0 : (column > kStatusWidth ? kStatusWidth : column);
  field_width_ = width < 0 ? 0 : width;
  if (field_column_ + field_width_ > kStatusWidth) field_width_ = kStatusWidth - field_column_;
}

void ScreenText::writeStatusField(const char* text) {
  // The field's bytes in place: the text cut or padded with blanks to the field's width.
  const size_t end = static_cast<size_t>(field_column_ + field_width_);
  // The line grows as fields farther right are written, with blanks in the gap, and is not
  // shortened here.
  if (status_.size() < end) status_.resize(end, ' ');
  const char* p = text ? text : "";
  const size_t from = static_cast<size_t>(field_column_);
  const size_t width = end - from;
  // Looks at no more than width bytes of the text. "abc" in a field of 5 copies 3 bytes and leaves
  // 2 for blanks.
  const size_t length = strnlen(p, width);
  std::memcpy(&status_[from], p, length);
  std::memset(&status_[from + length], ' ', width - length);
  changed_ = 1;
}

void ScreenText::setSlot(int slot, const char* text) {
  if (slot < 0 || slot > 1) return;
  slots_[slot] = text ? text : "";
  changed_ = 1;
}

const std::string& ScreenText::slot(int slot) const {
  static const std::string kNone;
  return slot >= 0 && slot <= 1 ? slots_[slot] : kNone;
}

std::string ScreenText::shownStatus() const {
  std::string status = status_;
  for (const std::string& s : slots_) {
    if (s.empty()) continue;
    // The two blanks separate a slot from what stands before it, so a status that begins with a
    // slot has no leading gap.
    if (!status.empty()) status += "  ";
    status += s;
  }
  return status;
}

int ScreenText::takeChanged() {
  int changed = changed_;
  changed_ = 0;
  return changed;
}

// ---- RasterScreenDriver -------------------------------------------------------------------

namespace {

// The screen driver whose command area shows the command-line output.
RasterScreenDriver* g_output_driver = nullptr;

// Exclusive-or ink: drawing the same figure a second time restores the pixels beneath it, so
// xorFigure serves for both showing and removing.
constexpr int kXorInk = kRasterXorBit | kRasterXorDefault;

}  // namespace

// The static sink reaches the driver through g_output_driver, so that pointer must be dropped
// before the object goes.
RasterScreenDriver::~RasterScreenDriver() { releaseOutput(); }

// A refused size returns before the output sink is taken, so a driver that failed to open leaves
// command-line output alone.
int RasterScreenDriver::openScreen(int width, int height) {
  if (surface_.resize(width, height) != 0) return -1;
  text_area_.resize(width, kTextAreaHeight);
  columns_ = std::max(1, (width - 2 * kTextMargin) / kTextCellWidth);
  clearTextArea();
  takeOutput();
  return 0;
}

void RasterScreenDriver::takeOutput() {
  if (g_output_driver) return;
  g_output_driver = this;
  owns_output_ = 1;
  previous_sink_ = set_output_sink(outputSink);
}

// May be called repeatedly: close and the destructor both come here, and owns_output_ lets the
// first call do the work. If reset_screen_output_state has already cleared g_output_driver, the
// sink is left as it stands.
void RasterScreenDriver::releaseOutput() {
  if (!owns_output_) return;
  owns_output_ = 0;
  if (g_output_driver == this) {
    g_output_driver = nullptr;
    // A sink put in place after this driver's stays.
    OutputSink current = set_output_sink(previous_sink_);
    if (current != outputSink) set_output_sink(current);
  }
}

void RasterScreenDriver::outputSink(const char* text) {
  RasterScreenDriver* driver = g_output_driver;
  if (!driver) {
    write_terminal_text(text);
    return;
  }
  driver->writeTerminal(text);
  driver->text_.feed(text);
  driver->text_stale_ = 1;
}

void RasterScreenDriver::writeTerminal(const char* text) const {
  if (previous_sink_) previous_sink_(text);
  else write_terminal_text(text);
}

void RasterScreenDriver::close() { releaseOutput(); }

// Clearing wipes the figures with everything else, so they are forgotten. If their records stayed,
// a later erase would draw them instead of removing them.
void RasterScreenDriver::refresh() {
  surface_.clear(0);
  figure_count_ = 0;
  figures_lifted_ = 0;
}

// Takes the figures off before ordinary drawing. A plain line painted over a figure's pixel would
// otherwise be inverted when the figure is later removed. The flag keeps them off through a series
// of draws without inverting them twice.
void RasterScreenDriver::liftFigures() {
  if (figures_lifted_ || figure_count_ == 0) return;
  for (int i = figure_count_ - 1; i >= 0; --i) xorFigure(figures_[i]);
  figures_lifted_ = 1;
}

// The counterpart of liftFigures, called before the raster is read or a figure is added or
// removed. Const readers need it, hence the cast.
void RasterScreenDriver::settleFigures() const {
  auto* self = const_cast<RasterScreenDriver*>(this);
  if (!self->figures_lifted_) return;
  self->figures_lifted_ = 0;
  for (int i = 0; i < self->figure_count_; ++i) self->xorFigure(self->figures_[i]);
}

const RasterSurface& RasterScreenDriver::surface() const {
  settleFigures();
  return surface_;
}

void RasterScreenDriver::clipRectangle(int on, int left, int top, int right, int bottom) {
  clip_on_ = on ? 1 : 0;
  // The corners may come in any order; the rectangle is stored with its smaller coordinates first.
  clip_ = RasterRect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// The limit is on the raster just for the length of one drawing call. The drawing slots lift the
// figures before this, because a clipped exclusive or would leave parts of a figure behind.
void RasterScreenDriver::beginClipped() {
  if (clip_on_) surface_.setClip(&clip_);
}

void RasterScreenDriver::endClipped() {
  if (clip_on_) surface_.setClip(nullptr);
}

void RasterScreenDriver::markPoint(int x, int y) {
  liftFigures();
  beginClipped();
  surface_.plot(x, y, kMarkPointColour);
  endClipped();
}

void RasterScreenDriver::box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) {
  // Exclusive-or drawing gives the same pixels in any order, so the figures can stay while it is
  // done.
  if (!(colour & kRasterXorBit)) liftFigures();
  if (mode & kHighlightMode) colour |= kRasterHighlightBit;
  beginClipped();
  // A fill needs both the argument and the mode bit; without both the call draws a single line
  // between the two points.
  if (fill && (mode & kBoxFillMode)) surface_.fillBox(x1, y1, x2, y2, colour);
  else surface_.drawLine(x1, y1, x2, y2, colour, line_style);
  endClipped();
}

void RasterScreenDriver::polygon(const DevicePoint* points, int count, int fill, int colour, int mode) {
  if (!points || count <= 0) return;
  if (!(colour & kRasterXorBit)) liftFigures();
  std::vector<std::int32_t> xy(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    xy[2 * i] = points[i].x;
    xy[2 * i + 1] = points[i].y;
  }
  if (mode & kHighlightMode) colour |= kRasterHighlightBit;
  beginClipped();
  surface_.drawPolygon(xy.data(), count, colour, fill);
  endClipped();
}

void RasterScreenDriver::vector(int x1, int y1, int x2, int y2, int colour) {
  if (!(colour & kRasterXorBit)) liftFigures();
  beginClipped();
  surface_.drawLine(x1, y1, x2, y2, colour);
  endClipped();
}

// Inverts one figure, so a second call with the same record and sizes takes it away again.
void RasterScreenDriver::xorFigure(const Figure& f) {
  int half = 0;
  switch (f.kind) {
    case kCursorAperture: half = std::max<int>(g_aperture_size, 1); break;
    case kCursorPickBox:
    case kCursorPickBoxAlt: half = std::max<int>(g_pick_box_size, 1); break;
    case kCursorArrow:
    case kCursorArrowAlt: {
      // Three strokes from the tip, down and to the right.
      const int h = std::clamp(surface_.height() / 40, 5, 18);
      // With a raster 768 high, h is 19 cut to 18, and the strokes end 9 right and 18 down, 18
      // right and 9 down, and 27 both ways.
      surface_.drawLine(f.x, f.y, f.x + h / 2, f.y + h, kXorInk);
      surface_.drawLine(f.x + 1, f.y + 1, f.x + h, f.y + h / 2, kXorInk);
      surface_.drawLine(f.x + 2, f.y + 2, f.x + h * 3 / 2, f.y + h * 3 / 2, kXorInk);
      return;
    }
    default:
      // The crosshair kinds, and a crosshair at the pointer for the figures drawn from a base
      // point (their rubber lines are the drag's preview).
      surface_.xorCrosshair(f.x, f.y);
      return;
  }
  // A box outline, no corner pixel drawn twice.
  surface_.drawLine(f.x - half, f.y - half, f.x + half, f.y - half, kXorInk);
  surface_.drawLine(f.x - half, f.y + half, f.x + half, f.y + half, kXorInk);
  // The sides stay one pixel inside the top and bottom strokes: with half 3 they cover y - 2 to y
  // + 2. A corner inverted twice would vanish.
  if (half > 0) {
    surface_.drawLine(f.x - half, f.y - half + 1, f.x - half, f.y + half - 1, kXorInk);
    surface_.drawLine(f.x + half, f.y - half + 1, f.x + half, f.y + half - 1, kXorInk);
  }
}

void RasterScreenDriver::drawCursor(int x, int y) {
  // Recorded figures must be on the raster before one is inverted away; with a lifted one the same
  // call would draw it.
  settleFigures();
  const int kind = g_cursor_kind;
  for (int i = 0; i < figure_count_; ++i) {
    if (figures_[i].kind != kind) continue;
    xorFigure(figures_[i]);
    for (int k = i; k + 1 < figure_count_; ++k) figures_[k] = figures_[k + 1];
    --figure_count_;
    break;
  }
  // With four other kinds shown, the oldest, at index 0, makes room. New figures go at the end, so
  // the last entry is the newest.
  if (figure_count_ == kMaxFigures) {
    xorFigure(figures_[0]);
    for (int k = 0; k + 1 < figure_count_; ++k) figures_[k] = figures_[k + 1];
    --figure_count_;
  }
  Figure f{kind, x, y};
  xorFigure(f);
  figures_[figure_count_++] = f;
}

void RasterScreenDriver::eraseCursor(int, int) {
  // The figure is removed where it was drawn, whatever position the caller gives.
  settleFigures();
  if (figure_count_ == 0) return;
  // When no figure of the current kind is shown, the newest one is removed.
  int at = figure_count_ - 1;
  for (int i = figure_count_ - 1; i >= 0; --i)
    if (figures_[i].kind == g_cursor_kind) {
      at = i;
      break;
    }
  xorFigure(figures_[at]);
  for (int k = at; k + 1 < figure_count_; ++k) figures_[k] = figures_[k + 1];
  --figure_count_;
}

// Reports from the records alone, so a figure lifted for the moment still counts as shown.
int RasterScreenDriver::cursorShown(int* x, int* y) const {
  const Figure* last = figure_count_ ? &figures_[figure_count_ - 1] : nullptr;
  if (x) *x = last ? last->x : 0;
  if (y) *y = last ? last->y : 0;
  return last ? 1 : 0;
}

void RasterScreenDriver::echo(const char* text) {
  // The sink holder writes straight to the terminal side: going through outputSink would feed the
  // text into the command area a second time.
  if (g_output_driver == this) writeTerminal(text);
  else write_terminal_text(text);
}

void RasterScreenDriver::commandLineChar(int c) {
  showCommandChar(c);
  char text[2] = {static_cast<char>(c), '\0'};
  echo(text);
}

// The run joins the command line as its characters would one by one, and goes to the terminal
// as one text.
void RasterScreenDriver::commandLineText(const char* text) {
  if (!text || !*text) return;
  text_.feed(text);
  text_stale_ = 1;
  echo(text);
}

// Changes the command area without echoing to the terminal, unlike commandLineChar and
// endPromptLine.
void RasterScreenDriver::showTerminalChar(int c) {
  if (c == '\n') {
    text_.newLine();
    text_stale_ = 1;
  } else {
    showCommandChar(c);
  }
}

// The character joins the command line; the area is drawn when it is shown.
void RasterScreenDriver::showCommandChar(int c) {
  text_.feedChar(c);
  text_stale_ = 1;
}

void RasterScreenDriver::endPromptLine() {
  text_.newLine();
  text_stale_ = 1;
  echo("\n");
}

void RasterScreenDriver::beginPromptLine() {
  // An empty prompt line is used as it is, so repeated calls add no blank lines.
  if (!text_.promptLine().empty()) {
    text_.newLine();
    text_stale_ = 1;
  }
}

void RasterScreenDriver::writeStatusField(const char* text) {
  text_.writeStatusField(text);
  text_stale_ = 1;
}
void RasterScreenDriver::restoreStatusField(const char* text) { writeStatusField(text); }
void RasterScreenDriver::selectStatusField(int column, int width) { text_.selectStatusField(column, width); }
void RasterScreenDriver::textScreenChar(int c) { commandLineChar(c); }
void RasterScreenDriver::showInSlot(int slot, const char* text) {
  text_.setSlot(slot, text);
  text_stale_ = 1;
}

int RasterScreenDriver::commandLineWidth() const { return columns_; }

// The remembered rows are emptied along with the pixels; otherwise renderText would take an
// unchanged row as still drawn and skip it. Pixel row 0 is the separator, above the first text
// row.
void RasterScreenDriver::clearTextArea() {
  text_area_.clear(0);
  text_area_.fillBox(0, 0, text_area_.width() - 1, 0, kSeparatorColour);
  for (std::string& row : shown_rows_) row.clear();
  text_stale_ = 1;
}

// From cell 0 the row is blanked and drawn whole. A later start adds to the cells already there,
// so the caller must know that they match the text.
void RasterScreenDriver::drawTextRow(int row, const std::string& text, int from_cell) {
  const int top = text_area_row_top(row);
  if (from_cell == 0) text_area_.fillBox(0, top, text_area_.width() - 1, top + kTextCellHeight - 1, 0);
  size_t from = cell_offset(text, from_cell);
  draw_text_cells(text_area_, kTextMargin + from_cell * kTextCellWidth, top, text.data() + from, text.size() - from,
                  kTextColour, 0);
}

void RasterScreenDriver::syncText() const {
  // Comes before the stale test, because writing the held-back status field can itself make the
  // text stale.
  settleStatusField();
  if (!text_stale_) return;
  const_cast<RasterScreenDriver*>(this)->renderText();
}

void RasterScreenDriver::settleStatusField() const {
  if (const auto settle = display_services().settle_status_field) settle(this);
}

const RasterSurface& RasterScreenDriver::textArea() const {
  syncText();
  return text_area_;
}

// Compares the wanted rows with shown_rows_, the record of what the text area's pixels show, and
// draws the difference. That record must change together with the pixels.
void RasterScreenDriver::renderText() {
  text_stale_ = 0;
  std::vector<std::string> rows;
  text_.lastRows(columns_, ScreenText::kCommandLines, &rows);
  while (static_cast<int>(rows.size()) < ScreenText::kCommandLines) rows.insert(rows.begin(), std::string());
  // The status row: cut to the width.
  std::string status = text_.shownStatus();
  status.resize(cell_offset(status, columns_));
  // The command rows moved up by whole rows are scrolled, not drawn again.
  std::string* shown = shown_rows_ + 1;
  const int n = ScreenText::kCommandLines;
  // Looks for the smallest shift that explains the new rows. With A, B, C shown and B, C, D
  // wanted, k = 1 fits: the pixels move up one row and just D is drawn. A match whose top row is
  // empty is passed over.
  for (int k = 1; k < n; ++k) {
    bool moved = true;
    for (int i = 0; i + k < n && moved; ++i) moved = rows[static_cast<size_t>(i)] == shown[i + k];
    if (!moved || shown[k].empty()) continue;
    text_area_.scrollRowsUp(text_area_row_top(1), text_area_row_top(kTextAreaRows) - 1, k * kTextCellHeight, 0);
    // The record moves with the pixels, and the rows freed at the bottom count as empty.
    for (int i = 0; i < n; ++i) shown[i] = i + k < n ? std::move(shown[i + k]) : std::string();
    break;
  }
  for (int r = 0; r < kTextAreaRows; ++r) {
    const std::string& want = r == 0 ? status : rows[static_cast<size_t>(r - 1)];
    std::string& have = shown_rows_[r];
    if (want == have) continue;
    // When the new text merely continues the old, the added cells alone are drawn: going from
    // "LIN" to "LINE" draws one character at cell 3.
    if (want.size() > have.size() && want.compare(0, have.size(), have) == 0 && !have.empty())
      drawTextRow(r, want, text_cell_count(have.data(), have.size()));
    else drawTextRow(r, want, 0);
    have = want;
  }
}

void RasterScreenDriver::renderPage() const {
  const int width = surface_.width(), height = surface_.height() + kTextAreaHeight;
  if (page_.width() != width || page_.height() != height) page_.resize(width, height);
  page_.clear(0);
  std::vector<std::string> rows;
  // One pixel row is left free at the top and one at the bottom before the height is divided into
  // text rows.
  text_.lastRows(columns_, (height - 2) / kTextCellHeight, &rows);
  for (size_t r = 0; r < rows.size(); ++r)
    draw_text_cells(page_, kTextMargin, 1 + static_cast<int>(r) * kTextCellHeight, rows[r].data(), rows[r].size(),
                    kTextColour, 0);
}

// Figures and text are brought up to date first, because the rasters are then read directly and
// not through surface() and textArea().
void RasterScreenDriver::composeScreen(RasterSurface* out) const {
  settleFigures();
  syncText();
  const int width = surface_.width(), height = surface_.height() + kTextAreaHeight;
  if (g_text_screen_shown) {
    renderPage();
    *out = page_;
    return;
  }
  out->resize(width, height);
  out->paste(surface_, 0);
  out->paste(text_area_, surface_.height());
}

// Reading the flag clears it, so one resize is reported once.
int RasterScreenDriver::screenSizeChanged() {
  int changed = size_changed_;
  size_changed_ = 0;
  return changed;
}

void RasterScreenDriver::screenSize(int* width, int* height) const {
  if (width) *width = surface_.width();
  if (height) *height = surface_.height();
}

void RasterScreenDriver::resizeScreen(int width, int height) {
  // The same size returns early and keeps the picture; a refused size below also leaves the
  // figures, the columns and the flag as they were.
  if (width == surface_.width() && height == surface_.height()) return;
  if (surface_.resize(width, height) != 0) return;
  figure_count_ = 0;
  figures_lifted_ = 0;
  size_changed_ = 1;
  text_area_.resize(width, kTextAreaHeight);
  // The column count must be new before renderText, which wraps the kept lines at it.
  columns_ = std::max(1, (width - 2 * kTextMargin) / kTextCellWidth);
  clearTextArea();
  renderText();
}

int RasterScreenDriver::writePng(const char* path) const {
  RasterSurface screen;
  composeScreen(&screen);
  return write_surface_png(path, screen);
}

// ---- RasterDisplayDriver ------------------------------------------------------------------

namespace {

void write_png_or_report(const RasterDisplayDriver& driver) {
  if (driver.png_path.empty() || driver.writePng(driver.png_path.c_str()) == kPngWritten) return;
  const char* format = lookup_message(128, 7);
  // The looked-up text is used as a format, so it must hold exactly one string conversion for the
  // path; otherwise the built-in wording takes its place.
  if (!format_has_one_conversion(format, 's')) format = "The screen image cannot be written to %s.\n";
  char text[4200];
  format_text(text, sizeof text, format, driver.png_path.c_str());
  // The finished text goes in as an argument, so a percent sign in the path is not read as a
  // conversion.
  print_message("%s", text);
}

}  // namespace

void RasterDisplayDriver::close() {
  // The picture is written before the base class gives up the output sink.
  write_png_or_report(*this);
  RasterScreenDriver::close();
}

void RasterDisplayDriver::driverCommand() { write_png_or_report(*this); }

int screen_image_written_at_close() {
  // The cast gives null both for no open driver and for a driver of another type, and either
  // answers 0.
  const auto* driver = dynamic_cast<const RasterDisplayDriver*>(g_display_driver);
  return driver && !driver->png_path.empty() ? 1 : 0;
}

void reset_screen_output_state() {
  // The open driver itself is closed by the display layer's reset; this only forgets it.
  g_output_driver = nullptr;
}
TR_REGISTER_STATE_RESET(reset_screen_output_state, kResetRankProgram)

DisplayDriver* open_raster_display_driver(const char* argument) {
  int width = 0, height = 0;
  screen_size_for_open(argument, &width, &height);
  // The unique_ptr destroys the driver when opening fails; on success release hands ownership to
  // the caller.
  std::unique_ptr<RasterDisplayDriver> driver(new (std::nothrow) RasterDisplayDriver);
  if (!driver || driver->openScreen(width, height) != 0) return nullptr;
  const char* png = get_environment_value(kScreenPngVariable);
  // Without a value the path stays empty, and close and driverCommand then write nothing.
  if (png && *png) driver->png_path = png;
  return driver.release();
}

}  // namespace tracery

#pragma once
// The screen drivers that draw into an in-memory raster: the headless raster driver, which
// keeps its screen in memory and writes it as a PNG file on request, and (through the shared
// base RasterScreenDriver) the X11 window driver, which shows the same raster in a window. Both
// therefore give the same pixels for the same drawing, the command area and the status line
// included. The first screen driver opened shows the command-line output (it takes the output
// sink) and passes it on to the terminal.
//
// Environment values read at open:
//   TRACERY_SCREEN_SIZE  the graphics area's size "WIDTHxHEIGHT" (default 1024x768; the text area
//                        comes below it); the open argument, when it has that form, comes first;
//   TRACERY_SCREEN_PNG   a file the raster driver writes the screen to at close and at the
//                        driver's own command.
#include <cstdint>
#include <string>
#include <vector>

#include "display/display_driver.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"

namespace tracery {

inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;
inline constexpr const char kScreenSizeVariable[] = "TRACERY_SCREEN_SIZE";
inline constexpr const char kScreenPngVariable[] = "TRACERY_SCREEN_PNG";
// The colour of marked points (grid dots).
inline constexpr int kMarkPointColour = 7;
// Mode bit of box that fills the box spanned by the two corners (with fill 1).
inline constexpr int kBoxFillMode = 1024;
inline constexpr int kHighlightMode = 0x1000;

// "WIDTHxHEIGHT" with both sides in 1..kRasterMaxSide: 0 and the sides, else -1 (unchanged).
int parse_screen_size(const char* text, int* width, int* height);
// The size from the open argument, else the environment value, else the default.
void screen_size_for_open(const char* argument, int* width, int* height);

// The command area and the status line as a screen shows them: the lines written to the
// command line (the newest, still open one is the prompt line), the last kHistoryLines of them
// kept for the text page, and the status line with its selected field and the two slots.
class ScreenText {
 public:
  static constexpr int kCommandLines = 3;  // shown in the command area; the last one is the prompt line
  static constexpr int kHistoryLines = 400;
  static constexpr int kStatusWidth = 240;
  static constexpr int kMaxLine = 1024;  // bytes of one line; more are dropped

  // Command-line output: '\n' starts a new line, '\r' the current one again, '\b' takes back
  // the last character (a UTF-8 sequence whole), '\t' moves to the next multiple of 8.
  void feed(const char* text);
  void feedChar(int c);
  void newLine();
  // Line 0 is the oldest shown, kCommandLines - 1 the prompt line.
  const std::string& commandLine(int line) const;
  const std::string& promptLine() const { return current_; }
  // Characters (not bytes) of the prompt line.
  int promptCells() const { return current_cells_; }
  // The line n back from the prompt line (0 the prompt line itself); "" beyond what is kept.
  const std::string& lineBack(int n) const;
  // The last rows of the kept lines as a screen of columns characters shows them, each line
  // wrapped at that width (an empty line is one empty row); oldest first, rows of them at most.
  void lastRows(int columns, int rows, std::vector<std::string>* out) const;
  void selectStatusField(int column, int width);
  // Writes the text into the selected field, padded or cut to its width.
  void writeStatusField(const char* text);
  const std::string& statusLine() const { return status_; }
  void setSlot(int slot, const char* text);
  const std::string& slot(int slot) const;
  // The status line as shown: the fields (each at its full width), then the non-empty slots.
  std::string shownStatus() const;
  // Non-zero when something changed since the last call.
  int takeChanged();

 private:
  // The finished lines: a ring of up to kHistoryLines, the oldest at history_oldest_ once it is
  // full; a new line takes the oldest one's place (and current_ its storage).
  std::vector<std::string> history_;
  size_t history_oldest_ = 0;
  size_t historySize() const { return history_.size(); }
  const std::string& historyLine(size_t i) const;  // 0 is the oldest
  std::string current_;
  int current_cells_ = 0;
  std::string status_;
  std::string slots_[2];
  int field_column_ = 0;
  int field_width_ = kStatusWidth;
  int changed_ = 0;
};

// The screen of both screen drivers: the graphics area of the screen size and, below it, the
// text area of the status line and the command lines, drawn with the built-in font. A PNG
// snapshot and the window show both, one above the other.
inline constexpr int kTextMargin = 2;  // pixels left of the text
inline constexpr int kTextAreaRows = kScreenTextRows;  // the status line, then the command lines
static_assert(kTextAreaRows == 1 + ScreenText::kCommandLines, "the text area holds the status and command lines");
inline constexpr int kTextAreaHeight = kScreenTextAreaHeight;
inline constexpr std::uint8_t kTextColour = 7;
inline constexpr std::uint8_t kSeparatorColour = 8;
// The pixel row, within the text area, where text row r begins (0 the status line).
inline constexpr int text_area_row_top(int r) { return 1 + r * kTextCellHeight; }

// The drawing slots over a raster, and the text slots over ScreenText.
class RasterScreenDriver : public DisplayDriver {
 public:
  RasterScreenDriver() = default;
  ~RasterScreenDriver() override;
  // 0, or -1 for a size the raster refuses.
  int openScreen(int width, int height);

  int isGraphical() const override { return 0; }
  void close() override;
  void refresh() override;
  void markPoint(int x, int y) override;
  void box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) override;
  void polygon(const DevicePoint* points, int count, int fill, int colour, int mode) override;
  // drawCursor and eraseCursor: the figure of the cursor kind being drawn (g_cursor_kind) at the position,
  // by exclusive or. A figure of the same kind still shown is taken away first, and an erase
  // takes away the figure of the kind where it was drawn, so that no figure is ever doubled.
  void drawCursor(int x, int y) override;
  void eraseCursor(int x, int y) override;
  void vector(int x1, int y1, int x2, int y2, int colour) override;
  void commandLineChar(int c) override;
  void commandLineText(const char* text) override;
  void endPromptLine() override;
  void writeStatusField(const char* text) override;
  int defersStatusField() const override { return 1; }
  void restoreStatusField(const char* text) override;
  void selectStatusField(int column, int width) override;
  void beginPromptLine() override;
  void showTerminalChar(int c) override;
  // The limit is kept in the raster, so that the window driver's picture follows it too.
  void clipRectangle(int on, int left, int top, int right, int bottom) override;
  void driverCommand() override {}
  void textScreenChar(int c) override;
  void showInSlot(int slot, const char* text) override;
  int screenSizeChanged() override;
  void startupStep() override {}
  int driverKind() const override { return 1; }
  int polygonFillCode() const override { return 3; }
  int commandLineWidth() const override;
  void screenSize(int* width, int* height) const override;

  // The graphics area (the cursor figures on it as they are shown).
  const RasterSurface& surface() const;
  // The text area below it, drawn from the text as it stands now.
  const RasterSurface& textArea() const;
  const ScreenText& text() const {
    settleStatusField();
    return text_;
  }
  // The whole screen as shown: the graphics area above the text area, or the text page while
  // the text screen is shown.
  void composeScreen(RasterSurface* out) const;
  // Where the last cursor figure is shown, or 0 when none is.
  int cursorShown(int* x, int* y) const;
  // Writes the screen as shown as a PNG file (the status of write_surface_png).
  int writePng(const char* path) const;
  // Characters per row of the command area.
  int textColumns() const { return columns_; }

 protected:
  // Gives the screen a new size (its content is cleared); screenSizeChanged answers 1 once afterwards.
  void resizeScreen(int width, int height);
  // Text for the terminal: the typed characters that the command line shows.
  virtual void echo(const char* text);
  // Draws what changed in the command area and the status line. The text slots only note that
  // the text changed: the area is drawn when it is shown (a window's flush, a snapshot, a read
  // of textArea), so that a script's thousands of prompt lines cost no pixels each.
  void renderText();
  // A character of the command line into the command area (no echo).
  void showCommandChar(int c);
  void syncText() const;
  // Has the status field held back for the next draw written (before the text is read).
  void settleStatusField() const;
  // Draws the text page (the last lines that fill the screen) into page_.
  void renderPage() const;
  // The cursor figures are put back on the graphics area when drawing took them off.
  void settleFigures() const;
  // Makes this driver the one whose command area shows the command-line output.
  void takeOutput();
  void releaseOutput();
  static void outputSink(const char* text);
  // Where the terminal's text goes: the sink that was there before, else standard output.
  void writeTerminal(const char* text) const;

  RasterSurface surface_;
  RasterSurface text_area_;
  mutable RasterSurface page_;
  ScreenText text_;
  int size_changed_ = 0;
  int columns_ = 1;

 private:
  struct Figure {
    int kind;
    int x;
    int y;
  };
  static constexpr int kMaxFigures = 4;
  void xorFigure(const Figure& f);
  void liftFigures();
  void drawTextRow(int row, const std::string& text, int from_cell);
  void clearTextArea();

  // The drawing slots' limit while one is set.
  void beginClipped();
  void endClipped();
  RasterRect clip_;
  int clip_on_ = 0;
  Figure figures_[kMaxFigures] = {};
  int figure_count_ = 0;
  int figures_lifted_ = 0;
  std::string shown_rows_[kTextAreaRows];
  mutable int text_stale_ = 0;
  void (*previous_sink_)(const char*) = nullptr;
  int owns_output_ = 0;
};

class RasterDisplayDriver final : public RasterScreenDriver {
 public:
  const char* name() const override { return "raster"; }
  void close() override;
  // The driver's own command: writes the screen to the TRACERY_SCREEN_PNG file when that is set.
  void driverCommand() override;
  // The screen gets a new size, as a resized window would.
  void setScreenSize(int width, int height) { resizeScreen(width, height); }
  std::string png_path;
};

void reset_screen_output_state();

// 1 when the open screen driver writes its image when it closes (the raster driver with
// TRACERY_SCREEN_PNG set): the picture then outlasts the drawing's session.
int screen_image_written_at_close();

// The open entry of the raster driver: never fails for a valid size.
DisplayDriver* open_raster_display_driver(const char* argument);

}  // namespace tracery

#pragma once
// The plot preview: what the current plot settings would plot, shown before anything is sent to
// the device. The full preview plots the drawing through the plot engine into a kept picture (the
// device vectors with their colours) and draws it on the current view inside the outline of the
// paper; with settings unchanged since the last preview the kept picture is shown again without
// plotting. The partial preview works out where the plotted area lies on the paper, scaled to a
// picture of a given size, and the warnings about it.
// The full preview can be zoomed into a part of the paper, zoomed in and out by a factor and
// panned by a pointer drag; the part shown is held within the paper. Over the full preview a
// floating dialog offers to zoom (the view box picks the part of the picture to show: it pans
// with the pointer, a pick toggles to sizing) or to end the preview.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"

namespace tracery {

// ---- Partial preview ------------------------------------------------------------------------

// Warning flags of the partial preview, beside those of the plot transformation (1, 2, 4, 8):
inline constexpr int kPreviewNoExtents = 0x10;  // the drawing has no extents: the display is used
inline constexpr int kPreviewAreaClamped = 0x20;  // smaller than 7 x 5 pixels once held to the picture
inline constexpr int kPreviewAreaTiny = 0x40;     // smaller than 5 x 7 pixels: not drawn

// Holds a rectangle (x1 <= x2, y1 <= y2) inside 0..width-1 by 0..height-1: the edges held, 1 the
// left, 2 the right, 4 the top (y1), 8 the bottom (y2).
int clamp_preview_rectangle(int* x1, int* y1, int* x2, int* y2, int width, int height);

struct PartialPreview {
  double scale = 0.0;  // picture pixels per stored unit
  int margin = 0;
  int paper[4] = {};  // x1, y1, x2, y2 in picture pixels, y downwards
  int area[4] = {};
  int drawn = 0;      // the area is drawn
  int flags = 0;
  int clamped = 0;    // the edges of the area held to the picture (as clamp_preview_rectangle)
  int quarters = 0;   // the plot's rotation in quarter turns
};
// The paper and the plotted area of the geometry on a picture of the given size.
PartialPreview partial_preview(const PlotSettings& s, const PlotGeometry& g, int plot_flags, int width, int height);

// A line of the preview picture: dashed lines are drawn as dashes of 3 pixels every 6.
struct PreviewLine {
  int x1, y1, x2, y2;
  int colour;
  int dashed;
};
// How the drawn area shows (nothing when it is not drawn): its four edges (left, top, right,
// bottom), each 2 pixels inside the paper and dashed where it lies on the paper's outline,
// colour 3 where it was held to the picture, else 5; then the two lines of the mark (colour -1)
// in the corner of the plot's origin, which the rotation moves.
std::vector<PreviewLine> preview_area_lines(const PartialPreview& p);
// The dashes of a horizontal or vertical line: 3 pixels drawn every 6 from its first end, each
// dash as a line from one end to the other (x1, y1, x2, y2).
std::vector<std::array<int, 4>> dashed_image_line(int x1, int y1, int x2, int y2, int horizontal);
// The warning lines of the flags, in their order (0x40, 0x20, 0x10, 1, 2, 4, 8), and the line
// that counts them.
std::vector<std::string> preview_warning_lines(int flags);

// ---- Full preview ---------------------------------------------------------------------------

struct PreviewVector {
  int colour;
  std::int32_t x1, y1, x2, y2;
};

// Plots the settings into the kept picture: 0 plotted, 1 the kept picture is still valid (the
// settings are those of the last preview), 2 the plot failed (message shown).
int prepare_full_preview(const PlotSettings& s);
// Draws the kept picture on the view: the paper's outline in colour 7 and the vectors, scaled
// to fit the view with a margin. 0, or 1 when there is nothing kept.
int run_full_preview(ViewportRecord& view);
// The kept picture and the number of plots made for it (for tests).
const std::vector<PreviewVector>& preview_picture();
int preview_plot_count();
// The pixel a device step of the kept picture is drawn at on a view of the given pixel size
// (x right, y down from the view's top left corner).
void preview_pixel(int view_width, int view_height, std::int32_t x, std::int32_t y, int* px, int* py);

// 1 while a part of the paper is shown zoomed.
extern std::int16_t g_preview_zoomed;
// Zooms into the rectangle of view pixels (corners in any order) on a view of the given size: 1,
// or 0 when nothing is kept or the rectangle is narrower than 4 pixels (nothing changes).
int preview_zoom_to_pixels(int view_width, int view_height, int x1, int y1, int x2, int y2);
// Zooms about the centre of the part shown: a factor above 1 zooms in, below 1 out (never past
// the whole paper).
void preview_zoom_by(double factor);
// A pointer drag of (dx, dy) view pixels while zoomed: the picture moves with the pointer.
void preview_pan_pixels(int view_width, int view_height, int dx, int dy);
void preview_show_whole_paper();
// The view box over the current view's preview picture: the box accepted becomes the part
// shown. 0, or -1 when nothing is kept or the box was cancelled (the part shown stays).
int preview_zoom();

// The floating dialog over the full preview.
inline constexpr const char kPreviewZoomDialogName[] = "plot_preview_zoom";
// Draws the kept picture on the current view and, while dialogs can be shown, runs the floating
// dialog: zoom draws the part chosen and offers the dialog again, until the end button, a
// cancelled zoom or a failed drawing. 1 when the dialog ran, 0 when it could not be shown.
int run_preview_session();

// The PREVIEW command (246): the full preview of the current plot settings.
void install_preview_command();

void reset_plot_preview_state();

}  // namespace tracery

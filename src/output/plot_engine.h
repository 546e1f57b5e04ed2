#pragma once
// The plot engine: turns the drawing into device vectors. It sets up a device view on the
// plotted window (device steps instead of pixels), puts its own output hooks in the display
// pipeline, draws every entity of the drawing so that it arrives as device lines, and hands each
// vector to the vector hook (the pen ordering). During the first pass the vectors the hook
// defers to a later pen are recorded in a compact vector stream; later passes replay that stream
// instead of drawing the drawing again. Every hook and the current view are put back on every
// path out. The device view takes the transformation of the plotted view (its direction, twist,
// target and perspective, as the screen shows it), turned by the plot's rotation.
//
// A hidden-line plot makes the device view an output view: the drawing goes into the hidden-line
// stage, whose flush plots only what no face in front hides; a failure of the stage fails the
// pass.
//
// In sheet mode a plot of the sheet view plots sheet space, then the model seen through each
// viewport entity that is on: its view mapped onto its rectangle of the sheet and cut to it, its
// frozen layers left out, and its hidden lines removed when its plot flag is set.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/entity_drawing.h"
#include "display/sheet_plot_viewports.h"
#include "display/vector_output.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"

namespace tracery {

// 0 drawn, 1 deferred to a later pass, -1 stop. The colour is g_draw_colour.
using PlotVectorHook = int (*)(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// ---- The vector stream ---------------------------------------------------------------------

// Records: a pen record (byte 0, then the colour's low 8 bits), or a vector record (a code byte
// of four 2-bit codes, x1 against the last x, y1 against the last y, x2 against x1, y2 against
// y1; code 0 equal, 1 greater by 1..256 (one byte), 2 smaller by 1..256 (one byte), 3 any value
// (two bytes, low first)).
struct Stream;

// The records stay in memory up to kVectorStreamMemory bytes; beyond that the engine's stream
// spills them to a work file in the private work directory (spill_vector_stream) and keeps
// only the newest in memory.
inline constexpr std::size_t kVectorStreamMemory = 1 << 16;
struct VectorStream {
  std::vector<std::uint8_t> bytes;  // the records not in the work file
  Stream* spill = nullptr;          // the work file, once the records outgrew memory
  std::uint64_t spilled = 0;        // bytes in the work file
  int failed = 0;                   // a write to the work file failed
  int last_colour = -1;
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
};
void encode_vector(VectorStream& stream, int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2);
// Replays the stream through the hook, g_draw_colour taken from its pen records: the number of
// vectors sent, or -1 when the hook stopped, -2 when the stream is damaged (a record cut off).
long decode_vector_stream(const std::uint8_t* data, std::size_t size, PlotVectorHook hook);
// Moves the records held in memory to the stream's work file (made at the first spill): 0, or
// -1 when the file cannot be made or written (the stream is then marked failed).
int spill_vector_stream(VectorStream& stream);
// Replays the whole stream, the work file's records first: as decode_vector_stream, and -3 when
// the work file cannot be read back.
long replay_vector_stream(VectorStream& stream, PlotVectorHook hook);
// Removes the work file and empties the stream.
void close_vector_stream(VectorStream& stream);

// ---- The engine ----------------------------------------------------------------------------

struct PlotEngineCounters {
  long entities = 0;        // entities drawn in the first pass
  long vectors_sent = 0;    // vectors handed to the hook, all passes
  long vectors_deferred = 0;
  long replay_vectors = 0;  // vectors replayed in later passes
  int passes = 0;
};
extern PlotEngineCounters g_plot_counters;
extern VectorStream g_plot_stream;
// Polls for a user break: non-zero stops the plot. Null never stops.
extern int (*g_plot_cancel_poll)();
// The entities a plot draws: each call makes the next one current (0) or reports the end (1).
// Null walks the current drawing's entities.
extern int (*g_plot_entity_source)();

// The device window of a viewport in a sheet plot: the part of the rectangle inside the plotted
// window (both in the sheet's display frame, turned by quarters as the plot turns it), as a
// window of the viewport's own display frame with the steps per unit of its view. 1, or 0 when
// no part of it is inside. offset: the device steps of the part's lower-left corner from the
// plotted window's.
struct SheetViewportWindow {
  double window[4] = {};
  double scale_x = 0.0, scale_y = 0.0;
  double offset_x = 0.0, offset_y = 0.0;
};
int sheet_viewport_window(const SheetPlotViewport& viewport, const double rectangle_turned[4],
                          const double plot_window[4], int quarters, double scale_x, double scale_y,
                          SheetViewportWindow* out);

// The viewports a plot of the sheet shows on the plot geometry, each with its device window: none
// unless sheet mode is on with the sheet view current. A part's view keeps a pointer to its own
// layer bits, so the list must not be copied while it is drawn.
struct SheetPlotPart {
  SheetPlotViewport viewport;
  SheetViewportWindow window;
};
std::vector<SheetPlotPart> sheet_plot_parts(const PlotGeometry& g, double scale_x, double scale_y);

// Prepares a plot through the hook: 1. quiet: the first pass does not say that the drawing
// was sent (a preview).
int plot_begin(PlotVectorHook hook, int no_culling, int quiet = 0);
// One pass: the first draws the drawing, later ones replay the stream. 1 completed, 0 stopped.
int plot_run(const PlotSettings& s, const PlotGeometry& g);
void plot_end();

// The area sources of the current drawing and view: display window, extents of what the
// entities draw, limits of model space.
PlotAreaSources current_plot_area_sources();

// One drawing of every entity on the plot geometry's device view through the given output hooks:
// device output comes in steps of the plot area (without the plot offsets), entity begins and
// ends through the other two. 1, or 0 when g_plot_cancel_poll stopped it. The hooks, the current
// view and the drawing colour are put back on every path.
int draw_plot_view_through(const PlotSettings& s, const PlotGeometry& g, DeviceVectorHook device,
                           VectorOutputHook begin, EntityEndHook end);

// The model through one viewport of the sheet, as draw_plot_view_through draws the sheet: device
// output in steps of the part's window (the caller adds the part's offset), without the layers
// frozen in the viewport, hidden lines removed when its plot flag asks.
int draw_sheet_viewport_through(const PlotSettings& s, const PlotGeometry& g, SheetPlotPart& part,
                                DeviceVectorHook device, VectorOutputHook begin, EntityEndHook end);

// The colour an entity plots with: its own, or for by-layer (256) its layer's colour; by block
// at the top level (0), an unknown layer or anything outside 1..255 plots with colour 7.
int plot_colour_of(int layer, int colour);

void reset_plot_engine_state();

}  // namespace tracery

#pragma once
// The hidden-line stage: sits between the display's output and an output device while a view
// renders with hidden lines removed. While the drawing is drawn it collects, in their order, the
// attribute records (entity kind, layer, colour, id) and the device records that reach it, and
// the polygons of the view: faces with a depth plane (they hide what lies behind them and are
// hidden themselves), lines and points with a plane (hidden, never hiding) and outlines without
// a plane (drawn as they stand). The flush computes which parts of every edge are hidden by the
// faces in front of it and replays the records, each followed by the visible pieces of the
// edges stored after it.
//
// The records go to a work file made in the configured temporary directory; it is removed when
// the stage closes, also on every error. Every failure (the work file cannot be made, written or
// read, memory runs out, a user break) shows its message, closes nothing the caller owns and is
// reported as a failure: the output pass then fails.
//
// Coordinates are the view's display coordinates; depth grows towards the viewer (a larger z
// lies in front).
//
// Two back ends compute the visibility. The item store (the default) keeps the faces in memory
// on a grid and narrows every edge to where the faces in front of it leave it alone. The tiled
// spool (bit kHiddenLineTiledSpoolBit of g_debug_option_bits, vector output only) keeps the
// polygons, a table of about 224 tiles with the polygons each touches, and the crossings of
// their edges in a second work file; each edge is cut at its crossings with the faces nearer to
// the viewer and each piece is drawn when no face in front holds its middle point. Both give the
// same visible pieces.
#include <cstdint>
#include <vector>

#include "display/entity_drawing.h"
#include "display/vector_output.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "output/banded_raster.h"

namespace tracery {

// One vertex of a polygon given to the stage.
struct HiddenLineVertex {
  std::uint8_t invisible = 0;  // 1: the edge from this vertex to the next is not drawn
  double x = 0.0;
  double y = 0.0;
  std::int32_t work = 0;  // the stage's own
};

// A face plane: depth z = a*x + b*y + c.
struct PlaneCoefficients {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

// The receivers of the flush.
struct HiddenLineHooks {
  VectorOutputHook attribute = nullptr;  // an attribute record, replayed
  DeviceVectorHook device = nullptr;     // a device record, replayed
  void (*line)(const Point3* points) = nullptr;  // a visible piece, two display points (z 0)
  // The view window (xmin, ymin, xmax, ymax) polygons are clipped to, widened a little; without
  // one nothing is clipped.
  int has_window = 0;
  double window[4] = {0, 0, 0, 0};
  // Raster mode: attribute records and polygons go to the raster spool, in device pixels
  // (pixel = (view - origin) * scale), for hidden_line_render_raster.
  int raster = 0;
  double pixel_origin[2] = {0, 0};
  double pixel_scale[2] = {1, 1};
};

// The part of the window's width and height it is widened by on every side.
inline constexpr double kHiddenLineWindowMargin = 1.0 / 64.0;

// Clips a polygon to a window (xmin, ymin, xmax, ymax): 0 with the clipped polygon in out,
// counter-clockwise (a clockwise one is walked backward), its edges along the window border
// invisible; 1 when nothing of it lies in the window; -1 for a polygon with a plane that is
// not convex. Each output vertex's work field holds the index of the input vertex its edge
// comes from.
int hidden_line_clip_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices,
                             const double window[4], std::vector<HiddenLineVertex>* out);

// The most vertices of one face item; longer faces are cut into pieces of this many.
inline constexpr int kHiddenLineItemVertices = 8;

// Opens the stage: 0, or 1 when it is already open, a hook is missing or the work file cannot
// be made (message shown).
int hidden_line_open(const HiddenLineHooks& hooks);
int hidden_line_is_open();
// Closes the stage and removes its work file; nothing when it is closed.
void hidden_line_close();

// The attribute sink (the display's vector-output hook while the stage collects).
void hidden_line_vector_sink(int kind, int layer, int colour, ObjectId id);
// The device sink (the display's device hook while the stage collects).
void hidden_line_device_sink(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

// Stores a polygon of count vertices: 0 stored (or nothing to store), -1 a polygon with a plane
// that cannot be stored as one face (not convex, or no area: the caller stores its edges one by
// one), 1 failure (the stage has stopped and shown why).
int hidden_line_store_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices);

// Computes the visible pieces and replays everything through the hooks: 0, or 1 on a failure
// (message shown; nothing more is replayed). The stage stays open until closed.
int hidden_line_flush();

// Raster mode: renders the spooled picture in bands: 0, or 1 on a failure (message shown).
int hidden_line_render_raster(const RasterRender& render, RasterResult* result);

// 1 when the stage has stopped (a failure or a break): its flush fails.
int hidden_line_failed();

// Reports that the output ran short of room: level 2 shows the message once per pass; level 0
// resets (done when the stage opens).
void hidden_line_report_level(int level);

// Polls for a user break during the flush: non-zero stops it. Null never stops.
extern int (*g_hidden_line_cancel_poll)();
// Shows a text in the error tile of the open plot dialog: 1 shown, 0 not (the program installs
// the plot dialog's). A break while a plot dialog is open is told there, else on the command line.
extern int (*g_hidden_line_dialog_error)(const char* text);
// Shows a text in the message tile of the open plot dialog: 1 shown, 0 not. The flush's progress
// ("N %" of its visibility work) goes there while a plot dialog is open, else to the command line.
extern int (*g_hidden_line_dialog_message)(const char* text);

// Debug option bits; bit kHiddenLineTiledSpoolBit chooses the tiled spool back end when the
// stage opens.
extern std::int32_t g_debug_option_bits;
inline constexpr std::int32_t kHiddenLineTiledSpoolBit = 0x20;

// The tiles of the tiled spool: internal extents (as hidden_line_internal_extent gives them)
// divided into about kHiddenLineTileTarget tiles, the shorter side first.
inline constexpr std::int64_t kHiddenLineTileTarget = 224;
struct HiddenLineTiles {
  std::int32_t width = 0, height = 0;  // internal extents
  std::int16_t x_scale = 0, y_scale = 0;
  std::int32_t tile_width = 0, tile_height = 0;
  std::int32_t across = 0, down = 0, count = 0;
};
// 0 with the grid, 1 for an extent that is not positive.
int hidden_line_tiling(std::int32_t pixel_width, std::int32_t pixel_height, HiddenLineTiles* out);
// round(a / b) with halves up (0 when a is at most (b - 1) / 2); (a - 1) / b + 1 for b > 1 and a
// other than 0, else a; the largest r with r * r <= x (0 for x <= 0).
std::int64_t rounded_division(std::int64_t a, std::int64_t b);
std::int64_t ceil_division(std::int64_t a, std::int64_t b);
std::int64_t integer_square_root(std::int64_t x);

// The internal extent of a pixel extent: extents up to 8191 are multiplied by 16383 / n (the
// scale word is that factor), 8192..16383 keep factor 1, larger ones are divided by
// (n - 1) / 16383 + 1 (rounded up; the scale word is the negated divisor).
std::int32_t hidden_line_internal_extent(std::int32_t pixels, std::int16_t* scale_word);

// Counters of the last flush, for tests and benchmarks.
struct HiddenLineCounters {
  long faces = 0;
  long lines = 0;
  long segments = 0;  // visible pieces sent
};
extern HiddenLineCounters g_hidden_line_counters;

void reset_hidden_line_stage_state();

}  // namespace tracery

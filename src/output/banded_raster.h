#pragma once
// The raster spool and its banded rendering: in raster mode the hidden-line stage writes every
// attribute record and every clipped polygon (in device pixels, with its depth plane) to a spool
// in a work file; the renderer then reads the spool once per band of rows, fills each band's
// colour and depth buffers (the nearer surface wins) and sends the finished rows as runs of equal
// colour. The band is as tall as memory allows: the whole picture, else halved until the buffers
// can be had.
//
// Spool records (little-endian): kind 1, an attribute (16-bit code, 16-bit layer, 16-bit pen, 2
// unused bytes, 32-bit value); kind 2, a polygon (16-bit count, negative without a plane; 8-bit
// shade; 1 unused byte; count vertices of 32-bit x with bit 15 set when the edge on from it is
// not drawn, and 32-bit y; with a plane three doubles A, B, C, the depth at pixel (X, Y) being
// A*X + B*Y + C, larger nearer); kind 3, the end.
//
// Faces are shaded by their angle to the light, which comes from the viewer: each polygon record
// carries its shade (0 face-on, more as the face turns away, in proportion to the shading
// percentage), and filled faces (modes 0 and 1) are drawn in the shade of their colour's hue
// group that many steps darker; a grey moves down the greys. Modes 2 and 3 keep the pen's colour.
//
// Provisional: the shading percentage is the spool's own (kDefaultShadePercent) until the
// drawing keeps a setting for it. The screen's shaded view (SHADE) renders through this.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// The most vertices of one polygon record; longer polygons are spooled as fan pieces.
inline constexpr int kRasterPolygonVertices = 4096;

// How much of the light depends on the face's angle: 0 every face alike, 100 a face seen
// edge-on takes the darkest shade.
inline constexpr int kDefaultShadePercent = 70;

struct RasterSpool {
  Stream* stream = nullptr;
  int shade_percent = kDefaultShadePercent;
  long polygons = 0;
  int pen = 7;        // the pen of the last attribute record; -1 while its layer is off
  int failed = 0;     // a write failed
};

// Opens the spool in the configured temporary directory: 0, or 1 when it cannot be made.
int raster_spool_open(RasterSpool& spool);
// Closes the spool and removes its work file.
void raster_spool_close(RasterSpool& spool);
// An attribute record: colour 256 takes the layer's colour, 0 becomes 7; a layer that is off
// writes nothing and drops the polygons up to the next record of a visible layer. 0, or 1 when
// the write failed.
int raster_spool_attribute(RasterSpool& spool, int code, int layer, int colour, std::int32_t value);
// A polygon in device pixels; invisible[i] 1 when the edge from vertex i is not drawn; plane
// null for none. 0 (written or dropped), or 1 when the write failed.
struct RasterPlane {
  double a, b, c;
};
int raster_spool_polygon(RasterSpool& spool, int count, const std::int32_t* xy, const std::uint8_t* invisible,
                         const RasterPlane* plane);

// The shade of a face with this plane (in pixels) for the pen: 0 face-on, up to 4 steps of a
// hue group (5 of the greys, pen 7 and 250 up) seen edge-on at 100 percent.
int raster_polygon_shade(const RasterPlane& plane, int pen, int percent);
// The colour a face of the pen is filled in with the shade in the edge mode: modes 2 and 3 keep
// the pen; a pen below 10 shaded takes its hue group (or grey); a hue group's shade index moves
// down by 2 a step, to its darkest (8), keeping its saturation; a grey becomes darker, to 250.
int raster_shade_colour(int pen, int shade, int edge_mode);

// How faces and edges are drawn: 0 faces filled, no edges; 1 and 3 faces filled, edges in the
// background colour; 2 faces in the background colour (they still hide), edges in the face's.
struct RasterRender {
  int width = 0, height = 0;  // the picture in pixels
  int edge_mode = 0;
  std::size_t memory_limit = 0;  // bytes the band buffers may take; 0 no limit of our own
  // A run of equal colour on a row (colour 0, the background, is not sent).
  void (*run)(int colour, int x1, int x2, int row) = nullptr;
  int (*cancel_poll)() = nullptr;
};
struct RasterResult {
  int bands = 0;
  int rows_per_band = 0;
};
// Appends the end record and renders the spool: 0, or 1 when it failed (no room for one row,
// the spool cannot be read, a break; the message is shown).
int render_raster_spool(RasterSpool& spool, const RasterRender& render, RasterResult* result);

}  // namespace tracery

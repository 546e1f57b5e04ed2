/*
 * Stores pens and polygons in a temporary work file, then replays that file once per band of rows
 * to resolve which surface is nearest at each pixel. Callers open the spool, write an attribute
 * before the polygons it governs, render, and close; rendering adds the end record itself but does
 * not close the stream. Shade is worked out at spooling time from the plane and the current pen,
 * and turned into a colour only at rendering, when the edge mode is known. Each replay starts from
 * the same pen and the same records, so the bands fit together without seams.
 */
#include "output/banded_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "bridge/table_records.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kRasterGroup = 299;
constexpr int kSpoolGroup = 195;
constexpr const char* kSpoolPrefix = "hlraster";
constexpr std::uint8_t kAttributeRecord = 1;
constexpr std::uint8_t kPolygonRecord = 2;
constexpr std::uint8_t kEndRecord = 3;
// Bit 15 of x is free for this flag because raster_spool_polygon clamps x to 0 through 32767.
constexpr std::int32_t kInvisibleBit = 0x8000;
// Below every finite depth, so the first surface to reach a pixel always wins it.
constexpr float kFarthest = -std::numeric_limits<float>::infinity();

// The put functions advance the caller's pointer and check no bounds: the buffer must be sized for
// the whole record beforehand.
void put16(std::uint8_t*& p, std::int32_t v) {
  *p++ = static_cast<std::uint8_t>(v);
  *p++ = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t*& p, std::int32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}
// The bit pattern is stored, not a rounded text form, so a plane reads back exactly and gives the
// same depths in every band.
void put_double(std::uint8_t*& p, double d) {
  std::uint64_t u;
  static_assert(sizeof u == sizeof d);
  __builtin_memcpy(&u, &d, sizeof u);
  for (int i = 0; i < 8; ++i) *p++ = static_cast<std::uint8_t>(u >> (8 * i));
}
// The cast through int16_t restores the sign, which polygon counts use to say that no plane
// follows.
std::int32_t get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
std::int32_t get32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
double get_double(const std::uint8_t* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double d;
  __builtin_memcpy(&d, &u, sizeof d);
  return d;
}

// A failure is sticky: the message appears once, and later writes return 1 without touching the
// stream.
int spool_write(RasterSpool& spool, const std::uint8_t* bytes, std::size_t size) {
  if (spool.failed || !spool.stream) return 1;
  if (write_records(bytes, 1, size, spool.stream) != size) {
    spool.failed = 1;
    print_message("%s\n", lookup_message(kSpoolGroup, 2));
    return 1;
  }
  return 0;
}

// One decoded polygon. ymin and ymax bound its rows, both inclusive, so that a band can skip it
// cheaply; plane has a meaning only while has_plane is set.
struct SpoolPolygon {
  int pen = 7;
  int shade = 0;
  std::vector<std::int32_t> x, y;
  std::vector<std::uint8_t> invisible;
  int has_plane = 0;
  RasterPlane plane{0, 0, 0};
  std::int32_t ymin = 0, ymax = 0;
};

// Reads the next polygon: 1 with it, 0 at the end record, -1 on a damaged or unreadable spool.
int read_polygon(Stream* s, int* pen, SpoolPolygon& out) {
  for (;;) {
    std::uint8_t kind = 0;
    if (read_records(&kind, 1, 1, s) != 1) return -1;
    if (kind == kEndRecord) return 0;
    if (kind == kAttributeRecord) {
      std::uint8_t body[12];
      if (read_records(body, 1, sizeof body, s) != sizeof body) return -1;
      *pen = get16(body + 4);
      continue;
    }
    if (kind != kPolygonRecord) return -1;
    std::uint8_t head[4];
    if (read_records(head, 1, sizeof head, s) != sizeof head) return -1;
    const int signed_count = get16(head);
    const int n = std::abs(signed_count);
    // Checked before the vectors are resized, so a damaged count cannot ask for more than
    // kRasterPolygonVertices entries.
    if (n < 1 || n > kRasterPolygonVertices) return -1;
    out.pen = *pen;
    out.shade = head[2];
    out.x.resize(static_cast<std::size_t>(n));
    out.y.resize(static_cast<std::size_t>(n));
    out.invisible.resize(static_cast<std::size_t>(n));
    out.ymin = std::numeric_limits<std::int32_t>::max();
    out.ymax = std::numeric_limits<std::int32_t>::min();
    for (int i = 0; i < n; ++i) {
      std::uint8_t v[8];
      if (read_records(v, 1, sizeof v, s) != sizeof v) return -1;
      const std::int32_t x = get32(v);
      out.invisible[static_cast<std::size_t>(i)] = (x & kInvisibleBit) ? 1 : 0;
      out.x[static_cast<std::size_t>(i)] = x & ~kInvisibleBit;
      out.y[static_cast<std::size_t>(i)] = get32(v + 4);
      out.ymin = std::min(out.ymin, out.y[static_cast<std::size_t>(i)]);
      out.ymax = std::max(out.ymax, out.y[static_cast<std::size_t>(i)]);
    }
    out.has_plane = signed_count > 0;
    if (out.has_plane) {
      std::uint8_t d[24];
      if (read_records(d, 1, sizeof d, s) != sizeof d) return -1;
      out.plane = {get_double(d), get_double(d + 8), get_double(d + 16)};
    }
    return 1;
  }
}

// One band of rows [first, end) of the picture.
class Band {
 public:
  Band(int width, int first, int end, std::vector<std::uint8_t>& colours, std::vector<float>& depths)
      : width_(width), first_(first), end_(end), colours_(colours), depths_(depths) {
    // Only the rows of this band are cleared, since the last band may be shorter than the buffers.
    std::fill(colours_.begin(), colours_.begin() + static_cast<std::ptrdiff_t>(width_) * (end_ - first_), 0);
    std::fill(depths_.begin(), depths_.begin() + static_cast<std::ptrdiff_t>(width_) * (end_ - first_), kFarthest);
  }

  void pixel(int x, int y, double z, int colour) {
    if (x < 0 || x >= width_ || y < first_ || y >= end_) return;
    const std::size_t at = static_cast<std::size_t>(y - first_) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    const float v = static_cast<float>(z);
    // At equal depth the later pixel wins, so the order of the spool decides between coplanar
    // surfaces.
    if (v >= depths_[at]) {
      depths_[at] = v;
      colours_[at] = static_cast<std::uint8_t>(colour);
    }
  }

  // Fills a polygon, its depth pushed back a little so that its own edges lie in front of it.
  void fill(const SpoolPolygon& p, int colour) {
    const int n = static_cast<int>(p.x.size());
    // The bias is the most the depth can change over one pixel step in both x and y, plus a little
    // for flat faces: a = 0.5 and b = 0.25 give 0.750001.
    const double bias = std::fabs(p.plane.a) + std::fabs(p.plane.b) + 1e-6;
    auto depth = [&](double x, double y) {
      return p.has_plane ? p.plane.a * x + p.plane.b * y + p.plane.c - bias : 0.0;
    };
    if (n == 1) {
      pixel(p.x[0], p.y[0], depth(p.x[0], p.y[0]), colour);
      return;
    }
    const int y0 = std::max(p.ymin, first_), y1 = std::min(p.ymax, end_ - 1);
    std::vector<double>& xs = crossings_;
    // Even-odd scan conversion: the crossings of each row are sorted and the pixels between each
    // pair filled. For the triangle (0,0), (4,0), (0,4), row 2 crosses at 2 and 0, which fills x
    // from 0 to 2.
    for (int y = y0; y <= y1; ++y) {
      xs.clear();
      for (int i = 0; i < n; ++i) {
        const double ax = p.x[static_cast<std::size_t>(i)], ay = p.y[static_cast<std::size_t>(i)];
        const double bx = p.x[static_cast<std::size_t>((i + 1) % n)], by = p.y[static_cast<std::size_t>((i + 1) % n)];
        if (ay == by) continue;
        const double lo = std::min(ay, by), hi = std::max(ay, by);
        // The range is half-open, so a row through a shared vertex does not count it twice and
        // break the pairing. A square from y 0 to 10 therefore fills rows 0 to 9.
        if (y < lo || y >= hi) continue;  // each vertex counts for one of its edges
        xs.push_back(ax + (y - ay) * (bx - ax) / (by - ay));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        // The tolerance absorbs division error: a crossing computed as 3.0000000001 still starts
        // at pixel 3 instead of 4.
        const int from = std::max(0, static_cast<int>(std::ceil(xs[k] - 1e-9)));
        const int to = std::min(width_ - 1, static_cast<int>(std::floor(xs[k + 1] + 1e-9)));
        for (int x = from; x <= to; ++x) pixel(x, y, depth(x, y), colour);
      }
    }
  }

  // Draws the edge from vertex i to the next as connected pixels.
  void edge(const SpoolPolygon& p, int i, int colour) {
    const int n = static_cast<int>(p.x.size());
    const double ax = p.x[static_cast<std::size_t>(i)], ay = p.y[static_cast<std::size_t>(i)];
    const double bx = p.x[static_cast<std::size_t>((i + 1) % n)], by = p.y[static_cast<std::size_t>((i + 1) % n)];
    if ((ay < first_ && by < first_) || (ay >= end_ && by >= end_)) return;
    // Steps follow the longer axis, so neighbouring samples are at most one pixel apart on either.
    // From (0,0) to (4,2) there are 4 steps: (0,0), (1,1), (2,1), (3,2), (4,2).
    const int steps = static_cast<int>(std::max(std::fabs(bx - ax), std::fabs(by - ay)));
    // Sampling starts at the vertex, not at the band's border, so every band computes the same
    // pixels and an edge crosses bands unbroken; pixel drops those outside.
    for (int k = 0; k <= steps; ++k) {
      // With both ends on one pixel there are 0 steps: t stays 0 and one pixel is drawn without a
      // division by zero.
      const double t = steps ? static_cast<double>(k) / steps : 0.0;
      const double x = std::floor(ax + t * (bx - ax) + 0.5), y = std::floor(ay + t * (by - ay) + 0.5);
      const double z = p.has_plane ? p.plane.a * x + p.plane.b * y + p.plane.c : std::numeric_limits<double>::max();
      pixel(static_cast<int>(x), static_cast<int>(y), z, colour);
    }
  }

  // Sends the longest runs of one colour, row by row. A row of 0 5 5 3 gives run(5, 1, 2, y) and
  // run(3, 3, 3, y); the background is skipped.
  void emit(void (*run)(int, int, int, int)) const {
    for (int y = first_; y < end_; ++y) {
      const std::uint8_t* row = colours_.data() + static_cast<std::size_t>(y - first_) * static_cast<std::size_t>(width_);
      for (int x = 0; x < width_;) {
        const int c = row[x];
        int e = x;
        while (e + 1 < width_ && row[e + 1] == c) ++e;
        if (c != 0 && run) run(c, x, e, y);
        x = e + 1;
      }
    }
  }

 private:
  int width_, first_, end_;
  std::vector<std::uint8_t>& colours_;
  std::vector<float>& depths_;
  // A member so that the rows reuse its capacity instead of allocating each time.
  std::vector<double> crossings_;
};

}  // namespace

int raster_spool_open(RasterSpool& spool) {
  // Everything returns to its default, so a shade_percent other than the default must be set after
  // opening.
  spool = RasterSpool{};
  spool.stream = create_temp_file_in(get_temp_directory(0), kSpoolPrefix, "w+b", 0);
  if (!spool.stream) {
    print_message("%s\n", lookup_message(kSpoolGroup, 1));
    return 1;
  }
  return 0;
}

void raster_spool_close(RasterSpool& spool) {
  if (spool.stream) close_temp_stream(spool.stream);
  // With the stream back at null, closing again does nothing and later writes fail in spool_write.
  spool = RasterSpool{};
}

int raster_spool_attribute(RasterSpool& spool, int code, int layer, int colour, std::int32_t value) {
  int layer_colour = 7;
  // A layer number outside the table falls back to colour 7, as if the layer were on.
  if (layer >= 0 && static_cast<std::size_t>(layer) < g_layer_colours.size())
    layer_colour = g_layer_colours[static_cast<std::size_t>(layer)];
  if (layer_colour < 0) {
    // The negative pen makes raster_spool_polygon return before it writes, so the switched-off
    // state needs no record in the spool.
    spool.pen = -1;  // the layer is off: nothing of it is drawn
    return 0;
  }
  int pen = colour == 256 ? layer_colour : colour;
  if (pen <= 0 || pen > 255) pen = 7;
  spool.pen = pen;
  std::uint8_t bytes[13], *p = bytes;
  *p++ = kAttributeRecord;
  put16(p, code);
  put16(p, layer);
  put16(p, pen);
  put16(p, 0);
  put32(p, value);
  return spool_write(spool, bytes, sizeof bytes);
}

int raster_spool_polygon(RasterSpool& spool, int count, const std::int32_t* xy, const std::uint8_t* invisible,
                         const RasterPlane* plane) {
  // A dropped polygon counts as success and is not added to spool.polygons.
  if (spool.pen < 0 || count <= 0) return 0;
  if (count > kRasterPolygonVertices) {
    // Too long for one record: fan pieces around the first vertex, every vertex kept, the cut
    // edges not drawn.
    std::vector<std::int32_t> piece_xy;
    std::vector<std::uint8_t> piece_invisible;
    // Each piece holds vertex 0 and up to 4095 others, and shares its last vertex with the next
    // piece. With 5000 vertices, the first takes 0 and 1 to 4095, the second 0 and 4095 to 4999. A
    // piece never exceeds the limit, so the call below does not split again, and spool.polygons
    // counts pieces.
    for (int start = 1; start < count - 1; start += kRasterPolygonVertices - 2) {
      const int last = std::min(count - 1, start + kRasterPolygonVertices - 2);
      piece_xy.assign({xy[0], xy[1]});
      piece_invisible.assign(1, start == 1 && invisible ? invisible[0] : 1);
      for (int i = start; i <= last; ++i) {
        piece_xy.push_back(xy[2 * i]);
        piece_xy.push_back(xy[2 * i + 1]);
        piece_invisible.push_back(i == last ? (last == count - 1 && invisible ? invisible[last] : 1)
                                            : (invisible ? invisible[i] : 0));
      }
      if (raster_spool_polygon(spool, static_cast<int>(piece_invisible.size()), piece_xy.data(), piece_invisible.data(),
                               plane) != 0)
        return 1;
    }
    return 0;
  }
  // Kind, 4 bytes of head, 8 bytes a vertex and 24 for a plane: a triangle with a plane takes 53
  // bytes.
  std::vector<std::uint8_t> bytes(1 + 4 + 8 * static_cast<std::size_t>(count) + (plane ? 24 : 0));
  std::uint8_t* p = bytes.data();
  *p++ = kPolygonRecord;
  put16(p, plane ? count : -count);
  *p++ = static_cast<std::uint8_t>(plane ? raster_polygon_shade(*plane, spool.pen, spool.shade_percent) : 0);
  *p++ = 0;
  for (int i = 0; i < count; ++i) {
    // The clamp keeps x clear of the invisible bit; y has no flag and is stored whole.
    const std::int32_t x = std::clamp(xy[2 * i], 0, kInvisibleBit - 1);
    put32(p, x | (invisible && invisible[i] ? kInvisibleBit : 0));
    put32(p, xy[2 * i + 1]);
  }
  if (plane) {
    put_double(p, plane->a);
    put_double(p, plane->b);
    put_double(p, plane->c);
  }
  if (spool_write(spool, bytes.data(), bytes.size()) != 0) return 1;
  ++spool.polygons;
  return 0;
}

int raster_polygon_shade(const RasterPlane& plane, int pen, int percent) {
  // The light falls along the view: its intensity on the face is the cosine of the face's
  // angle to the view, weighted by the percentage; face-on gives 1.
  const double d = std::clamp(percent, 0, 100) * 0.01;
  // The plane's normal is (a, b, -1), so 1 / length is the cosine of its angle to the view axis.
  const double length = std::sqrt(plane.a * plane.a + plane.b * plane.b + 1.0);
  const double intensity = std::fabs(1.0 / length) * d + (1.0 - d);
  // Just under 5 and 6, so that truncation gives at most 4 and 5 at zero intensity.
  constexpr double kHueSteps = 4.999, kGreySteps = 5.999;
  const bool grey = pen == 7 || pen >= 250;
  const double steps = grey ? kGreySteps : kHueSteps;
  // At 70 percent, a face with length 2 has intensity 0.5 * 0.7 + 0.3 = 0.65: a hue pen gives
  // 4.999 * 0.35, about 1.75, so shade 1; a grey gives about 2.10, so shade 2.
  return std::max(0, static_cast<int>(steps - intensity * steps));
}

int raster_shade_colour(int pen, int shade, int edge_mode) {
  // A shade of 0 returns the pen itself, so a face-on pen 1 stays 1 and does not become 10.
  if (edge_mode == 2 || edge_mode == 3 || shade <= 0) return pen;
  // The pens below 10 as the hue group (or grey) of the same colour.
  static constexpr int kBase[10] = {0, 10, 50, 90, 130, 170, 210, 255, 252, 254};
  int colour = pen >= 0 && pen < 10 ? kBase[pen] : pen;
  if (colour <= 0) return colour;
  if (colour < 250) {
    const int group = colour - colour % 10;
    // The last digit's lowest bit is set aside and added back below, so odd pens stay odd. Pen 33
    // at shade 1 gives 30 + 4 + 1 = 35, and at shade 4 the cap of 8 gives 39.
    const int index = std::min((colour % 10 & ~1) + 2 * shade, 8);
    return group + index + (colour & 1);
  }
  // Pen 7 starts from 255, so shade 3 gives 252; pen 8 starts from 252 and stops at 250.
  return std::max(colour - shade, 250);
}

// Call it after the last polygon: each replay stops at the first end record. A return of 1 can
// come after some runs were already sent.
int render_raster_spool(RasterSpool& spool, const RasterRender& r, RasterResult* result) {
  if (result) *result = RasterResult{};
  const std::uint8_t end = kEndRecord;
  if (spool_write(spool, &end, 1) != 0) return 1;
  // Records still buffered reach the file first: a write that fails there fails the picture.
  if (stream_flush(spool.stream) != 0 || stream_error(spool.stream)) {
    spool.failed = 1;
    print_message("%s\n", lookup_message(kSpoolGroup, 2));
    return 1;
  }
  if (r.width <= 0 || r.height <= 0) return 0;
  // The band buffers: the whole height, else halved until both can be had.
  const std::size_t row_bytes = static_cast<std::size_t>(r.width) * (1 + sizeof(float));
  std::vector<std::uint8_t> colours;
  std::vector<float> depths;
  int rows = r.height;
  // A pixel takes 5 bytes. At 1000 by 800 with a limit of 1000000, 800 and 400 rows are too many
  // and 200 fit exactly. Halving a single row gives 0, which ends the loop as a failure.
  for (; rows > 0; rows /= 2) {
    if (r.memory_limit && row_bytes * static_cast<std::size_t>(rows) > r.memory_limit) continue;
    try {
      colours.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(r.width), 0);
      depths.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(r.width), kFarthest);
      break;
    } catch (const std::bad_alloc&) {
      // Swapping with an empty vector really frees the memory, where clear would keep the capacity
      // and starve the smaller attempt.
      std::vector<std::uint8_t>().swap(colours);
      std::vector<float>().swap(depths);
    }
  }
  if (rows <= 0) {
    print_message("%s\n", lookup_message(kRasterGroup, 1));
    return 1;
  }
  // Rounded up, so leftover rows get a band of their own: 801 rows in bands of 200 make 5, the
  // last with one row.
  const int bands = (r.height + rows - 1) / rows;
  if (result) {
    result->bands = bands;
    result->rows_per_band = rows;
  }
  if (bands > 1) {
    print_message(lookup_message(kRasterGroup, 2), bands);
    print_message("\n");
  }
  // Declared outside the loop so that its vectors keep their capacity from polygon to polygon.
  SpoolPolygon poly;
  for (int b = 0; b < bands; ++b) {
    const int first = b * rows, last = std::min(r.height, first + rows);
    Band band(r.width, first, last, colours, depths);
    if (stream_seek(spool.stream, 0, 0) != 0) {
      print_message("%s\n", lookup_message(kSpoolGroup, 3));
      return 1;
    }
    // The pen starts over with each replay; a value left from the previous band would colour
    // polygons that precede the first attribute.
    int pen = 7, got;
    long read = 0;
    while ((got = read_polygon(spool.stream, &pen, poly)) == 1) {
      // Counted before the band test, so a long stretch of polygons outside this band can still be
      // cancelled. The rows drawn so far are sent before giving up.
      if (++read % 76 == 0 && r.cancel_poll && r.cancel_poll()) {
        band.emit(r.run);
        print_message("%s\n", lookup_message(kRasterGroup, 3));
        return 1;
      }
      if (poly.ymax < first || poly.ymin >= last) continue;
      const int n = static_cast<int>(poly.x.size());
      if (n < 3) {  // a point or a line: drawn in its own colour whatever the mode
        if (n == 1) band.pixel(poly.x[0], poly.y[0], poly.has_plane ? poly.plane.a * poly.x[0] + poly.plane.b * poly.y[0] + poly.plane.c : 1e300, poly.pen);
        else band.edge(poly, 0, poly.pen);
        continue;
      }
      // In mode 2 the face is painted in colour 0: nothing is sent for it, yet it takes the depth
      // and wipes what lies behind.
      band.fill(poly, r.edge_mode == 2 ? 0 : raster_shade_colour(poly.pen, poly.shade, r.edge_mode));
      if (r.edge_mode >= 1 && r.edge_mode <= 3) {
        // Outside mode 2 the edges are colour 0, so they show as gaps between the runs of the
        // faces.
        const int edge_colour = r.edge_mode == 2 ? poly.pen : 0;
        for (int i = 0; i < n; ++i)
          if (!poly.invisible[static_cast<std::size_t>(i)]) band.edge(poly, i, edge_colour);
      }
    }
    // The damaged band is not sent, but the bands before it already were.
    if (got < 0) {
      print_message("%s\n", lookup_message(kSpoolGroup, 3));
      return 1;
    }
    band.emit(r.run);
  }
  return 0;
}

}  // namespace tracery

/*
 * Fills a bounded area with the lines of a pattern table and writes them to the drawing as a
 * hatch. generate_hatch turns the previous selection, plus loops handed in beforehand, into flat
 * HatchPiece values. generate_hatch_spans then sweeps each line family over them: crossings are
 * gathered per line, cancelled where the boundary only touches, paired into inside spans and cut
 * into dashes. Spans stay in memory until the sweep is done, so a cancelled or too dense hatch
 * writes nothing. The block, or the first loose line, receives the extended data that
 * is_hatch_reference looks for. Loops, object services and the last result are shared module
 * state.
 */
#include "commands/create/hatch_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "annotation/text_output.h"
#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/unnamed_block.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "display/entity_screen.h"
#include "drawing/table_kinds.h"
#include "foundation/coordinate_system.h"
#include "foundation/disk_list.h"
#include "foundation/edge_loops.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/database/new_database_contents.h"
#include "model/objects/table_record.h"
#include "model/objects/symbol_table.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

constexpr int kMsgNoBoundary = 1;
constexpr int kMsgCancelled = 2;
constexpr int kMsgNothingHatched = 7;
constexpr int kMsgTooDense = 8;

// The extended data of a hatch: its record marker, the user-defined marker, the style texts.
constexpr char kHatchRecordMarker[] = "HATCH";
constexpr char kUserDefinedMarker[] = "_U";
constexpr char kStyleTexts[3][3] = {"", ",O", ",I"};
constexpr int16_t kHatchDataVersion = 19;
// A text box reaches beyond the text's extents by this part of its height on every side.
constexpr double kTextMarginFactor = 0.2;

// A lookup of the line family's geometry for one line index.
struct FamilyFrame {
  const PatternLineFamily* family = nullptr;
  double nx = 0, ny = 0;  // unit normal of the lines
  double ux = 0, uy = 0;  // direction of the lines
  double across = 0;      // n . offset: how far one step moves the line
};

// The normal is the direction turned clockwise by a quarter turn. For angle 0, offset (0, 0.5) and
// y_factor 1 the normal is (0, -1) and across is -0.5. The sign is kept, so that index_of_point
// counts up in the direction of the offset.
FamilyFrame frame_of(const PatternLineFamily& f) {
  FamilyFrame fr;
  fr.family = &f;
  fr.ux = std::cos(f.angle);
  fr.uy = std::sin(f.angle);
  fr.nx = fr.uy;
  fr.ny = -fr.ux;
  fr.across = fr.nx * f.offset_x + fr.ny * f.offset_y * f.y_factor;
  return fr;
}

// The base point of line t.
void line_base(const FamilyFrame& fr, double t, double* px, double* py) {
  const PatternLineFamily& f = *fr.family;
  *px = f.origin_x + t * f.offset_x;
  *py = f.y_factor * (f.origin_y + t * f.offset_y);
}

// Inverse of line_base across the lines: a fractional line index. With across -0.5 and the origin
// at zero, the point (0, 2) gives -2 / -0.5 = 4. The division needs a nonzero across, which
// generate_hatch_spans checks before it calls this.
double index_of_point(const FamilyFrame& fr, double x, double y) {
  const PatternLineFamily& f = *fr.family;
  return (fr.nx * (x - f.origin_x) + fr.ny * (y - f.origin_y)) / fr.across;
}

// Orders points along a line by the coordinate that changes more along it, x for a flat line and y
// for a steep one. The key therefore never stands still along a line, and a key difference is at
// least about 0.7 of the true distance.
double sort_key(double nx, double ny, double x, double y) { return std::fabs(nx) < std::fabs(ny) ? x : y; }

// The marker tells the later steps what was met: 0 for a plain crossing, a positive ordinal for an
// opaque piece, a negative one for an end of a piece lying on the line. The side holds bits: 1 and
// 2 for half crossings from either side, 3 for a full one.
void add_crossing(std::vector<HatchCrossing>* out, double nx, double ny, double x, double y, int32_t marker,
                  int16_t side) {
  HatchCrossing c;
  c.x = x;
  c.y = y;
  c.key = sort_key(nx, ny, x, y);
  c.marker = marker;
  c.side = side;
  out->push_back(c);
}

// Side code of one end: 1 beyond the tolerance on the positive side, 2 on the negative, 0 on it.
int16_t end_side(double d, double tolerance) {
  if (std::fabs(d) <= tolerance) return 0;
  return d > 0.0 ? 1 : 2;
}

// Here nx * x + ny * y + c is the signed distance from the line. The side codes of the two ends
// are added: ends on opposite sides give 1 + 2 = 3, while an end on the line gives 0 and leaves
// the half crossing 1 or 2 of the other end.
void cross_segment(const HatchPiece& p, double nx, double ny, double c, double tolerance,
                   std::vector<HatchCrossing>* out) {
  const double dx = p.x2 - p.x1, dy = p.y2 - p.y1;
  if (dx * dx + dy * dy < tolerance * tolerance) return;
  const double d1 = nx * p.x1 + ny * p.y1 + c;
  const double d2 = nx * p.x2 + ny * p.y2 + c;
  const int32_t opaque = p.opaque ? p.ordinal : 0;
  if (std::fabs(d1) < tolerance && std::fabs(d2) < tolerance) {
    // The piece lies on the line: both its ends, marked as one run.
    const int32_t marker = opaque ? opaque : -p.ordinal;
    // Both ends carry the same marker, so after sorting the first one met opens the run and the
    // second closes it, whichever way the piece was drawn.
    add_crossing(out, nx, ny, p.x1, p.y1, marker, 0);
    add_crossing(out, nx, ny, p.x2, p.y2, marker, 0);
    return;
  }
  // The equality holds when the distances have opposite signs: 3 and -2 give true == true, 3 and 2
  // give false == true. An end within the tolerance counts even if it stops short of the line, in
  // which case s can fall outside 0 to 1.
  if ((d2 < 0.0) == (d1 > 0.0) || std::fabs(d1) < tolerance || std::fabs(d2) < tolerance) {
    const double s = d1 / (d1 - d2);
    const int16_t side = static_cast<int16_t>(end_side(d1, tolerance) + end_side(d2, tolerance));
    add_crossing(out, nx, ny, p.x1 + s * dx, p.y1 + s * dy, opaque, side);
  }
}

// Whether the angle lies on the arc (counterclockwise from start to end).
bool angle_on_arc(double angle, double start, double end) {
  // Measuring both angles from the start makes arcs across angle zero work: from 350 to 10 degrees
  // the sweep is 20, and 5 degrees lies at 15, so it is on the arc. A sweep of zero is read as a
  // full turn.
  const double sweep = normalize_angle(end - start);
  const double at = normalize_angle(angle - start);
  return sweep == 0.0 || at <= sweep;
}

// Serves both circles and arcs: the one or two points where the full circle meets the line are
// found first, and for an arc each is then kept, moved to an end or dropped.
void cross_circle(const HatchPiece& p, double nx, double ny, double c, double tolerance,
                  std::vector<HatchCrossing>* out) {
  const double dist = nx * p.cx + ny * p.cy + c;  // the centre's signed distance
  const double r = p.radius;
  if (std::fabs(dist) > r + tolerance) return;
  const int32_t opaque = p.opaque ? p.ordinal : 0;
  // Foot of the centre on the line, and the line's direction.
  const double fx = p.cx - dist * nx, fy = p.cy - dist * ny;
  const double ux = -ny, uy = nx;
  const bool arc = p.kind == HatchPiece::kArc;
  struct Found {
    double x, y;
    bool tangent;
  };
  Found found[2];
  int count = 0;
  // Within the tolerance of the radius the line counts as tangent and gives one point, not two
  // that nearly coincide.
  if (std::fabs(std::fabs(dist) - r) <= tolerance) {
    found[count++] = {fx, fy, true};
  } else {
    // Half the chord: radius 5 at distance 3 gives 4, so the points lie 4 either way from the
    // foot.
    const double h = std::sqrt(std::max(0.0, r * r - dist * dist));
    found[count++] = {fx - h * ux, fy - h * uy, false};
    found[count++] = {fx + h * ux, fy + h * uy, false};
  }
  // The boundary lies on the centre's side at a tangent point: the two half crossings cancel.
  const int16_t centre_side = dist > 0.0 ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    const Found& f = found[i];
    if (arc) {
      const double ds = std::hypot(f.x - p.x1, f.y - p.y1), de = std::hypot(f.x - p.x2, f.y - p.y2);
      // A point near an arc's end is replaced by the exact end and given a half crossing. The
      // piece that joins there supplies the other half, and cancel_touching_crossings decides from
      // the two whether the boundary passes through or turns back.
      if (ds < tolerance || de < tolerance) {
        // At an end: the side the arc goes on into, along its tangent there.
        double tx, ty;
        if (ds <= de) {
          tx = -std::sin(p.start_angle);
          ty = std::cos(p.start_angle);
        } else {
          // The arc runs counterclockwise, so the way into it from its end is the tangent
          // reversed.
          tx = std::sin(p.end_angle);
          ty = -std::cos(p.end_angle);
        }
        const double along = tx * nx + ty * ny;
        // With the tangent parallel to the line, the direction decides nothing. The arc then bends
        // towards its centre, so the centre's side is taken.
        const int16_t side = std::fabs(along) < 1e-12 ? centre_side : (along > 0.0 ? 1 : 2);
        add_crossing(out, nx, ny, ds <= de ? p.x1 : p.x2, ds <= de ? p.y1 : p.y2, opaque, side);
        continue;
      }
      if (!angle_on_arc(std::atan2(f.y - p.cy, f.x - p.cx), p.start_angle, p.end_angle)) continue;
    }
    if (f.tangent) {
      add_crossing(out, nx, ny, f.x, f.y, opaque, centre_side);
      add_crossing(out, nx, ny, f.x, f.y, opaque, centre_side);
    } else {
      add_crossing(out, nx, ny, f.x, f.y, opaque, 3);
    }
  }
}

// The two-slot state of runs of pieces lying on the line: 1 when a toggle left no run open.
struct RunState {
  // The second slot is filled only while the first is taken, and moves up when the first closes,
  // so testing the first alone tells whether a run is open. A third marker met while both slots
  // are taken changes nothing.
  int32_t first = 0, second = 0;
  bool open() const { return first != 0; }
  int toggle(int32_t marker) {
    if (first == 0) {
      first = marker;
    } else if (first == marker) {
      first = second;
      second = 0;
      return first == 0 ? 1 : 0;
    } else if (second == marker) {
      second = 0;
    } else if (second == 0) {
      second = marker;
    }
    return 0;
  }
};

// Markers met from one end of the line: a toggled set of at most five.
struct OpenMarkers {
  // The order of the markers has no meaning, so a removal fills the gap with the last one. Marker
  // 0, a plain crossing, never enters the set, and a new marker is ignored once five are open.
  int32_t markers[5] = {};
  int count = 0;
  bool empty() const { return count == 0; }
  void toggle(int32_t marker) {
    if (marker == 0) return;
    for (int i = 0; i < count; ++i) {
      if (markers[i] == marker) {
        markers[i] = markers[--count];
        return;
      }
    }
    if (count < 5) markers[count++] = marker;
  }
};

}  // namespace

namespace {

int unsupported_kind(ObjectId) { return kObjectServiceUnsupported; }
int unsupported_crossings(ObjectId, double, double, double, HatchCrossingSink, void*) {
  return kObjectServiceUnsupported;
}
int unsupported_extents(ObjectId, double[2], double[2]) { return kObjectServiceUnsupported; }
constexpr HatchObjectServices kDefaultObjectServices = {unsupported_kind, unsupported_crossings, unsupported_extents};

// Carries the line's normal through the plain callback so that add_crossing can form the sort key.
// It lives on the stack of cross_hatch_piece, so the service must report its crossings before it
// returns and must not keep the pointer.
struct ObjectSink {
  std::vector<HatchCrossing>* out;
  double nx, ny;
  int32_t ordinal;
};

void take_object_crossing(void* context, double x, double y, int16_t side) {
  auto* sink = static_cast<ObjectSink*>(context);
  // A crossing with neither marker nor side code says nothing: it is dropped.
  if (side < 1 || side > 3) return;
  // Crossings of an object get marker 0 and so count as plain boundary, like those of a non-opaque
  // segment.
  add_crossing(sink->out, sink->nx, sink->ny, x, y, 0, side);
}

}  // namespace

// Holds the unsupported defaults until services are installed, and again after a reset.
HatchObjectServices g_hatch_object_services = kDefaultObjectServices;

// The table is copied, so the caller need not keep it. Null puts the defaults back.
void set_hatch_object_services(const HatchObjectServices* services) {
  g_hatch_object_services = services ? *services : kDefaultObjectServices;
}

// Appends to the list without clearing it, since one line gathers the crossings of many pieces.
// The result may be unsorted; cancel_touching_crossings must run before pairing.
void cross_hatch_piece(const HatchPiece& piece, double nx, double ny, double c, double tolerance,
                       std::vector<HatchCrossing>* out) {
  if (piece.kind == HatchPiece::kSegment) {
    cross_segment(piece, nx, ny, c, tolerance, out);
  } else if (piece.kind == HatchPiece::kObject) {
    ObjectSink sink{out, nx, ny, piece.ordinal};
    // A service table may leave this entry null, and the object then meets no line. The service's
    // return value is not looked at: crossings already reported stay in the list.
    if (g_hatch_object_services.crossings)
      g_hatch_object_services.crossings(piece.object, nx, ny, c, take_object_crossing, &sink);
  } else {
    cross_circle(piece, nx, ny, c, tolerance, out);
  }
}

// Sorts the crossings along the line and resolves each cluster of half crossings. At a corner
// where the boundary passes through, codes 1 and 2 meet and one of them is removed, leaving a
// single crossing. At a corner that only touches, codes 1 and 1 meet and both go. Without this, a
// line through a vertex would count it twice and turn inside and outside round from there on.
void cancel_touching_crossings(std::vector<HatchCrossing>* crossings, double tolerance) {
  std::vector<HatchCrossing>& c = *crossings;
  const size_t n = c.size();
  if (n < 24) {
    // Few crossings: an insertion sort, stable as the long form.
    for (size_t i = 1; i < n; ++i) {
      const HatchCrossing x = c[i];
      size_t j = i;
      for (; j > 0 && x.key < c[j - 1].key; --j) c[j] = c[j - 1];
      c[j] = x;
    }
  } else {
    std::stable_sort(c.begin(), c.end(), [](const HatchCrossing& a, const HatchCrossing& b) { return a.key < b.key; });
  }
  // Removed crossings are marked in a buffer kept from line to line.
  static thread_local std::vector<char> removed;
  removed.assign(n, 0);
  RunState run;
  size_t i = 0;
  while (i < n) {
    // The ends of runs are only tracked here and remain in the list, because pair_hatch_crossings
    // needs their markers to avoid a span along the boundary.
    if (c[i].marker < 0) {
      run.toggle(c[i].marker);
      ++i;
      continue;
    }
    // Opaque crossings start no cluster; they are left for the pairing, which matches them by
    // marker.
    if (c[i].side == 0 || c[i].marker > 0) {
      ++i;
      continue;
    }
    double limit = c[i].key + tolerance;
    int sum = c[i].side;
    size_t j = i + 1;
    // While a run is open the cluster goes on whatever the distance, because the half crossings at
    // the two ends of a piece on the line belong together. A boundary that arrives from side 1,
    // follows the line and leaves on side 2 is one crossing; one that leaves on side 1 again is
    // none.
    while (j < n && (c[j].key < limit || run.open())) {
      if (c[j].marker < 0) {
        // When the last run closes, the window starts afresh at its far end, so that the half
        // crossing of the next piece there still joins the cluster.
        if (run.toggle(c[j].marker)) limit = c[j].key + tolerance;
      } else if (c[j].marker == 0) {
        sum |= c[j].side;
      }
      ++j;
    }
    if (sum == 1 || sum == 2) {
      // The boundary only touches the line, from one side.
      for (size_t k = i; k < j; ++k)
        if (c[k].side == sum) removed[k] = 1;
    } else {
      for (size_t k = i; k < j; ++k) {
        // Full crossings stay as they are. Each half crossing takes out one later half from the
        // other side, and the pair remains as one crossing.
        if (removed[k] || (c[k].side != 1 && c[k].side != 2)) continue;
        const int other = 3 - c[k].side;
        for (size_t l = k + 1; l < j; ++l) {
          if (!removed[l] && c[l].side == other) {
            removed[l] = 1;
            break;
          }
        }
      }
    }
    i = j;
  }
  size_t w = 0;
  for (size_t k = 0; k < n; ++k)
    if (!removed[k]) c[w++] = c[k];
  c.resize(w);
}

// Expects sorted, cancelled crossings and returns spans as index pairs into them, working inwards
// from both ends. Six plain crossings give 0-1, 4-5 and 2-3 in style 0, only 0-1 and 4-5 in style
// 1, and 0-5 in style 2. The spans are thus not in order along the line. With three crossings the
// middle one is ignored and the span is 0-2.
void pair_hatch_crossings(const std::vector<HatchCrossing>& c, int style, std::vector<std::pair<int, int>>* spans) {
  spans->clear();
  const int n = static_cast<int>(c.size());
  if (n < 2) return;
  if (style == 2) {
    // One span across the outermost spans: a boundary lying on the line at either end adds no
    // span along it.
    pair_hatch_crossings(c, 1, spans);
    // Style 1 yields at most two spans, the front one first, so this joins the start of the first
    // to the end of the last.
    if (spans->size() > 1) *spans = {{spans->front().first, spans->back().second}};
    return;
  }
  OpenMarkers front, back;
  // Toggles the marker at the index and returns the next index in that direction. Each crossing
  // passed has to go through here, or a marker would stay open and suppress later spans.
  auto step = [&](OpenMarkers& list, int index, int direction) {
    list.toggle(c[static_cast<size_t>(index)].marker);
    return index + direction;
  };
  int i = 0, j = n - 1;
  for (;;) {
    const int a = step(front, i, 1);
    const int b = step(back, j, -1);
    if (a < b || (front.empty() && !back.empty())) {
      // An open marker means that this stretch lies within an opaque box or along a piece on the
      // line, so no span is written for it.
      if (front.empty()) spans->push_back({i, a});
      i = step(front, a, 1);
      if (j <= i) return;
    } else if (front.empty() && back.empty()) {
      spans->push_back({i, j});
      return;
    }
    if (back.empty()) spans->push_back({b, j});
    j = step(back, b, -1);
    // Style 1 ends after one round, having handled only the outermost stretch at each end.
    if (j <= i || style == 1) return;
  }
}

namespace {

// The frame must be set for each family and t for each line before span is called, as dashed
// derives its starting phase from both. Once set, too_dense stays set, and the caller throws the
// output away.
struct SpanWriter {
  const FamilyFrame* frame = nullptr;
  double t = 0;
  std::vector<HatchSpan>* out = nullptr;
  bool too_dense = false;

  void piece(double x1, double y1, double x2, double y2) {
    if (out->size() >= kMaxHatchPieces) {
      too_dense = true;
      return;
    }
    out->push_back({x1, y1, x2, y2});
  }

  // Cuts one span into dashes whose phase is measured from the line's base point and not from the
  // span's start. Dashes therefore line up across separate spans of the same line, on both sides
  // of an island for example.
  void dashed(double px, double py, double qx, double qy) {
    const PatternLineFamily& f = *frame->family;
    double total = 0.0;
    for (int k = 0; k < f.dash_count; ++k) total += std::fabs(f.dashes[k]);
    // A pattern without length could never use up the span in the loop below, so the line is drawn
    // solid.
    if (!(total > 0.0)) {
      piece(px, py, qx, qy);
      return;
    }
    double bx, by;
    line_base(*frame, t, &bx, &by);
    const double ux = frame->ux, uy = frame->uy;
    const double s0 = ux * bx + uy * by;
    double sp = ux * px + uy * py - s0;
    double sq = ux * qx + uy * qy - s0;
    // The walk goes along the positive line direction, so the ends are put in that order first.
    if (sq < sp) {
      std::swap(px, qx);
      std::swap(py, qy);
      std::swap(sp, sq);
    }
    double length = sq - sp;
    // Whole patterns along the span are bounded before any is written.
    if (length / total * f.dash_count > static_cast<double>(kMaxHatchPieces - out->size())) {
      too_dense = true;
      return;
    }
    // Floor gives a place within the pattern even before the base point. With dashes 0.5 and -0.5
    // and sp = -0.25, o becomes 0.75; the loop below passes the first dash and leaves o = 0.25 in
    // the gap, of which 0.25 remains.
    double o = sp - std::floor(sp / total) * total;
    int k = 0;
    // Stopping at the last entry keeps k inside the array even if rounding leaves o a little too
    // large.
    while (k < f.dash_count - 1 && std::fabs(f.dashes[k]) < o) {
      o -= std::fabs(f.dashes[k]);
      ++k;
    }
    double r = std::max(0.0, std::fabs(f.dashes[k]) - o);
    for (;;) {
      bool last = false;
      if (r >= length) {
        r = length;
        last = true;
      } else {
        length -= r;
      }
      const double ex = px + r * ux, ey = py + r * uy;
      // Negative entries are gaps and only move the position on. A zero entry is written as a
      // piece with equal ends, a dot.
      if (f.dashes[k] >= 0.0) piece(px, py, ex, ey);
      if (last || too_dense) return;
      px = ex;
      py = ey;
      k = (k + 1) % f.dash_count;
      r = std::fabs(f.dashes[k]);
    }
  }

  void span(const HatchCrossing& a, const HatchCrossing& b, double tolerance) {
    if (std::fabs(a.key - b.key) < tolerance) return;
    // A family with a single dash entry is drawn as a solid line.
    if (frame->family->dash_count > 1) dashed(a.x, a.y, b.x, b.y);
    else piece(a.x, a.y, b.x, b.y);
  }
};

// The limits start reversed, so the first point sets all four, and xmin > xmax remains true only
// while nothing has been added.
struct Extents {
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  void add(double x, double y) {
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  bool empty() const { return xmin > xmax; }
};

Extents extents_of(const std::vector<HatchPiece>& pieces) {
  Extents e;
  for (const HatchPiece& p : pieces) {
    // An object piece keeps the corners of its extents box in the end point fields, so it can be
    // treated like a segment here.
    if (p.kind == HatchPiece::kSegment || p.kind == HatchPiece::kObject) {
      e.add(p.x1, p.y1);
      e.add(p.x2, p.y2);
      continue;
    }
    if (p.kind == HatchPiece::kCircle) {
      e.add(p.cx - p.radius, p.cy - p.radius);
      e.add(p.cx + p.radius, p.cy + p.radius);
      continue;
    }
    e.add(p.x1, p.y1);
    e.add(p.x2, p.y2);
    // An arc can reach beyond its ends only at the quarter points it passes through, so those are
    // added too.
    for (int q = 0; q < 4; ++q) {
      const double a = q * kPi / 2.0;
      if (angle_on_arc(a, p.start_angle, p.end_angle)) e.add(p.cx + p.radius * std::cos(a), p.cy + p.radius * std::sin(a));
    }
  }
  return e;
}

}  // namespace

// Works in two passes: the line ranges of all families are sized first, so that a hopeless pattern
// is refused before any sweep, and then each line is crossed, paired and written. The output is
// empty on each result other than kHatchSpansDone. cancel_poll may be null.
int generate_hatch_spans(const std::vector<HatchPiece>& pieces, const HatchPatternTable& table, int style,
                         double tolerance, std::vector<HatchSpan>* out, int (*cancel_poll)()) {
  out->clear();
  const Extents e = extents_of(pieces);
  if (e.empty()) return kHatchSpansNoBoundary;
  const double cx = (e.xmin + e.xmax) / 2.0, cy = (e.ymin + e.ymax) / 2.0;
  struct Range {
    double start, first, last;
  };
  std::vector<Range> ranges;
  long long line_count = 0;
  for (const PatternLineFamily& f : table.families) {
    const FamilyFrame fr = frame_of(f);
    // If the offset runs along the lines, each step lands on the same line and the index is
    // undefined. The negated test also catches a value that is not a number.
    if (!(std::fabs(fr.across) > 0.0) || !std::isfinite(fr.across)) return kHatchSpansTooDense;
    double start = index_of_point(fr, cx, cy);
    start = std::trunc(start >= 0.0 ? start + 1e-8 : start - 1e-8);
    double i1, i2;
    // Picks the diagonal of the extents box that spans the widest range across the lines. With
    // normal (0.7, -0.7) the distance follows x - y, whose extremes lie at (xmax, ymin) and (xmin,
    // ymax).
    if ((fr.nx > 0.0) != (fr.ny > 0.0)) {
      i1 = index_of_point(fr, e.xmax, e.ymin);
      i2 = index_of_point(fr, e.xmin, e.ymax);
    } else {
      i1 = index_of_point(fr, e.xmax, e.ymax);
      i2 = index_of_point(fr, e.xmin, e.ymin);
    }
    const double lo = std::min({i1, i2, 1e20}), hi = std::max({i1, i2, -1e20});
    Range r{start, start, start};
    if (hi >= lo) {
      r.first = std::trunc(lo);
      // One spare line is kept at the top: indices from -2.3 to 4.7 give first = -2 and last = 5,
      // counted below as 8 lines.
      r.last = std::trunc(hi) + 1;
    }
    // This check has to come before the cast below, since converting an infinite or huge double to
    // an integer is undefined.
    if (!std::isfinite(r.first) || !std::isfinite(r.last) || r.last - r.first > static_cast<double>(kMaxHatchLines))
      return kHatchSpansTooDense;
    line_count += static_cast<long long>(r.last - r.first) + 1;
    if (line_count > kMaxHatchLines) return kHatchSpansTooDense;
    ranges.push_back(r);
  }
  // Straight pieces shorter than the tolerance meet no line.
  std::vector<HatchPiece> usable;
  usable.reserve(pieces.size());
  for (const HatchPiece& p : pieces) {
    if (p.kind == HatchPiece::kSegment &&
        (p.x2 - p.x1) * (p.x2 - p.x1) + (p.y2 - p.y1) * (p.y2 - p.y1) < tolerance * tolerance)
      continue;
    usable.push_back(p);
  }
  std::vector<HatchCrossing> crossings;
  std::vector<std::pair<int, int>> pairs;
  SpanWriter writer;
  writer.out = out;
  for (size_t fi = 0; fi < table.families.size(); ++fi) {
    const FamilyFrame fr = frame_of(table.families[fi]);
    writer.frame = &fr;
    const Range& range = ranges[fi];
    // Lines beyond the index range still run while they meet the boundary, within a bound.
    const double slack = range.last - range.first + 2.0;
    for (int direction = 1; direction >= -1; direction -= 2) {
      // The sweep runs from the middle line outwards, first start, start + 1 and so on, then from
      // start - 1 down, so no line is visited twice. The body runs at least once in each
      // direction.
      double t = direction > 0 ? range.start : range.start - 1.0;
      for (;;) {
        double bx, by;
        line_base(fr, t, &bx, &by);
        // Chosen so that nx * x + ny * y + c is zero on this line, which makes it a signed
        // distance elsewhere.
        const double c = -(fr.nx * bx + fr.ny * by);
        crossings.clear();
        for (const HatchPiece& p : usable) {
          if (p.kind == HatchPiece::kSegment) {
            // Most pieces lie clear on one side of the line.
            const double d1 = fr.nx * p.x1 + fr.ny * p.y1 + c, d2 = fr.nx * p.x2 + fr.ny * p.y2 + c;
            if ((d1 > tolerance && d2 > tolerance) || (d1 < -tolerance && d2 < -tolerance)) continue;
          }
          cross_hatch_piece(p, fr.nx, fr.ny, c, tolerance, &crossings);
        }
        cancel_touching_crossings(&crossings, tolerance);
        const size_t kept = crossings.size();
        pair_hatch_crossings(crossings, style, &pairs);
        writer.t = t;
        for (const auto& [a, b] : pairs)
          writer.span(crossings[static_cast<size_t>(a)], crossings[static_cast<size_t>(b)], tolerance);
        if (writer.too_dense) {
          out->clear();
          return kHatchSpansTooDense;
        }
        t += direction;
        if (cancel_poll && cancel_poll()) {
          out->clear();
          return kHatchSpansCancelled;
        }
        const bool in_range = direction > 0 ? t <= range.last : range.first < t;
        const bool near = direction > 0 ? t <= range.last + slack : range.first - slack < t;
        if (!(in_range || (kept > 0 && near))) break;
      }
    }
  }
  return kHatchSpansDone;
}

// ---- Boundary from the drawing ---------------------------------------------------------------

namespace {

// The entity's own frame is the hatch frame when its extrusion is the current normal.
bool in_hatch_plane(const EntityRecord& e) {
  // The components are compared directly, so a plane with the opposite normal does not match.
  const Vector3& a = e.extrusion;
  const Vector3& b = g_default_extrusion;
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

// Ordinals have to start at 1: cross_segment negates them to mark runs and uses 0 for no marker.
HatchPiece segment_piece(int32_t ordinal, double x1, double y1, double x2, double y2, bool opaque = false) {
  HatchPiece p;
  p.kind = HatchPiece::kSegment;
  p.ordinal = ordinal;
  p.opaque = opaque;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  return p;
}

// The end points are computed from the normalised angles, so they agree with the tangents
// cross_circle takes at the ends.
HatchPiece arc_piece(int32_t ordinal, double cx, double cy, double r, double a0, double a1) {
  HatchPiece p;
  p.kind = HatchPiece::kArc;
  p.ordinal = ordinal;
  p.cx = cx;
  p.cy = cy;
  p.radius = r;
  p.start_angle = normalize_angle(a0);
  p.end_angle = normalize_angle(a1);
  p.x1 = cx + r * std::cos(p.start_angle);
  p.y1 = cy + r * std::sin(p.start_angle);
  p.x2 = cx + r * std::cos(p.end_angle);
  p.y2 = cy + r * std::sin(p.end_angle);
  return p;
}

// The segment from p to q with the bulge of p's vertex.
void add_polyline_segment(std::vector<HatchPiece>* out, int32_t ordinal, double px, double py, double qx, double qy,
                          double bulge) {
  const double dx = qx - px, dy = qy - py;
  const double length = std::hypot(dx, dy);
  // A nearly flat bulge would divide by almost zero below, and a chord without length has no
  // direction, so both become plain segments.
  if (std::fabs(bulge) < 1e-12 || length == 0.0) {
    out->push_back(segment_piece(ordinal, px, py, qx, qy));
    return;
  }
  // The centre lies left of p->q for a counterclockwise (positive) bulge.
  const double k = (1.0 - bulge * bulge) / (4.0 * bulge);
  // The bulge is the tangent of a quarter of the sweep, and k is the centre's distance from the
  // chord's midpoint in chord lengths. A half circle has bulge 1 and k = 0, a quarter circle about
  // 0.414 and k = 0.5. A bulge above 1 makes k negative and moves the centre to the other side.
  const double cx = (px + qx) / 2.0 - dy * k, cy = (py + qy) / 2.0 + dx * k;
  const double r = std::hypot(px - cx, py - cy);
  const double ap = std::atan2(py - cy, px - cx), aq = std::atan2(qy - cy, qx - cx);
  // Arc pieces always run counterclockwise, so a negative bulge swaps the ends.
  HatchPiece arc = bulge > 0.0 ? arc_piece(ordinal, cx, cy, r, ap, aq) : arc_piece(ordinal, cx, cy, r, aq, ap);
  out->push_back(arc);
}

// The margin box of the current text-like entity as four opaque edges.
void add_text_box(std::vector<HatchPiece>* out, int32_t ordinal, const EntityRecord& e, const char* text) {
  if (!text || !*text || e.text_height <= 0.0) return;
  Point3 box[4];
  if (text_extents_box(text, box, static_cast<int>(std::strlen(text)), 0) != 0) return;
  const double h = (box[2].y - box[0].y) * e.text_height;
  const double w = (box[2].x - box[0].x) * e.text_height * e.width_factor;
  if (!(h > 0.0) && !(w > 0.0)) return;
  // The extents are scaled by the text height: a box one unit high at height 2 gives h = 2 and m =
  // 0.4, so the opaque box is 2.8 high.
  const double m = h * kTextMarginFactor;
  const double c = std::cos(e.text_rotation), s = std::sin(e.text_rotation);
  const double lx = box[0].x * e.text_height * e.width_factor - m, ly = box[0].y * e.text_height - m;
  double xs[4], ys[4];
  const double local[4][2] = {{lx, ly}, {lx + w + 2 * m, ly}, {lx + w + 2 * m, ly + h + 2 * m}, {lx, ly + h + 2 * m}};
  for (int i = 0; i < 4; ++i) {
    xs[i] = e.text_point.x + c * local[i][0] - s * local[i][1];
    ys[i] = e.text_point.y + s * local[i][0] + c * local[i][1];
  }
  // The four edges share one ordinal, so the marker opened where a line enters the box is closed
  // where it leaves, and the pairing keeps the text free of hatching.
  for (int i = 0; i < 4; ++i) out->push_back(segment_piece(ordinal, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4], true));
}

}  // namespace

namespace {

// The pieces of the loops handed in for the next generation, each with its ordinal among them.
std::vector<HatchPiece> g_loop_pieces;
int32_t g_loop_ordinal = 0;

}  // namespace

// Loops add up over several calls until generate_hatch takes them or they are cleared. The
// coordinates are used as given, so they must already be in the hatch frame. A null loop adds
// nothing.
void add_hatch_boundary_loop(const EdgeLoop* loop) {
  for (const BoundarySegment* b = loop ? loop->first : nullptr; b; b = b->next) {
    // A half circle, with sweep pi, gives bulge tan(pi / 4) = 1, and the sign of the sweep carries
    // the direction over.
    const double bulge = b->kind == kSegmentLine ? 0.0 : std::tan(b->sweep / 4.0);
    add_polyline_segment(&g_loop_pieces, ++g_loop_ordinal, b->start.x, b->start.y, b->end.x, b->end.y, bulge);
  }
}

void clear_hatch_boundary_loops() {
  g_loop_pieces.clear();
  g_loop_ordinal = 0;
}

// Returns 1 once at least one entity can bound an area. Text adds opaque pieces but does not
// count, so a selection of text alone returns 0 although the output is not empty.
int collect_hatch_boundary(TempList* set, std::vector<HatchPiece>* out) {
  out->clear();
  int usable = 0;
  int32_t ordinal = 0;
  if (rewind_temp_list(set) < 0) return 0;
  TempListEntry entry;
  std::vector<ObjectId> ids;
  while (next_temp_list_entry(set, &entry) == 0) {
    if (!entry.id.isNull()) ids.push_back(entry.id);
  }
  for (const ObjectId& id : ids) {
    seek_current_entity(id);
    // This has to be a copy: walking the vertices of a polyline overwrites g_current_entity, while
    // the closed flag is still needed afterwards.
    const EntityRecord e = g_current_entity;
    switch (e.type) {
      case kCoreLine: {
        // Line ends are converted from world coordinates and their height is dropped, so lines
        // need no plane test, unlike the other kinds with their own frame.
        Point3 a, b;
        world_to_normal_point(e.point1, a);
        world_to_normal_point(e.point2, b);
        out->push_back(segment_piece(++ordinal, a.x, a.y, b.x, b.y));
        usable = 1;
        break;
      }
      case kCoreCircle:
        if (!in_hatch_plane(e) || e.radius <= 0.0) break;
        {
          HatchPiece p;
          p.kind = HatchPiece::kCircle;
          p.ordinal = ++ordinal;
          p.cx = e.centre.x;
          p.cy = e.centre.y;
          p.radius = e.radius;
          out->push_back(p);
          usable = 1;
        }
        break;
      case kCoreArc:
        if (!in_hatch_plane(e) || e.radius <= 0.0) break;
        out->push_back(arc_piece(++ordinal, e.centre.x, e.centre.y, e.radius, e.start_angle, e.end_angle));
        usable = 1;
        break;
      case kCoreText:
        if (in_hatch_plane(e)) add_text_box(out, ++ordinal, e, e.text);
        break;
      case kCorePolyline: {
        // 2D polylines only: meshes, polyface meshes and 3D polylines bound no area here.
        if ((e.polyline_flags & (8 | 16 | 64)) || !in_hatch_plane(e)) break;
        struct Place {
          double x, y, bulge;
        };
        std::vector<Place> places;
        while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
          if (g_current_entity.vertex_flags & 0x10) continue;  // frame vertices of a spline fit
          places.push_back({g_current_entity.point2.x, g_current_entity.point2.y, g_current_entity.bulge});
        }
        if (places.empty()) break;
        usable = 1;
        for (size_t i = 1; i < places.size(); ++i)
          add_polyline_segment(out, ++ordinal, places[i - 1].x, places[i - 1].y, places[i].x, places[i].y,
                               places[i - 1].bulge);
        // Only a closed polyline gets the piece back to its first vertex, with the bulge of the
        // last one. An open one keeps its gap.
        if ((e.polyline_flags & 1) && places.size() > 1)
          add_polyline_segment(out, ++ordinal, places.back().x, places.back().y, places[0].x, places[0].y,
                               places.back().bulge);
        break;
      }
      case kCoreObjectOnly: {
        // An object-model entity bounds the area only when its class crosses the lines itself.
        const int kind = g_hatch_object_services.kind ? g_hatch_object_services.kind(id) : kObjectServiceUnsupported;
        double low[2], high[2];
        if ((kind == 3 || kind == 4 || kind == 8) && g_hatch_object_services.extents &&
            g_hatch_object_services.extents(id, low, high) == 0) {
          HatchPiece p;
          p.kind = HatchPiece::kObject;
          p.ordinal = ++ordinal;
          p.object = id;
          // The box serves only to size the sweep; the crossings themselves come from the object
          // services.
          p.x1 = low[0];
          p.y1 = low[1];
          p.x2 = high[0];
          p.y2 = high[1];
          out->push_back(p);
          usable = 1;
        }
        break;
      }
      default:
        break;
    }
  }
  close_current_entity();
  return usable;
}

// View height over window height is the size of one pixel in drawing units: a view 100 high in a
// window of 500 gives 0.2, which the factor then scales. The tolerance therefore follows the zoom,
// and the same boundary may resolve its touching points differently at another zoom.
double hatch_tolerance() {
  const ViewportRecord* v = g_current_viewport;
  if (v && v->window_height > 0 && v->view_height > 0.0)
    return v->view_height / v->window_height * kHatchToleranceFactor;
  return 1e-6;
}

// ---- Writing the hatch -----------------------------------------------------------------------

namespace {

// Set together with g_hatch_status: -1 when the pattern was too dense or a usable boundary gave no
// lines, -2 when there was no boundary, and 0 otherwise, a cancelled run included.
int g_last_status = 0;
ObjectId g_last_hatch;

const char* message(int id) { return lookup_message(kHatchGenerationGroup, id); }

// Prints the message itself. The sweep stops at the first nonzero answer, so it appears once and
// generate_hatch need not report a cancel.
int cancel_requested() {
  if (!poll_cancel()) return 0;
  print_text(message(kMsgCancelled));
  return 1;
}

// One line from normal-frame points at the coordinate system's elevation.
int write_hatch_line(const HatchSpan& s, bool in_block, double elevation) {
  begin_entity(kCoreLine);
  Point3 a{s.x1, s.y1, elevation}, b{s.x2, s.y2, elevation};
  normal_to_world_point(a, g_current_entity.point1);
  normal_to_world_point(b, g_current_entity.point2);
  // Lines in the block get layer and colour 0 in place of the values begin_entity left; loose
  // lines keep those. Both paths return 0 on success.
  if (in_block) {
    g_current_entity.layer = 0;
    g_current_entity.colour = 0;
    return append_current_to_block(0);
  }
  return append_current_entity();
}

// The text is copied with its terminator, so a temporary string may be passed in.
TypedValue* text_node(int16_t code, const char* text) {
  TypedValue* node = app_list_node_new(code);
  const size_t n = std::strlen(text);
  node->value.text = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(node->value.text, text, n + 1);
  return node;
}
TypedValue* short_node(int16_t code, int16_t value) {
  TypedValue* node = app_list_node_new(code);
  node->value.int16 = value;
  return node;
}
TypedValue* real_node(int16_t code, double value) {
  TypedValue* node = app_list_node_new(code);
  node->value.real = value;
  return node;
}

// The name the hatch's data records: the user-defined marker, or the name cut at its comma,
// with the style text of styles 1 and 2.
std::string recorded_pattern_name(bool* user_defined) {
  PatternAnswer spec;
  parse_pattern_answer(g_hatch_pattern_name, &spec);
  *user_defined = spec.user_defined != 0;
  std::string name = spec.user_defined ? kUserDefinedMarker : spec.name;
  // A pattern BRICK with style 1 is recorded as BRICK,O and a user-defined one with style 2 as
  // _U,I.
  if (spec.has_style && spec.style > 0) name += kStyleTexts[spec.style];
  return name;
}

// Writes the hatch's extended data on the entity.
void write_hatch_ext_data(ObjectId id) {
  bool user = false;
  const std::string name = recorded_pattern_name(&user);
  TypedValue* first = text_node(1001, kProgramAppName);
  TypedValue* last = first;
  auto add = [&](TypedValue* node) {
    last->next = node;
    last = node;
  };
  // The marker must stay ahead of the pattern name, which has the same code 1000:
  // is_hatch_reference looks only at the first item with that code.
  add(text_node(1000, kHatchRecordMarker));
  add(text_node(1002, "{"));
  add(short_node(1070, kHatchDataVersion));
  add(text_node(1000, name.c_str()));
  // The first real is the spacing for a user-defined pattern and the scale for a named one. Only
  // the user-defined form has the extra short after the angle, so the name has to be read before
  // the rest can be understood.
  add(real_node(1040, user ? g_hatch_spacing : g_hatch_scale));
  add(real_node(1040, g_hatch_angle));
  if (user) add(short_node(1070, g_hatch_double));
  add(text_node(1002, "}"));
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 1, 0) == StatusOk) {
    object->setExtendedData(first);
    object->close();
  }
  // The list is freed whether or not the object could be opened. A failed open leaves the hatch in
  // place without its data.
  app_list_free(first);
}

}  // namespace

int last_hatch_status() { return g_last_status; }

// Runs the ordinary generator over a rectangle of the given size and hands each span, rounded to
// whole pixels, to the sink. Returns the number of spans, or 0 without a table, for an empty size
// or when the generator fails. A null sink draws into the dialog image.
int draw_pattern_preview(int width, int height, PreviewLineSink sink) {
  if (!sink) sink = dialog_image_line;
  const HatchPatternTable* table = g_hatch_pattern_table;
  if (!table || width <= 0 || height <= 0) return 0;
  const double w = width, h = height;
  const std::vector<HatchPiece> pieces = {segment_piece(1, 0, 0, w, 0), segment_piece(2, w, 0, w, h),
                                          segment_piece(3, w, h, 0, h), segment_piece(4, 0, h, 0, 0)};
  std::vector<HatchSpan> spans;
  if (generate_hatch_spans(pieces, *table, 0, hatch_tolerance(), &spans, nullptr) != kHatchSpansDone) return 0;
  for (const HatchSpan& s : spans)
    sink(static_cast<int>(std::lround(s.x1)), static_cast<int>(std::lround(s.y1)), static_cast<int>(std::lround(s.x2)),
         static_cast<int>(std::lround(s.y2)), 1);
  return static_cast<int>(spans.size());
}

// Returns the block reference or the first loose line, or a null id when nothing was made. A null
// id with status 0 can mean a cancel, a missing table or a failed write. Loops handed in are used
// once, but a call without a table returns before it takes them.
ObjectId generate_hatch(int mode) {
  g_last_hatch = kNullId;
  g_last_status = 0;
  g_hatch_status = 0;
  const HatchPatternTable* table = g_hatch_pattern_table;
  if (!table) return kNullId;
  const int style = (mode & kHatchBoundarySupplied) ? get_hatch_style() : table->style;
  std::vector<HatchPiece> pieces;
  int usable = collect_hatch_boundary(&g_previous_selection, &pieces);
  // The loops handed in follow the entities, their ordinals after the entities' own.
  if (!g_loop_pieces.empty()) {
    // Markers are told apart by ordinal alone, so the loops must not reuse the entities' numbers:
    // after entities up to 5, the first loop piece becomes 6.
    int32_t last = 0;
    for (const HatchPiece& p : pieces) last = std::max(last, p.ordinal);
    for (HatchPiece p : g_loop_pieces) {
      p.ordinal += last;
      pieces.push_back(p);
    }
    usable = 1;
  }
  // Cleared before the sweep, so a failed or cancelled hatch does not pass its loops on to the
  // next one.
  clear_hatch_boundary_loops();
  std::vector<HatchSpan> spans;
  const int rc = usable ? generate_hatch_spans(pieces, *table, style, hatch_tolerance(), &spans, cancel_requested)
                        : kHatchSpansNoBoundary;
  const bool quiet = (mode & kHatchQuiet) != 0;
  if (rc == kHatchSpansCancelled) return kNullId;
  if (rc == kHatchSpansTooDense) {
    print_text(message(kMsgTooDense));
    g_last_status = g_hatch_status = -1;
    return kNullId;
  }
  if (rc == kHatchSpansNoBoundary || spans.empty()) {
    // The quiet flag silences only the messages of this branch; a pattern that is too dense is
    // reported in any case.
    g_last_status = g_hatch_status = usable ? -1 : -2;
    if (!quiet) print_text(message(usable ? kMsgNothingHatched : kMsgNoBoundary));
    return kNullId;
  }
  if (mode & kHatchRecordSeed) {
    // The middle of the first span lies within the hatched area, which makes it usable as a point
    // inside the boundary.
    g_hatch_seed_point = Point3{(spans[0].x1 + spans[0].x2) / 2.0, (spans[0].y1 + spans[0].y2) / 2.0, 0.0};
  }
  const double elevation = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
  ObjectId result;
  if (table->makes_block) {
    const int index = begin_unnamed_block();
    bool ok = index >= 0;
    // The first line that fails ends the loop, and the failure is passed to end_unnamed_block,
    // which is called even then.
    for (size_t i = 0; ok && i < spans.size(); ++i) ok = write_hatch_line(spans[i], true, elevation) == 0;
    result = end_unnamed_block(index, ok);
    if (result.isNull()) return kNullId;
  } else {
    for (const HatchSpan& s : spans) {
      if (write_hatch_line(s, false, elevation) != 0) break;
      // Only the first line's id is kept, and it alone receives the extended data. If a later line
      // fails, the lines already written stay and the call still succeeds.
      if (result.isNull()) result = g_current_entity_id;
      if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
    }
    if (result.isNull()) return kNullId;
  }
  close_current_entity();
  write_hatch_ext_data(result);
  // Loose lines were offered to the draw hook as they were written, but the block's lines were
  // not, so the finished reference is drawn here.
  if (table->makes_block) {
    seek_current_entity(result);
    draw_current_object_into_views();
    close_current_entity();
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  g_last_hatch = result;
  return result;
}

ObjectId last_generated_hatch() { return g_last_hatch; }

// Installed object services are dropped as well, so they have to be set again after a reset.
void reset_hatch_generation_state() {
  g_hatch_object_services = kDefaultObjectServices;
  g_last_status = 0;
  g_last_hatch = kNullId;
  clear_hatch_boundary_loops();
}
TR_REGISTER_STATE_RESET(reset_hatch_generation_state, kResetRankProgram)


int is_hatch_reference(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return 0;
  // The items are read after the object is closed and are freed here whatever the result.
  TypedValue* items = object->extendedDataFor(kProgramAppName);
  object->close();
  int found = 0;
  // The program's group opens with the application name; the hatch's marker comes next.
  for (const TypedValue* v = items; v && !found; v = v->next)
    if (v->code == 1000) {
      // The search ends at the first text item, match or not, so a pattern name equal to the
      // marker cannot make other data pass for a hatch.
      found = v->value.text && std::strcmp(v->value.text, kHatchRecordMarker) == 0;
      break;
    }
  app_list_free(items);
  return found;
}

}  // namespace tracery

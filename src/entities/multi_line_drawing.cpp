// The multi-line's drawing and explode (one walk makes the pieces of both), and the queries that
// work on the pieces: closest point, extents and grips.
#include <cmath>

#include "entities/arc_entity.h"
#include "entities/line_entity.h"
#include "entities/multi_line_entity.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "model/database/multi_line_style.h"
#include "model/objects/entity_draw.h"
#include "platform/state_reset.h"

namespace tracery {

using K = MultiLineConstants;

namespace {

constexpr double kPi = 3.141592653589793;

// Joint and line-cap markers count up from kMarkerFirstJoint and other cap markers may be
// negative, so whatever lies between zero and kMarkerFirstJoint is taken as an element's marker.
bool is_cap_marker(int marker) { return marker >= kMarkerFirstJoint || marker < 0; }

}  // namespace

// Drawing, or mode 0, lets every piece through. Any single-marker mode compares against the sink's
// current marker, so the walk must set marker before it emits a piece.
bool MultiLinePieceSink::takes(bool cap_or_joint) const {
  if (draw || mode == 0) return true;
  if (mode == kMarkerElementsOnly) return !cap_or_joint;
  return marker == mode;
}

namespace {

struct Walk {
  const MultiLineImpl* line;
  MultiLinePieceSink* sink;
  Vector3d normal;
  // Set when the scale is negative: the elements then lie on the opposite side of the path, and a
  // cap arc has to start from its other end to keep bulging outwards.
  bool mirrored;
};

// Turns the collected run of points into one piece, or drops it when it has fewer than two points,
// is not wanted by the sink, or belongs to the fill.
void emit_polyline(Walk& w, std::vector<Point3d>* points) {
  if (points->size() >= 2 && w.sink->takes(is_cap_marker(w.sink->marker)) && w.sink->marker != kMarkerFill) {
    MultiLinePiece piece;
    piece.kind = MultiLinePiece::kPolyline;
    piece.marker = w.sink->marker;
    piece.colour = w.sink->colour;
    piece.linetype = w.sink->linetype;
    piece.points = std::move(*points);
    w.sink->pieces.push_back(std::move(piece));
  }
  // The run is emptied even when it was refused, so callers can go on filling the same vector. It
  // also brings the moved-from vector back to a known state.
  points->clear();
}

// Asks takes(true) outright because arcs come only from draw_cap. The start direction is stored as
// a unit vector, with the size of the arc kept in radius alone.
void emit_arc(Walk& w, const Point3d& centre, double radius, const Vector3d& start, double sweep, bool filled) {
  if (!w.sink->takes(true)) return;
  MultiLinePiece piece;
  piece.kind = MultiLinePiece::kArc;
  piece.marker = w.sink->marker;
  piece.colour = w.sink->colour;
  piece.linetype = w.sink->linetype;
  piece.centre = centre;
  piece.radius = radius;
  piece.normal = w.normal;
  piece.start = start.normal();
  piece.sweep = sweep;
  piece.filled = filled;
  w.sink->pieces.push_back(std::move(piece));
}

// Both ends of every arc are measured with this, and the CircArc3d objects built further down take
// normal.perpendicular() as their zero direction. The two must agree on that axis, or arcs would
// come out turned.
double angle_in(const Vector3d& v, const Vector3d& normal) {
  return v.angleOnPlane(Plane3d::fromPointNormal(Point3d(), normal));
}

// A cap or joint between elements a and b at the vertex: a half-circle (arc) or a line, in one
// colour, or in two halves when the two elements differ.
void draw_cap(Walk& w, int marker, const MultiLineVertex& v, int a, int b, bool at_start, bool arc, bool keep_colour,
              int16_t colour_a, int16_t colour_b, ObjectId linetype_a, ObjectId linetype_b) {
  w.sink->marker = marker;
  // Elements-only mode refuses every cap and joint, so the geometry is not worked out at all.
  if (!w.sink->draw && w.sink->mode == kMarkerElementsOnly) return;
  Point3d p1, p2;
  if (v.elementPoint(&p1, a, 0) != StatusOk || v.elementPoint(&p2, b, 0) != StatusOk) return;
  // Coinciding points would give an arc of radius zero with no start direction, or a line without
  // length.
  if (p1.isEqualTo(p2)) return;
  // Caps and joints take the colour of element a or b and no linetype of their own (their
  // pieces keep the multi-line's).
  w.sink->linetype = kNullId;
  // Changes the sink's colour for the next piece emitted, so each call has to come before the emit
  // it is meant for.
  auto pen = [&](bool of_b) { w.sink->colour = of_b ? colour_b : colour_a; };
  // The fill passes keep_colour and keeps the colour its caller has set. It also passes equal
  // colours and null linetypes, so it always leaves through the one-piece branch below.
  if (!keep_colour) pen(arc && w.mirrored);
  const bool one = colour_a == colour_b && linetype_a == linetype_b;
  const Point3d m((p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5, (p1.z + p2.z) * 0.5);
  if (arc) {
    const double radius = m.distanceTo(p1);
    // The sweep runs one way round the normal, so the end it starts from decides the side on which
    // the half-circle bulges. At the start of the path it begins at element a, at the end of the
    // path at element b, and a mirrored line swaps the two.
    bool from_first = at_start;
    if (w.mirrored) from_first = !from_first;
    const Vector3d start = from_first ? p1 - m : p2 - m;
    if (one) {
      emit_arc(w, m, radius, start, kPi, keep_colour);
      return;
    }
    // The split point of a two-coloured arc is where it points straight away from the path:
    // backwards at the start, forwards at the end.
    const Vector3d outer = at_start ? -v.direction : v.direction;
    // The first part sweeps from the start direction to the outward one and the second takes the
    // rest of the half turn. With a start at 60 degrees and outward at 180, the parts are 120 and
    // 60 degrees; a square end gives 90 and 90.
    const double first = normalize_angle(angle_in(outer, w.normal) - angle_in(start, w.normal));
    // At the end of the path the arc begins at the other element, so the colour picked above is
    // replaced. Unmirrored, it starts at p2 and the first part takes colour b; mirrored, it starts
    // at p1 and takes colour a.
    if (!at_start) pen(!w.mirrored);
    emit_arc(w, m, radius, start, first, false);
    // The second part takes the colour of the element the first part did not start from.
    pen(at_start ? !w.mirrored : w.mirrored);
    emit_arc(w, m, radius, outer, normalize_angle(kPi - first), false);
    return;
  }
  std::vector<Point3d> points;
  if (one) {
    points = {p1, p2};
    emit_polyline(w, &points);
    return;
  }
  // The first half still has colour a from the pen call near the top, which picks b only for a
  // mirrored arc. The halves meet at the midpoint m.
  points = {p1, m};
  emit_polyline(w, &points);
  pen(true);
  points = {m, p2};
  emit_polyline(w, &points);
}

}  // namespace

// Appends pieces to the sink in the order fill, joints, caps, elements. drawGeometry draws them in
// that order, so the fill comes first and the elements last. Callers choose what they get through
// draw and mode.
void MultiLineImpl::drawOrExplode(MultiLinePieceSink* sink) const {
  const CachedStyleUse style_use;
  const int count = numVertices();
  const int n = numElements();
  // Must come before front() and back() below, which need at least one vertex.
  if (count == 0) return;
  Walk w{this, sink, normal_, ref_.scale() < 0.0};
  // A closed flag on fewer than three vertices is ignored: such a line is walked as an open path,
  // with caps and no closing segment.
  const bool closed = isClosed() && count >= 3;
  const MultiLineVertex& first = vertices_.front();
  const MultiLineVertex& last = vertices_.back();
  // The pointers for values not wanted are passed as null. The colour stays 0 if getElement does
  // not fill it in.
  auto colour_of = [&](int e) {
    int16_t colour = 0;
    ref_.getElement(e, nullptr, &colour, nullptr);
    return colour;
  };
  auto linetype_of = [&](int e) {
    ObjectId id;
    ref_.getElement(e, nullptr, nullptr, &id);
    return id;
  };
  // 1. The fill, drawn only (not while dragging).
  const bool dragging = g_entity_draw_hooks.drag_active && g_entity_draw_hooks.drag_active();
  // This block is the only source of polygon pieces and filled arcs, so a sink with draw unset
  // never receives either.
  if (sink->draw && !dragging && ref_.filled() && n >= 1) {
    sink->marker = kMarkerFill;
    sink->colour = ref_.fillColour();
    sink->linetype = kNullId;
    const int16_t fill = ref_.fillColour();
    if (!closed) {
      // The outer arc takes precedence, and the inner pair is filled only without it. That pair is
      // elements 1 and n - 2, which are distinct only from four elements up; with three, both
      // would be element 1.
      if (!suppressStartCaps()) {
        if (ref_.startOuterArc())
          draw_cap(w, kMarkerFill, first, 0, n - 1, true, true, true, fill, fill, kNullId, kNullId);
        else if (ref_.startInnerArcs() && n >= 4)
          draw_cap(w, kMarkerFill, first, 1, n - 2, true, true, true, fill, fill, kNullId, kNullId);
      }
      if (!suppressEndCaps()) {
        if (ref_.endOuterArc())
          draw_cap(w, kMarkerFill, last, 0, n - 1, false, true, true, fill, fill, kNullId, kNullId);
        else if (ref_.endInnerArcs() && n > 3)
          draw_cap(w, kMarkerFill, last, 1, n - 2, false, true, true, fill, fill, kNullId, kNullId);
      }
    }
    // Four vertices make four segments when closed, the last wrapping to vertex 0 through the
    // modulo below, and three when open.
    const int segments = closed ? count : count - 1;
    for (int s = 0; s < segments; ++s) {
      const MultiLineVertex& a = vertices_[static_cast<size_t>(s)];
      const MultiLineVertex& b = vertices_[static_cast<size_t>((s + 1) % count)];
      MultiLinePiece piece;
      piece.kind = MultiLinePiece::kPolygon;
      piece.marker = kMarkerFill;
      piece.colour = fill;
      // The points run from a's element 0 across all of b's elements and back over a's from the
      // last to element 1. Three elements give a0, b0, b1, b2, a2, a1, which is 2n points.
      // drawGeometry picks its corners by these positions, so the order must not change.
      Point3d p;
      a.elementPoint(&p, 0, 0);
      piece.points.push_back(p);
      for (int e = 0; e < n; ++e)
        if (b.elementPoint(&p, e, 0) == StatusOk) piece.points.push_back(p);
      for (int e = n - 1; e >= 1; --e)
        if (a.elementPoint(&p, e, 0) == StatusOk) piece.points.push_back(p);
      sink->pieces.push_back(std::move(piece));
    }
  }
  // The lookups of elements 0 and n - 1 below need at least one element.
  if (n == 0) return;
  // 2. The outer elements' colours and linetypes.
  const int16_t c0 = colour_of(0), cn = colour_of(n - 1);
  const ObjectId l0 = linetype_of(0), ln = linetype_of(n - 1);
  // 3. Joints.
  if (ref_.showJoints()) {
    // An open path leaves its two end vertices to the caps. With four vertices, joints sit at 1
    // and 2 when open and at 0 to 3 when closed.
    const int from = closed ? 0 : 1, to = closed ? count - 1 : count - 2;
    for (int i = from; i <= to; ++i)
      draw_cap(w, i + kMarkerFirstJoint, vertices_[static_cast<size_t>(i)], 0, n - 1, true, false, false, c0, cn, l0, ln);
  }
  // 4. Caps, on an open path.
  if (!closed) {
    if (!suppressStartCaps()) {
      // Line caps share the joints' numbering by vertex: the start cap has the number of vertex 0
      // and the end cap that of vertex count - 1. The joints of an open path skip both, so no
      // marker is used twice.
      if (ref_.startLineCap()) draw_cap(w, kMarkerFirstJoint, first, 0, n - 1, true, false, false, c0, cn, l0, ln);
      if (ref_.startOuterArc()) draw_cap(w, kMarkerStartArc, first, 0, n - 1, true, true, false, c0, cn, l0, ln);
    }
    if (!suppressEndCaps()) {
      if (ref_.endLineCap())
        draw_cap(w, count + kMarkerFirstJoint - 1, last, 0, n - 1, false, false, false, c0, cn, l0, ln);
      if (ref_.endOuterArc()) draw_cap(w, kMarkerEndArc, last, 0, n - 1, false, true, false, c0, cn, l0, ln);
    }
    if (ref_.startInnerArcs() || ref_.endInnerArcs()) {
      // Pairs the elements from the outside in, leaving out the outermost pair. Six elements give
      // the pairs 1-4 and 2-3; five give only 1-3, and the middle element gets no arc. The markers
      // count down by k from the outer arc's.
      for (int k = 1; k <= (n - 2) / 2; ++k) {
        const int16_t ca = colour_of(k), cb = colour_of(n - 1 - k);
        const ObjectId la = linetype_of(k), lb = linetype_of(n - 1 - k);
        if (ref_.startInnerArcs() && !suppressStartCaps())
          draw_cap(w, kMarkerStartArc - k, first, k, n - 1 - k, true, true, false, ca, cb, la, lb);
        if (ref_.endInnerArcs() && !suppressEndCaps())
          draw_cap(w, kMarkerEndArc - k, last, k, n - 1 - k, false, true, false, ca, cb, la, lb);
      }
    }
  }
  // 5. The whole elements or the vertex path (explode only).
  if (!sink->draw && ((sink->mode >= kMarkerFirstWholeElement && sink->mode < kMarkerFirstWholeElement + 16) ||
                      sink->mode == kMarkerVertexPath)) {
    // Whole paths carry colour 0 and no linetype of their own, so an exploded one takes the
    // multi-line's linetype. Setting the marker to the mode is what makes takes() accept the
    // piece.
    sink->colour = 0;
    sink->linetype = kNullId;
    sink->marker = sink->mode;
    // Index -1 asks elementPoint for the vertex path; otherwise the mode's distance from
    // kMarkerFirstWholeElement is the element, so a mode two above it means element 2.
    const int e = sink->mode == kMarkerVertexPath ? -1 : sink->mode - kMarkerFirstWholeElement;
    std::vector<Point3d> points;
    // A closed path goes one step further and wraps to vertex 0, so that the polyline ends where
    // it began.
    for (int i = 0; i <= (closed ? count : count - 1); ++i) {
      Point3d p;
      if (vertices_[static_cast<size_t>(i % count)].elementPoint(&p, e, 0) == StatusOk) points.push_back(p);
    }
    emit_polyline(w, &points);
    return;
  }
  // 6. The elements' drawn pieces.
  for (int e = 0; e < n; ++e) {
    sink->marker = e + kMarkerFirstElement;
    sink->colour = colour_of(e);
    sink->linetype = linetype_of(e);
    // The run being drawn. It is carried from one vertex to the next, so an element without breaks
    // becomes one polyline through all its vertices instead of one per segment.
    std::vector<Point3d> points;
    points.reserve(static_cast<size_t>(count) + 1);
    const int steps = closed ? count + 1 : count;
    for (int s = 0; s < steps; ++s) {
      const bool closing = closed && s == count;
      const MultiLineVertex& v = vertices_[static_cast<size_t>(closing ? 0 : s)];
      // On the closing step only vertex 0's crossing point is wanted, as its breaks belong to the
      // first segment and were walked at step 0.
      const int q = closing ? (v.entryCount(e) > 0 ? 1 : 0) : v.entryCount(e);
      const bool continued = closing || !points.empty();
      const bool last_open = !closed && s == count - 1;
      // Entry 0 is the crossing point, which ends the incoming segment. With no run open there is
      // nothing to end, so the walk begins at entry 1, where the next stroke starts.
      for (int j = continued ? 0 : 1; j <= q; ++j) {
        // A stroke starting at distance zero begins at the crossing point just added. Skipping it
        // keeps the run going round the corner and avoids a doubled point.
        if (j == 1 && continued && q >= 2 && std::fabs(v.lists[static_cast<size_t>(e)][1]) < K::kParamTolerance)
          continue;
        // Odd entries start a stroke and even ones end it, so each odd entry first closes the run
        // before it. Entries {offset, 0, 3, 5} at an open path's first vertex draw 0 to 3, leave a
        // gap from 3 to 5, and start a run at 5 that lasts to the next vertex. The index q, one
        // past the last entry, closes a run when odd or when the open path ends there.
        if ((j % 2) == 1 || (last_open && j == q) || (closing && j == 1)) emit_polyline(w, &points);
        if (j < q) {
          // The crossing point, moved along the direction by the break (entry 0: not moved).
          const std::vector<double>& list = v.lists[static_cast<size_t>(e)];
          Point3d p = v.position + v.miter.times(list[0]);
          if (j > 0) p = p + v.direction.times(list[static_cast<size_t>(j)]);
          points.push_back(p);
        }
      }
    }
    emit_polyline(w, &points);
  }
}

// ---- Drawing through the display's context --------------------------------------------------

namespace {

// The arc's points in the plane of its normal as the display takes them: the centre in that
// plane's coordinates, the angles from the plane's first axis.
void draw_arc_piece(const DrawContext& context, const MultiLinePiece& piece) {
  const Matrix3d to_plane = Matrix3d::worldToPlane(piece.normal);
  Point3d centre = piece.centre;
  centre.transformBy(to_plane);
  const double start = angle_in(piece.start, piece.normal);
  if (context.arc) {
    context.arc(centre.toPoint3(), piece.normal.toVector3(), piece.radius, start, start + piece.sweep, 0, 0.0);
    return;
  }
  // Without an arc callback the arc is approximated by lines; with neither callback nothing is
  // drawn.
  if (!context.line) return;
  const CircArc3d arc(piece.centre, piece.normal, piece.normal.perpendicular(), piece.radius, start, start + piece.sweep);
  // A half-circle split this way has chords of 7.5 degrees each.
  const int chords = 24;
  Point3d from = arc.pointAt(start);
  for (int k = 1; k <= chords; ++k) {
    const Point3d to = arc.pointAt(start + piece.sweep * k / chords);
    context.line(from.toPoint3(), to.toPoint3(), Vector3{0.0, 0.0, 0.0});
    from = to;
  }
}

// A filled half circle as a fan of triangles about its centre.
void draw_filled_half_circle(const DrawContext& context, const MultiLinePiece& piece) {
  if (!context.filled_quad) return;
  const double start = angle_in(piece.start, piece.normal);
  const CircArc3d arc(piece.centre, piece.normal, piece.normal.perpendicular(), piece.radius, start, start + piece.sweep);
  // Sixteen slices of a half turn are 11.25 degrees each.
  const int slices = 16;
  const Point3 centre = piece.centre.toPoint3();
  Point3 from = arc.pointAt(start).toPoint3();
  for (int k = 1; k <= slices; ++k) {
    const Point3 to = arc.pointAt(start + piece.sweep * k / slices).toPoint3();
    // The centre is given twice, which collapses the quad into the triangle centre, from, to.
    const Point3 corners[4] = {centre, centre, from, to};
    context.filled_quad(corners);
    from = to;
  }
}

}  // namespace

// Provisional: the draw context takes no linetype of its own, so every element is drawn in the
// entity's linetype until the display's context can be given an element's.
int MultiLineImpl::drawGeometry(const DrawContext& context) const {
  // The line callback is the one the drawing cannot do without; colour, arc and filled quad are
  // each tested before use. The result is 0 only here.
  if (!context.line) return 0;
  MultiLinePieceSink sink;
  sink.draw = true;
  drawOrExplode(&sink);
  const Vector3 none{0.0, 0.0, 0.0};
  for (const MultiLinePiece& piece : sink.pieces) {
    if (context.colour) context.colour(piece.colour);
    switch (piece.kind) {
      case MultiLinePiece::kPolyline:
        for (size_t k = 1; k < piece.points.size(); ++k)
          context.line(piece.points[k - 1].toPoint3(), piece.points[k].toPoint3(), none);
        break;
      case MultiLinePiece::kArc:
        if (piece.filled) draw_filled_half_circle(context, piece);
        else draw_arc_piece(context, piece);
        break;
      case MultiLinePiece::kPolygon: {
        // The polygon runs along element 0 and back along the last element; its other points
        // lie on the two miter lines, so the filled area is the quad of its four corners.
        const size_t count = piece.points.size();
        // A single element gives polygons of only two points, which enclose no area and are passed
        // over.
        if (!context.filled_quad || count < 4) break;
        const size_t n = count / 2;
        // The corners go in pairs across the band, near end and then far end, not round the
        // outline. For three elements the indices 0, 4, 1, 3 are a0, a2, b0, b2.
        const Point3 corners[4] = {piece.points[0].toPoint3(), piece.points[n + 1 < count ? n + 1 : count - 1].toPoint3(),
                                   piece.points[1].toPoint3(), piece.points[n].toPoint3()};
        context.filled_quad(corners);
        break;
      }
    }
  }
  return 1;
}

// ---- Explode ------------------------------------------------------------------------------

namespace {

// A piece's own colour and linetype and what it takes from the multi-line: the layer, the
// linetype (when the piece has none of its own), linetype scale and visibility.
Status give_piece_properties(EntityFacade* made, const MultiLinePiece& piece, const MultiLineImpl& from) {
  // Each later step runs only while the status is still good, so the first failure is the one
  // returned and the remaining properties are not set.
  Status status = made->setColourIndex(piece.colour);
  ObjectId id;
  if (status == StatusOk && !from.layerId(&id)->isNull()) status = made->setLayer(id);
  if (status == StatusOk) {
    if (!piece.linetype.isNull()) status = made->setLinetype(piece.linetype);
    else if (!from.linetypeId(&id)->isNull()) status = made->setLinetype(id);
  }
  if (status == StatusOk) status = made->setLinetypeScale(from.linetypeScale());
  if (status == StatusOk) status = made->setVisibility(from.visibility());
  return status;
}

// The entity of a piece: its arc, or the line of its segment k (from 1), in the plane of the
// normal. Null when out of memory.
EntityFacade* piece_entity(const MultiLinePiece& piece, size_t k, const Vector3d& normal) {
  // The caller owns the new entity. For a polyline, k must lie between 1 and points.size() - 1, as
  // the segment runs from point k - 1 to point k; for an arc k is ignored.
  if (piece.kind == MultiLinePiece::kArc) {
    const double start = angle_in(piece.start, piece.normal);
    return new_arc(piece.centre, piece.normal, piece.radius, start, start + piece.sweep);
  }
  LineFacade* made = new_line(piece.points[k - 1], piece.points[k]);
  if (made) made->lineImpl()->setNormal(normal);
  return made;
}

// The segment (from 1) of a polyline piece that holds its point nearest to the point.
size_t nearest_segment(const MultiLinePiece& piece, const Point3d& point) {
  // The negative best_d means that nothing has been measured yet. On a tie the earlier segment is
  // kept, and a piece of two points always gives 1.
  size_t best = 1;
  double best_d = -1.0;
  for (size_t k = 1; k < piece.points.size(); ++k) {
    const double d = LineSeg3d(piece.points[k - 1], piece.points[k]).closestPointTo(point).distanceTo(point);
    if (best_d < 0.0 || d < best_d) {
      best_d = d;
      best = k;
    }
  }
  return best;
}

}  // namespace

// Appends one entity for each arc and for each segment, so a polyline of three points gives two
// lines. The caller owns everything in out, even when the status reports a failure.
Status MultiLineImpl::explodeWithMode(std::vector<EntityFacade*>* out, int mode) const {
  MultiLinePieceSink sink;
  sink.draw = false;
  // No fill piece is made outside drawing, so asking for the fill's marker alone would find
  // nothing; it is read as a request for all pieces.
  sink.mode = mode == kMarkerFill ? 0 : mode;
  drawOrExplode(&sink);
  for (const MultiLinePiece& piece : sink.pieces) {
    if (piece.kind == MultiLinePiece::kPolygon) continue;
    const size_t segments = piece.kind == MultiLinePiece::kArc ? 1 : piece.points.size() - 1;
    for (size_t k = 1; k <= segments; ++k) {
      EntityFacade* made = piece_entity(piece, k, normal_);
      if (!made) return StatusOutOfMemory;
      // Handed over before its properties are set, so that an entity whose properties fail is
      // still in the caller's hands and can be released.
      out->push_back(made);
      const Status status = give_piece_properties(made, piece, *this);
      if (status != StatusOk) return status;
    }
  }
  return StatusOk;
}

Status MultiLineImpl::explode(void* list) const {
  auto* array = static_cast<ValueArray<void*>*>(list);
  if (!array) return StatusInvalidInput;
  std::vector<EntityFacade*> made;
  const Status status = explodeWithMode(&made, 0);
  // Entities made before a failure are passed on as well, so the list must be dealt with whatever
  // the status is.
  for (EntityFacade* piece : made) array->append(piece);
  return status;
}

// ---- Queries on the pieces ----------------------------------------------------------------

namespace {

// Gives the piece's nearest point and, through distance, how far off it is. The extend flag acts
// on line segments only; an arc ignores it.
Point3d closest_on_piece(const MultiLinePiece& piece, const Point3d& point, const Vector3d* direction, int extend,
                         double* distance) {
  Point3d best;
  double best_d = -1.0;
  auto consider = [&](const Point3d& p) {
    Vector3d gap = p - point;
    // With a direction, the part of the gap along it is taken out, so distance is judged as seen
    // along that direction. A gap of (3, 4, 12) viewed along z counts as 5, not 13.
    if (direction && !direction->isZeroLength()) {
      const Vector3d d = direction->normal();
      gap = gap - d.times(gap.dot(d));
    }
    const double dist = gap.length();
    if (best_d < 0.0 || dist < best_d) {
      best_d = dist;
      best = p;
    }
  };
  if (piece.kind == MultiLinePiece::kArc) {
    const double start = angle_in(piece.start, piece.normal);
    const CircArc3d arc(piece.centre, piece.normal, piece.normal.perpendicular(), piece.radius, start,
                        start + piece.sweep);
    consider(direction ? arc.closestPointTo(point, *direction) : arc.closestPointTo(point));
  } else {
    for (size_t k = 1; k < piece.points.size(); ++k) {
      const LineSeg3d seg(piece.points[k - 1], piece.points[k], extend != 0);
      consider(direction ? seg.closestPointTo(point, *direction) : seg.closestPointTo(point));
    }
  }
  *distance = best_d;
  return best;
}

}  // namespace

Status MultiLineImpl::closestPointOnPieces(const Point3d& point, const Vector3d* direction, Point3d* out, int extend,
                                           int mode, MultiLinePiece* piece) const {
  MultiLinePieceSink sink;
  sink.draw = false;
  sink.mode = mode == kMarkerFill ? 0 : mode;
  drawOrExplode(&sink);
  Point3d from = point;
  // A point picked in a view may lie off the multi-line's plane, so it is first carried onto that
  // plane along the viewing direction.
  if (direction && !direction->isZeroLength()) point.project(getPlane(), *direction, from);
  int best = -1;
  double best_d = 0.0;
  Point3d best_point;
  for (size_t i = 0; i < sink.pieces.size(); ++i) {
    if (sink.pieces[i].kind == MultiLinePiece::kPolygon) continue;
    double d = 0.0;
    const Point3d p = closest_on_piece(sink.pieces[i], from, direction, extend, &d);
    // The strict comparison keeps the earlier piece on a tie, so a joint or cap wins over an
    // element that touches it at the same distance.
    if (best < 0 || d < best_d) {
      best = static_cast<int>(i);
      best_d = d;
      best_point = p;
    }
  }
  // Happens when there are no vertices or elements, or when the mode matches no piece. The point
  // in out is left untouched, while piece is reset.
  if (best < 0) {
    if (piece) *piece = MultiLinePiece();
    return StatusInvalidInput;
  }
  *out = best_point;
  if (piece) *piece = std::move(sink.pieces[static_cast<size_t>(best)]);
  return StatusOk;
}

Status MultiLineImpl::closestPointTo(const Point3d& point, Point3d* out, int extend, int lines_only) const {
  return closestPointOnPieces(point, nullptr, out, extend, lines_only ? kMarkerElementsOnly : 0, nullptr);
}

// Snaps to the single arc or line under the pick: a temporary entity is built for it, asked for
// its own snap points at the nearest point, and deleted again.
Status MultiLineImpl::snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                                 ValueArray<Point3d>* out) const {
  // The third row of the view matrix serves as the viewing direction.
  const Vector3d direction(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
  Point3d nearest;
  MultiLinePiece piece;
  const Status status = closestPointOnPieces(pick, &direction, &nearest, 0, 0, &piece);
  if (status != StatusOk) return status;
  EntityFacade* made =
      piece_entity(piece, piece.kind == MultiLinePiece::kArc ? 1 : nearest_segment(piece, nearest), normal_);
  if (!made) return StatusOutOfMemory;
  const EntityImpl* impl = made->entityImplForRead();
  const Status snapped = impl ? impl->snapPoints(mode, nearest, last, view, out) : StatusNullObject;
  delete_runtime_object(made);
  return snapped;
}

// ---- Picking a piece ----------------------------------------------------------------------

EntityFacade* g_multi_line_picked_piece = nullptr;

namespace {

// The global owns the picked entity until takePickedPiece hands it over, so anything that replaces
// or abandons it has to come through here.
void drop_picked_piece() {
  if (g_multi_line_picked_piece) delete_runtime_object(g_multi_line_picked_piece);
  g_multi_line_picked_piece = nullptr;
}

}  // namespace

void reset_multi_line_pick_state() { drop_picked_piece(); }

TR_REGISTER_STATE_RESET(reset_multi_line_pick_state, kResetRankProgram)

Status MultiLineImpl::pieceAtPick(int marker, const Point3d& pick, const Matrix3d& view, int* count,
                                  SubentityPath* path) const {
  // The earlier pick is dropped first, so a failed pick cannot leave an old entity to be taken
  // later.
  drop_picked_piece();
  *count = 0;
  const Vector3d direction(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
  Point3d nearest;
  MultiLinePiece piece;
  const Status status = closestPointOnPieces(pick, &direction, &nearest, 0, marker, &piece);
  if (status != StatusOk) return status;
  EntityFacade* made =
      piece_entity(piece, piece.kind == MultiLinePiece::kArc ? 1 : nearest_segment(piece, nearest), normal_);
  if (!made) return StatusOutOfMemory;
  const Status given = give_piece_properties(made, piece, *this);
  if (given != StatusOk) {
    // Not yet stored in the global, so it has to be deleted here.
    delete_runtime_object(made);
    return given;
  }
  g_multi_line_picked_piece = made;
  // The path is cut down to this multi-line's id alone, which together with the kind set below is
  // what takePickedPiece checks.
  path->objectIds().setLength(0);
  path->objectIds().append(ObjectId(idEntry()));
  path->subentityIdRef().set(kMultiLinePieceKind, piece.marker);
  *count = 1;
  return StatusOk;
}

// Hands the entity kept by pieceAtPick to the caller, who then owns it. It can be taken once; a
// second call finds nothing and returns StatusInvalidInput.
Status MultiLineImpl::takePickedPiece(const SubentityPath& path, EntityFacade** out) const {
  *out = nullptr;
  const IdArray& ids = path.objectIds();
  const bool ours =
      path.subentityIdRef().kind() == kMultiLinePieceKind && ids.length() == 1 && *ids.elementAt(0) == ObjectId(idEntry());
  // A path that does not match also discards the waiting entity, so a new pick is needed after a
  // failed take.
  if (!ours || !g_multi_line_picked_piece) {
    drop_picked_piece();
    return StatusInvalidInput;
  }
  *out = g_multi_line_picked_piece;
  g_multi_line_picked_piece = nullptr;
  return StatusOk;
}

Status MultiLineImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                                    intptr_t marker2) const {
  if (!other || !points) return StatusNullObject;
  const CachedStyleUse style_use;
  const int own = marker1 == kMarkerFill ? 0 : static_cast<int>(marker1);
  auto whole_path = [](intptr_t marker) {
    return (marker >= kMarkerFirstWholeElement && marker < kMarkerFirstWholeElement + 16) || marker == kMarkerVertexPath;
  };
  const auto* other_line = dynamic_cast<const MultiLineImpl*>(persistent_impl_of(other));
  // Two multi-lines that are both asked for as whole elements or vertex paths are intersected path
  // against path, without making entities. Every other case goes through the exploded pieces.
  if (other_line && whole_path(own) && whole_path(marker2)) {
    std::vector<Point3d> met;
    const Status status = intersectPaths(*other_line, own, static_cast<int>(marker2), kind, &met);
    for (const Point3d& p : met) points->append(p);
    return status;
  }
  std::vector<EntityFacade*> made;
  const Status status = explodeWithMode(&made, own);
  // These entities are temporary and belong to this call. The loop runs even after a failed
  // explode, so the ones already made are still used and deleted.
  for (EntityFacade* piece : made) {
    if (const EntityImpl* impl = piece->entityImplForRead()) impl->intersectWith(other, kind, points, 0, marker2);
    delete_runtime_object(piece);
  }
  return status;
}

Status MultiLineImpl::geomExtents(EntityExtents* out) const {
  for (int k = 0; k < 3; ++k) {
    // The box starts inside out, so the first point added sets both limits. With nothing to add it
    // stays that way and the status is StatusInvalidInput.
    out->min[k] = 1e300;
    out->max[k] = -1e300;
  }
  MultiLinePieceSink sink;
  sink.draw = false;
  drawOrExplode(&sink);
  auto add = [&](const Point3d& p) {
    const double xyz[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (xyz[k] < out->min[k]) out->min[k] = xyz[k];
      if (xyz[k] > out->max[k]) out->max[k] = xyz[k];
    }
  };
  for (const MultiLinePiece& piece : sink.pieces) {
    for (const Point3d& p : piece.points) add(p);
    if (piece.kind == MultiLinePiece::kArc) {
      // The arc's box lies inside the box of its whole circle.
      const Vector3d x = piece.normal.perpendicular(), y = piece.normal.cross(x);
      for (int k = 0; k < 3; ++k) {
        const double c[3] = {piece.centre.x, piece.centre.y, piece.centre.z};
        const double ax[3] = {x.x, x.y, x.z}, ay[3] = {y.x, y.y, y.z};
        // The half-width of a tilted circle along axis k. With the normal along z it is the full
        // radius in x and y and 0 in z; a normal tilted 45 degrees between x and z gives about
        // 0.707 of the radius along x.
        const double r = piece.radius * std::sqrt(ax[k] * ax[k] + ay[k] * ay[k]);
        if (c[k] - r < out->min[k]) out->min[k] = c[k] - r;
        if (c[k] + r > out->max[k]) out->max[k] = c[k] + r;
      }
    }
  }
  // The vertices are grip points and can lie outside all the elements when the offsets are on one
  // side, so the box takes them in too.
  for (const MultiLineVertex& v : vertices_) add(v.position);
  return numVertices() > 0 ? StatusOk : StatusInvalidInput;
}

// Adds one grip for each vertex, in vertex order, which lets moveGripPoints use a grip's index as
// the vertex index. The other two arrays may be null; the geometry id is the marker of the joint
// at that vertex.
Status MultiLineImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                                 ValueArray<int>* geometry_ids) const {
  for (int i = 0; i < numVertices(); ++i) {
    points->append(vertices_[static_cast<size_t>(i)].position);
    if (snap_modes) snap_modes->append(1);
    if (geometry_ids) geometry_ids->append(i + kMarkerFirstJoint);
  }
  return StatusOk;
}

Status MultiLineImpl::stretchPoints(ValueArray<Point3d>* points) const { return gripPoints(points, nullptr, nullptr); }

Status MultiLineImpl::moveGripPoints(const void* indices, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  const auto* list = static_cast<const ValueArray<int>*>(indices);
  if (!list) return StatusInvalidInput;
  // All indices are checked before any vertex moves, so a bad one leaves the shape as it was.
  for (int k = 0; k < list->length(); ++k)
    if (list->at(k) < 0 || list->at(k) >= numVertices()) return StatusInvalidInput;
  if (isClosed() && numVertices() < 3) return StatusInvalidInput;
  for (int k = 0; k < list->length(); ++k) {
    const int index = list->at(k);
    // The position is read afresh each time, so an index listed twice is moved by twice the
    // offset. A failure here stops the loop with the earlier moves already made.
    const Status status = moveVertexAt(index, vertexAt(index) + offset);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

// Stretch points are the same list as the grips, so their indices mean the same vertices.
Status MultiLineImpl::moveStretchPoints(const void* indices, const Vector3d& offset) {
  return moveGripPoints(indices, offset);
}

}  // namespace tracery

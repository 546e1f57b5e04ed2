#include "commands/edit/polyline_curve_fit.h"

#include <cmath>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_walker.h"
#include "bridge/entity_writeback.h"
#include "commands/create/ellipse_command.h"
#include "entities/polyline_vertex.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "platform/reports.h"
#include "store/class_descriptors.h"

namespace tracery {

namespace {

constexpr uint16_t kClosed = 0x01, kCurveFit = 0x02, kSplineFit = 0x04;
constexpr uint16_t kNotPlane = 0x08 | 0x10 | 0x40;
constexpr uint16_t kFitVertex = 0x01, kOwnTangent = 0x02;
// Below this a chord has no length, a bulge is straight and two directions are parallel.
constexpr double kTiny = 1e-12;
constexpr double kStraightBulge = 1e-10;
// The turning below which three points count as running straight on.
constexpr double kOrientation = 1e-12;

struct Vec {
  double x = 0.0, y = 0.0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double length(Vec a) { return std::hypot(a.x, a.y); }
Vec quarter_turn(Vec a) { return {-a.y, a.x}; }
// False (and out untouched) for a vector of no length.
bool unit(Vec a, Vec* out) {
  const double l = length(a);
  if (!(l > kTiny) || !std::isfinite(l)) return false;
  *out = {a.x / l, a.y / l};
  return true;
}
// The meeting point of p1 + s d1 and p2 + t d2; false for parallel lines.
bool intersect_point_direction_lines(Vec p1, Vec d1, Vec p2, Vec d2, Vec* out) {
  const double c = cross(d1, d2);
  if (std::fabs(c) <= kTiny * length(d1) * length(d2) || c == 0.0) return false;
  const double s = cross(p2 - p1, d2) / c;
  *out = p1 + s * d1;
  return true;
}

struct FitVertex {
  ObjectId id;
  Vec p;
  double z = 0.0;
  bool own_tangent = false;
  double direction = 0.0;
  double start_width = 0.0, end_width = 0.0;
  // The bulge and end width as read, for a fit that must put the vertex back.
  double bulge = 0.0, stored_end_width = 0.0;
  Vec tangent;  // unit
};

struct Polygon {
  std::vector<FitVertex> v;
  bool closed = false;
  // Per vertex i, of the chord to the next vertex: its length and its direction (none for a
  // chord of no length); and the sine of the turn at i. Made once by measure().
  std::vector<double> chord_length;
  std::vector<Vec> chord_unit;
  std::vector<double> turn;
  size_t size() const { return v.size(); }
  size_t next(size_t i) const { return i + 1 < v.size() ? i + 1 : 0; }
  size_t previous(size_t i) const { return i > 0 ? i - 1 : v.size() - 1; }
  // The chord from vertex i to the next one.
  Vec chord(size_t i) const { return v[next(i)].p - v[i].p; }
  Vec unit_chord(size_t i) const { return chord_unit[i]; }
  bool has_previous(size_t i) const { return closed || i > 0; }
  bool has_next(size_t i) const { return closed || i + 1 < v.size(); }
  // The sine of the turn at vertex i; 1 at an end of an open polyline.
  double turning(size_t i) const { return turn[i]; }
  void measure() {
    const size_t n = v.size();
    chord_length.assign(n, 0.0);
    chord_unit.assign(n, Vec{});
    turn.assign(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
      const Vec c = chord(i);
      const double l = length(c);
      chord_length[i] = l;
      // As unit() gives it, from the one length.
      if (l > kTiny && std::isfinite(l)) chord_unit[i] = Vec{c.x / l, c.y / l};
    }
    for (size_t i = 0; i < n; ++i)
      if (has_previous(i) && has_next(i)) turn[i] = std::fabs(cross(chord_unit[previous(i)], chord_unit[i]));
  }
};

// The direction of travel at q[at] on the circle through q[0], q[1], q[2]; along the chords
// when the three points lie on a line.
Vec circle_tangent(const Vec q[3], int at) {
  Vec u1, u2;
  const bool have1 = unit(q[1] - q[0], &u1), have2 = unit(q[2] - q[1], &u2);
  if (!have1 || !have2) return have1 ? u1 : u2;
  Vec centre;
  if (!intersect_point_direction_lines(0.5 * (q[0] + q[1]), quarter_turn(u1), 0.5 * (q[1] + q[2]), quarter_turn(u2),
                                       &centre))
    return 0.5 * u1 + 0.5 * u2;
  const Vec t = quarter_turn(q[at] - centre);
  return cross(u1, u2) > kOrientation ? t : -1.0 * t;
}

// The tangent at an end of a two-vertex polyline from the other end's own tangent: its mirror
// image across the chord, so that the segment becomes one circular arc.
Vec reflected_end_tangent(Vec other, Vec u) { return other + 2.0 * cross(u, other) * Vec{u.y, -u.x}; }

Vec own_tangent(const FitVertex& v) { return {std::cos(v.direction), std::sin(v.direction)}; }

Vec tangent_at(const Polygon& g, size_t i) {
  const FitVertex& here = g.v[i];
  Vec t;
  if (here.own_tangent && unit(own_tangent(here), &t)) return t;
  const size_t n = g.size();
  if (n < 2) return Vec{1.0, 0.0};
  const bool first = !g.has_previous(i), last = !g.has_next(i);
  Vec raw;
  if (first || last) {
    const size_t other = first ? 1 : n - 2;
    if (n == 2) {
      Vec u = g.unit_chord(0);
      Vec ot;
      raw = g.v[other].own_tangent && unit(own_tangent(g.v[other]), &ot) ? reflected_end_tangent(ot, u) : u;
    } else {
      const Vec q[3] = {g.v[first ? 0 : n - 3].p, g.v[first ? 1 : n - 2].p, g.v[first ? 2 : n - 1].p};
      raw = circle_tangent(q, first ? 0 : 2);
    }
  } else if (!g.closed && n == 3) {
    const Vec q[3] = {g.v[0].p, g.v[1].p, g.v[2].p};
    raw = circle_tangent(q, 1);
  } else {
    const size_t p = g.previous(i), nx = g.next(i);
    const double s_p = g.turning(p), s_n = g.turning(nx);
    raw = (g.chord_length[i] * s_n) * g.unit_chord(p) + (g.chord_length[p] * s_p) * g.unit_chord(i);
  }
  if (unit(raw, &t)) return t;
  // Straight on, or doubling back: the mean of the chords, else whichever chord there is.
  Vec before = g.has_previous(i) ? g.unit_chord(g.previous(i)) : Vec{};
  Vec after = g.has_next(i) ? g.unit_chord(i) : Vec{};
  if (unit(before + after, &t)) return t;
  if (unit(after, &t) || unit(before, &t)) return t;
  return Vec{1.0, 0.0};
}

// The bulge of the arc along the chord c whose direction at one end is t (unit): at the start
// for an arc leaving along t (forward), at the end for one arriving along t. False when the
// chord runs back against t (no arc of less than a full turn).
bool bulge_from_tangent(Vec t, Vec c, bool forward, double* out) {
  const double l = length(c);
  const double denominator = dot(t, c) + l;
  if (!(l > kTiny) || !(denominator > kTiny * l)) return false;
  *out = (forward ? cross(t, c) : cross(c, t)) / denominator;
  return std::isfinite(*out);
}

struct Biarc {
  Vec joint;
  double b1 = 0.0, b2 = 0.0;
};

// The biarc from s (leaving along t1) to e (arriving along t2), both tangents unit. The two
// arcs have tangent legs of one length d: the control points a = s + d t1 and b = e - d t2
// lie 2d apart, and the joint is their midpoint, so that each arc is tangent to the line ab at
// the joint (equal legs from a to s and to the joint, from b to the joint and to e). False when
// no such biarc exists or when it is a straight segment.
bool make_biarc(Vec s, Vec e, Vec t1, Vec t2, Biarc* out) {
  const Vec v = e - s;
  const double vv = dot(v, v);
  if (!(std::sqrt(vv) > kTiny)) return false;
  const Vec t = t1 + t2;
  const double vt = dot(v, t);
  const double gap = 1.0 - dot(t1, t2);  // |t|^2 - 4 = -2 gap
  double d;
  if (gap <= kTiny) {
    if (!(vt > kTiny)) return false;
    d = vv / (2.0 * vt);
  } else {
    d = (-vt + std::sqrt(vt * vt + 2.0 * gap * vv)) / (2.0 * gap);
  }
  if (!(d > 0.0) || !std::isfinite(d)) return false;
  const Vec a = s + d * t1, b = e - d * t2;
  const Vec j = 0.5 * (a + b);
  if (!bulge_from_tangent(t1, j - s, true, &out->b1) || !bulge_from_tangent(t2, e - j, false, &out->b2)) return false;
  if (std::fabs(out->b1) < kStraightBulge && std::fabs(out->b2) < kStraightBulge) return false;
  out->joint = j;
  return true;
}

const char* message(int id) { return lookup_message(kCurveFitMessageGroup, id); }

// The vertex is made current without moving the shared iterator: the fit puts it back on the
// header when it is done.
void make_vertex_current(ObjectId id) {
  open_entity_as_current(id, &g_current_entity_core);
  if (g_current_entity_id == id) {
    reread_current_entity();
  } else {
    seek_current_entity(id);
  }
}

void write_segment_start(const FitVertex& v, double bulge, double end_width) {
  make_vertex_current(v.id);
  g_current_entity.bulge = bulge;
  g_current_entity.vertex_end_width = end_width;
  update_current_vertex();
}

// The start of the segment written through the vertex's own setters, as the record's road would
// write it; false (nothing written) when the vertex takes the record's road. *key: the vertex's
// common properties.
bool write_segment_start_in_place(const FitVertex& v, double bulge, double end_width, EntityImpl::CommonKey* key) {
  DbObjectFacade* object = nullptr;
  PolylineVertexImpl* vertex = begin_vertex_setter_write(v.id, &object);
  if (!vertex) return false;
  *key = vertex->commonKey();
  for (const Status status : {vertex->setBulge(bulge), vertex->setEndWidth(end_width)})
    if (status != StatusOk) check_call_result("vertex setter", __FILE__, __LINE__, status_text(status));
  end_vertex_setter_write(object);
  return true;
}

// A joint to insert after the vertex: where, the bulge of the second arc and the widths at its
// ends. read_record: its record is read from the vertex (as written back); otherwise it is the
// record of the joint before, whose vertex has the same common properties.
struct Joint {
  size_t vertex = 0;
  Vec at;
  double bulge = 0.0, start_width = 0.0, end_width = 0.0;
  bool read_record = true;
};

struct JointBatch {
  const Polygon* g = nullptr;
  const std::vector<Joint>* joints = nullptr;
  int mode = 0;
};

// The record of the index-th joint in g_current_entity: the vertex's record (or the one left by
// the joint before) with the joint's own fields.
void fill_joint(void* context, size_t index) {
  const auto* batch = static_cast<const JointBatch*>(context);
  const Joint& joint = (*batch->joints)[index];
  const FitVertex& v = batch->g->v[joint.vertex];
  if (joint.read_record) make_vertex_current(v.id);
  EntityRecord& r = g_current_entity;
  r.extended_data = nullptr;
  r.id = kNullId;
  for (uint8_t& b : r.handle) b = 0;
  r.point2.x = joint.at.x;
  r.point2.y = joint.at.y;
  r.point2.z = v.z;
  r.bulge = joint.bulge;
  r.vertex_start_width = joint.start_width;
  r.vertex_end_width = joint.end_width;
  r.vertex_flags = batch->mode ? kFitVertex : 0;
  r.tangent_direction = 0.0;
}

// Writes the start of the segment: through the vertex's setters on a plain list (*key then
// holds its common properties and true is answered), else through its record.
bool write_segment(const FitVertex& v, double bulge, double end_width, bool plain, EntityImpl::CommonKey* key) {
  if (plain && write_segment_start_in_place(v, bulge, end_width, key)) return true;
  write_segment_start(v, bulge, end_width);
  return false;
}

// Takes one vertex into the polygon (a real one) or the ids of earlier fit vertices (old).
void take_vertex(ObjectId id, const Point3& p, uint16_t flags, double tangent, double start_width, double end_width,
                 double bulge, Polygon* g, std::vector<ObjectId>* old) {
  if (flags & kFitVertex) {
    // The segment's own end width went to the last joint of the earlier fit.
    if (!g->v.empty()) g->v.back().end_width = end_width;
    old->push_back(id);
    return;
  }
  FitVertex v;
  v.id = id;
  v.p = {p.x, p.y};
  v.z = p.z;
  v.own_tangent = (flags & kOwnTangent) != 0;
  v.direction = tangent;
  v.start_width = start_width;
  v.end_width = end_width;
  v.bulge = bulge;
  v.stored_end_width = end_width;
  g->v.push_back(v);
}

// Reads the vertices of the polyline through a walker of its list, the cursor left where it
// is: true when the list holds plain polyline vertices (frame-control ones passed over, as the
// cursor passes them) and ends with a sequence end. Anything else is left to the cursor's read,
// which tells a damaged list apart.
bool read_plain_vertices(DbObjectFacade* header, Polygon* g, std::vector<ObjectId>* old) {
  const EntityListOwner* owner = header ? list_owner_of(header) : nullptr;
  if (!owner) return false;
  EntityWalker walker;
  ObjectId id;
  walker.startOnOwner(*header->objectId(&id));
  for (id = walker.currentId(); !id.isNull(); id = walker.next()) {
    DbObjectFacade* object = walker.object();
    const ClassDescriptor* cls = object ? object->isA() : nullptr;
    if (cls && cls == g_sequence_end_class_desc) return true;
    PolylineVertexImpl* vertex =
        cls && cls == g_polyline_vertex_class_desc ? static_cast<PolylineVertexFacade*>(object)->vertexImpl() : nullptr;
    if (!vertex) break;
    const uint16_t flags = vertex->vertexFlags();
    if ((flags & kFrameControlVertex) && g_show_spline_frame == 0) continue;
    Point3d p;
    vertex->position(&p);
    take_vertex(id, Point3{p.x, p.y, p.z}, flags, vertex->tangent(), vertex->startWidth(), vertex->endWidth(),
                vertex->bulge(), g, old);
  }
  walker.release();
  // After its members the list ends with the owner's end marker, when that is a live sequence
  // end.
  const ObjectId end = id.isNull() ? owner->endMarkerId() : kNullId;
  IdEntry* entry = end.isNull() ? nullptr : final_id_entry(end.entry());
  DbObjectFacade* marker = nullptr;
  if (entry && !(entry->flags & kIdErased) && resolve_id(end.entry(), &marker) == StatusOk && marker &&
      marker->isA() == g_sequence_end_class_desc)
    return true;
  g->v.clear();
  old->clear();
  return false;
}

// Reads the vertices of the current polyline (the real ones into g, the ids of earlier fit
// vertices into old); false when the list does not end with a sequence end.
bool read_vertices(Polygon* g, std::vector<ObjectId>* old, bool* plain) {
  *plain = read_plain_vertices(g_current_entity.object, g, old);
  if (*plain) return true;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const EntityRecord& r = g_current_entity;
    take_vertex(r.id, r.point2, r.vertex_flags, r.tangent_direction, r.vertex_start_width, r.vertex_end_width, r.bulge,
                g, old);
  }
  return g_current_entity.type == kCoreSequenceEnd && !g_current_entity_id.isNull();
}

}  // namespace

double arc_length_of_bulge(const Point3& p1, const Point3& p2, double bulge) {
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  if (std::fabs(bulge) < kStraightBulge) return chord;
  return chord * (bulge + 1.0 / bulge) * std::atan(bulge);
}

int polyline_curve_fit(int mode) {
  if (g_current_entity.type != kCorePolyline || g_current_entity_id.isNull()) return -1;
  const ObjectId header = g_current_entity_id;
  const uint16_t flags = g_current_entity.polyline_flags;
  if (flags & kNotPlane) return 0;
  const int kept_frame = g_show_spline_frame;
  g_show_spline_frame = 0;
  Polygon g;
  g.closed = (flags & kClosed) != 0;
  std::vector<ObjectId> old;
  bool plain = false;
  const bool whole = read_vertices(&g, &old, &plain);
  if (!whole) {
    g_show_spline_frame = kept_frame;
    print_message("%s\n", message(kCurveFitMessageNoSequenceEnd));
    seek_current_entity(header);
    return -1;
  }
  const size_t n = g.size();
  g.measure();
  for (size_t i = 0; i < n; ++i) g.v[i].tangent = tangent_at(g, i);
  const size_t segments = n < 2 ? 0 : (g.closed ? n : n - 1);
  // The start of every segment is written first and the joints are inserted after their
  // vertices in one batch: the image an undo keeps of each vertex holds its links as they were.
  // A list of plain vertices is written through the vertices' setters, and a joint's record is
  // read from its vertex only when its common properties differ from those of the vertex the
  // record was read from last; anything else takes the record's road for every vertex.
  std::vector<Joint> joints;
  joints.reserve(segments);
  // The vertices written, to be put back when the joints cannot be inserted.
  std::vector<size_t> written;
  bool have_record = false;
  EntityImpl::CommonKey record_key;
  for (size_t i = 0; i < segments; ++i) {
    const FitVertex& s = g.v[i];
    const FitVertex& e = g.v[g.next(i)];
    Biarc arc;
    EntityImpl::CommonKey key;
    if (!make_biarc(s.p, e.p, s.tangent, e.tangent, &arc)) {
      if (!old.empty()) {
        write_segment(s, 0.0, s.end_width, plain, &key);
        written.push_back(i);
      }
      continue;
    }
    // The width at the joint goes with the length along the two arcs; a segment of one width
    // keeps it.
    double w = s.start_width;
    if (s.end_width != s.start_width) {
      const double l1 = arc_length_of_bulge({s.p.x, s.p.y, 0.0}, {arc.joint.x, arc.joint.y, 0.0}, arc.b1);
      const double l2 = arc_length_of_bulge({arc.joint.x, arc.joint.y, 0.0}, {e.p.x, e.p.y, 0.0}, arc.b2);
      if (l1 + l2 > 0.0) w = (l2 * s.start_width + l1 * s.end_width) / (l1 + l2);
    }
    Joint joint{i, arc.joint, arc.b2, w, s.end_width, true};
    if (write_segment(s, arc.b1, w, plain, &key)) {
      joint.read_record = !have_record || !(key == record_key);
      record_key = key;
      have_record = true;
    } else {
      have_record = false;
    }
    written.push_back(i);
    joints.push_back(joint);
  }
  if (!joints.empty()) {
    std::vector<ObjectId> after(joints.size());
    for (size_t k = 0; k < joints.size(); ++k) after[k] = g.v[joints[k].vertex].id;
    JointBatch batch{&g, &joints, mode};
    seek_current_entity(header);
    begin_sub_entity_insertion();
    const size_t inserted = insert_entities_after_each(after.data(), after.size(), fill_joint, &batch);
    end_sub_entity_insertion(0);
    if (inserted != joints.size()) {
      // Nothing was inserted: the vertices get back what they had.
      EntityImpl::CommonKey key;
      for (size_t i : written) write_segment(g.v[i], g.v[i].bulge, g.v[i].stored_end_width, plain, &key);
      g_show_spline_frame = kept_frame;
      seek_current_entity(header);
      return -1;
    }
  }
  for (ObjectId id : old) {
    seek_current_entity(id);
    erase_current_entity_plain();
  }
  seek_current_entity(header);
  if (!(g_current_entity.polyline_flags & kSplineFit)) {
    g_current_entity.polyline_flags = static_cast<uint16_t>(g_current_entity.polyline_flags & ~(kCurveFit | kSplineFit));
    if (mode) g_current_entity.polyline_flags |= kCurveFit;
    update_current_entity();
  }
  g_show_spline_frame = kept_frame;
  seek_current_entity(header);
  return 0;
}

void install_polyline_curve_fit() {
  g_ellipse_polyline_fit = [] { polyline_curve_fit(0); };
}

}  // namespace tracery

/*
 * Builds polylines in space as a header, a run of vertices and a sequence end, each filled in the
 * shared current entity and then appended in that order. The two meshes gather all their input
 * first, so a cancel at a prompt has nothing to take back; the 3D polyline appends and draws each
 * point as it is answered. Points are read in the normal frame and stored in world coordinates.
 * Each append moves the current entity id on, so the header's id is saved straight after its own
 * append, for the final redraw. The 3D polyline also keeps the line continuation and the last
 * point in step with its newest vertex.
 */
#include "commands/create/mesh_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "model/undo/undo_journal.h"

namespace tracery {

namespace {

// Group 13: the meshes.
constexpr int kMsgRows = 1, kMsgColumns = 2, kMsgMeshPoint = 3, kMsgFaceVertex = 4, kMsgFaceNumber = 5;
constexpr int kMsgFaceKeywords = 6, kMsgFaceColour = 7, kMsgFaceLayer = 8, kMsgLayerKind = 9;
constexpr int kMsgNoVertexZero = 11, kMsgByBlock = 12, kMsgByLayer = 13;
// Group 14: the 3D polyline.
constexpr int kMsgFirstPoint = 1, kMsgLineKeywords = 2, kMsgNextPoint = 3, kMsgCloseNeedsTwo = 4,
              kMsgNothingToUndo = 5;

// A cancel is looked for once every this many vertices written.
constexpr size_t kMeshCancelInterval = 16;
// A polyface vertex has both 0x40 and 0x80, while a face record has 0x80 alone, so the 0x40 bit
// tells a location from a list of vertex numbers.
constexpr uint16_t kVertex3d = 0x20, kVertexMesh = 0x40, kVertexPolyface = 0xC0, kFaceRecord = 0x80;

// Ids 1 to 5 exist in both groups with different meanings, so an id must go through the function
// of its own group.
const char* mesh_message(int id) { return lookup_message(kMeshMessageGroup, id); }
const char* line_message(int id) { return lookup_message(kPolyline3dMessageGroup, id); }

void draw_current() {
  if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
}

void update_listing() {
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

// Takes a point as the prompts deliver it (normal frame) to the world frame the vertices are
// stored in.
Point3 to_world(const Point3& p) {
  Point3 w;
  normal_to_world_point(p, w);
  return w;
}

// A header or part with the widths, bulge, tangent, face and mesh words, thickness and
// elevation cleared.
void begin_cleared_polyline_part(int16_t type) {
  begin_entity(type);
  EntityRecord& e = g_current_entity;
  e.bulge = 0.0;
  e.tangent_direction = 0.0;
  e.vertex_start_width = e.vertex_end_width = 0.0;
  e.start_width = e.end_width = 0.0;
  for (int16_t& f : e.face_vertices) f = 0;
  for (int16_t& m : e.mesh_counts) m = 0;
  for (int16_t& m : e.mesh_densities) m = 0;
  e.fit_type = 0;
  e.thickness = 0.0;
  e.elevation = 0.0;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
}

// Appends a mesh header of the flags and counts; false when it could not be appended.
bool append_mesh_header(int16_t flags, int m, int n) {
  // The two counts share storage with other polyline data, so they are set after the clearing,
  // never before it.
  begin_cleared_polyline_part(kCorePolyline);
  g_current_entity.polyline_flags = flags;
  g_current_entity.mesh_counts[0] = static_cast<int16_t>(m);
  g_current_entity.mesh_counts[1] = static_cast<int16_t>(n);
  g_current_entity.follow_flag = 1;
  return append_current_entity() == 0;
}

// Takes a world point and makes the new vertex the current entity. On false the header and earlier
// vertices are still pending, and the caller must take them away or end the sequence.
bool append_vertex(const Point3& world, uint16_t flags) {
  begin_entity_bare(kCoreVertex);
  g_current_entity.point2 = world;
  g_current_entity.vertex_flags = flags;
  g_current_entity.bulge = 0.0;
  g_current_entity.tangent_direction = 0.0;
  return append_current_entity() == 0;
}

// Ends a mesh's sequence and draws the whole mesh from its header.
void finish_mesh(ObjectId header) {
  // The sequence end is appended before anything is drawn, because drawing starts from the header
  // and walks a complete polyline. If it fails, the pending header and vertices are erased.
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) {
    erase_pending_complex_in_space();
    return;
  }
  seek_current_entity(header);
  draw_current_object_into_views();
  update_listing();
}

// Records where the next line or arc may go on: the point in the normal frame, the direction as a
// world unit vector. From (0,0,0) to (3,4,0) the length is 5 and the direction (0.6, 0.8, 0).
// Coincident points have no direction and would divide by zero, so the normal frame's X axis
// stands in.
void set_continuation(const Point3& world_point, const Point3& world_previous) {
  Vector3 d{world_point.x - world_previous.x, world_point.y - world_previous.y, world_point.z - world_previous.z};
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length > 0.0) d = Vector3{d.x / length, d.y / length, d.z / length};
  else normal_to_world_vector(Vector3{1.0, 0.0, 0.0}, d);
  Point3 normal;
  world_to_normal_point(world_point, normal);
  g_line_continuation.point = normal;
  g_line_continuation.direction = d;
  g_line_continuation.type = kCoreLine;
}

int polyline3d_handler(int, const char*) {
  polyline3d_command();
  return kCommandDone;
}
int mesh_handler(int, const char*) {
  mesh_command();
  return kCommandDone;
}
int polyface_handler(int, const char*) {
  polyface_command();
  return kCommandDone;
}

// ---- Polyface faces -----------------------------------------------------------------------

struct Face {
  // Colour and layer go onto every face record made from this face.
  int16_t colour;
  int16_t layer;
  std::vector<int16_t> numbers;
};

// Taking the absolute value first keeps an already negative number negative: 5 and -5 both give
// -5. A plain negation would show an edge the user had hidden.
int16_t hidden(int16_t n) { return static_cast<int16_t>(-std::abs(n)); }

// The face colour prompt's default: by block, by layer or the number.
void describe_colour(int16_t colour, char* out, size_t size) {
  if (colour == 0) std::snprintf(out, size, "%s", mesh_message(kMsgByBlock));
  else if (colour == kColourByLayerNumber) std::snprintf(out, size, "%s", mesh_message(kMsgByLayer));
  else std::snprintf(out, size, "%d", colour);
}

// 1 face ended (with numbers or none), 0 cancelled.
int ask_face(int index, int vertex_count, Face* face) {
  // The position advances only when a number is accepted, so a zero, a colour or a layer answer
  // asks for the same position again.
  for (int position = 1;;) {
    char prompt[160];
    std::snprintf(prompt, sizeof prompt, mesh_message(kMsgFaceNumber), index, position);
    show_prompt(prompt);
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = mesh_message(kMsgFaceKeywords);
    int number = 0;
    // The range admits negative numbers for hidden edges. The vertex limit of 32767 keeps both
    // ends within 16 bits, so the cast below loses nothing.
    const int rc = get_integer(&r, &number, -vertex_count, vertex_count);
    if (rc == kInputValue) {
      // Zero lies inside the range but names no vertex, and a face record uses it for an unused
      // corner.
      if (number == 0) {
        report_input_error(mesh_message(kMsgNoVertexZero));
        continue;
      }
      face->numbers.push_back(static_cast<int16_t>(number));
      ++position;
    } else if (rc == 1 || rc == 2) {
      char text[32];
      describe_colour(face->colour, text, sizeof text);
      prompt_with_default(mesh_message(kMsgFaceColour), text);
      InputRequest c{};
      c.flags = kInputEmptyAllowed;
      int16_t colour = face->colour;
      // Any result but a value, a cancel included, leaves the face's colour as it was and goes on
      // with the face.
      if (get_color(&c, kColourByBlockAllowed | kColourByLayerAllowed, &colour) == 0) face->colour = colour;
    } else if (rc == 3) {
      const char* name = get_layer_record(face->layer) == 0 ? g_layer_record.name : "";
      prompt_with_default(mesh_message(kMsgFaceLayer), name);
      InputRequest l{};
      l.flags = kInputEmptyAllowed;
      int found = -1;
      const int lrc = get_existing_table_name(&l, mesh_message(kMsgLayerKind), current_table_id(kTableKindLayer),
                                              &g_layer_record, 1, &found);
      // Unlike the colour prompt, a cancel here gives up the face, and with it the whole polyface
      // command.
      if (lrc == kInputCancelled) return 0;
      if (lrc == 0 && found >= 0) face->layer = static_cast<int16_t>(found);
    } else if (rc == kInputEmpty) {
      return 1;
    } else {
      return 0;
    }
  }
}

}  // namespace

// Turns one outline into records of four numbers, unused corners being 0. The outline 1 2 3 4 5 6
// gives (1, 2, 3, -4), (-1, 4, -5, 0) and (-1, 5, 6, 0): the negative numbers hide 4-1, 1-4, 5-1
// and 1-5, which are inner edges, while 6-1 closes the outline and stays as entered. Signs given
// by the user on outline edges are carried over.
std::vector<std::array<int16_t, 4>> polyface_face_records(const std::vector<int16_t>& numbers) {
  std::vector<std::array<int16_t, 4>> out;
  if (numbers.empty()) return out;
  std::array<int16_t, 4> record{};
  for (size_t i = 0; i < 4 && i < numbers.size(); ++i) record[i] = numbers[i];
  if (numbers.size() <= 4) {
    out.push_back(record);
    return out;
  }
  // A fan about the first vertex: the outline keeps its edges, the inner edges are hidden.
  record[3] = hidden(record[3]);
  out.push_back(record);
  record[3] = 0;
  // Each later triangle starts with the inner edge from the first vertex, so its number is hidden
  // here once for all of them.
  record[0] = hidden(numbers[0]);
  for (size_t i = 4; i < numbers.size(); ++i) {
    record[1] = numbers[i - 1];
    // The third number starts the edge back to the first vertex. That edge is inner except in the
    // last triangle, where it is the outline's closing edge and keeps its own sign.
    record[2] = i + 1 == numbers.size() ? numbers[i] : hidden(numbers[i]);
    out.push_back(record);
  }
  return out;
}

bool store_polygon_mesh(int16_t flags, int m, int n, const std::vector<Point3>& world_points,
                        int (*cancel_poll)()) {
  // Checked before the header is appended, so a wrong number of points needs no clean-up.
  if (static_cast<long>(world_points.size()) != static_cast<long>(m) * n) return false;
  if (!append_mesh_header(flags, m, n)) return false;
  const ObjectId header = g_current_entity_id;
  size_t written = 0;
  for (const Point3& p : world_points) {
    // The poll comes before the vertex is written, at vertices 0, 16, 32 and so on, so a cancel
    // can stop the mesh directly after its header.
    if (cancel_poll && written++ % kMeshCancelInterval == 0 && cancel_poll()) {
      erase_pending_complex_in_space();
      return false;
    }
    if (!append_vertex(p, kVertexMesh)) {
      erase_pending_complex_in_space();
      return false;
    }
  }
  finish_mesh(header);
  return true;
}

// Asks for the two counts, then for the points with the column running fastest: a 3 by 2 mesh is
// asked as 0,0 then 0,1 then 1,0. This is the row-by-row order store_polygon_mesh expects.
void mesh_command() {
  int counts[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    show_prompt(mesh_message(k == 0 ? kMsgRows : kMsgColumns));
    InputRequest r{};
    r.flags = kInputNoZero | kInputNoNegative;
    if (get_integer(&r, &counts[k], kMeshCountLow, kMeshCountHigh) != kInputValue) return;
  }
  const int m = counts[0], n = counts[1];
  std::vector<Point3> points;
  points.reserve(static_cast<size_t>(m) * n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      char prompt[160];
      std::snprintf(prompt, sizeof prompt, mesh_message(kMsgMeshPoint), i, j);
      show_prompt(prompt);
      InputRequest r{};
      r.flags = kInput3dPoint;
      Point3 p{};
      if (get_point(&r, &p) != kInputValue) return;
      points.push_back(p);
    }
  // All points are converted together, once the last one has been read.
  for (Point3& p : points) p = to_world(p);
  store_polygon_mesh(16, m, n, points);
}

void polyface_command() {
  std::vector<Point3> vertices;
  for (;;) {
    char prompt[160];
    std::snprintf(prompt, sizeof prompt, mesh_message(kMsgFaceVertex), static_cast<int>(vertices.size()) + 1);
    show_prompt(prompt);
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed;
    Point3 p{};
    const int rc = get_point(&r, &p);
    if (rc == kInputEmpty) break;
    if (rc != kInputValue) return;
    vertices.push_back(p);
    if (static_cast<int>(vertices.size()) == kPolyfaceVertexLimit) break;
  }
  if (vertices.empty()) return;
  const int v = static_cast<int>(vertices.size());
  std::vector<Face> faces;
  // One face is reused for all prompts and only its numbers are cleared, so a colour or layer
  // chosen for one face stays in force for those after it.
  Face next{g_current_colour, g_current_layer, {}};
  for (int index = 1;; ++index) {
    next.numbers.clear();
    if (!ask_face(index, v, &next)) return;
    // An empty answer at a face's first position ends the list of faces.
    if (next.numbers.empty()) break;
    faces.push_back(next);
  }
  // Nothing has been appended up to here, so the returns above need no erasing.
  if (!append_mesh_header(64, v, static_cast<int>(faces.size()))) return;
  const ObjectId header = g_current_entity_id;
  for (const Point3& p : vertices)
    if (!append_vertex(to_world(p), kVertexPolyface)) {
      erase_pending_complex_in_space();
      return;
    }
  for (const Face& f : faces)
    for (const std::array<int16_t, 4>& record : polyface_face_records(f.numbers)) {
      begin_entity_bare(kCoreVertex);
      // A face record has no location of its own; its content is the four vertex numbers.
      g_current_entity.point2 = Point3{0.0, 0.0, 0.0};
      g_current_entity.vertex_flags = kFaceRecord;
      g_current_entity.colour = f.colour;
      g_current_entity.layer = f.layer;
      for (int k = 0; k < 4; ++k) g_current_entity.face_vertices[k] = record[k];
      if (append_current_entity() != 0) {
        erase_pending_complex_in_space();
        return;
      }
    }
  finish_mesh(header);
}

// Grows the polyline in the drawing while the user answers, so undo, close and cancel work on
// entities already appended and drawn.
void polyline3d_command() {
  show_prompt(line_message(kMsgFirstPoint));
  InputRequest first_request{};
  first_request.flags = kInput3dPoint;
  Point3 first{};
  if (get_point(&first_request, &first) != kInputValue) return;
  begin_cleared_polyline_part(kCorePolyline);
  g_current_entity.polyline_flags = 8;
  g_current_entity.follow_flag = 1;
  if (append_current_entity() != 0) return;
  draw_current();
  const ObjectId header = g_current_entity_id;
  // The id serves to erase a vertex from the views or the polyline, and the world point to rebuild
  // the continuation after an undo.
  struct Corner {
    ObjectId id;
    Point3 world;
  };
  std::vector<Corner> corners;
  const Point3 first_world = to_world(first);
  if (!append_vertex(first_world, kVertex3d)) {
    erase_pending_complex_in_space();
    return;
  }
  draw_current();
  corners.push_back({g_current_entity_id, first_world});
  // The old continuation is saved twice: in the undo journal for a later undo, and in a local copy
  // for a cancel before the second point.
  record_undo(0, &g_line_continuation, sizeof g_line_continuation, 1);
  const LineContinuation kept = g_line_continuation;
  g_line_continuation.type = kCoreLine;
  g_line_continuation.point = first;
  g_last_point = first;
  for (;;) {
    show_prompt(line_message(kMsgNextPoint));
    InputRequest r{};
    r.flags = kInput3dPoint | kInputKeywords | kInputEmptyAllowed | kInputFromLastPoint;
    r.keywords = line_message(kMsgLineKeywords);
    Point3 p{};
    const int rc = get_point_from_base_xyz(&r, &p.x, &p.y, &p.z);
    if (rc == kInputValue) {
      const Point3 world = to_world(p);
      set_continuation(world, corners.back().world);
      if (!append_vertex(world, kVertex3d)) break;
      draw_current();
      corners.push_back({g_current_entity_id, world});
      g_last_point = p;
    } else if (rc == 1) {
      // Two corners make a single segment, and closing it would only run back over it; three
      // corners are the least that can close.
      if (corners.size() <= 2) {
        report_input_error(line_message(kMsgCloseNeedsTwo));
        continue;
      }
      // The closing segment has no vertex of its own, so the continuation is set from the last
      // corner back to the first.
      set_continuation(corners.front().world, corners.back().world);
      begin_entity_bare(kCoreSequenceEnd);
      if (append_current_entity() != 0) break;
      // The sequence end ends the drawing of the polyline begun with its header.
      draw_current();
      const ObjectId end = g_current_entity_id;
      // The parts were drawn one by one without the closing segment. They are taken off the views,
      // the closed bit is set on the header, and the polyline is drawn again whole.
      erase_entity_from_views(header, 0);
      for (const Corner& c : corners) erase_entity_from_views(c.id, 0);
      erase_entity_from_views(end, 0);
      seek_current_entity(header);
      g_current_entity.polyline_flags |= 1;
      update_current_entity();
      seek_current_entity(header);
      draw_current_object_into_views();
      update_listing();
      return;
    } else if (rc == 2) {
      // The first vertex cannot be undone, so at least one corner remains and the list is never
      // empty below.
      if (corners.size() < 2) {
        report_input_error(line_message(kMsgNothingToUndo));
        continue;
      }
      // The vertex goes from the views with the segment drawn to it, then from the polyline.
      erase_entity_from_views(corners.back().id, 1);
      seek_current_entity(corners.back().id);
      erase_current_entity_plain();
      corners.pop_back();
      const Corner& last = corners.back();
      // With one corner left there is no segment to take a direction from, so only the point goes
      // back.
      if (corners.size() >= 2) set_continuation(last.world, corners[corners.size() - 2].world);
      else g_line_continuation.point = first;
      // Corners are kept in world coordinates, while the last point is held in the normal frame
      // like an entered point.
      world_to_normal_point(last.world, g_last_point);
    } else if (rc == kInputEmpty) {
      break;
    } else {
      // A cancel with only the first point given removes everything and restores the continuation.
      // Once there is a segment, a cancel keeps what was drawn and ends the polyline as an empty
      // answer does.
      if (corners.size() < 2) {
        erase_entity_from_views(header, 1);
        erase_entity_from_views(corners.front().id, 1);
        erase_pending_complex_in_space();
        g_line_continuation = kept;
        close_current_entity();
        update_listing();
        return;
      }
      break;
    }
  }
  // The open polyline still needs its sequence end. Its segments are already in the views, so no
  // redraw of the whole follows.
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() == 0) draw_current();
  update_listing();
}

// Must run before the three command numbers can reach their handlers.
void install_mesh_commands() {
  set_command_handler(kPolyline3dCommandNumber, polyline3d_handler);
  set_command_handler(kMeshCommandNumber, mesh_handler);
  set_command_handler(kPolyfaceCommandNumber, polyface_handler);
}

}  // namespace tracery

#include "commands/create/curve_mesh_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bridge/entity_cursor.h"
#include "commands/create/divide_measure_commands.h"
#include "commands/create/mesh_commands.h"
#include "core/command_table.h"
#include "core/typed_input.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kMsgBetweenPick = 16, kMsgFirstCurve = 17, kMsgSecondCurve = 18, kMsgBetweenRefused = 19,
              kMsgBetweenSame = 20, kMsgTwoPoints = 21, kMsgOpenAndClosed = 22, kMsgPathPick = 27,
              kMsgPathRefused = 28, kMsgAxisPick = 29, kMsgAxisSame = 30, kMsgAxisRefused = 31,
              kMsgStartAngle = 32, kMsgIncludedAngle = 33, kMsgDensityTooSmall = 45;
// An included angle this close to a full turn closes the mesh in M.
constexpr double kFullTurnTolerance = 1e-9;

const char* message(int id) { return lookup_message(kDivideMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

struct Pick {
  ObjectId id;
  Point3 point{};
};

// One picked object (made current); false when the answer ends the command.
bool pick(const char* prompt, Pick* out) {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(prompt, "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return false;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    out->id = found.front().id;
    out->point = found.front().point;
    seek_current_entity(out->id);
    return true;
  }
}

bool densities_usable() {
  if (g_surface_density1 > 1 && g_surface_density2 > 1) return true;
  say(kMsgDensityTooSmall);
  return false;
}

bool is_walkable_curve(bool points_too) {
  const EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCorePoint: return points_too;
    case kCoreLine:
    case kCoreCircle:
    case kCoreArc: return true;
    case kCorePolyline: return !(e.polyline_flags & (0x08 | 0x10 | 0x40));
    default: return false;
  }
}

// The sampled row of the picked curve in world coordinates, walked from its end nearer the pick.
bool sampled_row(const Pick& p, int density, std::vector<Point3>* row, int* closed) {
  seek_current_entity(p.id);
  Point3 start{}, end{};
  if (curve_sample_row(density, row, closed, &start, &end) != 0) return false;
  if (*closed == 0 && planar_distance(p.point, end) < planar_distance(p.point, start))
    std::reverse(row->begin(), row->end());
  for (Point3& q : *row) {
    Point3 w;
    normal_to_world_point(q, w);
    q = w;
  }
  return true;
}

int between_handler(int, const char*) {
  mesh_between_curves_command();
  return kCommandDone;
}
int revolve_handler(int, const char*) {
  mesh_of_revolution_command();
  return kCommandDone;
}

}  // namespace

Point3 turned_about_axis(const Point3& p, const Point3& a, const Point3& b, double angle) {
  double kx = b.x - a.x, ky = b.y - a.y, kz = b.z - a.z;
  const double length = std::sqrt(kx * kx + ky * ky + kz * kz);
  if (!(length > 0.0)) return p;
  kx /= length;
  ky /= length;
  kz /= length;
  const double vx = p.x - a.x, vy = p.y - a.y, vz = p.z - a.z;
  const double c = std::cos(angle), s = std::sin(angle);
  const double dot = kx * vx + ky * vy + kz * vz;
  const double cx = ky * vz - kz * vy, cy = kz * vx - kx * vz, cz = kx * vy - ky * vx;
  return Point3{a.x + vx * c + cx * s + kx * dot * (1.0 - c), a.y + vy * c + cy * s + ky * dot * (1.0 - c),
                a.z + vz * c + cz * s + kz * dot * (1.0 - c)};
}

std::vector<Point3> revolved_mesh_points(const std::vector<Point3>& row, const Point3& a, const Point3& b,
                                         double start, double included, int steps, bool* full) {
  *full = std::fabs(std::fabs(included) - 2.0 * kPi) < kFullTurnTolerance || included == 0.0;
  const int m = steps + (*full ? 0 : 1);
  const double step = (*full ? 2.0 * kPi : included) / steps;
  std::vector<Point3> points;
  points.reserve(static_cast<size_t>(m) * row.size());
  for (int j = 0; j < m; ++j)
    for (const Point3& p : row) points.push_back(turned_about_axis(p, a, b, start + j * step));
  return points;
}

void mesh_between_curves_command() {
  if (!densities_usable()) return;
  Pick picks[2];
  for (int k = 0; k < 2; ++k) {
    char prompt[200];
    std::snprintf(prompt, sizeof prompt, message(kMsgBetweenPick), message(k == 0 ? kMsgFirstCurve : kMsgSecondCurve));
    for (;;) {
      if (!pick(prompt, &picks[k])) return;
      if (k == 1 && picks[1].id == picks[0].id) {
        say(kMsgBetweenSame);
        continue;
      }
      if (!is_walkable_curve(true)) {
        say(kMsgBetweenRefused);
        continue;
      }
      break;
    }
  }
  const int density = g_surface_density1;
  std::vector<Point3> rows[2];
  int closed[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    if (!sampled_row(picks[k], density, &rows[k], &closed[k])) return;
  if (closed[0] == -1 && closed[1] == -1) {
    say(kMsgTwoPoints);
    return;
  }
  // A point takes the other curve's state.
  for (int k = 0; k < 2; ++k)
    if (closed[k] == -1) {
      closed[k] = closed[1 - k];
      rows[k].resize(rows[1 - k].size(), rows[k].front());
    }
  if (closed[0] != closed[1]) {
    say(kMsgOpenAndClosed);
    return;
  }
  const int n = static_cast<int>(rows[0].size());
  std::vector<Point3> points(rows[0]);
  points.insert(points.end(), rows[1].begin(), rows[1].end());
  store_polygon_mesh(static_cast<int16_t>(0x10 | (closed[0] ? 0x20 : 0)), 2, n, points);
}

void mesh_of_revolution_command() {
  if (!densities_usable()) return;
  Pick path, axis;
  for (;;) {
    if (!pick(message(kMsgPathPick), &path)) return;
    if (is_walkable_curve(false)) break;
    say(kMsgPathRefused);
  }
  Point3 a{}, b{};
  for (;;) {
    if (!pick(message(kMsgAxisPick), &axis)) return;
    if (axis.id == path.id) {
      say(kMsgAxisSame);
      continue;
    }
    const EntityRecord& e = g_current_entity;
    std::vector<Point3> ends;
    int closed = 0;
    if ((e.type == kCoreLine || (e.type == kCorePolyline && !(e.polyline_flags & (0x51 | 0x08)))) &&
        curve_sample_row(2, &ends, &closed, &a, &b) == 0 && closed == 0 && planar_distance(a, b) > 0.0)
      break;
    say(kMsgAxisRefused);
  }
  if (planar_distance(axis.point, b) < planar_distance(axis.point, a)) std::swap(a, b);
  g_last_point = a;
  double start = 0.0, included = 2.0 * kPi;
  {
    show_prompt(message(kMsgStartAngle));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    double raw = 0.0;
    const int rc = get_checked_angle(&r, &start, &raw);
    if (rc == kInputEmpty) start = 0.0;
    else if (rc != kInputValue) return;
  }
  {
    show_prompt(message(kMsgIncludedAngle));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    double raw = 0.0;
    const int rc = get_checked_angle(&r, &included, &raw);
    if (rc == kInputEmpty) included = 2.0 * kPi;
    else if (rc != kInputValue) return;
    else if (included == 0.0) included = raw;
  }
  std::vector<Point3> row;
  int closed = 0;
  if (!sampled_row(path, g_surface_density2, &row, &closed)) return;
  Point3 wa, wb;
  normal_to_world_point(a, wa);
  normal_to_world_point(b, wb);
  bool full = false;
  const std::vector<Point3> points = revolved_mesh_points(row, wa, wb, start, included, g_surface_density1, &full);
  const int m = g_surface_density1 + (full ? 0 : 1);
  store_polygon_mesh(static_cast<int16_t>(0x10 | (full ? 0x01 : 0) | (closed == 1 ? 0x20 : 0)), m,
                     static_cast<int>(row.size()), points);
}

void install_curve_mesh_commands() {
  set_command_handler(kMeshBetweenCommandNumber, between_handler);
  set_command_handler(kMeshRevolveCommandNumber, revolve_handler);
}

}  // namespace tracery

#pragma once
// Point entry: the point reader of the typed input. An answer may be typed coordinates
// (x,y[,z], @ relative to the last point, a leading * for world coordinates in 3D requests),
// a polar entry (distance<angle, @distance<angle, and in 3D distance<angle<angle2 or
// distance<angle,z), a pointer pick, a lone number (the distance from the last point towards
// the cursor), coordinate filters (.x, .yz ...) that take some coordinates from one answer and
// the rest from later ones, and a base point (the From keyword) followed by an offset. Every
// accepted point becomes the last point (unless the request keeps it) and carries a value tree
// of how it was obtained.
//
// Object snap: a point answer of a request that allows it (no kInputNoObjectSnap) is snapped by
// the running modes (unless kInputIgnoreRunningSnap), or by the modes of a snap keyword list
// typed at the prompt for that one answer, through g_point_snap_hooks (the selection module
// installs them). A snapped point's value tree is a key-point candidate (kind 3) naming the
// object and the kind of point found.
//
// A point outside the limits of the current space is refused while the space's limits check is
// on (unless the request says kInputNoLimitsCheck).
#include <cstddef>
#include <cstdint>

#include "core/value_tree.h"
#include "foundation/input_services.h"
#include "foundation/vector3.h"

namespace tracery {

// The value tree of the last point (null when none).
extern ValueTree* g_last_point_tree;
// The last relative entry: cartesian offset (dx, dy) and polar (distance, angle), and the
// entry-kind word (kEntry... bits).
extern double g_last_relative_offset[2];
extern double g_last_relative_polar[2];
extern uint32_t g_last_entry_kind;
constexpr uint32_t kEntryValueGiven = 0x10000;
constexpr uint32_t kEntryRelativeCartesian = 0x80000;
constexpr uint32_t kEntryRelativePolar = 0x100000;
// The cursor point (normal frame) that a lone typed number measures towards; set by the drag
// loop and by picks. g_cursor_point_valid is 0 until there is one.
extern Point3 g_cursor_point;
extern int g_cursor_point_valid;

// A direct distance needs the cursor at least this far from the last point.
constexpr double kDirectDistanceTolerance = 1e-10;
// The limits are enlarged on each side by this fraction of their width plus height.
constexpr double kLimitsMarginFactor = 1e-6;
// The untranslated spelling of the base-point keyword.
constexpr const char kBasePointKeyword[] = "_FROM";

// The snap services of point answers; any of them may be null (no snapping).
struct PointSnapHooks {
  // The running modes.
  uint32_t (*running_mode)() = nullptr;
  // The modes named by the answer in g_input_buffer, or -1 when it names none (or they cannot be
  // used in a perspective view: reported).
  int32_t (*parse_override)(int perspective) = nullptr;
  // Snaps the point (normal frame): 1 with the point replaced, 0 nothing found, 2 nothing found
  // but the one curve under the aperture was kept so that a second pick may complete an
  // intersection (only with allow_second_pick).
  int (*snap)(uint32_t mode, Point3* point, int second_pick, int allow_second_pick) = nullptr;
  // The names of the modes, for the report of a point not found.
  void (*mode_names)(uint32_t mode, char* buffer, size_t size) = nullptr;
  // The value tree of the point the last snap found (a key-point candidate); null: a constant.
  ValueTree* (*snapped_tree)(const Point3& point) = nullptr;
};
extern PointSnapHooks g_point_snap_hooks;
// The quick bit of a mode, which alone asks for no point.
constexpr uint32_t kSnapQuickBit = 0x400;

// The point reader: a result code of the typed input with the point in the normal frame.
int get_point_entry(InputRequest* request, Point3* point);
// A point with a rubber band from the last point; with kInputElevationFromLast the current
// elevation is the last point's height while it is read.
int get_point_from_base(InputRequest* request, Point3* point);
// The same with the point in separate coordinates, copied in and out: x and y, and z only for
// a 3D request (kInput3dPoint; z may then not be null). The result code of get_point.
int get_point_xyz(InputRequest* request, double* x, double* y, double* z);
int get_point_from_base_xyz(InputRequest* request, double* x, double* y, double* z);
// 1 when the point (normal frame) lies within the limits of the current space, enlarged on each
// side by kLimitsMarginFactor of their width plus height, or when that space's limits check is
// off; else 0.
int check_point_limits(const Point3& point);
// Reads (unless kInputAnswerInBuffer) and parses one answer: 1 with a point and its tree (the
// answer accepted), 0 with the answer left pending.
int parse_coordinate_entry(InputRequest* request, Point3* point, ValueTree** tree);
void forget_last_point_tree();
// Installs get_point_entry as the typed input's point reader.
void install_point_entry();

void reset_point_entry_state();

}  // namespace tracery

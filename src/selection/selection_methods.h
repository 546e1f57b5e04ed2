#pragma once
// Selection methods and picking: one answer at a selection prompt (a pick, a window, a crossing
// box, a fence, a polygon, a keyword for all, last and the others) becomes pick regions in
// display integers of the current viewport, and the regions become the objects they select.
// An object's displayed vectors are tested against the regions with the pixel segment tests.
// The candidates of the region methods come from the spatial index (the entities whose boxes
// meet the world region around the regions, in drawing order); the all and every methods, and
// searches without an index or a current view, walk the current space.
//
// The vectors of an object are those the current view displays for it: its records in the
// view's display file are replayed (for a polyline with those of its vertices), so that every
// kind that draws can be selected; a filled area (a wide segment) is met by a pick or crossing
// box inside it too; an object on a layer the view does not show is not found. An object that has
// no records in the view, and every object of a search without a view that keeps a display file,
// is tested by the vectors of the geometry of lines, points, circles, arcs and polylines, each in
// its own plane.
// The records hold what the view shows, clipped to it. Selection measures in the current view;
// without one (no view is open yet) in a fixed plan view of the normal frame
// (viewport_or_plan_display_point).
#include <cstdint>
#include <string>
#include <vector>

#include "core/window_corners.h"
#include "display/regeneration.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// Method codes.
inline constexpr int kMethodNone = 0;
inline constexpr int kMethodWindow = -1;
inline constexpr int kMethodViewport = -2;
inline constexpr int kMethodCrossing = -3;
inline constexpr int kMethodNamed = -4;       // one entity (the last one, or a named one)
inline constexpr int kMethodAll = -6;
inline constexpr int kMethodFence = -7;
inline constexpr int kMethodCrossingPolygon = -8;
inline constexpr int kMethodWindowPolygon = -9;
inline constexpr int kMethodShiftPick = -10;
inline constexpr int kMethodPick = -11;
inline constexpr int kMethodPreselected = -12;
inline constexpr int kMethodEvery = -13;
inline constexpr int kMethodGroupByName = -14;  // the members of named groups (entry.listed)
inline constexpr int kMethodCycledPick = -17;   // an object chosen by cycling (entry.cycled)
inline constexpr int kMethodFlaggedPick = -20;  // a plain pick of a caller that asked for it apart
inline constexpr int kMethodApplicationList = -15;  // the objects an application named (entry.listed)
inline constexpr int kMethodStop = -18;
inline constexpr int kMethodAskAgain = -19;

// Rows of the method keyword list (keyword number = row).
enum MethodKeyword {
  kKeyWindow = 1, kKeyViewport, kKeyCrossing, kKeyBox, kKeyAll, kKeyFence, kKeyWindowPolygon,
  kKeyCrossingPolygon, kKeyGroup, kKeyEvery, kKeyLast,
  kMethodKeywordCount = kKeyLast
};

// Kinds of the selection reference of a found object.
inline constexpr int kReferencePick = 1, kReferenceWindow = 2, kReferenceCrossing = 3, kReferenceFence = 4;
inline constexpr int kReferenceShared = 5;
inline constexpr int kReferenceGroup = 8;  // a member of a named group

struct PixelRect {
  int32_t x_min, y_min, x_max, y_max;
};

// What one method entry yields: the method, its regions, and for keywords the keyword number.
struct MethodEntry {
  int method = kMethodNone;
  int keyword = 0;        // a keyword of the caller's list (the select loop's and extras), 1 up
  int input_result = 0;   // kInputEmpty or kInputCancelled when the answer ended the entry
  int points = 0;         // points entered in multiple-point entry
  std::vector<PixelRect> boxes;      // pick boxes, or the window / crossing rectangle
  std::vector<PolygonEdge> edges;    // fence segments or polygon edges
  ObjectId named;                    // method -4
  std::vector<ObjectId> listed;      // method -14: the members, in group order
  Point3 first_point{};              // the pick point (normal frame)
  std::vector<Point3> pick_points;   // each pick's point (normal frame), one for each of boxes
  ObjectId cycled;                   // the object chosen by pick cycling (methods -17, and -10)
  ObjectId cycled_group;             // the group shown when it was chosen (null: the object alone)
  // Picks: every object under each pick box is found, not only the first (the boxes are not
  // used up). Cycling gathers its candidates so.
  bool keep_pick_boxes = false;
  // Picks of block references and dimensions go to g_nested_pick_resolver.
  bool resolve_nested = true;
};

// 1 for the methods of picked points (single, shifted, cycled, flagged and multiple picks).
inline bool is_pick_method(int method) {
  return method > 0 || method == kMethodPick || method == kMethodShiftPick || method == kMethodCycledPick ||
         method == kMethodFlaggedPick;
}

// Flags of enter_keyword_or_name (the select loop passes its own flags on).
// Cycling offers the inner entity under the pick of a block reference or dimension
// (g_nested_pick_resolver) in place of the reference; 0x200 keeps every candidate the top-level
// object itself.
inline constexpr int kMethodNestedPicks = 0x100;
inline constexpr int kMethodPickOwners = 0x200;
inline constexpr int kMethodNoCycling = 0x400;      // a pick with the cycling modifier is a plain pick
inline constexpr int kMethodFlagPlainPicks = 0x4000;  // a plain pick answers kMethodFlaggedPick

// Where a fence crosses an object: the distance along the fence (display integers) and the
// display point of the current view.
struct FenceCrossing {
  double key = 0.0;
  Point3 display{};
};

// One object found by a search, with how it was found and, for the fence, where the fence first
// crosses it (display units along the fence).
struct FoundObject {
  ObjectId id;
  int reference_kind = kReferenceShared;
  double fence_key = 0.0;
  // For a pick, the display point of the pick that found it (when pick_known); for the fence,
  // every crossing, in the order met. Held in the object's reference.
  Point3 pick_display{};
  bool pick_known = false;
  std::vector<FenceCrossing> crossings;
  // The cursor's head data of the object with its layer, as the walk read it (valid when
  // record_known), so that the filters need not read the object again.
  EntityCoreRecord record;
  bool record_known = false;
};

// Option letters that leave out a row of the method keywords (index row - 1) and of the select
// loop's keywords. A row is left out when any of its letters is in the caller's option letters;
// its place is kept by kKeywordPlaceholder so that the numbers of the rows after it stay.
extern const char* const g_method_row_letters[kMethodKeywordCount];
extern const char* const g_select_row_letters[7];
inline constexpr char kKeywordPlaceholder[] = "~";
// The keyword text (local part, '_', untranslated part) with the rows left out that the option
// letters exclude.
std::string keywords_without_rows(const char* keywords, const char* const* row_letters, int rows,
                                  const char* option_letters);
// 1 when the option letters leave out the row.
int keyword_row_excluded(const char* const* row_letters, int row, const char* option_letters);

// Settings. The entity-ordering setting of the drawing (display/regeneration.h): with bit 0
// selection searches run in handle order (picks meet the object drawn last first; fence results
// stay in search order), bit 1 does the same for the searches of object snap.
inline uint16_t& g_entity_sort_flags = g_entity_order_flags;
inline constexpr uint16_t kSelectionHandleOrderBit = 0x1;
inline constexpr uint16_t kSnapHandleOrderBit = 0x2;
extern int g_pick_cycle_allowed;      // 0: the cycling modifier of a pick is not looked at

// Reads one method entry. point_count: 1 one pick, 0 any number of picks. A single pick with
// the cycling modifier (the second modifier key) cycles through the objects under it (unless
// flags has kMethodNoCycling); with the shift key it is kMethodShiftPick. loop_keywords is the
// caller's keyword list (local part, an underscore, the untranslated part), offered after the
// method keywords; its keyword numbers come back in entry->keyword. option_letters: 'C' answers
// with a crossing box and 'B' with a box at once; '.' no point entry; the letters of
// g_method_row_letters leave out method rows. Returns the method code.
int enter_keyword_or_name(const char* prompt, const char* option_letters, int point_count,
                          const char* loop_keywords, int flags, MethodEntry* entry);
// Cycling through the objects under the last pick box of the entry (a pick made with the cycling
// modifier), in the order of the pick walk: each is shown highlighted in turn through the
// pick-cycle set, a pick moves to the next (after the last, back to the first), Enter takes the
// one shown, a cancel takes none. With group selection on (g_group_selection bit 0) an object of
// selectable groups is shown group by group (all members of one group at a time), and a pick
// moves on to its next group before the next object; cycling then runs even for one object.
// kMethodCycledPick (or kMethodShiftPick with shift) with entry->cycled and entry->cycled_group,
// or kMethodAskAgain when none was taken. flags: those of enter_keyword_or_name.
int cycle_pick_candidates(MethodEntry* entry, int shift, int flags);
// The members shown while cycling (highlighted); opened by the select loop, which closes it again.
extern TempList g_pick_cycle_set;
// The half-size of the pick box in display units: the display's setting, which the program
// installs here; null gives kDefaultPickBoxSize.
inline constexpr int16_t kDefaultPickBoxSize = 3;
extern int16_t (*g_pick_box_size_source)();
// The pick box around a normal-frame point (the pick-box half-size each way, held inside the
// 32-bit range): 1, or 0 when the point has no place on the display (behind the eye, or beyond
// the range of the view's integers), box then unchanged.
int pick_box_for_point(const Point3& normal_point, PixelRect* box);
// The same box, for points known to have a place on the display (another point gives the
// rectangle (0, 0, 0, 0)).
PixelRect pick_box_around_point(const Point3& normal_point);
// Window (-1) when the second corner lies right of the first, else crossing (-3); the rectangle
// with ascending corners.
int order_window_corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelRect* out);

// The objects the entry selects, in search order (the fence: in crossing order unless
// g_entity_sort_flags bit 0). Each pick box yields at most one object. Objects on frozen layers
// are skipped (and for the region methods, objects on layers that are off).
void find_entry_objects(const MethodEntry& entry, std::vector<FoundObject>* found);
// The region test of the current entity: 1 when it meets the entry's regions, with the fence
// key; box_hit receives the index of the pick box it meets, crossings (when given) every place
// where the fence crosses it.
int test_current_entity_against_entry(const MethodEntry& entry, double* fence_key, int* box_hit,
                                      std::vector<FenceCrossing>* crossings = nullptr);
// 1 when the geometry held in the current-entity record (a line, point, circle, arc or polyline,
// in the plan view) meets one of the entry's pick boxes, whatever the views show of the
// entity: for an entity of a block or a part of a polyline, which have no pictures of their own.
int current_geometry_meets_picks(const MethodEntry& entry);
// The display points (of the current view) that the shared reference of a window or crossing
// holds for the entry: the four corners of its rectangle, or the vertices of its polygon; none
// for other methods, or where the display integers of selection come from a conversion of the
// caller's.
std::vector<Point3> entry_region_points(const MethodEntry& entry);
// The display point of a normal-frame point in the current view (without one, in the plan view
// of the normal frame), as the references hold it.
Point3 selection_reference_point(const Point3& normal);

// Object snap's part in picks of block references and dimensions (installed by object snap):
// may replace the picked id by an inner one. Null: the pick stays on the entity itself.
using NestedPickResolver = ObjectId (*)(ObjectId picked, const Point3& pick_point);
extern NestedPickResolver g_nested_pick_resolver;

// Converts a normal-frame point to display integers of the current viewport (the same
// conversion as the window corners).
int selection_point_to_display(const Point3& normal, int32_t* x, int32_t* y);
// The conversion of the current viewport; while there is none (the program does not keep views
// yet), a plan view of the normal frame at kPlanDisplayScale display units per drawing unit. 0
// for a point too far out to be shown.
inline constexpr double kPlanDisplayScale = 100.0;
int viewport_or_plan_display_point(const Point3& normal, int32_t* x, int32_t* y);
// Installs it as the conversion of the window corners and of selection.
void install_selection_display_conversion();

void reset_selection_methods_state();

}  // namespace tracery

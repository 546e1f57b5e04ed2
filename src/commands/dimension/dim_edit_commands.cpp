#include "commands/dimension/dim_edit_commands.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "annotation/dimension_frame.h"
#include "annotation/dimension_work.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "commands/dimension/leader_style.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "annotation/dimension_generation.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "platform/reports.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Group 112: the options of EDITDIM.
constexpr int kMsgEditKeywords = 11, kMsgEditPrompt = 12;
// Group 116: the oblique angle.
constexpr int kMsgObliquePrompt = 7, kMsgObliqueRefused = 8;
// Group 114: the update prompt.
constexpr int kMsgUpdatePrompt = 11, kMsgNoVariable = 12, kMsgUpdateKeywords = 26, kMsgApplyAllLate = 27;
// Group 120: moving a text.
constexpr int kMsgTextPoint = 2, kMsgPickDimension = 3, kMsgNotInPlane = 4, kMsgNotDimension = 5;
constexpr int kMsgTextKeywords = 6, kMsgOrdinateJustification = 7;
// The dimension text prompt (group 325).
constexpr int kTextGroup = 325, kMsgDimensionText = 2;

// Definition points 1..4 in the record's slots.
constexpr int kSlot[4] = {1, 2, 3, 0};

int kind_of(const EntityRecord& e) { return e.dimension_type & kDimensionTypeMask; }

void list_entities() {
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

// Each dimension of a selection made current in turn and changed; written back and redrawn.
template <typename Change>
void change_selected_dimensions(Change change) {
  std::vector<ObjectId> ids;
  if (!select_dimensions(1, &ids)) return;
  for (const ObjectId& id : ids) {
    seek_current_entity(id);
    change(g_current_entity);
    rewrite_current_dimension(1);
    close_current_entity();
  }
  list_entities();
}

bool same_direction(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < 1e-10 && std::fabs(a.y - b.y) < 1e-10 && std::fabs(a.z - b.z) < 1e-10;
}

Point3 plane_point(const EntityRecord& e, int n) { return to_frame(e.def_points[kSlot[n]], e.extrusion); }

// The angle of a linear dimension's line in the plane of the dimension.
double linear_line_angle(const EntityRecord& e) {
  if (kind_of(e) == 0) return e.annotation_angle;
  const Point3 a = plane_point(e, 0), b = plane_point(e, 1);
  return std::atan2(b.y - a.y, b.x - a.x);
}

DimensionOverride override_of_current(int variable) {
  DimensionOverride o;
  o.variable = variable;
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(variable);
  o.code = d ? d->code : 0;
  if (!d) return o;
  switch (d->kind) {
    case kDimKindRealFactor:
    case kDimKindDistance: get_dimension_variable(&o.real, variable); break;
    case kDimKindBlockName:
    case kDimKindText: {
      char text[kDimensionBlockNameSize + 1] = {};
      get_dimension_variable(text, variable);
      o.text = text;
      break;
    }
    default: {
      int16_t number = 0;
      get_dimension_variable(&number, variable);
      o.number = number;
      break;
    }
  }
  return o;
}

void record_edit(DimensionOverrideList* edits, int variable) {
  for (DimensionOverride& o : *edits)
    if (o.variable == variable) {
      o = override_of_current(variable);
      return;
    }
  // Applied in order, the list's last entry wins: later variables go to the end.
  edits->push_back(override_of_current(variable));
}

// Loads the current entity's style with its overrides into the current settings; a dimension
// without a style first gets the style of its kind and the overrides of the current settings.
// The style's index.
int load_dimension_looks(EntityRecord& e) {
  if (e.dim_style < 0) {
    const int style = dimension_style_for_type(e.dimension_type);
    const ObjectId id = e.id;
    const DimensionOverrideList overrides = collect_dimension_overrides(style);
    close_current_entity();
    store_entity_dimension_overrides(id, overrides);
    seek_current_entity(id);
    g_current_entity.dim_style = static_cast<int16_t>(style);
    return style;
  }
  ExtDataStore store;
  load_object_ext_data(e.id, &store);
  load_dimension_style_with_overrides(e.dim_style, &store);
  return e.dim_style;
}

// The overrides of the current settings against the style written into the current entity's
// extended data; the entity stays current.
void store_current_overrides(int style) {
  const ObjectId id = g_current_entity.id;
  const EntityRecord kept = g_current_entity;
  const DimensionOverrideList overrides = collect_dimension_overrides(style);
  close_current_entity();
  store_entity_dimension_overrides(id, overrides);
  seek_current_entity(id);
  // The fields changed so far come back over the record read again.
  g_current_entity.dimension_type = kept.dimension_type;
  g_current_entity.dim_style = kept.dim_style;
  g_current_entity.annotation_point1 = kept.annotation_point1;
  g_current_entity.annotation_point2 = kept.annotation_point2;
  g_current_entity.annotation_value2 = kept.annotation_value2;
  for (int i = 0; i < 4; ++i) g_current_entity.def_points[i] = kept.def_points[i];
}

}  // namespace

double checked_oblique_angle(double angle, int* refused) {
  *refused = 0;
  const double a = normalize_angle(angle);
  if (std::fabs(std::cos(a)) < kObliqueAngleTolerance || std::fabs(std::sin(a)) < kObliqueAngleTolerance) {
    *refused = 1;
    return 0.0;
  }
  return a;
}

int dimension_reads_left_to_right(int type, const Point3 points[4], double line_rotation) {
  double angle = 0.0;
  const Point3 *first = nullptr, *second = nullptr;
  switch (type) {
    case 0:
    case 1:
      angle = type == 0 ? line_rotation : std::atan2(points[1].y - points[0].y, points[1].x - points[0].x);
      first = &points[0];
      second = &points[1];
      break;
    case 3:
    case 4:
      angle = std::atan2(points[2].y - points[3].y, points[2].x - points[3].x);
      first = &points[3];
      second = &points[2];
      break;
    case 2:
    case 5: return 1;
    default: TR_ASSERT(type >= 0 && type <= 5); return 1;
  }
  const int16_t kept_flip = g_dimension_frame_flipped;
  const double readable = normalise_text_angle(angle);
  g_dimension_frame_flipped = kept_flip;
  const double c = std::cos(-readable), s = std::sin(-readable);
  const double x1 = first->x * c - first->y * s, x2 = second->x * c - second->y * s;
  return x2 > x1 ? 1 : 0;
}

void home_dimension_text() {
  change_selected_dimensions([](EntityRecord& e) {
    e.dimension_type = static_cast<int16_t>(e.dimension_type & ~kDimensionUserTextFlag);
    e.annotation_value2 = 0.0;
  });
}

void new_dimension_text() {
  const std::string prompt = std::string(lookup_message(kTextGroup, kMsgDimensionText)) + ": ";
  show_prompt(prompt.c_str());
  InputRequest request;
  request.flags = kInputEmptyAllowed | kInputArbitraryText;
  const int length = read_request_line(&request);
  g_input_pending = 0;
  if (g_input_terminator == kTerminatorCancel) return;
  const std::string text = length > 0 ? std::string(g_input_buffer, static_cast<size_t>(length)) : std::string();
  change_selected_dimensions([&text](EntityRecord& e) { set_entity_text(e.annotation_text, text.c_str()); });
}

void rotate_dimension_text() {
  double angle = 0.0;
  if (get_dimension_angle(&angle) != kInputValue) return;
  change_selected_dimensions([angle](EntityRecord& e) { e.annotation_value2 = angle; });
}

void oblique_dimension() {
  std::vector<ObjectId> ids;
  if (!select_dimensions(1, &ids)) return;
  show_prompt(dimension_message(kObliqueMessages, kMsgObliquePrompt));
  InputRequest request;
  request.flags = kInputEmptyAllowed;
  double angle = 0.0;
  const int rc = get_angle_absolute(&request, &angle);
  for (const ObjectId& id : ids) {
    seek_current_entity(id);
    EntityRecord& e = g_current_entity;
    const int kind = kind_of(e);
    if (rc != kInputCancelled && (kind == 0 || kind == 1) && same_direction(e.extrusion, g_default_extrusion)) {
      if (rc == kInputEmpty) {
        e.annotation_value1 = 0.0;
      } else {
        // The typed angle is absolute in the coordinate system's plane; the stored one runs
        // from the dimension line.
        int refused = 0;
        e.annotation_value1 = checked_oblique_angle(angle - linear_line_angle(e), &refused);
        if (refused) print_dimension_message(kObliqueMessages, kMsgObliqueRefused);
      }
    }
    rewrite_current_dimension(1);
    close_current_entity();
  }
  list_entities();
}

int dimension_edit_command() {
  show_prompt(dimension_message(kDimEditMessages, kMsgEditPrompt));
  InputRequest request;
  request.flags = kInputEmptyAllowed | kInputKeywords;
  request.keywords = dimension_message(kDimEditMessages, kMsgEditKeywords);
  switch (get_keyword(&request)) {
    case 2: new_dimension_text(); break;
    case 3: rotate_dimension_text(); break;
    case 4: oblique_dimension(); break;
    case kInputCancelled: break;
    default: home_dimension_text(); break;
  }
  return kCommandDone;
}

int ask_dimension_updates(DimensionOverrideList* edits, int* apply_all) {
  *apply_all = 1;
  const int limits = dimension_variable_by_name("_LIMITS_MODE");
  const int tolerance = dimension_variable_by_name("_TOLERANCE_MODE");
  TR_ASSERT(limits >= 0 && tolerance >= 0);
  for (;;) {
    show_prompt(dimension_message(kDimStyleMessages, kMsgUpdatePrompt));
    InputRequest request;
    request.flags = kInputEmptyAllowed | kInputKeywords | kInputArbitraryText;
    request.keywords = dimension_message(kDimStyleMessages, kMsgUpdateKeywords);
    const int rc = get_keyword(&request);
    if (rc == kInputCancelled) return 0;
    if (rc == kInputEmpty) return 1;
    if (rc == 1) {
      if (edits->empty()) {
        *apply_all = 0;
        return 1;
      }
      print_dimension_message(kDimStyleMessages, kMsgApplyAllLate);
      continue;
    }
    if (rc != kInputText) continue;
    const int variable = find_dimension_variable(3);
    if (variable < 0) {
      g_input_pending = 0;
      if (variable == -3) print_dimension_message(kDimStyleMessages, kMsgNoVariable);
      continue;
    }
    // Set without undo records: the update restores the settings when it ends.
    if (set_dimension_variable_by_name(2) != 0) continue;
    record_edit(edits, variable);
    // Tolerances and limits exclude each other: the one turned on turns the other off.
    if (variable == limits || variable == tolerance) {
      const int other = variable == limits ? tolerance : limits;
      int16_t on = 0;
      get_dimension_variable(&on, variable);
      if (on) {
        const int16_t off = 0;
        set_dimension_variable(&off, other);
        record_edit(edits, other);
      }
    }
  }
}

int update_dimensions_command() {
  const CoreDimStyleRecord saved_record = g_dim_settings;
  const DimensionSettings saved_settings = g_dimension_settings;
  DimensionOverrideList edits;
  int apply_all = 1;
  const int go_on = ask_dimension_updates(&edits, &apply_all);
  std::vector<ObjectId> ids;
  if (go_on && (!edits.empty() || apply_all == 0) && select_styled_entities(1, &ids)) {
    for (const ObjectId& id : ids) {
      seek_current_entity(id);
      if (g_current_entity.type == kCoreDimension) {
        const DimensionSettings current = g_dimension_settings;
        const int style = load_dimension_looks(g_current_entity);
        if (!edits.empty()) apply_dimension_overrides(edits);
        if (apply_all == 0) {
          const ObjectId entity = g_current_entity.id;
          const int16_t kept_style = g_current_entity.dim_style;
          close_current_entity();
          store_entity_dimension_overrides(entity, DimensionOverrideList{});
          seek_current_entity(entity);
          g_current_entity.dim_style = kept_style;
        } else {
          store_current_overrides(style);
        }
        rewrite_current_dimension(1);
        g_dimension_settings = current;
      }
      else if (entity_uses_dimension_style()) {
        // A leader or framed text of the object model takes the edit list into its own overrides.
        close_current_entity();
        update_annotation_style(id, edits, apply_all);
      }
      close_current_entity();
    }
    list_entities();
  }
  g_dimension_settings = saved_settings;
  g_dim_settings = saved_record;
  return kCommandDone;
}

namespace {

// The point the text of the current dimension moves from: an ordinate's leader end, else the
// text position; in the plane of the dimension at its elevation.
Point3 text_reference(const EntityRecord& e) {
  if (kind_of(e) == 6) {
    const Point3 p = plane_point(e, 1);
    return Point3{p.x, p.y, e.elevation};
  }
  return Point3{e.annotation_point1.x, e.annotation_point1.y, e.elevation};
}

// The preview step of a move: the text (or an ordinate's leader end) to the point, the parts of
// the dimension that follow it moved by the same offset.
void move_text_to(EntityRecord& e, const Point3& point, int home) {
  const int kind = kind_of(e);
  const int movement = g_dimension_settings.bytes[dim_slot::kTextMovement];
  const Point3 from = text_reference(e);
  const double dx = point.x - from.x, dy = point.y - from.y;
  if (home) {
    e.annotation_value2 = 0.0;
    e.dimension_type = static_cast<int16_t>(e.dimension_type & ~kDimensionUserTextFlag);
    return;
  }
  if (kind == 6 && movement != kFitFree) {
    const Point3 world = from_frame(Point3{point.x, point.y, plane_point(e, 1).z}, e.extrusion);
    e.def_points[kSlot[1]] = world;
    e.dimension_type = static_cast<int16_t>(e.dimension_type & ~kDimensionUserTextFlag);
    return;
  }
  e.annotation_point1 = Point3{point.x, point.y, 0.0};
  e.dimension_type = static_cast<int16_t>(e.dimension_type | kDimensionUserTextFlag);
  if (movement == kFitFreeLeader || movement == kFitFree) return;
  switch (kind) {
    case 2: e.annotation_point2 = e.annotation_point1; break;
    case 5: e.def_points[kSlot[3]] = from_frame(Point3{point.x, point.y, e.elevation}, e.extrusion); break;
    case 0:
    case 1: {
      Point3 d4 = to_frame(e.def_points[kSlot[3]], e.extrusion);
      d4.x += dx;
      d4.y += dy;
      e.def_points[kSlot[3]] = from_frame(d4, e.extrusion);
      break;
    }
    default: break;
  }
}

// Keywords 1 and 2 of a move: the justification of the text, mirrored for a dimension that reads
// right to left, stored as an override.
void justify_text(int keyword) {
  EntityRecord& e = g_current_entity;
  const int kind = kind_of(e);
  if (kind == 6) {
    print_dimension_message(kMoveTextMessages, kMsgOrdinateJustification);
    return;
  }
  const DimensionSettings kept = g_dimension_settings;
  const int style = load_dimension_looks(g_current_entity);
  Point3 points[4];
  for (int i = 0; i < 4; ++i) points[i] = plane_point(g_current_entity, i);
  const int ltr = dimension_reads_left_to_right(kind, points, g_current_entity.annotation_angle);
  const int16_t justification = static_cast<int16_t>(ltr ? keyword : 3 - keyword);
  const int variable = dimension_variable_by_name("_TEXT_JUSTIFICATION");
  if (variable >= 0) set_dimension_variable(&justification, variable);
  store_current_overrides(style);
  g_dimension_settings = kept;
}

// The dimension whose text is being dragged, as it was picked (a shallow copy of the current
// record, kept for the time of the drag only).
EntityRecord g_dragged_dimension;

void preview_text_at(const Point3& at) { preview_moved_dimension_text(g_dragged_dimension, at); }

// The answer of the move prompt: 0 a point, 1..4 a keyword, -1 empty, -4 cancelled. While the
// point is asked the dimension follows the pointer with its text at it.
int ask_text_place(const Point3& reference, Point3* point) {
  for (;;) {
    g_last_point = reference;
    show_prompt(dimension_message(kMoveTextMessages, kMsgTextPoint));
    InputRequest request;
    request.flags = kInputEmptyAllowed | kInputKeywords | kInputArbitraryText | kInputBasePointShown;
    request.keywords = dimension_message(kMoveTextMessages, kMsgTextKeywords);
    g_dragged_dimension = g_current_entity;
    const int rc = drag_point_answer(&request, point, 1, preview_text_at);
    // Its texts stay the current record's: the copy goes before it could outlive them.
    g_dragged_dimension = EntityRecord{};
    if (rc != kInputText) return rc;
    set_dimension_variable_by_name(1);
    report_input_error_if_pending(nullptr);
  }
}

}  // namespace

void preview_moved_dimension_text(const EntityRecord& dimension, const Point3& at) {
  const EntityRecord kept = g_current_entity;
  g_current_entity = dimension;
  move_text_to(g_current_entity, at, 0);
  preview_dimension();
  g_current_entity = kept;
}

int move_dimension_text_command() {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(dimension_message(kMoveTextMessages, kMsgPickDimension), "", 1, nullptr, 0,
                                             &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) {
        list_entities();
        return kCommandDone;
      }
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    seek_current_entity(found.front().id);
    if (g_current_entity.type != kCoreDimension) {
      close_current_entity();
      report_input_error(dimension_message(kMoveTextMessages, kMsgNotDimension));
      continue;
    }
    if (!same_direction(g_current_entity.extrusion, g_default_extrusion)) {
      close_current_entity();
      print_dimension_message(kMoveTextMessages, kMsgNotInPlane);
      continue;
    }
    break;
  }
  const CoreDimStyleRecord saved_record = g_dim_settings;
  const DimensionSettings saved_settings = g_dimension_settings;
  EntityRecord& e = g_current_entity;
  if (e.dim_style >= 0) {
    ExtDataStore store;
    load_object_ext_data(e.id, &store);
    load_dimension_style_with_overrides(e.dim_style, &store);
  }
  const Point3 reference = text_reference(e);
  // Dragging the whole dimension, its picture stands aside while the preview follows the pointer.
  const bool drag_whole = dimension_drag_whole() != 0;
  if (drag_whole && g_edit_display_hooks.erase) g_edit_display_hooks.erase(e.id);
  Point3 point{};
  const int rc = ask_text_place(reference, &point);
  bool changed = true;
  switch (rc) {
    case kInputValue: move_text_to(e, point, 0); break;
    case 1:
    case 2: justify_text(rc); break;
    case 3: move_text_to(e, reference, 1); break;
    case 4: {
      double angle = 0.0;
      if (get_dimension_angle(&angle) == kInputValue)
        g_current_entity.annotation_value2 = angle;
      else
        changed = false;
      break;
    }
    default:
      TR_ASSERT(rc == kInputEmpty || rc == kInputCancelled);
      changed = false;
      break;
  }
  g_dimension_settings = saved_settings;
  g_dim_settings = saved_record;
  if (changed) rewrite_current_dimension(drag_whole ? 1 : 0);
  else if (drag_whole && g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
  close_current_entity();
  list_entities();
  return kCommandDone;
}

namespace {
int edit_handler(int number, const char*) {
  switch (number) {
    case kEditDimensionCommandNumber: return dimension_edit_command();
    case kUpdateDimensionsCommandNumber: return update_dimensions_command();
    default: return move_dimension_text_command();
  }
}
}  // namespace

void install_dimension_edit_commands() {
  set_command_handler(kEditDimensionCommandNumber, edit_handler);
  set_command_handler(kUpdateDimensionsCommandNumber, edit_handler);
  set_command_handler(kMoveDimensionTextCommandNumber, edit_handler);
}

}  // namespace tracery

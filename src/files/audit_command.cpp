#include "files/audit_command.h"

#include "files/audit_blocks.h"
#include "files/audit_header.h"
#include "files/audit_links.h"
#include "files/audit_report.h"
#include "files/audit_tables.h"
#include "files/audit_view_data.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ctime>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "foundation/disk_list.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "api/facade.h"
#include "model/database/object_check.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "store/check_report.h"
#include "store/id_entry.h"
#include "commands/settings/sheet_viewports.h"
#include "display/device_output.h"
#include "drawing/header_globals.h"
#include "files/session_start.h"
#include "foundation/viewport_record.h"
#include "platform/file_streams.h"
#include "platform/safe_replace.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

namespace {

constexpr int kAuditCommandNumber = 10;
constexpr int kAuditGroup = 34, kEntityGroup = 36, kLoopGroup = 65;
constexpr int kFixQuestionId = 22;
constexpr int kViewportGroup = 43;
constexpr int kObjectPassHeading = 5;
constexpr int kViewportNegativeId = 1, kViewportNumberZeroId = 2, kViewportSecondOverallId = 3,
              kViewportDuplicateId = 5, kViewportSheetFlagId = 7, kViewportSheetFlagSetId = 8,
              kViewportInBlockId = 22, kViewportDemotedId = 23, kViewportSizeLabelId = 33, kViewportSizeId = 34,
              kViewportSizeSetId = 35, kViewportNoEntryId = 15, kViewportEntryMadeId = 16,
              kViewportEntryOwnerId = 17, kViewportEntryOwnerSetId = 18, kCurrentEntryNegativeId = 28,
              kCurrentEntryZeroId = 29, kCurrentEntryBeyondId = 30, kCurrentEntryErasedId = 31,
              kCurrentEntrySetId = 32;
constexpr uint8_t kEntryErasedFlag = 0x80;
// A viewport's width and height are at least this, and its width over its height lies between
// the two ratios.
constexpr double kViewportSizeTolerance = 1e-10;
constexpr double kViewportLowestRatio = 1e-6, kViewportHighestRatio = 1e6;
constexpr int kNoReportId = 1;
constexpr int kBadTypeId = 6, kErasedQualifierId = 7, kBadColourId = 8, kColourFixedId = 9, kBadLinetypeId = 10,
              kLinetypeFixedId = 11, kFollowNotAllowedId = 12, kFollowClearedId = 13, kFollowMissingId = 14,
              kFollowSetId = 15, kBadElevationId = 18, kElevationFixedId = 19, kBadThicknessId = 20,
              kThicknessFixedId = 21, kBadSheetFlagId = 27, kSheetFlagFixedId = 28, kBadExtrusionId = 29,
              kExtrusionResetId = 30, kExtrusionLengthId = 31, kExtrusionZeroId = 32, kExtrusionScaledId = 33,
              kRealTextId = 34, kAngleTextId = 35, kAngleNotNormalId = 36, kAngleNormalisedId = 37,
              kCoordinateTextId = 51, kScaleTextId = 52, kScaleZeroId = 53, kScaleSetId = 54, kNotValidId = 58,
              kValueSetId = 59, kProgressId = 60, kUnreadableId = 90, kUnreadableRemovedId = 91, kDiscardedId = 67, kPassCleanId = 61, kPassFoundId = 62,
              kSequencePassCleanId = 65, kSequencePassFoundId = 66;
constexpr int kProgressEvery = 100;
constexpr double kUnitLengthTolerance = 1e-10;
// The angle test: an angle fails when its normalised form is not the angle plus whole turns.
constexpr double kAngleShift = 1e-6, kAngleTolerance = 2e-6;
constexpr double kTurn = 6.283185307179586476925286766559;

// What a field of an entity's type holds, and so how it is checked.
enum class FieldKind : uint8_t { End, Point, Real, Angle, Scale };

// One field of a type's field list: a point, or a real.
struct EntityField {
  FieldKind kind;
  Point3 EntityRecord::*point;
  double EntityRecord::*real;
  int scale_index;  // >= 0: an element of EntityRecord::scale
};

constexpr EntityField pt(Point3 EntityRecord::*p) { return {FieldKind::Point, p, nullptr, -1}; }
constexpr EntityField rl(FieldKind k, double EntityRecord::*r) { return {k, nullptr, r, -1}; }
constexpr EntityField sc(int i) { return {FieldKind::Scale, nullptr, nullptr, i}; }
constexpr EntityField kEnd{FieldKind::End, nullptr, nullptr, -1};

using R = EntityRecord;
constexpr EntityField kLineFields[] = {pt(&R::point1), pt(&R::point2), kEnd};
constexpr EntityField kPointFields[] = {pt(&R::point1), rl(FieldKind::Angle, &R::point_angle), kEnd};
constexpr EntityField kCircleFields[] = {pt(&R::centre), rl(FieldKind::Real, &R::radius), kEnd};
constexpr EntityField kArcFields[] = {pt(&R::centre), rl(FieldKind::Real, &R::radius),
                                      rl(FieldKind::Angle, &R::start_angle), rl(FieldKind::Angle, &R::end_angle),
                                      kEnd};
constexpr EntityField kTextFields[] = {pt(&R::text_point),
                                       pt(&R::align_point),
                                       rl(FieldKind::Real, &R::text_height),
                                       rl(FieldKind::Angle, &R::text_rotation),
                                       rl(FieldKind::Scale, &R::width_factor),
                                       rl(FieldKind::Angle, &R::oblique_angle),
                                       kEnd};
constexpr EntityField kShapeFields[] = {pt(&R::text_point), rl(FieldKind::Real, &R::text_height),
                                        rl(FieldKind::Angle, &R::text_rotation),
                                        rl(FieldKind::Scale, &R::width_factor),
                                        rl(FieldKind::Angle, &R::oblique_angle), kEnd};
constexpr EntityField kQuadFields[] = {pt(&R::point1), pt(&R::point2), pt(&R::point3), pt(&R::point4), kEnd};
constexpr EntityField kBlockBeginFields[] = {pt(&R::base_point), kEnd};
constexpr EntityField kReferenceFields[] = {pt(&R::point1),
                                            sc(0),
                                            sc(1),
                                            sc(2),
                                            rl(FieldKind::Angle, &R::rotation),
                                            rl(FieldKind::Real, &R::column_spacing),
                                            rl(FieldKind::Real, &R::row_spacing),
                                            kEnd};
constexpr EntityField kPolylineFields[] = {rl(FieldKind::Real, &R::start_width), rl(FieldKind::Real, &R::end_width),
                                           kEnd};
constexpr EntityField kVertexFields[] = {pt(&R::point2),
                                         rl(FieldKind::Real, &R::vertex_start_width),
                                         rl(FieldKind::Real, &R::vertex_end_width),
                                         rl(FieldKind::Real, &R::bulge),
                                         rl(FieldKind::Angle, &R::tangent_direction),
                                         kEnd};
constexpr EntityField kNoFields[] = {kEnd};

// The field list of a valid type.
const EntityField* fields_of(int type) {
  switch (type) {
    case kCoreLine: case kCoreOldLine: return kLineFields;
    case kCorePoint: return kPointFields;
    case kCoreCircle: return kCircleFields;
    case kCoreArc: return kArcFields;
    case kCoreShape: return kShapeFields;
    case kCoreText: case kCoreAttributeDefinition: case kCoreAttribute: return kTextFields;
    case kCoreFilledQuad: case kCoreFilledQuadVariant: case kCoreFace3d: return kQuadFields;
    case kCoreBlockBegin: return kBlockBeginFields;
    case kCoreBlockReference: return kReferenceFields;
    case kCorePolyline: return kPolylineFields;
    case kCoreVertex: return kVertexFields;
    default: return kNoFields;
  }
}

// The angle in [0, one turn).
double normalised_angle(double a) {
  double n = std::fmod(a, kTurn);
  if (n < 0.0) n += kTurn;
  return n >= kTurn ? 0.0 : n;
}


const char* text(int group, int id) { return lookup_message(group, id); }

void report_line(AuditContext& c, const char* line) { audit_report_line(c, line, 1); }


// A problem line naming the current entity and what is wrong with it (message id of the group).
template <typename... Args>
void report_in(AuditContext& c, int group, int id, Args... args) {
  char what[200];
  if constexpr (sizeof...(args) == 0) std::snprintf(what, sizeof what, "%s", text(group, id));
  else std::snprintf(what, sizeof what, text(group, id), args...);
  audit_entity_line(c, what);
}
template <typename... Args>
void report(AuditContext& c, int id, Args... args) {
  report_in(c, kEntityGroup, id, args...);
}

void note_faulty(AuditContext& c, ObjectId id, int sheet) {
  for (ObjectId listed : c.faulty)
    if (listed == id) return;
  c.faulty.push_back(id);
  c.faulty_in_sheet.push_back(sheet);
}

bool valid_real(double v) { return std::isfinite(v); }

// A problem found: counted; in fix mode the repair runs and is counted and reported.
template <typename Repair, typename... Args>
void problem_in(AuditContext& c, bool& changed, int group, int fixed_id, Repair repair, Args... args) {
  ++c.found;
  if (!c.fix) return;
  repair();
  ++c.fixed;
  changed = true;
  report_in(c, group, fixed_id, args...);
}
template <typename Repair, typename... Args>
void problem(AuditContext& c, bool& changed, int fixed_id, Repair repair, Args... args) {
  problem_in(c, changed, kEntityGroup, fixed_id, repair, args...);
}

// ---- Viewport entities ----

// A viewport number above 1 seen in the entity pass (a bit set that grows with the numbers).
bool viewport_number_seen(AuditContext& c, int number) {
  const size_t byte = static_cast<size_t>(number) / 8;
  return byte < c.viewport_numbers.size() && (c.viewport_numbers[byte] >> (number % 8) & 1);
}
void note_viewport_number(AuditContext& c, int number) {
  const size_t byte = static_cast<size_t>(number) / 8;
  if (byte >= c.viewport_numbers.size()) c.viewport_numbers.resize(byte + 1, 0);
  c.viewport_numbers[byte] = static_cast<uint8_t>(c.viewport_numbers[byte] | (1u << (number % 8)));
}

// Records 0 and 1 of the viewport-entry table, made empty when the table has fewer.
void ensure_first_entries(const ObjectId* table) {
  for (int i = table_record_count(table); i < 2; ++i) {
    CoreViewportEntryRecord blank;
    if (put_table_record(table, i, &blank) != StatusOk) return;
  }
}

// After the entity pass, in sheet mode: the current viewport's entry must be a live record (the
// sheet's own, 1, when it is not), and record 0 may not be erased (put right in every mode).
void end_viewport_checks(AuditContext& c) {
  const ObjectId* table = g_tiled_mode == 0 ? current_table_id(kTableKindViewportEntity) : nullptr;
  if (!table || table->isNull()) return;
  const int count = table_record_count(table);
  const int current = g_current_viewport_entry;
  int problem_id = 0;
  CoreViewportEntryRecord entry;
  if (current < 0) problem_id = kCurrentEntryNegativeId;
  else if (current == 0 && c.viewport_entities > 0) problem_id = kCurrentEntryZeroId;
  else if (current > 0 && current >= count) problem_id = kCurrentEntryBeyondId;
  else if (current > 0 && get_table_record(table, current, &entry) && (entry.flags & kEntryErasedFlag))
    problem_id = kCurrentEntryErasedId;
  if (problem_id) {
    char line[200];
    std::snprintf(line, sizeof line, text(kViewportGroup, problem_id), current);
    report_line(c, line);
    ++c.found;
    if (c.fix) {
      g_current_viewport_entry = 1;
      ++c.fixed;
      report_line(c, text(kViewportGroup, kCurrentEntrySetId));
    }
  }
  if (count > 0 && get_table_record(table, 0, &entry) && (entry.flags & kEntryErasedFlag)) {
    entry.flags = 0;
    put_table_record(table, 0, &entry);
  }
}

// A view-data line, led by the entity's handle and type as the entity lines are.
void report_view_data_line(void* context, const char* what) {
  audit_entity_line(*static_cast<AuditContext*>(context), what);
}

// A viewport that is not active: out of sheet space, number 0.
void demote_viewport(EntityRecord& e) {
  e.sheet_space = 0;
  e.viewport_id = 0;
}

// The checks of a viewport entity (type 24): its number (never active inside a block; 1 the
// overall sheet viewport, once; every other number once), its sheet-space flag and the
// proportions of its size. 1 when a problem was found.
int audit_viewport_entity(AuditContext& c, bool* changed) {
  EntityRecord& e = g_current_entity;
  const int found_before = c.found;
  if (c.in_block) {
    if (e.viewport_id != 0) {
      report_in(c, kViewportGroup, kViewportInBlockId, static_cast<int>(e.viewport_id));
      problem_in(c, *changed, kViewportGroup, kViewportDemotedId, [&] { demote_viewport(e); });
    }
    audit_current_view_data(c, e.viewport_id == 1, changed, report_view_data_line);
    return c.found != found_before ? 1 : 0;
  }
  if (e.viewport_id < 0) {
    report_in(c, kViewportGroup, kViewportNegativeId, static_cast<int>(e.viewport_id));
    problem_in(c, *changed, kViewportGroup, kViewportNumberZeroId, [&] { e.viewport_id = 0; });
  }
  // In sheet mode the entity's number names its viewport-entry record, which names the entity.
  const ObjectId* table = g_tiled_mode == 0 ? current_table_id(kTableKindViewportEntity) : nullptr;
  if (table && table->isNull()) table = nullptr;
  CoreViewportEntryRecord entry;
  bool store_entry = false;
  const ObjectId self = table && g_current_entity.object ? current_entity_id() : ObjectId();
  if (table && e.viewport_id >= 0 && !get_table_record(table, e.viewport_id, &entry)) {
    if (e.viewport_id != 0) {
      report_in(c, kViewportGroup, kViewportNoEntryId, static_cast<int>(e.viewport_id));
      problem_in(c, *changed, kViewportGroup, kViewportEntryMadeId, [&] {
        ensure_first_entries(table);
        entry = CoreViewportEntryRecord{};
        entry.object = self;
        const int index = table_record_count(table);
        if (put_table_record(table, index, &entry) == StatusOk) e.viewport_id = static_cast<int16_t>(index);
      }, static_cast<int>(table_record_count(table)));
    } else {
      // Record 0 belongs to no viewport: written afresh in every mode.
      entry = CoreViewportEntryRecord{};
      put_table_record(table, 0, &entry);
    }
  } else if (table && e.viewport_id >= 0 && (entry.flags & kEntryErasedFlag) && c.fix) {
    entry.flags = static_cast<uint8_t>(entry.flags & ~kEntryErasedFlag);
    store_entry = true;
  }
  ++c.viewport_entities;
  const double w = e.column_spacing, h = e.row_spacing;
  const double ratio = h != 0.0 ? w / h : std::numeric_limits<double>::quiet_NaN();
  if (!(std::fabs(w) >= kViewportSizeTolerance && std::fabs(h) >= kViewportSizeTolerance && std::isfinite(ratio) &&
        std::fabs(ratio) >= kViewportLowestRatio && std::fabs(ratio) <= kViewportHighestRatio)) {
    char value[40];
    std::snprintf(value, sizeof value, "%.6g", ratio);
    audit_report_columns(c, text(kViewportGroup, kViewportSizeLabelId), value, text(kViewportGroup, kViewportSizeId),
                         "1.0 x 1.0");
    problem_in(c, *changed, kViewportGroup, kViewportSizeSetId, [&] { e.column_spacing = e.row_spacing = 1.0; });
  }
  const int number = e.viewport_id;
  auto require_sheet_flag = [&](int16_t wanted) {
    if (e.sheet_space == wanted) return;
    report_in(c, kViewportGroup, kViewportSheetFlagId, static_cast<int>(e.sheet_space));
    problem_in(c, *changed, kViewportGroup, kViewportSheetFlagSetId, [&] { e.sheet_space = wanted; },
               static_cast<int>(wanted));
  };
  if (number == 0) {
    require_sheet_flag(0);
  } else if (number == 1) {
    if (!c.overall_viewport_seen) {
      c.overall_viewport_seen = true;
      require_sheet_flag(1);
      // The sheet's own entry names this entity: repaired silently.
      if (table && c.fix && entry.object != self) {
        entry.object = self;
        store_entry = true;
      }
    } else {
      report_in(c, kViewportGroup, kViewportSecondOverallId);
      problem_in(c, *changed, kViewportGroup, kViewportDemotedId, [&] { demote_viewport(e); });
    }
  } else if (number > 1) {
    if (viewport_number_seen(c, number)) {
      report_in(c, kViewportGroup, kViewportDuplicateId, number);
      problem_in(c, *changed, kViewportGroup, kViewportDemotedId, [&] { demote_viewport(e); });
    } else {
      note_viewport_number(c, number);
      require_sheet_flag(1);
      if (table && entry.object != self) {
        report_in(c, kViewportGroup, kViewportEntryOwnerId, number);
        problem_in(c, *changed, kViewportGroup, kViewportEntryOwnerSetId, [&] {
          entry.object = self;
          store_entry = true;
        });
      }
    }
  }
  audit_current_view_data(c, e.viewport_id == 1, changed, report_view_data_line);
  if (c.stop) return 0;
  if (store_entry && c.fix) {
    ensure_first_entries(table);
    put_table_record(table, e.viewport_id, &entry);
  }
  // A repaired viewport that is on the screen: the views are built again after the audit.
  if (c.found != found_before && c.fix && table && e.viewport_id != 0)
    for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      if (v->view_number == e.viewport_id || v->view_number == number) c.rebuild_views = true;
  return c.found != found_before ? 1 : 0;
}

// The checks of the fields of the entity's type.
void audit_fields(AuditContext& c, bool* changed) {
  EntityRecord& e = g_current_entity;
  char what[80];
  for (const EntityField* f = fields_of(std::abs(e.type)); f->kind != FieldKind::End; ++f) {
    if (f->kind == FieldKind::Point) {
      Point3& p = e.*(f->point);
      double* coordinates[3] = {&p.x, &p.y, &p.z};
      for (int i = 0; i < 3; ++i) {
        if (valid_real(*coordinates[i])) continue;
        std::snprintf(what, sizeof what, text(kEntityGroup, kCoordinateTextId), "XYZ"[i]);
        report(c, kNotValidId, what);
        problem(c, *changed, kValueSetId, [&] { *coordinates[i] = 0.0; }, 0.0);
      }
      continue;
    }
    double& v = f->scale_index >= 0 ? e.scale[f->scale_index] : e.*(f->real);
    if (f->kind == FieldKind::Scale) {
      if (!valid_real(v)) {
        report(c, kNotValidId, text(kEntityGroup, kScaleTextId));
        problem(c, *changed, kValueSetId, [&] { v = 1.0; }, 1.0);
      } else if (v == 0.0) {
        report(c, kScaleZeroId);
        problem(c, *changed, kScaleSetId, [&] { v = 1.0; });
      }
      continue;
    }
    if (!valid_real(v)) {
      report(c, kNotValidId, text(kEntityGroup, f->kind == FieldKind::Angle ? kAngleTextId : kRealTextId));
      problem(c, *changed, kValueSetId, [&] { v = 0.0; }, 0.0);
      continue;
    }
    if (f->kind == FieldKind::Angle) {
      const double n = normalised_angle(v);
      if (normalised_angle(n - v + kAngleShift) >= kAngleTolerance) {
        report(c, kAngleNotNormalId, v);
        problem(c, *changed, kAngleNormalisedId, [&] { v = n; }, n);
      }
    }
  }
}

// Fix mode's answer to an entity of no known type: the record becomes an erased point at the
// origin (same handle and space), written back by the walk. The discard is not counted as a
// repair: what the entity was is lost.
void discard_entity(AuditContext& c, bool* changed) {
  EntityRecord& e = g_current_entity;
  EntityRecord point;
  std::memcpy(point.handle, e.handle, sizeof point.handle);
  point.sheet_space = e.sheet_space == 1 ? 1 : 0;
  point.layer = 0;
  point.type = static_cast<int16_t>(-kCorePoint);
  point.follow_flag = 0;
  free_entity_record_data(e);
  e = point;
  *changed = true;
  report(c, kDiscardedId);
}

// The checks common to every entity type on g_current_entity. 1 when a problem was found.
int audit_entity(AuditContext& c, bool* changed) {
  EntityRecord& e = g_current_entity;
  const int found_before = c.found;
  const int type = std::abs(e.type);
  if (type < 1 || type > 26 || type == 10) {
    ++c.found;
    report(c, kBadTypeId, type, e.type < 0 ? text(kEntityGroup, kErasedQualifierId) : "");
    if (c.fix) discard_entity(c, changed);
    return 1;
  }
  if (e.colour < 0 || e.colour > kColourByLayer) {
    report(c, kBadColourId, static_cast<int>(e.colour));
    problem(c, *changed, kColourFixedId, [&] { e.colour = kColourByLayer; });
  }
  const int linetype = e.linetype;
  const bool linetype_ok = linetype == kLinetypeByBlock || linetype == kLinetypeByLayer ||
                           (linetype >= 0 && linetype <= 0x7ffd && get_linetype_record(linetype));
  if (!linetype_ok) {
    report(c, kBadLinetypeId, linetype);
    problem(c, *changed, kLinetypeFixedId, [&] { e.linetype = kLinetypeByLayer; });
  }
  if (type != kCoreObjectOnly) {
    if (e.follow_flag != 0 && type != kCoreBlockReference && type != kCorePolyline) {
      report(c, kFollowNotAllowedId, static_cast<int>(e.follow_flag));
      problem(c, *changed, kFollowClearedId, [&] { e.follow_flag = 0; });
    }
    if (type == kCorePolyline && e.follow_flag == 0) {
      report(c, kFollowMissingId);
      problem(c, *changed, kFollowSetId, [&] { e.follow_flag = 1; });
    }
    if (!valid_real(e.elevation)) {
      report(c, kBadElevationId);
      problem(c, *changed, kElevationFixedId, [&] { e.elevation = 0.0; });
    }
    if (!valid_real(e.thickness)) {
      report(c, kBadThicknessId);
      problem(c, *changed, kThicknessFixedId, [&] { e.thickness = 0.0; });
    }
  }
  if (e.sheet_space != 0 && e.sheet_space != 1) {
    report(c, kBadSheetFlagId, static_cast<int>(e.sheet_space));
    problem(c, *changed, kSheetFlagFixedId, [&] { e.sheet_space = 0; });
  }
  if (type != kCoreObjectOnly) {
    Vector3& x = e.extrusion;
    if (!valid_real(x.x) || !valid_real(x.y) || !valid_real(x.z)) {
      report(c, kBadExtrusionId);
      problem(c, *changed, kExtrusionResetId, [&] { x = Vector3{0.0, 0.0, 1.0}; });
    }
    if (valid_real(x.x) && valid_real(x.y) && valid_real(x.z)) {
      const double length = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
      if (std::fabs(length - 1.0) >= kUnitLengthTolerance) {
        report(c, kExtrusionLengthId, length);
        if (length >= kUnitLengthTolerance)
          problem(c, *changed, kExtrusionScaledId, [&] { x = Vector3{x.x / length, x.y / length, x.z / length}; });
        else
          problem(c, *changed, kExtrusionZeroId, [&] { x = Vector3{0.0, 0.0, 1.0}; });
      }
    }
  }
  if (type != kCoreObjectOnly) audit_fields(c, changed);
  if (type == kCoreViewport) audit_viewport_entity(c, changed);
  return c.found != found_before ? 1 : 0;
}

// Entities of the two spaces whose records cannot be read: the walk passes over them, so each
// is found by its id entry and reported with its handle. Fix mode takes each out of its space's
// chain (its neighbours are linked to each other), so that no later walk or save meets it.
void audit_unreadable_entities(AuditContext& c) {
  for (ObjectId space : {g_model_space_block_id, g_sheet_space_block_id}) {
    if (space.isNull()) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, space, c.fix ? 1 : 0, 0) != StatusOk || !object) continue;
    BlockRecordImpl* block = block_record_impl_of(object);
    if (block && block->entityList()->inDatabase()) {
      std::vector<ObjectId> unreadable;
      ObjectIterator iterator;
      iterator.start(block->entityList(), 0);
      for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1))
        if (entity_unreadable(id)) unreadable.push_back(id);
      for (ObjectId id : unreadable) {
        ++c.found;
        const Handle64 handle = id_entry_handle(final_id_entry(id.entry()));
        char name[24], line[200];
        std::snprintf(name, sizeof name, "%llX",
                      static_cast<unsigned long long>((uint64_t{handle.highWord()} << 32) | handle.lowWord()));
        std::snprintf(line, sizeof line, "%-10s %-6s %s", name, "?", text(kEntityGroup, kUnreadableId));
        report_line(c, line);
        if (c.fix && block->entityList()->unlinkUnreadable(id) == StatusOk) {
          ++c.fixed;
          std::snprintf(line, sizeof line, "%-10s %-6s %s", name, "?", text(kEntityGroup, kUnreadableRemovedId));
          report_line(c, line);
        }
      }
    }
    object->close();
  }
}

// ---- The object database's check pass ----

// The audit whose object pass is running: the pass reports through plain routines.
AuditContext* g_object_pass = nullptr;

void object_pass_error(const char* name, const char* value, const char* valid, const char* fallback) {
  if (g_object_pass) audit_report_columns(*g_object_pass, name, value, valid, fallback);
}
void object_pass_progress(const char* format, int count) {
  if (g_object_pass) audit_progress(*g_object_pass, format, count);
}
void object_pass_heading(int) {
  if (g_object_pass) set_report_heading(*g_object_pass, kObjectPassHeading);
}

// Every object of the drawing, in handle order: its extended data and its references (owners
// included), repaired in fix mode; the counts join the audit's.
void audit_database_objects(AuditContext& c) {
  if (!g_current_database) return;
  AuditReportRecord record;
  record.flags = (c.fix ? kAuditFixMode : 0u) | kAuditShortForm;
  CheckReport report;
  report.attach(&record);
  const CheckReportHooks kept = g_check_report_hooks;
  g_check_report_hooks.print_error = object_pass_error;
  g_check_report_hooks.print_progress = object_pass_progress;
  g_check_report_hooks.print_phase_header = object_pass_heading;
  g_object_pass = &c;
  check_database_objects(g_current_database, &report);
  g_object_pass = nullptr;
  g_check_report_hooks = kept;
  c.found += record.errorsFound;
  c.fixed += record.errorsFixed;
}

bool complex_header(int type) { return type == kCoreBlockReference || type == kCorePolyline; }
bool sub_entity(int type) {
  return type == kCoreVertex || type == kCoreAttribute || type == kCoreSequenceEnd;
}

// The block walk's checks of one entity of a definition: the common entity checks, then the
// links to its complex header, with the walk's own owner state.
SequenceOwnerState g_block_owner;
int audit_block_entity(AuditContext& c, bool* changed) {
  const int found = audit_entity(c, changed);
  const int kind = current_entity_sequence_kind();
  if (kind == 0 || kind == 1) check_missing_sequence_end(c, g_block_owner);
  if (g_current_entity.type == kCoreBlockBegin) g_block_owner.expects_end = false;
  const ObjectId id = current_entity_id();
  update_sequence_owner(g_block_owner, id);
  const int linked = check_entity_links(c, g_block_owner, id, true, changed);
  return found || linked ? 1 : 0;
}

// The entity passes over model space, then sheet space: the checks of each entity on its own,
// and those of what links it to the complex entity that owns it (files/audit_links.h). Both run
// in one walk of the drawing, each entity's link checks right after its own checks, so that the
// drawing is read once; each keeps its own count and summary line. Spline frame vertices are
// walked too. Non-zero when the user stopped it.
int audit_entities(AuditContext& c) {
  c.items = 0;
  set_report_heading(c, 2);
  const int found_before = c.found;
  int link_problems = 0;
  int stopped = 0;
  ObjectId header;
  SequenceOwnerState owner;
  rewind_entity_iterator();
  while (step_entity_iterator(1)) {
    reread_current_entity();
    const ObjectId id = current_entity_id();
    const int sheet = g_current_entity.sheet_space == 1 ? 1 : 0;
    bool changed = false;
    if (complex_header(g_current_entity.type)) header = id;
    if (audit_entity(c, &changed)) note_faulty(c, sub_entity(g_current_entity.type) && !header.isNull() ? header : id, sheet);
    // Memory ran out during a repair: the pass ends here.
    if (c.stop) {
      if (changed) update_current_entity();
      stopped = 1;
      break;
    }
    const int links_before = c.found;
    const int kind = current_entity_sequence_kind();
    // The complex entity before lost its sequence end: it is the one selected.
    const ObjectId before = owner.header;
    if ((kind == kCoreSequencePlain || kind == kCoreSequenceComplex) && check_missing_sequence_end(c, owner) &&
        !before.isNull())
      note_faulty(c, before, entity_in_sheet_space(before) ? 1 : 0);
    update_sequence_owner(owner, id);
    const ObjectId link_header = owner.header;
    if (check_entity_links(c, owner, id, false, &changed))
      note_faulty(c, sub_entity(g_current_entity.type) && !link_header.isNull() ? link_header : id, sheet);
    link_problems += c.found - links_before;
    if (changed) update_current_entity();
    if (audit_poll_break()) {
      audit_interrupted(c);
      c.interrupted = true;
      stopped = 1;
      break;
    }
    ++c.items;
    if (c.items % kProgressEvery == 0 && c.found == found_before) {
      audit_progress(c, text(kEntityGroup, kProgressId), c.items);
    }
  }
  if (!stopped && check_missing_sequence_end(c, owner) && !owner.header.isNull()) {
    note_faulty(c, owner.header, entity_in_sheet_space(owner.header) ? 1 : 0);
    ++link_problems;
  }
  close_current_entity();
  // The record holds the copies the walk's reads made of the last entity's texts and extended
  // data: released with the walk.
  free_entity_record_data(g_current_entity);
  if (!stopped) audit_unreadable_entities(c);
  const int entity_problems = c.found - found_before - link_problems;
  if (entity_problems == 0) print_formatted("%s\n", text(kEntityGroup, kPassCleanId));
  else {
    print_formatted(text(kEntityGroup, kPassFoundId), entity_problems);
    print_message("\n");
  }
  if (link_problems == 0) print_formatted("%s\n", text(kEntityGroup, kSequencePassCleanId));
  else {
    print_formatted(text(kEntityGroup, kSequencePassFoundId), link_problems);
    print_message("\n");
  }
  return stopped;
}

// The faulty entities, in the order found, become the previous selection.
void faulty_into_previous_selection(AuditContext& c) {
  reset_previous_selection();
  for (size_t i = 0; i < c.faulty.size(); ++i) {
    if (temp_list_append(&g_previous_selection, c.faulty[i], nullptr, nullptr, 0) < 0) continue;
    if (c.faulty_in_sheet[i]) ++c.sheet_faulty;
    else ++c.model_faulty;
  }
}

int audit_handler(int, const char*) {
  const int yes = ask_yes_no(text(kLoopGroup, kFixQuestionId), 0);
  if (input_cancelled() || poll_cancel()) return kCommandDone;
  audit_command(yes);
  return kCommandDone;
}

}  // namespace

int audit_current_entity(int fix, int* found, int* fixed) {
  AuditContext c;
  c.fix = fix != 0;
  bool changed = false;
  const int problems = audit_entity(c, &changed);
  if (found) *found = c.found;
  if (fixed) *fixed = c.fixed;
  return changed ? 2 : problems;
}

int audit_command(int fix) {
  if (input_cancelled() || poll_cancel()) return kAuditClean;
  AuditContext c;
  c.fix = fix != 0;
  reset_audit_break_polls();
  if (!open_audit_report(g_drawing_name)) {
    print_formatted("%s\n", text(kAuditGroup, kNoReportId));
    return kAuditProblemsLeft;
  }
  // In sheet mode the header pass runs with the sheet view's mode word cleared.
  const bool sheet_mode = g_tiled_mode == 0;
  const int16_t kept_view_mode = g_sheet_viewport.view_mode;
  if (sheet_mode) g_sheet_viewport.view_mode = 0;
  const int header_stopped = audit_header_variables(c);
  if (sheet_mode) g_sheet_viewport.view_mode = kept_view_mode;
  g_block_owner = SequenceOwnerState{};
  const bool blocks_done = header_stopped == 0 && audit_all_tables(c) == 0 && audit_block_table(c, audit_block_entity) == 0;
  g_block_owner = SequenceOwnerState{};
  if (blocks_done) {
    const int stopped = audit_entities(c);
    if (!stopped) end_viewport_checks(c);
    faulty_into_previous_selection(c);
    if (!stopped && !c.interrupted && !c.stop) audit_database_objects(c);
  }
  audit_summary(c);
  const int report_failed = close_audit_report();
  // A repaired viewport on the screen: the views are built again from the repaired entities.
  if (c.fix && c.rebuild_views && g_recover_mode <= 0 && g_tiled_mode == 0) {
    build_views_for_mode();
    redraw_all_viewports();
  }
  if (report_failed != 0) return kAuditProblemsLeft;
  if (c.found == 0) return kAuditClean;
  return c.found == c.fixed ? kAuditAllFixed : kAuditProblemsLeft;
}

int audit_table_record(int index, const ObjectId* table, int fix) {
  AuditContext c;
  c.fix = fix != 0;
  reset_audit_break_polls();
  if (!open_audit_report(g_drawing_name)) return 0;
  audit_table_records(c, table, index, 1);
  close_audit_report();
  return c.found == c.fixed ? 1 : 0;
}

void install_audit_command() { set_command_handler(kAuditCommandNumber, audit_handler); }

void reset_audit_state() {
  reset_audit_break_polls();
  g_block_owner = SequenceOwnerState{};
}
TR_REGISTER_STATE_RESET(reset_audit_state, kResetRankProgram)

}  // namespace tracery

/*
 * Builds a table of descriptors for the drawing's header variables and runs the shared value check
 * over it in one loop. Each descriptor ties the address of a live global to a validator, the
 * validator's argument, a default and the reset routine, so a new variable needs only a new entry.
 * The settings that exist once come first, then the same five points for model space and for sheet
 * space. Progress and problems go through the caller's AuditContext, whose heading and current
 * object are set before the first check.
 */
#include "files/audit_header.h"

#include <cstdio>
#include <vector>

#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "files/audit_values.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kHeaderGroup = 38;
constexpr int kHeaderInvalidId = 1, kHeaderObjectId = 2;
constexpr int kPollEvery = 10;

enum DomainText { kAnyNumber = 1, kAboveZero = 2, kZeroOrMore = 3, kColourNumberText = 13, kLayerIndexText = 22,
                  kTextStyleIndexText = 23, kLinetypeText = 24 };

// Descriptors keep the addresses of these constants, so they need static storage; a local would
// dangle once the table is returned. A default must also pass its own test: text height must be
// above 0, so it falls back to 0.2, while a fillet radius may be 0 and falls back to 0.
const double kZero = 0.0, kOne = 1.0, kTextHeight = 0.2;
const double kOrigin[3] = {0.0, 0.0, 0.0};
const double kLimitsMax[2] = {12.0, 9.0};
// The extents of a space that holds nothing.
const double kNoExtentsMin[3] = {1e20, 1e20, 1e20}, kNoExtentsMax[3] = {-1e20, -1e20, -1e20};
const int16_t kByLayer = kColourByLayer;
const AuditInt16Range kColourRange{0, kColourByLayer};
const int16_t kIndexZero = 0, kLinetypeByLayerIndex = kLinetypeByLayer;
const int kLayerKind = kTableKindLayer, kTextStyleKind = kTableKindTextStyle;

// The bound passed to the validator is 0 for every real; the choice between real_above and
// real_at_least decides whether 0 itself is accepted.
ValueDescriptor real(const char* name, double* v, int text, AuditValidator test, const double* fallback) {
  return {name, v, AuditValueKind::Real, text, test, &kZero, fallback, reset_to_default};
}
// Only the address of x is handed over, so y and z must stay directly behind it in Point3.
ValueDescriptor point3(const char* name, Point3* p, const double* fallback) {
  return {name, &p->x, AuditValueKind::Point3, kAnyNumber, valid_point3, nullptr, fallback, reset_to_default};
}
ValueDescriptor point2(const char* name, double* p, const double* fallback) {
  return {name, p, AuditValueKind::Point2, kAnyNumber, valid_point2, nullptr, fallback, reset_to_default};
}

std::vector<ValueDescriptor> header_descriptors() {
  std::vector<ValueDescriptor> d = {
      real("text height", &g_text_height, kAboveZero, real_above, &kTextHeight),
      real("linetype scale", &g_global_linetype_scale, kAboveZero, real_above, &kOne),
      real("current linetype scale", &g_current_linetype_scale, kAboveZero, real_above, &kOne),
      real("fillet radius", &g_fillet_radius, kZeroOrMore, real_at_least, &kZero),
      real("polyline width", &g_polyline_width, kZeroOrMore, real_at_least, &kZero),
      real("thickness", &g_current_thickness, kAnyNumber, valid_real, &kZero),
      real("first chamfer distance", &g_chamfer_value1, kZeroOrMore, real_at_least, &kZero),
      real("second chamfer distance", &g_chamfer_value2, kZeroOrMore, real_at_least, &kZero),
      {"current colour", &g_current_colour, AuditValueKind::Int16, kColourNumberText, int16_in_range, &kColourRange,
       &kByLayer, reset_to_default},
      {"current layer", &g_current_layer, AuditValueKind::Int16, kLayerIndexText, readable_table_index, &kLayerKind,
       &kIndexZero, reset_to_default},
      {"current text style", &g_current_text_style, AuditValueKind::Int16, kTextStyleIndexText, readable_table_index,
       &kTextStyleKind, &kIndexZero, reset_to_default},
      {"current linetype", &g_current_linetype, AuditValueKind::Int16, kLinetypeText, linetype_index_valid, nullptr,
       &kLinetypeByLayerIndex, reset_to_default},
  };
  // The address tells the two spaces apart and picks the names; both get the same tests and
  // defaults.
  for (SpaceSettings* space : {&g_model_space, &g_sheet_space}) {
    const bool model = space == &g_model_space;
    d.push_back(point3(model ? "model base point" : "sheet base point", &space->base_point, kOrigin));
    d.push_back(point3(model ? "model extents lower corner" : "sheet extents lower corner", &space->extents_min, kNoExtentsMin));
    d.push_back(point3(model ? "model extents upper corner" : "sheet extents upper corner", &space->extents_max, kNoExtentsMax));
    d.push_back(point2(model ? "model limits lower corner" : "sheet limits lower corner", space->limits_min, kOrigin));
    d.push_back(point2(model ? "model limits upper corner" : "sheet limits upper corner", space->limits_max, kLimitsMax));
  }
  return d;
}

}  // namespace

// Returns 1 only when the user breaks off; invalid variables still give 0 and show up through the
// context.
int audit_header_variables(AuditContext& c) {
  set_report_heading(c, 0);
  c.current_object = lookup_message(kHeaderGroup, kHeaderObjectId);
  int invalid = 0;
  int checked = 0;
  for (const ValueDescriptor& d : header_descriptors()) {
    // The |= calls the check for every descriptor and keeps earlier failures; a short-circuiting
    // || would skip the rest after the first bad value.
    invalid |= check_value_descriptor(d, c, 0);
    // With 22 descriptors the break is polled after the 10th and the 20th.
    if (++checked % kPollEvery == 0 && audit_poll_break()) {
      audit_interrupted(c);
      c.interrupted = true;
      // Leaves before the closing summary line, even if invalid values were already found.
      return 1;
    }
  }
  if (invalid) audit_report_line(c, lookup_message(kHeaderGroup, kHeaderInvalidId), 1);
  return 0;
}

}  // namespace tracery

/*
 * Decides whether a dimension's text and arrows go between its feet or outside them, and supplies
 * the arrow names, arrow lengths and scale this rests on. decide_dimension_fit asks dimension_fits
 * about the text, the arrows or both, and that sums the arrow_length values, the gaps and the
 * text's room. All three read g_dim_work, so its scale and text measures must be filled in first;
 * the verdict goes back into its text_state and arrow_state. dimension_scale_factor returns a
 * scale without storing it there.
 */
#include "annotation/dimension_work.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "annotation/dimension_frame.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

DimensionWorkState g_dim_work;
double (*g_viewport_sheet_height)(const ViewportRecord* viewport) = nullptr;

namespace {

constexpr int kArrowMessageGroup = 121;

// The settings read here, by their place in a settings record.
constexpr int kOverallScaleReal = 0;
constexpr int kArrowSizeReal = 1;
// Same number as kSeparateArrowsFlag without a clash: this one indexes reals, that one flags.
constexpr int kTickSizeReal = 11;
constexpr int kTextGapReal = 16;
constexpr int kSeparateArrowsFlag = 11;
constexpr int kForceTextInsideFlag = 12;
constexpr int kSuppressOutsideLinesFlag = 13;
constexpr int kTextMovementByte = 7;
// A bit mask for the frame record's flags, not a place in a settings record.
constexpr uint16_t kTextAtUserPosition = 0x80;

struct BuiltinArrow {
  int kind;  // message id of the user name
  const char* spelling;
  const char* block;
};
// In the order names are matched.
constexpr BuiltinArrow kBuiltinArrows[] = {
    {3, "_DISC", "*ARROW_DISC"},       {6, "_RING", "*ARROW_RING"},
    {7, "_TARGET", "*ARROW_TARGET"},   {8, "_OPEN", "*ARROW_OPEN"},
    {12, "_OPEN90", "*ARROW_OPEN90"},  {9, "_CLOSED", "*ARROW_CLOSED"},
    {13, "_SLASH", "*ARROW_SLASH"},    {11, "_NONE", "*ARROW_NONE"},
};

const BuiltinArrow* builtin_of_kind(int kind) {
  for (const BuiltinArrow& arrow : kBuiltinArrows)
    if (arrow.kind == kind) return &arrow;
  return nullptr;
}

bool radial_type(int type) { return type == 3 || type == 4 || type == 6; }

}  // namespace

// Rows are tried in order and the first hit wins, so a user name equal to a later row's fixed
// spelling takes the earlier kind. Comparison is exact, case included, and an empty user name is
// passed over.
int builtin_arrow_kind(const char* name) {
  if (!name || !*name) return 0;
  for (const BuiltinArrow& arrow : kBuiltinArrows) {
    const char* user = lookup_message(kArrowMessageGroup, arrow.kind);
    if ((user && *user && std::strcmp(user, name) == 0) || std::strcmp(arrow.spelling, name) == 0 ||
        std::strcmp(arrow.block, name) == 0)
      return arrow.kind;
  }
  return 0;
}

const char* builtin_arrow_block_name(int kind) {
  const BuiltinArrow* arrow = builtin_of_kind(kind);
  return arrow ? arrow->block : nullptr;
}

const char* builtin_arrow_spelling(int kind) {
  const BuiltinArrow* arrow = builtin_of_kind(kind);
  return arrow ? arrow->spelling : nullptr;
}

int is_no_arrow_name(const char* name) { return builtin_arrow_kind(name) == 11 ? 1 : 0; }

int is_zero_size_arrow_name(const char* name) {
  int kind = builtin_arrow_kind(name);
  return kind == 11 || kind == 13 ? 1 : 0;
}

const char* arrow_setting_name(int which) {
  const DimensionSettings& settings = g_dimension_settings;
  if (settings.flags[kSeparateArrowsFlag]) {
    const char* own = settings.block_names[which ? 1 : 2];
    if (own[0]) return own;
  }
  return settings.block_names[0];
}

double arrow_length(int which, int type) {
  const DimensionSettings& settings = g_dimension_settings;
  double scale = g_dim_work.scale;
  TR_ASSERT(scale != 0.0);
  // A tick replaces the arrow whatever its name: tick size 0.5 at scale 2 takes 1.0 even where the
  // name is _NONE.
  if (type != 2 && type != 5 && settings.reals[kTickSizeReal] != 0.0) return settings.reals[kTickSizeReal] * scale;
  if (is_zero_size_arrow_name(arrow_setting_name(which))) return 0.0;
  return settings.reals[kArrowSizeReal] * scale;
}

// With arrow size 0.18, gap 0.09 and scale 1, two arrows need 0.36 + 0.18 = 0.54. A text_length of
// 1.0 brings both to 1.54, so at measured 1.5 the text fits and the arrows fit, but not together;
// with text_above the need is max(0.54, 1.36) and both go in.
int dimension_fits(int item) {
  const DimensionWorkState& work = g_dim_work;
  int type = g_dimension_frame_points.type;
  double measured = work.measured;
  double a1 = arrow_length(0, type);
  double a2 = type == 4 ? 0.0 : arrow_length(1, type);  // a radius has one arrow
  double gap = std::fabs(g_dimension_settings.reals[kTextGapReal] * work.scale);
  double base = 2.0 * gap + a1 + a2;
  if (item == kFitText || item == kFitTextAndArrows) {
    if ((type == 3 || type == 4) && work.text_width > measured) return 0;
    if (2.0 * work.text_half_across > measured) return 0;
  }
  double needed = base;
  if (item == kFitText)
    needed = work.text_length;
  else if (item == kFitTextAndArrows)
    needed = work.text_above ? std::max(base, a1 + a2 + work.text_length) : base + work.text_length;
  return measured > needed ? 1 : 0;
}

void apply_forced_text_inside() {
  g_dim_work.text_state = 1;
  g_dim_work.arrow_state = g_dimension_settings.flags[kSuppressOutsideLinesFlag] ? 0 : -1;
}

void decide_dimension_fit(const Point3& text_point, double x1, double x2) {
  DimensionWorkState& work = g_dim_work;
  int type = g_dimension_frame_points.type;
  int mode = g_dimension_settings.bytes[kTextMovementByte];
  bool radial = radial_type(type);
  bool free_text = (mode == kFitFreeLeader || mode == kFitFree) && !radial;
  bool forced = g_dimension_settings.flags[kForceTextInsideFlag] && (type == 0 || type == 1);
  // Every outcome but both inside gives way to a forced text, unless the caller keeps it.
  auto finish = [&](int text, int arrows, bool may_force) {
    work.text_state = static_cast<int16_t>(text);
    work.arrow_state = static_cast<int16_t>(arrows);
    if (forced && may_force && !(text == 1 && arrows == 1)) apply_forced_text_inside();
  };
  work.text_state = 1;
  work.arrow_state = 1;
  // Text placed by the user is judged by its own point first. A point on a foot counts as outside,
  // x1 and x2 may come in either order, and text between the feet falls through to the ordinary
  // tests.
  if ((g_dimension_frame_points.flags & kTextAtUserPosition) && !free_text) {
    double low = std::min(x1, x2), high = std::max(x1, x2);
    if (!(text_point.x > low && text_point.x < high)) {
      // Modes 4 and 5 get here only for radial types, since free_text has ruled out the others.
      if (mode >= kFitBest && mode <= kFitFree && dimension_fits(kFitArrows))
        finish(-1, 1, true);
      else
        finish(-1, -1, false);
      return;
    }
  }
  if (dimension_fits(kFitTextAndArrows)) return finish(1, 1, true);
  int text_fits = dimension_fits(kFitText);
  int arrows_fit = dimension_fits(kFitArrows);
  if ((!text_fits && !arrows_fit) || mode == kFitTogether) return finish(-1, -1, true);
  int text = 1, arrows = 1;
  if (mode == kFitArrowsFirst || mode == kFitBest || free_text) {
    if (arrows_fit) {
      text = -1;
      arrows = 1;
    } else if (mode != kFitBest) {
      text = arrows = -1;
    }
  } else if (mode != kFitTextFirst) {
    text = arrows = -1;  // a free mode for a radial type
  }
  // In kFitBest this overrules the arrows-inside choice made above: when each fits alone, the text
  // stays in. If the text does not fit, the arrows must, as the case of neither has returned, so
  // the starting 1, 1 does not reach the last finish.
  if (mode == kFitTextFirst || mode == kFitBest) {
    if (text_fits) return finish(1, -1, true);
    if (mode == kFitTextFirst) text = arrows = -1;
  }
  finish(text, arrows, true);
}

// An overall scale of 0 with sheet height 5 and view height 50 gives 0.1. View height 0 gives
// infinity, or NaN for 0 over 0, and both end as 1; a negative scale passes unchanged.
double dimension_scale_from(double overall_scale, int through_sheet_viewport, double sheet_height,
                            double view_height) {
  double scale = 1.0;
  if (overall_scale != 0.0)
    scale = overall_scale;
  else if (through_sheet_viewport)
    scale = sheet_height / view_height;
  if (scale == 0.0 || !std::isfinite(scale)) {
    TR_ASSERT(scale != 0.0 && std::isfinite(scale));
    return 1.0;
  }
  return scale;
}

double dimension_scale_factor() {
  const ViewportRecord* viewport = g_current_viewport;
  // The function pointer is part of the test, so the call below is made only when it is set and
  // the viewport is not null.
  const bool sheet_viewport = g_tiled_mode == 0 && viewport && viewport != &g_sheet_viewport && g_viewport_sheet_height;
  const double sheet_height = sheet_viewport ? g_viewport_sheet_height(viewport) : 0.0;
  // A viewport whose entity cannot be read tells no height: the scale is then 1.
  const bool through_sheet = sheet_viewport && sheet_height > 0.0;
  // The height of the view's visible window in drawing units (the display window around it is
  // widened by a margin).
  const double view_height = viewport ? viewport->view_height : 0.0;
  return dimension_scale_from(g_dimension_settings.reals[kOverallScaleReal], through_sheet ? 1 : 0, sheet_height,
                              view_height);
}

// Clears the installed function pointer too, so it has to be set again after a reset before sheet
// viewports affect the scale.
void reset_dimension_work_state() {
  g_dim_work = DimensionWorkState{};
  g_viewport_sheet_height = nullptr;
}

TR_REGISTER_STATE_RESET(reset_dimension_work_state, kResetRankProgram)

}  // namespace tracery

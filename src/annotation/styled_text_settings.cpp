/*
 * Collects the gap, height, text style and colours of a framed text from the dimension variables,
 * found by group code. The wanted style stands in the global current style while two typed readers
 * fetch the values, and the previous one returns at the end.
 */
#include "annotation/styled_text_settings.h"

#include <cmath>

#include "annotation/dimension_styles.h"
#include "annotation/dimension_work.h"
#include "drawing/header_globals.h"
#include "model/values/core_record_services.h"

namespace tracery {

namespace {

constexpr int kCodeTextHeight = 140, kCodeTextGap = 147, kCodeLineColour = 176, kCodeTextColour = 178;
constexpr int kCodeTextStyle = 340;

double real_variable(int code) {
  double value = 0.0;
  const int index = dimension_variable_of_code(code);
  if (index >= 0) get_dimension_variable(&value, index);
  return value;
}

int16_t word_variable(int code) {
  int16_t value = 0;
  const int index = dimension_variable_of_code(code);
  if (index >= 0) get_dimension_variable(&value, index);
  return value;
}

}  // namespace

int current_styled_text_settings(ObjectId style, StyledTextSettings* out) {
  const int16_t previous = g_current_dimension_style;
  const int16_t index = style.isNull() ? static_cast<int16_t>(-1) : core_table_index_of_id(style, kCoreTableDimensionStyle);
  // A null id gives -1, so the swap is skipped and out->overrides keeps what the caller left
  // there.
  if (index >= 0) {
    g_current_dimension_style = index;
    out->overrides = dimension_override_items(collect_dimension_overrides(index));
  }
  const double scale = dimension_scale_factor();
  // The sign is dropped: a gap of -0.09 at scale 2 becomes 0.18.
  out->gap = std::fabs(real_variable(kCodeTextGap) * scale);
  out->height = std::fabs(real_variable(kCodeTextHeight) * scale);
  out->text_style = word_variable(kCodeTextStyle);
  out->text_colour = word_variable(kCodeTextColour);
  out->frame_colour = word_variable(kCodeLineColour);
  g_current_dimension_style = previous;
  return 1;
}

void install_styled_text_settings() { g_styled_text_hooks.current_settings = current_styled_text_settings; }

}  // namespace tracery

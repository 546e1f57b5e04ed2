// Definitions and start-up values of the core's header-variable globals.
#include "drawing/header_globals.h"

#include <cstring>
#include <initializer_list>

#include "platform/state_reset.h"

namespace tracery {

char g_drawing_text[kDrawingTextFieldSize];
char g_obsolete_text1[kObsoleteText1FieldSize];
char g_obsolete_text2[kObsoleteText2FieldSize];
LeadingRecord g_leading_record;
TableSectionDescriptor g_table_sections[kTableSectionCount];
int16_t g_drawing_format_code;
int16_t g_header_code_page;
int32_t g_header_end_offset;
int16_t g_units_flag;
int16_t g_units_setting1;
int16_t g_units_setting2;
int16_t g_auxiliary_date_time[2];
int16_t g_auxiliary_colour;
int16_t g_current_viewport_entry;
uint8_t g_dimension_switch1;
uint8_t g_dimension_switch2;
uint8_t g_dimension_switch3;
int16_t g_wide_shape_flag;
int16_t g_filed_orthogonal_mode;
int16_t g_automatic_regeneration;
int16_t g_filed_fill_mode;
int16_t g_filed_quick_text_mode;
int16_t g_linetype_pattern_flag;
int16_t g_model_limits_check;
int16_t g_pick_point_markers;
int16_t g_user_timer_on;
int16_t g_sketch_as_polylines;
int16_t g_mesh_frame_flag;
int16_t g_attribute_request;
int16_t g_attribute_dialog;
int16_t g_mirror_text;
int16_t g_view_output_flag;
int16_t g_surfaces_as_lines;
int16_t g_tiled_mode;
int16_t g_plotting;
int16_t g_sheet_limits_check;
int16_t g_reference_tables_flag;
int16_t g_extra_setting1;
int16_t g_extra_setting2;
int16_t g_ellipse_setting;
int16_t g_object_model_mode;
int16_t g_drag_mode;
int16_t g_regeneration_setting;
int16_t g_input_setting1;
int16_t g_world_view_setting;
int16_t g_status_text_mode;
int16_t g_point_display_mode;
int16_t g_selection_style;
int16_t g_integer_setting1;
int16_t g_integer_setting2;
int16_t g_integer_setting3;
int16_t g_locked_layer_hatch_handling;
int16_t g_integer_setting5;
int16_t g_curve_segments;
int16_t g_surface_density1;
int16_t g_surface_density2;
int16_t g_surface_fit_type;
int16_t g_mesh_tabulation1;
int16_t g_mesh_tabulation2;
int16_t g_curve_fit_type;
int16_t g_integer_setting6;
int16_t g_integer_setting7;
int16_t g_max_active_viewports;
int16_t g_integer_setting8;
int16_t g_integer_setting9;
int16_t g_integer_setting10;
double g_global_linetype_scale;
double g_text_height;
double g_real_setting1;
double g_sketch_step;
double g_fillet_radius;
double g_current_thickness;
double g_point_display_size;
double g_polyline_width;
double g_real_setting2;
double g_real_setting3;
double g_real_setting4;
double g_real_setting5;
double g_real_setting6;
double g_chamfer_value1;
double g_chamfer_value2;
double g_chamfer_value3;
double g_chamfer_value4;
double g_real_setting7;
double g_real_setting8;
double g_current_linetype_scale;
int32_t g_creation_time[2];
int32_t g_last_update_time[2];
int32_t g_total_editing_time[2];
int32_t g_user_elapsed_time[2];
int16_t g_current_colour;
int16_t g_current_layer;
int16_t g_current_text_style;
int16_t g_current_linetype;
int16_t g_expert_level;
int16_t g_current_dimension_style;
int32_t g_reference_object_id;
SpaceSettings g_sheet_space;
SpaceSettings g_model_space;
DimensionSettings g_dimension_settings;
int16_t g_view_setting_word1;
int16_t g_view_setting_word2;
double g_view_height_setting;
double g_view_lens_length_setting;
double g_view_scale_setting_x;
double g_view_scale_setting_y;
Point3 g_view_direction_setting;
Point3 g_view_target_setting;
int32_t g_view_pair[2];
int16_t g_view_words[7];

const int16_t kTableSectionKinds[kTableSectionCount] = {
    kTableKindBlock,       kTableKindLayer,          kTableKindTextStyle,
    kTableKindLinetype,    kTableKindView,           kTableKindCoordinateSystem,
    kTableKindViewportConfig, kTableKindAppName,     kTableKindDimensionStyle,
    kTableKindViewportEntity};

namespace {

void reset_space(SpaceSettings& space) {
  space.base_point = {0.0, 0.0, 0.0};
  space.extents_min = {1e20, 1e20, 1e20};
  space.extents_max = {-1e20, -1e20, -1e20};
  space.limits_min[0] = 0.0;
  space.limits_min[1] = 0.0;
  space.limits_max[0] = 12.0;
  space.limits_max[1] = 9.0;
}

}  // namespace

void reset_header_globals_state() {
  g_drawing_unit_name[0] = '\0';
  g_display_unit_name[0] = '\0';
  g_input_unit_name[0] = '\0';
  g_area_unit_name[0] = '\0';
  std::memset(g_drawing_text, 0, sizeof g_drawing_text);
  std::memset(g_obsolete_text1, 0, sizeof g_obsolete_text1);
  std::memset(g_obsolete_text2, 0, sizeof g_obsolete_text2);

  std::memset(&g_leading_record, 0, sizeof g_leading_record);
  g_leading_record.form = 1;
  for (int i = 0; i < kTableSectionCount; ++i) {
    g_table_sections[i] = TableSectionDescriptor{};
    g_table_sections[i].table_kind = kTableSectionKinds[i];
  }

  g_drawing_format_code = 19;
  g_header_code_page = 0;
  g_header_end_offset = 0;
  g_units_flag = 0;
  g_units_setting1 = 5;
  g_units_setting2 = 1;
  g_auxiliary_colour = 0;
  g_current_viewport_entry = 0;
  g_dimension_switch1 = 1;
  g_dimension_switch2 = 1;
  g_dimension_switch3 = 0;
  g_wide_shape_flag = 0;
  g_filed_orthogonal_mode = 0;
  g_automatic_regeneration = 1;
  g_filed_fill_mode = 1;
  g_filed_quick_text_mode = 0;
  g_linetype_pattern_flag = 1;
  g_model_limits_check = 0;
  g_pick_point_markers = 1;
  g_user_timer_on = 1;
  g_sketch_as_polylines = 0;
  g_mesh_frame_flag = 0;
  g_attribute_request = 1;
  g_attribute_dialog = 0;
  g_mirror_text = 1;
  g_view_output_flag = 1;
  g_surfaces_as_lines = 0;
  g_tiled_mode = 1;
  g_plotting = 0;
  g_sheet_limits_check = 0;
  g_reference_tables_flag = 0;
  g_extra_setting1 = 1;
  g_extra_setting2 = 0;
  g_ellipse_setting = 0;
  g_object_model_mode = 0;
  g_drag_mode = 2;
  g_regeneration_setting = kDefaultSpatialDepth;
  g_input_setting1 = 0;
  g_world_view_setting = 1;
  g_status_text_mode = 1;
  g_point_display_mode = 0;
  g_selection_style = 1;
  g_integer_setting1 = 0;
  g_integer_setting2 = 0;
  g_integer_setting3 = 0;
  g_locked_layer_hatch_handling = 0;
  g_integer_setting5 = 0;
  g_curve_segments = 8;
  g_surface_density1 = 6;
  g_surface_density2 = 6;
  g_surface_fit_type = 6;
  g_mesh_tabulation1 = 6;
  g_mesh_tabulation2 = 6;
  g_curve_fit_type = 6;
  g_integer_setting6 = 3;
  g_integer_setting7 = 70;
  g_max_active_viewports = 16;
  g_integer_setting8 = 4;
  g_integer_setting9 = 0;
  g_integer_setting10 = 50;
  g_global_linetype_scale = 1.0;
  g_text_height = 0.2;
  g_real_setting1 = 0.05;
  g_sketch_step = 0.1;
  g_fillet_radius = 0;
  g_current_thickness = 0;
  g_point_display_size = 0;
  g_polyline_width = 0;
  g_real_setting2 = 0;
  g_real_setting3 = 0;
  g_real_setting4 = 0;
  g_real_setting5 = 0;
  g_real_setting6 = 0;
  g_chamfer_value1 = 0;
  g_chamfer_value2 = 0;
  g_chamfer_value3 = 0;
  g_chamfer_value4 = 0;
  g_real_setting7 = 0.5;
  g_real_setting8 = 1.0;
  g_current_linetype_scale = 1.0;
  g_current_colour = kColourByLayer;
  g_current_layer = 0;
  g_current_text_style = 0;
  g_current_linetype = kLinetypeByLayer;
  g_expert_level = 0;
  g_current_dimension_style = 0;
  g_reference_object_id = 0;
  g_view_setting_word1 = 1;
  g_view_setting_word2 = 100;
  g_view_height_setting = 9.0;
  g_view_lens_length_setting = 50.0;
  g_view_scale_setting_x = 1.0;
  g_view_scale_setting_y = 1.0;

  g_auxiliary_date_time[0] = g_auxiliary_date_time[1] = 0;
  for (int32_t* stamp : {g_creation_time, g_last_update_time, g_total_editing_time, g_user_elapsed_time})
    stamp[0] = stamp[1] = 0;

  reset_space(g_sheet_space);
  reset_space(g_model_space);

  // The dimension settings start cleared; the dimension module fills in its defaults when it
  // rebuilds the current settings.
  std::memset(&g_dimension_settings, 0, sizeof g_dimension_settings);

  g_view_direction_setting = {0.0, 0.0, 1.0};
  g_view_target_setting = {0.0, 0.0, 0.0};
  g_view_pair[0] = g_view_pair[1] = 0;
  std::memset(g_view_words, 0, sizeof g_view_words);
}
TR_REGISTER_STATE_RESET(reset_header_globals_state, kResetRankProgram)

namespace {
// The globals hold their start-up values before anything runs.
[[maybe_unused]] const bool kHeaderGlobalsInitialised = (reset_header_globals_state(), true);
}  // namespace

}  // namespace tracery

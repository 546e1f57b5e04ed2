#pragma once
// The command core's live copy of the drawing's header variables. While a database is current
// its header-variable object reads and writes these globals instead of its own fields; the
// drawing-file header section reads and writes them in file order through the descriptor table
// (drawing/header_section.h), which also snapshots them as the start-up defaults.
//
// Some variables live with the module that uses them and are not repeated here:
//   foundation/units.h          lengthUnitMode g_length_unit_mode, lengthPrecision
//                               g_length_precision, angleUnitMode g_angle_unit_mode,
//                               anglePrecision g_angle_precision, angleBase g_base_angle,
//                               anglesClockwise g_angle_clockwise, unitsFlags g_unit_flags,
//                               unitsBaseScale g_drawing_unit_factor, unitsLengthFactor
//                               g_display_unit_factor, unitsInverseFactor g_input_unit_factor,
//                               unitsAreaFactor g_area_unit_factor
//   foundation/coordinate_system.h  per-space origin, axes, name index and elevation:
//                               g_model_coordsys, g_sheet_coordsys
//   foundation/units.h          the unit texts: unitsExpression g_drawing_unit_name, unitsName
//                               g_display_unit_name, unitsNameWork g_input_unit_name,
//                               unitsLabel g_area_unit_name (reset_header_globals_state clears them)
//
// Texts are text fields of 8n + 1 bytes (foundation/code_page.h) held in buffers at least that
// large. Flags held in 16-bit words or bytes are exactly 0 or 1.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/table_kinds.h"
#include "foundation/units.h"
#include "foundation/vector3.h"

namespace tracery {

// ---- Texts ------------------------------------------------------------------------------

constexpr size_t kDrawingTextFieldSize = 473;  // drawingText: at most 472 characters
constexpr size_t kObsoleteText1FieldSize = 113;
constexpr size_t kObsoleteText2FieldSize = 353;
constexpr size_t kDimensionTextFieldSize = 121;   // dimensionText1, dimensionText2
constexpr size_t kDimensionBlockNameSize = 257;   // dimensionBlockName1..3

extern char g_drawing_text[kDrawingTextFieldSize];      // drawingText
// Two texts that older files kept apart; a file of an older version joins them into
// g_drawing_text. Current files store them empty.
extern char g_obsolete_text1[kObsoleteText1FieldSize];
extern char g_obsolete_text2[kObsoleteText2FieldSize];

// ---- Leading record (header variable 0) -------------------------------------------------

constexpr size_t kVersionTextSize = 12;
struct LeadingRecord {
  char version[kVersionTextSize];  // version text, zero-terminated
  uint8_t form;                    // 1 checked form, 2 raw form, 0 decided by pad
  uint8_t pad;                     // 0 in memory
  int16_t block1_pairs;            // pairs of block-1 variables present in the file
  int16_t block2_count;            // block-2 variables present
  int16_t block3_count;            // block-3 variables present
  uint8_t last;                    // last byte of the record
};
extern LeadingRecord g_leading_record;

// ---- Table sections ---------------------------------------------------------------------

// Where a symbol table's records lie in the drawing file. The stream is the one it was read
// from (never written out).
struct TableSectionDescriptor {
  int16_t table_code;    // core table code of the kind
  int16_t record_count;
  Stream* stream;
  int32_t file_offset;   // of the table's first record
  int16_t table_kind;    // 1..11, fixed per section
  int16_t record_size;   // as read; written as the kind's fixed size + 2 (the check value)
};
// The drawing file has a section for every kind but the font files (kept with the text styles).
constexpr int kTableSectionCount = 10;
extern TableSectionDescriptor g_table_sections[kTableSectionCount];
// The table kind of each entry of g_table_sections.
extern const int16_t kTableSectionKinds[kTableSectionCount];

// ---- Drawing-wide words -----------------------------------------------------------------

// drawingFormatCode: the version-table index of the drawing (of the file last read).
extern int16_t g_drawing_format_code;
extern int16_t g_header_code_page;       // drawingCodePage: the code page the drawing's texts use
extern int32_t g_header_end_offset;      // where the header section ends in the file
extern int16_t g_units_flag;             // unitsFlag
extern int16_t g_units_setting1;
extern int16_t g_units_setting2;
extern int16_t g_auxiliary_date_time[2];  // auxiliaryDateTime: day number, milliseconds
extern int16_t g_auxiliary_colour;
extern int16_t g_current_viewport_entry;  // currentViewportEntryId: record index

// Flags kept in bytes.
extern uint8_t g_dimension_switch1;
extern uint8_t g_dimension_switch2;
extern uint8_t g_dimension_switch3;
// Flags kept in 16-bit words.
extern int16_t g_wide_shape_flag;
extern int16_t g_filed_orthogonal_mode;   // the drawing's copy of the orthogonal aid
extern int16_t g_automatic_regeneration;  // views are rebuilt at once when a change needs it
extern int16_t g_filed_fill_mode;         // the drawing's copy of the fill aid
extern int16_t g_filed_quick_text_mode;   // the drawing's copy of the quick-text aid
extern int16_t g_linetype_pattern_flag;
extern int16_t g_model_limits_check;
extern int16_t g_pick_point_markers;      // picked points leave a marker on the screen
extern int16_t g_user_timer_on;
extern int16_t g_sketch_as_polylines;     // freehand strokes become polylines, not lines
extern int16_t g_mesh_frame_flag;
extern int16_t g_attribute_request;       // an insertion asks for attribute values
extern int16_t g_attribute_dialog;        // attribute values are asked in the attribute dialog
extern int16_t g_mirror_text;             // mirroring transforms mirror texts too
extern int16_t g_view_output_flag;
extern int16_t g_surfaces_as_lines;       // meshes from curves are made as a block of lines
extern int16_t g_tiled_mode;
// Set while a plot is drawn (not a drawing setting): the special layer then plots as frozen.
extern int16_t g_plotting;
extern int16_t g_sheet_limits_check;
extern int16_t g_reference_tables_flag;
// Copied without normalising.
extern int16_t g_extra_setting1;
extern int16_t g_extra_setting2;
extern int16_t g_ellipse_setting;

// 16-bit settings.
extern int16_t g_object_model_mode;
extern int16_t g_drag_mode;
// regenerationSetting: the spatial-index depth. The file stores 0 as kSpatialDepthZeroInFile.
extern int16_t g_regeneration_setting;
extern int16_t g_input_setting1;
// The header's inputSetting2, the world-view setting: on (the default), the view-direction
// commands ask in the world coordinate system.
extern int16_t g_world_view_setting;
extern int16_t g_status_text_mode;
extern int16_t g_point_display_mode;
extern int16_t g_selection_style;
extern int16_t g_integer_setting1;
extern int16_t g_integer_setting2;
extern int16_t g_integer_setting3;
// Associative hatches on locked layers at a rebuild: 4 waits until the layer is unlocked, any
// other value leaves them as they are.
extern int16_t g_locked_layer_hatch_handling;
extern int16_t g_integer_setting5;
extern int16_t g_curve_segments;
extern int16_t g_surface_density1;
extern int16_t g_surface_density2;
extern int16_t g_surface_fit_type;
extern int16_t g_mesh_tabulation1;
extern int16_t g_mesh_tabulation2;
extern int16_t g_curve_fit_type;
extern int16_t g_integer_setting6;
extern int16_t g_integer_setting7;
extern int16_t g_max_active_viewports;
extern int16_t g_integer_setting8;
extern int16_t g_integer_setting9;
extern int16_t g_integer_setting10;

constexpr int16_t kDefaultSpatialDepth = 3020;
constexpr int16_t kSpatialDepthZeroInFile = 32763;
// The most viewports that may be active at once.
constexpr int16_t kMaxActiveViewportsLimit = 48;

// Reals.
extern double g_global_linetype_scale;
extern double g_text_height;
extern double g_real_setting1;
extern double g_sketch_step;
extern double g_fillet_radius;
extern double g_current_thickness;
extern double g_point_display_size;
extern double g_polyline_width;
extern double g_real_setting2;
// The distance of OFFSET: negative stands for its through-point mode, 0 for none set yet.
inline double& g_shift_distance = g_real_setting2;
extern double g_real_setting3;
extern double g_real_setting4;
extern double g_real_setting5;
extern double g_real_setting6;
extern double g_chamfer_value1;
extern double g_chamfer_value2;
extern double g_chamfer_value3;
extern double g_chamfer_value4;
extern double g_real_setting7;
extern double g_real_setting8;
extern double g_current_linetype_scale;

// Time stamps: day number, milliseconds. The core's clock routine updates them.
extern int32_t g_creation_time[2];
extern int32_t g_last_update_time[2];
extern int32_t g_total_editing_time[2];
extern int32_t g_user_elapsed_time[2];

// Creation defaults: colour number (256 by layer) and record indexes.
extern int16_t g_current_colour;
extern int16_t g_current_layer;
extern int16_t g_current_text_style;
extern int16_t g_current_linetype;  // 0x7ffe by block, 0x7fff by layer
// How much the user is asked to confirm: at 0 every question; the layer command asks none
// above 0, reloading a linetype asks below 3. Provisional: no command sets it yet; it waits for
// the system-variable command.
extern int16_t g_expert_level;
extern int16_t g_current_dimension_style;
extern int32_t g_reference_object_id;

// The colour number and the linetype indices "by layer" and "by block" are in
// foundation/entity_record.h.

// ---- Per-space settings -----------------------------------------------------------------

// The settings of one space beside its coordinate-system record: base point, extents, and the
// limits as 2D points (x then y).
struct SpaceSettings {
  Point3 base_point;
  Point3 extents_min;
  Point3 extents_max;
  double limits_min[2];
  double limits_max[2];
};
extern SpaceSettings g_sheet_space;
extern SpaceSettings g_model_space;

// ---- Current dimension settings ---------------------------------------------------------

// One copy of each field of a dimension-settings record. The flags hold groups 71..78 and
// 170..175 in ascending order, the bytes groups 280..288, the words 270..275 (the places table of
// bridge/table_buffers.cpp); the header's dimension variables name them in the record's own
// filing order (drawing/header_variable_list.h), so a header byte may live in a flag slot.
constexpr int kDimSettingsFlagCount = 14;
constexpr int kDimSettingsByteCount = 9;
constexpr int kDimSettingsWordCount = 6;
constexpr int kDimSettingsRealCount = 17;
constexpr int kDimSettingsColourCount = 3;
struct DimensionSettings {
  uint8_t flags[kDimSettingsFlagCount];
  uint8_t bytes[kDimSettingsByteCount];
  int16_t words[kDimSettingsWordCount];
  int16_t text_style_index;
  double reals[kDimSettingsRealCount];
  char texts[2][kDimensionTextFieldSize];
  char block_names[3][kDimensionBlockNameSize];
  int16_t colours[kDimSettingsColourCount];
};
extern DimensionSettings g_dimension_settings;

// ---- The group reset when the defaults are taken ----------------------------------------

extern int16_t g_view_setting_word1;    // 1 at start-up
extern int16_t g_view_setting_word2;    // 100 at start-up
extern double g_view_height_setting;       // 9.0: the height of the default view
extern double g_view_lens_length_setting;  // 50.0: the lens length of the default view
extern double g_view_scale_setting_x;      // 1.0
extern double g_view_scale_setting_y;      // 1.0
extern Point3 g_view_direction_setting; // world Z
extern Point3 g_view_target_setting;    // zero point
extern int32_t g_view_pair[2];          // taken from the current viewport
extern int16_t g_view_words[7];         // 0

// Every global above back to its start-up value (the header-variable object's constructor
// defaults); the version text is left empty and the form byte 1.
void reset_header_globals_state();

}  // namespace tracery

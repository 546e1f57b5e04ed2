// The drawing file's header section, the constant descriptor table and the saved defaults.
#include "drawing/header_section.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/code_page.h"
#include "drawing/drawing_setup.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/name_lookup.h"
#include "foundation/record_stream.h"
#include "foundation/scratch_stream.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/coordinate_system.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int32_t kUnitText = header_text_kind(kUnitTextFieldSize);
constexpr int32_t kDrawingText = header_text_kind(kDrawingTextFieldSize);
constexpr int32_t kObsoleteText1 = header_text_kind(kObsoleteText1FieldSize);
constexpr int32_t kObsoleteText2 = header_text_kind(kObsoleteText2FieldSize);
constexpr int32_t kDimensionText = header_text_kind(kDimensionTextFieldSize);
constexpr int32_t kDimensionBlockName = header_text_kind(kDimensionBlockNameSize);
constexpr int32_t kRawText27 = kHeaderKindText + 27;  // a text the core no longer keeps

// A kind-10 value is a coordinate-system record's origin and axes.
static_assert(sizeof(Point3) == 3 * sizeof(double));

}  // namespace

namespace {

// One row of the descriptor table; stored says whether the row names a global (an address is
// not something a constant check may compare).
struct HeaderVarRow {
  void* storage;
  int32_t kind;
  bool stored;
};

constexpr HeaderVarRow kHeaderRows[kHeaderVarCount] = {
    {&g_leading_record, kHeaderKindLeadingRecord, true},
    // block 1
    {&g_table_sections[0], kHeaderKindTableSection, true},
    {&g_table_sections[1], kHeaderKindTableSection, true},
    {&g_table_sections[2], kHeaderKindTableSection, true},
    {&g_table_sections[3], kHeaderKindTableSection, true},
    {&g_table_sections[4], kHeaderKindTableSection, true},
    {&g_table_sections[5], kHeaderKindTableSection, true},
    // block 2
    {&g_header_end_offset, kHeaderKindInt32, true},
    {&g_table_sections[6], kHeaderKindTableSection, true},
    {&g_table_sections[7], kHeaderKindTableSection, true},
    {&g_table_sections[8], kHeaderKindTableSection, true},
    {&g_table_sections[9], kHeaderKindTableSection, true},
    // block 3
    {&g_header_code_page, kHeaderKindInt16, true},
    {&g_drawing_format_code, kHeaderKindInt16, true},
    {&g_units_flag, kHeaderKindInt16, true},
    {&g_units_setting1, kHeaderKindInt16, true},
    {&g_units_setting2, kHeaderKindInt16, true},
    {&g_drawing_unit_factor, kHeaderKindReal, true},
    {&g_input_unit_factor, kHeaderKindReal, true},
    {&g_display_unit_factor, kHeaderKindReal, true},
    {&g_area_unit_factor, kHeaderKindReal, true},
    {g_drawing_unit_name, kUnitText, true},
    {g_display_unit_name, kUnitText, true},
    {g_input_unit_name, kUnitText, true},
    {g_area_unit_name, kUnitText, true},
    {&g_auxiliary_date_time[0], kHeaderKindInt16, true},
    {&g_auxiliary_date_time[1], kHeaderKindInt16, true},
    {&g_auxiliary_colour, kHeaderKindInt16, true},
    {&g_current_viewport_entry, kHeaderKindInt16, true},
    {&g_dimension_switch1, kHeaderKindByte, true},
    {&g_dimension_switch2, kHeaderKindByte, true},
    {&g_dimension_switch3, kHeaderKindByte, true},
    {&g_wide_shape_flag, kHeaderKindInt16, true},
    {&g_filed_orthogonal_mode, kHeaderKindInt16, true},
    {&g_automatic_regeneration, kHeaderKindInt16, true},
    {&g_filed_fill_mode, kHeaderKindInt16, true},
    {&g_filed_quick_text_mode, kHeaderKindInt16, true},
    {&g_linetype_pattern_flag, kHeaderKindInt16, true},
    {&g_model_limits_check, kHeaderKindInt16, true},
    {&g_pick_point_markers, kHeaderKindInt16, true},
    {&g_user_timer_on, kHeaderKindInt16, true},
    {&g_sketch_as_polylines, kHeaderKindInt16, true},
    {&g_angle_clockwise, kHeaderKindInt16, true},
    {&g_mesh_frame_flag, kHeaderKindInt16, true},
    {&g_attribute_request, kHeaderKindInt16, true},
    {&g_attribute_dialog, kHeaderKindInt16, true},
    {&g_mirror_text, kHeaderKindInt16, true},
    {&g_view_output_flag, kHeaderKindInt16, true},
    {&g_surfaces_as_lines, kHeaderKindInt16, true},
    {&g_tiled_mode, kHeaderKindInt16, true},
    {&g_sheet_limits_check, kHeaderKindInt16, true},
    {&g_reference_tables_flag, kHeaderKindInt16, true},
    {&g_extra_setting1, kHeaderKindInt16, true},
    {&g_extra_setting2, kHeaderKindInt16, true},
    {&g_ellipse_setting, kHeaderKindInt16, true},
    {&g_object_model_mode, kHeaderKindInt16, true},
    {&g_drag_mode, kHeaderKindInt16, true},
    {&g_regeneration_setting, kHeaderKindInt16, true},
    {&g_length_unit_mode, kHeaderKindInt16, true},
    {&g_length_precision, kHeaderKindInt16, true},
    {&g_angle_unit_mode, kHeaderKindInt16, true},
    {&g_angle_precision, kHeaderKindInt16, true},
    {&g_input_setting1, kHeaderKindInt16, true},
    {&g_world_view_setting, kHeaderKindInt16, true},
    {&g_status_text_mode, kHeaderKindInt16, true},
    {&g_point_display_mode, kHeaderKindInt16, true},
    {&g_selection_style, kHeaderKindInt16, true},
    {&g_integer_setting1, kHeaderKindInt16, true},
    {&g_integer_setting2, kHeaderKindInt16, true},
    {&g_integer_setting3, kHeaderKindInt16, true},
    {&g_locked_layer_hatch_handling, kHeaderKindInt16, true},
    {&g_integer_setting5, kHeaderKindInt16, true},
    {&g_curve_segments, kHeaderKindInt16, true},
    {&g_surface_density1, kHeaderKindInt16, true},
    {&g_surface_density2, kHeaderKindInt16, true},
    {&g_surface_fit_type, kHeaderKindInt16, true},
    {&g_mesh_tabulation1, kHeaderKindInt16, true},
    {&g_mesh_tabulation2, kHeaderKindInt16, true},
    {&g_curve_fit_type, kHeaderKindInt16, true},
    {&g_integer_setting6, kHeaderKindInt16, true},
    {&g_integer_setting7, kHeaderKindInt16, true},
    {&g_unit_flags, kHeaderKindInt16, true},
    {&g_max_active_viewports, kHeaderKindInt16, true},
    {&g_integer_setting8, kHeaderKindInt16, true},
    {&g_integer_setting9, kHeaderKindInt16, true},
    {&g_integer_setting10, kHeaderKindInt16, true},
    {&g_global_linetype_scale, kHeaderKindReal, true},
    {&g_text_height, kHeaderKindReal, true},
    {&g_real_setting1, kHeaderKindReal, true},
    {&g_sketch_step, kHeaderKindReal, true},
    {&g_fillet_radius, kHeaderKindReal, true},
    {&g_current_thickness, kHeaderKindReal, true},
    {&g_base_angle, kHeaderKindAngle, true},
    {&g_point_display_size, kHeaderKindReal, true},
    {&g_polyline_width, kHeaderKindReal, true},
    {&g_real_setting2, kHeaderKindReal, true},
    {&g_real_setting3, kHeaderKindReal, true},
    {&g_real_setting4, kHeaderKindReal, true},
    {&g_real_setting5, kHeaderKindReal, true},
    {&g_real_setting6, kHeaderKindReal, true},
    {&g_chamfer_value1, kHeaderKindReal, true},
    {&g_chamfer_value2, kHeaderKindReal, true},
    {&g_chamfer_value3, kHeaderKindReal, true},
    {&g_chamfer_value4, kHeaderKindReal, true},
    {&g_real_setting7, kHeaderKindReal, true},
    {&g_real_setting8, kHeaderKindReal, true},
    {&g_current_linetype_scale, kHeaderKindReal, true},
    {g_drawing_text, kDrawingText, true},
    {g_obsolete_text1, kObsoleteText1, true},
    {g_obsolete_text2, kObsoleteText2, true},
    {g_creation_time, kHeaderKindInt32Pair, true},
    {g_last_update_time, kHeaderKindInt32Pair, true},
    {g_total_editing_time, kHeaderKindInt32Pair, true},
    {g_user_elapsed_time, kHeaderKindInt32Pair, true},
    {&g_current_colour, kHeaderKindInt16, true},
    {&g_current_layer, kHeaderKindInt16, true},
    {&g_current_text_style, kHeaderKindInt16, true},
    {&g_current_linetype, kHeaderKindInt16, true},
    {&g_current_dimension_style, kHeaderKindInt16, true},
    {&g_reference_object_id, kHeaderKindInt32, true},
    {nullptr, kHeaderKindInt16, false},
    {&g_sheet_space.base_point, kHeaderKindPoint, true},
    {&g_sheet_space.extents_min, kHeaderKindPoint, true},
    {&g_sheet_space.extents_max, kHeaderKindPoint, true},
    {&g_sheet_space.limits_min[0], kHeaderKindReal, true},
    {&g_sheet_space.limits_min[1], kHeaderKindReal, true},
    {&g_sheet_space.limits_max[0], kHeaderKindReal, true},
    {&g_sheet_space.limits_max[1], kHeaderKindReal, true},
    {&g_sheet_coordsys.elevation, kHeaderKindReal, true},
    {&g_sheet_coordsys, kHeaderKindFrame, true},
    {&g_sheet_coordsys.name_index, kHeaderKindInt16, true},
    {&g_model_space.base_point, kHeaderKindPoint, true},
    {&g_model_space.extents_min, kHeaderKindPoint, true},
    {&g_model_space.extents_max, kHeaderKindPoint, true},
    {&g_model_space.limits_min[0], kHeaderKindReal, true},
    {&g_model_space.limits_min[1], kHeaderKindReal, true},
    {&g_model_space.limits_max[0], kHeaderKindReal, true},
    {&g_model_space.limits_max[1], kHeaderKindReal, true},
    {&g_model_coordsys.elevation, kHeaderKindReal, true},
    {&g_model_coordsys, kHeaderKindFrame, true},
    {&g_model_coordsys.name_index, kHeaderKindInt16, true},
    {&g_dimension_settings.flags[0], kHeaderKindByte, true},
    {&g_dimension_settings.flags[1], kHeaderKindByte, true},
    {&g_dimension_settings.flags[2], kHeaderKindByte, true},
    {&g_dimension_settings.flags[3], kHeaderKindByte, true},
    {&g_dimension_settings.flags[4], kHeaderKindByte, true},
    {&g_dimension_settings.flags[5], kHeaderKindByte, true},
    {&g_dimension_settings.flags[6], kHeaderKindByte, true},
    {&g_dimension_settings.flags[7], kHeaderKindByte, true},
    {&g_dimension_settings.flags[8], kHeaderKindByte, true},
    {&g_dimension_settings.flags[9], kHeaderKindByte, true},
    {&g_dimension_settings.flags[10], kHeaderKindByte, true},
    {&g_dimension_settings.flags[11], kHeaderKindByte, true},
    {&g_dimension_settings.flags[12], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[0], kHeaderKindByte, true},
    {&g_dimension_settings.flags[13], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[1], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[2], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[3], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[4], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[5], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[6], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[7], kHeaderKindByte, true},
    {&g_dimension_settings.bytes[8], kHeaderKindByte, true},
    {&g_dimension_settings.words[0], kHeaderKindInt16, true},
    {&g_dimension_settings.words[1], kHeaderKindInt16, true},
    {&g_dimension_settings.words[2], kHeaderKindInt16, true},
    {&g_dimension_settings.words[3], kHeaderKindInt16, true},
    {&g_dimension_settings.words[4], kHeaderKindInt16, true},
    {&g_dimension_settings.words[5], kHeaderKindInt16, true},
    {&g_dimension_settings.text_style_index, kHeaderKindInt16, true},
    {&g_dimension_settings.reals[0], kHeaderKindReal, true},
    {&g_dimension_settings.reals[1], kHeaderKindReal, true},
    {&g_dimension_settings.reals[2], kHeaderKindReal, true},
    {&g_dimension_settings.reals[3], kHeaderKindReal, true},
    {&g_dimension_settings.reals[4], kHeaderKindReal, true},
    {&g_dimension_settings.reals[5], kHeaderKindReal, true},
    {&g_dimension_settings.reals[6], kHeaderKindReal, true},
    {&g_dimension_settings.reals[7], kHeaderKindReal, true},
    {&g_dimension_settings.reals[8], kHeaderKindReal, true},
    {&g_dimension_settings.reals[9], kHeaderKindReal, true},
    {&g_dimension_settings.reals[10], kHeaderKindReal, true},
    {&g_dimension_settings.reals[11], kHeaderKindReal, true},
    {&g_dimension_settings.reals[12], kHeaderKindReal, true},
    {&g_dimension_settings.reals[13], kHeaderKindReal, true},
    {&g_dimension_settings.reals[14], kHeaderKindReal, true},
    {&g_dimension_settings.reals[15], kHeaderKindReal, true},
    {&g_dimension_settings.reals[16], kHeaderKindReal, true},
    {g_dimension_settings.texts[0], kDimensionText, true},
    {g_dimension_settings.texts[1], kDimensionText, true},
    {g_dimension_settings.block_names[0], kDimensionBlockName, true},
    {g_dimension_settings.block_names[1], kDimensionBlockName, true},
    {g_dimension_settings.block_names[2], kDimensionBlockName, true},
    {&g_dimension_settings.colours[0], kHeaderKindInt16, true},
    {&g_dimension_settings.colours[1], kHeaderKindInt16, true},
    {&g_dimension_settings.colours[2], kHeaderKindInt16, true},
    {&g_view_setting_word1, kHeaderKindInt16, true},
    {&g_view_setting_word2, kHeaderKindInt16, true},
    {&g_view_height_setting, kHeaderKindReal, true},
    {&g_view_lens_length_setting, kHeaderKindReal, true},
    {&g_view_scale_setting_x, kHeaderKindReal, true},
    {&g_view_scale_setting_y, kHeaderKindReal, true},
    {&g_view_direction_setting, kHeaderKindPoint, true},
    {&g_view_target_setting, kHeaderKindPoint, true},
    {g_view_pair, kHeaderKindInt32Pair, true},
    {g_view_words, kHeaderKindSevenWords, true},
    // values the core no longer keeps
    {nullptr, kHeaderKindInt32Pair, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindInt16, false},
    {nullptr, kHeaderKindFrame, false},
    {nullptr, kHeaderKindFrame, false},
    {nullptr, kRawText27, false},
    {nullptr, kHeaderKindInt32, false},
    {nullptr, kHeaderKindInt32, false},
    {nullptr, kHeaderKindInt32, false},
    {nullptr, kHeaderKindInt32, false},
    {nullptr, kHeaderKindInt32, false},
    {nullptr, kHeaderKindInt32, false},
};

constexpr std::array<HeaderVarDescriptor, kHeaderVarCount> make_descriptors() {
  std::array<HeaderVarDescriptor, kHeaderVarCount> table{};
  for (int i = 0; i < kHeaderVarCount; ++i) table[i] = {kHeaderRows[i].storage, kHeaderRows[i].kind};
  return table;
}

}  // namespace

constexpr std::array<HeaderVarDescriptor, kHeaderVarCount> kHeaderDescriptors = make_descriptors();

namespace {

// Bytes of each kind's value image in the defaults region (texts: kind - 12).
constexpr int32_t kKindMemorySize[kHeaderKindText] = {0, 1, 2, 8, 4, 16, kLeadingRecordMemorySize, 24, 8, 14, 72, 8};
// Bytes in the checked file form (texts are sized by whether they have storage).
constexpr int32_t kKindFileSize[kHeaderKindText] = {0, 1, 2, 8, 4, 10, kLeadingRecordFileSize, 24, 8, 14, 72, 8};
constexpr int32_t kTableSectionRawSize = 12;
// A variable without storage transfers through this buffer; no such variable is larger.
constexpr size_t kPlaceholderSize = 88;

constexpr int32_t memory_size_of(int32_t kind) {
  return kind >= kHeaderKindText ? kind - kHeaderKindText : (kind > 0 ? kKindMemorySize[kind] : 0);
}
constexpr int32_t file_size_of(int32_t kind, bool stored, int raw_form) {
  if (kind >= kHeaderKindText) return raw_form || !stored ? kind - kHeaderKindText : (kind - 13) / 8 + 1;
  if (raw_form) return kind == kHeaderKindTableSection ? kTableSectionRawSize : kKindMemorySize[kind];
  return kKindFileSize[kind];
}
int32_t file_size_of(const HeaderVarDescriptor& d, int raw_form) {
  return file_size_of(d.kind, d.storage != nullptr, raw_form);
}
constexpr int32_t total_memory_size() {
  int32_t total = 0;
  for (const HeaderVarDescriptor& d : kHeaderDescriptors) total += memory_size_of(d.kind);
  return total;
}
constexpr int32_t total_file_size() {
  int32_t total = 0;
  for (const HeaderVarRow& row : kHeaderRows) total += file_size_of(row.kind, row.stored, 0);
  return total;
}
constexpr bool placeholders_fit() {
  for (const HeaderVarRow& row : kHeaderRows)
    if (!row.stored && memory_size_of(row.kind) > static_cast<int32_t>(kPlaceholderSize)) return false;
  return true;
}
static_assert(total_memory_size() == kHeaderDefaultsRegionSize);
static_assert(total_file_size() + 2 + static_cast<int32_t>(kSentinelSize) == kHeaderSectionSize);
static_assert(placeholders_fit());
static_assert(1 + kHeaderBlock1Vars + kHeaderBlock2Vars + kHeaderBlock3Vars == kHeaderVarCount);

// Fixed record size of each table kind in the file, before its 2-byte check value.
constexpr int16_t kTableFixedRecordSizes[12] = {0, 35, 38, 168, 0, 187, 132, 290, 280, 38, 333, 80};
// The core's table code of each table kind.
constexpr int16_t kTableCodes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Bytes written by the start-up round trip: the version it writes and the one it leaves.
constexpr const char* kRoundTripVersionText = kCurrentVersionText;
constexpr const char* kNewDrawingVersionText = kCurrentVersionText;
constexpr const char* kRoundTripWorkName = "hdrcheck";

// Little-endian fields.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_real(uint8_t* p, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
double get_real(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
void put_point(uint8_t* p, const Point3& point) {
  put_real(p, point.x);
  put_real(p + 8, point.y);
  put_real(p + 16, point.z);
}
Point3 get_point(const uint8_t* p) { return {get_real(p), get_real(p + 8), get_real(p + 16)}; }

// The value image of a non-text kind other than the table section and the leading record,
// which are handled by their callers. This image is also the checked file form of these kinds.
void encode_plain(int32_t kind, const void* storage, uint8_t* out) {
  switch (kind) {
    case kHeaderKindByte: out[0] = *static_cast<const uint8_t*>(storage); break;
    case kHeaderKindInt16: put16(out, static_cast<uint16_t>(*static_cast<const int16_t*>(storage))); break;
    case kHeaderKindReal:
    case kHeaderKindAngle: put_real(out, *static_cast<const double*>(storage)); break;
    case kHeaderKindInt32: put32(out, static_cast<uint32_t>(*static_cast<const int32_t*>(storage))); break;
    case kHeaderKindPoint: put_point(out, *static_cast<const Point3*>(storage)); break;
    case kHeaderKindInt32Pair: {
      const int32_t* pair = static_cast<const int32_t*>(storage);
      put32(out, static_cast<uint32_t>(pair[0]));
      put32(out + 4, static_cast<uint32_t>(pair[1]));
      break;
    }
    case kHeaderKindSevenWords: {
      const int16_t* words = static_cast<const int16_t*>(storage);
      for (int i = 0; i < 7; ++i) put16(out + 2 * i, static_cast<uint16_t>(words[i]));
      break;
    }
    case kHeaderKindFrame: {
      const CoordinateSystemRecord* frame = static_cast<const CoordinateSystemRecord*>(storage);
      put_point(out, frame->origin);
      put_point(out + 24, frame->x_axis);
      put_point(out + 48, frame->y_axis);
      break;
    }
    default: TR_ASSERT(!"a kind without a plain image"); break;
  }
}

void decode_plain(int32_t kind, const uint8_t* in, void* storage) {
  switch (kind) {
    case kHeaderKindByte: *static_cast<uint8_t*>(storage) = in[0]; break;
    case kHeaderKindInt16: *static_cast<int16_t*>(storage) = static_cast<int16_t>(get16(in)); break;
    case kHeaderKindReal:
    case kHeaderKindAngle: *static_cast<double*>(storage) = get_real(in); break;
    case kHeaderKindInt32: *static_cast<int32_t*>(storage) = static_cast<int32_t>(get32(in)); break;
    case kHeaderKindPoint: *static_cast<Point3*>(storage) = get_point(in); break;
    case kHeaderKindInt32Pair: {
      int32_t* pair = static_cast<int32_t*>(storage);
      pair[0] = static_cast<int32_t>(get32(in));
      pair[1] = static_cast<int32_t>(get32(in + 4));
      break;
    }
    case kHeaderKindSevenWords: {
      int16_t* words = static_cast<int16_t*>(storage);
      for (int i = 0; i < 7; ++i) words[i] = static_cast<int16_t>(get16(in + 2 * i));
      break;
    }
    case kHeaderKindFrame: {
      CoordinateSystemRecord* frame = static_cast<CoordinateSystemRecord*>(storage);
      frame->origin = get_point(in);
      frame->x_axis = get_point(in + 24);
      frame->y_axis = get_point(in + 48);
      break;
    }
    default: TR_ASSERT(!"a kind without a plain image"); break;
  }
}

// The leading record: the version text and the form byte, then in memory (and the raw file
// form) a pad byte, the three counts, the last byte and a zero byte; the checked file form has
// the counts and the last byte right after the form byte.
void encode_leading_record(const LeadingRecord& record, uint8_t* out, bool checked_form) {
  const int counts = checked_form ? 13 : 14;
  std::memcpy(out, record.version, kVersionTextSize);
  out[12] = record.form;
  if (!checked_form) out[13] = record.pad;
  put16(out + counts, static_cast<uint16_t>(record.block1_pairs));
  put16(out + counts + 2, static_cast<uint16_t>(record.block2_count));
  put16(out + counts + 4, static_cast<uint16_t>(record.block3_count));
  out[counts + 6] = record.last;
  if (!checked_form) out[counts + 7] = 0;
}
void decode_leading_record(const uint8_t* in, LeadingRecord& record, bool checked_form) {
  const int counts = checked_form ? 13 : 14;
  std::memcpy(record.version, in, kVersionTextSize);
  record.version[kVersionTextSize - 1] = '\0';
  record.form = in[12];
  record.pad = checked_form ? 0 : in[13];
  record.block1_pairs = static_cast<int16_t>(get16(in + counts));
  record.block2_count = static_cast<int16_t>(get16(in + counts + 2));
  record.block3_count = static_cast<int16_t>(get16(in + counts + 4));
  record.last = in[counts + 6];
}

void encode_table_section(const TableSectionDescriptor& section, uint8_t* out) {
  put16(out, static_cast<uint16_t>(section.table_code));
  put16(out + 2, static_cast<uint16_t>(section.record_count));
  put32(out + 4, static_cast<uint32_t>(section.file_offset));
  put16(out + 8, static_cast<uint16_t>(section.table_kind));
  put16(out + 10, static_cast<uint16_t>(section.record_size));
  put32(out + 12, 0);  // the stream it came from is not a value
}
// The table-section variable as a file holds it: the record size, the record count and, after
// one more word (two in the raw form), the offset. The section names the stream it came from.
void decode_table_section_file(const uint8_t* in, int raw_form, Stream* stream, TableSectionDescriptor& section) {
  section.record_size = static_cast<int16_t>(get16(in));
  section.record_count = static_cast<int16_t>(get16(in + 2));
  section.file_offset = static_cast<int32_t>(get32(in + (raw_form ? 8 : 6)));
  section.stream = stream;
}
// The table code of a section's table kind; 0 for a kind outside the tables.
int16_t table_code_of_kind(int16_t kind) { return kind > 0 && kind < 12 ? kTableCodes[kind] : 0; }

void decode_table_section(const uint8_t* in, TableSectionDescriptor& section) {
  section.table_code = static_cast<int16_t>(get16(in));
  section.record_count = static_cast<int16_t>(get16(in + 2));
  section.file_offset = static_cast<int32_t>(get32(in + 4));
  section.table_kind = static_cast<int16_t>(get16(in + 8));
  section.record_size = static_cast<int16_t>(get16(in + 10));
  section.stream = nullptr;
}

// The value image of variable storage into out (memory_size_of(kind) bytes).
void encode_value(const HeaderVarDescriptor& d, uint8_t* out) {
  const int32_t size = memory_size_of(d.kind);
  if (!d.storage) {
    std::memset(out, 0, static_cast<size_t>(size));
  } else if (d.kind >= kHeaderKindText) {
    std::memcpy(out, d.storage, static_cast<size_t>(size));
  } else if (d.kind == kHeaderKindLeadingRecord) {
    encode_leading_record(*static_cast<const LeadingRecord*>(d.storage), out, false);
  } else if (d.kind == kHeaderKindTableSection) {
    encode_table_section(*static_cast<const TableSectionDescriptor*>(d.storage), out);
  } else {
    encode_plain(d.kind, d.storage, out);
  }
}
void decode_value(const HeaderVarDescriptor& d, const uint8_t* in) {
  if (!d.storage) return;
  const int32_t size = memory_size_of(d.kind);
  if (d.kind >= kHeaderKindText) {
    std::memcpy(d.storage, in, static_cast<size_t>(size));
    static_cast<char*>(d.storage)[size - 1] = '\0';
  } else if (d.kind == kHeaderKindLeadingRecord) {
    decode_leading_record(in, *static_cast<LeadingRecord*>(d.storage), false);
  } else if (d.kind == kHeaderKindTableSection) {
    decode_table_section(in, *static_cast<TableSectionDescriptor*>(d.storage));
  } else {
    decode_plain(d.kind, in, d.storage);
  }
}

// Offset of each variable's image in the defaults region.
struct DefaultsOffsets {
  int32_t at[kHeaderVarCount];
};
constexpr DefaultsOffsets make_defaults_offsets() {
  DefaultsOffsets offsets{};
  int32_t total = 0;
  for (int i = 0; i < kHeaderVarCount; ++i) {
    offsets.at[i] = total;
    total += memory_size_of(kHeaderDescriptors[i].kind);
  }
  return offsets;
}
constexpr DefaultsOffsets kDefaultsOffsets = make_defaults_offsets();

// Largest value image (the longest text field).
constexpr int32_t largest_memory_size() {
  int32_t largest = 0;
  for (const HeaderVarDescriptor& d : kHeaderDescriptors)
    if (memory_size_of(d.kind) > largest) largest = memory_size_of(d.kind);
  return largest;
}
constexpr size_t kImageBufferSize = static_cast<size_t>(largest_memory_size());

// Puts variable index back to its saved default.
void take_default(int index) {
  const HeaderVarDescriptor& d = kHeaderDescriptors[index];
  if (g_header_var_count == 0 || !g_scratch_stream) {
    TR_ASSERT(!"header defaults not taken");
    return;
  }
  uint8_t image[kImageBufferSize];
  const int32_t size = memory_size_of(d.kind);
  g_header_defaults_offset =
      scratch_page_io(0, g_header_defaults_base, kDefaultsOffsets.at[index], size, image);
  decode_value(d, image);
}

// Reads one variable of the file into its storage. 0 on success.
int read_variable(Stream* stream, int index, int raw_form, int version_index) {
  const HeaderVarDescriptor& d = kHeaderDescriptors[index];
  uint8_t image[kImageBufferSize];
  if (raw_form) {
    const int32_t size = file_size_of(d, 1);
    if (read_records(image, static_cast<size_t>(size), 1, stream) != 1) return 1;
    if (d.kind == kHeaderKindTableSection) {
      if (d.storage) {
        TableSectionDescriptor& section = *static_cast<TableSectionDescriptor*>(d.storage);
        decode_table_section_file(image, 1, stream, section);
        section.table_code = table_code_of_kind(section.table_kind);
      }
    } else {
      decode_value(d, image);
    }
    return 0;
  }
  if (d.kind >= kHeaderKindText && d.storage) {
    char* text = static_cast<char*>(d.storage);
    const size_t field = static_cast<size_t>(d.kind - kHeaderKindText);
    const size_t got = version_index > kVersionJoinedText ? read_text_field(stream, text, field)
                                                          : read_text_field_old(stream, text, field);
    text[field - 1] = '\0';
    return got == 0 ? 1 : 0;
  }
  const int32_t size = file_size_of(d, 0);
  if (crc_read(image, static_cast<size_t>(size), 1, stream) != 1) return 1;
  if (!d.storage || d.kind >= kHeaderKindText) return 0;
  if (d.kind == kHeaderKindTableSection) {
    TableSectionDescriptor& section = *static_cast<TableSectionDescriptor*>(d.storage);
    TR_ASSERT(section.table_kind > 0 && section.table_kind < 12);
    decode_table_section_file(image, 0, stream, section);
    section.table_code = table_code_of_kind(section.table_kind);
    return 0;
  }
  if (d.kind == kHeaderKindLeadingRecord) {
    decode_leading_record(image, *static_cast<LeadingRecord*>(d.storage), true);
    return 0;
  }
  decode_plain(d.kind, image, d.storage);
  return 0;
}

// Writes one variable in its checked file form. 0 on success.
int write_variable(Stream* stream, int index) {
  const HeaderVarDescriptor& d = kHeaderDescriptors[index];
  if (d.kind >= kHeaderKindText && d.storage) {
    const size_t field = static_cast<size_t>(d.kind - kHeaderKindText);
    return write_text_field(stream, static_cast<const char*>(d.storage), field) == 0 ? 1 : 0;
  }
  uint8_t image[kImageBufferSize];
  const int32_t size = file_size_of(d, 0);
  std::memset(image, 0, static_cast<size_t>(size));
  if (d.storage && d.kind < kHeaderKindText) {
    if (d.kind == kHeaderKindTableSection) {
      const TableSectionDescriptor& section = *static_cast<const TableSectionDescriptor*>(d.storage);
      const int16_t kind = section.table_kind;
      const int16_t record_size =
          kind > 0 && kind < 12 ? static_cast<int16_t>(kTableFixedRecordSizes[kind] + 2) : 0;
      put16(image, static_cast<uint16_t>(record_size));
      put16(image + 2, static_cast<uint16_t>(section.record_count));
      put16(image + 4, 0);
      put32(image + 6, static_cast<uint32_t>(section.file_offset));
    } else if (d.kind == kHeaderKindLeadingRecord) {
      encode_leading_record(*static_cast<const LeadingRecord*>(d.storage), image, true);
    } else {
      encode_plain(d.kind, d.storage, image);
    }
  }
  return crc_write(image, static_cast<size_t>(size), 1, stream) == 1 ? 0 : 1;
}

// The file form of the leading record read at the start of the file last probed.
LeadingRecord g_file_leading_record;

void set_report(const char* text) {
  copy_text_bounded(g_input_buffer, text, kInputBufferSize - 1);
  g_report_pending = 1;
}

void close_open_check() {
  if (g_crc_active) crc_finish();
}

int clamp_count(int present, int known) {
  if (present < 0) return 0;
  return present > known ? known : present;
}

// Reads variables first .. first + known - 1 of which the first present are in the file; the
// others get their defaults. 0, or the failing variable's result.
int read_block(Stream* stream, int first, int known, int present, int raw_form, int version_index) {
  present = clamp_count(present, known);
  for (int i = 0; i < known; ++i) {
    g_header_var_index = static_cast<int16_t>(first + i);
    if (i < present) {
      if (read_variable(stream, first + i, raw_form, version_index) != 0) return 1;
    } else {
      take_default(first + i);
    }
  }
  return 0;
}

void apply_version_defaults(int version_index) {
  if (version_index < kVersionDragModeTwo && g_drag_mode == 1) g_drag_mode = 2;
  if (version_index <= kVersionDimensionByte) g_dimension_settings.bytes[kDimSettingsByteCount - 1] = 0;
  if (version_index <= kVersionLastWithoutCheck) {
    g_unit_flags = 0;
    g_units_flag = 0;
    g_dimension_switch3 = 0;
    set_default_unit_settings();
  }
  if (g_max_active_viewports > kMaxActiveViewportsLimit) g_max_active_viewports = kMaxActiveViewportsLimit;
  if (version_index <= kVersionLinetypeCodes) {
    if (g_current_linetype == 255) g_current_linetype = kLinetypeByBlock;
    else if (g_current_linetype == 256) g_current_linetype = kLinetypeByLayer;
  }
  if (version_index <= kVersionJoinedText)
    concat_texts(g_drawing_text, sizeof g_drawing_text, g_obsolete_text1, g_obsolete_text2);
  if (g_regeneration_setting == 0) g_regeneration_setting = kDefaultSpatialDepth;
  else if (g_regeneration_setting == kSpatialDepthZeroInFile) g_regeneration_setting = 0;
  g_header_code_page = static_cast<int16_t>(g_drawing_code_page);
}

}  // namespace

const char kCurrentVersionText[] = "TR1020";

const DrawingVersion kDrawingVersions[kDrawingVersionCount] = {
    {"TR1001", 1}, {"TR1002", 1}, {"TR1003", 1}, {"TR1004", 0}, {"TR1005", 0}, {"TR1006", 0},
    {"TR1007", 0}, {"TR1008", 0}, {"TR1009", 0}, {"TR1010", 0}, {"TR1011", 0}, {"TR1012", 0},
    {"TR1013", 0}, {"TR1014", 0}, {"TR1015", 0}, {"TR1016", 0}, {"TR1017", 0}, {"TR1018", 0},
    {"TR1019", 0}, {"TR1020", 0}, {"TR1021", 0}};

const uint8_t kHeaderSentinel[kSentinelSize] = {0x5a, 0x1f, 0xc3, 0x7e, 0x92, 0x04, 0xb8, 0x6d,
                                                0xe1, 0x3c, 0x47, 0xa9, 0x0b, 0xd6, 0x28, 0xf5};

int16_t g_header_var_count = 0;
void* g_header_var_storage = nullptr;
int32_t g_header_var_kind = 0;
int16_t g_header_var_index = 0;
int32_t g_header_defaults_offset = 0;
int32_t g_header_defaults_base = 0;
int32_t g_header_descriptors_base = 0;
int16_t g_header_defaults_taken = 0;
int g_recovery_mode = 0;
int g_report_pending = 0;
HeaderStreamState g_header_stream_state = {nullptr, -1, 0};

int32_t header_kind_memory_size(int32_t kind) { return kind > 0 ? memory_size_of(kind) : 0; }

int32_t header_var_file_size(int index, int raw_form) {
  if (index < 0 || index >= kHeaderVarCount) return 0;
  return file_size_of(kHeaderDescriptors[index], raw_form);
}

int file_version_index(const char* version_text) {
  if (!version_text) return -1;
  return lookup_name(version_text, kDrawingVersions, kDrawingVersionCount, sizeof(DrawingVersion), 0) - 1;
}

int32_t header_var_image_size(int index) {
  if (index < 0 || index >= kHeaderVarCount) return 0;
  return memory_size_of(kHeaderDescriptors[index].kind);
}

void header_var_to_image(int index, uint8_t* out) {
  if (index < 0 || index >= kHeaderVarCount) return;
  encode_value(kHeaderDescriptors[index], out);
}

void header_var_from_image(int index, const uint8_t* in) {
  if (index < 0 || index >= kHeaderVarCount) return;
  decode_value(kHeaderDescriptors[index], in);
}

void load_header_descriptor(int index) {
  TR_ASSERT(index >= 0 && index < g_header_var_count);
  if (index < 0 || index >= kHeaderVarCount) return;
  g_header_var_storage = kHeaderDescriptors[index].storage;
  g_header_var_kind = kHeaderDescriptors[index].kind;
}

int32_t snapshot_header_defaults() {
  TR_ASSERT(g_header_var_count == 0);
  TR_ASSERT(std::strcmp(kDrawingVersions[kCurrentVersionIndex].text, kCurrentVersionText) == 0);
  copy_text_bounded(g_leading_record.version, kCurrentVersionText, kVersionTextSize - 1);
  g_leading_record.form = 1;
  g_leading_record.pad = 0;
  g_leading_record.block1_pairs = kHeaderBlock1Vars / 2;
  g_leading_record.block2_count = kHeaderBlock2Vars;
  g_leading_record.block3_count = kHeaderBlock3Vars;

  g_view_setting_word1 = 1;
  g_view_setting_word2 = 100;
  g_view_height_setting = 9.0;
  g_view_lens_length_setting = 50.0;
  g_view_scale_setting_x = 1.0;
  g_view_scale_setting_y = 1.0;
  g_view_direction_setting = {0.0, 0.0, 1.0};
  g_view_target_setting = g_zero_point;
  g_view_pair[0] = g_view_pair[1] = 0;
  std::memset(g_view_words, 0, sizeof g_view_words);

  g_header_var_count = kHeaderVarCount;
  g_header_defaults_offset = 0;
  uint8_t image[kImageBufferSize];
  for (int i = 0; i < kHeaderVarCount; ++i) {
    g_header_var_index = static_cast<int16_t>(i);
    encode_value(kHeaderDescriptors[i], image);
    g_header_defaults_offset = scratch_page_io(1, g_header_defaults_base, g_header_defaults_offset,
                                               memory_size_of(kHeaderDescriptors[i].kind), image);
  }
  TR_ASSERT(g_header_defaults_offset == kHeaderDefaultsRegionSize);
  g_header_defaults_taken = 1;
  return kHeaderDefaultsRegionSize;
}

int32_t store_header_descriptors() {
  TR_ASSERT(g_header_var_count != 0);
  int32_t offset = 0;
  for (int i = 0; i < kHeaderVarCount; ++i) {
    uint8_t entry[kHeaderDescriptorEntrySize];
    put32(entry, static_cast<uint32_t>(i));
    put32(entry + 4, static_cast<uint32_t>(kHeaderDescriptors[i].kind));
    offset = scratch_page_io(1, g_header_descriptors_base, offset, kHeaderDescriptorEntrySize, entry);
  }

  Stream* stream = create_work_stream(kRoundTripWorkName);
  if (!stream) fatal_error("the header section check cannot open its work file");
  copy_text_bounded(g_leading_record.version, kRoundTripVersionText, kVersionTextSize - 1);
  const int written = write_header_section(stream);
  const int read = written == 0 ? read_header_section(stream) : written;
  if (read != 0) {
    close_temp_stream_and_null(stream);
    fatal_error("the header section does not read back as written (%d)", read);
  }
  copy_text_bounded(g_leading_record.version, kNewDrawingVersionText, kVersionTextSize - 1);
  close_temp_stream_and_null(stream);
  // The sections read back name the work stream, which is gone now.
  for (TableSectionDescriptor& section : g_table_sections) section.stream = nullptr;
  return kHeaderDescriptorRegionSize;
}

namespace {

// read_drawing_prologue; the stream is left after the leading record when place is set, and
// wherever the reading ended otherwise (for a caller that puts it back itself).
int read_prologue(Stream* stream, bool place) {
  g_header_stream_state = {stream, -1, 0};
  close_open_check();
  uint8_t raw[kLeadingRecordMemorySize];
  // A look that does not place the stream reads the record where it lies, leaving the stream
  // as it was.
  if (place) {
    if (stream_seek(stream, 0, 0) != 0 || read_records(raw, sizeof raw, 1, stream) != 1) return -2;
  } else if (read_bytes_at(raw, sizeof raw, 0, stream) != sizeof raw) {
    return -2;
  }
  int form = raw[12];
  if (form == 0) form = raw[13] == 0 ? 2 : 1;

  LeadingRecord record{};
  if (form == 2) {
    decode_leading_record(raw, record, false);
    g_header_stream_state.raw_form = 1;
  } else {
    // Variable 0, the leading record in its checked form, is the start of the bytes read: the
    // check value runs over them as its checked read would, and the core's own record is kept.
    static_assert(kHeaderDescriptors[0].kind == kHeaderKindLeadingRecord && kLeadingRecordFileSize <= sizeof raw);
    crc_start();
    crc_update(raw, kLeadingRecordFileSize);
    decode_leading_record(raw, record, true);
    if (place && stream_seek(stream, kLeadingRecordFileSize, 0) != 0) {
      close_open_check();
      return -2;
    }
  }
  record.form = static_cast<uint8_t>(form);
  g_file_leading_record = record;

  int index = -1;
  for (int i = kDrawingVersionCount - 1; i >= 0; --i)
    if (std::strcmp(kDrawingVersions[i].text, record.version) == 0) {
      index = i;
      break;
    }
  if (index < 0) {
    close_open_check();
    return std::strncmp(record.version, kCurrentVersionText, 2) == 0 ? 2 : -3;
  }
  const int code = kDrawingVersions[index].code;
  g_header_stream_state.version_index = index;
  if (form == 2 && code != 1) return 2;
  if (index >= kCurrentVersionIndex) return code;

  int16_t stored = 0;
  void* const storages[] = {&g_header_code_page};
  void* const outputs[] = {&stored};
  if (read_selected_header_variables(stream, 1, storages, outputs) != 0) stored = 0;
  const int current = g_drawing_code_page;
  const bool keep_current = stored == 0 || stored == 1 ||
                            ((current == 22 || current == 24 || current == 25 || current == 26) && stored == 12) ||
                            (current == 27 && stored == 24);
  g_stream_code_page = keep_current ? current : stored;
  return code;
}

}  // namespace

int read_drawing_prologue(Stream* stream) { return read_prologue(stream, true); }

int read_header_section(Stream* stream) {
  TR_ASSERT(kKindMemorySize[1] == 1 && kKindMemorySize[2] == 2 && kKindMemorySize[3] == 8 &&
            kKindMemorySize[4] == 4 && kKindMemorySize[11] == 8);
  const int prologue = read_drawing_prologue(stream);
  if (prologue != 0) {
    close_open_check();
    if (g_recovery_mode) set_report(lookup_message(220, 1));
    return prologue;
  }
  const int version = g_header_stream_state.version_index;
  const int raw_form = g_header_stream_state.raw_form;
  const LeadingRecord& record = g_file_leading_record;

  int result = 0;
  int failed = read_block(stream, 1, kHeaderBlock1Vars, 2 * record.block1_pairs, raw_form, version);
  if (!failed)
    failed = read_block(stream, 1 + kHeaderBlock1Vars, kHeaderBlock2Vars, record.block2_count, raw_form, version);
  if (!failed)
    failed = read_block(stream, 1 + kHeaderBlock1Vars + kHeaderBlock2Vars, kHeaderBlock3Vars, record.block3_count,
                        raw_form, version);
  // The file's own copy of the version variable does not override what was read.
  g_drawing_format_code = static_cast<int16_t>(version);
  char file_name[300] = {0};
  char text[kInputBufferSize];
  if (failed) {
    result = stream_error(stream) ? -1 : 1;
  } else if (version > kVersionLastWithoutCheck && !raw_form) {
    uint16_t stored = 0;
    const int check = crc_verify_value(stream, &stored);
    if (check != 0) {
      stream_file_name(stream, file_name, sizeof file_name);
      format_text(text, sizeof text, lookup_message(220, 2), file_name);
      set_report(text);
      result = -1;
    } else {
      uint8_t sentinel[kSentinelSize];
      if (read_records(sentinel, kSentinelSize, 1, stream) != 1 ||
          std::memcmp(sentinel, kHeaderSentinel, kSentinelSize) != 0) {
        set_report(lookup_message(220, 4));
        result = -1;
      }
    }
  }
  close_open_check();
  if (!failed && result == 0) {
    const long long position = stream_tell(stream);
    if (position != g_header_end_offset) {
      format_text(text, sizeof text, lookup_message(220, 6), static_cast<long>(g_header_end_offset),
                  static_cast<long>(position));
      set_report(text);
      result = -1;
    }
  }
  apply_version_defaults(version);
  return result;
}

int write_header_section(Stream* stream) {
  TR_ASSERT(g_drawing_code_page != 0);
  g_header_code_page = static_cast<int16_t>(g_drawing_code_page);
  std::memset(g_obsolete_text1, 0, sizeof g_obsolete_text1);
  std::memset(g_obsolete_text2, 0, sizeof g_obsolete_text2);
  const int16_t depth = g_regeneration_setting;
  if (depth == 0) g_regeneration_setting = kSpatialDepthZeroInFile;

  close_open_check();
  int failed = stream_seek(stream, 0, 0) != 0;
  crc_start();
  g_header_end_offset = kHeaderSectionSize;
  // The writer always writes the current version with every variable present.
  copy_text_bounded(g_leading_record.version, kCurrentVersionText, kVersionTextSize - 1);
  g_leading_record.form = 1;
  g_leading_record.block1_pairs = kHeaderBlock1Vars / 2;
  g_leading_record.block2_count = kHeaderBlock2Vars;
  g_leading_record.block3_count = static_cast<int16_t>(g_header_var_count ? g_header_var_count - 12 : kHeaderBlock3Vars);
  for (int i = 0; i < kHeaderVarCount && !failed; ++i) {
    g_header_var_index = static_cast<int16_t>(i);
    failed = write_variable(stream, i);
  }
  if (!failed) failed = crc_store_value(stream) != 0;
  else close_open_check();
  if (!failed) failed = write_records(kHeaderSentinel, kSentinelSize, 1, stream) != 1;
  g_regeneration_setting = depth;
  if (failed || stream_error(stream)) return -1;
  const long long position = stream_tell(stream);
  if (position != kHeaderSectionSize)
    fatal_error("the header section ends at %lld instead of %d", position, static_cast<int>(kHeaderSectionSize));
  return 0;
}

int drawing_file_is_valid(Stream* stream) {
  if (!stream) return 0;
  const long long position = stream_tell(stream);
  int valid = 0;
  // The stream goes back once, at the end, where the reads of an older version moved it.
  if (stream_size(stream) > minimum_drawing_size()) {
    const int prologue = read_prologue(stream, false);
    valid = prologue >= 0 && g_header_stream_state.version_index > kCurrentVersionIndex - 1;
    close_open_check();
  }
  if (stream_tell(stream) != position) stream_seek(stream, position, 0);
  return valid;
}

int read_selected_header_variables(Stream* stream, int count, void* const* storages, void* const* outputs) {
  TR_ASSERT(g_header_stream_state.stream == stream);
  const int version = g_header_stream_state.version_index;
  const int raw_form = g_header_stream_state.raw_form;
  const LeadingRecord& record = g_file_leading_record;
  const long long saved = stream_tell(stream);
  long long offset = raw_form ? kLeadingRecordMemorySize : kLeadingRecordFileSize;
  const int present[3] = {clamp_count(2 * record.block1_pairs, kHeaderBlock1Vars),
                          clamp_count(record.block2_count, kHeaderBlock2Vars),
                          clamp_count(record.block3_count, kHeaderBlock3Vars)};
  const int known[3] = {kHeaderBlock1Vars, kHeaderBlock2Vars, kHeaderBlock3Vars};
  int found = 0;
  int result = 0;
  int index = 1;
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < known[block]; ++i, ++index) {
      const HeaderVarDescriptor& d = kHeaderDescriptors[index];
      const bool in_file = i < present[block];
      for (int k = 0; k < count; ++k) {
        if (!d.storage || storages[k] != d.storage) continue;
        ++found;
        TR_ASSERT(d.storage != g_drawing_text && d.storage != g_obsolete_text1 && d.storage != g_obsolete_text2);
        const int32_t memory = memory_size_of(d.kind);
        uint8_t image[kImageBufferSize];
        if (!in_file) {
          if (g_header_var_count != 0 && g_scratch_stream) {
            scratch_page_io(0, g_header_defaults_base, kDefaultsOffsets.at[index], memory, image);
            const HeaderVarDescriptor out = {outputs[k], d.kind};
            decode_value(out, image);
          }
          continue;
        }
        if (stream_seek(stream, offset, 0) != 0) {
          result = -2;
          continue;
        }
        if (d.kind >= kHeaderKindText) {
          const size_t field = static_cast<size_t>(d.kind - kHeaderKindText);
          char* text = static_cast<char*>(outputs[k]);
          const size_t got = raw_form ? read_records(text, field, 1, stream)
                             : version > kVersionJoinedText ? read_text_field_plain(stream, text, field)
                                                            : read_text_field_old_plain(stream, text, field);
          text[field - 1] = '\0';
          if (got == 0) result = -2;
        } else if (d.kind == kHeaderKindInt16 || d.kind == kHeaderKindReal || d.kind == kHeaderKindInt32 ||
                   d.kind == kHeaderKindAngle) {
          const int32_t size = file_size_of(d, raw_form);
          if (read_records(image, static_cast<size_t>(size), 1, stream) != 1) result = -2;
          else decode_plain(d.kind, image, outputs[k]);
        } else if (d.kind == kHeaderKindTableSection) {
          const int32_t size = file_size_of(d, raw_form);
          if (read_records(image, static_cast<size_t>(size), 1, stream) != 1) {
            result = -2;
          } else {
            decode_table_section_file(image, raw_form, stream, *static_cast<TableSectionDescriptor*>(outputs[k]));
          }
        } else {
          TR_ASSERT(!"a selective read of a kind it does not take");
        }
      }
      if (in_file) offset += file_size_of(d, raw_form);
    }
  }
  TR_ASSERT(found == count);
  if (version >= 0 && version <= kVersionLastWithoutCheck) {
    for (int k = 0; k < count; ++k) {
      if (storages[k] == &g_unit_flags || storages[k] == &g_units_flag) *static_cast<int16_t*>(outputs[k]) = 0;
      if (storages[k] == &g_header_code_page) *static_cast<int16_t*>(outputs[k]) = static_cast<int16_t>(g_drawing_code_page);
    }
  }
  for (int k = 0; k < count; ++k)
    if (storages[k] == &g_header_code_page && *static_cast<int16_t*>(outputs[k]) == 0)
      *static_cast<int16_t*>(outputs[k]) = static_cast<int16_t>(g_drawing_code_page);
  stream_seek(stream, saved, 0);
  return result;
}

int read_header_subset(Stream* stream, HeaderSubset* record) {
  static_assert(kHeaderSubsetUnitNameSize == kUnitTextFieldSize);
  if (!record) return -2;
  *record = HeaderSubset{};
  if (!stream) return -2;
  const int prologue = read_drawing_prologue(stream);
  if (prologue != 0 && prologue != 1) {
    close_open_check();
    return prologue;
  }
  // The 16-bit variables land in words and are widened afterwards, in field order.
  int16_t words[kHeaderSubsetWideFields - 1] = {};
  void* const storages[kHeaderSubsetVarCount] = {
      &g_header_end_offset, &g_header_code_page, &g_length_unit_mode, &g_length_precision,
      &g_angle_unit_mode, &g_angle_precision, &g_angle_clockwise, &g_current_colour,
      &g_current_layer, &g_current_text_style, &g_current_linetype, &g_current_dimension_style,
      &g_tiled_mode, &g_text_height, &g_global_linetype_scale, &g_current_thickness,
      &g_base_angle, &g_drawing_unit_factor, &g_model_space.limits_min[0], &g_model_space.limits_min[1],
      &g_model_space.limits_max[0], &g_model_space.limits_max[1], &g_sheet_space.limits_min[0],
      &g_sheet_space.limits_min[1], &g_sheet_space.limits_max[0], &g_sheet_space.limits_max[1],
      g_drawing_unit_name};
  void* outputs[kHeaderSubsetVarCount] = {&record->header_end_offset};
  for (int i = 1; i < kHeaderSubsetWideFields; ++i) outputs[i] = &words[i - 1];
  double* const reals[] = {&record->text_height,     &record->linetype_scale,  &record->thickness,
                           &record->base_angle,      &record->drawing_unit_factor, &record->model_limits[0],
                           &record->model_limits[1], &record->model_limits[2], &record->model_limits[3],
                           &record->sheet_limits[0], &record->sheet_limits[1], &record->sheet_limits[2],
                           &record->sheet_limits[3]};
  static_assert(kHeaderSubsetWideFields + std::size(reals) + 1 == kHeaderSubsetVarCount);
  for (size_t i = 0; i < std::size(reals); ++i) outputs[kHeaderSubsetWideFields + i] = reals[i];
  outputs[kHeaderSubsetVarCount - 1] = record->drawing_unit_name;

  const int result = read_selected_header_variables(stream, kHeaderSubsetVarCount, storages, outputs);
  close_open_check();
  int32_t* const wide[kHeaderSubsetWideFields - 1] = {
      &record->code_page,       &record->length_unit_mode, &record->length_precision,
      &record->angle_unit_mode, &record->angle_precision,  &record->angle_clockwise,
      &record->current_colour,  &record->current_layer,    &record->current_text_style,
      &record->current_linetype, &record->current_dimension_style, &record->tiled_mode};
  for (int i = 0; i < kHeaderSubsetWideFields - 1; ++i) *wide[i] = words[i];
  if (g_header_stream_state.version_index <= kVersionLinetypeCodes) {
    if (record->current_linetype == 255) record->current_linetype = kLinetypeByBlock;
    else if (record->current_linetype == 256) record->current_linetype = kLinetypeByLayer;
  }
  record->drawing_unit_name[kHeaderSubsetUnitNameSize - 1] = '\0';
  return result;
}

void restore_header_variables() {
  for (int i = 0; i < kHeaderVarCount; ++i) take_default(i);
}

void fatal_out_of_memory_records(int count) {
  fatal_out_of_memory(static_cast<size_t>(count < 0 ? 0 : count) * 16);
}

void reset_header_section_state() {
  close_open_check();
  g_header_var_count = 0;
  g_header_var_storage = nullptr;
  g_header_var_kind = 0;
  g_header_var_index = 0;
  g_header_defaults_offset = 0;
  g_header_defaults_base = 0;
  g_header_descriptors_base = 0;
  g_header_defaults_taken = 0;
  g_recovery_mode = 0;
  g_report_pending = 0;
  g_header_stream_state = {nullptr, -1, 0};
  g_file_leading_record = LeadingRecord{};
}
TR_REGISTER_STATE_RESET(reset_header_section_state, kResetRankFoundation)

}  // namespace tracery

#pragma once
// HeaderVariables: the drawing-wide settings of one database (units, drawing aids, creation
// defaults, the settings of model and sheet space, the dimension settings, the time stamps),
// the handle seed and the ids of the database's tables and dictionaries. One instance is
// embedded in every DatabaseImpl.
//
// While the owning database is the current database (model/objects/current_database.h) the command
// core's global copy of a variable is its live value: getters read the core copy and setters
// write it as well as the object's own field. Otherwise only the field is used. Setters check
// their value first; a refused value changes neither the field nor the core copy and its status
// is returned. Setters announce no modification of the database object; where the core's undo
// must be able to restore a core copy, the setter first appends a before-image of it to the
// undo journal.
//
// The variables are listed once, below, in storage order; the list makes the fields, the
// accessors and the filing. Accessors: the getter bears the variable's name, the setter "set"
// and the name with a capital first letter.
//
// Core effects not yet available are left out until their units exist: the status line
// (drawingAidFlag1, statusTextMode, currentColour, currentLayerId), the display's mode switch
// (tiledMode), view rebuilding and viewport marks (regenerationSetting, the elevations), the
// saved elevation of nested edits, the text-style record behind textHeight, the clock update of
// the time stamps, the dimensioning-in-progress check (dimensionSwitch1/2), the code-page
// conversion of the dimension block names, the display's own viewport
// limit, and the core's cached table ids. referenceObjectId has no core copy: the core keeps a
// 32-bit word, the object an in-process id.
#include <cstdint>

#include "store/handle64.h"
#include "foundation/code_page.h"
#include "model/values/date_time_value.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "foundation/geometry_values.h"

namespace tracery {

class DatabaseImpl;
class DbObjectFacade;
class Serializer;
class TaggedSerializer;

// The dimensioning module's check of an arrow-block name set on the current drawing: 1 accepts
// it (a built-in arrow kind's block may be defined by it). Without it, and for a drawing that is
// not current, the name's characters are checked.
using ArrowBlockNameCheck = int (*)(const char* name);
extern ArrowBlockNameCheck g_arrow_block_name_check;
void reset_header_variables_hooks_state();

// Fixed texts of the defaults and of the dimension block names.
extern const char* const kDefaultUnitsExpression;
extern const char* const kDefaultDrawingText;
extern const char* const kNoBlockNameText;  // a dimension block name that means "none"
extern const char* const kEmptyBlockNameText;
// The sentinel that frames the filed block.
extern const uint8_t kHeaderBlockSentinel[16];
// Longest texts the core buffers take while the database is current.
inline constexpr int kUnitsTextMaxLength = 248;
inline constexpr int kDrawingTextMaxLength = 472;
inline constexpr int kDimensionTextMaxLength = 120;
inline constexpr int kDimensionBlockNameMaxLength = 256;
// Largest colour number a colour setter takes (256 is by layer).
inline constexpr int16_t kLargestColourNumber = 256;
// The ratio of the units inverse factor to the length factor after a unit switch.
inline constexpr double kUnitsInverseConstant = 1.0;

// The variable list. Each entry: the kind, the name, its capitalised form, the default, the core
// copy (nullptr: none), whether the variable is filed, and a kind-specific tail:
//   I16, REAL, COL   the check (a function of the value giving a Status) and the setter mode
//   FLAG, BYTE       the setter mode
//   P3, V3, P2       whether the setter appends a before-image of the core copy
//   TEXT             the core buffer size and the longest text it takes while current
//   DT               the core copy's word type
//   RID              the table kind of the record (DatabaseTableKind) and whether the setter
//                    appends a before-image of the core index
// Setter modes: GEN the rule of the class; GENU the same after a before-image of the core copy;
// RAW (flags) the core takes the value as it is, not 0 or 1; ABS (reals) both take the absolute
// value; ABSCORE only the core does; OWN a hand-written setter; OWN2 a hand-written getter and
// setter.
#define TR_HEADER_VARIABLES(I16, FLAG, BYTE, REAL, P3, V3, P2, TEXT, DT, COL, HANDLE, RID, OID)            \
  I16(drawingFormatCode, DrawingFormatCode, 19, &g_drawing_format_code, 0, check_none, GEN)                \
  I16(drawingCodePage, DrawingCodePage, static_cast<int16_t>(g_drawing_code_page), &g_header_code_page, 0,  \
      check_none, GEN)                                                                                     \
  FLAG(unitsFlag, UnitsFlag, 0, &g_units_flag, 0, GEN)                                                     \
  I16(unitsSetting1, UnitsSetting1, 5, &g_units_setting1, 0, check_none, GEN)                              \
  I16(unitsSetting2, UnitsSetting2, 1, &g_units_setting2, 0, check_none, GEN)                              \
  REAL(unitsBaseScale, UnitsBaseScale, 412148564080.0, &g_drawing_unit_factor, 1, check_none, GEN)         \
  REAL(unitsInverseFactor, UnitsInverseFactor, 1.0, &g_input_unit_factor, 1, check_none, GEN)              \
  REAL(unitsLengthFactor, UnitsLengthFactor, 1.0, &g_display_unit_factor, 1, check_none, GEN)              \
  REAL(unitsAreaFactor, UnitsAreaFactor, 1.0, &g_area_unit_factor, 1, check_none, GEN)                     \
  TEXT(unitsExpression, UnitsExpression, kDefaultUnitsExpression, g_drawing_unit_name, 1,                  \
       kUnitTextBufferSize, kUnitsTextMaxLength)                                                           \
  TEXT(unitsName, UnitsName, "", g_display_unit_name, 1, kUnitTextBufferSize, kUnitsTextMaxLength)         \
  TEXT(unitsNameWork, UnitsNameWork, "", g_input_unit_name, 1, kUnitTextBufferSize, kUnitsTextMaxLength)   \
  TEXT(unitsLabel, UnitsLabel, "", g_area_unit_name, 1, kUnitTextBufferSize, kUnitsTextMaxLength)          \
  DT(auxiliaryDateTime, AuxiliaryDateTime, 0, g_auxiliary_date_time, 1, int16_t)                           \
  COL(auxiliaryColour, AuxiliaryColour, 0, &g_auxiliary_colour, 1, check_none, GEN)                        \
  RID(currentViewportEntryId, CurrentViewportEntryId, 0, &g_current_viewport_entry, 1,                     \
      kViewportEntryTableKind, 0)                                                                          \
  FLAG(dimensionSwitch1, DimensionSwitch1, 1, &g_dimension_switch1, 1, GEN)                                \
  FLAG(dimensionSwitch2, DimensionSwitch2, 1, &g_dimension_switch2, 1, GEN)                                \
  FLAG(dimensionSwitch3, DimensionSwitch3, 0, &g_dimension_switch3, 1, GEN)                                \
  FLAG(wideShapeFlag, WideShapeFlag, 0, &g_wide_shape_flag, 1, GEN)                                        \
  FLAG(drawingAidFlag1, DrawingAidFlag1, 0, &g_filed_orthogonal_mode, 1, GEN)                              \
  FLAG(drawingAidFlag2, DrawingAidFlag2, 1, &g_automatic_regeneration, 1, GEN)                             \
  FLAG(drawingAidFlag3, DrawingAidFlag3, 1, &g_filed_fill_mode, 1, GEN)                                    \
  FLAG(drawingAidFlag4, DrawingAidFlag4, 0, &g_filed_quick_text_mode, 1, GEN)                              \
  FLAG(linetypePatternFlag, LinetypePatternFlag, 1, &g_linetype_pattern_flag, 1, GEN)                      \
  FLAG(modelLimitsCheck, ModelLimitsCheck, 0, &g_model_limits_check, 1, GEN)                               \
  FLAG(drawingAidFlag5, DrawingAidFlag5, 1, &g_pick_point_markers, 1, GEN)                                 \
  FLAG(userTimerOn, UserTimerOn, 1, &g_user_timer_on, 1, GEN)                                              \
  FLAG(miscFlag1, MiscFlag1, 0, &g_sketch_as_polylines, 1, GEN)                                            \
  FLAG(anglesClockwise, AnglesClockwise, 0, &g_angle_clockwise, 1, GEN)                                    \
  FLAG(meshFrameFlag, MeshFrameFlag, 0, &g_mesh_frame_flag, 1, GEN)                                        \
  FLAG(attributePromptFlag1, AttributePromptFlag1, 1, &g_attribute_request, 1, GEN)                        \
  FLAG(attributePromptFlag2, AttributePromptFlag2, 0, &g_attribute_dialog, 1, GEN)                         \
  FLAG(miscFlag2, MiscFlag2, 1, &g_mirror_text, 1, GEN)                                                    \
  FLAG(viewOutputFlag, ViewOutputFlag, 1, &g_view_output_flag, 1, GEN)                                     \
  FLAG(meshCommandFlag, MeshCommandFlag, 0, &g_surfaces_as_lines, 1, GEN)                                  \
  FLAG(tiledMode, TiledMode, 1, &g_tiled_mode, 1, GEN)                                                     \
  FLAG(sheetLimitsCheck, SheetLimitsCheck, 0, &g_sheet_limits_check, 1, GENU)                              \
  FLAG(referenceTablesFlag, ReferenceTablesFlag, 0, &g_reference_tables_flag, 1, OWN)                      \
  FLAG(extraSetting1, ExtraSetting1, 1, &g_extra_setting1, 1, RAW)                                         \
  FLAG(extraSetting2, ExtraSetting2, 0, &g_extra_setting2, 1, RAW)                                         \
  FLAG(ellipseSetting, EllipseSetting, 0, &g_ellipse_setting, 1, RAW)                                      \
  I16(objectModelMode, ObjectModelMode, 0, &g_object_model_mode, 1, check_0_to_2, GEN)                     \
  I16(dragMode, DragMode, 2, &g_drag_mode, 1, check_0_to_2, GEN)                                           \
  I16(regenerationSetting, RegenerationSetting, 3020, &g_regeneration_setting, 1, check_none, OWN)         \
  I16(lengthUnitMode, LengthUnitMode, 2, &g_length_unit_mode, 1, check_1_to_5, OWN)                        \
  I16(lengthPrecision, LengthPrecision, 4, &g_length_precision, 1, check_none, GEN)                        \
  I16(angleUnitMode, AngleUnitMode, 0, &g_angle_unit_mode, 1, check_none, GEN)                             \
  I16(anglePrecision, AnglePrecision, 0, &g_angle_precision, 1, check_none, GEN)                           \
  I16(inputSetting1, InputSetting1, 0, &g_input_setting1, 1, check_none, GEN)                              \
  I16(inputSetting2, InputSetting2, 1, &g_input_setting2, 1, check_none, GEN)                              \
  I16(statusTextMode, StatusTextMode, 1, &g_status_text_mode, 1, check_0_to_2, GEN)                        \
  I16(pointDisplayMode, PointDisplayMode, 0, &g_point_display_mode, 1, check_point_display_mode, GEN)      \
  I16(selectionStyle, SelectionStyle, 1, &g_selection_style, 1, check_selection_style, GEN)                \
  I16(integerSetting1, IntegerSetting1, 0, &g_integer_setting1, 1, check_none, GEN)                        \
  I16(integerSetting2, IntegerSetting2, 0, &g_integer_setting2, 1, check_none, GEN)                        \
  I16(integerSetting3, IntegerSetting3, 0, &g_integer_setting3, 1, check_none, GEN)                        \
  I16(lockedLayerHatchHandling, LockedLayerHatchHandling, 0, &g_locked_layer_hatch_handling, 1, check_none, GEN) \
  I16(integerSetting5, IntegerSetting5, 0, &g_integer_setting5, 1, check_none, GEN)                        \
  I16(curveSegments, CurveSegments, 8, &g_curve_segments, 1, check_none, GEN)                              \
  I16(surfaceDensity1, SurfaceDensity1, 6, &g_surface_density1, 1, check_none, GEN)                        \
  I16(surfaceDensity2, SurfaceDensity2, 6, &g_surface_density2, 1, check_none, GEN)                        \
  I16(surfaceFitType, SurfaceFitType, 6, &g_surface_fit_type, 1, check_surface_fit_type, GEN)              \
  I16(meshTabulation1, MeshTabulation1, 6, &g_mesh_tabulation1, 1, check_none, GEN)                        \
  I16(meshTabulation2, MeshTabulation2, 6, &g_mesh_tabulation2, 1, check_none, GEN)                        \
  I16(curveFitType, CurveFitType, 6, &g_curve_fit_type, 1, check_curve_fit_type, GEN)                      \
  I16(integerSetting6, IntegerSetting6, 3, &g_integer_setting6, 1, check_none, GEN)                        \
  I16(integerSetting7, IntegerSetting7, 70, &g_integer_setting7, 1, check_none, GEN)                       \
  I16(unitsFlags, UnitsFlags, 0, &g_unit_flags, 1, check_none, GEN)                                        \
  I16(maxActiveViewports, MaxActiveViewports, 16, &g_max_active_viewports, 1, check_max_active_viewports,  \
      GEN)                                                                                                 \
  I16(integerSetting8, IntegerSetting8, 4, &g_integer_setting8, 1, check_none, GEN)                        \
  I16(integerSetting9, IntegerSetting9, 0, &g_integer_setting9, 1, check_none, GEN)                        \
  I16(integerSetting10, IntegerSetting10, 50, &g_integer_setting10, 1, check_none, GEN)                    \
  REAL(globalLinetypeScale, GlobalLinetypeScale, 1.0, &g_global_linetype_scale, 1, check_none, GEN)        \
  REAL(textHeight, TextHeight, 0.2, &g_text_height, 1, check_nonzero, OWN2)                                \
  REAL(realSetting1, RealSetting1, 0.05, &g_real_setting1, 1, check_none, GEN)                             \
  REAL(sketchStep, SketchStep, 0.1, &g_sketch_step, 1, check_none, GEN)                                    \
  REAL(filletRadius, FilletRadius, 0.0, &g_fillet_radius, 1, check_none, GEN)                              \
  REAL(currentThickness, CurrentThickness, 0.0, &g_current_thickness, 1, check_none, GEN)                  \
  REAL(angleBase, AngleBase, 0.0, &g_base_angle, 1, check_none, GEN)                                       \
  REAL(pointDisplaySize, PointDisplaySize, 0.0, &g_point_display_size, 1, check_none, GEN)                 \
  REAL(polylineWidth, PolylineWidth, 0.0, &g_polyline_width, 1, check_none, GEN)                           \
  REAL(realSetting2, RealSetting2, 0.0, &g_real_setting2, 1, check_none, GEN)                              \
  REAL(realSetting3, RealSetting3, 0.0, &g_real_setting3, 1, check_none, GEN)                              \
  REAL(realSetting4, RealSetting4, 0.0, &g_real_setting4, 1, check_none, GEN)                              \
  REAL(realSetting5, RealSetting5, 0.0, &g_real_setting5, 1, check_none, GEN)                              \
  REAL(realSetting6, RealSetting6, 0.0, &g_real_setting6, 1, check_none, GEN)                              \
  REAL(chamferValue1, ChamferValue1, 0.0, &g_chamfer_value1, 1, check_none, GEN)                           \
  REAL(chamferValue2, ChamferValue2, 0.0, &g_chamfer_value2, 1, check_none, GEN)                           \
  REAL(chamferValue3, ChamferValue3, 0.0, &g_chamfer_value3, 1, check_none, GEN)                           \
  REAL(chamferValue4, ChamferValue4, 0.0, &g_chamfer_value4, 1, check_none, GEN)                           \
  REAL(realSetting7, RealSetting7, 0.5, &g_real_setting7, 1, check_none, GEN)                              \
  REAL(realSetting8, RealSetting8, 1.0, &g_real_setting8, 1, check_none, GEN)                              \
  REAL(currentLinetypeScale, CurrentLinetypeScale, 1.0, &g_current_linetype_scale, 1, check_none, GEN)     \
  TEXT(drawingText, DrawingText, kDefaultDrawingText, g_drawing_text, 1, kDrawingTextFieldSize,            \
       kDrawingTextMaxLength)                                                                              \
  DT(creationTime, CreationTime, 0, g_creation_time, 1, int32_t)                                           \
  DT(lastUpdateTime, LastUpdateTime, 0, g_last_update_time, 1, int32_t)                                    \
  DT(totalEditingTime, TotalEditingTime, 0, g_total_editing_time, 1, int32_t)                              \
  DT(userElapsedTime, UserElapsedTime, 0, g_user_elapsed_time, 1, int32_t)                                 \
  COL(currentColour, CurrentColour, kLargestColourNumber, &g_current_colour, 1, check_colour, GENU)         \
  HANDLE(handleSeed, HandleSeed, 0, nullptr, 1)                                                            \
  RID(currentLayerId, CurrentLayerId, 0, &g_current_layer, 1, kLayerTableKind, 1)                          \
  RID(currentTextStyleId, CurrentTextStyleId, 0, &g_current_text_style, 1, kTextStyleTableKind, 1)         \
  RID(currentLinetypeId, CurrentLinetypeId, 0, &g_current_linetype, 1, kLinetypeTableKind, 1)              \
  RID(currentDimensionStyleId, CurrentDimensionStyleId, 0, &g_current_dimension_style, 1,                  \
      kDimensionStyleTableKind, 1)                                                                         \
  OID(referenceObjectId, ReferenceObjectId, 0, nullptr, 1)                                                 \
  TR_HEADER_SPACE_VARIABLES(sheet, Sheet, g_sheet_space, g_sheet_coordsys, P3, V3, P2, REAL, RID)          \
  TR_HEADER_SPACE_VARIABLES(model, Model, g_model_space, g_model_coordsys, P3, V3, P2, REAL, RID)          \
  TR_HEADER_DIMENSION_VARIABLES(I16, FLAG, BYTE, REAL, TEXT, COL, RID)

#define TR_HEADER_SPACE_VARIABLES(s, S, space, coordsys, P3, V3, P2, REAL, RID)                             \
  P3(s##BasePoint, S##BasePoint, (0.0, 0.0, 0.0), &space.base_point, 1, 1)                                  \
  P3(s##ExtentsMin, S##ExtentsMin, (1e20, 1e20, 1e20), &space.extents_min, 1, 0)                            \
  P3(s##ExtentsMax, S##ExtentsMax, (-1e20, -1e20, -1e20), &space.extents_max, 1, 0)                         \
  P2(s##LimitsMin, S##LimitsMin, (0.0, 0.0), space.limits_min, 1, 1)                                        \
  P2(s##LimitsMax, S##LimitsMax, (12.0, 9.0), space.limits_max, 1, 1)                                       \
  REAL(s##Elevation, S##Elevation, 0.0, &coordsys.elevation, 1, check_none, OWN2)                           \
  P3(s##CoordSysOrigin, S##CoordSysOrigin, (0.0, 0.0, 0.0), &coordsys.origin, 1, 0)                         \
  V3(s##CoordSysXAxis, S##CoordSysXAxis, (1.0, 0.0, 0.0), &coordsys.x_axis, 1, 0)                           \
  V3(s##CoordSysYAxis, S##CoordSysYAxis, (0.0, 1.0, 0.0), &coordsys.y_axis, 1, 0)                           \
  RID(s##CoordSysNameId, S##CoordSysNameId, 0, &coordsys.name_index, 1, kCoordinateSystemTableKind, 1)

#define TR_HEADER_DIMENSION_VARIABLES(I16, FLAG, BYTE, REAL, TEXT, COL, RID)                               \
  FLAG(dimensionFlag1, DimensionFlag1, 0, &g_dimension_settings.flags[0], 1, OWN)                          \
  FLAG(dimensionFlag2, DimensionFlag2, 0, &g_dimension_settings.flags[1], 1, OWN)                          \
  FLAG(dimensionFlag3, DimensionFlag3, 0, &g_dimension_settings.flags[2], 1, GEN)                          \
  FLAG(dimensionFlag4, DimensionFlag4, 0, &g_dimension_settings.flags[3], 1, GEN)                          \
  FLAG(dimensionFlag5, DimensionFlag5, 0, &g_dimension_settings.flags[4], 1, GEN)                          \
  FLAG(dimensionFlag6, DimensionFlag6, 0, &g_dimension_settings.flags[5], 1, GEN)                          \
  FLAG(dimensionFlag7, DimensionFlag7, 0, &g_dimension_settings.flags[6], 1, GEN)                          \
  FLAG(dimensionFlag8, DimensionFlag8, 0, &g_dimension_settings.flags[7], 1, GEN)                          \
  FLAG(dimensionFlag9, DimensionFlag9, 0, &g_dimension_settings.flags[8], 1, GEN)                          \
  FLAG(dimensionFlag10, DimensionFlag10, 0, &g_dimension_settings.flags[9], 1, GEN)                        \
  FLAG(dimensionFlag11, DimensionFlag11, 0, &g_dimension_settings.flags[10], 1, GEN)                       \
  BYTE(dimensionByte2, DimensionByte2, 0, &g_dimension_settings.bytes[1], 1, GEN)                          \
  BYTE(dimensionByte3, DimensionByte3, 0, &g_dimension_settings.bytes[2], 1, GEN)                          \
  FLAG(dimensionFlag12, DimensionFlag12, 0, &g_dimension_settings.flags[11], 1, GEN)                       \
  FLAG(dimensionFlag13, DimensionFlag13, 0, &g_dimension_settings.flags[12], 1, GEN)                       \
  BYTE(dimensionByte1, DimensionByte1, 0, &g_dimension_settings.bytes[0], 1, GEN)                          \
  BYTE(dimensionByte4, DimensionByte4, 0, &g_dimension_settings.bytes[3], 1, GEN)                          \
  BYTE(dimensionByte5, DimensionByte5, 0, &g_dimension_settings.bytes[4], 1, GEN)                          \
  FLAG(dimensionFlag14, DimensionFlag14, 0, &g_dimension_settings.flags[13], 1, GEN)                       \
  BYTE(dimensionByte6, DimensionByte6, 0, &g_dimension_settings.bytes[5], 1, GEN)                          \
  BYTE(dimensionByte7, DimensionByte7, 0, &g_dimension_settings.bytes[6], 1, GEN)                          \
  BYTE(dimensionByte8, DimensionByte8, 0, &g_dimension_settings.bytes[7], 1, GEN)                          \
  BYTE(dimensionByte9, DimensionByte9, 0, &g_dimension_settings.bytes[8], 1, GEN)                          \
  I16(dimensionWord1, DimensionWord1, 0, &g_dimension_settings.words[0], 1, check_none, GEN)               \
  I16(dimensionWord2, DimensionWord2, 0, &g_dimension_settings.words[1], 1, check_none, GEN)               \
  I16(dimensionWord3, DimensionWord3, 0, &g_dimension_settings.words[2], 1, check_none, GEN)               \
  I16(dimensionWord4, DimensionWord4, 0, &g_dimension_settings.words[3], 1, check_none, GEN)               \
  I16(dimensionWord5, DimensionWord5, 0, &g_dimension_settings.words[4], 1, check_none, GEN)               \
  I16(dimensionWord6, DimensionWord6, 0, &g_dimension_settings.words[5], 1, check_none, GEN)               \
  RID(dimensionTextStyleId, DimensionTextStyleId, 0, &g_dimension_settings.text_style_index, 1,            \
      kTextStyleTableKind, 1)                                                                              \
  REAL(dimensionReal1, DimensionReal1, 0.0, &g_dimension_settings.reals[0], 1, check_none, GEN)            \
  REAL(dimensionReal2, DimensionReal2, 0.0, &g_dimension_settings.reals[1], 1, check_none, GEN)            \
  REAL(dimensionReal3, DimensionReal3, 0.0, &g_dimension_settings.reals[2], 1, check_none, GEN)            \
  REAL(dimensionReal4, DimensionReal4, 0.0, &g_dimension_settings.reals[3], 1, check_none, GEN)            \
  REAL(dimensionReal5, DimensionReal5, 0.0, &g_dimension_settings.reals[4], 1, check_none, GEN)            \
  REAL(dimensionReal6, DimensionReal6, 0.0, &g_dimension_settings.reals[5], 1, check_none, GEN)            \
  REAL(dimensionReal7, DimensionReal7, 0.0, &g_dimension_settings.reals[6], 1, check_none, GEN)            \
  REAL(dimensionReal8, DimensionReal8, 0.0, &g_dimension_settings.reals[7], 1, check_none, GEN)            \
  REAL(dimensionReal9, DimensionReal9, 0.0, &g_dimension_settings.reals[8], 1, check_none, GEN)            \
  REAL(dimensionReal10, DimensionReal10, 1.0, &g_dimension_settings.reals[9], 1, check_nonzero, ABS)       \
  REAL(dimensionReal11, DimensionReal11, 0.0, &g_dimension_settings.reals[10], 1, check_none, GEN)         \
  REAL(dimensionReal12, DimensionReal12, 0.0, &g_dimension_settings.reals[11], 1, check_none, GEN)         \
  REAL(dimensionReal13, DimensionReal13, 1.0, &g_dimension_settings.reals[12], 1, check_nonzero, ABSCORE)  \
  REAL(dimensionReal14, DimensionReal14, 1.0, &g_dimension_settings.reals[13], 1, check_nonzero, GEN)      \
  REAL(dimensionReal15, DimensionReal15, 0.0, &g_dimension_settings.reals[14], 1, check_none, GEN)         \
  REAL(dimensionReal16, DimensionReal16, 1.0, &g_dimension_settings.reals[15], 1, check_nonzero, ABS)      \
  REAL(dimensionReal17, DimensionReal17, 0.0, &g_dimension_settings.reals[16], 1, check_none, GEN)         \
  TEXT(dimensionText1, DimensionText1, "", g_dimension_settings.texts[0], 1, kDimensionTextFieldSize,      \
       kDimensionTextMaxLength)                                                                            \
  TEXT(dimensionText2, DimensionText2, "", g_dimension_settings.texts[1], 1, kDimensionTextFieldSize,      \
       kDimensionTextMaxLength)                                                                            \
  TEXT(dimensionBlockName1, DimensionBlockName1, "", g_dimension_settings.block_names[0], 1,               \
       kDimensionBlockNameSize, -1)                                                                        \
  TEXT(dimensionBlockName2, DimensionBlockName2, "", g_dimension_settings.block_names[1], 1,               \
       kDimensionBlockNameSize, -1)                                                                        \
  TEXT(dimensionBlockName3, DimensionBlockName3, "", g_dimension_settings.block_names[2], 1,               \
       kDimensionBlockNameSize, -1)                                                                        \
  COL(dimensionColour1, DimensionColour1, 0, &g_dimension_settings.colours[0], 1, check_colour, GEN)       \
  COL(dimensionColour2, DimensionColour2, 0, &g_dimension_settings.colours[1], 1, check_colour, GEN)       \
  COL(dimensionColour3, DimensionColour3, 0, &g_dimension_settings.colours[2], 1, check_colour, GEN)

// Table and dictionary kinds as the database numbers them (model/objects/database_impl.h).
inline constexpr int kHeaderTableIdCount = 14;

class HeaderVariables {
 public:
  // All values take their defaults; the database is kept and never changed (null for a
  // header that belongs to no database, such as the one a repair builds).
  explicit HeaderVariables(DatabaseImpl* database);
  // Frees the texts.
  virtual ~HeaderVariables();
  HeaderVariables(const HeaderVariables&) = delete;
  HeaderVariables& operator=(const HeaderVariables&) = delete;

  DatabaseImpl* database() const { return database_; }
  // 1 while the owning database is the current database, so that the core copies are live.
  int isCurrent() const;

#define TR_HV_DECL_I16(n, N, d, c, f, chk, mode) \
  virtual int16_t n() const;                     \
  virtual Status set##N(int16_t value);
#define TR_HV_DECL_FLAG(n, N, d, c, f, mode) \
  virtual int32_t n() const;                 \
  virtual Status set##N(int32_t value);
#define TR_HV_DECL_BYTE(n, N, d, c, f, mode) \
  virtual uint8_t n() const;                 \
  virtual Status set##N(uint8_t value);
#define TR_HV_DECL_REAL(n, N, d, c, f, chk, mode) \
  virtual double n() const;                       \
  virtual Status set##N(double value);
#define TR_HV_DECL_P3(n, N, d, c, f, undo) \
  virtual void n(Point3d* out) const;      \
  virtual Status set##N(const Point3d& value);
#define TR_HV_DECL_V3(n, N, d, c, f, undo) \
  virtual void n(Vector3d* out) const;     \
  virtual Status set##N(const Vector3d& value);
#define TR_HV_DECL_P2(n, N, d, c, f, undo) \
  virtual void n(Point2d* out) const;      \
  virtual Status set##N(const Point2d& value);
#define TR_HV_DECL_TEXT(n, N, d, c, f, size, max) \
  virtual Status n(char** out) const;             \
  virtual Status set##N(const char* text);
#define TR_HV_DECL_DT(n, N, d, c, f, word) \
  virtual void n(DateTimeImpl* out) const; \
  virtual Status set##N(const DateTimeImpl& value);
#define TR_HV_DECL_COL(n, N, d, c, f, chk, mode) \
  virtual int16_t n() const;                     \
  virtual Status set##N(int16_t colour);
#define TR_HV_DECL_HANDLE(n, N, d, c, f) \
  virtual void n(Handle64* out) const;   \
  virtual Status set##N(const Handle64& value);
#define TR_HV_DECL_RID(n, N, d, c, f, kind, undo) \
  virtual void n(ObjectId* out) const;            \
  virtual Status set##N(ObjectId id);
#define TR_HV_DECL_OID(n, N, d, c, f) \
  virtual void n(ObjectId* out) const; \
  virtual Status set##N(ObjectId id);

  TR_HEADER_VARIABLES(TR_HV_DECL_I16, TR_HV_DECL_FLAG, TR_HV_DECL_BYTE, TR_HV_DECL_REAL, TR_HV_DECL_P3,
                      TR_HV_DECL_V3, TR_HV_DECL_P2, TR_HV_DECL_TEXT, TR_HV_DECL_DT, TR_HV_DECL_COL,
                      TR_HV_DECL_HANDLE, TR_HV_DECL_RID, TR_HV_DECL_OID)

  // ---- Table and dictionary ids, in table-kind order ------------------------------------
  // A setter takes the id (in/out) and optionally the object: with an object (open for write),
  // one that belongs to no database yet is added to this database and its new id taken; one of
  // another database gives 35. Without an object, a null id gives 15 and an id of another
  // database 35.
#define TR_HV_TABLE_IDS(X)                                                   \
  X(blockTableId, BlockTableId, 1)                                           \
  X(layerTableId, LayerTableId, 2)                                           \
  X(textStyleTableId, TextStyleTableId, 3)                                   \
  X(fontFileTableId, FontFileTableId, 4)                                     \
  X(linetypeTableId, LinetypeTableId, 5)                                     \
  X(viewTableId, ViewTableId, 6)                                             \
  X(coordinateSystemTableId, CoordinateSystemTableId, 7)                     \
  X(viewportConfigTableId, ViewportConfigTableId, 8)                         \
  X(appNameTableId, AppNameTableId, 9)                                       \
  X(dimensionStyleTableId, DimensionStyleTableId, 10)                        \
  X(viewportEntryTableId, ViewportEntryTableId, 11)                          \
  X(groupDictionaryId, GroupDictionaryId, 12)                                \
  X(multiLineStyleDictionaryId, MultiLineStyleDictionaryId, 13)              \
  X(mainDictionaryId, MainDictionaryId, 14)
#define TR_HV_DECL_TABLE(n, N, kind)                                         \
  virtual void n(ObjectId* out) const { *out = tableIds_[kind - 1]; }        \
  virtual Status set##N(ObjectId* id, DbObjectFacade* object) { return setTableIdOfKind(kind, id, object); }
  TR_HV_TABLE_IDS(TR_HV_DECL_TABLE)

  // The id of a table or dictionary kind 1..14 (null outside).
  ObjectId tableIdOfKind(int kind) const;
  // The checked setter of a kind 1..14 (3 outside).
  Status setTableIdOfKind(int kind, ObjectId* id, DbObjectFacade* object);
  // Stores an id of a kind 1..14 as it is, without checks (3 outside): for clearing an id and
  // for the database's own bookkeeping.
  Status storeTableIdOfKind(int kind, ObjectId id);

  // The current multi-line style: the first of the database's ids below.
  virtual void currentMultiLineStyleId(ObjectId* out) const { *out = databaseIds_[0]; }
  virtual Status setCurrentMultiLineStyleId(ObjectId id) {
    databaseIds_[0] = id;
    return StatusOk;
  }

  // The two words and three ids after the variables; they belong to the database and are only
  // filed here.
  int32_t databaseWord(int index) const { return index >= 0 && index < 2 ? databaseWords_[index] : 0; }
  void setDatabaseWord(int index, int32_t value) {
    if (index >= 0 && index < 2) databaseWords_[index] = value;
  }
  ObjectId databaseId(int index) const { return index >= 0 && index < 3 ? databaseIds_[index] : kNullId; }
  void setDatabaseId(int index, ObjectId id) {
    if (index >= 0 && index < 3) databaseIds_[index] = id;
  }

  // ---- Filing ------------------------------------------------------------------------------

  // The filed variables as one block built in a block-memory serializer of the owning database
  // and copied to the target framed by the sentinel (with the target's check value). The first
  // failing transfer's status.
  Status writeBinary(Serializer* target);
  // Reads such a block and takes the values in the same order. Values are stored as read,
  // without the setters' checks; nothing reaches the core copies. On a failure the values read
  // before it are kept and the status returned.
  Status readBinary(Serializer* source);
  // The tagged form: per filed variable the pair (9, name) and its value pairs: 70 int16, 290
  // flag, 280 byte, 40 real, 10 point (a 2D point with z 0), 1 text, 62 colour, 5 handle (hex
  // text), 340 id, and a date-time as 90 day and 91 milliseconds; then the table ids and the
  // database's words and ids the same way. The first failing write's status.
  Status writeTagged(TaggedSerializer* filer) const;
  // Reads pairs of that form while they start with code 9 (the first other pair is pushed back
  // for the caller). A known name takes the value pairs that follow it, stored as they are,
  // without the setters' checks and without reaching the core copies. An unknown name or a
  // value pair of another code is reported through the filer (52) and reading stops.
  Status readTagged(TaggedSerializer* filer);

 private:
  Status setTextVariable(char** field, char* core, size_t core_size, int max_length, const char* text);
  Status getTextVariable(char* const* field, const char* core, char** out) const;
  Status setBlockNameVariable(char** field, char* core, const char* text);
  Status setRecordIdVariable(ObjectId* field, int16_t* core, int table_kind, int undo, ObjectId id);
  void getRecordIdVariable(const ObjectId* field, const int16_t* core, int table_kind, ObjectId* out) const;
  // Reads the value pairs of the named variable; 0 taken, 1 unknown name, else the failure.
  Status readTaggedValue(const char* name, TaggedSerializer* filer);

  // The bridge's header transfer moves the fields by their offsets (bridge/header_transfer.h).
  friend struct HeaderVariablesLayout;

  DatabaseImpl* database_;

#define TR_HV_FIELD_I16(n, N, d, c, f, chk, mode) int16_t n##_ = d;
#define TR_HV_FIELD_FLAG(n, N, d, c, f, mode) int32_t n##_ = d;
#define TR_HV_FIELD_BYTE(n, N, d, c, f, mode) uint8_t n##_ = d;
#define TR_HV_FIELD_REAL(n, N, d, c, f, chk, mode) double n##_ = d;
#define TR_HV_FIELD_P3(n, N, d, c, f, undo) Point3d n##_{Point3d d};
#define TR_HV_FIELD_V3(n, N, d, c, f, undo) Vector3d n##_{Vector3d d};
#define TR_HV_FIELD_P2(n, N, d, c, f, undo) Point2d n##_{Point2d d};
#define TR_HV_FIELD_TEXT(n, N, d, c, f, size, max) char* n##_ = nullptr;
#define TR_HV_FIELD_DT(n, N, d, c, f, word) DateTimeImpl n##_;
#define TR_HV_FIELD_COL(n, N, d, c, f, chk, mode) int16_t n##_ = d;
#define TR_HV_FIELD_HANDLE(n, N, d, c, f) Handle64 n##_;
#define TR_HV_FIELD_RID(n, N, d, c, f, kind, undo) ObjectId n##_;
#define TR_HV_FIELD_OID(n, N, d, c, f) ObjectId n##_;
  TR_HEADER_VARIABLES(TR_HV_FIELD_I16, TR_HV_FIELD_FLAG, TR_HV_FIELD_BYTE, TR_HV_FIELD_REAL, TR_HV_FIELD_P3,
                      TR_HV_FIELD_V3, TR_HV_FIELD_P2, TR_HV_FIELD_TEXT, TR_HV_FIELD_DT, TR_HV_FIELD_COL,
                      TR_HV_FIELD_HANDLE, TR_HV_FIELD_RID, TR_HV_FIELD_OID)

  ObjectId tableIds_[kHeaderTableIdCount];
  int32_t databaseWords_[2] = {0, 0};
  ObjectId databaseIds_[3];
};

}  // namespace tracery

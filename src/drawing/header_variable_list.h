#pragma once
// The list of a drawing's header variables: one entry per variable, in the order in which the
// header block stores them, followed by the names the add-on interface gives them (in that
// interface's order). The header-variable object (model/objects/header_variables.h) makes its
// fields, accessors and filing from the kind entries; the database facade (api/facade.h) makes
// its accessors from the NAME entries. The entries are macros only: the names they hold (core
// copies, checks, table kinds) are resolved where a list is expanded.
//
// NAME entries: the interface name, its capitalised form, the variable's name and capitalised
// form, and the kind the interface gives its value: Int16, Int8, Flag (a 32-bit integer), Real,
// Text, DateTime, Colour (a colour value), RecordId and ObjectId, Point3, Point2, Vector3, Handle.

// An expander for the entries a list user does not need.
#define TR_HEADER_SKIP(...)

// Kind entries: the kind, the name, its capitalised form, the default, the core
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
#define TR_HEADER_VARIABLES(I16, FLAG, BYTE, REAL, P3, V3, P2, TEXT, DT, COL, HANDLE, RID, OID, NAME)            \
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
  I16(inputSetting2, InputSetting2, 1, &g_world_view_setting, 1, check_none, GEN)                          \
  I16(statusTextMode, StatusTextMode, 1, &g_status_text_mode, 1, check_0_to_2, GEN)                        \
  I16(pointDisplayMode, PointDisplayMode, 0, &g_point_display_mode, 1, check_point_display_mode, GEN)      \
  I16(selectionStyle, SelectionStyle, 1, &g_selection_style, 1, check_selection_style, GEN)                \
  I16(integerSetting1, IntegerSetting1, 0, &g_integer_setting1, 1, check_none, GEN)                        \
  I16(integerSetting2, IntegerSetting2, 0, &g_integer_setting2, 1, check_none, GEN)                        \
  I16(integerSetting3, IntegerSetting3, 0, &g_integer_setting3, 1, check_none, GEN)                        \
  I16(lockedLayerHatchHandling, LockedLayerHatchHandling, 0, &g_locked_layer_hatch_handling, 1, check_none,     \
      GEN)                                                                                                 \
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
  TR_HEADER_DIMENSION_VARIABLES(I16, FLAG, BYTE, REAL, TEXT, COL, RID)                                 \
  NAME(headerShortA, HeaderShortA, drawingFormatCode, DrawingFormatCode, Int16)                               \
  NAME(headerShortB, HeaderShortB, drawingCodePage, DrawingCodePage, Int16)                                   \
  NAME(headerFlagA, HeaderFlagA, unitsFlag, UnitsFlag, Flag)                                                  \
  NAME(headerShortC, HeaderShortC, unitsSetting1, UnitsSetting1, Int16)                                       \
  NAME(headerShortD, HeaderShortD, unitsSetting2, UnitsSetting2, Int16)                                       \
  NAME(unitsRealA, UnitsRealA, unitsBaseScale, UnitsBaseScale, Real)                                          \
  NAME(unitsRealB, UnitsRealB, unitsInverseFactor, UnitsInverseFactor, Real)                                  \
  NAME(unitsRealC, UnitsRealC, unitsLengthFactor, UnitsLengthFactor, Real)                                    \
  NAME(unitsRealD, UnitsRealD, unitsAreaFactor, UnitsAreaFactor, Real)                                        \
  NAME(headerTextA, HeaderTextA, unitsExpression, UnitsExpression, Text)                                      \
  NAME(unitsTextA, UnitsTextA, unitsName, UnitsName, Text)                                                    \
  NAME(unitsTextB, UnitsTextB, unitsNameWork, UnitsNameWork, Text)                                            \
  NAME(headerTextB, HeaderTextB, unitsLabel, UnitsLabel, Text)                                                \
  NAME(headerPairA, HeaderPairA, auxiliaryDateTime, AuxiliaryDateTime, DateTime)                              \
  NAME(headerColourA, HeaderColourA, auxiliaryColour, AuxiliaryColour, Colour)                                \
  NAME(activeViewportEntryId, ActiveViewportEntryId, currentViewportEntryId, CurrentViewportEntryId, RecordId)\
  NAME(dimensioningFlagA, DimensioningFlagA, dimensionSwitch1, DimensionSwitch1, Flag)                        \
  NAME(dimensioningFlagB, DimensioningFlagB, dimensionSwitch2, DimensionSwitch2, Flag)                        \
  NAME(headerFlagB, HeaderFlagB, dimensionSwitch3, DimensionSwitch3, Flag)                                    \
  NAME(polylineCommandsFlag, PolylineCommandsFlag, wideShapeFlag, WideShapeFlag, Flag)                        \
  NAME(drawingAidFlagA, DrawingAidFlagA, drawingAidFlag1, DrawingAidFlag1, Flag)                              \
  NAME(headerFlagC, HeaderFlagC, drawingAidFlag2, DrawingAidFlag2, Flag)                                      \
  NAME(drawingAidFlagB, DrawingAidFlagB, drawingAidFlag3, DrawingAidFlag3, Flag)                              \
  NAME(drawingAidFlagC, DrawingAidFlagC, drawingAidFlag4, DrawingAidFlag4, Flag)                              \
  NAME(linetypeGenerationFlag, LinetypeGenerationFlag, linetypePatternFlag, LinetypePatternFlag, Flag)        \
  NAME(limitsFlagA, LimitsFlagA, modelLimitsCheck, ModelLimitsCheck, Flag)                                    \
  NAME(drawingAidFlagD, DrawingAidFlagD, drawingAidFlag5, DrawingAidFlag5, Flag)                              \
  NAME(objectSaveMode, ObjectSaveMode, objectModelMode, ObjectModelMode, Int16)                               \
  NAME(databaseShortA, DatabaseShortA, extraSetting1, ExtraSetting1, Int16)                                   \
  NAME(databaseShortB, DatabaseShortB, extraSetting2, ExtraSetting2, Int16)                                   \
  NAME(databaseShortC, DatabaseShortC, ellipseSetting, EllipseSetting, Int16)                                 \
  NAME(editingTimerOn, EditingTimerOn, userTimerOn, UserTimerOn, Flag)                                        \
  NAME(headerFlagD, HeaderFlagD, miscFlag1, MiscFlag1, Flag)                                                  \
  NAME(angleDirectionFlag, AngleDirectionFlag, anglesClockwise, AnglesClockwise, Flag)                        \
  NAME(meshDisplayFlag, MeshDisplayFlag, meshFrameFlag, MeshFrameFlag, Flag)                                  \
  NAME(attributePromptFlag, AttributePromptFlag, attributePromptFlag1, AttributePromptFlag1, Flag)            \
  NAME(insertionPromptFlag, InsertionPromptFlag, attributePromptFlag2, AttributePromptFlag2, Flag)            \
  NAME(textFlagA, TextFlagA, miscFlag2, MiscFlag2, Flag)                                                      \
  NAME(viewOutputFlag, ViewOutputFlag, viewOutputFlag, ViewOutputFlag, Flag)                                  \
  NAME(meshFlag, MeshFlag, meshCommandFlag, MeshCommandFlag, Flag)                                            \
  NAME(tiledMode, TiledMode, tiledMode, TiledMode, Flag)                                                      \
  NAME(keepDependentLayerProperties, KeepDependentLayerProperties, referenceTablesFlag, ReferenceTablesFlag, Flag)\
  NAME(referenceFlag, ReferenceFlag, sheetLimitsCheck, SheetLimitsCheck, Flag)                                \
  NAME(dragMode, DragMode, dragMode, DragMode, Int16)                                                         \
  NAME(viewShortA, ViewShortA, regenerationSetting, RegenerationSetting, Int16)                               \
  NAME(linearUnitsFormat, LinearUnitsFormat, lengthUnitMode, LengthUnitMode, Int16)                           \
  NAME(linearUnitsPrecision, LinearUnitsPrecision, lengthPrecision, LengthPrecision, Int16)                   \
  NAME(angularUnitsFormat, AngularUnitsFormat, angleUnitMode, AngleUnitMode, Int16)                           \
  NAME(angularUnitsPrecision, AngularUnitsPrecision, anglePrecision, AnglePrecision, Int16)                   \
  NAME(inputShortA, InputShortA, inputSetting1, InputSetting1, Int16)                                         \
  NAME(settingsShortA, SettingsShortA, inputSetting2, InputSetting2, Int16)                                   \
  NAME(viewShortB, ViewShortB, statusTextMode, StatusTextMode, Int16)                                         \
  NAME(entityDrawBits, EntityDrawBits, pointDisplayMode, PointDisplayMode, Int16)                             \
  NAME(selectionShortA, SelectionShortA, selectionStyle, SelectionStyle, Int16)                               \
  NAME(headerShortE, HeaderShortE, integerSetting1, IntegerSetting1, Int16)                                   \
  NAME(headerShortF, HeaderShortF, integerSetting2, IntegerSetting2, Int16)                                   \
  NAME(headerShortG, HeaderShortG, integerSetting3, IntegerSetting3, Int16)                                   \
  NAME(hatchShortA, HatchShortA, lockedLayerHatchHandling, LockedLayerHatchHandling, Int16)                                     \
  NAME(headerShortH, HeaderShortH, integerSetting5, IntegerSetting5, Int16)                                   \
  NAME(curveSegmentsShort, CurveSegmentsShort, curveSegments, CurveSegments, Int16)                           \
  NAME(surfaceDensityA, SurfaceDensityA, surfaceDensity1, SurfaceDensity1, Int16)                             \
  NAME(surfaceDensityB, SurfaceDensityB, surfaceDensity2, SurfaceDensity2, Int16)                             \
  NAME(surfaceFitType, SurfaceFitType, surfaceFitType, SurfaceFitType, Int16)                                 \
  NAME(meshDensityA, MeshDensityA, meshTabulation1, MeshTabulation1, Int16)                                   \
  NAME(meshDensityB, MeshDensityB, meshTabulation2, MeshTabulation2, Int16)                                   \
  NAME(curveFitType, CurveFitType, curveFitType, CurveFitType, Int16)                                         \
  NAME(headerShortI, HeaderShortI, integerSetting6, IntegerSetting6, Int16)                                   \
  NAME(headerShortJ, HeaderShortJ, integerSetting7, IntegerSetting7, Int16)                                   \
  NAME(unitsShortA, UnitsShortA, unitsFlags, UnitsFlags, Int16)                                               \
  NAME(viewShortC, ViewShortC, maxActiveViewports, MaxActiveViewports, Int16)                                 \
  NAME(databaseShortD, DatabaseShortD, integerSetting8, IntegerSetting8, Int16)                               \
  NAME(linetypeScale, LinetypeScale, globalLinetypeScale, GlobalLinetypeScale, Real)                          \
  NAME(currentTextHeight, CurrentTextHeight, textHeight, TextHeight, Real)                                    \
  NAME(headerRealA, HeaderRealA, realSetting1, RealSetting1, Real)                                            \
  NAME(sketchIncrement, SketchIncrement, sketchStep, SketchStep, Real)                                        \
  NAME(filletRadius, FilletRadius, filletRadius, FilletRadius, Real)                                          \
  NAME(thickness, Thickness, currentThickness, CurrentThickness, Real)                                        \
  NAME(angleBase, AngleBase, angleBase, AngleBase, Real)                                                      \
  NAME(entityDrawReal, EntityDrawReal, pointDisplaySize, PointDisplaySize, Real)                              \
  NAME(polylineWidth, PolylineWidth, polylineWidth, PolylineWidth, Real)                                      \
  NAME(headerRealB, HeaderRealB, realSetting2, RealSetting2, Real)                                            \
  NAME(headerRealC, HeaderRealC, realSetting3, RealSetting3, Real)                                            \
  NAME(headerRealD, HeaderRealD, realSetting4, RealSetting4, Real)                                            \
  NAME(headerRealE, HeaderRealE, realSetting5, RealSetting5, Real)                                            \
  NAME(headerRealF, HeaderRealF, realSetting6, RealSetting6, Real)                                            \
  NAME(chamferDistanceA, ChamferDistanceA, chamferValue1, ChamferValue1, Real)                                \
  NAME(chamferDistanceB, ChamferDistanceB, chamferValue2, ChamferValue2, Real)                                \
  NAME(chamferRealC, ChamferRealC, chamferValue3, ChamferValue3, Real)                                        \
  NAME(chamferRealD, ChamferRealD, chamferValue4, ChamferValue4, Real)                                        \
  NAME(databaseRealA, DatabaseRealA, realSetting7, RealSetting7, Real)                                        \
  NAME(headerTextC, HeaderTextC, drawingText, DrawingText, Text)                                              \
  NAME(timeStampA, TimeStampA, creationTime, CreationTime, DateTime)                                          \
  NAME(timeStampB, TimeStampB, lastUpdateTime, LastUpdateTime, DateTime)                                      \
  NAME(timeStampC, TimeStampC, totalEditingTime, TotalEditingTime, DateTime)                                  \
  NAME(timeStampD, TimeStampD, userElapsedTime, UserElapsedTime, DateTime)                                    \
  NAME(currentColour, CurrentColour, currentColour, CurrentColour, Colour)                                    \
  NAME(handleSeed, HandleSeed, handleSeed, HandleSeed, Handle)                                                \
  NAME(currentLayerId, CurrentLayerId, currentLayerId, CurrentLayerId, RecordId)                              \
  NAME(currentTextStyleId, CurrentTextStyleId, currentTextStyleId, CurrentTextStyleId, RecordId)              \
  NAME(currentLinetypeId, CurrentLinetypeId, currentLinetypeId, CurrentLinetypeId, RecordId)                  \
  NAME(currentDimensionStyleId, CurrentDimensionStyleId, currentDimensionStyleId, CurrentDimensionStyleId, RecordId)\
  NAME(basePointA, BasePointA, modelBasePoint, ModelBasePoint, Point3)                                        \
  NAME(basePointB, BasePointB, sheetBasePoint, SheetBasePoint, Point3)                                        \
  NAME(extentsMin, ExtentsMin, modelExtentsMin, ModelExtentsMin, Point3)                                      \
  NAME(extentsMax, ExtentsMax, modelExtentsMax, ModelExtentsMax, Point3)                                      \
  NAME(viewPointA, ViewPointA, sheetExtentsMin, SheetExtentsMin, Point3)                                      \
  NAME(viewPointB, ViewPointB, sheetExtentsMax, SheetExtentsMax, Point3)                                      \
  NAME(planePointA, PlanePointA, modelLimitsMin, ModelLimitsMin, Point2)                                      \
  NAME(planePointB, PlanePointB, modelLimitsMax, ModelLimitsMax, Point2)                                      \
  NAME(planePointC, PlanePointC, sheetLimitsMin, SheetLimitsMin, Point2)                                      \
  NAME(planePointD, PlanePointD, sheetLimitsMax, SheetLimitsMax, Point2)                                      \
  NAME(viewRealA, ViewRealA, modelElevation, ModelElevation, Real)                                            \
  NAME(viewRealB, ViewRealB, sheetElevation, SheetElevation, Real)                                            \
  NAME(modelCoordinateOrigin, ModelCoordinateOrigin, modelCoordSysOrigin, ModelCoordSysOrigin, Point3)        \
  NAME(sheetCoordinateOrigin, SheetCoordinateOrigin, sheetCoordSysOrigin, SheetCoordSysOrigin, Point3)        \
  NAME(modelCoordinateXAxis, ModelCoordinateXAxis, modelCoordSysXAxis, ModelCoordSysXAxis, Vector3)           \
  NAME(sheetCoordinateXAxis, SheetCoordinateXAxis, sheetCoordSysXAxis, SheetCoordSysXAxis, Vector3)           \
  NAME(modelCoordinateYAxis, ModelCoordinateYAxis, modelCoordSysYAxis, ModelCoordSysYAxis, Vector3)           \
  NAME(sheetCoordinateYAxis, SheetCoordinateYAxis, sheetCoordSysYAxis, SheetCoordSysYAxis, Vector3)           \
  NAME(modelCoordinateSystemId, ModelCoordinateSystemId, modelCoordSysNameId, ModelCoordSysNameId, RecordId)  \
  NAME(sheetCoordinateSystemId, SheetCoordinateSystemId, sheetCoordSysNameId, SheetCoordSysNameId, RecordId)  \
  NAME(dimToleranceEnabled, DimToleranceEnabled, dimensionFlag1, DimensionFlag1, Flag)                        \
  NAME(dimLimitsEnabled, DimLimitsEnabled, dimensionFlag2, DimensionFlag2, Flag)                              \
  NAME(dimTextInsideHorizontal, DimTextInsideHorizontal, dimensionFlag3, DimensionFlag3, Flag)                \
  NAME(dimTextOutsideHorizontal, DimTextOutsideHorizontal, dimensionFlag4, DimensionFlag4, Flag)              \
  NAME(dimSuppressFirstExtensionLine, DimSuppressFirstExtensionLine, dimensionFlag5, DimensionFlag5, Flag)    \
  NAME(dimSuppressSecondExtensionLine, DimSuppressSecondExtensionLine, dimensionFlag6, DimensionFlag6, Flag)  \
  NAME(dimTextAboveLine, DimTextAboveLine, dimensionByte9, DimensionByte9, Int8)                              \
  NAME(dimZeroSuppression, DimZeroSuppression, dimensionByte3, DimensionByte3, Int8)                          \
  NAME(dimAlternateUnitsEnabled, DimAlternateUnitsEnabled, dimensionFlag7, DimensionFlag7, Flag)              \
  NAME(dimAlternateDecimalPlaces, DimAlternateDecimalPlaces, dimensionByte2, DimensionByte2, Int8)            \
  NAME(dimForceLineInside, DimForceLineInside, dimensionFlag8, DimensionFlag8, Flag)                          \
  NAME(dimSeparateArrowBlocks, DimSeparateArrowBlocks, dimensionFlag9, DimensionFlag9, Flag)                  \
  NAME(dimForceTextInside, DimForceTextInside, dimensionFlag10, DimensionFlag10, Flag)                        \
  NAME(dimSuppressOutsideLines, DimSuppressOutsideLines, dimensionFlag11, DimensionFlag11, Flag)              \
  NAME(dimTextJustification, DimTextJustification, dimensionByte4, DimensionByte4, Int8)                      \
  NAME(dimSuppressFirstDimensionLine, DimSuppressFirstDimensionLine, dimensionFlag12, DimensionFlag12, Flag)  \
  NAME(dimSuppressSecondDimensionLine, DimSuppressSecondDimensionLine, dimensionFlag13, DimensionFlag13, Flag) \
  NAME(dimToleranceJustification, DimToleranceJustification, dimensionByte1, DimensionByte1, Int8)            \
  NAME(dimToleranceZeroSuppression, DimToleranceZeroSuppression, dimensionByte6, DimensionByte6, Int8)        \
  NAME(dimAlternateZeroSuppression, DimAlternateZeroSuppression, dimensionByte7, DimensionByte7, Int8)        \
  NAME(dimAlternateToleranceZeroSuppression, DimAlternateToleranceZeroSuppression, dimensionByte8, DimensionByte8, Int8) \
  NAME(dimFitMode, DimFitMode, dimensionByte5, DimensionByte5, Int8)                                          \
  NAME(dimUserPositionedText, DimUserPositionedText, dimensionFlag14, DimensionFlag14, Flag)                  \
  NAME(dimUnitFormat, DimUnitFormat, dimensionWord1, DimensionWord1, Int16)                                   \
  NAME(dimDecimalPlaces, DimDecimalPlaces, dimensionWord2, DimensionWord2, Int16)                             \
  NAME(dimToleranceDecimalPlaces, DimToleranceDecimalPlaces, dimensionWord3, DimensionWord3, Int16)           \
  NAME(dimAlternateUnitFormat, DimAlternateUnitFormat, dimensionWord4, DimensionWord4, Int16)                 \
  NAME(dimAlternateToleranceDecimalPlaces, DimAlternateToleranceDecimalPlaces, dimensionWord5, DimensionWord5, Int16) \
  NAME(dimAngularUnitFormat, DimAngularUnitFormat, dimensionWord6, DimensionWord6, Int16)                     \
  NAME(dimTextStyleId, DimTextStyleId, dimensionTextStyleId, DimensionTextStyleId, RecordId)                  \
  NAME(dimOverallScale, DimOverallScale, dimensionReal1, DimensionReal1, Real)                                \
  NAME(dimArrowSize, DimArrowSize, dimensionReal2, DimensionReal2, Real)                                      \
  NAME(dimExtensionLineOffset, DimExtensionLineOffset, dimensionReal3, DimensionReal3, Real)                  \
  NAME(dimBaselineIncrement, DimBaselineIncrement, dimensionReal4, DimensionReal4, Real)                      \
  NAME(dimExtensionLineExtension, DimExtensionLineExtension, dimensionReal5, DimensionReal5, Real)            \
  NAME(dimRoundingValue, DimRoundingValue, dimensionReal6, DimensionReal6, Real)                              \
  NAME(dimDimensionLineExtension, DimDimensionLineExtension, dimensionReal7, DimensionReal7, Real)            \
  NAME(dimPlusTolerance, DimPlusTolerance, dimensionReal8, DimensionReal8, Real)                              \
  NAME(dimMinusTolerance, DimMinusTolerance, dimensionReal9, DimensionReal9, Real)                            \
  NAME(dimTextHeight, DimTextHeight, dimensionReal10, DimensionReal10, Real)                                  \
  NAME(dimCenterMarkSize, DimCenterMarkSize, dimensionReal11, DimensionReal11, Real)                          \
  NAME(dimTickSize, DimTickSize, dimensionReal12, DimensionReal12, Real)                                      \
  NAME(dimAlternateUnitScale, DimAlternateUnitScale, dimensionReal13, DimensionReal13, Real)                  \
  NAME(dimLinearScaleFactor, DimLinearScaleFactor, dimensionReal14, DimensionReal14, Real)                    \
  NAME(dimTextVerticalPosition, DimTextVerticalPosition, dimensionReal15, DimensionReal15, Real)              \
  NAME(dimToleranceTextScale, DimToleranceTextScale, dimensionReal16, DimensionReal16, Real)                  \
  NAME(dimTextGap, DimTextGap, dimensionReal17, DimensionReal17, Real)                                        \
  NAME(dimTextPostfix, DimTextPostfix, dimensionText1, DimensionText1, Text)                                  \
  NAME(dimAlternateTextPostfix, DimAlternateTextPostfix, dimensionText2, DimensionText2, Text)                \
  NAME(dimArrowBlock, DimArrowBlock, dimensionBlockName1, DimensionBlockName1, Text)                          \
  NAME(dimFirstArrowBlock, DimFirstArrowBlock, dimensionBlockName2, DimensionBlockName2, Text)                \
  NAME(dimSecondArrowBlock, DimSecondArrowBlock, dimensionBlockName3, DimensionBlockName3, Text)              \
  NAME(dimDimensionLineColour, DimDimensionLineColour, dimensionColour1, DimensionColour1, Colour)            \
  NAME(dimExtensionLineColour, DimExtensionLineColour, dimensionColour2, DimensionColour2, Colour)            \
  NAME(dimTextColour, DimTextColour, dimensionColour3, DimensionColour3, Colour)                              \
  NAME(headerLongA, HeaderLongA, referenceObjectId, ReferenceObjectId, ObjectId)                              \
  NAME(headerShortK, HeaderShortK, integerSetting9, IntegerSetting9, Int16)                                   \
  NAME(headerRealG, HeaderRealG, realSetting8, RealSetting8, Real)                                            \
  NAME(newEntityLinetypeScale, NewEntityLinetypeScale, currentLinetypeScale, CurrentLinetypeScale, Real)      \
  NAME(headerShortL, HeaderShortL, integerSetting10, IntegerSetting10, Int16)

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
  FLAG(dimensionFlag7, DimensionFlag7, 0, &g_dimension_settings.flags[8], 1, GEN)                          \
  FLAG(dimensionFlag8, DimensionFlag8, 0, &g_dimension_settings.flags[10], 1, GEN)                         \
  FLAG(dimensionFlag9, DimensionFlag9, 0, &g_dimension_settings.flags[11], 1, GEN)                         \
  FLAG(dimensionFlag10, DimensionFlag10, 0, &g_dimension_settings.flags[12], 1, GEN)                       \
  FLAG(dimensionFlag11, DimensionFlag11, 0, &g_dimension_settings.flags[13], 1, GEN)                       \
  BYTE(dimensionByte2, DimensionByte2, 0, &g_dimension_settings.flags[9], 1, GEN)                          \
  BYTE(dimensionByte3, DimensionByte3, 0, &g_dimension_settings.flags[7], 1, GEN)                          \
  FLAG(dimensionFlag12, DimensionFlag12, 0, &g_dimension_settings.bytes[1], 1, GEN)                        \
  FLAG(dimensionFlag13, DimensionFlag13, 0, &g_dimension_settings.bytes[2], 1, GEN)                        \
  BYTE(dimensionByte1, DimensionByte1, 0, &g_dimension_settings.bytes[3], 1, GEN)                          \
  BYTE(dimensionByte4, DimensionByte4, 0, &g_dimension_settings.bytes[0], 1, GEN)                          \
  BYTE(dimensionByte5, DimensionByte5, 0, &g_dimension_settings.bytes[7], 1, GEN)                          \
  FLAG(dimensionFlag14, DimensionFlag14, 0, &g_dimension_settings.bytes[8], 1, GEN)                        \
  BYTE(dimensionByte6, DimensionByte6, 0, &g_dimension_settings.bytes[4], 1, GEN)                          \
  BYTE(dimensionByte7, DimensionByte7, 0, &g_dimension_settings.bytes[5], 1, GEN)                          \
  BYTE(dimensionByte8, DimensionByte8, 0, &g_dimension_settings.bytes[6], 1, GEN)                          \
  BYTE(dimensionByte9, DimensionByte9, 0, &g_dimension_settings.flags[6], 1, GEN)                          \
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

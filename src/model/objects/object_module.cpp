#include "model/objects/object_module.h"

#include "model/objects/deep_clone.h"
#include "serialization/memory_serializer.h"
#include "model/undo/undo_recorder.h"
#include "platform/state_reset.h"
#include "serialization/forwarding_serializer.h"

#include "api/facade.h"
#include "store/handle64.h"
#include "store/app_names.h"
#include "model/objects/current_database.h"
#include "foundation/base_services.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/group.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "model/objects/extended_data.h"
#include "model/objects/proxy_objects.h"

namespace tracery {

ImplDispatcher* g_dispatcher = nullptr;
RuntimeObject* g_scratch_serializer = nullptr;
RuntimeObject* g_registry_object = nullptr;
uintptr_t g_tagged_word_default = 0;

const char* const kRegistryEntryName = "ObjectModelRegistry";
const char* const kDispatcherServiceName = "ImplDispatcher";

namespace {

int g_bulk_flag = 0;

// A creator for the rows whose class is not built yet: the descriptor answers kind-of tests and
// names, and create gives null until the class's own creator takes this place.
constexpr ClassCreator kNotBuiltYet = nullptr;

RuntimeObject* create_line_entity() { return g_entity_class_creators.line ? g_entity_class_creators.line() : nullptr; }
RuntimeObject* create_circle_entity() {
  return g_entity_class_creators.circle ? g_entity_class_creators.circle() : nullptr;
}
RuntimeObject* create_arc_entity() { return g_entity_class_creators.arc ? g_entity_class_creators.arc() : nullptr; }
RuntimeObject* create_text_entity() { return g_entity_class_creators.text ? g_entity_class_creators.text() : nullptr; }
RuntimeObject* create_point_entity() { return g_entity_class_creators.point ? g_entity_class_creators.point() : nullptr; }
RuntimeObject* create_attribute_entity() {
  return g_entity_class_creators.attribute ? g_entity_class_creators.attribute() : nullptr;
}
RuntimeObject* create_attribute_definition_entity() {
  return g_entity_class_creators.attribute_definition ? g_entity_class_creators.attribute_definition() : nullptr;
}
// The dimension base (0) and its kinds (1 + kind).
template <int N>
RuntimeObject* create_dimension_entity() {
  return g_entity_class_creators.dimensions[N] ? g_entity_class_creators.dimensions[N]() : nullptr;
}

RuntimeObject* create_block_reference_entity() {
  return g_entity_class_creators.block_reference ? g_entity_class_creators.block_reference() : nullptr;
}
RuntimeObject* create_block_array_reference_entity() {
  return g_entity_class_creators.block_array_reference ? g_entity_class_creators.block_array_reference() : nullptr;
}
RuntimeObject* create_filled_quad_entity() {
  return g_entity_class_creators.filled_quad ? g_entity_class_creators.filled_quad() : nullptr;
}
RuntimeObject* create_filled_quad_variant_entity() {
  return g_entity_class_creators.filled_quad_variant ? g_entity_class_creators.filled_quad_variant() : nullptr;
}
RuntimeObject* create_polygon_mesh_entity() {
  return g_entity_class_creators.polygon_mesh ? g_entity_class_creators.polygon_mesh() : nullptr;
}
RuntimeObject* create_polyface_mesh_entity() {
  return g_entity_class_creators.polyface_mesh ? g_entity_class_creators.polyface_mesh() : nullptr;
}
RuntimeObject* create_polygon_mesh_vertex_entity() {
  return g_entity_class_creators.polygon_mesh_vertex ? g_entity_class_creators.polygon_mesh_vertex() : nullptr;
}
RuntimeObject* create_polyface_mesh_vertex_entity() {
  return g_entity_class_creators.polyface_mesh_vertex ? g_entity_class_creators.polyface_mesh_vertex() : nullptr;
}
RuntimeObject* create_polyface_face_record_entity() {
  return g_entity_class_creators.polyface_face_record ? g_entity_class_creators.polyface_face_record() : nullptr;
}
RuntimeObject* create_polyline3d_entity() {
  return g_entity_class_creators.polyline3d ? g_entity_class_creators.polyline3d() : nullptr;
}
RuntimeObject* create_polyline3d_vertex_entity() {
  return g_entity_class_creators.polyline3d_vertex ? g_entity_class_creators.polyline3d_vertex() : nullptr;
}
RuntimeObject* create_viewport_entity() {
  return g_entity_class_creators.viewport ? g_entity_class_creators.viewport() : nullptr;
}
RuntimeObject* create_shape_entity() { return g_entity_class_creators.shape ? g_entity_class_creators.shape() : nullptr; }
RuntimeObject* create_face3d_entity() { return g_entity_class_creators.face3d ? g_entity_class_creators.face3d() : nullptr; }
RuntimeObject* create_paragraph_text_entity() {
  return g_entity_class_creators.paragraph_text ? g_entity_class_creators.paragraph_text() : nullptr;
}
RuntimeObject* create_sequence_end_entity() {
  return g_entity_class_creators.sequence_end ? g_entity_class_creators.sequence_end() : nullptr;
}
RuntimeObject* create_polyline_vertex_entity() {
  return g_entity_class_creators.polyline_vertex ? g_entity_class_creators.polyline_vertex() : nullptr;
}
RuntimeObject* create_polyline_entity() {
  return g_entity_class_creators.polyline ? g_entity_class_creators.polyline() : nullptr;
}
RuntimeObject* create_ellipse_entity() {
  return g_entity_class_creators.ellipse ? g_entity_class_creators.ellipse() : nullptr;
}
RuntimeObject* create_styled_text_entity() {
  return g_entity_class_creators.styled_text ? g_entity_class_creators.styled_text() : nullptr;
}
RuntimeObject* create_leader_entity() {
  return g_entity_class_creators.leader ? g_entity_class_creators.leader() : nullptr;
}
RuntimeObject* create_unbounded_line_entity() {
  return g_entity_class_creators.unbounded_line ? g_entity_class_creators.unbounded_line() : nullptr;
}
RuntimeObject* create_unbounded_line_twin_entity() {
  return g_entity_class_creators.unbounded_line_twin ? g_entity_class_creators.unbounded_line_twin() : nullptr;
}
RuntimeObject* create_embedded_data_entity() {
  return g_entity_class_creators.embedded_data_entity ? g_entity_class_creators.embedded_data_entity() : nullptr;
}
RuntimeObject* create_multi_line_entity() {
  return g_entity_class_creators.multi_line ? g_entity_class_creators.multi_line() : nullptr;
}
RuntimeObject* create_spline_entity() {
  return g_entity_class_creators.spline ? g_entity_class_creators.spline() : nullptr;
}
RuntimeObject* create_planar_area_entity() {
  return g_entity_class_creators.planar_area ? g_entity_class_creators.planar_area() : nullptr;
}
RuntimeObject* create_area_entity_entity() {
  return g_entity_class_creators.area_entity ? g_entity_class_creators.area_entity() : nullptr;
}
RuntimeObject* create_additional_entity_entity() {
  return g_entity_class_creators.additional_entity ? g_entity_class_creators.additional_entity() : nullptr;
}
RuntimeObject* create_database_holder() { return new_runtime_object<DatabaseHolder>(); }
RuntimeObject* create_extended_data_list() { return new_runtime_object<ExtendedDataList>(); }
// The block markers, made by the factory that the entity classes install, so that their records
// can be read back from drawing files.
RuntimeObject* create_block_begin_marker() { return g_block_marker_factory ? g_block_marker_factory(0) : nullptr; }
RuntimeObject* create_block_end_marker() { return g_block_marker_factory ? g_block_marker_factory(1) : nullptr; }

struct ClassRegistration {
  ClassDescriptor** slot;
  const char* name;
  const char* parent;
  ClassCreator creator;
  const char* record_name;
  const char* second_name;
};

// Registration order of module_start: the root, the abstract bases, the entity facades, the
// five classes of the run-time library's modules, then groups, serializers, dictionaries,
// tables and records. Parents need not come before their children; resolve_runtime_classes
// links them afterwards.
const ClassRegistration kRegistrations[] = {
    // step 2
    {&g_root_class_desc, "RuntimeObject", nullptr, nullptr, nullptr, nullptr},
    // step 3
    {&g_database_class_desc, "DatabaseFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_database_member_class_desc, "DatabaseMemberFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_entity_class_desc, "EntityFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_complex_entity_class_desc, "ComplexEntityFacade", "EntityFacade", nullptr, nullptr, nullptr},
    {&g_subentity_class_desc, "SubentityFacade", "EntityFacade", nullptr, nullptr, nullptr},
    {&g_db_object_class_desc, "DbObjectFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_object_container_class_desc, "ObjectContainerFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_sorted_element_class_desc, "SortedElementFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_notification_target_class_desc, "NotificationTargetFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_interchange_object_class_desc, "InterchangeObjectFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_surface_entity_class_desc, "SurfaceEntityFacade", "EntityFacade", nullptr, nullptr, nullptr},
    {&g_curve_class_desc, "CurveFacade", "EntityFacade", nullptr, nullptr, nullptr},
    // step 4
    {&g_multi_line_class_desc, "MultiLineFacade", "EntityFacade", create_multi_line_entity, "MULTI_LINE", "MultiLine"},
    {&g_paragraph_text_class_desc, "ParagraphTextFacade", "EntityFacade", create_paragraph_text_entity, "PARAGRAPH_TEXT", "ParagraphText"},
    {&g_text_class_desc, "TextFacade", "EntityFacade", create_text_entity, "TEXT", "Text"},
    {&g_attribute_class_desc, "AttributeFacade", "TextFacade", create_attribute_entity, "ATTRIBUTE", "Attribute"},
    {&g_attribute_definition_class_desc, "AttributeDefinitionFacade", "TextFacade", create_attribute_definition_entity, "ATTRIBUTE_DEFINITION", "AttributeDefinition"},
    {&g_block_begin_class_desc, "BlockBeginFacade", "EntityFacade", create_block_begin_marker, "BLOCK_BEGIN", "BlockBegin"},
    {&g_block_end_class_desc, "BlockEndFacade", "EntityFacade", create_block_end_marker, "BLOCK_END", "BlockEnd"},
    {&g_sequence_end_class_desc, "SequenceEndFacade", "EntityFacade", create_sequence_end_entity, "SEQUENCE_END", "SequenceEnd"},
    {&g_block_reference_class_desc, "BlockReferenceFacade", "EntityFacade", create_block_reference_entity, "BLOCK_REFERENCE", "BlockReference"},
    {&g_block_array_reference_class_desc, "BlockArrayReferenceFacade", "BlockReferenceFacade", create_block_array_reference_entity, "BLOCK_ARRAY_REFERENCE", "BlockArrayReference"},
    {&g_vertex_class_desc, "VertexFacade", "EntityFacade", nullptr, nullptr, nullptr},
    {&g_polyline_vertex_class_desc, "PolylineVertexFacade", "VertexFacade", create_polyline_vertex_entity, "POLYLINE_VERTEX", "PolylineVertex"},
    {&g_polyline3d_vertex_class_desc, "Polyline3dVertexFacade", "VertexFacade", create_polyline3d_vertex_entity, "POLYLINE3D_VERTEX", "Polyline3dVertex"},
    {&g_polygon_mesh_vertex_class_desc, "PolygonMeshVertexFacade", "VertexFacade", create_polygon_mesh_vertex_entity, "POLYGON_MESH_VERTEX", "PolygonMeshVertex"},
    {&g_polyface_mesh_vertex_class_desc, "PolyfaceMeshVertexFacade", "VertexFacade", create_polyface_mesh_vertex_entity, "POLYFACE_MESH_VERTEX", "PolyfaceMeshVertex"},
    {&g_polyface_face_record_class_desc, "PolyfaceFaceRecordFacade", "VertexFacade", create_polyface_face_record_entity, "POLYFACE_FACE_RECORD", "PolyfaceFaceRecord"},
    {&g_polyline_class_desc, "PolylineFacade", "CurveFacade", create_polyline_entity, "POLYLINE", "Polyline"},
    {&g_polyline3d_class_desc, "Polyline3dFacade", "CurveFacade", create_polyline3d_entity, "POLYLINE3D", "Polyline3d"},
    {&g_arc_class_desc, "ArcFacade", "CurveFacade", create_arc_entity, "ARC", "Arc"},
    {&g_circle_class_desc, "CircleFacade", "CurveFacade", create_circle_entity, "CIRCLE", "Circle"},
    {&g_line_class_desc, "LineFacade", "CurveFacade", create_line_entity, "LINE", "Line"},
    {&g_dimension_class_desc, "DimensionFacade", "EntityFacade", create_dimension_entity<0>, nullptr, nullptr},
    {&g_ordinate_dimension_class_desc, "OrdinateDimensionFacade", "DimensionFacade", create_dimension_entity<7>, "ORDINATE_DIMENSION", "OrdinateDimension"},
    {&g_rotated_dimension_class_desc, "RotatedDimensionFacade", "DimensionFacade", create_dimension_entity<1>, "ROTATED_DIMENSION", "RotatedDimension"},
    {&g_aligned_dimension_class_desc, "AlignedDimensionFacade", "DimensionFacade", create_dimension_entity<2>, "ALIGNED_DIMENSION", "AlignedDimension"},
    {&g_three_point_angular_dimension_class_desc, "ThreePointAngularDimensionFacade", "DimensionFacade", create_dimension_entity<6>, "THREE_POINT_ANGULAR_DIMENSION", "ThreePointAngularDimension"},
    {&g_two_line_angular_dimension_class_desc, "TwoLineAngularDimensionFacade", "DimensionFacade", create_dimension_entity<3>, "TWO_LINE_ANGULAR_DIMENSION", "TwoLineAngularDimension"},
    {&g_radius_dimension_class_desc, "RadiusDimensionFacade", "DimensionFacade", create_dimension_entity<5>, "RADIUS_DIMENSION", "RadiusDimension"},
    {&g_diameter_dimension_class_desc, "DiameterDimensionFacade", "DimensionFacade", create_dimension_entity<4>, "DIAMETER_DIMENSION", "DiameterDimension"},
    {&g_point_class_desc, "PointFacade", "EntityFacade", create_point_entity, "POINT", "Point"},
    {&g_face3d_class_desc, "Face3dFacade", "EntityFacade", create_face3d_entity, "FACE3D", "Face3d"},
    {&g_polyface_mesh_class_desc, "PolyfaceMeshFacade", "EntityFacade", create_polyface_mesh_entity, "POLYFACE_MESH", "PolyfaceMesh"},
    {&g_polygon_mesh_class_desc, "PolygonMeshFacade", "EntityFacade", create_polygon_mesh_entity, "POLYGON_MESH", "PolygonMesh"},
    {&g_filled_quad_variant_class_desc, "FilledQuadVariantFacade", "EntityFacade", create_filled_quad_variant_entity, "FILLED_QUAD_VARIANT", "FilledQuadVariant"},
    {&g_filled_quad_class_desc, "FilledQuadFacade", "EntityFacade", create_filled_quad_entity, "FILLED_QUAD", "FilledQuad"},
    {&g_shape_class_desc, "ShapeFacade", "EntityFacade", create_shape_entity, "SHAPE", "Shape"},
    {&g_viewport_class_desc, "ViewportFacade", "EntityFacade", create_viewport_entity, "VIEWPORT", "Viewport"},
    {&g_styled_text_class_desc, "StyledTextFacade", "EntityFacade", create_styled_text_entity, "STYLED_TEXT", "StyledText"},
    {&g_leader_class_desc, "LeaderFacade", "CurveFacade", create_leader_entity, "LEADER", "Leader"},
    {&g_multi_line_style_class_desc, "MultiLineStyleFacade", "DbObjectFacade", create_multi_line_style_facade, "MULTI_LINE_STYLE", "MultiLineStyle"},
    // step 5
    {&g_ellipse_class_desc, "EllipseFacade", "CurveFacade", create_ellipse_entity, "ELLIPSE", "Ellipse"},
    {&g_spline_class_desc, "SplineFacade", "CurveFacade", create_spline_entity, "SPLINE", "Spline"},
    {&g_planar_area_class_desc, "PlanarAreaFacade", "EntityFacade", create_planar_area_entity, "PLANAR_AREA", "PlanarArea"},
    {&g_area_entity_class_desc, "AreaEntityFacade", "EntityFacade", create_area_entity_entity, "AREA_ENTITY", "AreaEntity"},
    {&g_additional_entity_class_desc, "AdditionalEntityFacade", "EntityFacade", create_additional_entity_entity, "ADDITIONAL_ENTITY", "AdditionalEntity"},
    // step 6
    {&g_group_class_desc, "GroupFacade", "DbObjectFacade", create_group_facade, "GROUP", "Group"},
    {&g_serializer_class_desc, "Serializer", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_memory_serializer_class_desc, "MemorySerializer", "Serializer", kNotBuiltYet, nullptr, nullptr},
    {&g_display_link_class_desc, "DisplayLink", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_entity_graphics_class_desc, "EntityGraphics", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_object_iterator_base_class_desc, "ObjectIteratorBase", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_multi_line_style_element_class_desc, "MultiLineStyleElement", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_dictionary_class_desc, "DictionaryFacade", "DbObjectFacade", create_dictionary_facade, "DICTIONARY", "Dictionary"},
    {&g_dictionary_iterator_class_desc, "DictionaryIteratorFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_embedded_data_entity_class_desc, "EmbeddedDataEntityFacade", "EntityFacade", create_embedded_data_entity, "EMBEDDED_DATA_ENTITY", "EmbeddedDataEntity"},
    {&g_group_iterator_class_desc, "GroupIteratorFacade", "RuntimeObject", nullptr, nullptr, nullptr},
    {&g_extended_data_list_class_desc, "ExtendedDataList", "RuntimeObject", create_extended_data_list, nullptr, nullptr},
    {&g_database_holder_class_desc, "DatabaseHolder", "RuntimeObject", create_database_holder, nullptr, nullptr},
    {&g_tagged_text_reader_class_desc, "TaggedTextReader", "RuntimeObject", kNotBuiltYet, nullptr, nullptr},
    {&g_tagged_text_writer_class_desc, "TaggedTextWriter", "RuntimeObject", kNotBuiltYet, nullptr, nullptr},
    {&g_table_class_desc, "TableFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_block_table_class_desc, "BlockTableFacade", "TableFacade", create_block_table_facade, "BLOCK_TABLE", "BlockTable"},
    {&g_layer_table_class_desc, "LayerTableFacade", "TableFacade", create_layer_table_facade, "LAYER_TABLE", "LayerTable"},
    {&g_text_style_table_class_desc, "TextStyleTableFacade", "TableFacade", create_text_style_table_facade, "TEXT_STYLE_TABLE", "TextStyleTable"},
    {&g_font_file_table_class_desc, "FontFileTableFacade", "TableFacade", create_font_file_table_facade, "FONT_FILE_TABLE", "FontFileTable"},
    {&g_linetype_table_class_desc, "LinetypeTableFacade", "TableFacade", create_linetype_table_facade, "LINETYPE_TABLE", "LinetypeTable"},
    {&g_view_table_base_class_desc, "ViewTableBaseFacade", "TableFacade", create_view_table_base_facade, "VIEW_TABLE_BASE", "ViewTableBase"},
    {&g_view_table_class_desc, "ViewTableFacade", "ViewTableBaseFacade", create_view_table_facade, "VIEW_TABLE", "ViewTable"},
    {&g_coordinate_system_table_class_desc, "CoordinateSystemTableFacade", "TableFacade", create_coordinate_system_table_facade, "COORDINATE_SYSTEM_TABLE", "CoordinateSystemTable"},
    {&g_viewport_config_table_class_desc, "ViewportConfigTableFacade", "ViewTableBaseFacade", create_viewport_config_table_facade, "VIEWPORT_CONFIG_TABLE", "ViewportConfigTable"},
    {&g_app_name_table_class_desc, "AppNameTableFacade", "TableFacade", create_app_name_table_facade, "APP_NAME_TABLE", "AppNameTable"},
    {&g_dimension_style_table_class_desc, "DimensionStyleTableFacade", "TableFacade", create_dimension_style_table_facade, "DIMENSION_STYLE_TABLE", "DimensionStyleTable"},
    {&g_viewport_entity_table_class_desc, "ViewportEntityTableFacade", "TableFacade", create_viewport_entity_table_facade, "VIEWPORT_ENTITY_TABLE", "ViewportEntityTable"},
    {&g_table_record_class_desc, "TableRecordFacade", "DbObjectFacade", create_table_record_facade, "TABLE_RECORD", "TableRecord"},
    {&g_block_record_class_desc, "BlockRecordFacade", "TableRecordFacade", create_block_record_facade, "BLOCK_RECORD", "BlockRecord"},
    {&g_layer_record_class_desc, "LayerRecordFacade", "TableRecordFacade", create_layer_record_facade, "LAYER_RECORD", "LayerRecord"},
    {&g_text_style_record_class_desc, "TextStyleRecordFacade", "TableRecordFacade", create_text_style_record_facade, "TEXT_STYLE_RECORD", "TextStyleRecord"},
    {&g_font_file_record_class_desc, "FontFileRecordFacade", "TableRecordFacade", create_font_file_record_facade, "FONT_FILE_RECORD", "FontFileRecord"},
    {&g_linetype_record_class_desc, "LinetypeRecordFacade", "TableRecordFacade", create_linetype_record_facade, "LINETYPE_RECORD", "LinetypeRecord"},
    {&g_view_record_base_class_desc, "ViewRecordBaseFacade", "TableRecordFacade", create_view_record_base_facade, "VIEW_RECORD_BASE", "ViewRecordBase"},
    {&g_view_record_class_desc, "ViewRecordFacade", "ViewRecordBaseFacade", create_view_record_facade, "VIEW_RECORD", "ViewRecord"},
    {&g_coordinate_system_record_class_desc, "CoordinateSystemRecordFacade", "TableRecordFacade", create_coordinate_system_record_facade, "COORDINATE_SYSTEM_RECORD", "CoordinateSystemRecord"},
    {&g_viewport_config_record_class_desc, "ViewportConfigRecordFacade", "ViewRecordBaseFacade", create_viewport_config_record_facade, "VIEWPORT_CONFIG_RECORD", "ViewportConfigRecord"},
    {&g_app_name_record_class_desc, "AppNameRecordFacade", "TableRecordFacade", create_app_name_record_facade, "APP_NAME_RECORD", "AppNameRecord"},
    {&g_dimension_style_record_class_desc, "DimensionStyleRecordFacade", "TableRecordFacade", create_dimension_style_record_facade, "DIMENSION_STYLE_RECORD", "DimensionStyleRecord"},
    {&g_viewport_entity_record_class_desc, "ViewportEntityRecordFacade", "TableRecordFacade", create_viewport_entity_record_facade, "VIEWPORT_ENTITY_RECORD", "ViewportEntityRecord"},
    {&g_unbounded_line_twin_class_desc, "UnboundedLineTwinFacade", "CurveFacade", create_unbounded_line_twin_entity, "UNBOUNDED_LINE_TWIN", "UnboundedLineTwin"},
    {&g_unbounded_line_class_desc, "UnboundedLineFacade", "CurveFacade", create_unbounded_line_entity, "UNBOUNDED_LINE", "UnboundedLine"},
    {&g_add_on_object_class_desc, "AddOnObjectFacade", "DbObjectFacade", nullptr, nullptr, nullptr},
    {&g_add_on_entity_class_desc, "AddOnEntityFacade", "EntityFacade", nullptr, nullptr, nullptr},
};

// A standing dictionary of the service registry, or null when it is absent or not a dictionary.
RuntimeDictionary* standing_dictionary(const char* name) {
  RuntimeObject* found = service_registry()->lookup(name);
  auto* dictionary = dynamic_cast<RuntimeDictionary*>(found);
  if (!dictionary || !dictionary->isA() || !dictionary->isA()->isDerivedFrom(dictionary_class_descriptor()))
    return nullptr;
  return dictionary;
}

// The registry object of the service dictionary's entry; null when any link is missing.
RuntimeObject* find_registry_object() {
  RuntimeDictionary* services = standing_dictionary(kServiceDictionaryName);
  if (!services) return nullptr;
  auto* entry = dynamic_cast<RegistryEntry*>(services->lookup(kRegistryEntryName));
  if (!entry || !entry->isA() || !entry->isA()->isDerivedFrom(dictionary_entry_descriptor()))
    return nullptr;
  return entry->value();
}

}  // namespace

// ---- Start and end ----------------------------------------------------------------------

void module_start() {
  TR_ASSERT(!g_dispatcher);
  // The owned-object filing of the id collectors opens objects through the model.
  g_filing_object_opener = open_object;
  if (g_dispatcher) return;
  g_registry_object = find_registry_object();
  for (const ClassRegistration& r : kRegistrations)
    if (!*r.slot) *r.slot = register_runtime_class(r.name, r.parent, 0, r.creator, r.record_name, r.second_name);
  register_id_collecting_serializer_classes();
  resolve_runtime_classes();
  register_proxy_classes();
  register_packed_data_classes();
  install_extended_data_filing();
  install_object_copy();
  // Dimension-style records file their handle under the second handle code.
  g_dimension_style_class = g_dimension_style_record_class_desc;
  // Null when out of memory.
  g_scratch_serializer = new_runtime_object<MemorySerializer>();
  g_dispatcher = new_runtime_object<ImplDispatcher>();
  if (g_dispatcher) {
    if (RuntimeDictionary* classes = standing_dictionary(kClassDictionaryName))
      classes->enter(kDispatcherServiceName, g_dispatcher, 0);
  }
}

void module_end() {
  // No named service asks to hear of the current database's end yet; when one does, it is told
  // here, before the databases go.
  discard_all_databases();
  stop_object_paging();
  clear_current_database_cache();
  if (RuntimeDictionary* classes = standing_dictionary(kClassDictionaryName)) {
    if (g_dispatcher && classes->lookup(kDispatcherServiceName) == g_dispatcher)
      classes->remove(kDispatcherServiceName);
  }
  delete_runtime_object(g_dispatcher);
  g_dispatcher = nullptr;
  delete_runtime_object(g_scratch_serializer);
  reset_undo_recorder_state();
  free_extended_data_spare();
  g_scratch_serializer = nullptr;
  g_registry_object = nullptr;
}

ImplDispatcher* get_impl_dispatcher() { return g_dispatcher; }

EntityClassCreators g_entity_class_creators;

void reset_entity_class_creators_state() { g_entity_class_creators = EntityClassCreators{}; }
TR_REGISTER_STATE_RESET(reset_entity_class_creators_state, kResetRankDataModel)

namespace {

// Each entity class whose creator is one of the entity layer's: its creator, its descriptor and
// the slot the entity layer installs the class's own creator in.
struct EntityCreatorRow {
  ClassCreator creator;
  ClassDescriptor* const* descriptor;
  const ClassCreator* slot;
};

const EntityCreatorRow* entity_creator_row(ClassCreator creator) {
  static const EntityCreatorRow kRows[] = {
      {create_line_entity, &g_line_class_desc, &g_entity_class_creators.line},
      {create_circle_entity, &g_circle_class_desc, &g_entity_class_creators.circle},
      {create_arc_entity, &g_arc_class_desc, &g_entity_class_creators.arc},
      {create_text_entity, &g_text_class_desc, &g_entity_class_creators.text},
      {create_point_entity, &g_point_class_desc, &g_entity_class_creators.point},
      {create_attribute_entity, &g_attribute_class_desc, &g_entity_class_creators.attribute},
      {create_attribute_definition_entity, &g_attribute_definition_class_desc, &g_entity_class_creators.attribute_definition},
      {create_block_reference_entity, &g_block_reference_class_desc, &g_entity_class_creators.block_reference},
      {create_block_array_reference_entity, &g_block_array_reference_class_desc, &g_entity_class_creators.block_array_reference},
      {create_filled_quad_entity, &g_filled_quad_class_desc, &g_entity_class_creators.filled_quad},
      {create_filled_quad_variant_entity, &g_filled_quad_variant_class_desc, &g_entity_class_creators.filled_quad_variant},
      {create_polygon_mesh_entity, &g_polygon_mesh_class_desc, &g_entity_class_creators.polygon_mesh},
      {create_polyface_mesh_entity, &g_polyface_mesh_class_desc, &g_entity_class_creators.polyface_mesh},
      {create_polygon_mesh_vertex_entity, &g_polygon_mesh_vertex_class_desc, &g_entity_class_creators.polygon_mesh_vertex},
      {create_polyface_mesh_vertex_entity, &g_polyface_mesh_vertex_class_desc, &g_entity_class_creators.polyface_mesh_vertex},
      {create_polyface_face_record_entity, &g_polyface_face_record_class_desc, &g_entity_class_creators.polyface_face_record},
      {create_polyline3d_entity, &g_polyline3d_class_desc, &g_entity_class_creators.polyline3d},
      {create_polyline3d_vertex_entity, &g_polyline3d_vertex_class_desc, &g_entity_class_creators.polyline3d_vertex},
      {create_shape_entity, &g_shape_class_desc, &g_entity_class_creators.shape},
      {create_viewport_entity, &g_viewport_class_desc, &g_entity_class_creators.viewport},
      {create_face3d_entity, &g_face3d_class_desc, &g_entity_class_creators.face3d},
      {create_paragraph_text_entity, &g_paragraph_text_class_desc, &g_entity_class_creators.paragraph_text},
      {create_ellipse_entity, &g_ellipse_class_desc, &g_entity_class_creators.ellipse},
      {create_spline_entity, &g_spline_class_desc, &g_entity_class_creators.spline},
      {create_planar_area_entity, &g_planar_area_class_desc, &g_entity_class_creators.planar_area},
      {create_area_entity_entity, &g_area_entity_class_desc, &g_entity_class_creators.area_entity},
      {create_additional_entity_entity, &g_additional_entity_class_desc, &g_entity_class_creators.additional_entity},
      {create_leader_entity, &g_leader_class_desc, &g_entity_class_creators.leader},
      {create_styled_text_entity, &g_styled_text_class_desc, &g_entity_class_creators.styled_text},
      {create_unbounded_line_entity, &g_unbounded_line_class_desc, &g_entity_class_creators.unbounded_line},
      {create_unbounded_line_twin_entity, &g_unbounded_line_twin_class_desc, &g_entity_class_creators.unbounded_line_twin},
      {create_embedded_data_entity, &g_embedded_data_entity_class_desc, &g_entity_class_creators.embedded_data_entity},
      {create_multi_line_entity, &g_multi_line_class_desc, &g_entity_class_creators.multi_line},
      {create_sequence_end_entity, &g_sequence_end_class_desc, &g_entity_class_creators.sequence_end},
      {create_polyline_vertex_entity, &g_polyline_vertex_class_desc, &g_entity_class_creators.polyline_vertex},
      {create_polyline_entity, &g_polyline_class_desc, &g_entity_class_creators.polyline},
      {create_dimension_entity<0>, &g_dimension_class_desc, &g_entity_class_creators.dimensions[0]},
      {create_dimension_entity<1>, &g_rotated_dimension_class_desc, &g_entity_class_creators.dimensions[1]},
      {create_dimension_entity<2>, &g_aligned_dimension_class_desc, &g_entity_class_creators.dimensions[2]},
      {create_dimension_entity<3>, &g_two_line_angular_dimension_class_desc, &g_entity_class_creators.dimensions[3]},
      {create_dimension_entity<4>, &g_diameter_dimension_class_desc, &g_entity_class_creators.dimensions[4]},
      {create_dimension_entity<5>, &g_radius_dimension_class_desc, &g_entity_class_creators.dimensions[5]},
      {create_dimension_entity<6>, &g_three_point_angular_dimension_class_desc, &g_entity_class_creators.dimensions[6]},
      {create_dimension_entity<7>, &g_ordinate_dimension_class_desc, &g_entity_class_creators.dimensions[7]},
  };
  // Objects are mostly made many of one class in a row: the row of the last creator is kept.
  static const EntityCreatorRow* last = nullptr;
  if (last && last->creator == creator) return last;
  for (const EntityCreatorRow& row : kRows) {
    if (row.creator != creator) continue;
    last = &row;
    return last;
  }
  return nullptr;
}

}  // namespace

ClassCreator class_maker(const ClassDescriptor* cls) {
  if (!cls || !cls->creator()) return nullptr;
  const EntityCreatorRow* row = entity_creator_row(cls->creator());
  if (!row || cls != *row->descriptor) return cls->creator();
  return *row->slot;
}

int class_has_creator(const ClassDescriptor* cls) {
  if (!cls || !cls->creator()) return 0;
  const EntityCreatorRow* row = entity_creator_row(cls->creator());
  if (!row || cls != *row->descriptor) return 1;
  return *row->slot ? 1 : 0;
}

DatabaseFacade* current_database() { return g_current_database; }

// ---- Opening objects by id --------------------------------------------------------------

Status open_object(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (id.isNull()) return StatusNullId;
  return open_by_id(id.entry(), out, mode, flag, 0);
}

Status open_object_live(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (id.isNull()) return StatusNullId;
  return open_by_id_live(id.entry(), out, mode, flag, 0);
}

Status open_object_upgrading(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (mode != 1) return open_object(out, id, mode, flag);
  Status status = open_object(out, id, 0, flag);
  if (status != StatusOk) {
    *out = nullptr;
    return status;
  }
  PersistentObject* impl = persistent_impl_of(*out);
  if (impl) impl->setFlags(kObjInternalOpen);
  status = (*out)->upgradeOpen();
  if (impl) impl->clearFlags(kObjInternalOpen);
  if (status != StatusOk) (*out)->close();
  return status;
}

Status open_object_retrying(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  constexpr int kRetries = 21;
  Status status = open_object(out, id, mode, flag);
  for (int retry = 0; retry < kRetries && (status == StatusAlreadyOpenForRead || status == StatusAlreadyOpenForWrite);
       ++retry) {
    DbObjectFacade* holder = nullptr;
    Status fetched = resolve_id(id.entry(), &holder);
    if (fetched == StatusOk && !holder) fetched = StatusNoObject;
    if (fetched != StatusOk)
      check_call_result("resolve_id(id.entry(), &holder)", __FILE__, __LINE__, status_text(fetched));
    else
      holder->cancel();
    status = open_object(out, id, mode, flag);
  }
  if (status != StatusOk) *out = nullptr;
  return status;
}

// ---- Entity names for applications --------------------------------------------------------

Status id_to_app_name(AppEntityName* out, ObjectId id) {
  if (id.isNull()) return StatusNullId;
  if (!out) return StatusMissingArgument;
  out->id_word = reinterpret_cast<uintptr_t>(id.entry());
  app_name_tag(out);
  return StatusOk;
}

Status app_name_to_id(ObjectId* out, const AppEntityName* name) {
  if (!out || !name) return StatusMissingArgument;
  if (!app_name_check(name)) return StatusNotValid;
  *out = ObjectId(reinterpret_cast<IdEntry*>(name->id_word));
  return StatusOk;
}

// ---- Tagged words, bulk flag, diagnostics ------------------------------------------------

uintptr_t* tagged_word_value(uintptr_t* out, uintptr_t word) {
  *out = tagged_word_is_value(word) ? word & ~static_cast<uintptr_t>(1) : g_tagged_word_default;
  return out;
}

void set_bulk_flag(int value) { g_bulk_flag = value; }
int bulk_flag() { return g_bulk_flag; }

void print_id_handle(ObjectId id) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id(id.entry(), &object);
  if (status != StatusOk) check_call_result("resolve_id(id.entry(), &object)", __FILE__, __LINE__, status_text(status));
  TR_ASSERT(object);
  if (!object) return;
  Handle64 handle;
  object->getHandle(&handle);
  char text[Handle64::kHexBufferSize];
  handle.toHex(text);
  report_formatted("object handle %s", text);
}

void report_object_error(Status code, const RuntimeObject* object) {
  if (object) {
    const RuntimeClass* cls = object->isA();
    report_formatted("object error %d (%s) on %p, class %s", code, status_text(code),
                     static_cast<const void*>(object), cls ? cls->name() : "(none)");
  } else {
    report_formatted("object error %d (%s)", code, status_text(code));
  }
}

void reset_object_module_state() {
  g_bulk_flag = 0;
  g_tagged_word_default = 0;
}
TR_REGISTER_STATE_RESET(reset_object_module_state, kResetRankDataModel)

}  // namespace tracery

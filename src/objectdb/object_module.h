#pragma once
// The object-model module: its start and end, the run-time class descriptors of the public
// classes, the opening helpers every subsystem calls, the conversion between object ids and the
// entity names handed to applications, the tagged-word helpers, the bulk-operation flag and two
// diagnostics.
#include <cstdint>

#include "foundation/object_id.h"
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class ImplDispatcher;
class DatabaseFacade;
class DbObjectFacade;
struct AppEntityName;

// ---- Start and end ----------------------------------------------------------------------

// Registers the class descriptors, makes the process-wide implementation dispatcher and enters
// it in the class dictionary of the service registry. Called once at start-up, before any
// database exists; a second call before module_end is an assertion and does nothing.
void module_start();
// Discards every database, takes the dispatcher out of the registry and destroys it.
// Descriptors stay: they live as long as the process.
void module_end();

// The one implementation dispatcher; null outside module_start .. module_end.
extern ImplDispatcher* g_dispatcher;

// Creators of the entity classes that the entity layer installs at start-up
// (install_entity_classes). A descriptor whose creator is not installed makes no object, as a
// class that is not built (230).
struct EntityClassCreators {
  ClassCreator line = nullptr;
  ClassCreator circle = nullptr;
  ClassCreator arc = nullptr;
  ClassCreator text = nullptr;
  ClassCreator sequence_end = nullptr;
  ClassCreator polyline_vertex = nullptr;
  ClassCreator polyline = nullptr;
  ClassCreator point = nullptr;
  ClassCreator filled_quad = nullptr;
  ClassCreator filled_quad_variant = nullptr;
  ClassCreator face3d = nullptr;
  ClassCreator shape = nullptr;
  ClassCreator polyline3d = nullptr;
  ClassCreator polyline3d_vertex = nullptr;
  ClassCreator polygon_mesh = nullptr;
  ClassCreator polyface_mesh = nullptr;
  ClassCreator polygon_mesh_vertex = nullptr;
  ClassCreator polyface_mesh_vertex = nullptr;
  ClassCreator polyface_face_record = nullptr;
};
extern EntityClassCreators g_entity_class_creators;
// 0 for a descriptor that has no creator, or whose entity-layer creator is not installed.
int class_has_creator(const ClassDescriptor* cls);
// No entity-layer creator installed.
void reset_entity_class_creators_state();
ImplDispatcher* get_impl_dispatcher();

// The scratch memory serializer of the module, made by module_start (null when out of memory).
extern RuntimeObject* g_scratch_serializer;
// The object the service dictionary's registry entry gives at start (null when there is none).
// The entry's owner keeps it: module_end only forgets it.
extern RuntimeObject* g_registry_object;

// Names in the service registry: the registry entry looked up at start, and the name under
// which the dispatcher is entered in the class dictionary.
extern const char* const kRegistryEntryName;
extern const char* const kDispatcherServiceName;

// The current database (null when none).
DatabaseFacade* current_database();

// ---- Class descriptors ------------------------------------------------------------------

// One descriptor per public class (and a few other run-time classes), registered by
// module_start in a fixed order and null before it. The accessors return the globals.
extern ClassDescriptor* g_root_class_desc;
extern ClassDescriptor* g_database_class_desc;
extern ClassDescriptor* g_database_member_class_desc;
extern ClassDescriptor* g_entity_class_desc;
extern ClassDescriptor* g_complex_entity_class_desc;
extern ClassDescriptor* g_subentity_class_desc;
extern ClassDescriptor* g_db_object_class_desc;
extern ClassDescriptor* g_object_container_class_desc;
extern ClassDescriptor* g_sorted_element_class_desc;
extern ClassDescriptor* g_notification_target_class_desc;
extern ClassDescriptor* g_interchange_object_class_desc;
extern ClassDescriptor* g_surface_entity_class_desc;
extern ClassDescriptor* g_curve_class_desc;
extern ClassDescriptor* g_multi_line_class_desc;
extern ClassDescriptor* g_paragraph_text_class_desc;
extern ClassDescriptor* g_text_class_desc;
extern ClassDescriptor* g_attribute_class_desc;
extern ClassDescriptor* g_attribute_definition_class_desc;
extern ClassDescriptor* g_block_begin_class_desc;
extern ClassDescriptor* g_block_end_class_desc;
extern ClassDescriptor* g_sequence_end_class_desc;
extern ClassDescriptor* g_block_reference_class_desc;
extern ClassDescriptor* g_block_array_reference_class_desc;
extern ClassDescriptor* g_vertex_class_desc;
extern ClassDescriptor* g_polyline_vertex_class_desc;
extern ClassDescriptor* g_polyline3d_vertex_class_desc;
extern ClassDescriptor* g_polygon_mesh_vertex_class_desc;
extern ClassDescriptor* g_polyface_mesh_vertex_class_desc;
extern ClassDescriptor* g_polyface_face_record_class_desc;
extern ClassDescriptor* g_polyline_class_desc;
extern ClassDescriptor* g_polyline3d_class_desc;
extern ClassDescriptor* g_arc_class_desc;
extern ClassDescriptor* g_circle_class_desc;
extern ClassDescriptor* g_line_class_desc;
extern ClassDescriptor* g_dimension_class_desc;
extern ClassDescriptor* g_ordinate_dimension_class_desc;
extern ClassDescriptor* g_rotated_dimension_class_desc;
extern ClassDescriptor* g_aligned_dimension_class_desc;
extern ClassDescriptor* g_three_point_angular_dimension_class_desc;
extern ClassDescriptor* g_two_line_angular_dimension_class_desc;
extern ClassDescriptor* g_radius_dimension_class_desc;
extern ClassDescriptor* g_diameter_dimension_class_desc;
extern ClassDescriptor* g_point_class_desc;
extern ClassDescriptor* g_face3d_class_desc;
extern ClassDescriptor* g_polyface_mesh_class_desc;
extern ClassDescriptor* g_polygon_mesh_class_desc;
extern ClassDescriptor* g_filled_quad_variant_class_desc;
extern ClassDescriptor* g_filled_quad_class_desc;
extern ClassDescriptor* g_shape_class_desc;
extern ClassDescriptor* g_viewport_class_desc;
extern ClassDescriptor* g_styled_text_class_desc;
extern ClassDescriptor* g_leader_class_desc;
extern ClassDescriptor* g_multi_line_style_class_desc;
extern ClassDescriptor* g_ellipse_class_desc;
extern ClassDescriptor* g_spline_class_desc;
extern ClassDescriptor* g_planar_area_class_desc;
extern ClassDescriptor* g_area_entity_class_desc;
extern ClassDescriptor* g_additional_entity_class_desc;
extern ClassDescriptor* g_group_class_desc;
extern ClassDescriptor* g_serializer_class_desc;
extern ClassDescriptor* g_memory_serializer_class_desc;
extern ClassDescriptor* g_display_link_class_desc;
extern ClassDescriptor* g_entity_graphics_class_desc;
extern ClassDescriptor* g_object_iterator_base_class_desc;
extern ClassDescriptor* g_multi_line_style_element_class_desc;
extern ClassDescriptor* g_dictionary_class_desc;
extern ClassDescriptor* g_dictionary_iterator_class_desc;
extern ClassDescriptor* g_embedded_data_entity_class_desc;
extern ClassDescriptor* g_group_iterator_class_desc;
extern ClassDescriptor* g_extended_data_list_class_desc;
extern ClassDescriptor* g_database_holder_class_desc;
extern ClassDescriptor* g_tagged_text_reader_class_desc;
extern ClassDescriptor* g_tagged_text_writer_class_desc;
extern ClassDescriptor* g_table_class_desc;
extern ClassDescriptor* g_block_table_class_desc;
extern ClassDescriptor* g_layer_table_class_desc;
extern ClassDescriptor* g_text_style_table_class_desc;
extern ClassDescriptor* g_font_file_table_class_desc;
extern ClassDescriptor* g_linetype_table_class_desc;
extern ClassDescriptor* g_view_table_base_class_desc;
extern ClassDescriptor* g_view_table_class_desc;
extern ClassDescriptor* g_coordinate_system_table_class_desc;
extern ClassDescriptor* g_viewport_config_table_class_desc;
extern ClassDescriptor* g_app_name_table_class_desc;
extern ClassDescriptor* g_dimension_style_table_class_desc;
extern ClassDescriptor* g_viewport_entity_table_class_desc;
extern ClassDescriptor* g_table_record_class_desc;
extern ClassDescriptor* g_block_record_class_desc;
extern ClassDescriptor* g_layer_record_class_desc;
extern ClassDescriptor* g_text_style_record_class_desc;
extern ClassDescriptor* g_font_file_record_class_desc;
extern ClassDescriptor* g_linetype_record_class_desc;
extern ClassDescriptor* g_view_record_base_class_desc;
extern ClassDescriptor* g_view_record_class_desc;
extern ClassDescriptor* g_coordinate_system_record_class_desc;
extern ClassDescriptor* g_viewport_config_record_class_desc;
extern ClassDescriptor* g_app_name_record_class_desc;
extern ClassDescriptor* g_dimension_style_record_class_desc;
extern ClassDescriptor* g_viewport_entity_record_class_desc;
extern ClassDescriptor* g_unbounded_line_twin_class_desc;
extern ClassDescriptor* g_unbounded_line_class_desc;
extern ClassDescriptor* g_add_on_object_class_desc;
extern ClassDescriptor* g_add_on_entity_class_desc;

inline ClassDescriptor* root_class_desc() { return g_root_class_desc; }
inline ClassDescriptor* database_class_desc() { return g_database_class_desc; }
inline ClassDescriptor* database_member_class_desc() { return g_database_member_class_desc; }
inline ClassDescriptor* entity_class_desc() { return g_entity_class_desc; }
inline ClassDescriptor* complex_entity_class_desc() { return g_complex_entity_class_desc; }
inline ClassDescriptor* subentity_class_desc() { return g_subentity_class_desc; }
inline ClassDescriptor* db_object_class_desc() { return g_db_object_class_desc; }
inline ClassDescriptor* object_container_class_desc() { return g_object_container_class_desc; }
inline ClassDescriptor* sorted_element_class_desc() { return g_sorted_element_class_desc; }
inline ClassDescriptor* notification_target_class_desc() { return g_notification_target_class_desc; }
inline ClassDescriptor* interchange_object_class_desc() { return g_interchange_object_class_desc; }
inline ClassDescriptor* surface_entity_class_desc() { return g_surface_entity_class_desc; }
inline ClassDescriptor* curve_class_desc() { return g_curve_class_desc; }
inline ClassDescriptor* multi_line_class_desc() { return g_multi_line_class_desc; }
inline ClassDescriptor* paragraph_text_class_desc() { return g_paragraph_text_class_desc; }
inline ClassDescriptor* text_class_desc() { return g_text_class_desc; }
inline ClassDescriptor* attribute_class_desc() { return g_attribute_class_desc; }
inline ClassDescriptor* attribute_definition_class_desc() { return g_attribute_definition_class_desc; }
inline ClassDescriptor* block_begin_class_desc() { return g_block_begin_class_desc; }
inline ClassDescriptor* block_end_class_desc() { return g_block_end_class_desc; }
inline ClassDescriptor* sequence_end_class_desc() { return g_sequence_end_class_desc; }
inline ClassDescriptor* block_reference_class_desc() { return g_block_reference_class_desc; }
inline ClassDescriptor* block_array_reference_class_desc() { return g_block_array_reference_class_desc; }
inline ClassDescriptor* vertex_class_desc() { return g_vertex_class_desc; }
inline ClassDescriptor* polyline_vertex_class_desc() { return g_polyline_vertex_class_desc; }
inline ClassDescriptor* polyline3d_vertex_class_desc() { return g_polyline3d_vertex_class_desc; }
inline ClassDescriptor* polygon_mesh_vertex_class_desc() { return g_polygon_mesh_vertex_class_desc; }
inline ClassDescriptor* polyface_mesh_vertex_class_desc() { return g_polyface_mesh_vertex_class_desc; }
inline ClassDescriptor* polyface_face_record_class_desc() { return g_polyface_face_record_class_desc; }
inline ClassDescriptor* polyline_class_desc() { return g_polyline_class_desc; }
inline ClassDescriptor* polyline3d_class_desc() { return g_polyline3d_class_desc; }
inline ClassDescriptor* arc_class_desc() { return g_arc_class_desc; }
inline ClassDescriptor* circle_class_desc() { return g_circle_class_desc; }
inline ClassDescriptor* line_class_desc() { return g_line_class_desc; }
inline ClassDescriptor* dimension_class_desc() { return g_dimension_class_desc; }
inline ClassDescriptor* ordinate_dimension_class_desc() { return g_ordinate_dimension_class_desc; }
inline ClassDescriptor* rotated_dimension_class_desc() { return g_rotated_dimension_class_desc; }
inline ClassDescriptor* aligned_dimension_class_desc() { return g_aligned_dimension_class_desc; }
inline ClassDescriptor* three_point_angular_dimension_class_desc() { return g_three_point_angular_dimension_class_desc; }
inline ClassDescriptor* two_line_angular_dimension_class_desc() { return g_two_line_angular_dimension_class_desc; }
inline ClassDescriptor* radius_dimension_class_desc() { return g_radius_dimension_class_desc; }
inline ClassDescriptor* diameter_dimension_class_desc() { return g_diameter_dimension_class_desc; }
inline ClassDescriptor* point_class_desc() { return g_point_class_desc; }
inline ClassDescriptor* face3d_class_desc() { return g_face3d_class_desc; }
inline ClassDescriptor* polyface_mesh_class_desc() { return g_polyface_mesh_class_desc; }
inline ClassDescriptor* polygon_mesh_class_desc() { return g_polygon_mesh_class_desc; }
inline ClassDescriptor* filled_quad_variant_class_desc() { return g_filled_quad_variant_class_desc; }
inline ClassDescriptor* filled_quad_class_desc() { return g_filled_quad_class_desc; }
inline ClassDescriptor* shape_class_desc() { return g_shape_class_desc; }
inline ClassDescriptor* viewport_class_desc() { return g_viewport_class_desc; }
inline ClassDescriptor* styled_text_class_desc() { return g_styled_text_class_desc; }
inline ClassDescriptor* leader_class_desc() { return g_leader_class_desc; }
inline ClassDescriptor* multi_line_style_class_desc() { return g_multi_line_style_class_desc; }
inline ClassDescriptor* ellipse_class_desc() { return g_ellipse_class_desc; }
inline ClassDescriptor* spline_class_desc() { return g_spline_class_desc; }
inline ClassDescriptor* planar_area_class_desc() { return g_planar_area_class_desc; }
inline ClassDescriptor* area_entity_class_desc() { return g_area_entity_class_desc; }
inline ClassDescriptor* additional_entity_class_desc() { return g_additional_entity_class_desc; }
inline ClassDescriptor* group_class_desc() { return g_group_class_desc; }
inline ClassDescriptor* serializer_class_desc() { return g_serializer_class_desc; }
inline ClassDescriptor* memory_serializer_class_desc() { return g_memory_serializer_class_desc; }
inline ClassDescriptor* display_link_class_desc() { return g_display_link_class_desc; }
inline ClassDescriptor* entity_graphics_class_desc() { return g_entity_graphics_class_desc; }
inline ClassDescriptor* object_iterator_base_class_desc() { return g_object_iterator_base_class_desc; }
inline ClassDescriptor* multi_line_style_element_class_desc() { return g_multi_line_style_element_class_desc; }
inline ClassDescriptor* dictionary_class_desc() { return g_dictionary_class_desc; }
inline ClassDescriptor* dictionary_iterator_class_desc() { return g_dictionary_iterator_class_desc; }
inline ClassDescriptor* embedded_data_entity_class_desc() { return g_embedded_data_entity_class_desc; }
inline ClassDescriptor* group_iterator_class_desc() { return g_group_iterator_class_desc; }
inline ClassDescriptor* extended_data_list_class_desc() { return g_extended_data_list_class_desc; }
inline ClassDescriptor* database_holder_class_desc() { return g_database_holder_class_desc; }
inline ClassDescriptor* tagged_text_reader_class_desc() { return g_tagged_text_reader_class_desc; }
inline ClassDescriptor* tagged_text_writer_class_desc() { return g_tagged_text_writer_class_desc; }
inline ClassDescriptor* table_class_desc() { return g_table_class_desc; }
inline ClassDescriptor* block_table_class_desc() { return g_block_table_class_desc; }
inline ClassDescriptor* layer_table_class_desc() { return g_layer_table_class_desc; }
inline ClassDescriptor* text_style_table_class_desc() { return g_text_style_table_class_desc; }
inline ClassDescriptor* font_file_table_class_desc() { return g_font_file_table_class_desc; }
inline ClassDescriptor* linetype_table_class_desc() { return g_linetype_table_class_desc; }
inline ClassDescriptor* view_table_base_class_desc() { return g_view_table_base_class_desc; }
inline ClassDescriptor* view_table_class_desc() { return g_view_table_class_desc; }
inline ClassDescriptor* coordinate_system_table_class_desc() { return g_coordinate_system_table_class_desc; }
inline ClassDescriptor* viewport_config_table_class_desc() { return g_viewport_config_table_class_desc; }
inline ClassDescriptor* app_name_table_class_desc() { return g_app_name_table_class_desc; }
inline ClassDescriptor* dimension_style_table_class_desc() { return g_dimension_style_table_class_desc; }
inline ClassDescriptor* viewport_entity_table_class_desc() { return g_viewport_entity_table_class_desc; }
inline ClassDescriptor* table_record_class_desc() { return g_table_record_class_desc; }
inline ClassDescriptor* block_record_class_desc() { return g_block_record_class_desc; }
inline ClassDescriptor* layer_record_class_desc() { return g_layer_record_class_desc; }
inline ClassDescriptor* text_style_record_class_desc() { return g_text_style_record_class_desc; }
inline ClassDescriptor* font_file_record_class_desc() { return g_font_file_record_class_desc; }
inline ClassDescriptor* linetype_record_class_desc() { return g_linetype_record_class_desc; }
inline ClassDescriptor* view_record_base_class_desc() { return g_view_record_base_class_desc; }
inline ClassDescriptor* view_record_class_desc() { return g_view_record_class_desc; }
inline ClassDescriptor* coordinate_system_record_class_desc() { return g_coordinate_system_record_class_desc; }
inline ClassDescriptor* viewport_config_record_class_desc() { return g_viewport_config_record_class_desc; }
inline ClassDescriptor* app_name_record_class_desc() { return g_app_name_record_class_desc; }
inline ClassDescriptor* dimension_style_record_class_desc() { return g_dimension_style_record_class_desc; }
inline ClassDescriptor* viewport_entity_record_class_desc() { return g_viewport_entity_record_class_desc; }
inline ClassDescriptor* unbounded_line_twin_class_desc() { return g_unbounded_line_twin_class_desc; }
inline ClassDescriptor* unbounded_line_class_desc() { return g_unbounded_line_class_desc; }
inline ClassDescriptor* add_on_object_class_desc() { return g_add_on_object_class_desc; }
inline ClassDescriptor* add_on_entity_class_desc() { return g_add_on_entity_class_desc; }

// A small run-time object that holds a database; the database implementation keeps one.
class DatabaseHolder : public RuntimeObject {
 public:
  explicit DatabaseHolder(DatabaseFacade* database = nullptr) : database_(database) {}
  DatabaseFacade* database() const { return database_; }
  void setDatabase(DatabaseFacade* database) { database_ = database; }
  RuntimeClass* isA() const override { return g_database_holder_class_desc; }

 private:
  DatabaseFacade* database_;
};

// ---- Opening objects by id --------------------------------------------------------------

// Opens the object of an id (mode 0 read, 1 write, 2 notify; flag allows an erased object).
// A null id gives 16 and leaves *out untouched.
Status open_object(DbObjectFacade** out, ObjectId id, int mode, int flag);
// The same for entities: an object that is not an entity is refused with 93.
Status open_object_live(DbObjectFacade** out, ObjectId id, int mode, int flag);
// Mode 1 opens for read and upgrades (with the internal-open mark set around the upgrade); a
// refused upgrade closes the object again and is returned (*out keeps the closed object). A
// failed read open sets *out to null. Other modes are open_object.
Status open_object_upgrading(DbObjectFacade** out, ObjectId id, int mode, int flag);
// Opens like open_object; while another opening holds the object (82 or 83), cancels that
// opening and tries again, at most 21 times. When the last attempt fails *out is null.
Status open_object_retrying(DbObjectFacade** out, ObjectId id, int mode, int flag);

// ---- Entity names for applications --------------------------------------------------------

// Seals an id into an application entity name; a null id gives 16.
Status id_to_app_name(AppEntityName* out, ObjectId id);
// The id of an application entity name: 31 when the name's check word does not verify (15 for
// a null name or out value).
Status app_name_to_id(ObjectId* out, const AppEntityName* name);

// ---- Tagged words -----------------------------------------------------------------------

// Elements of reference arrays: an even word points at a reference holder, an odd word is an id
// marked by bit 0.
inline int tagged_word_is_value(uintptr_t word) { return static_cast<int>(word & 1u); }
// The shared default that tagged_word_value gives for an even word.
extern uintptr_t g_tagged_word_default;
// *out = the word without bit 0 when bit 0 is set, else g_tagged_word_default; returns out.
uintptr_t* tagged_word_value(uintptr_t* out, uintptr_t word);

// ---- Bulk operations and diagnostics ----------------------------------------------------

void set_bulk_flag(int value);
int bulk_flag();

// Prints the handle of the object of an id through the formatted report.
void print_id_handle(ObjectId id);
// Reports an object error: the code with its text and, when given, the object and its class.
void report_object_error(Status code, const RuntimeObject* object);

// Puts the module's flags back as at start-up (the dispatcher and descriptors are module_end's).
void reset_object_module_state();

}  // namespace tracery

/*
 * Declares one shared pointer per registered run-time class and, for each, an inline accessor that
 * hands the pointer out. Data runs one way: registration fills the globals, and readers fetch them
 * through the accessors. Nothing is cached or checked on the way, so a reader gets null until
 * registration has run and the registered descriptor after it. The 103 globals and the 103
 * accessors stand in the same order and differ in name only by the g_ prefix, so a class is added
 * by a line in each list plus a definition of the global in one source file.
 */
#pragma once
// The class registry's records: one run-time class descriptor per public class of the object
// model (and a few other run-time classes). The object module registers them at its start
// (module_start) and lets go of them at its end; everything above reads them here, from the
// serializers up.
#include "platform/runtime_objects.h"

namespace tracery {

// One descriptor per public class (and a few other run-time classes), registered by
// module_start in a fixed order and null before it. The accessors return the globals.
extern ClassDescriptor* g_root_class_desc;
// extern without an initializer only declares the pointer. Each one needs exactly one definition
// in a source file; having static storage, it is null from program start unless that definition
// gives it a value.
extern ClassDescriptor* g_database_class_desc;
extern ClassDescriptor* g_database_member_class_desc;
// All these pointers have the same type, so the compiler cannot tell one class's descriptor from
// another's. Passing g_entity_class_desc where g_db_object_class_desc is meant compiles without a
// diagnostic and shows only at run time.
extern ClassDescriptor* g_entity_class_desc;
extern ClassDescriptor* g_complex_entity_class_desc;
extern ClassDescriptor* g_subentity_class_desc;
// The order of the declarations has no effect on registration and states no base class. Reordering
// them changes nothing in the program, but it breaks the line-by-line match with the accessors
// below.
extern ClassDescriptor* g_db_object_class_desc;
extern ClassDescriptor* g_object_container_class_desc;
extern ClassDescriptor* g_sorted_element_class_desc;
extern ClassDescriptor* g_notification_target_class_desc;
extern ClassDescriptor* g_interchange_object_class_desc;
extern ClassDescriptor* g_surface_entity_class_desc;
// The pointers are not const, so that registration can set them from a source file. An assignment
// made anywhere else would reach every later reader of that class as well, so treat them as
// read-only outside registration.
extern ClassDescriptor* g_curve_class_desc;
extern ClassDescriptor* g_multi_line_class_desc;
extern ClassDescriptor* g_paragraph_text_class_desc;
extern ClassDescriptor* g_text_class_desc;
// Comparing two of these pointers compares addresses. It answers whether both are the same
// descriptor, not whether one class derives from the other.
extern ClassDescriptor* g_attribute_class_desc;
extern ClassDescriptor* g_attribute_definition_class_desc;
extern ClassDescriptor* g_block_begin_class_desc;
extern ClassDescriptor* g_block_end_class_desc;
extern ClassDescriptor* g_sequence_end_class_desc;
extern ClassDescriptor* g_block_reference_class_desc;
extern ClassDescriptor* g_block_array_reference_class_desc;
// Five names here contain vertex: the plain one and one each for polyline, polyline3d, polygon
// mesh and polyface mesh. They are separate variables, and the polyface face record has its own
// beside them.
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
// Eight dimension descriptors follow: this general one and seven for particular kinds. The header
// records no parent link between them, so code that wants to treat them alike has to get that
// relation from the descriptors themselves.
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
// The variant and the plain filled quad are two variables whose names differ by one word. Code
// meant for both has to look at both pointers.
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
// A container and its iterator have separate descriptors. The dictionary's pair stands together,
// while the group's is split: g_group_class_desc is further up and g_group_iterator_class_desc a
// few lines down.
extern ClassDescriptor* g_dictionary_class_desc;
extern ClassDescriptor* g_dictionary_iterator_class_desc;
extern ClassDescriptor* g_embedded_data_entity_class_desc;
extern ClassDescriptor* g_group_iterator_class_desc;
extern ClassDescriptor* g_extended_data_list_class_desc;
extern ClassDescriptor* g_database_holder_class_desc;
extern ClassDescriptor* g_tagged_text_reader_class_desc;
extern ClassDescriptor* g_tagged_text_writer_class_desc;
// Thirteen table descriptors start here, and the thirteen record descriptors after them run in the
// same sequence: block table with block record, layer table with layer record, and so on to the
// viewport entity pair.
extern ClassDescriptor* g_table_class_desc;
extern ClassDescriptor* g_block_table_class_desc;
extern ClassDescriptor* g_layer_table_class_desc;
extern ClassDescriptor* g_text_style_table_class_desc;
extern ClassDescriptor* g_font_file_table_class_desc;
extern ClassDescriptor* g_linetype_table_class_desc;
// The view tables have two descriptors, a base and the view table itself, and the view records
// below mirror that with g_view_record_base_class_desc and g_view_record_class_desc.
extern ClassDescriptor* g_view_table_base_class_desc;
extern ClassDescriptor* g_view_table_class_desc;
extern ClassDescriptor* g_coordinate_system_table_class_desc;
extern ClassDescriptor* g_viewport_config_table_class_desc;
extern ClassDescriptor* g_app_name_table_class_desc;
extern ClassDescriptor* g_dimension_style_table_class_desc;
extern ClassDescriptor* g_viewport_entity_table_class_desc;
// The general record descriptor, counterpart of g_table_class_desc. A new kind of table needs an
// entry in this run as well as in the one above to keep the two parallel.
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
// The twin is a descriptor variable of its own, not an alias: setting one of these two pointers
// leaves the other as it was.
extern ClassDescriptor* g_unbounded_line_twin_class_desc;
extern ClassDescriptor* g_unbounded_line_class_desc;
// The last two entries. Appending a new global after them, and its accessor after
// add_on_entity_class_desc, leaves the existing pairs aligned.
extern ClassDescriptor* g_add_on_object_class_desc;
extern ClassDescriptor* g_add_on_entity_class_desc;

// Returns a copy of the pointer as it stands at the call. A copy taken before module_start is null
// and stays null, while a second call after module_start gives the descriptor; so do not keep the
// result in a static that may be initialised earlier.
inline ClassDescriptor* root_class_desc() { return g_root_class_desc; }
inline ClassDescriptor* database_class_desc() { return g_database_class_desc; }
inline ClassDescriptor* database_member_class_desc() { return g_database_member_class_desc; }
inline ClassDescriptor* entity_class_desc() { return g_entity_class_desc; }
inline ClassDescriptor* complex_entity_class_desc() { return g_complex_entity_class_desc; }
inline ClassDescriptor* subentity_class_desc() { return g_subentity_class_desc; }
// The global is read without a lock or an atomic. Registration must therefore have finished, and
// be visible to a thread, before that thread calls an accessor.
inline ClassDescriptor* db_object_class_desc() { return g_db_object_class_desc; }
inline ClassDescriptor* object_container_class_desc() { return g_object_container_class_desc; }
inline ClassDescriptor* sorted_element_class_desc() { return g_sorted_element_class_desc; }
inline ClassDescriptor* notification_target_class_desc() { return g_notification_target_class_desc; }
inline ClassDescriptor* interchange_object_class_desc() { return g_interchange_object_class_desc; }
inline ClassDescriptor* surface_entity_class_desc() { return g_surface_entity_class_desc; }
inline ClassDescriptor* curve_class_desc() { return g_curve_class_desc; }
// No accessor tests for null. A caller that can run before registration has to check the result
// before it dereferences it.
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
// Each body must name the global that matches its own name. The pairs are written out by hand and
// share one return type, so a line copied from a neighbour and only half edited would still
// compile.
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
// inline lets these definitions appear in every source file that includes the header. The bodies
// must stay identical in all of them, so do not make one depend on a macro that differs between
// source files.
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
// Returns the variant's own pointer; it does not fall back to filled_quad_class_desc() when that
// pointer is null.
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
// The descriptor returned is not const. It is the shared one, not a copy, so a change made through
// the result is seen by everyone who reads this class.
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
// Nothing here ties a table to its record. Code that needs both makes two calls, for example
// layer_table_class_desc() and layer_record_class_desc().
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
// The record accessors repeat the sequence of the table accessors above, thirteen against
// thirteen, which makes a missing line easy to spot.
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
// Because the inline body uses the global, the language requires a definition of that global even
// in a program that never calls the accessor. Removing a class therefore means removing the
// declaration, the accessor and the definition together.
inline ClassDescriptor* add_on_object_class_desc() { return g_add_on_object_class_desc; }
inline ClassDescriptor* add_on_entity_class_desc() { return g_add_on_entity_class_desc; }

}  // namespace tracery

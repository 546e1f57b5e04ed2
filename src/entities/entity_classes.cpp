/*
 * Connects the object model to the entity classes by storing pointers to their creator functions
 * in the global g_entity_class_creators. The model can then make an entity through the table
 * without depending on its concrete class. The block marker factory and the undo image writer are
 * installed in the same pass, so one call sets up all three.
 */
#include "entities/entity_classes.h"

#include "entities/arc_entity.h"
#include "entities/attribute_entity.h"
#include "entities/block_markers.h"
#include "entities/block_reference.h"
#include "entities/circle_entity.h"
#include "entities/dimension_entity.h"
#include "entities/additional_entity.h"
#include "entities/area_entities.h"
#include "entities/ellipse_entity.h"
#include "entities/leader_entity.h"
#include "entities/styled_text_entity.h"
#include "entities/multi_line_entity.h"
#include "entities/face3d_entity.h"
#include "entities/filled_quad_entity.h"
#include "entities/line_entity.h"
#include "entities/mesh_entities.h"
#include "entities/paragraph_text_entity.h"
#include "entities/point_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/shape_entity.h"
#include "entities/spline_entity.h"
#include "entities/text_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "entities/sequence_end.h"
#include "entities/embedded_data_entity.h"
#include "entities/unbounded_line_entity.h"
#include "entities/viewport_entity.h"
#include "entities/undo_image_writer.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"

namespace tracery {

// Must run before anything makes an entity through these pointers. It only stores function
// addresses and makes no entity itself, and a second call stores the same addresses again. A new
// entity class needs its own assignment here, or its entry keeps the value it had before.
void install_entity_classes() {
  g_entity_class_creators.line = create_line_facade;
  // Installed by a call of its own, as it is not an entry of the creator table.
  install_undo_image_writer();
  g_entity_class_creators.circle = create_circle_facade;
  g_entity_class_creators.arc = create_arc_facade;
  g_entity_class_creators.text = create_text_facade;
  g_entity_class_creators.sequence_end = create_sequence_end_facade;
  g_entity_class_creators.polyline_vertex = create_polyline_vertex_facade;
  g_entity_class_creators.polyline = create_polyline_facade;
  g_entity_class_creators.point = create_point_facade;
  g_entity_class_creators.block_reference = create_block_reference_facade;
  g_entity_class_creators.attribute = create_attribute_facade;
  g_entity_class_creators.attribute_definition = create_attribute_definition_facade;
  g_entity_class_creators.block_array_reference = create_block_array_reference_facade;
  // The variant has its own creator, so the two entries are not interchangeable.
  g_entity_class_creators.filled_quad = create_filled_quad_facade;
  g_entity_class_creators.filled_quad_variant = create_filled_quad_variant_facade;
  g_entity_class_creators.face3d = create_face3d_facade;
  g_entity_class_creators.shape = create_shape_facade;
  g_entity_class_creators.polyline3d = create_polyline3d_facade;
  g_entity_class_creators.polyline3d_vertex = create_polyline3d_vertex_facade;
  g_entity_class_creators.polygon_mesh = create_polygon_mesh_facade;
  g_entity_class_creators.polyface_mesh = create_polyface_mesh_facade;
  g_entity_class_creators.polygon_mesh_vertex = create_polygon_mesh_vertex_facade;
  g_entity_class_creators.polyface_mesh_vertex = create_polyface_mesh_vertex_facade;
  g_entity_class_creators.polyface_face_record = create_polyface_face_record_facade;
  g_entity_class_creators.paragraph_text = create_paragraph_text_facade;
  g_entity_class_creators.ellipse = create_ellipse_facade;
  g_entity_class_creators.spline = create_spline_facade;
  g_entity_class_creators.planar_area = create_planar_area_facade;
  g_entity_class_creators.area_entity = create_area_entity_facade;
  g_entity_class_creators.additional_entity = create_additional_entity_facade;
  g_entity_class_creators.leader = create_leader_facade;
  g_entity_class_creators.styled_text = create_styled_text_facade;
  g_entity_class_creators.unbounded_line = create_unbounded_line_facade;
  g_entity_class_creators.unbounded_line_twin = create_unbounded_line_twin_facade;
  // This creator can return null when memory runs out, so code that calls through the table has to
  // allow for a null result.
  g_entity_class_creators.embedded_data_entity = create_embedded_data_entity_facade;
  // The position in the array selects the dimension class: 1 makes a rotated dimension and 7 an
  // ordinate one. All eight creators share one function type, so two swapped entries would still
  // compile and quietly make the wrong class. Keep the order in step with the code that indexes
  // the array.
  g_entity_class_creators.dimensions[0] = create_dimension_facade;
  g_entity_class_creators.dimensions[1] = create_rotated_dimension_facade;
  g_entity_class_creators.dimensions[2] = create_aligned_dimension_facade;
  g_entity_class_creators.dimensions[3] = create_two_line_angular_dimension_facade;
  g_entity_class_creators.dimensions[4] = create_diameter_dimension_facade;
  g_entity_class_creators.dimensions[5] = create_radius_dimension_facade;
  g_entity_class_creators.dimensions[6] = create_three_point_angular_dimension_facade;
  g_entity_class_creators.dimensions[7] = create_ordinate_dimension_facade;
  g_entity_class_creators.multi_line = create_multi_line_facade;
  g_entity_class_creators.viewport = create_viewport_facade;
  // Block markers go through a separate factory pointer and not through the creator table.
  g_block_marker_factory = create_block_marker;
}

}  // namespace tracery

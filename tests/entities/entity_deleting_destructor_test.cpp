// The deleting destructor of every entity facade class: it destroys the implementation with
// the facade and frees the facade's own memory only when bit 0 of its flag is set.
#include <gtest/gtest.h>

#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "model/objects/object_heap.h"
#include "platform/object_memory.h"
#include "store/class_descriptors.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

std::vector<size_t> heap_blocks() {
  return {heap_block_count(module_heap()), g_object_heap ? heap_block_count(g_object_heap) : 0};
}

class EntityDeletingDestructorTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
};

}  // namespace

TEST_F(EntityDeletingDestructorTest, EveryEntityFacadeGivesBackItsImplementationAndItsMemoryWithBit0) {
  ClassDescriptor* const classes[] = {
      g_text_class_desc, g_attribute_class_desc, g_attribute_definition_class_desc, g_block_begin_class_desc,
      g_block_reference_class_desc, g_block_array_reference_class_desc, g_block_end_class_desc,
      g_sequence_end_class_desc, g_polyline_vertex_class_desc, g_polyline3d_vertex_class_desc,
      g_polygon_mesh_vertex_class_desc, g_polyface_mesh_vertex_class_desc, g_polyface_face_record_class_desc,
      g_polyline_class_desc, g_polyline3d_class_desc, g_arc_class_desc, g_circle_class_desc, g_line_class_desc,
      g_dimension_class_desc, g_rotated_dimension_class_desc, g_aligned_dimension_class_desc,
      g_two_line_angular_dimension_class_desc, g_diameter_dimension_class_desc, g_radius_dimension_class_desc,
      g_three_point_angular_dimension_class_desc, g_ordinate_dimension_class_desc, g_point_class_desc,
      g_face3d_class_desc, g_polyface_mesh_class_desc, g_polygon_mesh_class_desc, g_filled_quad_class_desc,
      g_filled_quad_variant_class_desc, g_shape_class_desc, g_styled_text_class_desc, g_viewport_class_desc,
  };
  // Made once first: a class's first object may set up shared state of its own.
  for (ClassDescriptor* cls : classes) delete_runtime_object(cls->create());
  // The implementations live in the object heap, the facades in the module heap: both counted.
  ASSERT_NE(g_object_heap, nullptr);
  for (ClassDescriptor* cls : classes) {
    ASSERT_NE(cls, nullptr);
    SCOPED_TRACE(cls->name());
    for (int flag : {1, 0}) {
      const std::vector<size_t> before = heap_blocks();
      RuntimeObject* made = cls->create();
      ASSERT_NE(made, nullptr);
      ASSERT_NE(static_cast<DbObjectFacade*>(made)->heldImpl(), nullptr);
      EXPECT_EQ(made->deleteObject(flag), made);
      if (flag == 0) {
        // Only the facade's own block is left: the caller frees it.
        const std::vector<size_t> after = heap_blocks();
        EXPECT_EQ(after[0] + after[1], before[0] + before[1] + 1) << "flag 0";
        free_facade_memory(made);
      }
      EXPECT_EQ(heap_blocks(), before) << "flag " << flag;
    }
  }
}

}  // namespace tracery

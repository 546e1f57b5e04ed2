#include "entities/entity_classes.h"

#include "entities/arc_entity.h"
#include "entities/block_markers.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "entities/point_entity.h"
#include "entities/text_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "entities/sequence_end.h"
#include "entities/undo_image_writer.h"
#include "objectdb/object_module.h"
#include "serialization/block_record.h"

namespace tracery {

void install_entity_classes() {
  g_entity_class_creators.line = create_line_facade;
  install_undo_image_writer();
  g_entity_class_creators.circle = create_circle_facade;
  g_entity_class_creators.arc = create_arc_facade;
  g_entity_class_creators.text = create_text_facade;
  g_entity_class_creators.sequence_end = create_sequence_end_facade;
  g_entity_class_creators.polyline_vertex = create_polyline_vertex_facade;
  g_entity_class_creators.polyline = create_polyline_facade;
  g_entity_class_creators.point = create_point_facade;
  g_entity_class_creators.paragraph_text = create_paragraph_text_facade;
  g_block_marker_factory = create_block_marker;
}

}  // namespace tracery

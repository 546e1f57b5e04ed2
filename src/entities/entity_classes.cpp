#include "entities/entity_classes.h"

#include "entities/line_entity.h"
#include "objectdb/object_module.h"

namespace tracery {

void install_entity_classes() { g_entity_class_creators.line = create_line_facade; }

}  // namespace tracery

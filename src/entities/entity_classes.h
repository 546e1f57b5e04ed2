#pragma once
// Installs the creators of the entity classes into the object model's class descriptors, so
// that the descriptors of the classes built here make objects (start-up calls it).

namespace tracery {

void install_entity_classes();

}  // namespace tracery

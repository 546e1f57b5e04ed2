/*
 * Defines the shared current-entity record and resets its members to their defaults.
 */
#include "core/entity_record.h"

namespace tracery {

EntityRecord g_current_entity;

void reset_entity_record_state() { g_current_entity = EntityRecord{}; }

}  // namespace tracery

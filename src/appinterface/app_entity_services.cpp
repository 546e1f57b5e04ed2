/*
 * Holds the one shared table of program hooks; its reset puts back the null defaults.
 */
#include "appinterface/app_entity_services.h"

#include "platform/state_reset.h"

namespace tracery {

AppEntityServices g_app_entity_services;

void reset_app_entity_services_state() { g_app_entity_services = AppEntityServices{}; }
TR_REGISTER_STATE_RESET(reset_app_entity_services_state, kResetRankProgram)

}  // namespace tracery

#include "objectdb/current_database.h"

#include "api/facade.h"
#include "platform/state_reset.h"

namespace tracery {

DatabaseFacade* g_current_database = nullptr;
DatabaseImpl* g_current_database_impl = nullptr;
HeaderVariables* g_current_header_variables = nullptr;

void discard_all_databases() {
  DatabaseFacade* database = g_current_database;
  // Cleared first: the database's destruction must not find itself current.
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  delete_runtime_object(database);
}

void clear_current_database_cache() {
  g_current_database_impl = nullptr;
  g_current_header_variables = nullptr;
}

void reset_current_database_state() {
  discard_all_databases();
  clear_current_database_cache();
}
TR_REGISTER_STATE_RESET(reset_current_database_state, kResetRankBridge)

}  // namespace tracery

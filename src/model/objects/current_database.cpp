#include "model/objects/current_database.h"

#include "api/facade.h"
#include "model/objects/database_impl.h"
#include "platform/state_reset.h"

namespace tracery {

DatabaseFacade* g_current_database = nullptr;
DatabaseImpl* g_current_database_impl = nullptr;
HeaderVariables* g_current_header_variables = nullptr;
int g_databases_kept_at_exit = 0;

DatabaseDiscardHooks g_database_discard_hooks;

void discard_all_databases() {
  DatabaseFacade* database = g_current_database;
  if (!database) return;
  if (g_database_discard_hooks.before) g_database_discard_hooks.before();
  DatabaseImpl* impl = database_impl_of(database);
  DatabaseFacade* next = impl ? impl->nextInChain() : nullptr;
  if (g_databases_kept_at_exit) {
    // The process ends: the chain and its objects stay as they are until it does.
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    g_current_header_variables = nullptr;
    if (g_database_discard_hooks.after) g_database_discard_hooks.after();
    return;
  }
  while (next) {
    DatabaseImpl* next_impl = database_impl_of(next);
    DatabaseFacade* after = next_impl ? next_impl->nextInChain() : nullptr;
    if (next_impl) next_impl->clearChainLink();
    delete_runtime_object(next);
    next = after;
  }
  if (impl) impl->clearChainLink();
  // Cleared first: the database's destruction must not find itself current.
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  g_current_header_variables = nullptr;
  delete_runtime_object(database);
  if (g_database_discard_hooks.after) g_database_discard_hooks.after();
}

void clear_current_database_cache() {
  g_current_database_impl = nullptr;
  g_current_header_variables = nullptr;
}

void reset_current_database_state() {
  g_databases_kept_at_exit = 0;
  discard_all_databases();
  clear_current_database_cache();
  g_database_discard_hooks = DatabaseDiscardHooks{};
}
TR_REGISTER_STATE_RESET(reset_current_database_state, kResetRankBridge)

}  // namespace tracery

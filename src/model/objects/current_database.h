#pragma once
// The command core's current database: the one whose header values live in the core's
// globals. Only what the object-model module needs (the pointer, its two cached companions and
// the discard at shut-down); making a database current is the bridge's (bridge/database_bridge.h).

namespace tracery {

class DatabaseFacade;
class DatabaseImpl;
class HeaderVariables;

extern DatabaseFacade* g_current_database;
// The current database's implementation and header-variable object, cached for the core.
extern DatabaseImpl* g_current_database_impl;
extern HeaderVariables* g_current_header_variables;

// What the bridge does around discarding: before, it lets go of the current entity and its
// buffers; after, it clears its cached ids. Either may be null.
struct DatabaseDiscardHooks {
  void (*before)() = nullptr;
  void (*after)() = nullptr;
};
extern DatabaseDiscardHooks g_database_discard_hooks;

// Nothing when no database is current. Otherwise the before hook, then every database chained
// behind the current one (each unlinked first), then the current one are deleted; afterwards
// there is no current database, and the after hook runs.
void discard_all_databases();
// Clears the two cached pointers of the current database.
void clear_current_database_cache();

// At the program's end the databases need not be taken apart object by object: the process
// gives their memory back at once. While this is set, discard_all_databases runs its hooks and
// lets go of the databases without deleting them. The program sets it at its end unless it is
// to free everything (a build that checks for leaks, or TRACERY_FREE_AT_EXIT set).
extern int g_databases_kept_at_exit;

// Discards the current database and clears the cache, as at start-up.
void reset_current_database_state();

}  // namespace tracery

/*
 * Keeps a process-wide list of watchers and calls them in order of registration at each command
 * end. The list holds plain pointers, so a watcher must unregister before it is destroyed.
 */
#include "entities/end_of_command.h"

#include <algorithm>
#include <vector>

#include "platform/state_reset.h"

namespace tracery {

namespace {
std::vector<EndOfCommandWatcher*> g_watchers;
}  // namespace

void register_end_of_command_watcher(EndOfCommandWatcher* watcher) {
  if (watcher && !end_of_command_watcher_registered(watcher)) g_watchers.push_back(watcher);
}

void unregister_end_of_command_watcher(EndOfCommandWatcher* watcher) {
  g_watchers.erase(std::remove(g_watchers.begin(), g_watchers.end(), watcher), g_watchers.end());
}

int end_of_command_watcher_registered(const EndOfCommandWatcher* watcher) {
  return std::find(g_watchers.begin(), g_watchers.end(), watcher) != g_watchers.end() ? 1 : 0;
}

void notify_end_of_command() {
  // A copy: the watchers told may leave the list.
  const std::vector<EndOfCommandWatcher*> told = g_watchers;
  for (EndOfCommandWatcher* watcher : told)
    if (end_of_command_watcher_registered(watcher)) watcher->commandEnded();
}

void reset_end_of_command_state() { g_watchers.clear(); }
TR_REGISTER_STATE_RESET(reset_end_of_command_state, kResetRankEntities)

}  // namespace tracery

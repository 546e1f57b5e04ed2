#pragma once
// The end-of-command notice: objects that want to act once the command that changed them has
// ended (a leader whose annotation moved) register a watcher; the command loop tells them all
// at each command end, and each watcher unregisters itself when it has acted.
namespace tracery {

class EndOfCommandWatcher {
 public:
  virtual ~EndOfCommandWatcher() = default;
  virtual void commandEnded() = 0;
};

// A watcher registered twice is kept once.
void register_end_of_command_watcher(EndOfCommandWatcher* watcher);
void unregister_end_of_command_watcher(EndOfCommandWatcher* watcher);
int end_of_command_watcher_registered(const EndOfCommandWatcher* watcher);
// Tells every registered watcher, in the order they came; a watcher may unregister itself (or
// others) while it is told.
void notify_end_of_command();

void reset_end_of_command_state();

}  // namespace tracery

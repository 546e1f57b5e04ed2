#pragma once
// Three commands that work on the current drawing's tables: RENAME renames a table record (a
// reference block together with the records that depend on it, a viewport configuration with
// its whole group), PURGE offers the records nothing uses for erasing, and LIMITS sets the
// limits of the current space or switches their check.
namespace tracery {

inline constexpr int kRenameCommandNumber = 55;
inline constexpr int kPurgeCommandNumber = 56;
inline constexpr int kLimitsCommandNumber = 7;

// The longest name a record may take (its field holds one byte more).
inline constexpr int kLongestRecordName = 248;

int rename_command();
int purge_unreferenced_command(int flag);
int drawing_limits_command();

// The three handlers into the built-in dispatcher.
void install_table_commands();

}  // namespace tracery

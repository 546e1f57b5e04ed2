#pragma once
// The undo and redo commands: UNDO with its options, U (one command back), REDO, and the step
// undo of interactive commands. Each runs one backward walk over a journal: every record is
// restored, the inverse of what it restores goes into the redo journal, and the display is
// refreshed afterwards. The walk restores before-images, view changes and previous-views
// blocks, viewport lists and layer bits, texts, object records, and empties the previous
// selection at a selection-reset record; a damaged record is counted and reported, one naming
// what is not there skipped and reported. A restored setting flagged kUndoRenewFilesFlag moves
// both journals to fresh files once the walk is over.
#include <cstdint>

namespace tracery {

// What the walk asks of the display and of the settings' owners once the records are restored;
// the program installs them. Null does nothing.
struct UndoDisplayHooks {
  // The restored records changed the drawing: every view is rebuilt.
  void (*regenerate)() = nullptr;
  // Restored settings of these kinds are put to work again: configuration values (kind 0x0010,
  // written to the configuration), tablet settings (0x0008) and the coordinate system (0x0100,
  // then the views whose grid is on are redisplayed). Provisional: no configuration block holds
  // the restored settings yet and the tablet is not set up, so the program installs the
  // coordinate system's service alone.
  void (*store_configuration)() = nullptr;
  void (*apply_tablet_settings)() = nullptr;
  void (*apply_coordinate_system)() = nullptr;
  // After every walk, for each viewport of the list in turn (made current): its crosshair axes
  // (and, once the program draws one, its coordinate-axis indicator) follow what was restored.
  void (*refresh_viewport)() = nullptr;
};
// Kinds of restored settings (flag bits of their before-images) that the walk acts on.
inline constexpr uint16_t kUndoTabletKind = 0x0008;
inline constexpr uint16_t kUndoConfigurationKind = 0x0010;
inline constexpr uint16_t kUndoCoordinateSystemKind = 0x0100;
UndoDisplayHooks set_undo_display_hooks(const UndoDisplayHooks& hooks);

// Command handlers (UNDO, U, REDO).
int undo_command(int number, const char* variable_name);
int undo_one_command(int number, const char* variable_name);
int redo_command(int number, const char* variable_name);
// Takes back the last step of an interactive command (flag bit 1: quiet). 1 when the walk
// stopped at the start of the command's steps, else 0.
int16_t undo_last_step(int flags);
// kind 0 steps, 1 commands; count -1 walks to the next boundary.
void undo_steps(int kind, int count);
void redo(int kind);

// Records kept by the walk for the tests: records skipped as damaged, records naming nothing.
int undo_damaged_record_count();
int undo_skipped_record_count();

// The command loop's bookkeeping of one command: its begin (with its name) and its end.
void begin_command_undo(const char* name);
void end_command_undo();

// Installs the handlers of UNDO, U and REDO.
void install_undo_commands();

void reset_undo_command_state();

}  // namespace tracery

#pragma once
// The host of application dialogs: external applications load their own dialog definition files
// and drive their dialogs through requests 80 (actions as expressions, sent back as request 83)
// and 81 (actions as callback values, sent back as request 84). One request carries one dialog
// operation (1..27) at offset 2 of the exchange buffer with its arguments after it; the result
// goes back as a 32-bit word at offset 2. The application dialogs have a stack of their own
// (at most 8 open), apart from the program's built-in dialogs. Add-on modules of this process
// use the same operations in a mode of their own, their actions being functions called directly.
//
// Handles given to the application (definition files, dialogs, tiles in an action) are small
// numbers of this host, never addresses: a handle that names nothing does nothing.
#include <cstdint>

#include "platform/dialog_tiles.h"

namespace tracery {

inline constexpr int kMaxAppDialogs = 8;
// Flags of an application dialog.
inline constexpr uint16_t kAppDialogExpressions = 0x1;
inline constexpr uint16_t kAppDialogCallbacks = 0x2;
inline constexpr uint16_t kAppDialogInProcess = 0x4;
inline constexpr uint16_t kAppDialogEnded = 0x100;
inline constexpr uint16_t kAppDialogRunning = 0x200;
// The most vectors operation 27 draws at once (what the buffer holds after the count).
inline constexpr int kMaxImageVectors = 25;
// The tile attributes the host reads.
inline constexpr const char kAcceptAttribute[] = "accept";
inline constexpr const char kCancelAttribute[] = "cancel";
inline constexpr const char kKeyAttribute[] = "key";
inline constexpr const char kActionAttribute[] = "action";

// The modes of app_dialog_request: request 80 (actions as expressions), request 81 (callback
// values sent back) and add-on modules of this process (callback values standing for
// functions registered below, called directly).
inline constexpr int kAppDialogModeExpressions = 0;
inline constexpr int kAppDialogModeCallbacks = 1;
inline constexpr int kAppDialogModeInProcess = 2;

// Serves one dialog operation from the exchange buffer in one of the modes above.
void app_dialog_request(int mode);

// The functions of in-process dialogs are registered under numbers (1 up, at most
// kMaxAppDialogFunctions), which the buffer carries in place of an address: the number (the
// same again for a function registered before), 0 for null or a full table.
inline constexpr int kMaxAppDialogFunctions = 64;
using AppDialogFunction = void (*)(TileActionPacket* packet);
int32_t register_app_dialog_function(AppDialogFunction function);
// The default action callback of every application dialog.
void app_dialog_action_callback(TileActionPacket* packet);
void terminate_app_dialogs();
// Frees the definition files loaded through request 80 (after the program's message 9).
void unload_transient_definition_files();
void unload_all_definition_files();
int count_app_dialogs();
int32_t last_definition_file_id();
// The dialog of a handle given to the application (null when it names none).
TileDialog* app_dialog_of_handle(int32_t handle);

// Registers requests 80 and 81 and the ending and counting of application dialogs with the
// dialog manager.
void install_dialog_host();

void reset_dialog_host_state();

}  // namespace tracery

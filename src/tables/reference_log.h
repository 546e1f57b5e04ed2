#pragma once
// The log of reference operations: a text file beside the current drawing (its name with the log
// extension), appended to by attach, overlay, reload, path and detach while REFERENCELOG is on.
// Each operation writes a header (a rule, the drawing, the date and time, the operation, an
// optional text, a closing rule) and then every message it gives; the log is open for one option
// of one command only.
#include <cstdint>
#include <string>

namespace tracery {

// Bit 0 asks for the log (the REFERENCELOG setting).
extern int16_t g_reference_log_flag;

// Operation codes of the log header.
enum ReferenceLogOperation : int {
  kLogAttach = 0,
  kLogVariantAttach = 1,
  kLogReload = 3,
  kLogDetach = 7,
  kLogOverlay = 8,
  kLogVariantReload = 10,
  kLogBind = 11,
};

// The log file of a drawing: its name without extension, with the log extension.
std::string reference_log_path(const char* drawing);

// When the log is asked for, opens it for appending and writes the operation's header (text
// may be null). A log that cannot be opened is said (375:9) and the operation goes on without
// it. Nothing when it is open already.
void open_reference_log(int operation, const char* text);
// Closes the log; nothing when none is open.
void close_reference_log();
int reference_log_is_open();
// Writes one line into the open log (a newline is added); nothing when none is open.
void write_reference_log_line(const char* line);

void reset_reference_log_state();

}  // namespace tracery

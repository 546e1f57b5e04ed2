#pragma once
// The report of the object check pass. The audit command owns an AuditReportRecord (counts and
// report flags); a CheckReport attached to it is what the pass and each object's checks see:
// whether the pass repairs what it finds, the error counts, one line per bad value, and a
// progress message every 100 objects.
//
// A report without a record (as single objects are checked outside the pass) answers the
// repair choice from its own fixing word and counts nothing.
#include <cstdint>

namespace tracery {

// Bits of AuditReportRecord::flags.
inline constexpr uint32_t kAuditFixMode = 1u << 0;
inline constexpr uint32_t kAuditShortForm = 1u << 5;  // report form 1 instead of 2

struct AuditReportRecord {
  int32_t objectsCounted = 0;
  int32_t errorsFound = 0;
  int32_t errorsFixed = 0;
  uint32_t flags = 0;
};

// Where report lines and progress go: the audit command installs its routines; without them a
// line and the progress text are printed on the command line.
struct CheckReportHooks {
  void (*print_error)(const char* name, const char* value, const char* valid, const char* fallback) = nullptr;
  void (*print_progress)(const char* text, int count) = nullptr;
  // The header of an audit phase (the object pass is phase 5).
  void (*print_phase_header)(int phase) = nullptr;
};
extern CheckReportHooks g_check_report_hooks;
void reset_check_report_state();

// How many objects lie between two progress messages.
inline constexpr int kCheckProgressInterval = 100;

struct CheckReport {
  int fixing = 0;  // the repair choice of a report without a record
  AuditReportRecord* record = nullptr;

  void attach(AuditReportRecord* attached) { record = attached; }
  int fixMode() const { return record ? ((record->flags & kAuditFixMode) ? 1 : 0) : fixing; }
  int errorsFound() const { return record ? record->errorsFound : 0; }
  int errorsFixed() const { return record ? record->errorsFixed : 0; }
  void addErrorsFound(int n) const {
    if (record) record->errorsFound += n;
  }
  void addErrorsFixed(int n) const {
    if (record) record->errorsFixed += n;
  }
  int reportForm() const { return record && (record->flags & kAuditShortForm) ? 1 : 2; }
  // One error line: the item's name, its value, what is valid and what a repair puts there.
  void printError(const char* name, const char* value, const char* valid, const char* fallback) const;
  void resetCount() const {
    if (record) record->objectsCounted = 0;
  }
  void countObject() const {
    if (record) ++record->objectsCounted;
  }
  int objectCount() const { return record ? record->objectsCounted : 0; }
  // Prints the text with the count when the count is a multiple of kCheckProgressInterval.
  void progress(const char* text) const;
};

}  // namespace tracery

#pragma once
// The audit's report: every problem and repair is a line on the command line and, when the audit
// options ask for it, in a report file beside the drawing, in pages of 60 lines. Each group of
// lines is headed by two heading lines naming its columns; a progress line makes the next problem
// show them again. The report file is written when the audit ends, through a new file that
// replaces the old report in one step.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

// The record every check of one audit receives.
struct AuditContext {
  int items = 0;
  int found = 0;
  int fixed = 0;
  bool fix = false;
  bool headings_shown = false;
  bool interrupted = false;   // a pass was stopped by a break
  bool stop = false;          // memory ran out: later passes are skipped
  bool rebuild_views = false;
  int heading_kind = 2;       // see set_report_heading
  bool in_block = false;      // the entity checks run inside a block definition
  // Viewport numbers of the entity pass: whether number 1 was met, and the numbers above it.
  bool overall_viewport_seen = false;
  int viewport_entities = 0;  // viewport entities met outside block definitions
  std::vector<uint8_t> viewport_numbers;
  std::string current_object;  // what is being checked, as report lines name it
  std::vector<ObjectId> faulty;
  std::vector<int> faulty_in_sheet;
  int model_faulty = 0;
  int sheet_faulty = 0;
};

// The headings of the lines that follow: 0 header variables, 1 table records, 2 entities, 5 the
// object database's check pass (3 and 4 name the object pass's heading too). Any other kind is
// refused and changes nothing.
void set_report_heading(AuditContext& c, int kind);
// One report line (headings first when they are due); show also prints it on the command line.
void audit_report_line(AuditContext& c, const char* line, int show);
// A shown report line led by the current entity's handle and type.
void audit_entity_line(AuditContext& c, const char* what);
// One line of four columns: a label of up to 10 characters, the value found, what is wrong and
// the replacement. A longer label gets a line of its own; a null column takes a default text.
void audit_report_columns(AuditContext& c, const char* label, const char* found_value, const char* explanation,
                          const char* replacement);
// A progress line on the command line only; the next problem line shows the headings again.
void audit_progress(AuditContext& c, const char* format, int count);
// The interruption line after a user break.
void audit_interrupted(AuditContext& c);
// The counts, and where the faulty entities are when both spaces have some.
void audit_summary(AuditContext& c);

// 1 when the audit may go on: the setting is off, or a report can be made beside the drawing.
int open_audit_report(const char* drawing);
// Writes the report file; 0 when it is in place (or none was asked for), 1 after printing why not.
int close_audit_report();
// 1 while a report file is being collected.
int audit_report_is_open();

// Non-zero when the user asked to stop; the platform is polled on every tenth call, counting the
// calls of every pass, from the start of the audit.
int audit_poll_break();
void reset_audit_break_polls();

void reset_audit_report_state();

}  // namespace tracery

#pragma once
// The drawing audit: checks the entities of model and sheet space, reports every problem on the
// command line (and, when the audit options ask for it, in a report file beside the drawing, in
// pages of 60 lines) and, in fix mode, repairs it. The entities that had problems become the
// previous selection.
//
// Provisional: only the entity pass is here (the checks common to every entity and the points,
// reals, angles and scale factors of each type); the header variables, symbol tables, block
// definitions, viewport entities, entity links, the value descriptors and the object
// database's own check pass are not audited yet, and an entity of invalid type is reported but
// not discarded.
#include <cstdint>

namespace tracery {

// Results of audit_command.
inline constexpr int kAuditClean = 0;      // nothing found (or the audit did not start)
inline constexpr int kAuditAllFixed = 1;   // problems found and every one repaired
inline constexpr int kAuditProblemsLeft = 2;  // problems left, or the audit could not run

// Runs the audit; fix non-zero repairs what it finds.
int audit_command(int fix);
// Runs the checks common to every entity on g_current_entity, without writing it back: 0 when
// nothing was found, 1 when problems were found and none fixed, 2 when something was fixed.
// The counts (when given) get the problems found and fixed.
int audit_current_entity(int fix, int* found, int* fixed);
// Non-zero when the user asked to stop; the platform is polled on every tenth call.
int audit_poll_break();

// The AUDIT command word (asks whether to fix, then audits).
void install_audit_command();

void reset_audit_state();

}  // namespace tracery

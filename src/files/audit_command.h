#pragma once
// The drawing audit: checks the header variables, the symbol tables, the block definitions with
// their nesting, and the entities of model and sheet space; reports every problem on the
// command line (and, when the audit options ask for it, in a report file beside the drawing, in
// pages of 60 lines) and, in fix mode, repairs it. The entities that had problems become the previous selection.
//
// Each entity's links to the complex entity that owns it (flag rules, sequence ends, shared
// properties, kind bits) are checked in the same walk (files/audit_links.h).
//
// An entity whose record cannot be read is reported by its handle and, in fix mode, taken out of
// its space's chain; one of no known type becomes an erased point.
//
// After the entity passes the object database's own check pass runs (references and extended
// data of every object), its lines and counts joining the audit's.
//
// Viewport entities are checked for their numbers, sheet-space flag and size; in sheet mode also
// for their viewport-entry records (a missing one made, one naming another entity given back, an
// erased one restored), and after the entity pass the current sheet viewport's number and record
// 0. The header pass runs with the sheet view's mode word cleared. When a repaired viewport is on
// the screen, the views are built again from the repaired entities after the audit.
//
// The view-data group of a viewport entity (its extended data) is checked item by item against
// its template (files/audit_view_data.h); in fix mode a broken group is written afresh from the
// current view (the overall sheet viewport's from the sheet's defaults, fitted to its limits).
#include <cstdint>

#include "files/audit_report.h"
#include "platform/object_id.h"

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

// Audits the one record of the table at index (its name and fields, or the first application
// name), without printing its problems: 1 when the problems found equal those fixed (also when none were
// found); 0 when they do not, or when the report could not be opened and nothing was checked.
int audit_table_record(int index, const ObjectId* table, int fix);

// The AUDIT command word (asks whether to fix, then audits).
void install_audit_command();

void reset_audit_state();

}  // namespace tracery

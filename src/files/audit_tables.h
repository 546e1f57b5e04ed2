#pragma once
// The audit's pass over the symbol tables: each live record's name is checked (characters a name
// may have, no other live record of the same name in its table) and the first application name
// must be the program's own. The fields of each record are checked through the value
// descriptors of its kind: a layer's colour and linetype; a text style's heights, width factor
// and oblique angle; the geometry of views, coordinate systems and viewport configurations
// (not the active layout, which the views rewrite); the reals and text style of dimension
// styles; and of the linetypes the standard one only, which must be a solid line. The viewport
// entries are checked with the viewport entities (files/audit_command.h); the fields they hold
// besides are ids the records keep consistent. In fix mode a record with a wrong name gets a new
// unique one, a wrong field its default, and every changed record is stored back at its index.
#include <cstddef>

#include "files/audit_report.h"
#include "platform/object_id.h"

namespace tracery {

// Runs audit_table_records over the ten tables the audit checks (every kind but the font files),
// in kind order. 1 as soon as one of them stops, else 0.
int audit_all_tables(AuditContext& c);
// Checks every record of the table (single 0) or the one at index (single 1; no name problem is
// printed then, but the counts change). 1 when it stopped (a break); otherwise, with single set,
// 1 when a problem was found in the record, else 0.
int audit_table_records(AuditContext& c, const ObjectId* table, int index, int single);
// A new candidate name: the prefix, the date and time of the first call of the session and a
// counter that grows with every candidate, so names never repeat within a session.
void make_unique_record_name(char* out, size_t size, const char* prefix);
// The text naming a table kind 1..11; any other kind is a fatal error.
const char* table_name_text(int kind);
// "table name: record name" into out.
void qualified_record_name(char* out, size_t size, int kind, const char* record_name);

void reset_audit_tables_state();

}  // namespace tracery

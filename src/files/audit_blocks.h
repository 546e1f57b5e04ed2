#pragma once
// The audit's walk of the block table: the reference fields of each block record are checked,
// the entities of each definition get the entity checks, and the block references inside the
// definitions are followed to find circular nesting. In fix mode the records are repaired and
// the last reference of each cycle becomes a text naming the block it referred to.
#include "files/audit_report.h"
#include "platform/object_id.h"

namespace tracery {

// The entity checks of the current entity (g_current_entity); changed is set when a repair
// changed the record. 1 when a problem was found.
using AuditEntityCheck = int (*)(AuditContext& c, bool* changed);

// Walks every live block record but the two spaces (whose entities the entity pass checks).
// 1 after a user break, else 0.
int audit_block_table(AuditContext& c, AuditEntityCheck check);

}  // namespace tracery

#pragma once
// The audit's pass over the drawing's header variables: each checked value (the current text
// height, linetype scales, fillet radius, polyline width, thickness, chamfer distances, the
// current colour, and each space's base point, extents and limits) must pass its value test; in
// fix mode a value that fails takes its default.
#include "files/audit_report.h"

namespace tracery {

// Checks the header variables: 1 after a user break, else 0.
int audit_header_variables(AuditContext& c);

}  // namespace tracery

#pragma once
// The audit's checks of what links an entity to the complex entity that owns it: a vertex or
// sequence end shares its polyline's layer, linetype, colour and thickness, and a vertex's kind
// bits fit its polyline (3D and mesh vertices carry one of 0x20, 0x40, 0x80; those of a 2D
// polyline none).
//
// Provisional: the flag rules of polylines and vertices, the sequence-end chain test and the
// vertex elevation are not checked yet.
#include <cstdint>

#include "files/audit_report.h"
#include "platform/object_id.h"

namespace tracery {

// What the checks of the entities after a complex header need of it.
struct SequenceOwnerState {
  ObjectId header;
  int type = 0;  // 12 block begin, 14 block reference, 19 polyline; 0 none
  uint16_t polyline_flags = 0;
  int16_t layer = 0, linetype = 0, colour = 0;
  double thickness = 0.0;
};

// Updates the state from g_current_entity (id: its id).
void update_sequence_owner(SequenceOwnerState& owner, ObjectId id);
// The link checks of g_current_entity; changed is set when a repair changed the record. 1 when
// a problem was found.
int check_entity_links(AuditContext& c, const SequenceOwnerState& owner, bool* changed);

}  // namespace tracery

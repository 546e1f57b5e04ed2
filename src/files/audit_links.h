#pragma once
// The audit's checks of what links an entity to the complex entity that owns it:
// - the flag words of polylines and vertices against the flag rules (kinds that exclude each
//   other, fitting bits of the wrong kind, unused bits), repaired by setting or clearing bits;
// - each sequence end against the complex entity it follows: that must be its owner, and the
//   owner's chain of sub-entities must end at it; a complex entity whose sub-entities run into
//   a plain entity has lost its sequence end. Both are reported, not repaired here: the object
//   pass gives an entity back to the object that lists it.
// - a vertex or sequence end shares its polyline's layer, linetype, colour and thickness, and a
//   vertex of a 2D polyline its elevation;
// - a vertex's kind bits fit its polyline (3D and mesh vertices carry one of 0x20, 0x40, 0x80;
//   those of a 2D polyline none).
// They run in the audit's walk of model and sheet space, right after each entity's own checks
// and with a count and summary of their own, and on the entities of each block definition.
// A vertex keeps no elevation of its own (it lies at its polyline's), so the elevation check
// guards the record the walk hands over.
#include <cstdint>
#include <vector>

#include "files/audit_report.h"
#include "platform/object_id.h"

namespace tracery {

// What the checks of the entities after a complex header need of it. Each walk keeps its own.
struct SequenceOwnerState {
  ObjectId header;
  int type = 0;  // 12 block begin, 14 block reference, 19 polyline; 0 none
  uint16_t polyline_flags = 0;
  int16_t layer = 0, linetype = 0, colour = 0;
  double thickness = 0.0;
  bool has_elevation = false;  // a 2D polyline: its elevation is its vertices'
  double elevation = 0.0;
  bool expects_end = false;     // the header's sub-entities end with a sequence end
  // The polyline flags the vertex rules read, kept until the polyline's sequence end.
  uint16_t remembered_polyline_flags = 0;
  // Headers whose wrong sequence end was found: their sequence ends are not tested again.
  std::vector<ObjectId> wrong_end_headers;
};

// Updates the state from g_current_entity (id: its id).
void update_sequence_owner(SequenceOwnerState& owner, ObjectId id);
// A plain entity: no complex entity is open any more.
void end_sequence_owner(SequenceOwnerState& owner);
// Checks (and in fix mode repairs) the flag word of g_current_entity, a polyline or a vertex,
// against the rule tables; a polyline's flags are remembered for its vertices. The number
// (1..5) of the rule that failed, or 0.
int check_flag_rules(SequenceOwnerState& owner, bool fix);
// The link checks of g_current_entity (id: its id): flag rules, the sequence end's chain, the
// kind bits, the owner's properties and the vertex elevation. in_block selects the block walk's
// message for a wrong sequence end. changed is set when a repair changed the record. 1 when a
// problem was found.
int check_entity_links(AuditContext& c, SequenceOwnerState& owner, ObjectId id, bool in_block, bool* changed);
// A complex entity whose sub-entities did not end with a sequence end: reported when the state
// still waits for one (before a plain or complex entity, and at the end of a walk), then the
// wait ends. 1 when reported.
int check_missing_sequence_end(AuditContext& c, SequenceOwnerState& owner);
// 1 when the current entity, a sequence end (id end_id), is owned by the header and is where
// the header's chain of sub-entities ends. The cursor and the shared iterator are left as they
// were.
int sequence_end_reached_from_owner(ObjectId end_id, ObjectId header);

}  // namespace tracery

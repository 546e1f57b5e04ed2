#pragma once
// Writing the current-entity record back into the current entity's object, erasing and
// restoring the current entity, replacing its object by one of another class, and the detached
// entity (a current entity that is in no database).
//
// Between core operations the current object is open for read. Every write below upgrades it
// (with the object's internal-open flag set for the duration of the upgrade), changes it, tells
// the entity that the core wrote it (changeNotice 0) and downgrades it again; the downgrade
// closes the write open, which commits the change's undo record. A pass over many entities may
// instead make each current open for write and close it after its write-back
// (update_current_entity_in_place): the same undo record and notifications, without the read
// open and the upgrade. Statuses of the open-mode steps are reported and the operation goes
// on; broken invariants are assertions.
//
// The per-view display files of entities are the display's (display/display_files.h); the
// display side of an erase goes through g_bridge_program_hooks.
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
class PolylineVertexImpl;

// Writes g_current_entity back into the current object. When the record's core type selects
// another class, an object of that class takes over the entity's id and handle and becomes the
// current object. When the record's space flag differs from the space the entity lies in, the
// entity moves to the end of the other space.
void update_current_entity();
// As update_current_entity for a vertex of a 2D polyline whose record changed in the vertex's
// own fields only (position, widths, bulge, tangent, flags), as commands that reshape the
// segments of a polyline change it: the common properties (layer, colour, linetype, space) are
// not taken back. Any other current entity, or a record whose extended data changed, is
// written back whole.
void update_current_vertex();
void update_current_entity_thunk();
// For a pass that changes many vertices of a 2D polyline through their own setters instead of the
// record: the vertex opened for write, without the record and with the current entity left as it
// is; its changes make the undo record a write-back of its record makes. Null (nothing opened)
// for an id that is not a live 2D-polyline vertex, for a vertex with observers and for one open
// already: the caller then takes the record's road. end_vertex_setter_write tells
// the vertex that the core wrote it (changeNotice 0) and closes it.
PolylineVertexImpl* begin_vertex_setter_write(ObjectId id, DbObjectFacade** object);
void end_vertex_setter_write(DbObjectFacade* object);
// The same for a current entity made current by make_entity_current_for_write (it is open for
// write already, so nothing is upgraded). With keep_readable it is left open for read, as
// update_current_entity leaves it; else it is closed and the cursor has no current entity.
void update_current_entity_in_place(int keep_readable);

// Erases the current entity (nothing when it is erased already): the object is erased, the core
// record gets its erased bit and a negative type, the display and the spatial index are told
// (unless sign is negative), and the drawing is marked modified. In sheet mode the sheet's own
// viewport (number 1) is not erased unless forced; the drawing is still marked modified.
void erase_current_entity(int sign, int drop_display, int force);
void erase_current_entity_dropping_display();
void erase_current_entity_dropping_display_1();
void erase_current_entity_keeping_display();
void erase_current_entity_forced();
// The erase without notification, display or index work; the record is read again first.
void erase_current_entity_plain();
// Restores the current entity erased through the cursor: positive type, erased bit clear.
void restore_current_entity();

void begin_current_object_write();
void end_current_object_write();
// The new object takes over the current object's identity and becomes the current object; the
// old object is deleted.
void replace_current_object(DbObjectFacade* object);

// Moves the entity (open) from the space it lies in to the end of the other space's list
// (sheet 1: sheet space). 0, or the failing status.
Status move_entity_to_space(DbObjectFacade* object, int sheet);

// ---- Detached entity -----------------------------------------------------------------------

// The object (in no database) becomes the current entity and is copied into the record; owned:
// releasing it deletes it.
void set_current_entity_object(DbObjectFacade* object, int owned);
// The current database entity (type 26) replaced by an owned copy of it.
void detach_current_entity();
void detach_or_close_current_entity();
ObjectId saved_detached_id();
Status drop_detached_entity();

}  // namespace tracery

#pragma once
// Writing the core's current-entity record as interchange groups, driven by the entity field
// descriptors of files/interchange_tables: the common groups (with the record's object's
// attached dictionary and persistent observers, each group between its 102 markers), then the
// type's fields, each left out when it holds its default by the descriptor's omission rule, in
// the flat form (points with x and y, the elevation as group 38) when the flat-output setting is
// on and the entity lies in its plane, else with the z of every point; the extended data last.
// The export (interchange_writer) writes every entity of a type with descriptors through it.
//
// A shape is written with its glyph's name from its style's shape file; one whose file or name
// cannot be had is left out with its message.
#include <string>

#include "store/status.h"

namespace tracery {

class InterchangeGroupWriter;
struct EntityRecord;
struct EntityFieldDescriptor;

// The drawing's flat-output setting for the interchange file (1 at start-up): on, entities that
// lie in their plane are written flat and the header is written whole; off, points carry their z
// and the header ends before its cut-off variable.
extern int g_interchange_flat_output;

// Names of the record's table indices, and the viewport status of a viewport entity. Each name
// function answers 1 with the name, 0 when there is none.
struct InterchangeEntityNames {
  int (*layer)(int index, std::string* out);
  int (*linetype)(int index, std::string* out);
  int (*text_style)(int index, std::string* out);
  int (*block)(int index, std::string* out);
  int (*dimension_style)(int index, std::string* out);
  int (*shape)(int style, int number, std::string* out);
  int (*viewport_status)(int viewport_index);
};
// The names from the current drawing's tables.
const InterchangeEntityNames& drawing_entity_names();

// 1 when the field is left out because it holds its default (its omission rule); a descriptor of
// an unknown kind, or the default rule with a 3D point, prints 159:5 and is written.
int field_at_default(const EntityFieldDescriptor& field, EntityRecord& record);
// 1 when the record is written in the flat form; for a line whose ends share one z, and a point,
// that z moves into the elevation.
int entity_flat_form(EntityRecord& record);
// Writes the record (an entity of a type with descriptors). The groups of the attached
// dictionary and the observers come from the record's object (none without one); a linetype
// scale other than 1 (48) and invisibility (60) follow the colour, which is written for 0..255
// only. With entity_list set, the fields marked for leaving out of the entity-list output are
// left out. 0, the writer's failure, or StatusNotApplicable for a type without descriptors
// (nothing written).
Status write_interchange_entity(InterchangeGroupWriter* writer, EntityRecord& record, int entity_list,
                                const InterchangeEntityNames& names);

void reset_interchange_writer_entity_state();

}  // namespace tracery

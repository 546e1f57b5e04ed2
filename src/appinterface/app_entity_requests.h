#pragma once
// The table-served requests on entities and table records: walking the drawing's entities,
// reading an entity as a group-code list, making and changing entities from lists, erasing and
// restoring, finding an entity by handle, the room and size of extended data, transforming a
// selection set, stepping, finding, making and changing table records, a table record's
// object, setting a viewport's view, listing the viewports and the vector plot file of a
// selection set. The codes are in
// appinterface/request_codes.h.
//
// Every entity name in a request is looked up with app_name_valid (or, where an erased entity
// is a case of its own, app_name_valid_any) before it is used.
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int16_t kAppErrorHandleUnknown = 13;
inline constexpr int16_t kAppErrorHandlesOff = 14;
inline constexpr int16_t kAppErrorWalkNotFound = 102;
inline constexpr int16_t kAppErrorNoSet = 4;
inline constexpr int16_t kAppErrorBadMatrix = 82;

// Direct forms for modules of the program.
// The entity after the named one (the first with a null name): 1 with *out, 0 at the end.
int app_next_entity(ObjectId after, ObjectId* out);
int app_last_entity(ObjectId* out);
// Erases a live entity or restores an erased one: 1, or 0 with g_app_error.
int app_toggle_erase(ObjectId entity);
// Transforms the entities of the set by the matrix after checking every member: 1, or 0 with
// g_app_error and nothing changed.
int app_transform_entities(const ObjectId* entities, int count, const TransformMatrix& matrix);

// The handlers of the table (appinterface/app_handler_table.cpp).
int app_serve_next_entity();
int app_serve_last_entity();
int app_serve_entity_data();
int app_serve_make_entity();
int app_serve_change_entity();
int app_serve_erase_restore();
int app_serve_entity_by_handle();
int app_serve_ext_data_room();
int app_serve_ext_data_size();
int app_serve_transform_set();
int app_serve_table_search();
int app_serve_next_table_record();
int app_serve_make_table_record();
int app_serve_change_table_record();
int app_serve_table_record_object();
int app_serve_set_viewport_view();
int app_serve_list_viewports();
int app_serve_vector_plot_file();

}  // namespace tracery

#pragma once
// The requests that ask the user to pick an entity (plainly or with the pick box), and those that redraw an entity or draw a complex entity again after its parts
// changed. Served through the handler table.
#include <cstdint>

#include "appinterface/app_entity_services.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int16_t kAppErrorNothingPicked = 7;
inline constexpr int16_t kAppErrorEndOfDrawing = 8;
inline constexpr int16_t kAppErrorNoKeyword = 52;

// What a pick gave: the keyword status is 0 for an entity, the keyword's number for a keyword
// answer, -4 for a cancelled input.
struct AppPickResult {
  ObjectId entity;
  Point3 point{};  // in the current coordinate system
  int keyword_status = 0;
  int keyword = 0;
};

// Asks for an entity with the prompt (null: the standard prompt; box_form: the pick-box prompt),
// offering the keyword list of the input options. 1 on success (an entity, a keyword or a
// cancel), 0 with g_app_error set (7 nothing under the pick, 52 an answer that is no keyword).
int app_pick_entity(const char* prompt, int box_form, AppPickResult* out);

// As app_pick_entity, for the innermost entity under the pick (through block references), with
// where it was found in chain. at (the current coordinate system, or null to ask): the pick is
// made at that point without asking; a 2D point (point_3d 0) lies at the current elevation.
int app_pick_nested_entity(const char* prompt, const Point3* at, int point_3d, AppPickResult* out,
                           AppNestedChain* chain);

// Redraws (1), erases (2), highlights (3) or un-highlights (4) the entity and its parts; a
// negative mode works on its first part only. 1, or 0 with g_app_error set.
int app_redraw_entity(ObjectId entity, int mode);
// Finds the complex entity the named part belongs to and draws it again with all its parts: 1,
// or 0 with g_app_error set.
int app_update_complex_entity(ObjectId part);

int app_serve_pick_entity();
int app_serve_pick_entity_box();
int app_serve_pick_nested_entity();
int app_serve_redraw_entity();
int app_serve_update_complex_entity();

void reset_app_pick_requests_state();

}  // namespace tracery

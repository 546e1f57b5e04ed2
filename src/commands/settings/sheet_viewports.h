#pragma once
// Sheet mode and its viewports. With tiled mode off the sheet view shows the drawing sheet, and
// model space is seen through viewport entities (core type 24) placed on it. Each viewport
// entity has an entry in the viewport-entry table (entry 1 belongs to the sheet's own viewport
// entity, which carries the sheet view's settings) and keeps the view it shows, with the layers
// frozen in it, in its view-data group (foundation/view_data.h). While a viewport is on the
// screen its ViewportRecord (view number = entry index) is a cache of the entity: it is made from
// the entity when the viewport comes on the screen and written back before the mode changes or
// the drawing is saved.
//
// Commands: SHEETVIEWPORTS makes viewport entities (two corners, the whole sheet view, two,
// three or four at once, or laid out as the views of a saved tiled configuration), turns them on
// and off and sets whether they plot with hidden lines removed; VIEWPORTLAYERS freezes, thaws and
// resets layers per viewport, lists them, and makes new layers frozen in every viewport; SHEET
// and MODEL move between sheet space and the model space of the viewport used last. The
// tiled-mode setting switches the modes.
//
// A view-data group read from a file is input: a damaged one is reported with the entity's
// handle and rebuilt from the current view, and the program goes on.
//
// A viewport partly outside the sheet view's visible window shows the part of its view behind
// the visible part of its rectangle. A viewport entity moved, scaled, rotated, mirrored,
// stretched or copied takes its view along; an erased one leaves the screen with its entry.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vector3.h"
#include "foundation/viewport_record.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kSheetViewportsCommand = 146;
inline constexpr int kViewportLayersCommand = 147;
inline constexpr int kSheetCommand = 148;
inline constexpr int kModelCommand = 149;
// Messages of the viewport entities and of the viewport layers.
inline constexpr int kSheetViewportsGroup = 225;
inline constexpr int kViewportLayersGroup = 351;

// The mode switches: 0 when the mode is on already, else 1 with the views built for it.
int enter_sheet_mode();
int enter_tiled_mode();
int build_views_for_mode();
// The sheet view's defaults: number 1, lens length 50, no twist or clipping, the target at the
// origin looking down, and a view fitting the sheet's limits at the view's aspect ratio.
void set_sheet_view_defaults(ViewportRecord& view);
// The sheet view loaded from the sheet's entity (made with entries 0 and 1 when missing) and the
// viewports that are on, in the order of recent use, brought onto the screen up to
// g_max_active_viewports. 1.
int rebuild_sheet_views();
// Every view of the list written into its viewport entity; the entries' order of recent use
// follows the list.
void write_views_to_entities();
// In sheet mode, every view of the list written into its viewport entity, the entries and their
// order left as they are.
void store_views_in_entities();

// A new viewport entity on the box (two corners on the sheet, any order), its entry on, its view
// taken from the model viewport used last (the sheet view when none): at least as wide as that
// view, grid off; or, from a configuration record, that record's view settings at least as wide
// as its view. The entity's id (null when it could not be made).
struct CoreViewportConfigRecord;
ObjectId create_viewport_entity(const Point3& corner1, const Point3& corner2,
                                const CoreViewportConfigRecord* config = nullptr);
// Brings the viewport of the entity onto the screen, right after the sheet view; the viewport
// used least recently leaves the screen when the list is full. Null when it is on the screen
// already, cannot be shown, or its entry is off. first: the views are recorded for undo once.
ViewportRecord* activate_viewport_entity(ObjectId entity, int* first);
// The viewport written back into its entity and taken off the screen.
void deactivate_viewport(ViewportRecord* view);
// Places the model viewport of the sheet rectangle (left, bottom, right, top) onto the screen
// through the sheet view: 0 with the part of the rectangle inside the sheet view's visible window
// in visible (when given), or -1 when no part of it is inside or the part is smaller than 10 x 10
// pixels.
int map_sheet_viewport(ViewportRecord& view, const double rectangle[4], double visible[4]);

// After an edit changed the rectangle of the viewport entity (old centre and height given): its
// view keeps its model units per sheet unit and moves with the rectangle's centre, and its
// viewport is placed again on the screen (or leaves it when it can no longer be shown).
void viewport_entity_changed(ObjectId id, const Point3& old_centre, double old_height);
// A new entry for a copy of the viewport of the entry index (on when that one is): its index, 0
// when none can be made.
int new_viewport_entry(int source);
// The copy appended with the new entry: the entry takes its id and, when on, the copy's viewport
// comes onto the screen. The id, or null when the entry is missing.
ObjectId duplicate_viewport_entry(ObjectId id, int index);

// The viewport entity of the entry index, or null (entry missing, erased or without entity).
ObjectId entity_of_entry(int index);
// The records of the viewport-entry table.
int entry_count();

// In sheet mode, freezes and thaws layers (by name) in the entity of the current viewport and in
// its view: 1 when the entity's list changed; 0 in tiled mode or when the current viewport has
// no entity (the sheet itself).
int change_current_viewport_layers(const std::vector<std::string>& freeze, const std::vector<std::string>& thaw);

void reset_sheet_viewports_state();

int sheet_viewports_command(int, const char*);
int viewport_layers_command(int, const char*);
int sheet_space_command(int, const char*);
int model_space_command(int, const char*);
void install_sheet_viewports();

}  // namespace tracery

#pragma once
// The entity drawing joined to the screen: the one full-screen view of a drawing session, the
// mapping between its virtual-screen integers and the driver's pixels (both ways), the entity
// output written into the views' display files with each entity's position kept in its display
// link, and the temporary previews of dragging, drawn by exclusive or into a temporary section
// of each view's display file and erased by replaying that section once.
//
// The drawing opens in the view it was saved with (the head of its active arrangement, on the
// whole screen), else in one view fitted to its limits. The view has a virtual screen (a whole
// multiple of its pixel box), so that a zoom or pan inside it is a replay of its display file.
// Provisional: the further tiles of a saved arrangement are not shown (the session keeps one
// view).
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "foundation/viewport_record.h"

namespace tracery {

// ---- The screen view ------------------------------------------------------------------------

// At the start of a drawing session: makes the full-screen view when there is none (sized from
// the driver's screen), fits it to the drawing's limits, empties its display file and clears
// the screen. 0, or -1 when the driver has no graphics screen (no view then).
int start_screen_views();
// Draws what the drawing holds into every view (after start_screen_views for an opened drawing).
void draw_drawing_into_views();
// The device pixel (y downwards) to the point of the construction plane under it, in the normal
// frame of the current view; without a view the pixel's own numbers.
void screen_pixel_to_point(int x, int y, Point3* out);
// A normal-frame point to the device pixel of the current view: 0, or -1 without a view.
int screen_point_to_pixel(const Point3& point, int* x, int* y);

// The replay sink of the screen: virtual-screen integers of a view to its pixels, colour by
// exclusive or while a preview is drawn or erased, dashed while highlighted.
void screen_replay_vector(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour);
// Puts the screen's replay sink in place.
void install_screen_replay_sink();
// Before a view's replay or rebuild: its pixels are cleared.
void clear_view_pixels(ViewportRecord& view);

// ---- Entities into the display files --------------------------------------------------------

// The output hooks of the entity drawing (g_vector_output_hook and g_entity_end_hook while the
// display files take the output): an entity's records begin in every view of the work list,
// after its old entries there were cleared; at its end each view's position of its records
// goes into its display link.
void begin_entity_display(int kind, int layer, int colour, ObjectId id);
void end_entity_display(int kind);
// Files the current entity (just appended or changed) in the spatial index with its box and
// draws it into every view, with its block's entities and attributes when it is a block
// reference. Nothing is drawn without views.
void draw_current_entity_into_views();
// The same for an entity the bridge's append has just filed itself: drawn only.
void draw_appended_entity_into_views();
// The same through the current entity's object (commit_current_entity_object): a polyline is
// drawn whole, its vertices and sequence end after it.
void draw_current_object_into_views();
// Makes the entity current and draws it into the views of the chain (through next_work).
void draw_entity_into_views(ObjectId id, ViewportRecord* views);
// Takes the entity off the screen (its records replayed in the background colour) and, with
// drop, forgets its positions so that no replay draws it again.
void erase_entity_from_views(ObjectId id, int drop);

// ---- Previews of dragging -------------------------------------------------------------------

// Non-zero while a preview is on the screen.
extern int g_preview_shown;
// 1 when there is a view to drag in.
int preview_can_drag();
// Opens and closes the temporary sections of every view.
void open_preview();
void close_preview();
// Draws the current entity as the preview, by exclusive or, into every view's temporary section.
void draw_current_entity_preview();
// A preview of several entities: begin erases the shown preview and opens every view's
// temporary section, add draws the current entity (a block reference with its block's entities)
// into it by exclusive or without storing it, end closes the sections (the preview is shown).
void begin_entities_preview();
void add_current_entity_to_preview();
void end_entities_preview();
// A line from a to b (normal frame) as the preview, with the current entity properties.
void draw_line_preview(const Point3& a, const Point3& b);
// Lines through the points (normal frame), closed back to the first with closed, as the
// preview, with the current entity properties; fewer than two points draw nothing.
void draw_path_preview(const Point3* points, int count, int closed);
// A box between two corners in the current view's virtual-screen integers as the preview of
// that view, dashed with dashed (the dashes are kept for its erasing).
void draw_view_box_preview(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int dashed);
// Segments (x1, y1, x2, y2 each) in the current view's virtual-screen integers as the preview of
// that view, in colour 7 by exclusive or.
void draw_segments_preview(const int32_t (*segments)[4], int count);
// The preview vectors drawn so far (each drawn vector counts once; erasing counts none).
extern long g_preview_vector_count;
// Moves the shown preview, drawn with the cursor at drawn_at (normal frame), to where it is with
// the cursor at now: each view's temporary section is replayed by exclusive or at its old offset
// (erasing) and at the new one. 1 when moved. 0, with nothing changed, when no preview is shown,
// a view is in perspective, the offset exceeds a view's window or the preview is part-drawn: it
// must then be drawn anew. stop (null: never) is asked after each record drawn at the new offset
// with the count drawn so far; when it answers 1 the drawing stops there and -1 is returned: the
// preview is left part-drawn (erase_preview takes exactly what is shown) and must be drawn anew.
int shift_preview(const Point3& drawn_at, const Point3& now, int (*stop)(long records));
// Replays every view's temporary section by exclusive or (taking the preview off the screen)
// and empties it; nothing when no preview is shown, so that a preview is erased exactly once.
void erase_preview();

// The rubber band from a base point (normal frame) to the pointer: set while a command waits for
// a point from a base; null takes the band off the screen. While it is set, every pointer motion
// draws the band anew (the old one erased first).
void set_rubber_band_base(const Point3* base);
void rubber_band_follow_pointer(int x, int y);

void reset_entity_screen_state();

}  // namespace tracery

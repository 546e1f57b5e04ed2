#pragma once
// Filing the drawing anew after it changed beneath the display. An undo or redo puts objects
// back as they were: entities come back, go, move and change without any command drawing them,
// and an undone creation leaves the drawing's list while keeping its object. This is the one
// place that then files every entity in the spatial index again and rebuilds every view from
// it; nothing else re-places or redraws what the walk changed.

namespace tracery {

// Files the drawing's entities anew (file_drawing_entities) and rebuilds every view (postponed
// while a command is nested). What was queued for redraw meanwhile is covered by the rebuild:
// the queue is emptied without placing or drawing anything.
void refile_drawing_and_rebuild_views();

}  // namespace tracery

#pragma once
// Redraw, erase, highlight and un-highlight of one entity from its records in the views'
// display files, without touching the database. Highlight operations return the interned set
// of the views they highlighted in; un-highlight takes that set back.
//
// An entity drawn in several parts (a complex entity: its header, its sub-entities and its end
// marker, each with records of its own) is replayed part by part. While a highlight or
// un-highlight replays, g_display_highlight tells the replay sink which it is (the screen's sink
// draws a highlighted vector dashed in place of its plain drawing, an un-highlighted one plain
// again).
//
// Provisional: an entity nested in block references is reached only through its outermost
// reference (the whole reference replays); the display files carry no nesting markers yet from
// which the replay of one nested entity would pick its records.
#include "foundation/linked_lists.h"
#include "foundation/object_id.h"
#include "foundation/viewport_record.h"

namespace tracery {

inline constexpr int kReplayRedraw = 1;
inline constexpr int kReplayErase = 2;
inline constexpr int kReplayHighlight = 3;
inline constexpr int kReplayUnhighlight = 4;
inline constexpr int kReplayRedrawErasing = 5;

// 0 none, kReplayHighlight or kReplayUnhighlight while such a replay runs.
extern int g_display_highlight;
extern int g_entity_replay_active;

// Replays the entity's records in one view with the draw flags of the mode; the number of
// records replayed, 0 when the view holds none for it, -1 for a bad mode or a nested replay.
int replay_entity_display(ViewportRecord& view, ObjectId entity, int mode);

// In every view of the view list.
void redraw_entity(ObjectId entity);
void erase_entity_display(ObjectId entity);
// Erases as erase_entity_display and, after each part's replay in a view, hands the part and the
// view to drop (which forgets the part's records there).
void erase_entity_display_and_drop(ObjectId entity, void (*drop)(ObjectId part, ViewportRecord& view));
// The set of the current view; the entity is highlighted in it.
ViewportSet* highlight_entity(ObjectId entity);
// In the current view only.
void rehighlight_entity(ObjectId entity);
// In each view of the set (null does nothing).
void unhighlight_entity(ObjectId entity, const ViewportSet* set);
// current_only 0: highlight in the set's views; 1: in the current view when the set holds it.
void highlight_entity_in_views(ObjectId entity, const ViewportSet* set, int current_only);

void reset_entity_redraw_state();

}  // namespace tracery

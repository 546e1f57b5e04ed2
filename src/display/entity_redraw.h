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
// An entity nested in block references is replayed from its outermost reference's records: the
// markers of the references and their entities keep a nesting path, and only the records under
// the given path are performed.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/linked_lists.h"
#include "platform/object_id.h"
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

// The nesting path of the records being read: (code, reference) pairs, outermost first, the top
// pair being the current level (the placeholder (-16, -1) after a reference begins). Markers
// change it: -3, -5, -13 and -15 (a reference or a sequence begins) set the top pair and push a
// placeholder; -4, -6 and -14 (an entity of the level) set the top pair; -12 (the next cell of an
// array) sets it to (code, -1); -7 pops; -10 (a block ends) pops unless the pair below the top is
// an attributed reference's (-13); -11 (the outermost block ends) holds two pairs (asserted) and
// then acts as -10. Other codes leave it.
inline constexpr int32_t kNestingPlaceholder = -16;
struct NestingPath {
  // The placeholder level alone (pushed rather than listed: an initializer list here trips the
  // optimiser's uninitialised-value warning).
  NestingPath() { pairs.emplace_back(kNestingPlaceholder, -1); }
  std::vector<std::pair<int32_t, int32_t>> pairs;
  void apply(int32_t code, int32_t reference);
  // The same pairs (references of -6 pairs not compared).
  bool operator==(const NestingPath& other) const;
};

// Highlights (un-highlights) an entity reached through nested block references, given as count
// entities, outermost first: the records under that path in each view of the current view's set
// (of the set given) are replayed; with extras, only those after an object marker that names one
// of them. A path of one entity without extras is the plain operation. The set, or null.
ViewportSet* highlight_subentity_path(int count, const ObjectId* path, int extra_count, const int32_t* extras);
void unhighlight_subentity_path(int count, const ObjectId* path, int extra_count, const int32_t* extras,
                                const ViewportSet* set);
// The replay of such a path in one view with the draw flags of the mode: the number of records
// performed, -1 for a bad mode, an empty path or a nested replay.
int replay_subentity_path(ViewportRecord& view, int count, const ObjectId* path, int extra_count,
                          const int32_t* extras, int mode);

void reset_entity_redraw_state();

}  // namespace tracery

#pragma once
// Disk-backed lists and reference nodes.
//
// Selection sets and the work sets of editing commands may hold any number of entities, so they
// live in temporary files of 16-byte entries: the set of viewports the entity is highlighted in,
// the entity, a reference node recording how it was selected, and a value word. List files are
// recycled: two closed lists leave their files open as spares for the next lists.
//
// A list file never holds an address. Each entry is four little-endian 32-bit words:
//   0  serial of the highlight ViewportSet (0 none)
//   4  key: 0 a deleted entry, 1..6 a group marker of an undo journal list, 7 and up an entity,
//      as 7 + its position in the process-wide table of entity ids seen by open lists
//   8  slot of the reference node in the table of live nodes (0 none)
//  12  the value word
// Every word read back is looked up in its table and checked, so a changed file can at worst
// make an entry name another known set, entity or node, never an arbitrary address; a word that
// names nothing is reported and read as none (a key as a deleted entry).
//
// The file is read and written in blocks of kTempListBlockEntries entries through one working
// block per list, with clean copies of the kTempListCachedBlocks blocks it worked in before;
// blocks read back from the file beyond those are kept in memory too, from a budget of
// kTempListSharedBlocks shared by all lists (a list read back at random mostly stays in
// memory, and many lists together stay bounded). A
// failed seek, read or write is a fatal error (codes below); the list record and its blocks in
// memory are left as they were before the failing operation.
//
// Reference nodes are small reference-counted records of ten types on one process-wide chain, so
// that every use can be checked and leaks reported at exit.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "foundation/linked_lists.h"
#include "foundation/vector3.h"
#include "foundation/matrix.h"
#include "platform/object_id.h"

namespace tracery {

struct ReferenceNode;
struct TempListCache;

// ---- Entries and lists -------------------------------------------------------------------

// Group markers of undo journal lists (the key of a marker entry).
inline constexpr int kJournalGroupEnd = 1;      // written first: ends the group when replaying
inline constexpr int kJournalGroupStart = 2;    // written last: opens the group when replaying
inline constexpr int kJournalAddedEnd = 3;      // 3 ... 4 enclose entries that were added
inline constexpr int kJournalAddedStart = 4;
inline constexpr int kJournalRemovedEnd = 5;    // 5 ... 6 enclose entries that were removed
inline constexpr int kJournalRemovedStart = 6;

// One entry as the program sees it. The key is the entity id, or for a marker entry the marker
// number with a null id; an entry with neither is a deleted entry.
struct TempListEntry {
  ViewportSet* highlight = nullptr;
  ObjectId id;
  std::int32_t marker = 0;
  ReferenceNode* reference = nullptr;
  std::int32_t value = 0;
};

inline bool temp_list_entry_is_deleted(const TempListEntry& e) { return e.id.isNull() && e.marker == 0; }
inline TempListEntry temp_list_marker_entry(int marker) {
  TempListEntry e;
  e.marker = marker;
  return e;
}

inline constexpr int kTempListEntrySize = 16;
inline constexpr int kTempListBlockEntries = 256;
// Blocks a list keeps in memory besides the one it works in: those it worked in last.
inline constexpr int kTempListCachedBlocks = 16;
// Blocks read back from the files that all lists together keep in memory beyond their own
// (32 MB): the budget at start, in g_temp_list_shared_blocks.
inline constexpr int kTempListSharedBlocks = 8192;
extern int g_temp_list_shared_blocks;

// A list record. The cache holds the list's blocks of entries in memory and its in-memory counts
// (live entries, entries per key); it belongs to the record and moves with it, so a record is
// never copied by value: temp_list_move hands it over, copy_temp_list duplicates the list.
struct TempList {
  Stream* stream = nullptr;       // null while the list is closed
  std::int32_t count = 0;         // entries in the file, deleted ones included
  std::int32_t sequential = 0;    // position of next_temp_list_entry
  std::int32_t unique = 1;        // 1 when no two live entries may be equal
  std::int32_t first_free = -1;   // lowest index that may be deleted; every entry below is live
  TempListCache* cache = nullptr;
};

// Fatal error codes of list file operations.
enum TempListFailure {
  kListNoFile = 0,
  kListReadFailed = 1,
  kListWriteFailed = 2,
  kListSeekFailed = 3,
  kListAppendFailed = 4,
  kListCopySeekFailed = 5,
  kListCopyWriteFailed = 6,
};

// Unless said otherwise the operations give 0 or an index on success and -1 for none.

TempList* new_temp_list();                 // allocated and opened
void delete_temp_list(TempList* list);     // closed and freed; null-safe
// Takes a spare file (the first slot, else the second) or makes a new one; count 0, unique 1.
int open_temp_list(TempList* list);
// Releases every live entry's reference and gives the file back: into the first free spare slot
// (emptied), or closed and removed when both slots are full or the file had an error.
void close_temp_list(TempList* list);
int temp_list_has_no_stream(const TempList* list);
// Moves the record (an open destination is closed first) and resets the source.
void temp_list_move(TempList* destination, TempList* source);
// The destination becomes a copy of the source (opened, or cleared without un-highlighting);
// every copied reference is retained. The second form clears every copied highlight node.
void copy_temp_list(TempList* destination, TempList* source);
void copy_temp_list_unhighlighted(TempList* destination, TempList* source);
// result = first with every key of second added by temp_list_find_or_add (no drawing). The
// result may be first or second.
void temp_list_union(TempList* result, TempList* first, TempList* second);
// result = first without the entries of second (no un-highlighting). The result may be first
// or second.
void temp_list_difference(TempList* result, TempList* first, TempList* second);
// The first live entry with the id whose reference is not nested; appended as {node, id, none}
// (highlighted first with the draw flag) when there is none. A found entry must carry the node.
int temp_list_find_or_add(TempList* list, ObjectId id, ViewportSet* node, int draw);
// Appends {node, id, reference}; with the draw flag the entity is first highlighted in the
// node's viewports. In a unique list an equal live entry must not exist (reported).
int temp_list_append(TempList* list, ObjectId id, ViewportSet* node, ReferenceNode* reference, int draw);
// temp_list_append, and the same entry appended to log as by temp_list_append_raw, with the
// entity's key looked up once for both; the index in list.
int temp_list_append_logged(TempList* list, TempList* log, ObjectId id, ViewportSet* node, ReferenceNode* reference,
                            int draw);
// One object of a bulk append: what temp_list_append takes for it.
struct TempListAppendItem {
  ObjectId id;
  ViewportSet* node = nullptr;
  ReferenceNode* reference = nullptr;
};
// Appends the items in turn, each exactly as temp_list_append_logged would (temp_list_append
// when log is null): the same checks, highlighting, file contents, counts and references, filling
// the cached blocks in place. A failing block write stops it at the same item with the same
// fatal error, the items before it appended to both lists. The number of items appended.
int temp_list_append_many(TempList* list, TempList* log, const TempListAppendItem* items, int count, int draw);
// Makes room in the list's counts (and the table of entity ids) for extra more entries, before
// many appends; the list is otherwise unchanged.
void temp_list_reserve(TempList* list, int extra);
// In a unique list: deletes the last live entry equal to the entry; its index.
int temp_list_remove(TempList* list, const TempListEntry& entry, int unhighlight);
// Deletes entry n. With the un-highlight flag the entity is un-highlighted in its node's
// viewports, less those of other equal live entries (in a list that is not unique). The last
// entry shrinks the count; any other becomes a hole that lowers first free.
int temp_list_delete_at(TempList* list, int index, int unhighlight);
// Releases every entry (un-highlighting each with the flag) and empties the list; count 0,
// unique 1. A closed list is a fatal error.
void clear_temp_list(TempList* list, int unhighlight);
// Keeps the entries whose entity passes the selection filters of the mask (deleting the others
// with the un-highlight flag); 1 when any entry passed. Mask bit 0x10000 asks for the filter
// pass to be bracketed, which counts and reports the rejections.
int temp_list_keep_filtered(TempList* list, int mask, int unhighlight);
// Replays one undo group of the journal backwards on the list (see kJournal...). Each journal
// entry is taken off as it is read. 0 after a group, 1 when the journal is exhausted.
int temp_list_undo_group(TempList* list, TempList* journal, int draw);
// For a list that is not unique: keeps the first of each set of equal entries, in order.
void temp_list_make_unique(TempList* list);
// Different keys differ. With the same key the entries are equal unless a nested reference tells
// them apart: only two nested references with equal nesting paths are equal to each other.
int temp_list_entries_equal(const TempListEntry& a, const TempListEntry& b);
int temp_list_contains(TempList* list, const TempListEntry& entry);
int temp_list_find(TempList* list, const TempListEntry& entry);
// 1 for a null list, a list without entries or one with deleted entries only.
int temp_list_is_empty(const TempList* list);
int temp_list_live_count(const TempList* list);
// The n-th live entry (from 0): its file index, or -1.
int temp_list_nth(TempList* list, TempListEntry* out, int n);
// Display operations on every live entry: see TempListDisplay. With the flag each entry first
// gets the set of all viewports as its node.
enum TempListDisplay { kListRedraw = 1, kListErase = 2, kListHighlight = 3, kListUnhighlight = 4 };
int temp_list_for_each_display(TempList* list, int operation, int all_views);
// Adds the current viewport to each entry's node that lacks it, highlighting the entity there;
// 1 when any entry changed.
int temp_list_refresh_for_view(TempList* list);
// Step to the next (previous) live entry from *index; start with -1 (from the end for
// backwards). 0 while found, -1 at the end.
int temp_list_step_next(TempList* list, int* index, TempListEntry* out);
int temp_list_step_prev(TempList* list, int* index, TempListEntry* out);
int rewind_temp_list(TempList* list);  // -1 for a closed or empty list
int next_temp_list_entry(TempList* list, TempListEntry* out);
// Raw access by file index, deleted entries included.
int temp_list_read_at(TempList* list, int index, TempListEntry* out);
// Retains the new entry's reference, writes it, releases the old entry's reference.
int temp_list_write_at(TempList* list, int index, const TempListEntry& entry);
// Writes at the end and retains the reference; the index.
int temp_list_append_raw(TempList* list, const TempListEntry& entry);

// No-operation callbacks for tables of display callbacks.
void empty_hook();
void empty_hook_2(void*, void*);

// Closes both spare files and removes them; runs at exit once a spare has been kept.
void close_spare_temp_lists();

// How the lists reach the display. The display installs its own; until then nothing is drawn
// and highlighting records the set of all viewports.
struct TempListDisplayHooks {
  void (*redraw)(ObjectId entity);
  void (*erase)(ObjectId entity);
  // Highlights everywhere; the set of viewports it is now highlighted in.
  ViewportSet* (*highlight)(ObjectId entity);
  void (*highlight_in_views)(ObjectId entity, ViewportSet* views, int flag);
  void (*unhighlight)(ObjectId entity, ViewportSet* views);
};
// Installs the hooks (null restores the default); returns the previous ones.
TempListDisplayHooks set_temp_list_display_hooks(const TempListDisplayHooks* hooks);

// The selection being made and the one made before it. The selection code fills and closes
// them; they live here because their entries name viewport sets, so both must be empty before
// the sets are freed (free_viewport_sets).
extern TempList g_current_selection;
extern TempList g_previous_selection;

// Mask bits of temp_list_keep_filtered beyond the filter bits (0 to 14).
inline constexpr int kFilterCountRejects = 0x8000;  // count each rejection against its filter
inline constexpr int kFilterBracket = 0x10000;      // the caller brackets the pass

// How temp_list_keep_filtered reaches the selection filters. Object selection installs its
// filter pass (selection/selection_filters.h); until then every entity passes and a bracketed
// pass reports nothing.
struct SelectionFilterHooks {
  void (*begin_pass)();
  // Non-zero when the entity passes every filter of the mask.
  int (*run)(int mask, int entity_flags, ObjectId entity, int reserved);
  void (*end_pass)();
};
// Installs the hooks (null restores the default); returns the previous ones. The installer
// owns them: reset_disk_list_state leaves them as they are.
SelectionFilterHooks set_selection_filter_hooks(const SelectionFilterHooks* hooks);

// Makes the file of a list that finds no spare. The default creates a new temporary file in the
// private work directory (exclusively, mode 0600, removed when closed), asking to retry when
// that fails. Null restores the default.
using TempListStreamMaker = Stream* (*)();
TempListStreamMaker set_temp_list_stream_maker(TempListStreamMaker maker);

// ---- Reference nodes ---------------------------------------------------------------------

// A pick: an infinite line (kind 0), a ray (1) or a segment (2) through a picked point.
struct PickRecord {
  std::int32_t kind;
  Point3 point;
  Vector3 direction;
};

// A block-nesting path: pairs of ids from the outermost reference inwards.
struct NestingPair {
  ObjectId first;
  ObjectId second;
};
struct PairArray {
  int count;
  NestingPair* pairs;
};
int pair_array_count(const PairArray* array);      // 0 for null
PairArray* pair_array_copy(const PairArray* array);  // an owned copy; null for null
void pair_array_free(PairArray* array);
int pair_arrays_equal(const PairArray* a, const PairArray* b);

inline constexpr int kReferenceNameSize = 249;

ReferenceNode* new_reference(int type);  // null for an unknown type (reported)
void retain_reference(ReferenceNode* node);
void release_reference(ReferenceNode* node);
int reference_type(const ReferenceNode* node);   // 0 for null or a node that is not live
int reference_count(const ReferenceNode* node);  // 0 for null or a node that is not live
// A type-7 node holding the node (retained) and a copy of the path when the path has 2 or more
// pairs; otherwise the node itself, unchanged.
ReferenceNode* nested_reference(ReferenceNode* node, const PairArray* path);
const PairArray* reference_nesting_path(const ReferenceNode* node);  // type 7 only
ReferenceNode* reference_base(const ReferenceNode* node);            // type 7 only
// Pick data from a display point in the current view (see PickView).
void set_pick_reference(ReferenceNode* node, const Point3& display_point);                  // type 1
void add_pick_reference(ReferenceNode* node, const Point3& display_point);                  // 2, 3
void add_keyed_pick_reference(ReferenceNode* node, double key, const Point3& display_point);  // 4
void set_name_reference(ReferenceNode* node);                  // type 8: the current name text
void set_integer_reference(ReferenceNode* node, std::int32_t value);  // type 10
// The pick records of a node of types 1 to 4, newest (4: smallest key) first; 0 when there are
// none. At most max records are copied; keys (may be null) receive type 4's keys.
int reference_picks(const ReferenceNode* node, PickRecord* out, double* keys, int max);
const char* reference_name(const ReferenceNode* node);    // type 8, else null
int reference_integer(const ReferenceNode* node, std::int32_t* out);  // type 10: 0, else -1
// For sorting entries whose reference is of type 4: -1 when b's first key is not smaller than
// a's, else 1.
int compare_keyed_picks(const TempListEntry& a, const TempListEntry& b);
int reference_is_live(const ReferenceNode* node);  // 1 for null or a node on the live chain
int live_reference_count();
// At exit: releases the shared type-5 node, prints every node still live and their number,
// reports when there are any, and forgets them.
void report_reference_leaks();

// The view a pick is made in. In a perspective view the pick runs from the camera through the
// picked point; in a parallel view it runs along the view direction. Clipping distances are
// measured from the target along the view direction (which points from the target towards the
// viewer).
struct PickView {
  int perspective;
  TransformMatrix display_to_world;
  Vector3 view_direction;  // unit
  Point3 target;
  Point3 camera;           // perspective views
  int front_clip;
  int back_clip;
  double front_distance;
  double back_distance;
};
void make_pick_record(PickRecord* out, const PickView& view, const Point3& display_point);
// The current view's pick data. Until the display keeps view transforms in its viewport
// records, the view is the one installed here, a plan view of the world by default.
using PickViewSource = void (*)(PickView* out);
PickViewSource set_pick_view_source(PickViewSource source);  // null restores the default
// Where type 8 takes the current name text from (null restores the default, an empty text).
using NameTextSource = const char* (*)();
NameTextSource set_name_text_source(NameTextSource source);

// Closes the spare files, forgets every reference node and the entity-id table, and restores
// the default hooks. Lists still open must not be used afterwards.
void reset_disk_list_state();

}  // namespace tracery

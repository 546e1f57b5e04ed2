#pragma once
// The reference-marking walk behind the purge: every object of the current database carries a
// referenced mark and a walk guard (the object core's); the walk clears the marks of the table
// records, marks what the drawing's entities and records use, marks the records that must never
// go, and then offers the records still unmarked, kind by kind.
//
// The reference walks of the object classes visit: for an entity its layer, its linetype (the
// database's standard linetype for the three standard selectors) and, for a text, its style;
// for a layer its linetype; for a text style its font-file entry; for a dimension style its
// text style; then the object's own mark (the base walk).
//
// Provisional: block references, multi-line entities and the other classes that name a record
// come with their entity classes; until then nothing else names a block or a multi-line style.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;

// Kind bits of the walk, in walk order.
inline constexpr uint32_t kPurgeBlocks = 0x1;
inline constexpr uint32_t kPurgeLayers = 0x2;
inline constexpr uint32_t kPurgeLinetypes = 0x4;
inline constexpr uint32_t kPurgeTextStyles = 0x8;
inline constexpr uint32_t kPurgeFontFiles = 0x10;
inline constexpr uint32_t kPurgeViewportConfigs = 0x80;
inline constexpr uint32_t kPurgeAppNames = 0x100;
inline constexpr uint32_t kPurgeDimensionStyles = 0x200;
inline constexpr uint32_t kPurgeMultiLineStyles = 0x800;
inline constexpr uint32_t kPurgeAllKinds = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x80 | 0x100 | 0x200 | 0x800;

// The context of for_each_table_record.
struct PurgeWalk {
  uint32_t kinds = 0;
  const char* kind_name = "";  // the current kind's display name
  int16_t found = 0;           // an unreferenced record was offered
  int16_t ask_mode = 0;        // 1 during the question pass
  int16_t dictionary_mode = 0; // 1 during the multi-line style pass
  int16_t kind_code = 0;
  int16_t stop = 0;
  // The record's name, taken by the callback (the multi-line style's name in that pass).
  char record_name[256] = {};
};

// Called with each record of a kind (opened for read); non-zero ends the kind.
using PurgeRecordCallback = int (*)(DbObjectFacade* record, PurgeWalk* walk);

// Walks the records of every kind set in walk->kinds; in ask mode prints the kind's "nothing to
// purge" message when no record of it was offered and the walk was not stopped.
Status for_each_table_record(PurgeRecordCallback callback, PurgeWalk* walk);

// One object walked in mode 0 (clear its mark), 1 (mark what it refers to) or 2 (mark it): a
// null object or one whose walk guard is set is left alone. The by-id forms open the object for
// read and close it; a failing open is ignored.
void clear_reference_mark(DbObjectFacade* object, PurgeWalk* walk);
void mark_references(DbObjectFacade* object, PurgeWalk* walk);
void mark_always_referenced(DbObjectFacade* object, PurgeWalk* walk);
void clear_reference_mark_by_id(ObjectId id, PurgeWalk* walk);
void mark_references_by_id(ObjectId id, PurgeWalk* walk);
void mark_always_referenced_by_id(ObjectId id, PurgeWalk* walk);

// Marks the records that are never purged: both space blocks, the first layer, the continuous
// linetype, the first text style and its font entry, the active viewport configuration, the
// program's application name, the three standard linetypes, the dimension text style and the
// current dimension style, the by-block and by-layer linetypes, and the default multi-line style.
void mark_standard_records();

// The whole marking: clear every kind, mark through every block's entities and every record,
// then the standard records. After it, record_is_referenced tells the unused records.
void mark_drawing_references();
// Marks through every entity of every block (model and sheet space included) only.
void mark_entity_references();
int record_is_referenced(DbObjectFacade* record);

// The object core's process-wide walk flag (set while a purge runs).
extern int g_object_core_flag;
void set_object_core_flag(int flag);

void reset_purge_walk_state();

}  // namespace tracery

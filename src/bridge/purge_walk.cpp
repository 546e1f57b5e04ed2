/*
 * Sets and clears the referenced marks that tell a purge which records are still in use.
 * mark_drawing_references runs the whole sequence: clear the records of every kind, mark what
 * records name, mark what entities name, then mark the fixed records. The single-object walks meet
 * in walk_object, which holds a guard on the object while reference_walk follows its references by
 * class; those go through visit back to the by-id walk, so marking is recursive. The set of
 * already marked ids is shared state that counts only while mark_entity_references runs.
 */
#include "bridge/purge_walk.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_walker.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "entities/text_entity.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/database/new_database_contents.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

// A macro because __FILE__ and __LINE__ have to expand where the status is reported.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

int g_object_core_flag = 0;

// Any non-zero argument is stored as 1.
void set_object_core_flag(int flag) { g_object_core_flag = flag ? 1 : 0; }

namespace {

constexpr int kGroup = 167;
constexpr int kNothingToPurgeId = 28;
// Equal to the bit kPurgeMultiLineStyles, 0x800.
constexpr int kMultiLineKindCode = 2048;

// One purgeable kind: its selection bit, where its records live, the message number of its display
// name, and the code handed to callbacks in walk->kind_code.
struct KindRow {
  uint32_t bit;
  int table_kind;  // 0 for the multi-line style dictionary
  int name_id;
  int16_t code;
};
// The row order is the order in which for_each_table_record visits the kinds.
constexpr KindRow kKinds[] = {
    {kPurgeBlocks, kTableKindBlock, 1, 1},
    {kPurgeLayers, kTableKindLayer, 2, 2},
    {kPurgeLinetypes, kTableKindLinetype, 3, 3},
    {kPurgeTextStyles, kTableKindTextStyle, 4, 4},
    {kPurgeFontFiles, kTableKindFontFile, 5, 5},
    {kPurgeViewportConfigs, kTableKindViewportConfig, 8, 8},
    {kPurgeAppNames, kTableKindAppName, 35, 35},
    {kPurgeDimensionStyles, kTableKindDimensionStyle, 9, 9},
    {kPurgeMultiLineStyles, 0, 36, kMultiLineKindCode},
};

// The ids a marking pass has already marked: an entity walk names the same few layers and
// linetypes over and over, and opening each record once per pass is enough.
std::unordered_set<IdEntry*> g_marked_this_pass;
// Non-zero only inside mark_entity_references; at other times already_marked neither consults nor
// fills the set.
int g_pass_active = 0;

// Asking also records: within a pass the first call for an id returns false and the second returns
// true.
bool already_marked(ObjectId id) {
  if (!g_pass_active) return false;
  return !g_marked_this_pass.insert(id.entry()).second;
}

// The id of the record at an index of a kind's table; null when there is none.
ObjectId record_id_at(int kind, int index) {
  // Font-file lookups pass their result on directly, so a negative index means nothing was found
  // and gives the null id.
  if (index < 0) return kNullId;
  DbObjectFacade* table = open_table(current_table_id(kind), 0);
  if (!table) return kNullId;
  ObjectId id;
  DbObjectFacade* record = nullptr;
  if (TableImpl* impl = table_impl_of(table); impl && impl->getRecordAt(index, 0, &record, 0) == StatusOk && record) {
    record->objectId(&id);
    record->close();
  }
  table->close();
  return id;
}

// Mode 0 clears; any other mode marks the target in mode 2, whatever mode the caller is in. The id
// enters the set before it is opened, so one that fails to open is not tried again in the same
// pass.
void visit(ObjectId id, int mode, PurgeWalk* walk) {
  if (id.isNull()) return;
  if (mode == 0) {
    clear_reference_mark_by_id(id, walk);
  } else {
    if (already_marked(id)) return;
    mark_always_referenced_by_id(id, walk);
  }
}

ObjectId multi_line_dictionary_id() {
  ObjectId id;
  if (g_current_database_impl) g_current_database_impl->headerVariables()->multiLineStyleDictionaryId(&id);
  return id;
}

// The reference walk of one object in the mode (the guard is set by the caller).
void reference_walk(DbObjectFacade* object, int mode, PurgeWalk* walk) {
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return;
  if (auto* entity = dynamic_cast<EntityImpl*>(impl)) {
    // Mode 1 first marks what the extended data names, then repeats the walk in mode 2, which
    // marks the layer, linetype and text style and finally the entity itself. It calls
    // reference_walk directly because walk_object would see the guard already set and return at
    // once.
    if (mode == 1) {
      impl->markReferences(1);
      // The entity's own marking: what it names becomes referenced.
      reference_walk(object, 2, walk);
      return;
    }
    ObjectId layer = entity->storedLayerId();
    visit(layer, mode, walk);
    ObjectId linetype;
    entity->linetypeId(&linetype);
    visit(linetype, mode, walk);
    if (auto* text = dynamic_cast<TextImpl*>(impl)) {
      ObjectId style;
      text->textStyle(&style);
      visit(style, mode, walk);
    }
    impl->markReferences(mode);
    return;
  }
  if (auto* layer = dynamic_cast<LayerRecordImpl*>(impl)) {
    // Marking a layer marks its linetype, but clearing a layer does not reach it: linetypes are
    // cleared as records of their own kind. As the record pass marks for every layer, a linetype
    // named only by an unused layer still counts as referenced.
    if (mode != 0) visit(layer->linetypeId, 2, walk);
  } else if (auto* style = dynamic_cast<TextStyleRecordImpl*>(impl)) {
    if (mode != 0 && style->fontFileName) {
      CoreFontFileRecord entry;
      // Only the index matters here; entry just receives the record. A font file with no table
      // entry marks nothing.
      const int index = find_font_file_entry(style->fontFileName, &entry);
      if (index >= 0) {
        visit(record_id_at(kTableKindFontFile, index), 2, walk);
      }
    }
  } else if (auto* dimension = dynamic_cast<DimensionStyleRecordImpl*>(impl)) {
    // The chain continues from here: a dimension style marks its text style in mode 2, and that
    // walk marks the style's font-file entry.
    if (mode != 0) visit(dimension->variables.textStyleId(), 2, walk);
  }
  // The base walk: mode 1 marks what the extended data names and leaves the object's own mark.
  impl->markReferences(mode);
}

void walk_object(DbObjectFacade* object, int mode, PurgeWalk* walk) {
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return;
  // Ends reference cycles: an object reached again while its own walk is still running is skipped.
  if (impl->isWalkGuardSet()) return;
  // Mode 4 sets the guard and mode 3 takes it off again. Both stay here, around the call, so that
  // an early return inside reference_walk cannot leave an object guarded and cut off from later
  // walks.
  impl->markReferences(4);
  reference_walk(object, mode, walk);
  impl->markReferences(3);
}

void walk_by_id(ObjectId id, int mode, PurgeWalk* walk) {
  if (id.isNull()) return;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) return;
  walk_object(object, mode, walk);
  object->close();
}

// Both callbacks return 0, so no kind ends early on their account.
int clear_callback(DbObjectFacade* record, PurgeWalk* walk) {
  clear_reference_mark(record, walk);
  return 0;
}
int mark_callback(DbObjectFacade* record, PurgeWalk* walk) {
  mark_references(record, walk);
  return 0;
}

ObjectId record_id_by_name(int kind, const char* name) {
  DbObjectFacade* table = open_table(current_table_id(kind), 0);
  if (!table) return kNullId;
  ObjectId id;
  auto* facade = dynamic_cast<TableFacade*>(table);
  // A table of another class or an unknown name gives the null id, which the by-id walks ignore.
  if (!facade || facade->getIdByName(name, &id, 0) != StatusOk) id = kNullId;
  table->close();
  return id;
}

// Walks the multi-line style dictionary's entries as the kind's records.
void walk_dictionary(PurgeRecordCallback callback, PurgeWalk* walk) {
  ObjectId id = multi_line_dictionary_id();
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) return;
  auto* dictionary = dynamic_cast<DictionaryFacade*>(object);
  DictionaryIterator* it = dictionary ? dictionary->newIterator(0) : nullptr;
  if (it) {
    for (; !it->done() && !walk->stop; it->next()) {
      DbObjectFacade* entry = nullptr;
      if (it->getObject(0, &entry) != StatusOk || !entry) continue;
      // The name comes from the iterator, since the dictionary files its entries by name. The
      // bound of 255 characters leaves room for the terminator.
      copy_text_bounded(walk->record_name, it->name() ? it->name() : "", sizeof walk->record_name - 1);
      const int stop = callback(entry, walk);
      // The entry is closed before the callback's answer is looked at, so stopping never leaves it
      // open.
      const Status closed = entry->close();
      if (stop || closed != StatusOk) break;
    }
    delete_runtime_object(it);
  }
  object->close();
}

}  // namespace

Status for_each_table_record(PurgeRecordCallback callback, PurgeWalk* walk) {
  if (!callback || !walk) return StatusInvalidInput;
  // A context can be used again after a stopped walk, because the stop is withdrawn here.
  walk->stop = 0;
  for (const KindRow& kind : kKinds) {
    if (!(walk->kinds & kind.bit)) continue;
    walk->kind_name = lookup_message(kGroup, kind.name_id);
    // Reset for each kind; the callback has to set it when it offers a record, or the message
    // below is printed.
    walk->found = 0;
    walk->kind_code = kind.code;
    walk->dictionary_mode = kind.table_kind == 0 ? 1 : 0;
    // After a stop the remaining selected kinds still pass through the loop and put their name and
    // code into the context, but none of their records is opened.
    if (!walk->stop) {
      if (walk->dictionary_mode) {
        walk_dictionary(callback, walk);
      } else if (DbObjectFacade* table = open_table(current_table_id(kind.table_kind), 0)) {
        TableImpl* impl = table_impl_of(table);
        const int count = impl ? impl->count() : 0;
        for (int i = 0; i < count && !walk->stop; ++i) {
          DbObjectFacade* record = nullptr;
          // An index that yields no record is a gap and not the end of the table.
          if (impl->getRecordAt(i, 0, &record, 0) != StatusOk || !record) continue;
          // Emptied first so that a record without a stored name does not appear under the name of
          // the one before it.
          walk->record_name[0] = '\0';
          if (TableRecordImpl* r = table_record_impl_of(record); r && r->storedName())
            copy_text_bounded(walk->record_name, r->storedName(), sizeof walk->record_name - 1);
          const int stop = callback(record, walk);
          const Status closed = record->close();
          // A non-zero answer or a failed close ends this kind only; walk->stop ends the record
          // visits of all kinds.
          if (stop || closed != StatusOk) break;
        }
        table->close();
      }
    }
    walk->dictionary_mode = 0;
    if (walk->ask_mode && !walk->found && !walk->stop) {
      char line[300];
      format_text(line, sizeof line, lookup_message(kGroup, kNothingToPurgeId), walk->kind_name);
      print_message("%s\n", line);
    }
  }
  return StatusOk;
}

void clear_reference_mark(DbObjectFacade* object, PurgeWalk* walk) {
  if (object) walk_object(object, 0, walk);
}
void mark_references(DbObjectFacade* object, PurgeWalk* walk) {
  if (object) walk_object(object, 1, walk);
}
void mark_always_referenced(DbObjectFacade* object, PurgeWalk* walk) {
  if (object) walk_object(object, 2, walk);
}
void clear_reference_mark_by_id(ObjectId id, PurgeWalk* walk) { walk_by_id(id, 0, walk); }
void mark_references_by_id(ObjectId id, PurgeWalk* walk) { walk_by_id(id, 1, walk); }
void mark_always_referenced_by_id(ObjectId id, PurgeWalk* walk) { walk_by_id(id, 2, walk); }

void mark_standard_records() {
  // Only passed along: the by-id walks do not look at its kinds, so the default of 0 marks
  // normally.
  PurgeWalk walk;
  const struct {
    int kind;
    const char* name;
  } fixed[] = {
      {kTableKindBlock, kSpaceBlock1Name},
      {kTableKindBlock, kSpaceBlock2Name},
      {kTableKindLayer, kFirstLayerName},
      {kTableKindLinetype, kContinuousLinetypeName},
      {kTableKindTextStyle, kFirstTextStyleName},
      {kTableKindViewportConfig, kActiveViewportConfigurationName},
      {kTableKindAppName, kProgramAppName},
  };
  // A name missing from its table gives the null id and is passed over, so an incomplete drawing
  // does not interrupt the list.
  for (const auto& f : fixed) mark_always_referenced_by_id(record_id_by_name(f.kind, f.name), &walk);
  CoreFontFileRecord entry;
  const int font = find_font_file_entry(kFirstTextStyleFontFile, &entry);
  if (font >= 0)
    mark_always_referenced_by_id(record_id_at(kTableKindFontFile, font), &walk);
  if (g_current_database_impl)
    for (int i = 0; i < 3; ++i)
      mark_always_referenced_by_id(g_current_database_impl->standardLinetypeId(i), &walk);
  mark_always_referenced_by_id(
      cached_id_of_table_index(g_dimension_settings.text_style_index, kTableCodeTextStyle, g_current_database), &walk);
  mark_always_referenced_by_id(
      cached_id_of_table_index(g_current_dimension_style, kTableCodeDimensionStyle, g_current_database), &walk);
  for (int16_t special : {kLinetypeByBlock, kLinetypeByLayer})
    mark_always_referenced_by_id(cached_id_of_table_index(special, kTableCodeLinetype, g_current_database), &walk);
  // The default multi-line style, which new multi-line entities take.
  ObjectId dictionary_id = multi_line_dictionary_id();
  DbObjectFacade* dictionary = nullptr;
  if (!dictionary_id.isNull() && open_object(&dictionary, dictionary_id, 0, 0) == StatusOk && dictionary) {
    ObjectId style;
    if (auto* d = dynamic_cast<DictionaryFacade*>(dictionary); d && d->getIdAt(kDefaultMultiLineStyleName, &style) == StatusOk)
      mark_always_referenced_by_id(style, &walk);
    // The style was marked before this point, so a failed close is reported and the marking goes
    // on.
    const Status closed = dictionary->close();
    if (closed != StatusOk) TR_REPORT_STATUS("close the multi-line style dictionary", closed);
  }
  if (g_current_database_impl) {
    // The drawing's current multi-line style can differ from the default one marked above, so both
    // are kept.
    ObjectId current;
    g_current_database_impl->headerVariables()->currentMultiLineStyleId(&current);
    mark_always_referenced_by_id(current, &walk);
  }
}

void mark_entity_references() {
  PurgeWalk walk;
  // Must start empty: a leftover entry from an earlier pass would make visit skip a record whose
  // mark has been cleared since, and the record would look unused.
  g_marked_this_pass.clear();
  g_pass_active = 1;
  DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
  // The block ids are gathered first, so the block table is closed again before any entity is
  // opened.
  std::vector<ObjectId> blocks;
  if (table) {
    TableImpl* impl = table_impl_of(table);
    const int count = impl ? impl->count() : 0;
    for (int i = 0; i < count; ++i) {
      DbObjectFacade* record = nullptr;
      if (impl->getRecordAt(i, 0, &record, 0) != StatusOk || !record) continue;
      ObjectId id;
      record->objectId(&id);
      blocks.push_back(id);
      record->close();
    }
    table->close();
  }
  // The two spaces first (a drawing may keep them outside its block table's live records).
  for (ObjectId space : {g_sheet_space_block_id, g_model_space_block_id}) {
    // Each missing space goes to the front, so the later one ends up first: with only block B
    // listed, the result is model space, sheet space, B.
    bool listed = false;
    for (ObjectId b : blocks) listed = listed || b == space;
    if (!listed && !space.isNull()) blocks.insert(blocks.begin(), space);
  }
  // An entity is never a purge candidate: its own mark and guard stay as they are (changing them
  // would make every entity need storing again), and only what it names is marked. Entities of
  // one layer and linetype usually follow one another, so the last two marked are checked first.
  ObjectId last_layer, last_linetype;
  for (ObjectId block : blocks) {
    DbObjectFacade* owner = nullptr;
    // The block is resolved and not opened, which is why no close follows.
    if (resolve_id_following(block.entry(), &owner) != StatusOk || !owner) continue;
    EntityListOwner* lists = list_owner_of(owner);
    const EntityList* list = lists ? lists->ownedEntityList() : nullptr;
    if (!list || !list->inDatabase()) continue;
    // The last id is taken before the walk and compared after an entity is handled, so the last
    // entity is included and its next link is never followed.
    const ObjectId end = list->last();
    for (ObjectId id = list->first(); !id.isNull();) {
      DbObjectFacade* object = nullptr;
      // An erased entity does not open and names nothing.
      if (open_object(&object, id, 0, 0) == StatusOk && object) {
        PersistentObject* impl = persistent_impl_of(object);
        auto* entity = static_cast<EntityImpl*>(impl);  // an entity list holds entities only
        const ObjectId layer = entity->storedLayerId();
        // For layers A, A, B, A the second A is stopped here and the third by the set in visit, so
        // A is opened once for marking. A null layer equals the initial last_layer and is skipped
        // as well.
        if (!(layer == last_layer)) {
          visit(layer, 2, &walk);
          last_layer = layer;
        }
        ObjectId linetype;
        entity->linetypeId(&linetype);
        if (!(linetype == last_linetype)) {
          visit(linetype, 2, &walk);
          last_linetype = linetype;
        }
        if (is_kind_of(object, g_text_class_desc)) {
          ObjectId style;
          static_cast<TextImpl*>(impl)->textStyle(&style);
          visit(style, 2, &walk);
        }
        object->close();
      }
      if (id == end) break;
      ObjectId next;
      // A broken link ends this block only; the remaining blocks are still walked.
      if (entity_next_link(&next, id, 1) != StatusOk) break;
      id = next;
    }
  }
  g_pass_active = 0;
  g_marked_this_pass.clear();
}

void mark_drawing_references() {
  PurgeWalk walk;
  walk.kinds = kPurgeAllKinds;
  // All clearing is finished before any marking starts. Layers come before linetypes in kKinds, so
  // clearing and marking kind by kind would let the linetype clear wipe the marks the layers had
  // just set.
  for_each_table_record(clear_callback, &walk);
  for_each_table_record(mark_callback, &walk);
  mark_entity_references();
  mark_standard_records();
}

// The answer means something only after mark_drawing_references. A record without an
// implementation object also gives 0.
int record_is_referenced(DbObjectFacade* record) {
  PersistentObject* impl = persistent_impl_of(record);
  return impl && impl->isReferenceMarkSet() ? 1 : 0;
}

void reset_purge_walk_state() {
  g_object_core_flag = 0;
  g_marked_this_pass.clear();
  g_pass_active = 0;
}
TR_REGISTER_STATE_RESET(reset_purge_walk_state, kResetRankProgram)

}  // namespace tracery

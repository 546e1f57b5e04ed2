/*
 * Turns tagged value lists into database objects, and objects back into lists or exchange buffer
 * items. Inbound, a TaggedListReader walks the caller's nodes and feeds them to an object's
 * readTagged, either to change an existing object or to fill a new one, which is then added to the
 * database or kept pending under a token until it is claimed. Outbound, a CoreItemSerializer
 * receives the groups of writeTagged and puts the leading ones in a fixed order. The dictionary
 * calls use it too and remember a position per dictionary. Error numbers go to
 * g_tagged_list_error, with object statuses shifted by kListStatusOffset.
 */
#include "appinterface/tagged_list_objects.h"

#include <cstring>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "appinterface/app_entity_lists.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "display/entity_drawing.h"
#include "foundation/base_services.h"
#include "foundation/wildcard.h"
#include "model/database/new_database_contents.h"
#include "model/objects/block_record.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/dictionary.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/proxy_objects.h"
#include "model/objects/table_record.h"
#include "platform/state_reset.h"
#include "serialization/group_codes.h"
#include "store/app_names.h"
#include "store/class_descriptors.h"
#include "store/id_entry.h"
#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "drawing/table_kinds.h"
#include "model/objects/symbol_table.h"

namespace tracery {

namespace {

constexpr int16_t kCodeClass = kCodeRecordName;
constexpr int16_t kCodeToken = 1071;
constexpr int16_t kCodeApplication = kCodeApplicationName;
constexpr int16_t kCodeExtendedData = kCodeExtendedDataMarker;

void report_status(const char* call, Status status) {
  if (status != StatusOk) check_call_result(call, __FILE__, __LINE__, status_text(status));
}

// A range test: it holds only while the id types stand next to each other in the value-type
// enumeration, from kValueOwningStrongId to kValueWeakId.
int is_id_type(int type) { return type >= kValueOwningStrongId && type <= kValueWeakId; }
int is_id_code(int16_t code) { return code == kCodeEntityName || is_id_type(group_code_value_type(code)); }

// The id of an entity name in a node (the session's number and check word); null when the
// check word fails or the object is gone.
ObjectId id_of_node(const TypedValue* node) {
  ObjectId id;
  // g_app_error is saved and put back, so a bad name shows only in the null id returned. Despite
  // the call's name, its nonzero result is the failing one.
  const int16_t error = g_app_error;
  const int bad = app_object_name_valid(node->value.words[0], node->value.words[1], &id);
  g_app_error = error;
  return bad ? kNullId : id;
}

// Stores an id as the session's name in a node's value.
void put_name(TypedValue* node, ObjectId id) { app_name_of(id, &node->value.words[0], &node->value.words[1]); }

// The last match wins: in a list with two items of the code the second is used. Null when there is
// none.
const TypedValue* last_node_of(const TypedValue* list, int16_t code) {
  const TypedValue* found = nullptr;
  for (const TypedValue* n = list; n; n = n->next)
    if (n->code == code) found = n;
  return found;
}

// Returns the number, but callers mostly use it in a comma expression, which sets the error and
// gives their own result in one return.
int set_error(int error) {
  g_tagged_list_error = error;
  return error;
}

// An object made from a list but not yet in the database. The pending list owns it until
// take_pending_object hands it over or it is deleted.
struct PendingObject {
  uint32_t token;
  DbObjectFacade* object;
};
std::vector<PendingObject> g_pending_objects;
// Starts at 1 because take_pending_object treats token 0 as no token.
uint32_t g_next_token = 1;

// Low byte first, whatever the machine: 1071 (0x042F) is written as 2F 04. read16 and read32
// expect this order.
void put16(std::vector<uint8_t>* out, int value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}
// The cast to int16_t restores the sign: FF FF reads as -1, not 65535.
int read16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Positions the reader after the heading items: the entity name (when the list starts with
// one) and the class item. A reader status: its error, 0.
int skip_heading(TaggedListReader* reader, const TypedValue* list, int first_is_name) {
  // The heading pairs are read only to move past them; the caller says whether an entity name
  // stands before the class item.
  TypedValue pair{};
  if (first_is_name) reader->readPair(&pair);
  reader->readPair(&pair);
  const Status status = reader->status();
  if (status != StatusOk) return set_error(status + kListStatusOffset), 0;
  (void)list;
  // The object's reader stops at its subclass markers, as it does in a file.
  reader->setStrictOrder(1);
  return 1;
}

// Gives 0 for an object that is not a layer. A layer of colour 7 gives 7 when on and -7 when off,
// so one comparison shows a change of either the colour or the state.
int16_t layer_colour(DbObjectFacade* object) {
  auto* layer = dynamic_cast<LayerRecordImpl*>(table_record_impl_of(object));
  if (!layer) return 0;
  // A layer switched off keeps its colour with the sign turned.
  const int16_t colour = layer->colour.colourIndex();
  return layer->off ? static_cast<int16_t>(-colour) : colour;
}

int is_table_record(DbObjectFacade* object) { return table_record_impl_of(object) != nullptr; }

}  // namespace

// ---- The reader ----------------------------------------------------------------------------------

TaggedListReader::TaggedListReader(const TypedValue* list) : node_(list) {}

// current_pair_ holds its own copies of texts and chunks; the list itself belongs to the caller
// and is not freed here.
TaggedListReader::~TaggedListReader() { free_group_value(&current_pair_); }

// Copies a node so that out shares no text or chunk memory with the list. An entity name is turned
// into a pointer to the id's entry on the way, and a null text is copied as an empty one.
int TaggedListReader::copyPair(const TypedValue* node, TypedValue* out) {
  *out = *node;
  out->next = nullptr;
  switch (group_code_value_type(node->code)) {
    case kValueText: {
      // The struct copy above left the list's own text pointer here. It is cleared first, so that
      // the replacing call cannot take the list's text for the old value of out.
      out->value.text = nullptr;
      const Status status = replace_interface_string(node->value.text ? node->value.text : "", &out->value.text);
      if (status != StatusOk) check_call_result("TaggedListReader::copyPair", __FILE__, __LINE__, status_text(status));
      break;
    }
    case kValueChunk: {
      const int length = node->value.chunk.length;
      out->value.chunk.data = nullptr;
      // The length stays 0 until the bytes are in place, so a failed allocation gives an empty
      // chunk and not a length without data.
      out->value.chunk.length = 0;
      if (length <= 0 || !node->value.chunk.data) break;
      void* copy = string_heap_alloc(static_cast<size_t>(length));
      if (!copy) break;
      std::memcpy(copy, node->value.chunk.data, static_cast<size_t>(length));
      out->value.chunk.data = copy;
      out->value.chunk.length = static_cast<uint16_t>(length);
      break;
    }
    default:
      if (is_id_code(node->code)) {
        const ObjectId id = id_of_node(node);
        // The name's two numbers share their storage with the pointer, so all value bytes are
        // cleared before the pointer is set.
        std::memset(out->value.bytes, 0, sizeof out->value.bytes);
        out->value.pointer = id.entry();
      }
      break;
  }
  return 1;
}

// Loads the next node into current_pair_, or lets the present pair be used again when pending_ is
// set. The old pair's memory is freed before it is overwritten.
int TaggedListReader::fetchPair() {
  if (pending_) {
    pending_ = 0;
    return 1;
  }
  free_group_value(&current_pair_);
  if (!node_) {
    // The end of the list is shown as a pair of code 0 that stays pending, together with the
    // stopped status. A further fetch gets this pair and not old data.
    current_pair_ = TypedValue{};
    current_pair_.code = 0;
    pending_ = 1;
    reportError(StatusTaggedStopped, "%s", "end of list");
    return 0;
  }
  copyPair(node_, &current_pair_);
  node_ = node_->next;
  return 1;
}

// Looks ahead from the reading position without moving it. The search ends at the next class,
// application or extended-data item, so it does not pick up a value from a later section. On
// success out gets its own copy.
int TaggedListReader::findPair(int16_t code, TypedValue* out) const {
  for (const TypedValue* n = node_; n; n = n->next) {
    if (n->code == kCodeClass || n->code == kCodeApplication || n->code == kCodeExtendedData) return 0;
    if (n->code == code) return copyPair(n, out);
  }
  return 0;
}

// Runs through the rest of the list once with capturing on, so that captured values are known
// before the object's own reading begins, then puts the reader back where it started. Strict order
// is off meanwhile, or the pass would stop at a subclass marker.
void TaggedListReader::gatherAll() {
  const TypedValue* start = node_;
  const int strict = strictOrder();
  setStrictOrder(0);
  setCapturing(1);
  TypedValue pair{};
  while (readPair(&pair) == StatusOk && pair.code != kCodeNoPair) {
  }
  node_ = start;
  setCapturing(0);
  setStrictOrder(strict);
  free_group_value(&current_pair_);
  // Running off the list leaves an end pair pending and a stopped status. Both are removed here,
  // or the first real read would get the end pair instead of the first node.
  current_pair_ = TypedValue{};
  current_pair_.code = kCodeNoPair;
  pending_ = 0;
  clearStatus();
}

// ---- Classifying -----------------------------------------------------------------------------------

int classify_list_entity(const TypedValue* list, ObjectId* id) {
  *id = kNullId;
  // The result is -1 with the error set, 0 for an object that is not an entity, 1 for an entity
  // whose data only the object holds, and 2 for an entity the core keeps as well.
  // apply_tagged_list chooses its path by this number.
  const TypedValue* named = last_node_of(list, kCodeEntityName);
  if (!named) return set_error(kListErrorNoEntityName), -1;
  *id = id_of_node(named);
  if (id->isNull()) return set_error(kListErrorBadName), -1;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, *id, 0, 0);
  if (opened != StatusOk || !object) return set_error(opened + kListStatusOffset), -1;
  int answer;
  if (!object->asEntityFacade()) {
    // For an object that is no entity the name must be the first item; an entity's name may stand
    // anywhere in the list.
    answer = named == list ? 0 : (set_error(kListErrorBadName), -1);
  } else {
    answer = load_core_record_from_object(object) == kCoreObjectOnly ? 1 : 2;
  }
  report_status("object->close()", object->close());
  return answer;
}

// Finds the class named by the last class item: 1 for an entity class, 0 for another, -1 with the
// error set. The current database's registry is asked first. The run-time classes are searched by
// exact record name only when it gives nothing, which also covers a call without a current
// database.
int lookup_list_class(const TypedValue* list, RuntimeClass** cls) {
  *cls = nullptr;
  const TypedValue* node = last_node_of(list, kCodeClass);
  if (!node || !node->value.text) return set_error(kListErrorClassItem), -1;
  const char* name = node->value.text;
  DatabaseImpl* database = g_current_database ? g_current_database->databaseImpl() : nullptr;
  ClassNameRegistry* classes = database ? database->classRegistry() : nullptr;
  if (ClassNameEntry* entry = classes ? classes->entryByName(name) : nullptr) *cls = classes->descriptorOf(entry->number);
  for (int i = 0; !*cls && i < runtime_class_count(); ++i) {
    RuntimeClass* c = runtime_class_at(i);
    if (c && c->recordName() && std::strcmp(c->recordName(), name) == 0) *cls = c;
  }
  if (!*cls) return set_error(kListErrorUnknownClass), -1;
  if ((*cls)->isDerivedFrom(g_entity_class_desc)) return 1;
  // A class that is not an entity's must be named by the first item, or by the second right after
  // an entity name. make_object_and_add relies on this when it skips the heading.
  if (node == list || (list->code == kCodeEntityName && list->next == node)) return 0;
  return set_error(kListErrorClassItem), -1;
}

// ---- Reserved names ----------------------------------------------------------------------------------

namespace {

// One fixed record of a symbol table. The entry keeps the addresses of the class and name
// variables, so their values are read at each check and not when the table is built.
struct ReservedEntry {
  ClassDescriptor** cls;
  // 1: the record may not be changed at all; 0: it may change but must keep its name.
  int refuse;
  const char* const* names[2];
};

const ReservedEntry* reserved_entries(int* count) {
  static const ReservedEntry kEntries[] = {
      {&g_block_record_class_desc, 0, {&kModelSpaceBlockName, &kSheetSpaceBlockName}},
      {&g_layer_record_class_desc, 0, {&kLayerZeroName, nullptr}},
      {&g_text_style_record_class_desc, 0, {&kFirstTextStyleName, nullptr}},
      {&g_linetype_record_class_desc, 1, {&kByLayerLinetypeName, nullptr}},
      {&g_linetype_record_class_desc, 1, {&kByBlockLinetypeName, nullptr}},
      {&g_linetype_record_class_desc, 1, {&kContinuousLinetypeName, nullptr}},
      {&g_viewport_config_record_class_desc, 1, {&kActiveViewportConfigName, nullptr}},
      {&g_app_name_record_class_desc, 0, {&kProgramAppName, nullptr}},
      {&g_dimension_style_record_class_desc, 0, {&kDefaultDimensionStyleName, nullptr}},
  };
  *count = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);
  return kEntries;
}

std::string record_name_of(DbObjectFacade* record) {
  TableRecordImpl* impl = table_record_impl_of(record);
  return impl && impl->storedName() ? impl->storedName() : "";
}

}  // namespace

// Called before an object is changed. The first entry whose class and name fit decides: it either
// refuses the change or stores the current name, which reserved_record_name_changed compares once
// the list has been read. A null record, or one that fits no entry, gives the default result.
ReservedNameCheck check_reserved_record(DbObjectFacade* record) {
  ReservedNameCheck check;
  if (!record) return check;
  const std::string name = record_name_of(record);
  int count = 0;
  const ReservedEntry* entries = reserved_entries(&count);
  for (int i = 0; i < count; ++i) {
    if (!*entries[i].cls || !is_kind_of(record, *entries[i].cls)) continue;
    int match = 0;
    for (const char* const* slot : entries[i].names) {
      const char* fixed = slot ? *slot : nullptr;
      if (fixed && (fixed[0] == '^' || name == fixed)) match = 1;
    }
    if (!match) continue;
    check.entry = i;
    if (entries[i].refuse) check.refused = 1;
    else check.name = name;
    break;
  }
  return check;
}

// The comparison is exact, so a change of letter case alone also counts. Records without an entry,
// and those refused outright, give 0.
int reserved_record_name_changed(const ReservedNameCheck& check, DbObjectFacade* record) {
  int count = 0;
  const ReservedEntry* entries = reserved_entries(&count);
  if (check.entry < 0 || check.entry >= count || entries[check.entry].refuse) return 0;
  return record_name_of(record) != check.name ? 1 : 0;
}

// ---- Modifying and making ------------------------------------------------------------------------------

int apply_tagged_list(const TypedValue* list) {
  // Gives 0 when the list was applied and 1 otherwise. The order of steps matters: the first
  // handle check and the reserved-name check run while the object is untouched and simply close it
  // on failure. After readTagged a refusal goes through cancel, because the object may already
  // hold some of the list's values.
  set_error(0);
  if (!list) return set_error(kListErrorNoList), 1;
  if (display_state_flags()) return set_error(kListErrorOverride), 1;
  close_current_entity();
  ObjectId id;
  const int kind = classify_list_entity(list, &id);
  if (kind < 0) return 1;
  // An entity the core keeps goes through the core's own list path.
  if (kind == 2) return app_modify_entity(list);
  TaggedListReader reader(list);
  if (kind == 1) reader.gatherAll();
  TypedValue pair{};
  if (list->next && list->next->code == kCodeClass) reader.readPair(&pair);
  reader.readPair(&pair);
  if (reader.status() != StatusOk) return set_error(reader.status() + kListStatusOffset), 1;
  if (kind == 1) reader.setCapturing(1);
  // The object's reader stops at its subclass markers, as it does in a file.
  reader.setStrictOrder(1);
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 1, 0);
  if (opened != StatusOk || !object) return set_error(opened + kListStatusOffset), 1;
  // A handle that is not the object's refuses the list before anything is changed.
  Handle64 own;
  object->getHandle(&own);
  // The scan ends at the first application or extended-data item; a handle code behind that point
  // is not compared.
  for (const TypedValue* n = list; n && n->code != kCodeApplication && n->code != kCodeExtendedData; n = n->next) {
    if (n->code != kCodeHandle) continue;
    Handle64 given;
    given.setFromHex(n->value.text ? n->value.text : "");
    if (!(given == own)) {
      object->close();
      return set_error(kListErrorHandle), 1;
    }
  }
  const int layer = dynamic_cast<LayerRecordImpl*>(table_record_impl_of(object)) != nullptr;
  const int16_t colour_before = layer ? layer_colour(object) : 0;
  const ReservedNameCheck reserved = check_reserved_record(object);
  if (reserved.refused) {
    object->close();
    return set_error(kListErrorReservedName), 1;
  }
  const Status read = object->readTagged(&reader);
  if (read != StatusOk || reader.status() != StatusOk) {
    object->cancel();
    // The reader's own status goes first; the object's result is used only when the reader reports
    // none.
    return set_error((reader.status() != StatusOk ? reader.status() : read) + kListStatusOffset), 1;
  }
  // A second check, on the handle the reader captured. A null handle means that none was captured,
  // and passes.
  if (!reader.capturedHandle().isNull() && !(reader.capturedHandle() == own)) {
    object->cancel();
    return set_error(kListErrorHandle), 1;
  }
  if (reserved_record_name_changed(reserved, object)) {
    object->cancel();
    return 1;
  }
  if (object->asEntityFacade()) {
    ObjectId owner;
    object->ownerId(&owner);
    // Only the sheet space block counts as 1; an entity owned by another block counts as 0. An
    // entity in sheet space whose captured space is 0 is therefore moved with wanted 0, while one
    // whose space already agrees stays where it is.
    const int sheet = !owner.isNull() && owner == g_sheet_space_block_id ? 1 : 0;
    const int wanted = reader.capturedSpace() ? 1 : 0;
    if (sheet != wanted) report_status("move_entity_to_space", move_entity_to_space(object, wanted));
  }
  // Taken before the close, while the object may still be used. A change from 7 to -7 and one from
  // 7 to 3 both lead to a rebuild of the usage bitmap, but only after the close has succeeded.
  const int16_t colour_after = layer ? layer_colour(object) : 0;
  const Status closed = object->close();
  if (closed != StatusOk) return set_error(closed + kListStatusOffset), 1;
  // Switching a layer on or off changes the sign of its colour.
  if (layer && colour_after != colour_before) rebuild_layer_usage_bitmap();
  return 0;
}

// Makes an object of the list's class and fills it from the list, without adding it to a database.
// The caller owns the result; on failure the half-made object is deleted and null returned. When
// given, space gets 1 if a nonzero space was captured, else 0.
DbObjectFacade* make_object_from_list(const TypedValue* list, int* space) {
  set_error(0);
  if (space) *space = 0;
  if (!list) return set_error(kListErrorNoList), nullptr;
  RuntimeClass* cls = nullptr;
  const int entity = lookup_list_class(list, &cls);
  if (entity < 0) return nullptr;
  TaggedListReader reader(list);
  if (entity) reader.gatherAll();
  if (!skip_heading(&reader, list, list->code == kCodeEntityName)) return nullptr;
  if (entity) reader.setCapturing(1);
  RuntimeObject* made = cls->create();
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  TR_ASSERT(object != nullptr);
  if (!object) {
    if (made) delete_runtime_object(made);
    return set_error(kListErrorUnknownClass), nullptr;
  }
  if (EntityFacade* e = object->asEntityFacade()) {
    // Defaults go in before the list is read, so that the list's values replace them and not the
    // other way round.
    report_status("setDatabaseDefaults", e->setDatabaseDefaults());
  }
  // A group is made only through its dictionary.
  if (g_group_class_desc && is_kind_of(object, g_group_class_desc)) {
    delete_runtime_object(object);
    return set_error(kListErrorGroup), nullptr;
  }
  const Status read = object->readTagged(&reader);
  if (read != StatusOk || reader.status() != StatusOk) {
    delete_runtime_object(object);
    return set_error((reader.status() != StatusOk ? reader.status() : read) + kListStatusOffset), nullptr;
  }
  if (space) *space = reader.capturedSpace() ? 1 : 0;
  return object;
}

// Makes an object that is not an entity and adds it to the current database: 1 with its id, else
// 0. An entity class, or without any_class a class not derived from the table record class, gives
// 0 with the error still 0, so a caller can tell this case from a failure.
int make_object_and_add(const TypedValue* list, int any_class, ObjectId* id) {
  *id = kNullId;
  set_error(0);
  if (!list) return set_error(kListErrorNoList), 0;
  RuntimeClass* cls = nullptr;
  if (lookup_list_class(list, &cls) != 0) return 0;
  if (!any_class && !cls->isDerivedFrom(g_table_record_class_desc)) return 0;
  TaggedListReader reader(list);
  // lookup_list_class gave 0, so the class item is first or second. When it is second, the entity
  // name ahead of it is skipped as well.
  if (!skip_heading(&reader, list, list->next && list->next->code == kCodeClass)) return 0;
  RuntimeObject* made = cls->create();
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  if (!object) {
    if (made) delete_runtime_object(made);
    return set_error(kListErrorUnknownClass), 0;
  }
  const Status read = object->readTagged(&reader);
  if (read != StatusOk || reader.status() != StatusOk) {
    delete_runtime_object(object);
    return set_error((reader.status() != StatusOk ? reader.status() : read) + kListStatusOffset), 0;
  }
  DatabaseImpl* database = g_current_database ? g_current_database->databaseImpl() : nullptr;
  if (!database) {
    delete_runtime_object(object);
    return set_error(StatusNoDatabase + kListStatusOffset), 0;
  }
  if (!is_table_record(object)) {
    // Until the add succeeds the object is deleted here on failure; afterwards it belongs to the
    // database and is only closed.
    if (database->addObject(id, object) != StatusOk) {
      delete_runtime_object(object);
      *id = kNullId;
      return set_error(kListErrorTableAdd), 0;
    }
  } else {
    // The table of the record's class.
    DbObjectFacade* table = nullptr;
    // Tables are opened one by one until the first record of one has exactly the new object's
    // class. Those that do not fit are closed at once, so at most one table is still open when the
    // loop ends.
    for (int kind = kTableKindBlock; kind <= kTableKindDimensionStyle && !table; ++kind) {
      DbObjectFacade* opened = nullptr;
      if (database->getTable(kind, &opened, 1) != StatusOk || !opened) continue;
      auto* t = dynamic_cast<TableFacade*>(opened);
      ObjectId probe;
      // A table takes records of its own class: its first record tells it.
      if (t && table_impl_of(opened) && table_impl_of(opened)->count() > 0 &&
          table_impl_of(opened)->getIdAt(0, &probe) == StatusOk) {
        DbObjectFacade* first = nullptr;
        if (open_object(&first, probe, 0, 0) == StatusOk && first) {
          if (first->isA() == object->isA()) table = opened;
          first->close();
        }
      }
      if (table != opened) opened->close();
    }
    // The static_cast holds because table is set only after the dynamic_cast to TableFacade has
    // succeeded.
    if (!table || static_cast<TableFacade*>(table)->add(id, object) != StatusOk) {
      if (table) table->close();
      delete_runtime_object(object);
      *id = kNullId;
      return set_error(kListErrorTableAdd), 0;
    }
    table->close();
  }
  const Status closed = object->close();
  if (closed != StatusOk) {
    *id = kNullId;
    return set_error(closed + kListStatusOffset), 0;
  }
  return 1;
}

// ---- Hand-over ---------------------------------------------------------------------------------------------

const char* const kHandOverRecordName = "PNDOBJ";

// Deletes the objects as well as their entries, so tokens given out earlier find nothing
// afterwards.
void clear_pending_objects() {
  for (PendingObject& p : g_pending_objects) delete_runtime_object(p.object);
  g_pending_objects.clear();
}

size_t pending_object_count() { return g_pending_objects.size(); }

// Makes the object, keeps it pending and appends a 21-byte record that stands for it: class code
// (2 bytes), length (2), name with its zero (7), token code (2), token (4), space code (2) and
// space (2). take_pending_object reads the same offsets, with the token at 13 and the space at 19,
// so both must change together.
int hand_over_object_from_list(const TypedValue* list, std::vector<uint8_t>* stream) {
  int space = 0;
  DbObjectFacade* object = make_object_from_list(list, &space);
  if (!object) {
    // One failure drops every pending object, including those of earlier calls.
    clear_pending_objects();
    return 0;
  }
  const uint32_t token = g_next_token++;
  g_pending_objects.push_back({token, object});
  put16(stream, kCodeClass);
  put16(stream, 6);
  // Seven bytes: the six letters that the length counts, and the closing zero.
  for (int i = 0; i < 7; ++i) stream->push_back(static_cast<uint8_t>(kHandOverRecordName[i]));
  put16(stream, kCodeToken);
  put32(stream, token);
  put16(stream, kCodeSpace);
  put16(stream, space);
  return 1;
}

// Finds the pending object a hand-over record names and gives 1 when it exists. With take 0 the
// object stays pending, so the record can be checked first and claimed later. With take set it
// leaves the list and goes to taken, or is deleted when taken is null.
int take_pending_object(const uint8_t* record, size_t size, int take, DbObjectFacade** taken, int* space) {
  if (taken) *taken = nullptr;
  const bool sound = record && size >= kHandOverRecordSize && read16(record) == kCodeClass && read16(record + 2) == 6 &&
                     std::memcmp(record + 4, kHandOverRecordName, 7) == 0 && read16(record + 11) == kCodeToken &&
                     read16(record + 17) == kCodeSpace;
  // Token 0 stands for an unsound record and is never matched. The index at keeps the list's size
  // when nothing fits, which is the sign for not found.
  const uint32_t token = sound ? read32(record + 13) : 0;
  size_t at = g_pending_objects.size();
  for (size_t i = 0; i < g_pending_objects.size(); ++i)
    if (token && g_pending_objects[i].token == token) at = i;
  // A damaged record, or a token no pending object has, is refused.
  if (!sound || at == g_pending_objects.size()) {
    clear_pending_objects();
    return 0;
  }
  if (space) *space = read16(record + 19) ? 1 : 0;
  if (!take) return 1;
  if (taken) *taken = g_pending_objects[at].object;
  else delete_runtime_object(g_pending_objects[at].object);
  g_pending_objects.erase(g_pending_objects.begin() + static_cast<long>(at));
  return 1;
}

// ---- The core-item serializer --------------------------------------------------------------------------------

const int16_t CoreItemSerializer::kOrder[8] = {100, 5, 8, 6, 62, 48, 60, 67};

// With list_mode the groups become a linked list of nodes; without it they go straight into the
// exchange buffer.
CoreItemSerializer::CoreItemSerializer(int list_mode) : list_mode_(list_mode) {}

CoreItemSerializer::~CoreItemSerializer() {
  // The list should have been fetched with takeList by now; one still held here is freed.
  TR_ASSERT(!head_);
  app_list_free(head_);
}

// Starts one object. order_ is -1 until a handle begins the order, -2 while ordering is suspended,
// 0 to 7 for the next place in kOrder, and 8 when the order is done. In list mode the entity name
// becomes the first node in any case; entry matters only for the buffer.
void CoreItemSerializer::begin(ObjectId id, int entry) {
  TR_ASSERT(kOrder[7] == kCodeSpace);
  order_ = -1;
  space_held_ = 0;
  if (list_mode_) {
    TypedValue* node = app_list_node_new(kCodeEntityName);
    if (!node) {
      status_ = StatusOutOfMemory;
      return;
    }
    put_name(node, id);
    head_ = tail_ = node;
    return;
  }
  // Item 0 is kept for the entity name, so the output starts at item 1. The name's two 32-bit
  // numbers lie next to each other in that item's value.
  g_item_cursor = 1;
  if (entry) {
    int32_t number = 0, check = 0;
    app_name_of(id, &number, &check);
    set_item_tag(0, kTagEntityName);
    put_buffer_i32(g_core_item_array, value_offset(0), number);
    put_buffer_i32(g_core_item_array, value_offset(0) + 4, check);
  }
}

// Mind the sense of the argument: 0 suspends the order and nonzero restores it. Only an order that
// has not begun can be switched. While it is suspended, a handle is written at once instead of
// being held. The result is 0 when the order is suspended, else 1.
int CoreItemSerializer::suspendOrder(int on) {
  if (!on && order_ == -1) order_ = -2;
  else if (on && order_ == -2) order_ = -1;
  return order_ >= -1 ? 1 : 0;
}

// Puts out held values that belong ahead of code and moves along kOrder up to it. Take a held
// handle and then the codes 100, 8 and 10: 100 matches the first place; 8 passes place 5, where
// the handle goes out, and then matches its own; 10 matches nothing, so the remaining places are
// passed and a held space goes out at 67. Gives 0 once status_ is an error, and the callers then
// write nothing.
int CoreItemSerializer::placeBefore(int code) {
  while (order_ >= 0 && order_ < 8) {
    const int16_t entry = kOrder[order_++];
    if (entry == code) break;
    int16_t placed = entry;
    if (order_ == 1) {
      // The object's first group is not the order's first: only the handle goes before it.
      TR_ASSERT(!space_held_);
      order_ = 8;
      placed = kCodeHandle;
    }
    const int at = order_;
    if (placed == kCodeHandle) {
      order_ = -at;
      char hex[Handle64::kHexBufferSize];
      held_handle_.toHex(hex);
      putText(kCodeHandle, hex, 1);
      order_ = at;
    } else if (placed == kCodeSpace && space_held_) {
      space_held_ = 0;
      order_ = -at;
      TypedValue node{};
      node.code = kCodeSpace;
      node.value.int16 = held_space_;
      putNode(&node);
      order_ = at;
    }
  }
  return status_ == StatusOk;
}

// The exchange items go through the interface's item writers, which bound every value to the
// buffer (a text that does not fit travels as a long text in pieces).
Status CoreItemSerializer::itemResult(int result) {
  // -2 is kept apart as invalid data, other nonzero results count as a stream error, and 0 leaves
  // the status as it was.
  if (result == -2) return status_ = StatusTaggedInvalid;
  if (result != 0) return status_ = StatusStreamError;
  return status_;
}

// In list mode the value is copied as it stands, so the memory of a chunk passes to the new node
// and the caller must not free it. After an earlier error nothing is added and that error is
// returned.
Status CoreItemSerializer::putNode(TypedValue* source) {
  if (status_ != StatusOk) return status_;
  if (list_mode_) {
    TypedValue* node = app_list_node_new(source->code);
    if (!node) return status_ = StatusOutOfMemory;
    node->value = source->value;
    if (tail_) tail_->next = node;
    else head_ = node;
    tail_ = node;
    return status_;
  }
  return itemResult(app_put_long_item(source->code, source->value.int32));
}

// In list mode the node gets its own duplicate of the text. If that fails the node is freed here,
// because it is not linked into the list yet. A null text is written as an empty one.
Status CoreItemSerializer::putText(int16_t code, const char* text, int) {
  if (status_ != StatusOk) return status_;
  if (list_mode_) {
    TypedValue* node = app_list_node_new(code);
    if (!node) return status_ = StatusOutOfMemory;
    if (duplicate_interface_string(text ? text : "", &node->value.text) != StatusOk) {
      app_list_free(node);
      return status_ = StatusOutOfMemory;
    }
    if (tail_) tail_->next = node;
    else head_ = node;
    tail_ = node;
    return status_;
  }
  return itemResult(app_put_text_item(code, text ? text : ""));
}

// Must follow the last group: -1 matches no place in kOrder, so a handle or space still held is
// put out now. In the buffer an empty tag then marks the end of the items.
Status CoreItemSerializer::finish() {
  placeBefore(-1);
  if (!list_mode_ && status_ == StatusOk) {
    const int at = app_reserve_out_items(0);
    if (at < 0) return status_ = StatusStreamError;
    set_item_tag(at, kTagNone);
  }
  TR_ASSERT(status_ == StatusOk);
  return status_;
}

// Passes the list to the caller, who frees it. Clearing head_ is what satisfies the destructor's
// check.
TypedValue* CoreItemSerializer::takeList() {
  TypedValue* list = head_;
  head_ = tail_ = nullptr;
  return list;
}

Status CoreItemSerializer::writeId(int16_t code, const ObjectId* id) {
  if (!list_mode_ && !placeBefore(code)) return status_;
  const ObjectId value = id ? *id : kNullId;
  if (list_mode_) {
    TypedValue node{};
    node.code = code;
    put_name(&node, value);
    return putNode(&node);
  }
  int32_t number = 0, check = 0;
  app_name_of(value, &number, &check);
  return itemResult(app_put_name_item(code, number, check));
}

Status CoreItemSerializer::writeText(int16_t code, const char* text) {
  if (!placeBefore(code)) return status_;
  return putText(code, text, 0);
}

Status CoreItemSerializer::writeBytes(int16_t code, const ByteBlock* chunk) {
  if (!placeBefore(code)) return status_;
  const uint16_t length = chunk ? chunk->length : 0;
  const auto* data = static_cast<const uint8_t*>(chunk ? chunk->data : nullptr);
  // The exchange carries chunks of at most 127 bytes.
  if (length > 127) return status_ = StatusTaggedInvalid;
  if (list_mode_) {
    TypedValue node{};
    node.code = code;
    node.value.chunk.length = length;
    node.value.chunk.data = nullptr;
    if (length) {
      node.value.chunk.data = string_heap_alloc(length);
      if (!node.value.chunk.data) return status_ = StatusOutOfMemory;
      std::memcpy(node.value.chunk.data, data, length);
    }
    return putNode(&node);
  }
  // In the buffer these two codes travel as text. A chunk has a length and need not end in a zero,
  // so its bytes are first put into a string that does.
  if (code == 1000 || code == 1001) {
    const std::string text(data ? reinterpret_cast<const char*>(data) : "", length);
    return putText(code, text.c_str(), 0);
  }
  return itemResult(app_put_binary_item(code, data, length));
}

// Handles travel as hexadecimal text. Holding the group 5 handle is also what starts the order, by
// moving order_ from -1 to 0.
Status CoreItemSerializer::writeHandle(int16_t code, const Handle64* handle) {
  // Group 5 before the order began is held until the order places it.
  if (code == kCodeHandle && order_ == -1) {
    held_handle_ = handle ? *handle : Handle64();
    order_ = 0;
    return status_;
  }
  if (!placeBefore(code)) return status_;
  char hex[Handle64::kHexBufferSize];
  (handle ? *handle : Handle64()).toHex(hex);
  return putText(code, hex, 1);
}

Status CoreItemSerializer::writeInt16(int16_t code, int16_t value) {
  // This code marks the token of a hand-over record, so an object must not write it as its own
  // data.
  TR_ASSERT(code != kCodeToken);
  // A space value that arrives before its place, the last in kOrder, is held so that the groups
  // ahead of it come first. At order_ 7 its turn has come and it is written directly.
  if (code == kCodeSpace && order_ >= 0 && order_ <= 6) {
    held_space_ = value;
    space_held_ = 1;
    return status_;
  }
  if (!placeBefore(code)) return status_;
  TypedValue node{};
  node.code = code;
  node.value.int16 = value;
  return list_mode_ ? putNode(&node) : itemResult(app_put_short_item(code, value));
}

Status CoreItemSerializer::writeInt8(int16_t code, int8_t value) { return writeInt16(code, value); }
Status CoreItemSerializer::writeUint8(int16_t code, uint8_t value) { return writeInt16(code, value); }
Status CoreItemSerializer::writeUint16(int16_t code, uint16_t value) {
  // The bits are kept, not the number: 40000 travels as -25536.
  return writeInt16(code, static_cast<int16_t>(value));
}
Status CoreItemSerializer::writeBool(int16_t code, int value) { return writeInt16(code, value ? 1 : 0); }

Status CoreItemSerializer::writeInt32(int16_t code, int32_t value) {
  if (!placeBefore(code)) return status_;
  TypedValue node{};
  node.code = code;
  node.value.int32 = value;
  return list_mode_ ? putNode(&node) : itemResult(app_put_long_item(code, value));
}
Status CoreItemSerializer::writeUint32(int16_t code, uint32_t value) {
  return writeInt32(code, static_cast<int32_t>(value));
}

Status CoreItemSerializer::writeReal(int16_t code, double value, int) {
  if (!placeBefore(code)) return status_;
  TypedValue node{};
  node.code = code;
  node.value.real = value;
  return list_mode_ ? putNode(&node) : itemResult(app_put_real_item(code, value));
}

Status CoreItemSerializer::writePoint2d(int16_t code, const double* xy, int) {
  if (!placeBefore(code)) return status_;
  TypedValue node{};
  node.code = code;
  // A null pointer is written as the point 0,0; writePoint3d treats null the same way.
  node.value.point[0] = xy ? xy[0] : 0.0;
  node.value.point[1] = xy ? xy[1] : 0.0;
  return list_mode_ ? putNode(&node) : itemResult(app_put_point2_item(code, node.value.point[0], node.value.point[1]));
}

Status CoreItemSerializer::writePoint3d(int16_t code, const double* xyz, int) {
  if (!placeBefore(code)) return status_;
  TypedValue node{};
  node.code = code;
  for (int i = 0; i < 3; ++i) node.value.point[i] = xyz ? xyz[i] : 0.0;
  return list_mode_ ? putNode(&node) : itemResult(app_put_point3_item(code, node.value.point));
}

// Vectors and scales have no form of their own here; they travel as points.
Status CoreItemSerializer::writeVector2d(int16_t code, const double* xy, int precision) {
  return writePoint2d(code, xy, precision);
}
Status CoreItemSerializer::writeVector3d(int16_t code, const double* xyz, int precision) {
  return writePoint3d(code, xyz, precision);
}
Status CoreItemSerializer::writeScale3d(int16_t code, const double* xyz, int precision) {
  return writePoint3d(code, xyz, precision);
}

// ---- One object ----------------------------------------------------------------------------------------------

TypedValue* object_to_tagged_items(ObjectId id, const ApplicationFilter* applications, int list) {
  // In buffer mode the empty tag at item 0 tells the receiver that there is no result.
  auto no_result = [&]() -> TypedValue* {
    if (!list) set_item_tag(0, kTagNone);
    return nullptr;
  };
  // Missing and erased objects give no result, and neither do proxies, which are found out only
  // after opening.
  IdEntry* entry = id.entry() ? final_id_entry(id.entry()) : nullptr;
  if (!entry || (entry->flags & kIdErased)) return no_result();
  DbObjectFacade* object = nullptr;
  if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) return no_result();
  if (proxy_data_of(object)) {
    object->close();
    return no_result();
  }
  CoreItemSerializer serializer(list);
  serializer.begin(ObjectId(entry), 0);
  // Objects that are not entities get no leading order.
  if (!object->asEntityFacade()) serializer.suspendOrder(0);
  Status status = object->writeTagged(&serializer, 0, applications);
  if (status == StatusOk) status = serializer.finish();
  object->close();
  // Taken before the status is looked at, because the serializer must not still hold a list when
  // it is destroyed.
  TypedValue* made = serializer.takeList();
  if (status != StatusOk) {
    app_list_free(made);
    return no_result();
  }
  // In buffer mode the return is null on success too; the result is in the items.
  return list ? made : (app_list_free(made), nullptr);
}

// Sets one bit for each application-name record that matches a pattern: record 10 is bit 2 of byte
// 1, and 9 records take 2 bytes. The filter points into bits, so the vector must outlive it and
// must not be resized meanwhile. With count 0 no bit is set.
ApplicationFilter app_names_to_bitmap(const char* const* patterns, int count, std::vector<uint8_t>* bits) {
  const ObjectId* table = current_table_id(kTableKindAppName);
  const int records = table ? table_record_count(table) : 0;
  bits->assign(static_cast<size_t>(records + 7) / 8, 0);
  CoreAppNameRecord record;
  for (int i = 0; i < records && count > 0; ++i) {
    if (!get_table_record_name(table, i, &record) || (record.flags & 0x80)) continue;
    for (int p = 0; p < count; ++p)
      if (patterns[p] && match_wildcard_list(record.name, patterns[p])) {
        (*bits)[static_cast<size_t>(i) / 8] = static_cast<uint8_t>((*bits)[static_cast<size_t>(i) / 8] | (1u << (i % 8)));
        break;
      }
  }
  ApplicationFilter filter;
  filter.bits = bits->data();
  filter.positions = records;
  return filter;
}

// ---- Dictionary entries ------------------------------------------------------------------------------------

namespace {

// Where the walk through one dictionary stands. last is the entry given out most recently; valid 0
// makes the next call start from the first entry.
struct DictionaryPosition {
  ObjectId dictionary;
  ObjectId last;
  int valid = 0;
};
std::vector<DictionaryPosition> g_dictionary_positions;

DictionaryPosition* find_dictionary_position(ObjectId dictionary) {
  for (DictionaryPosition& p : g_dictionary_positions)
    if (p.dictionary == dictionary) return &p;
  return nullptr;
}

// Opens the dictionary for read; null (error 19, and without out the reply kind 5) when it
// cannot be opened or is none.
DbObjectFacade* open_dictionary(ObjectId id, int with_out) {
  // The caller closes the dictionary returned. An object that opens but is no dictionary is closed
  // here.
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) == StatusOk && object && dictionary_impl_of(object)) return object;
  if (object) object->close();
  set_error(kListErrorDictionary);
  if (!with_out) set_item_code(0, 5);
  return nullptr;
}

// Writes an entry in its tagged form: 1, or 0 after a failure.
int write_entry(ObjectId entry, TypedValue** out) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, entry, 0, 0) != StatusOk || !object) return 0;
  // out chooses the form: a list that the caller then owns, or items in the exchange buffer with
  // the entity name at item 0.
  CoreItemSerializer serializer(out ? 1 : 0);
  serializer.begin(entry, 1);
  if (!object->asEntityFacade()) serializer.suspendOrder(0);
  Status status = object->writeTagged(&serializer, 0, nullptr);
  if (status == StatusOk) status = serializer.finish();
  object->close();
  TypedValue* list = serializer.takeList();
  if (status != StatusOk) {
    app_list_free(list);
    return 0;
  }
  if (out) *out = list;
  else app_list_free(list);
  return 1;
}

// An entry is usable when it can be opened and is not a proxy; the walk skips others and the
// lookup by name refuses them.
int usable_entry(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) return 0;
  const int usable = !proxy_data_of(object);
  object->close();
  return usable;
}

}  // namespace

// Gives the entry after the one given last, or the first one after a rewind or on the first call.
// Reaching the end is a success: 1 with a null list, or with an empty tag at item 0. The position
// then stays on the last entry, so a further call without rewind reports the end again while
// nothing has been added.
int next_dictionary_entry_items(int rewind, ObjectId dictionary, TypedValue** out) {
  if (out) *out = nullptr;
  set_error(0);
  DbObjectFacade* opened = open_dictionary(dictionary, out != nullptr);
  if (!opened) return 0;
  DictionaryPosition* position = find_dictionary_position(dictionary);
  if (!position) {
    // Inserting can move the stored positions, so the pointer is taken afresh from the front.
    g_dictionary_positions.insert(g_dictionary_positions.begin(), DictionaryPosition{dictionary, kNullId, 1});
    position = &g_dictionary_positions.front();
  }
  if (rewind) position->valid = 0;
  DictionaryIterator* it = static_cast<DictionaryFacade*>(opened)->newIterator(1);
  if (!it) {
    opened->close();
    return set_error(kListErrorDictionary), 0;
  }
  // last has already been given out, so the iterator goes one past it.
  if (position->valid && !position->last.isNull() && it->seekTo(position->last)) it->next();
  position->valid = 1;
  ObjectId taken;
  for (; !it->done(); it->next()) {
    ObjectId id;
    it->objectId(&id);
    // Missing and proxy entries are passed over.
    if (!id.isNull() && usable_entry(id)) {
      taken = id;
      break;
    }
  }
  delete_runtime_object(it);
  if (taken.isNull()) {
    if (!out) set_item_tag(0, kTagNone);
    opened->close();
    return 1;
  }
  // Recorded before the entry is written, so one that cannot be written is passed over by the next
  // call and does not block the walk.
  position->last = taken;
  const int written = write_entry(taken, out);
  opened->close();
  if (!written) {
    if (!out) set_item_code(0, 5);
    return set_error(kListErrorDictionary), 0;
  }
  return 1;
}

// Gives the entry of that name. With set_next the walk is placed on it: in a dictionary walked as
// A, B, C, a lookup of B makes next_dictionary_entry_items give C. Without set_next an existing
// position is left alone.
int dictionary_entry_items_by_name(ObjectId dictionary, const char* name, int set_next, TypedValue** out) {
  if (out) *out = nullptr;
  set_error(0);
  DbObjectFacade* opened = open_dictionary(dictionary, out != nullptr);
  if (!opened) return 0;
  ObjectId entry;
  const Status found = name ? static_cast<DictionaryFacade*>(opened)->getIdAt(name, &entry) : StatusNullArgument;
  opened->close();
  if (found != StatusOk || entry.isNull() || !usable_entry(entry) || !write_entry(entry, out)) {
    if (!out) set_item_code(0, 5);
    return set_error(kListErrorDictionary), 0;
  }
  if (set_next) {
    DictionaryPosition* position = find_dictionary_position(dictionary);
    if (!position) {
      g_dictionary_positions.insert(g_dictionary_positions.begin(), DictionaryPosition{dictionary, kNullId, 0});
      position = &g_dictionary_positions.front();
    }
    position->last = entry;
    position->valid = set_next;
  }
  return 1;
}

// Forgets every walk, so the next call for a dictionary starts at its first entry.
void free_dictionary_positions() { g_dictionary_positions.clear(); }

void reset_tagged_list_objects_state() {
  // The pending objects go before the token count restarts, so a new token 1 cannot meet an old
  // object.
  clear_pending_objects();
  g_next_token = 1;
  free_dictionary_positions();
}

TR_REGISTER_STATE_RESET(reset_tagged_list_objects_state, kResetRankProgram)

}  // namespace tracery

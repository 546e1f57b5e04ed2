#include "files/interchange_object_reader.h"

#include <cstring>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_append.h"
#include "core/event_services.h"
#include "files/interchange_format.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/proxy_objects.h"
#include "model/objects/table_record.h"
#include "store/module_memory.h"
#include "serialization/group_codes.h"
#include "store/class_descriptors.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "store/id_list.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

// Messages of the object side of the interchange import.
constexpr int kObjectReaderGroup = 668;
constexpr int kMessageClassesDamaged = 1;   // the reader's message
constexpr int kMessageRecordDamaged = 2;    // the record name, then the reader's message
constexpr int kMessageUnknownClass = 3;     // the record name
constexpr int kMessageStrayGroup = 4;
constexpr int kMessageTableMissing = 5;
constexpr int kMessageNoBlockRecord = 6;    // the block's name
constexpr int kMessageNotAdded = 7;         // the record name
constexpr int kMessageNoModelSpace = 43;
constexpr int kMessageNoSheetSpace = 44;
// The import reader's message of a block used but not defined (its name).
constexpr int kImportReaderGroup = 158;
constexpr int kMessageBlockUndefined = 7;

uint64_t handle_key(const Handle64& handle) {
  uint8_t bytes[8];
  handle.toBytes(bytes);
  uint64_t key = 0;
  for (uint8_t b : bytes) key = key << 8 | b;
  return key;
}

void print_reader_message(int id, const char* text) {
  const char* format = lookup_message(kObjectReaderGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, text ? text : "");
  else print_message("%s", format);
  print_message("\n");
}

// A failed record: the record name, then what the object's reader said.
int fail_record(InterchangeObjectReader* reader, const char* word) {
  print_reader_message(kMessageRecordDamaged, word);
  if (reader->status() != StatusOk) print_message("%s\n", reader->messageText());
  return 0;
}

int is_live(IdEntry* entry) {
  IdEntry* last = entry ? final_id_entry(entry) : nullptr;
  return last && last->target && !(last->flags & kIdErased);
}

}  // namespace

Status add_under_file_handle(DatabaseImpl* database, DbObjectFacade* object, const Handle64& handle) {
  if (!handle.isNull() && interchange_handle_free(database, handle)) {
    IdEntry* entry = nullptr;
    const Status status = database->addObjectWithHandle(&entry, object, handle);
    if (status == StatusOk) return status;
  }
  ObjectId id;
  return database->addObject(&id, object);
}

namespace {

// Makes an object of the record name's class: null when the class is unknown or makes no
// database object.
DbObjectFacade* make_object(DatabaseImpl* database, const char* word) {
  RuntimeClass* cls = class_for_record_name(database, word);
  RuntimeObject* made = cls ? cls->create() : nullptr;
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  if (!object && made) delete_runtime_object(made);
  return object;
}

// Opens the live object of a handle of the file for write; null when there is none, or when
// it is of another class than the record's (word; null takes any class): a file's handle never
// makes one object read another's record.
DbObjectFacade* open_existing(InterchangeObjectReader* reader, const Handle64& handle, const char* word = nullptr) {
  IdEntry* entry = reader->idOfHandle(handle, 0);
  if (!is_live(entry)) return nullptr;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, ObjectId(entry), 1, 0) != StatusOk) return nullptr;
  if (word && object->isA() != class_for_record_name(reader->database(), word)) {
    object->close();
    return nullptr;
  }
  return object;
}

// Reads the record into the object and passes over what its reader left: 1, or 0.
int read_record_into(InterchangeObjectReader* reader, DbObjectFacade* object) {
  reader->beginRecord();
  const Status status = object->readTagged(reader);
  if (status != StatusOk || reader->status() != StatusOk) return 0;
  return reader->skipRest();
}

BlockRecordImpl* block_impl_of(DbObjectFacade* object) {
  auto* block = dynamic_cast<BlockRecordFacade*>(object);
  return block ? block->impl() : nullptr;
}

// Gives a block record back the marker its reading dropped (the file's marker comes into it
// later).
void keep_marker(BlockRecordImpl* block, ObjectId marker_id, int end) {
  if (marker_id.isNull() || !(end ? block->blockEndId() : block->blockBeginId()).isNull()) return;
  DbObjectFacade* marker = nullptr;
  if (open_object(&marker, marker_id, 1, 0) != StatusOk || !marker) return;
  if (end) block->setBlockEnd(marker);
  else block->setBlockBegin(marker);
  marker->close();
}

// One table record whose record name is word: read into the record of its handle or its name,
// or made and added to the table. 1, or 0 after a failure.
// The objects a proxy owns through its owning references: each takes the proxy as its owner,
// at once when it is there already, else when it is made.
void own_proxy_references(InterchangeObjectReader* reader, DbObjectFacade* proxy) {
  const ProxyData* data = proxy_data_of(proxy);
  if (!data || !reader->database()) return;
  ObjectId own;
  proxy->objectId(&own);
  for (const ProxyReference& reference : data->references()) {
    if (reference.kind != kReferenceOwningWeak && reference.kind != kReferenceOwningStrong) continue;
    if (reference.id.isNull() || reference.id == own) continue;
    if (!is_live(reference.id.entry())) {
      reader->noteOwned(reference.id.entry(), own.entry());
      continue;
    }
    DbObjectFacade* owned = nullptr;
    if (open_object(&owned, reference.id, 1, 0) != StatusOk || !owned) continue;
    ObjectId owner;
    if (owned->ownerId(&owner)->isNull()) owned->setOwnerId(own);
    owned->close();
  }
}

int read_table_record(InterchangeObjectReader* reader, TableFacade* table, const char* word) {
  InterchangeRecordPeek peek;
  reader->peekRecord(&peek);
  DatabaseImpl* database = reader->database();
  DbObjectFacade* record = open_existing(reader, peek.handle, word);
  if (record && !dynamic_cast<TableRecordFacade*>(record)) {
    record->close();
    record = nullptr;
  }
  ObjectId named;
  if (!record && peek.name[0] && table->getIdByName(peek.name, &named, 0) == StatusOk &&
      open_object(&record, named, 1, 0) == StatusOk && record) {
    if (!peek.handle.isNull()) reader->remapHandle(peek.handle, named.entry());
  }
  int made = 0;
  if (!record) {
    record = make_object(database, word);
    if (!record || !dynamic_cast<TableRecordFacade*>(record)) {
      if (record) delete_runtime_object(record);
      print_reader_message(kMessageUnknownClass, word);
      return 0;
    }
    if (add_under_file_handle(database, record, peek.handle) != StatusOk) {
      delete_runtime_object(record);
      print_reader_message(kMessageNotAdded, word);
      return 0;
    }
    made = 1;
  }
  BlockRecordImpl* block = made ? nullptr : block_impl_of(record);
  const ObjectId begin = block ? block->blockBeginId() : kNullId;
  const ObjectId end = block ? block->blockEndId() : kNullId;
  int read = read_record_into(reader, record);
  // A layer finds the linetype it names, which the file's linetypes table brought before it; a
  // layer that names none keeps none, and the name a broken record left is dropped.
  if (auto* layer = dynamic_cast<LayerRecordImpl*>(table_record_impl_of(record))) {
    const char* pending = layer->pendingLinetypeName;
    if (read && pending && *pending && layer->finish() != StatusOk) read = 0;
    module_free(layer->pendingLinetypeName);
    layer->pendingLinetypeName = nullptr;
  }
  if (block) {
    keep_marker(block, begin, 0);
    keep_marker(block, end, 1);
  }
  if (read && made && table->add(record) != StatusOk) {
    print_reader_message(kMessageNotAdded, word);
    record->erase(1);
    record->close();
    return 0;
  }
  if (!read) {
    fail_record(reader, word);
    if (made) record->erase(1);
    record->close();
    return 0;
  }
  record->close();
  return 1;
}

}  // namespace

int interchange_handle_free(DatabaseImpl* database, const Handle64& handle) {
  if (!database || handle.isNull()) return 0;
  // Asked for every entity of a load: the table is asked in place.
  const HandleTable* table = database->handleTable();
  IdEntry* entry = table ? table->find(handle) : nullptr;
  if (!entry) return 1;
  IdEntry* last = final_id_entry(entry);
  return last && (last->flags & kIdResident) && !last->target ? 1 : 0;
}

namespace {

// The name an anonymous block keeps after a load: its first two characters, the second one of
// the anonymous kinds (else 'U'), so that its number is drawn afresh from its place in the table.
void anonymous_name_after_load(const char* name, char out[3]) {
  out[0] = '*';
  const char kind = name[0] ? name[1] : '\0';
  out[1] = kind == 'D' || kind == 'U' || kind == 'X' ? kind : 'U';
  out[2] = '\0';
}

// 1 for a block record named as anonymous, that is none of the two space blocks and no
// dependent record of another drawing (whose name keeps its separator).
int anonymous_after_load(const BlockRecordImpl* block, const char* name) {
  if (!name || name[0] != '*') return 0;
  if (std::strcmp(name, kModelSpaceBlockName) == 0 || std::strcmp(name, kSheetSpaceBlockName) == 0) return 0;
  return block->dependent() && std::strchr(name, kReferenceSeparator) ? 0 : 1;
}

}  // namespace

int complete_interchange_blocks(DatabaseImpl* database) {
  DbObjectFacade* opened = nullptr;
  if (!database || database->blockTable(&opened, 0) != StatusOk || !opened) return 1;
  auto* table = dynamic_cast<TableFacade*>(opened);
  // Both space blocks stand in the table under their names, whatever the file held.
  int ok = table ? 1 : 0;
  for (int sheet = 0; table && ok && sheet < 2; ++sheet) {
    ObjectId id;
    if (table->getIdByName(sheet ? kSheetSpaceBlockName : kModelSpaceBlockName, &id, 0) == StatusOk && !id.isNull())
      continue;
    print_message("%s\n", lookup_message(kObjectReaderGroup, sheet ? kMessageNoSheetSpace : kMessageNoModelSpace));
    ok = 0;
  }
  TableIteratorFacade* it = nullptr;
  std::vector<ObjectId> renamed;
  if (ok && table->newIterator(&it, 1, 1) == StatusOk && it) {
    for (; !it->done() && ok; it->step(1, 1)) {
      ObjectId id;
      DbObjectFacade* record = nullptr;
      if (it->getRecordId(&id) != StatusOk || open_object(&record, id, 0, 0) != StatusOk || !record) continue;
      BlockRecordImpl* block = block_impl_of(record);
      if (block && (block->blockBeginId().isNull() || block->blockEndId().isNull())) {
        const char* format = lookup_message(kImportReaderGroup, kMessageBlockUndefined);
        const char* name = block->storedName() ? block->storedName() : "";
        if (format_has_one_conversion(format, 's')) print_formatted(format, name);
        else print_message("%s", format);
        print_message("\n");
        ok = 0;
      } else if (block && anonymous_after_load(block, block->storedName())) {
        char cut[3];
        anonymous_name_after_load(block->storedName(), cut);
        if (std::strcmp(cut, block->storedName()) != 0 || !block->isAnonymous()) renamed.push_back(id);
      }
      record->close();
    }
    delete_runtime_object(it);
  }
  opened->close();
  // An anonymous block keeps the kind of its name and no number of the file's.
  for (size_t i = 0; ok && i < renamed.size(); ++i) {
    DbObjectFacade* record = nullptr;
    if (open_object(&record, renamed[i], 1, 0) != StatusOk || !record) continue;
    BlockRecordImpl* block = block_impl_of(record);
    char cut[3];
    anonymous_name_after_load(block->storedName() ? block->storedName() : "", cut);
    if (block->setName(cut) != StatusOk) {
      print_message(lookup_message(kObjectReaderGroup, kMessageNotAdded), block->storedName() ? block->storedName() : "");
      print_message("\n");
      ok = 0;
    }
    record->close();
  }
  return ok;
}

RuntimeClass* class_for_record_name(DatabaseImpl* database, const char* record_name) {
  if (!record_name || !*record_name) return nullptr;
  if (ClassNameRegistry* classes = database ? database->classRegistry() : nullptr) {
    if (ClassNameEntry* entry = classes->entryByName(record_name))
      if (RuntimeClass* cls = classes->descriptorOf(entry->number)) return cls;
  }
  for (int i = 0; i < runtime_class_count(); ++i) {
    RuntimeClass* cls = runtime_class_at(i);
    if (cls && cls->recordName() && std::strcmp(cls->recordName(), record_name) == 0) return cls;
  }
  return nullptr;
}

// ---- The reader ----------------------------------------------------------------------------------

InterchangeObjectReader::InterchangeObjectReader(const InterchangeReadAccess* access, void* source,
                                                 DatabaseImpl* database)
    : access_(access), source_(source), database_(database), kind_(kSerializerKindDrawingFile) {
  setStrictOrder(1);
}

InterchangeObjectReader::~InterchangeObjectReader() { free_group_value(&current_pair_); }

void InterchangeObjectReader::beginRecord() {
  free_group_value(&current_pair_);
  current_pair_ = TypedValue{};
  current_pair_.code = kCodeNoPair;
  pending_ = 0;
  section_ = 0;
  ended_ = 0;
  broken_ = 0;
  nesting_ = 0;
  owner_ = Handle64();
  resetCapture();
  setStrictOrder(1);
}

void InterchangeObjectReader::beginSection() {
  beginRecord();
  section_ = 1;
  setStrictOrder(0);
}

IdEntry* InterchangeObjectReader::idOfHandle(const Handle64& handle, int create) {
  if (!database_ || handle.isNull()) return nullptr;
  const auto found = remapped_.find(handle_key(handle));
  if (found != remapped_.end()) return found->second;
  IdEntry* entry = nullptr;
  database_->findId(&entry, create, handle);
  return entry;
}

void InterchangeObjectReader::remapHandle(const Handle64& handle, IdEntry* entry) {
  if (!handle.isNull() && entry) remapped_[handle_key(handle)] = entry;
}

void InterchangeObjectReader::noteOwned(IdEntry* owned, IdEntry* owner) {
  if (owned && owner) owners_[owned] = owner;
}

IdEntry* InterchangeObjectReader::pendingOwnerOf(IdEntry* owned) const {
  const auto found = owned ? owners_.find(owned) : owners_.end();
  return found != owners_.end() ? found->second : nullptr;
}

void InterchangeObjectReader::peekRecord(InterchangeRecordPeek* out) {
  *out = InterchangeRecordPeek{};
  out->name[0] = '\0';
  int line = 0;
  const long long at = access_->save_position(source_, &line);
  int nesting = 0;
  while (access_->read_group(source_)) {
    const int code = access_->code(source_);
    if (code == 0) break;
    if (code == 67 && access_->value_type(source_) == kIxInt16) out->space = access_->integer(source_) ? 1 : 0;
    if (access_->value_type(source_) != kIxText) continue;
    const char* text = access_->text(source_);
    if ((code == 5 || code == 105) && out->handle.isNull()) {
      out->handle.setFromHex(text);
    } else if (code == 102) {
      nesting += text[0] == '{' ? 1 : text[0] == '}' ? -1 : 0;
    } else if (code == 330 && nesting <= 0 && out->owner.isNull()) {
      out->owner.setFromHex(text);
    } else if (code == 2 && !out->name[0]) {
      copy_text_bounded(out->name, text, sizeof out->name - 1);
    }
  }
  access_->restore_position(source_, at, line);
  noteHandle(out->handle);
}

int InterchangeObjectReader::skipRest() {
  setStrictOrder(0);
  clearStatus();
  TypedValue rest{};
  while (!ended_ && readPair(&rest) == StatusOk) {
  }
  clearStatus();
  return broken_ ? 0 : 1;
}

int InterchangeObjectReader::fetchPair() {
  if (pending_) {
    pending_ = 0;
    return 1;
  }
  free_group_value(&current_pair_);
  current_pair_.value = TypedValueData{};
  int read = !ended_ && access_->read_group(source_);
  int code = read ? access_->code(source_) : 0;
  // An empty layer name is what an entity without a layer (a block's marker) files: it names
  // nothing, and the entity keeps having none.
  while (read && code == 8 && access_->value_type(source_) == kIxText && !access_->text(source_)[0]) {
    read = access_->read_group(source_);
    code = read ? access_->code(source_) : 0;
  }
  const int at_end =
      !read || (code == 0 && (!section_ || std::strcmp(access_->text(source_), kIxSectionEnd) == 0));
  if (at_end) {
    // A record ends at the next group 0, a section at its end word; the file's end or damage
    // before that breaks it off.
    broken_ = broken_ || (!ended_ && !read);
    ended_ = 1;
    current_pair_.code = 0;
    pending_ = 1;
    reportError(StatusTaggedStopped, "%s", "end of record");
    return 0;
  }
  TypedValue source{};
  source.code = static_cast<int16_t>(code);
  switch (access_->value_type(source_)) {
    case kIxText: {
      const char* text = access_->text(source_);
      const int type = group_code_value_type(source.code);
      if (type >= kValueOwningStrongId && type <= kValueWeakId) {
        Handle64 handle;
        handle.setFromHex(text);
        source.value.pointer = idOfHandle(handle, 1);
        if (code == 330 && nesting_ <= 0 && owner_.isNull()) owner_ = handle;
      } else {
        source.value.text = const_cast<char*>(text);
        if (code == 102) nesting_ += text[0] == '{' ? 1 : text[0] == '}' ? -1 : 0;
      }
      break;
    }
    case kIxReal:
      source.value.real = access_->real(source_);
      // A point's coordinates are groups of their own in the file (x, then y and z ten and
      // twenty codes on); its readers take it whole. A missing z is 0.
      if (group_code_value_type(source.code) == kValuePoint) {
        source.value.point[0] = access_->real(source_);
        for (int axis = 1; axis < 3; ++axis) {
          int line = 0;
          const long long at = access_->save_position(source_, &line);
          if (!access_->read_group(source_) || access_->code(source_) != code + 10 * axis ||
              access_->value_type(source_) != kIxReal) {
            access_->restore_position(source_, at, line);
            break;
          }
          source.value.point[axis] = access_->real(source_);
        }
      }
      break;
    case kIxInt16: source.value.int16 = static_cast<int16_t>(access_->integer(source_)); break;
    case kIxInt32: source.value.int32 = access_->integer(source_); break;
    case kIxChunk:
      source.value.chunk.length = static_cast<uint16_t>(access_->chunk_length(source_));
      source.value.chunk.data = const_cast<uint8_t*>(access_->chunk(source_));
      break;
    default: break;
  }
  copy_group_value(&current_pair_, &source);
  current_pair_.next = nullptr;
  return 1;
}

// ---- Sections ------------------------------------------------------------------------------------

int read_interchange_classes(InterchangeObjectReader* reader) {
  DatabaseImpl* database = reader->database();
  ClassNameRegistry* classes = database ? database->classRegistry() : nullptr;
  reader->beginSection();
  if (classes) classes->readTagged(reader);
  if (reader->status() != StatusOk) {
    print_reader_message(kMessageClassesDamaged, reader->messageText());
    return 0;
  }
  // The registry stops at the first group that starts no class: only the section's end may.
  TypedValue rest{};
  if (reader->readPair(&rest) == StatusOk && rest.code != kCodeNoPair) {
    print_reader_message(kMessageStrayGroup, nullptr);
    return 0;
  }
  return reader->broken() ? 0 : 1;
}

namespace {

// One table's groups (or, with records_only, only its records: the table's own groups are
// passed over), then its records up to the end word.
int read_table(InterchangeObjectReader* reader, int table_kind, int records_only) {
  DatabaseImpl* database = reader->database();
  DbObjectFacade* opened = nullptr;
  if (!database || database->getTable(table_kind, &opened, 1) != StatusOk || !opened) {
    print_reader_message(kMessageTableMissing, nullptr);
    return 0;
  }
  auto* table = dynamic_cast<TableFacade*>(opened);
  int ok = 0;
  if (table && records_only) {
    reader->beginRecord();
    ok = reader->skipRest();
  } else if (table) {
    ok = read_record_into(reader, opened);
  }
  if (!ok) fail_record(reader, kIxTableStart);
  while (ok) {
    if (!reader->ended() || reader->broken()) {
      ok = 0;
      break;
    }
    const char* text = reader->access()->text(reader->source());
    if (std::strcmp(text, kIxTableEnd) == 0) break;
    char word[256];
    copy_text_bounded(word, text, sizeof word - 1);
    ok = read_table_record(reader, table, word);
  }
  opened->close();
  return ok;
}

}  // namespace

int read_interchange_table(InterchangeObjectReader* reader, int table_kind) { return read_table(reader, table_kind, 0); }

int read_interchange_table_ahead(InterchangeObjectReader* reader, const char* table_name, int table_kind) {
  const InterchangeReadAccess* access = reader->access();
  void* source = reader->source();
  int line = 0;
  const long long at = access->save_position(source, &line);
  // The table's start (its start word, then its name) before the section's end.
  int found = 0;
  int after_start = 0;
  while (!found && access->read_group(source)) {
    const int code = access->code(source);
    const char* text = access->value_type(source) == kIxText ? access->text(source) : "";
    found = after_start && code == 2 && std::strcmp(text, table_name) == 0;
    after_start = code == 0 && std::strcmp(text, kIxTableStart) == 0;
    if (code == 0 && std::strcmp(text, kIxSectionEnd) == 0) break;
  }
  // A failure leaves the file where it failed, for the caller's report.
  const int ok = found ? read_table(reader, table_kind, 1) : 1;
  if (ok) access->restore_position(source, at, line);
  return ok;
}

int read_interchange_objects(InterchangeObjectReader* reader) {
  DatabaseImpl* database = reader->database();
  const InterchangeReadAccess* access = reader->access();
  void* source = reader->source();
  if (!access->read_group(source)) return 0;
  for (;;) {
    if (access->code(source) != 0) {
      print_reader_message(kMessageStrayGroup, nullptr);
      return 0;
    }
    if (std::strcmp(access->text(source), kIxSectionEnd) == 0) return 1;
    char word[256];
    copy_text_bounded(word, access->text(source), sizeof word - 1);
    InterchangeRecordPeek peek;
    reader->peekRecord(&peek);
    DbObjectFacade* object = open_existing(reader, peek.handle, word);
    int made = 0;
    if (!object) {
      object = make_object(database, word);
      if (!object) {
        // An object of a class this program does not have (nor a stand-in for) is left out.
        print_reader_message(kMessageUnknownClass, word);
        reader->beginRecord();
        if (!reader->skipRest()) return 0;
        continue;
      }
      if (add_under_file_handle(database, object, peek.handle) != StatusOk) {
        delete_runtime_object(object);
        print_reader_message(kMessageNotAdded, word);
        return 0;
      }
      made = 1;
      IdEntry* owner = reader->idOfHandle(peek.owner, 1);
      if (!owner) {
        ObjectId id;
        object->objectId(&id);
        owner = reader->pendingOwnerOf(id.entry());
      }
      if (owner) object->setOwnerId(ObjectId(owner));
    }
    // A dictionary read again takes the file's entries in place of its own.
    reader->setKind(!made && dynamic_cast<DictionaryFacade*>(object) ? 3 : kSerializerKindDrawingFile);
    const int read = read_record_into(reader, object);
    reader->setKind(kSerializerKindDrawingFile);
    if (!read) {
      fail_record(reader, word);
      if (made) object->erase(1);
      object->close();
      return 0;
    }
    own_proxy_references(reader, object);
    object->close();
  }
}

namespace {

// The block record of a block's name in the file: the record of that name, else the anonymous
// record whose name as read, or with its number, is the name; null when none.
ObjectId block_record_named(DatabaseImpl* database, const char* name) {
  DbObjectFacade* opened = nullptr;
  if (database->blockTable(&opened, 0) != StatusOk || !opened) return kNullId;
  auto* table = dynamic_cast<TableFacade*>(opened);
  ObjectId found;
  if (table && table->getIdByName(name, &found, 0) != StatusOk) found = kNullId;
  TableIteratorFacade* it = nullptr;
  if (table && found.isNull() && is_anonymous_block_name(name) && table->newIterator(&it, 1, 1) == StatusOk && it) {
    for (; !it->done() && found.isNull(); it->step(1, 1)) {
      ObjectId id;
      DbObjectFacade* record = nullptr;
      if (it->getRecordId(&id) != StatusOk || open_object(&record, id, 0, 0) != StatusOk || !record) continue;
      char* numbered = nullptr;
      BlockRecordImpl* block = block_impl_of(record);
      // Until the load is complete a record keeps the name the file gave it, number and all.
      if (block && block->storedName() && std::strcmp(block->storedName(), name) == 0) found = id;
      else if (block && block->isAnonymous() && block->getName(&numbered) == StatusOk && numbered &&
               std::strcmp(numbered, name) == 0)
        found = id;
      module_free(numbered);
      record->close();
    }
    delete_runtime_object(it);
  }
  opened->close();
  return found;
}

}  // namespace

int read_interchange_block_marker(InterchangeObjectReader* reader, int end, ObjectId* record_id) {
  // An end marker names no block: it ends the one open.
  const ObjectId open_block = end ? *record_id : kNullId;
  *record_id = kNullId;
  DatabaseImpl* database = reader->database();
  char word[256];
  copy_text_bounded(word, reader->access()->text(reader->source()), sizeof word - 1);
  InterchangeRecordPeek peek;
  reader->peekRecord(&peek);
  DbObjectFacade* record = open_existing(reader, peek.owner);
  if (!record && !open_block.isNull()) open_object(&record, open_block, 1, 0);
  if (record && !block_impl_of(record)) {
    record->close();
    record = nullptr;
  }
  if (!record && peek.name[0]) {
    const ObjectId id = block_record_named(database, peek.name);
    if (!id.isNull()) open_object(&record, id, 1, 0);
  }
  BlockRecordImpl* block = record ? block_impl_of(record) : nullptr;
  if (!block) {
    if (record) record->close();
    print_reader_message(kMessageNoBlockRecord, peek.name);
    return 0;
  }
  record->objectId(record_id);
  DbObjectFacade* marker = nullptr;
  const ObjectId existing = end ? block->blockEndId() : block->blockBeginId();
  Status status;
  if (!existing.isNull()) {
    status = open_object(&marker, existing, 1, 0);
  } else {
    // The record makes its marker under the next handle: the file's, while it is free.
    Handle64 seed;
    database->handleSeed(&seed);
    const int own = interchange_handle_free(database, peek.handle);
    if (own) database->setHandleSeed(peek.handle);
    status = end ? block->openBlockEnd(&marker, 1) : block->openBlockBegin(&marker, 1);
    if (own) {
      Handle64 after;
      database->handleSeed(&after);
      database->setHandleSeed(seed < after ? after : seed);
    }
  }
  record->close();
  if (status != StatusOk || !marker) {
    print_reader_message(kMessageNotAdded, word);
    return 0;
  }
  const int read = read_record_into(reader, marker);
  if (!read) fail_record(reader, word);
  marker->close();
  return read;
}

int read_interchange_object_entity(InterchangeObjectReader* reader, int target, ObjectId* made_id) {
  *made_id = kNullId;
  DatabaseImpl* database = reader->database();
  const char* text = reader->access()->text(reader->source());
  RuntimeClass* cls = class_for_record_name(database, text);
  if (!cls || !cls->isDerivedFrom(g_entity_class_desc)) return -1;
  char word[256];
  copy_text_bounded(word, text, sizeof word - 1);
  InterchangeRecordPeek peek;
  reader->peekRecord(&peek);
  DbObjectFacade* object = make_object(database, word);
  EntityFacade* entity = object ? object->asEntityFacade() : nullptr;
  if (!entity) {
    if (object) delete_runtime_object(object);
    print_reader_message(kMessageUnknownClass, word);
    return 0;
  }
  if (entity->setDatabaseDefaults() != StatusOk || add_under_file_handle(database, object, peek.handle) != StatusOk) {
    delete_runtime_object(object);
    print_reader_message(kMessageNotAdded, word);
    return 0;
  }
  if (!read_record_into(reader, object)) {
    fail_record(reader, word);
    object->erase(1);
    object->close();
    return 0;
  }
  object->objectId(made_id);
  const int appended = target == 2 ? append_object_to_block(object) : append_object_to_space(object, target || peek.space);
  if (appended != 0) {
    print_reader_message(kMessageNotAdded, word);
    object->erase(1);
    object->close();
    *made_id = kNullId;
    return 0;
  }
  object->close();
  return 1;
}

}  // namespace tracery

// A database's drawing file: opening and reading it (objects stay in the file until first used),
// detaching from it (every object loaded, the file let go) and writing the database into a file,
// whole or only what the header variables reach.
//
// Reading stops at the first failing step and answers its status: a damaged file never becomes a
// partial database that a later save could write over the drawing. A database whose read failed
// keeps what it had read only until it is destroyed and refuses to be saved. An object whose
// record cannot be read stays in the file and is refused on every use; a save copies its record
// as it stands, so no save drops it. The repair reading is the way to a clean drawing: it rebuilds
// what it can and leaves out, and counts, the objects it cannot read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/drawing_setup.h"
#include "drawing/header_section.h"
#include "foundation/messages.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "store/id_list.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/file_layout/object_map.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "store/sorted_pointer_array.h"
#include "model/database/entity_chain_repair.h"
#include "model/database/record_scan.h"
#include "model/database/section_markers.h"
#include "model/database/table_handle_block.h"
#include "foundation/owned_stream.h"
#include "platform/safe_replace.h"
#include "platform/object_memory.h"
#include "platform/path_services.h"
#include "serialization/forwarding_serializer.h"
#include "model/objects/block_record.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/preview_section.h"
#include "serialization/stream_serializer.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "model/database/database_incremental.h"
#include "model/database/database_insert.h"
#include "model/database/new_database_contents.h"
#include "store/interface_strings.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

ProgressCounter* g_drawing_progress = nullptr;
BlockRecordDropTest g_block_record_dropped_at_detach = nullptr;
ReferencedRecordCloner* g_referenced_record_cloner = nullptr;
SaveLeftOutRecords g_records_left_out_at_save = nullptr;
Status (*g_core_header_store)(HeaderVariables* header) = nullptr;
void (*g_view_layout_store)() = nullptr;

namespace {

// What the arena of a full load is sized for per object of the map: an object, its facade and
// a small block, with their records.
constexpr size_t kArenaBytesPerObject = 256;

constexpr int kDatabaseFileMessages = 679;
constexpr int kMessageWrittenTwice = 1;       // one %s: the handle
constexpr int kMessageSaving = 8;             // one %s: the drawing's name
constexpr int kMessageReading = 9;            // one %s: the drawing's name
constexpr int kMessageOlderFormat = 10;       // the conversion notice
constexpr int kMessageRepaired = 11;          // one %s: the part of the drawing
constexpr int kMessageObjectsLost = 12;       // one %d: the objects left out
constexpr int kMessageTooLittleLeft = 13;
constexpr size_t kLongestShownName = 200;
constexpr const char* kUnnamedDrawing = "the drawing";
constexpr uint32_t kLargestFilePosition = 0x7FFFFFFFu;

// The serializer that objects not yet loaded are read from.
Serializer* load_serializer_of(DatabaseFacade* database) {
  DatabaseImpl* impl = database_impl_of(database);
  return impl ? impl->loadSerializer() : nullptr;
}

Status seek_to(Serializer* serializer, uint32_t position) {
  if (position > kLargestFilePosition) return StatusBadRecordLength;
  return serializer->seek(static_cast<int32_t>(position), 0);
}

// The current position, or 53 when the serializer cannot tell it.
Status position_of(Serializer* serializer, int32_t* out) {
  *out = serializer->tell();
  return *out < 0 ? StatusStreamError : StatusOk;
}

// The end of the sections a directory lists: where the closing block begins.
uint64_t end_of_sections(const SectionDirectory* directory) {
  uint64_t end = 0;
  for (int i = 0; i < kFixedSectionCount; ++i)
    if (directory->entryPosition(i))
      end = std::max<uint64_t>(end, uint64_t{directory->entryPosition(i)} + directory->entrySize(i));
  for (int i = 0; i < directory->extraCount(); ++i)
    if (directory->extraPosition(i))
      end = std::max<uint64_t>(end, uint64_t{directory->extraPosition(i)} + directory->extraSize(i));
  return end;
}

// 1 when the closing block names the same sections as the directory (the preview position is
// left out: a partial save learns it only after the closing block).
int same_sections(const SectionDirectory* a, const SectionDirectory* b) {
  if (a->versionKey() != b->versionKey() || a->codePage() != b->codePage() ||
      a->directoryWord() != b->directoryWord() || a->directoryByte() != b->directoryByte() ||
      a->extraCount() != b->extraCount())
    return 0;
  for (int i = 0; i < kFixedSectionCount; ++i)
    if (a->entryKind(i) != b->entryKind(i) || a->entryPosition(i) != b->entryPosition(i) ||
        a->entrySize(i) != b->entrySize(i))
      return 0;
  for (int i = 0; i < a->extraCount(); ++i)
    if (a->extraKind(i) != b->extraKind(i) || a->extraPosition(i) != b->extraPosition(i) ||
        a->extraSize(i) != b->extraSize(i))
      return 0;
  return 1;
}

// The text of a progress display: the message with the drawing's name (a fixed text for a
// missing or overlong name).
std::string progress_text(int message, const char* name) {
  if (!name || std::strlen(name) > kLongestShownName) name = kUnnamedDrawing;
  const char* format = lookup_message(kDatabaseFileMessages, message);
  if (!format || !format_has_one_conversion(format, 's')) return name;
  char text[512];
  std::snprintf(text, sizeof text, format, name);
  return text;
}

// A record kept whole for a class that cannot be built goes back into the file as it came.
Status write_kept_record(const KeptObjectRecord& kept, Serializer* out) {
  const auto length = static_cast<uint32_t>(kept.body.size());
  if (length > kLargestFilePosition) return StatusBadRecordLength;
  FilingContext* context = out->filingContext();
  if (context) context->startCheck();
  if (length < 0x8000u) {
    out->writeUint16(static_cast<uint16_t>(length));
  } else {
    out->writeUint16(static_cast<uint16_t>((length & 0x7FFFu) + 0x8000u));
    out->writeUint16(static_cast<uint16_t>(length >> 15));
  }
  if (length) out->writeRaw(kept.body.data(), static_cast<int32_t>(length));
  uint16_t check = 0;
  if (context) {
    check = context->checkValue();
    context->stopCheck();
  }
  out->writeUint16(check);
  return out->status();
}

// Copies the record at position of the file read into out as it stands: the length words, the
// body and the check value. 67 for a length that runs past the end of the file, 6 when out of
// memory, or the serializers' failures.
Status copy_file_record(Serializer* file, int32_t position, Serializer* out) {
  if (position < 0) return StatusBadRecordLength;
  Status status = file->seek(0, 2);
  const int32_t end = file->tell();
  if (status == StatusOk) status = file->seek(position, 0);
  if (status != StatusOk) return status;
  if (end < position) return StatusBadRecordLength;
  uint16_t words[2] = {0, 0};
  if ((status = file->readUint16(&words[0])) != StatusOk) return status;
  uint32_t length = words[0];
  int word_count = 1;
  if (words[0] & 0x8000u) {
    if ((status = file->readUint16(&words[1])) != StatusOk) return status;
    length = (words[0] & 0x7FFFu) | (uint32_t{words[1]} << 15);
    word_count = 2;
  }
  const int64_t rest = int64_t{end} - position - 2 * word_count;
  if (int64_t{length} + 2 > rest) return StatusBadRecordLength;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t{length} + 2);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  if ((status = file->readRaw(bytes.data(), static_cast<int32_t>(bytes.size()))) != StatusOk) return status;
  for (int i = 0; i < word_count; ++i) out->writeUint16(words[i]);
  out->writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  return out->status();
}

}  // namespace

// The ids a partial save still has to write: those of the header variables first, then every id
// a written record refers to, each final entry once, in the order met.
class ReferenceCollector {
 public:
  explicit ReferenceCollector(HandleTable* table)
      : body_(kSerializerKindDrawingFile, table), forward_(&body_) {}

  void add(ObjectId id) {
    IdEntry* entry = final_id_entry(id.entry());
    if (!entry || !seen_.insert(entry).second) return;
    queue_.push_back(entry);
  }
  // The next id to write; null when none is left.
  IdEntry* next() { return head_ < queue_.size() ? queue_[head_++] : nullptr; }

  // Files the open object into a scratch body, as its record does, and queues the ids it wrote.
  Status collect(DbObjectFacade* object) {
    body_.reset();
    body_.clearStatus();
    forward_.recordedIds().clear();
    object->writeBinary(&forward_);
    const Status status = body_.status();
    ObjectId id;
    int kind = 0;
    while (forward_.recordedIds().take(&id, &kind) == StatusOk) add(id);
    return status;
  }

 private:
  HandleMemorySerializer body_;
  ForwardingSerializer forward_;
  std::vector<IdEntry*> queue_;
  size_t head_ = 0;
  std::unordered_set<IdEntry*> seen_;
};

namespace {

// Every id the header variables hold: the record ids, the table and dictionary ids (the
// font-file table is not filed) and the database's own ids.
void queue_header_ids(const HeaderVariables& header, ReferenceCollector* collector) {
#define TR_DF_SKIP(...)
#define TR_DF_ID(n, ...)   \
  {                        \
    ObjectId id;           \
    header.n(&id);         \
    collector->add(id);    \
  }
  TR_HEADER_VARIABLES(TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP,
                      TR_DF_SKIP, TR_DF_SKIP, TR_DF_SKIP, TR_DF_ID, TR_DF_ID, TR_HEADER_SKIP)
#undef TR_DF_ID
#undef TR_DF_SKIP
  for (int kind = 1; kind <= kDatabaseIdKinds; ++kind)
    if (kind != kFontFileTableKind) collector->add(header.tableIdOfKind(kind));
  for (int i = 0; i < 3; ++i) collector->add(header.databaseId(i));
}

}  // namespace

// ---- Opening and reading ------------------------------------------------------------------

namespace {

// Whether the table of the kind opens and, for each name given, has a record of it.
bool table_has(const DatabaseImpl* database, int kind, std::initializer_list<const char*> names) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, database->tableId(kind), 0, 0) != StatusOk || !object) return false;
  const TableImpl* table = table_impl_of(object);
  bool found = table != nullptr;
  for (const char* name : names) {
    ObjectId id;
    if (found && (table->getIdByName(name, &id, 0, 0) != StatusOk || id.isNull())) found = false;
  }
  object->close();
  return found;
}

// What a drawing cannot be edited without: the block table with the model and sheet spaces,
// and the layer table.
bool has_drawing_essentials(const DatabaseImpl* database) {
  return table_has(database, kBlockTableKind, {kModelSpaceBlockName, kSheetSpaceBlockName}) &&
         table_has(database, kLayerTableKind, {});
}

}  // namespace

Status DatabaseImpl::openFile(const char* name, int repair, const char* mode) {
  delete_runtime_object(fileName_);
  fileName_ = name ? new_runtime_object<RuntimeString>(name) : nullptr;
  if (!name || !mode) return StatusFileNotAvailable;
  if (handleTable_ || loadSerializer_) return StatusFileNotAvailable;
  // Closed objects are paged out every so many closes: the count starts again with each file,
  // so that what a load leaves resident never depends on the closes of earlier loads.
  g_close_counters[0] = g_close_counters[1] = 0;
  OwnedStream stream(stream_open(name, mode));
  if (!stream) return StatusFileNotAvailable;
  // A damaged drawing whose start no longer shows its format may still be repaired from its
  // closing block.
  if (!drawing_file_is_valid(stream.get()) && !repair) {
    // Older formats are converted by the core's loader, which does not exist yet.
    print_message("%s\n", lookup_message(kDatabaseFileMessages, kMessageOlderFormat));
    return StatusFileNotAvailable;
  }
  auto* serializer = new_runtime_object<StreamSerializer>(stream.get());
  if (!serializer) return StatusFileNotAvailable;
  const Status status = repair ? readWithRepair(serializer) : readFromFile(serializer);
  if (status != StatusOk) {
    delete_runtime_object(serializer);
    // A file that cannot be recovered (or whose recovery the user stopped) says so.
    return status == StatusRecoveryFailed ? status : StatusFileNotAvailable;
  }
  // The load's serializer reads on from the file until the database closes it (a repair has
  // read everything and closed it already).
  Stream* file = stream.release();
  if (repair && !has_drawing_essentials(this)) {
    print_message("%s\n", lookup_message(kDatabaseFileMessages, kMessageTooLittleLeft));
    return StatusFileNotAvailable;
  }
  // A repaired drawing differs from its file: only a full save may replace that.
  if (!repair) rememberSavedFile(name, file);
  return StatusOk;
}

Status DatabaseImpl::readFromFile(Serializer* serializer) {
  if (!serializer) return StatusMissingArgument;
  if (handleTable_ || loadSerializer_ || !directory_ || !freeSpace_ || !sectionList_ || !classRegistry_)
    return StatusInvalidInput;
  const Status status = readSections(serializer);
  if (status != StatusOk) {
    // Nothing may keep the caller's serializer; the entries read stay until destruction.
    sectionList_->reset();
    sectionList_->reload(nullptr, 0);
    freeSpace_->reset();
    readFailure_ = status;
    return status;
  }
  loadSerializer_ = serializer;
  g_drawing_file_reader_of = load_serializer_of;
  header_.handleSeed(&savedHandleSeed_);
  if (g_drawing_progress) {
    const uint32_t handles = handleTable_->count();
    g_drawing_progress->setTotal(handles > 0 && handles <= 0x7FFFFFFFu ? static_cast<int>(handles)
                                                                       : ProgressCounter::kDefaultTotal);
    g_drawing_progress->start(progress_text(kMessageReading, fileName()).c_str());
  }
  return StatusOk;
}

Status DatabaseImpl::readSections(Serializer* serializer) {
  Status status = serializer->seek(0, 0);
  if (status == StatusOk) status = directory_->readSection(serializer);
  if (status != StatusOk) return status;
  if (FilingContext* context = serializer->filingContext()) context->codePage = directory_->codePage();
  for (int i = 0; i < kFixedSectionCount; ++i)
    if (directory_->entryPosition(i) == 0 && i != kFreeSpaceSection) return StatusBadRecordLength;
  if ((status = checkClosingBlock(serializer)) != StatusOk) return status;
  if ((status = checkFileEnd(serializer)) != StatusOk) return status;

  handleTable_ = new (std::nothrow) HandleTable(facade_);
  if (!handleTable_) return StatusOutOfMemory;
  if (auto* stream = dynamic_cast<StreamSerializer*>(serializer)) stream->setIdTable(handleTable_);

  // The map first: the header's and the records' references name handles of the map.
  if ((status = seek_to(serializer, directory_->entryPosition(kObjectMapSection))) != StatusOk) return status;
  sectionList_->reset();
  sectionList_->reload(serializer, 0);
  if ((status = read_object_map(handleTable_, serializer, sectionList_)) != StatusOk) return status;

  if ((status = seek_to(serializer, directory_->entryPosition(0))) != StatusOk) return status;
  if ((status = header_.readBinary(serializer)) != StatusOk) return status;
  // New handles must not meet the handles of the file.
  Handle64 seed;
  header_.handleSeed(&seed);
  if (seed.lessOrEqual(sectionList_->last_handle())) return StatusBadRecordLength;

  freeSpace_->reset();
  if ((status = freeSpace_->attach(serializer, directory_)) != StatusOk) return status;
  freeSpace_->setPending(0);

  if ((status = seek_to(serializer, directory_->entryPosition(1))) != StatusOk) return status;
  if ((status = classRegistry_->readSection(serializer)) != StatusOk) return status;

  return addFontFileTable();
}

Status DatabaseImpl::checkClosingBlock(Serializer* serializer) {
  const uint64_t end = end_of_sections(directory_);
  if (end == 0 || end > kLargestFilePosition) return StatusBadRecordLength;
  SectionDirectory* closing = new_runtime_object<SectionDirectory>(0);
  if (!closing) return StatusOutOfMemory;
  Status status = seek_to(serializer, static_cast<uint32_t>(end));
  if (status == StatusOk) status = closing->readSection(serializer);
  if (status == StatusOk && !same_sections(directory_, closing)) status = StatusValueMismatch;
  delete_runtime_object(closing);
  return status;
}

Status DatabaseImpl::checkFileEnd(Serializer* serializer) {
  // A full save ends in the sentinel pair, a partial one in the preview: either shows that the
  // file was not cut short.
  const uint32_t preview = directory_->previewPosition();
  if (preview != 0) {
    PreviewSection* read = nullptr;
    Status status = seek_to(serializer, preview);
    if (status == StatusOk) status = read_preview_section(&read, this, serializer);
    delete read;
    return status;
  }
  uint8_t tail[2 * kEndSentinelSize];
  Status status = serializer->seek(-static_cast<int32_t>(sizeof tail), 2);
  if (status == StatusOk) status = serializer->readRaw(tail, static_cast<int32_t>(sizeof tail));
  if (status != StatusOk) return status;
  for (size_t i = 0; i < kEndSentinelSize; ++i)
    if (tail[i] != kEndSentinel[i] || tail[kEndSentinelSize + i] != static_cast<uint8_t>(~kEndSentinel[i]))
      return StatusSentinelMismatch;
  return StatusOk;
}

Status DatabaseImpl::addFontFileTable() {
  // Drawing files do not carry the font-file table: every read makes a new one.
  RuntimeObject* made = create_font_file_table_facade();
  auto* table = dynamic_cast<DbObjectFacade*>(made);
  if (!table) {
    delete_runtime_object(made);
    return StatusOutOfMemory;
  }
  ObjectId id;
  const Status status = header_.setFontFileTableId(&id, table);
  if (status != StatusOk) {
    ObjectId own;
    if (table->objectId(&own)->isNull()) delete_runtime_object(table);
    return status;
  }
  return table->close();
}

// ---- Detaching ----------------------------------------------------------------------------

bool DatabaseImpl::readFromFileImage() {
  if (fileBesideImage_) return true;
  if (!loadSerializer_ || !handleTable_) return false;
  MemorySerializer* image = read_file_image(loadSerializer_);
  if (!image) return false;
  fileBesideImage_ = loadSerializer_;
  loadSerializer_ = image;
  return true;
}

void DatabaseImpl::readFromFile() {
  if (!fileBesideImage_) return;
  delete loadSerializer_;
  loadSerializer_ = fileBesideImage_;
  fileBesideImage_ = nullptr;
}

FileImageReading::FileImageReading(DatabaseImpl* database)
    : database_(database && !database->readsFileImage() && database->readFromFileImage() ? database : nullptr) {
  if (!database_) return;
  // As loadRemainingObjects takes its arena.
  arena_ = object_heap_is_limited() ? nullptr
                                    : arena_create(size_t{database_->handleTable()->count()} * kArenaBytesPerObject);
  previous_arena_ = g_object_arena;
  if (arena_) g_object_arena = arena_;
}

FileImageReading::~FileImageReading() {
  if (!database_) return;
  if (arena_) {
    g_object_arena = previous_arena_;
    arena_close(arena_);
  }
  database_->readFromFile();
}

Status DatabaseImpl::detachFromFile() {
  readFromFile();
  if (!loadSerializer_ || !handleTable_) return StatusNoFileSerializer;
  // Objects load from a copy of the file in memory when it fits: one read instead of a seek
  // and a read call for every value of every record.
  Serializer* file = loadSerializer_;
  MemorySerializer* image = read_file_image(file);
  if (image) loadSerializer_ = image;
  const Status loaded = loadRemainingObjects();
  loadSerializer_ = file;
  delete image;
  if (loaded != StatusOk) return loaded;
  settle_entries_after_detach(handleTable_);
  if (const uint32_t position = directory_->previewPosition(); position != 0) {
    PreviewSection* read = nullptr;
    if (seek_to(loadSerializer_, position) == StatusOk && read_preview_section(&read, this, loadSerializer_) == StatusOk &&
        read) {
      delete preview_;
      preview_ = read;
    }
  }
  for (int i = 0; i < directory_->extraCount(); ++i) {
    if (directory_->hasExtraStream(i)) continue;
    const Status status = directory_->loadExtraSection(i, loadSerializer_);
    if (status != StatusOk) return status;
  }
  dropReferencedBlockRecords();
  releaseLoadSerializer();
  return StatusOk;
}

void DatabaseImpl::dropReferencedBlockRecords() {
  if (!g_block_record_dropped_at_detach) return;
  DbObjectFacade* table = nullptr;
  Status status = blockTable(&table, 0);
  if (status != StatusOk) {
    TR_REPORT_STATUS("blockTable(&table, 0)", status);
    return;
  }
  std::vector<ObjectId> dropped;
  if (const TableImpl* blocks = table_impl_of(table)) {
    for (int position = 0; position < blocks->storedCount(); ++position) {
      const ObjectId id = blocks->slotAt(position);
      DbObjectFacade* record = nullptr;
      if (id.isNull() || open_object(&record, id, 0, 0) != StatusOk) continue;
      BlockRecordImpl* block = block_record_impl_of(record);
      if (block && block->isReference() && !block->dependent() && !(block->stateBits() & 1) &&
          g_block_record_dropped_at_detach(block))
        dropped.push_back(id);
      if ((status = record->close()) != StatusOk) TR_REPORT_STATUS("record->close()", status);
    }
  }
  if ((status = table->close()) != StatusOk) TR_REPORT_STATUS("table->close()", status);
  for (ObjectId id : dropped) {
    DbObjectFacade* record = nullptr;
    if ((status = open_object(&record, id, 1, 0)) != StatusOk) {
      TR_REPORT_STATUS("open_object(&record, id, 1, 0)", status);
      continue;
    }
    if ((status = record->erase(1)) != StatusOk) TR_REPORT_STATUS("record->erase(1)", status);
    if ((status = record->close()) != StatusOk) TR_REPORT_STATUS("record->close()", status);
  }
}

Status DatabaseImpl::loadRemainingObjects() {
  // The objects built here, with the small blocks they own, are cut from one arena sized from
  // the map's count instead of taken from the heaps one by one. They are plain blocks of their
  // heaps all the same: an object freed later (erased and purged, replaced, paged out, or with
  // the database) gives its memory back as any other, and each slab of the arena goes back to
  // the system with its last block. The arena takes no more blocks once the load is over.
  // Under a memory budget the pager frees objects during the load to make room, and the room
  // of a freed arena block is not reused: the objects are then taken from the heaps.
  MemoryArena* arena =
      object_heap_is_limited() ? nullptr : arena_create(size_t{handleTable_->count()} * kArenaBytesPerObject);
  ObjectArenaScope scope(arena);
  const Status status = loadEveryRemainingObject();
  arena_close(arena);
  return status;
}

Status DatabaseImpl::loadEveryRemainingObject() {
  // The common record takes the record run when the file lies in memory; the run leaves any
  // other untouched for the general reader.
  RecordRun run(this, loadSerializer_);
  return run.loadRemaining(handleTable_, loadSerializer_);
}

void DatabaseImpl::releaseLoadSerializer() {
  readFromFile();
  if (!loadSerializer_) return;
  if (sectionList_) {
    sectionList_->reset();
    sectionList_->reload(nullptr, 0);
  }
  if (freeSpace_) freeSpace_->reset();
  if (auto* stream = dynamic_cast<StreamSerializer*>(loadSerializer_)) {
    if (Stream* file = stream->releaseStream()) stream_close(file);
  }
  delete_runtime_object(loadSerializer_);
  loadSerializer_ = nullptr;
}

// ---- Repair reading -------------------------------------------------------------------------

namespace {

// Prints the notice that a part of the drawing was damaged and rebuilt.
void note_repaired(const char* part, int* count) {
  ++*count;
  const char* format = lookup_message(kDatabaseFileMessages, kMessageRepaired);
  if (format && format_has_one_conversion(format, 's')) {
    print_message(format, part);
    print_message("\n");
  }
}

// The directory of a file whose first one cannot be read: the closing block, found by its
// sentinel from the end of the file back, read in windows of the record scan's size. 0 with the
// directory read; else the first read's status.
Status find_closing_directory(Serializer* file, SectionDirectory* directory, Status first_failure) {
  if (file->seek(0, 2) != StatusOk) return first_failure;
  const int32_t size = file->tell();
  if (size < kDirectorySentinelSize) return first_failure;
  const int32_t window = static_cast<int32_t>(
      std::clamp<int64_t>(g_record_scan_window, 2 * kDirectorySentinelSize, std::min<int64_t>(size, INT32_MAX)));
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(window));
  } catch (const std::bad_alloc&) {
    return first_failure;
  }
  constexpr int kMostExtraSections = 64;
  // Each window ends where a sentinel ending just before the previous one's first match may end.
  for (int32_t window_end = size;;) {
    const int32_t window_start = std::max(0, window_end - window);
    file->clearStatus();
    if (file->seek(window_start, 0) != StatusOk ||
        file->readRaw(bytes.data(), window_end - window_start) != StatusOk)
      return first_failure;
    for (int32_t end = window_end; end - kDirectorySentinelSize >= window_start; --end) {
      if (std::memcmp(bytes.data() + (end - kDirectorySentinelSize - window_start), kSectionDirectorySentinel,
                      kDirectorySentinelSize) != 0)
        continue;
      for (int extra = 0; extra <= kMostExtraSections; ++extra) {
        const int32_t start = end - kDirectorySectionBaseSize - kSectionEntryFileSize * (kFixedSectionCount + extra);
        if (start < 0) break;
        if (file->seek(start, 0) != StatusOk) break;
        file->clearStatus();
        if (directory->readSection(file) == StatusOk && directory->extraCount() == extra &&
            directory->versionKey() == kCurrentVersionKey && file->tell() == end)
          return StatusOk;
      }
      file->clearStatus();
    }
    if (window_start == 0) return first_failure;
    window_end = window_start + kDirectorySentinelSize - 1;
  }
}

// The entry of a handle found by the scan at the position, made when the table has none
// (*fresh); null when the handle or position is unusable, the entry is forwarded, or its object
// is loaded already.
IdEntry* scanned_entry(HandleTable* table, const Handle64& handle, int64_t position, bool* fresh) {
  *fresh = false;
  if (handle.isNull() || position < 0 || position > kLargestFilePosition) return nullptr;
  IdEntry* entry = table->find(handle);
  if (!entry) {
    *fresh = true;
    return table->add(&entry, handle) == StatusOk ? entry : nullptr;
  }
  if (entry->flags & kIdForwarded) return nullptr;
  if ((entry->flags & kIdResident) && entry->target) return nullptr;
  return entry;
}

// Whether a stored entry points at a record from the position on (a newer one than a record or
// erasure found there).
bool stored_at_or_after(const IdEntry* entry, int64_t position) {
  return (entry->flags & kIdStorageMask) == 1 && reinterpret_cast<intptr_t>(entry->target) >= position;
}

// Enters the handle of a record at the position, not yet loaded: a handle the map did not give,
// one that is only a reserved id without an object (or erased by an earlier erasure record), or
// one whose entry names an earlier record (an older copy: records are only ever appended). False
// when the entry is left as it was.
bool enter_record(HandleTable* table, const Handle64& handle, int64_t position) {
  bool fresh = false;
  IdEntry* entry = scanned_entry(table, handle, position, &fresh);
  if (!entry) return false;
  if (!fresh && !(entry->flags & kIdResident) &&
      ((entry->flags & kIdStorageMask) != 1 || stored_at_or_after(entry, position)))
    return false;
  // A record behind an erasure brings the object back.
  entry->target = reinterpret_cast<void*>(static_cast<intptr_t>(position));
  entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdStorageMask | kIdResident | kIdErased)) | 1);
  return true;
}

// Enters the erasure of a handle at the position: its object is gone from that save on, unless
// a later record brings it back. The entry stays, without an object, so that no new object
// takes its handle. False when the entry is left as it was.
bool enter_erasure(HandleTable* table, const Handle64& handle, int64_t position) {
  bool fresh = false;
  IdEntry* entry = scanned_entry(table, handle, position, &fresh);
  if (!entry) return false;
  if (!fresh && !(entry->flags & kIdResident) && stored_at_or_after(entry, position)) return false;
  entry->target = nullptr;
  entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident | kIdErased);
  return true;
}

// Enters the records of a file whose object map is missing or damaged, found by the scan from
// the position of the first record on, in file order, so that the newest state of each handle
// stands: 0, or 61 when the user stopped the scan. A part of the file that cannot be read
// leaves the records found before it.
Status enter_scanned_records(Serializer* file, HandleTable* table, int64_t from) {
  std::vector<ScannedRecord> records;
  const Status status = scan_drawing_records(file, from, &records);
  file->clearStatus();
  if (status == StatusRecoveryFailed) return status;
  for (const ScannedRecord& record : records) {
    if (record.erased)
      enter_erasure(table, record.handle, record.position);
    else
      enter_record(table, record.handle, record.position);
  }
  return StatusOk;
}

}  // namespace

Status DatabaseImpl::readWithRepair(Serializer* serializer) {
  if (!serializer) return StatusMissingArgument;
  if (handleTable_ || loadSerializer_ || !directory_ || !freeSpace_ || !sectionList_ || !classRegistry_)
    return StatusInvalidInput;
  repairedParts_ = 0;
  lostObjects_ = 0;
  // A file without two section markers holds nothing that could be placed.
  const Status status =
      drawing_file_recoverable(serializer) ? readSectionsRepairing(serializer) : StatusRecoveryFailed;
  if (status != StatusOk) {
    sectionList_->reset();
    sectionList_->reload(nullptr, 0);
    freeSpace_->reset();
    readFailure_ = status;
    return status;
  }
  loadSerializer_ = serializer;
  g_drawing_file_reader_of = load_serializer_of;

  // Every object is read now; one that cannot be read is left out of the database: its id names
  // no object and is erased, so that no save writes it and no reference reaches it.
  // (Straight from the file: a repair is not the place to save time.)
  std::unordered_set<IdEntry*> lost;
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdResident)) || (entry->flags & kIdStorageMask) != 1) continue;
    DbObjectFacade* object = nullptr;
    const Status loaded = resolve_id(entry, &object);
    if (loaded == StatusOk) continue;
    if (loaded == StatusNoObject && kept_record_of(entry)) {
      entry->target = nullptr;
      entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident);
      continue;
    }
    entry->target = nullptr;
    entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident | kIdErased);
    ++lostObjects_;
    lost.insert(entry);
  }
  // The chains of entities that led through those left out are closed over them.
  if (repair_entity_chains(handleTable_, lost) + join_unreachable_entities(handleTable_, lost) > 0)
    note_repaired("chain of entities", &repairedParts_);
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & kIdForwarded)) continue;
    if ((entry->flags & kIdStorageMask) == 1) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
    entry->flags &= static_cast<uint16_t>(~kIdModified);
  }
  // After the flags are settled, so that the records made count as changed.
  rebuiltRecords_ = rebuildLostTableRecords(&lost);
  if (rebuiltRecords_ > 0) note_repaired("record of a table", &repairedParts_);
  repairFromTableHandleBlock(serializer);
  repairTableIds();
  if (const uint32_t position = directory_->previewPosition(); position != 0) {
    PreviewSection* read = nullptr;
    if (seek_to(loadSerializer_, position) == StatusOk && read_preview_section(&read, this, loadSerializer_) == StatusOk &&
        read) {
      delete preview_;
      preview_ = read;
    }
  }
  for (int i = 0; i < directory_->extraCount(); ++i) {
    if (directory_->hasExtraStream(i)) continue;
    if (directory_->loadExtraSection(i, loadSerializer_) != StatusOk) {
      // Left out of the next save rather than written from damaged bytes.
      directory_->dropExtraStream(i);
      directory_->setExtraPosition(i, 0);
      directory_->setExtraSize(i, 0);
      note_repaired("further sections", &repairedParts_);
    }
  }
  releaseLoadSerializer();
  if (lostObjects_) {
    const char* format = lookup_message(kDatabaseFileMessages, kMessageObjectsLost);
    if (format && format_has_one_conversion(format, 'd')) {
      print_message(format, lostObjects_);
      print_message("\n");
    }
  }
  header_.handleSeed(&savedHandleSeed_);
  return StatusOk;
}

Status DatabaseImpl::readSectionsRepairing(Serializer* serializer) {
  Status status = serializer->seek(0, 0);
  if (status == StatusOk) status = directory_->readSection(serializer);
  if (status == StatusOk && directory_->versionKey() != kCurrentVersionKey) status = StatusNotVersionText;
  if (status != StatusOk) {
    serializer->clearStatus();
    if (find_closing_directory(serializer, directory_, status) != StatusOk) return status;
    note_repaired("section directory", &repairedParts_);
  }
  if (FilingContext* context = serializer->filingContext()) context->codePage = directory_->codePage();
  // Without the header or the classes nothing of the drawing can be placed; the objects of a
  // missing map are found among the records.
  for (int i = 0; i < kFixedSectionCount; ++i)
    if (directory_->entryPosition(i) == 0 && i != kFreeSpaceSection && i != kObjectMapSection)
      return StatusBadRecordLength;
  if (checkClosingBlock(serializer) != StatusOk) note_repaired("closing block", &repairedParts_);
  serializer->clearStatus();
  if (checkFileEnd(serializer) != StatusOk) note_repaired("end of the file", &repairedParts_);
  serializer->clearStatus();

  handleTable_ = new (std::nothrow) HandleTable(facade_);
  if (!handleTable_) return StatusOutOfMemory;
  if (auto* stream = dynamic_cast<StreamSerializer*>(serializer)) stream->setIdTable(handleTable_);

  // The map as far as it reads; the records themselves tell the handles it lost.
  sectionList_->reset();
  sectionList_->reload(serializer, 0);
  const uint32_t mapPosition = directory_->entryPosition(kObjectMapSection);
  status = mapPosition != 0 ? seek_to(serializer, mapPosition) : StatusBadRecordLength;
  if (status == StatusOk) status = read_object_map(handleTable_, serializer, sectionList_);
  serializer->clearStatus();
  if (status != StatusOk) {
    note_repaired("object map", &repairedParts_);
    int64_t records = int64_t{directory_->entryPosition(1)} + directory_->entrySize(1) + kReservedBlockSize;
    // An incremental save rewrites the header sections in their place: the free-space state
    // tells where the records begin when it reads.
    FreeSpace state(nullptr, nullptr);
    if (directory_->entryPosition(kFreeSpaceSection) != 0 && state.attach(serializer, directory_) == StatusOk) {
      const int64_t first = state.objectStart();
      if (first > int64_t{directory_->entryPosition(1)} + directory_->entrySize(1) &&
          (mapPosition == 0 || first < mapPosition))
        records = first;
    }
    serializer->clearStatus();
    if ((status = enter_scanned_records(serializer, handleTable_, records)) != StatusOk) return status;
  }

  status = seek_to(serializer, directory_->entryPosition(0));
  if (status == StatusOk) status = header_.readBinary(serializer);
  serializer->clearStatus();
  if (status != StatusOk) note_repaired("header variables", &repairedParts_);
  // New handles must not meet the handles of the file.
  Handle64 seed;
  header_.handleSeed(&seed);
  Handle64 last;
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) last = it.handle();
  if (seed.lessOrEqual(last)) {
    Handle64 next = last;
    next.preIncrement();
    setHandleSeed(next);
    note_repaired("handle seed", &repairedParts_);
  }

  freeSpace_->reset();
  if (freeSpace_->attach(serializer, directory_) != StatusOk) {
    freeSpace_->reset();
    note_repaired("free-space state", &repairedParts_);
  }
  serializer->clearStatus();
  freeSpace_->setPending(0);

  status = seek_to(serializer, directory_->entryPosition(1));
  if (status == StatusOk) status = classRegistry_->readSection(serializer);
  serializer->clearStatus();
  if (status != StatusOk) note_repaired("class section", &repairedParts_);

  return addFontFileTable();
}

void DatabaseImpl::repairFromTableHandleBlock(Serializer* serializer) {
  Handle64 handles[kTableHandleEntryCount];
  const Status found = find_table_handle_block(serializer, handles);
  serializer->clearStatus();
  if (found != StatusOk) return;
  Handle64 seed;
  header_.handleSeed(&seed);
  if (seed.lessThan(handles[0])) {
    setHandleSeed(handles[0]);
    note_repaired("handle seed", &repairedParts_);
  }
  for (int i = 1; i < kTableHandleEntryCount; ++i) {
    const int kind = kTableHandleEntryKinds[i - 1];
    ClassDescriptor* wanted = database_table_class(kind);
    if (!wanted || handles[i].isNull()) continue;
    DbObjectFacade* present = nullptr;
    if (resolve_id(header_.tableIdOfKind(kind).entry(), &present) == StatusOk && present && present->isA() == wanted)
      continue;
    IdEntry* entry = handleTable_->find(handles[i]);
    if (!entry || (entry->flags & (kIdForwarded | kIdErased)) || !(entry->flags & kIdResident) || !entry->target)
      continue;
    if (static_cast<DbObjectFacade*>(entry->target)->isA() != wanted) continue;
    if (setTableId(kind, ObjectId(entry)) == StatusOk) note_repaired("table list", &repairedParts_);
  }
}

namespace {

// The record class of each table kind whose records are rebuilt after a loss; null for the
// kinds left alone (blocks hold entity lists; the font-file and viewport-entity tables are
// never in a file).
DbObjectFacade* new_record_of_kind(int kind) {
  RuntimeObject* (*creator)() = nullptr;
  switch (kind) {
    case kLayerTableKind: creator = create_layer_record_facade; break;
    case kTextStyleTableKind: creator = create_text_style_record_facade; break;
    case kLinetypeTableKind: creator = create_linetype_record_facade; break;
    case kViewTableKind: creator = create_view_record_facade; break;
    case kCoordinateSystemTableKind: creator = create_coordinate_system_record_facade; break;
    case kViewportConfigTableKind: creator = create_viewport_config_record_facade; break;
    case kAppNameTableKind: creator = create_app_name_record_facade; break;
    case kDimensionStyleTableKind: creator = create_dimension_style_record_facade; break;
    default: return nullptr;
  }
  return static_cast<DbObjectFacade*>(creator());
}

// The standard name of the record at the position of a table (the fixed linetypes by their
// fixed indices), or null where the position has none.
const char* standard_record_name(int kind, int index) {
  if (kind == kLayerTableKind && index == 0) return kLayerZeroName;
  if (kind == kTextStyleTableKind && index == 0) return kFirstTextStyleName;
  if (kind == kAppNameTableKind && index == 0) return kProgramAppName;
  if (kind == kLinetypeTableKind) {
    if (index == kByBlockLinetypeIndex) return kByBlockLinetypeName;
    if (index == kByLayerLinetypeIndex) return kByLayerLinetypeName;
    if (index == 0) return kContinuousLinetypeName;
  }
  return nullptr;
}

void replace_record_text(char** field, const char* text) {
  char* copy = nullptr;
  if (duplicate_module_string(text, &copy) != StatusOk) return;
  module_free(*field);
  *field = copy;
}

}  // namespace

int DatabaseImpl::rebuildLostTableRecords(std::unordered_set<IdEntry*>* lost) {
  if (lost->empty()) return 0;
  int rebuilt = 0;
  for (int kind : {kLinetypeTableKind, kLayerTableKind, kTextStyleTableKind, kViewTableKind,
                   kCoordinateSystemTableKind, kViewportConfigTableKind, kAppNameTableKind, kDimensionStyleTableKind}) {
    DbObjectFacade* opened = nullptr;
    if (getTable(kind, &opened, 1) != StatusOk || !opened) continue;
    TableImpl* table = table_impl_of(opened);
    if (!table) {
      opened->close();
      continue;
    }
    // The slots in the table's order, the fixed records (their indices) first.
    std::vector<std::pair<int, ObjectId>> slots;
    ObjectId fixed[2];
    const int fixed_count = table->fixedRecords(fixed);
    for (int i = 0; i < fixed_count; ++i)
      slots.emplace_back(i == 0 ? kByBlockLinetypeIndex : kByLayerLinetypeIndex, fixed[i]);
    for (int i = 0; i < table->count(); ++i) {
      ObjectId id;
      if (table->getIdAt(i, &id) == StatusOk) slots.emplace_back(i, id);
    }
    // First every lost record of the table gets its object back (a name look-up reads every
    // record of the table), then each is named and filled.
    struct Made {
      int index;
      IdEntry* entry;
      DbObjectFacade* record;
    };
    std::vector<Made> made;
    for (const auto& [index, id] : slots) {
      IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
      if (!entry || !lost->count(entry)) continue;
      DbObjectFacade* record = new_record_of_kind(kind);
      PersistentObject* impl = persistent_impl_of(record);
      if (!impl) {
        if (record) delete_runtime_object(record);
        continue;
      }
      // The lost object's id takes the new record: what named the lost one names it now.
      entry->flags &= static_cast<uint16_t>(~kIdErased);
      entry->target = nullptr;
      impl->attachIdEntry(entry);
      record->setOwnerId(ObjectId(table->idEntry()));
      made.push_back(Made{index, entry, record});
      lost->erase(entry);
      --lostObjects_;
      ++rebuilt;
    }
    ObjectId continuous;
    for (const Made& m : made) {
      PersistentObject* impl = persistent_impl_of(m.record);
      // A standard name that another record holds already gives way to one from the handle.
      const char* standard = standard_record_name(kind, m.index);
      TableRecordImpl* named = table_record_impl_of(m.record);
      if (named && (!standard || named->setName(standard) != StatusOk)) {
        char hex[Handle64::kHexBufferSize];
        id_entry_handle(m.entry).toHex(hex);
        char name[64];
        std::snprintf(name, sizeof name, "$RECOVERED_%s", hex);
        named->setName(name);
      }
      if (kind == kLayerTableKind) {
        if (continuous.isNull()) {
          DbObjectFacade* linetypes = nullptr;
          if (linetypeTable(&linetypes, 0) == StatusOk && linetypes) {
            if (TableImpl* t = table_impl_of(linetypes)) t->getIdByName(kContinuousLinetypeName, &continuous, 0, 0);
            linetypes->close();
          }
        }
        if (auto* layer = dynamic_cast<LayerRecordImpl*>(impl); layer && !continuous.isNull())
          layer->setLinetypeId(continuous);
      } else if (kind == kTextStyleTableKind) {
        if (auto* style = dynamic_cast<TextStyleRecordImpl*>(impl)) {
          style->widthFactor = 1.0;
          replace_record_text(&style->fontFileName, kFirstTextStyleFontFile);
        }
      }
      m.record->close();
    }
    opened->close();
  }
  return rebuilt;
}

void DatabaseImpl::repairTableIds() {
  // A table or dictionary whose id the header lost is looked for among the objects read: the one
  // object of its class (the main dictionary: the one dictionary that no dictionary holds).
  for (int kind = 1; kind <= kDatabaseIdKinds; ++kind) {
    if (kind == kFontFileTableKind || kind == kGroupDictionaryKind || kind == kMultiLineStyleDictionaryKind) continue;
    ClassDescriptor* wanted = database_table_class(kind);
    if (!wanted) continue;
    DbObjectFacade* present = nullptr;
    if (resolve_id(header_.tableIdOfKind(kind).entry(), &present) == StatusOk && present &&
        present->isA() == wanted)
      continue;
    ObjectId found;
    int candidates = 0;
    for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdErased)) || !(entry->flags & kIdResident) || !entry->target)
        continue;
      auto* object = static_cast<DbObjectFacade*>(entry->target);
      if (object->isA() != wanted) continue;
      if (kind == kMainDictionaryKind) {
        PersistentObject* impl = object->persistentImpl();
        if (!impl || !impl->ownerId().isNull()) continue;
      }
      found = ObjectId(entry);
      ++candidates;
    }
    if (candidates == 1 && setTableId(kind, found) == StatusOk) note_repaired("table list", &repairedParts_);
  }
}

// ---- Saving -------------------------------------------------------------------------------

int DatabaseImpl::leftOutOfSave(IdEntry* entry) const {
  if (leftOutAtSave_.empty() || !entry) return 0;
  return leftOutAtSave_.count(final_id_entry(entry)) ? 1 : 0;
}

size_t DatabaseImpl::gatherLeftOutAtSave() {
  leftOutAtSave_.clear();
  if (!g_records_left_out_at_save || !handleTable_) return 0;
  std::vector<IdEntry*> pending;
  auto add = [&](ObjectId id) {
    IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
    if (entry && !(entry->flags & kIdErased) && leftOutAtSave_.insert(entry).second) pending.push_back(entry);
  };
  for (ObjectId id : g_records_left_out_at_save(facade_)) {
    DbObjectFacade* record = nullptr;
    if (id.isNull() || open_object(&record, id, 0, 0) != StatusOk) continue;
    const bool table_record = table_record_impl_of(record) != nullptr;
    const bool block = block_record_impl_of(record) != nullptr;
    Status status = record->close();
    if (status != StatusOk) TR_REPORT_STATUS("record->close()", status);
    if (!table_record) continue;
    add(id);
    // A reference does not file its entities, so they are taken from its list.
    if (block)
      for (ObjectId entity : entities_of(id)) add(entity);
  }
  // What a left-out object owns (markers, attributes, vertices, dictionaries) goes with it: the
  // owning references it files name them.
  HandleMemorySerializer body(kSerializerKindDrawingFile, handleTable_);
  ForwardingSerializer forward(&body);
  while (!pending.empty()) {
    IdEntry* entry = pending.back();
    pending.pop_back();
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk) continue;
    body.reset();
    body.clearStatus();
    forward.recordedIds().clear();
    object->writeBinary(&forward);
    Status status = object->close();
    if (status != StatusOk) TR_REPORT_STATUS("object->close()", status);
    ObjectId owned;
    while (!forward.nextOwnedId(&owned)->isNull()) add(owned);
  }
  return leftOutAtSave_.size();
}

Status DatabaseImpl::retainReferencedRecords() {
  TR_ASSERT(header_.referenceTablesFlag());
  ReferencedRecordCloner* cloner = g_referenced_record_cloner;
  Status status = cloner ? cloner->begin(facade_) : StatusOk;
  if (status != StatusOk) return status;
  Status first = StatusOk;
  Status lastClose = StatusOk;
  for (int kind : {kLinetypeTableKind, kLayerTableKind}) {
    DbObjectFacade* table = nullptr;
    if ((first = getTable(kind, &table, 1)) != StatusOk) break;
    const TableImpl* records = table_impl_of(table);
    for (int position = 0; records && position < records->storedCount() && first == StatusOk; ++position) {
      const ObjectId id = records->slotAt(position);
      DbObjectFacade* object = nullptr;
      if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) continue;
      const TableRecordImpl* record = table_record_impl_of(object);
      if (!record || !record->isOpen()) TR_REPORT_STATUS("record open for read", StatusNotOpen);
      const HandleTable* owner = handle_table_of_id(id.entry());
      const bool foreign = owner && owner->database() != facade_;
      if (record && record->dependent() && foreign) {
        // A record of a referenced drawing that this drawing keeps becomes its own copy.
        first = cloner ? cloner->cloneRecord(object, table, position) : StatusFileNotAvailable;
      } else if (record && record->dependent()) {
        if (IdEntry* entry = final_id_entry(id.entry())) entry->flags |= kIdModified;
        if (cloner && kind == kLinetypeTableKind && (status = cloner->mapId(id, id)) != StatusOk)
          TR_REPORT_STATUS("cloner->mapId(id, id)", status);
      }
      if ((status = object->close()) != StatusOk) TR_REPORT_STATUS("object->close()", status);
    }
    lastClose = table->close();
    if (first != StatusOk) break;
  }
  if (cloner) {
    status = cloner->end(first != StatusOk ? 1 : 0);
    if (first == StatusOk) first = status;
  }
  return first != StatusOk ? first : lastClose;
}

Status DatabaseImpl::writeObject(IdEntry* id, Serializer* out, ChangedHandleList* changed,
                                 ReferenceCollector* collect, Status* lastClose) {
  IdEntry* entry = final_id_entry(id);
  if (!entry || (entry->flags & kIdErased)) return StatusOk;
  if (entry == final_id_entry(header_.tableIdOfKind(kFontFileTableKind).entry())) return StatusOk;
  if (leftOutOfSave(entry)) return StatusOk;
  if (entry->flags & kIdInChangedList) {
    // Met again through a forwarded id: written once already. Any other repeat is a fault.
    if (!(id->flags & kIdForwarded)) {
      char text[Handle64::kHexBufferSize];
      id_entry_handle(entry).toHex(text);
      const char* format = lookup_message(kDatabaseFileMessages, kMessageWrittenTwice);
      if (format && format_has_one_conversion(format, 's')) print_message(format, text);
    }
    return StatusOk;
  }
  // Only noted for the object map: the stream need not be brought up to date for it.
  const int32_t position = out->writePosition();
  if (position < 0) return StatusStreamError;
  Status status = StatusOk;
  DbObjectFacade* object = nullptr;
  // Never cancels another opening: an object held open for write fails the save (83).
  status = open_object(&object, ObjectId(entry), 0, 0);
  if (status != StatusOk && id_left_in_file(entry)) {
    // The object could not be read: its record goes into the new file unchanged, so that the
    // save loses nothing; when even that fails the save is refused with the read's status.
    const auto at = static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
    if (!loadSerializer_ || copy_file_record(loadSerializer_, at, out) != StatusOk) return status;
    opaqueRecords_ = 1;
    return changed->add(entry, position);
  }
  if (status == StatusNoObject) {
    const KeptObjectRecord* kept = kept_record_of(entry);
    if (!kept) return StatusOk;
    status = write_kept_record(*kept, out);
    opaqueRecords_ = 1;
    return status != StatusOk ? status : changed->add(entry, position);
  }
  if (status != StatusOk) return status;
  PersistentObject* impl = object->persistentImpl();
  if (!impl) {
    report_assertion("object->persistentImpl()", __FILE__, __LINE__);
    object->close();
    return StatusNullObject;
  }
  status = writeObjectRecord(impl, out);
  if (status == StatusOk && collect) status = collect->collect(object);
  *lastClose = object->close();
  if (status != StatusOk) return status;
  if ((status = changed->add(entry, position)) != StatusOk) return status;
  entry->flags &= static_cast<uint16_t>(~kIdModified);
  if (progress_) progress_->countItem();
  return StatusOk;
}

Status DatabaseImpl::saveToFile(Serializer* target, int full) {
  if (!target) return StatusMissingArgument;
  if (readFailure_ != StatusOk) return StatusFileNotAvailable;
  if (!handleTable_) return StatusNoDatabase;
  // Records not yet loaded live in the file read; writing over it would lose them.
  if (target == loadSerializer_) return StatusInvalidInput;
  if (!directory_ || !freeSpace_ || !sectionList_ || !classRegistry_ || !preview_) return StatusOutOfMemory;
  // While the save runs, id lists give their emptied chunks to the process-wide free list:
  // every written object makes and empties one. A save inside a save leaves the flag to the
  // outer one.
  const int outerSave = g_id_list_chunk_recycling;
  set_id_list_chunk_recycling(1);
  ProgressCounter local;
  ProgressCounter* progress = g_drawing_progress ? g_drawing_progress : &local;
  const uint32_t handles = handleTable_->count();
  progress->setTotal(handles > 0 && handles <= 0x7FFFFFFFu ? static_cast<int>(handles) : ProgressCounter::kDefaultTotal);
  progress->start(progress_text(kMessageSaving, fileName()).c_str());
  progress_ = progress;
  // An incremental save that gave way to this one has gathered what the file leaves out already.
  if (!leftOutGathered_) gatherLeftOutAtSave();
  leftOutGathered_ = 0;
  const Status status = writeFile(target, full);
  leftOutAtSave_.clear();
  progress_ = nullptr;
  if (status == StatusOk) progress->complete();
  progress->finish();
  // The allocator and the map's sections keep no pointer to the target past the save.
  sectionList_->reset();
  sectionList_->reload(loadSerializer_, 0);
  freeSpace_->reset();
  if (!outerSave) {
    set_id_list_chunk_recycling(0);
    free_recycled_id_list_chunks();
  }
  return status;
}

Status DatabaseImpl::writeFrontSections(Serializer* out) {
  directory_->setVersionKey(kCurrentVersionKey);
  directory_->setCodePage(g_drawing_code_page);
  // Further sections still in the file read go into memory before anything is written.
  for (int i = 0; i < directory_->extraCount(); ++i) {
    if (directory_->hasExtraStream(i) || !loadSerializer_) continue;
    if (Status status = directory_->loadExtraSection(i, loadSerializer_)) return status;
  }
  Status status = out->seek(directory_->sectionSize(), 0);
  if (status != StatusOk) return status;
  if (header_.referenceTablesFlag() && (status = retainReferencedRecords()) != StatusOk) return status;
  // The views on the screen belong to the current database: they are kept in its tables first.
  if (g_view_layout_store && header_.isCurrent()) g_view_layout_store();
  // While the database is current the core holds the live header values: they go into the
  // header first, or the save would write the values of the last make-current.
  if (g_core_header_store && header_.isCurrent() && (status = g_core_header_store(&header_)) != StatusOk)
    return status;

  int32_t start = 0;
  int32_t end = 0;
  auto section = [&](int index, auto write) -> Status {
    Status result = position_of(out, &start);
    if (result == StatusOk) result = write();
    if (result == StatusOk) result = position_of(out, &end);
    if (result != StatusOk) return result;
    directory_->setEntryPosition(index, static_cast<uint32_t>(start));
    directory_->setEntrySize(index, static_cast<uint32_t>(end - start));
    return StatusOk;
  };
  if ((status = section(0, [&] { return header_.writeBinary(out); })) != StatusOk) return status;
  return section(1, [&] { return classRegistry_->writeSection(out); });
}

Status DatabaseImpl::writeFile(Serializer* target, int full) {
  ForwardingSerializer forward(target);
  Serializer* out = &forward;
  opaqueRecords_ = 0;
  Status status = writeFrontSections(out);
  if (status != StatusOk) return status;
  static const uint8_t kZeros[kReservedBlockSize] = {};
  if ((status = out->writeRaw(kZeros, kReservedBlockSize)) != StatusOk) return status;

  int32_t objectStart = 0;
  if ((status = position_of(out, &objectStart)) != StatusOk) return status;
  ChangedHandleList changed;
  Status lastClose = StatusOk;
  if (full) {
    for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
      IdEntry* id = it.current();
      if (!id) continue;
      if ((status = writeObject(id, out, &changed, nullptr, &lastClose)) != StatusOk) return status;
    }
  } else {
    ReferenceCollector collector(handleTable_);
    queue_header_ids(header_, &collector);
    while (IdEntry* id = collector.next())
      if ((status = writeObject(id, out, &changed, &collector, &lastClose)) != StatusOk) return status;
    // A record copied whole names references that were not followed: every object not written
    // yet goes in as well, so that nothing it reaches is lost.
    if (opaqueRecords_) {
      for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
        IdEntry* id = it.current();
        IdEntry* entry = id ? final_id_entry(id) : nullptr;
        if (!entry || (entry->flags & kIdInChangedList)) continue;
        if ((status = writeObject(id, out, &changed, nullptr, &lastClose)) != StatusOk) return status;
      }
    }
  }

  if ((status = writeClosingSections(target, &changed, full, static_cast<uint32_t>(objectStart))) != StatusOk)
    return status;
  return lastClose;
}

Status DatabaseImpl::writeClosingSections(Serializer* target, ChangedHandleList* list, int full, uint32_t objectStart) {
  ChangedHandleList& changed = *list;
  Status status = StatusOk;
  int32_t start = 0;
  changed.sort();
  sectionList_->reset();
  sectionList_->reload(target, 0);
  int32_t mapStart = 0;
  int32_t mapEnd = 0;
  if ((status = position_of(target, &mapStart)) != StatusOk) return status;
  if ((status = write_object_map(target, &changed, sectionList_)) != StatusOk) return status;
  if ((status = position_of(target, &mapEnd)) != StatusOk) return status;
  directory_->setEntryPosition(kObjectMapSection, static_cast<uint32_t>(mapStart));
  directory_->setEntrySize(kObjectMapSection, static_cast<uint32_t>(mapEnd - mapStart));

  directory_->setEntryPosition(kFreeSpaceSection, 0);
  directory_->setEntrySize(kFreeSpaceSection, 0);
  freeSpace_->reset();
  if ((status = freeSpace_->attach(target, directory_)) != StatusOk) return status;
  freeSpace_->setHandleCount(handleTable_->count());
  DateTimeImpl updated;
  header_.lastUpdateTime(&updated);
  freeSpace_->setTimeStamp(updated.day(), updated.milliseconds());
  freeSpace_->setObjectStart(objectStart);
  int32_t statePosition = 0;
  int32_t stateSize = 0;
  if ((status = freeSpace_->write_state(&statePosition, &stateSize)) != StatusOk) return status;
  directory_->setEntryPosition(kFreeSpaceSection, static_cast<uint32_t>(statePosition));
  directory_->setEntrySize(kFreeSpaceSection, static_cast<uint32_t>(stateSize));

  for (int i = 0; i < directory_->extraCount(); ++i) {
    if (!directory_->hasExtraStream(i)) {
      // Nothing of it survived: the section is left out rather than pointing at stale bytes.
      directory_->setExtraPosition(i, 0);
      directory_->setExtraSize(i, 0);
      continue;
    }
    if ((status = position_of(target, &start)) != StatusOk) return status;
    directory_->setExtraPosition(i, static_cast<uint32_t>(start));
    if ((status = directory_->storeExtraSection(i, target)) != StatusOk) return status;
  }

  // The closing block repeats the directory, so that a reader can check the sections' places.
  if ((status = directory_->writeSection(target)) != StatusOk) return status;
  // Behind it the handles of the header's tables, for the repair reading of a damaged header.
  if ((status = write_table_handle_block(target, directory_, header_)) != StatusOk) return status;

  if (full) {
    directory_->setPreviewPosition(0);
  } else {
    int32_t previewStart = 0;
    if ((status = position_of(target, &previewStart)) != StatusOk) return status;
    if ((status = preview_->write(target)) != StatusOk) return status;
    directory_->setPreviewPosition(static_cast<uint32_t>(previewStart));
  }

  if ((status = target->seek(0, 0)) != StatusOk) return status;
  if ((status = directory_->writeSection(target)) != StatusOk) return status;
  if (full) {
    uint8_t complement[kEndSentinelSize];
    for (size_t i = 0; i < kEndSentinelSize; ++i) complement[i] = static_cast<uint8_t>(~kEndSentinel[i]);
    if ((status = target->seek(0, 2)) != StatusOk) return status;
    target->writeRaw(kEndSentinel, static_cast<int32_t>(kEndSentinelSize));
    if ((status = target->writeRaw(complement, static_cast<int32_t>(kEndSentinelSize))) != StatusOk) return status;
  }
  if ((status = target->seek(0, 2)) != StatusOk) return status;
  return target->status();
}

namespace {

struct PathSave {
  DatabaseImpl* database;
  int full;
};

int write_database_into(Stream* stream, void* context) {
  auto* save = static_cast<PathSave*>(context);
  StreamSerializer serializer(stream);
  return save->database->saveToFile(&serializer, save->full);
}

}  // namespace

Status DatabaseImpl::saveToPath(const char* path, int full, const char* backup, ReplaceOutcome* outcome) {
  if (!path) return StatusMissingArgument;
  // The drawing is written into a new file beside its file and takes its name only when every
  // byte is on disk, so a failed save leaves the old drawing (and its backup) as they were.
  ReplaceOutcome local;
  if (!outcome) outcome = &local;
  PathSave save{this, full};
  switch (replace_file_safely(path, backup, write_database_into, &save, outcome)) {
    case kReplaceDone:
      // An undo back across this save makes the next incremental save refuse.
      if (header_.isCurrent()) note_save_for_undo();
      rememberSavedFile(path);
      return StatusOk;
    case kReplaceWrite: return outcome->writer_result != 0 ? outcome->writer_result : StatusStreamError;
    case kReplaceSync: return StatusStreamError;
    // The new drawing is in place, but a power cut may still bring back the old entry.
    case kReplaceDirectorySync: return StatusStreamError;
    default: return StatusFileNotAvailable;
  }
}

}  // namespace tracery

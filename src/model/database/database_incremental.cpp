// The incremental save: the drawing's own file is copied beside it, the copy takes the changed
// objects' new records and new closing sections, and it replaces the file only when complete.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <unordered_set>
#include <vector>

#include "model/database/database_incremental.h"

#include "api/facade.h"
#include "foundation/config_store.h"
#include "model/file_layout/file_free_space.h"
#include "model/file_layout/object_map.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "platform/file_streams.h"
#include "platform/path_services.h"
#include "platform/safe_replace.h"
#include "platform/state_reset.h"
#include "model/undo/undo_journal.h"
#include "serialization/forwarding_serializer.h"
#include "serialization/memory_serializer.h"
#include "serialization/stream_serializer.h"
#include "store/handle_table.h"
#include "store/id_entry.h"

namespace tracery {

uint32_t g_save_counter = 0;
uint32_t g_undo_counter = 0;

bool note_save_for_undo() {
  const bool differed = g_save_counter != g_undo_counter;
  g_save_counter = g_undo_counter;
  record_undo(0, &g_save_counter, sizeof g_save_counter, 0);
  ++g_undo_counter;
  g_save_counter = g_undo_counter;
  return differed;
}

void reset_database_incremental_state() {
  g_save_counter = 0;
  g_undo_counter = 0;
}
TR_REGISTER_STATE_RESET(reset_database_incremental_state, kResetRankDataModel + 7)

namespace {

// The share of the objects (and of the change in their count) above which a full save is
// taken: a save that rewrites that much is better done whole, leaving no garbage.
constexpr uint64_t kChangeShareDivisor = 4;
constexpr uint64_t kMostChangedObjects = 25000;
constexpr int64_t kLargestIncrementalFile = 0x7FFFFFFF;

// Device, inode, size and change time of a file; false when it cannot be looked at. It is
// bookkeeping beside a save: when it fails, the next save is simply a full one.
void identity_of(const struct stat& info, int64_t out[4]) {
  out[0] = static_cast<int64_t>(info.st_dev);
  out[1] = static_cast<int64_t>(info.st_ino);
  out[2] = static_cast<int64_t>(info.st_size);
  out[3] = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool file_identity(const char* path, int64_t out[4]) {
  struct stat info;
  if (!path || file_status(path, &info, 1) != 0) return false;
  identity_of(info, out);
  return true;
}

uint16_t read_u16(const uint8_t* bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// The bytes a record at position takes in the image of size bytes (length words, body, check
// value); 0 when it cannot be framed inside the image.
int64_t record_size_at(const uint8_t* image, size_t size, int64_t position) {
  if (position < 0 || static_cast<uint64_t>(position) + 2 > size) return 0;
  const auto at = static_cast<size_t>(position);
  uint32_t length = read_u16(image, at);
  int64_t words = 2;
  if (length & 0x8000) {
    if (at + 4 > size) return 0;
    length = (length & 0x7FFF) | (uint32_t{read_u16(image, at + 2)} << 15);
    words = 4;
  }
  const int64_t record = words + length + 2;
  return position + record <= static_cast<int64_t>(size) ? record : 0;
}

uint64_t value_of(const Handle64& handle) { return (uint64_t{handle.highWord()} << 32) | handle.lowWord(); }

struct IncrementalSave {
  DatabaseImpl* database;
  const char* path;
  Status result;
};

int write_incremental_into(Stream* stream, void* context) {
  auto* save = static_cast<IncrementalSave*>(context);
  save->result = save->database->writeIncremental(stream, save->path);
  return save->result;
}

}  // namespace

void DatabaseImpl::rememberSavedFile(const char* path, Stream* opened) {
  // The file just opened is asked through its handle: the name would be looked up again.
  struct stat info;
  const bool known = opened ? stream_file_status(opened, &info) == 0 : path && file_status(path, &info, 1) == 0;
  if (known) identity_of(info, savedIdentity_);
  if (path && known) {
    savedFile_ = path;
    fullSaveNext_ = 0;
  } else {
    savedFile_.clear();
  }
}

Status DatabaseImpl::saveIncremental(const char* path, const char* backup, ReplaceOutcome* outcome) {
  leftOutGathered_ = 0;
  if (!path || savedFile_.empty() || savedFile_ != path) return StatusFullSaveNeeded;
  if (header_.isCurrent() && note_save_for_undo()) return StatusFullSaveNeeded;
  if (fullSaveNext_ || readFailure_ != StatusOk || !handleTable_ || incremental_save_percent() <= 0)
    return StatusFullSaveNeeded;
  // What the housekeeping leaves out is asked once per save: the full save that follows when
  // this one gives way takes what was gathered here. Records are left out of a whole file only.
  gatherLeftOutAtSave();
  leftOutGathered_ = 1;
  if (!leftOutAtSave_.empty()) return StatusFullSaveNeeded;
  int64_t identity[4];
  if (!file_identity(path, identity) || !std::equal(identity, identity + 4, savedIdentity_))
    return StatusFullSaveNeeded;
  ReplaceOutcome local;
  if (!outcome) outcome = &local;
  IncrementalSave save{this, path, StatusOk};
  const int step = replace_file_safely(path, backup, write_incremental_into, &save, outcome);
  if (step != kReplaceWrite || save.result != StatusFullSaveNeeded) leftOutGathered_ = 0;
  // The allocator and the map's sections keep no pointer to the new file past the save.
  sectionList_->reset();
  sectionList_->reload(loadSerializer_, 0);
  freeSpace_->reset();
  if (step == kReplaceDone) {
    // Every change is in the file now.
    for (HandleTableIterator it(handleTable_); !it.done(); it.next())
      if (IdEntry* id = it.current()) final_id_entry(id)->flags &= static_cast<uint16_t>(~kIdModified);
    rememberSavedFile(path);
    return StatusOk;
  }
  if (step == kReplaceWrite && save.result == StatusFullSaveNeeded) return StatusFullSaveNeeded;
  // The sections written into the copy may no longer match the file: only a full save is sure.
  fullSaveNext_ = 1;
  if (step == kReplaceWrite) return save.result != StatusOk ? save.result : StatusStreamError;
  if (step == kReplaceSync || step == kReplaceDirectorySync) return StatusStreamError;
  return StatusFileNotAvailable;
}

Status DatabaseImpl::writeIncremental(Stream* target, const char* path) {
  if (!directory_ || !freeSpace_ || !sectionList_ || !classRegistry_) return StatusFullSaveNeeded;
  // The file as it is, read once into memory (a large block the next save takes again with
  // its pages): its records stay where they are.
  MemorySerializer reader;
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  {
    Stream* old = stream_open(path, "rb");
    if (!old) return StatusFullSaveNeeded;
    long long size = -1;
    if (stream_seek(old, 0, 2) == 0) size = stream_tell(old);
    bool read = size > 0 && size <= kLargestIncrementalFile && stream_seek(old, 0, 0) == 0;
    uint8_t* into = read ? reader.buffer().takeForFilling(static_cast<int32_t>(size)) : nullptr;
    read = into && read_records(into, 1, static_cast<size_t>(size), old) == static_cast<size_t>(size);
    stream_close(old);
    if (!read) return StatusFullSaveNeeded;
    image = into;
    imageSize = static_cast<size_t>(size);
  }
  const auto fileLength = static_cast<int64_t>(imageSize);
  const uint32_t mapPosition = directory_->entryPosition(kObjectMapSection);
  if (mapPosition == 0 || mapPosition >= imageSize) return StatusFullSaveNeeded;

  // The file's free-space state (where its records begin, how many objects it held) and its
  // object map: handle and record position, ascending.
  uint32_t objectStart = 0;
  uint64_t filedCount = 0;
  std::vector<std::pair<uint64_t, int32_t>> filed;
  {
    FreeSpace state(nullptr, nullptr);
    Status status = directory_->entryPosition(kFreeSpaceSection) != 0 ? state.attach(&reader, directory_) : StatusFullSaveNeeded;
    objectStart = state.objectStart();
    filedCount = state.handleCount();
    if (status == StatusOk && (objectStart == 0 || objectStart >= mapPosition)) status = StatusFullSaveNeeded;
    MapSection* section = take_map_section();
    if (status == StatusOk) status = section ? reader.seek(static_cast<int32_t>(mapPosition), 0) : StatusOutOfMemory;
    while (status == StatusOk && (status = section->read(&reader)) == StatusOk && !section->isEmpty()) {
      uint64_t handle = 0;
      int32_t position = 0;
      section->startRead();
      while ((status = section->next(&handle, &position)) == StatusOk) filed.emplace_back(handle, position);
      if (status == StatusEndOfList) status = StatusOk;
    }
    if (section) give_back_map_section(section);
    if (status != StatusOk) return StatusFullSaveNeeded;
  }
  // A map lists its handles in order: the sort is only for one that does not.
  if (!std::is_sorted(filed.begin(), filed.end())) std::sort(filed.begin(), filed.end());

  // Garbage: the bytes between the first record and the map that no record of the map holds
  // (records written anew, the closing sections of earlier saves).
  int64_t garbage = int64_t{mapPosition} - objectStart;
  for (const auto& entry : filed) garbage -= record_size_at(image, imageSize, entry.second);
  const int64_t percent = garbage <= 0 ? 0 : garbage >= fileLength ? 100 : garbage * 100 / fileLength;
  if (incremental_save_percent() < percent) return StatusFullSaveNeeded;

  // The copy, then the front sections rewritten where they were (the views and the header
  // values go into their records first, so that the changes below include them).
  if (write_records(image, 1, imageSize, target) != imageSize) return StatusStreamError;
  StreamSerializer file(target);
  if (FilingContext* context = file.filingContext()) context->codePage = directory_->codePage();
  ForwardingSerializer forward(&file);
  Status status = writeFrontSections(&forward);
  int32_t frontEnd = 0;
  if (status == StatusOk) frontEnd = forward.writePosition();
  if (status != StatusOk) return status;
  if (frontEnd < 0 || static_cast<uint32_t>(frontEnd) > objectStart) return StatusFullSaveNeeded;
  std::vector<uint8_t> zeros(objectStart - static_cast<uint32_t>(frontEnd), 0);
  if (!zeros.empty() && (status = forward.writeRaw(zeros.data(), static_cast<int32_t>(zeros.size()))) != StatusOk)
    return status;

  // The changed objects, widened by the chain neighbours of each changed entity: a neighbour's
  // record names the entity before and after it.
  const uint64_t entries = handleTable_->count();
  const uint64_t countChange = entries > filedCount ? entries - filedCount : filedCount - entries;
  if (entries == 0 || countChange * kChangeShareDivisor > entries) return StatusFullSaveNeeded;
  std::vector<IdEntry*> changed;
  std::unordered_set<IdEntry*> visited;
  // Whether the file's map lists the handle: the table gives its handles in ascending order, so
  // the map is followed with them (looked up anew should one come out of order).
  size_t cursor = 0;
  uint64_t previous = 0;
  auto in_file = [&](uint64_t handle) {
    if (handle < previous)
      cursor = static_cast<size_t>(
          std::lower_bound(filed.begin(), filed.end(), std::make_pair(handle, INT32_MIN)) - filed.begin());
    previous = handle;
    while (cursor < filed.size() && filed[cursor].first < handle) ++cursor;
    return cursor < filed.size() && filed[cursor].first == handle;
  };
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* id = it.current();
    if (!id || (id->flags & kIdForwarded)) continue;
    IdEntry* entry = final_id_entry(id);
    // Changed since the save, or made since and not in the file at all.
    if (!(entry->flags & kIdModified)) {
      const bool made = (entry->flags & kIdResident) && entry->target && !(entry->flags & kIdErased) &&
                        !in_file(value_of(it.handle()));
      if (!made) continue;
    }
    if (!visited.insert(entry).second) continue;
    changed.push_back(entry);
  }
  const size_t directlyChanged = changed.size();
  auto add = [&](IdEntry* id) {
    IdEntry* entry = id ? final_id_entry(id) : nullptr;
    if (!entry || !visited.insert(entry).second) return;
    changed.push_back(entry);
  };
  for (size_t i = 0; i < directlyChanged; ++i) {
    IdEntry* entry = changed[i];
    if (entry->flags & kIdErased) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk) return StatusFullSaveNeeded;
    PersistentObject* impl = object->persistentImpl();
    if (impl && (impl->flags() & kObjEntity)) {
      auto* entity = static_cast<EntityImpl*>(impl);
      IdEntry* previous = nullptr;
      IdEntry* next = nullptr;
      entity->previousLink(&previous, 1, 0);
      entity->nextLink(&next, 1, 0);
      add(previous);
      add(next);
      if (!previous || !next) add(impl->ownerId().entry());
    }
    object->close();
  }
  if (changed.size() > kMostChangedObjects || changed.size() * kChangeShareDivisor > entries)
    return StatusFullSaveNeeded;

  // The new records behind the old file's end, where the old map began.
  if ((status = forward.seek(0, 2)) != StatusOk) return status;
  std::vector<std::pair<uint64_t, int32_t>> written;
  written.reserve(changed.size());
  for (IdEntry* entry : changed) {
    if (entry->flags & (kIdErased | kIdCreationUndone)) continue;
    DbObjectFacade* object = nullptr;
    if ((status = open_object(&object, ObjectId(entry), 0, 0)) != StatusOk) return status;
    PersistentObject* impl = object->persistentImpl();
    const int32_t position = forward.writePosition();
    status = impl && position >= 0 ? writeObjectRecord(impl, &forward) : StatusNullObject;
    const Status closed = object->close();
    if (status == StatusOk) status = closed;
    if (status != StatusOk) return status;
    const Handle64 handle = id_entry_handle(entry);
    written.emplace_back((uint64_t{handle.highWord()} << 32) | handle.lowWord(), position);
  }
  std::sort(written.begin(), written.end());

  // The map: the file's entries of objects not rewritten, and the new records; an erased
  // object's entry goes.
  std::vector<std::pair<IdEntry*, int32_t>> entriesOfMap;
  std::vector<Handle64> erased;
  entriesOfMap.reserve(filed.size() + written.size());
  size_t w = 0;
  auto handle_of = [](uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); };
  auto add_entry = [&](IdEntry* entry, int32_t position) {
    if (!entry || (final_id_entry(entry)->flags & (kIdErased | kIdCreationUndone))) return false;
    entriesOfMap.emplace_back(entry, position);
    return true;
  };
  auto find = [&](uint64_t value) { return handleTable_->find(handle_of(value)); };
  for (const auto& [handle, position] : filed) {
    while (w < written.size() && written[w].first < handle) {
      add_entry(find(written[w].first), written[w].second);
      ++w;
    }
    IdEntry* entry = find(handle);
    if (w < written.size() && written[w].first == handle) {
      add_entry(entry, written[w].second);
      ++w;
      continue;
    }
    // Not written anew: erased (or its creation undone), the file's record no longer stands.
    if (!add_entry(entry, position)) erased.push_back(handle_of(handle));
  }
  for (; w < written.size(); ++w) add_entry(find(written[w].first), written[w].second);
  // Each object of the file that the map leaves out gets an erasure record behind the new
  // records: without the map, a scan of the file would take the object's older record for its
  // newest state.
  for (const Handle64& handle : erased)
    if ((status = writeErasureRecord(handle, &forward)) != StatusOk) return status;
  ChangedHandleList map;
  for (const auto& [entry, position] : entriesOfMap)
    if ((status = map.add(entry, position)) != StatusOk) return status;
  return writeClosingSections(&file, &map, 1, objectStart);
}

}  // namespace tracery

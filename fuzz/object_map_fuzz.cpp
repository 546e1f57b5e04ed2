// Fuzzes the object-map readers over arbitrary file bytes: one section on its own, then the
// whole map into a fresh handle table and into one that holds an entry already (the two must
// agree). A section that reads must give exactly the entries its one checking pass counted; a
// map that reads is written anew from the table and must read back to the same handles and
// positions.
//
// Input: one byte of flags (bit 0 compare stored check values, bit 1 collect the sections, bit 2
// the section list keeps their bytes), then the file.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/base_services.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/file_layout/object_map.h"
#include "model/file_layout/section_directory.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// The storage state of an entry whose object still waits in the file.
constexpr uint16_t kNotYetLoaded = 1;

// Handle to record position of the table's entries; every entry must be waiting in the file.
std::map<uint64_t, int32_t> contents_of(const HandleTable& table) {
  std::map<uint64_t, int32_t> out;
  for (HandleTableIterator it(&table); !it.done(); it.next()) {
    const IdEntry* entry = it.current();
    check((entry->flags & (kIdStorageMask | kIdResident)) == kNotYetLoaded);
    const intptr_t position = reinterpret_cast<intptr_t>(entry->target);
    check(position >= 0 && position <= 0x7FFFFFFF);
    const Handle64 handle = it.handle();
    out[(uint64_t{handle.highWord()} << 32) | handle.lowWord()] = static_cast<int32_t>(position);
  }
  return out;
}

// Flags and target of every entry but one handle's.
std::map<uint64_t, std::pair<uint16_t, intptr_t>> entries_but(const HandleTable& table, uint64_t left_out) {
  std::map<uint64_t, std::pair<uint16_t, intptr_t>> out;
  for (HandleTableIterator it(&table); !it.done(); it.next()) {
    const Handle64 handle = it.handle();
    const uint64_t value = (uint64_t{handle.highWord()} << 32) | handle.lowWord();
    if (value != left_out) out[value] = {it.current()->flags, reinterpret_cast<intptr_t>(it.current()->target)};
  }
  return out;
}

// One section at the start of the file.
void read_one_section(StreamSerializer* file) {
  MapSection* section = take_map_section();
  if (!section) return;
  if (section->read(file) == StatusOk) {
    check(section->length >= kMapSectionEmptyLength && section->length <= kMapSectionMaxLength);
    int32_t count = 0;
    uint64_t handle = 0;
    int32_t position = 0;
    Status status = StatusOk;
    while ((status = section->next(&handle, &position)) == StatusOk) {
      check(position >= 0);
      if (count++ == 0) check(handle == section->firstHandle);
    }
    check(status == StatusEndOfList);
    check(count == section->entryCount);
    if (count > 0) check(handle == section->lastHandle && position == section->lastPosition);
  }
  give_back_map_section(section);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet_report);
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  static const std::string path = work_file("object_map.bin");
  static const std::string again_path = work_file("object_map_again.bin");
  Stream* stream = open_input_file(path, data + 1, size - 1);
  if (!stream) return 0;
  g_debug_switches = (flags & 1) ? kDebugVerifyCheckValues : 0;
  {
    StreamSerializer file(stream);
    read_one_section(&file);
    file.clearStatus();
    file.seek(0, 0);

    HandleTable table(nullptr);
    SectionList sections(&file, (flags & 4) ? 1 : 0);
    const Status status = read_object_map(&table, &file, (flags & 2) ? &sections : nullptr);
    for (const SectionNode* node = sections.firstNode(); node; node = node->next) {
      check(node->size >= kMapSectionEmptyLength + 2 && node->size <= kMapSectionMaxLength + 2);
    }
    const std::map<uint64_t, int32_t> read = contents_of(table);
    // Into a table that holds an entry already, each handle is added in turn: the same status
    // and the same entries.
    {
      constexpr uint64_t kHeld = 0x5A5A5A5A5A5A;
      file.clearStatus();
      file.seek(0, 0);
      HandleTable holding(nullptr);
      IdEntry* held = nullptr;
      check(holding.add(&held, Handle64(static_cast<uint32_t>(kHeld >> 32), static_cast<uint32_t>(kHeld))) == StatusOk);
      check(read_object_map(&holding, &file, nullptr) == status);
      check(entries_but(holding, kHeld) == entries_but(table, kHeld));
    }
    if (status == StatusOk) {
      // Written anew from what was read, the map reads back the same.
      ChangedHandleList list;
      for (const auto& [handle, position] : read) {
        ChangedHandle record;
        record.handleLow = static_cast<uint32_t>(handle);
        record.handleHigh = static_cast<uint32_t>(handle >> 32);
        record.position = position;
        check(list.add(record) == StatusOk);
      }
      list.sort();
      Stream* again_stream = open_input_file(again_path, nullptr, 0);
      if (again_stream) {
        StreamSerializer again(again_stream);
        check(write_object_map(&again, &list, nullptr) == StatusOk);
        again.seek(0, 0);
        HandleTable back(nullptr);
        check(read_object_map(&back, &again, nullptr) == StatusOk);
        check(contents_of(back) == read);
      }
      if (again_stream) stream_close(again_stream);
    }
  }
  stream_close(stream);
  reset_section_directory_state();
  return 0;
}

// Fuzzes the drawing-file object-record reader over a database whose registry builds a few
// classes (a multi-line style, table records and a table) and knows one class it cannot build.
// A record that reads gives a closed object resident under its entry; written again, it must
// read back, and the copy read back must write the same bytes.
//
// Input: one byte of flags (bit 0 leave stored check values unchecked, bit 1 the rest is the
// file as it is), then, unless bit 1 is set, one byte choosing the class, one byte whose low 3
// bits say how many bits of the last byte are left out, and the bits of the record's body after
// its class number; the class number (bit-packed, as the body holds it), the length words and
// the check value are put around them.
//
// The same bytes are read once more from memory, where the full load takes records as they lie
// in its image of the file: the answer must be the same.
//
// A database serves 256 inputs before a fresh one replaces it (making and freeing one took most of
// an input's time); the record unit's state is reset after every input, and the objects read
// are freed with their entries.
#include <cstdint>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// A number the registry knows but cannot build an object for.
constexpr int32_t kUnbuildableNumber = 700;

// The database of the inputs, the class numbers a record may carry and the low word of the
// next entry's handle.
struct Fixture {
  DatabaseFacade* database = nullptr;
  std::vector<uint16_t> numbers;
  uint32_t next_low = 1;
};

Fixture g_fixture;
RenewedDatabase g_databases;

// The database for this input, given the classes the records may name when it is new.
bool take_database() {
  Fixture& f = g_fixture;
  bool renewed = false;
  DatabaseFacade* database = g_databases.next(&renewed);
  if (!renewed) return !f.numbers.empty();
  f = Fixture{};
  f.database = database;
  ClassNameRegistry* registry = database_impl_of(f.database)->classRegistry();
  ClassDescriptor* const built[] = {multi_line_style_class_desc(),  layer_record_class_desc(),
                                    linetype_record_class_desc(),   text_style_record_class_desc(),
                                    app_name_record_class_desc(),   dimension_style_record_class_desc(),
                                    view_record_class_desc(),       layer_table_class_desc()};
  for (ClassDescriptor* descriptor : built) {
    if (!descriptor) continue;
    int32_t number = registry->numberOf(descriptor);
    if (number == 0 && registry->addClassWithNextNumber(descriptor)) number = registry->numberOf(descriptor);
    if (number > 0) f.numbers.push_back(static_cast<uint16_t>(number));
  }
  if (registry->defineClass(kUnbuildableNumber, "NoSuchClass", "NO_SUCH_RECORD", "NoSuch", 0, 0, 0))
    f.numbers.push_back(static_cast<uint16_t>(kUnbuildableNumber));
  return !f.numbers.empty();
}

// What the record unit kept for the input goes; the database stays for the next inputs.
void drop_database() { reset_object_records_state(); }

IdEntry* fresh_entry() {
  IdEntry* entry = nullptr;
  HandleTable* table = database_impl_of(g_fixture.database)->handleTable();
  if (table->add(&entry, Handle64(0x77, g_fixture.next_low++)) != StatusOk) return nullptr;
  return entry;
}

void discard(IdEntry* entry) {
  if (!entry) return;
  if ((entry->flags & kIdResident) && entry->target) {
    auto* object = static_cast<DbObjectFacade*>(entry->target);
    object->persistentImpl()->detachIdEntry();
    object->deleteObject(1);
    entry->target = nullptr;
  }
  drop_kept_record(entry);
}

std::vector<uint8_t> bytes_of(Stream* stream) {
  stream_flush(stream);
  stream_seek(stream, 0, 2);
  std::vector<uint8_t> out(static_cast<size_t>(stream_tell(stream)));
  stream_seek(stream, 0, 0);
  if (!out.empty()) out.resize(read_records(out.data(), 1, out.size(), stream));
  return out;
}

// The framed record of a body: length word(s), the class number and the body's bits, the check
// value.
std::vector<uint8_t> framed(uint16_t number, const uint8_t* bits, size_t size) {
  BlockMemorySerializer body;
  body.writeUint16(number);
  if (size >= 2) {
    const int dropped = bits[0] & 7;
    body.writeRaw(bits + 1, static_cast<int32_t>(size - 2));
    const uint8_t last = bits[size - 1];
    for (int i = 0; i < 8 - dropped; ++i) body.writeBool((last >> (7 - i)) & 1);
  }
  const auto length = static_cast<uint32_t>(body.length());
  std::vector<uint8_t> out;
  if (length < 0x8000) {
    out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  } else {
    const auto first = static_cast<uint16_t>(0x8000 | (length & 0x7FFF));
    const auto second = static_cast<uint16_t>(length >> 15);
    out = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(second),
           static_cast<uint8_t>(second >> 8)};
  }
  // The body's bytes, the bits behind its end in the last byte as zeros.
  MemorySerializer bytes;
  body.copyTo(&bytes);
  out.insert(out.end(), bytes.buffer().data(), bytes.buffer().data() + bytes.buffer().dataEnd());
  FilingContext context;
  context.startCheck();
  crc16_block(&context, out.data(), static_cast<int32_t>(out.size()));
  const uint16_t value = context.checkValue();
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
  return out;
}

// Takes the object out of its entry and frees it; the entry can take another read.
void empty_entry(IdEntry* entry) {
  auto* object = static_cast<DbObjectFacade*>(entry->target);
  if (!object) return;
  object->persistentImpl()->detachIdEntry();
  object->deleteObject(1);
  entry->target = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size < 1 || size > (1u << 17)) return 0;
  start_object_records();
  if (!take_database()) {
    drop_database();
    return 0;
  }

  const uint8_t flags = data[0];
  std::vector<uint8_t> file;
  if (flags & 2) {
    file.assign(data + 1, data + size);
  } else if (size >= 2) {
    const uint16_t number = g_fixture.numbers[data[1] % g_fixture.numbers.size()];
    file = framed(number, data + 2, size - 2);
  }
  set_check_options((flags & 1) ? 0 : kCheckOptionVerify);

  static const std::string path = work_file("object_record.bin");
  static const std::string again_path = work_file("object_record_again.bin");
  Stream* stream = open_input_file(path, file.data(), file.size());
  const Handle64 entry_handle(0x77, g_fixture.next_low);
  IdEntry* entry = stream ? fresh_entry() : nullptr;
  // The entry of the second read exists for both reads: a record may name its handle, and both
  // reads must look it up in the same table.
  IdEntry* memory_entry = entry ? fresh_entry() : nullptr;
  Status stream_status = StatusOk;
  if (entry) {
    StreamSerializer reader(stream);
    DbObjectFacade* object = nullptr;
    Handle64 handle;
    const Status status = readObjectRecord(&object, entry, &handle, g_fixture.database, &reader);
    stream_status = status;
    check((status == StatusOk) == (object != nullptr));
    if (status == StatusNoObject) check(kept_record_of(entry) != nullptr);
    if (object) {
      check(entry->target == object && (entry->flags & kIdResident));
      check(!object->persistentImpl()->isOpen());
      // Written again, the object reads back under the same entry and writes the same record.
      Stream* again = open_input_file(again_path, nullptr, 0);
      if (again) {
        StreamSerializer writer(again);
        check(writeObjectRecord(object->persistentImpl(), &writer) == StatusOk);
        writer.flush();  // the serializer's buffer to the file before it is looked at directly
        const std::vector<uint8_t> first = bytes_of(again);
        empty_entry(entry);
        writer.seek(0, 0);
        DbObjectFacade* copy = nullptr;
        Handle64 copy_handle;
        check(readObjectRecord(&copy, entry, &copy_handle, g_fixture.database, &writer) == StatusOk);
        check(copy_handle == entry_handle);
        writer.flush();
        stream_truncate(again);
        writer.clearStatus();
        writer.seek(0, 0);
        check(writeObjectRecord(copy->persistentImpl(), &writer) == StatusOk);
        writer.flush();
        check(bytes_of(again) == first);
        stream_close(again);
      }
    }
  }
  if (entry) {
    MemorySerializer image;
    if (memory_entry &&
        (file.empty() || image.writeRaw(file.data(), static_cast<int32_t>(file.size())) == StatusOk) &&
        image.seek(0, 0) == StatusOk) {
      DbObjectFacade* object = nullptr;
      Handle64 handle;
      check(readObjectRecord(&object, memory_entry, &handle, g_fixture.database, &image) == stream_status);
      check((object != nullptr) == (stream_status == StatusOk));
    }
    discard(memory_entry);
  }
  discard(entry);
  if (stream) stream_close(stream);
  drop_database();
  set_check_options(kCheckOptionVerify);
  return 0;
}

// Fuzzes the block-memory serializer's readers with arbitrary bytes: as a framed image read
// from a file through the drawing file's serializer, as a stream of typed fields read in an order the input chooses, and
// as a drawing-file record with its reference region.
//
// The first byte picks the options: bit 0 turns check-value verification on, bits 1..7 seed
// the order of the typed reads. The rest is the data.
#include <cstdint>
#include <cstdio>
#include <string>

#include "store/handle64.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "store/handle_table.h"
#include "store/module_memory.h"
#include "platform/work_dir.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

const uint8_t kSentinel[kImageSentinelSize] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                               0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};

// A handle table with a few handles present, so that some references resolve.
HandleTable& fuzz_table() {
  static HandleTable* table = [] {
    auto* t = new HandleTable(nullptr);
    IdEntry* entry = nullptr;
    for (uint32_t handle = 1; handle <= 64; ++handle) t->add(&entry, Handle64(0, handle));
    for (uint32_t handle = 0x17F0; handle <= 0x1810; ++handle) t->add(&entry, Handle64(0, handle));
    t->add(&entry, Handle64(1, 1));
    return t;
  }();
  return *table;
}

// One typed read of each kind the serializer has, chosen by op.
void read_one(BlockMemorySerializer& s, unsigned op, const ObjectId& base) {
  ObjectId id;
  double xyz[3];
  switch (op % 20) {
    case 0: { int8_t v; s.readInt8(&v); break; }
    case 1: { int16_t v; s.readInt16(&v); break; }
    case 2: { int32_t v; s.readInt32(&v); break; }
    case 3: { uint16_t v; s.readUint16(&v); break; }
    case 4: { uint32_t v; s.readUint32(&v); break; }
    case 5: { int v; s.readBool(&v); break; }
    case 6: { double v; s.readReal(&v); break; }
    case 7: s.readPoint2d(xyz); break;
    case 8: s.readPoint3d(xyz); break;
    case 9: {
      char* text = nullptr;
      if (s.readString(&text) == StatusOk) module_free(text);
      break;
    }
    case 10: {
      ByteBlock block;
      if (s.readBytes(&block) == StatusOk) module_free(block.data);
      break;
    }
    case 11: { Handle64 h; s.readHandle(&h); break; }
    case 12: s.readWeakRef(&id); break;
    case 13: s.readStrongRef(&id); break;
    case 14: s.readOwningWeakRef(&id); break;
    case 15: s.readOwningStrongRef(&id); break;
    case 16: s.readBasedWeakRef(&id, &base); break;
    case 17: s.readBasedStrongRef(&id, &base); break;
    case 18: { uint8_t raw[7]; s.readRaw(raw, 7); break; }
    default: { uint32_t v; s.readRaw32(&v); break; }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet_report);
  if (size < 1) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  if (size > (1u << 20)) return 0;
  set_check_options((options & 1) ? kCheckOptionVerify : 0);
  HandleTable& table = fuzz_table();
  const ObjectId base(table.find(Handle64(0, 0x1800)));

  // A framed image, as the drawing file holds it.
  static const std::string path = std::string(private_work_dir()) + "/block_memory_image.bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (Stream* file = stream_open(path.c_str(), "rb")) {
    StreamSerializer source(file);
    BlockMemorySerializer image(&table, nullptr);
    if (image.readImage(&source, kSentinel, 1, 1) == StatusOk) {
      for (unsigned op = 0; op < 256 && image.status() == StatusOk; ++op) read_one(image, op * 7 + options, base);
    }
    stream_close(file);
  }

  // Typed reads in an order the options choose, going on after failures.
  BlockMemorySerializer s(&table, nullptr);
  s.writeRaw(data, static_cast<int32_t>(size));
  s.seek(0, 0);
  unsigned order = options >> 1;
  for (int step = 0; step < 4096 && s.bitPosition() < s.endInBits(); ++step) {
    order = order * 1103515245u + 12345u;
    read_one(s, order >> 16, base);
    if (s.status() != StatusOk) {
      s.clearStatus();
      if (s.seekBits(1, 1) != StatusOk) break;
    }
  }

  // A record: the region start in front, fields from the position, references from the region.
  s.clearStatus();
  s.seek(0, 0);
  uint32_t region = 0;
  if (s.readRaw32(&region) == StatusOk) {
    s.setReferenceRegion(region);
    s.beginDeferredReferences();
    for (unsigned op = 0; op < 64 && s.status() == StatusOk; ++op) read_one(s, op * 5 + options, base);
    s.clearStatus();
    s.seek(4, 0);
    BlockMemoryStream fields(nullptr, kBlockMemoryBlockSize, 1);
    s.copyFieldsTo(&fields);
    s.clearStatus();
    BlockMemoryStream resolved(nullptr, kBlockMemoryBlockSize, 1);
    s.resolveReferencesTo(&resolved);
  }
  return 0;
}

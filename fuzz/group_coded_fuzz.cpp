// Fuzzes the group-coded readers of dictionaries, of the class records and of colours, with
// pair lists built from arbitrary bytes; what a reader accepted is written back and read again
// to the same result. The binary forms of the colour value are read from the same bytes.
//
// Input: one byte choosing the reader (low two bits: dictionary, class records, colour) and its
// flags (bit 2 the dictionary's subclass marker in front, bit 3 tagged kind 3, bit 4 strict
// order, bit 5 a class record's type text in front), then pairs as read_coded_pair reads them.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "model/values/colour_value.h"
#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/dictionary.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {0, 1, 2, 3, 5, 50, 62, 90, 100, 102, 280, 281, 330, 340, 350, 360};

std::vector<TypedValue> pairs_of(ByteInput& in, std::vector<TypedValue> pairs) {
  while (pairs.size() < 400 && read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &pairs)) {
  }
  return pairs;
}

void fuzz_dictionary(uint8_t flags, ByteInput& in) {
  std::vector<TypedValue> start;
  if (flags & 4) start.push_back(text_pair(100, "Dictionary"));
  auto* dictionary = static_cast<DbObjectFacade*>(create_dictionary_facade());
  DictionaryImpl* impl = dictionary ? dictionary_impl_of(dictionary) : nullptr;
  if (!impl) {
    if (dictionary) dictionary->deleteObject(1);
    return;
  }
  {
    PairListReader reader(pairs_of(in, std::move(start)), (flags & 8) ? 3 : 0);
    reader.setStrictOrder(flags & 16 ? 1 : 0);
    impl->readTagged(&reader);
  }
  PairCollector written(0, PairCollector::RecordName::LeftOut);
  impl->writeTaggedDictionary(&written);
  check(impl->map() != nullptr);
  dictionary->deleteObject(1);
}

void fuzz_class_records(uint8_t flags, ByteInput& in) {
  std::vector<TypedValue> start;
  if (flags & 32) start.push_back(text_pair(0, "CLASS"));
  ClassNameRegistry registry;
  registry.registerBuiltInClasses();
  const int32_t before = registry.lastNumber();
  {
    PairListReader reader(pairs_of(in, std::move(start)), (flags & 8) ? 3 : 0);
    reader.setStrictOrder(flags & 16 ? 1 : 0);
    registry.readTagged(&reader);
  }
  check(registry.lastNumber() >= before);
  // The records read are written back and define the same classes in a second registry.
  PairCollector written(0, PairCollector::RecordName::Kept);
  registry.writeTagged(&written);
  ClassNameRegistry again;
  again.registerBuiltInClasses();
  {
    // The record type (code 0) starts each class record: the whole list goes back.
    std::vector<TypedValue> input;
    for (const TypedValue& pair : written.pairs) {
      TypedValue copy{};
      copy_group_value(&copy, &pair);
      copy.next = nullptr;
      input.push_back(copy);
    }
    PairListReader reader(std::move(input));
    reader.setStrictOrder(flags & 16 ? 1 : 0);
    again.readTagged(&reader);
  }
  check(again.lastNumber() == registry.lastNumber());
}

void fuzz_colour(uint8_t flags, ByteInput& in, const uint8_t* rest, size_t rest_size) {
  ColourObject colour;
  {
    PairListReader reader(pairs_of(in, {}), (flags & 8) ? 3 : 0);
    colour.readTaggedFields(&reader);
  }
  check(colour.colourIndex() <= kMaxColourIndex);
  // The binary forms of the colour value from the same bytes.
  for (int form = 0; form < 2; ++form) {
    MemorySerializer source;
    if (rest_size && source.writeRaw(rest, static_cast<int32_t>(rest_size)) != StatusOk) return;
    source.rewind();
    OwningPointer value;
    const Status read = form ? value.readRaw(&source) : value.readBinary(&source);
    if (read == StatusOk) {
      check(value.colourIndex() <= kMaxColourIndex);
      MemorySerializer back;
      value.writeBinary(&back);
      back.rewind();
      OwningPointer copy;
      check(copy.readBinary(&back) == StatusOk);
      check(copy.colourIndex() == value.colourIndex());
    }
    OwningPointer assigned;
    assigned = value;
    check(assigned.colourIndex() == value.colourIndex());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  const uint8_t flags = data[0];
  ByteInput in(data + 1, size - 1);
  switch (flags & 3) {
    case 0: fuzz_dictionary(flags, in); break;
    case 1: fuzz_class_records(flags, in); break;
    default: fuzz_colour(flags, in, data + 1, size - 1); break;
  }
  return 0;
}

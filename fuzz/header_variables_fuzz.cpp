// Fuzzes the header variables' two readers: the framed binary block over arbitrary bytes, and
// the tagged reader over pair lists built from arbitrary bytes. Whatever a reader accepted is
// written again, read back into fresh variables and written once more: both writes must agree.
//
// Input: one byte choosing the reader (bit 0 clear: binary, the rest is the block; set: tagged),
// then for the tagged reader a list of pairs, each one byte p and its value:
//   p % 4 == 0   a name pair (9) of a known variable: a 16-bit index, low byte first
//   p % 4 == 1   a name pair (9) with a text of its own: a length byte and the text
//   otherwise    a value pair of the code kValueCodes[(p >> 2) % n], its value in the code's
//                form (16-bit and 32-bit numbers low byte first, reals and points as raw
//                doubles, texts with a length byte before them, ids always null)
// Input that ends inside a value ends the list.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "api/facade.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_serializer.h"

#include "fuzz_support.h"
#include "../tests/support/pair_store.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// The names the tagged form files, in the header's own order.
#define TR_FZ_NAME6(n, ...) #n,
const char* const kNames[] = {
    TR_HEADER_VARIABLES(TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6,
                        TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6, TR_FZ_NAME6,
                        TR_FZ_NAME6, TR_HEADER_SKIP)
    TR_HV_TABLE_IDS(TR_FZ_NAME6)
    "databaseWord1", "databaseWord2", "databaseId1", "databaseId2", "databaseId3"};
#undef TR_FZ_NAME6
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

constexpr int16_t kValueCodes[] = {70, 290, 280, 40, 10, 1, 62, 5, 340, 90, 91, 0, 2};

RenewedDatabase g_databases;

using tracery::testing::PairStore;

bool read_pair(ByteInput& in, PairStore* store) {
  uint8_t pick = 0;
  if (!in.take(&pick, 1)) return false;
  std::string text;
  if (pick % 4 == 0) {
    uint8_t index[2];
    if (!in.take(index, 2)) return false;
    store->addText(9, kNames[(index[0] | (index[1] << 8)) % kNameCount]);
    return true;
  }
  if (pick % 4 == 1) {
    if (!in.text(&text)) return false;
    store->addText(9, text);
    return true;
  }
  TypedValue pair{};
  pair.code = kValueCodes[(pick >> 2) % (sizeof kValueCodes / sizeof kValueCodes[0])];
  switch (group_code_value_type(pair.code)) {
    case kValueText:
      if (!in.text(&text)) return false;
      store->addText(pair.code, text);
      return true;
    case kValueReal:
      if (!in.take(&pair.value.real, sizeof(double))) return false;
      break;
    case kValuePoint:
      if (!in.take(pair.value.point, 3 * sizeof(double))) return false;
      break;
    default:
      if (pair.code == 340) {
        set_typed_value_id(&pair, kNullId);
      } else if (pair.code == 90 || pair.code == 91) {
        if (!in.take(&pair.value.int32, 4)) return false;
      } else if (!in.take(&pair.value.int16, 2)) {
        return false;
      }
      break;
  }
  store->writeItem(&pair);
  return true;
}

bool same_pairs(const PairStore& a, const PairStore& b) {
  if (a.pairs.size() != b.pairs.size()) return false;
  for (size_t i = 0; i < a.pairs.size(); ++i) {
    const TypedValue& x = a.pairs[i];
    const TypedValue& y = b.pairs[i];
    if (x.code != y.code) return false;
    if (group_code_value_type(x.code) == kValueText) {
      if (std::strcmp(x.value.text ? x.value.text : "", y.value.text ? y.value.text : "") != 0) return false;
    } else if (std::memcmp(&x.value, &y.value, sizeof x.value) != 0) {
      return false;
    }
  }
  return true;
}

void fuzz_binary(DatabaseImpl* db, const uint8_t* data, size_t size) {
  MemorySerializer source;
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  HeaderVariables read(db);
  if (read.readBinary(&source) != StatusOk) return;
  MemorySerializer first;
  check(read.writeBinary(&first) == StatusOk);
  first.rewind();
  HeaderVariables back(db);
  check(back.readBinary(&first) == StatusOk);
  MemorySerializer second;
  check(back.writeBinary(&second) == StatusOk);
  check(first.buffer().length() == second.buffer().length());
  check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) == 0);
}

void fuzz_tagged(DatabaseImpl* db, const uint8_t* data, size_t size) {
  PairStore input;
  ByteInput in(data, size);
  while (input.pairs.size() < 600 && read_pair(in, &input)) {
  }
  HeaderVariables read(db);
  const Status status = read.readTagged(&input);
  check(input.next <= input.pairs.size());
  if (status != StatusOk) return;
  PairStore first;
  check(read.writeTagged(&first) == StatusOk);
  HeaderVariables back(db);
  check(back.readTagged(&first) == StatusOk);
  check(first.next == first.pairs.size() && first.status_ == StatusOk);
  PairStore second;
  check(back.writeTagged(&second) == StatusOk);
  check(same_pairs(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseImpl* db = database_impl_of(g_databases.next());
  if (data[0] & 1) fuzz_tagged(db, data + 1, size - 1);
  else fuzz_binary(db, data + 1, size - 1);
  return 0;
}

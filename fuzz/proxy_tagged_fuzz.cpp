// Fuzzes the tagged form of the proxies: pair lists built from arbitrary bytes (class numbers,
// graphics lengths and chunks, field bit counts, field chunks, references and ends in any order)
// read by a proxy object or a proxy entity. A read either refuses the input with a status or
// leaves a proxy whose field bytes hold its bit count, and which writes itself again, lists
// itself and replays its graphics without a fault.
//
// Input: one byte of flags (bit 0 set: a proxy entity), then the pairs: a byte choosing the code
// from the table, then a 32-bit value for 90..94, a length byte and that many bytes for 310, and
// nothing for the references (null ids) and the marker.
#include <cstdint>
#include <utility>
#include <vector>

#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/proxy_objects.h"
#include "platform/recorded_graphics.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {90, 91, 92, 93, 94, 310, 330, 340, 350, 360, 100, 40};

RenewedDatabase g_databases;

class Sink final : public GraphicsRecorder {
 public:
  void line(const double*, const double*) override {}
  void face(const double (*)[3], int count) override { check(count == 3 || count == 4); }
};

class Discard : public testing::PairCollector {
 public:
  Status writeBytes(int16_t, const ByteBlock* chunk) override {
    check(chunk->length <= kProxyChunkBytes);
    return StatusOk;
  }
};

bool read_pair(ByteInput& in, std::vector<TypedValue>* pairs, bool entity) {
  uint8_t pick = 0;
  if (!in.byte(&pick)) return false;
  TypedValue pair{};
  pair.code = kCodes[pick % (sizeof kCodes / sizeof kCodes[0])];
  if (pair.code == 100) {
    pairs->push_back(testing::text_pair(100, entity ? kProxyEntitySubclassMarker : kProxyObjectSubclassMarker));
    return true;
  }
  if (pair.code == 310) {
    uint8_t length = 0;
    if (!in.byte(&length)) return false;
    std::vector<uint8_t> bytes(length);
    if (length && !in.take(bytes.data(), length)) return false;
    TypedValue source{};
    source.code = 310;
    source.value.chunk.length = length;
    source.value.chunk.data = bytes.data();
    copy_group_value(&pair, &source);
    pair.next = nullptr;
  } else if (pair.code >= 90 && pair.code <= 94) {
    if (!in.take(&pair.value.int32, sizeof pair.value.int32)) return false;
  } else if (pair.code == 40) {
    pair.value.real = 1.0;
  } else {
    set_typed_value_id(&pair, kNullId);
  }
  pairs->push_back(pair);
  return true;
}

template <class Proxy>
void exercise(Proxy* proxy) {
  const ProxyData& data = proxy->data();
  check(data.fieldBitCount() >= 0);
  check(data.fieldBytes().size() >= static_cast<size_t>((data.fieldBitCount() + 7) / 8));
  Discard out;
  proxy->writeTaggedProxy(&out);
  proxy->list();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  const bool entity = data[0] & 1;
  std::vector<TypedValue> pairs;
  pairs.push_back(testing::text_pair(100, entity ? kProxyEntitySubclassMarker : kProxyObjectSubclassMarker));
  ByteInput in(data + 1, size - 1);
  while (pairs.size() < 2000 && read_pair(in, &pairs, entity)) {
  }
  {
    testing::PairListReader reader(std::move(pairs));
    if (entity) {
      ProxyEntity proxy;
      if (proxy.readTaggedProxy(&reader) == StatusOk) {
        exercise(&proxy);
        Sink sink;
        check(proxy.draw(&sink) == 1);
      }
    } else {
      ProxyObject proxy;
      if (proxy.readTaggedProxy(&reader) == StatusOk) exercise(&proxy);
    }
  }
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  return 0;
}

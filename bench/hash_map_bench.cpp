// The registry's hash maps against std::unordered_map on the same keys in the same process.
// Each iteration times both maps over the same work (inserting every key into an empty map,
// or looking every key up in a full one), so that the ratio compares like with like. The maps
// are as the registry makes them (block size 10); the default 511 buckets serve up to about a
// thousand keys, and larger key sets get a bucket array of about one bucket a key first, as
// the baseline gets reserve().
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "store/hash_map.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRegistryBlockSize = 10;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, size_t keys, double baseline, double ours) {
  const double operations = static_cast<double>(keys) * static_cast<double>(state.iterations());
  state.counters["unordered_Mops"] = operations / baseline / 1e6;
  state.counters["hash_map_Mops"] = operations / ours / 1e6;
  state.counters["time_ratio"] = ours / baseline;  // above 1: the hash map is slower
}

// Keys of each kind: class numbers (dense small numbers), object addresses (16-byte aligned,
// spread like heap objects) and record names.
std::vector<int32_t> number_keys(size_t n) {
  std::vector<int32_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = static_cast<int32_t>(i) + 500;
  return keys;
}

std::vector<const void*> pointer_keys(size_t n) {
  std::vector<const void*> keys(n);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  uintptr_t address = 0x7f0000100000ull;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    address += 16 * (1 + (x % 12));  // objects of 16 to 192 bytes, one after the other
    keys[i] = reinterpret_cast<const void*>(address);
  }
  return keys;
}

std::vector<std::string> text_keys(size_t n) {
  std::vector<std::string> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = "TRACERY_CLASS_" + std::to_string(i * 7919 % 100003);
  return keys;
}

template <class Map>
void size_table(Map& map, size_t n) {
  if (n > 2 * kHashMapDefaultBuckets) hash_map_init_table(map, static_cast<uint32_t>(n | 1));
}

template <class Map, class Key>
auto as_key(const Key& key) {
  if constexpr (std::is_same_v<Key, std::string>) return key.c_str();
  else return key;
}

// Inserting n keys into an empty map (the registry fills its maps this way at start-up).
template <class Map, class Key, class Baseline>
void run_insert(benchmark::State& state, const std::vector<Key>& keys) {
  double baseline = 0, ours = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Baseline reference;
      reference.reserve(keys.size());
      for (size_t i = 0; i < keys.size(); ++i) reference[keys[i]] = static_cast<int32_t>(i);
      benchmark::DoNotOptimize(reference.size());
    }
    baseline += seconds_since(start);

    start = Clock::now();
    {
      Map map(kRegistryBlockSize);
      size_table(map, keys.size());
      for (size_t i = 0; i < keys.size(); ++i) {
        auto* value = hash_map_insert(map, as_key<Map>(keys[i]));
        if (!value) {
          state.SkipWithError("out of memory");
          return;
        }
        *value = static_cast<int32_t>(i);
      }
      benchmark::DoNotOptimize(map.count());
    }
    ours += seconds_since(start);
  }
  report(state, keys.size(), baseline, ours);
}

// Looking up every key of a full map, each twice: once present, once after a miss.
template <class Map, class Key, class Baseline>
void run_find(benchmark::State& state, const std::vector<Key>& keys,
              const std::vector<Key>& missing) {
  Baseline reference;
  reference.reserve(keys.size());
  Map map(kRegistryBlockSize);
  size_table(map, keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    reference[keys[i]] = static_cast<int32_t>(i);
    *hash_map_insert(map, as_key<Map>(keys[i])) = static_cast<int32_t>(i);
  }
  double baseline = 0, ours = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    int64_t sum = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      auto found = reference.find(keys[i]);
      if (found != reference.end()) sum += found->second;
      if (reference.find(missing[i]) != reference.end()) ++sum;
    }
    benchmark::DoNotOptimize(sum);
    baseline += seconds_since(start);

    start = Clock::now();
    int64_t our_sum = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      int32_t value = 0;
      if (hash_map_lookup(map, as_key<Map>(keys[i]), &value)) our_sum += value;
      if (hash_map_lookup(map, as_key<Map>(missing[i]), &value)) ++our_sum;
    }
    benchmark::DoNotOptimize(our_sum);
    ours += seconds_since(start);
    if (our_sum != sum) {
      state.SkipWithError("the maps disagree");
      return;
    }
  }
  report(state, 2 * keys.size(), baseline, ours);
}

// Values are class numbers in every map here, so that both sides store the same thing.
using NumberToNumberMap = HashMap<NumberKey, int32_t>;
using TextToNumberMap = HashMap<TextKey, int32_t>;

void BM_InsertNumbers(benchmark::State& state) {
  auto keys = number_keys(static_cast<size_t>(state.range(0)));
  run_insert<NumberToNumberMap, int32_t, std::unordered_map<int32_t, int32_t>>(state, keys);
}
void BM_InsertPointers(benchmark::State& state) {
  auto keys = pointer_keys(static_cast<size_t>(state.range(0)));
  run_insert<PointerToNumberMap, const void*, std::unordered_map<const void*, int32_t>>(state, keys);
}
void BM_InsertTexts(benchmark::State& state) {
  auto keys = text_keys(static_cast<size_t>(state.range(0)));
  run_insert<TextToNumberMap, std::string, std::unordered_map<std::string, int32_t>>(state, keys);
}

void BM_FindNumbers(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  auto keys = number_keys(n);
  std::vector<int32_t> missing(n);
  for (size_t i = 0; i < n; ++i) missing[i] = -1 - static_cast<int32_t>(i);
  run_find<NumberToNumberMap, int32_t, std::unordered_map<int32_t, int32_t>>(state, keys, missing);
}
void BM_FindPointers(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  auto keys = pointer_keys(2 * n);
  std::vector<const void*> missing(keys.begin() + static_cast<long>(n), keys.end());
  keys.resize(n);
  run_find<PointerToNumberMap, const void*, std::unordered_map<const void*, int32_t>>(state, keys, missing);
}
void BM_FindTexts(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  auto keys = text_keys(n);
  std::vector<std::string> missing(n);
  for (size_t i = 0; i < n; ++i) missing[i] = "TRACERY_OTHER_" + std::to_string(i);
  run_find<TextToNumberMap, std::string, std::unordered_map<std::string, int32_t>>(state, keys, missing);
}

// 100 and 400: a registry's classes; 4096 and 65536: sized tables.
#define TRACERY_SIZES ->Arg(100)->Arg(400)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_InsertNumbers) TRACERY_SIZES;
BENCHMARK(BM_InsertPointers) TRACERY_SIZES;
BENCHMARK(BM_InsertTexts) TRACERY_SIZES;
BENCHMARK(BM_FindNumbers) TRACERY_SIZES;
BENCHMARK(BM_FindPointers) TRACERY_SIZES;
BENCHMARK(BM_FindTexts) TRACERY_SIZES;

}  // namespace

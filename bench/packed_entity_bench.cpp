// Packing and unpacking the current entity against copying the same bytes with memcpy in the
// same run. Each iteration packs a batch of records of one entity type, unpacks as many and
// copies the packed bytes as many times; time_ratio is pack-and-unpack time over copy time,
// pack_ratio and unpack_ratio the two halves. The
// allocations made while packing and unpacking are counted per record (texts only).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/packed_entity.h"
#include "foundation/entity_record.h"

// Counts every malloc of the process while counting is on.
namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_malloc(size);
}

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;
constexpr int kBatch = 1000;

void fill(int16_t type) {
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  EntityRecord& e = g_current_entity;
  e.type = type;
  e.layer = 2;
  e.colour = 3;
  e.handle[7] = 0x2A;
  switch (type) {
    case kCoreLine: e.point1 = {1, 2, 0}; e.point2 = {3, 4, 0}; break;
    case kCoreCircle: e.centre = {1, 2, 0}; e.radius = 3; e.elevation = 1; break;
    case kCoreText:
      e.text_point = {1, 2, 0}; e.text_height = 2; set_entity_text(e.text, "A line of text");
      e.horizontal_justification = 1; e.align_point = {4, 2, 0};
      break;
    case kCoreVertex: e.point2 = {1, 2, 0}; e.bulge = 0.5; e.vertex_start_width = 1; break;
    case kCoreDimension:
      e.dimension_type = 2; e.block_index = 3; e.annotation_point1 = {1, 1, 0};
      e.def_points[0] = {1, 0, 0}; e.def_points[1] = {2, 0, 0}; e.def_points[2] = {3, 0, 0}; e.def_points[3] = {4, 0, 0};
      break;
    default: break;
  }
}

void BM_PackUnpack(benchmark::State& state) {
  const auto type = static_cast<int16_t>(state.range(0));
  fill(type);
  if (pack_entity_body(0) != kPackOk) {
    state.SkipWithError("cannot pack");
    return;
  }
  const std::vector<uint8_t> bytes(g_pack_buffer, g_pack_buffer + g_pack_used);
  std::vector<uint8_t> target(bytes.size());
  double pack = 0, unpack = 0, copy = 0;
  long allocations = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) pack_entity_body(0);
    pack += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) unpack_entity_body();
    unpack += std::chrono::duration<double>(Clock::now() - start).count();
    g_counting = false;
    allocations += g_allocations;
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(target.data(), g_pack_buffer, g_pack_used);
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
    copy += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double ours = pack + unpack;
  const double records = static_cast<double>(state.iterations()) * kBatch;
  state.counters["records_per_s"] = records / ours;
  state.counters["record_bytes"] = static_cast<double>(bytes.size());
  state.counters["allocations_per_record"] = static_cast<double>(allocations) / records;
  state.counters["pack_ratio"] = pack / copy;
  state.counters["unpack_ratio"] = unpack / copy;
  state.counters["time_ratio"] = ours / copy;  // ours over the baseline, lower is better
  free_entity_texts(g_current_entity);
}
BENCHMARK(BM_PackUnpack)->Arg(kCoreLine)->Arg(kCoreCircle)->Arg(kCoreText)->Arg(kCoreVertex)->Arg(kCoreDimension);

}  // namespace

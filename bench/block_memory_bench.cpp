// The block-memory serializer: encode and decode of a typical entity record, and bulk bytes
// through the byte-aligned copying path and the bit-shifting path. Each iteration also copies
// the same bytes with memcpy, so the ratios compare like with like.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/handle64.h"
#include "store/handle_table.h"
#include "serialization/block_memory_serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fields of a line as its filer writes them: the object header (owner as a based
// reference, extended-data flag), the entity part (layer, linetype, colour, linetype scale,
// visibility, paper-space flag) and the line part (two points, thickness, extrusion).
struct LineRecord {
  ObjectId owner, layer, linetype;
  int16_t colour;
  double linetype_scale;
  // The flags are ints because readBool stores through their addresses.
  int invisible, paper_space, has_xdata;
  double start[3], end[3];
  double thickness;
  double normal[3];
};

// The order of these calls is the record's layout, and read_line must follow it call for call. The
// owner is written relative to self, so the reader has to be given the same self to get it back.
void write_line(BlockMemorySerializer& s, const LineRecord& r, const ObjectId& self) {
  s.writeBasedWeakRef(&r.owner, &self);
  s.writeBool(r.has_xdata);
  s.writeStrongRef(&r.layer);
  s.writeStrongRef(&r.linetype);
  s.writeInt16(r.colour);
  s.writeReal(r.linetype_scale);
  s.writeBool(r.invisible);
  s.writeBool(r.paper_space);
  s.writePoint3d(r.start);
  s.writePoint3d(r.end);
  s.writeReal(r.thickness);
  s.writeVector3d(r.normal);
}

// Mirrors write_line. Adding, removing or moving a field here without the same change there makes
// every later field read from the wrong position.
void read_line(BlockMemorySerializer& s, LineRecord& r, const ObjectId& self) {
  s.readBasedWeakRef(&r.owner, &self);
  s.readBool(&r.has_xdata);
  s.readStrongRef(&r.layer);
  s.readStrongRef(&r.linetype);
  s.readInt16(&r.colour);
  s.readReal(&r.linetype_scale);
  s.readBool(&r.invisible);
  s.readBool(&r.paper_space);
  s.readPoint3d(r.start);
  s.readPoint3d(r.end);
  s.readReal(&r.thickness);
  s.readVector3d(r.normal);
}

void BM_BlockMemoryEntityRecord(benchmark::State& state) {
  constexpr int kRecords = 10000;
  HandleTable table(nullptr);
  IdEntry* entry = nullptr;
  std::vector<ObjectId> ids;
  // Makes 10,003 ids with consecutive handles from 0x100. The first three serve all records as
  // owner, layer and linetype; ids[3 + i] is the line's own id for record i.
  for (uint32_t handle = 0x100; handle < 0x100 + kRecords + 3; ++handle) {
    table.add(&entry, Handle64(0, handle));
    ids.emplace_back(entry);
  }
  std::vector<LineRecord> lines(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    LineRecord& r = lines[i];
    // Every seventh record has colour 256 and the others cycle through 1 to 255: i = 0 gives 256,
    // i = 1 gives 2, i = 255 gives 1.
    r = LineRecord{ids[0], ids[1], ids[2], static_cast<int16_t>(i % 7 == 0 ? 256 : 1 + i % 255), 1.0, 0, 0, 0,
                   {i * 0.5, i * 1.25, 0.0}, {i * 0.5 + 10.0, i * 1.25 - 3.5, 0.0}, 0.0, {0.0, 0.0, 1.0}};
  }
  std::vector<LineRecord> back(kRecords);
  BlockMemorySerializer s(&table, nullptr);
  std::vector<uint8_t> plain;
  double encode = 0, decode = 0, copy = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    // The serializer is reused in every iteration, so it is emptied first; the handle table is set
    // again before any reference is written.
    s.reset();
    s.setDatabase(&table);
    auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) write_line(s, lines[i], ids[3 + i]);
    encode += seconds_since(start);
    // Writing leaves the position behind the last record; reading has to begin at the first.
    s.seek(0, 0);
    start = Clock::now();
    for (int i = 0; i < kRecords; ++i) read_line(s, back[i], ids[3 + i]);
    // Makes the compiler treat the records read as used, so their stores cannot be moved past the
    // clock or dropped.
    benchmark::ClobberMemory();
    decode += seconds_since(start);
    // Checking the last record alone is cheap and still telling: a reader that took too many or
    // too few bits in an earlier record would normally arrive here out of step.
    if (s.status() != StatusOk || back[kRecords - 1].end[1] != lines[kRecords - 1].end[1] ||
        back[kRecords - 1].owner != ids[0])
      state.SkipWithError("round trip failed");
    bytes = s.length();
    // The baseline: the encoded bytes copied out in record-sized pieces.
    plain.resize(static_cast<size_t>(bytes));
    // The average record size, rounded down: 1,000,007 bytes in 10,000 records give pieces of 100
    // and a last piece of 7, which the min below cuts to fit. The lower bound of 1 keeps the loop
    // moving.
    const int32_t piece = std::max<int32_t>(1, static_cast<int32_t>(bytes / kRecords));
    start = Clock::now();
    for (int32_t at = 0; at < bytes;) {
      const int32_t end = std::min<int32_t>(at + piece, static_cast<int32_t>(bytes));
      // The stream is stored in separate blocks, so a piece that crosses a boundary takes more
      // than one memcpy. If a block held 1,000 bytes, 100 bytes at offset 950 would go as 50 and
      // 50.
      while (at < end) {
        const int32_t in_block = at % kBlockMemoryBlockSize;
        const int32_t n = std::min(end - at, kBlockMemoryBlockSize - in_block);
        std::memcpy(plain.data() + at, s.stream().blockAt(at / kBlockMemoryBlockSize) + in_block, static_cast<size_t>(n));
        at += n;
      }
    }
    benchmark::ClobberMemory();
    copy += seconds_since(start);
  }
  const double objects = static_cast<double>(kRecords) * static_cast<double>(state.iterations());
  const double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["encode_objects_per_s"] = objects / encode;
  state.counters["decode_objects_per_s"] = objects / decode;
  state.counters["encode_MBps"] = mb / encode;
  state.counters["decode_MBps"] = mb / decode;
  state.counters["memcpy_MBps"] = mb / copy;
  state.counters["record_bytes"] = static_cast<double>(bytes) / kRecords;
  state.counters["encode_time_ratio"] = encode / copy;
  state.counters["decode_time_ratio"] = decode / copy;
  // Encode 3 s, decode 5 s and copy 2 s give (3 + 5) / 4 = 2.
  state.counters["time_ratio"] = (encode + decode) / (2 * copy);  // a round trip over two copies
}
BENCHMARK(BM_BlockMemoryEntityRecord)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// Bulk bytes in pieces of range(0) bytes: written and read back at a byte position (copying
// path) and three bits into a byte (shifting path), against memcpy of the same pieces.
void BM_BlockMemoryBulkPaths(benchmark::State& state) {
  // 4,194,304 bytes. The loops below always move whole pieces, so the piece size must divide this
  // number: 64 gives 65,536 pieces, 4096 gives 1,024.
  constexpr size_t kBytes = 4 << 20;
  const auto piece = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> data(kBytes);
  // Seed of a xorshift generator, fixed so that every run moves the same bytes. It must not be
  // zero, because the three shifts would then yield zero for ever.
  uint64_t x = 88172645463325252ull;
  for (uint8_t& b : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  std::vector<uint8_t> out(kBytes);
  std::vector<uint8_t> target(kBytes);
  BlockMemoryStream aligned(nullptr, kBlockMemoryBlockSize, 1);
  BlockMemoryStream shifted(nullptr, kBlockMemoryBlockSize, 1);
  double fast = 0, slow = 0, copy = 0;
  const uint8_t lead = 0xA0;
  for (auto _ : state) {
    aligned.clear();
    auto start = Clock::now();
    // Lengths are given in bits: a piece of 64 bytes is 512.
    for (size_t at = 0; at < kBytes; at += piece) aligned.writeBits(data.data() + at, piece * 8);
    aligned.seek(0, 0);
    for (size_t at = 0; at < kBytes; at += piece) aligned.readBits(out.data() + at, piece * 8);
    benchmark::ClobberMemory();
    fast += seconds_since(start);
    if (aligned.status() != StatusOk || std::memcmp(out.data(), data.data(), kBytes) != 0)
      state.SkipWithError("aligned round trip failed");

    shifted.clear();
    // These three bits push all that follows off the byte boundary, which is what forces the
    // shifting path. They are written before the clock starts.
    shifted.writeBits(&lead, 3);
    start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) shifted.writeBits(data.data() + at, piece * 8);
    // Reading resumes just behind the three lead bits. From bit 0 the bytes would come out
    // displaced and the comparison below would fail.
    shifted.seekBits(3, 0);
    for (size_t at = 0; at < kBytes; at += piece) shifted.readBits(out.data() + at, piece * 8);
    benchmark::ClobberMemory();
    slow += seconds_since(start);
    if (shifted.status() != StatusOk || std::memcmp(out.data(), data.data(), kBytes) != 0)
      state.SkipWithError("shifted round trip failed");

    // Two passes, out to target and back, stand for the one write and one read of each stream
    // path.
    start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) std::memcpy(target.data() + at, data.data() + at, piece);
    benchmark::ClobberMemory();
    for (size_t at = 0; at < kBytes; at += piece) std::memcpy(out.data() + at, target.data() + at, piece);
    benchmark::ClobberMemory();
    copy += seconds_since(start);
  }
  const double mb = static_cast<double>(kBytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["aligned_MBps"] = mb / fast;
  state.counters["shifted_MBps"] = mb / slow;
  state.counters["memcpy_MBps"] = mb / copy;
  state.counters["aligned_time_ratio"] = fast / copy;
  state.counters["shifted_time_ratio"] = slow / copy;
  // With 0.2 s aligned, 0.6 s shifted and 0.1 s for the copies the ratio is 0.8 / 0.2 = 4.
  state.counters["time_ratio"] = (fast + slow) / (2 * copy);  // both placements over two copies
}
BENCHMARK(BM_BlockMemoryBulkPaths)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace

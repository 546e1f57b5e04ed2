// The closure of a reference selection over 2,000 nested reference definitions (each placing the
// next, with a line of its own), against a linear scan of the same definitions that walks each
// definition's entities, reads the block each places and sets an in-memory mark byte. Each
// iteration times both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "entities/block_reference.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "tables/reference_closure.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// records and indices run in parallel: entry i of both is the definition named from i. ready turns
// true at the very end of the constructor, so an early return leaves it false and the benchmark
// reports an error.
struct Nesting {
  std::vector<ObjectId> records;
  std::vector<int> indices;
  bool ready = false;

  explicit Nesting(int count) {
    module_start();
    install_entity_classes();
    init_cursor_module();
    g_close_counter_setting = 0;
    new_current_database();
    for (int i = 0; i < count; ++i) {
      DbObjectFacade* table = nullptr;
      if (open_object(&table, g_block_table, 1, 0) != StatusOk) return;
      auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
      char name[16];
      // Numbering gives every definition its own name, R0000 to R1999 for a count of 2000. The
      // buffer has room for any int.
      std::snprintf(name, sizeof name, "R%04d", i);
      record->impl()->setName(name);
      record->impl()->setReference(1);
      ObjectId id;
      const Status added = static_cast<TableFacade*>(table)->add(&id, record);
      // The table is closed before the result is tested, so it does not stay open when the add
      // fails. It is opened anew for the next definition.
      table->close();
      if (added != StatusOk) return;
      DbObjectFacade* marker = nullptr;
      if (record->impl()->openBlockBegin(&marker, 1) == StatusOk) marker->close();
      if (record->impl()->openBlockEnd(&marker, 1) == StatusOk) marker->close();
      LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, i, 0));
      ObjectId line_id;
      if (record->impl()->appendEntity(&line_id, line) == StatusOk) line->close();
      record->close();
      records.push_back(id);
    }
    // Each definition places the next one.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, records[i], 1, 0) != StatusOk) return;
      auto* placed = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
      // A placement needs the id of the following definition, which does not exist while the first
      // loop is still creating them, hence this second loop. The last definition places nothing,
      // so 2000 definitions get 1999 placements.
      placed->blockReferenceImpl()->setBlockId(records[i + 1]);
      ObjectId id;
      if (block_record_impl_of(object)->appendEntity(&id, placed) == StatusOk) placed->close();
      object->close();
    }
    // Indices are looked up after all definitions are in the table; the first belongs to the
    // outermost one, where the closure starts.
    for (const ObjectId& id : records) indices.push_back(table_index_of_id(id, kTableCodeBlock));
    ready = true;
  }
};

void BM_ReferenceClosure(benchmark::State& state) {
  // Built once, with the count of the first call. A further Arg value on the registration would
  // not rebuild it and would measure the first nesting again.
  static Nesting nesting(static_cast<int>(state.range(0)));
  if (!nesting.ready) {
    state.SkipWithError("no drawing");
    return;
  }
  double closure_time = 0;
  double scan_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // Just the outermost definition is selected, so the remaining 1999 can be marked only by
    // following the placements from one to the next.
    const std::vector<uint8_t> marks = compute_reference_closure({nesting.indices.front()}, kClosureQuiet);
    closure_time += seconds_since(start);
    // Checked outside both measured spans. The test for a negative index comes first, so a failed
    // lookup is never used to read marks.
    for (int index : nesting.indices)
      if (index < 0 || marks[index] != kInClosure) state.SkipWithError("a nested reference was missed");

    start = Clock::now();
    // Sized like the closure's result, so that both sides are indexed by block table position; its
    // allocation counts towards the scan.
    std::vector<uint8_t> scanned(marks.size(), 0);
    for (size_t i = 0; i < nesting.records.size(); ++i) {
      for (const ObjectId& id : entities_of_record(nesting.records[i])) {
        DbObjectFacade* object = nullptr;
        if (open_object(&object, id, 0, 0) != StatusOk) continue;
        // Keeps the call's result in use, so the optimizer cannot drop the read that the scan is
        // meant to pay for.
        benchmark::DoNotOptimize(block_placed_by(object));
        object->close();
      }
      // The mark goes to the definition's table index and not to i, since the two differ when the
      // table holds other blocks as well.
      scanned[nesting.indices[i]] = kInClosure;
    }
    scan_time += seconds_since(start);
    benchmark::DoNotOptimize(scanned.data());
  }
  // Seconds over all iterations become milliseconds for one: 0.6 s in 3 iterations reads as 200
  // ms. The ratio needs no such scaling, as both totals cover the same iterations.
  state.counters["closure_ms"] = closure_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["scan_ms"] = scan_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = closure_time / scan_time;
}
BENCHMARK(BM_ReferenceClosure)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

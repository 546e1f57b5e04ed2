// One rotated linear dimension generated again and again (its own block emptied and filled with
// its extension lines, dimension line, arrowheads, text and definition points), against
// appending the same nine entities to a block through the block definition in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "annotation/dimension_generation.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_work.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/values/core_record_services.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// Times a dimension generator against hand-made block appends, both working through the one global
// current-entity record of a fresh drawing. The block is generated once beforehand, and each pass
// then refills the record, times a regeneration into that same block and times the baseline from a
// new clock reading. The baseline leaves its own last record current, so a pass has to begin by
// setting the dimension up again.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void set_up_drawing() {
  module_start();
  install_entity_classes();
  init_cursor_module();
  g_close_counter_setting = 0;
  new_current_database();
  DimensionSettings& s = g_dimension_settings;
  // Clearing comes after the new database is made, so the slots not set below are zero whatever
  // was there before.
  std::memset(&s, 0, sizeof s);
  // append_nine_entities repeats the results of these sizes as literals, so a change here needs
  // the same change there.
  s.reals[dim_slot::kArrowSize] = 0.18;
  s.reals[dim_slot::kExtensionOffset] = 0.0625;
  s.reals[dim_slot::kExtensionOvershoot] = 0.18;
  s.reals[dim_slot::kTextHeight] = 0.18;
  s.reals[dim_slot::kTextGap] = 0.09;
  s.reals[13] = 1.0;
  s.words[0] = 2;
  s.words[1] = 2;
  s.bytes[dim_slot::kTextMovement] = 3;
  s.flags[dim_slot::kTextVerticalMode] = 1;
}

// The dimension from (1,1) to (9,1), its line at y = 3, in the current-entity record.
void begin_dimension(int16_t block_index) {
  // The old record is closed and its texts freed while it still refers to them; assigning the
  // blank record first would lose them.
  close_current_entity();
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  EntityRecord& e = g_current_entity;
  e.type = kCoreDimension;
  // A negative index means no block exists yet; from zero up, the flag and the index together name
  // the block to refill.
  e.dimension_type = block_index >= 0 ? kDimensionOwnBlockFlag : 0;
  e.def_points[1] = Point3{1, 1, 0};
  e.def_points[2] = Point3{9, 1, 0};
  e.def_points[0] = Point3{9, 3, 0};
  e.annotation_point1 = Point3{5, 3, 0};
  e.block_index = block_index;
  e.dim_style = -1;
}

void begin_record(int16_t type) {
  close_current_entity();
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  g_current_entity.type = type;
  g_current_entity.colour = kColourByBlock;
  g_current_entity.linetype = kLinetypeByBlock;
}

// The same nine entities appended to a new block of its own.
void append_nine_entities(int point_layer) {
  ObjectId* table = current_table_id(kTableKindBlock);
  // The count is the index just past the last record, so every call makes a further block.
  const int index = table_record_count(table);
  g_block_record = CoreBlockRecord{};
  std::strcpy(g_block_record.name, "*D");
  g_block_record.flags = 0x41;
  put_block_record(index);
  // The append calls take no arguments, so their target travels in these globals, which are set
  // before the block begin and reset after the block end.
  g_block_append_target = AppendTarget{};
  g_pending_block_record = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  begin_record(kCoreBlockBegin);
  append_to_block_definition();
  // Extension lines start 0.0625 above the measured points and end 0.18 past y = 3; the dimension
  // line loses 0.18 at each end to the arrowheads, giving 1.18 to 8.82.
  const double lines[3][4] = {{1, 1.0625, 1, 3.18}, {9, 1.0625, 9, 3.18}, {1.18, 3, 8.82, 3}};
  for (const auto& l : lines) {
    begin_record(kCoreLine);
    g_current_entity.point1 = Point3{l[0], l[1], 0};
    g_current_entity.point2 = Point3{l[2], l[3], 0};
    append_to_block_definition();
  }
  for (double x : {1.0, 9.0}) {
    begin_record(kCoreFilledQuadVariant);
    // The arrow's base lies inward from its tip: 1.18 for the tip at 1, 8.82 for the tip at 9.
    // Equal third and fourth corners make the quad a triangle.
    const double d = x < 5 ? 0.18 : -0.18;
    g_current_entity.point1 = Point3{x + d, 3.03, 0};
    g_current_entity.point2 = Point3{x + d, 2.97, 0};
    g_current_entity.point3 = g_current_entity.point4 = Point3{x, 3, 0};
    append_to_block_definition();
  }
  begin_record(kCoreText);
  set_entity_text(g_current_entity.text, "8.00");
  g_current_entity.text_point = Point3{5, 3.18, 0};
  g_current_entity.text_height = 0.18;
  append_to_block_definition();
  for (const Point3& p : {Point3{1, 1, 0}, Point3{9, 1, 0}, Point3{9, 3, 0}}) {
    begin_record(kCorePoint);
    g_current_entity.point1 = p;
    g_current_entity.layer = static_cast<int16_t>(point_layer);
    append_to_block_definition();
  }
  begin_record(kCoreBlockEnd);
  append_to_block_definition();
  g_pending_block_record = kNullId;
  g_block_append_target = AppendTarget{};
}

void BM_GenerateLinearDimension(benchmark::State& state) {
  set_up_drawing();
  begin_dimension(-1);
  generate_dimension_block();
  const int16_t index = g_current_entity.block_index;
  const int layer = find_or_create_layer("*DIMENSION_POINTS");
  // An error set before the loop keeps its body from running, so base stays zero and the ratio
  // below needs its guard.
  if (index < 0 || layer < 0) state.SkipWithError("the dimension could not be generated");
  double own = 0.0, base = 0.0;
  for (auto _ : state) {
    begin_dimension(index);
    auto start = Clock::now();
    generate_dimension_block();
    own += seconds_since(start);
    // A different index would mean the pass filled another block instead of emptying and refilling
    // its own.
    if (g_current_entity.block_index != index) state.SkipWithError("the dimension took another block");
    start = Clock::now();
    append_nine_entities(layer);
    base += seconds_since(start);
  }
  close_current_entity();
  state.counters["time_ratio"] = base > 0 ? own / base : 0.0;
}
BENCHMARK(BM_GenerateLinearDimension)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

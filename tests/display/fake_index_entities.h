#pragma once
// Plain entities behind the spatial index's access table, for the tests of the index, the walks
// and the display code that uses them: record, stored box, handle, space, layer colours.
#include <cstring>
#include <set>
#include <vector>

#include "display/spatial_index.h"

namespace tracery {
namespace {

// Plain entities behind the index's access table: record, stored box, handle, space, layer.
struct FakeEntity {
  EntityCoreRecord record;
  GridBox box;
  uint8_t handle[8];
  int sheet;
};
std::vector<FakeEntity> g_fakes;
std::vector<char> g_tags(100000);
std::vector<int16_t> g_fake_layer_colours(8, 7);
std::set<size_t> g_touched;

size_t index_of(ObjectId id) { return static_cast<size_t>(reinterpret_cast<char*>(id.entry()) - g_tags.data()); }
ObjectId id_of(size_t i) { return ObjectId(reinterpret_cast<IdEntry*>(&g_tags[i])); }

ObjectId fake_load(ObjectId id, EntityCoreRecord* record) {
  const size_t i = index_of(id);
  if (i >= g_fakes.size()) return kNullId;
  g_touched.insert(i);
  *record = g_fakes[i].record;
  return id;
}
void fake_store(ObjectId id, const EntityCoreRecord* record) {
  const size_t i = index_of(id);
  g_touched.insert(i);
  g_fakes[i].record = *record;
}
void fake_handle(ObjectId id, uint8_t out[8]) { std::memcpy(out, g_fakes[index_of(id)].handle, 8); }
ObjectId fake_from_handle(const uint8_t handle[8]) {
  for (size_t i = 0; i < g_fakes.size(); ++i) {
    if (std::memcmp(g_fakes[i].handle, handle, 8) == 0) return id_of(i);
  }
  return kNullId;
}
int fake_sheet(ObjectId id) { return g_fakes[index_of(id)].sheet; }
void fake_read_box(ObjectId id, GridBox* box) { *box = g_fakes[index_of(id)].box; }
void fake_write_box(ObjectId id, const GridBox* box) { g_fakes[index_of(id)].box = *box; }
int16_t fake_colour(int16_t layer) { return g_fake_layer_colours[static_cast<size_t>(layer)]; }

inline GridBox box_of(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) { return {{x0, y0, 0}, {x1, y1, 0}}; }


inline void install_fake_index_entities() {
  g_fakes.clear();
  g_fake_layer_colours.assign(8, 7);
  g_index_entity_access = {fake_load, fake_store, fake_handle, fake_from_handle, fake_sheet,
                           fake_read_box, fake_write_box, fake_colour};
}

// A new entity with handle number n; not placed.
inline size_t add_fake_entity(const GridBox& box, uint64_t handle, int sheet = 0) {
  FakeEntity e{};
  e.box = box;
  for (int b = 0; b < 8; ++b) e.handle[7 - b] = static_cast<uint8_t>(handle >> (8 * b));
  e.sheet = sheet;
  g_fakes.push_back(e);
  return g_fakes.size() - 1;
}

inline size_t place_fake_entity(const GridBox& box, uint64_t handle, int sheet = 0) {
  const size_t i = add_fake_entity(box, handle, sheet);
  index_entity_with_box(&g_fakes[i].record, id_of(i), box);
  return i;
}

}  // namespace
}  // namespace tracery

#pragma once
// A view's spatial-index state: its query region and its query member, the part of the view that
// takes part in walks over the spatial index of entities (display/spatial_index.h). Pick records
// embed a member too.
#include <cstdint>

namespace tracery {

struct IndexNode;

// A box of the index grid: low x, y, z then high x, y, z; compared unsigned.
struct GridBox {
  uint32_t low[3];
  uint32_t high[3];
};

// Classification filter bytes: 1 accepts entities with the bit clear, 2 with it set, 3 both.
inline constexpr uint8_t kFilterClear = 1;
inline constexpr uint8_t kFilterSet = 2;
inline constexpr uint8_t kFilterBoth = 3;

// Classification bits of an entity, in filter order.
inline constexpr int kClassPending = 0;
inline constexpr int kClassSheet = 1;
inline constexpr int kClassFrozen = 2;
inline constexpr int kClassErased = 3;

struct IndexQueryMember {
  IndexQueryMember* next = nullptr;  // link in the walk's active or set-aside list
  GridBox box = {{0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};  // the query box
  double window[4] = {};             // x min, x max, y min, y max in display coordinates
  uint8_t corner_test = 0;           // 1: refuse boxes whose corners all lie beyond one edge
  uint8_t filters[4] = {kFilterBoth, kFilterBoth, kFilterBoth, kFilterBoth};
  IndexNode* dropped_at = nullptr;   // the node where the walk dropped it; null: for one entity
  void* owner = nullptr;             // the record that embeds the member
  uint16_t bit_index = 0;            // byte and bit of the member in sort records
  uint8_t bit_mask = 0;
};

struct SpatialIndexViewState {
  double region[4] = {};  // query region: minimum x, maximum x, minimum y, maximum y
  IndexQueryMember member;
};

}  // namespace tracery

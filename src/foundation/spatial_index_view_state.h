#pragma once
// A view's spatial-index state: its query region and its query member. Provisional: the
// spatial index and its walks fill it in.
#include <cstdint>

namespace tracery {

struct SpatialIndexViewState {
  double region[4] = {};  // query region: minimum x, maximum x, minimum y, maximum y
};

}  // namespace tracery

#pragma once
// The filers the entity tests write and read entities through: a binary memory serializer of a
// chosen filing kind, and a tagged writer that keeps the pairs with the choice of filing every
// value; and the check of a point against its expected coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "serialization/memory_serializer.h"
#include "foundation/geometry_values.h"
#include "support/tagged_pairs.h"

namespace tracery::testing {

class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

class FilingCollector : public PairCollector {
 public:
  explicit FilingCollector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const TypedValue& pair : pairs) out.push_back(pair.code);
    return out;
  }
  // The codes after the n-th subclass marker (1-based), up to the next marker.
  std::vector<int> section(int n) const {
    std::vector<int> out;
    int markers = 0;
    for (int code : codes()) {
      if (code == 100) {
        ++markers;
        continue;
      }
      if (markers == n) out.push_back(code);
    }
    return out;
  }

 private:
  int every_;
};

inline void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

}  // namespace tracery::testing

#include "entities/optional_reals.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/object_memory.h"

namespace tracery {
namespace {

// Fields of one, three, no and one real, as a polyline's normal and thickness are kept.
constexpr uint8_t kCounts[4] = {1, 3, 0, 1};

// Blocks of the module heap, to see storage taken and given back.
size_t module_blocks() { return heap_block_count(module_heap()); }

struct Expected {
  bool present[4];
  std::vector<double> values[4];
};

void expect_fields(const OptionalReals& reals, uint32_t bits, const Expected& want) {
  for (int f = 0; f < 4; ++f) {
    const double* got = reals.find(bits, f);
    if (!want.present[f]) {
      EXPECT_EQ(got, nullptr) << "field " << f;
      continue;
    }
    ASSERT_NE(got, nullptr) << "field " << f;
    for (size_t k = 0; k < want.values[f].size(); ++k) EXPECT_EQ(got[k], want.values[f][k]) << "field " << f;
  }
}

TEST(OptionalRealsTest, PutKeepsEveryFieldThroughTheStorageKinds) {
  const size_t blocks_before = module_blocks();
  {
    OptionalReals reals(kCounts, 4);
    uint32_t bits = 0;
    EXPECT_EQ(reals.wordCount(bits), 0);
    expect_fields(reals, bits, {{false, false, false, false}, {}});

    // One real alone takes no block.
    const double thickness = 2.5;
    ASSERT_TRUE(reals.put(&bits, 3, &thickness));
    EXPECT_EQ(bits, OptionalReals::bitOf(3));
    EXPECT_EQ(reals.wordCount(bits), 1);
    EXPECT_EQ(module_blocks(), blocks_before);
    expect_fields(reals, bits, {{false, false, false, true}, {{}, {}, {}, {2.5}}});

    // Written over in place.
    const double thicker = -4.0;
    ASSERT_TRUE(reals.put(&bits, 3, &thicker));
    expect_fields(reals, bits, {{false, false, false, true}, {{}, {}, {}, {-4.0}}});

    // A second field needs a block; the first keeps its value at its new place.
    const double normal[3] = {0.0, 0.6, 0.8};
    ASSERT_TRUE(reals.put(&bits, 1, normal));
    EXPECT_EQ(reals.wordCount(bits), 4);
    EXPECT_EQ(module_blocks(), blocks_before + 1);
    expect_fields(reals, bits, {{false, true, false, true}, {{}, {0.0, 0.6, 0.8}, {}, {-4.0}}});

    // A field of no reals is a presence bit only.
    ASSERT_TRUE(reals.put(&bits, 2, nullptr));
    const double none = 0.0;
    ASSERT_TRUE(reals.put(&bits, 2, &none));
    EXPECT_TRUE(bits & OptionalReals::bitOf(2));
    EXPECT_EQ(reals.wordCount(bits), 4);

    const double first = 7.0;
    ASSERT_TRUE(reals.put(&bits, 0, &first));
    expect_fields(reals, bits, {{true, true, true, true}, {{7.0}, {0.0, 0.6, 0.8}, {}, {-4.0}}});

    // Back down to one real: the block goes, the remaining real is kept in place.
    ASSERT_TRUE(reals.put(&bits, 1, nullptr));
    ASSERT_TRUE(reals.put(&bits, 3, nullptr));
    expect_fields(reals, bits, {{true, false, true, false}, {{7.0}, {}, {}, {}}});
    EXPECT_EQ(reals.wordCount(bits), 1);
    EXPECT_EQ(module_blocks(), blocks_before);

    ASSERT_TRUE(reals.put(&bits, 0, nullptr));
    ASSERT_TRUE(reals.put(&bits, 2, nullptr));
    EXPECT_EQ(bits, 0u);
    expect_fields(reals, bits, {{false, false, false, false}, {}});
    // Removing what is absent changes nothing.
    ASSERT_TRUE(reals.put(&bits, 1, nullptr));
    EXPECT_EQ(bits, 0u);
    // A field outside the set is refused.
    EXPECT_FALSE(reals.put(&bits, 4, &first));
    EXPECT_FALSE(reals.put(&bits, -1, &first));
    EXPECT_EQ(reals.find(OptionalReals::bitOf(4), 4), nullptr);

    // Left with a block: the destructor gives it back.
    ASSERT_TRUE(reals.put(&bits, 1, normal));
    EXPECT_EQ(module_blocks(), blocks_before + 1);
  }
  EXPECT_EQ(module_blocks(), blocks_before);
}

TEST(OptionalRealsTest, AssignStoresAllFieldsAtOnce) {
  const size_t blocks_before = module_blocks();
  {
    OptionalReals reals(kCounts, 4);
    // Other subclass bits of the layout word stay as they are.
    constexpr uint32_t kOther = 1u << 3;
    uint32_t bits = kOther;
    // The run holds every field's reals, absent ones included.
    const double run[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
    struct Case {
      uint32_t present;
      Expected want;
      int words;
      size_t blocks;
    };
    const Case cases[] = {
        {OptionalReals::bitOf(0), {{true, false, false, false}, {{1.0}, {}, {}, {}}}, 1, 0},
        {OptionalReals::bitOf(0), {{true, false, false, false}, {{1.0}, {}, {}, {}}}, 1, 0},
        {OptionalReals::bitOf(3), {{false, false, false, true}, {{}, {}, {}, {5.0}}}, 1, 0},
        {OptionalReals::bitOf(1) | OptionalReals::bitOf(3),
         {{false, true, false, true}, {{}, {2.0, 3.0, 4.0}, {}, {5.0}}},
         4,
         1},
        {OptionalReals::bitOf(1) | OptionalReals::bitOf(3),
         {{false, true, false, true}, {{}, {2.0, 3.0, 4.0}, {}, {5.0}}},
         4,
         1},
        {OptionalReals::bitOf(0) | OptionalReals::bitOf(2), {{true, false, true, false}, {{1.0}, {}, {}, {}}}, 1, 0},
        {0, {{false, false, false, false}, {}}, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.present);
      ASSERT_TRUE(reals.assign(&bits, c.present | (1u << 30), run));
      EXPECT_EQ(bits, c.present | kOther);
      EXPECT_EQ(reals.wordCount(bits), c.words);
      EXPECT_EQ(module_blocks(), blocks_before + c.blocks);
      expect_fields(reals, bits, c.want);
    }
    // The same fields with other values are written over.
    ASSERT_TRUE(reals.assign(&bits, OptionalReals::bitOf(3), run));
    const double later[5] = {0.0, 0.0, 0.0, 0.0, -9.0};
    ASSERT_TRUE(reals.assign(&bits, OptionalReals::bitOf(3), later));
    expect_fields(reals, bits, {{false, false, false, true}, {{}, {}, {}, {-9.0}}});
    ASSERT_TRUE(reals.assign(&bits, OptionalReals::bitOf(0) | OptionalReals::bitOf(1), run));
    ASSERT_TRUE(reals.assign(&bits, OptionalReals::bitOf(0) | OptionalReals::bitOf(1), later));
    expect_fields(reals, bits, {{true, true, false, false}, {{0.0}, {0.0, 0.0, 0.0}, {}, {}}});
  }
  EXPECT_EQ(module_blocks(), blocks_before);
}

}  // namespace
}  // namespace tracery

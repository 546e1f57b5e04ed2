/*
 * Runs the hash map through four key and value pairings and checks it against expected contents, a
 * std::map model and its own node and block counts. Keys<M> turns small test numbers into keys and
 * values, so one typed body serves each instantiation; the later plain tests pin down behaviour of
 * a single one. Inserts return a pointer to the value field, and the tests store through it.
 * Out-of-memory paths are driven by the global g_container_allocs_before_failure, where 0 makes
 * the next container allocation fail, and reset_container_memory_state() lifts that limit.
 */
#include "store/hash_map.h"

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class HashMapFixture : public TraceryTest {
 protected:
  // The allocation limit is global, and some tests end with it still at 0. Resetting it here keeps
  // it from reaching the next test, also when an ASSERT ended the body early.
  void TearDown() override {
    reset_container_memory_state();
    TraceryTest::TearDown();
  }
};

// How a test's small numbers become keys and values of each instantiation. Number n is chosen
// so that n and n + 511 land in the same bucket of a fresh map in every instantiation that
// hashes by value.
template <class M>
struct Keys;

// Bucket choice divides the key by 16, so number n falls in bucket n % 511 of a fresh map. Values
// are n * 8 + 8, so number 0 gives 8 and differs from the null of a new value field. They are only
// compared, never dereferenced.
template <>
struct Keys<NumberToPointerMap> {
  using Key = int32_t;
  using Value = void*;
  Key key(int n) { return n * 16; }
  static Value value(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n) * 8 + 8); }
};

// The offset 0x10000 keeps the key for number 0 from being null, and n + 1 keeps its value apart
// from the zero in a new value field.
template <>
struct Keys<PointerToNumberMap> {
  using Key = const void*;
  using Value = int32_t;
  Key key(int n) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(n) * 16 + 0x10000); }
  static Value value(int n) { return n + 1; }
};

template <>
struct Keys<PointerToPointerMap> {
  using Key = const void*;
  using Value = void*;
  Key key(int n) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(n) * 16 + 0x10000); }
  static Value value(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n) * 8 + 8); }
};

template <>
struct Keys<TextToPointerMap> {
  using Key = const char*;
  using Value = void*;
  // It has to be a deque: push_back leaves existing elements where they are, so pointers from
  // earlier c_str() calls stay valid. A vector would move its strings when it grows, and short
  // texts stored inside the string object would move with them.
  std::deque<std::string> texts;  // each call gives a fresh buffer, at a new address
  Key key(int n) {
    texts.push_back("CLASS_" + std::to_string(n));
    return texts.back().c_str();
  }
  static Value value(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n) * 8 + 8); }
};

template <class M>
class HashMapTest : public HashMapFixture {
 protected:
  using K = Keys<M>;
  // An object, not just a type, because the text version has to keep its strings alive for the
  // whole test. Test bodies reach it through this-> since the base class depends on the type
  // parameter.
  K keys;
};

using Maps = ::testing::Types<NumberToPointerMap, PointerToNumberMap, PointerToPointerMap,
                              TextToPointerMap>;
TYPED_TEST_SUITE(HashMapTest, Maps);

TYPED_TEST(HashMapTest, LookupInANewMapAllocatesNothing) {
  TypeParam map(10);
  typename TestFixture::K::Value value = TestFixture::K::value(99);
  // From here any container allocation would fail, so the checks below also show that lookup and
  // remove manage without the bucket array. A miss must leave the caller's value alone, hence the
  // 99.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(hash_map_lookup(map, this->keys.key(1), &value), 0);
  EXPECT_EQ(value, TestFixture::K::value(99));
  EXPECT_EQ(hash_map_remove(map, this->keys.key(1)), 0);
  EXPECT_FALSE(map.hasTable());
  EXPECT_EQ(map.blockCount(), 0);
  EXPECT_EQ(map.bucketCount(), kHashMapDefaultBuckets);
}

TYPED_TEST(HashMapTest, InsertingAKeyTwiceGivesTheSameValueField) {
  TypeParam map(10);
  auto* first = hash_map_insert(map, this->keys.key(3));
  ASSERT_NE(first, nullptr);
  // A new node's value starts out zeroed; a repeated insert must return the same field without
  // clearing it, or the lookup at the end would not find value 3.
  EXPECT_EQ(*first, typename TestFixture::K::Value{});
  *first = TestFixture::K::value(3);
  auto* again = hash_map_insert(map, this->keys.key(3));
  EXPECT_EQ(again, first);
  EXPECT_EQ(map.count(), 1);
  typename TestFixture::K::Value value{};
  EXPECT_EQ(hash_map_lookup(map, this->keys.key(3), &value), 1);
  EXPECT_EQ(value, TestFixture::K::value(3));
}

TYPED_TEST(HashMapTest, AgreesWithAModelThroughRandomOperations) {
  TypeParam map(10);
  std::map<int, typename TestFixture::K::Value> model;
  // The fixed seed makes a failure repeatable. With 3000 possible numbers and inserts as frequent
  // as removals, about 1500 keys are present once the mix settles, close to three for each of the
  // 511 buckets, so chains are exercised too.
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    int n = static_cast<int>(random() % 3000);
    switch (random() % 3) {
      case 0: {
        auto* value = hash_map_insert(map, this->keys.key(n));
        ASSERT_NE(value, nullptr);
        *value = TestFixture::K::value(n + step);
        // The stored value depends on the step, so inserting a number that is already present
        // overwrites its value in both the map and the model.
        model[n] = *value;
        break;
      }
      case 1:
        // std::map::erase returns how many entries it removed, 0 or 1 here, which is the same
        // result the map's remove has to give.
        EXPECT_EQ(hash_map_remove(map, this->keys.key(n)), static_cast<int>(model.erase(n)));
        break;
      default: {
        typename TestFixture::K::Value value{};
        auto found = model.find(n);
        ASSERT_EQ(hash_map_lookup(map, this->keys.key(n), &value), found != model.end() ? 1 : 0);
        if (found != model.end()) {
          EXPECT_EQ(value, found->second);
        }
      }
    }
    ASSERT_EQ(map.count(), static_cast<int32_t>(model.size()));
  }
  // Every node is either in use or free; blocks are whole.
  EXPECT_EQ(map.count() + map.freeNodeCount(), map.blockCount() * 10);
}

TYPED_TEST(HashMapTest, CollidingKeysShareABucketAndStayApart) {
  TypeParam map(4);
  // Text is hashed by its characters, so \"CLASS_0\" and \"CLASS_511\" need not share a bucket.
  // The rest of the test holds for text keys as well.
  if (!std::is_same_v<TypeParam, TextToPointerMap>) {
    // n and n + 511 collide; so does every key of the chain below.
    EXPECT_EQ(map.bucketOf(this->keys.key(0)), map.bucketOf(this->keys.key(511)));
  }
  std::vector<int> chain;
  // Multiples of 511 up to 59 * 511 = 30149 put the 60 nodes into a single bucket in the maps that
  // hash by value. With four nodes to a block they also take up 15 blocks.
  for (int i = 0; i < 60; ++i) chain.push_back(i * 511);
  for (int n : chain) *hash_map_insert(map, this->keys.key(n)) = TestFixture::K::value(n);
  // Out of the head, the middle and the end of the chains.
  for (int n : {chain.back(), chain[30], chain.front(), chain[31], chain[29]}) {
    // Numbers 31 and 29 were inserted right next to 30 and are removed after it, so the links must
    // have been repaired correctly by then. The second remove shows that the first took out
    // exactly one node.
    EXPECT_EQ(hash_map_remove(map, this->keys.key(n)), 1) << n;
    EXPECT_EQ(hash_map_remove(map, this->keys.key(n)), 0) << n;
  }
  std::set<int> removed = {chain.back(), chain[30], chain.front(), chain[31], chain[29]};
  for (int n : chain) {
    typename TestFixture::K::Value value{};
    int present = hash_map_lookup(map, this->keys.key(n), &value);
    EXPECT_EQ(present, removed.count(n) ? 0 : 1) << n;
    if (present) {
      EXPECT_EQ(value, TestFixture::K::value(n));
    }
  }
  EXPECT_EQ(map.count(), 55);
}

TYPED_TEST(HashMapTest, IterationVisitsEveryNodeOnce) {
  TypeParam map(7);
  std::set<int> expected;
  for (int n = 0; n < 1500; n += 3) {
    *hash_map_insert(map, this->keys.key(n)) = TestFixture::K::value(n);
    expected.insert(n);
  }
  // A multiset, so that a node visited twice would show up as an extra value instead of being
  // merged away.
  std::multiset<typename TestFixture::K::Value> seen;
  HashMapPosition position = kHashMapStart;
  uint32_t last_bucket = 0;
  // The position becomes kHashMapEnd in the same call that delivers the last node, so it is tested
  // before each call and the loop still handles that node. The map must not be empty here: asking
  // for a node from an empty map is reported as an assertion.
  while (position != kHashMapEnd) {
    typename TestFixture::K::Key key{};
    typename TestFixture::K::Value value{};
    hash_map_next(map, &position, &key, &value);
    uint32_t bucket = map.bucketOf(key);
    // Equality is allowed because several nodes may share a bucket.
    EXPECT_GE(bucket, last_bucket);  // buckets in ascending order
    last_bucket = bucket;
    typename TestFixture::K::Value stored{};
    ASSERT_EQ(hash_map_lookup(map, key, &stored), 1);
    EXPECT_EQ(stored, value);
    seen.insert(value);
  }
  std::multiset<typename TestFixture::K::Value> values;
  for (int n : expected) values.insert(TestFixture::K::value(n));
  EXPECT_EQ(seen, values);
}

TYPED_TEST(HashMapTest, NoAllocationOnceABlockExists) {
  TypeParam map(8);
  // Eight nodes use up the single block of eight. Removing the even numbers then returns four
  // nodes to the free list, which the next four inserts must use.
  for (int n = 0; n < 8; ++n) ASSERT_NE(hash_map_insert(map, this->keys.key(n)), nullptr);
  for (int n = 0; n < 8; n += 2) ASSERT_EQ(hash_map_remove(map, this->keys.key(n)), 1);
  EXPECT_EQ(map.freeNodeCount(), 4);

  const bool copies_keys = std::is_same_v<TypeParam, TextToPointerMap>;
  // The four inserts below need no block and no bucket array. Text keys cost one allocation each,
  // so an allowance of 4 is spent exactly when the ninth node is asked for.
  g_container_allocs_before_failure = copies_keys ? 4 : 0;  // the text map copies its keys
  for (int n = 100; n < 104; ++n) {
    auto* value = hash_map_insert(map, this->keys.key(n));
    ASSERT_NE(value, nullptr) << n;
    *value = TestFixture::K::value(n);
  }
  for (int n = 100; n < 104; ++n) {
    typename TestFixture::K::Value value{};
    EXPECT_EQ(hash_map_lookup(map, this->keys.key(n), &value), 1);
    EXPECT_EQ(value, TestFixture::K::value(n));
  }
  // A ninth node needs a second block.
  EXPECT_EQ(hash_map_insert(map, this->keys.key(200)), nullptr);
  // Four old nodes plus four new ones: the refused insert must leave no trace in the count, the
  // blocks or the chains.
  EXPECT_EQ(map.count(), 8);
  EXPECT_EQ(map.blockCount(), 1);
  EXPECT_EQ(hash_map_lookup(map, this->keys.key(200), nullptr), 0);
  reset_container_memory_state();
  EXPECT_NE(hash_map_insert(map, this->keys.key(200)), nullptr);
  EXPECT_EQ(map.blockCount(), 2);
}

TYPED_TEST(HashMapTest, RemoveAllEmptiesAndTheMapFillsAgain) {
  TypeParam map(3);
  // Sizes other than the defaults, so the checks below can tell that remove_all releases the
  // bucket array and the blocks but keeps the chosen bucket count and block size. The next insert
  // builds the array again.
  ASSERT_EQ(hash_map_init_table(map, 1021), StatusOk);
  for (int n = 0; n < 50; ++n) *hash_map_insert(map, this->keys.key(n)) = TestFixture::K::value(n);
  hash_map_remove_all(map);
  EXPECT_EQ(map.count(), 0);
  EXPECT_FALSE(map.hasTable());
  EXPECT_EQ(map.blockCount(), 0);
  EXPECT_EQ(map.freeNodeCount(), 0);
  EXPECT_EQ(map.bucketCount(), 1021u);
  EXPECT_EQ(map.blockSize(), 3);
  EXPECT_EQ(hash_map_lookup(map, this->keys.key(7), nullptr), 0);
  *hash_map_insert(map, this->keys.key(7)) = TestFixture::K::value(7);
  typename TestFixture::K::Value value{};
  EXPECT_EQ(hash_map_lookup(map, this->keys.key(7), &value), 1);
  EXPECT_EQ(value, TestFixture::K::value(7));
}

// ---- One instantiation at a time -----------------------------------------------------------

using HashMapCases = HashMapFixture;

TEST_F(HashMapCases, KeysSixteenTimesTheBucketCountApartShareABucket) {
  NumberToPointerMap map(10);
  EXPECT_EQ(map.bucketOf(0), map.bucketOf(16 * 511));
  EXPECT_EQ(map.bucketOf(15), 0u);  // a sixteenth of the key
  EXPECT_EQ(map.bucketOf(16), 1u);
  // 0xFFFFFFF0 / 16 is 268435455, which leaves 1 modulo 511, so key -16 shares bucket 1 with key
  // 16. Signed division would give -1 instead.
  EXPECT_EQ(map.bucketOf(-16), (0xFFFFFFF0u / 16u) % 511u);  // unsigned
  int a = 1, b = 2;
  *hash_map_insert(map, 0) = &a;
  *hash_map_insert(map, 16 * 511) = &b;
  void* value = nullptr;
  EXPECT_EQ(hash_map_lookup(map, 0, &value), 1);
  EXPECT_EQ(value, &a);
  EXPECT_EQ(hash_map_lookup(map, 16 * 511, &value), 1);
  EXPECT_EQ(value, &b);
}

// The hash multiplies by 33 and adds the next byte as a signed value, wrapping at 32 bits. \"ab\"
// gives 97 * 33 + 98 = 3299, and byte 0x80 subtracts 128, so \"a\\x80\" gives 3201 - 128 = 3073.
// The sign matters for the bucket: \"\\xff\" lands in 0xFFFFFFFF % 511 = 31, where an unsigned
// byte would give 255.
TEST_F(HashMapCases, TextHashCountsSignedBytes) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  const Case cases[] = {{"", 0u}, {"a", 97u}, {"ab", 97u * 33u + 98u}, {"\xff", 0xFFFFFFFFu},
                        {"a\x80", 97u * 33u - 128u}};
  for (const Case& c : cases) EXPECT_EQ(hash_map_text_hash(c.text), c.hash) << c.text;
  TextToPointerMap map(10);
  EXPECT_EQ(map.bucketOf("\xff"), 0xFFFFFFFFu % 511u);
}

TEST_F(HashMapCases, TextMapOwnsItsKeysAndMatchesByContent) {
  TextToPointerMap map(10);
  char name[] = "LINE";
  int line = 0;
  *hash_map_insert(map, name) = &line;
  name[0] = 'X';  // the caller's buffer changes; the map kept its copy
  void* value = nullptr;
  EXPECT_EQ(hash_map_lookup(map, "LINE", &value), 1);
  EXPECT_EQ(value, &line);
  EXPECT_EQ(hash_map_lookup(map, name, &value), 0);

  std::string other = std::string("LI") + "NE";  // equal text at another address
  EXPECT_EQ(hash_map_remove(map, other.c_str()), 1);
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(hash_map_lookup(map, "LINE", nullptr), 0);

  // A key copy that cannot be had leaves the map as it was, its node back on the free list.
  *hash_map_insert(map, "ARC") = &line;
  // The block still has nine free nodes, so the first thing the insert has to allocate is the key
  // copy. Its failure must return the node, which is why nine are free again below.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(hash_map_insert(map, "CIRCLE"), nullptr);
  EXPECT_EQ(map.count(), 1);
  EXPECT_EQ(map.freeNodeCount(), 9);
  EXPECT_EQ(hash_map_lookup(map, "CIRCLE", nullptr), 0);
  reset_container_memory_state();

  HashMapPosition position = kHashMapStart;
  const char* key = nullptr;
  hash_map_next(map, &position, &key, &value);
  EXPECT_STREQ(key, "ARC");
  EXPECT_EQ(position, kHashMapEnd);

  // A null key is refused by insert and by remove, each with its own assertion report.
  EXPECT_EQ(hash_map_insert(map, nullptr), nullptr);
  EXPECT_EQ(hash_map_remove(map, nullptr), 0);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(HashMapCases, IterationOverTheFirstAndLastBucketEnds) {
  NumberToPointerMap map(10);
  // Inserted in the opposite order to their buckets, 510 and 0, so the visiting order cannot come
  // from insertion. The first call must not end the walk, although the next node lies past 509
  // empty buckets.
  int a = 0, b = 0;
  *hash_map_insert(map, 510 * 16) = &b;
  *hash_map_insert(map, 0) = &a;
  ASSERT_EQ(map.bucketOf(510 * 16), 510u);
  HashMapPosition position = kHashMapStart;
  int32_t key = -1;
  void* value = nullptr;
  hash_map_next(map, &position, &key, &value);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(value, &a);
  EXPECT_NE(position, kHashMapEnd);
  hash_map_next(map, &position, &key, &value);
  EXPECT_EQ(key, 510 * 16);
  EXPECT_EQ(value, &b);
  EXPECT_EQ(position, kHashMapEnd);
}

TEST_F(HashMapCases, CallerFaultsAreReportedAndChangeNothing) {
  NumberToPointerMap map(10);
  // The 77 and the address of key are markers: the last two checks show that no refused call wrote
  // to its outputs.
  int32_t key = 77;
  void* value = &key;
  HashMapPosition position = kHashMapStart;

  hash_map_next(map, &position, &key, &value);  // no bucket array yet
  EXPECT_EQ(position, kHashMapEnd);
  expectReports(ReportKind::Assertion, 1);

  *hash_map_insert(map, 5) = nullptr;
  // Nodes are chained by the old bucket count, so a new one is accepted only while the map is
  // empty. The refusal must leave the count at 511 and key 5 findable.
  EXPECT_EQ(hash_map_init_table(map, 1021), StatusInvalidInput);  // holds a node
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(map.bucketCount(), 511u);
  EXPECT_EQ(hash_map_lookup(map, 5, nullptr), 1);

  // With the node gone, only the bucket count of 0 is left as the reason for the next refusal.
  hash_map_remove(map, 5);
  EXPECT_EQ(hash_map_init_table(map, 0), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);

  position = kHashMapStart;  // a start on an empty map
  hash_map_next(map, &position, &key, &value);
  EXPECT_EQ(position, kHashMapEnd);
  hash_map_next(map, &position, &key, &value);  // past the end
  hash_map_next(map, nullptr, &key, &value);
  // One report each for the start on an empty map, the call past the end and the null position.
  // The counts in this test cover just the calls since the previous check.
  expectReports(ReportKind::Assertion, 3);
  EXPECT_EQ(key, 77);
  EXPECT_EQ(value, &key);
}

TEST_F(HashMapCases, BlockSizeMustBePositive) {
  // The constructor reports the block size of 0 but still yields an object; each insert then
  // reports again and returns null, since a block without nodes could not supply one.
  PointerToPointerMap map(0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(hash_map_insert(map, &map), nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(map.count(), 0);
}

TEST_F(HashMapCases, InitTableOutOfMemoryKeepsTheMap) {
  PointerToNumberMap map(10);
  ASSERT_EQ(hash_map_init_table(map, 64), StatusOk);
  g_container_allocs_before_failure = 0;
  // The larger array must be obtained before the old one is given up. On failure the map still has
  // its 64 buckets, and the insert below works in them.
  EXPECT_EQ(hash_map_init_table(map, 4096), StatusOutOfMemory);
  EXPECT_EQ(map.bucketCount(), 64u);
  EXPECT_TRUE(map.hasTable());
  reset_container_memory_state();
  *hash_map_insert(map, &map) = 12;
  int32_t value = 0;
  EXPECT_EQ(hash_map_lookup(map, &map, &value), 1);
  EXPECT_EQ(value, 12);
  EXPECT_LT(map.bucketOf(&map), 64u);
}

}  // namespace
}  // namespace tracery

#include "store/growable_array.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

static_assert(!std::is_polymorphic_v<IdArray>);
static_assert(!std::is_polymorphic_v<PointerArray>);
static_assert(!std::is_polymorphic_v<ObserverArray>);

// How a test's small integers become elements of each instance and back. The pointers and ids
// made here are never dereferenced.
template <class A>
struct Elements;

template <>
struct Elements<IdArray> {
  using T = ObjectId;
  static T make(int i) { return ObjectId(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(i) * 16)); }
  static int value(const T& e) { return static_cast<int>(reinterpret_cast<uintptr_t>(e.entry()) / 16); }
  static T get(const IdArray& a, int index) {
    ObjectId out;
    ObjectId& returned = a.getAt(out, index);
    EXPECT_EQ(&returned, &out);
    return out;
  }
  static T at(const IdArray& a, int index) {
    ObjectId out;
    a.at(out, index);
    return out;
  }
  static T first(const IdArray& a) {
    ObjectId out;
    a.first(out);
    return out;
  }
  static T last(const IdArray& a) {
    ObjectId out;
    a.last(out);
    return out;
  }
};

template <>
struct Elements<PointerArray> {
  using T = void*;
  static T make(int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16); }
  static int value(T e) { return static_cast<int>(reinterpret_cast<uintptr_t>(e) / 16); }
  static T get(const PointerArray& a, int index) { return a.getAt(index); }
  static T at(const PointerArray& a, int index) { return a.at(index); }
  static T first(const PointerArray& a) { return a.first(); }
  static T last(const PointerArray& a) { return a.last(); }
};

template <>
struct Elements<ObserverArray> {
  using T = uintptr_t;
  static T make(int i) { return static_cast<uintptr_t>(i) * 2 + 1; }  // tagged id words
  static int value(T e) { return static_cast<int>(e / 2); }
  static T get(const ObserverArray& a, int index) { return a.getAt(index); }
  static T at(const ObserverArray& a, int index) { return a.at(index); }
  static T first(const ObserverArray& a) { return a.first(); }
  static T last(const ObserverArray& a) { return a.last(); }
};

template <class A>
class GrowableArrayTest : public TraceryTest {
 protected:
  using E = Elements<A>;
  using T = typename E::T;

  static T el(int i) { return E::make(i); }

  static void fill(A& a, const std::vector<int>& values) {
    for (int v : values) a.append(el(v));
  }
  static std::vector<int> contents(const A& a) {
    std::vector<int> out;
    for (int i = 0; i < a.length(); ++i) out.push_back(E::value(E::get(a, i)));
    return out;
  }
  // Expects n library assertion reports and nothing else.
  void expectAssertions(size_t n) { expectReports(ReportKind::LibraryAssertion, n); }
};

using Instances = ::testing::Types<IdArray, PointerArray, ObserverArray>;
TYPED_TEST_SUITE(GrowableArrayTest, Instances);

TYPED_TEST(GrowableArrayTest, ConstructionChecksItsArguments) {
  struct Case {
    int capacity;
    int growth;
    int expected_capacity;
    int expected_growth;
    size_t reports;
  };
  const Case cases[] = {
      {0, 8, 0, 8, 0},
      {5, 3, 5, 3, 0},
      {1, 1, 1, 1, 0},
      {-1, 8, 0, 8, 1},
      {4, 0, 4, TypeParam::kDefaultGrowth, 1},
      {4, -2, 4, TypeParam::kDefaultGrowth, 1},
      {-3, 0, 0, TypeParam::kDefaultGrowth, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " growth " << c.growth);
    TypeParam a(c.capacity, c.growth);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    EXPECT_EQ(a.growth(), c.expected_growth);
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.data() == nullptr, c.expected_capacity == 0);
    this->expectAssertions(c.reports);
  }
  TypeParam defaults;
  EXPECT_EQ(defaults.capacity(), 0);
  EXPECT_EQ(defaults.growth(), 8);
}

TYPED_TEST(GrowableArrayTest, AppendGrowsByTheGrowthStep) {
  struct Case {
    int capacity;
    int growth;
    std::vector<int> capacities;  // the capacity after each append
  };
  const Case cases[] = {
      {0, 8, {8, 8, 8, 8, 8, 8, 8, 8, 16, 16}},
      {3, 4, {3, 3, 3, 7, 7, 7, 7, 11}},
      {0, 1, {1, 2, 3, 4}},
      {2, 2, {2, 2, 4, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " growth " << c.growth);
    TypeParam a(c.capacity, c.growth);
    EXPECT_EQ(a.data() == nullptr, c.capacity == 0);
    std::vector<int> expected;
    for (size_t i = 0; i < c.capacities.size(); ++i) {
      int index = a.append(this->el(static_cast<int>(100 + i)));
      expected.push_back(static_cast<int>(100 + i));
      EXPECT_EQ(index, static_cast<int>(i));
      EXPECT_EQ(a.capacity(), c.capacities[i]) << "after append " << i;
    }
    EXPECT_EQ(this->contents(a), expected);
  }
}

TYPED_TEST(GrowableArrayTest, InsertAtChecksTheIndexAndMovesElementsUp) {
  struct Case {
    int index;
    std::vector<int> expected;
    size_t reports;
  };
  const Case cases[] = {
      {0, {9, 1, 2, 3}, 0},
      {1, {1, 9, 2, 3}, 0},
      {2, {1, 2, 9, 3}, 0},
      {3, {1, 2, 3, 9}, 0},  // at count: an append
      {4, {1, 2, 3}, 1},
      {-1, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    for (int capacity : {3, 8}) {  // full block and room to spare
      SCOPED_TRACE(::testing::Message() << "index " << c.index << " capacity " << capacity);
      TypeParam a(capacity, 2);
      this->fill(a, {1, 2, 3});
      TypeParam& returned = a.insertAt(c.index, this->el(9));
      EXPECT_EQ(&returned, &a);
      EXPECT_EQ(this->contents(a), c.expected);
      this->expectAssertions(c.reports);
    }
  }
}

TYPED_TEST(GrowableArrayTest, InsertingAnElementOfTheArrayItselfSurvivesTheGrowth) {
  TypeParam a(3, 1);
  this->fill(a, {1, 2, 3});
  a.insertAt(0, *a.elementAt(2));  // the block is full: the growth replaces it
  EXPECT_EQ(this->contents(a), (std::vector<int>{3, 1, 2, 3}));
  a.append(*a.elementAt(1));
  EXPECT_EQ(this->contents(a), (std::vector<int>{3, 1, 2, 3, 1}));
}

TYPED_TEST(GrowableArrayTest, RemoveAtChecksTheIndexAndMovesElementsDown) {
  struct Case {
    int index;
    std::vector<int> expected;
    size_t reports;
  };
  const Case cases[] = {
      {0, {2, 3, 4}, 0},
      {1, {1, 3, 4}, 0},
      {3, {1, 2, 3}, 0},
      {4, {1, 2, 3, 4}, 1},
      {-1, {1, 2, 3, 4}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index);
    TypeParam a(4, 4);
    this->fill(a, {1, 2, 3, 4});
    EXPECT_EQ(&a.removeAt(c.index), &a);
    EXPECT_EQ(this->contents(a), c.expected);
    EXPECT_EQ(a.capacity(), 4);  // nothing shrinks the block
    this->expectAssertions(c.reports);
  }
}

TYPED_TEST(GrowableArrayTest, RemoveFirstAndLast) {
  TypeParam a;
  this->fill(a, {1, 2, 3});
  a.removeFirst();
  EXPECT_EQ(this->contents(a), (std::vector<int>{2, 3}));
  a.removeLast();
  EXPECT_EQ(this->contents(a), (std::vector<int>{2}));
  a.removeLast();
  EXPECT_EQ(a.length(), 0);
  a.removeLast();
  this->expectAssertions(1);
  EXPECT_EQ(a.length(), 0);
  a.removeFirst();
  this->expectAssertions(1);
  EXPECT_EQ(a.length(), 0);
}

TYPED_TEST(GrowableArrayTest, ElementAccessorsCheckTheIndex) {
  using E = Elements<TypeParam>;
  TypeParam a;
  this->fill(a, {5, 6, 7});
  EXPECT_EQ(E::value(E::get(a, 0)), 5);
  EXPECT_EQ(E::value(E::at(a, 2)), 7);
  EXPECT_EQ(E::value(*a.elementAt(1)), 6);
  EXPECT_EQ(E::value(E::first(a)), 5);
  EXPECT_EQ(E::value(E::last(a)), 7);
  EXPECT_EQ(a.firstRef(), a.elementAt(0));
  EXPECT_EQ(a.lastRef(), a.elementAt(2));
  *a.elementAt(1) = this->el(60);
  EXPECT_EQ(this->contents(a), (std::vector<int>{5, 60, 7}));
  EXPECT_EQ(this->pendingReports(), 0u);

  // A bad index reads a zero element and touches nothing of the array.
  const typename E::T zero{};
  for (int index : {-1, 3, 1000}) {
    SCOPED_TRACE(::testing::Message() << "index " << index);
    EXPECT_EQ(E::get(a, index), zero);
    this->expectAssertions(1);
    EXPECT_EQ(E::at(a, index), zero);
    this->expectAssertions(1);
    typename E::T* slot = a.elementAt(index);
    this->expectAssertions(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, zero);
    *slot = this->el(99);  // goes to the scratch element, not the array
    EXPECT_EQ(this->contents(a), (std::vector<int>{5, 60, 7}));
    a.setAt(index, this->el(99));
    this->expectAssertions(1);
    EXPECT_EQ(this->contents(a), (std::vector<int>{5, 60, 7}));
  }

  TypeParam empty;
  EXPECT_EQ(E::first(empty), zero);
  EXPECT_EQ(E::last(empty), zero);
  this->expectAssertions(2);
  EXPECT_EQ(*empty.firstRef(), zero);
  EXPECT_EQ(*empty.lastRef(), zero);
  this->expectAssertions(2);
}

TYPED_TEST(GrowableArrayTest, SetAtAndSetAll) {
  TypeParam a;
  this->fill(a, {1, 2, 3});
  EXPECT_EQ(&a.setAt(1, this->el(20)), &a);
  EXPECT_EQ(this->contents(a), (std::vector<int>{1, 20, 3}));
  EXPECT_EQ(&a.setAll(this->el(4)), &a);
  EXPECT_EQ(this->contents(a), (std::vector<int>{4, 4, 4}));
  a.setAll(*a.elementAt(0));
  EXPECT_EQ(this->contents(a), (std::vector<int>{4, 4, 4}));
  TypeParam empty;
  empty.setAll(this->el(1));
  EXPECT_EQ(empty.length(), 0);
}

TYPED_TEST(GrowableArrayTest, SetCapacityKeepsTheFirstElements) {
  struct Case {
    int n;
    std::vector<int> expected;
    int expected_capacity;
  };
  const Case cases[] = {
      {6, {1, 2, 3, 4}, 6},      // equal: nothing changes
      {10, {1, 2, 3, 4}, 10},    // larger
      {4, {1, 2, 3, 4}, 4},      // exactly the count
      {2, {1, 2}, 2},            // below the count: the count follows
      {1, {1}, 1},
      {0, {}, 0},                // frees the block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n);
    TypeParam a(6, 2);
    this->fill(a, {1, 2, 3, 4});
    const void* before = a.data();
    EXPECT_EQ(&a.setCapacity(c.n), &a);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    EXPECT_EQ(this->contents(a), c.expected);
    if (c.n == 0) {
      EXPECT_EQ(a.data(), nullptr);
    }
    if (c.n == 6) {
      EXPECT_EQ(a.data(), before);
    }
    // the array goes on working
    a.append(this->el(8));
    EXPECT_EQ(this->contents(a).back(), 8);
  }
}

TYPED_TEST(GrowableArrayTest, NegativeCapacityIsReportedAndEmptiesTheArray) {
  TypeParam a;
  this->fill(a, {1, 2});
  a.setCapacity(-1);
  // the bad argument, then the allocation that cannot be made
  this->expectAssertions(2);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.data(), nullptr);
}

TYPED_TEST(GrowableArrayTest, SetLengthGrowsExactlyAndChecksItsArgument) {
  struct Case {
    int n;
    int expected_length;
    int expected_capacity;
    size_t reports;
  };
  const Case cases[] = {
      {0, 0, 4, 0},
      {2, 2, 4, 0},
      {4, 4, 4, 0},
      {9, 9, 9, 0},  // grows to exactly n
      {-1, 3, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n);
    TypeParam a(4, 8);
    this->fill(a, {1, 2, 3});
    EXPECT_EQ(&a.setLength(c.n), &a);
    EXPECT_EQ(a.length(), c.expected_length);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    this->expectAssertions(c.reports);
    std::vector<int> kept = this->contents(a);
    for (int i = 0; i < c.expected_length && i < 3; ++i) EXPECT_EQ(kept[static_cast<size_t>(i)], i + 1);
  }
}

TYPED_TEST(GrowableArrayTest, SetGrowthChecksItsArgument) {
  TypeParam a(0, 8);
  EXPECT_EQ(&a.setGrowth(3), &a);
  EXPECT_EQ(a.growth(), 3);
  a.setGrowth(0);
  this->expectAssertions(1);
  EXPECT_EQ(a.growth(), 3);
  a.setGrowth(-5);
  this->expectAssertions(1);
  EXPECT_EQ(a.growth(), 3);
  a.append(this->el(1));
  EXPECT_EQ(a.capacity(), 3);
}

TYPED_TEST(GrowableArrayTest, AssignKeepsABlockThatIsLargeEnough) {
  struct Case {
    int capacity;
    std::vector<int> own;
    std::vector<int> other;
    int expected_capacity;
    bool same_block;
  };
  const Case cases[] = {
      {5, {7, 7}, {1, 2, 3}, 5, true},
      {2, {7, 7}, {1, 2, 3}, 3, false},   // replaced by exactly 3 slots
      {3, {}, {1, 2, 3}, 3, true},
      {0, {}, {1, 2, 3}, 3, false},
      {4, {7, 7, 7, 7}, {}, 4, true},     // an empty source empties the array
      {0, {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " other " << c.other.size());
    TypeParam a(c.capacity, 5);
    this->fill(a, c.own);
    TypeParam other(10, 2);
    this->fill(other, c.other);
    const void* before = a.data();
    EXPECT_EQ(&a.assign(other), &a);
    EXPECT_EQ(this->contents(a), c.other);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    EXPECT_EQ(a.growth(), 5);  // the growth step is kept
    if (c.same_block) {
      EXPECT_EQ(a.data(), before);
    } else {
      EXPECT_NE(a.data(), before);
    }
    EXPECT_EQ(this->contents(other), c.other);
  }
}

TYPED_TEST(GrowableArrayTest, AssignmentOperatorAndSelfAssignment) {
  TypeParam a(0, 4);
  this->fill(a, {1, 2, 3});
  const void* block = a.data();
  a.assign(a);
  EXPECT_EQ(a.data(), block);
  EXPECT_EQ(this->contents(a), (std::vector<int>{1, 2, 3}));
  TypeParam b;
  b = a;
  EXPECT_EQ(this->contents(b), (std::vector<int>{1, 2, 3}));
  EXPECT_NE(b.data(), a.data());
  TypeParam& self = a;
  a = self;
  EXPECT_EQ(this->contents(a), (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(GrowableArrayTest, CopyConstructorTakesCapacityCountAndGrowth) {
  TypeParam a(6, 3);
  this->fill(a, {4, 5});
  TypeParam copy(a);
  EXPECT_EQ(copy.capacity(), 6);
  EXPECT_EQ(copy.growth(), 3);
  EXPECT_EQ(this->contents(copy), (std::vector<int>{4, 5}));
  EXPECT_NE(copy.data(), a.data());
  copy.setAt(0, this->el(40));
  EXPECT_EQ(this->contents(a), (std::vector<int>{4, 5}));

  TypeParam empty(0, 2);
  TypeParam empty_copy(empty);
  EXPECT_EQ(empty_copy.capacity(), 0);
  EXPECT_EQ(empty_copy.data(), nullptr);
  EXPECT_EQ(empty_copy.growth(), 2);
}

TYPED_TEST(GrowableArrayTest, AppendArrayGrowsToExactlyTheSizeNeeded) {
  struct Case {
    int capacity;
    std::vector<int> own;
    std::vector<int> other;
    int expected_capacity;
  };
  const Case cases[] = {
      {4, {1, 2}, {}, 4},            // nothing changes, not even the capacity
      {0, {}, {}, 0},
      {4, {1, 2}, {3, 4}, 4},        // fits
      {4, {1, 2}, {3, 4, 5}, 5},     // exactly count + other's count
      {0, {}, {3, 4, 5}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity);
    TypeParam a(c.capacity, 8);
    this->fill(a, c.own);
    TypeParam other;
    this->fill(other, c.other);
    EXPECT_EQ(&a.appendArray(other), &a);
    std::vector<int> expected = c.own;
    expected.insert(expected.end(), c.other.begin(), c.other.end());
    EXPECT_EQ(this->contents(a), expected);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    if (c.expected_capacity == 0) {
      EXPECT_EQ(a.data(), nullptr);
    }
  }
}

TYPED_TEST(GrowableArrayTest, AppendArrayToItself) {
  TypeParam a(3, 8);
  this->fill(a, {1, 2, 3});
  a.appendArray(a);
  EXPECT_EQ(this->contents(a), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(a.capacity(), 6);
}

TYPED_TEST(GrowableArrayTest, FindSearchesFromTheStart) {
  struct Case {
    int value;
    int start;
    int found;
    int index;
  };
  const Case cases[] = {
      {1, 0, 1, 0},
      {2, 0, 1, 1},   // of two equal elements the lower index
      {2, 1, 1, 1},
      {2, 2, 1, 3},   // the one at or after the start
      {2, 4, 0, -7},
      {3, 0, 1, 2},
      {9, 0, 0, -7},
      {1, 5, 0, -7},  // a start at count finds nothing
      {1, 50, 0, -7},
      {1, -3, 1, 0},  // a start below 0 searches from 0
  };
  TypeParam a;
  this->fill(a, {1, 2, 3, 2, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value " << c.value << " start " << c.start);
    int index = -7;
    EXPECT_EQ(a.find(this->el(c.value), index, c.start), c.found);
    EXPECT_EQ(index, c.index);
  }
  int index = -7;
  EXPECT_EQ(a.find(this->el(5), index), 1);  // the start defaults to 0
  EXPECT_EQ(index, 4);
  TypeParam empty;
  EXPECT_EQ(empty.find(this->el(1), index, 0), 0);
}

TYPED_TEST(GrowableArrayTest, ReverseSwapsAroundTheMiddle) {
  const std::vector<std::vector<int>> cases = {{}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3, 4, 5}};
  for (const std::vector<int>& values : cases) {
    SCOPED_TRACE(::testing::Message() << values.size() << " elements");
    TypeParam a;
    this->fill(a, values);
    EXPECT_EQ(&a.reverse(), &a);
    EXPECT_EQ(this->contents(a), std::vector<int>(values.rbegin(), values.rend()));
  }
}

TYPED_TEST(GrowableArrayTest, SwapChecksBothIndices) {
  struct Case {
    int i;
    int j;
    std::vector<int> expected;
    size_t reports;
  };
  const Case cases[] = {
      {0, 2, {3, 2, 1}, 0},
      {2, 0, {3, 2, 1}, 0},
      {1, 1, {1, 2, 3}, 0},
      {0, 3, {1, 2, 3}, 1},
      {-1, 0, {1, 2, 3}, 1},
      {-1, 3, {1, 2, 3}, 2},  // two checks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "swap " << c.i << ", " << c.j);
    TypeParam a;
    this->fill(a, {1, 2, 3});
    EXPECT_EQ(&a.swap(c.i, c.j), &a);
    EXPECT_EQ(this->contents(a), c.expected);
    this->expectAssertions(c.reports);
  }
}

TYPED_TEST(GrowableArrayTest, AssertionReportsNameTheArraySource) {
  TypeParam a;
  a.removeAt(0);
  auto reports = this->expectReports(ReportKind::LibraryAssertion, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find("growable_array.h"), std::string::npos);
  EXPECT_NE(reports[0].text.find("index"), std::string::npos);
}

// Each instance passes its elements its own way.
class GrowableArrayInstancesTest : public TraceryTest {};

TEST_F(GrowableArrayInstancesTest, IdArrayReturnsThroughOutArguments) {
  IdEntry* entries = reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(0x1000));
  ObjectId first(entries);
  IdArray ids;
  EXPECT_EQ(ids.append(first), 0);
  EXPECT_EQ(ids.append(kNullId), 1);
  ObjectId out;
  EXPECT_EQ(&ids.at(out, 0), &out);
  EXPECT_EQ(out, first);
  EXPECT_EQ(&ids.first(out), &out);
  EXPECT_EQ(out, first);
  EXPECT_EQ(&ids.last(out), &out);
  EXPECT_TRUE(out.isNull());
  int index = -1;
  EXPECT_EQ(ids.find(kNullId, index), 1);
  EXPECT_EQ(index, 1);
}

TEST_F(GrowableArrayInstancesTest, PointerAndObserverArraysPassWordsByValue) {
  int objects[3] = {};
  PointerArray pointers(0, 2);
  for (int& object : objects) pointers.append(&object);
  EXPECT_EQ(pointers.at(1), &objects[1]);
  EXPECT_EQ(*static_cast<int*>(pointers.last()), 0);
  EXPECT_EQ(pointers.capacity(), 4);

  ObserverArray observers;
  observers.append(reinterpret_cast<uintptr_t>(&objects[0]));
  observers.append(0x1001u);  // a tagged id word
  EXPECT_EQ(observers.at(0), reinterpret_cast<uintptr_t>(&objects[0]));
  EXPECT_EQ(observers.at(1) & 1u, 1u);
  EXPECT_EQ(observers.first(), reinterpret_cast<uintptr_t>(&objects[0]));
}

}  // namespace
}  // namespace tracery

#pragma once
// Growable arrays: one array of pointer-sized elements with a growth step, in three
// instances that differ only in how an element passes in and out:
//   IdArray       object ids, taken by reference and returned through an out argument;
//   PointerArray  object pointers, taken and returned by value;
//   ObserverArray the observer entries of a persistent object: object pointers, or tagged id
//                 words with bit 0 set, taken and returned by value.
// The array owns its element block (object_new / object_delete), not what the elements name.
// Argument and bound errors go to report_library_assertion and the operation goes on without
// touching memory outside the block: a bad read gives a zero element, a bad write does nothing.
// No virtual operations.
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/base_services.h"
#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

// The shared behaviour. T is the element type (trivially copyable, zero for the zero element);
// Derived is the instance, which every "→ the array" member returns.
template <class T, class Derived>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr int kDefaultGrowth = 8;

  // Count 0. Capacity below 0 and growth step not above 0 are reported (the array then starts
  // with capacity 0, or with the default growth step).
  explicit GrowableArray(int capacity = 0, int growth = kDefaultGrowth) : growth_(growth) {
    if (growth <= 0) {
      report_library_assertion("growth > 0", __FILE__, __LINE__);
      growth_ = kDefaultGrowth;
    }
    if (capacity < 0) report_library_assertion("capacity >= 0", __FILE__, __LINE__);
    if (capacity > 0) {
      items_ = allocate(capacity);
      if (items_) {
        capacity_ = capacity;
      } else {
        report_library_assertion("items != nullptr", __FILE__, __LINE__);
      }
    }
  }

  // Takes other's capacity, count and growth step; an allocation failure leaves it empty with
  // capacity 0.
  GrowableArray(const GrowableArray& other) : growth_(other.growth_) {
    if (other.capacity_ > 0) {
      items_ = allocate(other.capacity_);
      if (!items_) {
        report_library_assertion("items != nullptr", __FILE__, __LINE__);
        return;
      }
      capacity_ = other.capacity_;
      count_ = other.count_;
      copy_elements(items_, other.items_, count_);
    }
  }

  ~GrowableArray() {
    if (items_) object_delete(items_);
  }

  GrowableArray& operator=(const GrowableArray& other) {
    assign(other);
    return *this;
  }

  // Copies other's count and elements, keeping the growth step; the block is replaced by one of
  // exactly other's count slots when the capacity is below it.
  Derived& assign(const GrowableArray& other) {
    if (&other == this) return self();
    if (capacity_ < other.count_) {
      T* block = allocate(other.count_);
      if (items_) object_delete(items_);
      items_ = block;
      if (!block) {
        report_library_assertion("items != nullptr", __FILE__, __LINE__);
        capacity_ = 0;
        count_ = 0;
        return self();
      }
      capacity_ = other.count_;
    }
    count_ = other.count_;
    copy_elements(items_, other.items_, count_);
    return self();
  }

  // The address of an element. A bad index is reported and gives the address of a zeroed
  // scratch element outside the array.
  T* elementAt(int index) {
    if (!in_range(index)) {
      report_library_assertion("index >= 0 && index < count", __FILE__, __LINE__);
      return scratch();
    }
    return items_ + index;
  }
  const T* elementAt(int index) const { return const_cast<GrowableArray*>(this)->elementAt(index); }

  Derived& setAt(int index, const T& element) {
    if (!in_range(index)) {
      report_library_assertion("index >= 0 && index < count", __FILE__, __LINE__);
      return self();
    }
    items_[index] = element;
    return self();
  }

  Derived& setAll(const T& element) {
    T value = element;
    for (int i = 0; i < count_; ++i) items_[i] = value;
    return self();
  }

  // Addresses of the first and last element; an empty array is reported (scratch element).
  T* firstRef() {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return scratch();
    }
    return items_;
  }
  const T* firstRef() const { return const_cast<GrowableArray*>(this)->firstRef(); }
  T* lastRef() {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return scratch();
    }
    return items_ + (count_ - 1);
  }
  const T* lastRef() const { return const_cast<GrowableArray*>(this)->lastRef(); }

  // Inserts at index count; the new element's index (count - 1 afterwards; -1 when the growth
  // failed and the array is empty).
  int append(const T& element) {
    insertAt(count_, element);
    return count_ - 1;
  }

  // Copies other's elements behind this array's, growing to exactly the size needed.
  Derived& appendArray(const GrowableArray& other) {
    if (other.count_ == 0) return self();
    int other_count = other.count_;
    long long needed = static_cast<long long>(count_) + other_count;
    if (needed > capacity_) {
      if (needed > INT_MAX) {
        report_library_assertion("count + other.count <= INT_MAX", __FILE__, __LINE__);
        return self();
      }
      setCapacity(static_cast<int>(needed));
      if (capacity_ < needed) return self();  // the growth failed: the array is empty
    }
    // After the growth, other's block is this one's when other is this array.
    copy_elements(items_ + count_, other.items_, other_count);
    count_ += other_count;
    return self();
  }

  // Inserts the element before index (0 <= index <= count), growing by the growth step when the
  // block is full. After a failed growth the array is empty and the element is not stored.
  Derived& insertAt(int index, const T& element) {
    if (index < 0 || index > count_) {
      report_library_assertion("index >= 0 && index <= count", __FILE__, __LINE__);
      return self();
    }
    T value = element;  // the element may live in the block that the growth replaces
    if (count_ >= capacity_) {
      long long grown = static_cast<long long>(count_) + growth_;
      if (grown > INT_MAX) {
        report_library_assertion("count + growth <= INT_MAX", __FILE__, __LINE__);
        return self();
      }
      setCapacity(static_cast<int>(grown));
      if (count_ >= capacity_) return self();
    }
    if (index < count_)
      std::memmove(static_cast<void*>(items_ + index + 1), items_ + index,
                   static_cast<size_t>(count_ - index) * sizeof(T));
    items_[index] = value;
    ++count_;
    return self();
  }

  Derived& removeAt(int index) {
    if (!in_range(index)) {
      report_library_assertion("index >= 0 && index < count", __FILE__, __LINE__);
      return self();
    }
    if (index < count_ - 1)
      std::memmove(static_cast<void*>(items_ + index), items_ + index + 1,
                   static_cast<size_t>(count_ - 1 - index) * sizeof(T));
    --count_;
    return self();
  }

  Derived& removeFirst() {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return self();
    }
    return removeAt(0);
  }

  Derived& removeLast() {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return self();
    }
    --count_;
    return self();
  }

  // Linear search from start (a start below 0 searches from 0) by word equality: 1 with the
  // first match's index in out, else 0 with out untouched.
  int find(const T& element, int& out_index, int start = 0) const {
    for (int i = start < 0 ? 0 : start; i < count_; ++i) {
      if (std::memcmp(&items_[i], &element, sizeof(T)) == 0) {
        out_index = i;
        return 1;
      }
    }
    return 0;
  }

  // Sets the count to n, growing to exactly n slots when the capacity is below n. New elements
  // are zero. n below 0 is reported and changes nothing.
  Derived& setLength(int n) {
    if (n < 0) {
      report_library_assertion("n >= 0", __FILE__, __LINE__);
      return self();
    }
    if (capacity_ < n) {
      setCapacity(n);
      if (capacity_ < n) return self();  // the growth failed: the array is empty
    }
    if (n > count_)
      std::memset(static_cast<void*>(items_ + count_), 0, static_cast<size_t>(n - count_) * sizeof(T));
    count_ = n;
    return self();
  }

  // Replaces the block by one of n slots keeping the first min(count, n) elements; 0 frees the
  // block. n below 0 is reported and, as a failed allocation, empties the array.
  Derived& setCapacity(int n) {
    if (n < 0) report_library_assertion("n >= 0", __FILE__, __LINE__);
    if (n == capacity_) return self();
    T* old = items_;
    if (n == 0) {
      items_ = nullptr;
      capacity_ = 0;
    } else {
      T* block = n > 0 ? allocate(n) : nullptr;
      if (block) {
        copy_elements(block, old, count_ < n ? count_ : n);
        items_ = block;
        capacity_ = n;
      } else {
        report_library_assertion("items != nullptr", __FILE__, __LINE__);
        items_ = nullptr;
        capacity_ = 0;
      }
    }
    if (old) object_delete(old);
    if (count_ > capacity_) count_ = capacity_;
    return self();
  }

  // n not above 0 is reported and keeps the growth step.
  Derived& setGrowth(int n) {
    if (n <= 0) {
      report_library_assertion("n > 0", __FILE__, __LINE__);
      return self();
    }
    growth_ = n;
    return self();
  }

  Derived& reverse() {
    for (int i = 0; i < count_ / 2; ++i) {
      T held = items_[i];
      items_[i] = items_[count_ - 1 - i];
      items_[count_ - 1 - i] = held;
    }
    return self();
  }

  // Swaps two elements; a bad index is reported (each checked) and nothing is swapped.
  Derived& swap(int i, int j) {
    bool good = true;
    if (!in_range(i)) {
      report_library_assertion("i >= 0 && i < count", __FILE__, __LINE__);
      good = false;
    }
    if (!in_range(j)) {
      report_library_assertion("j >= 0 && j < count", __FILE__, __LINE__);
      good = false;
    }
    if (good && i != j) {
      T held = items_[i];
      items_[i] = items_[j];
      items_[j] = held;
    }
    return self();
  }

  int length() const { return count_; }
  int count() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  int capacity() const { return capacity_; }
  int growth() const { return growth_; }
  // The element block (null while the capacity is 0).
  const T* data() const { return items_; }
  T* data() { return items_; }

 protected:
  // The element at index, or a reported zero element for a bad index.
  T valueAt(int index) const {
    if (!in_range(index)) {
      report_library_assertion("index >= 0 && index < count", __FILE__, __LINE__);
      return T{};
    }
    return items_[index];
  }
  T firstValue() const {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return T{};
    }
    return items_[0];
  }
  T lastValue() const {
    if (count_ == 0) {
      report_library_assertion("count != 0", __FILE__, __LINE__);
      return T{};
    }
    return items_[count_ - 1];
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  bool in_range(int index) const { return index >= 0 && index < count_; }

  static T* allocate(int slots) {
    return static_cast<T*>(object_new(static_cast<size_t>(slots) * sizeof(T)));
  }
  static void copy_elements(T* to, const T* from, int n) {
    if (n > 0) std::memcpy(static_cast<void*>(to), from, static_cast<size_t>(n) * sizeof(T));
  }
  // Where a bad reference access points: outside every array, zeroed on each use.
  static T* scratch() {
    static T slot{};
    slot = T{};
    return &slot;
  }

  T* items_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
  int growth_ = kDefaultGrowth;
};

// Object ids: taken by reference, returned through an out argument (which the getter returns).
class IdArray : public GrowableArray<ObjectId, IdArray> {
 public:
  using GrowableArray::GrowableArray;

  ObjectId& getAt(ObjectId& out, int index) const { return out = valueAt(index); }
  ObjectId& at(ObjectId& out, int index) const { return out = valueAt(index); }
  ObjectId& first(ObjectId& out) const { return out = firstValue(); }
  ObjectId& last(ObjectId& out) const { return out = lastValue(); }
};

// Object pointers, by value.
class PointerArray : public GrowableArray<void*, PointerArray> {
 public:
  using GrowableArray::GrowableArray;

  void* getAt(int index) const { return valueAt(index); }
  void* at(int index) const { return valueAt(index); }
  void* first() const { return firstValue(); }
  void* last() const { return lastValue(); }
};

// Observer entries, by value: an object pointer, or a tagged id word with bit 0 set.
class ObserverArray : public GrowableArray<uintptr_t, ObserverArray> {
 public:
  using GrowableArray::GrowableArray;

  uintptr_t getAt(int index) const { return valueAt(index); }
  uintptr_t at(int index) const { return valueAt(index); }
  uintptr_t first() const { return firstValue(); }
  uintptr_t last() const { return lastValue(); }
};

}  // namespace tracery

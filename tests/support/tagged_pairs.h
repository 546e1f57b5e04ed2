#pragma once
// Tagged filing without the interchange file: a writer that keeps the pairs it is given and a
// reader that hands out a list of pairs, stopping at its end as the interchange reader stops at
// the next object.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"
#include "serialization/tagged_serializer.h"

namespace tracery::testing {

// Pairs as the interchange reader delivers them; a text is copied and freed with the pair.
inline TypedValue text_pair(int16_t code, const char* text) {
  TypedValue source{};
  source.code = code;
  source.value.text = const_cast<char*>(text);
  TypedValue copy{};
  copy_group_value(&copy, &source);
  copy.next = nullptr;
  return copy;
}
inline TypedValue int_pair(int16_t code, int value) {
  TypedValue pair{};
  pair.code = code;
  pair.value.int16 = static_cast<int16_t>(value);
  return pair;
}
inline TypedValue real_pair(int16_t code, double value) {
  TypedValue pair{};
  pair.code = code;
  pair.value.real = value;
  return pair;
}
inline TypedValue point_pair(int16_t code, double x, double y, double z = 0.0) {
  TypedValue pair{};
  pair.code = code;
  pair.value.point[0] = x;
  pair.value.point[1] = y;
  pair.value.point[2] = z;
  return pair;
}

// Reads the pairs in strict order; keeps the statuses of the errors reported (the stop at the
// end of the list aside).
class PairListReader : public TaggedTextSerializer {
 public:
  explicit PairListReader(std::vector<TypedValue> pairs, int kind = 0) : pairs_(std::move(pairs)), kind_(kind) {
    setStrictOrder(1);
  }
  ~PairListReader() override {
    for (TypedValue& pair : pairs_) free_group_value(&pair);
  }
  int kind() const override { return kind_; }
  int fetchPair() override {
    if (pending_) {
      pending_ = 0;
      return 1;
    }
    free_group_value(&current_pair_);
    current_pair_.value = TypedValueData{};
    if (next_ >= pairs_.size()) {
      current_pair_.code = 0;
      pending_ = 1;
      reportError(StatusTaggedStopped, "%s", "end of pairs");
      return 0;
    }
    copy_group_value(&current_pair_, &pairs_[next_++]);
    current_pair_.next = nullptr;
    return 1;
  }
  Status reportErrorList(Status status, const char* text, va_list args) override {
    if (status != StatusTaggedStopped) reported.push_back(status);
    return TaggedTextSerializer::reportErrorList(status, text, args);
  }

  std::vector<Status> reported;

 private:
  std::vector<TypedValue> pairs_;
  size_t next_ = 0;
  int kind_;
};

// Keeps texts (copied), numbers, points and ids as pairs; the handle pair is left out (the
// interchange form carries it as hex text, which is the reader's business).
class PairCollector : public TaggedSerializer {
 public:
  enum class RecordName { Kept, LeftOut };
  // A body writer's collector may leave out the record name (code 0), which belongs to the
  // object header.
  explicit PairCollector(int kind = 0, RecordName record_name = RecordName::Kept)
      : kind_(kind), keepRecordName_(record_name == RecordName::Kept) {}
  ~PairCollector() override {
    for (TypedValue& pair : pairs) free_group_value(&pair);
  }
  int kind() const override { return kind_; }
  Status status() const override { return StatusOk; }
  Status writeText(int16_t code, const char* text) override {
    if (code == 0 && !keepRecordName_) return StatusOk;
    return push(text_pair(code, text ? text : ""));
  }
  Status writeHandle(int16_t, const Handle64*) override { return StatusOk; }
  Status writeId(int16_t code, const ObjectId* id) override {
    TypedValue node{};
    node.code = code;
    set_typed_value_id(&node, *id);
    return push(node);
  }
  Status writeInt8(int16_t code, int8_t value) override { return push(int_pair(code, value)); }
  Status writeInt16(int16_t code, int16_t value) override { return push(int_pair(code, value)); }
  Status writeUint16(int16_t code, uint16_t value) override { return push(int_pair(code, value)); }
  Status writeInt32(int16_t code, int32_t value) override {
    TypedValue pair{};
    pair.code = code;
    pair.value.int32 = value;
    return push(pair);
  }
  Status writeReal(int16_t code, double value, int) override { return push(real_pair(code, value)); }
  Status writePoint2d(int16_t code, const double* xy, int) override { return push(point_pair(code, xy[0], xy[1])); }
  Status writePoint3d(int16_t code, const double* p, int) override { return push(point_pair(code, p[0], p[1], p[2])); }
  Status writeVector3d(int16_t code, const double* p, int) override {
    return push(point_pair(code, p[0], p[1], p[2]));
  }

  // The pairs after the record name, copied, as a reader's input.
  std::vector<TypedValue> readerInput() const {
    std::vector<TypedValue> out;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 0) continue;
      TypedValue copy{};
      copy_group_value(&copy, &pair);
      copy.next = nullptr;
      out.push_back(copy);
    }
    return out;
  }
  // The first pair of the code; null when there is none.
  const TypedValue* find(int16_t code) const {
    for (const TypedValue& pair : pairs)
      if (pair.code == code) return &pair;
    return nullptr;
  }

  std::vector<TypedValue> pairs;

 private:
  Status push(TypedValue pair) {
    pairs.push_back(pair);
    return StatusOk;
  }

  int kind_;
  bool keepRecordName_;
};

}  // namespace tracery::testing

#pragma once
// Pairs as a tagged writer leaves them and a reader that gives them back in order, one pair
// of look-back: the header variables' tagged filing round trip without the interchange file.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "store/typed_values.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_serializer.h"

namespace tracery::testing {

class PairStore : public TaggedSerializer {
 public:
  ~PairStore() override {
    for (TypedValue& pair : pairs) free_group_value(&pair);
  }
  // Keeps a copy of the pair; a text is copied with it.
  Status writeItem(const TypedValue* node) override {
    TypedValue copy{};
    copy_group_value(&copy, node);
    copy.next = nullptr;
    pairs.push_back(copy);
    return StatusOk;
  }
  // The next pair; 1 at the end of the pairs.
  Status readPair(TypedValue* out) override {
    if (next >= pairs.size()) return 1;
    last = next;
    *out = pairs[next++];
    return StatusOk;
  }
  Status pushBack() override {
    next = last;
    return StatusOk;
  }
  Status status() const override { return status_; }
  // Counts the errors reported and keeps the last one's status.
  Status reportErrorList(Status status, const char*, va_list) override {
    ++errors;
    return status_ = status;
  }
  void addText(int16_t code, const std::string& text) {
    TypedValue node{};
    node.code = code;
    node.value.text = const_cast<char*>(text.c_str());
    writeItem(&node);
  }

  std::vector<TypedValue> pairs;
  size_t next = 0;
  size_t last = 0;
  int errors = 0;
  Status status_ = StatusOk;
};

}  // namespace tracery::testing

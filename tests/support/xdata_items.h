#pragma once
// Item chains of extended data written as tables in tests: an Item per node, built into a chain
// and read back from one.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "store/typed_values.h"
#include "platform/runtime_objects.h"
#include "serialization/group_codes.h"

namespace tracery::testing {

struct XItem {
  int16_t code;
  std::string text;  // texts, names, control texts
  double values[3] = {0, 0, 0};
  bool operator==(const XItem&) const = default;
};

inline XItem xtext(int16_t code, const std::string& text) { return {code, text}; }
inline XItem xreal(int16_t code, double a, double b = 0, double c = 0) { return {code, "", {a, b, c}}; }

inline void PrintTo(const XItem& item, std::ostream* os) {
  *os << item.code << ":" << item.text << "/" << item.values[0] << "," << item.values[1] << "," << item.values[2];
}

// A chain (app_list_free) of the items: texts, reals and points only.
inline TypedValue* xchain_of(const std::vector<XItem>& items) {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  for (const XItem& item : items) {
    TypedValue* node = app_list_node_new(item.code);
    if (group_code_value_type(item.code) == kValueText) {
      node->value.text = static_cast<char*>(string_heap_alloc(item.text.size() + 1));
      std::memcpy(node->value.text, item.text.c_str(), item.text.size() + 1);
    } else {
      for (int i = 0; i < 3; ++i) node->value.point[i] = item.values[i];
    }
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
  }
  return first;
}

inline std::vector<XItem> xitems_of(const TypedValue* chain) {
  std::vector<XItem> out;
  for (const TypedValue* node = chain; node; node = node->next) {
    XItem item{node->code, ""};
    const int type = group_code_value_type(node->code);
    if (type == kValueText) {
      item.text = node->value.text ? node->value.text : "<null>";
    } else if (type == kValuePoint) {
      for (int i = 0; i < 3; ++i) item.values[i] = node->value.point[i];
    } else if (type == kValueReal) {
      item.values[0] = node->value.real;
    }
    out.push_back(item);
  }
  return out;
}

}  // namespace tracery::testing

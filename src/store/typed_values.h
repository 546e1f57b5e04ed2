#pragma once
// Typed value nodes: the linked lists of (group code, value) that the object model exchanges with
// the command core and with external applications. Each node holds its group code and a value of
// up to 24 bytes whose form follows the code; texts and byte blocks that a node points to belong
// to its list. In-process only: nodes hold native pointers.
//
// The same nodes carry the plain value lists of external applications (type code 5000 + the
// exchange tag); their conversion to and from exchange items lives in appinterface/app_values.
#include <cstdint>

namespace tracery {

struct TypedValueChunk {
  uint16_t length;  // byte count
  void* data;      // the bytes (owned by the node's list)
};

union TypedValueData {
  double real;
  double point[3];
  int16_t int16;  // also 8-bit values
  int32_t int32;
  int32_t words[2];
  char* text;  // zero-terminated, of the interface string heap
  TypedValueChunk chunk;
  uint8_t handle[8];  // most significant byte first
  void* pointer;
  uint8_t bytes[24];
};
static_assert(sizeof(TypedValueData) == 24);

struct TypedValue {
  TypedValue* next;
  int16_t code;
  TypedValueData value;
};

// A new node with the code, a null link and an empty value; null when out of memory (a
// message is printed).
TypedValue* app_list_node_new(int16_t code);
// Frees a chain with what its nodes own: a byte block for codes 310..319 and 1004; a text for
// codes that carry texts (codes 1000..4999 counted less 1000: 0..9, 100..109, 300..309) and -4,
// and for the type code 5005. Null is accepted. Returns 100.
int app_list_free(TypedValue* first);
// 1 when a node of that code owns a text, 2 when it owns a byte block, else 0.
int app_node_owned_value(int16_t code);

}  // namespace tracery

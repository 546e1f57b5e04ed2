// Fuzzes the tagged reader with pair lists built from arbitrary bytes, walking them as an
// object reader does: pairs, boundary checks, capture resets and push-backs.
//
// Input: one byte of reader flags (bit 0 capturing, bit 1 strict order, bit 2 kind 0), one
// byte that chooses the boundary checks, then pairs: a 16-bit code (low byte first) and a
// value in the form of the code's value type (texts and chunks with a length byte before
// them, ids as one byte that picks an entry). Input that ends inside a value ends the list.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "model/objects/id_resolution.h"
#include "platform/runtime_objects.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// Reports of broken invariants are faults here: the reader must hold its own for any input.
void trap_on_assertion(ReportKind kind, const char*) {
  if (kind == ReportKind::Assertion || kind == ReportKind::LibraryAssertion) __builtin_trap();
}

IdEntry g_entries[3];

// One node of the list; false when the input ends inside it.
bool read_node(ByteInput& in, TypedValue* node) {
  uint8_t code_bytes[2];
  if (!in.take(code_bytes, 2)) return false;
  node->code = static_cast<int16_t>(code_bytes[0] | (code_bytes[1] << 8));
  uint8_t n = 0;
  switch (group_code_value_type(node->code)) {
    case kValueText: {
      if (!in.byte(&n)) return false;
      std::string text(n, '\0');
      if (!in.take(text.data(), n)) return false;
      return duplicate_interface_string(text.c_str(), &node->value.text) == StatusOk;
    }
    case kValueChunk: {
      if (!in.byte(&n)) return false;
      if (n == 0) return true;
      node->value.chunk.data = string_heap_alloc(n);
      if (!node->value.chunk.data) return false;
      node->value.chunk.length = n;
      return in.take(node->value.chunk.data, n);
    }
    case kValueReal: return in.take(&node->value.real, sizeof node->value.real);
    case kValueInt32: return in.take(&node->value.int32, sizeof node->value.int32);
    case kValueInt16:
    case kValueInt8: return in.take(&node->value.int16, sizeof node->value.int16);
    case kValueHandle: return in.take(node->value.handle, sizeof node->value.handle);
    case kValuePoint: return in.take(node->value.point, sizeof node->value.point);
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId:
      if (!in.byte(&n)) return false;
      set_typed_value_id(node, n % 4 == 3 ? ObjectId() : ObjectId(&g_entries[n % 4]));
      return true;
    default:
      return true;
  }
}

// A reader over the list; each pair it moves into its current pair is a copy it owns.
class ListReader : public TaggedTextSerializer {
 public:
  ListReader(const TypedValue* first, int kind) : next_(first), kind_(kind) {}
  int kind() const override { return kind_; }
  int fetchPair() override {
    if (pending_) {
      pending_ = 0;
      return 1;
    }
    if (!next_) {
      current_pair_.code = kCodeRecordName;
      current_pair_.value = TypedValueData{};
      pending_ = 1;
      reportError(StatusTaggedStopped, "end of the list");
      return 0;
    }
    copy_group_value(&current_pair_, next_);
    current_pair_.next = nullptr;
    next_ = next_->next;
    return 1;
  }
  bool exhausted() const { return next_ == nullptr; }

 private:
  const TypedValue* next_;
  int kind_;
};

void check_reader(const ListReader& reader) {
  if (std::strlen(reader.messageText()) >= static_cast<size_t>(kTaggedMessageSize)) __builtin_trap();
  if (reader.status() == StatusTaggedStopped) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(trap_on_assertion);
  ByteInput in(data, size);
  uint8_t flags = 0, checks = 0;
  in.byte(&flags);
  in.byte(&checks);

  TypedValue* first = nullptr;
  TypedValue** tail = &first;
  int count = 0;
  for (;;) {
    TypedValue* node = app_list_node_new(0);
    if (!node) break;
    const bool whole = read_node(in, node);
    *tail = node;  // a partly read node is freed with the list
    tail = &node->next;
    if (!whole) break;
    ++count;
  }

  {
    ListReader reader(first, (flags & 4) ? 0 : 3);
    auto set_flags = [&] {
      reader.setCapturing(flags & 1);
      reader.setStrictOrder((flags & 2) >> 1);
    };
    set_flags();
    const int steps = 4 * count + 16;
    for (int step = 0; step < steps; ++step) {
      TypedValue out{};
      const Status status = reader.readPair(&out);
      check_reader(reader);
      if (status == StatusOk) {
        if (out.code != reader.currentPair().code) __builtin_trap();
        // Now and then give the pair back, as a reader that looked one pair ahead does.
        if (((checks >> (step % 8)) & 1) && !reader.pending()) reader.pushBack();
        continue;
      }
      if (status == StatusTaggedStopped) {
        const char* marker = reader.currentText();
        const std::string expected = marker ? marker : "";
        switch ((checks + step) % 3) {
          case 0: reader.atEndOfObject(); break;
          case 1: reader.atExtendedData(); break;
          default: reader.expectSubclassMarker((step & 1) ? expected.c_str() : "Entity"); break;
        }
        check_reader(reader);
        if (reader.isStopped() && reader.exhausted()) break;
        if (!reader.isStopped() && reader.status() == StatusOk) continue;
      }
      // An error, or a stop that was not accepted: start the next object.
      reader.clearStatus();
      reader.resetCapture();
      if (reader.exhausted() && !reader.pending()) break;
      if (step % 2) set_flags();
    }
  }
  // The list owns texts of codes that the list freer does not know; free every value first.
  for (TypedValue* node = first; node; node = node->next) free_group_value(node);
  app_list_free(first);
  return 0;
}

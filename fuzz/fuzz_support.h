#pragma once
// What the fuzz targets share: quiet report and output sinks, a trap for a broken expectation,
// a consumer of the input bytes, group-coded pairs built from those bytes, input files in the
// private work directory, and a database that is renewed now and then.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/tagged_pairs.h"
#include "api/facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/runtime_objects.h"
#include "platform/work_dir.h"
#include "serialization/group_codes.h"

namespace tracery::fuzzing {

using testing::PairCollector;
using testing::PairListReader;
using testing::text_pair;

// The readers report and go on for malformed input; only crashes and sanitizer findings count.
inline void quiet_report(ReportKind, const char*) {}
inline void quiet_output(const char*) {}

// A broken expectation is a finding.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Once per process: reports and printed lines go nowhere and the object module is started.
inline void start_module_quietly() {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    module_start();
    return true;
  }();
  (void)started;
}

// Hands out the input bytes in order; a request the rest cannot fill takes nothing.
class ByteInput {
 public:
  ByteInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool take(void* out, size_t n) {
    if (size_ - at_ < n) return false;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  bool byte(uint8_t* out) { return take(out, 1); }
  // A length byte and that many bytes of text.
  bool text(std::string* out) {
    uint8_t length = 0;
    if (!byte(&length)) return false;
    out->assign(length, '\0');
    return length == 0 || take(out->data(), length);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// One pair from the input, appended to pairs: a byte choosing the group code (an index into
// codes, or 255 followed by a raw 16-bit code, low byte first), then the value in the form of the
// code's value type: texts with a length byte before them (copied, owned by the pair), reals and
// points as raw doubles, 16-bit and 32-bit numbers. Ids are always null and take no bytes, as do
// codes of no value type; chunk and handle codes are left out, as the record readers take none.
// False when the input ends inside the pair.
inline bool read_coded_pair(ByteInput& in, const int16_t* codes, size_t code_count, std::vector<TypedValue>* pairs) {
  uint8_t pick = 0;
  if (!in.byte(&pick)) return false;
  TypedValue pair{};
  if (pick == 255) {
    uint8_t raw[2];
    if (!in.take(raw, 2)) return false;
    pair.code = static_cast<int16_t>(raw[0] | (raw[1] << 8));
  } else {
    pair.code = codes[pick % code_count];
  }
  switch (group_code_value_type(pair.code)) {
    case kValueText: {
      std::string text;
      if (!in.text(&text)) return false;
      pairs->push_back(text_pair(pair.code, text.c_str()));
      return true;
    }
    case kValueReal:
      if (!in.take(&pair.value.real, sizeof pair.value.real)) return false;
      break;
    case kValuePoint:
      if (!in.take(pair.value.point, sizeof pair.value.point)) return false;
      break;
    case kValueInt16:
    case kValueInt8:
      if (!in.take(&pair.value.int16, sizeof pair.value.int16)) return false;
      break;
    case kValueInt32:
      if (!in.take(&pair.value.int32, sizeof pair.value.int32)) return false;
      break;
    case kValueChunk:
    case kValueHandle:
      return true;
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId:
      set_typed_value_id(&pair, kNullId);
      break;
    default:
      break;
  }
  pairs->push_back(pair);
  return true;
}

// The path of a file of the given name in the private work directory.
inline std::string work_file(const char* name) { return std::string(private_work_dir()) + "/" + name; }

// Makes the bytes the whole of the file.
inline void write_input_file(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// Makes the bytes the whole of the file and opens it; null when it cannot be opened.
inline Stream* open_input_file(const std::string& path, const uint8_t* data, size_t size, const char* mode = "r+b") {
  write_input_file(path, data, size);
  return stream_open(path.c_str(), mode);
}

// A database that is replaced by a fresh one after a number of inputs, so that entries added by
// references stay few. Its object lives to the end of the process.
class RenewedDatabase {
 public:
  static constexpr int kInputsPerDatabase = 256;

  // The database for this input; renewed tells whether it was made for it.
  DatabaseFacade* next(bool* renewed = nullptr) {
    const bool fresh = !database_ || ++inputs_ > kInputsPerDatabase;
    if (fresh) {
      if (database_) delete_runtime_object(database_);
      database_ = new_database_facade();
      inputs_ = 0;
      if (!database_) __builtin_trap();
    }
    if (renewed) *renewed = fresh;
    return database_;
  }
  DatabaseFacade* current() const { return database_; }

 private:
  DatabaseFacade* database_ = nullptr;
  int inputs_ = 0;
};

}  // namespace tracery::fuzzing

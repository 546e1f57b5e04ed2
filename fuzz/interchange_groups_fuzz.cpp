// Fuzzes the interchange group reader with arbitrary files of either form: every group read
// stays within its bounds, and looking ahead leaves the current group as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/interchange_reader.h"
#include "platform/file_streams.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  static const std::string path = std::string(private_work_dir()) + "/fuzz.ixf";
  write_input_file(path, data, size);
  Stream* stream = stream_open(path.c_str(), "rb");
  if (!stream) return 0;
  int two_byte = 0;
  const int binary = detect_interchange_form(stream, &two_byte);
  InterchangeGroupReader reader(stream, binary, two_byte);
  for (int groups = 0; groups < 100000 && reader.readGroup(); ++groups) {
    check(std::strlen(reader.text()) <= static_cast<size_t>(kIxLineLimit));
    check(reader.chunkLength() >= 0 && reader.chunkLength() <= kIxChunkLimit);
    if (groups % 16 == 0) {
      const int code = reader.code();
      const long long offset = reader.savePosition(nullptr);
      reader.findGroupAhead(10);
      check(reader.code() == code && reader.savePosition(nullptr) == offset);
    }
  }
  check(reader.failure() != kIxReadOk);
  stream_close(stream);
  set_output_sink(nullptr);
  return 0;
}

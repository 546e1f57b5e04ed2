// Fuzzes the preview-section readers over arbitrary file bytes: the framing check that loading
// runs and the full read of the directory and blocks that a file chooser runs.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "model/objects/preview_section.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  static const std::string path = work_file("preview.bin");
  Stream* stream = open_input_file(path, data, size, "rb");
  if (!stream) return 0;
  {
    StreamSerializer serializer(stream);
    PreviewSection* section = nullptr;
    if (read_preview_section(&section, nullptr, &serializer) == StatusOk) delete section;
    serializer.clearStatus();
    if (serializer.seek(0, 0) == StatusOk) {
      PreviewContents contents;
      read_preview_contents(&serializer, &contents);
    }
  }
  stream_close(stream);
  return 0;
}

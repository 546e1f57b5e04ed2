// Fuzzes the preview-section readers over arbitrary file bytes: the framing check that loading
// runs and the full read of the directory and blocks that a file chooser runs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/base_services.h"
#include "platform/work_dir.h"
#include "serialization/preview_section.h"
#include "serialization/stream_serializer.h"

namespace {
void quiet(tracery::ReportKind, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  set_report_sink(quiet);
  static std::string path = std::string(private_work_dir()) + "/preview.bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Stream* stream = stream_open(path.c_str(), "rb");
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

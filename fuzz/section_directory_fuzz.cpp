// Fuzzes the section directory's readers over arbitrary file bytes: the framed section or the
// bare body (long or short form). A directory that reads loads the bytes of its further sections
// where the file holds them, and is written again and read back to the same fields.
//
// Input: one byte of flags (bit 0 compare stored check values, bit 1 read the bare body, bit 2
// with the bare body: the short form), then the file.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "model/file_layout/section_directory.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

bool same_fields(const SectionDirectory& a, const SectionDirectory& b, bool with_preview) {
  if (a.versionKey() != b.versionKey() || a.codePage() != b.codePage() || a.directoryWord() != b.directoryWord() ||
      a.directoryByte() != b.directoryByte() || a.extraCount() != b.extraCount())
    return false;
  if (with_preview && a.previewPosition() != b.previewPosition()) return false;
  for (int i = 0; i < kFixedSectionCount; ++i)
    if (a.entryKind(i) != b.entryKind(i) || a.entryPosition(i) != b.entryPosition(i) || a.entrySize(i) != b.entrySize(i))
      return false;
  for (int i = 0; i < a.extraCount(); ++i)
    if (a.extraKind(i) != b.extraKind(i) || a.extraPosition(i) != b.extraPosition(i) || a.extraSize(i) != b.extraSize(i))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet_report);
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const bool body_only = (flags & 2) != 0;
  const int short_form = body_only && (flags & 4) ? 1 : 0;
  static const std::string path = work_file("section_directory.bin");
  static const std::string again_path = work_file("section_directory_again.bin");
  Stream* stream = open_input_file(path, data + 1, size - 1);
  if (!stream) return 0;
  g_debug_switches = (flags & 1) ? kDebugVerifyCheckValues : 0;
  {
    StreamSerializer file(stream);
    SectionDirectory directory;
    const Status status = body_only ? directory.readBody(&file, short_form) : directory.readSection(&file);
    check(directory.extraCount() >= 0);
    if (status == StatusOk) {
      check(directory.extraCount() <= static_cast<int32_t>(size));
      // The further sections' bytes, where the file holds them; the position is kept.
      const int32_t here = file.tell();
      for (int i = 0; i < directory.extraCount() && i < 16; ++i) {
        file.clearStatus();
        const Status loaded = directory.loadExtraSection(i, &file);
        check((loaded == StatusOk) == (directory.hasExtraStream(i) == 1));
        check(file.tell() == here);
      }
      Stream* again_stream = open_input_file(again_path, nullptr, 0);
      if (again_stream) {
        StreamSerializer again(again_stream);
        SectionDirectory back;
        if (body_only) {
          check(directory.writeBody(&again, short_form) == StatusOk);
          again.seek(0, 0);
          check(back.readBody(&again, short_form) == StatusOk);
        } else {
          check(directory.writeSection(&again) == StatusOk);
          check(again.tell() == directory.sectionSize());
          again.seek(0, 0);
          g_debug_switches = kDebugVerifyCheckValues;
          check(back.readSection(&again) == StatusOk);
        }
        check(same_fields(directory, back, !short_form));
        stream_close(again_stream);
      }
    }
  }
  stream_close(stream);
  reset_section_directory_state();
  return 0;
}

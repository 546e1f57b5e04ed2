#include "model/database/section_markers.h"

#include <cstring>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/database/table_handle_block.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/header_variables.h"
#include "model/objects/preview_section.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

namespace tracery {

int (*g_section_scan_poll)() = poll_cancel;

namespace {

constexpr int kScanMessages = 684;
constexpr int kFoundTwiceId = 1, kScanFinishedId = 2, kScanPercentId = 3;
constexpr int kPollEveryBlocks = 10;

const uint8_t* marker(int index) {
  switch (index) {
    case 0: return kHeaderBlockSentinel;
    case 1: return kSectionDirectorySentinel;
    case 2: return kClassSectionSentinel;
    case 3: return kPreviewSentinel;
    default: return kTableHandleBlockSentinel;
  }
}

// The markers and their complements, made once, with the bytes that begin one of them (most
// bytes of a file begin none and are passed over at one look each).
struct Patterns {
  uint8_t bytes[kSectionMarkerCount][2][kSectionMarkerSize];
  bool first[256] = {};
  Patterns() {
    for (int m = 0; m < kSectionMarkerCount; ++m) {
      for (int i = 0; i < kSectionMarkerSize; ++i) {
        bytes[m][0][i] = marker(m)[i];
        bytes[m][1][i] = static_cast<uint8_t>(~marker(m)[i]);
      }
      first[bytes[m][0][0]] = first[bytes[m][1][0]] = true;
    }
  }
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

void say(int id) {
  if (const char* text = lookup_message(kScanMessages, id)) {
    print_message("%s", text);
    print_message("\n");
  }
}

}  // namespace

int scan_section_markers(Serializer* file, SectionMarkerScan* scan, int stop_early,
                         std::vector<SectionMarkerMatch>* every) {
  *scan = SectionMarkerScan{};
  if (!file || file->seek(0, 2) != StatusOk) {
    if (file) file->clearStatus();
    return 0;
  }
  const int32_t length = file->tell();
  scan->length = length > 0 ? length : 0;
  const Patterns& p = patterns();
  uint8_t block[kSectionMarkerBlock];
  int32_t at = 0;
  int told = -1;
  for (int index = 0; scan->length - at >= kSectionMarkerSize; ++index) {
    if (index > 0) {
      const int percent = static_cast<int>(int64_t{at} * 100 / scan->length);
      const char* format = lookup_message(kScanMessages, kScanPercentId);
      if (percent != told && format && format_has_one_conversion(format, 'd')) {
        print_message(format, percent);
        print_message("\n");
        told = percent;
      }
      if (index % kPollEveryBlocks == 0 && g_section_scan_poll && g_section_scan_poll()) {
        scan->interrupted = true;
        return 0;
      }
    }
    const int32_t count = scan->length - at < kSectionMarkerBlock ? scan->length - at : kSectionMarkerBlock;
    if (file->seek(at, 0) != StatusOk || file->readRaw(block, count) != StatusOk) {
      file->clearStatus();
      return 0;
    }
    for (int32_t i = 0; i + kSectionMarkerSize <= count; ++i) {
      if (!p.first[block[i]]) continue;
      for (int m = 0; m < kSectionMarkerCount; ++m) {
        for (int side = 0; side < 2; ++side) {
          if (block[i] != p.bytes[m][side][0] || std::memcmp(block + i, p.bytes[m][side], kSectionMarkerSize) != 0)
            continue;
          // A list of every match keeps the earlier places too.
          if (scan->found[m][side] >= 0 && !every) say(kFoundTwiceId);
          scan->found[m][side] = at + i;
          if (every) every->push_back(SectionMarkerMatch{m, side, at + i});
          if (++scan->matches == 2 && stop_early) return 1;
        }
      }
    }
    // The next block repeats the last 15 bytes, where a marker may begin.
    at += count - (kSectionMarkerSize - 1);
  }
  say(kScanFinishedId);
  scan->complete = true;
  return scan->matches > 1 ? 1 : 0;
}

int drawing_file_recoverable(Serializer* file) {
  if (!file || file->seek(0, 2) != StatusOk) {
    if (file) file->clearStatus();
    return 0;
  }
  if (file->tell() < kSectionMarkerSize) return 0;
  SectionMarkerScan scan;
  return scan_section_markers(file, &scan, 1);
}

void reset_section_markers_state() { g_section_scan_poll = poll_cancel; }
TR_REGISTER_STATE_RESET(reset_section_markers_state, kResetRankDataModel)

}  // namespace tracery

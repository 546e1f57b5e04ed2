#include "model/database/section_markers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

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

// The markers and their complements, made once, with the places of each byte value in them.
struct Patterns {
  struct Place {
    int marker;
    int side;
    int offset;
  };
  uint8_t bytes[kSectionMarkerCount][2][kSectionMarkerSize];
  // The places of each byte value that another byte follows, and the pairs of bytes there.
  std::vector<Place> places[256];
  uint64_t pairs[65536 / 64] = {};
  Patterns() {
    for (int m = 0; m < kSectionMarkerCount; ++m)
      for (int i = 0; i < kSectionMarkerSize; ++i) {
        bytes[m][0][i] = marker(m)[i];
        bytes[m][1][i] = static_cast<uint8_t>(~marker(m)[i]);
      }
    for (int m = 0; m < kSectionMarkerCount; ++m)
      for (int side = 0; side < 2; ++side)
        for (int i = 0; i + 1 < kSectionMarkerSize; ++i) {
          places[bytes[m][side][i]].push_back(Place{m, side, i});
          const unsigned pair = pair_at(bytes[m][side] + i);
          pairs[pair / 64] |= uint64_t{1} << (pair % 64);
        }
  }
  static unsigned pair_at(const uint8_t* at) { return at[0] | (unsigned{at[1]} << 8); }
  bool hasPair(unsigned pair) const { return (pairs[pair / 64] >> (pair % 64)) & 1; }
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
  uint8_t copy[kSectionMarkerBlock];
  // A file in memory is looked at where it lies; any other is read block by block.
  auto block = [&](int32_t at, int32_t count) -> const uint8_t* {
    int32_t ahead = 0;
    const uint8_t* in_place = nullptr;
    if (file->seek(at, 0) == StatusOk) in_place = file->bytesAhead(&ahead);
    if (in_place && ahead >= count) return in_place;
    if (file->seek(at, 0) != StatusOk || file->readRaw(copy, count) != StatusOk) {
      file->clearStatus();
      return nullptr;
    }
    return copy;
  };
  return scan_section_markers(length > 0 ? length : 0, block, scan, stop_early, every);
}

int scan_section_markers(int32_t length, const std::function<const uint8_t*(int32_t, int32_t)>& bytes,
                         SectionMarkerScan* scan, int stop_early, std::vector<SectionMarkerMatch>* every) {
  *scan = SectionMarkerScan{};
  scan->length = length > 0 ? length : 0;
  const Patterns& p = patterns();
  std::vector<SectionMarkerMatch> hits;
  int32_t at = 0;
  int told = -1;
  for (int index = 0; scan->length - at >= kSectionMarkerSize; ++index) {
    if (index > 0) {
      const int percent = static_cast<int>(int64_t{at} * 100 / scan->length);
      const char* format = percent != told ? lookup_message(kScanMessages, kScanPercentId) : nullptr;
      if (format && format_has_one_conversion(format, 'd')) {
        print_message(format, percent);
        print_message("\n");
      }
      told = percent;
      if (index % kPollEveryBlocks == 0 && g_section_scan_poll && g_section_scan_poll()) {
        scan->interrupted = true;
        return 0;
      }
    }
    const int32_t count = scan->length - at < kSectionMarkerBlock ? scan->length - at : kSectionMarkerBlock;
    const uint8_t* block = bytes(at, count);
    if (!block) return 0;
    // The 15 pairs of neighbouring bytes of a marker begin at 15 neighbouring places, so that a
    // marker that begins in the block holds exactly one pair at an index that is a multiple of
    // 15: only those pairs are looked up, and only one that some marker holds is looked at.
    hits.clear();
    constexpr int32_t kStride = kSectionMarkerSize - 1;
    for (int32_t j = 0; j + 1 < count; j += kStride) {
      if (!p.hasPair(Patterns::pair_at(block + j))) continue;
      for (const Patterns::Place& place : p.places[block[j]]) {
        const int32_t i = j - place.offset;
        if (i < 0 || i + kSectionMarkerSize > count) continue;
        if (std::memcmp(block + i, p.bytes[place.marker][place.side], kSectionMarkerSize) == 0)
          hits.push_back(SectionMarkerMatch{place.marker, place.side, at + i});
      }
    }
    std::sort(hits.begin(), hits.end(), [](const SectionMarkerMatch& a, const SectionMarkerMatch& b) {
      return a.position != b.position ? a.position < b.position
                                      : (a.marker != b.marker ? a.marker < b.marker : a.side < b.side);
    });
    for (const SectionMarkerMatch& hit : hits) {
      // A list of every match keeps the earlier places too.
      if (scan->found[hit.marker][hit.side] >= 0 && !every) say(kFoundTwiceId);
      scan->found[hit.marker][hit.side] = hit.position;
      if (every) every->push_back(hit);
      if (++scan->matches == 2 && stop_early) return 1;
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

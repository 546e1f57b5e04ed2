#include "model/database/record_scan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "foundation/record_stream.h"
#include "model/database/section_markers.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/object_records.h"
#include "serialization/memory_serializer.h"

namespace tracery {

namespace {

// The longest record a frame may claim, as the record reader allows.
constexpr uint32_t kLongestScannedRecord = 0x10000000;
// The most further sections a directory found by its marker is tried with.
constexpr int kMostExtraSections = 64;
// The smallest body: a class number and a handle's count byte.
constexpr uint32_t kShortestBody = 3;
// The longest frame looked at out of step once the budget of check values is spent.
constexpr uint32_t kShortFrame = 256;
// How often the walk polls for a user break, as the marker scan does: every ten blocks.
constexpr int64_t kPollEveryBytes = 10 * int64_t{kSectionMarkerBlock};

uint16_t word_at(const uint8_t* bytes, int64_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

using Range = std::pair<int64_t, int64_t>;  // [first, end)

// The ranges of the file that hold sections: each marker and complement, the bytes between a
// marker and the complement that closes it, and every directory found by its marker with the
// sections of its save that lie before it (from the first record on). Directories are read from
// the file, whose serializer runs their check value.
std::vector<Range> section_ranges(Serializer* file, const std::vector<SectionMarkerMatch>& matches, int64_t from) {
  std::vector<Range> ranges;
  ranges.reserve(matches.size());
  constexpr int kDirectoryMarker = 1;
  for (size_t i = 0; i < matches.size(); ++i) {
    const SectionMarkerMatch& m = matches[i];
    ranges.emplace_back(m.position, int64_t{m.position} + kSectionMarkerSize);
    if (m.marker != kDirectoryMarker && m.side == 0) {
      // The complement of the same marker that follows before another of the same marker.
      for (size_t j = i + 1; j < matches.size(); ++j) {
        if (matches[j].marker != m.marker) continue;
        if (matches[j].side == 1) ranges.emplace_back(m.position, int64_t{matches[j].position} + kSectionMarkerSize);
        break;
      }
    }
    if (m.marker != kDirectoryMarker || m.side != 0) continue;
    // A directory ends with its marker; its length follows from the count of its entries.
    const int64_t end = int64_t{m.position} + kSectionMarkerSize;
    SectionDirectory directory(0);
    for (int extra = 0; extra <= kMostExtraSections; ++extra) {
      const int64_t start = end - kDirectorySectionBaseSize - int64_t{kSectionEntryFileSize} * (kFixedSectionCount + extra);
      if (start < 0) break;
      file->clearStatus();
      if (file->seek(static_cast<int32_t>(start), 0) != StatusOk || directory.readSection(file) != StatusOk ||
          directory.extraCount() != extra || file->tell() != end)
        continue;
      // The save's own sections before it: its object map, free-space state and further
      // sections (the header and classes at the front lie before the records).
      int64_t first = start;
      auto take = [&](uint32_t position) {
        if (position != 0 && int64_t{position} >= from && int64_t{position} < first) first = position;
      };
      for (int s = 2; s < kFixedSectionCount; ++s) take(directory.entryPosition(s));
      for (int s = 0; s < directory.extraCount(); ++s) take(directory.extraPosition(s));
      ranges.emplace_back(first, end);
      break;
    }
    file->clearStatus();
  }
  std::sort(ranges.begin(), ranges.end());
  // Merged, so that each byte belongs to at most one range.
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// The size of the record framed at the position, ending at or before limit and no longer than
// longest, with its check value right; 0 when there is none. With body, where its body begins and
// its length; with checked, the bytes run through the check value are added to it.
int64_t record_frame_at(const uint8_t* bytes, int64_t at, int64_t limit, std::pair<int64_t, uint32_t>* body = nullptr,
                        uint32_t longest = kLongestScannedRecord, int64_t* checked = nullptr) {
  if (at + 2 > limit) return 0;
  const uint16_t first = word_at(bytes, at);
  uint32_t length = first;
  int64_t words = 2;
  if (first & 0x8000u) {
    if (at + 4 > limit) return 0;
    length = (first & 0x7FFFu) | (uint32_t{word_at(bytes, at + 2)} << 15);
    words = 4;
  }
  if (length < kShortestBody || length > longest) return 0;
  const int64_t size = words + length + 2;
  if (at + size > limit) return 0;
  if (checked) *checked += words + length;
  const uint16_t check = crc16_continue(crc16_start_value(), bytes + at, static_cast<size_t>(words + length));
  if (check != word_at(bytes, at + words + length)) return 0;
  if (body) *body = {at + words, length};
  return size;
}

}  // namespace

MemorySerializer* read_file_image(Serializer* file) {
  if (!file || file->seek(0, 2) != StatusOk) return nullptr;
  const int32_t size = file->tell();
  if (size <= 0 || size > kLargestFileImage) return nullptr;
  auto* image = new (std::nothrow) MemorySerializer();
  if (!image || !image->filingContext()) {
    delete image;
    return nullptr;
  }
  // The file is read once, straight into the image's own block. The copy is no part of a
  // checked run: the check value of the file's context is kept as it stood, not run over the
  // whole file.
  FilingContext* context = file->filingContext();
  const FilingContext before = context ? *context : FilingContext();
  if (context) context->stopCheck();
  uint8_t* bytes = image->buffer().takeForFilling(size);
  const bool read = bytes && file->seek(0, 0) == StatusOk && file->readRaw(bytes, size) == StatusOk;
  if (context) *context = before;
  if (!read) {
    delete image;
    return nullptr;
  }
  if (context) *image->filingContext() = *context;
  return image;
}

Status scan_drawing_records(Serializer* file, int64_t from, std::vector<ScannedRecord>* out) {
  if (!file || !out) return StatusMissingArgument;
  std::unique_ptr<MemorySerializer> image(read_file_image(file));
  file->clearStatus();
  if (!image) return StatusFileNotAvailable;
  SectionMarkerScan scan;
  std::vector<SectionMarkerMatch> matches;
  try {
    scan_section_markers(image.get(), &scan, 0, &matches);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  if (scan.interrupted) return StatusRecoveryFailed;
  if (!scan.complete) return StatusFileNotAvailable;
  const int64_t length = scan.length;
  const uint8_t* bytes = image->buffer().data();
  std::vector<Range> sections;
  try {
    sections = section_ranges(file, matches, from);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }

  size_t next = 0;  // the first section that ends after the walk's position
  auto limit_at = [&](int64_t at) {
    while (next < sections.size() && sections[next].second <= at) ++next;
    return next < sections.size() && sections[next].first > at ? sections[next].first : length;
  };
  // Whether the bytes at the position are a record, a section or the end.
  auto continues = [&](int64_t at) {
    if (at >= length) return true;
    while (next < sections.size() && sections[next].second <= at) ++next;
    if (next < sections.size() && sections[next].first <= at) return true;
    return record_frame_at(bytes, at, limit_at(at)) > 0;
  };
  bool in_step = false;  // the walk stands where a record taken ended
  // Bytes that are no record may each claim a long frame: the check values run over frames met
  // out of step are bounded by a few times the file's length, after which only short frames are
  // looked at there, so that damaged bytes never cost more than linear work.
  int64_t checked = 0;
  const int64_t budget = 8 * length + (int64_t{1} << 20);
  int64_t polled = 0;
  int64_t at = std::max<int64_t>(from, 0);
  while (at < length) {
    if (at - polled >= kPollEveryBytes) {
      polled = at;
      if (g_section_scan_poll && g_section_scan_poll()) return StatusRecoveryFailed;
    }
    while (next < sections.size() && sections[next].second <= at) ++next;
    if (next < sections.size() && sections[next].first <= at) {
      at = sections[next].second;
      in_step = false;
      continue;
    }
    const int64_t limit = limit_at(at);
    std::pair<int64_t, uint32_t> body;
    const uint32_t longest = in_step || checked < budget ? kLongestScannedRecord : kShortFrame;
    const int64_t size = record_frame_at(bytes, at, limit, &body, longest, in_step ? nullptr : &checked);
    const size_t section = next;
    if (size > 0 && (in_step || continues(at + size))) {
      next = section;
      uint16_t number = 0;
      Handle64 handle;
      const auto readable = static_cast<int32_t>(std::min<int64_t>(length - body.first, INT32_MAX));
      const Status head = readObjectRecordBodyHead(bytes + body.first, body.second, &number, &handle, readable);
      if (head == StatusOk && !handle.isNull()) {
        try {
          out->push_back(ScannedRecord{handle, static_cast<int32_t>(at)});
        } catch (const std::bad_alloc&) {
          return StatusOutOfMemory;
        }
        at += size;
        in_step = true;
        continue;
      }
    }
    next = section;
    ++at;
    in_step = false;
  }
  return StatusOk;
}

}  // namespace tracery

#include "model/database/record_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "foundation/record_stream.h"
#include "model/database/section_markers.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/object_records.h"
#include "platform/state_reset.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/memory_serializer.h"

namespace tracery {

int64_t g_record_scan_window = kRecordScanWindow;

void reset_record_scan_state() { g_record_scan_window = kRecordScanWindow; }
TR_REGISTER_STATE_RESET(reset_record_scan_state, kResetRankDataModel)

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

// The smallest window: a block of the marker scan and the head of any record fit in it.
constexpr int64_t kSmallestWindow = 1024;
// What the walk keeps ahead of its position in the window, and the piece in which bytes beyond
// the window are read.
constexpr int64_t kWalkAhead = 64 << 10;
constexpr int64_t kPieceBytes = 64 << 10;
// The body bytes that hold a record's head, and those that decoding its common form in place
// loads.
constexpr uint32_t kHeadBytes = 32;
constexpr int64_t kOpeningLoadBytes = 10;

// A window of the file in memory that moves forward as the scan goes. Bytes beyond it are read
// from the file in pieces without moving it. The reads are no part of a checked run: the check
// value of the file's context is kept as it stood.
class FileWindow {
 public:
  FileWindow(Serializer* file, int64_t length) : file_(file), length_(length) {}

  // The buffer: the capacity asked for (at least the smallest window), halved while it cannot be
  // had; false when not even the smallest can.
  bool allocate(int64_t capacity) {
    capacity = std::min(std::max(capacity, kSmallestWindow), std::max<int64_t>(length_, kSmallestWindow));
    for (;;) {
      data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
      if (data_) break;
      if (capacity == kSmallestWindow) return false;
      capacity = std::max(capacity / 2, kSmallestWindow);
    }
    capacity_ = capacity;
    return true;
  }
  int64_t end() const { return end_; }
  int64_t capacity() const { return capacity_; }

  // The bytes [at, at + count) where they lie in the window; null when they are not all in it.
  const uint8_t* in(int64_t at, int64_t count) const {
    return at >= start_ && at + count <= end_ ? data_.get() + (at - start_) : nullptr;
  }

  // Moves the window to begin at the position when it does not hold the count bytes from there
  // (or the file's rest), keeping what it holds from there on: false when the file cannot be read.
  bool reach(int64_t at, int64_t count) {
    count = std::min({count, capacity_, length_ - at});
    if (count <= 0 || in(at, count)) return true;
    const int64_t size = std::min(capacity_, length_ - at);
    int64_t kept = 0;
    if (at >= start_ && at < end_) {
      kept = end_ - at;
      std::memmove(data_.get(), data_.get() + (at - start_), static_cast<size_t>(kept));
    }
    start_ = at;
    end_ = at + kept;
    if (!read(at + kept, size - kept, data_.get() + kept)) return false;
    end_ = at + size;
    return true;
  }

  // The count bytes from the position, copied out from the window or from the file.
  bool copy(int64_t at, int64_t count, uint8_t* out) {
    return each_piece(at, count, [&](const uint8_t* bytes, int64_t n) {
      std::memcpy(out, bytes, static_cast<size_t>(n));
      out += n;
    });
  }

  // The check value continued over the count bytes from the position.
  bool check(int64_t at, int64_t count, uint16_t* value) {
    return each_piece(at, count, [&](const uint8_t* bytes, int64_t n) {
      *value = crc16_continue(*value, bytes, static_cast<size_t>(n));
    });
  }

 private:
  template <typename Take>
  bool each_piece(int64_t at, int64_t count, Take take) {
    if (at < 0 || count < 0 || at + count > length_) return false;
    while (count > 0) {
      int64_t n = 0;
      if (at >= start_ && at < end_) {
        n = std::min(count, end_ - at);
        take(data_.get() + (at - start_), n);
      } else {
        n = std::min(count, kPieceBytes);
        if (at < start_) n = std::min(n, start_ - at);
        if (!piece_) piece_.reset(new (std::nothrow) uint8_t[kPieceBytes]);
        if (!piece_ || !read(at, n, piece_.get())) return false;
        take(piece_.get(), n);
      }
      at += n;
      count -= n;
    }
    return true;
  }

  bool read(int64_t at, int64_t count, uint8_t* out) {
    if (count <= 0) return true;
    FilingContext* context = file_->filingContext();
    const FilingContext before = context ? *context : FilingContext();
    if (context) context->stopCheck();
    const bool done = at <= INT32_MAX && count <= INT32_MAX &&
                      file_->seek(static_cast<int32_t>(at), 0) == StatusOk &&
                      file_->readRaw(out, static_cast<int32_t>(count)) == StatusOk;
    if (context) *context = before;
    file_->clearStatus();
    return done;
  }

  Serializer* file_;
  int64_t length_;
  int64_t capacity_ = 0;
  int64_t start_ = 0;
  int64_t end_ = 0;
  std::unique_ptr<uint8_t[]> data_;
  std::unique_ptr<uint8_t[]> piece_;
};

// The size of the record framed at the position, ending at or before limit and no longer than
// longest, with its check value right; 0 when there is none, -1 when the file cannot be read.
// With body, where its body begins and its length; with checked, the bytes run through the check
// value are added to it.
int64_t record_frame_at(FileWindow& window, int64_t at, int64_t limit, std::pair<int64_t, uint32_t>* body = nullptr,
                        uint32_t longest = kLongestScannedRecord, int64_t* checked = nullptr) {
  if (at + 2 > limit) return 0;
  const int64_t head_count = std::min<int64_t>(4, limit - at);
  uint8_t head[4];
  const uint8_t* h = window.in(at, head_count);
  if (!h) {
    if (!window.copy(at, head_count, head)) return -1;
    h = head;
  }
  const uint16_t first = word_at(h, 0);
  uint32_t length = first;
  int64_t words = 2;
  if (first & 0x8000u) {
    if (at + 4 > limit) return 0;
    length = (first & 0x7FFFu) | (uint32_t{word_at(h, 2)} << 15);
    words = 4;
  }
  if (length < kShortestBody || length > longest) return 0;
  const int64_t size = words + length + 2;
  if (at + size > limit) return 0;
  if (checked) *checked += words + length;
  uint16_t check = crc16_start_value();
  uint16_t stored = 0;
  if (const uint8_t* all = window.in(at, size)) {
    check = crc16_continue_short(check, all, static_cast<size_t>(words + length));
    stored = word_at(all, words + length);
  } else {
    uint8_t tail[2];
    if (!window.check(at, words + length, &check) || !window.copy(at + words + length, 2, tail)) return -1;
    stored = word_at(tail, 0);
  }
  if (check != stored) return 0;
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
  if (file->seek(0, 2) != StatusOk) {
    file->clearStatus();
    return StatusFileNotAvailable;
  }
  const int64_t length = file->tell();
  if (length <= 0) return StatusFileNotAvailable;
  FileWindow window(file, length);
  if (!window.allocate(g_record_scan_window)) return StatusOutOfMemory;
  bool unread = false;
  auto block = [&](int32_t at, int32_t count) -> const uint8_t* {
    if (!window.reach(at, count)) {
      unread = true;
      return nullptr;
    }
    return window.in(at, count);
  };
  SectionMarkerScan scan;
  std::vector<SectionMarkerMatch> matches;
  try {
    scan_section_markers(static_cast<int32_t>(length), block, &scan, 0, &matches);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  if (scan.interrupted) return StatusRecoveryFailed;
  if (!scan.complete || unread) return StatusFileNotAvailable;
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
  // Whether the bytes at the position are a record, a section or the end (-1: unreadable).
  auto continues = [&](int64_t at) -> int {
    if (at >= length) return 1;
    while (next < sections.size() && sections[next].second <= at) ++next;
    if (next < sections.size() && sections[next].first <= at) return 1;
    const int64_t size = record_frame_at(window, at, limit_at(at));
    return size < 0 ? -1 : size > 0 ? 1 : 0;
  };
  bool in_step = false;  // the walk stands where a record taken ended
  // Bytes that are no record may each claim a long frame: the check values run over frames met
  // out of step are bounded by a few times the file's length, after which only short frames are
  // looked at there, so that damaged bytes never cost more than linear work.
  int64_t checked = 0;
  const int64_t budget = 8 * length + (int64_t{1} << 20);
  const int64_t ahead = std::min(kWalkAhead, window.capacity());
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
    if (!window.reach(at, ahead)) return StatusFileNotAvailable;
    const int64_t limit = limit_at(at);
    if (in_step) {
      // Records one after another, each whole in the window before the next section: taken here
      // by the same checks, without the walk's other cases. Anything else goes the general way.
      const int64_t end = std::min(limit, window.end());
      const uint8_t* base = window.in(at, 0);
      const int64_t first = at;
      try {
        while (base && at + 4 <= end && at - polled < kPollEveryBytes) {
          const uint8_t* p = base + (at - first);
          uint32_t body_length = word_at(p, 0);
          int64_t words = 2;
          if (body_length & 0x8000u) {
            body_length = (body_length & 0x7FFFu) | (uint32_t{word_at(p, 2)} << 15);
            words = 4;
          }
          const int64_t size = words + body_length + 2;
          if (body_length < kShortestBody || body_length > kLongestScannedRecord || at + size > end ||
              crc16_continue_short(crc16_start_value(), p, static_cast<size_t>(words + body_length)) !=
                  word_at(p, words + body_length))
            break;
          // The head decoded in place, as readObjectRecordBodyHead decodes the common form.
          uint16_t number = 0;
          Handle64 handle;
          int used = 0;
          if (window.end() - (at + words) < kOpeningLoadBytes ||
              !BlockMemorySerializer::decodeRecordOpeningAt(p + words, 0, int64_t{body_length} * 8, &number, &handle,
                                                            &used) ||
              number == 0 || handle.isNull())
            break;
          out->push_back(ScannedRecord{handle, static_cast<int32_t>(at), false});
          at += size;
        }
      } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
      }
      if (at != first) continue;
    }
    std::pair<int64_t, uint32_t> body;
    const uint32_t longest = in_step || checked < budget ? kLongestScannedRecord : kShortFrame;
    const int64_t size = record_frame_at(window, at, limit, &body, longest, in_step ? nullptr : &checked);
    if (size < 0) return StatusFileNotAvailable;
    const size_t section = next;
    const int follows = size > 0 && !in_step ? continues(at + size) : 1;
    if (follows < 0) return StatusFileNotAvailable;
    if (size > 0 && follows) {
      next = section;
      // The body's head where it lies, or copied out of the file.
      const auto count = static_cast<int32_t>(std::min(body.second, kHeadBytes));
      uint8_t copied[kHeadBytes];
      const uint8_t* head = window.in(body.first, count);
      int32_t readable = 0;
      if (head) {
        readable = static_cast<int32_t>(std::min<int64_t>(window.end() - body.first, INT32_MAX));
      } else {
        if (!window.copy(body.first, count, copied)) return StatusFileNotAvailable;
        head = copied;
        readable = count;
      }
      uint16_t number = 0;
      Handle64 handle;
      bool erased = false;
      Status status = readObjectRecordBodyHead(head, body.second, &number, &handle, readable);
      if (status != StatusOk && body.second <= kHeadBytes && erasureRecordBody(head, body.second, &handle)) {
        status = StatusOk;
        erased = true;
      }
      if (status == StatusOk && !handle.isNull()) {
        try {
          out->push_back(ScannedRecord{handle, static_cast<int32_t>(at), erased});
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

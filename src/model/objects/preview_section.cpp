/*
 * Makes the preview images, writes them with a description as a framed section, and reads such a
 * section back. Writing puts down a zero length, then a directory and its blocks, and finally
 * returns to fill in the length before adding the closing sentinel. The two readers share the
 * framing checks: one skips the content and hands back a fresh section, the other validates the
 * directory and loads each block. The serializer's position carries the state between these steps,
 * so their order matters.
 */
#include "model/objects/preview_section.h"

#include <cstring>
#include <limits>
#include <new>

#include "drawing/header_globals.h"
#include "foundation/config_store.h"
#include "model/objects/preview_image.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "model/objects/display_link.h"
#include "serialization/serializer.h"

namespace tracery {

namespace {

// The mode is the index, so the order of the entries is the mapping; preview_image_kinds takes its
// upper bound from the array's size.
constexpr uint16_t kImageKindsOfMode[] = {kPreviewKindBitmap, 0, kPreviewKindBitmap | kPreviewKindVector,
                                          kPreviewKindVector};

// The set-up values of the two images.
constexpr int32_t kBitmapWidth = 256;
constexpr int32_t kBitmapHeight = 256;
// PreviewImage::setUp accepts these values: the size is at least the 8-byte vector header and the
// flags fit in 16 bits.
constexpr int32_t kVectorLargestData = 32000;
constexpr int32_t kVectorFlags = 0;

void closing_sentinel(uint8_t out[16]) {
  // The operand of ~ is promoted to int, so the cast keeps the low byte: 0x1F becomes 0xE0.
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(~kPreviewSentinel[i]);
}

Status first_failure(Status held, Status next) { return held != StatusOk ? held : next; }

// Reads the opening sentinel and L, and bounds L by the end of the data (or by limit when the
// serializer cannot tell its end). *after_length is the position after L.
Status read_framing_head(Serializer* serializer, uint32_t limit, uint32_t* length, int32_t* after_length) {
  uint8_t bytes[16];
  if (Status s = serializer->readRaw(bytes, 16); s != StatusOk) return s;
  if (std::memcmp(bytes, kPreviewSentinel, 16) != 0) return StatusSentinelMismatch;
  if (Status s = serializer->readUint32(length); s != StatusOk) return s;
  *after_length = serializer->tell();
  int32_t end = -1;
  if (*after_length >= 0 && serializer->seek(0, 2) == StatusOk) end = serializer->tell();
  // Goes back to the content even when the seek to the end failed, since the callers continue
  // reading from here.
  if (*after_length >= 0 && serializer->seek(*after_length, 0) != StatusOk) return StatusStreamError;
  if (end >= 0 && *after_length >= 0) {
    // The 16 bytes of the closing sentinel are kept out of the room: with L ending at 120 and the
    // data at 300, a length of 164 passes and 165 fails. Signed 64-bit arithmetic lets a cut-off
    // file show up as a negative room.
    const int64_t room = static_cast<int64_t>(end) - *after_length - 16;
    if (room < 0 || *length > room) return StatusStreamError;
  } else if (*length > limit) {
    return StatusStreamError;
  }
  return StatusOk;
}

Status read_closing_sentinel(Serializer* serializer) {
  uint8_t bytes[16];
  uint8_t expected[16];
  if (Status s = serializer->readRaw(bytes, 16); s != StatusOk) return s;
  closing_sentinel(expected);
  return std::memcmp(bytes, expected, 16) == 0 ? StatusOk : StatusSentinelMismatch;
}

}  // namespace

int preview_image_kinds(int mode) {
  constexpr int kModes = static_cast<int>(sizeof(kImageKindsOfMode) / sizeof(kImageKindsOfMode[0]));
  return mode >= 0 && mode < kModes ? kImageKindsOfMode[mode] : 0;
}

PreviewSection::PreviewSection() : image_kinds_(preview_image_kinds(preview_image_mode())) {}

PreviewSection::~PreviewSection() {
  deleteImages();
  mem_free(description_);
}

void PreviewSection::deleteImages() {
  delete bitmap_;
  delete vector_;
  bitmap_ = nullptr;
  vector_ = nullptr;
}

Status PreviewSection::setDescription(const char* text) {
  // The old copy is freed before the text is read, so the argument must not point into the stored
  // description.
  mem_free(description_);
  description_ = nullptr;
  if (!text) return StatusOk;
  const size_t length = std::strlen(text);
  if (length > kPreviewDescriptionLongest) return StatusTextTooLong;
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (!copy) return StatusOutOfMemory;
  std::memcpy(copy, text, length + 1);
  description_ = copy;
  return StatusOk;
}

Status PreviewSection::makeImages(int fromCurrentViewport, int viewportNumber) {
  if (enabled_ != 1) return StatusOk;
  int number = viewportNumber;
  // A current viewport that is null or in no chain gives number 0, which names no viewport, so the
  // render below fails.
  if (fromCurrentViewport) {
    number = viewport_number(g_current_viewport);
  } else if (!g_tiled_mode && g_viewport_list && g_viewport_list == sheet_viewport()) {
    number = -1;
  }
  PreviewCaptureContext capture(number);
  // Read again here because the mode may have changed since the constructor stored its kinds.
  image_kinds_ = preview_image_kinds(preview_image_mode());
  deleteImages();

  Status status = StatusOk;
  if (image_kinds_ & kPreviewKindBitmap) {
    bitmap_ = new (std::nothrow) PreviewImage(PreviewImageKind::Bitmap);
    if (!bitmap_) status = StatusOutOfMemory;
    if (status == StatusOk) status = capture.attach(bitmap_);
    if (status == StatusOk) status = bitmap_->setUp(kBitmapWidth, kBitmapHeight);
  }
  if (status == StatusOk && (image_kinds_ & kPreviewKindVector)) {
    vector_ = new (std::nothrow) PreviewImage(PreviewImageKind::Vector);
    if (!vector_) status = StatusOutOfMemory;
    if (status == StatusOk) status = capture.attach(vector_);
    if (status == StatusOk) status = vector_->setUp(kVectorLargestData, kVectorFlags);
  }
  // With no kinds selected nothing is attached and render would answer a failure, so it is skipped
  // and having no images counts as success.
  if (status == StatusOk && image_kinds_ != 0) status = capture.render(fromCurrentViewport);
  if (status != StatusOk) {
    // The context lets go of the images before they are deleted; whichever step failed, the caller
    // gets the same status.
    capture.detach(bitmap_);
    capture.detach(vector_);
    deleteImages();
    return StatusOutOfMemory;
  }
  return StatusOk;
}

Status PreviewSection::write(Serializer* serializer) {
  if (!serializer) {
    TR_ASSERT(serializer != nullptr);
    return StatusNullArgument;
  }
  if (Status s = serializer->writeRaw(kPreviewSentinel, 16); s != StatusOk) return s;
  // Position of the length field, which holds zero until the content has been written and
  // measured.
  const int32_t p = serializer->tell();
  if (p < 0) return StatusStreamError;
  if (Status s = serializer->writeUint32(0); s != StatusOk) return s;

  // A failed capture leaves both pointers null, and the section is then written with the
  // description as its single entry.
  if (enabled_ == 1 && !bitmap_ && !vector_) makeImages(0, -1);

  const size_t text_length = description_ ? std::strlen(description_) : 0;
  PreviewDirectoryEntry entries[3];
  int count = 0;
  // A 10-character text takes 11 bytes and is padded to 80; a 100-character text takes 101 and
  // gets no padding.
  const size_t text_block =
      text_length + 1 > kPreviewDescriptionBlockSize ? text_length + 1 : kPreviewDescriptionBlockSize;
  entries[count++] = {kPreviewDescriptionEntry, 0, static_cast<uint32_t>(text_block)};
  if (bitmap_) entries[count++] = {kPreviewBitmapEntry, 0, bitmap_->dataSize()};
  if (vector_) entries[count++] = {kPreviewVectorEntry, 0, vector_->dataSize()};

  // Blocks follow the directory without gaps. Every size is bounded (the description by
  // setDescription, the images by their set-up), so the offsets fit a file position.
  uint32_t offset = static_cast<uint32_t>(p) + 4 + 1 + kPreviewDirectoryEntrySize * static_cast<uint32_t>(count);
  // With p = 1000 and both images at their set-up sizes, the directory ends at 1032. An 80-byte
  // description starts there, the bitmap at 1112 and the vector image at 66656, ending at 66664.
  for (int i = 0; i < count; ++i) {
    entries[i].offset = offset;
    offset += entries[i].size;
  }

  // From here a failure is held instead of returned, so that the images are still deleted and the
  // closing steps below still attempted.
  Status failure = serializer->writeUint8(static_cast<uint8_t>(count));
  for (int i = 0; i < count && failure == StatusOk; ++i) {
    failure = serializer->writeUint8(entries[i].kind);
    if (failure == StatusOk) failure = serializer->writeUint32(entries[i].offset);
    if (failure == StatusOk) failure = serializer->writeUint32(entries[i].size);
  }

  for (int i = 0; i < count && failure == StatusOk; ++i) {
    const PreviewDirectoryEntry& entry = entries[i];
    if (entry.kind == kPreviewDescriptionEntry) {
      static const uint8_t kZeros[kPreviewDescriptionBlockSize] = {};
      failure = description_ ? serializer->writeRaw(description_, static_cast<int32_t>(text_length + 1))
                             : serializer->writeRaw(kZeros, 1);
      // Without a description the single zero above counts as the text's terminator, leaving 79
      // bytes. The rest is above zero just when the block has the least size, so kZeros is long
      // enough.
      const uint32_t rest = entry.size - static_cast<uint32_t>(text_length + 1);
      if (failure == StatusOk && rest > 0) failure = serializer->writeRaw(kZeros, static_cast<int32_t>(rest));
      continue;
    }
    const PreviewImage* image = entry.kind == kPreviewBitmapEntry ? bitmap_ : vector_;
    void* buffer = mem_alloc(entry.size);
    if (!buffer) {
      // The directory announced a block that cannot be filled: the content is dropped (L = 0),
      // which keeps the framing whole.
      failure = StatusOutOfMemory;
      break;
    }
    failure = image->copyData(buffer, entry.size);
    if (failure == StatusOk) failure = serializer->writeRaw(buffer, static_cast<int32_t>(entry.size));
    mem_free(buffer);
  }

  // Done on failure too, so a later write captures new images instead of storing these again.
  deleteImages();

  int64_t length = 0;
  if (failure == StatusOk) {
    const int32_t end = serializer->tell();
    // L leaves out its own 4 bytes: in the example above, 66664 - 1000 - 4 = 65660.
    length = end >= 0 ? static_cast<int64_t>(end) - p - 4 : -1;
    if (length < 0) {
      failure = StatusStreamError;
      length = 0;
    }
  }
  Status s = serializer->seek(p, 0);
  if (s == StatusOk) s = serializer->writeUint32(static_cast<uint32_t>(length));
  // Writing the length leaves the position right after that field, so a relative seek by L reaches
  // the end of the last block. After a failure L is 0 and the closing sentinel goes directly
  // behind the field.
  if (s == StatusOk) s = serializer->seek(static_cast<int32_t>(length), 1);
  uint8_t closing[16];
  closing_sentinel(closing);
  if (s == StatusOk) s = serializer->writeRaw(closing, 16);
  return first_failure(failure, s);
}

Status read_preview_section(PreviewSection** out, DatabaseImpl* database, Serializer* serializer) {
  static_cast<void>(database);
  if (!out || !serializer) {
    TR_ASSERT(out != nullptr && serializer != nullptr);
    return StatusNullArgument;
  }
  *out = nullptr;
  uint32_t length = 0;
  int32_t after_length = 0;
  // The limit applies when the end of the data is unknown; it keeps L within int32_t for the
  // relative seek below.
  if (Status s = read_framing_head(serializer, std::numeric_limits<int32_t>::max() - 16, &length, &after_length);
      s != StatusOk) {
    return s;
  }
  PreviewSection* section = new (std::nothrow) PreviewSection();
  if (!section) return StatusOutOfMemory;
  Status s = serializer->seek(static_cast<int32_t>(length), 1);
  if (s == StatusOk) s = read_closing_sentinel(serializer);
  if (s != StatusOk) {
    delete section;
    return s;
  }
  *out = section;
  return StatusOk;
}

Status read_preview_contents(Serializer* serializer, PreviewContents* out) {
  if (!out || !serializer) {
    TR_ASSERT(out != nullptr && serializer != nullptr);
    return StatusNullArgument;
  }
  *out = PreviewContents();
  out->start = serializer->tell();
  uint32_t length = 0;
  int32_t after_length = 0;
  if (Status s = read_framing_head(serializer, kPreviewLargestContent, &length, &after_length); s != StatusOk) {
    return s;
  }
  out->length = length;
  // This is the form write leaves when its content failed: no count byte follows, just the closing
  // sentinel.
  if (length == 0) return read_closing_sentinel(serializer);

  uint8_t count = 0;
  if (Status s = serializer->readUint8(&count); s != StatusOk) return s;
  if (count < 1 || count > 3 || 1 + kPreviewDirectoryEntrySize * count > length) return StatusFileNotAvailable;
  // With an unknown position only the order and sizes of the blocks can be checked.
  const bool positioned = after_length >= 0;
  // Where the next block must start. It has no meaning when the position is unknown, and the
  // comparison below is then skipped.
  uint64_t next = static_cast<uint64_t>(after_length) + 1 + kPreviewDirectoryEntrySize * count;
  // Counts the content bytes accounted for so far, beginning with the count byte and the
  // directory; 64 bits keep the sum of three u32 sizes from wrapping.
  uint64_t total = 1 + kPreviewDirectoryEntrySize * count;
  for (int i = 0; i < count; ++i) {
    PreviewDirectoryEntry entry;
    Status s = serializer->readUint8(&entry.kind);
    if (s == StatusOk) s = serializer->readUint32(&entry.offset);
    if (s == StatusOk) s = serializer->readUint32(&entry.size);
    if (s != StatusOk) return s;
    // Kinds must rise strictly: 1, 3 passes, while 1, 2, 2 and 1, 3, 2 fail. The previous entry is
    // read from the output list, which is empty in the first round.
    const uint8_t least_kind = i == 0 ? kPreviewDescriptionEntry : out->entries.back().kind + 1;
    const bool kind_ok = i == 0 ? entry.kind == kPreviewDescriptionEntry
                                : entry.kind >= least_kind && entry.kind <= kPreviewVectorEntry;
    if (!kind_ok || entry.size == 0 || (positioned && entry.offset != next)) return StatusFileNotAvailable;
    next += entry.size;
    total += entry.size;
    // Checked before the entry is stored, so the blocks allocated later are together smaller than
    // L, which was itself bounded by the framing check.
    if (total > length) return StatusFileNotAvailable;
    out->entries.push_back(entry);
  }
  if (total != length) return StatusFileNotAvailable;

  // The blocks are read one after another without seeking, which works because the directory sizes
  // were shown to fill L exactly.
  for (const PreviewDirectoryEntry& entry : out->entries) {
    std::vector<uint8_t> block(entry.size);
    if (Status s = serializer->readRaw(block.data(), static_cast<int32_t>(entry.size)); s != StatusOk) return s;
    if (entry.kind == kPreviewDescriptionEntry) {
      // The search stays inside the block, so a description without a zero is refused rather than
      // read past its end; the padding after the first zero is dropped.
      const void* zero = std::memchr(block.data(), 0, block.size());
      if (!zero) return StatusFileNotAvailable;
      out->description.assign(reinterpret_cast<const char*>(block.data()),
                              static_cast<const uint8_t*>(zero) - block.data());
    } else if (entry.kind == kPreviewBitmapEntry) {
      out->bitmap = std::move(block);
    } else {
      out->vector = std::move(block);
    }
  }
  return read_closing_sentinel(serializer);
}

}  // namespace tracery

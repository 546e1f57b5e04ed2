#pragma once
// The preview section: the last section of a drawing file, a short description and up to two
// small images of the drawing, so that a file chooser can show what a file holds without
// loading it. The database owns one PreviewSection; the saves write it after the trailer and
// record its start in the file header. Loading checks the section's framing and skips its
// content: a loaded database starts with an empty preview, and the images are made anew from
// the current view at the next save.
//
// File form, little-endian, offsets absolute positions in the file:
//   sentinel          16 bytes  kPreviewSentinel
//   length L           4        u32: bytes from the end of this field to the end of the last block
//   count N            1        directory entries, 1..3
//   directory      N x 9        kind (u8), offset (u32), size (u32) per entry
//   data blocks                 one per entry, in directory order, without gaps, the first right
//                               after the directory
//   closing sentinel  16        each byte of kPreviewSentinel complemented
// Entries, always in this order: kind 1 the description with its zero, zero-filled to at least
// 80 bytes; kind 2 the bitmap image's data when it exists; kind 3 the vector image's data when
// it exists. A section whose content could not be written has L = 0 and no directory.
#include <cstdint>
#include <string>
#include <vector>

#include "store/status.h"

namespace tracery {

class DatabaseImpl;
class PreviewImage;
class Serializer;

inline constexpr uint8_t kPreviewSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                                 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

inline constexpr uint8_t kPreviewDescriptionEntry = 1;
inline constexpr uint8_t kPreviewBitmapEntry = 2;
inline constexpr uint8_t kPreviewVectorEntry = 3;
inline constexpr uint32_t kPreviewDescriptionBlockSize = 80;  // the least description block
inline constexpr uint32_t kPreviewDirectoryEntrySize = 9;

// Image-kind bits.
inline constexpr int kPreviewKindBitmap = 1;
inline constexpr int kPreviewKindVector = 2;

// Longest description kept (characters); a longer one is refused.
inline constexpr size_t kPreviewDescriptionLongest = 0xFFFF;
// Largest content length that read_preview_contents loads when the serializer cannot tell
// where its data ends.
inline constexpr uint32_t kPreviewLargestContent = 0x4000000;

// The image kinds of a preview_image_mode value: 0 a bitmap, 1 none, 2 both, 3 the vector image;
// any other value none.
int preview_image_kinds(int mode);

class PreviewSection {
 public:
  // No images, no description, the image kinds of preview_image_mode, enabled.
  PreviewSection();
  virtual ~PreviewSection();
  PreviewSection(const PreviewSection&) = delete;
  PreviewSection& operator=(const PreviewSection&) = delete;

  // 1: images are made when the section is written and has none.
  void setEnabled(int enabled) { enabled_ = enabled; }
  int enabled() const { return enabled_; }
  // Replaces the description by a copy of the text (null clears it). 6 when the copy cannot be
  // allocated, 160 past kPreviewDescriptionLongest; the description is then null.
  Status setDescription(const char* text);
  const char* description() const { return description_; }
  int imageKinds() const { return image_kinds_; }
  const PreviewImage* bitmapImage() const { return bitmap_; }
  const PreviewImage* vectorImage() const { return vector_; }

  // Makes the images of the current image kinds from a viewport: the current one with
  // fromCurrentViewport set; else the sheet when the drawing is not tiled and the sheet heads
  // the viewport chain; else the given number. 0, or 6 when the images could not be rendered
  // (then none is kept). Does nothing and answers 0 while not enabled.
  Status makeImages(int fromCurrentViewport, int viewportNumber);

  // Writes the section at the serializer's position, making the images first when enabled and
  // there are none, and deletes the images afterwards. The first failure is answered: the
  // serializer's, or 6 when an image's data could not be buffered (the section then has L = 0).
  virtual Status write(Serializer* serializer);

 private:
  void deleteImages();

  PreviewImage* bitmap_ = nullptr;
  PreviewImage* vector_ = nullptr;
  char* description_ = nullptr;
  int image_kinds_ = 0;
  int enabled_ = 1;
};

// Checks the framing of a section at the serializer's position and skips it: 66 for a wrong
// sentinel at either end, 53 when the length runs past the end of the data, a read or seek
// failure as its status, 6 when the section cannot be allocated. On 0 *out is a new, empty
// section (the caller owns it) and the serializer stands after the closing sentinel; otherwise
// *out is null. The database is the one being loaded (unused by the check itself).
Status read_preview_section(PreviewSection** out, DatabaseImpl* database, Serializer* serializer);

struct PreviewDirectoryEntry {
  uint8_t kind = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// What a section holds, as a file chooser shows it.
struct PreviewContents {
  int32_t start = 0;    // position of the opening sentinel
  uint32_t length = 0;  // L
  std::vector<PreviewDirectoryEntry> entries;
  std::string description;      // the text up to its zero
  std::vector<uint8_t> bitmap;  // the bitmap image's data, empty without one
  std::vector<uint8_t> vector;  // the vector image's data, empty without one
};

// Reads a whole section at the serializer's position with every check of read_preview_section,
// and also of its directory: a count of 1..3, the entries' kinds in order, blocks that start
// right after the directory and follow each other to the end given by L, a description block
// that holds its zero. A directory that breaks these answers 74. L is bounded by the end of the
// data, or by kPreviewLargestContent when the serializer cannot tell its end.
Status read_preview_contents(Serializer* serializer, PreviewContents* out);

}  // namespace tracery

#pragma once
// Preview images of one viewport and the capture context that makes them: the small pictures
// that the drawing file's preview section stores so that a file chooser can show a drawing
// without loading it. An image is set up with two values, attached to a capture context, and
// rendered with the other images of that context in one pass over the viewport; afterwards it
// gives its data size and a copy of its data.
//
// Two images exist:
//   bitmap image  set up with (width, height) in pixels, 1..1024 each. Its data, little-endian:
//                 u16 width, u16 height, u16 bits per pixel (8), u16 0, then height rows of
//                 width colour numbers, top row first; colour 0 is the background.
//   vector image  set up with (largest data size in bytes, flags). Its data, little-endian:
//                 u32 data size, u16 record count, u16 flags, then the drawing records.
//
// Provisional until the display draws into off-screen images: a capture of a viewport that
// exists renders a blank picture (the bitmap all background, the vector image its header and no
// records). A viewport number that names no viewport fails the capture.
//
// Viewport numbers: -1 is the sheet viewport, 1.. the place of a viewport record in
// g_viewport_list; 0 names none. Provisional until the viewport record carries the number of
// the viewport entity it shows.
#include <cstdint>
#include <vector>

#include "store/status.h"

namespace tracery {

struct ViewportRecord;

// The number of a viewport record, 0 for null or a record in no chain.
int viewport_number(const ViewportRecord* viewport);
// The viewport record with that number, or null.
const ViewportRecord* viewport_by_number(int number);

enum class PreviewImageKind : uint8_t { Bitmap, Vector };

inline constexpr int32_t kPreviewBitmapLargestSide = 1024;
inline constexpr uint32_t kPreviewBitmapHeaderSize = 8;
inline constexpr uint32_t kPreviewVectorHeaderSize = 8;

class PreviewImage {
 public:
  explicit PreviewImage(PreviewImageKind kind) : kind_(kind) {}

  PreviewImageKind kind() const { return kind_; }
  // Bitmap: width and height, each 1..1024, else 3. Vector image: the largest data size (at
  // least the header, else 3) and a flags word of 16 bits.
  Status setUp(int32_t first, int32_t second);
  bool isSetUp() const { return set_up_; }
  bool isRendered() const { return rendered_; }
  // The bytes copyData gives: the header alone until the image is rendered.
  uint32_t dataSize() const;
  // Copies dataSize bytes into the buffer; 3 when it holds fewer (nothing is copied).
  Status copyData(void* buffer, uint32_t capacity) const;

 private:
  friend class PreviewCaptureContext;
  // Draws the viewport's blank picture: see the unit's note.
  void renderBlank();

  PreviewImageKind kind_;
  bool set_up_ = false;
  bool rendered_ = false;
  int32_t first_ = 0;
  int32_t second_ = 0;
  std::vector<uint8_t> pixels_;  // bitmap: width times height colour numbers
};

// One capture of a viewport into up to two attached images.
class PreviewCaptureContext {
 public:
  explicit PreviewCaptureContext(int viewportNumber) : viewport_(viewport_by_number(viewportNumber)) {}

  // Whether the viewport number named a viewport.
  bool hasViewport() const { return viewport_ != nullptr; }
  // 0, or 3 for a null image, one already attached, or a third one.
  Status attach(PreviewImage* image);
  void detach(PreviewImage* image);
  // Renders the viewport into every attached image (fromCurrentViewport: the picture is taken
  // from the viewport as it shows now rather than from its stored view). 0, or 6 without a
  // viewport, without an attached image, or when an attached image is not set up.
  Status render(int fromCurrentViewport);

 private:
  const ViewportRecord* viewport_;
  PreviewImage* images_[2] = {nullptr, nullptr};
};

}  // namespace tracery

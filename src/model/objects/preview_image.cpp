/*
 * Maps viewport records to numbers and back, and turns attached images into blank pictures that
 * can be copied out as bytes. An image goes through setUp, attach, render and copyData in that
 * order, and setUp sends it back to the unrendered state. The capture context holds plain pointers
 * to images owned elsewhere, so an image has to be detached before it is deleted if the context is
 * used again.
 */
#include "model/objects/preview_image.h"

#include <cstring>

#include "foundation/viewport_record.h"
#include "model/objects/display_link.h"

namespace tracery {

namespace {

void put_le(uint8_t* out, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int viewport_number(const ViewportRecord* viewport) {
  if (!viewport) return 0;
  // Tested before the chain walk, so a sheet record that heads the chain gives -1 rather than 1;
  // it still takes up place 1, and the record after it is number 2.
  if (viewport == sheet_viewport()) return -1;
  int number = 1;
  for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, ++number) {
    if (v == viewport) return number;
  }
  return 0;
}

const ViewportRecord* viewport_by_number(int number) {
  if (number == -1) return sheet_viewport();
  if (number < 1) return nullptr;
  int place = 1;
  for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, ++place) {
    if (place == number) return v;
  }
  return nullptr;
}

Status PreviewImage::setUp(int32_t first, int32_t second) {
  if (kind_ == PreviewImageKind::Bitmap) {
    if (first < 1 || first > kPreviewBitmapLargestSide || second < 1 || second > kPreviewBitmapLargestSide) {
      return StatusInvalidInput;
    }
  } else if (first < static_cast<int32_t>(kPreviewVectorHeaderSize) || second < 0 || second > 0xFFFF) {
    return StatusInvalidInput;
  }
  // Reached after the range checks, so a refused call leaves the earlier set-up and pixels as they
  // were.
  first_ = first;
  second_ = second;
  set_up_ = true;
  rendered_ = false;
  pixels_.clear();
  return StatusOk;
}

uint32_t PreviewImage::dataSize() const {
  // One byte per pixel: a rendered 256 by 256 bitmap gives 8 + 65536 = 65544.
  if (kind_ == PreviewImageKind::Bitmap) return kPreviewBitmapHeaderSize + static_cast<uint32_t>(pixels_.size());
  return kPreviewVectorHeaderSize;
}

Status PreviewImage::copyData(void* buffer, uint32_t capacity) const {
  const uint32_t size = dataSize();
  if (!buffer || capacity < size) return StatusInvalidInput;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (kind_ == PreviewImageKind::Bitmap) {
    // A bitmap that was never rendered has no pixels: its header gives a 0 by 0 picture.
    put_le(out, rendered_ ? static_cast<uint32_t>(first_) : 0, 2);
    put_le(out + 2, rendered_ ? static_cast<uint32_t>(second_) : 0, 2);
    put_le(out + 4, 8, 2);
    put_le(out + 6, 0, 2);
    if (!pixels_.empty()) std::memcpy(out + kPreviewBitmapHeaderSize, pixels_.data(), pixels_.size());
  } else {
    put_le(out, size, 4);
    put_le(out + 4, 0, 2);  // no drawing records yet
    put_le(out + 6, static_cast<uint32_t>(second_), 2);
  }
  return StatusOk;
}

void PreviewImage::renderBlank() {
  if (kind_ == PreviewImageKind::Bitmap) {
    pixels_.assign(static_cast<size_t>(first_) * static_cast<size_t>(second_), 0);
  }
  rendered_ = true;
}

Status PreviewCaptureContext::attach(PreviewImage* image) {
  // Refusing a duplicate keeps an image from taking both slots.
  if (!image || images_[0] == image || images_[1] == image) return StatusInvalidInput;
  for (PreviewImage*& slot : images_) {
    if (!slot) {
      slot = image;
      return StatusOk;
    }
  }
  return StatusInvalidInput;
}

void PreviewCaptureContext::detach(PreviewImage* image) {
  for (PreviewImage*& slot : images_) {
    if (image && slot == image) slot = nullptr;
  }
}

Status PreviewCaptureContext::render(int fromCurrentViewport) {
  // The blank picture is the same for the viewport's current and its stored view.
  static_cast<void>(fromCurrentViewport);
  if (!viewport_ || (!images_[0] && !images_[1])) return StatusOutOfMemory;
  // The set-up of both slots is checked before either is drawn, so a failure leaves no image newly
  // rendered.
  for (PreviewImage* image : images_) {
    if (image && !image->isSetUp()) return StatusOutOfMemory;
  }
  for (PreviewImage* image : images_) {
    if (image) image->renderBlank();
  }
  return StatusOk;
}

}  // namespace tracery

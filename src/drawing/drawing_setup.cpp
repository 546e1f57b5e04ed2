// Drawing-level checks: default units, the file-length probe, the end sentinels, the recovery
// trailer and the completeness of a file's end.
#include "drawing/drawing_setup.h"

#include <cstring>

#include "drawing/header_globals.h"
#include "drawing/header_section.h"
#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "foundation/text_utils.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"

namespace tracery {

const uint8_t kEndSentinel[kEndSentinelSize] = {0x95, 0xa0, 0x4e, 0x28, 0x99, 0x82, 0x1a, 0xe5,
                                                0x5e, 0x41, 0xe0, 0x5f, 0x9d, 0x3a, 0x4d, 0x00};

// The order matters, since each factor and name builds on those set before it. The display factor
// is the drawing factor times the conversion constant, and the input factor is the inverse of the
// display factor. With the defaults, 412148564080.0 times its own reciprocal makes the display,
// input and area factors about 1.
void set_default_unit_settings() {
  g_drawing_unit_factor = kDefaultDrawingUnitFactor;
  char singular[kUnitExpandSize];
  char plural[kUnitExpandSize];
  expand_unit_name(kDefaultDrawingUnitName, singular, plural);
  copy_text_bounded(g_drawing_unit_name, singular, sizeof g_drawing_unit_name - 1);
  g_display_unit_factor = g_drawing_unit_factor * kDisplayConversionConstant;
  g_input_unit_factor = kInputConversionConstant / g_display_unit_factor;
  const char* shown = lookup_message(77, 1);
  copy_text_bounded(g_display_unit_name, shown, sizeof g_display_unit_name - 1);
  copy_text_bounded(g_input_unit_name, shown, sizeof g_input_unit_name - 1);
  g_area_unit_factor = g_display_unit_factor * g_display_unit_factor;
  // Takes g_display_unit_name as the tail of the area name, so it has to follow the copy that
  // fills that name.
  concat_texts(g_area_unit_name, sizeof g_area_unit_name, lookup_message(77, 2), g_display_unit_name);
  // Typed unit names are now checked against the drawing's own unit, looked up by its name.
  set_drawing_reference_unit(nullptr);
}

// Measures by seeking to the end and then back to where the stream stood. The comparison is
// strict: a 32-byte file is not longer than 32. A failed seek to the end counts as not longer.
int file_longer_than(Stream* stream, long long n) {
  TR_ASSERT(stream != nullptr);
  TR_ASSERT(n > 0);
  if (!stream || n <= 0) return 0;
  const long long position = stream_tell(stream);
  int longer = 0;
  if (stream_seek(stream, 0, 2) == 0) longer = stream_tell(stream) > n;
  stream_seek(stream, position, 0);
  return longer;
}

long long minimum_drawing_size() { return kHeaderSectionSize; }

// A null stream, a failed seek or a short read leaves the answer at 1, so a file under 32 bytes
// passes. A caller that needs proof of a whole ending must test the length first, as
// drawing_file_end_is_complete does.
int end_sentinels_present(Stream* stream) {
  if (!stream) return 1;
  const long long position = stream_tell(stream);
  uint8_t tail[2 * kEndSentinelSize];
  int present = 1;
  if (stream_seek(stream, -static_cast<long long>(sizeof tail), 2) == 0 &&
      read_records(tail, sizeof tail, 1, stream) == 1) {
    // Byte i of the second half must be the complement of byte i of the first: 0x95 pairs with
    // 0x6a. The cast is needed because ~ works on int and would otherwise give a negative value
    // that no byte equals.
    for (size_t i = 0; i < kEndSentinelSize; ++i)
      if (tail[i] != kEndSentinel[i] || tail[kEndSentinelSize + i] != static_cast<uint8_t>(~kEndSentinel[i]))
        present = 0;
  }
  stream_clear_error(stream);
  stream_seek(stream, position, 0);
  return present;
}

int write_sentinel(Stream* stream, const uint8_t* sentinel, long long& position, int complement) {
  uint8_t bytes[kEndSentinelSize];
  for (size_t i = 0; i < kEndSentinelSize; ++i)
    bytes[i] = complement ? static_cast<uint8_t>(~sentinel[i]) : sentinel[i];
  if (stream_seek(stream, position, 0) != 0) return 0;
  if (write_records(bytes, kEndSentinelSize, 1, stream) != 1) return 0;
  // Reached only after a full write, so on failure the caller's position still names the start of
  // the sentinel.
  position += static_cast<long long>(kEndSentinelSize);
  return 1;
}

namespace {

// Little-endian fields through the checked reader; false on a short read.
bool read_checked(Stream* stream, uint8_t* bytes, size_t size) {
  return crc_read(bytes, size, 1, stream) == 1;
}

// Gathers the bytes from the highest down in an unsigned value, then sign-extends two-byte fields:
// 0e 00 gives 14, ff ff gives -1. The size may be at most 4.
int32_t int_of(const uint8_t* b, size_t size) {
  uint32_t v = 0;
  for (size_t i = size; i-- > 0;) v = v << 8 | b[i];
  if (size == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

// Needs the running check value already started, with the stream at start. Every field before the
// stored check value goes through read_checked, even the locators whose contents are not used,
// because the check covers them.
int trailer_body_valid(Stream* stream, long long start) {
  uint8_t fixed[32];
  if (!read_checked(stream, fixed, sizeof fixed)) return 0;
  const int version = int_of(fixed, 2);
  const int count = int_of(fixed + 30, 2);
  if (version < kTrailerFirstVersion || version > kTrailerLastVersion) return 0;
  if (count < kTrailerMinLocators || count > kTrailerMaxLocators) return 0;
  uint8_t locator[kTrailerLocatorSize];
  for (int i = 0; i < count; ++i)
    if (!read_checked(stream, locator, sizeof locator)) return 0;
  uint8_t position[4];
  if (!read_checked(stream, position, sizeof position)) return 0;
  if (static_cast<long long>(int_of(position, 4)) != start - static_cast<long long>(kEndSentinelSize)) return 0;
  // Taken before the stored value is read, and that read bypasses the checked reader, so the two
  // stored bytes stay out of the sum they are compared with.
  const uint16_t computed = crc_peek();
  uint8_t stored[2];
  if (read_records(stored, sizeof stored, 1, stream) != 1) return 0;
  return static_cast<uint16_t>(stored[0] | stored[1] << 8) == computed;
}

}  // namespace

int read_file_trailer(Stream* stream) {
  if (!stream) return 0;
  const long long start = stream_tell(stream);
  if (start < 0) return 0;
  crc_start();
  // The early returns all sit inside the helper, so crc_finish runs whatever the outcome.
  const int valid = trailer_body_valid(stream, start);
  crc_finish();
  stream_clear_error(stream);
  return valid;
}

int drawing_file_end_is_complete(Stream* stream) {
  if (!stream) return 0;
  const long long position = stream_tell(stream);
  int complete = 0;
  if (drawing_file_is_valid(stream)) {
    // The length test comes first because end_sentinels_present answers 1 when it cannot read 32
    // bytes.
    complete = file_longer_than(stream, 2 * static_cast<long long>(kEndSentinelSize)) && end_sentinels_present(stream);
  } else if (file_longer_than(stream, static_cast<long long>(kEndSentinelSize))) {
    const int prologue = read_drawing_prologue(stream);
    // Meaningful only after the prologue has been read. An index of 12 gives version 13, which
    // needs no trailer; 13 gives 14, the first that does.
    const int version = g_header_stream_state.version_index + 1;
    // Ends a check the prologue read may have left running, before read_file_trailer starts its
    // own.
    if (g_crc_active) crc_finish();
    if (prologue >= 0 && version > 0 && version < kTrailerFirstVersion) {
      complete = 1;  // these versions end in neither sentinels nor a trailer
    } else if (file_longer_than(stream, kFileTrailerDistance) && stream_seek(stream, -kFileTrailerDistance, 2) == 0) {
      complete = read_file_trailer(stream);
    }
  }
  stream_clear_error(stream);
  stream_seek(stream, position, 0);
  return complete;
}

}  // namespace tracery

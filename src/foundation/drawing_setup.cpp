// Drawing-level checks: default units, the file-length probe and the end sentinels.
#include "foundation/drawing_setup.h"

#include <cstring>

#include "foundation/header_globals.h"
#include "foundation/header_section.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"

namespace tracery {

const uint8_t kEndSentinel[kEndSentinelSize] = {0x95, 0xa0, 0x4e, 0x28, 0x99, 0x82, 0x1a, 0xe5,
                                                0x5e, 0x41, 0xe0, 0x5f, 0x9d, 0x3a, 0x4d, 0x00};

void set_default_unit_settings() {
  g_drawing_unit_factor = kDefaultDrawingUnitFactor;
  char singular[kUnitExpandSize];
  char plural[kUnitExpandSize];
  expand_unit_name(kDefaultDrawingUnitName, singular, plural);
  copy_text_bounded(g_drawing_unit_name, singular, sizeof g_drawing_unit_name - 1);
  // The display factor must be computed first, because the input and area factors derive from it.
  // Its constant is the reciprocal of the default drawing factor, so all three come out as 1 here,
  // up to rounding.
  g_display_unit_factor = g_drawing_unit_factor * kDisplayConversionConstant;
  g_input_unit_factor = kInputConversionConstant / g_display_unit_factor;
  const char* shown = lookup_message(77, 1);
  copy_text_bounded(g_display_unit_name, shown, sizeof g_display_unit_name - 1);
  copy_text_bounded(g_input_unit_name, shown, sizeof g_input_unit_name - 1);
  g_area_unit_factor = g_display_unit_factor * g_display_unit_factor;
  concat_texts(g_area_unit_name, sizeof g_area_unit_name, lookup_message(77, 2), g_display_unit_name);
}

int file_longer_than(Stream* stream, long long n) {
  TR_ASSERT(stream != nullptr);
  TR_ASSERT(n > 0);
  if (!stream || n <= 0) return 0;
  const long long position = stream_tell(stream);
  int longer = 0;
  // The comparison is strict: a file of 100 bytes is not longer than n = 100. A failed seek to the
  // end leaves the answer at 0.
  if (stream_seek(stream, 0, 2) == 0) longer = stream_tell(stream) > n;
  stream_seek(stream, position, 0);
  return longer;
}

long long minimum_drawing_size() { return kHeaderSectionSize; }

int end_sentinels_present(Stream* stream) {
  if (!stream) return 1;
  const long long position = stream_tell(stream);
  uint8_t tail[2 * kEndSentinelSize];
  int present = 1;
  if (stream_seek(stream, -static_cast<long long>(sizeof tail), 2) == 0 &&
      read_records(tail, sizeof tail, 1, stream) == 1) {
    // The complement is computed as an int, so it must be cut back to a byte before comparing:
    // ~0x95 is -150 as an int and would never equal the stored 0x6a.
    for (size_t i = 0; i < kEndSentinelSize; ++i)
      if (tail[i] != kEndSentinel[i] || tail[kEndSentinelSize + i] != static_cast<uint8_t>(~kEndSentinel[i]))
        present = 0;
  }
  // The error state goes first, so that a failed read on a short file does not stay on the stream
  // after the position is restored.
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
  // The position moves only after a full write, so after a failure it still names the place where
  // this sentinel was to start.
  position += static_cast<long long>(kEndSentinelSize);
  return 1;
}

}  // namespace tracery

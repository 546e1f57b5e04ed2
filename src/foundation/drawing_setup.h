#pragma once
// Drawing-level checks run around loading and saving: the default unit settings of a drawing
// whose file carries none, the file-length probe, the end sentinels of a saved drawing and the
// smallest length a drawing file of the current format can have.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// The drawing's own unit when a file names none, and the constants that turn its factor into
// the display and input factors.
constexpr const char* kDefaultDrawingUnitName = "inch(es)";
constexpr double kDefaultDrawingUnitFactor = 412148564080.0;
constexpr double kDisplayConversionConstant = 1.0 / 412148564080.0;
constexpr double kInputConversionConstant = 1.0;

// A saved drawing ends in the end sentinel followed by its bitwise complement.
constexpr size_t kEndSentinelSize = 16;
extern const uint8_t kEndSentinel[kEndSentinelSize];

// The unit factors and names of a drawing without its own: the default unit, shown and typed
// in the unit of message (77, 1); areas in its square, named by message (77, 2) before it.
void set_default_unit_settings();
// 1 when the file is longer than n bytes; asserts a stream and n > 0; keeps the position.
int file_longer_than(Stream* stream, long long n);
// The smallest length a drawing file of the current format can have.
long long minimum_drawing_size();
// 1 when the last 32 bytes are a sentinel pair or cannot be read; 0 when either half differs.
// Keeps the position.
int end_sentinels_present(Stream* stream);
// Writes the 16 sentinel bytes (complemented when complement is set) at position and advances
// it by 16. 1 on success, 0 when fewer than 16 bytes were written.
int write_sentinel(Stream* stream, const uint8_t* sentinel, long long& position, int complement);

}  // namespace tracery

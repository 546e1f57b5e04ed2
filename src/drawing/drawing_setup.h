#pragma once
// Drawing-level checks run around loading and saving: the default unit settings of a drawing
// whose file carries none, the file-length probe, the end sentinels of a saved drawing, the
// recovery trailer of the record-format files, whether a file ends as a complete save ends it,
// and the smallest length a drawing file of the current format can have.
//
// The recovery trailer (the record-format file's table-locator section) is read from
// kFileTrailerDistance bytes before the end of the file; integers little-endian:
//     0  int16 version, 14..19
//     2  int16, then four int32 and one int16, then 8 bytes (section positions and the handle
//        seed of the writer; not interpreted here)
//    30  int16 locator count n, 8..10
//    32  n locators of 10 bytes: int16 kind, int16 record size, int16 record count, int32 offset
// 32+10n int32 position of the 16-byte sentinel right before the trailer (trailer start - 16)
// 36+10n uint16 check value (foundation/record_stream.h) of every trailer byte before it
// A trailer of fewer than 10 locators is read from the same place and simply ends earlier.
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

constexpr long long kFileTrailerDistance = 154;
constexpr int kTrailerFirstVersion = 14;
constexpr int kTrailerLastVersion = 19;
constexpr int kTrailerMinLocators = 8;
constexpr int kTrailerMaxLocators = 10;
constexpr int kTrailerLocatorSize = 10;
// 1 when a valid trailer starts at the stream's position; 0 on a short read, a version or count
// out of range, a sentinel position other than start - 16, or a check value that differs.
int read_file_trailer(Stream* stream);

// 1 when the file ends as a complete save of its version ends it: a drawing of the current
// versions in the end sentinel pair (every full save writes it last), a record-format drawing
// in a valid recovery trailer; a drawing of the versions that carry neither is complete when
// its leading record reads. 0 for a file cut short or damaged at its end, one of 16 bytes or
// less, and a null stream. The caller reports a 0 and does not open the file normally. A
// partial save, which ends in its preview instead, answers 0 here: the database's own open
// checks it. The stream's position is kept.
int drawing_file_end_is_complete(Stream* stream);

}  // namespace tracery

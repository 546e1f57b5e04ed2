#pragma once
// The checksummed record stream: one running 16-bit check value over every byte that passes
// through crc_read and crc_write while a checked section is open. Drawing-file header sections,
// table and entity records, the configuration item tree and extended-data lists open a section,
// move their fields through the checked transfers and then store (writing) or compare (reading)
// the 2-byte value, low byte first.
//
// The check value is the reflected (least significant bit first) table-driven 16-bit CRC:
//   v = table[(v ^ b) & 0xFF] ^ (v >> 8)
// kept as separate low and high bytes, and every section starts from the table's entry 1. The
// serializers' running check value uses the same table through crc16_continue, so a value
// computed on either side matches the other.
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// The check table, 256 entries of 16 bits, kept as the entries' low bytes and high bytes.
extern const std::array<uint8_t, 256> kCrcLowTable;
extern const std::array<uint8_t, 256> kCrcHighTable;

// Check-value state, one per process. Sections do not nest.
extern int32_t g_crc_active;  // 1 while a checked section is open
extern uint32_t g_crc_low;    // low byte of the running value
extern uint32_t g_crc_high;   // high byte of the running value

// The start value of every check value: table entry 1.
uint16_t crc16_start_value();
// Runs length bytes through a check value and returns the new value. This is the one update
// both the record stream and the serializers use; a length of 0 leaves the value as it is.
uint16_t crc16_continue(uint16_t value, const void* data, size_t length);
// crc16_continue for a block of 16 up to 255 bytes (a record's frame and body, mostly), without
// the choice by length: the same value. Any other length is taken to crc16_continue.
uint16_t crc16_continue_short(uint16_t value, const void* data, size_t length);

// Opens a checked section and loads the start value.
void crc_start();
// Runs every byte through the check value, in order.
void crc_update(const void* data, size_t count);
// Ends the section and returns the value (high byte << 8 | low byte).
uint16_t crc_finish();
// Returns the value without ending the section.
uint16_t crc_peek();
// Reads through read_records, then adds the bytes of the records actually read.
size_t crc_read(void* buffer, size_t record_size, size_t record_count, Stream* stream);
// Adds size x count bytes first (so a failed write still changes the value), then writes
// through write_records and returns its result.
size_t crc_write(const void* data, size_t record_size, size_t record_count, Stream* stream);

// Ends the section and writes its value as 2 bytes, low byte first, outside the check.
// 0 when both bytes were written, -1 otherwise.
int crc_store_value(Stream* stream);
// Ends the section, reads the stored 2 bytes (low byte first, outside the check) and compares
// them with the value. 0 when they match, 1 on a mismatch, -1 when the 2 bytes cannot be read.
// The stored value goes to *stored when stored is not null and both bytes were read.
int crc_verify_value(Stream* stream, uint16_t* stored);

// Closes any open section and clears the running value, as at start-up.
void reset_record_stream_state();

}  // namespace tracery

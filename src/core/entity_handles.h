#pragma once
// The command core's entity handles: 8 bytes, most significant byte first, all zero meaning no
// handle. These are the core's own operations on the handle field of the current-entity record
// (the object database keeps its own 64-bit handle type).
#include <cstdint>

namespace tracery {

inline constexpr int kCoreHandleBytes = 8;
// Room for the hexadecimal text of a handle: 16 digits and the terminator.
inline constexpr int kHandleTextSize = 17;

using CoreHandle = uint8_t[kCoreHandleBytes];

uint8_t* copy_handle(uint8_t* dst, const uint8_t* src);
uint8_t* clear_handle(uint8_t* h);
// 1 when any byte is not 0.
int handle_is_set(const uint8_t* h);
// 1 when every byte is 0; a null handle is reported and answers 1.
int handle_is_zero(const uint8_t* h);
// 1 when a > b, -1 when a < b, 0 when equal (unsigned bytes from the most significant).
int compare_handles(const uint8_t* a, const uint8_t* b);
// Adds 1 in place. The carry runs from byte 7 up to byte 1; byte 0 is never changed, so the
// handles given out stay below the top byte's range.
uint8_t* increment_handle(uint8_t* h);
// sum := sum + addend; a carry out of byte 0 is dropped.
uint8_t* add_handles(uint8_t* sum, const uint8_t* addend);
// Hexadecimal text without leading zeros (upper-case letters) into text, which holds at least
// kHandleTextSize bytes; the zero handle gives "0".
const uint8_t* handle_to_hex(const uint8_t* h, char* text);
// Reads a handle from hexadecimal text (leading blanks skipped, either letter case, at most 16
// digits). 1 on success (an empty text gives the zero handle); 0 for a text too long (h left
// as it was) or a character that is not a digit (h is then partly filled).
int hex_to_handle(const char* text, uint8_t* h);

}  // namespace tracery

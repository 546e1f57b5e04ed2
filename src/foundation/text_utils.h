#pragma once
// Text helpers of the command core's support library: case conversion and case-insensitive
// comparison that respect two-byte characters, the percent codes of special characters, owned
// text copies, small ownership helpers for memory and streams, and copying between streams.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// Lower-case letters become upper case; two-byte characters are left alone.
void upcase_in_place(char* text);
// Upper-case letters become lower case, except those marked as keeping their case under the
// current code page; two-byte characters are left alone.
void downcase_in_place(char* text);
// Byte by byte; differing bytes are compared after mapping upper-case letters to lower case, in
// the order of signed 8-bit values. -1, 0 or 1.
int compare_nocase(const char* a, const char* b);
// At most n characters (a two-byte character counts as one); equal when n characters match or
// both texts end together. At a difference the unmapped bytes are ordered as signed 8-bit values.
int compare_nocase_n(const char* a, const char* b, size_t n);
// out = a followed by b, cut to out_size - 1 bytes. 0.
int concat_texts(char* out, size_t out_size, const char* a, const char* b);

// Frees the memory and clears the variable; nothing for a null pointer.
template <typename T>
inline void free_and_null(T*& pointer) {
  T* block = pointer;
  pointer = nullptr;
  if (block) mem_free(const_cast<void*>(static_cast<const void*>(block)));
}
// Clear the variable first, then close the stream (a plain one, or one of open_temp_file,
// which is removed) when it was set. 0.
int close_stream_and_null(Stream*& stream);
int close_temp_stream_and_null(Stream*& stream);
// Seeks to the start (which also clears the end-of-file state). The seek result.
int rewind_stream(Stream* stream);

// Sounds the beep when g_beep_enabled is set.
extern int g_beep_enabled;
void beep_if_enabled();

void swap_doubles(double& a, double& b);
void swap_points(double* a, double* b);  // two points of three doubles

// Fatal error with message (221, 1) and the size (another form when the size is 0).
[[noreturn]] void fatal_out_of_memory(size_t bytes);

// Percent codes: kPercentCodeTag followed by a digit 7, 8 or 9 after a '%' (five characters)
// are the older form of the three-character codes "%%d", "%%p" and "%%c".
inline constexpr const char kPercentCodeTag[] = "%12";
inline constexpr const char kPercentCodeLetters[] = "dpc";  // for the digits 7, 8, 9
// Rewrites every percent code of the text in place.
void convert_percent_codes(char* text);
// The same into out (at most out_size - 1 bytes); 1 when any code was converted.
int convert_percent_codes_to(const char* text, char* out, size_t out_size);

// Copies bytes from the current position of one stream to another in chunks. 1 when all were
// copied, 0 on a short read or write.
int copy_stream_bytes(Stream* source, Stream* destination, long long bytes);
// Called for each chunk with a work buffer; non-zero to go on.
using ChunkRoutine = int (*)(Stream* source, Stream* destination, void* buffer, size_t bytes);
// Takes the largest work buffer it can get (8192 down to 512 bytes; else 256 bytes that are
// always there) and calls the routine for chunks of half that buffer (of 256 bytes with the last
// resort) until the count is done. 1 when it was done, 0 when the routine failed.
int copy_in_chunks(Stream* source, Stream* destination, long long bytes, ChunkRoutine routine);

// An owned text held by one pointer variable. Null text: frees it and clears the variable.
// Otherwise the owned buffer is reused when its text is at least as long as the new one and at
// most 16 characters longer, else replaced by length + 1 bytes. Returns the copy.
char* copy_into_buffer(const char* text, char*& owned);

// A filter callback that accepts everything.
int accept_all(const void* item);

void reset_text_utils_state();

}  // namespace tracery

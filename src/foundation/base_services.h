#pragma once
// Base services of the whole program: reports (assertions, unexpected statuses, fatal errors),
// the allocators, the stream layer over files, bounded text helpers and formatted output.
// Every other unit rests on these; keep the interface narrow.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tracery {

// ---- Reports ---------------------------------------------------------------------------

enum class ReportKind { Assertion, LibraryAssertion, CallResult, Formatted, Fatal };

// Receives every report as one line of text. The default sink prints to stderr.
using ReportSink = void (*)(ReportKind kind, const char* text);
ReportSink set_report_sink(ReportSink sink);  // returns the previous sink; null restores the default

// Reports a failed invariant (expression text, source file, line) and returns.
void report_assertion(const char* expr, const char* file, int line);
// The same for the support-library classes (arrays, handles).
void report_library_assertion(const char* expr, const char* file, int line);
// Reports an operation that returned an unexpected status, with that status's text; returns.
void check_call_result(const char* expr, const char* file, int line, const char* status_text);
// An error or trace report in printf syntax; returns.
void report_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define TR_ASSERT(expr) ((expr) ? (void)0 : ::tracery::report_assertion(#expr, __FILE__, __LINE__))
#define TR_LIB_ASSERT(expr) \
  ((expr) ? (void)0 : ::tracery::report_library_assertion(#expr, __FILE__, __LINE__))

// Fatal errors go through a replaceable handler. The program's handler prints and ends the
// process; the tests' handler throws. fatal_error never returns to its caller.
using FatalHandler = void (*)(const char* text);
FatalHandler set_fatal_handler(FatalHandler handler);  // null restores the default
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's routing of reports. A report's text (expression, status, source file and line)
// goes to standard error only, never to the command line; the command line shows one short
// notice for a run of reports with nothing else printed between them. A fatal error shows its
// own short notice, runs the fatal cleanup, and ends the process with a failure status. Tests
// keep their own sink and handler (set after this, or in place of it).
void route_program_reports();
// Run before the program's fatal handler ends the process: it releases what another session
// would find held (the drawing's lock file). Null for none; returns the previous one.
using FatalCleanup = void (*)();
FatalCleanup set_fatal_cleanup(FatalCleanup cleanup);
// The message ids (group kReportNoticeGroup) of the two notices.
inline constexpr int kReportNoticeGroup = 221;
inline constexpr int kReportNoticeInternal = 120;
inline constexpr int kReportNoticeFatal = 121;

// ---- Memory ----------------------------------------------------------------------------

void* alloc_checked(size_t size);               // never null: exhaustion is fatal
void* alloc_zeroed(size_t count, size_t size);  // never null, zero-filled
void* mem_alloc(size_t size);                   // null when out of memory
void* mem_realloc(void* block, size_t size);    // null when out of memory (block kept)
void mem_free(void* block);                     // frees memory of the four above

// The memory reserve: bytes set aside at start-up and given back the first time an allocation
// finds memory exhausted, so that the program can still save the drawing and end cleanly. The
// allocators above then try once more; the hook (the program's: a message asking to save and
// end) is told once the reserve is gone.
inline constexpr size_t kMemoryReserveUnit = 16;
// Sets aside the reserve (rounded up to kMemoryReserveUnit; 0 gives back any reserve held). 0, or
// -1 when that much memory cannot be had (no reserve is then held).
int set_memory_reserve(size_t bytes);
size_t memory_reserve_size();
// Gives the reserve back: the bytes freed (0 when none was held).
size_t release_memory_reserve();
using ReserveReleasedHook = void (*)(size_t bytes);
ReserveReleasedHook set_reserve_released_hook(ReserveReleasedHook hook);
// The system allocation behind the allocators (tests make it fail); null restores malloc.
using SystemAllocator = void* (*)(size_t size);
SystemAllocator set_system_allocator(SystemAllocator allocator);

// ---- Streams ---------------------------------------------------------------------------

struct Stream;

// Set when an open of the stream layer fails; callers clear it before an open and test it after.
extern int g_open_failed;

Stream* stream_open(const char* file_name, const char* mode);  // null when it cannot be opened
// A stream over a handle the caller opened (file_open), for update in the stdio mode given; it
// owns the handle from then on. Null when it cannot be made (the handle then stays open).
Stream* stream_over_handle(int handle, const char* file_name, const char* mode);
// Closes the stream; -1 when data still buffered could not be written or the close failed.
int stream_close(Stream* stream);
size_t read_records(void* data, size_t record_size, size_t count, Stream* stream);
size_t write_records(const void* data, size_t record_size, size_t count, Stream* stream);
int stream_seek(Stream* stream, long long offset, int origin);  // origin 0 start, 1 current, 2 end; 0 ok
long long stream_tell(Stream* stream);
int stream_get_char(Stream* stream);            // next byte, -1 at the end
int stream_put_char(int byte, Stream* stream);  // the byte, -1 on error
char* stream_read_line(char* buffer, int size, Stream* stream);  // non-null while a line was read
int stream_error(Stream* stream);               // non-zero after a read or write error
void stream_clear_error(Stream* stream);        // clears the error and end-of-file marks
int stream_truncate(Stream* stream);            // empties the stream for reuse; 0 ok
void stream_file_name(Stream* stream, char* buffer, size_t size);  // at most 260 bytes are used
int stream_flush(Stream* stream);
// Flushes the stream and asks the system to put its file on disk; 0 when both succeed and no
// call of the stream has failed before (a failed write, or a read or seek it went on without).
int stream_sync(Stream* stream);

// Creates a uniquely named file in the private work directory (directory null) or in the given
// directory, opened for update. 0 on success. The file is removed by close_temp_stream.
int open_temp_file(Stream** out, const char* directory, const char* prefix, const char* extension,
                   int flag);
void close_temp_stream(Stream* stream);
int delete_file(const char* path);  // 0 on success

// Finds a file by name or wildcard pattern, adding the default extension when the name has
// none. 0 for a found entry (its name copied, at most found_size bytes), -3 when nothing matches.
struct FileEntryInfo {
  long long size;
  long long modified;  // seconds since the epoch
  int is_directory;
};
int find_file_entry(const char* name, const char* default_extension, char* found, size_t found_size,
                    FileEntryInfo* info);

// ---- Text ------------------------------------------------------------------------------

// Copies at most n characters and terminates the result; dest must hold n + 1 bytes.
char* copy_text_bounded(char* dest, const char* src, size_t n);

// Formats into a buffer of the given size with printf syntax, plus the conversion %U that takes
// an int format word (value kind in bits 0..7, options in bits 8..15) and a double and writes it
// through the unit formatter. Returns the length written (the text is truncated to fit).
int format_text(char* buffer, size_t size, const char* format, ...);
int format_text_v(char* buffer, size_t size, const char* format, va_list args);
// A real in fixed point with 0..9 decimals, as printf's "%.Nf" writes it (the exact binary value
// rounded to the nearest, a tie to even; a negative value, even one that rounds to zero, keeps
// its minus sign), without the C library's formatter; truncated to fit. The length of the whole
// text, or -1 (nothing written) for a value or precision it leaves to the C library: infinities,
// not-a-numbers, magnitudes of 9.2e18 and more.
int format_fixed_exact(char* out, size_t size, double value, int precision);

// The unit formatter behind %U; installed by the units module.
using UnitFormatter = int (*)(char* out, size_t size, double value, int format_word);
UnitFormatter set_unit_formatter(UnitFormatter formatter);

// Standard scanning syntax; the number of fields converted.
int parse_text(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// Non-zero for the first byte of a two-byte character under the current code page; 3 for a
// complete two-byte code (first byte shifted left 8, or-ed with the second).
int char_byte_class(int code);
using LeadByteTest = int (*)(int code);
LeadByteTest set_lead_byte_test(LeadByteTest test);

// Prints on the command line (printf syntax). The command line's sink is replaceable.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints a text as it stands, through the sink as print_message does.
void print_text(const char* text);
using OutputSink = void (*)(const char* text);
OutputSink set_output_sink(OutputSink sink);  // null restores stdout
// The terminal's side of the command line (what print_text does without a sink): the text goes
// to standard output in blocks, written out at the end of each line while standard output is a
// terminal and by flush_message_output, never a write per character; paged listings pause here.
void write_terminal_text(const char* text);
// Whether standard output is a terminal: -1 until the first line end asks.
extern int g_stdout_is_terminal;
// Writes out what standard output holds: called before the program waits for input, so that a
// prompt without its line end is seen.
void flush_message_output();

// Paged listing on the text screen: pauses at each full page while output is a terminal.
void begin_paged_output(int page_lines);
void end_paged_output();

int real_is_valid(double value);  // non-zero for a usable (finite) number

// Puts the report sink, the fatal handler and cleanup, the report notice, the formatter, lead-byte and output hooks, the paged
// listing and the open-failure mark back as at start-up.
void reset_base_services_state();

}  // namespace tracery

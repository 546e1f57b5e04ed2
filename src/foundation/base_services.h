#pragma once
// Base services of the whole program: the reports, the allocators and the stream layer of the
// platform (included here, so that a unit above the platform finds all of them in one place),
// the program's routing of reports, bounded text formatting and the command line's output.
// Every other unit rests on these; keep the interface narrow.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/file_streams.h"
#include "platform/memory_services.h"
#include "platform/reports.h"

namespace tracery {

// ---- The program's routing of reports -----------------------------------------------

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

// ---- Text ------------------------------------------------------------------------------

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

// Prints on the command line (printf syntax), at most kPrintMessageBytes - 1 bytes. The command
// line's sink is replaceable.
inline constexpr size_t kPrintMessageBytes = 2048;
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
// The lines of a page while a paged listing runs (after which it pauses), else 0.
int paged_output_lines();

int real_is_valid(double value);  // non-zero for a usable (finite) number

// Puts the report sink, the fatal handler and cleanup, the report notice, the formatter, lead-byte and output hooks, the paged
// listing, the open-failure mark and the allocators back as at start-up.
void reset_base_services_state();

}  // namespace tracery

#pragma once
// Reports of the whole program: failed invariants, unexpected statuses, formatted traces and
// fatal errors, each handed as one line of text to a replaceable sink. The lowest unit of the
// program; every other one may report through it.
#include <cstdarg>

namespace tracery {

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

// Fatal errors go through a replaceable handler. The default handler prints and ends the
// process; the tests' handler throws. fatal_error writes out standard output, reports the text
// (kind Fatal) and calls the handler; it never returns to its caller.
using FatalHandler = void (*)(const char* text);
FatalHandler set_fatal_handler(FatalHandler handler);  // null restores the default
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts the default sink and handler back.
void reset_reports_state();

}  // namespace tracery

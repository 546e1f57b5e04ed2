/*
 * Formats diagnostic messages and hands them to one replaceable sink, which writes to stderr by
 * default. A fatal error passes through the same sink, then goes to a replaceable handler, and
 * never returns to its caller. Sink and handler are shared by the whole program, and the setters
 * and the reset keep both non-null, so they are called without a test.
 */
#include "platform/reports.h"

#include <cstdio>
#include <cstdlib>

#include "platform/state_reset.h"

namespace tracery {

namespace {

void default_report_sink(ReportKind, const char* text) { std::fprintf(stderr, "%s\n", text); }

[[noreturn]] void default_fatal_handler(const char* text) {
  std::fprintf(stderr, "fatal error: %s\n", text);
  std::fflush(nullptr);
  // Unlike abort, exit runs the atexit functions and the destructors of static objects.
  std::exit(EXIT_FAILURE);
}

ReportSink g_report_sink = default_report_sink;
FatalHandler g_fatal_handler = default_fatal_handler;

// The attribute makes the compiler check the arguments from the third on against the format.
void emit(ReportKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void emit(ReportKind kind, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and a terminator. The buffer is local, so the sink's
  // pointer is valid only during the call.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_report_sink(kind, text);
}

}  // namespace

ReportSink set_report_sink(ReportSink sink) {
  ReportSink previous = g_report_sink;
  // Null brings the default back; the returned sink lets a caller restore the earlier one.
  g_report_sink = sink ? sink : default_report_sink;
  return previous;
}

void report_assertion(const char* expr, const char* file, int line) {
  emit(ReportKind::Assertion, "assertion failed: %s (%s, line %d)", expr, file, line);
}

void report_library_assertion(const char* expr, const char* file, int line) {
  emit(ReportKind::LibraryAssertion, "library assertion failed: %s (%s, line %d)", expr, file, line);
}

void check_call_result(const char* expr, const char* file, int line, const char* status_text) {
  // A null pointer must not reach %s, so a missing status is shown as "?".
  emit(ReportKind::CallResult, "unexpected status: %s returned %s (%s, line %d)", expr,
       status_text ? status_text : "?", file, line);
}

void report_formatted(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_report_sink(ReportKind::Formatted, text);
}

FatalHandler set_fatal_handler(FatalHandler handler) {
  FatalHandler previous = g_fatal_handler;
  g_fatal_handler = handler ? handler : default_fatal_handler;
  return previous;
}

void fatal_error(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // What the command line holds is seen before the report.
  std::fflush(stdout);
  // The sink goes first because the handler may end the program, as the default one does.
  g_report_sink(ReportKind::Fatal, text);
  g_fatal_handler(text);
  // A handler that returns still ends the program: callers place nothing after fatal_error.
  std::abort();
}

void reset_reports_state() {
  g_report_sink = default_report_sink;
  g_fatal_handler = default_fatal_handler;
}
TR_REGISTER_STATE_RESET(reset_reports_state, kResetRankPlatform)

}  // namespace tracery

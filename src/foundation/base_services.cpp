#include "foundation/base_services.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

// ---- The program's routing of reports --------------------------------------------------

namespace {

FatalCleanup g_fatal_cleanup = nullptr;
// Set once the command line shows the notice of the reports of a run; cleared by any other
// output, so that the next report is noticed again.
int g_report_noticed = 0;
UnitFormatter g_unit_formatter = nullptr;
LeadByteTest g_lead_byte_test = nullptr;
OutputSink g_output_sink = nullptr;

int g_paged_lines = 0;  // page length while a paged listing runs, else 0
int g_paged_count = 0;

// A short notice on the command line, from the catalogue (the fallback before it is open).
void print_notice(int id, const char* fallback) {
  const char* text = lookup_message(kReportNoticeGroup, id);
  print_message("%s\n", text && *text ? text : fallback);
}

void program_report_sink(ReportKind kind, const char* text) {
  std::fprintf(stderr, "%s%s\n", kind == ReportKind::Fatal ? "fatal error: " : "", text);
  std::fflush(stderr);
  if (kind == ReportKind::Fatal || g_report_noticed) return;
  print_notice(kReportNoticeInternal, "An internal error was found; its details were written to standard error.");
  g_report_noticed = 1;
}

[[noreturn]] void program_fatal_handler(const char*) {
  // The text went to standard error through the report sink already. A fatal error met while
  // the notice or the cleanup runs ends the process at once.
  static int ending = 0;
  if (ending++) {
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  print_notice(kReportNoticeFatal, "The program met an error it cannot go on from and ends.");
  if (FatalCleanup cleanup = g_fatal_cleanup) {
    g_fatal_cleanup = nullptr;  // a fatal error inside the cleanup does not run it again
    cleanup();
  }
  std::fflush(nullptr);
  std::exit(EXIT_FAILURE);
}

}  // namespace

void route_program_reports() {
  set_report_sink(program_report_sink);
  set_fatal_handler(program_fatal_handler);
  g_report_noticed = 0;
}

FatalCleanup set_fatal_cleanup(FatalCleanup cleanup) {
  FatalCleanup previous = g_fatal_cleanup;
  g_fatal_cleanup = cleanup;
  return previous;
}

// ---- Text ------------------------------------------------------------------------------

UnitFormatter set_unit_formatter(UnitFormatter formatter) {
  UnitFormatter previous = g_unit_formatter;
  g_unit_formatter = formatter;
  return previous;
}

namespace {

// Appends text to the buffer within its size; keeps the running length.
void append_bounded(char* buffer, size_t size, size_t& length, const char* text, size_t n) {
  if (size == 0) return;
  size_t room = size - 1 - length;
  size_t take = n < room ? n : room;
  std::memcpy(buffer + length, text, take);
  length += take;
  buffer[length] = '\0';
}

// "00" to "99": two decimal digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last count decimal digits of value (leading zeros included), written backwards from end;
// the value left above them.
unsigned long long low_digits(char*& end, unsigned long long value, int count) {
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (count) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value;
}

// The decimal digits of an unsigned value, written backwards from end; the first digit's place.
char* unsigned_digits(char* end, unsigned long long value) {
  while (value >= 100) value = low_digits(end, value, 2);
  if (value >= 10) low_digits(end, value, 2);
  else *--end = static_cast<char>('0' + value);
  return end;
}

constexpr unsigned long long kPowersOfTen[] = {1ULL,      10ULL,      100ULL,      1000ULL,      10000ULL,
                                               100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL};

}  // namespace

int format_fixed_exact(char* out, size_t size, double value, int precision) {
  // Beyond these the C library writes it: infinities, not-a-numbers, values whose integer part
  // needs more than 63 bits and precisions whose scale needs more than 30.
  if (!out || size == 0 || !std::isfinite(value) || precision < 0 || precision > 9) return -1;
  const bool negative = std::signbit(value);
  const double magnitude = negative ? -value : value;
  if (magnitude >= 9.2e18) return -1;
  const unsigned long long scale = kPowersOfTen[precision];
  // The magnitude is exactly mantissa * 2^exponent; its scaled value is rounded to the nearest
  // integer, a tie to the even one, as the C library rounds the exact binary value.
  unsigned __int128 scaled = 0;
  if (magnitude != 0.0) {
    // The fields of the binary value: 52 stored bits and the hidden one of a normal value.
    unsigned long long bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    unsigned long long mantissa = bits & ((1ULL << 52) - 1);
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) mantissa |= 1ULL << 52;
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * scale;
    if (exponent >= 0) {
      scaled = product << exponent;
    } else if (-exponent < 120) {
      const int shift = -exponent;
      scaled = product >> shift;
      const unsigned __int128 rest = product - (scaled << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      if (rest > half || (rest == half && (scaled & 1))) ++scaled;
    }
    // Smaller still (below 2^-36 after scaling): rounds to 0.
  }
  // Most values need no more than 64 bits: their digits come straight from the scaled value,
  // the fraction's first, then the point and the whole part's.
  const bool narrow = (scaled >> 64) == 0;
  unsigned long long whole = 0, part = 0;
  if (narrow) {
    whole = static_cast<unsigned long long>(scaled);
  } else {
    whole = static_cast<unsigned long long>(scaled / scale);
    part = static_cast<unsigned long long>(scaled % scale);
  }
  char text[48];
  char* end = text + sizeof text;
  char* first = end;
  if (precision > 0) {
    if (narrow) whole = low_digits(first, whole, precision);
    else low_digits(first, part, precision);
    *--first = '.';
  }
  first = unsigned_digits(first, whole);
  if (negative) *--first = '-';
  const size_t length = static_cast<size_t>(end - first);
  const size_t take = length < size - 1 ? length : size - 1;
  std::memcpy(out, first, take);
  out[take] = '\0';
  return static_cast<int>(length);
}

namespace {

// The plain conversions (no flags or width) of text, whole numbers and fixed-point reals go
// without the C library's formatter: the loop's prompts, echoes and readouts are written with
// them at every command.
bool append_plain_conversion(char* buffer, size_t size, size_t& length, char conv, int longs, bool size_t_mod,
                             bool long_double, int precision, va_list& args) {
  switch (conv) {
    case 's': {
      if (precision >= 0) return false;
      const char* s = va_arg(args, const char*);
      if (!s) s = "(null)";
      append_bounded(buffer, size, length, s, std::strlen(s));
      return true;
    }
    case 'd': case 'i': {
      if (precision >= 0 || size_t_mod) return false;
      long long value = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
      char text[24];
      char* end = text + sizeof text;
      const unsigned long long magnitude =
          value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
      char* first = unsigned_digits(end, magnitude);
      if (value < 0) *--first = '-';
      append_bounded(buffer, size, length, first, static_cast<size_t>(end - first));
      return true;
    }
    case 'f': {
      if (long_double) return false;
      char text[48];
      const double value = va_arg(args, double);
      if (format_fixed_exact(text, sizeof text, value, precision < 0 ? 6 : precision) < 0)
        std::snprintf(text, sizeof text, "%.*f", precision < 0 ? 6 : precision, value);
      append_bounded(buffer, size, length, text, std::strlen(text));
      return true;
    }
    default: return false;
  }
}

}  // namespace

int format_text_v(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  size_t length = 0;
  if (!format) return 0;
  // The arguments are taken through a copy, which the plain conversions can pass on by reference.
  va_list list;
  va_copy(list, args);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
      append_bounded(buffer, size, length, p, n);
      p += n;
      continue;
    }
    // One conversion: flags, width, precision, length modifier, conversion character.
    const char* start = p++;
    bool flags = false, width_given = false;
    while (*p && std::strchr("-+ #0", *p)) ++p, flags = true;
    bool star_width = false, star_precision = false;
    int precision = -1;
    if (*p == '*') {
      star_width = true;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') ++p, width_given = true;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        star_precision = true;
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') {
          if (precision < 1000) precision = precision * 10 + (*p - '0');
          ++p;
        }
      }
    }
    int longs = 0;
    bool size_t_mod = false, long_double = false, other_mod = false;
    while (*p && std::strchr("hlLqjzt", *p)) {
      if (*p == 'l') ++longs;
      if (*p == 'z' || *p == 't' || *p == 'j') size_t_mod = true;
      if (*p == 'L') long_double = true;
      if (*p == 'h' || *p == 'q') other_mod = true;
      ++p;
    }
    char conv = *p;
    if (!conv) break;
    ++p;
    if (!flags && !width_given && !star_width && !star_precision && !other_mod &&
        append_plain_conversion(buffer, size, length, conv, longs, size_t_mod, long_double, precision, list))
      continue;
    std::string conversion(start, static_cast<size_t>(p - start));
    char piece[512];
    piece[0] = '\0';
    int width = star_width ? va_arg(list, int) : 0;
    int star = star_precision ? va_arg(list, int) : 0;
    auto put = [&](auto value) {
      if (star_width && star_precision) std::snprintf(piece, sizeof piece, conversion.c_str(), width, star, value);
      else if (star_width) std::snprintf(piece, sizeof piece, conversion.c_str(), width, value);
      else if (star_precision) std::snprintf(piece, sizeof piece, conversion.c_str(), star, value);
      else std::snprintf(piece, sizeof piece, conversion.c_str(), value);
    };
    switch (conv) {
      case '%':
        std::strcpy(piece, "%");
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        if (size_t_mod) put(va_arg(list, size_t));
        else if (longs >= 2) put(va_arg(list, long long));
        else if (longs == 1) put(va_arg(list, long));
        else put(va_arg(list, int));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (long_double) put(va_arg(list, long double));
        else put(va_arg(list, double));
        break;
      case 's': {
        const char* s = va_arg(list, const char*);
        put(s ? s : "(null)");
        break;
      }
      case 'p':
        put(va_arg(list, void*));
        break;
      case 'U': {
        int word = va_arg(list, int);
        double value = va_arg(list, double);
        if (g_unit_formatter) g_unit_formatter(piece, sizeof piece, value, word);
        else std::snprintf(piece, sizeof piece, "%.4f", value);
        break;
      }
      default:
        // An unknown conversion is written as it stands; no argument is taken.
        copy_text_bounded(piece, conversion.c_str(), sizeof piece - 1);
        break;
    }
    append_bounded(buffer, size, length, piece, std::strlen(piece));
  }
  va_end(list);
  return static_cast<int>(length);
}

int format_text(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = format_text_v(buffer, size, format, args);
  va_end(args);
  return n;
}

int parse_text(const char* text, const char* format, ...) {
  if (!text || !format) return 0;
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(text, format, args);
  va_end(args);
  return n < 0 ? 0 : n;
}

LeadByteTest set_lead_byte_test(LeadByteTest test) {
  LeadByteTest previous = g_lead_byte_test;
  g_lead_byte_test = test;
  return previous;
}

int char_byte_class(int code) { return g_lead_byte_test ? g_lead_byte_test(code) : 0; }

OutputSink set_output_sink(OutputSink sink) {
  OutputSink previous = g_output_sink;
  g_output_sink = sink;
  return previous;
}

void print_message(const char* format, ...) {
  char text[kPrintMessageBytes];
  va_list args;
  va_start(args, format);
  format_text_v(text, sizeof text, format, args);
  va_end(args);
  print_text(text);
}

void print_text(const char* text) {
  if (!text) return;
  g_report_noticed = 0;
  if (g_output_sink) {
    g_output_sink(text);
    return;
  }
  write_terminal_text(text);
}

int g_stdout_is_terminal = -1;

void write_terminal_text(const char* text) {
  if (!text) return;
  // One character (an echoed key, the end of an echoed line) goes as it is; the program's one
  // thread needs no lock.
  const bool single = text[0] && !text[1];
  if (single && text[0] != '\n') {
    putc_unlocked(text[0], stdout);
    return;
  }
  bool line_end = single;
  if (single) {
    putc_unlocked('\n', stdout);
  } else {
    const size_t length = std::strlen(text);
    // A short text (an echoed answer) goes into the stream's buffer byte by byte, cheaper than
    // the block write's own steps.
    if (length <= 8) {
      for (size_t i = 0; i < length; ++i) putc_unlocked(text[i], stdout);
    } else {
      fwrite_unlocked(text, 1, length, stdout);
    }
    // Whether a line ends matters to a paged listing and to a terminal only.
    if (g_paged_lines > 0 || g_stdout_is_terminal != 0) line_end = std::memchr(text, '\n', length) != nullptr;
  }
  if (g_paged_lines > 0 && line_end) {
    for (const char* c = text; *c; ++c)
      if (*c == '\n') ++g_paged_count;
    if (g_paged_count >= g_paged_lines && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
      std::fputs("-- Press RETURN to continue --", stdout);
      std::fflush(stdout);
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
      g_paged_count = 0;
    }
  }
  // A person reading at a terminal sees each line as it ends; into a pipe or a file the text
  // goes in blocks (and before each wait for input), not a write per line.
  if (line_end && g_stdout_is_terminal < 0) g_stdout_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  if (line_end && g_stdout_is_terminal) std::fflush(stdout);
}

void flush_message_output() { std::fflush(stdout); }

void begin_paged_output(int page_lines) {
  g_paged_lines = page_lines > 1 ? page_lines - 1 : 0;
  g_paged_count = 0;
}

void end_paged_output() {
  g_paged_lines = 0;
  g_paged_count = 0;
}

int paged_output_lines() { return g_paged_lines; }

int real_is_valid(double value) { return std::isfinite(value) ? 1 : 0; }

void reset_base_services_state() {
  reset_reports_state();
  g_fatal_cleanup = nullptr;
  g_report_noticed = 0;
  g_unit_formatter = nullptr;
  g_lead_byte_test = nullptr;
  g_output_sink = nullptr;
  g_paged_lines = 0;
  g_paged_count = 0;
  g_stdout_is_terminal = -1;
  reset_file_streams_state();
  reset_memory_services_state();
}
TR_REGISTER_STATE_RESET(reset_base_services_state, kResetRankFoundation)

}  // namespace tracery

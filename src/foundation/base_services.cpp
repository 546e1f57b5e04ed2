#include "foundation/base_services.h"

#include "foundation/byte_stream.h"
#include "foundation/messages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

// ---- Reports ---------------------------------------------------------------------------

namespace {

void default_report_sink(ReportKind, const char* text) { std::fprintf(stderr, "%s\n", text); }

[[noreturn]] void default_fatal_handler(const char* text) {
  std::fprintf(stderr, "fatal error: %s\n", text);
  std::fflush(nullptr);
  std::exit(EXIT_FAILURE);
}

ReportSink g_report_sink = default_report_sink;
FatalHandler g_fatal_handler = default_fatal_handler;
FatalCleanup g_fatal_cleanup = nullptr;
// Set once the command line shows the notice of the reports of a run; cleared by any other
// output, so that the next report is noticed again.
int g_report_noticed = 0;
UnitFormatter g_unit_formatter = nullptr;
LeadByteTest g_lead_byte_test = nullptr;
OutputSink g_output_sink = nullptr;

int g_paged_lines = 0;  // page length while a paged listing runs, else 0
int g_paged_count = 0;

void emit(ReportKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void emit(ReportKind kind, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_report_sink(kind, text);
}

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
  g_report_sink = program_report_sink;
  g_fatal_handler = program_fatal_handler;
  g_report_noticed = 0;
}

FatalCleanup set_fatal_cleanup(FatalCleanup cleanup) {
  FatalCleanup previous = g_fatal_cleanup;
  g_fatal_cleanup = cleanup;
  return previous;
}

ReportSink set_report_sink(ReportSink sink) {
  ReportSink previous = g_report_sink;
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
  flush_message_output();
  g_report_sink(ReportKind::Fatal, text);
  g_fatal_handler(text);
  // A handler that returns still ends the program: callers place nothing after fatal_error.
  std::abort();
}

// ---- Memory ----------------------------------------------------------------------------

namespace {

void* g_memory_reserve = nullptr;
size_t g_memory_reserve_size = 0;
ReserveReleasedHook g_reserve_released_hook = nullptr;
void* system_malloc(size_t size) { return std::malloc(size); }
SystemAllocator g_system_allocator = system_malloc;

// One allocation, and a second one after the reserve was given back.
void* allocate(size_t size) {
  void* block = g_system_allocator(size ? size : 1);
  if (!block && release_memory_reserve()) block = g_system_allocator(size ? size : 1);
  return block;
}

}  // namespace

int set_memory_reserve(size_t bytes) {
  std::free(g_memory_reserve);
  g_memory_reserve = nullptr;
  g_memory_reserve_size = 0;
  if (bytes == 0) return 0;
  const size_t rounded = (bytes + kMemoryReserveUnit - 1) / kMemoryReserveUnit * kMemoryReserveUnit;
  void* block = g_system_allocator(rounded);
  if (!block) return -1;
  // Touched, so that the pages are really the program's and not only promised.
  std::memset(block, 0, rounded);
  g_memory_reserve = block;
  g_memory_reserve_size = rounded;
  return 0;
}

size_t memory_reserve_size() { return g_memory_reserve_size; }

size_t release_memory_reserve() {
  if (!g_memory_reserve) return 0;
  const size_t bytes = g_memory_reserve_size;
  std::free(g_memory_reserve);
  g_memory_reserve = nullptr;
  g_memory_reserve_size = 0;
  if (g_reserve_released_hook) g_reserve_released_hook(bytes);
  return bytes;
}

ReserveReleasedHook set_reserve_released_hook(ReserveReleasedHook hook) {
  ReserveReleasedHook previous = g_reserve_released_hook;
  g_reserve_released_hook = hook;
  return previous;
}

SystemAllocator set_system_allocator(SystemAllocator allocator) {
  SystemAllocator previous = g_system_allocator;
  g_system_allocator = allocator ? allocator : system_malloc;
  return previous;
}

void* alloc_checked(size_t size) {
  void* block = allocate(size);
  if (!block) fatal_error("out of memory (%zu bytes)", size);
  return block;
}

void* alloc_zeroed(size_t count, size_t size) {
  const size_t c = count ? count : 1, n = size ? size : 1;
  if (n && c > static_cast<size_t>(-1) / n) fatal_error("out of memory (%zu x %zu bytes)", count, size);
  void* block = allocate(c * n);
  if (!block) fatal_error("out of memory (%zu x %zu bytes)", count, size);
  std::memset(block, 0, c * n);
  return block;
}

void* mem_alloc(size_t size) { return allocate(size); }

void* mem_realloc(void* block, size_t size) {
  void* grown = std::realloc(block, size ? size : 1);
  if (!grown && release_memory_reserve()) grown = std::realloc(block, size ? size : 1);
  return grown;
}

void mem_free(void* block) { std::free(block); }

// ---- Streams ---------------------------------------------------------------------------

// A stdio stream over a handle of the platform's file calls, which every read, write, seek and
// close of the stream goes through; the handle is kept for the calls stdio does not make.
struct Stream {
  std::FILE* file;
  int handle;
  std::string name;
  bool temporary;
};

int g_open_failed = 0;

Stream* stream_open(const char* file_name, const char* mode) {
  if (!file_name || !mode) {
    g_open_failed = 1;
    return nullptr;
  }
  const int handle = path_open_handle(file_name, mode);
  std::FILE* file = handle >= 0 ? file_stream(handle, mode) : nullptr;
  if (!file) {
    if (handle >= 0) file_close(handle);
    g_open_failed = 1;
    return nullptr;
  }
  return new Stream{file, handle, file_name, false};
}

Stream* stream_over_handle(int handle, const char* file_name, const char* mode) {
  std::FILE* file = handle >= 0 && mode ? file_stream(handle, mode) : nullptr;
  if (!file) return nullptr;
  return new Stream{file, handle, file_name ? file_name : "", false};
}

Stream* stream_over_bytes(const void* bytes, size_t size) {
  if (!bytes && size) return nullptr;
  // The stream allocates its own buffer (freed by its close) and holds exactly the bytes written
  // into it in update mode (a write mode would give up the last byte for a terminator); an empty
  // stream reads over a buffer of no bytes.
  static char no_bytes[1];
  std::FILE* file = size ? fmemopen(nullptr, size, "r+b") : fmemopen(no_bytes, 0, "rb");
  if (!file) return nullptr;
  if ((size && std::fwrite(bytes, 1, size, file) != size) || std::fflush(file) != 0 ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return new Stream{file, -1, "", false};
}

int stream_close(Stream* stream) {
  if (!stream) return -1;
  const int closed = std::fclose(stream->file);
  delete stream;
  return closed == 0 ? 0 : -1;
}

size_t read_records(void* data, size_t record_size, size_t count, Stream* stream) {
  if (!stream || record_size == 0) return 0;
  return std::fread(data, record_size, count, stream->file);
}

size_t write_records(const void* data, size_t record_size, size_t count, Stream* stream) {
  if (!stream || record_size == 0) return 0;
  return std::fwrite(data, record_size, count, stream->file);
}

int stream_seek(Stream* stream, long long offset, int origin) {
  if (!stream) return -1;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  if (whence == SEEK_CUR) {
    // A relative seek on a stream over the file calls counts from before bytes still in the
    // buffer: it is made from the position the stream reports instead.
    const off_t here = ftello(stream->file);
    if (here < 0) return -1;
    offset += here;
    whence = SEEK_SET;
  }
  return fseeko(stream->file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

long long stream_tell(Stream* stream) { return stream ? static_cast<long long>(ftello(stream->file)) : -1; }

int stream_get_char(Stream* stream) {
  if (!stream) return -1;
  int c = std::fgetc(stream->file);
  return c == EOF ? -1 : c;
}

int stream_put_char(int byte, Stream* stream) {
  if (!stream) return -1;
  int c = std::fputc(byte & 0xff, stream->file);
  return c == EOF ? -1 : c;
}

char* stream_read_line(char* buffer, int size, Stream* stream) {
  if (!stream || !buffer || size <= 0) return nullptr;
  return std::fgets(buffer, size, stream->file);
}

int stream_error(Stream* stream) { return stream ? std::ferror(stream->file) : 1; }

void stream_clear_error(Stream* stream) {
  if (stream) std::clearerr(stream->file);
}

int stream_truncate(Stream* stream) {
  if (!stream || stream->handle < 0) return -1;
  std::fflush(stream->file);
  if (file_truncate(stream->handle, 0) != 0) return -1;
  std::rewind(stream->file);
  return 0;
}

void stream_file_name(Stream* stream, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  size_t limit = size < 261 ? size - 1 : 260;
  copy_text_bounded(buffer, stream ? stream->name.c_str() : "", limit);
}

int stream_flush(Stream* stream) { return stream ? std::fflush(stream->file) : -1; }

int stream_sync(Stream* stream) {
  // A write that failed when the buffer was emptied earlier has left only the error mark.
  if (!stream || std::fflush(stream->file) != 0 || std::ferror(stream->file) || file_stream_failed(stream->handle))
    return -1;
  return file_sync(stream->handle) == 0 ? 0 : -1;
}

int open_temp_file(Stream** out, const char* directory, const char* prefix, const char* extension,
                   int) {
  if (!out) return -1;
  *out = nullptr;
  const char* dir = directory ? directory : private_work_dir();
  if (!dir) return -1;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    char name[512];
    std::snprintf(name, sizeof name, "%s/%s%06u%s%s", dir, prefix ? prefix : "tmp",
                  (++counter + static_cast<unsigned>(getpid()) * 7919u) % 1000000u,
                  extension && *extension && *extension != '.' ? "." : "", extension ? extension : "");
    int fd = file_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      g_open_failed = 1;
      return -1;
    }
    std::FILE* file = file_stream(fd, "w+b");
    if (!file) {
      file_close(fd);
      file_remove(name);
      g_open_failed = 1;
      return -1;
    }
    *out = new Stream{file, fd, name, true};
    return 0;
  }
  g_open_failed = 1;
  return -1;
}

void close_temp_stream(Stream* stream) {
  if (!stream) return;
  std::string name = stream->name;
  bool temporary = stream->temporary;
  stream_close(stream);
  if (temporary) file_remove(name.c_str());
}

int delete_file(const char* path) { return path && file_remove(path) == 0 ? 0 : -1; }

int find_file_entry(const char* name, const char* default_extension, char* found, size_t found_size,
                    FileEntryInfo* info) {
  if (!name || !*name) return -3;
  std::string pattern = name;
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  if (default_extension && *default_extension && !std::strchr(base, '.')) {
    if (*default_extension != '.') pattern += '.';
    pattern += default_extension;
  }
  glob_t matches{};
  int rc = glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &matches);
  if (rc != 0 || matches.gl_pathc == 0) {
    globfree(&matches);
    return -3;
  }
  const char* first = matches.gl_pathv[0];
  if (found && found_size) copy_text_bounded(found, first, found_size - 1);
  if (info) {
    struct stat st{};
    if (file_status(first, &st, 1) == 0) {
      info->size = st.st_size;
      info->modified = st.st_mtime;
      info->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    } else {
      *info = FileEntryInfo{0, 0, 0};
    }
  }
  globfree(&matches);
  return 0;
}

// ---- Text ------------------------------------------------------------------------------

char* copy_text_bounded(char* dest, const char* src, size_t n) {
  if (!dest) return dest;
  size_t i = 0;
  if (src)
    for (; i < n && src[i]; ++i) dest[i] = src[i];
  dest[i] = '\0';
  return dest;
}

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

// The decimal digits of an unsigned value, written backwards from end; the first digit's place.
char* unsigned_digits(char* end, unsigned long long value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  return end;
}

}  // namespace

int format_fixed_exact(char* out, size_t size, double value, int precision) {
  // Beyond these the C library writes it: infinities, not-a-numbers, values whose integer part
  // needs more than 63 bits and precisions whose scale needs more than 30.
  if (!out || size == 0 || !std::isfinite(value) || precision < 0 || precision > 9) return -1;
  const bool negative = std::signbit(value);
  const double magnitude = negative ? -value : value;
  if (magnitude >= 9.2e18) return -1;
  unsigned long long scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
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
  // Most values need no more than 64 bits: their division is the cheap one.
  const bool narrow = (scaled >> 64) == 0;
  const auto whole = narrow ? static_cast<unsigned long long>(scaled) / scale
                            : static_cast<unsigned long long>(scaled / scale);
  auto part = narrow ? static_cast<unsigned long long>(scaled) % scale : static_cast<unsigned long long>(scaled % scale);
  char text[48];
  char* end = text + sizeof text;
  char* first = end;
  if (precision > 0) {
    for (int i = 0; i < precision; ++i) {
      *--first = static_cast<char>('0' + part % 10);
      part /= 10;
    }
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
  char text[2048];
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
  // One character that ends no line (an echoed key) goes as it is.
  if (text[0] && !text[1] && text[0] != '\n') {
    std::putc(text[0], stdout);
    return;
  }
  std::fputs(text, stdout);
  const bool line_end = std::strchr(text, '\n') != nullptr;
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

int real_is_valid(double value) { return std::isfinite(value) ? 1 : 0; }

void reset_base_services_state() {
  g_report_sink = default_report_sink;
  g_fatal_handler = default_fatal_handler;
  g_fatal_cleanup = nullptr;
  g_report_noticed = 0;
  g_unit_formatter = nullptr;
  g_lead_byte_test = nullptr;
  g_output_sink = nullptr;
  g_paged_lines = 0;
  g_paged_count = 0;
  g_stdout_is_terminal = -1;
  g_open_failed = 0;
  g_system_allocator = system_malloc;
  g_reserve_released_hook = nullptr;
  set_memory_reserve(0);
}
TR_REGISTER_STATE_RESET(reset_base_services_state, kResetRankFoundation)

}  // namespace tracery

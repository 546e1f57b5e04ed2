#include "platform/file_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <memory>
#include <new>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory_services.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

// A stdio stream over a handle of the platform's file calls, which every read, write, seek and
// close of the stream goes through; the handle is kept for the calls stdio does not make.
struct Stream {
  std::FILE* file;
  int handle;
  std::string name;
  bool temporary;
  // A buffer given by stream_set_buffer, freed after the stream's close.
  std::unique_ptr<char[]> buffer = nullptr;
  // A write past the buffer failed (the stream's own error mark is set by its own calls only).
  bool failed = false;
};

namespace {

// The least write that write_bytes_direct makes past the stream's buffer: the buffer would take
// a piece of a longer one first and make two calls of one.
constexpr size_t kWriteThroughBytes = 0x8000;

}  // namespace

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

int stream_set_buffer(Stream* stream, size_t bytes) {
  if (!stream || bytes == 0 || stream->buffer) return -1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes]);
  if (!buffer || std::setvbuf(stream->file, buffer.get(), _IOFBF, bytes) != 0) return -1;
  stream->buffer = std::move(buffer);
  return 0;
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

size_t read_bytes_direct(void* data, size_t bytes, Stream* stream) {
  if (!stream) return 0;
  auto* at = static_cast<char*>(data);
  size_t done = 0;
  // The stream hands over what it holds and stands at its position, which is the handle's; the
  // reads go through the stream's own file calls, so that its position follows them.
  if (stream->handle >= 0 && bytes > 0 && std::fflush(stream->file) == 0) {
    // A short read is most often the end of the file: the stream's own read then finds the end
    // (and marks it) or reads on, with no further direct call.
    while (done < bytes) {
      const size_t asked = bytes - done;
      const long long n = file_stream_read_through(stream->handle, at + done, asked);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < asked) break;
    }
  }
  if (done < bytes) done += std::fread(at + done, 1, bytes - done, stream->file);
  return done;
}

size_t read_bytes_at(void* data, size_t bytes, long long offset, Stream* stream, size_t least) {
  if (!stream || bytes == 0) return 0;
  auto* at = static_cast<char*>(data);
  if (offset < 0 || !at) {
    stream->failed = true;
    return 0;
  }
  // The file must hold what the stream has still to write before it is read past the stream.
  if (__fpending(stream->file) > 0 && std::fflush(stream->file) != 0) return 0;
  if (stream->handle < 0) {
    // A stream over bytes has no calls to save: it goes there and back.
    const off_t here = ftello(stream->file);
    size_t done = 0;
    if (here >= 0 && fseeko(stream->file, static_cast<off_t>(offset), SEEK_SET) == 0)
      done = std::fread(at, 1, bytes, stream->file);
    if (here < 0 || fseeko(stream->file, here, SEEK_SET) != 0) stream->failed = true;
    return done;
  }
  // A short read is most often the end of the file: it is followed only while too little came,
  // and only by a read after one that gave something.
  size_t done = 0;
  while (done < bytes && (done == 0 || done < least)) {
    const long long n = file_stream_read_at(stream->handle, at + done, bytes - done, offset + static_cast<long long>(done));
    if (n < 0) {
      stream->failed = true;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t write_records(const void* data, size_t record_size, size_t count, Stream* stream) {
  if (!stream || record_size == 0) return 0;
  return std::fwrite(data, record_size, count, stream->file);
}

size_t write_bytes_direct(const void* data, size_t bytes, Stream* stream) {
  if (!stream) return 0;
  if (stream->handle < 0 || bytes < kWriteThroughBytes || !data) return std::fwrite(data, 1, bytes, stream->file);
  // The stream asks the file for its position, so it stays right across a write it did not make.
  if (std::fflush(stream->file) != 0) return 0;
  const long long written = file_stream_write_through(stream->handle, data, bytes);
  if (written == static_cast<long long>(bytes)) return bytes;
  stream->failed = true;
  return written > 0 ? static_cast<size_t>(written) : 0;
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

int stream_place(Stream* stream, long long position) {
  if (!stream) return -1;
  if (stream->handle < 0 || position < 0) return stream_seek(stream, position, 0);
  if (__fpending(stream->file) > 0 && std::fflush(stream->file) != 0) return -1;
  // With the read-ahead let go the stream stands where its handle does, and a relative seek of
  // the stream moves the handle plainly (a seek to a place reads ahead there).
  __fpurge(stream->file);
  const off_t here = ftello(stream->file);
  if (here < 0) return stream_seek(stream, position, 0);
  return fseeko(stream->file, static_cast<off_t>(position) - here, SEEK_CUR) == 0 ? 0 : -1;
}

long long stream_size(Stream* stream) {
  if (!stream) return -1;
  if (stream->handle >= 0) {
    // What the stream holds to write belongs to the file.
    if (__fpending(stream->file) > 0 && std::fflush(stream->file) != 0) return -1;
    struct stat info{};
    return stream_file_status(stream, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  }
  const off_t here = ftello(stream->file);
  if (here < 0 || fseeko(stream->file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(stream->file);
  return fseeko(stream->file, here, SEEK_SET) == 0 ? static_cast<long long>(size) : -1;
}

int stream_file_status(Stream* stream, struct stat* out) {
  if (!stream || stream->handle < 0 || !out) return -1;
  return file_handle_status(stream->handle, out) == 0 ? 0 : -1;
}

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

int stream_error(Stream* stream) { return stream ? std::ferror(stream->file) || stream->failed : 1; }

void stream_clear_error(Stream* stream) {
  if (!stream) return;
  std::clearerr(stream->file);
  stream->failed = false;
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
  if (!stream || std::fflush(stream->file) != 0 || std::ferror(stream->file) || stream->failed ||
      file_stream_failed(stream->handle))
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

void reset_file_streams_state() { g_open_failed = 0; }
TR_REGISTER_STATE_RESET(reset_file_streams_state, kResetRankPlatform)

}  // namespace tracery

#pragma once
// The stream layer over the file service: buffered streams over files, over handles the caller
// opened, and over bytes in memory; temporary files in the private work directory; the look-up
// of a file by name or pattern.
#include <cstddef>
#include <cstdint>

struct stat;

namespace tracery {

struct Stream;

// Set when an open of the stream layer fails; callers clear it before an open and test it after.
extern int g_open_failed;

Stream* stream_open(const char* file_name, const char* mode);  // null when it cannot be opened
// A stream over a handle the caller opened (file_open), for update in the stdio mode given; it
// owns the handle from then on. Null when it cannot be made (the handle then stays open).
Stream* stream_over_handle(int handle, const char* file_name, const char* mode);
// A stream over a copy of the size bytes, positioned at its start (offset 0 is the first
// byte); no file is involved, and writes change only the copy. Closed with stream_close. Null
// when it cannot be made (bytes null with a size).
Stream* stream_over_bytes(const void* bytes, size_t size);
// Gives the stream a buffer of the size in place of its default one, so that a reader going
// through the file in large blocks makes few, large reads of it: before the stream's first read
// or write. 0, or -1 (the stream keeps its buffer) for no stream, a size of 0, a buffer given
// already or no memory.
int stream_set_buffer(Stream* stream, size_t bytes);
// Closes the stream; -1 when data still buffered could not be written or the close failed.
int stream_close(Stream* stream);
size_t read_records(void* data, size_t record_size, size_t count, Stream* stream);
// Reads up to bytes into data as read_records(data, 1, bytes, stream) does, but for a stream
// over the file calls the bytes past what its buffer holds go from the file straight into data
// in as few reads as the file gives them: no copy through the buffer, no call a buffer's size.
// What the direct reads do not give (an error, the end) is asked of the stream as before.
size_t read_bytes_direct(void* data, size_t bytes, Stream* stream);
// Reads up to bytes at the offset of the stream's file into data without moving the stream:
// its position and what it read ahead stay as they were (what it holds to write is written
// first, so that the read sees it). For a stream over the file calls one call reads them, more
// only while fewer than least bytes came (a reader taking what the file has up to a limit asks
// for less than all); a stream over bytes reads them through its own calls. The count read:
// short at the end of the file, or on a failure, which marks the stream (stream_error).
size_t read_bytes_at(void* data, size_t bytes, long long offset, Stream* stream, size_t least = SIZE_MAX);
size_t write_records(const void* data, size_t record_size, size_t count, Stream* stream);
// Writes the bytes as write_records(data, 1, bytes, stream) does, but for a stream over the file
// calls a write of 32768 bytes or more goes to the file in one call past the stream's buffer,
// once the bytes the buffer holds are written: no copy through the buffer. The file's limit
// applies to it; a failed one is short and marks the stream (stream_error) until its error is
// cleared.
size_t write_bytes_direct(const void* data, size_t bytes, Stream* stream);
int stream_seek(Stream* stream, long long offset, int origin);  // origin 0 start, 1 current, 2 end; 0 ok
long long stream_tell(Stream* stream);
// Puts the stream at the position as stream_seek(stream, position, 0) does, for a reader that
// read at positions of its own and hands the stream on: what the stream holds to write is
// written and what it read ahead is let go, but nothing is read ahead at the new place; over the
// file calls the handle moves in one call, none when it stands there. 0 ok.
int stream_place(Stream* stream, long long position);
// The bytes the stream's file holds now (for a stream over bytes, the bytes it holds), without
// moving the stream; -1 when they cannot be had.
long long stream_size(Stream* stream);
// The status of the stream's file, asked of the open handle (fstat): 0, or -1 (also for a
// stream over bytes).
int stream_file_status(Stream* stream, struct stat* out);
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

// Clears the open-failure mark.
void reset_file_streams_state();

}  // namespace tracery

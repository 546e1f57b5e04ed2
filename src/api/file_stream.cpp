/*
 * Opens a stream and wraps it in an object that owns it; the destructor, or a failed wrapping,
 * closes the stream.
 */
#include "api/file_stream.h"

#include <new>

namespace tracery {

FileStream::~FileStream() {
  if (stream_) stream_close(stream_);
}

FileStreamBase* open_file_stream(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  Stream* stream = stream_open(path, mode);
  if (!stream) return nullptr;
  FileStream* file = new_runtime_object<FileStream>(stream);
  if (!file) stream_close(stream);
  return file;
}

}  // namespace tracery

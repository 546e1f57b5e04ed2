#pragma once
// The text-file streams of the public classes: FileStreamBase is the class an add-on module holds
// them by; its one derived class holds an open stream of the platform's stream layer, opened by
// open_file_stream and closed when the object is destroyed. The multi-line style reads and
// writes its text form on such streams.
#include "platform/file_streams.h"
#include "platform/runtime_objects.h"

namespace tracery {

class FileStreamBase : public RuntimeObject {
 public:
  ~FileStreamBase() override = default;
  // The open stream the object holds.
  virtual Stream* stream() const = 0;

 protected:
  FileStreamBase() = default;
};

class FileStream : public FileStreamBase {
 public:
  explicit FileStream(Stream* stream) : stream_(stream) {}
  ~FileStream() override;
  Stream* stream() const override { return stream_; }

 private:
  Stream* stream_;
};

// A stream on the file opened in the mode ("rb", "wb" and the like of the stream layer); null
// when the file cannot be opened or memory runs out. Freed with delete_runtime_object.
FileStreamBase* open_file_stream(const char* path, const char* mode);

}  // namespace tracery

#pragma once
// A fixture for tests of the drawing file's sections: files in the private directory with
// given bytes, each behind a stream serializer, and the bytes a file holds now.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "serialization/stream_serializer.h"
#include "support/tracery_test.h"

namespace tracery::testing {

class FileImageTest : public TraceryTest {
 protected:
  using Bytes = std::vector<uint8_t>;

  void TearDown() override {
    closeFiles();
    TraceryTest::TearDown();
  }
  // Closes every file the test opened.
  void closeFiles() {
    for (StreamSerializer* s : serializers_) delete s;
    serializers_.clear();
    for (Stream* s : streams_) stream_close(s);
    streams_.clear();
  }

  // A new file holding the bytes, open for reading and writing.
  StreamSerializer* open(const Bytes& contents = {}) {
    const std::string path =
        writeTempFile("f" + std::to_string(streams_.size()), std::string(contents.begin(), contents.end()));
    Stream* stream = stream_open(path.c_str(), "r+b");
    EXPECT_NE(stream, nullptr);
    streams_.push_back(stream);
    auto* serializer = new StreamSerializer(stream);
    serializers_.push_back(serializer);
    return serializer;
  }
  // The whole file; the serializer's position is kept.
  static Bytes contents(StreamSerializer* serializer) {
    stream_flush(serializer->stream());
    const int32_t here = serializer->tell();
    serializer->seek(0, 2);
    Bytes out(static_cast<size_t>(serializer->tell()));
    serializer->seek(0, 0);
    serializer->readRaw(out.data(), static_cast<int32_t>(out.size()));
    serializer->seek(here, 0);
    return out;
  }

 private:
  std::vector<StreamSerializer*> serializers_;
  std::vector<Stream*> streams_;
};

}  // namespace tracery::testing

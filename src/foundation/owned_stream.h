#pragma once
// The owner of an open stream: it closes the stream when it goes, on whichever path its function
// leaves by. stream_close(owned.release()) closes it early and gives the close's result.
#include <memory>

#include "foundation/base_services.h"

namespace tracery {

struct StreamCloser {
  void operator()(Stream* stream) const { stream_close(stream); }
};
using OwnedStream = std::unique_ptr<Stream, StreamCloser>;

}  // namespace tracery

// Fuzzes the decoding of buffers received from an application: the request dispatcher serving
// whatever arrives (codes, tags, texts, long texts in pieces, names with check words), with
// further buffers handed over from the input whenever the program asks for one.
//
// Input: a sequence of 520-byte buffers (the last one padded with zeros); the application hangs
// up when they run out.
#include <cstdint>
#include <cstring>

#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;

const uint8_t* g_data = nullptr;
size_t g_left = 0;

int next_buffer(ExchangeBuffer* buffer, void*) {
  if (g_left == 0) return 0;
  const size_t n = g_left < sizeof buffer->bytes ? g_left : sizeof buffer->bytes;
  std::memset(buffer->bytes, 0, sizeof buffer->bytes);
  std::memcpy(buffer->bytes, g_data, n);
  g_data += n;
  g_left -= n;
  return 1;
}

int no_answer(char*, size_t) { return -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tracery::fuzzing::start_module_quietly();
  set_answer_source(no_answer);
  g_data = data;
  g_left = size;
  open_exchange_link(next_buffer, nullptr);
  // Every request but the ending ones is answered; the peer hangs up at the end of the input.
  while (g_link_state.link_active && app_request_dispatch(13) >= 0) {
    if (g_nested_session) app_request_dispatch(25);
  }
  reset_request_dispatcher_state();
  reset_exchange_buffer_state();
  return 0;
}

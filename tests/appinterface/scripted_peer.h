#pragma once
// An application inside the test process: each transfer hands it the buffer the program sent;
// it keeps a copy and writes its next buffer from a script of steps. When the script runs out
// the peer hangs up (the transfer reports it gone).
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "appinterface/exchange_buffer.h"

namespace tracery::testing {

struct ScriptedPeer {
  std::deque<std::function<void(ExchangeBuffer&)>> steps;
  std::vector<ExchangeBuffer> received;

  static int transfer(ExchangeBuffer* buffer, void* context) {
    auto* peer = static_cast<ScriptedPeer*>(context);
    peer->received.push_back(*buffer);
    if (peer->steps.empty()) return 0;
    auto step = std::move(peer->steps.front());
    peer->steps.pop_front();
    step(*buffer);
    return 1;
  }
  void open() { open_exchange_link(transfer, this); }

  // A request with a code and, when given, a first item.
  void request(int code, std::function<void(ExchangeBuffer&)> fill = nullptr) {
    steps.push_back([code, fill](ExchangeBuffer& b) {
      std::memset(b.bytes, 0, sizeof b.bytes);
      put_buffer_i16(b, 0, static_cast<int16_t>(code));
      if (fill) fill(b);
    });
  }
  void textRequest(int code, const std::string& text, int item = 0) {
    request(code, [text, item](ExchangeBuffer& b) { putText(b, item, text); });
  }
  static void putText(ExchangeBuffer& b, int item, const std::string& text) {
    put_buffer_i16(b, item * kItemSize + 2, 5);
    std::memcpy(b.bytes + item * kItemSize + 4, text.c_str(), text.size() + 1);
  }
  void end() { request(1); }

  // The reply to the n-th request: the buffer received after it.
  const ExchangeBuffer& reply(size_t n) const { return received.at(n + 1); }
  static int code(const ExchangeBuffer& b) { return buffer_i16(b, 0); }
  static int tag(const ExchangeBuffer& b, int item = 0) { return buffer_i16(b, item * kItemSize + 2); }
  static std::string text(const ExchangeBuffer& b, int item = 0) {
    return std::string(reinterpret_cast<const char*>(b.bytes + item * kItemSize + 4));
  }
};

}  // namespace tracery::testing

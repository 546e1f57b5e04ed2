/*
 * Moves requests and replies between the program and an application through one shared buffer.
 * Writers take an index from app_reserve_out_items, which sends the buffer when the next value
 * would not fit; readers step with app_next_item, which fetches a new buffer when the items run
 * out. Both end in exchange_buffer, which lets the peer's answer overwrite the buffer, so a value
 * must be used or copied before the next call. Reading and writing share g_item_cursor, so a
 * caller has to set it before changing direction. Long texts travel in pieces through item 0
 * instead.
 */
#include "appinterface/exchange_buffer.h"

#include <bit>
#include <cstring>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

ExchangeBuffer g_core_item_array = {};
int16_t g_item_cursor = 0;
LinkState g_link_state = {0, 0, nullptr, nullptr};

namespace {

constexpr int kInterfaceMessageGroup = 46;
constexpr int kMessageLinkGone = 2;

// Texts assembled from incoming long texts during this message, by slot number.
std::vector<std::string> g_long_texts;
// The outgoing long text of item 0, while one is pending.
std::string g_outgoing_long_text;
bool g_outgoing_pending = false;
// Set while a long text that came with a request is fetched inside the transfer.
bool g_fetch_guard = false;

bool in_buffer(int offset, int width) { return offset >= 0 && offset + width <= kExchangeBufferSize; }

// The length of the zero-terminated text at the offset, or -1 when no terminator lies inside
// the buffer.
int terminated_length(int offset) {
  if (offset < 0 || offset >= kExchangeBufferSize) return -1;
  const void* end = std::memchr(g_core_item_array.bytes + offset, 0, kExchangeBufferSize - offset);
  return end ? static_cast<int>(static_cast<const uint8_t*>(end) - (g_core_item_array.bytes + offset)) : -1;
}

// Text group codes are those whose class, the code divided by ten, is 0, 10 or 30: 0 to 9, 100 to
// 109 and 300 to 309. The mask strips the extended-data bit, so 0x5000 (code 1000) counts as text
// as well. Negative codes are refused except for the tags named in the first test.
bool is_text_tag(int16_t tag) {
  if (tag == kTagText || tag == kTagKeywordText || tag == 0x1804) return true;
  if (!(tag & kTagGroupCode) || (tag & kTagNegativeCode)) return false;
  const int cls = (tag & kTagCodeMask) / 10;
  return cls == 0 || cls == 10 || cls == 30;
}

bool is_binary_tag(int16_t tag) {
  if (tag == 0x5004) return true;
  return (tag & kTagGroupCode) && !(tag & kTagNegativeCode) && !(tag & kTagExtendedData) &&
         (tag & kTagCodeMask) / 10 == 31;
}

// Receives the long text that starts at item 0 (its first piece is in the buffer); the slot
// number, or a failure result.
int receive_long_text() {
  const uint32_t total = static_cast<uint32_t>(buffer_i32(g_core_item_array, 4));
  const int32_t kind = buffer_i32(g_core_item_array, 8);
  // The length is compared as unsigned, so a negative one from the peer becomes huge and is
  // refused too, before any memory is reserved for it.
  if (total > kMaxLongText || kind != kTagText) return kItemDamaged;
  std::string text;
  try {
    text.reserve(total);
  } catch (...) {
    set_item_code(0, kCodeNoMemory);
    exchange_buffer();
    return kItemLinkFailed;
  }
  // Rounds up, with one piece even for an empty text: 1000 characters need (1000 + 494) / 495 = 3
  // pieces, of 495, 495 and 10.
  const uint32_t pieces = total == 0 ? 1 : (total + kLongTextPiece - 1) / kLongTextPiece;
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    if (piece > 0) {
      set_item_code(0, kCodeNextPiece);
      if (exchange_buffer() != 0) return kItemLinkFailed;
      // Every piece must repeat the header of the text it belongs to.
      if (item_tag(0) != kTagLongTextInTransit || static_cast<uint32_t>(buffer_i32(g_core_item_array, 4)) != total ||
          buffer_i32(g_core_item_array, 8) != kind)
        return kItemDamaged;
    }
    const uint32_t n = std::min<uint32_t>(kLongTextPiece, total - piece * kLongTextPiece);
    text.append(reinterpret_cast<const char*>(g_core_item_array.bytes + 12), n);
  }
  // A text never holds a terminator inside it.
  if (text.find('\0') != std::string::npos) return kItemDamaged;
  // This transfer ends the text and brings in the peer's next buffer, so every piece must be
  // copied out by now. A slot is taken only when it succeeds.
  set_item_code(0, kCodeLongTextDone);
  if (exchange_buffer() != 0) return kItemLinkFailed;
  g_long_texts.push_back(std::move(text));
  return static_cast<int>(g_long_texts.size() - 1);
}

// Sends the pending outgoing long text of item 0 in pieces; every piece is transferred with code
// 11, the last one too unless keep_last is set. 0, or -1 (link gone or text abandoned).
int send_long_text(bool keep_last) {
  const std::string text = g_outgoing_long_text;
  // Cleared before the first transfer, so a text that fails or is abandoned halfway is not sent
  // again by a later flush.
  g_outgoing_pending = false;
  const size_t pieces = text.empty() ? 1 : (text.size() + kLongTextPiece - 1) / kLongTextPiece;
  set_item_tag(0, kTagLongTextInTransit);
  put_buffer_i32(g_core_item_array, 4, static_cast<int32_t>(text.size()));
  put_buffer_i32(g_core_item_array, 8, kTagText);
  for (size_t piece = 0; piece < pieces; ++piece) {
    const size_t start = piece * kLongTextPiece;
    const size_t n = std::min<size_t>(kLongTextPiece, text.size() - start);
    std::memcpy(g_core_item_array.bytes + 12, text.data() + start, n);
    if (n < kLongTextPiece) g_core_item_array.bytes[12 + n] = 0;
    // The last piece stays in the buffer with its code untouched, since the caller's own transfer
    // carries it; for a text of one piece nothing is sent here.
    if (keep_last && piece + 1 == pieces) return 0;
    set_item_code(0, kCodeMoreFollows);
    if (exchange_buffer() != 0) return -1;
    if (item_code(0) == kCodeAbandonText) return -1;
  }
  return 0;
}

}  // namespace

int16_t buffer_i16(const ExchangeBuffer& b, int offset) {
  if (!in_buffer(offset, 2)) return 0;
  return static_cast<int16_t>(b.bytes[offset] | (b.bytes[offset + 1] << 8));
}
int32_t buffer_i32(const ExchangeBuffer& b, int offset) {
  if (!in_buffer(offset, 4)) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.bytes[offset + i];
  return static_cast<int32_t>(v);
}
double buffer_f64(const ExchangeBuffer& b, int offset) {
  if (!in_buffer(offset, 8)) return 0.0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b.bytes[offset + i];
  return std::bit_cast<double>(v);
}
void put_buffer_i16(ExchangeBuffer& b, int offset, int16_t v) {
  if (!in_buffer(offset, 2)) return;
  const auto u = static_cast<uint16_t>(v);
  b.bytes[offset] = static_cast<uint8_t>(u);
  b.bytes[offset + 1] = static_cast<uint8_t>(u >> 8);
}
void put_buffer_i32(ExchangeBuffer& b, int offset, int32_t v) {
  if (!in_buffer(offset, 4)) return;
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i, u >>= 8) b.bytes[offset + i] = static_cast<uint8_t>(u);
}
void put_buffer_f64(ExchangeBuffer& b, int offset, double v) {
  if (!in_buffer(offset, 8)) return;
  auto u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, u >>= 8) b.bytes[offset + i] = static_cast<uint8_t>(u);
}
int16_t item_code(int index) { return buffer_i16(g_core_item_array, item_offset(index)); }
int16_t item_tag(int index) { return buffer_i16(g_core_item_array, item_offset(index) + 2); }
void set_item_code(int index, int16_t code) { put_buffer_i16(g_core_item_array, item_offset(index), code); }
void set_item_tag(int index, int16_t tag) { put_buffer_i16(g_core_item_array, item_offset(index) + 2, tag); }

void open_exchange_link(BufferTransfer transfer, void* context) {
  g_link_state = {1, 1, transfer, context};
}
void close_exchange_link() { g_link_state = {0, 0, nullptr, nullptr}; }

// The first item holds 23 characters, as text and terminator may use its 22 value bytes and the 2
// bytes of the next item's code word. Each further item adds 26. So 23 characters take 1 item, 24
// take 1 + 26 / 26 = 2, and 50 take 1 + 52 / 26 = 3. item_span must count the same way, or reader
// and writer would disagree on where the next value starts.
int items_for_text(size_t n) { return n <= 23 ? 1 : 1 + static_cast<int>((n - 23 + 25) / 26); }

int items_fit(int index, size_t length) { return index + items_for_text(length) < kItemCount ? 1 : 0; }

size_t copy_text_piece(char* destination, const char* source, size_t n) {
  size_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  destination[i] = 0;
  return i;
}

int app_reserve_out_items(size_t length) {
  const int k = items_for_text(length);
  for (;;) {
    // Item 19 is kept free of values, as one in item 18 may run into its code word. At cursor 17 a
    // value of 2 items still fits, while one of 3 gives 20 > 19 and flushes. A cursor of 0 never
    // flushes, so the loop ends even for a value larger than the buffer.
    if (g_item_cursor > 0 && g_item_cursor + k > kItemCount - 1) {
      if (g_item_cursor < kItemCount - 1) set_item_tag(g_item_cursor, kTagEndOfBuffer);
      if (item_code(0) != kCodeNotification) set_item_code(0, kCodeMoreFollows);
      if (g_outgoing_pending) {
        if (send_long_text(false) != 0) return -1;
        set_item_tag(0, kTagLongTextAssembled);
        g_item_cursor = 1;
        // The text has gone out, so the next value goes behind item 0. A value too large for that
        // leaves the cursor at 1, and the next turn of the loop sends this buffer and starts at
        // item 0.
        if (1 + k < kItemCount) {
          g_item_cursor = static_cast<int16_t>(1 + k);
          return 1;
        }
        continue;
      }
      if (exchange_buffer() != 0) return -1;
      while (item_code(0) == kCodeFreeSet) {
        // The application names a selection set it no longer needs; sets are kept by the
        // selection-set requests, which free it there.
        set_item_code(0, kCodeMoreFollows);
        if (exchange_buffer() != 0) return -1;
      }
      g_item_cursor = 0;
    }
    const int at = g_item_cursor;
    g_item_cursor = static_cast<int16_t>(g_item_cursor + k);
    return at;
  }
}

// Runs on through the following items without regard to them, so their number must have been
// reserved first.
void write_item_text(int index, const char* text) {
  const int offset = value_offset(index);
  const size_t room = offset < kExchangeBufferSize ? static_cast<size_t>(kExchangeBufferSize - offset - 1) : 0;
  if (offset >= kExchangeBufferSize) return;
  copy_text_piece(reinterpret_cast<char*>(g_core_item_array.bytes + offset), text, room);
}

// Neither sends anything nor moves the cursor: app_reserve_out_items flushes the text once the
// next value does not fit behind the cursor. A second call before that replaces the pending text.
void set_outgoing_long_text(const std::string& text) {
  g_outgoing_long_text = text;
  g_outgoing_pending = true;
  set_item_tag(0, kTagLongTextInTransit);
  put_buffer_i32(g_core_item_array, 4, static_cast<int32_t>(text.size()));
  put_buffer_i32(g_core_item_array, 8, kTagText);
}

int flush_outgoing_long_text_for_reply() { return g_outgoing_pending ? send_long_text(true) : 0; }

int item_span(int index) {
  const int16_t tag = item_tag(index);
  int e = 0;
  // Binary is tested first because 0x5004 also passes is_text_tag. The count takes 2 of the 24
  // bytes usable from one item, so a chunk of 22 bytes spans 1 item and one of 23 spans 2.
  if (is_binary_tag(tag)) {
    const int count = buffer_i16(g_core_item_array, value_offset(index));
    if (count < 0 || count > 127 || !in_buffer(value_offset(index) + 2, count)) return 0;
    e = count + 4 - 26;
  } else if (tag == 0x1801 || tag == 0x1802) {
    e = 0;
  } else if (is_text_tag(tag)) {
    const int length = terminated_length(value_offset(index));
    if (length < 0) return 0;
    e = length + 2 - 25;
  }
  const int span = e > 0 ? (e + 25) / 26 + 1 : 1;
  // Writers never let a value reach item 19; a value that would is damaged.
  return index + span <= kItemCount - 1 ? span : 0;
}

bool item_text(int index, std::string* text) {
  if (index < 0 || index >= kItemCount) return false;
  const int16_t tag = item_tag(index);
  if (tag == kTagLongTextAssembled) {
    const std::string* slot = long_text_slot(buffer_i32(g_core_item_array, value_offset(index)));
    if (!slot) return false;
    *text = *slot;
    return true;
  }
  if (!is_text_tag(tag)) return false;
  const int length = terminated_length(value_offset(index));
  if (length < 0) return false;
  text->assign(reinterpret_cast<const char*>(g_core_item_array.bytes + value_offset(index)),
               static_cast<size_t>(length));
  return true;
}

int app_next_item() {
  if (g_item_cursor < 0) return kItemDamaged;
  // Reaching item 19 ends the buffer even without an end tag. An answer with a code other than the
  // two accepted below is reported as a failed link, even if the peer is still alive.
  if (g_item_cursor > kItemCount - 2 || item_tag(g_item_cursor) == kTagEndOfBuffer) {
    set_item_code(0, kCodeNextBuffer);
    if (exchange_buffer() != 0) return kItemLinkFailed;
    if (item_code(0) != 1 && item_code(0) != 37) return kItemLinkFailed;
    g_item_cursor = 0;
  }
  const int a = g_item_cursor;
  const int16_t tag = item_tag(a);
  if (tag == kTagLongTextAssembled) return kItemDamaged;  // only the program makes these
  if (tag == kTagLongTextInTransit) {
    if (a != 0) return kItemDamaged;  // a long text fills the buffer from item 0
    const int slot = receive_long_text();
    if (slot < 0) return slot;
    // receive_long_text ended with a transfer, so the buffer now holds what the peer sent after
    // the text. Item 0 is rewritten to refer to the slot, and reading goes on at item 1.
    set_item_tag(a, kTagLongTextAssembled);
    put_buffer_i32(g_core_item_array, value_offset(a), slot);
    put_buffer_i32(g_core_item_array, value_offset(a) + 4, kTagText);
    g_item_cursor = static_cast<int16_t>(a + 1);
    return a;
  }
  const int span = item_span(a);
  if (span == 0) return kItemDamaged;
  g_item_cursor = static_cast<int16_t>(a + span);
  return a;
}

int exchange_buffer() {
  const int alive = g_link_state.transfer ? g_link_state.transfer(&g_core_item_array, g_link_state.context) : 0;
  g_link_state.alive = static_cast<int16_t>(alive ? 1 : 0);
  if (!alive) {
    g_link_state.link_active = 0;
    set_item_code(0, kCodeLinkGone);
    print_message("%s\n", lookup_message(kInterfaceMessageGroup, kMessageLinkGone));
    return -1;
  }
  // Fetching the text calls exchange_buffer again for its pieces, and the guard keeps those inner
  // calls from starting another fetch. The code is put back afterwards because the piece requests
  // overwrote it.
  if (!g_fetch_guard && item_code(0) == 19 && item_tag(0) == kTagLongTextInTransit) {
    g_fetch_guard = true;
    g_item_cursor = 0;
    const int got = app_next_item();
    g_fetch_guard = false;
    if (got == kItemLinkFailed) return -1;
    set_item_code(0, 19);
  }
  return 0;
}

// The pointer holds only until another long text is received or the texts are released, as the
// list may move its strings when it grows.
const std::string* long_text_slot(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_long_texts.size()) return nullptr;
  return &g_long_texts[static_cast<size_t>(slot)];
}

// Slot numbers start at 0 again after this, so an item kept from an earlier message could name the
// wrong text.
void release_long_texts() { g_long_texts.clear(); }

void reset_exchange_buffer_state() {
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  g_item_cursor = 0;
  g_link_state = {0, 0, nullptr, nullptr};
  g_long_texts.clear();
  g_long_texts.shrink_to_fit();
  g_outgoing_long_text.clear();
  g_outgoing_pending = false;
  g_fetch_guard = false;
}
TR_REGISTER_STATE_RESET(reset_exchange_buffer_state, kResetRankProgram)

}  // namespace tracery

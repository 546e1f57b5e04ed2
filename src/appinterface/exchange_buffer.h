#pragma once
// The exchange buffer between the program and an external application: 20 items of 26 bytes
// (520 bytes), each a 16-bit message code (meaningful in item 0 only), a 16-bit tag and a
// 22-byte value area that a value may run past into the next item's code word. The buffer is
// kept as its exact little-endian bytes, so what travels to the peer is the buffer itself; every
// field is read and written byte by byte.
//
// The two sides strictly alternate: exchange_buffer hands the buffer to the transport, which
// returns when the peer handed one back. Everything the peer wrote is untrusted: readers check
// tags, lengths, terminators and piece counts before they use them, and a damaged buffer makes
// the read fail with kItemDamaged instead of reading outside the buffer.
//
// Texts that do not fit travel as long texts in pieces of 495 bytes. Inside the program an
// assembled long text is kept in a slot of this unit, and the item refers to it by slot number
// (never by address); a peer that sends such an item is refused.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracery {

inline constexpr int kItemSize = 26;
inline constexpr int kItemCount = 20;
inline constexpr int kExchangeBufferSize = kItemSize * kItemCount;  // 520
inline constexpr int kLongTextPiece = 495;
// A long text from a peer longer than this is refused: it protects the program's memory.
inline constexpr uint32_t kMaxLongText = 1u << 20;

// Plain tags.
inline constexpr int16_t kTagNone = 0;
inline constexpr int16_t kTagReal = 1;
inline constexpr int16_t kTagPoint2 = 2;
inline constexpr int16_t kTagShort = 3;
inline constexpr int16_t kTagText = 5;
inline constexpr int16_t kTagEntityName = 6;
inline constexpr int16_t kTagSetName = 7;
inline constexpr int16_t kTagPoint3 = 9;
inline constexpr int16_t kTagLong = 10;
inline constexpr int16_t kTagEndOfBuffer = 13;
inline constexpr int16_t kTagLongTextInTransit = 25;
inline constexpr int16_t kTagLongTextAssembled = 26;
inline constexpr int16_t kTagKeywordText = -5;
// Group-code tag bits.
inline constexpr int kTagCodeMask = 0x01FF;
inline constexpr int kTagNegativeCode = 0x0800;
inline constexpr int kTagGroupCode = 0x1000;
inline constexpr int kTagPointHint = 0x2000;
inline constexpr int kTagExtendedData = 0x4000;

// Message codes that the exchange itself uses.
inline constexpr int16_t kCodeLinkGone = 3;
inline constexpr int16_t kCodeMoreFollows = 11;
inline constexpr int16_t kCodeNotification = 23;
inline constexpr int16_t kCodeFreeSet = 24;
inline constexpr int16_t kCodeAbandonText = 5;
inline constexpr int16_t kCodeNextBuffer = -3;
inline constexpr int16_t kCodeLongTextDone = -4;
inline constexpr int16_t kCodeNoMemory = -5;
inline constexpr int16_t kCodeNextPiece = -11;

// Results of the readers and writers.
inline constexpr int kItemLinkFailed = -1;
inline constexpr int kItemDamaged = -2;

struct ExchangeBuffer {
  uint8_t bytes[kExchangeBufferSize];
};

// The transport: hands the buffer to the peer and returns when the peer handed one back. 1 while
// the peer is alive, 0 when it is gone (the buffer is then unchanged or partly written).
using BufferTransfer = int (*)(ExchangeBuffer* buffer, void* context);

// Shared state of the exchange.
extern ExchangeBuffer g_core_item_array;
extern int16_t g_item_cursor;
struct LinkState {
  int16_t alive;        // non-zero while the other side answers
  int16_t link_active;  // 1 while a link is open
  BufferTransfer transfer;
  void* context;
};
extern LinkState g_link_state;

// Little-endian field access at a byte offset of the buffer; offsets outside give 0 / do nothing.
int16_t buffer_i16(const ExchangeBuffer& b, int offset);
int32_t buffer_i32(const ExchangeBuffer& b, int offset);
double buffer_f64(const ExchangeBuffer& b, int offset);
void put_buffer_i16(ExchangeBuffer& b, int offset, int16_t v);
void put_buffer_i32(ExchangeBuffer& b, int offset, int32_t v);
void put_buffer_f64(ExchangeBuffer& b, int offset, double v);
inline int item_offset(int index) { return index * kItemSize; }
inline int value_offset(int index) { return index * kItemSize + 4; }
int16_t item_code(int index);
int16_t item_tag(int index);
void set_item_code(int index, int16_t code);
void set_item_tag(int index, int16_t tag);

// Opens the link over a transport; closing marks it inactive.
void open_exchange_link(BufferTransfer transfer, void* context);
void close_exchange_link();

// Number of items a text of n characters occupies.
int items_for_text(size_t n);
// 1 when a text of that length written at that index ends before item 19.
int items_fit(int index, size_t length);
// Copies at most n characters, always terminates the destination (of n + 1 bytes); the count.
size_t copy_text_piece(char* destination, const char* source, size_t n);

// The item index at which a value of items_for_text(length) items is to be written (length 0
// for values that are not texts); sends the full buffer first when needed. -1 when the link
// failed or the application abandoned a long text.
int app_reserve_out_items(size_t length);
// Writes a zero-terminated text at the item (the tag is not set); the text must fit.
void write_item_text(int index, const char* text);
// Puts a text too long for the buffer into item 0 as an outgoing long text (tag 25); it is sent
// in pieces when the buffer is flushed.
void set_outgoing_long_text(const std::string& text);
// Sends a buffer whose item 0 holds an outgoing long text as its final reply: all pieces but the
// last are transferred with code 11; the last stays in the buffer for the caller's own
// transfer. 0, or -1.
int flush_outgoing_long_text_for_reply();

// The index of the next incoming item, fetching further buffers and long texts as needed; the
// cursor advances past the value. kItemLinkFailed or kItemDamaged.
int app_next_item();
// The text of an item (tag 5, -5, text group codes, or an assembled long text), checked to end
// inside the buffer; false when the item holds no well-formed text.
bool item_text(int index, std::string* text);
// Number of items the value at the index spans as the reader counts it; 0 when it is damaged
// (runs past the buffer).
int item_span(int index);

// Transfers the buffer. 0, or -1 when the link is gone (then link_active 0, item 0 code 3 and
// a report on the command line).
int exchange_buffer();

// Assembled long texts of the current message: the text of a slot, null when there is none.
const std::string* long_text_slot(int slot);
void release_long_texts();

void reset_exchange_buffer_state();

}  // namespace tracery

/*
 * Builds, checks and replays byte blocks of recorded lines and faces. A block under construction
 * starts with four zero bytes, pieces are appended behind them, and the real length is written
 * over the zeros last, so a block reads as damaged until end_recorded_graphics has run. Replay
 * first decodes the whole block into a list of pieces and then walks that list.
 */
#include "platform/recorded_graphics.h"

#include <cmath>
#include <cstring>

namespace tracery {

namespace {

constexpr size_t kLengthBytes = 4;
constexpr size_t kPointBytes = 24;

void put_double(std::vector<std::uint8_t>* block, double value) {
  // Shifting the bytes out of an integer fixes their order whatever the machine's own: 1.0 has the
  // bits 0x3FF0000000000000 and is stored as six zero bytes, then F0, 3F.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) block->push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void put_point(std::vector<std::uint8_t>* block, const double p[3]) {
  for (int k = 0; k < 3; ++k) put_double(block, p[k]);
}

double get_double(const std::uint8_t* at) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void begin_recorded_graphics(std::vector<std::uint8_t>* block) { block->assign(kLengthBytes, 0); }

void add_recorded_line(std::vector<std::uint8_t>* block, const double start[3], const double end[3]) {
  block->push_back(kRecordedLine);
  put_point(block, start);
  put_point(block, end);
}

void add_recorded_face(std::vector<std::uint8_t>* block, const double (*corners)[3], int count) {
  // Tested before anything is appended, so a refused face leaves no partial piece behind.
  if (count < 3 || count > 4) return;
  block->push_back(kRecordedFace);
  block->push_back(static_cast<std::uint8_t>(count));
  for (int i = 0; i < count; ++i) put_point(block, corners[i]);
}

void end_recorded_graphics(std::vector<std::uint8_t>* block) {
  if (block->size() < kLengthBytes) block->insert(block->begin(), kLengthBytes - block->size(), 0);
  // The length counts its own four bytes: a block with one line has 4 + 1 + 48 = 53 and starts 35
  // 00 00 00.
  const auto length = static_cast<std::uint32_t>(block->size());
  for (size_t i = 0; i < kLengthBytes; ++i) (*block)[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

int read_recorded_graphics(const std::uint8_t* bytes, size_t size, std::vector<RecordedPiece>* out) {
  out->clear();
  if (!bytes || size < kLengthBytes) return -1;
  std::uint32_t length = 0;
  for (size_t i = 0; i < kLengthBytes; ++i) length |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  if (length != size) return -1;
  size_t at = kLengthBytes;
  bool damaged = false;
  while (at < size && !damaged) {
    RecordedPiece piece;
    piece.kind = bytes[at++];
    if (piece.kind == kRecordedLine) {
      piece.count = 2;
    } else if (piece.kind == kRecordedFace && at < size) {
      piece.count = bytes[at++];
    } else {
      damaged = true;
      break;
    }
    // Here at never exceeds size, so the unsigned subtraction cannot wrap. A triangle needs 72
    // more bytes.
    if (piece.count < 2 || piece.count > 4 || (piece.kind == kRecordedFace && piece.count < 3) ||
        size - at < static_cast<size_t>(piece.count) * kPointBytes) {
      damaged = true;
      break;
    }
    for (int i = 0; i < piece.count; ++i)
      for (int k = 0; k < 3; ++k) {
        piece.points[i][k] = get_double(bytes + at);
        // The flag lets this piece finish decoding and stops the outer loop; the clear below then
        // drops it with the earlier ones.
        damaged = damaged || !std::isfinite(piece.points[i][k]);
        at += 8;
      }
    out->push_back(piece);
  }
  if (damaged) {
    out->clear();
    return -1;
  }
  return 0;
}

std::vector<std::uint8_t> BlockGraphicsRecorder::take() {
  end_recorded_graphics(&block_);
  std::vector<std::uint8_t> done;
  done.swap(block_);
  begin_recorded_graphics(&block_);
  return done;
}

int replay_recorded_graphics(const std::uint8_t* bytes, size_t size, GraphicsRecorder* to) {
  std::vector<RecordedPiece> pieces;
  if (read_recorded_graphics(bytes, size, &pieces) != 0) return -1;
  // Without a recorder the call still tells whether the block is sound.
  if (!to) return 0;
  for (const RecordedPiece& piece : pieces) {
    if (piece.kind == kRecordedLine)
      to->line(piece.points[0], piece.points[1]);
    else
      to->face(piece.points, piece.count);
  }
  return 0;
}

}  // namespace tracery

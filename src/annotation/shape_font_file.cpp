/*
 * Reads a font file whole, tells its format by the leading bytes, and parses the ordinary and
 * second kinds into a VectorFont. An ordinary font gets its definitions copied together with a
 * table by glyph number, while a second font keeps the entire file and probes the hashed index
 * inside it. find_glyph_definition covers both and answers a pointer into the font's own bytes,
 * valid only while that vector is unchanged. build_ordinary_font writes the layout that
 * parse_ordinary_font reads, with 16-bit values low byte first.
 */
#include "annotation/shape_font_file.h"

#include <cstring>

#include "foundation/base_services.h"

namespace tracery {

namespace {

int read_u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void put_u16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Old-kind fonts: the glyphs whose definitions also give the extra symbol glyphs 256..258.
int old_symbol_slot(int glyph) {
  // The answer is added to kDegreeGlyph when the copy is stored, so the order of the three slots
  // must follow the glyph numbers.
  switch (glyph) {
    case 127: case 248: return 0;  // degree
    case 128: case 241: return 1;  // plus/minus
    case 129: case 237: return 2;  // diameter
    default: return -1;
  }
}

}  // namespace

int read_font_file(const char* path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (!path || !*path) return kFontUnreadable;
  Stream* stream = stream_open(path, "rb");
  if (!stream) return kFontUnreadable;
  std::uint8_t chunk[4096];
  int status = kFontReadOk;
  for (;;) {
    size_t n = read_records(chunk, 1, sizeof chunk, stream);
    // Checked before the chunk is added, so the buffer never grows past the limit.
    if (bytes.size() + n > kMaxFontFileSize) {
      status = kFontUnreadable;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means the end or an error, and stream_error tells which. A file of exactly 4096
    // bytes needs a second read, which returns 0.
    if (n < sizeof chunk) {
      if (stream_error(stream)) status = kFontUnreadable;
      break;
    }
  }
  stream_close(stream);
  if (status != kFontReadOk) bytes.clear();
  return status;
}

FontFormat detect_font_format(const std::uint8_t* data, size_t size, int* version_tag) {
  // The tag stays -1 for other formats and for an ordinary font with neither known tag; only the
  // value 1 makes parse_ordinary_font add the extra symbols.
  if (version_tag) *version_tag = -1;
  if (!data || size == 0) return kFontFormatUnknown;
  if (size >= kOrdinaryFontSignatureSize && std::memcmp(data, kOrdinaryFontSignature, kOrdinaryFontSignatureSize) == 0) {
    if (version_tag && size >= kFontVersionTagOffset + 3) {
      if (std::memcmp(data + kFontVersionTagOffset, kFontVersionTagOld, 3) == 0) *version_tag = 1;
      else if (std::memcmp(data + kFontVersionTagOffset, kFontVersionTagCurrent, 3) == 0) *version_tag = 2;
    }
    return kFontFormatOrdinary;
  }
  if (size >= kSecondFontSignatureSize && std::memcmp(data, kSecondFontSignature, kSecondFontSignatureSize) == 0)
    return kFontFormatSecond;
  if (size >= kObjectFontFormatSize && std::memcmp(data, kObjectFontSignature, kObjectFontFormatSize) == 0)
    return kFontFormatObject;
  if (data[0] == 128) return kFontFormatOutlineSegmented;
  if (size >= 2 && data[0] == '%' && data[1] == '!') return kFontFormatOutlineText;
  if (size >= 4 && std::memcmp(data, "D1.0", 4) == 0) return kFontFormatPlatformD1;
  return kFontFormatUnknown;
}

size_t skip_header_text(const std::uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i] == kHeaderTextEnd) return i + 1;
  // Zero can mean failure because a found end byte gives at least 1.
  return 0;
}

void parse_font_header(VectorFont& font, const std::uint8_t* definition, size_t length, bool second) {
  size_t i = 0;
  while (i < length && definition[i] != 0) ++i;  // the header glyph's name
  // Steps over the zero byte. If the name has no end, i is now past the length and the three
  // values below all read as 0.
  ++i;
  int above = i < length ? definition[i] : 0;
  int below = i + 1 < length ? definition[i + 1] : 0;
  int modes = i + 2 < length ? definition[i + 2] : 0;
  // Also keeps the division below from dividing by zero. With above 21 and below 7 the stored
  // ratio is 7 / 21, about 0.33.
  if (above == 0) above = 8;
  font.above = above;
  font.below = below / static_cast<double>(above);
  font.kind = second ? kFontKindSecond : kFontKindText;
  if (!second) {
    // In an ordinary font bit 1 hides bit 2; a second font looks at bit 2 alone.
    if (modes & 1) font.kind |= kFontKindModeFlag2;
    else if (modes & 2) font.kind |= kFontKindModeFlag4;
  } else if (modes & 2) {
    font.kind |= kFontKindModeFlag4;
  }
  // Exactly two bytes after the modes byte (a width and the end byte) give a second font's width.
  font.width = above;
  // The test on i + 2 comes first so that the subtraction cannot wrap. For 'A', 0, above, below,
  // modes, width, 0 the length is 7 and i is 2, so 7 - 5 = 2 and the width is byte 5. A width of 0
  // leaves above in place.
  if (second && i + 2 < length && length - (i + 3) == 2 && definition[i + 3] != 0) font.width = definition[i + 3];
}

int parse_ordinary_font(const std::uint8_t* data, size_t size, int version_tag, VectorFont& out) {
  out = VectorFont{};
  size_t pos = skip_header_text(data, size);
  if (pos == 0) return kFontUnreadable;
  if (size - pos < 6) return kFontMalformed;
  int first = read_u16(data + pos), last = read_u16(data + pos + 2), count = read_u16(data + pos + 4);
  pos += 6;
  if (count == 0 || last < first || size - pos < static_cast<size_t>(count) * 4) return kFontMalformed;
  const std::uint8_t* index = data + pos;
  pos += static_cast<size_t>(count) * 4;

  // This kind stands only if the file has no glyph 0; parse_font_header replaces it with the text
  // kind.
  out.kind = kFontKindShape;
  out.first = first;
  out.last = last;
  const bool old_kind = version_tag == 1;
  int table_size = last - first + 1;
  out.offsets.assign(static_cast<size_t>(table_size), 0);
  out.lengths.assign(static_cast<size_t>(table_size), 0);
  std::vector<std::uint8_t> symbols[3];
  bool have_symbol[3] = {false, false, false};
  for (int e = 0; e < count; ++e) {
    int glyph = read_u16(index + e * 4), length = read_u16(index + e * 4 + 2);
    if (glyph < first || glyph > last || size - pos < static_cast<size_t>(length)) {
      out = VectorFont{};
      return kFontMalformed;
    }
    const std::uint8_t* def = data + pos;
    // The definitions lie in index order without offsets of their own, so pos must move past each
    // one, a duplicate included, before any entry is skipped.
    pos += static_cast<size_t>(length);
    size_t slot = static_cast<size_t>(glyph - first);
    if (out.offsets[slot] != 0) continue;  // the first definition of a glyph stays
    // Offsets are stored one too high so that 0 can mean no glyph: the first definition gets 1,
    // and find_glyph_definition takes the 1 off again.
    out.offsets[slot] = static_cast<std::uint32_t>(out.bytes.size() + 1);
    out.lengths[slot] = static_cast<std::uint16_t>(length);
    out.bytes.insert(out.bytes.end(), def, def + length);
    if (glyph == 0) parse_font_header(out, def, static_cast<size_t>(length), false);
    if (old_kind && old_symbol_slot(glyph) >= 0) {
      int s = old_symbol_slot(glyph);
      symbols[s].assign(def, def + length);  // the one later in the index wins
      have_symbol[s] = true;
    }
  }
  if (old_kind && (have_symbol[0] || have_symbol[1] || have_symbol[2])) {
    // The table grows to reach the extra symbols: with first 0 and last 255 it goes from 256 to
    // 259 entries.
    int new_last = last < kDiameterGlyph ? kDiameterGlyph : last;
    out.offsets.resize(static_cast<size_t>(new_last - first + 1), 0);
    out.lengths.resize(static_cast<size_t>(new_last - first + 1), 0);
    out.last = new_last;
    for (int s = 0; s < 3; ++s) {
      if (!have_symbol[s] || kDegreeGlyph + s < first) continue;
      size_t slot = static_cast<size_t>(kDegreeGlyph + s - first);
      // A symbol replaces a definition the file gave under the same number; the replaced bytes
      // stay in the buffer but nothing points to them.
      out.offsets[slot] = static_cast<std::uint32_t>(out.bytes.size() + 1);
      out.lengths[slot] = static_cast<std::uint16_t>(symbols[s].size());
      out.bytes.insert(out.bytes.end(), symbols[s].begin(), symbols[s].end());
    }
  }
  // pos stands at the trailer only if the lengths in the index add up, so this also checks the
  // index.
  if (size - pos < 3 || std::memcmp(data + pos, kFontTrailerTag, 3) != 0) {
    out = VectorFont{};
    return kFontMalformed;
  }
  return kFontReadOk;
}

int second_font_lookup(const VectorFont& font, int glyph, size_t* offset, size_t* length) {
  if (font.index_count <= 0) return 0;
  const int n = font.index_count;
  // The search starts at the byte-swapped number modulo the slot count: glyph 0x0041 becomes
  // 0x4100, or 16640, which with 100 slots starts at slot 40.
  const int swapped = ((glyph & 0xFF) << 8) | ((glyph >> 8) & 0xFF);
  int slot = swapped % n;
  // Taken slots lead on to the next one, round the end. The probe count stops the search in a full
  // table that lacks the glyph.
  for (int probe = 0; probe < n; ++probe, slot = (slot + 1) % n) {
    const std::uint8_t* entry = font.bytes.data() + font.index_offset + static_cast<size_t>(slot) * 8;
    std::uint32_t where = read_u32(entry + 4);
    if (where == 0) return 0;  // an empty slot ends the probe
    if (read_u16(entry) != glyph) continue;
    size_t len = static_cast<size_t>(read_u16(entry + 2));
    if (where > font.bytes.size() || font.bytes.size() - where < len) return 0;  // points outside the file
    if (offset) *offset = where;
    if (length) *length = len;
    return 1;
  }
  return 0;
}

int parse_second_font(const std::uint8_t* data, size_t size, VectorFont& out) {
  out = VectorFont{};
  size_t pos = skip_header_text(data, size);
  if (pos == 0 || size - pos < 6) return kSecondFontUnreadable;
  int entry_size = read_u16(data + pos), count = read_u16(data + pos + 2), ranges = read_u16(data + pos + 4);
  pos += 6;
  if (entry_size != 8 || size - pos < static_cast<size_t>(ranges) * 4) return kSecondFontUnreadable;
  for (int r = 0; r < ranges; ++r)
    out.lead_ranges.emplace_back(read_u16(data + pos + r * 4), read_u16(data + pos + r * 4 + 2));
  pos += static_cast<size_t>(ranges) * 4;
  if (size - pos < static_cast<size_t>(count) * 8) {
    out = VectorFont{};
    return kSecondFontUnreadable;
  }
  // The whole file is kept because the index entries give offsets from its start.
  out.bytes.assign(data, data + size);
  out.index_offset = pos;
  out.index_count = count;
  size_t where = 0, len = 0;
  if (!second_font_lookup(out, 0, &where, &len)) {
    out = VectorFont{};
    return kSecondFontNoHeader;
  }
  parse_font_header(out, out.bytes.data() + where, len, true);
  // The range covers every 16-bit number, so being within it does not mean that a glyph exists;
  // the lookup decides.
  out.first = 0;
  out.last = 0xFFFF;
  return kFontReadOk;
}

const std::uint8_t* find_glyph_definition(const VectorFont& font, int glyph, size_t* length) {
  if (font.kind & kFontKindSecond) {
    size_t where = 0, len = 0;
    if (!second_font_lookup(font, glyph, &where, &len)) return nullptr;
    if (length) *length = len;
    return font.bytes.data() + where;
  }
  if (glyph < font.first || glyph > font.last) return nullptr;
  size_t slot = static_cast<size_t>(glyph - font.first);
  if (slot >= font.offsets.size() || font.offsets[slot] == 0) return nullptr;
  if (length) *length = font.lengths[slot];
  return font.bytes.data() + font.offsets[slot] - 1;
}

std::vector<std::uint8_t> build_ordinary_font(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& glyphs,
                                              const char* version_tag, const char* description) {
  std::vector<std::uint8_t> out(kOrdinaryFontSignature, kOrdinaryFontSignature + kOrdinaryFontSignatureSize);
  out.push_back(' ');
  out.insert(out.end(), version_tag, version_tag + 3);
  out.push_back('\r');
  out.push_back('\n');
  // The description must not contain the end byte, since skip_header_text stops at the first one
  // it meets.
  if (description) out.insert(out.end(), description, description + std::strlen(description));
  out.push_back(kHeaderTextEnd);
  int first = 0xFFFF, last = 0;
  for (const auto& g : glyphs) {
    if (g.first < first) first = g.first;
    if (g.first > last) last = g.first;
  }
  // An empty list gives first, last and count all 0, which parse_ordinary_font refuses as
  // malformed.
  if (glyphs.empty()) first = 0;
  put_u16(out, first);
  put_u16(out, last);
  put_u16(out, static_cast<int>(glyphs.size()));
  // Index and definitions must follow the same order, as the reader finds each definition by
  // adding up the lengths. Every size has to fit 16 bits.
  for (const auto& g : glyphs) {
    put_u16(out, g.first);
    put_u16(out, static_cast<int>(g.second.size()));
  }
  for (const auto& g : glyphs) out.insert(out.end(), g.second.begin(), g.second.end());
  out.insert(out.end(), kFontTrailerTag, kFontTrailerTag + 3);
  return out;
}

}  // namespace tracery

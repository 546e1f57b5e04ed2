#pragma once
// Makes small outline fonts for tests: charstrings written as operator and number lists, the
// two encryptions applied, in the segmented or the hexadecimal file form.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tracery::testing {

using Bytes = std::vector<std::uint8_t>;

// Charstring operators (two-byte ones as 12, n).
namespace cs {
inline constexpr int kHsbw = 13, kEndchar = 14, kRmoveto = 21, kHmoveto = 22, kVmoveto = 4, kRlineto = 5,
                     kHlineto = 6, kVlineto = 7, kRrcurveto = 8, kClosepath = 9, kCallsubr = 10, kReturn = 11;
inline constexpr int kEscape = 12, kSeac = 6, kDiv = 12, kCallOther = 16, kPop = 17;
}  // namespace cs

// A charstring being written: numbers and operators in order.
struct Charstring {
  Bytes bytes;
  Charstring& n(long v) {
    if (v >= -107 && v <= 107) {
      bytes.push_back(static_cast<std::uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      bytes.push_back(static_cast<std::uint8_t>((v - 108) / 256 + 247));
      bytes.push_back(static_cast<std::uint8_t>((v - 108) % 256));
    } else if (v <= -108 && v >= -1131) {
      bytes.push_back(static_cast<std::uint8_t>((-v - 108) / 256 + 251));
      bytes.push_back(static_cast<std::uint8_t>((-v - 108) % 256));
    } else {
      const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
      bytes.push_back(255);
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(u >> shift));
    }
    return *this;
  }
  Charstring& op(int code) {
    bytes.push_back(static_cast<std::uint8_t>(code));
    return *this;
  }
  Charstring& op12(int code) {
    bytes.push_back(12);
    bytes.push_back(static_cast<std::uint8_t>(code));
    return *this;
  }
};

inline Bytes encrypt(const Bytes& plain, std::uint16_t key, bool lead_bytes) {
  Bytes out;
  Bytes in;
  if (lead_bytes) in = {0, 0, 0, 0};
  in.insert(in.end(), plain.begin(), plain.end());
  std::uint16_t r = key;
  for (std::uint8_t p : in) {
    const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(c);
  }
  return out;
}

struct OutlineFontSpec {
  std::string name = "TestFont";
  std::string matrix = "[0.001 0 0 0.001 0 0]";
  std::string encoding = "/Encoding StandardEncoding def\n";  // the whole encoding text
  std::vector<Bytes> subroutines;
  std::vector<std::pair<std::string, Bytes>> glyphs;
  bool hexadecimal = false;  // the encrypted part as hexadecimal text, without segment headers
};

inline void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The private part before the eexec encryption.
inline Bytes private_part(const OutlineFontSpec& spec) {
  Bytes p;
  append(p, "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n");
  append(p, "/Subrs " + std::to_string(spec.subroutines.size()) + " array\n");
  for (size_t i = 0; i < spec.subroutines.size(); ++i) {
    const Bytes e = encrypt(spec.subroutines[i], 4330, true);
    append(p, "dup " + std::to_string(i) + " " + std::to_string(e.size()) + " RD ");
    p.insert(p.end(), e.begin(), e.end());
    append(p, " NP\n");
  }
  append(p, "ND\n2 index /CharStrings " + std::to_string(spec.glyphs.size()) + " dict dup begin\n");
  for (const auto& g : spec.glyphs) {
    const Bytes e = encrypt(g.second, 4330, true);
    append(p, "/" + g.first + " " + std::to_string(e.size()) + " RD ");
    p.insert(p.end(), e.begin(), e.end());
    append(p, " ND\n");
  }
  append(p, "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n");
  return p;
}

inline Bytes make_outline_font(const OutlineFontSpec& spec) {
  std::string clear = "%!FontType1-1.0: " + spec.name + " 001\n";
  clear += "/FontName /" + spec.name + " def\n";
  clear += "/FontMatrix " + spec.matrix + " readonly def\n";
  clear += spec.encoding;
  clear += "currentfile eexec\n";
  const Bytes secret = encrypt(private_part(spec), 55665, true);
  Bytes out;
  if (spec.hexadecimal) {
    append(out, clear);
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < secret.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(kDigits[secret[i] >> 4]));
      out.push_back(static_cast<std::uint8_t>(kDigits[secret[i] & 15]));
      if (i % 32 == 31) out.push_back('\n');
    }
    append(out, "\n" + std::string(512, '0') + "\ncleartomark\n");
    return out;
  }
  auto segment = [&](int type, const Bytes& body) {
    out.push_back(128);
    out.push_back(static_cast<std::uint8_t>(type));
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
  };
  segment(1, Bytes(clear.begin(), clear.end()));
  segment(2, secret);
  const std::string tail = std::string(512, '0') + "\ncleartomark\n";
  segment(1, Bytes(tail.begin(), tail.end()));
  out.push_back(128);
  out.push_back(3);
  return out;
}

// A triangle glyph 500 wide: a move, two lines and the close.
inline Bytes triangle_glyph() {
  Charstring c;
  c.n(0).n(500).op(cs::kHsbw).n(100).n(0).op(cs::kRmoveto).n(100).n(100).op(cs::kRlineto);
  c.n(100).n(-100).op(cs::kRlineto).op(cs::kClosepath).op(cs::kEndchar);
  return c.bytes;
}

// A bar glyph: one short vertical line.
inline Bytes bar_glyph() {
  Charstring c;
  c.n(0).n(300).op(cs::kHsbw).n(50).op(cs::kHmoveto).n(90).op(cs::kVlineto).op(cs::kEndchar);
  return c.bytes;
}

}  // namespace tracery::testing

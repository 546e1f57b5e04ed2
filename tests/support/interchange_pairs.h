#pragma once
// A small reader of interchange files for the tests, written apart from the program's own
// code: it splits a file of either form into groups and checks the structure (pairs well
// formed, sections opened and closed in order, handles unique, references resolving).
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tracery::testing {

struct IxGroup {
  int code = 0;
  std::string text;   // the value as written (text form), or the text value (binary form)
  double real = 0.0;
  long integer = 0;
};

// Value kinds as the test reads them: 't' text, 'r' real, 's' 16-bit, 'l' 32-bit, 'c' chunk.
inline char ix_kind(int code) {
  if (code >= 0 && code <= 9) return 't';
  if ((code >= 10 && code <= 59) || (code >= 140 && code <= 149) || (code >= 210 && code <= 239) ||
      (code >= 460 && code <= 469) || (code >= 1010 && code <= 1049))
    return 'r';
  if ((code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 299) ||
      (code >= 370 && code <= 389) || (code >= 400 && code <= 409) || (code >= 1070 && code <= 1070))
    return 's';
  if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) || code == 1071)
    return 'l';
  if ((code >= 310 && code <= 319) || code == 1004) return 'c';
  if ((code >= 100 && code <= 109) || (code >= 300 && code <= 369) || (code >= 390 && code <= 399) ||
      (code >= 410 && code <= 419) || (code >= 430 && code <= 439) || (code >= 470 && code <= 479) ||
      (code >= 1000 && code <= 1009) || code == 999)
    return 't';
  return '?';
}

// Undoes the caret escapes of a text line; false for a caret at the end.
inline bool ix_unescape(const std::string& line, std::string* out) {
  out->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '^') {
      out->push_back(line[i]);
      continue;
    }
    if (i + 1 >= line.size()) return false;
    const char c = line[++i];
    out->push_back(c == ' ' ? '^' : static_cast<char>(c - 64));
  }
  return true;
}

// Parses the text form; error names the first fault.
inline bool ix_parse_text(const std::string& data, std::vector<IxGroup>* out, std::string* error) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) {
      *error = "last line without its end";
      return false;
    }
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() % 2) {
    *error = "odd line count";
    return false;
  }
  for (size_t i = 0; i < lines.size(); i += 2) {
    IxGroup g;
    char* end = nullptr;
    g.code = static_cast<int>(std::strtol(lines[i].c_str(), &end, 10));
    if (end == lines[i].c_str() || *end) {
      *error = "bad code line " + lines[i];
      return false;
    }
    const char kind = ix_kind(g.code);
    const std::string& v = lines[i + 1];
    if (kind == '?') {
      *error = "code of no type " + lines[i];
      return false;
    }
    if (kind == 't') {
      if (!ix_unescape(v, &g.text)) {
        *error = "caret at the end: " + v;
        return false;
      }
    } else if (kind == 'r') {
      g.text = v;
      g.real = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end) {
        *error = "bad real " + v;
        return false;
      }
    } else if (kind == 's' || kind == 'l') {
      g.text = v;
      g.integer = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end) {
        *error = "bad integer " + v;
        return false;
      }
      if (kind == 's' && (g.integer < -32768 || g.integer > 32767)) {
        *error = "16-bit value out of range " + v;
        return false;
      }
    } else {
      g.text = v;
    }
    out->push_back(g);
  }
  return true;
}

inline constexpr size_t kIxTestSentinelSize = 22;

// Parses the binary form after its sentinel (2-byte codes, little-endian values).
inline bool ix_parse_binary(const std::string& data, std::vector<IxGroup>* out, std::string* error) {
  size_t p = kIxTestSentinelSize;
  auto need = [&](size_t n) { return p + n <= data.size(); };
  auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  while (p < data.size()) {
    if (!need(2)) {
      *error = "cut code";
      return false;
    }
    IxGroup g;
    g.code = static_cast<int16_t>(byte(p) | (byte(p + 1) << 8));
    p += 2;
    const char kind = ix_kind(g.code);
    if (kind == 't') {
      const size_t zero = data.find('\0', p);
      if (zero == std::string::npos) {
        *error = "text without its zero byte";
        return false;
      }
      g.text = data.substr(p, zero - p);
      p = zero + 1;
    } else if (kind == 'r') {
      if (!need(8)) {
        *error = "cut real";
        return false;
      }
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | byte(p + static_cast<size_t>(i));
      std::memcpy(&g.real, &bits, 8);
      p += 8;
    } else if (kind == 's') {
      if (!need(2)) {
        *error = "cut integer";
        return false;
      }
      g.integer = static_cast<int16_t>(byte(p) | (byte(p + 1) << 8));
      p += 2;
    } else if (kind == 'l') {
      if (!need(4)) {
        *error = "cut integer";
        return false;
      }
      g.integer = static_cast<int32_t>(byte(p) | (byte(p + 1) << 8) | (byte(p + 2) << 16) |
                                       (static_cast<uint32_t>(byte(p + 3)) << 24));
      p += 4;
    } else if (kind == 'c') {
      if (!need(1) || !need(1 + byte(p))) {
        *error = "cut chunk";
        return false;
      }
      g.text = data.substr(p + 1, byte(p));
      p += 1 + byte(p);
    } else {
      *error = "code of no type " + std::to_string(g.code);
      return false;
    }
    out->push_back(g);
  }
  return true;
}

// The structure of a parsed file: the section names in order, the records of each section
// (group 0 texts), and the faults found (empty when sound).
struct IxStructure {
  std::vector<std::string> sections;
  std::map<std::string, std::vector<std::string>> records;
  std::vector<std::string> faults;
  std::set<std::string> handles;
};

inline IxStructure ix_check_structure(const std::vector<IxGroup>& groups) {
  IxStructure s;
  std::string section;
  bool ended = false;
  std::vector<std::string> references;
  for (size_t i = 0; i < groups.size(); ++i) {
    const IxGroup& g = groups[i];
    if (ended) {
      s.faults.push_back("groups after the end of file");
      break;
    }
    if (g.code == 0 && g.text == "SECTION") {
      if (!section.empty()) s.faults.push_back("section " + section + " not closed");
      if (i + 1 >= groups.size() || groups[i + 1].code != 2) {
        s.faults.push_back("section without its name");
        continue;
      }
      section = groups[++i].text;
      s.sections.push_back(section);
      continue;
    }
    if (g.code == 0 && g.text == "ENDSEC") {
      if (section.empty()) s.faults.push_back("section end outside a section");
      section.clear();
      continue;
    }
    if (g.code == 0 && g.text == "EOF") {
      if (!section.empty()) s.faults.push_back("end of file inside " + section);
      ended = true;
      continue;
    }
    if (section.empty()) s.faults.push_back("group outside a section: " + std::to_string(g.code));
    if (g.code == 0) s.records[section].push_back(g.text);
    // A dimension-style record files its handle under the second handle code, 105.
    const bool style_handle = g.code == 105 && !section.empty() && !s.records[section].empty() &&
                              s.records[section].back() == "DIMENSION_STYLE_RECORD";
    if ((g.code == 5 || style_handle) && section != "HEADER") {
      if (!s.handles.insert(g.text).second) s.faults.push_back("handle used twice: " + g.text);
    }
    if (g.code >= 330 && g.code <= 369 && g.text != "0") references.push_back(g.text);
  }
  if (!ended) s.faults.push_back("no end of file");
  for (const std::string& r : references)
    if (!s.handles.count(r)) s.faults.push_back("reference to no object: " + r);
  return s;
}

}  // namespace tracery::testing

/*
 * Finds the prologue text on disk and answers queries on it. read_prologue_file returns the whole
 * file as one string, and the section and font lookups parse that string anew on each call, so
 * nothing is cached between them. A font lookup first collects the FONTS section through
 * prologue_section_lines, then splits its lines into words and compares names in upper case.
 */
#include "output/page_description_prologue.h"

#include <cstdlib>

#include "foundation/base_services.h"
#include "output/page_description_export.h"
#include "platform/path_services.h"

namespace tracery {

// The directories are tried in order, and a candidate that cannot be opened, fails while being
// read or is too large only passes the search on to the next one. Both outputs are written on
// success alone.
int read_prologue_file(std::string* text, std::string* path) {
  std::string directories[3] = {"."};
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data) directories[1] = std::string(data) + "/support";
  directories[2] = std::string(TRACERY_SOURCE_DIR) + "/data/support";
  for (const std::string& d : directories) {
    // The second slot stays empty when the environment variable is unset or empty.
    if (d.empty()) continue;
    const std::string candidate = d + "/" + kPrologueFileName;
    if (!path_exists(candidate.c_str())) continue;
    Stream* stream = stream_open(candidate.c_str(), "rb");
    if (!stream) continue;
    std::string content;
    char buffer[4096];
    std::size_t n;
    bool too_large = false;
    while ((n = read_records(buffer, 1, sizeof buffer, stream)) > 0) {
      content.append(buffer, n);
      // Tested after each block, so a file of exactly the limit is accepted and memory use exceeds
      // the limit by at most one buffer.
      if (content.size() > kPrologueFileLimit) {
        too_large = true;
        break;
      }
    }
    const int error = stream_error(stream);
    stream_close(stream);
    if (too_large || error) continue;
    *text = std::move(content);
    *path = candidate;
    return 0;
  }
  return -1;
}

namespace {

// The lines of the text (a final line without a line end included), with '\r' taken off.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line end at the very end of the text adds no empty last line, while blank lines in between
  // are kept.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    start = end + 1;
  }
  return lines;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The section name of a header line: the text after '*' up to a blank, '%' or ';', upper-cased.
std::string section_name(const std::string& line) {
  // Expects '*' at index 0 and starts behind it: "*fonts ; map" gives "FONTS", and a lone "*"
  // gives an empty name.
  std::size_t end = 1;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '%' && line[end] != ';') ++end;
  return upper(line.substr(1, end - 1));
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A ';' ends the line even inside a word, so "ROMANS Times;old" gives ROMANS and Times.
    if (i >= line.size() || line[i] == ';') break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A font name the page can carry as a name literal: printable, none of the delimiters.
bool usable_font_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u > 0x7E || std::string("()<>[]{}/%").find(c) != std::string::npos) return false;
  }
  return true;
}

}  // namespace

// Appends to out without clearing it. Only the first section of that name is read, since the next
// header line ends it. Blank lines are kept, and a comment is recognised only by ';' in the first
// column.
int prologue_section_lines(const std::string& prologue_text, const std::string& name, std::vector<std::string>* out) {
  const std::string wanted = upper(name);
  bool inside = false, found = false;
  for (const std::string& line : text_lines(prologue_text)) {
    if (!line.empty() && line[0] == '*') {
      if (inside) break;
      inside = section_name(line) == wanted;
      found = found || inside;
      continue;
    }
    if (!inside || (!line.empty() && line[0] == ';')) continue;
    out->push_back(line);
  }
  return found ? 1 : 0;
}

// "fonts/romans_.shx" is looked up as ROMANS. Only the file's name loses its underscores; the
// map's key is compared as written, apart from case.
int find_page_font_mapping(const std::string& prologue_text, const std::string& font_file, PageFontMapping* out) {
  std::string base = font_file;
  // The directory goes first, so that a dot in a directory name is not taken for the start of the
  // extension.
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  base = upper(base);
  while (!base.empty() && base.back() == '_') base.pop_back();
  if (base.empty()) return 0;
  std::vector<std::string> lines;
  if (!prologue_section_lines(prologue_text, "FONTS", &lines)) return 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> words = words_of(line);
    // The first entry with the name decides: if its page font is unusable the result is 0, even
    // when a later line also matches.
    if (words.size() < 2 || upper(words[0]) != base) continue;
    if (!usable_font_name(words[1])) return 0;
    out->name = words[1];
    out->never_reencode = false;
    for (std::size_t i = 2; i < words.size(); ++i)
      if (upper(words[i]) == "NOREENCODE") out->never_reencode = true;
    return 1;
  }
  return 0;
}

}  // namespace tracery

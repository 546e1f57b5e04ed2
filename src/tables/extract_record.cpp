/*
 * Builds one output record in a fixed-width buffer laid out by a template, then hands it out as
 * text. Values arrive either by predefined index or by attribute tag, and both routes end in the
 * same field writer, which formats, cuts and pads. The fixed form returns the buffer as it stands;
 * the delimited form is rebuilt from the buffer's fields with the padding taken off.
 */
#include "tables/extract_record.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tracery {

ExtractRecord::ExtractRecord(const ExtractTemplate& layout, int form) : layout_(layout), form_(form) { begin(); }

// Discards the previous record. Attribute fields start as empty text or a formatted 0, while
// predefined ones stay blank until put.
void ExtractRecord::begin() {
  buffer_.assign(static_cast<size_t>(layout_.record_length), ' ');
  for (const ExtractField& f : layout_.fields)
    if (f.predefined < 0) putField(f, std::string(), 0.0);
  attribute_seen_ = false;
  overflow_ = false;
}

void ExtractRecord::putField(const ExtractField& field, const std::string& text, double number) {
  std::string value;
  if (field.kind == 'C') {
    value = text.substr(0, kExtractTextValueMax);
  } else {
    char formatted[kExtractFieldWidthMax + 64];
    std::snprintf(formatted, sizeof formatted, "%*.*f", field.width, field.decimals, number);
    value = formatted;
  }
  const bool framed = form_ == kExtractDelimited && field.kind == 'C';
  const size_t at = static_cast<size_t>(field.offset + (framed ? 1 : 0));
  const size_t width = static_cast<size_t>(field.width);
  // A value too wide loses its right end: 123.45 with width 4 and 2 decimals is stored as "123."
  // and raises the overflow flag, which stays up until begin().
  if (value.size() > width) {
    overflow_ = true;
    value.resize(width);
  }
  buffer_.replace(at, width, value + std::string(width - value.size(), ' '));
  if (form_ != kExtractDelimited) return;
  if (framed) {
    buffer_[at - 1] = layout_.quote;
    buffer_[at + width] = layout_.quote;
    buffer_[at + width + 1] = layout_.delimiter;
  } else {
    buffer_[at + width] = layout_.delimiter;
  }
}

void ExtractRecord::putPredefined(int index, const std::string& text, double number) {
  for (const ExtractField& f : layout_.fields)
    if (f.predefined == index) putField(f, text, number);
}

// Fills only the first field of that name. Returns 0 when no field matches, 1 when stored, 2 when
// a numeric field got text that is not wholly a number: "12abc" stores 12 and returns 2.
int ExtractRecord::putAttribute(const std::string& tag, const std::string& value) {
  for (const ExtractField& f : layout_.fields) {
    if (f.predefined >= 0 || f.name != tag) continue;
    attribute_seen_ = true;
    if (f.kind == 'C') {
      putField(f, value, 0.0);
      return 1;
    }
    const char* start = value.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old error would otherwise
    // count against this value.
    errno = 0;
    double number = std::strtod(start, &end);
    bool clean = end != start && errno == 0;
    // A number out of range, like none at all, gives 0: a field never shows an infinity.
    if (end == start || !std::isfinite(number)) number = 0.0;
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end && *end) clean = false;
    putField(f, std::string(), number);
    return clean ? 1 : 2;
  }
  return 0;
}

std::string ExtractRecord::text() const {
  if (form_ != kExtractDelimited) return buffer_;
  std::string line;
  for (size_t i = 0; i < layout_.fields.size(); ++i) {
    const ExtractField& f = layout_.fields[i];
    if (i > 0) line += layout_.delimiter;
    if (f.kind == 'C') {
      std::string value = buffer_.substr(static_cast<size_t>(f.offset + 1), static_cast<size_t>(f.width));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      line += layout_.quote + value + layout_.quote;
    } else {
      const std::string value = buffer_.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width));
      const size_t first = value.find_first_not_of(' ');
      // A blank numeric field still has its delimiter, so later fields keep their position.
      if (first == std::string::npos) continue;
      // One blank is kept before a number that does not fill its field, none before a sign.
      line += (first > 0 && value[first] != '-') ? value.substr(first - 1) : value.substr(first);
    }
  }
  return line;
}

}  // namespace tracery

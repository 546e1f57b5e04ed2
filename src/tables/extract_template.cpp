#include "tables/extract_template.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tracery {

const PredefinedExtractField kExtractPredefinedFields[kExtractPredefinedCount] = {
    {"REF_BLOCK", 'C'},     {"REF_HANDLE", 'C'},    {"REF_LAYER", 'C'},       {"REF_LEVEL", 'N'},
    {"REF_NUMBER", 'N'},    {"REF_X", 'N'},         {"REF_Y", 'N'},           {"REF_Z", 'N'},
    {"REF_XSCALE", 'N'},    {"REF_YSCALE", 'N'},    {"REF_ZSCALE", 'N'},      {"REF_ROTATION", 'N'},
    {"REF_NORMAL_X", 'N'},  {"REF_NORMAL_Y", 'N'},  {"REF_NORMAL_Z", 'N'},
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A keyword line: the keyword, at least one blank, and the character after the blanks. 1 set,
// 0 not such a line, -1 a keyword line without its character.
int keyword_character(const std::string& line, const char* keyword, char* out) {
  const size_t n = std::strlen(keyword);
  if (line.compare(0, n, keyword) != 0) return 0;
  if (line.size() == n || !is_blank(line[n])) return 0;
  size_t at = n;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at == line.size()) return -1;
  *out = line[at];
  return 1;
}

// A non-negative decimal integer of at most four digits at the position; -1 when none.
int read_count(const std::string& text, size_t* at) {
  while (*at < text.size() && is_blank(text[*at])) ++*at;
  int value = 0, digits = 0;
  while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at])) && digits < 5) {
    value = value * 10 + (text[*at] - '0');
    ++*at;
    ++digits;
  }
  return digits == 0 || digits > 4 ? -1 : value;
}

// Parses a field line into the field: 1, 0 refused.
int parse_field(const std::string& line, ExtractField* field) {
  const size_t letter = line.find_last_of("CN");
  if (letter == std::string::npos) return 0;
  size_t at = letter + 1;
  const int width = read_count(line, &at);
  const int decimals = read_count(line, &at);
  while (at < line.size() && is_blank(line[at])) ++at;
  if (width < 1 || width > kExtractFieldWidthMax || decimals < 0 || decimals > width || at != line.size()) return 0;
  size_t end = letter;
  while (end > 0 && is_blank(line[end - 1])) --end;
  if (end == 0) return 0;
  field->name = line.substr(0, end);
  field->kind = line[letter];
  field->width = width;
  field->decimals = decimals;
  field->predefined = -1;
  for (int i = 0; i < kExtractPredefinedCount; ++i)
    if (field->name == kExtractPredefinedFields[i].name) field->predefined = i;
  if (field->predefined >= 0) return kExtractPredefinedFields[field->predefined].kind == field->kind;
  for (char c : field->name)
    if (is_blank(c)) return 0;
  return 1;
}

int refuse(ExtractTemplate* out, ExtractTemplateError* error, int reason, int line, const std::string& text) {
  *out = ExtractTemplate{};
  error->reason = reason;
  error->line = line;
  error->text = text;
  return 0;
}

}  // namespace

int read_extract_template(const std::string& bytes, int form, ExtractTemplate* out, ExtractTemplateError* error) {
  *out = ExtractTemplate{};
  *error = ExtractTemplateError{};
  int number = 0;
  bool attribute_seen = false;
  for (size_t start = 0; start < bytes.size();) {
    ++number;
    const size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Shown as read: a NUL ends the shown text of the line.
    const std::string shown = line.substr(0, std::min(line.find('\0'), static_cast<size_t>(kExtractTemplateLineMax)));
    if (end == std::string::npos) return refuse(out, error, kTemplateBadLine, number, shown);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.size() > static_cast<size_t>(kExtractTemplateLineMax) ||
        line.find('\0') != std::string::npos)
      return refuse(out, error, kTemplateBadLine, number, shown);
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char set = 0;
    int keyword = keyword_character(line, kExtractQuoteKeyword, &set);
    if (keyword > 0) {
      out->quote = set;
      continue;
    }
    if (keyword == 0) {
      keyword = keyword_character(line, kExtractDelimiterKeyword, &set);
      if (keyword > 0) {
        out->delimiter = set;
        continue;
      }
    }
    ExtractField field;
    if (keyword < 0 || !parse_field(line, &field)) return refuse(out, error, kTemplateBadLine, number, line);
    for (const ExtractField& f : out->fields)
      if (f.name == field.name) return refuse(out, error, kTemplateDuplicate, number, line);
    field.offset = out->record_length;
    out->record_length += field.width + (form == kExtractDelimited ? (field.kind == 'N' ? 1 : 3) : 0);
    if (field.predefined < 0) attribute_seen = true;
    out->fields.push_back(field);
  }
  if (!attribute_seen) return refuse(out, error, kTemplateNoAttribute, 0, std::string());
  return out->record_length;
}

}  // namespace tracery

#pragma once
// The template of an attribute extraction: one field a line (a name, its kind letter C for text
// or N for a number, its width and its decimals), and the lines that set the quote and the
// delimiter of the delimited form. The fields lay out one record of the output. A template is
// outside input: every refusal names its line and nothing is kept of a refused template.
#include <string>
#include <vector>

namespace tracery {

inline constexpr int kExtractTemplateLineMax = 80;
inline constexpr int kExtractFieldWidthMax = 256;
inline constexpr const char* kExtractQuoteKeyword = "SET_QUOTE";
inline constexpr const char* kExtractDelimiterKeyword = "SET_DELIMITER";
inline constexpr const char* kExtractTemplateExtension = ".ext";
inline constexpr const char* kExtractOutputExtension = ".txt";
inline constexpr const char* kExtractEntityListExtension = ".ent";

// The fields the walk fills for each reference, in this order; the rest are attribute tags.
inline constexpr int kExtractPredefinedCount = 15;
struct PredefinedExtractField {
  const char* name;
  char kind;
};
extern const PredefinedExtractField kExtractPredefinedFields[kExtractPredefinedCount];

// Output forms.
inline constexpr int kExtractDelimited = 0;
inline constexpr int kExtractFixedWidth = 1;
inline constexpr int kExtractEntityList = 2;

struct ExtractField {
  std::string name;
  char kind = 'C';
  int offset = 0;
  int width = 0;
  int decimals = 0;
  int predefined = -1;  // the index of a predefined field, -1 for an attribute tag
};

struct ExtractTemplate {
  std::vector<ExtractField> fields;  // in the order of the lines
  char quote = '\'';
  char delimiter = ',';
  int record_length = 0;
};

// Why a template was refused: the line (1-based, 0 for the whole file) and its text.
inline constexpr int kTemplateBadLine = 17, kTemplateDuplicate = 18, kTemplateNoAttribute = 16;
struct ExtractTemplateError {
  int reason = 0;
  int line = 0;
  std::string text;
};

// Reads the template's bytes for the form: the record length, or 0 with the error filled and
// the template left empty.
int read_extract_template(const std::string& bytes, int form, ExtractTemplate* out, ExtractTemplateError* error);

}  // namespace tracery

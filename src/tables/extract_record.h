#pragma once
// One record of an attribute extraction, assembled in the layout of its template: every field
// blank-padded to its width (text left, numbers right), framed by the quotes and delimiters of
// the delimited form. A value longer than its field is cut and the record notes the overflow.
#include <string>

#include "tables/extract_template.h"

namespace tracery {

// A text value is cut to this many characters before it goes into its field.
inline constexpr int kExtractTextValueMax = 128;

class ExtractRecord {
 public:
  ExtractRecord(const ExtractTemplate& layout, int form);
  // A new record: blanks, every attribute field at its default (empty text, the number 0), no
  // attribute seen and no overflow.
  void begin();
  // The value of a predefined field the template uses (a text or a number by its kind).
  void putPredefined(int index, const std::string& text, double number);
  // The value of the attribute of the tag: 0 when the template has no field of that name, 1
  // put, 2 put with the number read from a value that is not exactly one number (0 when none).
  int putAttribute(const std::string& tag, const std::string& value);
  bool attributeSeen() const { return attribute_seen_; }
  bool overflow() const { return overflow_; }
  // The record as it is written, without its line break.
  std::string text() const;

 private:
  void putField(const ExtractField& field, const std::string& text, double number);
  const ExtractTemplate& layout_;
  int form_;
  std::string buffer_;
  bool attribute_seen_ = false;
  bool overflow_ = false;
};

}  // namespace tracery

// Fuzzes the extraction template reader with arbitrary bytes in both forms: a template read
// lays out fields inside its record, each of a width the reader allows; a refused one keeps
// nothing.
#include <cstdint>
#include <string>

#include "tables/extract_template.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int form : {kExtractDelimited, kExtractFixedWidth}) {
    ExtractTemplate t;
    ExtractTemplateError e;
    const int length = read_extract_template(bytes, form, &t, &e);
    if (length == 0) {
      check(t.fields.empty() && e.reason != 0);
      continue;
    }
    check(length == t.record_length && !t.fields.empty());
    for (const ExtractField& f : t.fields) {
      check(f.width >= 1 && f.width <= kExtractFieldWidthMax && f.decimals >= 0 && f.decimals <= f.width);
      check(f.offset >= 0 && f.offset + f.width <= length);
    }
  }
  return 0;
}

// Fuzzes the small readers of typed and stored texts: code-page conversion and escapes, name
// checks and upper-casing, wildcard patterns, the look-up of command words, percent codes and
// the normalisation of font names.
//
// Input: one byte choosing the drawing's code page, one the source and one the target code page
// of the conversions, then the text; a zero byte in the text splits it into the text and a
// pattern (or word list). Every result must stay inside the buffer it is given and end in a
// zero byte.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/name_lookup.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

// A buffer of the given size with a guard zone behind it that must stay untouched.
class Guarded {
 public:
  explicit Guarded(size_t size) : bytes_(size + kGuard, '\x5A'), size_(size) {}
  char* data() { return bytes_.data(); }
  size_t size() const { return size_; }
  void verify() const {
    for (size_t i = size_; i < bytes_.size(); ++i) check(bytes_[i] == '\x5A');
    if (size_) check(std::memchr(bytes_.data(), 0, size_) != nullptr);
  }

 private:
  static constexpr size_t kGuard = 16;
  std::vector<char> bytes_;
  size_t size_;
};

// A name table as the command dispatcher keeps one: the first word of each record points to a
// name, followed by other fields.
struct CommandWord {
  const char* name;
  int value;
};
const CommandWord kWords[] = {{"LINE", 1}, {"LAYER", 2}, {"LAyout", 3}, {nullptr, 4}, {"ZOOM", 5},
                              {"zoomZ", 6}, {"", 7},     {"L", 8},      {"LAYERP", 9}};

void convert_all(int source, int target, const std::string& text) {
  size_t length = 0;
  const char* converted = nullptr;
  convert_code_page(target, &length, &converted, source, text.size(), text.c_str());
  check(converted != nullptr);
  char* copy = nullptr;
  convert_code_page_alloc(target, &length, &copy, source, text.size(), text.c_str());
  if (copy) mem_free(copy);
  for (size_t capacity : {size_t{1}, text.size() + 1, 8 * text.size() + 9}) {
    Guarded in_place(capacity);
    std::memcpy(in_place.data(), text.c_str(), std::min(capacity - 1, text.size()));
    in_place.data()[std::min(capacity - 1, text.size())] = '\0';
    const size_t n = convert_text_in_place(target, capacity, in_place.data(), source);
    check(n < capacity);
    in_place.verify();
  }
  for (size_t field : {size_t{9}, size_t{33}, size_t{249}}) {
    Guarded field_text(std::max(field, text.size() + 1));
    std::memcpy(field_text.data(), text.c_str(), text.size() + 1);
    convert_field_to_local(source, field_text.size(), field_text.data());
    field_text.verify();
    fits_text_field(field, text.c_str());
    Guarded shortened(field);
    shorten_to_field(shortened.data(), text.c_str(), field);
    shortened.verify();
    Guarded copied(field);
    copy_to_text_field(copied.data(), text.c_str(), field);
    copied.verify();
  }
}

void escape_all(const std::string& text) {
  // Outputs of the escape forms hold strlen + 1 bytes, as their callers give them.
  Guarded local(text.size() + 1);
  escape_for_local(local.data(), text.c_str());
  local.verify();
  Guarded mapped(text.size() + 1);
  text_to_case_mapped_local(mapped.data(), text.c_str());
  mapped.verify();
  for (size_t size : {size_t{1}, size_t{4}, text.size() + 1, 4 * text.size() + 4}) {
    Guarded escaped(size);
    text_to_escaped_form(escaped.data(), size, text.c_str());
    escaped.verify();
  }
  std::string upper = text;
  upcase_text(upper.data());
  check(std::strlen(upper.c_str()) <= text.size());
  std::string output = text;
  escapes_to_output_code_page(output.data());
  check(std::strlen(output.c_str()) <= text.size());
  std::string first = text;
  local_char_of(first.data());
  check_name_characters(text.c_str(), 0);
  check_name_characters(text.c_str(), 1);
}

void percent_codes(const std::string& text) {
  for (size_t size : {size_t{1}, size_t{3}, text.size() + 1}) {
    Guarded out(size);
    convert_percent_codes_to(text.c_str(), out.data(), size);
    out.verify();
  }
  std::string in_place = text;
  convert_percent_codes(in_place.data());
  check(std::strlen(in_place.c_str()) <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    code_page_init();
    return true;
  }();
  (void)started;
  if (size < 3 || size > 4096) return 0;
  g_drawing_code_page = data[0] % kMaxCodePage + 1;
  const int source = data[1] % (kMaxCodePage + 1);
  const int target = data[2] % (kMaxCodePage + 1);
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const size_t split = rest.find('\0');
  const std::string text = rest.substr(0, split);
  const std::string pattern = split == std::string::npos ? std::string() : rest.substr(split + 1).c_str();

  convert_all(source, target, text);
  escape_all(text);
  percent_codes(text);

  match_wildcard(text.c_str(), pattern.c_str());
  match_wildcard(pattern.c_str(), text.c_str());
  match_wildcard_list(text.c_str(), pattern.c_str());

  const int found = lookup_name(text.c_str(), kWords, sizeof kWords / sizeof kWords[0], sizeof kWords[0], 1);
  const int count = static_cast<int>(sizeof kWords / sizeof kWords[0]);
  check(found >= -count && found <= count);
  text_has_prefix(pattern.c_str(), text.c_str());

  std::string font = text;
  normalise_font_name(font.data());
  check(std::strlen(font.c_str()) <= text.size());
  compare_nocase(text.c_str(), pattern.c_str());
  compare_nocase_n(text.c_str(), pattern.c_str(), text.size() / 2);
  return 0;
}

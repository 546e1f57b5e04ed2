// Fuzzes the message catalogue reader with arbitrary file contents, and what the program does
// with the texts it gives: a message printed with a value only when its text has exactly one
// conversion of that kind, array elements, first letters, the catalogue's variant, and texts
// taken as keyword lists that answers are matched against (the program's keywords come from
// the catalogue).
#include <cstdint>
#include <string>
#include <unistd.h>

#include "core/event_services.h"
#include "core/typed_input.h"
#include "foundation/input_services.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  static const bool ready = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    return true;
  }();
  (void)ready;
  static const std::string path = work_file("messages.txt");
  write_input_file(path, data, size);
  const int bad = load_message_catalogue(path.c_str());
  check(bad >= 0);
  check(messages_available() == 1);
  const int variant = message_table_variant();
  check(variant >= 0 && variant <= 0xffff);
  for (int group : {0, 1, 7, 44}) {
    for (int id = 0; id < 8; ++id) {
      const char* text = lookup_message(group, id);
      if (!text) __builtin_trap();
      message_char(group, id);
      for (int index = 1; index <= 3; ++index) lookup_message_element(group, id, index);
      // A text is a format only when it has exactly the one conversion it is given a value for.
      if (format_has_one_conversion(text, 's')) print_formatted(text, "value");
      if (format_has_one_conversion(text, 'd')) print_formatted(text, 42);
      print_message("%s", text);
      // Answers made of the text's own beginning, of an untranslated mark and of nothing.
      const std::string list = text;
      for (const std::string& answer : {list.substr(0, 3), "_" + list.substr(0, 2), std::string()}) {
        copy_text_bounded(g_input_buffer, answer.c_str(), kInputBufferSize - 1);
        const int number = match_keyword(list.c_str(), 0);
        check(number >= 0);
      }
    }
  }
  return 0;
}

/*
 * Fills a message pattern by copying it and putting text arguments in place of its marks, with no
 * printf call involved.
 */
#include "core/message_text.h"

#include "foundation/messages.h"

namespace tracery {

std::string substitute_message_args(const char* text, std::initializer_list<const char*> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = text ? text : ""; *p; ++p) {
    // Tested first, so "%%d" yields "%d" and uses up no argument.
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != args.end()) {
      // A null argument adds nothing but is still used up.
      out += *next ? *next : "";
      ++next;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string format_message_text(int group, int id, std::initializer_list<const char*> args) {
  return substitute_message_args(lookup_message(group, id), args);
}

}  // namespace tracery

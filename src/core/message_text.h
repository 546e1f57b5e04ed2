#pragma once
// Catalogue texts with arguments: each %s or %d of the text takes the next argument (given as
// text), %% stands for a percent sign; any other '%' and any conversion beyond the arguments is
// kept as it stands. A damaged catalogue text can therefore never read an argument that is not
// there.
#include <initializer_list>
#include <string>

namespace tracery {

std::string format_message_text(int group, int id, std::initializer_list<const char*> args);
std::string substitute_message_args(const char* text, std::initializer_list<const char*> args);

}  // namespace tracery

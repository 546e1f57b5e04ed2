#pragma once
// The keyword list an application gave with its input options: kept until the next prompting
// request ends, so that the requests which ask the user (values, keywords, picks) offer it.
#include <string>

namespace tracery {

extern std::string g_app_keyword_list;
extern bool g_app_keyword_list_set;

// The keyword of the list numbered k (1 and up): the part after an underscore when the list has
// one, the k-th blank-separated word up to a comma; empty when there is none.
std::string app_keyword_text(int k);
// Forgets the list.
void app_clear_keyword_list();

void reset_app_input_keywords_state();

}  // namespace tracery

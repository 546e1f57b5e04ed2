#pragma once
// A paragraph text edited by an external application: the program sends the evaluation status
// with the application's name as its text and the contents as a text value of its own (never
// spliced into the name), serves the application's requests, and reads its answer from the
// request that ends the exchange: a text is the new contents, a short or long an integer. The
// exchange is then closed with status 13 whatever the answer.
#include <string>

namespace tracery {

inline constexpr int kStatusEditByApplication = 2;
inline constexpr int kStatusCloseEdit = 13;

// One of the kApplicationEdit answers of entities/paragraph_text_entity.h.
int ask_application_to_edit_text(const char* application, const char* contents, std::string* text, long* integer);

}  // namespace tracery

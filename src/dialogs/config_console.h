#pragma once
// Question routines of the configuration console, shared by the configuration menus, the device
// slot dialogue, the plot settings console and the drivers' own questions. Each shows its prompt
// with the current value or the range, reads one answer line, and asks again after
// report_invalid_answer when the answer cannot be used. An empty answer or a cancel keeps the
// current value; callers test the cancel themselves.
#include <cstdint>

namespace tracery {

// Device kinds offered by ask_device_kind, as bit pairs: 0x3 kind 1, 0xc kind 2, 0x30 kind 4.
extern int g_offered_kind_mask;
// Set once a question of the console has printed text.
extern int g_console_text_shown;

// Message 60:1, the beep, and a running script stops.
void report_invalid_answer();
// Asks until the answer is not a cancel; 1 yes, 0 no. An empty answer takes the default.
int ask_yes_no_until_answered(const char* question, int default_answer);
// A whole number from low to high is stored. 0 when answered (or empty), or the cancel code.
int ask_number_in_range(const char* prompt, int low, int high, int* value);
int ask_number(const char* prompt, int* value, int high);
// A distance of 0 or more in the current units.
int ask_nonnegative_distance(double* value, const char* prompt);
// A number in decimal, or in hexadecimal after 0x (the console's second number format).
// 0 when stored or empty, the cancel code when cancelled.
int ask_console_number(const char* prompt, int* value);
// 1, 2 or 4; 0 when cancelled; the default itself when it is not 1, 2 or 4.
int ask_device_kind(const char* text, int default_kind, int offered);

void reset_config_console_state();

}  // namespace tracery

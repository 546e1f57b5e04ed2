#pragma once
// The request dispatcher: whenever the program hands control to an external application it
// sends a status in item 0 and then serves the application's requests one by one (each request
// arrives in the buffer, the reply goes back in the same buffer) until a request ends the
// exchange. A request whose items are damaged, or whose code is unknown, is answered with the
// failure code 5 and an error number; it never ends the program.
//
// Provisional: the requests served are ending the exchange, printing and prompt texts, input
// options, points, distances, reals, angles, shorts and keywords through the command core's
// typed input, reading and setting a setting through the installed variable reader and writer,
// command text, message texts, the break poll, formatting and reading reals and angles, line intersections, unit conversion,
// wildcard matches, environment values, file search, name checks, the other name of a command,
// help, alerts and configuration values by path. Every other code goes to the handler table
// (appinterface/app_handler_table.h: selection sets, object selection, event subscriptions,
// coordinate translation, entities and table records as lists, the record channel, dragging,
// picking and redrawing entities, dictionaries);
// a code it has no handler for is answered as unknown (code 5, error 121).
#include <cstdint>

#include "appinterface/request_codes.h"
#include "foundation/input_services.h"
#include "foundation/vector3.h"

namespace tracery {

// Request codes.
inline constexpr int16_t kRequestEnd = 1;
inline constexpr int16_t kRequestPrint = 4;
inline constexpr int16_t kRequestSetVariable = 5;
inline constexpr int16_t kRequestGetVariable = 6;
inline constexpr int16_t kRequestPromptText = 7;
inline constexpr int16_t kRequestPoint = 8;
inline constexpr int16_t kRequestDistance = 9;
inline constexpr int16_t kRequestReal = 10;
inline constexpr int16_t kRequestShort = 13;
inline constexpr int16_t kRequestCommand = 17;
inline constexpr int16_t kRequestPollBreak = 18;
inline constexpr int16_t kRequestInputOptions = 51;
inline constexpr int16_t kRequestKeyword = 52;
inline constexpr int16_t kRequestMessageText = 91;
inline constexpr int16_t kRequestFormatReal = 22;
inline constexpr int16_t kRequestFormatAngle = 23;
inline constexpr int16_t kRequestIntersect = 47;
inline constexpr int16_t kRequestEnvironment = 56;
inline constexpr int16_t kRequestFindFile = 57;
inline constexpr int16_t kRequestUnitConversion = 62;
inline constexpr int16_t kRequestMatchWildcard = 63;
inline constexpr int16_t kRequestParseReal = 71;
inline constexpr int16_t kRequestParseAngle = 72;
inline constexpr int16_t kRequestShowHelp = 90;
inline constexpr int16_t kRequestOtherCommandName = 96;
inline constexpr int16_t kRequestCheckName = 114;
inline constexpr int16_t kRequestRegisterHelp = 118;
inline constexpr int16_t kRequestUnregisterHelp = 119;
inline constexpr int16_t kRequestAlert = 79;
inline constexpr int16_t kRequestGetConfigText = 220;
inline constexpr int16_t kRequestSetConfigText = 221;


// Error numbers set here.
inline constexpr int16_t kAppErrorDialogOpen = 85;
inline constexpr int16_t kAppErrorUnknownRequest = 121;  // provisional number
inline constexpr int16_t kAppErrorConfigNotWritten = 22;

extern int32_t g_exchange_status;
extern int16_t g_nested_session;
extern int16_t g_app_command_state;
extern int16_t g_app_request_depth;
extern int16_t g_dialog_open;
extern uint16_t g_input_busy;

// Reads a setting by name into item 0 (tag and value) of the buffer; 1 when it exists.
using VariableReader = int (*)(const char* name);
VariableReader set_variable_reader(VariableReader reader);
// Sets a setting from the request's items (the value from item 0, then its name as a text);
// the reply code: kReplyOk, or kReplyFailed with g_app_error set where the failure has a number.
using VariableWriter = int (*)();
VariableWriter set_variable_writer(VariableWriter writer);
// Runs a command line given by an application; 0 when it ran.
using CommandRunner = int (*)(const char* text);
CommandRunner set_command_runner(CommandRunner runner);

// The command core's typed input, through which the prompting requests ask the user; the
// program installs it at start-up (the core lies above this folder). Without it prompting
// requests are refused.
struct AppInputServices {
  int (*point)(InputRequest* request, Point3* point) = nullptr;
  int (*distance)(InputRequest* request, double* value) = nullptr;
  int (*real)(InputRequest* request, double* value) = nullptr;
  int (*integer)(InputRequest* request, int* value, int low, int high) = nullptr;
  int (*keyword)(InputRequest* request) = nullptr;
};
void set_app_input_services(const AppInputServices& services);

// Services of the program above this folder that some requests reach: the same command's name
// in the other name table (null when not a built-in command), and help shown, registered and
// unregistered (their results as the help module gives them). Without them those requests are
// refused.
struct AppProgramServices {
  const char* (*other_command_name)(const char* name, int from_untranslated) = nullptr;
  int (*show_help)(const char* file, const char* topic, int command) = nullptr;
  int (*register_help)(const char* key, const char* file, const char* topic, int command) = nullptr;
  int (*unregister_help)(const char* key) = nullptr;
};
void set_app_program_services(const AppProgramServices& services);

// Sends the status and serves requests until one ends the exchange: the code of the request
// that ended it, or -1 when the link failed or is not open.
int app_request_dispatch(int status);

void reset_request_dispatcher_state();

}  // namespace tracery

#pragma once
// Typed input of the command core: every question a command asks for a distance, an angle, a
// real, an integer, a keyword, a colour or a table-entry name goes through these routines. Each
// takes the InputRequest that the caller fills (foundation/input_services.h), reads its answers
// through read_request_line, converts them, and ends in finish_input, which decides between a
// value, a keyword, an empty answer, a cancel and an error after which the question is asked
// again. A refused answer never ends a routine.
//
// Keyword lists are blank-separated words; capitals (and digits) mark the part an answer must
// give at least (LAst accepts LA, LAS, LAST), leading lower-case letters and hyphens form an
// optional prefix, ",abbr" after a word gives an explicit abbreviation. A lone "_" separates the
// localised keywords from the untranslated ones (same order); an answer starting with "_" is
// matched against the untranslated part. A keyword with the prefix "--" is never matched.
//
// Points are read by the installed point reader: start-up installs point entry (pointer, filters,
// value trees: core/point_entry.h) with set_point_reader; without it (a test that installs
// nothing) the small typed-point reader below (x,y[,z], @ for relative to the last point) reads them.
#include <cstdint>

#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// Match flags of match_keyword.
constexpr int kMatchOfferCandidates = 1;  // an ambiguous answer lists the candidates and asks again
constexpr int kMatchAnyTextAgain = 2;     // the re-asked answer may be any text
constexpr int kMatchNoUntranslatedCheck = 4;

// Colour flags of get_color.
constexpr int kColourByBlockAllowed = 1;
constexpr int kColourByLayerAllowed = 2;
constexpr int kColourNegativeAllowed = 4;
// kColourByBlock (0) comes with the entity record.
constexpr int16_t kColourByLayerNumber = 256;

// The last point, in the normal frame: the base of relative entries and of distances asked from
// the last point; point entry sets it with every point it accepts.
extern Point3 g_last_point;
// The setting that requires untranslated keyword answers from scripts and menus.
extern int16_t g_untranslated_answers_only;
// The header value that measures distances in 2D only.
extern int16_t g_distances_2d_only;

// The point reader of the typed input: 0 with the point (normal frame) accepted, or another
// result code with the answer left pending in the buffer. Null restores the typed-point reader.
using PointReader = int (*)(InputRequest* request, Point3* point);
PointReader set_point_reader(PointReader reader);
// The installed point reader.
int get_point(InputRequest* request, Point3* point);
// The typed-point reader: x,y or (with kInput3dPoint) x,y,z in the current coordinate system,
// a leading @ relative to the last point; each coordinate as a distance.
int read_typed_point(InputRequest* request, Point3* point);

// A point (normal frame) outside the limits of the current space while their check is on, and
// the refusal that finish_input then reports (for point readers installed from outside).
bool point_is_outside_limits(const Point3& normal);
void refuse_point_by_limits();

// The common end of every routine: the result code, kInputRetry to ask again (the error is then
// reported and a running script suspended). error_text (or null) is the routine's own text,
// shown before the standard text of the error kind.
int finish_input(InputRequest* request, const char* error_text);
// The number (1 and up) of the keyword of the list that the answer in g_input_buffer names, or
// 0. An accepted answer is no longer pending.
int match_keyword(const char* list, int match_flags);
// 1, with the error reported, when the value breaks kInputNoZero or kInputNoNegative.
int check_value_constraints(InputRequest* request, double value);
// Adds ext flag bits (setting kInputExtFlagsValid).
void set_extended_input_flags(InputRequest* request, uint16_t bits);

// A distance: typed (*kind 1) or between two points (*kind 2, with the angle of the line and the
// coordinate differences; dz only in 3D). Any output pointer but value may be null.
int get_distance(InputRequest* request, int* kind, double* value, double* angle, double* dx, double* dy,
                 double* dz);
int get_distance_value(InputRequest* request, double* value);
// A distance, or a factor: a number followed by X is relative to the current value (*relative
// 1), followed by X and the sheet letter (or _P) relative to sheet space (*relative 2).
int get_scale_or_distance(InputRequest* request, int* relative, double* value);
int get_real(InputRequest* request, double* value);
// An angle in [0, 2*pi): absolute 1 from the normal frame's X axis (typed angles take the base
// angle and direction, then the coordinate system's angle); absolute 0 measured in the user's
// terms (typed angles without the base angle, in the angle direction).
int get_angle(InputRequest* request, double* angle, int absolute);
int get_angle_absolute(InputRequest* request, double* angle);
int get_angle_measured(InputRequest* request, double* angle);
// get_angle_measured asked again while kInputNoNegative refuses the raw (unnormalised) angle.
int get_checked_angle(InputRequest* request, double* angle, double* raw_angle);
// A measured angle with its sign and whole turns as typed (-90 and 360 stay so); a picked angle
// comes in (-pi, pi].
int get_signed_angle(InputRequest* request, double* angle);
int get_integer(InputRequest* request, int* value, int low, int high);
int get_short(InputRequest* request, int* value);
int get_unsigned(InputRequest* request, uint32_t* value);
// A keyword of request->keywords: its number, or kInputEmpty, kInputFixed, kInputText,
// kInputCancelled, kInputSelectionSet, kInputEntityName, kInputPause.
int get_keyword(InputRequest* request);
// A colour number (1..255, negative with kColourNegativeAllowed), a colour name, by block (0) or
// by layer (256). 0, kInputEmpty or kInputCancelled.
int get_color(InputRequest* request, int colour_flags, int16_t* colour);
// A name of the table: 0 with the record index (-1 when it need not exist and does not, or with
// the fallback for text that is no valid name), a keyword number, kInputText, kInputEmpty,
// kInputCancelled. The typed name is left in g_input_buffer. record receives the record's core
// form (a table record buffer).
int get_table_name(InputRequest* request, const char* kind_name, const ObjectId* table, void* record,
                   int must_exist, int* index, int fallback);
int get_existing_table_name(InputRequest* request, const char* kind_name, const ObjectId* table, void* record,
                            int must_exist, int* index);
// The vector between two points, or one point taken as a vector in the current coordinate
// system.
int get_displacement(InputRequest* request, Vector3* vector);
// A size: x and y from a point (relative to the last point) or a second corner; kInputOneNumber
// with *x for one typed number.
int get_size_or_number(InputRequest* request, double* x, double* y);
// A typed real (*kind 1, in *value) or the x and y of the vector between two points (*kind 2).
int get_number_or_vector(InputRequest* request, int* kind, double* value, double* y);

// The angle of the line from base to point, in [0, 2*pi).
double angle_from_base(const Point3& base, const Point3& point);
// The two directions from the point that touch the circle: 2 with both, 0 inside the circle.
int tangent_angles(const Point3& point, const Point3& centre, double radius, double angles[2]);

void reset_typed_input_state();

}  // namespace tracery

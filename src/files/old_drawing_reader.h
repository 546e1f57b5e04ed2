#pragma once
// Conversion of drawings of the three oldest versions (version texts TR1001, TR1002, TR1003 of
// drawing/header_section.h) into a drawing of the current version. The old file is read
// record by record into a new database, which is saved under a new name beside it; then the old
// file takes the backup name and the converted one the drawing's name. Nothing read from the old
// file ends the program: a damaged file is refused with a message.
//
// The old file, integers and reals little-endian:
//
//   Header (read field by field from offset 0; each version ends after its last field):
//       0  12 bytes  signature: the version text, zero-filled
//      12  int32     end of the entity stream (file offset)
//      16  2 f64     model-space base point x, y
//      32  2 f64     limits, lower left x, y
//      48  2 f64     limits, upper right x, y
//      64  f64       text height
//      72  int16     current layer (old layer number)
//      74  int16     current colour
//      76  256 int16 layer colour table, one colour per old layer number; 255 means colour -7
//     588  f64       global linetype scale        (TR1002 and TR1003)
//     596  f64       fillet radius                (TR1003)
//   Header sizes: 588, 596 and 604 bytes; the entity stream starts right after the header.
//
//   Entity record: int16 type (1..15; a negative type marks an erased record, which is read and
//   passed over), int16 old layer number, then the fields of its type in the order below. Field
//   kinds: P a 2D point (two f64), L a length (f64), A an angle (f64, radians; in the texts of
//   TR1001 and TR1002 the rotation is in degrees), N an int16, T a text (int16 length n <= 255,
//   then n bytes), F a file position (f64, a whole number).
//       1 line           P start, P end
//       2 point          P
//       3 circle         P centre, L radius
//       4 shape          P insertion, L size, A rotation, N shape number
//       5 old marker     P, T           (obsolete: passed over; the result asks for a check)
//       6 old dot        P              (obsolete: passed over)
//       7 text           P insertion, L height, A rotation, T text
//       8 arc            P centre, L radius, A start angle, A end angle
//       9 trace          P, P, P, P
//      10 font file      T file name (a shape or text font; no entity)
//      11 solid          P, P, P, P
//      12 block begin    P base point, T name (empty: an unnamed definition, passed over)
//      13 block end
//      14 block reference P insertion, L x scale, L y scale, A rotation, T block name
//      15 definition elsewhere  F position to continue after it, F position of the definition
//                        (a block begin, or another 15), T name
//   A named definition met inside another one is delivered after the outer one's end, from its
//   recorded position; reading then resumes after the outer definition. A second definition of a
//   block is reported and its entities dropped: the first definition stays. A block of an anonymous
//   name ('*U' and a number, and the like) becomes an anonymous block, one for each such name.
//
// Old layer numbers become layers named by the number (127 becomes layer "0"), coloured from the
// layer colour table. Provisional: entities whose classes are not built yet (points, shapes,
// traces, solids and block references) are passed over and counted, and the result asks for a
// check (2); a block reference still creates its block, which must then be defined.
#include <cstddef>

namespace tracery {

inline constexpr int kOldVersionCount = 3;
inline constexpr int kOldEntityTypeCount = 15;

// Results of read_old_version_file.
inline constexpr int kOldConversionFailed = 0;
inline constexpr int kOldConversionCancelled = -1;
inline constexpr int kOldConversionDone = 1;
inline constexpr int kOldConversionCheck = 2;  // done, but something was obsolete or passed over

// What the last conversion saw (for the caller's report and the tests).
struct OldConversionReport {
  int version_index = -1;
  long entities = 0;       // entities appended
  long passed_over = 0;    // records of types whose classes are not built yet
  int obsolete_seen = 0;   // a type-5 record was met
  char converted[4096] = {};  // the converted drawing's path after a conversion
};
extern OldConversionReport g_old_conversion_report;

// Converts the old drawing at path (version index 0..2 as the opener found it). With convert 0
// only the notice that it must be converted is printed (0). 1 converted, 2 converted with
// something to check, -1 cancelled by the user, 0 failed (reported; the old file is as it was,
// or under its backup name when only the last rename failed). The converted drawing's path is in
// g_old_conversion_report.converted.
int read_old_version_file(const char* path, int version_index, int convert);

// The version index (0..2) of an old file's first 12 bytes, -1 when no old signature matches.
int old_version_of_signature(const unsigned char* bytes, size_t size);
// The header size of an old version; 0 for an index outside 0..2.
int old_header_size(int version_index);

// The opener's hook (files/drawing_open.h): converts and gives the converted drawing's path.
int convert_old_drawing_for_open(const char* path, int version_index, char* converted, size_t size);

void reset_old_drawing_reader_state();

}  // namespace tracery

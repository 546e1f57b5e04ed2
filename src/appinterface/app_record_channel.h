#pragma once
// The record channel: an application passes fixed-layout records in one piece (polylines and
// meshes with many vertices, vertices read back, temporary vectors, list texts). It opens the
// channel by a request, then hands records one at a time by the process-record request that
// names the channel; each record is read into a fixed record buffer, acted on and, for the
// kinds that answer, sent back filled in.
//
// On the link a record is one length-declared payload. The process-record request holds the
// channel's handle (item 0, long), the payload's length (item 1, long) and the payload's first
// bytes from byte kRecordFirstPieceOffset of the buffer; the program asks for each further piece
// with the code -11 and the application sends it with the length again in item 0 (long) and the
// bytes from byte kRecordPieceOffset. A record that answers goes back the same way: the reply
// (code 4) holds the length in item 0 and the first piece from kRecordPieceOffset; while more
// follow the code is 11 and the application asks for the next with -11.
//
// The record: byte 0 the kind (0..14), the fixed fields from byte 16, the variable data (points
// of three doubles, names of 32 bytes) from byte 256, 4096 bytes in all; little-endian. Every
// count is checked against the declared length before anything is made: a record that claims
// more than it holds is refused (code 5, error 87) and nothing is made.
//
//   kind 0  polyline header: 16 flags, 18 colour, 20 layer name, 52 linetype name (32 bytes
//           each, empty: not given), 84 and 86 the mesh counts, 88 the surface type
//   kind 1  vertices: 16 the count, the points from 256
//   kind 2  end of sequence; the reply's 16 and 20 hold the polyline's name (number, check)
//   kind 3  polyface faces: 16 the count; 18, 20, 22, 24 the offsets of their vertex numbers
//           (four shorts each; 0: from 256), layer names, colours (shorts) and linetype names
//           (0: the header's)
//   kind 4  a polyline named at 16 and 20 read back into the fixed part as kind 0 lays it out
//   kind 5  the next vertices of the polyline read by kind 4: 16 the count asked, the reply's 20
//           the count given, the points from 256; the end of sequence ends the read
//   kind 7  a polyline changed: 16 and 20 its name, 24 its flags, 26 the count of changes, 28
//           non-zero to draw it again; from 256 each a 32-bit vertex index (fit and frame
//           vertices not counted) and the new point
//   kind 8  a mesh changed: as kind 7, each change with two 16-bit indices (M, N)
//   kind 9  extended data out: 16 and 20 the entity's name, from 28 application-name patterns
//           (32 bytes each, up to an empty one); the reply holds the items of the applications
//           that match from 256 (code less 1000 in 16 bits, then the value), ended by code 255
//   kind 10 extended data checked: 16 and 20 the entity's name, items as kind 9 lays them out
//           from 256; the reply's 24 (32 bits) the size the entity's extended data would take
//   kind 11 extended data stored: as kind 10; the applications named get the new groups, every
//           other application's are kept
//   kind 12 temporary vectors: 16 the point count, 18 the colour, 20 flags (1 through the matrix
//           from 24, twelve doubles by rows; 2 in the current viewport only), the points from 256
//   kind 13 several such paths: 16 their count; from 256 each a point count (16 bits), a colour
//           (16 bits) and its points
//   kind 14 list texts: 16 the total length (32 bits) of the zero-terminated texts from 256
// Other kinds do nothing.
//
// Temporary vectors go to the installed drawing service (none: not drawn).
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kRecordSize = 4096;
inline constexpr int kRecordFixedSize = 256;
inline constexpr int kRecordFirstPieceOffset = 2 * 26 + 4;
inline constexpr int kRecordPieceOffset = 8;
inline constexpr int kRecordNameSize = 32;
inline constexpr int kRecordPointSize = 24;
// The channel's handle while it is open.
inline constexpr int32_t kRecordChannelHandle = 1;
// The error of a malformed channel request or an overrunning record.
inline constexpr int16_t kAppErrorBadRecord = 87;

// Processes one record held in the buffer (of length bytes, at most kRecordSize): 1 when it was
// read and acted on (the record may be filled in: *answers then 1), 0 when a count runs past the
// declared length or the record buffer (g_app_error 87, nothing made), -1 when an entity could
// not be made (g_app_error set).
int app_process_record(uint8_t* record, int length, int* answers);

// Draws a temporary path of points (world) in a colour, in every viewport of the current space
// or only in the current one; installed by the program (null: nothing drawn).
using TemporaryPathDrawer = void (*)(const Point3* points, int count, int colour, int current_only);
TemporaryPathDrawer set_temporary_path_drawer(TemporaryPathDrawer drawer);

int app_serve_open_channel();
int app_serve_process_record();
int app_serve_close_channel();

void reset_app_record_channel_state();

}  // namespace tracery

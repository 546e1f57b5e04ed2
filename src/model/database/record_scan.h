#pragma once
// The search of a damaged drawing file for its object records, for a repair reading whose object
// map is missing or cannot be read.
//
// The file is read in windows of memory (the whole file at once when it fits one) and scanned for
// its section markers; each section directory found (the one at the start and the closing block
// of every save) tells where that save's object map, free-space state and further sections lie,
// and these, the directories and the sections between a marker and its complement are passed
// over. Everything else, from the first record on, is walked record by record in a second pass,
// which reads the file again only when it is larger than one window. A record counts only when
// its frame fits before the next section, its check value is right and its head names a class
// and a handle, or it is the erasure record of a handle. Unless it follows a record taken, it is
// taken only when the bytes behind it are again a record, a section or the end, so that a stray
// match of a check value in damaged bytes is not taken. The check values run over frames met out
// of step are bounded by a few times the file's length, so that damaged bytes cost linear work;
// a frame reaching past the window is checked from the file in pieces, the window left in place.
//
// An incremental save appends its records behind the older ones and never rewrites a record in
// place, and it leaves an erasure record for each object of the file it erased: the record found
// last for a handle is its newest state.
#include <cstdint>
#include <vector>

#include "store/handle64.h"
#include "store/status.h"

namespace tracery {

class MemorySerializer;
class Serializer;

// Files up to this size are read into memory whole for loading their objects.
inline constexpr int32_t kLargestFileImage = 256 << 20;

// The bytes of the file the record scan holds in memory at a time (a smaller window is taken
// when that much cannot be had); tests make it small.
inline constexpr int64_t kRecordScanWindow = int64_t{64} << 20;
extern int64_t g_record_scan_window;

// A copy of the whole file in memory, positions as in the file; null when the file is larger
// than kLargestFileImage or cannot be read. The file's position is lost; the check value of its
// filing context is kept as it stood.
MemorySerializer* read_file_image(Serializer* file);

struct ScannedRecord {
  Handle64 handle;
  int32_t position = 0;
  bool erased = false;  // an erasure record: the object is gone from that save on
};

// Appends to out the records of the file from the position on, in file order. 0; 61 when the
// user stopped the scan (polled every ten blocks, in the marker scan and in the walk); 74 when
// a part of the file cannot be read (out keeps the records found before it); 6 out of memory.
// The number of records found is bounded by the file's length.
Status scan_drawing_records(Serializer* file, int64_t from, std::vector<ScannedRecord>* out);

void reset_record_scan_state();

}  // namespace tracery

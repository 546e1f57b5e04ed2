#pragma once
// The scan of a damaged drawing file for its section markers: the 16-byte sentinels that open
// the header variables, the section directory, the class section, the preview and the
// table-handle block, and their complements (each byte inverted) that close them.
//
// The file is read from the start in blocks of at most 512 bytes, each block starting 15 bytes
// before the previous one ended, so that no marker is split between two blocks. Before every block
// after the first the percentage read is printed (when it differs from the one printed last, so a
// large file prints at most a hundred lines); every tenth block polls for a user break.
#include <cstdint>
#include <functional>
#include <vector>

#include "store/status.h"

namespace tracery {

class Serializer;

// The markers, in scan order: header variables, section directory (counted only), class
// section, preview, table-handle block.
inline constexpr int kSectionMarkerCount = 5;
inline constexpr int kSectionMarkerSize = 16;
inline constexpr int kSectionMarkerBlock = 512;

struct SectionMarkerScan {
  int32_t length = 0;  // the file's length
  // Where each marker (index 0) and its complement (index 1) was found last; -1 when not found.
  int32_t found[kSectionMarkerCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  int matches = 0;        // every marker or complement found, repeats included
  bool complete = false;  // the scan reached the end of the file
  bool interrupted = false;
};

// One marker or complement found: its index in scan order, 0 for the marker or 1 for its
// complement, and where it begins.
struct SectionMarkerMatch {
  int marker = 0;
  int side = 0;
  int32_t position = 0;
};

// Scans the file. With stop_early the scan ends at the second match with 1. Otherwise 1 when
// the scan reached the end with more than one match, 0 when it found fewer, when the file could
// not be read (complete stays false) or when the user stopped it (interrupted). The serializer's
// status is cleared after a failing read. With every, each match is appended to it in file order
// (at most one per 16 bytes of the file) and a repeat is not told.
int scan_section_markers(Serializer* file, SectionMarkerScan* scan, int stop_early,
                         std::vector<SectionMarkerMatch>* every = nullptr);

// The same scan over a file of the length whose bytes are given block by block: bytes(at, count)
// gives the count bytes from at on, or null when they cannot be read (the scan ends with 0).
int scan_section_markers(int32_t length, const std::function<const uint8_t*(int32_t, int32_t)>& bytes,
                         SectionMarkerScan* scan, int stop_early, std::vector<SectionMarkerMatch>* every = nullptr);

// 1 when a quick scan finds at least two markers or complements; a file shorter than one marker
// is never scanned (0).
int drawing_file_recoverable(Serializer* file);

// The break poll of the scan (the shell's poll_cancel by default); tests replace it.
extern int (*g_section_scan_poll)();

}  // namespace tracery

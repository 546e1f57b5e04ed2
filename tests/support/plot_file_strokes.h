#pragma once
// Reads the program's plot file back for the tests: its first line, and its strokes (the pen's
// position before each draw, to the draw's point, with the pen selected then).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tracery::testing {

struct PlotStroke {
  long x1, y1, x2, y2;
  int pen;
};

// True when the file ends with its END line; header (when given) gets the file's first line.
inline bool read_plot_file(const std::string& path, std::vector<PlotStroke>* strokes, std::string* header = nullptr) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  if (header) *header = line;
  long px = 0, py = 0;
  int pen = -1;
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "PEN") words >> pen;
    else if (word == "MOVE") words >> px >> py;
    else if (word == "DRAW") {
      long x, y;
      words >> x >> y;
      strokes->push_back({px, py, x, y, pen});
      px = x;
      py = y;
    } else if (word == "END") ended = true;
  }
  return ended;
}

}  // namespace tracery::testing

#pragma once
// Reads the path segments of a page-description file back for the tests: every stroke of its
// joined paths (TrML / TrSML start one, TrL goes on, TrCS closes back to the start), each with
// its ends in order, in the page's step coordinates.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tracery::testing {

using PageSegment = std::array<long, 4>;

inline std::multiset<PageSegment> page_segments(const std::string& page) {
  std::multiset<PageSegment> out;
  std::istringstream in(page);
  std::vector<std::string> stack;
  std::string word;
  long cx = 0, cy = 0, sx = 0, sy = 0;
  auto add = [&](long x1, long y1, long x2, long y2) {
    PageSegment seg{x1, y1, x2, y2};
    if (std::make_pair(x1, y1) > std::make_pair(x2, y2)) seg = {x2, y2, x1, y1};
    out.insert(seg);
    cx = x2;
    cy = y2;
  };
  auto number = [&](std::size_t back) { return std::lround(std::stod(stack[stack.size() - back])); };
  while (in >> word) {
    if ((word == "TrML" || word == "TrSML") && stack.size() >= 4) {
      sx = number(4);
      sy = number(3);
      add(sx, sy, number(2), number(1));
    } else if (word == "TrL" && stack.size() >= 2) {
      add(cx, cy, number(2), number(1));
    } else if (word == "TrCS") {
      add(cx, cy, sx, sy);
    }
    if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) stack.push_back(word);
    else stack.clear();
  }
  return out;
}

}  // namespace tracery::testing

// EXTRACTATTRIBUTES through the program: a reference nested in blocks gives its record with
// its level, its own handle and the layer it takes from the references around it; the objects
// selected first are the only ones extracted; the entity list writes each reference that
// carries attributes with its attributes, its block's constant definitions and its sequence end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using AttributeExtractRun = testing::RasterRun;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The block "tag": a definition NAME and a unit line. Its reference at 2,2 (value "inner") made
// the block "outer", and a reference of outer the block "top", placed at 6,1 on the layer WALLS
// made current for it; tag placed plainly at 1,1 ("top") on layer 0.
const char* const kNested =
    "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
    "LINE\n0,0\n1,0\n\nBLOCK\ntag\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\ntag\n2,2\n\n\n\ninner\n"
    "BLOCK\nouter\n2,2\nW\n1,1\n4,4\n\n"
    "INSERT\nouter\n3,3\n\n\n\n"
    "BLOCK\ntop\n3,3\nW\n2,2\n5,5\n\n"
    "INSERT\ntag\n1,1\n\n\n\ntop\n"
    "LAYER\nMake\nwalls\n\n"
    "INSERT\ntop\n6,1\n\n\n\n";

TEST_F(AttributeExtractRun, ANestedReferenceHasItsLevelItsHandleAndTheLayerOfTheReferencesAroundIt) {
  const std::string templ = tempPath("nested.ext");
  {
    std::ofstream out(templ, std::ios::binary);
    out << "REF_BLOCK C 4 0\nREF_LEVEL N 2 0\nREF_HANDLE C 6 0\nREF_LAYER C 6 0\nREF_X N 4 1\nNAME C 6 0\n";
  }
  const std::string output = tempPath("nested");
  auto r = run(std::string(kNested) + "EXTRACTATTRIBUTES\nF\n" + templ + "\n" + output + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 records in the extract file."), std::string::npos) << r.out;
  std::istringstream records(file_bytes(output + ".txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(records, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // Fixed widths: block 4, level 2, handle 6, layer 6, x 4, name 6.
  const auto field = [](const std::string& line, size_t at, size_t width) {
    std::string f = line.substr(at, width);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    while (!f.empty() && f.front() == ' ') f.erase(0, 1);
    return f;
  };
  ASSERT_EQ(lines[0].size(), 28u) << lines[0];
  ASSERT_EQ(lines[1].size(), 28u) << lines[1];
  // The plain reference on layer 0; the one two blocks deep (each block's base point is where
  // its reference stood, so it lands at 6,1) on WALLS, taken through outer's reference on 0.
  EXPECT_EQ(field(lines[0], 0, 4), "TAG");
  EXPECT_EQ(field(lines[0], 4, 2), "1");
  EXPECT_EQ(field(lines[0], 12, 6), "0");
  EXPECT_EQ(field(lines[0], 18, 4), "1.0");
  EXPECT_EQ(field(lines[0], 22, 6), "top");
  EXPECT_EQ(field(lines[1], 0, 4), "TAG");
  EXPECT_EQ(field(lines[1], 4, 2), "3");
  EXPECT_EQ(field(lines[1], 12, 6), "WALLS");
  EXPECT_EQ(field(lines[1], 18, 4), "6.0");
  EXPECT_EQ(field(lines[1], 22, 6), "inner");
  // Each has a handle of its own, in hexadecimal.
  const std::string outer_handle = field(lines[0], 6, 6), inner_handle = field(lines[1], 6, 6);
  EXPECT_FALSE(inner_handle.empty()) << lines[1];
  EXPECT_NE(inner_handle, outer_handle);
  EXPECT_EQ(inner_handle.find_first_not_of("0123456789ABCDEF"), std::string::npos) << inner_handle;
}

// The block "box": NAME, a constant KIND "square" and a line; placed at 2,2 (first) and 5,2
// (second); "plain", a line alone, placed at 8,5.
const char* const kBoxes =
    "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
    "ATTRIBUTEDEF\nC\n\nkind\nsquare\n0.1,0.8\n0.2\n0\n"
    "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\nbox\n2,2\n\n\n\nfirst\n"
    "INSERT\nbox\n5,2\n\n\n\nsecond\n"
    "LINE\n8,0\n9,0\n\nBLOCK\nplain\n8,0\nW\n7.5,-0.5\n9.5,0.5\n\n"
    "INSERT\nplain\n8,5\n\n\n\n";

TEST_F(AttributeExtractRun, OnlyTheObjectsSelectedFirstAreExtracted) {
  const std::string templ = tempPath("names.ext");
  {
    std::ofstream out(templ, std::ios::binary);
    out << "NAME C 8 0\nKIND C 8 0\n";
  }
  const std::string output = tempPath("chosen");
  // The second box and the plain reference picked; then the delimited form.
  auto r = run(std::string(kBoxes) + "EXTRACTATTRIBUTES\nS\n5.5,2\n8.5,5\n\n\n" + templ + "\n" + output +
               "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Extract as Delimited, Fixed width or Entity list <Delimited>: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 records in the extract file."), std::string::npos) << r.out;
  EXPECT_EQ(file_bytes(output + ".txt"), "'second','square'\n") << r.out;
}

// The records of an entity list: (code, value) pairs with the values trimmed.
std::vector<std::pair<int, std::string>> pairs_of(const std::string& bytes) {
  std::istringstream in(bytes);
  std::vector<std::pair<int, std::string>> pairs;
  for (std::string code, value; std::getline(in, code) && std::getline(in, value);) {
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    pairs.emplace_back(std::stoi(code), value);
  }
  return pairs;
}

TEST_F(AttributeExtractRun, TheEntityListHoldsTheAttributedReferencesWithTheirConstantsAndEnds) {
  const std::string output = tempPath("list");
  auto r = run(std::string(kBoxes) + "EXTRACTATTRIBUTES\nE\n" + output + "\nEXTRACTATTRIBUTES\nO\n5.5,2\n\nE\n" +
               output + "-one\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("8 entities in the entity list."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 entities in the entity list."), std::string::npos) << r.out;
  const auto pairs = pairs_of(file_bytes(output + ".ent"));
  // Each record's name, with the block name, follow flag and the attributes' values and tags.
  std::vector<std::string> seen;
  std::vector<std::string> handles;
  for (const auto& [code, value] : pairs) {
    if (code == 0 || code == 2 || code == 66 || code == 1) seen.push_back(std::to_string(code) + " " + value);
    if (code == 5) handles.push_back(value);
  }
  const std::vector<std::string> expected = {
      "0 BLOCK_REFERENCE", "66 1", "2 BOX", "0 ATTRIBUTE", "1 first",  "2 NAME", "0 ATTRIBUTE", "1 square",
      "2 KIND",            "0 SEQUENCE_END", "0 BLOCK_REFERENCE", "66 1", "2 BOX", "0 ATTRIBUTE", "1 second",
      "2 NAME",            "0 ATTRIBUTE", "1 square", "2 KIND", "0 SEQUENCE_END", "0 EOF",
  };
  EXPECT_EQ(seen, expected) << r.out;
  // Every record written carries the handle of its entity; the plain reference is not there.
  ASSERT_EQ(handles.size(), 8u);
  for (const std::string& h : handles) EXPECT_NE(h, "0");
  const auto one = pairs_of(file_bytes(output + "-one.ent"));
  ASSERT_GE(one.size(), 3u);
  EXPECT_EQ(one.front(), (std::pair<int, std::string>{0, "BLOCK_REFERENCE"}));
  EXPECT_EQ(one.back(), (std::pair<int, std::string>{0, "EOF"}));
  bool second = false;
  for (const auto& p : one) second = second || (p.first == 1 && p.second == "second");
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace tracery

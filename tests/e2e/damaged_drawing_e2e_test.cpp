#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/drawing_file_check.h"
#include "foundation/record_stream.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

constexpr int kLines = 13;
// The notice of an entity whose record cannot be read (its handle comes before this).
const char kUnreadable[] = " cannot be read. It is left in the file as it is and is neither drawn nor selected;";

// One record frame of a drawing file: a 16-bit length, the body, the 16-bit check value.
struct Frame {
  size_t at;
  size_t length;  // of the body
  size_t end() const { return at + 2 + length + 2; }
};

bool frame_at(const std::string& bytes, size_t at, Frame* frame) {
  if (at + 4 > bytes.size()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t length = p[at] | (p[at + 1] << 8);
  if (length < 4 || (length & 0x8000) || at + 2 + length + 2 > bytes.size()) return false;
  const uint16_t stored = static_cast<uint16_t>(p[at + 2 + length] | (p[at + 3 + length] << 8));
  if (crc16_continue(crc16_start_value(), p + at, 2 + length) != stored) return false;
  *frame = Frame{at, length};
  return true;
}

// The longest run of record frames that follow one another without a gap: the records of the
// drawing's objects, its entities last (the save writes them after the tables).
std::vector<Frame> record_frames(const std::string& bytes) {
  std::vector<Frame> best;
  for (size_t start = 0; start < bytes.size(); ++start) {
    std::vector<Frame> run;
    Frame f{};
    for (size_t at = start; frame_at(bytes, at, &f); at = f.end()) run.push_back(f);
    if (run.size() > best.size()) best = run;
  }
  return best;
}

size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Whether the text holds an assertion's place, "line " with digits and a closing parenthesis.
bool has_source_line(const std::string& text) {
  for (size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
    size_t end = at + 5;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + 5 && end < text.size() && text[end] == ')') return true;
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

class DamagedDrawingProgramTest : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& drawing, const std::string& input) {
    // A program that never reaches the end of its script is stopped rather than left running.
    return run_program({"timeout", "60", TRACERY_PROGRAM, drawing}, input, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A drawing of kLines lines, saved by the program.
  std::string savedDrawing() {
    const std::string path = tempPath("lines");
    std::string script;
    for (int i = 0; i < kLines; ++i) script += "LINE\n" + std::to_string(i) + ",0\n" + std::to_string(i) + ",5\n\n";
    auto r = run(path, script + "SAVE\nQUIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return contents(path + ".trd");
  }
  // What must never reach the command area: status texts, assertion texts, source paths.
  static void expectNoInternalText(const std::string& out) {
    EXPECT_EQ(out.find("unexpected status"), std::string::npos) << out;
    EXPECT_EQ(out.find("assertion"), std::string::npos) << out;
    EXPECT_EQ(out.find(".cpp"), std::string::npos) << out;
    EXPECT_FALSE(has_source_line(out)) << out;
    EXPECT_EQ(out.find("fatal"), std::string::npos) << out;
  }
};

TEST_F(DamagedDrawingProgramTest, DamagedEntityRecordsAreToldOnceSkippedByEveryCommandAndKeptAsTheyAre) {
  const std::string whole = savedDrawing();
  const std::vector<Frame> frames = record_frames(whole);
  ASSERT_GT(frames.size(), static_cast<size_t>(kLines) + 5) << "the drawing's records were not found";
  // The line records: the last run of kLines records of nearly one length (the lines differ
  // only in their coordinates' packed sizes, zeros the shortest); records saved after them (the kept view) are left.
  size_t last = frames.size();
  auto alike = [&](size_t end) {
    size_t lo = frames[end - kLines].length, hi = lo;
    for (size_t i = end - kLines; i < end; ++i) {
      lo = std::min(lo, frames[i].length);
      hi = std::max(hi, frames[i].length);
    }
    return hi - lo <= 20;
  };
  while (last >= static_cast<size_t>(kLines) && !alike(last)) --last;
  std::string lengths;
  for (const Frame& f : frames) lengths += " " + std::to_string(f.length);
  ASSERT_GE(last, static_cast<size_t>(kLines)) << "the line records were not found among" << lengths;
  const std::vector<Frame> lines(frames.begin() + static_cast<long>(last - kLines), frames.begin() + static_cast<long>(last));
  auto body_byte = [&](int line) { return lines[line].at + 2 + lines[line].length / 2; };

  enum Damage { Flip, CheckValue, ShortLength, CutFile };
  struct Case {
    const char* what;
    Damage damage;
    std::vector<int> lines;  // the line records damaged
  } cases[] = {
      {"a byte of the first line", Flip, {0}},
      {"a byte of a middle line", Flip, {6}},
      {"a byte of the last line", Flip, {kLines - 1}},
      {"the check value of a line", CheckValue, {4}},
      {"a line's record cut short by its length", ShortLength, {8}},
      {"bytes of two lines", Flip, {2, 9}},
      {"the file cut short inside the lines", CutFile, {7}},
  };
  const std::string script_head = "ZOOM\nE\nREGEN\nERASE\nALL\n\nU\nSAVEAS\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = whole;
    for (int line : c.lines) {
      const Frame& f = lines[line];
      switch (c.damage) {
        case Flip: damaged[body_byte(line)] ^= 0x10; break;
        case CheckValue: damaged[f.end() - 1] ^= 0x01; break;
        case ShortLength: damaged[f.at] = static_cast<char>(damaged[f.at] - 4); break;
        case CutFile: damaged.resize(body_byte(line)); break;
      }
    }
    const std::string path = writeTempFile("damaged.trd", damaged);
    const std::string copy = tempPath("copy");
    std::remove((copy + ".trd").c_str());

    auto r = run(path, script_head + copy + "\nQUIT\n");
    // The session ends as any other does, after the last command of its script.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Command: QUIT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tracery ended."), std::string::npos) << r.out;
    expectNoInternalText(r.out);
    EXPECT_EQ(r.err, "");
    // The damaged file is left exactly as it was, and no lock of it stays behind.
    EXPECT_EQ(contents(path), damaged);
    char lock[512];
    lock_file_path(path.c_str(), lock, sizeof lock);
    EXPECT_FALSE(exists(lock)) << lock;

    const bool opens = c.damage != CutFile;
    const size_t told = opens ? c.lines.size() : 0;
    const int kept = opens ? kLines - static_cast<int>(c.lines.size()) : 0;
    if (!opens) {
      EXPECT_NE(r.out.find(path + " is damaged or cut short; it cannot be opened."), std::string::npos) << r.out;
    }
    // Each unreadable entity is told once, and ERASE ALL takes only the others.
    EXPECT_EQ(count_of(r.out, kUnreadable), told) << r.out;
    EXPECT_NE(r.out.find("\n" + std::to_string(kept) + " found\n"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("Saved " + copy + ".trd."), std::string::npos) << r.out;

    // The copy opens with the readable lines, and the unreadable records in it as they were:
    // each frame as far as its own (perhaps damaged) length word reaches.
    const std::string saved = contents(copy + ".trd");
    for (int line : c.lines) {
      if (!opens) break;
      const size_t at = lines[line].at;
      const size_t length = static_cast<unsigned char>(damaged[at]) | (static_cast<unsigned char>(damaged[at + 1]) << 8);
      EXPECT_NE(saved.find(damaged.substr(at, 2 + length + 2)), std::string::npos) << "record of line " << line;
    }
    auto again = run(copy + ".trd", "ERASE\nALL\n\nQUIT\nN\n");
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    expectNoInternalText(again.out);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(count_of(again.out, kUnreadable), told) << again.out;
    EXPECT_NE(again.out.find("\n" + std::to_string(kept) + " found\n"), std::string::npos) << again.out;
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// RECOVER reads a damaged drawing with repairs and audits it with fixes: the unreadable lines
// are left out (told by the reading, not by every command), the others are kept, the drawing
// asks to be saved, and the copy saved from it opens without a word of damage.
TEST_F(DamagedDrawingProgramTest, RecoverLeavesTheUnreadableLinesOutAndItsSavedCopyOpensClean) {
  const std::string whole = savedDrawing();
  const std::vector<Frame> frames = record_frames(whole);
  ASSERT_GT(frames.size(), static_cast<size_t>(kLines) + 5) << "the drawing's records were not found";
  // The line records, as above: the last run of kLines records of nearly one length.
  size_t last = frames.size();
  auto alike = [&](size_t end) {
    size_t lo = frames[end - kLines].length, hi = lo;
    for (size_t i = end - kLines; i < end; ++i) {
      lo = std::min(lo, frames[i].length);
      hi = std::max(hi, frames[i].length);
    }
    return hi - lo <= 20;
  };
  while (last >= static_cast<size_t>(kLines) && !alike(last)) --last;
  ASSERT_GE(last, static_cast<size_t>(kLines));
  const std::vector<Frame> lines(frames.begin() + static_cast<long>(last - kLines), frames.begin() + static_cast<long>(last));

  const std::string listing = tempPath("entities.txt");
  auto run_listing = [&](const std::string& drawing, const std::string& input) {
    return run_program({"timeout", "60", TRACERY_PROGRAM, "--raster", drawing}, input,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing});
  };
  // The listing's lines (kind 1), which run from (i,0) to (i,5): their i, in the listing's order.
  auto listed_lines = [&]() {
    std::ifstream in(listing);
    std::vector<int> found;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("1 ", 0) != 0) continue;
      int i = -1;
      for (int k = 0; k < kLines; ++k)
        if (line.rfind("1 " + std::to_string(k) + ",0,0 " + std::to_string(k) + ",5,0", 0) == 0) i = k;
      found.push_back(i);
    }
    return found;
  };

  struct Case {
    const char* what;
    std::vector<int> lines;  // the line records given a wrong byte
    bool check_value;        // the check value is wrong rather than a byte of the body
  } cases[] = {
      {"a byte of a middle line", {6}, false},
      {"the check value of the first line", {0}, true},
      {"bytes of two lines", {3, kLines - 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = whole;
    for (int line : c.lines) {
      const Frame& f = lines[line];
      if (c.check_value) damaged[f.end() - 1] ^= 0x01;
      else damaged[f.at + 2 + f.length / 2] ^= 0x10;
    }
    const std::string path = writeTempFile("damaged.trd", damaged);
    const std::string fixed = tempPath("fixed");
    std::remove((fixed + ".trd").c_str());
    const int kept = kLines - static_cast<int>(c.lines.size());

    // The session starts on a new drawing; RECOVER replaces it with the damaged one.
    auto r = run_listing(tempPath("start"), "RECOVER\n" + path + "\nERASE\nALL\n\nU\nSAVEAS\n" + fixed + "\nQUIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    expectNoInternalText(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Recovered " + path + ";"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::to_string(c.lines.size()) + " objects of the drawing could not be read and were left out."),
              std::string::npos)
        << r.out;
    // The audit ran with fixes, and nothing of the damage is met by a later command.
    EXPECT_NE(r.out.find("Problems found: "), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, kUnreadable), 0u) << r.out;
    EXPECT_NE(r.out.find("\n" + std::to_string(kept) + " found\n"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("Saved " + fixed + ".trd."), std::string::npos) << r.out;
    // The damaged file is left as it was.
    EXPECT_EQ(contents(path), damaged);
    // After ERASE ALL and its undo the drawing lists the kept lines, in their order.
    std::vector<int> expected;
    for (int i = 0; i < kLines; ++i)
      if (std::find(c.lines.begin(), c.lines.end(), i) == c.lines.end()) expected.push_back(i);
    EXPECT_EQ(listed_lines(), expected);

    auto again = run_listing(fixed + ".trd", "AUDIT\nN\nERASE\nALL\n\nQUIT\nN\n");
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    expectNoInternalText(again.out);
    EXPECT_EQ(count_of(again.out, kUnreadable), 0u) << again.out;
    EXPECT_NE(again.out.find("Problems found: 0, fixed: 0"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\n" + std::to_string(kept) + " found\n"), std::string::npos) << again.out;
    EXPECT_TRUE(listed_lines().empty()) << "ERASE ALL left lines";
  }
}

// A plain OPEN of the drawing with one damaged line, then AUDIT Y: the audit names the entity
// by its handle and takes it out, the copy saved after it holds the other twelve, and that copy
// opens without a word of damage and shows them.
TEST_F(DamagedDrawingProgramTest, AuditWithFixesTakesTheUnreadableLineOutOfTheSavedCopy) {
  const std::string whole = savedDrawing();
  const std::vector<Frame> frames = record_frames(whole);
  ASSERT_GT(frames.size(), static_cast<size_t>(kLines) + 5) << "the drawing's records were not found";
  size_t last = frames.size();
  auto alike = [&](size_t end) {
    size_t lo = frames[end - kLines].length, hi = lo;
    for (size_t i = end - kLines; i < end; ++i) {
      lo = std::min(lo, frames[i].length);
      hi = std::max(hi, frames[i].length);
    }
    return hi - lo <= 20;
  };
  while (last >= static_cast<size_t>(kLines) && !alike(last)) --last;
  ASSERT_GE(last, static_cast<size_t>(kLines));
  const Frame bad = frames[last - kLines + 6];
  std::string damaged = whole;
  damaged[bad.at + 2 + bad.length / 2] ^= 0x10;
  const std::string path = writeTempFile("damaged.trd", damaged);
  const std::string fixed = tempPath("audited");
  const std::string listing = tempPath("entities.txt");
  const std::string png = tempPath("screen.png");
  auto run_raster = [&](const std::string& drawing, const std::string& input) {
    return run_program({"timeout", "60", TRACERY_PROGRAM, "--raster", drawing}, input,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing,
                        "TRACERY_SCREEN_PNG=" + png,
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight)});
  };

  // After the save the audit is taken back and everything erased: the chain put back over the
  // unreadable record still walks.
  auto r = run_raster(path, "AUDIT\nY\nSAVEAS\n" + fixed + "\nU\nERASE\nALL\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expectNoInternalText(r.out);
  EXPECT_EQ(r.err, "");
  // The open told of the record once; the audit names the same handle and takes it out.
  const size_t told = r.out.find(kUnreadable);
  ASSERT_NE(told, std::string::npos) << r.out;
  const size_t object = r.out.rfind("object ", told);
  ASSERT_NE(object, std::string::npos) << r.out;
  const std::string handle = r.out.substr(object + 7, told - object - 7);
  const size_t audit = r.out.find("Problems found:");
  ASSERT_NE(audit, std::string::npos) << r.out;
  const std::string audit_lines = r.out.substr(r.out.rfind("AUDIT", audit));
  EXPECT_NE(audit_lines.find("\n" + handle + " "), std::string::npos) << handle << "\n" << audit_lines;
  EXPECT_NE(r.out.find("The entity record cannot be read."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The unreadable entity is taken out of the drawing."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Problems found: 1, fixed: 1"), std::string::npos) << r.out;
  ASSERT_NE(r.out.find("Saved " + fixed + ".trd."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + std::to_string(kLines - 1) + " found\n"), std::string::npos) << r.out;
  EXPECT_EQ(contents(path), damaged);

  auto again = run_raster(fixed + ".trd", "AUDIT\nN\nERASE\nALL\n\nU\nGRAPHSCR\nQUIT\nN\n");
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.err, "");
  expectNoInternalText(again.out);
  EXPECT_EQ(count_of(again.out, kUnreadable), 0u) << again.out;
  EXPECT_NE(again.out.find("Problems found: 0, fixed: 0"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("\n" + std::to_string(kLines - 1) + " found\n"), std::string::npos) << again.out;
  std::ifstream in(listing);
  int lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.rfind("1 ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, kLines - 1);
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  for (int i = 0; i < kLines; ++i) {
    SCOPED_TRACE(i);
    if (i == 6) EXPECT_TRUE(testing::segment_absent(image, i, 0, i, 5));
    else EXPECT_TRUE(testing::segment_shown(image, i, 0, i, 5));
  }
}

// What RECOVER cannot rebuild a drawing from is refused with its reason: the drawing that was
// open stays, and the script stops at the refused name as it does for OPEN.
TEST_F(DamagedDrawingProgramTest, RecoverRefusesWhatCannotBeRebuiltAndTheDrawingOpenStays) {
  const std::string whole = savedDrawing();
  ASSERT_GT(whole.size(), 2000u);
  std::string junk(3000, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) % 251);
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // the message that tells why
  } cases[] = {
      {"15 bytes of a drawing", whole.substr(0, 15), " is damaged or cut short; it cannot be opened."},
      {"bytes of no drawing", junk, " cannot be read as a drawing."},
      {"a drawing cut before its tables", whole.substr(0, 1500), "Too little of the drawing is left to rebuild it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeTempFile("hostile.trd", c.bytes);
    const std::string start = tempPath("start");
    // The changed drawing is not saved before the open; the script's end (after the refused
    // name) then keeps its change in the automatic-save file.
    auto r = run(start, "LINE\n0,0\n1,1\n\nRECOVER\nN\n" + path + "\nERASE\nALL\n\n");
    // A refused line stops the script (status 1); the program ends as it does then.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    expectNoInternalText(r.out);
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The script stops here"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Recovered "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The drawing had unsaved changes and nobody to ask: they were written to " + start + ".autosave.trd."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tracery ended."), std::string::npos) << r.out;
    EXPECT_EQ(contents(path), c.bytes);
    std::remove((start + ".autosave.trd").c_str());
  }
  // Good input goes through the same way: the whole drawing recovers with all its lines.
  const std::string path = writeTempFile("whole.trd", whole);
  auto r = run(tempPath("start"), "RECOVER\n" + path + "\nERASE\nALL\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expectNoInternalText(r.out);
  EXPECT_NE(r.out.find("Recovered " + path + ";"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Problems found: 0, fixed: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + std::to_string(kLines) + " found\n"), std::string::npos) << r.out;
  // A recovered drawing asks to be saved even when nothing was wrong in it.
  EXPECT_NE(r.out.find("Save the changes to " + path + "?"), std::string::npos) << r.out;
}

// RECOVER of a drawing whose first layer, its own layer WALLS and its first text style lost
// their records: the records are made again under their ids (the standard ones by their names,
// WALLS by one from its handle), so that later commands and the saved copy work without a word
// of damage. A drawing whose records are all readable gets nothing rebuilt.
TEST_F(DamagedDrawingProgramTest, RecoverRebuildsLostTableRecordsAndTheDrawingWorks) {
  const std::string path = tempPath("walls");
  auto made = run(path, "LAYER\nM\nWALLS\n\nLINE\n0,0\n5,5\n\nTEXT\n1,1\n1\n0\nhello\nSAVE\nQUIT\n");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string whole = contents(path + ".trd");
  // A record name is filed as 9, its length and its bytes; a changed byte of the name leaves
  // the record's check value wrong.
  std::string damaged = whole;
  for (const std::string& name : {std::string("\x09\x01" "0", 3), std::string("\x09\x05WALLS"), std::string("\x09\x07" "DEFAULT")}) {
    const size_t at = whole.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    damaged[at + name.size() - 1] ^= 0x01;
  }
  const std::string broken = writeTempFile("walls-damaged.trd", damaged);
  const std::string fixed = tempPath("fixed");
  const std::string layers = "LAYER\n?\n\n\n";
  auto r = run(tempPath("start"), "RECOVER\n" + broken + "\nTEXT\n2,2\n1\n0\nworld\n" + layers +
                                      "LIST\nALL\n\nSAVEAS\n" + fixed + "\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expectNoInternalText(r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("record of a table was damaged and has been rebuilt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("could not be read and were left out"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n0  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n$RECOVERED_"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "Style: DEFAULT"), 2u) << r.out;
  EXPECT_EQ(count_of(r.out, "Layer: $RECOVERED_"), 3u) << r.out;
  ASSERT_NE(r.out.find("Saved " + fixed + ".trd."), std::string::npos) << r.out;

  auto again = run(fixed + ".trd", "AUDIT\nN\n" + layers + "LIST\nALL\n\nQUIT\nN\n");
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  expectNoInternalText(again.out);
  EXPECT_NE(again.out.find("Problems found: 0, fixed: 0"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("\n0  "), std::string::npos) << again.out;
  EXPECT_EQ(count_of(again.out, "Style: DEFAULT"), 2u) << again.out;
  EXPECT_EQ(count_of(again.out, "Layer: $RECOVERED_"), 3u) << again.out;

  // The undamaged drawing recovers with nothing rebuilt and its own names.
  auto clean = run(tempPath("start2"), "RECOVER\n" + path + ".trd\n" + layers + "QUIT\nN\n");
  EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out.find("has been rebuilt"), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("\nWALLS "), std::string::npos) << clean.out;
  EXPECT_EQ(clean.out.find("$RECOVERED_"), std::string::npos) << clean.out;
}

}  // namespace
}  // namespace tracery

#pragma once
// Shared test fixture: puts every unit's global state back as at start-up, installs the
// throwing fatal handler, captures every report (a test fails on a report it did not take),
// gives each test a private temporary directory, and loads the message catalogue from the
// source tree.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base_services.h"

namespace tracery::testing {

// Thrown by the test fatal handler in place of ending the process.
struct FatalErrorThrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CapturedReport {
  ReportKind kind;
  std::string text;
};

class TraceryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The reports made since the last take, removed from the capture.
  std::vector<CapturedReport> takeReports();
  // Takes the reports and expects exactly n of them of the kind; returns them.
  std::vector<CapturedReport> expectReports(ReportKind kind, size_t n);
  size_t pendingReports() const;

  // A private directory for this test, removed afterwards.
  const std::string& tempDir();
  std::string tempPath(const std::string& name);
  // Writes a file in the test's directory and returns its path.
  std::string writeTempFile(const std::string& name, const std::string& contents);

  // Loads data/messages/messages.txt of the source tree; fails the test when it cannot.
  static void loadMessages();

 private:
  std::string temp_dir_;
};

// The source tree (for fixtures under tests/fixtures).
std::string source_path(const std::string& relative);

}  // namespace tracery::testing

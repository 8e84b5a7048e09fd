// The crash tests' side of the lending workstation (loan_crash_helper): a run of the helper to
// its end, and what its check of a folder found.
#pragma once

#include <gtest/gtest.h>


#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_run.h"

namespace qdb {

using TRun = test_support::TCommandRun;

// Runs the helper to its end and keeps its exit code and output lines.
inline TRun RunHelper(const std::string& arguments) {
  return test_support::RunCommand(std::string(LOAN_CRASH_HELPER_PATH) + " " + arguments);
}

// What the helper's check found.
struct TFolderState {
  int Loans = -1;
  int Lines = -1;
  int Verified = -1;
  int HalfWritten = -1;
  int Unopenable = -1;
  int Lookups = -1;
  int Max = -1;
};

inline TFolderState Check(const std::string& folder) {
  const TRun run = RunHelper("check " + folder);
  TFolderState state;
  if (run.Lines.empty()) return state;
  std::istringstream words(run.Lines.back());
  std::string word;
  words >> word >> state.Loans >> word >> state.Lines >> word >> state.Verified >> word >>
      state.HalfWritten >> word >> state.Unopenable >> word >> state.Lookups >> word >> state.Max;
  return state;
}

// Sound tables holding loans 1 .. Max, each whole.
inline void ExpectSound(const TFolderState& state, const std::string& context) {
  EXPECT_EQ(state.Verified, 1) << context;
  EXPECT_EQ(state.HalfWritten, 0) << context;
  EXPECT_EQ(state.Unopenable, 0) << context;
  EXPECT_EQ(state.Lookups, 0) << context;
  EXPECT_EQ(state.Loans, state.Max) << context;
  EXPECT_EQ(state.Lines, state.Max) << context;
}

inline std::string CopyOf(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  return to + "/";
}

}  // namespace qdb

// A table file of a program folder made read-only for a while, as another system user's file of
// mode 0644 is to this one. The name is given in any letter case and found as it stands on
// disk, which is also how the engine names it in its messages.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>

class TReadOnlyTableFile {
 public:
  TReadOnlyTableFile(const std::string& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string found = entry.path().filename().string();
      if (Lower(found) == Lower(name)) name_ = found;
    }
    path_ = folder + name_;
    struct stat status {};
    EXPECT_EQ(stat(path_.c_str(), &status), 0) << folder << name;
    mode_ = status.st_mode & 07777;
    EXPECT_EQ(chmod(path_.c_str(), 0444), 0) << path_;
  }
  ~TReadOnlyTableFile() { chmod(path_.c_str(), mode_); }
  TReadOnlyTableFile(const TReadOnlyTableFile&) = delete;
  TReadOnlyTableFile& operator=(const TReadOnlyTableFile&) = delete;

  // The file's name as it stands on disk.
  const std::string& Name() const { return name_; }
  // The engine's message for a write this file refuses.
  std::string Refused() const {
    return "QDB Engine Error # 11013 Access denied to table or backup file '" + name_ + "'";
  }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::string name_;
  std::string path_;
  mode_t mode_ = 0666;
};

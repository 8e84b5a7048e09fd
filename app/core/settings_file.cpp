/*
 * Reads an INI-style text once, line by line, and answers later lookups from memory. Storing and
 * looking up both build their key through Slot, so letter case and surrounding blanks in names
 * make no difference. A file that cannot be opened yields no lines, so its values come back empty,
 * just as for a missing key.
 */
#include "app/core/settings_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "app/core/program_folder.h"

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char of accented text can have, hence
  // the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Slot(const std::string& section, const std::string& key) {
  // A line read by getline holds no newline, so the separator keeps "A" with "BC" apart from "AB"
  // with "C".
  return Upper(Trimmed(section)) + "\n" + Upper(Trimmed(key));
}

}  // namespace

TSettingsFile::TSettingsFile(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string section;
  bool first = true;
  while (std::getline(in, line)) {
    // A byte-order mark some editors put before the first line.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Stays in force until the next heading; keys before the first one get an empty section.
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Only the first sign splits, so "Nome = A=B" stores "A=B".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    values_.emplace(Slot(section, line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
  }
}

std::string TSettingsFile::Value(const std::string& section, const std::string& key) const {
  const auto found = values_.find(Slot(section, key));
  return found == values_.end() ? std::string() : found->second;
}

TProgramSettings ReadProgramSettings() {
  const TSettingsFile file(ProgramFolder() + kSettingsFileName);
  return {file.Value("Biblioteca", "Nome"), file.Value("Suporte", "Email"),
          file.Value("Atualizacao", "Servidor")};
}

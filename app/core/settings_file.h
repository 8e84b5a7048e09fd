// The program's settings file, "pradimo.ini" in the program folder: what the tables do not hold
// and the program needs from outside. The program only reads it; the librarian or the installer
// writes it. UTF-8 text, "[Section]" lines and "Key=Value" lines, ";" or "#" starting a comment
// line (a value keeps everything after its "=", trimmed); sections and keys compare letter case
// aside. A missing file, section or key reads as empty.
//
//   [Biblioteca]   Nome         the library's name (TDM::vCliente)
//   [Suporte]      Email        the support mailbox the support e-mail is sent to
//   [Atualizacao]  Servidor     the host of the update information file
#pragma once

#include <map>
#include <string>

inline constexpr char kSettingsFileName[] = "pradimo.ini";

class TSettingsFile {
 public:
  // Reads the file; a file that cannot be read leaves every value empty.
  explicit TSettingsFile(const std::string& path);
  std::string Value(const std::string& section, const std::string& key) const;

 private:
  std::map<std::string, std::string> values_;  // "SECTION\nKEY" upper-cased -> value
};

// The settings the program reads, from the settings file of the program folder.
struct TProgramSettings {
  std::string Cliente;
  std::string EmailSuporte;
  std::string ServidorAtualizacao;
};
TProgramSettings ReadProgramSettings();

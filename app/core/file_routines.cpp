#include "app/core/file_routines.h"

bool IsExistingFile(const std::string&) { return false; }
bool IsExistingFolder(const std::string&) { return false; }
int ListFolderFiles(const std::string&, TStringList&) { return 0; }
std::string CopiaArquivoParaPasta(const std::string&, const std::string&) { return {}; }
void MudaParaPastaPrograma() {}
void ApagaArquivos(const std::string&) {}
void ExecutaArquivo(const std::string&, const std::string&) {}
void CriaAtalhoAreaTrabalho(const std::string&) {}
std::string DesktopShortcutPath(const std::string&) { return {}; }

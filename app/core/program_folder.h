// The program folder: where the tables, the settings file, the photos and the backups live. It
// is the folder of the executable unless the command line names another with "--folder DIR".
// Held here and nowhere else; every path the program builds starts from ProgramFolder().
#pragma once

#include <string>

// Reads the command line: the executable's folder, or the one after "--folder". Other
// arguments are left alone.
void InitProgramFolder(int argc, char** argv);
// The program folder with a trailing "/"; before InitProgramFolder, the executable's folder.
const std::string& ProgramFolder();
// Whether the folder came from "--folder" rather than from the executable.
bool ProgramFolderGiven();
// Puts another folder in place (tests; a path with "\" or "/", a trailing one added).
void SetProgramFolder(const std::string& folder);
// The running program's full file name.
std::string ProgramFileName();

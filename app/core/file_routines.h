// The file and shell routines the screens share: existence checks, folder listings by mask, the
// copy of a file into a folder, deletion by mask in the program folder, handing a file to the
// desktop's opener, and the desktop shortcut.
//
// Paths take "\" or "/". A mask is a name with "*" and "?", matched whatever the letter case;
// "*.*" is every file. A hidden file is one whose name begins with a dot.
#pragma once

#include <string>

class TStringList;

// True when a file of that name exists (a folder does not count; links are followed).
bool IsExistingFile(const std::string& fileName);
// True when the path names a folder.
bool IsExistingFolder(const std::string& path);
// Fills `list` with the names (without folder) of the files matching `pathOrMask`, hidden ones
// included and folders left out; a folder alone lists all its files. Answers the count.
int ListFolderFiles(const std::string& pathOrMask, TStringList& list);

// Copies `source` into `folder` (made when missing, its last level only) and answers the copy's
// full name; nothing is copied when the source is empty or already is that file. A folder that
// cannot be made or a copy that fails is reported through the message service and answers "".
std::string CopiaArquivoParaPasta(const std::string& source, const std::string& folder);
// Makes the program folder the current folder (a failure is ignored).
void MudaParaPastaPrograma();
// Deletes the files of the program folder that match the mask (a name or a pattern without a
// folder), hidden files aside. Every error is ignored.
void ApagaArquivos(const std::string& mask);
// Hands the file to the desktop's opener, or runs it with `parameters` when it is a program.
// The outcome is not examined.
void ExecutaArquivo(const std::string& fileName, const std::string& parameters);
// (Re)writes the desktop shortcut to the program: `title` with its extension replaced by
// ".desktop", in the user's desktop folder. A failure is ignored.
void CriaAtalhoAreaTrabalho(const std::string& title);
// The shortcut's full file name for the title (CriaAtalhoAreaTrabalho writes it there).
std::string DesktopShortcutPath(const std::string& title);

// Table files are found whatever the letter case of their names: T09_ACER.DAT and t09_acer.dat
// name the same file, as they did on the file systems the tables come from.
//
// ResolveDiskFileName maps a path to the name the file has on disk: the path itself when a file of
// exactly that name exists, else the folder's one entry whose name equals the last component
// letter case aside (ASCII letters), else the path unchanged (a file still to be created keeps
// the case it was given). Only the last component is matched; folders are taken as given. Paths
// are engine (Windows-1252) names, converted on the way to the system by engine/base/disk_file.
#pragma once

#include <string>

#include "engine/base/disk_file.h"

namespace qdb {

std::string ResolveDiskFileName(const std::string& path);
// The same, with what a look at the resolved name tells (nothing exists when no entry matched).
std::string ResolveDiskFileName(const std::string& path, TDiskEntry& entry);

}  // namespace qdb

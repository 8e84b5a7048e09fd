#include "engine/storage/file_swap.h"

#include <exception>
#include <sstream>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_error.h"
#include "engine/base/os_process.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/fault_point.h"

namespace qdb {

namespace {

// Mark layout (text, one name a line, names in the engine's 8-bit form; a name in the mark's own
// folder without its folder, so that the mark holds wherever the folder is reached from: another
// workstation's mount of it, the folder moved or reached through a link):
//
//   qdb file swap
//   forward | back
//   per move: From, To, Aside, then "drop" or "keep" (whether Aside goes at the end)
//   end <number of moves>
//
// A mark without its last line was cut while it was written: nothing had been moved yet.
constexpr const char* kMarkTitle = "qdb file swap";
constexpr const char* kMarkPrefix = ".qdb-swap.";
constexpr const char* kRestoreMark = ".qdb-restore";
// Where an old file that a swap drops waits until the swap is whole: "." + its name + "." + a
// name of the swap's own + this.
constexpr const char* kDroppedSuffix = ".qdb-old";

enum class TDirection { Forward, Back };

struct TMarkedMove {
  TFileMove Move;
  bool DropAside = false;
};

struct TMark {
  TDirection Direction = TDirection::Forward;
  std::vector<TMarkedMove> Moves;
};

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string BareName(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

[[noreturn]] void RaiseFileError(uint16_t code, const std::string& name) {
  SetPendingOSError(OSError());
  RaiseError(code, {.TableName = name});
}

bool Exists(const std::string& name) {
  return !name.empty() && DiskFileExists(ResolveDiskFileName(name));
}

void Replace(const std::string& from, const std::string& to) {
  const std::string source = ResolveDiskFileName(from);
  if (!ReplaceDiskFile(source, ResolveDiskFileName(to)))
    RaiseFileError(OSErrorToEngineError(), source);
}

void Delete(const std::string& name) {
  const std::string resolved = ResolveDiskFileName(name);
  if (!DeleteDiskFile(resolved)) RaiseFileError(OSErrorToEngineError(), resolved);
}

void FlushFolder(const std::string& folder) {
  if (!FlushDiskFolder(folder)) RaiseFileError(QDB_WRITEERR, folder);
}

// A new file on the disk before it comes in.
void FlushFile(const std::string& name) {
  const std::string resolved = ResolveDiskFileName(name);
  const int handle = OpenDiskFile(resolved, false, false);
  if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), resolved);
  const bool flushed = FlushDiskFileAtFaultPoint(handle);
  if (!flushed) SetPendingOSError(OSError());
  CloseDiskFile(handle);
  if (!flushed) RaiseError(QDB_WRITEERR, {.TableName = resolved});
}

// A name as the mark of Folder lists it, and back.
std::string NameInMark(const std::string& name, const std::string& folder) {
  if (folder.empty() || name.compare(0, folder.size(), folder) != 0) return name;
  const std::string bare = name.substr(folder.size());
  return bare.find('/') == std::string::npos ? bare : name;
}

std::string NameFromMark(const std::string& name, const std::string& folder) {
  return name.empty() || name.front() == '/' ? name : folder + name;
}

std::string MarkText(const TMark& mark, const std::string& folder) {
  std::string text = std::string(kMarkTitle) + "\n" +
                     (mark.Direction == TDirection::Forward ? "forward" : "back") + "\n";
  for (const TMarkedMove& marked : mark.Moves)
    text += NameInMark(marked.Move.From, folder) + "\n" + NameInMark(marked.Move.To, folder) +
            "\n" + NameInMark(marked.Move.Aside, folder) + "\n" +
            (marked.DropAside ? "drop" : "keep") + "\n";
  return text + "end " + std::to_string(mark.Moves.size()) + "\n";
}

// False for a mark cut while it was written.
bool ParseMark(const std::string& text, const std::string& folder, TMark& mark) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  if (text.empty() || text.back() != '\n' || lines.size() < 3 || lines[0] != kMarkTitle)
    return false;
  if (lines[1] != "forward" && lines[1] != "back") return false;
  mark.Direction = lines[1] == "forward" ? TDirection::Forward : TDirection::Back;
  const size_t count = (lines.size() - 3) / 4;
  if (lines.size() != 3 + count * 4 || lines.back() != "end " + std::to_string(count))
    return false;
  for (size_t i = 0; i < count; ++i) {
    const std::string* move = &lines[2 + i * 4];
    if (move[1].empty() || (move[3] != "drop" && move[3] != "keep")) return false;
    mark.Moves.push_back({{NameFromMark(move[0], folder), NameFromMark(move[1], folder),
                           NameFromMark(move[2], folder)},
                          move[3] == "drop"});
  }
  return true;
}

// The mark written whole and on the disk with its folder; the handle held until the swap ends.
int WriteMark(const std::string& markName, const TMark& mark) {
  const int handle = CreateDiskFile(markName);
  if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), markName);
  for (const TMarkedMove& marked : mark.Moves) {
    if (!Exists(marked.Move.To)) continue;
    ShareDiskFileMode(markName, ResolveDiskFileName(marked.Move.To));
    break;
  }
  const std::string text = MarkText(mark, FolderOf(markName));
  const bool written =
      WriteDiskFileAtFaultPoint(handle, 0, text.data(), static_cast<int32_t>(text.size())) ==
          static_cast<int32_t>(text.size()) &&
      FlushDiskFileAtFaultPoint(handle);
  if (!written) {
    SetPendingOSError(OSError());
    CloseDiskFile(handle);
    DeleteDiskFile(markName);
    RaiseError(QDB_WRITEERR, {.TableName = markName});
  }
  try {
    FlushFolder(FolderOf(markName));
  } catch (...) {
    CloseDiskFile(handle);
    DeleteDiskFile(markName);
    throw;
  }
  return handle;
}

// The mark gone for good: what it listed is whole. It is deleted while still held: let go
// first, a newcomer could take it in between for the mark of a dead process and undo, or do
// again, what is whole. The handle is closed (and set to -1) whatever happens.
void RemoveMark(const std::string& markName, int& handle) {
  if (!DeleteHeldDiskFile(handle, markName)) {
    const uint16_t code = OSErrorToEngineError();
    SetPendingOSError(OSError());
    CloseDiskFile(handle);
    handle = -1;
    RaiseError(code, {.TableName = markName});
  }
  CloseDiskFile(handle);
  handle = -1;
  FlushFolder(FolderOf(markName));
}

// A mark let go without its removal (still open, or closed by RemoveMark).
void CloseMark(int& handle) {
  if (handle >= 0) CloseDiskFile(handle);
  handle = -1;
}

// One move of a forward mark, done or done again: a source that is gone came in already.
void MoveIn(const TFileMove& move) {
  if (move.From.empty()) {
    if (Exists(move.To)) Replace(move.To, move.Aside);
    return;
  }
  if (!Exists(move.From)) return;
  if (Exists(move.To)) Replace(move.To, move.Aside);
  Replace(move.From, move.To);
}

// One move of a forward mark taken back: the new file out again, the old one in.
void MoveBack(const TFileMove& move) {
  if (!move.From.empty() && Exists(move.To) && !Exists(move.From)) Replace(move.To, move.From);
  if (Exists(move.Aside) && !Exists(move.To)) Replace(move.Aside, move.To);
}

// One move of a back mark undone: the old file in again, a file new under a name that had none
// dropped. An aside that is missing was never made (or already came back): the name holds the
// old file.
void SetBack(const TFileMove& move) {
  if (move.Aside.empty()) {
    if (Exists(move.To)) Delete(move.To);
  } else if (Exists(move.Aside)) {
    Replace(move.Aside, move.To);
  }
}

void DeleteDropped(const std::vector<TMarkedMove>& moves) {
  for (const TMarkedMove& marked : moves) {
    try {
      if (marked.DropAside && Exists(marked.Move.Aside)) Delete(marked.Move.Aside);
    } catch (const std::exception&) {
      // The swap is whole; a dropped file left behind is a hidden file nobody names.
    }
  }
}

enum class TFinish { NoMark, Finished, OwnerAlive };

// Completes what a mark left by a dead process lists.
TFinish FinishMark(const std::string& markName) {
  if (!DiskFileExists(markName)) return TFinish::NoMark;
  // Read-only, so that a mark another system user left is finished too; still held alone.
  int handle = OpenDiskFile(markName, true, true);
  if (handle == -QDB_OSEACCES) return TFinish::OwnerAlive;
  if (handle == -QDB_OSENOENT) return TFinish::NoMark;
  if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), markName);
  TMark mark;
  bool whole = false;
  try {
    const int64_t size = DiskFileSize(handle);
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    whole = size >= 0 && ReadDiskFileAt(handle, 0, text.data(), static_cast<int32_t>(size)) ==
                             static_cast<int32_t>(size) &&
            ParseMark(text, FolderOf(markName), mark);
    if (whole) {
      for (const TMarkedMove& marked : mark.Moves) {
        if (mark.Direction == TDirection::Forward)
          MoveIn(marked.Move);
        else
          SetBack(marked.Move);
      }
      FlushFolder(FolderOf(markName));
    }
    RemoveMark(markName, handle);
  } catch (...) {
    CloseMark(handle);
    throw;
  }
  if (whole && mark.Direction == TDirection::Forward) DeleteDropped(mark.Moves);
  if (whole && mark.Direction == TDirection::Back) {
    for (const TMarkedMove& marked : mark.Moves)
      if (Exists(marked.Move.Aside)) Delete(marked.Move.Aside);
  }
  return TFinish::Finished;
}

void FinishBeforeStart(const std::string& markName) {
  if (FinishMark(markName) == TFinish::OwnerAlive) RaiseError(QDB_OSEACCES, {.TableName = markName});
}

// A name of its own for each old file a swap sets aside: an open deleting the old files a dead
// swap left behind (DeleteDroppedLeftovers) deletes the names it listed, and a swap begun since
// must never have set its old file aside under one of them.
std::string DroppedName(const std::string& name) {
  const std::string unique = NewGUIDStr();
  return FolderOf(name) + "." + BareName(name) + "." + unique.substr(1, unique.size() - 2) +
         kDroppedSuffix;
}

// Mark names are made from table names in lower case, as the names of table files compare.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsMark(const std::string& name) {
  const std::string prefix = kMarkPrefix;
  return name == kRestoreMark || name.compare(0, prefix.size(), prefix) == 0;
}

// A file an old swap dropped (DroppedName).
bool IsDropped(const std::string& name) {
  const std::string suffix = kDroppedSuffix;
  return name.size() > suffix.size() + 1 && name.front() == '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The dropped files a kill at a swap's very end left (its mark gone, the old files not yet):
// deleted once no mark of the folder is left to need them, those of one table (TableName, in
// lower case) or, without a table's name, every one. A file that cannot be deleted stays
// hidden, for the next open to try again.
void DeleteDroppedLeftovers(const std::string& Folder, const std::string& TableName) {
  std::vector<std::string> names;
  ListDiskFolder(names, Folder);
  std::vector<std::string> dropped;
  for (const std::string& name : names) {
    if (IsMark(name)) return;
    if (!IsDropped(name)) continue;
    if (!TableName.empty() && LowerAscii(name).compare(0, TableName.size() + 2,
                                                       "." + TableName + ".") != 0)
      continue;
    dropped.push_back(name);
  }
  for (const std::string& name : dropped) DeleteDiskFile(Folder + name);
}

}  // namespace

std::string TableSwapMarkName(const std::string& Folder, const std::string& TableName) {
  return Folder + kMarkPrefix + LowerAscii(TableName);
}

std::string RestoreSwapMarkName(const std::string& Folder) {
  return Folder + kRestoreMark;
}

void SwapFiles(const std::string& MarkName, const std::vector<TFileMove>& Moves,
               const std::string& Model) {
  FinishBeforeStart(MarkName);
  TMark mark;
  for (const TFileMove& move : Moves) {
    TMarkedMove marked{move, move.Aside.empty()};
    if (marked.DropAside) marked.Move.Aside = DroppedName(move.To);
    if (!move.From.empty()) {
      FlushFile(move.From);
      // The new file may be written by whoever may write the old one, whoever made it.
      const std::string model = Exists(move.To) ? move.To : Model;
      if (Exists(model))
        ShareDiskFileMode(ResolveDiskFileName(move.From), ResolveDiskFileName(model));
    }
    mark.Moves.push_back(marked);
  }
  int handle = WriteMark(MarkName, mark);
  size_t done = 0;
  try {
    for (; done < mark.Moves.size(); ++done) MoveIn(mark.Moves[done].Move);
    FlushFolder(FolderOf(MarkName));
  } catch (...) {
    try {
      for (size_t i = done + 1; i-- > 0;)
        if (i < mark.Moves.size()) MoveBack(mark.Moves[i].Move);
      FlushFolder(FolderOf(MarkName));
      RemoveMark(MarkName, handle);
    } catch (...) {
      // Left half-way: the mark stays for the next open to carry the swap through.
      CloseMark(handle);
    }
    throw;
  }
  RemoveMark(MarkName, handle);
  DeleteDropped(mark.Moves);
}

TFilesSetAside::TFilesSetAside(std::string MarkName, std::vector<TFileMove> Moves)
    : FMarkName(std::move(MarkName)), FMoves(std::move(Moves)) {
  FinishBeforeStart(FMarkName);
  TMark mark{TDirection::Back, {}};
  for (TFileMove& move : FMoves) {
    move.From.clear();
    move.Aside = Exists(move.To) ? DroppedName(move.To) : std::string();
    mark.Moves.push_back({move, false});
  }
  FMark = WriteMark(FMarkName, mark);
  try {
    for (const TFileMove& move : FMoves)
      if (!move.Aside.empty()) Replace(move.To, move.Aside);
  } catch (...) {
    SetAllBack();
    throw;
  }
}

void TFilesSetAside::SetAllBack() noexcept {
  try {
    for (const TFileMove& move : FMoves) SetBack(move);
    FlushFolder(FolderOf(FMarkName));
    RemoveMark(FMarkName, FMark);
  } catch (...) {
    CloseMark(FMark);
  }
}

TFilesSetAside::~TFilesSetAside() {
  if (FMark < 0) return;
  SetAllBack();
}

void TFilesSetAside::Keep() {
  FlushFolder(FolderOf(FMarkName));
  int handle = FMark;
  FMark = -1;
  RemoveMark(FMarkName, handle);
  for (const TFileMove& move : FMoves) {
    try {
      if (Exists(move.Aside)) Delete(move.Aside);
    } catch (const std::exception&) {
      // The new files are whole; an old file left behind is a hidden file nobody names.
    }
  }
}

TFileChangeMark::TFileChangeMark(std::string MarkName, const std::string& File,
                                 const std::string& Copy)
    : FMarkName(std::move(MarkName)) {
  FinishBeforeStart(FMarkName);
  // The copy may come back in the file's place: whoever may write the file may write it.
  if (Exists(File)) ShareDiskFileMode(ResolveDiskFileName(Copy), ResolveDiskFileName(File));
  FlushFile(Copy);
  TMark mark{TDirection::Back, {}};
  mark.Moves.push_back({{{}, ResolveDiskFileName(File), ResolveDiskFileName(Copy)}, false});
  FMark = WriteMark(FMarkName, mark);
}

TFileChangeMark::~TFileChangeMark() {
  // Not released: the file may be half-changed, and the next open sets the copy back.
  if (FMark >= 0) CloseDiskFile(FMark);
}

void TFileChangeMark::Release() {
  int handle = FMark;
  FMark = -1;
  RemoveMark(FMarkName, handle);
}

void FinishFileSwaps(const std::string& Folder) {
  std::vector<std::string> names;
  ListDiskFolder(names, Folder);
  for (const std::string& name : names) {
    if (!IsMark(name)) continue;
    try {
      FinishMark(Folder + name);
    } catch (const std::exception&) {
      // Met again, and reported, when the table is opened.
    }
  }
  DeleteDroppedLeftovers(Folder, std::string());
}

void FinishTableFileSwaps(const std::string& Folder, const std::string& TableName) {
  for (const std::string& mark :
       {RestoreSwapMarkName(Folder), TableSwapMarkName(Folder, TableName)}) {
    if (FinishMark(mark) == TFinish::OwnerAlive)
      RaiseError(QDB_OSEACCES, {.TableName = TableName});
  }
  DeleteDroppedLeftovers(Folder, LowerAscii(TableName));
}

}  // namespace qdb

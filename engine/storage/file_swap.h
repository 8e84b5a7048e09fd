// Replacing files of a database's folder so that a kill or a power cut at any moment leaves
// either every old file or every new one under their names, never a mixture and never a name
// without its file.
//
// Every operation that writes a table's files anew (a reorganisation, an ALTER, an upgrade, a
// restore, a table made anew over another) goes through here. Before the first file is touched a
// mark is written beside the files, flushed and made durable with its folder; it lists what is to
// happen. The next open of the folder or of the table (FinishFileSwaps, FinishTableFileSwaps)
// finds a mark left behind and completes what it lists:
//
//   - a forward mark (SwapFiles) is carried through: the new files were flushed before the mark
//     was written, so each move still to do is done (the old file set aside or dropped, the new
//     one renamed over its name);
//   - a back mark (TFilesSetAside) is undone: the old files were set aside while new ones are
//     written in their place, so the new files are dropped and the old ones come back.
//
// Every step is one that can be done again: a rename whose source is gone was done. A mark that
// was not wholly written lists nothing (its last line is missing) and is only removed. The mark
// is held open for the whole of the operation, so that another workstation that meets it while
// its owner lives is answered 11013 and touches nothing; the lock goes with a dead process.
//
// Each new file takes the permission bits of the file it replaces (or of the model a caller
// names), whoever made it, so the workstations of other system users can still write the table.
//
// Marks are hidden files (their names begin with "."), never taken for a table. In-memory
// databases have no mark and no flush: nothing of them outlives the process.
#pragma once

#include <string>
#include <vector>

namespace qdb {

// One file of a swap.
struct TFileMove {
  // The new file, written; empty when the name only loses its old file.
  std::string From;
  // The name it takes.
  std::string To;
  // Where the old file at To goes; empty: the old file is dropped.
  std::string Aside;
};

// The mark of a table's swap and the mark of a restore of a whole folder (Folder ends with "/").
std::string TableSwapMarkName(const std::string& Folder, const std::string& TableName);
std::string RestoreSwapMarkName(const std::string& Folder);

// A forward swap, whole before it returns: each From flushed and given the permission bits of
// the file at To (or of Model when there is none), the mark written, the moves done in order,
// the folder flushed, the mark removed. A failure before the first move leaves every file as it
// was; one after undoes the moves done so far (or, should that fail too, leaves the mark for the
// next open to finish). A mark left by an earlier swap of the same name is finished first.
void SwapFiles(const std::string& MarkName, const std::vector<TFileMove>& Moves,
               const std::string& Model = std::string());

// A back mark: the old files set aside while new files are made under their names, which are on
// the disk before Keep returns. Without Keep (a failure, a kill) the new files go and the old
// ones come back. Moves here have no From: To is the name, Aside where the old file waits (empty
// for a name that had no file, whose new file is then dropped on undo).
class TFilesSetAside {
 public:
  TFilesSetAside(std::string MarkName, std::vector<TFileMove> Moves);
  TFilesSetAside(const TFilesSetAside&) = delete;
  TFilesSetAside& operator=(const TFilesSetAside&) = delete;
  ~TFilesSetAside();

  // The new files flushed (by the caller) are kept: the folder is flushed, the mark and the old
  // files removed.
  void Keep();
  // Where the old file of Moves[Index] waits; empty when the name had none.
  const std::string& OldFile(size_t Index) const { return FMoves[Index].Aside; }

 private:
  // Every old file back in, the folder flushed and the mark gone; where that fails the mark stays
  // for the next open to set the old files back.
  void SetAllBack() noexcept;

  std::string FMarkName;
  std::vector<TFileMove> FMoves;
  int FMark = -1;
};

// A file changed in place while a copy of it (in the same folder) waits: the copy is given the
// file's permission bits and flushed and a back mark written, so that a kill or a power cut before Release brings the copy back over
// the half-changed file at the next open. Release once the change is on the disk (the caller
// flushed the file). Without Release the mark stays, for the next open to set the copy back.
class TFileChangeMark {
 public:
  TFileChangeMark(std::string MarkName, const std::string& File, const std::string& Copy);
  TFileChangeMark(const TFileChangeMark&) = delete;
  TFileChangeMark& operator=(const TFileChangeMark&) = delete;
  ~TFileChangeMark();

  void Release();

 private:
  std::string FMarkName;
  int FMark = -1;
};

// Finishes every mark of a folder left by a process that died, or nothing when the mark's owner
// still lives. Failures are left for the table's own open to report. Once no mark is left, the
// hidden old files a swap killed at its very end left behind are deleted.
void FinishFileSwaps(const std::string& Folder);
// Finishes the marks that concern one table (its own and a restore's); 11013 when the owner of
// such a mark still lives, any other failure as it comes. Then the table's hidden old files, as
// above.
void FinishTableFileSwaps(const std::string& Folder, const std::string& TableName);

}  // namespace qdb

// The stored form of a database folder's rollback journal.
//
// The journal lives in the folder beside the lock file. A flush of the folder's tables writes it
// from its start, and blanks its first 16 bytes when the flush is complete; the bytes of earlier
// flushes may follow its last entry (their salt fails the checksum). Layout (little-endian):
//
//   offset  size  field
//   0       8     signature "QDBRJNL1"
//   8       4     salt: a random number of this journal, mixed into every entry's checksum so
//                 that no entry of an earlier journal can pass for one of this journal
//   12      4     reserved, zero
//   16      ...   entries, each:
//                   0   uint8   kind: 1 a table file, 2 a before-image
//                   1   uint8   flags: for a file, 1 when its first four bytes are the table's
//                               change stamp
//                   2   uint16  file number, 1.. in the order the files were entered
//                   4   int64   a file: its size before the flush; an image: its position
//                   12  int32   payload size
//                   16  ...     payload: a file's name within the folder, or the bytes the
//                               flush is about to overwrite
//                   ..  uint32  CRC-32 of the salt, the 16 bytes above and the payload
//
// A file's entry precedes the images of the file. An entry that is cut short or whose checksum
// fails ends the journal: nothing after it was ever written to a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdb {

inline constexpr char kJournalSignature[8] = {'Q', 'D', 'B', 'R', 'J', 'N', 'L', '1'};
inline constexpr size_t kJournalHeaderSize = 16;
inline constexpr size_t kJournalEntryHeadSize = 16;
inline constexpr size_t kJournalEntryCheckSize = 4;
inline constexpr uint8_t kJournalFileEntry = 1;
inline constexpr uint8_t kJournalImageEntry = 2;
inline constexpr uint8_t kJournalStampedFile = 1;
// No flush writes more than this in one place; a larger payload size is damage.
inline constexpr int32_t kJournalMaxPayload = 64 << 20;

// The byte of the journal file that its owner holds locked (an open-file-description lock; no
// byte is written) from before the journal's first write until the journal is retired or rolled
// back, and that whoever rolls a journal back holds meanwhile. The lock goes with the journal
// file, wherever the lock file goes: a journal whose byte is free was left by a process that died.
inline constexpr int64_t kJournalOwnerByte = 0;

// The journal of the folder whose lock file has that name: a hidden name ("." first) that no
// file mask lists and no table, backup member or table extension can take.
std::string JournalFileName(const std::string& LockFileName);

// CRC-32 (the reflected 0xEDB88320 polynomial) of Size bytes, continued from Crc.
uint32_t JournalCrc(uint32_t Crc, const void* Data, size_t Size);

}  // namespace qdb

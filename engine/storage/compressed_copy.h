// Copies of whole files, optionally compressed, written to a new file or into another file.
//
// Format of a compressed copy (numbers little-endian):
//
//   offset  size  content
//   0       16    the MD5 digest of the 8 bytes "QDB_COMP"
//   16      1     the zlib level used, 1 to 9
//   17      4     chunk 1: length L of its compressed data, signed 32-bit, greater than 0
//   21      L     chunk 1: one output of Compress for up to 65,536 bytes of the file
//   ...           further chunks of the same form
//
// Every chunk but the last holds exactly 65,536 bytes of the file, the last the rest; an empty
// file gives the header alone. Nothing marks the end: a stand-alone copy ends with its file, and a
// copy inside another file (a backup) is delimited by the uncompressed size that file records. A
// copy made at level 0 is the plain bytes of the file with no header.
//
// A header followed by a level of 0, a copy that ends before its recorded size, a chunk whose
// length runs past the end or is out of bounds (not positive, or more than the 131,072-byte read
// buffer), or a chunk that expands to more than 65,536 bytes or beyond the recorded size is damaged
// and gives -15002: a damaged copy never yields a silently short or garbled file. Restoring into a
// file sets its end after the restored bytes.
//
// The copies hold the file sections of the files they read and write for their whole length and
// no engine-wide lock, so copies of different files run in parallel. They return 0 or a negated
// engine error code (the file layer's own failures included); compression failures raise 15001
// and 15002 (see engine_compression.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/base_file.h"

namespace qdb {

// Called with the name of the file being copied (the source when writing a copy, the destination
// when reading one) and the percentage done; its result is not used.
using pCopyFileCallback = bool (*)(void* clientData, const std::string& fileName,
                                   uint16_t percentDone);

// Progress reporting of a copy: after 0 percent, a chunk is reported when its percentage is at
// least ProgressPercent above the last one reported (0 reports every chunk), then 100.
struct TCopyProgress {
  void* ClientData = nullptr;
  pCopyFileCallback Callback = nullptr;
  uint16_t ProgressPercent = 0;
};

// The 16 header bytes of a compressed copy.
const std::array<uint8_t, 16>& CompressedCopyHeader();

// Creates ToName (on disk or in memory; neither temporary nor hidden) and writes a copy of the
// whole of FromFile into it, compressed at level Compression when that is not 0.
int32_t CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory,
                   const std::string& toName, uint8_t compression,
                   const TCopyProgress& progress = {});

// Opens FromName exclusively and writes its contents, expanded when it is a compressed copy, into
// ToFile from its start.
int32_t CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory,
                     const std::string& fromName, const TCopyProgress& progress = {});

// Appends a copy of the whole of FromFile to ToFile at ToFile's position.
int32_t CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile, int32_t toHandle,
                     uint8_t compression, const TCopyProgress& progress = {});

// Reads a copy of a file of TotalBytes bytes from FromFile's position and writes the bytes into
// ToFile from its start; FromFile's position ends exactly after the copy.
int32_t CopyFromHandle(TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile, int32_t fromHandle,
                       int64_t totalBytes, const TCopyProgress& progress = {});

// Moves FromFile's position past a copy of a file of TotalBytes bytes without writing anything.
int32_t SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes);

}  // namespace qdb

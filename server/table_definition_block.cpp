/*
 * Serialises a cursor's table layout into the thread's message codec, in one fixed order. Each
 * header is fetched from the cursor, encoded into a zeroed fixed-size buffer and packed. The
 * counts in the data and index headers then drive the loops that send the definitions, so a header
 * must be fetched before its loop runs.
 */
#include "server/table_definition_block.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "server/config_objects.h"
#include "server/server_thread.h"

namespace qdb {

namespace {

constexpr int64_t kVersionTablePassword = 41600;
constexpr int32_t kHeaderImageSize = 512;

void PutImage(TMessageCodec& codec, const std::vector<uint8_t>& image) {
  codec.Pack(image.data(), static_cast<int32_t>(image.size()));
}

}  // namespace

void PutTableDefinitionBlock(TServerThread& thread, TDataCursor& cursor,
                             const TDataDirectory& directory, TReadOnlySource readOnlySource) {
  TMessageCodec& codec = thread.Codec();
  const auto rights = static_cast<uint32_t>(directory.ServerRights());
  // Any one of the three rights is enough; with drInsert alone, only the flag below can still make
  // readOnly 1.
  const bool mayWrite = (rights & (drInsert | drUpdate | drDelete)) != 0;
  // A cursor without a data table falls back to its own flag, even when Table is asked for.
  const bool flagged = readOnlySource == TReadOnlySource::Table && cursor.DataTable() != nullptr
                           ? cursor.DataTable()->ReadOnly()
                           : cursor.ReadOnly();
  const uint8_t readOnly = (!mayWrite || flagged) ? 1 : 0;
  const uint8_t marked = cursor.MarkedReadOnly() ? 1 : 0;
  codec.Pack(&readOnly, 1);
  codec.Pack(&marked, 1);
  TDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
  std::vector<uint8_t> image(kHeaderImageSize);
  EncodeDataHeader(header, image.data());
  PutImage(codec, image);
  if (thread.ClientVersion() >= kVersionTablePassword) codec.PackString(password);
  std::vector<uint8_t> definition(kFieldDefinitionSize);
  for (uint16_t position = 1; position <= header.FieldCount; ++position) {
    // The buffer is reused, so a position without a definition goes out as zeros, not as the
    // previous field, and the number of images still matches FieldCount.
    std::fill(definition.begin(), definition.end(), 0);
    if (const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByPos(position))
      EncodeFieldDefinition(*field, definition.data(), true);
    PutImage(codec, definition);
  }
  TIndexHeader indexHeader;
  cursor.GetIndexHeader(indexHeader);
  // The image still holds the data header's bytes here.
  std::fill(image.begin(), image.end(), 0);
  EncodeIndexHeader(indexHeader, image.data());
  PutImage(codec, image);
  auto putIndex = [&](uint8_t position) {
    std::fill(definition.begin(), definition.end(), 0);
    if (const TIndexDefinition* index = cursor.GetIndexDefinition(position))
      EncodeIndexDefinition(*index, definition.data());
    PutImage(codec, definition);
  };
  // The bound is inclusive: an IndexCount of 2 sends positions 0, 1 and 2, then the text slot,
  // four images in all. The second test keeps the text slot from being sent twice.
  for (uint8_t position = 0; position <= indexHeader.IndexCount && position < kTextIndexSlot;
       ++position)
    putIndex(position);
  putIndex(kTextIndexSlot);
  TBlobHeader blobHeader;
  cursor.GetBlobHeader(blobHeader);
  std::fill(image.begin(), image.end(), 0);
  EncodeBlobHeader(blobHeader, image.data());
  PutImage(codec, image);
}

}  // namespace qdb

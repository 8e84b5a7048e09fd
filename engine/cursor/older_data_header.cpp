/*
 * Builds a current data header from the raw bytes of an older one, reading each value at its fixed
 * offset. The password is returned beside the header, already readable. The image's length is not
 * checked, so the caller must supply the full header.
 */
#include "engine/cursor/older_data_header.h"

#include "engine/base/sortable_keys.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr size_t kDescriptionArea = 51;
constexpr size_t kPasswordArea = 16;

std::string OlderText(const uint8_t* area, size_t areaSize, bool scrambled) {
  std::string text = GetStoredText(area, areaSize);
  // The characters are unscrambled after the text has been cut out, so its length byte is read as
  // it stands.
  if (scrambled && !text.empty())
    ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()),
                   kOlderHeaderSeedUp, kOlderHeaderSeedDown);
  return text;
}

}  // namespace

TOlderDataHeader ConvertOlderDataHeader(const uint8_t* image, const TMD5Digest& engineSignature) {
  TOlderDataHeader older;
  TDataHeader& header = older.Header;
  header.UpdateStamp = GetInt32LE(image + 0);
  header.BlobBlockSize = GetInt32LE(image + 4);
  header.VersionNum = image[8];
  header.FileSignature = engineSignature;
  header.NextFreeRecord = GetInt32LE(image + 9);
  header.NextEndingRecord = GetInt32LE(image + 13);
  header.LastRecordID = GetInt32LE(image + 17);
  header.LastAutoIncID = header.LastRecordID;
  header.RecordLength = GetUInt16LE(image + 21);
  header.FieldCount = GetUInt16LE(image + 23);
  header.BlobFieldCount = GetUInt16LE(image + 25);
  header.LastUpdated = GetDoubleLE(image + 27);
  // Read ahead of its place in the layout, since both texts below need to know whether they are
  // scrambled.
  header.Encrypted = image[86] != 0;
  header.Description = OlderText(image + 35, kDescriptionArea, header.Encrypted);
  older.Password = OlderText(image + 87, kPasswordArea, header.Encrypted);
  const uint32_t language = GetUInt16LE(image + 103);
  const uint32_t sort = GetUInt16LE(image + 105);
  // Language 0x0409 with sort 1 gives 0x00010409. The shift is done unsigned, so a high sort value
  // cannot overflow.
  header.LocaleID = static_cast<int32_t>(sort << 16 | language);
  header.UserMajorVersion = GetUInt16LE(image + 107);
  header.UserMinorVersion = GetUInt16LE(image + 109);
  header.LastBlobSignature = GetInt32LE(image + 112);
  header.IndexPageSize = kOlderIndexPageSize;
  return older;
}

}  // namespace qdb

// Writes tables of format versions 0 to 5 for the upgrade tests, byte by byte from the older
// layouts (older_data_header.h, older_table_files.h), plain or scrambled: the data file's header,
// field definitions and records, the index file's header area and full-text parameter pages, and
// the BLOB file with each value's chain of blocks in the order the values are given; and the
// table of books the upgrade tests and the upgrade fuzzer start from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/sortable_keys.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/stored_layout.h"

namespace qdb::upgrade_testing {

struct TOldField {
  std::string Name;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  std::string Minimum{};
  std::string Maximum{};
  std::string Default{};
  bool Required = false;
};

// A value: the bytes after the null byte (an auto-increment's 4 bytes; a BLOB's text), or none.
struct TOldRecord {
  bool Deleted = false;
  int32_t NextFree = 0;
  int32_t ID = 0;
  std::vector<std::optional<std::string>> Values{};
};

struct TOldIndex {
  std::string Name;
  std::vector<uint16_t> Fields;
  bool Unique = false;
  bool Descending = false;
};

struct TOldTable {
  uint8_t Version = 3;
  bool Scrambled = false;
  std::string Password = "segredo";
  std::string Description = "Acervo antigo";
  int32_t BlobBlockSize = 64;
  int32_t NextFreeRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastBlobSignature = 0;
  std::vector<TOldField> Fields;
  std::vector<TOldRecord> Records;
  // Slot 0 empty: the record-ID key (flagged from version 3 on).
  std::vector<TOldIndex> Secondary{};
  std::vector<uint16_t> TextFields{};
  // Version 5: stop words on a chain of parameter pages at these page numbers, in chain order.
  std::vector<std::string> StopWords{};
  std::vector<int32_t> ParamPages{};
  bool WriteIndex = true;
};

inline void Scramble(std::vector<uint8_t>& bytes, size_t from, size_t length) {
  ScrambleBuffer(bytes.data() + from, static_cast<int>(length), kOlderTableSeedUp,
                 kOlderTableSeedDown);
}

inline void PutText(uint8_t* area, size_t size, const std::string& text) {
  area[0] = static_cast<uint8_t>(std::min(text.size(), size - 1));
  std::memcpy(area + 1, text.data(), area[0]);
}

inline bool IsAutoIncField(const TOldField& f) {
  return f.Type == kTypeInteger && f.SubType == kSubTypeAutoInc;
}

// The width of a field's slot in an older record.
inline int32_t OldSlotSize(const TOldField& f, uint8_t version) {
  if (IsAutoIncField(f)) return 4;
  if (f.Type == kTypeBlob) return version <= 3 ? 5 : 9;
  if (f.Type == kTypeBcd && version <= 4) return 9;
  TFieldDefinition definition;
  definition.DataType = f.Type;
  definition.SubType = f.SubType;
  definition.Length = f.Length;
  SetFieldDataSize(definition);
  return definition.DataSize + 1;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first BLOB block of each (record, field) with a value, as the generator placed them.
using TBlobPlaces = std::map<std::pair<size_t, size_t>, int32_t>;

// Writes <folder><name>.dat/.idx/.blb; answers where each BLOB value starts.
inline TBlobPlaces WriteOldTable(const std::string& folder, const std::string& name,
                                 const TOldTable& t) {
  const uint8_t v = t.Version;
  const bool wide = v >= 3;
  const int32_t defSize = wide ? 768 : 265;
  std::vector<uint16_t> offsets;
  int32_t offset = 9;
  uint16_t blobFields = 0;
  for (const TOldField& f : t.Fields) {
    offsets.push_back(static_cast<uint16_t>(offset));
    offset += OldSlotSize(f, v);
    if (f.Type == kTypeBlob) ++blobFields;
  }
  const int32_t recordLength = offset;

  // BLOB file: each value's chain, blocks numbered in order.
  const int32_t area = t.BlobBlockSize - kBlockHeaderSize;
  std::vector<uint8_t> blob(512, 0);
  TBlobPlaces places;
  int32_t nextBlock = 1;
  auto link = [&](int32_t block) { return block == 0 || v >= 5 ? block : 512 + (block - 1) * t.BlobBlockSize; };
  for (size_t r = 0; r < t.Records.size(); ++r) {
    for (size_t f = 0; f < t.Fields.size(); ++f) {
      if (t.Fields[f].Type != kTypeBlob || !t.Records[r].Values[f]) continue;
      const std::string& text = *t.Records[r].Values[f];
      const int32_t blocks = std::max<int32_t>(1, (static_cast<int32_t>(text.size()) + area - 1) / area);
      places[{r, f}] = nextBlock;
      for (int32_t b = 0; b < blocks; ++b) {
        const int32_t number = nextBlock + b;
        TBlockHeader header;
        header.PrevNumber = link(b == 0 ? 0 : number - 1);
        header.NextNumber = link(b + 1 < blocks ? number + 1 : 0);
        const size_t from = static_cast<size_t>(b) * area;
        header.Length = static_cast<uint16_t>(std::min<size_t>(area, text.size() - from));
        if (b == 0) {
          // Versions 0 to 3 keep no signature in the record: the upgrade numbers them.
          header.Signature = 0;
          header.TotalLength = static_cast<int32_t>(text.size());
        }
        std::vector<uint8_t> block(static_cast<size_t>(t.BlobBlockSize), 0);
        EncodeBlockHeader(header, block.data());
        std::memcpy(block.data() + kBlockHeaderSize, text.data() + from, header.Length);
        if (t.Scrambled) {
          Scramble(block, 0, kBlockHeaderSize);
          Scramble(block, kBlockHeaderSize, static_cast<size_t>(area));
        }
        blob.insert(blob.end(), block.begin(), block.end());
      }
      nextBlock += blocks;
    }
  }
  PutInt32LE(blob.data() + 9, 0);
  PutInt32LE(blob.data() + 13, link(nextBlock));
  blob[8] = v;
  if (t.Scrambled) Scramble(blob, 0, 512);

  // Data file.
  std::vector<uint8_t> data(127, 0);
  PutInt32LE(data.data() + 4, t.BlobBlockSize);
  data[8] = v;
  PutInt32LE(data.data() + 9, t.NextFreeRecord);
  PutInt32LE(data.data() + 13, static_cast<int32_t>(t.Records.size()) + 1);
  PutInt32LE(data.data() + 17, t.LastRecordID);
  PutUInt16LE(data.data() + 21, static_cast<uint16_t>(recordLength));
  PutUInt16LE(data.data() + 23, static_cast<uint16_t>(t.Fields.size()));
  PutUInt16LE(data.data() + 25, blobFields);
  data[86] = t.Scrambled ? 1 : 0;
  std::string description = t.Description;
  std::string password = t.Scrambled ? t.Password : "";
  if (t.Scrambled) {
    ScrambleBuffer(reinterpret_cast<uint8_t*>(description.data()), static_cast<int>(description.size()),
                   kOlderHeaderSeedUp, kOlderHeaderSeedDown);
    ScrambleBuffer(reinterpret_cast<uint8_t*>(password.data()), static_cast<int>(password.size()),
                   kOlderHeaderSeedUp, kOlderHeaderSeedDown);
  }
  PutText(data.data() + 35, 51, description);
  PutText(data.data() + 87, 16, password);
  PutInt32LE(data.data() + 112, t.LastBlobSignature);

  std::vector<uint8_t> definitions(t.Fields.size() * defSize, 0);
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    const TOldField& f = t.Fields[i];
    uint8_t* d = definitions.data() + i * defSize;
    PutUInt16LE(d, static_cast<uint16_t>(i + 1));
    PutText(d + 2, 31, f.Name);
    d[84] = f.Type;
    d[85] = f.SubType;
    d[86] = f.Length;
    d[87] = f.Decimals;
    if (wide) {
      d[89] = f.Decimals;
      PutUInt16LE(d + 90, offsets[i]);
      d[92] = f.Required;
      PutText(d + 94, 51, f.Minimum);
      PutText(d + 145, 51, f.Maximum);
      PutText(d + 196, 51, f.Default);
    } else {
      PutUInt16LE(d + 88, offsets[i]);
      d[90] = f.Required;
      PutText(d + 92, 51, f.Minimum);
      PutText(d + 143, 51, f.Maximum);
      PutText(d + 194, 51, f.Default);
    }
  }
  if (t.Scrambled) Scramble(definitions, 0, v <= 3 ? definitions.size() % 65536 : definitions.size());
  data.insert(data.end(), definitions.begin(), definitions.end());

  for (size_t r = 0; r < t.Records.size(); ++r) {
    const TOldRecord& record = t.Records[r];
    std::vector<uint8_t> image(static_cast<size_t>(recordLength), 0);
    image[0] = record.Deleted ? 1 : 0;
    PutInt32LE(image.data() + 1, record.NextFree);
    PutInt32LE(image.data() + 5, record.ID);
    for (size_t f = 0; f < t.Fields.size(); ++f) {
      const std::optional<std::string>& value = record.Values[f];
      uint8_t* slot = image.data() + offsets[f];
      const TOldField& field = t.Fields[f];
      if (!value) continue;
      if (IsAutoIncField(field)) {
        std::memcpy(slot, value->data(), 4);
      } else if (field.Type == kTypeBlob) {
        slot[0] = 1;
        const int32_t first = places[{r, f}];
        PutInt32LE(slot + 1, link(first));
        // Versions 4 and 5 keep the signature beside the pointer; the block carries it too.
        if (v >= 4) PutInt32LE(slot + 5, static_cast<int32_t>(r * 10 + f));
      } else {
        slot[0] = 1;
        std::memcpy(slot + 1, value->data(), std::min<size_t>(value->size(), OldSlotSize(field, v) - 1));
      }
    }
    if (t.Scrambled) Scramble(image, 0, image.size());
    data.insert(data.end(), image.begin(), image.end());
  }
  // Versions 4 and 5: the first block of each value carries the record's signature.
  if (v >= 4) {
    for (const auto& [where, first] : places) {
      const size_t at = 512 + static_cast<size_t>(first - 1) * t.BlobBlockSize;
      std::vector<uint8_t> header(blob.begin() + at, blob.begin() + at + kBlockHeaderSize);
      if (t.Scrambled) Scramble(header, 0, kBlockHeaderSize);
      PutInt32LE(header.data() + 10, static_cast<int32_t>(where.first * 10 + where.second));
      if (t.Scrambled) Scramble(header, 0, kBlockHeaderSize);
      std::copy(header.begin(), header.end(), blob.begin() + at);
    }
  }

  // Index file.
  const int32_t headerArea = wide ? 4096 : 2560;
  std::vector<uint8_t> index(static_cast<size_t>(headerArea), 0);
  index[13] = static_cast<uint8_t>(t.Secondary.size());
  const int32_t slotSize = wide ? 120 : 76;
  for (size_t s = 0; s < t.Secondary.size(); ++s) {
    const TOldIndex& x = t.Secondary[s];
    uint8_t* d = index.data() + 14 + (s + 1) * slotSize;
    PutText(d, 31, x.Name);
    const int fl = wide ? 33 : 32;
    d[fl] = x.Descending;
    d[fl + 2] = x.Unique;
    d[wide ? 37 : 35] = static_cast<uint8_t>(x.Fields.size());
    for (size_t k = 0; k < x.Fields.size(); ++k) PutUInt16LE(d + (wide ? 54 : 36) + 2 * k, x.Fields[k]);
  }
  if (wide) index[3978] = 1;
  if (v == 5) {
    index[3891] = static_cast<uint8_t>(t.TextFields.size());
    for (size_t k = 0; k < t.TextFields.size(); ++k) PutUInt16LE(index.data() + 3908 + 2 * k, t.TextFields[k]);
    PutInt32LE(index.data() + 3950, t.ParamPages.empty() ? 0 : t.ParamPages.front());
  }
  if (t.Scrambled) Scramble(index, 0, index.size());
  if (v == 5 && !t.ParamPages.empty()) {
    // The stream: count, each word's length and text, the two character sets; no item crosses
    // a page.
    const int32_t room = 4096 - kPageHeaderSize;
    std::vector<std::vector<uint8_t>> pages(1, std::vector<uint8_t>());
    auto item = [&](const void* bytes, size_t length) {
      if (static_cast<int32_t>(pages.back().size() + length) > room) pages.emplace_back();
      const auto* p = static_cast<const uint8_t*>(bytes);
      pages.back().insert(pages.back().end(), p, p + length);
    };
    auto int32 = [&](int32_t value) {
      uint8_t b[4];
      PutInt32LE(b, value);
      item(b, 4);
    };
    int32(static_cast<int32_t>(t.StopWords.size()));
    for (const std::string& w : t.StopWords) {
      int32(static_cast<int32_t>(w.size()));
      item(w.data(), w.size());
    }
    std::vector<uint8_t> spaces(32, 0);
    spaces[' ' / 8] |= 1 << (' ' % 8);
    spaces['-' / 8] |= 1 << ('-' % 8);
    std::vector<uint8_t> include(32, 0);
    int32(32);
    item(spaces.data(), 32);
    int32(32);
    item(include.data(), 32);
    if (pages.size() != t.ParamPages.size()) return {};
    const int32_t last = *std::max_element(t.ParamPages.begin(), t.ParamPages.end());
    index.resize(static_cast<size_t>(last + 1) * 4096, 0);
    for (size_t k = 0; k < pages.size(); ++k) {
      std::vector<uint8_t> page(4096, 0);
      TPageHeader header;
      header.PageType = kPageRawData;
      header.RightNumber = k + 1 < pages.size() ? t.ParamPages[k + 1] : 0;
      EncodePageHeader(header, page.data());
      std::copy(pages[k].begin(), pages[k].end(), page.begin() + kPageHeaderSize);
      if (t.Scrambled) Scramble(page, 0, page.size());
      std::copy(page.begin(), page.end(), index.begin() + static_cast<size_t>(t.ParamPages[k]) * 4096);
    }
  }

  WriteFile(folder + name + ".dat", data);
  if (t.WriteIndex) WriteFile(folder + name + ".idx", index);
  if (blobFields > 0) WriteFile(folder + name + ".blb", blob);
  return places;
}

inline std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  PutInt32LE(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

inline std::string Int64Bytes(int64_t value) {
  std::string bytes(8, '\0');
  PutInt64LE(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

inline std::string TextBytes(const std::string& text) { return text + std::string(1, '\0'); }

// The generator's table of books, version and scrambling chosen: fields Numero (auto-increment),
// Nome, Entrada (a date defaulting to today), Valor (BCD), Obs (a memo) and recordhash (a name
// the upgrade reserves), an index on Nome (and, version 5, a full-text index with a long list of
// stop words on three parameter pages). Four slots: three live records (the first with a
// 100-byte memo in blocks 1 to 3, the second with a memo from block 4) and a deleted one on the
// free chain.
inline const std::string kBooksMemo(100, 'y');

inline TOldTable Books(uint8_t version, bool scrambled) {
  constexpr uint16_t kNome = 2;
  constexpr uint16_t kObs = 5;
  TOldTable t;
  t.Version = version;
  t.Scrambled = scrambled;
  t.LastRecordID = 4;
  t.NextFreeRecord = 2;
  t.Fields = {{.Name = "Numero", .Type = kTypeInteger, .SubType = kSubTypeAutoInc},
              {.Name = "Nome", .Type = kTypeString, .Length = 20},
              {.Name = "Entrada", .Type = kTypeDate,
               .Default = version <= 4 ? "DATE" : "CURRENT_DATE"},
              {.Name = "Valor", .Type = kTypeBcd, .Decimals = 2},
              {.Name = "Obs", .Type = kTypeBlob, .SubType = kSubTypeMemo},
              {.Name = "recordhash", .Type = kTypeString, .Length = 10}};
  auto valor = [&](int64_t cents) {
    if (version <= 4) return Int64Bytes(cents * 10 + 2);
    TBcd bcd{};
    CurrencyToBCD(2, bcd, Currency::FromImage(cents * 100));
    return std::string(reinterpret_cast<const char*>(&bcd), sizeof(bcd));
  };
  t.Records = {
      {.ID = 1, .Values = {Int32Bytes(1), TextBytes("Ana"), Int32Bytes(737000), valor(1234),
                           kBooksMemo, TextBytes("h1")}},
      {.Deleted = true, .NextFree = 0, .ID = 2,
       .Values = {Int32Bytes(2), TextBytes("Apagado"), {}, {}, {}, {}}},
      {.ID = 3, .Values = {Int32Bytes(3), TextBytes("Bia"), {}, valor(50), std::string("curta"),
                           {}}},
      {.ID = 4, .Values = {Int32Bytes(4), TextBytes("Caio"), {}, {}, {}, {}}},
  };
  t.Secondary = {{.Name = "PorNome", .Fields = {kNome}}};
  if (version == 5) {
    t.TextFields = {kNome, kObs};
    for (int i = 0; i < 600; ++i) t.StopWords.push_back("palavra" + std::to_string(1000 + i));
    // Out of order and with a gap, as pages come from a free chain.
    t.ParamPages = {2, 4, 3};
  }
  return t;
}

}  // namespace qdb::upgrade_testing

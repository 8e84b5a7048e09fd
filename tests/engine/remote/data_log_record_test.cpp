/*
 * Checks the fixed-layout byte image of a log record against literal offsets, so a shifted field
 * fails even if encoder and decoder shift together. Records are encoded into buffers prefilled
 * with 0xEE, which tells bytes the encoder wrote from bytes it left alone. The images are then
 * decoded and compared with the source record, or with a copy cut to the stored widths.
 */
#include "engine/remote/data_log_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/remote/request_codes.h"
#include "engine/storage/stored_layout.h"

namespace qdb {
namespace {

TEST(DataLogRecordTest, ImageHoldsEachFieldAtItsOffset) {
  TDataLogRecord record;
  record.DateTime = 46000.5;
  record.Category = lcError;
  record.EventType = leConfiguration;
  record.Text = "Configuration file corrupted or invalid, server starting using default settings";
  record.ServerVersion = 44300;
  record.ClientVersion = 44000;
  record.ClientAddress = "10.0.0.7";
  record.ClientEncrypted = true;
  record.ClientUser = "Admin";
  record.ClientRequest = REQUEST_GETMAINTHREADCACHESIZE;
  record.ClientRequestName = "REQUEST_GETMAINTHREADCACHESIZE";
  record.ClientThread = 3;
  record.ClientSession = -9;
  // The extra byte is a guard: it must still hold 0xEE after encoding, or the encoder wrote past
  // the record.
  std::vector<uint8_t> image(kDataLogRecordSize + 1, 0xEE);
  EncodeDataLogRecord(record, image.data());
  EXPECT_EQ(image[kDataLogRecordSize], 0xEE);
  EXPECT_EQ(GetDoubleLE(&image[0]), 46000.5);
  EXPECT_EQ(image[8], 2);
  EXPECT_EQ(image[9], 14);
  // Texts are stored as a length byte followed by their area: this one starts at 10 and has room
  // for 255 characters, so the next field begins at 10 + 1 + 255 = 266.
  EXPECT_EQ(image[10], record.Text.size());
  EXPECT_EQ(GetInt64LE(&image[266]), 44300);
  EXPECT_EQ(GetInt64LE(&image[274]), 44000);
  EXPECT_EQ(GetStoredText(&image[282], 61), "10.0.0.7");
  EXPECT_EQ(image[343], 1);
  EXPECT_EQ(GetStoredText(&image[344], 31), "Admin");
  EXPECT_EQ(GetUInt16LE(&image[375]), 1171);
  // This name is exactly 30 characters, the most a 31-byte area holds beside its length byte, so
  // it must come back uncut.
  EXPECT_EQ(GetStoredText(&image[377], 31), "REQUEST_GETMAINTHREADCACHESIZE");
  EXPECT_EQ(GetInt32LE(&image[408]), 3);
  EXPECT_EQ(GetInt32LE(&image[412]), -9);

  const TDataLogRecord back = DecodeDataLogRecord(image.data());
  EXPECT_EQ(back.Text, record.Text);
  EXPECT_EQ(back.ClientUser, "Admin");
  EXPECT_EQ(back.ClientSession, -9);
}

// Long texts are cut to their areas and the rest of each area is zero.
TEST(DataLogRecordTest, LongTextsAreCutAndAreasZeroFilled) {
  TDataLogRecord record;
  record.Text = std::string(300, 't');
  record.ClientAddress = std::string(70, 'a');
  record.ClientUser = "u";
  record.ClientRequestName = std::string(40, 'r');
  std::vector<uint8_t> image(kDataLogRecordSize, 0xEE);
  EncodeDataLogRecord(record, image.data());
  EXPECT_EQ(image[10], 255);
  EXPECT_EQ(image[282], 60);
  EXPECT_EQ(image[377], 30);
  EXPECT_EQ(image[344], 1);
  // The user area spans 344 to 374: length 1, then "u" at 345, so zeros must have replaced the
  // 0xEE fill from 346 on.
  for (size_t i = 346; i < 375; ++i) EXPECT_EQ(image[i], 0) << i;

  // Cutting the record in memory must give the same texts as a trip through the image.
  TDataLogRecord cut = record;
  CutLogRecordTexts(cut);
  const TDataLogRecord back = DecodeDataLogRecord(image.data());
  EXPECT_EQ(back.Text, cut.Text);
  EXPECT_EQ(back.ClientAddress, cut.ClientAddress);
  EXPECT_EQ(back.ClientRequestName, std::string(30, 'r'));
}

}  // namespace
}  // namespace qdb

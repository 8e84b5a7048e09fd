/*
 * Checks how an engine error travels from server to client as the body of a reply. The expected
 * body is built by hand, item by item, and compared with what PackException writes for peers of
 * different versions. Other tests deliver the packed message to a second codec and either unpack
 * its items or let CheckForException raise the error again. Both codecs are given the same peer
 * version, since that decides whether line and column are part of the body.
 */
#include "engine/remote/error_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/protocol_versions.h"
#include "tests/engine/remote/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::Deliver;
using remote_test::OwnSignature;

// Raises and catches a real engine error, so that the copy returned carries its context as
// RaiseError fills it. Each name is different, which makes a swapped pair of fields show up in the
// comparisons.
EQDBEngineError SampleError() {
  try {
    RaiseError(QDB_RECNOTFOUND, {.UserName = "ana",
                                 .DatabaseName = "Biblioteca",
                                 .TableName = "data/T09_ACER.DAT",
                                 .FieldName = "T09_Titulo",
                                 .IndexName = "Titulo",
                                 .Message = "nada",
                                 .ProcedureName = "proc",
                                 .EventName = "evento",
                                 .Line = 3,
                                 .Column = 14});
  } catch (const EQDBEngineError& e) {
    return e;
  }
  // Reached only if RaiseError comes back without throwing; the function would otherwise end
  // without a return value.
  throw std::logic_error("RaiseError returned");
}

// A string item as it is laid out in a message: a four-byte length, low byte first, then the
// characters. Only the low length byte is filled in, so the text must be shorter than 256 bytes.
std::vector<uint8_t> Item(const std::string& text) {
  std::vector<uint8_t> item = {static_cast<uint8_t>(text.size()), 0, 0, 0};
  item.insert(item.end(), text.begin(), text.end());
  return item;
}

std::vector<uint8_t> ContextBody(int64_t peerVersion) {
  TMessageCodec codec(OwnSignature());
  codec.SetPeerVersion(peerVersion);
  codec.BeginPack(QDB_RECNOTFOUND);
  PackException(codec, SampleError(), ".dat");
  codec.EndPack();
  const std::vector<uint8_t> message = Bytes(codec.Message());
  // The body starts after the 27 bytes of the header. Its end comes from BodySize rather than from
  // the end of the message, so that any bytes following the body stay out of the comparison.
  return {message.begin() + 27, message.begin() + 27 + codec.PackHeader().BodySize};
}

TEST(ErrorContextTest, TableNameLosesFolderAndDataExtension) {
  // The extension is matched without regard to case: ".DAT" is dropped for ".dat".
  EXPECT_EQ(TableNameForPeer("data/T09_ACER.DAT", ".dat"), "T09_ACER");
  EXPECT_EQ(TableNameForPeer("c:\\dados\\T04_LEIT.dat", ".dat"), "T04_LEIT");
  // An extension other than the data extension is part of the name the peer sees.
  EXPECT_EQ(TableNameForPeer("T04_LEIT.idx", ".dat"), "T04_LEIT.idx");
  EXPECT_EQ(TableNameForPeer("", ".dat"), "");
}

// Peers before 4.09 get the eight names alone; from 4.09 on, line and column follow.
TEST(ErrorContextTest, ContextsForPeers408And409) {
  std::vector<uint8_t> names;
  for (const char* text :
       {"ana", "Biblioteca", "T09_ACER", "T09_Titulo", "Titulo", "nada", "proc", "evento"}) {
    const std::vector<uint8_t> item = Item(text);
    names.insert(names.end(), item.begin(), item.end());
  }
  EXPECT_EQ(ContextBody(40800), names);
  std::vector<uint8_t> withPosition = names;
  const std::vector<uint8_t> position = {4, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 14, 0, 0, 0};
  withPosition.insert(withPosition.end(), position.begin(), position.end());
  EXPECT_EQ(ContextBody(40900), withPosition);
}

TEST(ErrorContextTest, ClientRaisesTheRemoteErrorWithTheServersLocation) {
  for (int64_t version : {int64_t{40800}, kEngineVersion}) {
    SCOPED_TRACE(version);
    TMessageCodec server(OwnSignature());
    server.SetPeerVersion(version);
    server.BeginPack(QDB_RECNOTFOUND);
    PackException(server, SampleError(), ".dat");
    server.EndPack();

    TMessageCodec client(OwnSignature());
    client.SetPeerVersion(version);
    Deliver(server.Message(), client);
    client.BeginUnpack();
    try {
      CheckForException(client, "biblio.escola");
      // Reached when CheckForException returns normally, which would otherwise let the test pass
      // without checking anything.
      FAIL() << "no error raised";
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QDB_RECNOTFOUND);
      EXPECT_EQ(e.ErrorRemoteName(), "biblio.escola");
      EXPECT_EQ(e.ErrorTableName(), "T09_ACER");
      EXPECT_EQ(e.ErrorMessage(), "nada");
      // A 4.08 body ends after the names, so the client has no position to read and reports 0 for
      // both.
      EXPECT_EQ(e.ErrorLine(), version >= kVersionErrorPosition ? 3 : 0);
      EXPECT_EQ(e.ErrorColumn(), version >= kVersionErrorPosition ? 14 : 0);
    }
  }
}

TEST(ErrorContextTest, OtherExceptionsSendTheirMessageAlone) {
  TMessageCodec server(OwnSignature());
  server.SetPeerVersion(kEngineVersion);
  server.BeginPack(QDB_OSUNKNOWN);
  PackException(server, Exception("disco cheio"), ".dat");
  server.EndPack();
  TMessageCodec client(OwnSignature());
  client.SetPeerVersion(kEngineVersion);
  Deliver(server.Message(), client);
  client.BeginUnpack();
  std::string text;
  // The message is the sixth of the eight names, so five empty items come before it and two after
  // it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.UnpackString(text), 0);
  client.UnpackString(text);
  EXPECT_EQ(text, "disco cheio");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(client.UnpackString(text), 0);
  EXPECT_EQ(client.UnpackInteger(), 0);
  EXPECT_EQ(client.UnpackInteger(), 0);
  // Nothing may be left over, which shows that the body is exactly eight strings and two integers.
  EXPECT_EQ(client.RemainingSize(), 0);
}

TEST(ErrorContextTest, InvalidRequestReplyRaises11308) {
  TMessageCodec server(OwnSignature());
  server.SetPeerVersion(kEngineVersion);
  PackInvalidRequestReply(server);
  EXPECT_EQ(server.PackHeader().Code, QDB_REMOTEINVREQUEST);
  // Eight empty strings take only their 4-byte lengths, and line and column take 8 bytes each: 32
  // + 16 = 48.
  EXPECT_EQ(server.PackHeader().BodySize, 8 * 4 + 2 * 8);
  TMessageCodec client(OwnSignature());
  client.SetPeerVersion(kEngineVersion);
  Deliver(server.Message(), client);
  client.BeginUnpack();
  EXPECT_EQ(ErrorCodeOf([&] { CheckForException(client, "host"); }), QDB_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace qdb

/*
 * Checks the rules attached to request codes: which of the two dispatchers serves a code, whether
 * the code is answered, and what its constant is called. The tests share no state and pass codes
 * straight to the lookups, so a change to how a listed code is served or answered has to be made
 * here too.
 */
#include "engine/remote/request_codes.h"

#include <gtest/gtest.h>

#include "engine/base/engine_error.h"

namespace qdb {
namespace {

TEST(RequestCodesTest, WhichDispatcherServesACode) {
  struct Case {
    uint16_t code;
    bool main;
    bool admin;
  };
  // The rows cover the four combinations: both dispatchers, the main one alone, the admin one
  // alone, and neither. The last three are bare numbers that belong to neither; 65,535 is the
  // largest a uint16_t holds.
  const Case cases[] = {
      {REQUEST_CONNECTPARAMS, true, true},
      {REQUEST_PING, true, true},
      {REQUEST_SESSIONPARAMS, true, true},
      {REQUEST_DELALLMEMTABLES, true, false},
      {REQUEST_OPENCURSOR, true, false},
      {REQUEST_GETFILTEROPTIMIZELEVEL, false, false},  // 770: named, never sent
      {REQUEST_CALLBACKRESPONSE, false, false},        // 780: only inside a callback wait
      {REQUEST_SAVERESULT, true, false},
      {kRequestModifyOwnPassword, true, true},   // 840
      {REQUEST_GETUSERNAMES, false, true},       // 850
      {REQUEST_GETDBNAMES, true, true},
      {REQUEST_GETDBUSER, true, true},     // 990
      {REQUEST_GETPROCUSER, false, true},  // 991
      {REQUEST_GETMAINADDRESS, false, true},
      {REQUEST_GETMAINTHREADCACHESIZE, false, false},   // 1171
      {REQUEST_GETADMINTHREADCACHESIZE, false, false},  // 1181
      {REQUEST_REMOVESESSION, false, true},
      {REQUEST_GETDATETIME, true, true},
      {REQUEST_PROCEDURE, true, false},
      {REQUEST_DELETERECORDBLOCK, true, false},
      {REQUEST_GETBLOB, true, false},
      {5, false, false},
      {845, false, false},
      {65535, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsServedBy(c.code, TDispatcher::dsMain), c.main);
    EXPECT_EQ(IsServedBy(c.code, TDispatcher::dsAdmin), c.admin);
  }
}

TEST(RequestCodesTest, PingLogoutAndCallbackAnswersGetNoReply) {
  EXPECT_FALSE(RequestGetsReply(REQUEST_PING));
  EXPECT_FALSE(RequestGetsReply(REQUEST_LOGOUT));
  EXPECT_FALSE(RequestGetsReply(REQUEST_CALLBACKRESPONSE));
  EXPECT_TRUE(RequestGetsReply(REQUEST_LOGIN));
  EXPECT_TRUE(RequestGetsReply(kRequestModifyOwnPassword));
}

TEST(RequestCodesTest, CodesCarryTheirNamesAnd840None) {
  EXPECT_EQ(TranslateRequestConstant(REQUEST_GETMAINTHREADCACHESIZE),
            "REQUEST_GETMAINTHREADCACHESIZE");
  EXPECT_EQ(TranslateRequestConstant(REQUEST_READBOOKMARKRECORDBLOCK),
            "REQUEST_READBOOKMARKRECORDBLOCK");
  // 840 is served and answered like other codes, as the tests above check, yet has no name to
  // translate to.
  EXPECT_EQ(TranslateRequestConstant(kRequestModifyOwnPassword), "");
}

}  // namespace
}  // namespace qdb

// The engine component and holder: settings with their defaults and rules, activation, and the
// session list.
#include "components/qdb_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// No fixture is used here, because the test needs to see the globals before a TQDBStartup exists
// and after it is destroyed.
TEST(Startup, LeavesTheEngineInactiveWithAnInactiveDefaultSession) {
  EXPECT_EQ(GetEngineInstance(), nullptr);
  {
    TQDBStartup startup;
    ASSERT_NE(GetEngineComponent(), nullptr);
    ASSERT_NE(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetDefaultSession()->SessionName(), "Default");
    EXPECT_FALSE(GetDefaultSession()->Active());
    EXPECT_FALSE(GetEngineComponent()->Active());
    EXPECT_FALSE(GetDataEngine().Initialized());
    // Startup just creates the components. Opening the default session is what initializes the
    // data engine.
    GetDefaultSession()->Open();
    EXPECT_TRUE(GetDataEngine().Initialized());
  }
  // Leaving the scope with the session still open must undo everything: the holder and default
  // session are gone and the data engine is no longer initialized.
  EXPECT_EQ(GetEngineInstance(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
  EXPECT_FALSE(GetDataEngine().Initialized());
}

TEST_F(ComponentsTest, SettingsStartAtTheirDefaults) {
  // A fresh settings object gives the defaults directly, apart from whatever the fixture's engine
  // holds.
  const TEngineSettings defaults;
  TQDBEngine& engine = Engine();
  EXPECT_EQ(engine.EngineVersion(), "4.43 Build 1");
  // The version is fixed: the setter accepts the call without an error but changes nothing.
  engine.SetEngineVersion("9");
  EXPECT_EQ(engine.EngineVersion(), "4.43 Build 1");
  EXPECT_EQ(defaults.EngineSignature, "NASIRY_QHH");
  EXPECT_EQ(defaults.LockFileName, "qdb.lck");
  EXPECT_EQ(defaults.ServerMainPort, 12005);
  EXPECT_EQ(defaults.ServerAdminPort, 12006);
  EXPECT_EQ(defaults.ServerEncryptionPassword, "quintarobel");
  EXPECT_EQ(defaults.ServerConfigPassword, "quintarobel");
  EXPECT_EQ(defaults.ServerConfigFileName, "dbsrvr.scf");
  EXPECT_EQ(engine.Settings().TableIndexExtension, ".idx");
  // Settings are passed on to the shared data engine, so its signature must match the component's
  // default.
  EXPECT_EQ(GetDataEngine().Signature(), "NASIRY_QHH");
}

TEST_F(ComponentsTest, ExtensionsTakeALeadingDotAndRefuseEmptyText) {
  TQDBEngine& engine = Engine();
  // A missing dot is added, so "dt" is stored as ".dt", and the data engine sees the same value at
  // once.
  engine.SetTableDataExtension("dt");
  EXPECT_EQ(engine.Settings().TableDataExtension, ".dt");
  EXPECT_EQ(GetDataEngine().DataExtension, ".dt");
  engine.SetTableDataExtension("dat");
  EXPECT_EQ(engine.Settings().TableDataExtension, ".dat");
  // A dot already present is not doubled, and the letters keep their case.
  engine.SetTableBlobExtension(".DAT");
  EXPECT_EQ(engine.Settings().TableBlobExtension, ".DAT");
  // The refusal happens before anything is stored, so both the component and the data engine keep
  // ".idx".
  EXPECT_THROW(engine.SetTableIndexExtension(""), EDatabaseError);
  EXPECT_EQ(engine.Settings().TableIndexExtension, ".idx");
  EXPECT_EQ(GetDataEngine().IndexExtension, ".idx");
}

TEST_F(ComponentsTest, MinimumsAndIgnoredValues) {
  TQDBEngine& engine = Engine();
  // A value below the minimum is raised, not refused: 1000 becomes 32768 here, and a blob buffer
  // count of 1 becomes 32 below. The data engine receives the raised value.
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.Settings().MaxTableIndexBufferSize, 32768);
  EXPECT_EQ(GetDataEngine().MaxIndexBufferSize, 32768);
  engine.SetMaxTableBlobBufferCount(1);
  EXPECT_EQ(engine.Settings().MaxTableBlobBufferCount, 32);
  engine.SetTableFilterIndexThreshhold(40);
  // An out-of-range threshold is ignored without an error. Setting 40 first shows that 150 leaves
  // the previous value in place instead of being cut to some maximum.
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.Settings().TableFilterIndexThreshhold, 40);
  EXPECT_EQ(GetDataEngine().FilterIndexThreshhold, 40);
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.Settings().TableMaxReadLockCount, 100);
}

TEST_F(ComponentsTest, SettingsChangeOnlyWhileTheEngineIsInactive) {
  TQDBEngine& engine = Engine();
  engine.SetActive(true);
  // Assigning the value a setting already has is allowed on an active engine; a real change is
  // what raises the error below.
  EXPECT_NO_THROW(engine.SetLockFileName("qdb.lck"));
  try {
    engine.SetLockFileName("other.lck");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation when the engine is active");
  }
  EXPECT_EQ(engine.Settings().LockFileName, "qdb.lck");
  EXPECT_NO_THROW(engine.SetFilterRecordCounts(false));
  engine.SetActive(false);
  // The same change that was refused goes through once the engine is inactive.
  engine.SetLockFileName("other.lck");
  EXPECT_EQ(engine.Settings().LockFileName, "other.lck");
}

TEST_F(ComponentsTest, StartingAndStoppingRunInOrder) {
  std::vector<std::string> events;
  TQDBEngineInstance& holder = Engine().Instance();
  holder.OnStartup = [&] { events.push_back("engine start"); };
  holder.OnShutdown = [&] { events.push_back("engine stop"); };
  TQDBSession second;
  second.SetSessionName("Second");
  DefaultSession().OnStartup = [&](TQDBSession*) { events.push_back("Default start"); };
  DefaultSession().OnShutdown = [&](TQDBSession*) { events.push_back("Default stop"); };
  second.OnStartup = [&](TQDBSession*) { events.push_back("Second start"); };
  second.OnShutdown = [&](TQDBSession*) { events.push_back("Second stop"); };
  // Opening one session starts the engine first, then this session, and then brings up the default
  // session as well, though nothing opened that one directly.
  second.Open();
  EXPECT_TRUE(DefaultSession().Active());
  // Stopping the engine closes its sessions before the engine itself, so the session handlers
  // still run ahead of "engine stop". Second stops before Default, the same order in which they
  // started.
  Engine().SetActive(false);
  EXPECT_FALSE(second.Active());
  EXPECT_FALSE(DefaultSession().Active());
  const std::vector<std::string> expected = {"engine start", "Second start", "Default start",
                                             "Second stop",  "Default stop", "engine stop"};
  EXPECT_EQ(events, expected);
}

TEST_F(ComponentsTest, FindsSessionsByNameWhateverTheCase) {
  TQDBEngine& engine = Engine();
  // An empty name stands for the default session. An unknown name gives null here but an error
  // from GetSessionByName.
  EXPECT_EQ(engine.FindSession(""), &DefaultSession());
  EXPECT_EQ(engine.FindSession("default"), &DefaultSession());
  EXPECT_EQ(engine.FindSession("nothing"), nullptr);
  try {
    engine.GetSessionByName("nothing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Session name 'nothing' is not valid");
  }
  // OpenSession creates a session that does not exist yet and opens it. For a known name, in
  // whatever case, it reopens the existing one, so the list below shows "Extra" once and in its
  // first spelling.
  TQDBSession* opened = engine.OpenSession("Extra");
  EXPECT_TRUE(opened->Active());
  opened->Close();
  EXPECT_EQ(engine.OpenSession("extra"), opened);
  EXPECT_TRUE(opened->Active());
  TStringList names;
  engine.GetSessionNames(names);
  EXPECT_EQ(names.Text(), "Default\nExtra\n");
}

TEST_F(ComponentsTest, TheLowestFreeSessionNumberIsReused) {
  TQDBEngineInstance& holder = Engine().Instance();
  EXPECT_EQ(holder.GetSessionNumber(), 0);
  EXPECT_EQ(holder.GetSessionNumber(), 1);
  EXPECT_EQ(holder.GetSessionNumber(), 2);
  // Frees a number in the middle, while 0 and 2 stay taken. The next request fills the gap with 1,
  // and the one after that gets 3.
  holder.FreeSessionNumber(1);
  // A negative number is ignored, so it is not handed out by the requests that follow.
  holder.FreeSessionNumber(-1);
  EXPECT_EQ(holder.GetSessionNumber(), 1);
  EXPECT_EQ(holder.GetSessionNumber(), 3);
}

TEST_F(ComponentsTest, ValueTextsAndLocales) {
  // Dates are written as year, month, day with dashes, and reading expects the same form, so text
  // with slashes raises an error.
  EXPECT_EQ(TQDBEngine::DateToAnsiStr(EncodeDate(2026, 12, 12)), "2026-12-12");
  EXPECT_EQ(TQDBEngine::AnsiStrToDate("2026-12-12"), EncodeDate(2026, 12, 12));
  EXPECT_EQ(TQDBEngine::FloatToAnsiStr(2.5), "2.5");
  EXPECT_TRUE(TQDBEngine::AnsiStrToBoolean("true"));
  EXPECT_THROW(TQDBEngine::AnsiStrToDate("12/12/2026"), Exception);
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().IsValidLocaleConstant("ANSI Standard"));
  EXPECT_EQ(Engine().ConvertLocaleConstantToID("ANSI Standard"), 0);
  TStringList names;
  Engine().GetLocaleNames(names);
  // Asserted, not just expected, because names[0] is read next.
  ASSERT_GT(names.Count(), 1);
  EXPECT_EQ(names[0], "ANSI Standard");
}

TEST(EngineComponents, TheLastOneStopsTheSharedEngine) {
  TQDBStartup startup;
  {
    TQDBEngine second;
    // Activates the engine through the second component. The startup's component, never activated
    // here, must report active too, since both share one engine, and destroying the second must
    // not stop it.
    second.SetActive(true);
  }
  EXPECT_TRUE(GetDataEngine().Initialized());
  EXPECT_TRUE(GetEngineComponent()->Active());
}

}  // namespace
}  // namespace qdb

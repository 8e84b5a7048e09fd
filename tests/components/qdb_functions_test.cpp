// Custom function declarations and the definition form the engine loads when it starts.
#include "components/qdb_functions.h"

#include <gtest/gtest.h>

#include "components/qdb_engine.h"
#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// Drives custom function declarations from the component's list into the definition form that the
// engine's data layer reads. A test declares functions while the engine is stopped, activates it,
// and then inspects the definitions through GetDataEngine(). The order matters, because a running
// engine refuses new and changed declarations. Starts expected to fail go through StartFailure,
// which leaves the engine inactive so that the same test can clear the list and try again.
class FunctionsTest : public ComponentsTest {
 protected:
  TQDBFunctions& Functions() { return Engine().Functions(); }
  // Reduces a start to one string, the error message or "started", so both outcomes compare with
  // one expectation. Only EDatabaseError is caught; another kind of exception fails the test.
  std::string StartFailure() {
    try {
      Engine().SetActive(true);
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(Engine().Active());
      return e.Message();
    }
    return "started";
  }
};

TEST_F(FunctionsTest, TheEngineLoadsTheDeclarationsInItsForm) {
  TQDBFunction* extenso = Functions().CreateFunction(ftMemo, "Extenso");
  extenso->Params().CreateFunctionParam(ftInteger);
  extenso->Params().CreateFunctionParam(ftFixedChar);
  Functions().CreateFunction(ftBoolean, "Vazia");
  Engine().SetActive(true);
  ASSERT_EQ(GetDataEngine().FunctionCount(), 2);
  const TFunctionDefinition* form = GetDataEngine().GetFunctionDefinitionByName("EXTENSO");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Name(), "Extenso");
  // A type becomes a pair of numbers: the memo result is 3 with sub type 22. Parameter rows hold
  // the same pair, so ftFixedChar is 1 in column 0 and 31 in column 1.
  EXPECT_EQ(form->ResultType, 3);
  EXPECT_EQ(form->ResultSubType, 22);
  EXPECT_EQ(form->ParamCount, 2);
  EXPECT_EQ(form->ParamDefinitions[0][0], 6);
  EXPECT_EQ(form->ParamDefinitions[1][0], 1);
  EXPECT_EQ(form->ParamDefinitions[1][1], 31);
  const TFunctionDefinition* empty = GetDataEngine().GetFunctionDefinitionByName("Vazia");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->ParamCount, 0);
  // Unused parameter slots must be zero in both columns; the OR is zero only when both are.
  for (const auto& pair : empty->ParamDefinitions) EXPECT_EQ(pair[0] | pair[1], 0);
  // The definitions were loaded at activation, so adding a function or changing a result type
  // afterwards throws.
  EXPECT_THROW(Functions().CreateFunction(ftInteger, "Tarde"), EDatabaseError);
  EXPECT_THROW(extenso->SetResultType(ftString), EDatabaseError);
}

TEST_F(FunctionsTest, NamesDifferingInCaseShareTheFirstDeclaration) {
  Functions().CreateFunction(ftInteger, "Dobro")->Params().CreateFunctionParam(ftInteger);
  // The second call reuses the first object: its name "Dobro" and its parameter stay, while the
  // result type becomes ftString. The list still grows to two entries, and the engine gets two
  // definitions.
  Functions().CreateFunction(ftString, "DOBRO");
  EXPECT_EQ(Functions().Items(1), Functions().Items(0));
  EXPECT_EQ(Functions().Items(1)->ResultType(), ftString);
  Engine().SetActive(true);
  ASSERT_EQ(GetDataEngine().FunctionCount(), 2);
  for (int position = 1; position <= 2; ++position) {
    const TFunctionDefinition* form = GetDataEngine().GetFunctionDefinitionByPos(position);
    EXPECT_EQ(form->Name(), "Dobro");
    EXPECT_EQ(form->ParamCount, 1);
  }
  EXPECT_THROW(Functions().FunctionByName("Metade"), EDatabaseError);
}

TEST_F(FunctionsTest, DeclarationsTheFormCannotHoldStopTheStart) {
  Functions().CreateFunction(ftUnknown, "Nada");
  EXPECT_EQ(StartFailure(), "No function result type for function 'Nada'");
  // Without this the refused declaration would stop the next start too, and hide the case under
  // test.
  Functions().Clear();
  Functions().CreateFunction(ftInteger, "Conta")->Params().CreateFunctionParam(ftVariant);
  EXPECT_EQ(StartFailure(), "Function parameter data type missing for function 'Conta'");
  Functions().Clear();
  TQDBFunction* wide = Functions().CreateFunction(ftInteger, "Larga");
  for (int i = 0; i < 65; ++i) wide->Params().CreateFunctionParam(ftInteger);
  EXPECT_EQ(StartFailure(), "Function 'Larga' declares more than 64 arguments");
  Functions().Clear();
  for (int i = 0; i < 1025; ++i) Functions().CreateFunction(ftInteger, "F" + std::to_string(i));
  EXPECT_EQ(StartFailure(), "More than 1024 functions are declared");
  // The index is zero-based, so this removes the last of 1025 entries and leaves exactly the
  // permitted 1024.
  Functions().Delete(1024);
  EXPECT_EQ(StartFailure(), "started");
  EXPECT_EQ(GetDataEngine().FunctionCount(), 1024);
}

}  // namespace
}  // namespace qdb

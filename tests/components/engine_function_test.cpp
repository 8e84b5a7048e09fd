// Custom SQL functions as the engine calls them through the holder: arguments as parameters,
// the handler's Variant result as a value of the declared type, and an argument of accented text
// going through the expression engine and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "components/engine_param_form.h"
#include "components/qdb_functions.h"
#include "components/qdb_params.h"
#include "engine/base/field_definition.h"
#include "engine/storage/data_engine.h"
#include "tests/components/components_test_support.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

class CustomFunctionTest : public ComponentsTest {
 protected:
  TQDBEngineInstance& Holder() { return Engine().Instance(); }
};

TEST_F(CustomFunctionTest, ResultsTakeTheDeclaredType) {
  Variant answer;
  std::string seen;
  Holder().SetOnCustomFunction([&](TQDBEngineInstance* sender, const std::string& name,
                                   TQDBParams& params, Variant& result) {
    EXPECT_EQ(sender, &Holder());
    seen = name + "(" + params.Items(0)->Name() + "=" + params.Items(0)->AsString() + ")";
    if (!answer.IsEmpty()) result = answer;
  });
  TQDBParams arguments;
  arguments.CreateParam(ftString, "Param_1")->SetAsString("Conceição");
  TEngineParamForm form(arguments);
  int32_t one = 1;
  double seven = 7;
  const struct {
    const char* label;
    Variant answer;  // unassigned: the handler leaves Result alone
    uint8_t type, subType;
    std::string bytes;  // empty: NULL
  } cases[] = {
      {"untouched", Variant(), kTypeInteger, 0, ""},
      {"text to integer", Variant("42"), kTypeInteger, 0, std::string("\x2A\0\0\0", 4)},
      {"not a number", Variant("abc"), kTypeInteger, 0, ""},
      {"long string", Variant(std::string(600, 'x')), kTypeString, 0,
       std::string(600, 'x') + '\0'},
      {"BLOB", Variant("abc"), kTypeBlob, 0, "abc"},
      {"memo", Variant("abc"), kTypeBlob, kSubTypeMemo, std::string("abc") + '\0'},
      {"BLOB of a number", Variant(5), kTypeBlob, 0, ""},
      {"accented", Variant("Conceição"), kTypeString, 0, std::string("Concei\xE7\xE3o") + '\0'},
      {"integer to float", Variant(7), kTypeFloat, 0,
       std::string(reinterpret_cast<const char*>(&seven), 8)},
      {"Boolean", Variant(true), kTypeBoolean, 0, std::string("\x01\0", 2)},
      {"integer", Variant(1), kTypeInteger, 0, std::string(reinterpret_cast<const char*>(&one), 4)},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    int32_t size = -1;
    void* buffer = nullptr;
    Holder().Handle().CustomFunction("ECO", 1, form.Definitions(), form.Record().data(), c.type,
                                     c.subType, size, buffer);
    EXPECT_EQ(seen, "ECO(Param_1=Conceição)") << c.label;
    if (c.bytes.empty()) {
      EXPECT_EQ(size, 0) << c.label;
      EXPECT_EQ(buffer, nullptr) << c.label;
    } else {
      ASSERT_NE(buffer, nullptr) << c.label;
      EXPECT_EQ(std::string(static_cast<const char*>(buffer), static_cast<size_t>(size)), c.bytes)
          << c.label;
    }
    std::free(buffer);
  }
  // Without a handler the engine has no hook: functions give NULL.
  Holder().SetOnCustomFunction(nullptr);
  EXPECT_FALSE(Holder().Handle().Hooks().CustomFunction);
}

TEST_F(CustomFunctionTest, AnAccentedArgumentGoesThroughTheExpressionEngineAndBack) {
  TQDBFunction* echo = Engine().Functions().CreateFunction(ftString, "Eco");
  echo->Params().CreateFunctionParam(ftString);
  Holder().SetOnCustomFunction(
      [](TQDBEngineInstance*, const std::string&, TQDBParams& params, Variant& result) {
        result = Variant(params.Items(0)->AsString() + " & São Paulo");
      });
  Engine().SetActive(true);
  EXPECT_EQ(test::ValueOf("ECO('Concei\xE7\xE3o')"), "Concei\xE7\xE3o & S\xE3o Paulo");
  // A result the engine's text cannot hold raises in the handler's world and the engine makes
  // the value NULL.
  Holder().SetOnCustomFunction(
      [](TQDBEngineInstance*, const std::string&, TQDBParams&, Variant& result) {
        result = Variant("Łódź");
      });
  EXPECT_EQ(test::ValueOf("ECO('x')"), "NULL");
}

}  // namespace
}  // namespace qdb

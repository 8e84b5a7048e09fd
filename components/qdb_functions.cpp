/*
 * Keeps lists of custom function declarations, with their result and parameter types, and turns
 * them into the table of definitions the engine takes. Several entries of a list may bear one
 * name: Ref leads each to the first entry of that name, and ResultType, Params and their setters
 * work on that one. The entry found is cached in ref_ until the list's Update clears the caches.
 * Changes to a declaration have to pass CheckEngineInactive, while reading and BuildDefinitions do
 * not.
 */
#include "components/qdb_functions.h"

#include "components/component_messages.h"
#include "components/engine_conversions.h"
#include "components/engine_text.h"
#include "components/qdb_engine.h"

#include <utility>
#include <vector>
#include "engine/storage/custom_function_definition.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

void CheckEngineInactive() {
  // With no engine instance there is no check, so declarations can be set up before one exists.
  if (TQDBEngineInstance* holder = GetEngineInstance()) holder->CheckInactive();
}

}  // namespace

void TQDBFunctionParam::SetDataType(TFieldType value) {
  // Tested ahead of the engine check, so setting the type the parameter already has goes through
  // while the engine is active.
  if (value == dataType_) return;
  CheckEngineInactive();
  dataType_ = value;
  Changed(false);
}

void TQDBFunctionParam::Assign(const TPersistent* source) {
  CheckEngineInactive();
  if (auto* param = dynamic_cast<const TQDBFunctionParam*>(source)) {
    SetDataType(param->DataType());
    return;
  }
  TCollectionItem::Assign(source);
}

TQDBFunctionParams::TQDBFunctionParams(TQDBFunction* owner) : TCollection(owner) {}

std::unique_ptr<TCollectionItem> TQDBFunctionParams::CreateItem() {
  return std::make_unique<TQDBFunctionParam>();
}

TQDBFunctionParam* TQDBFunctionParams::Items(int index) const {
  return static_cast<TQDBFunctionParam*>(Item(index));
}

TQDBFunctionParam* TQDBFunctionParams::CreateFunctionParam(TFieldType dataType) {
  // Checked here ahead of Add: SetDataType's own check would come when the parameter is already in
  // the list.
  CheckEngineInactive();
  auto* param = static_cast<TQDBFunctionParam*>(Add());
  param->SetDataType(dataType);
  return param;
}

bool TQDBFunctionParams::IsEqual(const TQDBFunctionParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != other.Items(i)->DataType()) return false;
  return true;
}

void TQDBFunctionParams::Assign(const TPersistent* source) {
  CheckEngineInactive();
  TCollection::Assign(source);
}

TQDBFunction::TQDBFunction() : params_(std::make_unique<TQDBFunctionParams>(this)) {}

TQDBFunction::~TQDBFunction() = default;

TQDBFunction* TQDBFunction::Ref() {
  return const_cast<TQDBFunction*>(std::as_const(*this).Ref());
}

const TQDBFunction* TQDBFunction::Ref() const {
  if (ref_) return ref_;
  auto* functions = dynamic_cast<const TQDBFunctions*>(Collection());
  // An entry that is unnamed, outside a TQDBFunctions or the first of its name refers to itself.
  // With entries "Calc" and "calc" the second refers to the first, since FindFunction ignores case
  // and returns the first match.
  const TQDBFunction* found = functions && !name_.empty() ? functions->FindFunction(name_) : nullptr;
  ref_ = const_cast<TQDBFunction*>(found ? found : this);
  return ref_;
}

void TQDBFunction::SetName(const std::string& value) {
  TQDBFunction* target = Ref();
  if (value == target->name_) return;
  CheckEngineInactive();
  target->name_ = value;
  // The entry's own name follows, so a renamed entry still finds its declaration.
  name_ = value;
  Changed(false);
}

TFieldType TQDBFunction::ResultType() const {
  return Ref()->resultType_;
}

void TQDBFunction::SetResultType(TFieldType value) {
  TQDBFunction* target = Ref();
  if (value == target->resultType_) return;
  CheckEngineInactive();
  target->resultType_ = value;
  Changed(false);
}

TQDBFunctionParams& TQDBFunction::Params() const {
  return *Ref()->params_;
}

void TQDBFunction::SetParams(const TQDBFunctionParams& value) {
  CheckEngineInactive();
  Params().Assign(&value);
}

void TQDBFunction::Assign(const TPersistent* source) {
  CheckEngineInactive();
  if (auto* function = dynamic_cast<const TQDBFunction*>(source)) {
    // ResultType() and Params() read through Ref, so copying an entry that refers to another takes
    // over the values of the one it refers to.
    SetResultType(function->ResultType());
    SetName(function->Name());
    SetParams(function->Params());
    return;
  }
  TCollectionItem::Assign(source);
}

std::string TQDBFunction::DisplayName() const {
  return name_.empty() ? TCollectionItem::DisplayName() : name_;
}

TQDBFunctions::TQDBFunctions(TPersistent* owner) : TCollection(owner) {}

std::unique_ptr<TCollectionItem> TQDBFunctions::CreateItem() {
  return std::make_unique<TQDBFunction>();
}

void TQDBFunctions::Update(TCollectionItem*) {
  // A rename or removal can change what other entries refer to, so all caches are cleared,
  // whichever item is passed. The loop takes Item because Items would call Ref and search again.
  for (int i = 0; i < Count(); ++i) static_cast<TQDBFunction*>(Item(i))->ref_ = nullptr;
}

TQDBFunction* TQDBFunctions::Items(int index) const {
  return static_cast<TQDBFunction*>(Item(index))->Ref();
}

TQDBFunction* TQDBFunctions::CreateFunction(TFieldType resultType,
                                            const std::string& functionName) {
  CheckEngineInactive();
  auto* function = static_cast<TQDBFunction*>(Add());
  // The name comes first, because it settles where the result type goes: if "Calc" is in the list
  // and no update is held open, creating "calc" sets the result type of "Calc". The entry returned
  // is still the new one.
  function->SetName(functionName);
  function->SetResultType(resultType);
  return function;
}

TQDBFunction* TQDBFunctions::FindFunction(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    // Item, not Items: Ref calls this method to resolve an entry, and Items would call Ref again
    // without end.
    auto* function = static_cast<TQDBFunction*>(Item(i));
    if (SameText(function->Name(), name)) return function;
  }
  return nullptr;
}

TQDBFunction* TQDBFunctions::FunctionByName(const std::string& name) const {
  TQDBFunction* function = FindFunction(name);
  if (!function) DatabaseError(FormatText(msg::kFunctionNotFound, name.c_str()));
  return function;
}

// Compares by position, through Items. Names must match in case too, unlike in FindFunction.
bool TQDBFunctions::IsEqual(const TQDBFunctions& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() != other.Items(i)->Name() ||
        Items(i)->ResultType() != other.Items(i)->ResultType())
      return false;
  return true;
}

void TQDBFunctions::Assign(const TPersistent* source) {
  CheckEngineInactive();
  TCollection::Assign(source);
}

namespace {

// The engine codes of a declared type: a string is always type 1, whatever its length.
bool DeclaredType(TFieldType type, TEngineTypeCode& result) {
  return EngineTypeOf(type, result);
}

}  // namespace

uint16_t TQDBFunctions::BuildDefinitions(TFunctionDefinition* table) const {
  if (Count() > kMaxFunctions) DatabaseError(msg::kTooManyFunctions);
  // Built aside and copied at the end, so an error in any entry leaves table as it was. The
  // caller's table must have room for Count() definitions.
  std::vector<TFunctionDefinition> built(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const TQDBFunction* function = Items(i);
    const std::string name = function->Name();
    TFunctionDefinition& definition = built[static_cast<size_t>(i)];
    definition.SetName(ToEngineText(name));
    TEngineTypeCode result;
    if (!DeclaredType(function->ResultType(), result))
      DatabaseError(FormatText(msg::kNoFunctionResultType, name.c_str()));
    definition.ResultType = result.DataType;
    definition.ResultSubType = result.SubType;
    const TQDBFunctionParams& params = function->Params();
    // Tested before the count is narrowed to eight bits, where 300 would become 44, and before the
    // loop writes to ParamDefinitions. A list of exactly kMaxParams passes.
    if (params.Count() > static_cast<int>(TFunctionDefinition::kMaxParams))
      DatabaseError(FormatText(msg::kTooManyFunctionParams, name.c_str()));
    definition.ParamCount = static_cast<uint8_t>(params.Count());
    for (int p = 0; p < params.Count(); ++p) {
      TEngineTypeCode type;
      if (!DeclaredType(params.Items(p)->DataType(), type))
        DatabaseError(FormatText(msg::kNoFunctionParamType, name.c_str()));
      definition.ParamDefinitions[p][0] = type.DataType;
      definition.ParamDefinitions[p][1] = type.SubType;
    }
  }
  for (size_t i = 0; i < built.size(); ++i) table[i] = built[i];
  return static_cast<uint16_t>(built.size());
}

}  // namespace qdb

// The declarations of custom SQL functions: TQDBFunctions (the engine component's Functions)
// holds TQDBFunction items, each with a result type and a TQDBFunctionParams list of argument
// types. When the engine starts it asks for them in its function-definition form
// (engine/storage/custom_function_definition.h).
//
// Declarations change only while the engine is inactive. Entries of one name (letter case aside)
// share the first one's declaration. The form holds at most 1,024 functions of at most 64
// arguments; more are refused with EDatabaseError before the engine sees any.
#pragma once

#include <memory>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/collection.h"

namespace qdb {

struct TFunctionDefinition;
class TQDBFunction;

class TQDBFunctionParam : public TCollectionItem {
 public:
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value);
  void Assign(const TPersistent* source) override;

 private:
  TFieldType dataType_ = ftUnknown;
};

class TQDBFunctionParams : public TCollection {
 public:
  explicit TQDBFunctionParams(TQDBFunction* owner);
  TQDBFunctionParam* Items(int index) const;
  TQDBFunctionParam* CreateFunctionParam(TFieldType dataType);
  bool IsEqual(const TQDBFunctionParams& other) const;
  void Assign(const TPersistent* source) override;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

class TQDBFunction : public TCollectionItem {
 public:
  TQDBFunction();
  ~TQDBFunction() override;

  // The entry's own name; the setter and the other properties act on the first function of
  // the same name.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  TFieldType ResultType() const;
  void SetResultType(TFieldType value);
  TQDBFunctionParams& Params() const;
  void SetParams(const TQDBFunctionParams& value);
  void Assign(const TPersistent* source) override;
  std::string DisplayName() const override;

  // The first function of the collection with this entry's name; the entry itself without one.
  TQDBFunction* Ref();
  const TQDBFunction* Ref() const;

 private:
  friend class TQDBFunctions;
  std::string name_;
  TFieldType resultType_ = ftUnknown;
  std::unique_ptr<TQDBFunctionParams> params_;
  mutable TQDBFunction* ref_ = nullptr;
};

class TQDBFunctions : public TCollection {
 public:
  static constexpr int kMaxFunctions = 1024;

  explicit TQDBFunctions(TPersistent* owner);
  TQDBFunction* Items(int index) const;
  TQDBFunction* CreateFunction(TFieldType resultType, const std::string& functionName);
  TQDBFunction* FindFunction(const std::string& name) const;
  // Raises "Function '%s' not found".
  TQDBFunction* FunctionByName(const std::string& name) const;
  bool IsEqual(const TQDBFunctions& other) const;
  void Assign(const TPersistent* source) override;

  // Fills the engine's table (room for kMaxFunctions) and answers the count.
  uint16_t BuildDefinitions(TFunctionDefinition* table) const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
  void Update(TCollectionItem* item) override;
};

}  // namespace qdb

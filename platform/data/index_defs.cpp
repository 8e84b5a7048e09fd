/*
 * Keeps index definitions and looks them up by name or by key fields. A setter that would change
 * nothing returns early; otherwise it reports through Changed. Lookups come in two strengths:
 * IndexOf and GetIndexForFields let the caller handle a miss, while FindDef and FindIndexForFields
 * turn it into a database error on the owning dataset.
 */
#include "platform/data/index_defs.h"

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

void TIndexDef::SetFields(const std::string& fields) {
  // Key fields and an expression exclude each other, so setting even the same field text must go
  // on while ixExpression is set, in order to clear it.
  if (fields == fields_ && !options_.Contains(ixExpression)) return;
  fields_ = fields;
  options_.Exclude(ixExpression);
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& fields) {
  if (fields == desc_fields_) return;
  desc_fields_ = fields;
  if (!fields.empty()) options_.Include(ixDescending);
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& fields) {
  if (fields == case_ins_fields_) return;
  case_ins_fields_ = fields;
  if (!fields.empty()) options_.Include(ixCaseInsensitive);
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions options) {
  if (options == options_) return;
  options_ = options;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& expression) {
  if (expression == expression_) return;
  expression_ = expression;
  if (!expression.empty()) options_.Include(ixExpression);
  Changed(false);
}

std::string TIndexDef::DisplayName() const {
  if (Name().empty() && options_.Contains(ixPrimary)) return "<Primary>";
  return Name();
}

void TIndexDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TIndexDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  // The members are copied directly because SetFields would drop ixExpression from an expression
  // index.
  AssignNamed(*other, [&] {
    fields_ = other->fields_;
    desc_fields_ = other->desc_fields_;
    case_ins_fields_ = other->case_ins_fields_;
    expression_ = other->expression_;
    options_ = other->options_;
  });
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  if (IndexOf(name) >= 0)
    DatabaseError(FormatText(dbmsg::kDuplicateIndexName, name.c_str()), DataSet());
  BeginUpdate();
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  // Comes after SetFields, which clears ixExpression; this call replaces the whole set, so the
  // caller's options stand as given.
  def->SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::FindDef(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(FormatText(dbmsg::kIndexNotFound, name.c_str()), DataSet());
  return Items(index);
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) const {
  const std::string wanted = LowerCase(fields);
  auto eligible = [&](TIndexDef* def) {
    if (def->Options().Contains(ixExpression)) return false;
    return !case_insensitive || def->Options().Contains(ixCaseInsensitive);
  };
  // An exact match anywhere in the collection wins over an earlier longer index: with "A;B" before
  // "A", asking for "a" returns the second. Field order counts, so "B;A" does not serve "A;B".
  // When case_insensitive is false, case-insensitive indexes qualify as well.
  for (int i = 0; i < Count(); ++i)
    if (eligible(Items(i)) && LowerCase(Items(i)->Fields()) == wanted) return Items(i);
  for (int i = 0; i < Count(); ++i) {
    if (!eligible(Items(i))) continue;
    const std::string key = LowerCase(Items(i)->Fields());
    if (key.size() > wanted.size() && key.compare(0, wanted.size(), wanted) == 0 &&
        key[wanted.size()] == ';')
      return Items(i);
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr)
    DatabaseError(FormatText(dbmsg::kNoIndexForFields, fields.c_str()), DataSet());
  return def;
}

void TIndexDefs::Update() {
  UpdateDefs([this] {
    // A dataset may have nothing to refill: TInMemoryDataSet overrides UpdateIndexDefs with an
    // empty body, so its definitions stay as set in code.
    if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
  });
}

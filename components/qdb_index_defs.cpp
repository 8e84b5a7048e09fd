/*
 * Holds a table's index definitions, copies them to and from the platform's TIndexDef and picks
 * the one that serves a list of fields. The setters keep the key fields, the descending fields and
 * the option flags in step, then report through Changed, so the order in which they are called
 * matters. A search by fields runs Update first, which hands the owner's refill to UpdateDefs;
 * FindDef searches the collection as it stands.
 */
#include "components/qdb_index_defs.h"

#include <memory>

#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

std::string TQDBIndexDef::Fields() const {
  return options_.Contains(ixExpression) ? std::string() : fieldExpression_;
}

void TQDBIndexDef::SetFields(const std::string& value) {
  // Both tests are needed: an expression index with the same text must still lose ixExpression, or
  // Fields() would go on answering an empty list.
  if (value == fieldExpression_ && !options_.Contains(ixExpression)) return;
  options_.Exclude(ixExpression);
  fieldExpression_ = value;
  Changed(false);
}

void TQDBIndexDef::SetDescFields(const std::string& value) {
  if (value == descFields_) return;
  if (!value.empty()) options_.Include(ixDescending);
  descFields_ = value;
  Changed(false);
}

void TQDBIndexDef::SetOptions(TIndexOptions value) {
  if (value == options_) return;
  options_ = value;
  // With key fields "A;B" and no descending list, setting ixDescending stores "A;B" as that list.
  // It is a copy taken now, so a later SetFields leaves it unchanged.
  if (options_.Contains(ixDescending) && descFields_.empty()) descFields_ = fieldExpression_;
  Changed(false);
}

void TQDBIndexDef::SetCompression(TIndexCompression value) {
  compression_ = value;
  Changed(false);
}

void TQDBIndexDef::SetNoKeyStatistics(bool value) {
  noKeyStatistics_ = value;
  Changed(false);
}

std::string TQDBIndexDef::DisplayName() const {
  if (Name().empty() && options_.Contains(ixPrimary)) return "<Primary>";
  return Name();
}

void TQDBIndexDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQDBIndexDef*>(source)) {
    AssignNamed(*other, [&] {
      fieldExpression_ = other->fieldExpression_;
      descFields_ = other->descFields_;
      options_ = other->options_;
      compression_ = other->compression_;
      noKeyStatistics_ = other->noKeyStatistics_;
    });
    return;
  }
  if (const auto* platform = dynamic_cast<const TIndexDef*>(source)) {
    AssignNamed(*platform, [&] {
      fieldExpression_ = platform->Fields();
      descFields_ = platform->DescFields();
      options_ = platform->Options();
      // The platform's definition carries neither setting, so both return to their defaults
      // instead of keeping what this entry held before.
      compression_ = icNone;
      noKeyStatistics_ = false;
    });
    return;
  }
  TNamedItem::Assign(source);
}

void TQDBIndexDef::AssignTo(TPersistent* dest) const {
  auto* platform = dynamic_cast<TIndexDef*>(dest);
  if (platform == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  TCollection* owner = platform->Collection();
  if (owner != nullptr) owner->BeginUpdate();
  platform->SetName(Name());
  platform->SetFields(Fields());
  platform->SetDescFields(descFields_);
  platform->SetOptions(options_);
  if (owner != nullptr) owner->EndUpdate();
}

TQDBIndexDef* TQDBIndexDefs::Add(const std::string& name, const std::string& fields,
                                 TIndexOptions options, const std::string& descFields,
                                 TIndexCompression compression, bool noKeyStatistics) {
  // Checked before BeginUpdate, so a refused name leaves no half-built entry and no open update.
  if (IndexOf(name) >= 0)
    DatabaseError(FormatText(dbmsg::kDuplicateIndexName, name.c_str()), DataSet());
  BeginUpdate();
  TQDBIndexDef* def = AddIndexDef();
  def->SetName(name);
  // The fields go in before the options. SetFields drops ixExpression, which SetOptions then puts
  // back for an expression index, and SetOptions may copy the key fields into an empty descending
  // list.
  def->SetFields(fields);
  def->SetDescFields(descFields);
  // Descending fields given have already set ixDescending; the options keep it.
  if (def->Options().Contains(ixDescending)) options.Include(ixDescending);
  def->SetOptions(options);
  def->SetCompression(compression);
  def->SetNoKeyStatistics(noKeyStatistics);
  EndUpdate();
  return def;
}

TQDBIndexDef* TQDBIndexDefs::FindDef(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(FormatText(dbmsg::kIndexNotFound, name.c_str()), DataSet());
  return Items(index);
}

TQDBIndexDef* TQDBIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  auto eligible = [&](const TQDBIndexDef* def) {
    if (def->Options().Contains(ixExpression)) return false;
    return !caseInsensitive || def->Options().Contains(ixCaseInsensitive);
  };
  // An exact match wins over collection order: with "A;B" stored before "A", asking for "A"
  // returns the second entry. The prefix pass below runs when no exact match exists.
  for (int i = 0; i < Count(); ++i)
    if (eligible(Items(i)) && SameText(Items(i)->Fields(), fields)) return Items(i);
  for (int i = 0; i < Count(); ++i) {
    if (!eligible(Items(i))) continue;
    const std::string key = Items(i)->Fields();
    // The length test comes first, so the prefix comparison and the look at the next character
    // stay within the key.
    if (key.size() < fields.size() || !SameText(key.substr(0, fields.size()), fields)) continue;
    if (key.size() == fields.size() || key[fields.size()] == ';') return Items(i);
  }
  return nullptr;
}

TQDBIndexDef* TQDBIndexDefs::FindIndexForFields(const std::string& fields) {
  TQDBIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr)
    DatabaseError(FormatText(dbmsg::kNoIndexForFields, fields.c_str()), DataSet());
  return def;
}

void TQDBIndexDefs::Update() {
  // Without a refill this does nothing, and the collection keeps the entries it was given.
  if (refill_) UpdateDefs(refill_);
}

}  // namespace qdb

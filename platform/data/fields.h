// TFields: the ordered list of a dataset's fields, with lookup by name (ignoring case) and by
// field number. The list does not own the fields; their TComponent owners do.
#pragma once

#include <string>
#include <vector>

class TDataSet;
class TField;
class TStringList;

class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return static_cast<int>(list_.size()); }
  // Raises EListError "Field index out of range" for a bad index.
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  int IndexOf(const TField* field) const;

  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found" for the dataset.
  TField* FieldByName(const std::string& name) const;
  // The field with that field number, nullptr when none.
  TField* FieldByNumber(int field_no) const;
  void GetFieldNames(TStringList& list) const;

  // Raises "Duplicate field name '%s'" when a field of that name is present.
  void CheckFieldName(const std::string& name) const;
  void Add(TField* field);
  void Remove(TField* field);
  // Forgets every field (without destroying any).
  void Clear() { list_.clear(); }

  std::vector<TField*>::const_iterator begin() const { return list_.begin(); }
  std::vector<TField*>::const_iterator end() const { return list_.end(); }

 private:
  TDataSet* dataset_;
  std::vector<TField*> list_;
};

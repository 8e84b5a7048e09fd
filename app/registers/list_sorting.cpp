#include "app/registers/list_sorting.h"

#include <exception>

#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/exceptions.h"

namespace {

TIndexDef* FindIndex(TClientDataSet& list, const std::string& name) {
  TIndexDefs& defs = list.IndexDefs();
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->Name() == name) return defs.Items(i);
  return nullptr;
}

}  // namespace

void OrdenaPelaColuna(TClientDataSet& list, TField* field) {
  if (field == nullptr || field->Calculated()) return;
  const std::string name = field->FieldName();
  try {
    const bool current = list.IndexName() == name;
    list.IndexDefs().Update();
    TIndexDef* existing = FindIndex(list, name);
    bool descending = false;
    if (existing != nullptr) {
      const bool was_descending =
          existing->Options().Contains(ixDescending) || !existing->DescFields().empty();
      descending = !was_descending;
    }
    if (current || existing == nullptr) {
      if (current) {
        try {
          list.DeleteIndex(name);
        } catch (const EDatabaseError&) {
          // An index already gone needs no deleting; the new one is added below.
        }
      }
      if (descending)
        list.AddIndex(name, name, {}, name);
      else
        list.AddIndex(name, name, {});
    }
    list.IndexDefs().Update();
    if (FindIndex(list, name) != nullptr) list.SetIndexName(name);
    list.First();
  } catch (const std::exception&) {
    // A column that cannot be sorted keeps the list's order.
  }
}

bool HaRegistroEscolhido(TClientDataSet& list) {
  if (!list.Active()) return false;
  if (list.Eof()) {
    try {
      list.Prior();
      if (!list.Bof()) list.Next();
    } catch (const EDatabaseError&) {
      // A list with no row before its end has nothing to step back to.
    }
  }
  return list.Active() && !list.Eof();
}

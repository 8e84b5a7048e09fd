// TMemTable: copying another dataset's structure and rows.
#include "platform/data/mem_table.h"

#include "platform/data/fields.h"

void TMemTable::LoadFromDataSet(TDataSet& source, TMemTableCopyOptions options) {
  source.CheckActive();
  if (options.Contains(mtcpoStructure)) {
    Close();
    FieldDefs().Clear();
    for (TField* field : source.Fields())
      if (field->FieldKind() == fkData)
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size());
  }
  Open();
  // Without mtcpoStructure a table already open stays open: the copied rows join those present,
  // and a pending edit is settled first.
  CheckBrowseMode();
  // Pairs of (this table's field, the source's field of the same name).
  std::vector<std::pair<TField*, TField*>> pairs;
  // Fields without a namesake in the source are never assigned by the copy.
  for (TField* field : Fields()) {
    if (field->FieldKind() != fkData) continue;
    if (TField* from = source.FindField(field->FieldName())) pairs.emplace_back(field, from);
  }
  const TBookmark position = source.GetBookmark();
  source.DisableControls();
  DisableControls();
  try {
    source.First();
    while (!source.Eof()) {
      Append();
      try {
        for (auto& [to, from] : pairs) {
          if (to->IsBlob())
            to->SetAsBytes(from->AsBytes());
          else
            to->SetValue(from->Value());
        }
        Post();
      } catch (...) {
        // Drops the half-filled row, so the table is out of insert state before the next Append or
        // before the error leaves the loop.
        Cancel();
        if (!options.Contains(mtcpoIgnoreErrors)) throw;
      }
      source.Next();
    }
  } catch (...) {
    EnableControls();
    source.EnableControls();
    throw;
  }
  // The bookmarked row may be gone by now, hence the validity test before the source is put back.
  if (!position.empty() && source.BookmarkValid(position)) source.GotoBookmark(position);
  EnableControls();
  source.EnableControls();
  First();
}

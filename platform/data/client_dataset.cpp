// TClientDataSet: opening from the provider's packet, refreshing, and the provider link.
#include "platform/data/client_dataset.h"

#include <deque>
#include <map>

#include "platform/data/db_errors.h"
#include "platform/data/provider.h"
#include "platform/rtl/string_utils.h"

TClientDataSet::TClientDataSet(TComponent* owner) : TInMemoryDataSet(owner), params_(this) {
  SetChangeLog(&log_);
}

// Close runs while the log and the packet still exist. Dropping the provider then withdraws the
// free notification, so the provider does not keep a pointer to a destroyed dataset.
TClientDataSet::~TClientDataSet() {
  Close();
  SetProvider(nullptr);
}

// The free notification is what lets Notification clear provider_ when the provider is destroyed
// first. Setting the same provider again changes nothing.
void TClientDataSet::SetProvider(TDataSetProvider* provider) {
  if (provider == provider_) return;
  if (provider_ != nullptr) provider_->RemoveFreeNotification(this);
  provider_ = provider;
  if (provider_ != nullptr) provider_->FreeNotification(this);
}

void TClientDataSet::Notification(TComponent* component, TOperation operation) {
  TInMemoryDataSet::Notification(component, operation);
  if (operation == TOperation::opRemove && component == provider_) provider_ = nullptr;
}

// A provider set directly wins over the name. The name is looked up at each call, so a provider
// added to the owner later is still found; a component of another class under that name counts as
// not found.
TDataSetProvider* TClientDataSet::FindProvider() const {
  if (provider_ != nullptr) return provider_;
  if (provider_name_.empty() || Owner() == nullptr) return nullptr;
  return dynamic_cast<TDataSetProvider*>(Owner()->FindComponent(provider_name_));
}

TDataSetProvider& TClientDataSet::CheckedProvider() const {
  TDataSetProvider* provider = FindProvider();
  if (provider == nullptr) DatabaseError(dbmsg::kNoDataProvider, this);
  return *provider;
}

void TClientDataSet::FetchParams() {
  CheckedProvider().GetParams(params_);
}

// Takes the field definitions from the first source that applies: the data given to SetData, a
// fetch from the provider, or what the code has defined. A provider name that finds nothing is an
// error even when fields are defined.
void TClientDataSet::InternalOpen() {
  if (incoming_ != nullptr) {
    FieldDefs().Clear();
    for (const TPacketField& field : incoming_->fields)
      FieldDefs().Add(field.name, field.type, field.size, field.required);
  } else if (TDataSetProvider* provider = FindProvider()) {
    packet_ = std::make_unique<TDataPacket>(provider->GetRecords(command_text_, params_));
    FieldDefs().Clear();
    for (const TPacketField& field : packet_->fields)
      FieldDefs().Add(field.name, field.type, field.size, field.required);
  } else if (!provider_name_.empty() || (FieldDefs().Count() == 0 && FieldCount() == 0)) {
    DatabaseError(dbmsg::kNoDataProvider, this);
  }
  try {
    TInMemoryDataSet::InternalOpen();
  } catch (...) {
    // The packet is dropped on failure too, or a later open without a provider would find its rows
    // in LoadRows.
    packet_.reset();
    throw;
  }
  packet_.reset();
}

// Lays a packet row out as a record image. A column's slot is a flag byte followed by the value,
// so a 4-byte column at offset 10 has its flag at 10 and its value at 11 to 14. A null or missing
// value leaves the slot all zero, and values beyond the last column are ignored.
std::vector<uint8_t> TClientDataSet::ImageOf(const std::vector<TPacketValue>& values) {
  std::vector<uint8_t> image(RecordSize());
  for (size_t i = 0; i < values.size() && i < Columns().size(); ++i) {
    if (!values[i]) continue;
    const Column& column = Columns()[i];
    uint8_t* slot = image.data() + column.offset;
    slot[0] = kHasValue;
    // A BLOB slot holds the 4-byte handle of the value in the pool, not the value itself.
    if (column.blob) {
      const int32_t handle = BlobPool().Add(*values[i]);
      std::memcpy(slot + 1, &handle, 4);
    } else {
      // A value longer than the column is cut to its size; a shorter one leaves zeros behind it.
      const size_t size = std::min<size_t>(values[i]->size(), column.size);
      std::memcpy(slot + 1, values[i]->data(), size);
    }
  }
  return image;
}

// With neither incoming data nor a packet, the dataset was defined in code and starts without
// rows. The provider flags are put on the fields here because MatchColumns and ApplyUpdates read
// them back from there.
void TClientDataSet::LoadRows() {
  if (incoming_ != nullptr) {
    LoadData(*incoming_);
    return;
  }
  if (!packet_) return;
  for (const TPacketField& description : packet_->fields)
    if (TField* field = FindField(description.name))
      field->SetProviderFlags(description.provider_flags);
  for (const auto& values : packet_->rows) AppendRow(ImageOf(values));
}

std::vector<int> TClientDataSet::MatchColumns() const {
  std::vector<int> keys, all;
  for (int i = 0; i < static_cast<int>(Columns().size()); ++i) {
    TField* field = FieldByNumber(i + 1);
    if (field != nullptr && field->ProviderFlags().Contains(pfInKey)) keys.push_back(i);
    // BLOB columns stay out of the fallback because their slots hold pool handles, which say
    // nothing about whether two values are equal.
    if (!Columns()[i].blob) all.push_back(i);
  }
  return keys.empty() ? all : keys;
}

// The fetch and the structure checks come before ClearRows, so a failure in them leaves the
// present rows in place. Without a provider the rows stay as they are.
void TClientDataSet::InternalRefresh() {
  if (log_.Count() > 0) DatabaseError(dbmsg::kRefreshPendingUpdates, this);
  TDataSetProvider* provider = FindProvider();
  if (provider == nullptr) return;
  TDataPacket packet = provider->GetRecords(command_text_, params_);
  if (packet.fields.size() != Columns().size())
    DatabaseError(dbmsg::kRefreshStructureChanged, this);
  for (size_t i = 0; i < packet.fields.size(); ++i)
    if (packet.fields[i].type != Columns()[i].type ||
        !SameText(packet.fields[i].name, FieldDefs().Items(static_cast<int>(i))->Name()))
      DatabaseError(dbmsg::kRefreshStructureChanged, this);
  // Rows found again keep their IDs, so their bookmarks stay valid.
  const std::vector<int> match = MatchColumns();
  // Each key has a queue of row IDs, so rows with equal keys are paired in order. If rows 4 and 7
  // share a key and three fetched rows have it, those get 4, 7 and then 0, which marks a row with
  // no earlier match.
  std::map<std::string, std::deque<int32_t>> previous;
  for (const auto& row : Rows()) previous[ValueKey(row->image, match)].push_back(row->id);
  // The cursor's row ID must be read before ClearRows takes the rows away.
  const int32_t keep = CursorRowId();
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> fresh;
  std::vector<std::vector<uint8_t>> images;
  for (const auto& values : packet.rows) images.push_back(ImageOf(values));
  for (auto& image : images) {
    int32_t id = 0;
    auto found = previous.find(ValueKey(image, match));
    if (found != previous.end() && !found->second.empty()) {
      id = found->second.front();
      found->second.pop_front();
    }
    fresh.emplace_back(id, std::move(image));
  }
  ClearRows();
  for (auto& [id, image] : fresh) AppendRow(std::move(image), id);
  RebuildView(keep);
}

// Row IDs go along with the images because the changes name their rows by them. The BLOB pool is
// shared rather than copied, so the handles inside the images stay valid.
TClientData TClientDataSet::Data() {
  CheckActive();
  TClientData data;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef* def = FieldDefs().Items(i);
    TField* field = FieldByNumber(i + 1);
    data.fields.push_back({def->Name(), def->DataType(), def->Size(), def->Required(),
                           field != nullptr ? field->ProviderFlags() : TProviderFlags{}});
  }
  for (const auto& row : Rows()) data.rows.push_back({row->id, row->image, row->deleted});
  data.changes = log_.Changes();
  data.blobs = SharedBlobPool();
  return data;
}

// incoming_ only borrows the caller's data while Open runs, when InternalOpen and LoadRows use it
// in place of the provider. It is cleared on both ways out so that it cannot outlive the data.
void TClientDataSet::SetData(const TClientData& data) {
  Close();
  incoming_ = &data;
  try {
    Open();
  } catch (...) {
    incoming_ = nullptr;
    throw;
  }
  incoming_ = nullptr;
}

void TClientDataSet::LoadData(const TClientData& data) {
  // The images hold handles into this pool, so they can be read only with the same pool in place.
  ShareBlobPool(data.blobs);
  for (const TPacketField& description : data.fields)
    if (TField* field = FindField(description.name))
      field->SetProviderFlags(description.provider_flags);
  // The rows get IDs of this dataset; the changes follow their rows.
  std::map<int32_t, int32_t> ids;
  for (const TClientData::Row& row : data.rows) {
    const int32_t id = AppendRow(row.image);
    ids[row.id] = id;
    if (row.deleted) FindRow(id)->deleted = true;
  }
  std::vector<TChange> changes;
  for (const TChange& change : data.changes) {
    auto found = ids.find(change.row_id);
    // A row that was 7 in the data and became 3 here has its change logged under 3. A change whose
    // row is not in the data is dropped.
    if (found == ids.end()) continue;
    changes.push_back({found->second, change.kind, change.original});
  }
  log_.Assign(std::move(changes));
}

// TClientDataSet: an in-memory dataset fed by a dataset provider. It fetches every row when it
// opens (with its command text and parameters), lets the program browse, sort, filter and edit
// them, keeps a change log against the fetched values, and sends the changes back through the
// provider (ApplyUpdates) or throws them away (CancelUpdates).
//
// The provider is given directly (SetProvider) or by name (SetProviderName: a component of that
// name among the client's owner's components; a name not found there is an error). Without a
// provider the dataset opens empty on the field definitions or persistent fields given in code
// (CreateDataSet).
//
// Refresh fetches again and is refused while changes are pending; rows found again by their key
// fields (pfInKey, else every non-BLOB field) keep their bookmarks. Closing drops the rows and
// the change log.
#pragma once

#include <memory>
#include <string>

#include "platform/data/change_log.h"
#include "platform/data/data_packet.h"
#include "platform/data/in_memory_dataset.h"
#include "platform/data/params.h"

class TDataSetProvider;

// What a client dataset holds, taken whole: the field descriptions, the rows as they stand
// (deleted rows kept for their pending deletion) and the changes not yet applied. Another client
// dataset given it (SetData) shows the same rows and applies the same changes through its own
// provider. The BLOB values are shared: they never change once stored.
struct TClientData {
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
    bool deleted;
  };
  std::vector<TPacketField> fields;
  std::vector<Row> rows;
  std::vector<TChange> changes;
  std::shared_ptr<TBlobPool> blobs;
};

class TClientDataSet : public TInMemoryDataSet {
 public:
  explicit TClientDataSet(TComponent* owner = nullptr);
  ~TClientDataSet() override;

  TDataSetProvider* Provider() const { return provider_; }
  void SetProvider(TDataSetProvider* provider);
  const std::string& ProviderName() const { return provider_name_; }
  void SetProviderName(const std::string& name) { provider_name_ = name; }
  // The SQL the provider hands its source when the client opens (empty: the source's own).
  const std::string& CommandText() const { return command_text_; }
  void SetCommandText(const std::string& text) { command_text_ = text; }
  TParams& Params() { return params_; }
  // Replaces Params with the provider's source's parameters.
  void FetchParams();
  // Opens with no provider, on the field definitions or persistent fields given in code.
  void CreateDataSet() { Open(); }

  // The rows and the pending changes, to hand to another client dataset. The row being edited
  // is not in it until posted.
  TClientData Data();
  // Closes and reopens on `data` in place of a fetch: the same fields, rows and pending changes
  // (a pending insert is applied again by the next ApplyUpdates). The provider is kept.
  void SetData(const TClientData& data);

  // Rows changed since the fetch or the last apply.
  int ChangeCount() const { return log_.Count(); }
  // Those changes, in the order the rows were first changed.
  const std::vector<TChange>& Changes() const { return log_.Changes(); }
  // Sends the changes through the provider and answers how many failed (max_errors: failures
  // tolerated before stopping and rolling back; 0 stops at the first, -1 never stops). Applied
  // changes leave the log; failed ones stay, and after a rollback every one stays.
  int ApplyUpdates(int max_errors);
  // Puts back every row as fetched: inserted rows go, deleted ones return.
  void CancelUpdates();

 protected:
  void InternalOpen() override;
  void LoadRows() override;
  void InternalRefresh() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TDataSetProvider& CheckedProvider() const;
  TDataSetProvider* FindProvider() const;
  std::vector<uint8_t> ImageOf(const std::vector<TPacketValue>& values);
  // The columns that find a row again after a refresh.
  std::vector<int> MatchColumns() const;
  void LoadData(const TClientData& data);

  TDataSetProvider* provider_ = nullptr;
  std::string provider_name_;
  std::string command_text_;
  TParams params_;
  TChangeLog log_;
  std::unique_ptr<TDataPacket> packet_;  // between the fetch and LoadRows
  const TClientData* incoming_ = nullptr;  // during SetData
};

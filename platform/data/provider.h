// TDataSetProvider: feeds a client dataset from a source dataset (a query, as a rule) and
// applies the client's changes back through the source's provider-support calls.
//
// Fetching opens a closed source (and closes it again afterwards), hands it the client's command
// text (only with poAllowCommandText) and parameters, and copies every row with each data
// field's name, type, size, required flag and provider flags as the source has them once open
// (its AfterOpen may set them).
//
// Applying runs inside the source's transaction: when the source is not in one already
// (PSInTransaction) the provider starts its own, commits it when the failures stay within
// MaxErrors and otherwise rolls it back; an outer transaction is left alone. Each change goes
// first to the source's PSUpdateRecord and, when that declines it, to the SQL resolver
// (provider_resolver.h). A failure reaches OnUpdateError as an EUpdateError; whatever the
// response (skip, or abort the rest) it is counted. An exception raised by the handler rolls
// the provider's own transaction back and leaves ApplyUpdates.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_packet.h"
#include "platform/data/db_types.h"
#include "platform/rtl/component.h"

class TDataSet;
class TDeltaDataSet;
class TParams;
class EUpdateError;
class TDataSetProvider;

enum TProviderOption { poAutoRefresh, poAllowCommandText };
using TProviderOptions = EnumSet<TProviderOption>;

// Which fields find the row an UPDATE or DELETE changes: every pfInWhere field, the key fields
// and the changed ones, or the key fields alone.
enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

enum TResolverResponse { rrSkip, rrAbort };

using TResolverErrorEvent =
    std::function<void(TDataSetProvider* sender, TDataSet* delta, EUpdateError& error,
                       TUpdateKind kind, TResolverResponse& response)>;

class TDataSetProvider : public TComponent {
 public:
  explicit TDataSetProvider(TComponent* owner = nullptr);
  ~TDataSetProvider() override;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  TProviderOptions Options() const { return options_; }
  void SetOptions(TProviderOptions options) { options_ = options; }
  TUpdateMode UpdateMode() const { return update_mode_; }
  void SetUpdateMode(TUpdateMode mode) { update_mode_ = mode; }
  TResolverErrorEvent OnUpdateError;

  // The source's rows and field descriptions. A non-empty command text needs
  // poAllowCommandText ("CommandText changes are not allowed"); parameters are handed over when
  // there are any.
  TDataPacket GetRecords(const std::string& command_text, const TParams& params);
  // The source's parameters, copied into `params`.
  void GetParams(TParams& params);
  // Applies the changes in order and answers how many failed; `applied[i]` tells whether
  // change i reached the source and was committed with the rest (all false after a rollback).
  int ApplyUpdates(const std::vector<TDeltaDataSet*>& deltas, int max_errors,
                   std::vector<bool>& applied);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TDataSet& CheckedDataSet() const;
  void ApplyOne(TDeltaDataSet& delta);

  TDataSet* dataset_ = nullptr;
  TProviderOptions options_;
  TUpdateMode update_mode_ = upWhereAll;
};

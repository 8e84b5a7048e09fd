// The enumerations, sets and small types shared by the whole dataset framework: field types,
// dataset states, field kinds, data events, fetch modes and results, options of locate and
// filters, provider flags and update kinds.
//
// The order of TFieldType is the platform's: its ordinals are stored in form files written by
// earlier versions (parameter data), and the ranges the Parts name ("ftBlob .. ftTypedBinary",
// "every type from ftTimeStamp on") follow it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/enum_set.h"

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

// "String", "Integer", ... as shown in type-mismatch messages.
const char* FieldTypeName(TFieldType type);
// ftBlob .. ftTypedBinary, ftOraBlob and ftOraClob.
bool IsBlobType(TFieldType type);

enum TDataSetState {
  dsInactive,      // closed
  dsBrowse,        // open, not editing
  dsEdit,          // editing the active record
  dsInsert,        // editing a new record
  dsSetKey,        // editing a search key or range (datasets with keys)
  dsCalcFields,    // computing the calculated fields of CalcBuffer
  dsFilter,        // testing FilterBuffer against the filter
  dsNewValue,      // fields read and write the new values of the record
  dsOldValue,      // fields read the values before the edit
  dsCurValue,      // fields read the values now stored
  dsBlockRead,     // fetching many records without notifying controls
  dsInternalCalc,  // computing internally calculated fields
  dsOpening,       // the cursor is being opened
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = EnumSet<TProviderFlag>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = EnumSet<TLocateOption>;

enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = EnumSet<TFilterOption>;

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// What a record buffer holds: a fetched record, a position before the first or after the last
// record (a new record being appended), or a new record being inserted.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataEvent {
  deFieldChange,      // info: the TField* whose value changed
  deRecordChange,     // info: the TField* that changed, or 0 for the whole record
  deDataSetChange,    // the records shown changed
  deDataSetScroll,    // info: how many places the buffered window moved
  deLayoutChange,     // fields were added, removed or changed
  deUpdateRecord,     // controls must put their values into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // the dataset is about to leave an edit state
  dePropertyChange,   // a property that changes the structure changed
  deFieldListChange,  // the list of fields changed
  deFocusControl,     // info: a TField** whose control should take the focus
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = EnumSet<TResyncModeFlag>;

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = EnumSet<TFieldAttribute>;

enum TIndexOption {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};
using TIndexOptions = EnumSet<TIndexOption>;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A record buffer: a block the concrete dataset allocates and lays out; the framework only hands
// it back to the dataset's hooks.
using TRecordBuffer = uint8_t*;
// A bookmark: the bytes a concrete dataset writes to find a record again (BookmarkSize long).
using TBookmark = std::vector<uint8_t>;

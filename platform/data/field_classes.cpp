/*
 * Maps a field type to a function that constructs the matching field object. DefaultFieldClass
 * creates nothing itself: it returns the address of a Make instance, which the caller invokes with
 * the new field's owner.
 */
#include "platform/data/field_classes.h"

#include "platform/data/fields_binary.h"
#include "platform/data/fields_blob.h"
#include "platform/data/fields_boolean.h"
#include "platform/data/fields_date.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"

namespace {

// A constructor's address cannot be taken, so this wrapper gives every field class a factory of
// the same pointer type.
template <typename T>
TField* Make(TComponent* owner) {
  return new T(owner);
}

}  // namespace

TField* (*DefaultFieldClass(TFieldType type))(TComponent* owner) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return &Make<TStringField>;
    case ftGuid:
      return &Make<TGuidField>;
    case ftSmallint:
      return &Make<TSmallintField>;
    case ftInteger:
      return &Make<TIntegerField>;
    case ftWord:
      return &Make<TWordField>;
    case ftAutoInc:
      return &Make<TAutoIncField>;
    case ftLargeint:
      return &Make<TLargeintField>;
    case ftBoolean:
      return &Make<TBooleanField>;
    case ftFloat:
      return &Make<TFloatField>;
    case ftCurrency:
      return &Make<TCurrencyField>;
    case ftBCD:
      return &Make<TBCDField>;
    case ftDate:
      return &Make<TDateField>;
    case ftTime:
      return &Make<TTimeField>;
    case ftDateTime:
      return &Make<TDateTimeField>;
    case ftBytes:
      return &Make<TBytesField>;
    case ftVarBytes:
      return &Make<TVarBytesField>;
    case ftMemo:
    case ftFmtMemo:
      return &Make<TMemoField>;
    case ftGraphic:
      return &Make<TGraphicField>;
    // These types share one class, so the factory alone cannot tell them apart.
    // TFieldDef::CreateField passes the exact type on through SetBlobType.
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return &Make<TBlobField>;
    default:
      return nullptr;
  }
}

// The dataset framework's errors: DatabaseError raises EDatabaseError with one of the texts
// below, prefixed with the name of the component concerned ("Query1: Field 'X' not found");
// EUpdateError carries a failed update back to whoever applied it.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/exceptions.h"

class TComponent;

// Being [[noreturn]], a call can end a function that has a result, as in PSExecuteStatement. The
// message goes out as given, with no placeholder filled in, so a text containing %s or %d has to
// be formatted before it is passed here. With the default null component no prefix is added.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// Raised for one record that could not be applied: the message of the error behind it, where it
// happened (Context), the error code of that error and of the previous one, and that error.
class EUpdateError : public EDatabaseError {
 public:
  // The strings and the exception pointer are taken by value and moved into place, so a caller may
  // pass temporaries, as PSGetUpdateException does when it wraps an error.
  EUpdateError(std::string message, std::string context, int error_code, int previous_error,
               std::exception_ptr original)
      : EDatabaseError(std::move(message)),
        context_(std::move(context)),
        error_code_(error_code),
        previous_error_(previous_error),
        original_(std::move(original)) {}

  // Refers to text inside this object, so copy it if it must outlive the error.
  const std::string& Context() const { return context_; }
  int ErrorCode() const { return error_code_; }
  int PreviousError() const { return previous_error_; }
  // Returns another owner of the same exception, so it can still be rethrown after this object is
  // gone.
  std::exception_ptr OriginalException() const { return original_; }

 private:
  std::string context_;
  // 0 when PSGetUpdateException wrapped an exception that was not an EUpdateError and so brought
  // no code.
  int error_code_;
  // Only the code of the earlier error is kept, not the error itself; 0 also stands for no earlier
  // error.
  int previous_error_;
  std::exception_ptr original_;
};

// The framework's message texts ("%s" takes a field, index or parameter name).
namespace dbmsg {
// As inline constexpr arrays these texts can be defined in a header included by many source files
// without clashing at link time.
inline constexpr char kDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char kDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char kDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char kDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char kNotEditing[] = "Dataset is not in edit or insert mode";
inline constexpr char kRecordNotFound[] = "Record not found";
inline constexpr char kFieldNotFound[] = "Field '%s' not found";
inline constexpr char kFieldRequired[] = "Field '%s' must have a value";
inline constexpr char kFieldReadOnly[] = "Field '%s' cannot be modified";
// Takes the field name first and the type name second.
inline constexpr char kFieldAccessError[] = "Cannot access field '%s' as type %s";
// Takes the field name, the expected type and the actual type, in that order; swapping the last
// two still formats but misleads the reader.
inline constexpr char kFieldTypeMismatch[] =
    "Type mismatch for field '%s', expecting: %s actual: %s";
// The two sizes are %d, so they are passed as integers, not as text like the type names above.
inline constexpr char kFieldSizeMismatch[] =
    "Size mismatch for field '%s', expecting: %d actual: %d";
// The value comes before the field name here, and all four arguments are text: "300 is not a valid
// value for field 'Age'. The allowed range is 0 to 255".
inline constexpr char kFieldRangeError[] =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// This text and the float, boolean and date ones below also take the rejected value first and the
// field name second.
inline constexpr char kInvalidIntegerValue[] = "'%s' is not a valid integer value for field '%s'";
inline constexpr char kInvalidFloatValue[] =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr char kInvalidBoolValue[] = "'%s' is not a valid boolean value for field '%s'";
inline constexpr char kInvalidDateValue[] = "'%s' is not a valid date for field '%s'";
inline constexpr char kInvalidFieldValue[] = "Invalid value for field '%s'";
inline constexpr char kDuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr char kFieldNameMissing[] = "Field name missing";
inline constexpr char kFieldUnknownType[] = "Field '%s' is of an unknown type";
inline constexpr char kFieldUnsupportedType[] = "Field '%s' is of an unsupported type";
inline constexpr char kInvalidFieldSize[] = "Invalid field size";
inline constexpr char kFieldHasNoDataSet[] = "Field '%s' has no dataset";
inline constexpr char kLookupInfoError[] = "Lookup information for field '%s' is incomplete";
inline constexpr char kCircularDataLink[] = "Circular data links are not allowed";
inline constexpr char kDuplicateIndexName[] = "Duplicate index name '%s'";
inline constexpr char kIndexNotFound[] = "Index '%s' not found";
inline constexpr char kNoIndexForFields[] = "No index for fields '%s'";
inline constexpr char kIndexFieldType[] = "Field '%s' cannot be used in an index";
inline constexpr char kRefreshPendingUpdates[] = "Must apply updates before refreshing data";
inline constexpr char kRefreshStructureChanged[] = "Field definitions changed; reopen the dataset";
inline constexpr char kNoDataProvider[] = "Missing data provider or data packet";
inline constexpr char kCommandTextNotAllowed[] = "CommandText changes are not allowed";
inline constexpr char kRecordChanged[] = "Record not found or changed by another user";
inline constexpr char kNoKeyFields[] = "Unable to find record. No key specified";
inline constexpr char kNoTableName[] = "Unable to resolve records. Table name not found";
inline constexpr char kNothingToInsert[] = "Record not inserted: no field was assigned";
inline constexpr char kNoSourceDataSet[] = "Provider has no dataset";
inline constexpr char kParameterNotFound[] = "Parameter '%s' not found";
// Raised by Locate and Lookup when the key field list comes out empty, before any record is read.
inline constexpr char kNoFieldsForLocate[] = "No fields specified for locate";
inline constexpr char kNotConnected[] = "Operation cannot be performed on a disconnected database";
// The default PSExecute and PSExecuteStatement raise this.
inline constexpr char kProviderNotSupported[] = "Provider support not available for this dataset";
}  // namespace dbmsg

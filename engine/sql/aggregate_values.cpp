// The values of aggregate columns in result rows: a candidate row's first values, the folding of a
// candidate into its group's stored row, the finishing of averages and deviations, running sums,
// the aggregate expressions and HAVING evaluated over a finished row.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/field_definition.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/result_generation.h"

namespace qdb {

namespace {

// Room for the largest value of a result column that is not a BLOB: 512 characters and a zero.
constexpr size_t kCellSize = 520;

// One column's value in a result row.
struct TCell {
  // A cell starts as NULL; Set makes it a value, and code that fills the bytes directly must clear
  // the flag itself.
  bool null = true;
  std::array<uint8_t, kCellSize> bytes{};

  // Copies through memcpy because the byte array has no alignment for wider types. The caller
  // picks T to match the column's type and tests null first, since a NULL cell's bytes mean
  // nothing.
  template <typename T>
  T As() const {
    T value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  template <typename T>
  void Set(T value) {
    std::memcpy(bytes.data(), &value, sizeof value);
    null = false;
  }
};

TCell ReadCell(const TDataCursor& result, uint16_t fieldNum, const uint8_t* row) {
  TCell cell;
  // GetPhysicalField answers true for a NULL field, hence the direct assignment to the flag.
  cell.null = result.GetPhysicalField(fieldNum, row, cell.bytes.data());
  return cell;
}

void WriteCell(TDataCursor& result, uint16_t fieldNum, uint8_t* row, const TCell& cell) {
  // A null pointer stands for NULL, so a cell read from one row can be written to another without
  // a case for it.
  result.PutPhysicalField(fieldNum, row, cell.null ? nullptr : cell.bytes.data(), false);
}

template <typename T>
TCell CellOf(T value) {
  TCell cell;
  cell.Set(value);
  return cell;
}

template <typename T>
T Load(const uint8_t* bytes) {
  T value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

// Money is a 64-bit count of ten-thousandths: 1.5 has the image 15000. Sums, averages and
// comparisons of BCD columns all work on that image.
Currency LoadMoney(const uint8_t* bytes) {
  return BCDToCurrency(Load<TBcd>(bytes));
}

void StoreMoney(uint8_t* bytes, uint8_t decimals, Currency value) {
  TBcd bcd{};
  CurrencyToBCD(decimals, bcd, value);
  Store(bytes, bcd);
}

// Sums wrap rather than overflow: the widened types leave room for any realistic total.
int32_t AddWrapping(int32_t a, int32_t b) {
  // Added as unsigned, where wrapping is defined; signed overflow would be undefined behaviour.
  // 2147483647 + 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int64_t AddWrapping(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// `total` += `value` for the types a sum holds; other types are left alone.
void AddValue(uint8_t type, uint8_t decimals, uint8_t* total, const uint8_t* value) {
  // SMALLINT and WORD have no case here, as InitAggregateValues has already converted each value
  // to its column's wider type.
  switch (type) {
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      Store(total, AddWrapping(Load<int32_t>(total), Load<int32_t>(value)));
      break;
    case kTypeFloat:
    case kTypeTimeStamp:
      Store(total, Load<double>(total) + Load<double>(value));
      break;
    case kTypeBcd:
      // Money is exact to four places, so that decimal sums do not drift.
      StoreMoney(total, decimals,
                 Currency::FromImage(
                     AddWrapping(LoadMoney(total).Image, LoadMoney(value).Image)));
      break;
    case kTypeLargeInt:
      Store(total, AddWrapping(Load<int64_t>(total), Load<int64_t>(value)));
      break;
    default:
      break;
  }
}

template <typename T>
int Order(T a, T b) {
  // Order(3, 5) is 0 - 1 = -1 and Order(5, 3) is 1 - 0 = 1. Comparing instead of subtracting
  // cannot overflow.
  return (b < a) - (a < b);
}

// -1, 0 or 1: how `a` sorts against `b`; texts by the locale, with case.
int CompareValues(uint8_t type, int32_t localeID, const uint8_t* a, const uint8_t* b) {
  switch (type) {
    case kTypeString:
      return CompareLocaleStrings(localeID, reinterpret_cast<const char*>(a),
                                  reinterpret_cast<const char*>(b), 0, false);
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      return Order(Load<int32_t>(a), Load<int32_t>(b));
    case kTypeSmallInt:
    case kTypeBoolean:
      return Order(Load<int16_t>(a), Load<int16_t>(b));
    case kTypeWord:
      return Order(Load<uint16_t>(a), Load<uint16_t>(b));
    case kTypeFloat:
    case kTypeTimeStamp:
      return Order(Load<double>(a), Load<double>(b));
    case kTypeBcd:
      return Order(LoadMoney(a).Image, LoadMoney(b).Image);
    case kTypeLargeInt:
      return Order(Load<int64_t>(a), Load<int64_t>(b));
    // A type without an order compares equal, so MIN and MAX keep the first value they met.
    default:
      return 0;
  }
}

// value / count rounded to the nearest integer, ties to the even one.
int64_t DivideHalfEven(int64_t value, int64_t count) {
  // The count must be positive. 5 / 2 leaves quotient 2 with a tie and stays 2; 7 / 2 leaves 3
  // with a tie and becomes 4; -7 / 2 becomes -4. The direction comes from the value and not the
  // quotient, which is 0 for -2 / 3, where the result must be -1.
  int64_t quotient = value / count;
  const int64_t remainder = value % count;
  const int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
  if (twice > count || (twice == count && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
  return quotient;
}

int32_t CountOf(const TDataCursor& result, uint16_t countNum, const uint8_t* row) {
  // Number 0 marks a column without a count column. The callers take a count of 0 as a sign not to
  // divide.
  if (countNum == 0) return 0;
  const TCell count = ReadCell(result, countNum, row);
  return count.null ? 0 : count.As<int32_t>();
}

const std::string& SeparatorOf(const TResultField& column) {
  // Static, because the function returns a reference to it.
  static const std::string comma = ",";
  return column.ListSeparator.empty() ? comma : column.ListSeparator;
}

}  // namespace

// Makes the candidate row stand for a group of one source row: each aggregate's argument is
// evaluated on the current records and stored as that group's total. MergeGroupValues can then
// fold candidates together without looking at the source again. Columns whose argument is NULL are
// mostly left unwritten, so the record must arrive with them NULL.
void TDataQuery::InitAggregateValues(uint8_t* resultRecord) {
  TDataCursor& result = *ResultTable;
  for (const auto& column : ResultFields) {
    const TResultCalculation calculation = column->CalculationType;
    if (calculation == rcNone || !column->ExpressionTokens) continue;
    const uint16_t num = column->ResultNum;
    // Counting rows needs no argument, so nothing is evaluated and no NULL can make the row count
    // 0.
    if (column->CountAll) {
      WriteCell(result, num, resultRecord, CellOf<int32_t>(1));
      continue;
    }
    TExpToken* argument = column->ExpressionTokens->GetArgumentExpToken(0);
    if (argument == nullptr) continue;
    EvaluateExpression(*argument, nullptr, this, CurrentRecordFieldValue, LocaleID);
    const bool null = argument->IsNull;
    switch (calculation) {
      case rcCount:
        // A NULL first value counts 0, as a group of NULLs must.
        WriteCell(result, num, resultRecord, CellOf<int32_t>(null ? 0 : 1));
        break;
      case rcList:
        if (!null) PutResultBlob(num, resultRecord, *argument);
        break;
      // A deviation is gathered in three columns: its own holds the sum of squares, SumNum the
      // plain sum and CountNum the number of values. FinishAverages needs all three.
      case rcStdDev: {
        if (null) break;
        const auto value =
            static_cast<double>(ValueToExtended(argument->DataType, argument->Value()));
        WriteCell(result, num, resultRecord, CellOf(value * value));
        if (column->SumNum != 0) WriteCell(result, column->SumNum, resultRecord, CellOf(value));
        if (column->CountNum != 0)
          WriteCell(result, column->CountNum, resultRecord, CellOf<int32_t>(1));
        break;
      }
      default: {
        if (null) break;
        const TFieldDefinition* field = result.GetPhysicalFieldDefinition(num);
        if (field == nullptr) break;
        TCell cell;
        // At most 519 bytes are copied into the zeroed cell, so a text that is cut short still
        // ends in a zero.
        const auto size =
            static_cast<uint16_t>(std::clamp<int32_t>(argument->DataSize(), 0, kCellSize - 1));
        std::copy_n(argument->Value(), size, cell.bytes.begin());
        // Sums take the wider type of their column (a SMALLINT's sum an INTEGER, an INTEGER's a
        // LARGEINT); a value that does not convert stays NULL.
        if (!ConvertValue(argument->DataType, size, argument->DataDecimals, field->DataType,
                          field->DataSize, field->DataDecimals, cell.bytes.data()))
          break;
        cell.null = false;
        WriteCell(result, num, resultRecord, cell);
        // Counted only after the value was stored, so NULL and unconvertible values do not weigh
        // on the average.
        if (calculation == rcAvg && column->CountNum != 0)
          WriteCell(result, column->CountNum, resultRecord, CellOf<int32_t>(1));
        break;
      }
    }
  }
}

// Folds a candidate of one source row into its group's stored row. LIST columns go first, in a
// pass of their own, because their texts live in BLOBs; the other columns are combined cell by
// cell. The candidate's LIST BLOBs may be released here, so its lists cannot be read afterwards.
void TDataQuery::MergeGroupValues(uint8_t* storedRecord, uint8_t* candidateRecord) {
  TDataCursor& result = *ResultTable;
  // The candidate holds each LIST text open in its own BLOB; the texts are taken and its BLOBs
  // given back first, since the stored row's write must find no other row's changed BLOB.
  std::vector<std::pair<const TResultField*, std::string>> lists;
  for (const auto& column : ResultFields) {
    if (column->CalculationType != rcList) continue;
    const uint16_t num = column->ResultNum;
    if (!result.ValidBlobHandle(num, candidateRecord, true)) continue;
    const int32_t size = result.GetBlobSize(num, candidateRecord, true);
    // The separator is put before the candidate's text so that one write appends both: with "a"
    // stored and "b" arriving, ",b" is added and the list reads "a,b".
    std::string text = SeparatorOf(*column);
    const size_t start = text.size();
    text.resize(start + static_cast<size_t>(std::max(size, 0)));
    if (size > 0) result.GetBlob(num, candidateRecord, 0, text.data() + start, size, true);
    lists.emplace_back(column.get(), std::move(text));
  }
  if (!lists.empty()) result.ReleaseBlobHandles(candidateRecord, true);
  for (const auto& [column, text] : lists) {
    // OpenBlob's result serves as the offset of the write, which is how the text lands behind what
    // is stored.
    const int32_t end =
        result.OpenBlob(column->ResultNum, storedRecord, bmReadWrite, {.UsePhysicalFields = true});
    result.PutBlob(column->ResultNum, storedRecord, end, text.data(),
                   static_cast<int32_t>(text.size()), true);
  }
  for (const auto& column : ResultFields) {
    const TResultCalculation calculation = column->CalculationType;
    if (calculation == rcNone || calculation == rcList) continue;
    const uint16_t num = column->ResultNum;
    const TCell candidate = ReadCell(result, num, candidateRecord);
    // NULL adds nothing to any aggregate, and skipping it here also keeps it out of the count and
    // the sum below.
    if (candidate.null) continue;
    TCell stored = ReadCell(result, num, storedRecord);
    // A group that has met only NULLs so far takes the candidate as it is; CombineAggregateValue
    // expects two real values.
    if (stored.null)
      stored = candidate;
    else
      CombineAggregateValue(*column, stored.bytes.data(), candidate.bytes.data());
    WriteCell(result, num, storedRecord, stored);
    // The plain sum moves together with the sum of squares above; if one missed a value, the
    // deviation would be wrong.
    if (calculation == rcStdDev && column->SumNum != 0) {
      const TCell candidateSum = ReadCell(result, column->SumNum, candidateRecord);
      TCell storedSum = ReadCell(result, column->SumNum, storedRecord);
      if (storedSum.null)
        storedSum = candidateSum;
      else if (!candidateSum.null)
        storedSum.Set(storedSum.As<double>() + candidateSum.As<double>());
      WriteCell(result, column->SumNum, storedRecord, storedSum);
    }
    // Reached only for a candidate that is not NULL and stands for one source row, hence the 1.
    // The values 10, NULL and 20 give sum 30 and count 2, so an average of 15.
    if ((calculation == rcAvg || calculation == rcStdDev) && column->CountNum != 0)
      WriteCell(result, column->CountNum, storedRecord,
                CellOf<int32_t>(CountOf(result, column->CountNum, storedRecord) + 1));
  }
}

// Works in place on the stored bytes, which must have room for a whole cell. Both values must be
// non-NULL and of the column's result type.
void TDataQuery::CombineAggregateValue(const TResultField& column, uint8_t* stored,
                                       const uint8_t* candidate) {
  const uint8_t type = column.ResultDataType;
  switch (column.CalculationType) {
    // A running sum is first summed within its group like a plain one; AddRunningSums later
    // carries it from row to row.
    case rcSum:
    case rcRunSum:
    case rcAvg:
      AddValue(type, column.ResultDataDecimals, stored, candidate);
      break;
    case rcCount:
      // The candidate counts 1, or 0 for a NULL value.
      Store(stored, AddWrapping(Load<int32_t>(stored), Load<int32_t>(candidate)));
      break;
    case rcStdDev:
      // Both sides are already squares, so they are only added.
      Store(stored, Load<double>(stored) + Load<double>(candidate));
      break;
    case rcMin:
    case rcMax: {
      const int order = CompareValues(type, LocaleID, candidate, stored);
      // The stored value stays unless the candidate is strictly better. For MIN with 5 stored, a
      // candidate 3 gives -1 and replaces it, while 7 gives 1 and an equal 5 gives 0, and both
      // leave it.
      if (column.CalculationType == rcMin ? order >= 0 : order <= 0) break;
      const TFieldDefinition* field = ResultTable->GetPhysicalFieldDefinition(column.ResultNum);
      if (field != nullptr)
        std::copy_n(candidate, std::min<size_t>(field->DataSize, kCellSize), stored);
      break;
    }
    default:
      break;
  }
}

// Turns the gathered totals into final values in the same columns. It must run once for each row
// and after its last merge: a second run would divide an average again, and a later merge would
// add a value to an average.
void TDataQuery::FinishAverages(uint8_t* resultRecord) {
  TDataCursor& result = *ResultTable;
  for (const auto& column : ResultFields) {
    const uint16_t num = column->ResultNum;
    if (column->CalculationType == rcAvg) {
      TCell value = ReadCell(result, num, resultRecord);
      // A group of NULLs alone has no average and stays NULL.
      if (value.null) continue;
      const int32_t count = CountOf(result, column->CountNum, resultRecord);
      uint8_t* bytes = value.bytes.data();
      switch (column->ResultDataType) {
        case kTypeInteger:
        case kTypeDate:
        case kTypeTime:
          // Integer division drops the fraction toward zero: 7 over 2 values gives 3, and -7 gives
          // -3.
          Store<int32_t>(bytes, count == 0 ? 0 : Load<int32_t>(bytes) / count);
          break;
        case kTypeFloat:
        case kTypeTimeStamp:
          Store<double>(bytes, count == 0 ? 0 : Load<double>(bytes) / count);
          break;
        case kTypeBcd:
          // Divides the image, so rounding happens at the fourth decimal: 0.0007 over 2 values is
          // image 7 / 2, which rounds to 4, or 0.0004.
          StoreMoney(bytes, column->ResultDataDecimals,
                     Currency::FromImage(
                         count == 0 ? 0 : DivideHalfEven(LoadMoney(bytes).Image, count)));
          break;
        case kTypeLargeInt:
          Store<int64_t>(bytes, count == 0 ? 0 : Load<int64_t>(bytes) / count);
          break;
        default:
          break;
      }
      WriteCell(result, num, resultRecord, value);
    } else if (column->CalculationType == rcStdDev && column->SumNum != 0) {
      const TCell sum = ReadCell(result, column->SumNum, resultRecord);
      if (sum.null) continue;
      const int32_t count = CountOf(result, column->CountNum, resultRecord);
      const TCell squares = ReadCell(result, num, resultRecord);
      // With n values, the squared distances from the mean add up to q - s * s / n, so the single
      // values are not needed. For 2, 4 and 6, q is 56 and s is 12: 56 - 144 / 3 = 8, divided by n
      // - 1 = 2 gives 4, and the deviation is 2.
      const double s = sum.As<double>();
      const double q = squares.null ? 0 : squares.As<double>();
      // Rounding can leave the difference a little below 0 for equal values; the deviation is
      // then 0, not the root of a negative number.
      const double spread = std::max(0.0, q - (count == 0 ? 0 : s * s / count));
      // A single value has no spread, and n - 1 would be a division by zero.
      const double deviation = count <= 1 ? 0 : std::sqrt(spread / (count - 1));
      WriteCell(result, num, resultRecord, CellOf(deviation));
    }
  }
}

// The aggregate calls inside these expressions have become references to columns of this same row,
// so FinishAverages must have run first; otherwise an expression over an average would see the
// sum.
void TDataQuery::CalculateAggregateExpressions(uint8_t* resultRecord) {
  for (const auto& field : ResultFields) {
    if (!field->IsAggregateExpression || !field->ExpressionTokens) continue;
    TExpToken& tokens = *field->ExpressionTokens;
    EvaluateExpression(tokens, resultRecord, this, ResultRecordFieldValue, LocaleID);
    PutColumnValue(*field, resultRecord, tokens);
  }
}

// Reads the finished result row, as the expressions above do. A query without HAVING keeps every
// row.
bool TDataQuery::EvaluateHaving(uint8_t* resultRecord) {
  if (!HavingTokens) return true;
  EvaluateExpression(*HavingTokens, resultRecord, this, ResultRecordFieldValue, LocaleID);
  return IsTrueValue(*HavingTokens);
}

// Starts the totals from a row that keeps its own values. That row must not go through
// AddRunningSums as well, or it would be counted twice.
void TDataQuery::InitRunningSums(const uint8_t* resultRecord, uint8_t* running) {
  TDataCursor& result = *ResultTable;
  for (const auto& column : ResultFields)
    if (column->CalculationType == rcRunSum)
      WriteCell(result, column->ResultNum, running,
                ReadCell(result, column->ResultNum, resultRecord));
}

// Adds the row's value to the total and shows the new total in the row. After a first row of 10,
// the rows NULL and 5 become 10 and 15: a NULL adds nothing but still shows the total so far.
// While no value has been met, the column stays NULL.
void TDataQuery::AddRunningSums(uint8_t* resultRecord, uint8_t* running) {
  TDataCursor& result = *ResultTable;
  for (const auto& column : ResultFields) {
    if (column->CalculationType != rcRunSum) continue;
    const uint16_t num = column->ResultNum;
    const TCell value = ReadCell(result, num, resultRecord);
    TCell total = ReadCell(result, num, running);
    if (!value.null) {
      if (total.null) {
        // The first value met starts the total; its row keeps it as it is.
        WriteCell(result, num, running, value);
        continue;
      }
      AddValue(column->ResultDataType, column->ResultDataDecimals, total.bytes.data(),
               value.bytes.data());
      WriteCell(result, num, running, total);
    }
    if (!total.null) WriteCell(result, num, resultRecord, total);
  }
}

// Supplies field values to EvaluateExpression from a result row; clientData must be the query. The
// field number is the result column's, set when the reference was resolved.
bool TDataQuery::ResultRecordFieldValue(void* clientData, void* recordData, TExpToken* fieldToken) {
  const auto& query = *static_cast<const TDataQuery*>(clientData);
  const auto* row = static_cast<const uint8_t*>(recordData);
  TDataCursor* result = query.ResultTable;
  const TFieldDefinition* field =
      result != nullptr ? result->GetPhysicalFieldDefinition(fieldToken->FieldNumber) : nullptr;
  // A missing column or row reads as NULL and still answers true, so the evaluation goes on.
  if (field == nullptr || row == nullptr) {
    fieldToken->IsNull = true;
    return true;
  }
  if (field->DataType == kTypeBlob) {
    TDataCursor::GetFilterFieldValue(result, recordData, fieldToken);
    fieldToken->DataSource = nullptr;
    return true;
  }
  // The size is set before the read, as the field's full width is written into Value().
  fieldToken->SetDataSize(field->DataSize);
  fieldToken->IsNull = result->GetPhysicalField(fieldToken->FieldNumber, row, fieldToken->Value());
  // Narrow text is cut to its real length plus the closing zero, so "abc" has size 4 however wide
  // the column. Wide text is left out because its characters can contain zero bytes, where strnlen
  // would stop too early.
  if (field->DataType == kTypeString && field->SubType != kSubTypeWideChar) {
    const auto* text = reinterpret_cast<const char*>(fieldToken->Value());
    fieldToken->SetDataSize(static_cast<int32_t>(strnlen(text, field->DataSize)) + 1);
  }
  return true;
}

}  // namespace qdb

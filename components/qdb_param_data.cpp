// The engine encoding of one parameter's value, and the "Data" form of saved parameter lists.
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "components/engine_text.h"
#include "components/qdb_params.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace qdb {

namespace {

bool IsMemoType(TFieldType type) {
  return type == ftMemo || type == ftFmtMemo;
}

// ftBlob .. ftTypedBinary apart from the memos: raw bytes, never converted.
bool IsBinaryBlobType(TFieldType type) {
  // Relies on the order of the TFieldType enumeration: each type from ftBlob to ftTypedBinary
  // counts as a blob.
  return type >= ftBlob && type <= ftTypedBinary && !IsMemoType(type);
}

template <typename T>
std::vector<uint8_t> Bytes(T value) {
  // Copies the value's memory as it lies, so the byte order is that of the machine.
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// For a std::string the compiler prefers this overload to the template, which would copy the
// string object itself instead of its characters.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Engine text up to its terminator, read no further than size.
std::string ZeroTerminated(const uint8_t* buffer, size_t size) {
  // The four bytes 'A', 'B', 0, 'C' give "AB". Without a zero byte the whole size is taken, so the
  // buffer need not be terminated.
  const void* end = std::memchr(buffer, 0, size);
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - buffer) : size;
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

constexpr char kShortValue[] = "The value of parameter '%s' is shorter than its type";

template <typename T>
T Read(const TQDBParam& param, const uint8_t* buffer, size_t size) {
  // A buffer longer than the type is accepted and its remaining bytes ignored; a shorter one
  // raises before anything is read. The memcpy below lets the buffer start at an unaligned
  // address.
  if (size < sizeof(T)) DatabaseError(FormatText(kShortValue, param.Name().c_str()));
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

}  // namespace

bool IsStringParamType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

void TQDBParam::TypeError() const {
  const char* message =
      DataType() == ftUnknown ? dbmsg::kFieldUnknownType : dbmsg::kFieldUnsupportedType;
  DatabaseError(FormatText(message, name_.c_str()), OwnerComponent());
}

// Encodes the value by DataType(), not by what the Variant holds. Null is not marked in the
// result: the getters answer an empty text or zero, so a null string yields a single zero byte and
// a null ftInteger four. Callers must carry the null flag separately, as the saved form does. A
// type without an encoding ends in TypeError.
std::vector<uint8_t> TQDBParam::GetData() const {
  const TFieldType type = DataType();
  if (IsStringParamType(type) || type == ftMemo) {
    std::string text = ToEngineText(AsString());
    text.push_back('\0');
    return Bytes(text);
  }
  // Unlike ftMemo, a formatted memo gets no terminator.
  if (type == ftFmtMemo) return Bytes(ToEngineText(AsString()));
  if (IsBinaryBlobType(type)) return Bytes(AsString());
  switch (type) {
    case ftSmallint:
    case ftWord:
      // Both types share one 16-bit pattern: a smallint of -1 is stored as 0xFFFF, and SetData
      // gets the sign back by reading it as int16_t.
      return Bytes(static_cast<uint16_t>(AsInteger()));
    case ftBoolean:
      return Bytes(static_cast<uint16_t>(AsBoolean() ? 1 : 0));
    case ftInteger:
    case ftAutoInc:
      return Bytes(AsInteger());
    case ftLargeint:
      return Bytes(AsLargeInt());
    case ftFloat:
    case ftCurrency:
      return Bytes(AsFloat());
    case ftBCD: {
      TBcd bcd{};
      CurrToBCD(AsCurrency(), bcd, 32, 4);
      return Bytes(bcd);
    }
    case ftDate:
      return Bytes(DateTimeToTimeStamp(AsDateTime()).Date);
    case ftTime:
      return Bytes(DateTimeToTimeStamp(AsDateTime()).Time);
    case ftDateTime: {
      const TTimeStamp stamp = DateTimeToTimeStamp(AsDateTime());
      // One double holds milliseconds, days times kMSecsPerDay plus the time of day. The
      // multiplication is done in double because the product exceeds 32 bits after a few weeks'
      // worth of days.
      return Bytes(static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
    }
    case ftBytes:
    case ftVarBytes:
      // A value that is not an array yields no bytes instead of an error.
      return !IsNull() && Value().IsArray() ? Value().AsBytes() : std::vector<uint8_t>();
    default:
      TypeError();
  }
}

size_t TQDBParam::GetDataSize() const {
  return GetData().size();
}

void TQDBParam::SetBlobData(const uint8_t* buffer, size_t size) {
  SetAsBlob(std::string(reinterpret_cast<const char*>(buffer), size));
}

void TQDBParam::SetBlobBytes(const uint8_t* buffer, size_t size) {
  const TFieldType type = DataType();
  if (IsMemoType(type))
    SetTyped(type, Variant(FromEngineText({reinterpret_cast<const char*>(buffer), size})));
  else
    SetBlobData(buffer, size);
}

// Decodes by the type already set, so SetDataType must come first. Strings and blobs end at the
// first zero byte; fixed-size types go through Read, which raises on a short buffer.
void TQDBParam::SetData(const uint8_t* buffer, size_t size) {
  const TFieldType type = DataType();
  if (IsStringParamType(type)) {
    SetValue(Variant(FromEngineText(ZeroTerminated(buffer, size))));
    return;
  }
  if (type >= ftBlob && type <= ftTypedBinary) {
    const std::string bytes = ZeroTerminated(buffer, size);
    SetBlobBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return;
  }
  switch (type) {
    case ftSmallint:
      SetAsSmallInt(Read<int16_t>(*this, buffer, size));
      break;
    case ftInteger:
    case ftAutoInc:
      SetAsInteger(Read<int32_t>(*this, buffer, size));
      break;
    case ftWord:
      SetAsWord(Read<uint16_t>(*this, buffer, size));
      break;
    case ftBoolean:
      SetAsBoolean(Read<uint16_t>(*this, buffer, size) != 0);
      break;
    case ftFloat:
      SetAsFloat(Read<double>(*this, buffer, size));
      break;
    case ftCurrency:
      SetAsCurrency(Currency::FromDouble(Read<double>(*this, buffer, size)));
      break;
    case ftBCD: {
      Currency value{};
      // A BCD number that does not fit Currency becomes zero instead of an error.
      if (!BCDToCurr(Read<TBcd>(*this, buffer, size), value)) value = Currency{};
      SetAsBCD(value);
      break;
    }
    case ftDate:
      SetAsDate(TimeStampToDateTime({0, Read<int32_t>(*this, buffer, size)}));
      break;
    case ftTime:
      // TTimeStamp takes the time first, then the day. kDateDelta is the day that TDateTime counts
      // as zero, so the result holds a time of day alone.
      SetAsTime(TimeStampToDateTime({Read<int32_t>(*this, buffer, size), kDateDelta}));
      break;
    case ftDateTime: {
      const double msecs = Read<double>(*this, buffer, size);
      const double days = msecs / kMSecsPerDay;
      // Written as a negated range test so that NaN, which fails both comparisons, also ends as 0.
      // The upper bound keeps the day number below within int32_t.
      if (!(days >= 0 && days <= std::numeric_limits<int32_t>::max()))
        SetAsDateTime(0);
      else {
        // Rounds to whole milliseconds before splitting, so a fraction can carry into the next
        // day. For example 172801000.6 becomes 172801001, which is day 2 and 1001 ms.
        const auto whole = static_cast<int64_t>(msecs + 0.5);
        SetAsDateTime(TimeStampToDateTime({static_cast<int32_t>(whole % 86400000),
                                           static_cast<int32_t>(whole / 86400000)}));
      }
      break;
    }
    case ftLargeint:
      SetAsLargeInt(Read<int64_t>(*this, buffer, size));
      break;
    default:
      TypeError();
  }
}

namespace {

constexpr char kDamagedData[] = "The saved parameter list is damaged";

// Reads the "Data" form, every count and size checked against what the stream still holds.
class TDataReader {
 public:
  explicit TDataReader(TStream& stream) : stream_(stream) {
    left_ = stream.Size() - stream.Position();
  }
  uint8_t Byte() { return Take<uint8_t>(); }
  // Reads a count and refuses it unless that many items of the smallest size can still follow.
  // With 20 bytes left after the count, 3 items of 7 bytes need 21 and are refused. The product is
  // 64-bit, so a huge count cannot wrap past the test, and no memory is reserved for it
  // beforehand.
  int32_t Count(int64_t smallestItem) {
    const int32_t count = Take<int32_t>();
    if (count < 0 || count * smallestItem > left_) DatabaseError(kDamagedData);
    return count;
  }
  // Does not check the size itself: callers pass one that Count(1) has already compared with the
  // bytes left.
  std::string Block(int32_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    stream_.ReadBuffer(bytes.data(), size);
    left_ -= size;
    return bytes;
  }

 private:
  template <typename T>
  T Take() {
    if (left_ < static_cast<int64_t>(sizeof(T))) DatabaseError(kDamagedData);
    T value;
    stream_.ReadBuffer(&value, sizeof value);
    left_ -= static_cast<int64_t>(sizeof value);
    return value;
  }
  TStream& stream_;
  int64_t left_;
};

}  // namespace

void TQDBParams::ReadData(TStream& stream) {
  TDataReader reader(stream);
  // Built aside, so a damaged stream leaves the collection as it was.
  TQDBParams read(ownerComponent_);
  // Each entry holds at least a name length, a type, a null flag and a bound flag.
  const int32_t count = reader.Count(7);
  for (int32_t i = 0; i < count; ++i) {
    auto* param = static_cast<TQDBParam*>(read.Add());
    param->SetName(FromEngineText(reader.Block(reader.Count(1))));
    const uint8_t type = reader.Byte();
    // Checked before the cast, so no number beyond the last accepted type becomes a TFieldType.
    if (type > ftFMTBcd) DatabaseError(kDamagedData);
    param->SetDataType(static_cast<TFieldType>(type));
    // An entry of unknown type has no data block; its null flag follows the type directly.
    if (type != ftUnknown) {
      const std::string data = reader.Block(reader.Count(1));
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      // Blobs bypass SetData, which would cut them at their first zero byte; here the block's
      // stored size decides.
      if (type >= ftBlob && type <= ftTypedBinary)
        param->SetBlobBytes(bytes, data.size());
      else
        param->SetData(bytes, data.size());
    }
    // The flags are applied after the value, because storing a value also sets the null and bound
    // state. The null is written straight into the shared entry's data_, which leaves its type
    // alone.
    if (reader.Byte() != 0) param->Ref()->data_ = Variant::Null();
    param->SetBound(reader.Byte() != 0);
  }
  BeginUpdate();
  // The old entries go once the whole stream has been read. Each SetCollection below takes the
  // first entry out of the temporary list, which ends the loop and keeps the order.
  Clear();
  while (read.Count() > 0) read.Item(0)->SetCollection(this);
  EndUpdate();
}

}  // namespace qdb

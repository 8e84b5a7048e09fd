// TQDBEngine's value texts, full-text words and locales: forwarders to the engine with the text conversion.
#include "components/engine_text.h"
#include "components/qdb_engine.h"
#include "engine/base/canonical_text.h"
#include "engine/base/char_classes.h"
#include "engine/base/data_locales.h"
#include "engine/base/string_routines.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/string_list.h"

namespace qdb {

std::string TQDBEngine::DateToAnsiStr(TDateTime value) {
  // The qdb:: picks the engine's free function; without it the name finds this member first and
  // the method calls itself without end. The same holds for the other forwarders that share their
  // name with the engine's routine.
  return qdb::DateToAnsiStr(value);
}

std::string TQDBEngine::TimeToAnsiStr(TDateTime value, bool militaryTime) {
  return qdb::TimeToAnsiStr(value, militaryTime);
}

std::string TQDBEngine::DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  return qdb::DateTimeToAnsiStr(value, militaryTime);
}

TDateTime TQDBEngine::AnsiStrToDate(const std::string& value) {
  // ToEngineText runs inside the lambda, so an error in converting the text goes through
  // TEngineCall::Run just as one in parsing the date does.
  return TEngineCall::Run([&] { return qdb::AnsiStrToDate(ToEngineText(value)); });
}

TDateTime TQDBEngine::AnsiStrToTime(const std::string& value) {
  return TEngineCall::Run([&] { return qdb::AnsiStrToTime(ToEngineText(value)); });
}

TDateTime TQDBEngine::AnsiStrToDateTime(const std::string& value) {
  return TEngineCall::Run([&] { return qdb::AnsiStrToDateTime(ToEngineText(value)); });
}

std::string TQDBEngine::BooleanToAnsiStr(bool value) {
  return qdb::BooleanToAnsiStr(value);
}

bool TQDBEngine::AnsiStrToBoolean(const std::string& value) {
  return TEngineCall::Run([&] { return qdb::AnsiStrToBoolean(ToEngineText(value)); });
}

std::string TQDBEngine::FloatToAnsiStr(double value) {
  return qdb::FloatToAnsiStr(value);
}

double TQDBEngine::AnsiStrToFloat(const std::string& value) {
  return TEngineCall::Run([&] { return qdb::AnsiStrToFloat(ToEngineText(value)); });
}

std::string TQDBEngine::CurrToAnsiStr(Currency value) {
  return qdb::CurrToAnsiStr(value);
}

Currency TQDBEngine::AnsiStrToCurr(const std::string& value) {
  return TEngineCall::Run([&] { return qdb::AnsiStrToCurr(ToEngineText(value)); });
}

std::string TQDBEngine::QuotedSQLStr(const std::string& value) {
  // Quoting works on the engine's form of the text: value is converted first, and the quoted
  // result is converted back for the caller.
  return FromEngineText(QuoteSQLStr(ToEngineText(value)));
}

void TQDBEngine::BuildWordList(const std::string& tableName, const std::string& fieldName,
                               const std::string& wordBuffer, TQDBStringList& wordList,
                               const std::string& spaceChars, const std::string& includeChars,
                               const TWordListOptions& options) const {
  TEngineCall::Run([&] {
    // The converted text is kept in a local because the engine gets a bare pointer into it, which
    // must hold until the call returns. The length passed is that of the converted text, which can
    // differ from wordBuffer's when a character takes another number of bytes.
    const std::string text = ToEngineText(wordBuffer);
    Instance().Handle().BuildWordList(ToEngineText(tableName), ToEngineText(fieldName),
                                      text.data(), static_cast<int32_t>(text.size()), wordList,
                                      StrToCharSet(ToEngineText(spaceChars)),
                                      StrToCharSet(ToEngineText(includeChars)), options);
  });
}

void TQDBEngine::GetDefaultTextIndexParams(TQDBStringList& stopWordsList,
                                           std::string& textSpaceChars,
                                           std::string& textIncludeChars) {
  TCharSet space, include;
  // The engine fills character sets; the caller gets them as texts, the form in which
  // BuildWordList takes spaceChars and includeChars.
  TDataEngine::GetDefaultTextIndexParams(stopWordsList, space, include);
  textSpaceChars = FromEngineText(CharSetToStr(space));
  textIncludeChars = FromEngineText(CharSetToStr(include));
}

bool TQDBEngine::IsValidLocale(int32_t localeID) {
  return TDataLocales::IsValidLocale(localeID);
}

bool TQDBEngine::IsValidLocaleConstant(const std::string& localeConstant) const {
  // Constants are looked up in the locale list of the engine instance, while the check by number
  // above is a static call that needs none.
  return Instance().Handle().LocaleList().IsValidLocaleConstant(ToEngineText(localeConstant));
}

int32_t TQDBEngine::ConvertLocaleConstantToID(const std::string& localeConstant) const {
  return Instance().Handle().LocaleList().ConvertLocaleConstantToID(ToEngineText(localeConstant));
}

std::string TQDBEngine::ConvertIDToLocaleConstant(int32_t localeID) const {
  return FromEngineText(Instance().Handle().LocaleList().ConvertIDToLocaleConstant(localeID));
}

void TQDBEngine::GetLocaleNames(TStringList& list) const {
  std::vector<TDataLocales::TLocaleName> names;
  // The names are gathered before list is touched, so a failure in the engine's call leaves its
  // old contents.
  Instance().Handle().LocaleList().GetLocaleNames(names);
  list.BeginUpdate();
  list.Clear();
  for (const auto& name : names) list.Add(FromEngineText(name.Name));
  list.EndUpdate();
}

}  // namespace qdb

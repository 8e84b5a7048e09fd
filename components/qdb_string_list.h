// TQDBStringList: the components' name for the engine's locale-sorted list of 8-bit strings, the
// word list of TQDBEngine::BuildWordList and the stop-word list of GetDefaultTextIndexParams.
// Its items stay in the engine's Windows-1252; Word reads one as UTF-8.
#pragma once

#include <string>

#include "components/engine_text.h"
#include "engine/base/locale_string_list.h"

namespace qdb {

class TQDBStringList : public TLocaleStringList {
 public:
  std::string Word(int index) const { return FromEngineText(Strings(index)); }
};

}  // namespace qdb

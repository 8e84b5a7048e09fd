#include "app/core/write_failure_message.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

std::string MensagemDeGravacao(const std::exception& error, const std::string& padrao) {
  const auto* engine = dynamic_cast<const qdb::EQDBEngineError*>(&error);
  if (engine != nullptr && engine->ErrorCode() == qdb::QDB_OSEACCES) return error.what();
  return padrao;
}

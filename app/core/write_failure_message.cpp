/*
 * Chooses the text shown after a failed save by looking for the engine error behind it.
 * TFalhaDeGravacao hooks the provider's OnUpdateError to keep the first failure, and Mensagem
 * passes it to MensagemDeGravacao, which unwraps it.
 */
#include "app/core/write_failure_message.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"

std::string MensagemDeGravacao(const std::exception& error, const std::string& padrao) {
  if (const auto* update = dynamic_cast<const EUpdateError*>(&error)) {
    // A row the provider could not apply: the engine's error is the one behind it.
    if (!update->OriginalException()) return padrao;
    try {
      // An exception_ptr can only be examined by rethrowing it. The recursive call then handles an
      // engine error and a further nested EUpdateError alike.
      std::rethrow_exception(update->OriginalException());
    } catch (const std::exception& original) {
      return MensagemDeGravacao(original, padrao);
    } catch (...) {
      return padrao;
    }
  }
  const auto* engine = dynamic_cast<const qdb::EQDBEngineError*>(&error);
  if (engine != nullptr && engine->ErrorCode() == qdb::QDB_OSEACCES) return error.what();
  return padrao;
}

TFalhaDeGravacao::TFalhaDeGravacao(TClientDataSet& list) : provider_(list.Provider()) {
  if (provider_ == nullptr) return;
  anterior_ = provider_->OnUpdateError;
  provider_->OnUpdateError = [this](TDataSetProvider* sender, TDataSet* delta, EUpdateError& error,
                                    TUpdateKind kind, TResolverResponse& response) {
    // The copy outlives the callback, and later failures do not replace it.
    if (!falha_) falha_ = std::make_exception_ptr(error);
    if (anterior_) anterior_(sender, delta, error, kind, response);
  };
}

TFalhaDeGravacao::~TFalhaDeGravacao() {
  // Guards on the same provider must end in reverse order of creation, or an older handler is put
  // back wrongly.
  if (provider_ != nullptr) provider_->OnUpdateError = anterior_;
}

std::string TFalhaDeGravacao::Mensagem(const std::string& padrao) const {
  if (!falha_) return padrao;
  try {
    std::rethrow_exception(falha_);
  } catch (const std::exception& error) {
    return MensagemDeGravacao(error, padrao);
  } catch (...) {
    return padrao;
  }
}

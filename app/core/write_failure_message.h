// The message a save that failed shows the user.
//
// A file of the database that this system user may not write (another user's table file of mode
// 0644, a read-only file) fails every save until somebody changes its mode: another try mends
// nothing, so the engine's own words are shown, which name the file and say it is refused. Any
// other failure (a row locked by another workstation, say) keeps the screen's own text.
#pragma once

#include <exception>
#include <string>

#include "platform/data/provider.h"

class TClientDataSet;

std::string MensagemDeGravacao(const std::exception& error, const std::string& padrao);

// Keeps the first failure the provider of `list` counts while this object lives. The provider
// counts a row it could not apply and goes on, so without this the engine's error behind a
// failed ApplyUpdates is lost; a handler the screen gave the provider still runs, and is given
// back at the end.
class TFalhaDeGravacao {
 public:
  explicit TFalhaDeGravacao(TClientDataSet& list);
  ~TFalhaDeGravacao();
  TFalhaDeGravacao(const TFalhaDeGravacao&) = delete;
  TFalhaDeGravacao& operator=(const TFalhaDeGravacao&) = delete;

  // MensagemDeGravacao of the first failure kept; `padrao` when none was.
  std::string Mensagem(const std::string& padrao) const;

 private:
  TDataSetProvider* provider_;
  TResolverErrorEvent anterior_;
  std::exception_ptr falha_;
};

// The reader screens that act on one listed reader (TForm944), without a transaction:
// TForm104 "Exclusão dos Leitores" stamps a live reader's deletion date, refused while the reader
// has an open loan line; TForm108 "Desfaz Exclusão dos Leitores" clears a deleted reader's date.
#pragma once

#include "app/registers/form944_list_action_template.h"
#include "app/registers/reader_lists.h"

class TReaderAction : public TForm944 {
 public:
  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoExcluiClick() override;
  void Query1AfterOpen() override;

 protected:
  TReaderAction(QWidget* parent, TReaderList kind);
  // Whether the chosen reader may be changed (shows the refusal when not).
  virtual bool PodeAlterar() { return true; }
  virtual const char* Pergunta() const = 0;
  virtual const char* ErroGravacao() const = 0;
  virtual const char* TituloLista() const = 0;

 private:
  TReaderList kind_;
};

class TForm104 : public TReaderAction {
 public:
  explicit TForm104(QWidget* parent = nullptr);

 protected:
  bool PodeAlterar() override;
  const char* Pergunta() const override { return "Confirma a exclusão ?"; }
  const char* ErroGravacao() const override {
    return "Ocorreu um erro na exclusão do registro. Tente novamente.";
  }
  const char* TituloLista() const override {
    return "Selecione o leitor e clique no botão \"Exclui\"";
  }
};

class TForm108 : public TReaderAction {
 public:
  explicit TForm108(QWidget* parent = nullptr);

 protected:
  const char* Pergunta() const override { return "Confirma a reintegração do leitor ?"; }
  const char* ErroGravacao() const override {
    return "Ocorreu um erro na reintegração do registro. Tente novamente.";
  }
  const char* TituloLista() const override {
    return "Selecione o leitor e clique no botão \"Desfaz Exclusão\"";
  }
};

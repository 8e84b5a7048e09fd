// The four generic screens of the six small registers, each driven by its register's descriptor
// (simple_register_descriptor.h): inclusion on TForm940, alteration on TForm942, exclusion on
// TForm944 and consultation on TForm946. The named screens (TForm110 ... TForm176) are these
// screens with one descriptor each (simple_register_forms.h).
//
// Every write (inclusion, alteration, deletion) raises the register's lookup-cache flag once it
// is applied, and never after a failure.
#pragma once

#include "app/registers/form940_inclusion_template.h"
#include "app/registers/form942_alteration_template.h"
#include "app/registers/form944_list_action_template.h"
#include "app/registers/form946_consultation_template.h"
#include "app/registers/simple_register_descriptor.h"

class TEdit;

// The extra field's edit of a register (the loan days or the publisher's location) placed under
// its label in a group's grid from `row`; null for a register without one.
QWidget* ColocaCampoExtra(const TSimpleRegister& registro, QGridLayout& grid, int row,
                          TDataSource* source);

class TSimpleInclusion : public TForm940 {
 public:
  TSimpleInclusion(const TSimpleRegister& registro, QWidget* parent = nullptr);

  const TSimpleRegister& Registro() const { return registro_; }
  // T08_QTDDIAS or T06_LOCALIZACAO; null for the other registers.
  QWidget* CampoExtra = nullptr;

  void FormActivate() override;
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;

 private:
  void NovoRegistro();
  bool ValidaDados();
  const TSimpleRegister& registro_;
};

class TSimpleAlteration : public TForm942 {
 public:
  TSimpleAlteration(const TSimpleRegister& registro, QWidget* parent = nullptr);

  QWidget* CampoExtra = nullptr;

  void FormActivate() override;
  void BotaoOKClick() override;
  void BotaoFiltrarClick() override;

 private:
  bool ValidaDados();
  void CarregaLista();
  void ConfiguraGrade();
  const TSimpleRegister& registro_;
};

class TSimpleExclusion : public TForm944 {
 public:
  TSimpleExclusion(const TSimpleRegister& registro, QWidget* parent = nullptr);

  void FormActivate() override;
  void BotaoExcluiClick() override;
  void BotaoFiltrarClick() override;

 private:
  void CarregaLista();
  void ConfiguraGrade();
  // Whether the chosen row is still referred to; shows the refusal when it is.
  bool EmUso();
  const TSimpleRegister& registro_;
};

class TSimpleConsultation : public TForm946 {
 public:
  TSimpleConsultation(const TSimpleRegister& registro, QWidget* parent = nullptr);

  void FormActivate() override;
  void BotaoFiltrarClick() override;

 private:
  void CarregaLista();
  void ConfiguraGrade();
  const TSimpleRegister& registro_;
};

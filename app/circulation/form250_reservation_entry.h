// The reservation entry screens on the inclusion template TForm940: TForm250 "Inclusão das
// Reservas p/ Número" (reader and item by number) and TForm252 "Inclusão das Reservas p/ Tombo"
// (the item by its accession number) and TForm254 "Inclusão das Reservas p/ Nome" (reader and
// item chosen in lookup combos: the active readers, the items neither written off nor barred from
// loan, rebound at every activation; choosing a reader shows nothing and asks nothing). One blank row waits with the defaults: made today, from
// today to today + 15. Leaving the reader shows the name and photo and asks whether to go on
// when the reader has an open loan; leaving the item shows its title and refuses an item that
// does not exist or is not for loan (a lent or reserved item is accepted: reserving it is the
// point). The save runs TContrT15_RESE's check, then writes the row (not used) through the list's
// apply, exactly one row, and sets the collection's lookup-cache flag.
#pragma once

#include <cstdint>

#include "app/registers/form940_inclusion_template.h"

class QGroupBox;
class TDBDateEdit;
class TEdit;
class TDBLookupCombo;
class TImageBox;

enum class TReservaPor { Numero, Tombo, Nome };

class TReservationEntry : public TForm940 {
 public:
  TReservationEntry(QWidget* parent, const std::string& caption, TReservaPor por);

  TDBSpinEdit* T15_NUMLEITOR = nullptr;
  TEdit* T04_LEITOR = nullptr;
  // T15_NUMACERVO (by number) or T09_TOMBO (by accession number).
  TDBSpinEdit* CampoItem = nullptr;
  TEdit* T09_TITULO = nullptr;
  TEdit* T09_SUBTITULO = nullptr;
  TDBDateEdit* T15_DATA = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  TDBDateEdit* T15_VALIDADE1 = nullptr;
  TDBDateEdit* T15_VALIDADE2 = nullptr;
  TImageBox* Image1 = nullptr;
  // By name: the two combos, bound to the row (the spin edits and the title fields are null).
  TDBLookupCombo* T04_NUMLEITOR = nullptr;
  TDBLookupCombo* T09_NUMACERVO = nullptr;
  // The item number of the accession number last found (by accession number only).
  int32_t vNumAcervo = 0;

  void FormActivate() override;
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;
  void NovaReserva();
  void T15_NUMLEITORExit();
  void ItemExit();
  bool ValidaReserva();

 private:
  int32_t NumeroLeitor() const;
  int32_t NumeroItem() const;
  QWidget* ControleLeitor() const;
  QWidget* ControleItem() const;
  void RecusaItem(const char* mensagem);

  TReservaPor por_;
};

class TForm250 : public TReservationEntry {
 public:
  explicit TForm250(QWidget* parent = nullptr);
};

class TForm252 : public TReservationEntry {
 public:
  explicit TForm252(QWidget* parent = nullptr);
};

class TForm254 : public TReservationEntry {
 public:
  explicit TForm254(QWidget* parent = nullptr);
};

// The three label sheets (label_sheet.h): barcode labels of items (TForm475), spine labels with
// the item's CDD and Cutter (TForm480) and address labels of readers (TForm485).
#pragma once

#include "app/reports/label_sheet.h"

class QCheckBox;
class TRadioGroup;
class TReportBarcode;

// The statements of one add.
TReportSql Form475Sql(int32_t start, int32_t end);
TReportSql Form480Sql(int32_t start, int32_t end);
// By reader number, or by birthday month (start and end are then months).
TReportSql Form485Sql(bool by_month, int32_t start, int32_t end);

// Code 128 of the item's number, the number, and a line of text: the title's first 20
// characters ("Nome do item") or, on "CDD ou  Local", the location when the configuration shows
// locations and the CDD otherwise.
class TForm475 : public TLabelSheet {
 public:
  explicit TForm475(QWidget* parent = nullptr);
  TRadioGroup* RadioGroup1 = nullptr;  // " Imprimir "
  TReportText* ppLinha = nullptr;
  void ReportBeforeRun(TReport& report) override;

 protected:
  TReportSql Statement() const override { return Form475Sql(range.Start(), range.End()); }
  std::vector<std::string> CopiedFields() const override;
};

// The number (when "Imprimir o número do item na etiqueta." is ticked), the CDD and the Cutter.
class TForm480 : public TLabelSheet {
 public:
  explicit TForm480(QWidget* parent = nullptr);
  QCheckBox* CheckBox1 = nullptr;
  TReportText* ppNumero = nullptr;
  bool Validacao() override;
  void BotaoVisualizaClick() override;

 protected:
  TReportSql Statement() const override { return Form480Sql(range.Start(), range.End()); }
  std::vector<std::string> CopiedFields() const override;
  void AfterAdd() override;
};

// Name, street, district, "city - state" and postal code of readers chosen by number or by
// birthday month; a label without city and state prints no " - ".
class TForm485 : public TLabelSheet {
 public:
  explicit TForm485(QWidget* parent = nullptr);
  TRadioGroup* RadioGroup1 = nullptr;  // " Selecionar os leitores por: "
  QGroupBox* GroupMeses = nullptr;
  TDBSpinEdit* frMes1 = nullptr;
  TDBSpinEdit* frMes2 = nullptr;
  TReportText* ppCidade = nullptr;
  void RadioGroup1Click();
  void ReportBeforeRun(TReport& report) override;

 protected:
  bool ByMonth() const;
  TReportSql Statement() const override;
  bool AddAllowed() override;
  std::string PaddedField() const override { return {}; }
  std::vector<std::string> CopiedFields() const override;
  void AfterAdd() override;
};

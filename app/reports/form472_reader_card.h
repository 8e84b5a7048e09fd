// TForm472: the reader cards. The librarian gathers readers by number range or by class into
// ClientDS1 (one range or class at a time, duplicates kept, the six-digit number in qNumLeitor),
// types the card's title, and previews or prints eight cards to an A4 page.
//
// The cards are a report of their own, frxReport1 (not the base's ppReport1): A4 with margins
// left 15, right 10, top 12 and bottom 12 mm, two columns 95 mm apart, one 65 mm card per row
// down the left column and then the right, no page header or footer. Before each card the
// layout's script reads the five report values Validacao sets (Variaveis): the dotted photo
// frame, the photo (from the stored path in T04_FOTO; an unreadable file leaves the box empty
// and the cards go on) and whether it keeps its proportions.
//
// The preview (maximised) offers the PDF export with the card's document facts; afterwards the
// list is emptied and closed. Printing closes the screen.
#pragma once

#include <map>
#include <string>

#include "app/reports/form960_report_base.h"
#include "app/reports/selection_controls.h"

class QCheckBox;
class TDBGrid;
class TEdit;
class TReportImage;
class TReportShape;

// The statement of one add: readers of a class, or of a number range.
TReportSql Form472Sql(bool by_class, int32_t turma, int32_t start, int32_t end);

class TForm472 : public TForm960 {
 public:
  explicit TForm472(QWidget* parent = nullptr);
  ~TForm472() override;

  TReaderSelection selection;
  TEdit* frTitulo = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // "Imprimir foto"
  QCheckBox* CheckBox2 = nullptr;  // "Imprimir linha pontilhada p/ a foto"
  QCheckBox* CheckBox3 = nullptr;  // hidden: "Redimensionar o tamanho da foto"
  TDBGrid* DBGrid1 = nullptr;

  TReport frxReport1;
  TReportShape* frQuadro = nullptr;
  TReportImage* frFoto = nullptr;
  TReportText* frNomeBiblioteca = nullptr;
  // The report values the layout's script reads.
  std::map<std::string, std::string> Variaveis;

  void FormActivate() override;
  void BotaoAdiciona1Click();
  bool Validacao() override;
  void BotaoVisualizaClick() override;
  void BotaoImprimeClick() override;

  // The last card document generated.
  const TReportDocument& Cartoes() const { return cards_; }

 private:
  void LayOutCard();
  void CardBeforePrint();
  bool ListHasRows() const;

  TReportDocument cards_;
};

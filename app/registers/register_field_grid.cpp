/*
 * Lays out captions and data-bound controls on a page, and builds the column of photo notes. Edit,
 * Combo and Date only make a control, bound to the grid's source and read-only flag; it gets its
 * place when the caller hands it to Put. The source is held by reference, so it must outlive the
 * grid object.
 */
#include "app/registers/register_field_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/combo_box.h"
#include "platform/ui/date_edit.h"

TFieldGrid::TFieldGrid(QWidget* page, TDataSource& source, bool readOnly)
    : grid_(new QGridLayout(page)), page_(page), source_(source), read_only_(readOnly) {
  grid_->setContentsMargins(14, 12, 14, 12);
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(2);
}

void TFieldGrid::Put(int row, int column, const char* label, QWidget* control, int span) {
  auto* caption = new QLabel(QString::fromUtf8(label), page_);
  // Each logical row takes two layout rows: row 3 puts its caption in layout row 6 and its control
  // in row 7. Anything added straight to the layout has to count in these doubled rows.
  grid_->addWidget(caption, row * 2, column, 1, span);
  grid_->addWidget(control, row * 2 + 1, column, 1, span);
}

TDBEdit* TFieldGrid::Edit(const char* field, int length, TEditCharCase charCase) {
  auto* edit = new TDBEdit(page_);
  // The object name is the field name in capitals, so a control can be found by its field whatever
  // case the caller wrote.
  edit->setObjectName(QString(field).toUpper());
  edit->SetMaxLength(length);
  edit->SetCharCase(charCase);
  edit->SetDataSource(&source_);
  edit->SetDataField(field);
  edit->SetReadOnly(read_only_);
  return edit;
}

TDBComboBox* TFieldGrid::Combo(const char* field, std::vector<std::string> items) {
  // The drop-down list style allows only a choice from the items, with no free typing.
  auto* combo = new TDBComboBox(page_, csDropDownList);
  combo->setObjectName(QString(field).toUpper());
  combo->SetItems(items);
  combo->SetDataSource(&source_);
  combo->SetDataField(field);
  combo->SetReadOnly(read_only_);
  return combo;
}

TDBDateEdit* TFieldGrid::Date(const char* field) {
  auto* date = new TDBDateEdit(page_);
  date->setObjectName(QString(field).toUpper());
  date->SetDataSource(&source_);
  date->SetDataField(field);
  date->SetReadOnly(read_only_);
  return date;
}

QVBoxLayout* NotasFoto(QWidget* page, const char* pasta, const char* heading) {
  const std::string copia =
      std::string("* O arquivo será copiado para a pasta ...\\QUORVEL8\\") + pasta + "\\";
  const std::vector<std::string> linhas = {
      "* O nome do arquivo e o nome da pasta não podem conter espaços ou",
      "caracteres especiais. A resolução utilizada é de 200x200 pixels.",
      "* O nome da pasta mais o nome do arquivo não pode exceder a 90 caracteres.",
      "* O formato do arquivo deve ser obrigatoriamente JPG.",
      copia,
      "* As fotos não são copiadas automaticamente pela opção de realizar cópia de ",
      "   segurança (backup). Você deverá copiar a pasta com as fotos manualmente",
      "   para um CD ou pendrive"};
  // The layout has no parent yet: the caller must add it to one, though the labels already belong
  // to the page.
  auto* notas = new QVBoxLayout;
  if (heading != nullptr) {
    auto* titulo = new QLabel(QString::fromUtf8(heading), page);
    QFont bold = titulo->font();
    bold.setBold(true);
    titulo->setFont(bold);
    notas->addWidget(titulo);
  }
  for (const std::string& line : linhas) notas->addWidget(new QLabel(QString::fromStdString(line), page));
  // The stretch takes the spare height, so the lines stay together at the top.
  notas->addStretch(1);
  return notas;
}

/*
 * Builds the reorganisation window in code and uses its widgets as the progress display of a run.
 * The constructor makes a check box, a status label and a count field for each entry of
 * ReorganisationBoxes() and stores them in three vectors at the same position, so one box number
 * finds all three. OK copies the ticks into a vector and starts the run, which calls back with a
 * box number when that box's result changes; ShowBox then reads the result from the run and fills
 * the widgets.
 */
#include "app/maintenance/form040_reorganisation.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/ok_close_bar.h"
#include "app/maintenance/table_reorganisation.h"
#include "platform/rtl/number_text.h"

TForm040::TForm040(QWidget* parent) : TForm(parent) {
  setWindowTitle("Reordena Arquivos");
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setPlainText(QString::fromUtf8(
      "Esta rotina irá reordenar os seus  arquivos de dados, recriando os arquivos de índices.\n"
      "Utilize-a pelo menos uma vez por semana e sempre após uma queda de energia elétrica. \n"
      "Não esqueça ainda de realizar frequentemente uma cópia de segurança dos arquivos de "
      "dados."));
  Memo1->setFixedHeight(84);
  column->addWidget(Memo1);

  auto* tables = new QGroupBox(QString::fromUtf8(" Arquivos "), this);
  auto* grid = new QGridLayout(tables);
  grid->setVerticalSpacing(2);
  const auto& boxes = ReorganisationBoxes();
  for (size_t box = 0; box < boxes.size(); ++box) {
    // Boxes run downwards, eight to a column, and each takes three grid columns: box 10 lands in
    // row 2 (10 % 8) and starts at grid column 3 (10 / 8 * 3).
    const int row = static_cast<int>(box % 8);
    const int at = static_cast<int>(box / 8) * 3;
    auto* check = new QCheckBox(QString::fromUtf8(boxes[box].Caption.c_str()), tables);
    check->setChecked(true);
    auto* status = new QLabel(tables);
    status->setMinimumWidth(32);
    auto* count = new QLineEdit(tables);
    count->setReadOnly(true);
    count->setAlignment(Qt::AlignRight);
    count->setFixedWidth(80);
    grid->addWidget(check, row, at);
    grid->addWidget(status, row, at + 1);
    grid->addWidget(count, row, at + 2);
    CheckBoxes.push_back(check);
    Status.push_back(status);
    Counts.push_back(count);
  }
  column->addWidget(tables);

  auto* notes = new QVBoxLayout;
  notes->setSpacing(0);
  for (const char* line : {"Caso ocorra algum erro, tente reordenar mais 3 vezes antes de",
                           "entrar em contato com o suporte técnico.",
                           "O programa não pode estar em uso em outro computador neste momento."})
    notes->addWidget(new QLabel(QString::fromUtf8(line), this));
  column->addLayout(notes);
  column->addStretch(1);

  AdicionaBarraOKFechar(*this, *column, BotaoOK, BotaoFechar, [this] { BotaoOKClick(); });
  resize(640, 470);
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

TForm040::~TForm040() = default;

void TForm040::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

// The run resets its results and reports every box before it starts work, so the empty status also
// clears the text and the red left by an earlier click. A count not yet made is blank, which keeps
// it apart from a table with 0 records.
void TForm040::ShowBox(const TTableReorganisation& run, size_t box) {
  const TBoxResult& result = run.Results()[box];
  Status[box]->setText(result.Status == TBoxStatus::Ok      ? "OK"
                       : result.Status == TBoxStatus::Error ? "Erro"
                                                            : "");
  Status[box]->setStyleSheet(result.Status == TBoxStatus::Error ? "color: #c00000;" : "");
  Counts[box]->setText(
      result.Count ? QString::fromStdString(FormatFloat(",0", *result.Count)) : QString());
}

void TForm040::BotaoOKClick() {
  TTableReorganisation run(*DM, this);
  run.OnBoxChanged = [this, &run](size_t box) { ShowBox(run, box); };
  std::vector<bool> ticked;
  // Position i must answer box i of ReorganisationBoxes(); the run skips a box that has no
  // position here.
  for (QCheckBox* check : CheckBoxes) ticked.push_back(check->isChecked());
  run.Run(ticked);
}

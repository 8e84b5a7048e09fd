/*
 * Shows a fixed version history, held as one constant, in a read-only text window. The constructor
 * puts it in Memo1 and wires closing and Escape; VersionHistoryText hands out the same constant,
 * so a change to the text reaches the window and the function's callers alike. Nothing is read
 * from a file or the database.
 */
#include "app/core/form020_history.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// One block per version, newest first: the version and its first change, then continuation lines
// beginning with blanks and a dash; the oldest versions as a table.
constexpr const char* kHistory =
    "8.5.1 Correções diversas.\n"
    "      - Recibos de empréstimo e de devolução também em folha A5.\n"
    "      - Aviso de empréstimos em atraso opcional na configuração.\n"
    "\n"
    "8.5.0 Multas por dia de atraso nas devoluções.\n"
    "      - Gerenciamento das multas a pagar e consulta das multas pagas.\n"
    "      - Relações das multas a receber e das multas recebidas.\n"
    "\n"
    "8.4.2 Reservas por número, por tombo e por nome.\n"
    "      - Consulta e exclusão de reservas.\n"
    "      - Relatório dos itens reservados.\n"
    "\n"
    "8.4.0 Cópia de segurança automática, no máximo uma por dia.\n"
    "      - Cópia também para uma segunda pasta indicada na configuração.\n"
    "      - Restauração da cópia de segurança.\n"
    "\n"
    "8.3.0 Carteirinha do leitor com foto e código de barras.\n"
    "      - Gerador de novos modelos de carteirinhas e de etiquetas.\n"
    "\n"
    "8.2.0 Usuários com senha e restrição de acesso às opções do programa.\n"
    "      - Alteração de senha pelo próprio usuário.\n"
    "\n"
    "8.1.0 Aparência do programa escolhida entre vários temas.\n"
    "      - Logotipo da biblioteca na área de trabalho do programa.\n"
    "\n"
    "Versões anteriores:\n"
    "\n"
    "  Versão   Data        Tamanho do programa   Tamanho da instalação\n"
    "  8.0.0    Mar/2016    9,8 MB                14,1 MB\n"
    "  7.5.0    Ago/2014    8,9 MB                12,7 MB\n"
    "  7.0.0    Fev/2013    8,1 MB                11,6 MB\n"
    "  6.0.0    Jul/2011    6,4 MB                 9,2 MB\n";

}  // namespace

// Points at a constant that lasts as long as the program, so callers must neither free nor change
// it. Its bytes are UTF-8 and need decoding before display, as done for Memo1.
const char* VersionHistoryText() {
  return kHistory;
}

TForm020::TForm020(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Histórico das Últimas Versões do Pradimo"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  resize(640, 460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A fixed-width font keeps the table of the oldest versions in line, since its columns are
  // spaced with blanks.
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo1->setPlainText(QString::fromUtf8(kHistory));
  layout->addWidget(Memo1);
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

// Hiding keeps the form, so it can be shown again without rebuilding the text.
void TForm020::FormClose(TCloseAction& action) {
  action = caHide;
}

// Key preview, set in the constructor, brings the key here even while the focus is in Memo1; the 0
// stops Memo1 from handling it too.
void TForm020::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

/*
 * Builds a fixed-size, frameless box of labels and links that presents the program. The
 * constructor creates all the widgets with the two local helpers and wires the form events,
 * leaving the title empty. FormCreate then fills the title from DM, when there is one. The support
 * mailbox comes from the program settings, read once during construction. Escape and the button
 * both end in Close, which FormClose turns into hiding.
 */
#include "app/core/form080_about.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/settings_file.h"

namespace {

// A point_size of 0 keeps the label's own font size; 18, as used for the title, replaces it.
QLabel* Text(QWidget* parent, const QString& text, int point_size = 0, bool bold = false) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  if (point_size > 0) font.setPointSize(point_size);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

QLabel* Link(QWidget* parent, const std::string& target, const std::string& shown) {
  // Target and shown text are escaped because they are placed inside HTML. The three values are
  // given to one arg call, which replaces the markers in a single pass, so a "%2" inside a target
  // is not taken for a marker. The colour is %3 because it is the third argument, though it stands
  // first in the text.
  auto* label = new QLabel(parent);
  // The link in the style's own accent, readable on dark styles too.
  label->setText(QString("<a style=\"color:%3\" href=\"%1\">%2</a>")
                     .arg(QString::fromStdString(target).toHtmlEscaped(),
                          QString::fromStdString(shown).toHtmlEscaped(),
                          label->palette().color(QPalette::Highlight).name()));
  label->setTextFormat(Qt::RichText);
  // Qt hands the clicked address to the desktop's browser or mail program, so no slot is needed
  // here.
  label->setOpenExternalLinks(true);
  return label;
}

}  // namespace

TForm080::TForm080(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Apresentação"));
  // Without a frame there is no title bar to close the box with, so the button and the Escape
  // handler provide the way out.
  setWindowFlag(Qt::FramelessWindowHint, true);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  setFixedSize(520, 330);
  // The name must match the "#Form080" selector below; the selector keeps the border on the form
  // and off its child widgets.
  setObjectName("Form080");
  setStyleSheet("#Form080 { border: 2px solid palette(highlight); }");

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 14);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  Image2 = new QLabel(this);
  Image2->setPixmap(QIcon::fromTheme("accessories-dictionary").pixmap(64, 64));
  Image2->setAttribute(Qt::WA_TranslucentBackground);
  top->addWidget(Image2);
  frTitulo = Text(this, {}, 18, true);
  frTitulo->setObjectName("frTitulo");
  top->addWidget(frTitulo, 1);
  column->addLayout(top);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  column->addWidget(Text(this, QString::fromUtf8("Requer resolução mínima de 1024x768")));
  column->addWidget(Text(this, QString::fromUtf8("Compatível com:"), 0, true));
  column->addWidget(Text(this, QString::fromUtf8("Windows 7,  Windows 8 e Windows 10")));
  column->addSpacing(6);
  column->addWidget(Text(this, QString::fromUtf8("Nosso Site:"), 0, true));
  column->addWidget(Link(this, "https://pradimo.example", "pradimo.example"));
  column->addWidget(Text(this, QString::fromUtf8("Nosso e-mail de suporte"), 0, true));
  // An empty setting shows a plain note in place of a link, which would otherwise be a "mailto:"
  // with no recipient.
  const std::string mailbox = ReadProgramSettings().EmailSuporte;
  column->addWidget(mailbox.empty() ? Text(this, QString::fromUtf8("(não configurado)"))
                                    : Link(this, "mailto:" + mailbox, mailbox));
  column->addStretch(1);
  column->addWidget(Text(this, QString::fromUtf8("Pradimo: gestão de bibliotecas escolares.")));
  column->addWidget(Text(this, QString::fromUtf8("Todos os direitos reservados.")));
  BKclose = new QPushButton(QString::fromUtf8("&Fechar"), this);
  BKclose->setObjectName("BKclose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BKclose);
  column->addLayout(buttons);
  connect(BKclose, &QPushButton::clicked, this, [this] { BKcloseClick(); });

  OnCreate = [this] { FormCreate(); };
  OnShow = [this] { FormShow(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm080::FormCreate() {
  // Without a data module the title stays empty and the rest of the box still works.
  if (DM == nullptr) return;
  frTitulo->setText(QString::fromStdString(DM->vCabecalho + " - " + DM->vDataVersao));
}

void TForm080::FormShow() {
  Image2->setAttribute(Qt::WA_TranslucentBackground);
}

void TForm080::FormClose(TCloseAction& action) {
  action = caHide;
}

void TForm080::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm080::BKcloseClick() {
  Close();
}

/*
 * Builds the reader's fields for the registration, alteration and consultation screens as three
 * pages inside the screen's group box, and handles what happens when they are left or saved.
 * Controls write through the shared data source, while ValidaLeitor runs the checker and turns its
 * codes into messages and focus. A photo, picked or typed, passes through UsaFoto, which copies
 * the file, stores the resulting path and shows the picture; MostraFotoGravada shows the one
 * already stored.
 */
#include "app/registers/reader_fields.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/program_rules.h"
#include "app/core/shared_routines.h"
#include "app/registers/photo_display.h"
#include "app/registers/reader_checker.h"
#include "app/registers/register_field_grid.h"
#include "app/widgets/check_cpf.h"
#include "app/widgets/zero_edit.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/ui/check_box.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/page_control.h"

// The closing slash is part of the result: callers append a bare file name to it and compare it as
// a path prefix.
std::string PastaFotoLeitor() {
  return ProgramFolder() + "FotoLeitor/";
}

// Takes either kind of slash, so "C:\fotos\ana.jpg" and "fotos/ana.jpg" both give "ana.jpg". A
// path without a slash comes back whole, and one ending in a slash gives an empty name.
std::string NomeArquivoFoto(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> EscolheFotoJpeg(TForm& form) {
  TFileChoice choice;
  choice.filter = "JPEG Image File (*.jpg)|*.jpg";
  // The form's activation handler is taken off while the file dialog is open, because the form can
  // be activated again when the dialog closes, and the handler could then reset the screen in the
  // middle of an edit.
  std::function<void()> activate = std::exchange(form.OnActivate, nullptr);
  std::optional<std::string> chosen;
  try {
    chosen = MessageService().OpenFileName(choice);
  } catch (...) {
    // The handler is put back on this path too; otherwise an exception from the dialog would leave
    // the form without it for good.
    form.OnActivate = std::move(activate);
    throw;
  }
  form.OnActivate = std::move(activate);
  return chosen;
}

namespace {

const std::vector<std::string> kEstados{"",   "SP", "MG", "RJ", "RS", "SC", "PR", "ES", "DF", "MT",
                                        "MS", "GO", "TO", "BA", "SE", "AL", "PB", "PE", "MA", "RN",
                                        "CE", "PI", "PA", "AM", "AP", "FN", "AC", "RR", "RO"};

}  // namespace

TReaderFields::TReaderFields(TForm& form, QGroupBox& group, TDBEdit& nome, QLabel& label,
                             TDataSource& source, TReaderScreen screen)
    : frNome(&nome), form_(form), source_(source) {
  const bool readOnly = screen == TReaderScreen::Consultation;
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(6, 6, 6, 6);
  // A layout the group already has must be a QGridLayout, since the cast does not check it. It has
  // to be reused because Qt does not replace a widget's existing layout through setLayout.
  if (group.layout() != nullptr) {
    static_cast<QGridLayout*>(group.layout())->addLayout(holder, 0, 0, 1, 2);
  } else {
    group.setLayout(holder);
  }
  PageControl2 = new TPageControl(&group);
  PageControl2->setObjectName("PageControl2");
  PageControl2->setMinimumSize(820, 430);
  holder->addWidget(PageControl2);
  TabDados = PageControl2->AddPage("Dados do Leitor");
  TabEndereco = PageControl2->AddPage("Endereço");
  TabEndereco->setObjectName("TabEndereco");
  TabFoto = PageControl2->AddPage("Foto do Leitor");

  // The reader's data.
  TFieldGrid dados(TabDados, source, readOnly);
  label.setText("Nome do Leitor");
  label.setParent(TabDados);
  nome.setParent(TabDados);
  // The name was made with the screen, before the pages: moved onto the first page it keeps its
  // old place in the order of Tab, ahead of the pages' tabs, and Tab would leave it for the tabs.
  // It goes right after them (the page's own fields are made after it, so they follow it).
  QWidget::setTabOrder(PageControl2, &nome);
  nome.SetDataField("T04_Leitor");
  nome.SetMaxLength(40);
  nome.SetCharCase(ecUpperCase);
  nome.SetReadOnly(readOnly);
  dados.Layout()->addWidget(&label, 0, 0, 1, 2);
  dados.Layout()->addWidget(&nome, 1, 0, 1, 2);
  T16_NUMTURMA = new TDBLookupCombo(TabDados);
  T16_NUMTURMA->setObjectName("T16_NUMTURMA");
  T16_NUMTURMA->SetDataSource(&source);
  T16_NUMTURMA->SetDataField("T04_NumTurma");
  T16_NUMTURMA->SetDropDownCount(5);
  T16_NUMTURMA->SetReadOnly(readOnly);
  T16_NUMTURMA->setEnabled(!readOnly);
  dados.Put(0, 2, "Turma", T16_NUMTURMA);
  T04_SEXO2 = dados.Combo("T04_SEXO2", {"", "M", "F"});
  dados.Put(0, 3, "Sexo", T04_SEXO2);
  T04_DATANASC = dados.Date("T04_DataNasc");
  dados.Put(1, 0, "Data de Nasc.", T04_DATANASC);
  T04_DATACADASTRO = dados.Date("T04_DataCadastro");
  dados.Put(1, 1, "Data Cadastro", T04_DATACADASTRO);
  dados.Put(1, 2, "Escolaridade", dados.Edit("T04_Escolaridade", 30));
  dados.Put(1, 3, "Naturalidade", dados.Edit("T04_Naturalidade", 30));
  TDBEdit* pai = dados.Edit("T04_NomePai", 40);
  pai->setToolTip(QString::fromUtf8("Filiação 1"));
  TDBEdit* mae = dados.Edit("T04_NomeMae", 40);
  mae->setToolTip(QString::fromUtf8("Filiação 2"));
  dados.Put(2, 0, "Filiação", pai, 2);
  // Added straight to the grid because it shares the caption "Filiação" with the field before it,
  // and so takes no caption of its own.
  dados.Layout()->addWidget(mae, 5, 2, 1, 2);
  dados.Put(4, 0, "Identidade", dados.Edit("T04_Identidade", 15));
  T04_CPF = dados.Edit("T04_CPF", 15);
  dados.Put(4, 1, "CPF", T04_CPF);
  dados.Put(4, 2, "Telefone 1", dados.Edit("T04_Telefone1", 18));
  dados.Put(4, 3, "Telefone 2", dados.Edit("T04_Telefone2", 18));
  dados.Put(5, 0, "Telefone de Contato", dados.Edit("T04_FONECONTATO", 18));
  dados.Put(5, 1, "Nome do Contato", dados.Edit("T04_NOMECONTATO", 18));
  auto* aluno = new QGroupBox(QString::fromUtf8(" Dados do Aluno "), TabDados);
  auto* alunoGrid = new QGridLayout(aluno);
  alunoGrid->addWidget(new QLabel(QString::fromUtf8("Matrícula"), aluno), 0, 0);
  TDBEdit* matricula = dados.Edit("T04_Matricula", 10);
  // The field is made through the page's grid helper like its neighbours, then moved into the
  // student box, whose layout places it.
  matricula->setParent(aluno);
  alunoGrid->addWidget(matricula, 1, 0);
  alunoGrid->addWidget(new QLabel(QString::fromUtf8("Horário"), aluno), 0, 1);
  T04_TURNO2 = dados.Combo("T04_Turno2", {"", "Matutino", "Vespertino", "Noturno"});
  T04_TURNO2->setParent(aluno);
  alunoGrid->addWidget(T04_TURNO2, 1, 1);
  dados.Layout()->addWidget(aluno, 10, 2, 3, 2);
  // These controls are made for the alteration screen alone, so code that serves the other screens
  // must not count on them.
  if (screen == TReaderScreen::Alteration) {
    T04_NUMLEITOR = new TVqDBZeroEdit(TabDados);
    T04_NUMLEITOR->setObjectName("T04_NUMLEITOR");
    T04_NUMLEITOR->SetZeroLength(6);
    T04_NUMLEITOR->SetDataSource(&source);
    T04_NUMLEITOR->SetDataField("T04_NumLeitor");
    T04_NUMLEITOR->SetReadOnly(true);
    T04_NUMLEITOR->setToolTip(QString::fromUtf8("É numerado automaticamente pelo programa."));
    dados.Put(6, 0, "Número", T04_NUMLEITOR);
    T04_TURMA = dados.Edit("T04_TURMA", 10);
    T04_TURMA->SetReadOnly(true);
    T04_TURMA->setEnabled(false);
    dados.Put(6, 1, "Turma (anterior)", T04_TURMA);
    T04_DESATIVADO = new TDBCheckBox(TabDados);
    T04_DESATIVADO->setObjectName("T04_DESATIVADO");
    T04_DESATIVADO->setText("Leitor desativado");
    T04_DESATIVADO->SetDataSource(&source);
    T04_DESATIVADO->SetDataField("T04_Desativado");
    dados.Layout()->addWidget(T04_DESATIVADO, 14, 0, 1, 2);
  }
  // The empty row below the last field takes the spare height, which keeps the fields together at
  // the top.
  dados.Layout()->setRowStretch(15, 1);

  // The address.
  TFieldGrid endereco(TabEndereco, source, readOnly);
  endereco.Put(0, 0, "Endereço", endereco.Edit("T04_Endereco", 40), 2);
  endereco.Put(0, 2, "Bairro", endereco.Edit("T04_Bairro", 20));
  endereco.Put(1, 0, "Cidade", endereco.Edit("T04_Cidade", 30));
  T04_ESTADO = endereco.Combo("T04_Estado", kEstados);
  endereco.Put(1, 1, "Estado", T04_ESTADO);
  endereco.Put(1, 2, "CEP", endereco.Edit("T04_CEP", 10));
  endereco.Put(2, 0, "Ponto de Referência", endereco.Edit("T04_PONTOREFER", 40), 2);
  T04_INTERNET = endereco.Edit("T04_Internet", 40, ecLowerCase);
  endereco.Put(3, 0, "e-mail", T04_INTERNET, 2);
  endereco.Put(4, 0, "Observações", endereco.Edit("T04_OBS1", 60), 3);
  endereco.Layout()->addWidget(endereco.Edit("T04_OBS2", 60), 10, 0, 1, 3);
  endereco.Layout()->setRowStretch(11, 1);

  // The photo.
  auto* foto = new QGridLayout(TabFoto);
  foto->setContentsMargins(14, 12, 14, 12);
  // Consultation gets a plain line edit that is not bound to the data, since MostraFotoGravada
  // fills it with the bare file name. The other screens get a bound field that holds the stored
  // path.
  if (readOnly) {
    frFoto = new QLineEdit(TabFoto);
    frFoto->setObjectName("frFoto");
    frFoto->setReadOnly(true);
    foto->addWidget(new QLabel("Arquivo da foto", TabFoto), 0, 0);
    foto->addWidget(frFoto, 1, 0);
  } else {
    T04_FOTO = new TDBEdit(TabFoto);
    T04_FOTO->setObjectName("T04_FOTO");
    T04_FOTO->SetMaxLength(90);
    T04_FOTO->SetDataSource(&source);
    T04_FOTO->SetDataField("T04_Foto");
    BotaoLocalizaFoto = new QPushButton("Localizar foto", TabFoto);
    BotaoLocalizaFoto->setObjectName("BotaoLocalizaFoto");
    foto->addWidget(new QLabel("Arquivo da foto", TabFoto), 0, 0);
    foto->addWidget(T04_FOTO, 1, 0);
    foto->addWidget(BotaoLocalizaFoto, 1, 1);
    foto->addLayout(NotasFoto(TabFoto, "FOTOLEITOR"), 2, 0);
    // The form is the connection's context, so the link ends with the form and not with this
    // object. The lambda uses this object, which therefore has to live as long as the button can
    // be clicked.
    QObject::connect(BotaoLocalizaFoto, &QPushButton::clicked, &form, [this] {
      BotaoLocalizaFotoClick();
    });
    T04_FOTO->OnExit = [this] { T04_FOTOExit(); };
    // Set in the editable branch only, so leaving a field on a consultation screen raises no
    // question. Both fields were made with the earlier pages and exist by now.
    T04_CPF->OnExit = [this] { T04_CPFExit(); };
    T04_INTERNET->OnExit = [this] { T04_INTERNETExit(); };
  }
  Image1 = new TImageBox(TabFoto);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(220, 220);
  foto->addWidget(Image1, 2, 1, Qt::AlignTop);
  foto->setRowStretch(2, 1);
  foto->setColumnStretch(0, 1);
}

// Needs a dataset on the source, as it is used without a test. True means the reader may be saved:
// either the check passed or the user answered Yes to the same-name question. After a database
// error MSG_Foco is 0, so the message is shown and the focus is not moved.
bool TReaderFields::ValidaLeitor(int32_t numero) {
  TDataSet* dataset = source_.DataSet();
  TField* turma = dataset->FieldByName("T04_NumTurma");
  // The class comes from the dataset's field, while the name is taken from the control as it now
  // reads.
  const Variant classe = turma->IsNull() ? Variant::Null() : turma->AsVariant();
  auto checker = std::make_unique<TContrT04_LEIT>(ProgramRules());
  if (checker->ValidarCadastro(numero, frNome->Text(), classe)) return true;
  if (checker->MSG_Foco == TContrT04_LEIT::kMesmoNome)
    return DM->MyMessage(checker->MSG_Mensagem, kBotaoYesNo, mtConfirmation, &form_) == mrYes;
  DM->MyMessage(checker->MSG_Mensagem, kBotaoOK, mtError, &form_);
  if (checker->MSG_Foco == TContrT04_LEIT::kFocoNome) {
    // The page is brought forward first, because a control on a hidden page cannot take the focus.
    PageControl2->SetActivePage(TabDados);
    form_.FocusControl(frNome);
  } else if (checker->MSG_Foco == TContrT04_LEIT::kFocoTurma) {
    PageControl2->SetActivePage(TabDados);
    form_.FocusControl(T16_NUMTURMA);
  }
  return false;
}

// A doubtful CPF is only questioned: No returns to the field, and any other answer leaves the text
// as typed.
void TReaderFields::T04_CPFExit() {
  if (TVqCheckCPF::IsValid(T04_CPF->Text())) return;
  if (DM->MyMessage("O CPF informado não é válido.\rDeseja prosseguir com o cadastramento ?",
                    kBotaoYesNo, mtConfirmation, &form_) == mrNo)
    form_.FocusControl(T04_CPF);
}

void TReaderFields::T04_INTERNETExit() {
  const std::string text = T04_INTERNET->Text();
  // An e-mail is optional, so a blank one passes. An invalid one is not cleared; the user is sent
  // back to correct it.
  if (AllTrim(text).empty() || ValidaEmail(text)) return;
  DM->MyMessage("O endereço de e-mail informado não é válido.", kBotaoOK, mtError, &form_);
  PageControl2->SetActivePage(TabEndereco);
  form_.FocusControl(T04_INTERNET);
}

void TReaderFields::BotaoLocalizaFotoClick() {
  const std::optional<std::string> chosen = EscolheFotoJpeg(form_);
  // A cancelled dialog and an empty name both leave the current photo alone.
  if (chosen && !chosen->empty()) UsaFoto(*chosen);
}

// Skips the copy only when the text equals the stored value and also starts with the photo folder.
// A stored path elsewhere, such as "D:\ana.jpg", still goes through UsaFoto even if unchanged, and
// so gets its copy in the folder.
void TReaderFields::T04_FOTOExit() {
  const std::string typed = T04_FOTO->Text();
  if (AllTrim(typed).empty()) return;
  TDataSet* dataset = source_.DataSet();
  // The stored copy itself, left unchanged, is not copied again.
  if (dataset != nullptr && dataset->Active() && dataset->FieldByName("T04_Foto")->AsString() == typed &&
      typed.rfind(PastaFotoLeitor(), 0) == 0)
    return;
  UsaFoto(typed);
}

void TReaderFields::UsaFoto(const std::string& chosen) {
  // The copy comes first because the path it returns, not the one chosen, is what gets stored and
  // shown.
  const std::string path = CopiaArquivoParaPasta(chosen, PastaFotoLeitor());
  TDataSet* dataset = source_.DataSet();
  if (dataset != nullptr && dataset->Active()) {
    // A dataset that is only browsing refuses new field values, so it is put in edit state; one
    // already editing or inserting is left as it is.
    if (dataset->State() == dsBrowse) dataset->Edit();
    dataset->FieldByName("T04_Foto")->SetAsString(path);
  }
  // An optional hook of the screen: when it is set and answers false, the path is already stored
  // but the picture is neither loaded nor complained about.
  if (ShowsPhotoNow && !ShowsPhotoNow()) return;
  if (!MostraFoto(path))
    DM->MyMessage(
        "Não foi possível exibir a foto do leitor. É possível que o arquivo não exista.\rou não "
        "esteja no formato válido(JPG). Verifique e tente novamente. ",
        kBotaoOK, mtError, &form_);
}

bool TReaderFields::MostraFoto(const std::string& path) {
  return MostraFotoEm(*Image1, path);
}

void TReaderFields::MostraFotoGravada(const std::string& stored) {
  // Hidden before the name is tested, so a reader without a photo does not keep showing the
  // previous reader's.
  Image1->setVisible(false);
  const std::string name = NomeArquivoFoto(stored);
  if (frFoto != nullptr) frFoto->setText(QString::fromStdString(name));
  if (AllTrim(name).empty()) return;
  // Only the file name of the stored path counts: "D:\old\ana.jpg" is looked up as "ana.jpg" in
  // the present photo folder, so records survive a move of the program. The result is ignored, and
  // a missing file just leaves the box hidden, without a message.
  MostraFoto(PastaFotoLeitor() + name);
}

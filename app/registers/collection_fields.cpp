/*
 * Builds the four pages of a collection item (data, keywords, index topics, cover photo) inside a
 * group box that the screen supplies, and answers their buttons. Most fields are bound to the
 * item's data source, while the authors and topics are edited in the two client datasets of the
 * side lists. The screen kind decides which controls are made at all, so several member pointers
 * are set in some screens and not in others. Ticking the replication box ends in vReplicar, a
 * chosen or typed photo goes through UsaFoto, and ValidaItem hands record and control values to
 * the checker and turns its verdict into a message, a question or a focus change.
 */
#include "app/registers/collection_fields.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/program_rules.h"
#include "app/core/shared_routines.h"
#include "app/registers/collection_checker.h"
#include "app/registers/collection_side_lists.h"
#include "app/registers/form161_copy_count.h"
#include "app/registers/photo_display.h"
#include "app/registers/reader_fields.h"
#include "app/registers/register_field_grid.h"
#include "app/widgets/zero_edit.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/check_box.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/form.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

// Ends in a slash because file names are appended directly and T09_FOTOExit compares it as a
// prefix.
std::string PastaFotoAcervo() {
  return ProgramFolder() + "FotoAcervo/";
}

// Prefers a file that is already in the folder when the given path no longer leads to one: if
// D:/fotos/capa.jpg is gone but FotoAcervo/capa.jpg exists, the latter is returned and nothing is
// copied. In the other cases the path goes on to the copy routine. The error_code forms make an
// unreadable path count as no file instead of throwing.
std::string CopiaFotoAcervo(const std::string& path) {
  std::error_code error;
  const std::string naPasta = PastaFotoAcervo() + NomeArquivoFoto(path);
  if (!std::filesystem::is_regular_file(path, error) &&
      std::filesystem::is_regular_file(naPasta, error))
    return naPasta;
  return CopiaArquivoParaPasta(path, PastaFotoAcervo());
}

namespace {

constexpr const char* kCaptionReplicar = "Gravação simultânea de vários exemplares iguais.";
constexpr const char* kCaptionCopia = "Cópia desse registro para novos itens do acervo.";

// Makes the edit without binding it; the constructor's `number` lambda does that. `digits` and
// `highest` have to agree, as 5 digits go with 99999, or one limit would cut off values the other
// allows.
TDBSpinEdit* NumberEdit(TFieldGrid& grid, const char* field, int digits, double highest) {
  auto* edit = new TDBSpinEdit(grid.Page());
  edit->setObjectName(QString(field).toUpper());
  edit->SetDecimals(0);
  edit->SetDisplayFormat("#,##0");
  edit->SetMaxLength(digits);
  edit->SetMinValue(0);
  edit->SetMaxValue(highest);
  return edit;
}

// With a null source the combo stays unbound and its choice touches no record. The author chooser
// works this way, since its value is taken by a button and added to a list.
TDBLookupCombo* Lookup(QWidget* page, TDataSource* source, const char* field, int rows,
                       bool readOnly) {
  auto* combo = new TDBLookupCombo(page);
  combo->setObjectName(QString(field).toUpper());
  if (source != nullptr) {
    combo->SetDataSource(source);
    combo->SetDataField(field);
  }
  combo->SetDropDownCount(rows);
  combo->SetReadOnly(readOnly);
  combo->setEnabled(!readOnly);
  return combo;
}

QPushButton* Button(QWidget* page, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), page);
  button->setObjectName(name);
  button->setToolTip(QString::fromUtf8(caption));
  return button;
}

}  // namespace

// Makes each control on its page and binds it as it goes. The form, source and lists are kept by
// reference and must outlive this object; the name edit and its label come from the screen and are
// moved onto the first page. The button connections capture `this` but end with the form, so this
// object has to live as long as those buttons can be clicked.
TCollectionFields::TCollectionFields(TForm& form, QGroupBox& group, TDBEdit& nome, QLabel& label,
                                     TDataSource& source, TItemSideLists& listas,
                                     TCollectionScreen screen)
    : frNome(&nome), form_(form), source_(source), listas_(listas), screen_(screen) {
  const bool readOnly = screen == TCollectionScreen::Consultation;
  const bool existing = screen != TCollectionScreen::Inclusion;
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(6, 6, 6, 6);
  // The cast is unchecked: a group that already has a layout must have a QGridLayout. The holder
  // takes its first row across two columns.
  if (group.layout() != nullptr)
    static_cast<QGridLayout*>(group.layout())->addLayout(holder, 0, 0, 1, 2);
  else
    group.setLayout(holder);
  PageControl2 = new TPageControl(&group);
  PageControl2->setObjectName("PageControl2");
  // As tall as its fullest page needs, no taller: with the screen's button bar under it, the
  // whole screen fits the tab area of a 768-pixel-high screen.
  PageControl2->setMinimumWidth(900);
  holder->addWidget(PageControl2);
  TabDados = PageControl2->AddPage("Dados do Item");
  TabPalavras = PageControl2->AddPage("Palavras Chaves");
  TabIndice = PageControl2->AddPage("Índice");
  TabFoto = PageControl2->AddPage("Foto da Capa");

  // The item's data.
  TFieldGrid dados(TabDados, source, readOnly);
  label.setText(QString::fromUtf8("Título da Obra"));
  label.setParent(TabDados);
  nome.setParent(TabDados);
  // The name was made with the screen, before the pages: moved onto the first page it keeps its
  // old place in the order of Tab, ahead of the pages' tabs, and Tab would leave it for the tabs.
  // It goes right after them (the page's own fields are made after it, so they follow it).
  QWidget::setTabOrder(PageControl2, &nome);
  nome.SetDataField("T09_Titulo");
  nome.SetMaxLength(50);
  nome.SetCharCase(ecUpperCase);
  nome.SetReadOnly(readOnly);
  dados.Layout()->addWidget(&label, 0, 0, 1, 2);
  dados.Layout()->addWidget(&nome, 1, 0, 1, 2);
  dados.Put(0, 2, "Sub-título", dados.Edit("T09_SubTitulo", 50), 2);
  T09_AQUISICAO = dados.Date("T09_Aquisicao");
  dados.Put(1, 0, "Aquisição", T09_AQUISICAO);
  dados.Put(1, 1, "Exemplar", dados.Edit("T09_Exemplar", 10));
  dados.Put(1, 2, "Volume", dados.Edit("T09_Volume", 10));
  dados.Put(1, 3, "Edição", dados.Edit("T09_Edicao", 10));
  dados.Put(2, 0, "Ano da Edição", dados.Edit("T09_AnoEdicao2", 10));
  // Binds to the item's source what NumberEdit leaves unbound, so the page count and the accession
  // number are set up alike.
  auto number = [&](const char* field, int digits, double highest) {
    TDBSpinEdit* edit = NumberEdit(dados, field, digits, highest);
    edit->SetDataSource(&source);
    edit->SetDataField(field);
    edit->SetReadOnly(readOnly);
    return edit;
  };
  T09_PAGINAS = number("T09_Paginas", 5, 99999);
  dados.Put(2, 1, "No. Páginas", T09_PAGINAS);
  T09_TOMBO = number("T09_Tombo", 6, 999999);
  dados.Put(2, 2, " Tombo", T09_TOMBO);
  dados.Put(2, 3, "ISBN", dados.Edit("T09_ISBN", 15));
  dados.Put(3, 0, "CDD", dados.Edit("T09_CDD", 20));
  dados.Put(3, 1, "CDU", dados.Edit("T09_CDU", 20));
  dados.Put(3, 2, "CUTTER", dados.Edit("T09_Cutter", 10));
  T09_LOCAL = dados.Edit("T09_Local", 20);
  // Placed by hand, caption in layout row 6 and field in row 7, because MostraLocal needs the
  // label's pointer to hide both together.
  LabelLocal = new QLabel("Local", TabDados);
  LabelLocal->setObjectName("LabelLocal");
  dados.Layout()->addWidget(LabelLocal, 6, 3);
  dados.Layout()->addWidget(T09_LOCAL, 7, 3);
  T09_NUMEDITORA = Lookup(TabDados, &source, "T09_NumEditora", 10, readOnly);
  dados.Put(4, 0, "Editora", T09_NUMEDITORA, 2);
  T09_NUMCLASSIFIC = Lookup(TabDados, &source, "T09_NumClassific", 6, readOnly);
  dados.Put(4, 2, "Classif. Literária", T09_NUMCLASSIFIC);
  T09_NUMTIPOITEM = Lookup(TabDados, &source, "T09_NumTipoItem", 4, readOnly);
  dados.Put(4, 3, "Tipo do Item", T09_NUMTIPOITEM);
  auto* idioma = new QGroupBox(" Idioma ", TabDados);
  auto* idiomaLayout = new QVBoxLayout(idioma);
  T09_NUMIDIOMA = Lookup(idioma, &source, "T09_NumIdioma", 4, readOnly);
  idiomaLayout->addWidget(T09_NUMIDIOMA);
  dados.Layout()->addWidget(idioma, 12, 0, 2, 1);
  auto* observacoes = new QGroupBox(QString::fromUtf8(" Observações "), TabDados);
  auto* obsLayout = new QVBoxLayout(observacoes);
  for (const char* field : {"T09_OBS1", "T09_OBS2"}) {
    TDBEdit* obs = dados.Edit(field, 60);
    obs->setParent(observacoes);
    obsLayout->addWidget(obs);
  }
  dados.Layout()->addWidget(observacoes, 12, 1, 2, 3);
  T09_NAOEMPRESTAR = new TDBCheckBox(TabDados);
  T09_NAOEMPRESTAR->setObjectName("T09_NAOEMPRESTAR");
  T09_NAOEMPRESTAR->setText(QString::fromUtf8("Não disponibilizar para empréstimo"));
  T09_NAOEMPRESTAR->SetDataSource(&source);
  T09_NAOEMPRESTAR->SetDataField("T09_NaoEmprestar");
  T09_NAOEMPRESTAR->SetReadOnly(readOnly);
  T09_NAOEMPRESTAR->setEnabled(!readOnly);
  dados.Layout()->addWidget(T09_NAOEMPRESTAR, 14, 0, 1, 2);
  // A new item has no number, write-off date or lent mark to show yet, so these three controls are
  // made for the other screens alone. Code that uses their pointers must allow for Inclusion,
  // where they are not made.
  if (existing) {
    T09_NUMACERVO = new TVqDBZeroEdit(TabDados);
    T09_NUMACERVO->setObjectName("T09_NUMACERVO");
    T09_NUMACERVO->SetZeroLength(6);
    T09_NUMACERVO->SetDataSource(&source);
    T09_NUMACERVO->SetDataField("T09_NumAcervo");
    T09_NUMACERVO->SetReadOnly(true);
    T09_NUMACERVO->setToolTip(QString::fromUtf8("É numerado automaticamente pelo programa."));
    dados.Put(5, 1, "Número do Item", T09_NUMACERVO);
    T09_BAIXA = dados.Date("T09_Baixa");
    T09_BAIXA->setToolTip(QString::fromUtf8(
        "Após a baixa do acervo, o item não constará nos relatórios e nem poderá ser mais "
        "emprestado."));
    dados.Put(5, 0, "Data da Baixa", T09_BAIXA);
    T09_EMPRESTADO = new TDBCheckBox(TabDados);
    T09_EMPRESTADO->setObjectName("T09_EMPRESTADO");
    T09_EMPRESTADO->setText("Emprestado");
    T09_EMPRESTADO->SetDataSource(&source);
    T09_EMPRESTADO->SetDataField("T09_Emprestado");
    // Read-only and disabled even in Alteration: the lent mark is shown here, not set by hand.
    T09_EMPRESTADO->SetReadOnly(true);
    T09_EMPRESTADO->setEnabled(false);
    dados.Layout()->addWidget(T09_EMPRESTADO, 11, 2, 1, 2);
  }

  // The authors, beside the data.
  auto* autores = new QGroupBox(QString::fromUtf8(" Autor(es) "), TabDados);
  autores->setObjectName("GroupBoxAutores");
  auto* autoresLayout = new QGridLayout(autores);
  DBGrid2 = new TDBGrid(autores);
  DBGrid2->setObjectName("DBGrid2");
  DBGrid2->SetReadOnly(true);
  DBGrid2->SetRowSelect(true);
  DBGrid2->SetStretch(true);
  TColumn autor;
  autor.field_name = "T05_AUTOR";
  autor.title = "Autor(es)";
  DBGrid2->SetColumns({autor});
  DBGrid2->SetDataSource(listas.DataSource2);
  DBGrid2->setMinimumWidth(260);
  autoresLayout->addWidget(DBGrid2, 0, 0, 1, 2);
  // Consultation gets the authors' grid without the means to change it, so T05_NUMAUTOR and the
  // two buttons are not made there.
  if (!readOnly) {
    // Unbound on purpose: an item can have several authors, so the choice becomes a row of the
    // list instead of a field of the item.
    T05_NUMAUTOR = Lookup(autores, nullptr, "T05_NumAutor", 10, false);
    autoresLayout->addWidget(T05_NUMAUTOR, 1, 0, 1, 2);
    BotaoAdicionaAutor = Button(autores, "BotaoAdicionaAutor", "Adicionar autor à obra");
    BotaoExcluiAutor = Button(autores, "BotaoExcluiAutor", "Exclui autor da obra");
    // One above the other: side by side their captions need more than the column's width.
    autoresLayout->addWidget(BotaoAdicionaAutor, 2, 0, 1, 2);
    autoresLayout->addWidget(BotaoExcluiAutor, 3, 0, 1, 2);
    QObject::connect(BotaoAdicionaAutor, &QPushButton::clicked, &form,
                     [this] { BotaoAdicionaAutorClick(); });
    QObject::connect(BotaoExcluiAutor, &QPushButton::clicked, &form,
                     [this] { BotaoExcluiAutorClick(); });
  }
  dados.Layout()->addWidget(autores, 0, 4, 15, 1);
  if (!readOnly) {
    CheckBoxReplicar = new QCheckBox(
        QString::fromUtf8(existing ? kCaptionCopia : kCaptionReplicar), TabDados);
    CheckBoxReplicar->setObjectName("CheckBoxReplicar");
    dados.Layout()->addWidget(CheckBoxReplicar, 15, 0, 1, 4);
    // Qt sends `clicked` for the user's action and not for setChecked, so Replicar and
    // LimpaReplicar can clear the tick without starting the question about quantity again.
    QObject::connect(CheckBoxReplicar, &QCheckBox::clicked, &form,
                     [this] { CheckBoxReplicarClick(); });
  }
  dados.Layout()->setRowStretch(16, 1);
  dados.Layout()->setColumnStretch(4, 1);

  // The keywords.
  auto* palavrasLayout = new QVBoxLayout(TabPalavras);
  auto* palavras =
      new QGroupBox(QString::fromUtf8(" Palavras Chaves (separe-as com um espaço) "), TabPalavras);
  TFieldGrid chaves(palavras, source, readOnly);
  const char* campos[] = {"T09_Palavras1", "T09_Palavras2", "T09_Palavras3", "T09_Palavras4",
                          "T09_Palavras5"};
  // Five separate record fields of 60 characters each; a word does not run on from one into the
  // next.
  for (int i = 0; i < 5; ++i) {
    TDBEdit* edit = chaves.Edit(campos[i], 60);
    edit->setMinimumWidth(520);
    chaves.Layout()->addWidget(edit, i, 0);
  }
  palavrasLayout->addWidget(palavras);
  palavrasLayout->addStretch(1);

  // The index topics.
  auto* indiceLayout = new QGridLayout(TabIndice);
  DBGrid3 = new TDBGrid(TabIndice);
  DBGrid3->setObjectName("DBGrid3");
  // Topics are typed straight into the cells where editing is allowed; Consultation selects whole
  // rows instead.
  DBGrid3->SetReadOnly(readOnly);
  DBGrid3->SetRowSelect(readOnly);
  DBGrid3->SetStretch(true);
  TColumn pagina;
  pagina.field_name = "T12_PAGINA";
  pagina.title = "Página";
  pagina.width = 60;
  TColumn topico;
  topico.field_name = "T12_INDICE";
  topico.title = "Índice";
  DBGrid3->SetColumns({pagina, topico});
  DBGrid3->SetDataSource(listas.DataSource3);
  indiceLayout->addWidget(DBGrid3, 0, 0, 1, 3);
  if (!readOnly) {
    BotaoIncluiTopicoIndice = Button(TabIndice, "BotaoIncluiTopicoIndice", "Adiciona");
    BotaoExcluiTopicoIndice = Button(TabIndice, "BotaoExcluiTopicoIndice", "Exclui");
    indiceLayout->addWidget(BotaoIncluiTopicoIndice, 1, 0);
    indiceLayout->addWidget(BotaoExcluiTopicoIndice, 1, 1);
    indiceLayout->setColumnStretch(2, 1);
    QObject::connect(BotaoIncluiTopicoIndice, &QPushButton::clicked, &form,
                     [this] { BotaoIncluiTopicoIndiceClick(); });
    QObject::connect(BotaoExcluiTopicoIndice, &QPushButton::clicked, &form,
                     [this] { BotaoExcluiTopicoIndiceClick(); });
  }

  // The cover photo.
  auto* foto = new QGridLayout(TabFoto);
  foto->setContentsMargins(14, 12, 14, 12);
  T09_FOTO = new TDBEdit(TabFoto);
  T09_FOTO->setObjectName("T09_FOTO");
  T09_FOTO->SetMaxLength(60);
  T09_FOTO->SetDataSource(&source);
  T09_FOTO->SetDataField("T09_Foto");
  T09_FOTO->SetReadOnly(readOnly);
  foto->addWidget(new QLabel("Arquivo da foto", TabFoto), 0, 0);
  foto->addWidget(T09_FOTO, 1, 0);
  if (!readOnly) {
    BotaoLocalizaFoto = new QPushButton("Localizar foto", TabFoto);
    BotaoLocalizaFoto->setObjectName("BotaoLocalizaFoto");
    BotaoLocalizaFoto->setToolTip(QString::fromUtf8(
        existing ? "Permite localizar a foto da capa do livro." : "Permite localizar a foto do aluno."));
    foto->addWidget(BotaoLocalizaFoto, 1, 1);
    QObject::connect(BotaoLocalizaFoto, &QPushButton::clicked, &form,
                     [this] { BotaoLocalizaFotoClick(); });
    // Set only where the path can be edited; the destructor takes it off again because it captures
    // `this`.
    T09_FOTO->OnExit = [this] { T09_FOTOExit(); };
  }
  foto->addLayout(
      NotasFoto(TabFoto, "FOTOACERVO", "Localização da foto da capa do item do acervo"), 2, 0);
  Image1 = new TImageBox(TabFoto);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(220, 220);
  foto->addWidget(Image1, 2, 1, Qt::AlignTop);
  foto->setRowStretch(2, 1);
  foto->setColumnStretch(0, 1);
  // Has to come after T09_LOCAL and LabelLocal are made, as it uses both without testing them.
  MostraLocal();
}

// The edit belongs to its page and can outlive this object; losing the focus while the form closes
// would then call T09_FOTOExit on a destroyed object. For the same reason this object must be
// destroyed while the edit still exists.
TCollectionFields::~TCollectionFields() {
  T09_FOTO->OnExit = nullptr;
}

// `modo` is handed unchanged to each fill. `com_autor` is for the screens that made T05_NUMAUTOR,
// which leaves out Consultation.
void TCollectionFields::PreencheCombos(const char* modo, bool com_autor) {
  THourglass hourglass;
  DM->PreencheDBlookupRX(T09_NUMEDITORA, "T06_EDIT", modo);
  DM->PreencheDBlookupRX(T09_NUMCLASSIFIC, "T07_CLAS", modo);
  DM->PreencheDBlookupRX(T09_NUMTIPOITEM, "T08_TIPO", modo);
  if (com_autor) DM->PreencheDBlookupRX(T05_NUMAUTOR, "T05_AUTO", modo);
  DM->PreencheDBlookupRX(T09_NUMIDIOMA, "T14_IDIO", modo);
}

// Reads the option at the moment of the call, so it must be called again after vExibirLocal
// changes. Hiding the field leaves it bound, and a stored place stays in the record. Without a
// data module the field is hidden.
void TCollectionFields::MostraLocal() {
  const bool mostra = DM != nullptr && DM->vExibirLocal;
  T09_LOCAL->setVisible(mostra);
  LabelLocal->setVisible(mostra);
}

// Returns whether saving may go on. Title and date are read as shown in their controls, but the
// accession number and the four keys come from the record, so the edits must have reached the
// dataset before this is called. The source must have a dataset here, as it is used without a
// test. `numero` is the item's own number, 0 for a new one, and keeps it from being reported as
// its own duplicate.
bool TCollectionFields::ValidaItem(int32_t numero) {
  TDataSet& item = *source_.DataSet();
  // Keeps an unchosen key as Null, which is what the checker tests for; read as a plain number it
  // could no longer be told from a real key.
  auto chave = [&item](const char* field) {
    TField* f = item.FieldByName(field);
    return f->IsNull() ? Variant::Null() : f->AsVariant();
  };
  auto checker = std::make_unique<TContrT09_ACER>(ProgramRules());
  if (checker->ValidarCadastro(numero, item.FieldByName("T09_Tombo")->AsInteger(), frNome->Text(),
                               T09_AQUISICAO->Text(), chave("T09_NumEditora"),
                               chave("T09_NumClassific"), chave("T09_NumTipoItem"),
                               chave("T09_NumIdioma")))
    return true;
  // The two duplicate findings are questions, so the answer is the result: Yes lets the save go
  // on, and No returns false without moving the focus.
  if (checker->MSG_Foco == TContrT09_ACER::kMesmoTombo ||
      checker->MSG_Foco == TContrT09_ACER::kMesmoTitulo)
    return DM->MyMessage(checker->MSG_Mensagem, kBotaoYesNo, mtConfirmation, &form_) == mrYes;
  DM->MyMessage(checker->MSG_Mensagem, kBotaoOK, mtError, &form_);
  // Indexed by MSG_Foco, so the order must follow the checker's constants: code 3 (classification)
  // picks T09_NUMCLASSIFIC, the fourth entry. Entry 0 is a filler.
  QWidget* const foco[] = {nullptr,          frNome,          T09_NUMEDITORA, T09_NUMCLASSIFIC,
                           T09_NUMTIPOITEM, T09_NUMIDIOMA, T09_AQUISICAO};
  // A database error leaves 0 in MSG_Foco; its message has been shown and there is no control to
  // go to.
  if (checker->MSG_Foco >= TContrT09_ACER::kFocoTitulo &&
      checker->MSG_Foco <= TContrT09_ACER::kFocoAquisicao) {
    // The page comes first: the user may be on another one, where the control to be focused is out
    // of sight.
    PageControl2->SetActivePage(TabDados);
    form_.FocusControl(foco[checker->MSG_Foco]);
  }
  return false;
}

// Adds the combo's author to the list behind DBGrid2, storing the shown name beside the key. An
// author already listed is turned away before Append by throwing into the handler below, so a
// duplicate and a row the list refuses both end in the same message. With nothing chosen the click
// does nothing.
void TCollectionFields::BotaoAdicionaAutorClick() {
  if (T05_NUMAUTOR == nullptr || T05_NUMAUTOR->DisplayText().empty() ||
      T05_NUMAUTOR->KeyValue().IsNull())
    return;
  TClientDataSet& autores = *listas_.ClientDS2;
  const int32_t numero = T05_NUMAUTOR->KeyValue().AsInteger();
  try {
    // The list holds an author once.
    if (autores.Active() && autores.Locate("T10_NumAutor", Variant(numero), {}))
      throw std::runtime_error("author already listed");
    autores.Append();
    autores.FieldByName("T05_Autor")->SetAsString(T05_NUMAUTOR->DisplayText());
    autores.FieldByName("T10_NumAutor")->SetAsInteger(numero);
    autores.Post();
  } catch (const std::exception&) {
    DM->MyMessage("Este autor já foi incluído para esta obra.", kBotaoOK, mtError, &form_);
    try {
      // Drops the row Append began when the failure came after it, so that no half-filled author
      // stays in the list. A failure of the cancelling itself is logged and goes no further.
      autores.Cancel();
    } catch (const EDatabaseError& error) {
      LogError("Authors: cancelling the refused row", error);
    }
  }
}

// Works on the list's current row, the one selected in the grid. An inactive or empty list returns
// before the question is asked.
void TCollectionFields::BotaoExcluiAutorClick() {
  TClientDataSet& autores = *listas_.ClientDS2;
  if (!autores.Active() || autores.IsEmpty()) return;
  if (DM->MyMessage("Confirma a exclusão do autor nesta obra ?", kBotaoYesNo, mtConfirmation,
                    &form_) != mrYes)
    return;
  try {
    autores.Delete();
  } catch (const EDatabaseError& error) {
    LogError("Authors: deleting the row", error);
  }
}

// Leaves the new row open and unposted, with the grid focused for typing.
// BotaoExcluiTopicoIndiceClick must therefore cope with a row that is still being inserted.
void TCollectionFields::BotaoIncluiTopicoIndiceClick() {
  TClientDataSet& topicos = *listas_.ClientDS3;
  try {
    topicos.Append();
    topicos.Edit();
    PageControl2->SetActivePage(TabIndice);
    form_.FocusControl(DBGrid3);
  } catch (const Exception&) {
    // A topic row the list will not take is not added; the user sees no new row.
  }
}

void TCollectionFields::BotaoExcluiTopicoIndiceClick() {
  TClientDataSet& topicos = *listas_.ClientDS3;
  // While the first topic is being typed the list can still count as empty, so the insert state is
  // tested as well; otherwise that row could not be removed.
  if (!topicos.Active() || (topicos.IsEmpty() && topicos.State() != dsInsert)) return;
  if (DM->MyMessage("Confirma a exclusão ?", kBotaoYesNo, mtConfirmation, &form_) != mrYes) return;
  try {
    // A row still being inserted has not been posted, so it is abandoned with Cancel; Delete is
    // for rows already in the list.
    if (topicos.State() == dsInsert)
      topicos.Cancel();
    else
      topicos.Delete();
  } catch (const EDatabaseError& error) {
    LogError("Index topics: deleting the row", error);
  }
}

void TCollectionFields::CheckBoxReplicarClick() {
  Replicar(CheckBoxReplicar->isChecked());
}

// Returns the screen to a single record. Replicar is called directly because clearing the tick in
// code sends no click. In Consultation there is no box and nothing to do.
void TCollectionFields::LimpaReplicar() {
  if (CheckBoxReplicar == nullptr) return;
  CheckBoxReplicar->setChecked(false);
  Replicar(false);
}

// Sets vReplicar, where 1 means no replication. In Alteration the count includes the record
// already on screen: asking for 3 copies gives 4, while the caption still shows 3. In Inclusion an
// answer of 3 stays 3. An answer of 1 is therefore kept in Alteration (2) but undone in Inclusion
// (1).
void TCollectionFields::Replicar(bool marcado) {
  // Set before the dialog opens, so an exception from it leaves the count at a single record.
  vReplicar = 1;
  const bool copias = screen_ == TCollectionScreen::Alteration;
  if (marcado) {
    // Closing the dialog activates the form again, which would run its OnActivate handler in the
    // middle of this click. The handler is taken off meanwhile and put back on both ways out;
    // without the catch an exception would lose it for good.
    std::function<void()> activate = std::exchange(form_.OnActivate, nullptr);
    try {
      vReplicar = TForm161::PedeQuantidade() + (copias ? 1 : 0);
    } catch (...) {
      form_.OnActivate = std::move(activate);
      throw;
    }
    form_.OnActivate = std::move(activate);
  }
  // Reached with the box unticked, or with an answer that asks for nothing extra: 0 in Alteration
  // gives 1, so the tick goes.
  if (vReplicar < 2) {
    vReplicar = 1;
    CheckBoxReplicar->setChecked(false);
    CheckBoxReplicar->setText(QString::fromUtf8(kCaptionReplicar));
    return;
  }
  CheckBoxReplicar->setText(QString::fromUtf8("Gravação simultânea de vários exemplares. (") +
                            QString::fromStdString(StrZero(3, 0, vReplicar - (copias ? 1 : 0))) +
                            ")");
}

// A dialog closed without a choice leaves the record and the picture as they are.
void TCollectionFields::BotaoLocalizaFotoClick() {
  const std::optional<std::string> chosen = EscolheFotoJpeg(form_);
  if (chosen && !chosen->empty()) UsaFoto(*chosen);
}

// Handles a path typed by hand. Blank text returns at once, without touching the picture or
// copying a file. The early return further down needs both an unchanged value and a path inside
// the photo folder: an unchanged path that points elsewhere still goes to UsaFoto, which brings
// the file into the folder.
void TCollectionFields::T09_FOTOExit() {
  const std::string typed = T09_FOTO->Text();
  if (AllTrim(typed).empty()) return;
  TDataSet* dataset = source_.DataSet();
  // The stored copy itself, left unchanged, is not copied again.
  if (dataset != nullptr && dataset->Active() &&
      dataset->FieldByName("T09_Foto")->AsString() == typed &&
      typed.rfind(PastaFotoAcervo(), 0) == 0)
    return;
  UsaFoto(typed);
}

// Copies first, then records, then shows, so the record receives the path of the folder's copy and
// not the one the user picked.
void TCollectionFields::UsaFoto(const std::string& chosen) {
  const std::string path = CopiaFotoAcervo(chosen);
  TDataSet* dataset = source_.DataSet();
  // An equal path is not written again, which spares an untouched record from being put into edit.
  if (dataset != nullptr && dataset->Active() &&
      dataset->FieldByName("T09_Foto")->AsString() != path) {
    // Only a browsing dataset needs Edit; one already being edited or inserted takes the value as
    // it is.
    if (dataset->State() == dsBrowse) dataset->Edit();
    dataset->FieldByName("T09_Foto")->SetAsString(path);
  }
  // An optional hook: when unset the photo is shown. When it answers false the path stays recorded
  // and just the display is skipped.
  if (ShowsPhotoNow && !ShowsPhotoNow()) return;
  // By now the path is in the record, and a picture that cannot be shown does not take it out
  // again.
  if (!MostraFoto(path)) DM->MyMessage(kErroFotoAcervo, kBotaoOK, mtError, &form_);
}

bool TCollectionFields::MostraFoto(const std::string& path) {
  return MostraFotoEm(*Image1, path);
}

// Shows the photo of a stored record by file name alone, looked up in the present photo folder, so
// a path saved when the program stood elsewhere still finds its picture. Unlike UsaFoto it gives
// no message when the picture cannot be shown.
void TCollectionFields::MostraFotoGravada(const std::string& stored) {
  // Hidden before anything else, so an item without a photo does not keep showing the previous
  // item's cover.
  Image1->setVisible(false);
  const std::string name = NomeArquivoFoto(stored);
  if (AllTrim(name).empty()) return;
  MostraFoto(PastaFotoAcervo() + name);
}

/*
 * Runs the window in which label and card models are drawn, opened and saved. Build wires the
 * widgets once, and PLLabel holds the drawing that the editor and the property grid both show, so
 * a change in it refreshes the two. FormCreate sets the zoom and fills the model list through
 * FindFile1, and the list's current row is what LoadFromList reads. vEtiqueta carries the target
 * of the next save between opening, loading and saving. The two derived designers differ in the
 * data source they give PLLabel and in when they load the first model.
 */
#include "app/reports/model_designer.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <filesystem>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/reports/selection_controls.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/error_log.h"
#include "platform/ui/ui_errors.h"

namespace {

namespace fs = std::filesystem;

// The position in this list, not the text, is what goes to the editor's SetZoom, so inserting or
// moving an entry changes the zoom every later entry stands for. Position 6, the one FormCreate
// picks, is "200 %".
const char* const kZoomItems[] = {"  50 %", "  75 %", "100 %", "125 %", "150 %", "175 %", "200 %",
                                  "250 %", "300 %", "350 %", "400 %", "450 %", "500 %", "WIDTH",
                                  "FIT ALL"};

struct TToolInfo {
  TDrawTool tool;
  const char* name;
  const char* caption;
  const char* hint;
};
// Buttons appear on the bar in this order. Each tool value is also an index into tools_, which has
// room up to dwLayout, so a tool with a higher value needs a larger array.
const TToolInfo kTools[] = {
    {dwSelection, "TBDrawSelection", "Seleção", "Seleciona objeto"},
    {dwText, "TBDrawText", "Texto", "Insere texto"},
    {dwBarCode, "TBDrawBarcode", "Barras", "Insere código de barras"},
    {dwLine, "TBDrawLine", "Linha", "Insere linha"},
    {dwRect, "TBRectangle", "Retângulo", "Insere retângulo"},
    {dwSymbol, "TBSymbol", "Símbolo", "Insere símbolo"},
    {dwParagraph, "TBParagraph", "Parágrafo", "Insere texto com múltiplas linhas."},
    {dwImage, "TBImage", "Imagem", "Insere imagem"},
    {dwLayout, "TBLayout", "Tabela", "Insere tabela"},
};

// Backslashes are turned first because std::filesystem splits on them only on Windows. Both
// "C:\modelos\a.eti" and "modelos/a.eti" give "a.eti".
std::string BareName(const std::string& path) {
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return fs::path(slashed).filename().string();
}

// A bare name is a file of the program folder.
std::string ModelPath(const std::string& name) {
  // The name is joined without a separator, so this relies on ProgramFolder() ending with one. A
  // name holding either kind of slash is taken as a path and returned unchanged.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos
             ? ProgramFolder() + name
             : name;
}

// Compares the folders on disk, not their spelling. With the error_code overload a missing folder
// gives false instead of an exception, and TBOpenClick then treats the file as coming from
// elsewhere.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

TModelDesigner::TModelDesigner(TModelFileKind kind, const std::string& caption, QWidget* parent)
    : TForm(parent), PLLabel(kind), components_(std::make_unique<TComponent>()), kind_(kind) {
  Build(caption);
}

// The child widgets are deleted by the base destructor, after PLLabel and components_ are already
// gone. The links are cut here so that the grid, the editor and the inspector do not reach a
// destroyed source or label in between.
TModelDesigner::~TModelDesigner() {
  DBGrid1->SetDataSource(nullptr);
  PLLabel.OnChanged = nullptr;
  PLEditor->OnSelectionChange = nullptr;
  PLInspector->Detach();
}

namespace {
// The bar owns the button and shows it after those already added, so the order of calls is the
// order on screen. Captions and hints are UTF-8 literals, hence fromUtf8.
QToolButton* MakeToolButton(QToolBar* bar, const char* name, const char* caption, const char* hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(QString::fromUtf8(caption));
  button->setToolTip(QString::fromUtf8(hint));
  bar->addWidget(button);
  return button;
}
}  // namespace

void TModelDesigner::Build(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  setWindowState(Qt::WindowMaximized);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  resize(1100, 720);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  column->addWidget(bar);
  // Runs a member function as a click handler inside FireEvent, as the grid and activation events
  // below do.
  auto on = [this](QToolButton* button, auto handler) {
    connect(button, &QToolButton::clicked, this, [this, handler] { FireEvent([&] { (this->*handler)(); }); });
  };
  TBSave = MakeToolButton(bar, "TBSave", "Salvar", "Salvar");
  TBSaveAs = MakeToolButton(bar, "TBSaveAs", "Salvar Como", "Salvar Como");
  TBOpen = MakeToolButton(bar, "TBOpen", "Abrir", "Abrir");
  TBPreview = MakeToolButton(bar, "TBPreview", "Preview", "Preview");
  TBDelete = MakeToolButton(bar, "TBDelete", "Excluir", "Exclui item selecionado");
  // The drawing tools take a row of their own, so the bar fits a narrow screen.
  QToolBar* file_bar = bar;
  bar = new QToolBar(this);
  column->addWidget(bar);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const TToolInfo& info : kTools) {
    QToolButton* button = MakeToolButton(bar, info.name, info.caption, info.hint);
    button->setCheckable(true);
    group->addButton(button);
    // Kept by tool value so that PLEditorChangeDrawTool can find the button when the editor
    // changes the tool itself.
    tools_[info.tool] = button;
    const TDrawTool tool = info.tool;
    connect(button, &QToolButton::clicked, this, [this, tool] { PLEditor->SetDrawTool(tool); });
  }
  TBDrawSelection = tools_[dwSelection];
  TBDrawSelection->setChecked(true);
  // Back to the first row: the separator, the zoom box and the last two buttons belong with the
  // file commands.
  bar = file_bar;
  bar->addSeparator();
  CBZoom = new QComboBox(bar);
  CBZoom->setObjectName("CBZoom");
  CBZoom->setToolTip("Zoom");
  for (const char* item : kZoomItems) CBZoom->addItem(item);
  bar->addWidget(CBZoom);
  TBSettings = MakeToolButton(bar, "TBSettings", "Dimensões", "Configuração das dimensões");
  TBClose = MakeToolButton(bar, "TBClose", "Fechar", "Sair");
  on(TBSave, &TModelDesigner::TBSaveClick);
  on(TBSaveAs, &TModelDesigner::TBSaveAsClick);
  on(TBOpen, &TModelDesigner::TBOpenClick);
  on(TBPreview, &TModelDesigner::TBPreviewClick);
  on(TBDelete, &TModelDesigner::TBDeleteClick);
  on(TBSettings, &TModelDesigner::TBSettingsClick);
  on(TBClose, &TModelDesigner::TBCloseClick);

  auto* body = new QSplitter(Qt::Horizontal, this);
  column->addWidget(body, 1);
  auto* left = new QWidget(body);
  auto* left_column = new QVBoxLayout(left);
  // The editor comes before the inspector, whose constructor takes a reference to it.
  PLEditor = new TLabelEditor(PLLabel, body);
  PLInspector = new TLabelPropertyGrid(PLLabel, *PLEditor, left);
  left_column->addWidget(PLInspector, 1);
  MemTable1 = new TMemTable(components_.get());
  MemTable1->FieldDefs().Add("NomeArquivo", ftString, 200);
  // The active index keeps the rows in name order whatever order the files are found in, so the
  // first row is the first name.
  MemTable1->AddIndex("NomeArquivo", "NomeArquivo", {});
  MemTable1->SetIndexName("NomeArquivo");
  DataSource2 = new TDataSource(components_.get());
  DataSource2->SetDataSet(MemTable1);
  DBGrid1 = AddListGrid(left, left_column, DataSource2, {GridColumn("NomeArquivo", "", 220)});
  // Adding the panes explicitly fixes their order, the list side at 0 and the editor at 1. Stretch
  // factor 1 on pane 1 gives the editor the extra width, and 260 + 840 matches the 1100 set above.
  body->addWidget(left);
  body->addWidget(PLEditor);
  body->setStretchFactor(1, 1);
  body->setSizes({260, 840});

  PopupMenu = new QMenu(this);
  MenuBringToFront = PopupMenu->addAction("Trazer para frente");
  MenuSendToBack = PopupMenu->addAction("Enviar para trás");
  connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuSelectedPopup(); });
  connect(MenuBringToFront, &QAction::triggered, this, [this] { PLEditor->SelecBringToFront(); });
  connect(MenuSendToBack, &QAction::triggered, this, [this] { PLEditor->SelecSendToBack(); });

  // Either callback may run whenever the label or the selection changes, so both widgets must
  // exist before these are set, and the destructor clears them first.
  PLLabel.OnChanged = [this] { PLEditor->Refresh(); PLInspector->Reload(); };
  PLEditor->OnSelectionChange = [this] { PLInspector->Reload(); };
  PLEditor->OnRightMouse = [this](TLabelEditor* sender, bool select, double x, double y, int px, int py) {
    PLEditorRightMouse(sender, select, x, y, px, py);
  };
  PLEditor->OnChangeDrawTool = [this](TLabelEditor* sender, TDrawTool old_tool, TDrawTool new_tool) {
    PLEditorChangeDrawTool(sender, old_tool, new_tool);
  };
  PLInspector->OnFloatEdit = [this](TLabelPropertyGrid* sender, const std::string& property,
                                    double& increment, double& min_value, double& max_value) {
    PLInspectorFloatEdit(sender, property, increment, min_value, max_value);
  };
  // Connected after the items are added, because the first addItem moves the index from -1 to 0
  // and would already call CBZoomChange.
  connect(CBZoom, &QComboBox::currentIndexChanged, this, [this] { CBZoomChange(); });
  // A single click loads the model too, through the same method as the double click.
  DBGrid1->OnCellClick = [this](const TColumn&) { FireEvent([this] { DBGrid1DblClick(); }); };
  DBGrid1->OnDblClick = [this] { FireEvent([this] { DBGrid1DblClick(); }); };
  // Called during FindFile1.Execute() with a found name, which becomes a row of its own. Nothing
  // here looks for duplicates.
  FindFile1.OnFound = [this](TVqFindFile*, const std::string& name) {
    MemTable1->Append();
    MemTable1->FieldByName("NomeArquivo")->SetAsString(name);
    MemTable1->Post();
  };
  // TForm493B replaces this handler after the base constructor has run, while TForm491B changes
  // the activation by overriding the virtual FormActivate.
  OnCreate = [this] { FormCreate(); };
  OnActivate = [this] { FireEvent([this] { FormActivate(); }); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

// ModelExtension gives the extension without its dot, so the pattern adds "*." here and
// TBSaveAsClick adds ".". Only the open dialog starts with a pattern as its file name.
TFileChoice TModelDesigner::Dialog(bool open) const {
  const bool card = kind_ == TModelFileKind::kCard;
  TFileChoice choice;
  choice.title = open ? (card ? "Abrir Modelo de Carteirinha" : "Abrir Modelo de Etiqueta")
                      : "Salvar como ...";
  choice.filter = card ? "carteirinhas (*.car)|*.car" : "etiquetas (*.eti)|*.eti";
  choice.default_ext = ModelExtension(kind_);
  choice.initial_dir = ProgramFolder();
  if (open) choice.file_name = std::string("*.") + ModelExtension(kind_);
  return choice;
}

void TModelDesigner::FormCreate() {
  CBZoom->setCurrentIndex(6);
  PLEditor->SetZoom(6);
  // Folder, pattern and options have to be set before AtualizaListaModelos, which runs the search
  // with them.
  FindFile1.SetInitialDir(ProgramFolder());
  FindFile1.SetFileToSearch(std::string("*.") + ModelExtension(kind_));
  FindFile1.SetOptions({});  // this folder only; no read-only, hidden or system files
  AtualizaListaModelos();
}

// OnFound only appends, so the table is closed and reopened before the search to keep earlier rows
// from being listed again. First() then puts the cursor on the row LoadFromList would read.
void TModelDesigner::AtualizaListaModelos() {
  MemTable1->Close();
  MemTable1->Open();
  FindFile1.Execute();
  MemTable1->First();
}

// Walking the list moves the cursor that the grid and LoadFromList share, so the position is kept
// in a bookmark and restored if it is still valid. An empty list gives an empty vector.
std::vector<std::string> TModelDesigner::Modelos() {
  std::vector<std::string> names;
  const TBookmark at = MemTable1->GetBookmark();
  for (MemTable1->First(); !MemTable1->Eof(); MemTable1->Next())
    names.push_back(MemTable1->FieldByName("NomeArquivo")->AsString());
  if (MemTable1->BookmarkValid(at)) MemTable1->GotoBookmark(at);
  return names;
}

void TModelDesigner::LoadFromList() {
  if (!MemTable1->Active() || MemTable1->IsEmpty()) return;
  const std::string name = MemTable1->FieldByName("NomeArquivo")->AsString();
  PLLabel.LoadLabel(ModelPath(name), false);
  // Set only after LoadLabel returns: if it throws, "Salvar" still writes to the previous model.
  vEtiqueta = name;
  PLEditor->SetZoom(CBZoom->currentIndex());
}

void TModelDesigner::DBGrid1DblClick() { LoadFromList(); }

void TModelDesigner::TBOpenClick() {
  const std::optional<std::string> chosen = MessageService().OpenFileName(Dialog(true));
  if (!chosen) return;
  // The file is read before anything is copied or changed.
  TLabelModel model = LoadModelFile(*chosen);
  std::string path = *chosen;
  const std::string folder = fs::path(path).parent_path().string();
  // A name without a folder has an empty parent path, which would compare equal to nothing, so "."
  // stands in for the current folder.
  if (!SameFolder(folder.empty() ? "." : folder, ProgramFolder())) {
    path = CopiaArquivoParaPasta(*chosen, ProgramFolder());
    if (path.empty()) return;  // the copy told the user why
  }
  // From here on nothing is refused: the model is already read and any copy is made. The path kept
  // is the one in the program folder, so a later save does not touch the file chosen elsewhere.
  PLLabel.SetModel(std::move(model));
  vEtiqueta = path;
  PLEditor->SetZoom(CBZoom->currentIndex());
  const std::string name = BareName(path);
  const std::vector<std::string> listed = Modelos();
  // Opening a model that is already listed, or copying over one, must not add a second row with
  // its name.
  if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
    MemTable1->Append();
    MemTable1->FieldByName("NomeArquivo")->SetAsString(name);
    MemTable1->Post();
  }
}

void TModelDesigner::TBSaveClick() {
  // A model with no file yet has nowhere to go: "Salvar" asks for its name, as "Salvar Como" does,
  // rather than leave the drawing to be lost at Fechar.
  if (vEtiqueta.empty()) {
    TBSaveAsClick();
    return;
  }
  // vEtiqueta may be a bare name from the list or a full path from a dialog, and ModelPath accepts
  // both.
  PLLabel.SaveLabel(ModelPath(vEtiqueta));
}

void TModelDesigner::TBSaveAsClick() {
  try {
    const std::optional<std::string> chosen = MessageService().SaveFileName(Dialog(false));
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    const std::string extension = std::string(".") + ModelExtension(kind_);
    // Only a name without an extension gets one: "modelo" is completed, "modelo.txt" stays as
    // typed.
    if (fs::path(path).extension().empty()) path += extension;
    PLLabel.SaveLabel(path);
    // Reached only when the file was written, so a failed save keeps the old target.
    vEtiqueta = path;
    AtualizaListaModelos();
    // The refresh leaves the cursor on the first row, so it is moved to the saved file. A file
    // saved outside the program folder is not in the list and cannot be found by this.
    MemTable1->Locate("NomeArquivo", Variant(BareName(path)), {});
  } catch (const std::exception&) {
    // A failed "Salvar Como" leaves things as they were, without a message.
  }
}

void TModelDesigner::TBPreviewClick() { PLLabel.Preview(); }

void TModelDesigner::TBSettingsClick() { PLLabel.ShowProp(0, this); }

// Shared by the toolbar button and the Delete key. With nothing selected it returns before asking,
// and any answer but yes keeps the objects.
void TModelDesigner::TBDeleteClick() {
  if (PLEditor->SelectedCount() <= 0) return;
  if (DM->MyMessage("Exclui objeto selecionado ?", kBotaoYesNo, mtConfirmation, this) != mrYes)
    return;
  try {
    PLEditor->DeleteSelection();
  } catch (const Exception& error) {
    LogError("Model designer: deleting the selection", error);
  }
}

void TModelDesigner::CBZoomChange() { PLEditor->SetZoom(CBZoom->currentIndex()); }

void TModelDesigner::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  (void)shift;
  if (key == Qt::Key_Delete) FireEvent([this] { TBDeleteClick(); });
}

void TModelDesigner::PopupMenuSelectedPopup() {
  const bool any = PLEditor->SelectedCount() > 0;
  MenuBringToFront->setEnabled(any);
  MenuSendToBack->setEnabled(any);
}

void TModelDesigner::PLEditorRightMouse(TLabelEditor*, bool select, double, double, int pos_x,
                                        int pos_y) {
  // QMenu::popup expects screen coordinates, so the editor has to pass the position in that form.
  if (select) PopupMenu->popup(QPoint(pos_x, pos_y));
}

void TModelDesigner::PLEditorChangeDrawTool(TLabelEditor*, TDrawTool, TDrawTool new_tool) {
  // setChecked does not emit clicked, so this does not call SetDrawTool again, and the exclusive
  // group releases the previous button. A tool without a button is skipped.
  if (tools_[new_tool]) tools_[new_tool]->setChecked(true);
}

void TModelDesigner::PLInspectorFloatEdit(TLabelPropertyGrid*, const std::string& property,
                                          double& increment, double& min_value,
                                          double& max_value) {
  // Other properties keep the step and limits the caller passed in. A pen width moves by 0.01
  // between 0 and 1, so 0.25 steps to 0.26.
  if (property != "PenWidth") return;
  increment = 0.01;
  min_value = 0;
  max_value = 1;
}

TForm491B::TForm491B(QWidget* parent)
    : TModelDesigner(TModelFileKind::kLabel, "Gerador de etiquetas", parent) {
  ClientDS1 = new TMemTable(components_.get());
  auto* source = new TDataSource(components_.get());
  source->SetDataSet(ClientDS1);
  PLLabel.SetDataSource(source);
}

// Runs before the base releases components_, which owns the source. PLLabel is destroyed later
// than components_, so it must let go of the source here.
TForm491B::~TForm491B() { PLLabel.SetDataSource(nullptr); }

void TForm491B::FormActivate() {
  // Once: a model that cannot be read must not be tried again at every activation, which the
  // closing of its error message brings.
  if (!vEtiqueta.empty() || std::exchange(tried_first_, true)) return;
  LoadFromList();
}

TForm493B::TForm493B(TDataSource* readers, QWidget* parent)
    : TModelDesigner(TModelFileKind::kCard, "Gerador de carteirinhas", parent) {
  PLLabel.SetDataSource(readers);
  // The card designer shows the first listed model as it opens.
  OnCreate = [this] {
    FormCreate();
    FireEvent([this] { LoadFromList(); });
  };
}

// Returns a reference to one shared function object, so assigning to the result changes how
// designers are shown by every later caller.
TDesignerRunner& DesignerRunner() {
  static TDesignerRunner runner = [](TModelDesigner& designer) { designer.ShowModal(); };
  return runner;
}

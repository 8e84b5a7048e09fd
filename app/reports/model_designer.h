// TModelDesigner: the window of the label designer TForm491B and of the card designer TForm493B
// (the same window for the two kinds of model). A toolbar (save, save as, open, preview, delete,
// the drawing tools, the zoom box, the measures, close), the property grid above the list
// of the models in the program folder, and the editor over the rest.
//
// vEtiqueta is the model file "Salvar" writes: empty until a model is loaded from the list
// (a bare name of the program folder), opened (the copy in the program folder of a file chosen
// elsewhere) or saved under a new name ("Salvar Como" makes the new file the one "Salvar"
// writes, and keeps the drawing in the editor); while it is empty, "Salvar" asks for a name as
// "Salvar Como" does. Loading reads the whole file first: a damaged
// file raises EModelFile, and the editor and vEtiqueta stay as they were.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/reports/label_editor.h"
#include "app/reports/label_object.h"
#include "app/reports/label_property_grid.h"
#include "app/widgets/find_file.h"
#include "platform/ui/form.h"

class QAction;
class QComboBox;
class QMenu;
class QToolButton;
class TDataSource;
class TDBGrid;
class TMemTable;
class TComponent;

class TModelDesigner : public TForm {
 public:
  TModelDesigner(TModelFileKind kind, const std::string& caption, QWidget* parent = nullptr);
  ~TModelDesigner() override;

  TLabelObject PLLabel;
  TLabelEditor* PLEditor = nullptr;
  TLabelPropertyGrid* PLInspector = nullptr;
  TMemTable* MemTable1 = nullptr;  // NomeArquivo, in name order
  TDataSource* DataSource2 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  TVqFindFile FindFile1;
  QComboBox* CBZoom = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* MenuBringToFront = nullptr;
  QAction* MenuSendToBack = nullptr;
  QToolButton* TBSave = nullptr;
  QToolButton* TBSaveAs = nullptr;
  QToolButton* TBOpen = nullptr;
  QToolButton* TBPreview = nullptr;
  QToolButton* TBDelete = nullptr;
  QToolButton* TBDrawSelection = nullptr;
  QToolButton* TBSettings = nullptr;
  QToolButton* TBClose = nullptr;
  std::string vEtiqueta;

  // The button of a drawing tool.
  QToolButton* ToolButton(TDrawTool tool) const { return tools_[tool]; }
  // The list's names in their order.
  std::vector<std::string> Modelos();

  void FormCreate();
  virtual void FormActivate() {}
  void AtualizaListaModelos();
  void DBGrid1DblClick();
  void TBOpenClick();
  void TBSaveClick();
  void TBSaveAsClick();
  void TBPreviewClick();
  void TBSettingsClick();
  void TBDeleteClick();
  void TBCloseClick() { Close(); }
  void CBZoomChange();
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void PopupMenuSelectedPopup();
  void PLEditorRightMouse(TLabelEditor* sender, bool select, double x, double y, int pos_x, int pos_y);
  void PLEditorChangeDrawTool(TLabelEditor* sender, TDrawTool old_tool, TDrawTool new_tool);
  void PLInspectorFloatEdit(TLabelPropertyGrid* sender, const std::string& property,
                            double& increment, double& min_value, double& max_value);

 protected:
  std::unique_ptr<TComponent> components_;  // owns the lists and their sources
  // Loads the model at the list's current row (nothing when the list is empty).
  void LoadFromList();
  TFileChoice Dialog(bool open) const;

 private:
  void Build(const std::string& caption);

  TModelFileKind kind_;
  QToolButton* tools_[dwLayout + 1] = {};
};

// How a generator shows its designer: modally, unless a test puts its own look in place.
using TDesignerRunner = std::function<void(TModelDesigner& designer)>;
TDesignerRunner& DesignerRunner();

// The label designer: its rows are its own copy of the label generator's items.
class TForm491B : public TModelDesigner {
 public:
  explicit TForm491B(QWidget* parent = nullptr);
  ~TForm491B() override;
  TMemTable* ClientDS1 = nullptr;
  // Shows the first listed model when it opens.
  void FormActivate() override;

 private:
  bool tried_first_ = false;
};

// The card designer: it prints the card generator's reader list, given by its data source.
class TForm493B : public TModelDesigner {
 public:
  explicit TForm493B(TDataSource* readers, QWidget* parent = nullptr);
};

// TLabelPropertyGrid: the designers' property grid. It lists the properties of the editor's first
// selected object, one row each (Left, Top, Width, Height, PenWidth, the font, the alignment, the
// text or field, the barcode's symbology, an image's picture, a table's rows, columns and
// cells), and writes an edit straight into the model and redraws the editor. A float property's
// step and range come from OnFloatEdit, which sees each one as its editor is made.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QFormLayout;
class TLabelEditor;
class TLabelObject;

class TLabelPropertyGrid : public QWidget {
 public:
  TLabelPropertyGrid(TLabelObject& label, TLabelEditor& editor, QWidget* parent = nullptr);

  // Lists the current object's properties again.
  void Reload();
  // From now on edits are no longer written (the window is closing).
  void Detach() { quiet_ = true; }
  // The editor of a property by its name (nullptr when the current object has none).
  QWidget* Editor(const std::string& property) const;

  std::function<void(TLabelPropertyGrid* sender, const std::string& property, double& increment,
                     double& min_value, double& max_value)>
      OnFloatEdit;

 private:
  void AddFloat(const char* property, double value, std::function<void(double)> store);
  void AddText(const char* property, const std::string& value,
               std::function<void(const std::string&)> store, bool multi_line = false);
  void AddChoice(const char* property, const std::vector<std::string>& items, int index,
                 std::function<void(int)> store, bool editable = false);
  void AddCheck(const char* property, bool value, std::function<void(bool)> store);
  void Changed();

  TLabelObject& label_;
  TLabelEditor& editor_;
  QFormLayout* form_;
  // While set, the editors' signals write nothing: an editor that loses its focus as it is
  // removed must not write into the object selected after it.
  bool quiet_ = false;
};

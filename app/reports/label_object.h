// TLabelObject: the designers' label object. It holds the model being edited (TLabelModel, its
// defaults until a file is loaded), the kind of files it reads and writes ("eti" or "car") and
// the data its preview prints. LoadLabel reads a model file whole before it replaces the model,
// so a damaged file raises EModelFile and changes nothing; SaveLabel writes the model; Preview
// prints the model over the rows of the data through the report screens' output; ShowProp
// edits the measures in a dialog.
//
// OnChanged runs whenever the model is replaced or its measures change, so the editor redraws.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/reports/label_model.h"
#include "platform/report/report_document.h"

class QDialog;
class QWidget;
class TDataSource;

class TLabelObject {
 public:
  explicit TLabelObject(TModelFileKind kind) : kind_(kind) {}

  TModelFileKind Kind() const { return kind_; }
  TLabelModel& Model() { return model_; }
  const TLabelModel& Model() const { return model_; }
  void SetModel(TLabelModel model);
  void SetDataSource(TDataSource* source) { source_ = source; }
  TDataSource* DataSource() const { return source_; }
  // The field names of the data, for the property grid.
  std::vector<std::string> FieldNames() const;

  // Reads the model file `file_name`; the preview flag shows its preview afterwards.
  void LoadLabel(const std::string& file_name, bool preview);
  void SaveLabel(const std::string& file_name) const;
  void Preview();
  // The measures dialog; `page` 0 is the label and page measures. Answers whether they changed.
  bool ShowProp(int page, QWidget* owner = nullptr);

  std::function<void()> OnChanged;
  // Called with the measures dialog once it shows (tests fill and close it from here).
  std::function<void(QDialog&)> OnPropShown;

  const TReportDocument& LastPreview() const { return preview_; }

 private:
  void Changed();

  TModelFileKind kind_;
  TLabelModel model_;
  TDataSource* source_ = nullptr;
  TReportDocument preview_;
};

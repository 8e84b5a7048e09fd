/*
 * Joins the model being edited to its files, its preview and its measures dialog. SetModel and an
 * accepted ShowProp end in Changed, which runs the OnChanged handler if there is one. Code that
 * edits through the reference from Model() gets no such call from here and has to refresh its view
 * itself. The data source is a plain pointer that may be null, and whoever sets it must keep it
 * alive while it is set.
 */
#include "app/reports/label_object.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include "app/reports/label_model_report.h"
#include "app/reports/report_screen_output.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

void TLabelObject::SetModel(TLabelModel model) {
  model_ = std::move(model);
  Changed();
}

void TLabelObject::Changed() {
  if (OnChanged) OnChanged();
}

std::vector<std::string> TLabelObject::FieldNames() const {
  std::vector<std::string> names;
  // Either the source or its data set may be missing; both cases give an empty list.
  TDataSet* data = source_ ? source_->DataSet() : nullptr;
  if (!data) return names;
  for (int i = 0; i < data->FieldCount(); ++i) names.push_back(data->Fields()[i]->FieldName());
  return names;
}

// If loading throws, SetModel is not reached and OnChanged does not run. Otherwise the handler
// runs before the preview opens.
void TLabelObject::LoadLabel(const std::string& file_name, bool preview) {
  SetModel(LoadModelFile(file_name));
  if (preview) Preview();
}

// The name is used as given, with no extension added; kind_ decides just the word on the file's
// first line.
void TLabelObject::SaveLabel(const std::string& file_name) const {
  SaveModelFile(model_, kind_, file_name);
}

void TLabelObject::Preview() {
  TReport report;
  BuildModelReport(model_, report, source_);
  // Kept in a member so that LastPreview can still return it after the local report is gone.
  preview_ = report.Prepare();
  report.SetDataSource(nullptr);
  ReportScreenOutput().Preview(preview_, TPreviewOptions{});
}

// Edits a copy of the measures, so Cancel leaves the model untouched. The answer is false after
// Cancel and also after an OK that changed nothing.
bool TLabelObject::ShowProp(int page, QWidget* owner) {
  (void)page;  // one page: the label and page measures
  TModelMeasure m = model_.Measure;
  QDialog dialog(owner);
  dialog.setObjectName("DialogoMedidas");
  dialog.setWindowTitle("Configuração das dimensões");
  auto* form = new QFormLayout(&dialog);
  auto mm = [&](const char* name, const char* caption, double value) {
    auto* edit = new QDoubleSpinBox(&dialog);
    edit->setObjectName(name);
    // The same limits as the model file's reader, here and in the counts below, so that what the
    // dialog accepts can be loaded again.
    edit->setRange(0, 2000);
    edit->setDecimals(2);
    edit->setSuffix(" mm");
    edit->setValue(value);
    form->addRow(QString::fromUtf8(caption), edit);
    return edit;
  };
  auto count = [&](const char* name, const char* caption, int value) {
    auto* edit = new QSpinBox(&dialog);
    edit->setObjectName(name);
    edit->setRange(1, 100);
    edit->setValue(value);
    form->addRow(QString::fromUtf8(caption), edit);
    return edit;
  };
  auto* name = new QLineEdit(QString::fromStdString(m.name), &dialog);
  name->setObjectName("Nome");
  form->addRow("Nome", name);
  auto* page_width = mm("LarguraPagina", "Largura da página", m.page_width);
  auto* page_height = mm("AlturaPagina", "Altura da página", m.page_height);
  auto* label_width = mm("LarguraEtiqueta", "Largura da etiqueta", m.label_width);
  auto* label_height = mm("AlturaEtiqueta", "Altura da etiqueta", m.label_height);
  auto* left = mm("MargemEsquerda", "Margem esquerda", m.margin_left);
  auto* top = mm("MargemSuperior", "Margem superior", m.margin_top);
  auto* gap_h = mm("EspacoHorizontal", "Espaço entre colunas", m.gap_horizontal);
  auto* gap_v = mm("EspacoVertical", "Espaço entre linhas", m.gap_vertical);
  auto* down = count("NuHor", "Etiquetas por coluna", m.NuHor);
  auto* across = count("NuVer", "Etiquetas por linha", m.NuVer);
  auto* frame = new QCheckBox("Moldura", &dialog);
  frame->setObjectName("Moldura");
  frame->setChecked(m.frame);
  form->addRow(frame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // exec blocks until the dialog closes, so the hook is queued and runs from the event loop that
  // exec starts. With the dialog as context, the call is dropped if the dialog is destroyed first.
  if (OnPropShown) QTimer::singleShot(0, &dialog, [this, &dialog] { OnPropShown(dialog); });
  if (dialog.exec() != QDialog::Accepted) return false;
  // A label needs a size; a zero keeps the measure it had.
  auto positive = [](QDoubleSpinBox* edit, double old) {
    return edit->value() > 0 ? edit->value() : old;
  };
  m.name = name->text().toStdString();
  m.page_width = positive(page_width, m.page_width);
  m.page_height = positive(page_height, m.page_height);
  m.label_width = positive(label_width, m.label_width);
  m.label_height = positive(label_height, m.label_height);
  m.margin_left = left->value();
  m.margin_top = top->value();
  m.gap_horizontal = gap_h->value();
  m.gap_vertical = gap_v->value();
  m.NuHor = down->value();
  m.NuVer = across->value();
  m.frame = frame->isChecked();
  // An exact comparison of all the measures, the name included; without a difference OnChanged
  // stays silent.
  if (m == model_.Measure) return false;
  model_.Measure = m;
  Changed();
  return true;
}

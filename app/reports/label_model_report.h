// The report a label or card model prints: one label per row of the data, down a column of
// NuHor labels and then across the NuVer columns, then a new page; the page and label measures
// of the model, no page header or footer, a frame round each label when the model asks for one.
// Each object of the model becomes a report element in the label's band; a field the data does
// not have prints nothing.
#pragma once

#include "app/reports/label_model.h"
#include "platform/report/report.h"

class TDataSource;

// Lays `model` out in `report` (a report with no bands of its own yet) over `source`.
void BuildModelReport(const TLabelModel& model, TReport& report, TDataSource* source);

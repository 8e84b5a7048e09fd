// TFieldGrid: the grid in which the register screens lay out their labelled data controls (a
// caption above each control), and the fixed notes of the photo pages.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/edit.h"

class QGridLayout;
class QVBoxLayout;
class QWidget;
class TDataSource;
class TDBComboBox;
class TDBDateEdit;

class TFieldGrid {
 public:
  // Controls made by the grid are bound to `source` and read-only when `readOnly`.
  TFieldGrid(QWidget* page, TDataSource& source, bool readOnly);
  // Puts `control` at (row, column) with its caption above it.
  void Put(int row, int column, const char* label, QWidget* control, int span = 1);
  TDBEdit* Edit(const char* field, int length, TEditCharCase charCase = ecUpperCase);
  TDBComboBox* Combo(const char* field, std::vector<std::string> items);
  TDBDateEdit* Date(const char* field);
  QGridLayout* Layout() const { return grid_; }
  QWidget* Page() const { return page_; }
  bool ReadOnly() const { return read_only_; }

 private:
  QGridLayout* grid_;
  QWidget* page_;
  TDataSource& source_;
  bool read_only_;
};

// The notes beside a photo (format, size, backup), naming the folder the file is copied into
// ("FOTOLEITOR", "FOTOACERVO"); `heading`, when given, comes first.
QVBoxLayout* NotasFoto(QWidget* page, const char* pasta, const char* heading = nullptr);

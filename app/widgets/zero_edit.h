// TVqDBZeroEdit: a data-aware edit for a number that shows it with leading zeros to a fixed
// width (ZeroLength, 5 by default): 42 shows as 000042 with ZeroLength 6, and a longer value
// shows only its last ZeroLength digits. A string field sets ZeroLength to its size. What the
// edit writes back into its field is padded the same way.
//
// Only digits can be typed (any other character beeps and is dropped); Escape takes the field's
// value back and selects it. The edit is read-only while its dataset is not being edited, the
// first change puts the dataset into edit mode, and a click into the unfocused edit selects its
// whole text.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/ui/edit.h"

// `text` cut to its last `length` characters, or with "0" in front up to `length` characters.
QString ZeroFill(const QString& text, int length);

class TVqDBZeroEdit : public TDBEdit {
 public:
  explicit TVqDBZeroEdit(QWidget* parent = nullptr);

  uint8_t ZeroLength() const { return zero_length_; }
  void SetZeroLength(uint8_t value);

  bool CanExit() override;

 protected:
  QString FieldText(TField& field, bool editing) const override;
  void StoreText(TField& field, const QString& text) override;

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void DataChanged();

  uint8_t zero_length_ = 5;
};

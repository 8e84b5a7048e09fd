// The zero-padded edit on an in-memory dataset: what it shows, what it takes from the keyboard
// and what it writes back.
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/widgets/zero_edit.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/form.h"
#include "tests/platform/data/memory_dataset.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Checks the padding function by itself, then two edits bound to an integer and a string field of
// one dataset. The value goes from the field to the edit padded with zeros, and typed digits go
// back to the field when the edit loses the focus. Both edits share the dataset's state: a typed
// digit puts it into edit mode, and Post ends that for both.
TEST(ZeroFill, PadsOrKeepsTheLastCharacters) {
  struct Case {
    const char* text;
    int length;
    const char* filled;
  } cases[] = {{"42", 6, "000042"},     {"1234567", 6, "234567"},
               {"123456", 6, "123456"}, {"", 3, "000"},
               {"7", 1, "7"},           {"42", 0, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(ZeroFill(c.text, c.length).toStdString(), c.filled) << c.text << " " << c.length;
}

class ZeroEditTest : public UiTest {
 protected:
  ZeroEditTest()
      : table(std::make_shared<MemoryTable>(
            std::vector<MemoryColumn>{{"NUM", ftInteger}, {"CODE", ftString, 8}})) {
    {
      // A dataset of its own writes the two records and is gone before the tested one opens on the
      // same table.
      TMemoryDataSet writer(nullptr, table);
      writer.Open();
      writer.AppendRecord({42, "17"});
      writer.AppendRecord({1234567, "abc"});
    }
    ds = std::make_unique<TMemoryDataSet>(nullptr, table);
    source.SetDataSet(ds.get());
    ds->Open();
    auto* layout = new QVBoxLayout(&form);
    number = new TVqDBZeroEdit(&form);
    layout->addWidget(number);
    code = new TVqDBZeroEdit(&form);
    layout->addWidget(code);
    other = new TEdit(&form);
    layout->addWidget(other);
  }
  void Bind(TVqDBZeroEdit* edit, const std::string& field) {
    edit->SetDataSource(&source);
    edit->SetDataField(field);
  }
  static void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
      // The event carries only text and a key code of 0, so the edit has to judge the character
      // and not the key.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
    }
  }
  static void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
  }

  std::shared_ptr<MemoryTable> table;
  std::unique_ptr<TMemoryDataSet> ds;
  TDataSource source;
  // Declared after the source and the dataset, so it is destroyed first and takes its edits with
  // it while both still exist.
  TForm form;
  TVqDBZeroEdit* number;
  TVqDBZeroEdit* code;
  TEdit* other;
};

TEST_F(ZeroEditTest, ShowsTheValuePaddedToZeroLength) {
  Bind(number, "NUM");
  EXPECT_EQ(number->ZeroLength(), 5);
  EXPECT_EQ(number->Text(), "00042");
  number->SetZeroLength(6);
  EXPECT_EQ(number->Text(), "000042");
  ds->Next();
  // The field still holds 1234567; the edit shows just its last six digits.
  EXPECT_EQ(number->Text(), "234567");
  EXPECT_TRUE(number->alignment() & Qt::AlignRight);
  number->SetDataSource(nullptr);
  EXPECT_EQ(number->Text(), "");

  // A string field makes the width its size.
  Bind(code, "CODE");
  EXPECT_EQ(code->ZeroLength(), 8);
  // The dataset is on its second record by now. Padding applies to letters as well.
  EXPECT_EQ(code->Text(), "00000abc");
  EXPECT_EQ(code->MaxLength(), 8);
}

TEST_F(ZeroEditTest, TakesOnlyDigitsAndWritesThemPadded) {
  Bind(number, "NUM");
  number->SetZeroLength(6);
  Bind(code, "CODE");
  ShowActive(form);
  EXPECT_TRUE(number->isReadOnly());

  number->setFocus();
  number->selectAll();
  Type(number, "a");
  // A refused character must neither replace the selected text nor start an edit.
  EXPECT_EQ(number->Text(), "000042");
  EXPECT_EQ(ds->State(), dsBrowse);

  Type(number, "7");
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_FALSE(number->isReadOnly());
  EXPECT_EQ(number->Text(), "7");
  // The slash comes right before 0 in the character table, so it tests the lower edge of the digit
  // range.
  Type(number, "x/");
  EXPECT_EQ(number->Text(), "7");
  other->setFocus();
  EXPECT_EQ(ds->FieldByName("NUM")->AsInteger(), 7);
  EXPECT_EQ(number->Text(), "000007");

  code->setFocus();
  code->selectAll();
  Type(code, "5");
  other->setFocus();
  // A string field receives the zeros too, while the integer field above just holds 7.
  EXPECT_EQ(ds->FieldByName("CODE")->AsString(), "00000005");
  ds->Post();
  EXPECT_TRUE(number->isReadOnly());
}

TEST_F(ZeroEditTest, EscapeTakesTheFieldsValueBack) {
  Bind(number, "NUM");
  number->SetZeroLength(6);
  ShowActive(form);
  number->setFocus();
  number->selectAll();
  Type(number, "99");
  EXPECT_EQ(number->Text(), "99");
  Key(number, Qt::Key_Escape);
  EXPECT_EQ(number->Text(), "000042");
  EXPECT_EQ(number->selectedText(), "000042");
  // Leaving after Escape must not write the discarded 99.
  other->setFocus();
  EXPECT_EQ(ds->FieldByName("NUM")->AsInteger(), 42);
}

}  // namespace

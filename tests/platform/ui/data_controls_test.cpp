// The data-aware controls on the in-memory dataset: what they show, what they write, and the
// focus rules of the date edit.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/calculator.h"
#include "platform/ui/check_box.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "tests/platform/data/dataset_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// A form with controls in a column over a people dataset, shown and active.
class DataControlsTest : public UiTest {
 protected:
  DataControlsTest() : table(PeopleTable()) {
    AddPeople(table, FivePeople());
    ds = std::make_unique<TMemoryDataSet>(nullptr, table);
    source.SetDataSet(ds.get());
    ds->Open();
    form = std::make_unique<TForm>();
    layout = new QVBoxLayout(form.get());
  }
  template <typename T>
  T* Add(const std::string& field = {}) {
    auto* control = new T(form.get());
    layout->addWidget(control);
    if constexpr (std::is_base_of_v<TDataControl, T>) {
      if (!field.empty()) {
        control->SetDataSource(&source);
        control->SetDataField(field);
      }
    }
    return control;
  }
  void Show() { ShowActive(*form); }
  static void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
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
  std::unique_ptr<TForm> form;
  QVBoxLayout* layout;
};

TEST_F(DataControlsTest, DateEditShowsAndStoresNullAsTheEmptyMask) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* other = Add<TEdit>();
  Show();
  EXPECT_EQ(date->Text(), "01/01/2000");
  ds->Edit();
  ds->FieldByName("BORN")->Clear();
  EXPECT_EQ(date->Text(), "  /  /    ");
  EXPECT_TRUE(date->IsNull());
  ds->Cancel();
  EXPECT_EQ(date->Text(), "01/01/2000");

  // Emptying the mask by hand stores Null when the focus moves on.
  date->setFocus();
  date->selectAll();
  Key(date, Qt::Key_Delete);
  EXPECT_EQ(date->Text(), "  /  /    ");
  other->setFocus();
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(ds->FieldByName("BORN")->IsNull());
  ds->Post();
  EXPECT_TRUE(ds->FieldByName("BORN")->IsNull());
}

TEST_F(DataControlsTest, BadDateIsRefusedOnLeavingAndKeepsTheFocus) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* other = Add<TEdit>();
  Show();
  date->setFocus();
  date->selectAll();
  Type(date, "31022020");
  EXPECT_EQ(date->Text(), "31/02/2020");
  service->Answer(mrOk);
  other->setFocus();
  EXPECT_EQ(service->Texts(), std::vector<std::string>{"'31/02/2020' não é uma data válida."});
  EXPECT_TRUE(date->hasFocus());
  EXPECT_EQ(form->ActiveControl(), date);
  EXPECT_EQ(ds->FieldByName("BORN")->AsDateTime(), EncodeDate(2000, 1, 1));

  // A real date leaves without a word and is written.
  date->selectAll();
  Type(date, "29022020");
  other->setFocus();
  EXPECT_TRUE(other->hasFocus());
  EXPECT_EQ(ds->FieldByName("BORN")->AsDateTime(), EncodeDate(2020, 2, 29));
}

// A click anywhere in an empty date puts the caret where typing fills it; in a date partly typed,
// where typing goes on. The date is then typed without Home, and written as the focus leaves,
// whether the first key puts the dataset into edit mode or finds it there.
TEST_F(DataControlsTest, DigitsTypedRightAfterAClickIntoADateFillIt) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* other = Add<TEdit>();
  date->setMinimumWidth(240);
  Show();
  struct ClickCase {
    const char* before;  // typed first (a date partly typed keeps the focus)
    double at;           // where the click lands, a share of the edit's width
    const char* typed;
  };
  const ClickCase cases[] = {
      {"", 0.02, "12052014"}, {"", 0.1, "12052014"}, {"", 0.5, "12052014"},
      {"", 0.85, "12052014"}, {"1205", 0.85, "2014"}, {"120520", 0.6, "14"},
  };
  for (const bool editing : {false, true}) {
    for (const ClickCase& c : cases) {
      SCOPED_TRACE(std::string(c.before) + " at " + std::to_string(c.at) +
                   (editing ? " editing" : " browsing"));
      ds->Edit();
      ds->FieldByName("BORN")->Clear();
      if (!editing) ds->Post();
      if (*c.before != '\0') {
        date->setFocus();
        date->setCursorPosition(0);
        QTest::keyClicks(date, c.before);
      } else {
        other->setFocus();
        ASSERT_TRUE(other->hasFocus());
      }
      QTest::mouseClick(date, Qt::LeftButton, {},
                        QPoint(static_cast<int>(date->width() * c.at), date->height() / 2));
      ASSERT_TRUE(date->hasFocus());
      QTest::keyClicks(date, c.typed);
      QTest::keyClick(date, Qt::Key_Tab);
      EXPECT_TRUE(other->hasFocus());
      EXPECT_EQ(date->Text(), "12/05/2014");
      EXPECT_EQ(ds->FieldByName("BORN")->AsDateTime(), EncodeDate(2014, 5, 12));
      // What a failed case left is no date, and would neither post nor let the focus go.
      if (!date->IsValid()) date->Clear();
      ds->Post();
    }
  }
}

// Masked fields, empty and filled, clicked at the left, in the middle of a group and past the last
// digit, then typed into without Home: the digits land. At the left and past the end the whole
// text is typed anew; in the middle of a filled text, the group clicked is.
TEST_F(DataControlsTest, DigitsTypedAfterAClickIntoAMaskedFieldLand) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* cpf = Add<TEdit>();
  cpf->setInputMask("999.999.999-99; ");
  auto* phone = Add<TEdit>();
  phone->setInputMask("(99) 9999-9999; ");
  auto* time = Add<TEdit>();
  time->setInputMask("99:99; ");
  auto* other = Add<TEdit>();
  for (QLineEdit* edit : std::initializer_list<QLineEdit*>{date, cpf, phone, time})
    edit->setMinimumWidth(240);
  Show();
  struct TMasked {
    QLineEdit* edit;
    const char* filled;
    const char* whole;        // typed
    const char* whole_shown;  // then shown
    int middle;               // a position inside a middle group
    const char* group;        // typed there
    const char* group_shown;
  };
  const TMasked fields[] = {
      {date, "16/12/2026", "01122026", "01/12/2026", 4, "01", "16/01/2026"},
      {cpf, "123.456.789-09", "98765432100", "987.654.321-00", 5, "111", "123.111.789-09"},
      {phone, "(11) 2345-6789", "2199998888", "(21) 9999-8888", 6, "9876", "(11) 9876-6789"},
      {time, "10:30", "0815", "08:15", 4, "45", "10:45"},
  };
  enum TPlace { kLeft, kMiddle, kPastTheEnd };
  for (const TMasked& field : fields) {
    for (const bool filled : {false, true}) {
      for (const TPlace place : {kLeft, kMiddle, kPastTheEnd}) {
        SCOPED_TRACE(std::string(field.filled) + (filled ? " filled" : " empty") + ", clicked " +
                     (place == kLeft ? "at the left" : place == kMiddle ? "in the middle"
                                                                       : "past the end"));
        if (field.edit == date) {
          ds->Edit();
          if (filled)
            ds->FieldByName("BORN")->SetAsDateTime(EncodeDate(2026, 12, 16));
          else
            ds->FieldByName("BORN")->Clear();
          ds->Post();
        } else {
          field.edit->setText(filled ? field.filled : "");
        }
        other->setFocus();
        ASSERT_TRUE(other->hasFocus());
        field.edit->setCursorPosition(field.middle);
        const int middle_x =
            field.edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        const int x = place == kLeft     ? 3
                      : place == kMiddle ? middle_x
                                         : field.edit->width() - 26;
        QTest::mouseClick(field.edit, Qt::LeftButton, {}, QPoint(x, field.edit->height() / 2));
        ASSERT_TRUE(field.edit->hasFocus());
        const bool group = filled && place == kMiddle;
        QTest::keyClicks(field.edit, group ? field.group : field.whole);
        EXPECT_EQ(field.edit->displayText().toStdString(),
                  group ? field.group_shown : field.whole_shown);
        if (ds->State() == dsEdit) ds->Cancel();
      }
    }
  }
}

// After a click between two characters of a filled masked field, Backspace and Delete clear the
// character on their side of the click, as they do in a plain edit with the caret there; the
// digits typed then fill the cleared place.
TEST_F(DataControlsTest, BackspaceAndDeleteAfterAClickIntoAMaskedFieldActBesideTheClick) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* cpf = Add<TEdit>();
  cpf->setInputMask("999.999.999-99; ");
  auto* other = Add<TEdit>();
  date->setMinimumWidth(240);
  cpf->setMinimumWidth(240);
  Show();
  const struct {
    QLineEdit* edit;
    const char* filled;
    int clicked;  // the position between two filled digits of a group
    int key;
    const char* typed;
    const char* shown;
  } cases[] = {
      {date, "16/12/2026", 4, Qt::Key_Backspace, "", "16/ 2/2026"},
      {date, "16/12/2026", 4, Qt::Key_Delete, "", "16/1 /2026"},
      {date, "16/12/2026", 4, Qt::Key_Backspace, "0", "16/02/2026"},
      {date, "16/12/2026", 8, Qt::Key_Delete, "", "16/12/20 6"},
      {cpf, "123.456.789-09", 5, Qt::Key_Backspace, "", "123. 56.789-09"},
      {cpf, "123.456.789-09", 5, Qt::Key_Delete, "", "123.4 6.789-09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filled) + " clicked at " + std::to_string(c.clicked) +
                 (c.key == Qt::Key_Backspace ? ", Backspace" : ", Delete"));
    if (c.edit == date) {
      ds->Edit();
      ds->FieldByName("BORN")->SetAsDateTime(EncodeDate(2026, 12, 16));
      ds->Post();
    } else {
      c.edit->setText(c.filled);
    }
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    c.edit->setCursorPosition(c.clicked);
    const int x = c.edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    QTest::mouseClick(c.edit, Qt::LeftButton, {}, QPoint(x, c.edit->height() / 2));
    ASSERT_TRUE(c.edit->hasFocus());
    QTest::keyClick(c.edit, static_cast<Qt::Key>(c.key));
    QTest::keyClicks(c.edit, c.typed);
    EXPECT_EQ(c.edit->displayText().toStdString(), c.shown);
    if (ds->State() == dsEdit) ds->Cancel();
  }
}

// A filled date replaced whole after a click: selected by a double click or Ctrl+A and typed or
// pasted over, or pasted into after a click past its end, with or without its slashes; a day the
// month has not is refused once as the focus leaves.
TEST_F(DataControlsTest, AFilledDateIsReplacedWholeAfterAClick) {
  auto* date = Add<TDBDateEdit>("BORN");
  auto* other = Add<TEdit>();
  date->setMinimumWidth(240);
  Show();
  enum TWay { kDoubleClickTyped, kCtrlATyped, kCtrlAPasted, kEndClickPasted, kEndClickTyped };
  const struct {
    TWay way;
    const char* text;
    const char* shown;
  } cases[] = {
      {kDoubleClickTyped, "01122026", "01/12/2026"}, {kCtrlATyped, "01122026", "01/12/2026"},
      {kCtrlAPasted, "01/12/2026", "01/12/2026"},    {kCtrlAPasted, "01122026", "01/12/2026"},
      {kEndClickPasted, "01/12/2026", "01/12/2026"}, {kEndClickPasted, "01122026", "01/12/2026"},
      {kEndClickTyped, "31022026", "31/02/2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " way " + std::to_string(c.way));
    ds->Edit();
    ds->FieldByName("BORN")->SetAsDateTime(EncodeDate(2026, 11, 1));
    ds->Post();
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    const QPoint end(date->width() - 26, date->height() / 2);
    const QPoint middle(date->width() / 4, date->height() / 2);
    if (c.way == kDoubleClickTyped) {
      QTest::mouseClick(date, Qt::LeftButton, {}, middle);
      QTest::mouseDClick(date, Qt::LeftButton, {}, middle);
      date->selectAll();  // a word of a date is what the style says; the whole is what matters
    } else if (c.way == kCtrlATyped || c.way == kCtrlAPasted) {
      QTest::mouseClick(date, Qt::LeftButton, {}, middle);
      QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
    } else {
      QTest::mouseClick(date, Qt::LeftButton, {}, end);
    }
    ASSERT_TRUE(date->hasFocus());
    if (c.way == kCtrlAPasted || c.way == kEndClickPasted) {
      QApplication::clipboard()->setText(c.text);
      QTest::keyClick(date, Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::keyClicks(date, c.text);
    }
    EXPECT_EQ(date->displayText().toStdString(), c.shown);
    const bool valid = std::string(c.shown) != "31/02/2026";
    service->Answer(mrOk);
    const size_t boxes = service->Texts().size();
    other->setFocus();
    EXPECT_EQ(other->hasFocus(), valid);
    EXPECT_EQ(service->Texts().size(), boxes + (valid ? 0 : 1));
    if (valid) {
      EXPECT_EQ(ds->FieldByName("BORN")->AsDateTime(), EncodeDate(2026, 12, 1));
    } else {
      date->Clear();
      other->setFocus();
    }
    if (ds->State() == dsEdit) ds->Cancel();
  }
}

// Where a click leaves the caret, for masks of every kind of character: never past what was
// typed, at the start of a filled group, from the start again past a filled text's end.
TEST(MaskedClickPosition, WhereWhatIsTypedNextLands) {
  const struct {
    const char* mask;
    const char* shown;
    int clicked;
    int at;
  } cases[] = {
      {"99/99/9999; ", "  /  /    ", 7, 0},   {"99/99/9999; ", "1 /  /    ", 10, 1},
      {"99/99/9999; ", "12/  /    ", 5, 3},   {"99/99/9999; ", "12/05/    ", 10, 6},
      {"99/99/9999; ", "12/05/20  ", 7, 7},   {"99/99/9999; ", "12/05/2014", 10, 0},
      {"99/99/9999; ", "12/05/2014", 8, 6},   {"99/99/9999; ", "12/05/2014", 4, 3},
      {"99/99/9999; ", "12/05/2014", 2, 3},   {"99/99/9999; ", "12/05/2014", 0, 0},
      {"99/99/9999; ", "  /  /2014", 4, 3},   {"99/99/9999; ", "  /  /2014", 10, 0},
      {"99/99/9999;_", "12/__/____", 9, 3},   {"(99) 9999;_", "(__) ____", 0, 1},
      {"(99) 9999;_", "(11) 2345", 9, 1},     {">AA-999;_", "__-___", 3, 0},
      {"\\A99;_", "A1_", 3, 2},             {"99:99; ", "10:30", 5, 0},
      {"", "", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaskedClickPosition(c.mask, c.shown, c.clicked), c.at)
        << c.mask << " \"" << c.shown << "\" at " << c.clicked;
}

TEST(DateEditParse, OnlyWholeRealDates) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"29/02/2024", true}, {"29/02/2023", false}, {"1 /02/2024", false},
               {"00/01/2024", false}, {"31/12/9999", true}, {"  /  /    ", false},
               {"12/13/2024", false}, {"01/01/24  ", false}};
  for (const Case& c : cases) {
    TDateTime value;
    EXPECT_EQ(TDBDateEdit::ParseDate(c.text, value), c.ok) << c.text;
  }
}

TEST_F(DataControlsTest, EditWritesOnLeavingAndForcesCase) {
  auto* name = Add<TDBEdit>("NAME");
  auto* other = Add<TEdit>();
  name->SetCharCase(ecUpperCase);
  Show();
  EXPECT_EQ(name->Text(), "ANA");
  name->setFocus();
  name->selectAll();
  Type(name, "joão");
  EXPECT_EQ(name->Text(), "JOÃO");
  EXPECT_EQ(ds->State(), dsEdit);
  other->setFocus();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "JOÃO");
  // The field's width caps the typing.
  EXPECT_EQ(name->maxLength(), 20);
}

TEST_F(DataControlsTest, ReadOnlyDatasetRefusesTyping) {
  ds->SetReadOnly(true);
  auto* name = Add<TDBEdit>("NAME");
  Show();
  name->setFocus();
  Type(name, "x");
  EXPECT_EQ(name->Text(), "Ana");
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataControlsTest, CheckBoxWritesItsFieldOnClick) {
  auto* active = Add<TDBCheckBox>("ACTIVE");
  Show();
  EXPECT_TRUE(active->Checked());  // Ana, id 1
  active->click();
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_FALSE(ds->FieldByName("ACTIVE")->AsBoolean());
  ds->Cancel();
  ds->Next();
  EXPECT_FALSE(active->Checked());
}

TEST_F(DataControlsTest, SpinEditKeepsItsRangeAndFormat) {
  auto* spin = Add<TDBSpinEdit>();
  auto* other = Add<TEdit>();
  spin->SetMinValue(1);
  spin->SetMaxValue(999);
  spin->SetDisplayFormat(",0");
  Show();
  other->setFocus();
  spin->SetValue(1234);
  EXPECT_EQ(spin->text().toStdString(), "1.234");
  spin->setFocus();
  spin->selectAll();
  Type(spin, "12a34");
  EXPECT_EQ(spin->text().toStdString(), "1234");
  other->setFocus();
  EXPECT_EQ(spin->Value(), 999);
  spin->StepBy(1);
  EXPECT_EQ(spin->Value(), 999);
  spin->StepBy(-1);
  EXPECT_EQ(spin->Value(), 998);
}

// A list of cities keyed by number, and people's CITY_NO.
class LookupTest : public DataControlsTest {
 protected:
  LookupTest()
      : cities(std::make_shared<MemoryTable>(std::vector<MemoryColumn>{
            {"NUM", ftInteger}, {"CITY", ftString, 20}, {"STATE", ftString, 2}})),
        loans(std::make_shared<MemoryTable>(
            std::vector<MemoryColumn>{{"ID", ftInteger}, {"CITY_NO", ftInteger}})) {
    TMemoryDataSet writer(nullptr, cities);
    writer.Open();
    writer.AppendRecord({10, "Recife", "PE"});
    writer.AppendRecord({20, "Natal", "RN"});
    writer.AppendRecord({30, "Olinda", "PE"});
    writer.Close();
    TMemoryDataSet loans_writer(nullptr, loans);
    loans_writer.Open();
    loans_writer.AppendRecord({1, 20});
    loans_writer.AppendRecord({2, -1});
    loans_writer.AppendRecord({3, 0});
    loans_writer.AppendRecord({4, Variant::Null()});
    loans_writer.Close();
    list = std::make_unique<TMemoryDataSet>(nullptr, cities);
    list_source.SetDataSet(list.get());
    list->Open();
    edited = std::make_unique<TMemoryDataSet>(nullptr, loans);
    edited_source.SetDataSet(edited.get());
    edited->Open();
    combo = Add<TDBLookupCombo>();
    combo->SetLookupSource(&list_source);
    combo->SetLookupField("NUM");
    combo->SetLookupDisplay("CITY;STATE");
    combo->SetDataSource(&edited_source);
    combo->SetDataField("CITY_NO");
  }
  std::shared_ptr<MemoryTable> cities, loans;
  std::unique_ptr<TMemoryDataSet> list, edited;
  TDataSource list_source, edited_source;
  TDBLookupCombo* combo;
};

TEST_F(LookupTest, ShowsTheKeysRowAndNothingForKeysNotInTheList) {
  Show();
  EXPECT_EQ(combo->DisplayText(), "Natal");
  for (int loan = 2; loan <= 4; ++loan) {  // keys -1, 0 and Null
    edited->Next();
    EXPECT_EQ(combo->DisplayText(), "") << "loan " << loan;
    EXPECT_EQ(combo->currentIndex(), -1);
  }
  EXPECT_EQ(combo->model()->columnCount(), 2);
}

TEST_F(LookupTest, ChoiceMovesTheListAndWritesTheField) {
  Show();
  list->First();
  combo->Choose(2);  // Olinda
  EXPECT_EQ(list->FieldByName("CITY")->AsString(), "Olinda");
  EXPECT_EQ(edited->State(), dsEdit);
  EXPECT_EQ(edited->FieldByName("CITY_NO")->AsInteger(), 30);
  EXPECT_EQ(combo->DisplayText(), "Olinda");
  EXPECT_EQ(combo->KeyValue().AsInteger(), 30);
}

TEST_F(LookupTest, OnlyFilteredRowsAreOffered) {
  Show();
  list->SetFilterText("STATE = 'PE'");
  list->SetFiltered(true);
  EXPECT_EQ(combo->ListCount(), 2);
  EXPECT_EQ(combo->DisplayText(), "");  // Natal is filtered out
  list->SetFiltered(false);
  EXPECT_EQ(combo->ListCount(), 3);
  EXPECT_EQ(combo->DisplayText(), "Natal");
}

TEST_F(LookupTest, ReportsWhenDroppedDown) {
  Show();
  EXPECT_FALSE(combo->DroppedDown());
  combo->showPopup();
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_TRUE(combo->WantsEnter());
  combo->hidePopup();
  EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(LookupTest, UnboundComboKeepsItsKey) {
  combo->SetDataSource(nullptr);
  Show();
  combo->SetKeyValue(10);
  EXPECT_EQ(combo->DisplayText(), "Recife");
  combo->SetKeyValue(-1);
  EXPECT_EQ(combo->DisplayText(), "");
}

}  // namespace

namespace {

TEST_F(DataControlsTest, PasswordEditMasksWithItsCharacter) {
  auto* password = Add<TEdit>();
  password->SetPasswordChar('#');
  password->SetText("segredo");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                         password),
            '#');
  EXPECT_EQ(password->Text(), "segredo");
  password->SetPasswordChar('\0');
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
}

TEST_F(DataControlsTest, ComboBoxShowsAndWritesItsField) {
  auto* city = Add<TDBComboBox>("CITY");
  city->SetItems({"Natal", "Olinda", "Recife"});
  Show();
  EXPECT_EQ(city->Text(), "Recife");
  city->setCurrentIndex(1);
  emit city->activated(1);
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Olinda");
  ds->Cancel();
  EXPECT_EQ(city->Text(), "Recife");
  // A text not among the items shows nothing in a drop-down list.
  ds->Edit();
  ds->FieldByName("CITY")->SetAsString("Caruaru");
  EXPECT_EQ(city->currentIndex(), -1);
  ds->Cancel();
}

TEST_F(DataControlsTest, CalcEditTakesTheCalculatorsResult) {
  auto* amount = Add<TDBCalcEdit>("AMOUNT");
  Show();
  TCalculator calculator(nullptr, 10.5);
  for (const char* key : {"+", "2", "*", "3", "="}) calculator.Press(key);
  EXPECT_DOUBLE_EQ(calculator.Result(), 37.5);
  calculator.Press("/");
  calculator.Press("0");
  calculator.Press("=");
  EXPECT_DOUBLE_EQ(calculator.Result(), 37.5);  // no division by zero
  amount->SetShowButton(false);
  EXPECT_TRUE(amount->ShowButton() == false);
}

}  // namespace

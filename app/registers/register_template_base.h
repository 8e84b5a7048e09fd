// TRegisterTemplate: what the four register templates (TForm940, TForm942, TForm944, TForm946)
// share: the screen's window settings, its page control, Enter-as-Tab and the data chain
//
//   Query1 (TQDBQuery on DM->Database1) -> DSprovider1 (refresh after apply, command text from
//   the client, rows found by their key field only) -> ClientDS1 -> DataSource1 -> data controls
//
// plus Query0, a query free for the screen's own statements. The screen is a child of the main
// window's tab area: no border, key preview on, Arial 12 px. At its first show the buttons of
// its bottom bars go last in the order of Tab, after the fields the screen added.
//
// Every handler is a public virtual hook. A screen overrides the ones it needs and calls the
// template's version where its own work begins (for example `TForm942::FormActivate()` first,
// then its own list). The wiring of widgets and datasets to the hooks is done once here and in
// the templates, so an override is all a screen writes.
//
// The templates need only the data module (DM) and the shared routines.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/ui/form.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class TClientDataSet;
class TComponent;
class TDataSetProvider;
class TDataSource;
class TEnterAsTab;
class TPageControl;

namespace qdb {
class TQDBQuery;
}

// Colours of the templates' panels, given as the platform's 0x00BBGGRR numbers.
inline constexpr uint32_t kSkyBlue = 0xF0CAA6;
inline constexpr uint32_t kTooltipBackground = 0xE1FFFF;
// The stripe of every list grid.
inline constexpr uint32_t kGridStripe = 14477020;

// The read-error message of every list.
inline constexpr const char* kErroLeitura = "Ocorreu um erro na leitura dos dados. Tente novamente.";
// The write-error message of a single-row save.
inline constexpr const char* kErroGravacao = "Ocorreu um erro na gravação dos dados. Tente novamente.";

class TRegisterTemplate : public TForm {
 public:
  explicit TRegisterTemplate(QWidget* parent = nullptr);
  ~TRegisterTemplate() override;

  // Name of the key field of the listed table; set before the list opens.
  std::string vCampoChave;

  TEnterAsTab* JvEnterAsTab1 = nullptr;
  TPageControl* PageControl1 = nullptr;
  qdb::TQDBQuery* Query1 = nullptr;
  TDataSetProvider* DSprovider1 = nullptr;
  TClientDataSet* ClientDS1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  qdb::TQDBQuery* Query0 = nullptr;

  // Hooks (see the header comment).
  // Puts Query1 and Query0 into the session of DM->Database1.
  virtual void FormActivate();
  // The screen frees itself when it closes.
  virtual void FormClose(TCloseAction& action);
  virtual void BotaoFecharClick();
  // Colours of the panels (the group boxes are centred by their layouts).
  virtual void FormResize();
  virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift);

 protected:
  // A push button of the bottom bars, with its object name, caption and hint.
  QPushButton* MakeButton(QWidget* parent, const char* name, const std::string& caption,
                          const std::string& hint);
  // A panel (a plain frame) with its object name.
  QFrame* MakePanel(QWidget* parent, const char* name);
  // A page holding Panel3 with GroupBox1 centred in it; answers the group box.
  QGroupBox* MakeCentredGroup(QWidget* page, QFrame*& panel3);
  static void Paint(QWidget* panel, uint32_t bgr);
  // Gives the focus to a control; a control that cannot take it is ignored.
  void Foca(QWidget* control);

 private:
  std::unique_ptr<TComponent> components_;
  std::unique_ptr<TEnterAsTab> enter_as_tab_;
};

// Posts the row being edited or inserted in `list` and applies the list's changes. True when the
// post went through and nothing failed to apply, leaving no change pending (an alteration that
// changed nothing has nothing to apply and succeeds); false after a refused post or a failed
// apply, with the row kept for another try and `erro` holding what to tell the user: `padrao`, or
// the engine's words naming the file when a file of the table refused the write.
bool GravaRegistro(TClientDataSet& list, const std::string& padrao, std::string& erro);

// `typed` ready to stand between two single quotes of an SQL literal: each quote doubled, so a
// quote typed into a filter never breaks the statement. A text without quotes is unchanged.
std::string LiteralSQL(const std::string& typed);

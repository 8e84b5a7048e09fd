// TReaderFields: the reader's fields as the inclusion (TForm100), alteration (TForm102) and
// consultation (TForm106) screens show them, on three pages of PageControl2 inside the screen's
// group box: the reader's data (name, class, personal data, the pupil's data), the address page
// TabEndereco (address, e-mail, remarks) and the photo page (the stored path, the browse button,
// the fixed notes and the photo Image1). The alteration adds the deactivation box, the number
// shown zero-padded and the old class text; the consultation shows everything read-only, with the
// photo's file name in frFoto.
//
// It also holds what the inclusion and the alteration do alike: the reader check with its
// duplicate question, the CPF and e-mail checks on leaving their edits (both only warn), and the
// photo's copy into the program folder's "FotoLeitor/".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/rtl/variant.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TDataSource;
class TDBCheckBox;
class TDBComboBox;
class TDBDateEdit;
class TDBEdit;
class TDBLookupCombo;
class TForm;
class TImageBox;
class TPageControl;
class TVqDBZeroEdit;

enum class TReaderScreen { Inclusion, Alteration, Consultation };

// The folder the readers' photos are copied into, with its trailing separator.
std::string PastaFotoLeitor();
// The file name of a stored photo path: what follows its last "\" or "/".
std::string NomeArquivoFoto(const std::string& path);
// The file dialog of the photo buttons (JPEG files only): the chosen path, or none. The form does
// not hear its activation when the dialog closes (that would leave an edit page and drop what was
// typed).
std::optional<std::string> EscolheFotoJpeg(TForm& form);

class TReaderFields {
 public:
  // Builds the pages into `group`, moving the template's name edit and its label onto the first.
  TReaderFields(TForm& form, QGroupBox& group, TDBEdit& frNome, QLabel& label, TDataSource& source,
                TReaderScreen screen);

  TPageControl* PageControl2 = nullptr;
  QWidget* TabDados = nullptr;
  QWidget* TabEndereco = nullptr;
  QWidget* TabFoto = nullptr;
  TDBEdit* frNome = nullptr;
  TDBLookupCombo* T16_NUMTURMA = nullptr;
  TDBComboBox* T04_SEXO2 = nullptr;
  TDBDateEdit* T04_DATANASC = nullptr;
  TDBDateEdit* T04_DATACADASTRO = nullptr;
  TDBEdit* T04_CPF = nullptr;
  TDBEdit* T04_INTERNET = nullptr;
  TDBComboBox* T04_ESTADO = nullptr;
  TDBComboBox* T04_TURNO2 = nullptr;
  TDBEdit* T04_FOTO = nullptr;           // inclusion and alteration
  QPushButton* BotaoLocalizaFoto = nullptr;
  QLineEdit* frFoto = nullptr;           // consultation
  TImageBox* Image1 = nullptr;
  TDBCheckBox* T04_DESATIVADO = nullptr;  // alteration
  TVqDBZeroEdit* T04_NUMLEITOR = nullptr; // alteration
  TDBEdit* T04_TURMA = nullptr;           // alteration

  // The reader check for `numero` (0: a new reader) with the name edit's text and the class;
  // asks the duplicate question; true when the save may go on.
  bool ValidaLeitor(int32_t numero);
  // Leaving T04_CPF: an invalid CPF asks whether to go on; No puts the focus back.
  void T04_CPFExit();
  // Leaving T04_INTERNET: an invalid address is told, and the address page comes to the front.
  void T04_INTERNETExit();
  // The browse button: the chosen JPEG is copied and shown.
  void BotaoLocalizaFotoClick();
  // Leaving the photo edit with a path: copied and shown.
  void T04_FOTOExit();
  // Shows `path` in Image1; false when it cannot be read (Image1 then hidden).
  bool MostraFoto(const std::string& path);
  // Shows the stored photo of the current row from the photo folder; silent when it cannot.
  void MostraFotoGravada(const std::string& stored);
  // Whether the photo of a chosen path is shown at once (the alteration: only on its edit page).
  std::function<bool()> ShowsPhotoNow;

 private:
  void UsaFoto(const std::string& chosen);
  TForm& form_;
  TDataSource& source_;
};

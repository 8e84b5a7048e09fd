// TCollectionFields: a collection item as the inclusion (TForm160), alteration (TForm162) and
// consultation (TForm166) screens show it, on four pages of PageControl2 inside the screen's
// group box:
//
//   TabDados     title, subtitle, acquisition, copy, volume, edition, year, pages, accession
//                number, CDD, CDU, CUTTER, ISBN, location (shown by DM->vExibirLocal), the four
//                lookup combos, remarks, "not for loan", the authors (DBGrid2 on ClientDS2, with
//                the author combo and its two buttons) and the copy box CheckBoxReplicar; the
//                alteration and consultation add the item number, the write-off date and "lent"
//   TabPalavras  the five keyword lines
//   TabIndice    the index topics (DBGrid3 on ClientDS3, typed in the grid) and their buttons
//   TabFoto      the cover photo's path, the browse button, the notes and the picture Image1
//
// The consultation shows everything read-only, without the author, topic, copy or photo buttons.
//
// It also does what the inclusion and the alteration do alike: the item check with its two
// questions, the author and topic lists, the count of identical items (vReplicar, TForm161), and
// the cover photo's copy into the program folder's "FotoAcervo/".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
class TDataSource;
class TDBCheckBox;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBSpinEdit;
class TForm;
class TImageBox;
class TItemSideLists;
class TPageControl;
class TVqDBZeroEdit;

enum class TCollectionScreen { Inclusion, Alteration, Consultation };

// The folder the cover photos are copied into, with its trailing separator.
std::string PastaFotoAcervo();
// The cover photo chosen or stored as `path`, in the photo folder: a path whose file does not
// exist here but whose file name is already in the folder (a path written on another machine)
// is that file, and nothing is copied; any other is copied there (CopiaArquivoParaPasta, which
// tells its own failures). Answers the path in the folder, "" when the copy failed.
std::string CopiaFotoAcervo(const std::string& path);

inline constexpr const char* kErroFotoAcervo =
    "Não foi possível exibir a foto do item do acervo. É possível que o arquivo não exista.\rou "
    "não esteja no formato válido(JPG). Verifique e tente novamente. ";

class TCollectionFields {
 public:
  // Builds the pages into `group`, moving the template's title edit and its label onto the
  // first; `listas` are the screen's author and topic lists.
  TCollectionFields(TForm& form, QGroupBox& group, TDBEdit& frNome, QLabel& label,
                    TDataSource& source, TItemSideLists& listas, TCollectionScreen screen);
  // The controls outlive this object (the form frees them later): their handlers are let go.
  ~TCollectionFields();
  TCollectionFields(const TCollectionFields&) = delete;
  TCollectionFields& operator=(const TCollectionFields&) = delete;

  TPageControl* PageControl2 = nullptr;
  QWidget* TabDados = nullptr;
  QWidget* TabPalavras = nullptr;
  QWidget* TabIndice = nullptr;
  QWidget* TabFoto = nullptr;
  TDBEdit* frNome = nullptr;
  TDBDateEdit* T09_AQUISICAO = nullptr;
  TDBSpinEdit* T09_PAGINAS = nullptr;
  TDBSpinEdit* T09_TOMBO = nullptr;
  TDBEdit* T09_LOCAL = nullptr;
  QLabel* LabelLocal = nullptr;
  TDBLookupCombo* T09_NUMEDITORA = nullptr;
  TDBLookupCombo* T09_NUMCLASSIFIC = nullptr;
  TDBLookupCombo* T09_NUMTIPOITEM = nullptr;
  TDBLookupCombo* T09_NUMIDIOMA = nullptr;
  TDBCheckBox* T09_NAOEMPRESTAR = nullptr;
  TDBGrid* DBGrid2 = nullptr;
  TDBLookupCombo* T05_NUMAUTOR = nullptr;  // inclusion and alteration
  QPushButton* BotaoAdicionaAutor = nullptr;
  QPushButton* BotaoExcluiAutor = nullptr;
  QCheckBox* CheckBoxReplicar = nullptr;
  TDBGrid* DBGrid3 = nullptr;
  QPushButton* BotaoIncluiTopicoIndice = nullptr;
  QPushButton* BotaoExcluiTopicoIndice = nullptr;
  TDBEdit* T09_FOTO = nullptr;
  QPushButton* BotaoLocalizaFoto = nullptr;
  TImageBox* Image1 = nullptr;
  TVqDBZeroEdit* T09_NUMACERVO = nullptr;  // alteration and consultation
  TDBDateEdit* T09_BAIXA = nullptr;
  TDBCheckBox* T09_EMPRESTADO = nullptr;

  // The count of items the save writes: on the inclusion the identical items (1: just this
  // one), on the alteration 1 + the copies to make.
  int vReplicar = 1;

  // Shows or hides the location edit and its label by DM->vExibirLocal.
  void MostraLocal();
  // Fills the publisher, classification, type and language combos (and the author combo when
  // `com_autor`) for the screen's `modo` ("Inclusão" or empty), under the hourglass.
  void PreencheCombos(const char* modo, bool com_autor);
  // The item check for `numero` (0: a new item); asks the two duplicate questions; true when the
  // save may go on. A refusal is told and focuses its control.
  bool ValidaItem(int32_t numero);
  void BotaoAdicionaAutorClick();
  void BotaoExcluiAutorClick();
  void BotaoIncluiTopicoIndiceClick();
  void BotaoExcluiTopicoIndiceClick();
  // The copy box was clicked: asks the count when it is now ticked (TForm161).
  void CheckBoxReplicarClick();
  // Clears the copy box, which brings vReplicar back to 1.
  void LimpaReplicar();
  void BotaoLocalizaFotoClick();
  void T09_FOTOExit();
  // Uses `path` as the cover photo: copied into the folder, written into T09_Foto (putting the
  // row in edit first) and shown when ShowsPhotoNow allows, with the photo message when it
  // cannot be.
  void UsaFoto(const std::string& path);
  // Shows `path` in Image1; false when it cannot be read (Image1 then hidden).
  bool MostraFoto(const std::string& path);
  // Shows the stored photo of the current row from the photo folder; silent when it cannot.
  void MostraFotoGravada(const std::string& stored);
  // Whether a chosen photo is shown at once (the alteration: only on its edit page).
  std::function<bool()> ShowsPhotoNow;

 private:
  void Replicar(bool marcado);
  TForm& form_;
  TDataSource& source_;
  TItemSideLists& listas_;
  TCollectionScreen screen_;
};

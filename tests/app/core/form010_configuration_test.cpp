// The configuration screen: what it reads and writes of the configuration row, the logo it
// brings into the program folder, a save refused while another workstation writes, and its look.
#include "app/core/form010_configuration.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/ui/check_box.h"
#include "platform/ui/edit.h"
#include "platform/ui/file_controls.h"
#include "platform/ui/image_box.h"
#include "platform/ui/number_edits.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

// Opens the configuration screen over a database in the test's folder and compares three places:
// the controls, the stored T03_CONF row and the copies in DM. Open runs a callback while the
// screen is modal, so a test fills in or reads controls there and checks the row and DM after it
// returns. Message answers and chosen files are queued on the service before the step that asks
// for them.
class ConfigurationTest : public MainWindowTest {
 protected:
  // The screen needs only DM and its open database, so no main window is started. dm_ owns the
  // object and DM is the plain pointer the program uses.
  void SetUp() override {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
  }
  // Opens the screen; `during` runs while it shows, then the screen is closed if still open.
  void Open(const std::function<void(TForm010&)>& during) {
    auto screen = CreateForm<TForm010>();
    // Kept because the owning pointer is moved away below, while the callback still needs the
    // form.
    TForm010* form = screen.get();
    // Queued before the modal loop starts and run inside it. Without it nothing would close the
    // screen and ShowModalAndFree would not return.
    QTimer::singleShot(0, form, [form, during] {
      during(*form);
      // The callback may have closed the form, as pressing OK does, so the pointer is checked for
      // life before it is used.
      if (TForm::IsLive(form) && form->isVisible()) form->Close();
    });
    ShowModalAndFree(std::move(screen));
  }
  std::string Stored(const std::string& column) {
    // Takes the first row, so the configuration record must already exist.
    return Column(*DM->Database1, "Select " + column + " From T03_CONF")[0];
  }
  static void WritePicture(const std::string& path, QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "JPG"));
  }
};

TEST_F(ConfigurationTest, SaveThenReopenRoundTripsEveryControl) {
  // Set to True first, so the False read back later must have been written by the save.
  Exec(*DM->Database1, "Update T03_CONF Set T03_TamCar = True");
  DM->vArqFoto = "logo.jpg";
  WritePicture(Folder() + "/logo.jpg", Qt::red);
  Open([](TForm010& form) {
    // With a logo name already in DM the field shows the stored value, here empty, and not the
    // default foto1.jpg that the next test expects.
    EXPECT_EQ(form.frArquivo->Text(), "") << "no logo stored yet";
    form.frRodape->SetText(" Biblioteca Escolar");
    form.frMargem->SetValue(25);
    form.frLimite->SetValue(120);
    form.frMultaDia->SetValue(1.5);
    form.frArquivo->SetText("logo.jpg");
    form.frDestino3->SetText("/media/copia");
    // Alternating, so that no two controls can trade places unnoticed.
    bool value = true;
    // The values run true, false, true, false, true, false in this order, which is how the DM
    // flags split into the two groups checked below.
    for (TDBCheckBox* box : {form.frRecibo1, form.frRecibo2, form.frReciboA5, form.CheckRelat,
                             form.frExibirLocal, form.frMsgEmAtraso}) {
      box->SetChecked(value);
      value = !value;
    }
    for (int i = 0; i < 5; ++i) form.frCarta[i]->SetText("Linha " + std::to_string(i + 1));
    form.BotaoOK->click();
  });
  EXPECT_TRUE(service->Texts().empty());
  EXPECT_EQ(Stored("T03_Rodape"), " Biblioteca Escolar");  // as typed
  EXPECT_EQ(Stored("T03_MarSup"), "25");
  EXPECT_EQ(Stored("T03_LimiteItensEmpr"), "120");
  EXPECT_EQ(Stored("T03_ArqFoto"), "logo.jpg");
  EXPECT_EQ(Stored("T03_TamCar"), "False");
  EXPECT_EQ(Stored("T03_CartaCobranca5"), "Linha 5");
  EXPECT_EQ(DM->vRodape, " Biblioteca Escolar");
  EXPECT_EQ(DM->vMargemSuperior, 25);
  EXPECT_EQ(DM->vLimiteItensEmpr, 120);
  EXPECT_DOUBLE_EQ(DM->vMultaDia, 1.5);
  EXPECT_EQ(DM->vPastaAlternat, "/media/copia");
  EXPECT_EQ(DM->vArqFoto, "logo.jpg");  // the logo waits for the next start
  EXPECT_EQ(Stored("T03_ImpRecibo"), "True");
  EXPECT_EQ(Stored("T03_ReciboDevolucao"), "False");
  EXPECT_EQ(Stored("T03_Relatorio"), "False");
  EXPECT_EQ(Stored("T03_MsgEmAtraso"), "False");
  EXPECT_TRUE(DM->vEmiteRecibo && DM->vReciboA5 && DM->vExibirLocal);
  EXPECT_FALSE(DM->vReciboDevol || DM->vCheckRelat || DM->vMsgEmAtraso);
  // A new form is created here, so what its controls show was read back and not left over from
  // typing.
  Open([&](TForm010& form) {
    EXPECT_EQ(form.frRodape->Text(), " Biblioteca Escolar");
    EXPECT_EQ(form.frMargem->Value(), 25);
    EXPECT_EQ(form.frLimite->Value(), 120);
    EXPECT_DOUBLE_EQ(form.frMultaDia->Value(), 1.5);
    EXPECT_EQ(form.frArquivo->Text(), "logo.jpg");
    EXPECT_FALSE(form.Image1->Empty());
    EXPECT_EQ(form.frDestino3->Text(), "/media/copia");
    bool value = true;
    // The list must keep the order used when saving, or the alternating values no longer line up.
    for (TDBCheckBox* box : {form.frRecibo1, form.frRecibo2, form.frReciboA5, form.CheckRelat,
                             form.frExibirLocal, form.frMsgEmAtraso}) {
      EXPECT_EQ(box->Checked(), value) << box->objectName().toStdString();
      value = !value;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form.frCarta[i]->Text(), "Linha " + std::to_string(i + 1));
  });
}

TEST_F(ConfigurationTest, WithoutALogoTheFieldProposesTheDefaultPictureSilently) {
  // foto1.jpg is not in the folder, as in every new one: no message, an empty preview.
  Open([](TForm010& form) {
    EXPECT_EQ(form.frArquivo->Text(), "foto1.jpg");
    EXPECT_TRUE(form.Image1->Empty());
  });
  EXPECT_TRUE(service->Texts().empty());
  // Once there, the proposed picture shows.
  WritePicture(Folder() + "foto1.jpg", Qt::red);
  Open([](TForm010& form) { EXPECT_FALSE(form.Image1->Empty()); });
  EXPECT_TRUE(service->Texts().empty());
}

// Only a picture the librarian chose is reported when it cannot be shown: the proposed name,
// saved as it stands and read back at the next start, opens the screen quietly ever after.
TEST_F(ConfigurationTest, OnlyAChosenLogoThatCannotBeShownIsReported) {
  // Saving untouched stores the proposed name, which from then on looks like any other stored logo
  // even though the file does not exist.
  Open([](TForm010& form) { form.BotaoOK->click(); });
  EXPECT_EQ(Stored("T03_ArqFoto"), "foto1.jpg");
  DM->vArqFoto = Stored("T03_ArqFoto");  // as the next start reads it
  for (int opening = 0; opening < 2; ++opening)
    Open([](TForm010& form) {
      EXPECT_EQ(form.frArquivo->Text(), "foto1.jpg");
      EXPECT_TRUE(form.Image1->Empty());
    });
  EXPECT_TRUE(service->Texts().empty());

  const std::string unreadable = Folder() + "fora.jpg";
  // The name ends in .jpg but the content cannot be decoded, so the failure comes from loading and
  // not from a missing file.
  std::ofstream(unreadable) << "not a picture";
  // Queues two replies: the file for the chooser and OK for the message that follows.
  service->AnswerFile(unreadable).Answer(mrOk);
  Open([](TForm010& form) {
    form.frArquivo->Choose();
    EXPECT_TRUE(form.Image1->Empty());
  });
  ASSERT_EQ(service->Texts().size(), 1u);
  EXPECT_EQ(service->Texts()[0].rfind("Não foi possível exibir a foto selecionada.", 0), 0u);
}

TEST_F(ConfigurationTest, AChosenLogoIsCopiedInUnlessItsNameIsAlreadyThere) {
  DM->vArqFoto = "x.jpg";
  namespace fs = std::filesystem;
  const fs::path outside = fs::path(Folder()) / "fora";
  fs::create_directories(outside);
  WritePicture((outside / "novo.jpg").string(), Qt::blue);
  WritePicture((outside / "velho.jpg").string(), Qt::green);
  WritePicture(Folder() + "/velho.jpg", Qt::yellow);
  // Taken before anything is chosen, as the measure that the folder's own velho.jpg was left
  // alone.
  const auto kept_size = fs::file_size(Folder() + "/velho.jpg");
  // The extra bytes make the outside file differ in size from a plain picture of these dimensions,
  // so overwriting the folder's copy would show in its size.
  std::ofstream(outside / "velho.jpg", std::ios::app) << "other content";
  Open([&](TForm010& form) {
    service->AnswerFile((outside / "novo.jpg").string());
    form.frArquivo->Choose();
    EXPECT_EQ(form.frArquivo->Text(), "novo.jpg");
    EXPECT_FALSE(form.Image1->Empty());
    service->AnswerFile((outside / "velho.jpg").string());
    // Choosing a name already in the folder changes the field but copies nothing.
    form.frArquivo->Choose();
    EXPECT_EQ(form.frArquivo->Text(), "velho.jpg");
  });
  EXPECT_TRUE(fs::exists(Folder() + "/novo.jpg"));
  EXPECT_EQ(fs::file_size(Folder() + "/velho.jpg"), kept_size);
}

TEST_F(ConfigurationTest, ASaveRefusedByAnotherWorkstationChangesNothing) {
  DM->vArqFoto = "x.jpg";
  // A known value unlike the 50 typed later, so a copy updated too early would be noticed.
  DM->vLimiteItensEmpr = 3;
  TWorkstation other(Folder());
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("start"), "ok");
  // The update stays in the other workstation's open transaction and holds the row until the
  // rollback below, so the save meets it.
  ASSERT_EQ(other.Ask("exec Update T03_CONF Set T03_Rodape = 'outro'"), "ok");
  service->Answer(mrOk);
  Open([](TForm010& form) {
    form.frLimite->SetValue(50);
    form.BotaoOK->click();
    EXPECT_TRUE(form.isVisible());  // stays open
  });
  ASSERT_EQ(service->Texts().size(), 1u);
  EXPECT_EQ(service->Texts()[0], "Ocorreu um erro na gravação dos dados. Tente novamente.");
  // The failed save must leave no transaction open, or later writes from this program would fall
  // into it.
  EXPECT_FALSE(DM->Database1->InTransaction());
  // The copies in DM change only once the row is written: 3 remains, not 50.
  EXPECT_EQ(DM->vLimiteItensEmpr, 3);
  // The other transaction ends before the row is read, so the value seen is the committed one.
  ASSERT_EQ(other.Ask("rollback"), "ok");
  EXPECT_NE(Stored("T03_LimiteItensEmpr"), "50");
}

TEST_F(ConfigurationTest, RendersTheScreen) {
  TStyleManager::SetStyle("Cyan Night");
  service->Answer(mrOk);
  Open([](TForm010& form) {
    form.frRodape->SetText("Biblioteca Municipal");
    // The picture is taken inside the callback because the form is freed by the time Open returns.
    EXPECT_TRUE(SaveSnapshot(form.grab().toImage(), "form010_configuration.png"));
  });
}

}  // namespace
}  // namespace app_testing

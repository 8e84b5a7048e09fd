/*
 * Fills the screen registry with factories, so a report form is built when its screen is asked for
 * and not at registration. Ordinary reports get a factory under their action alone. Receipts go
 * through RegisterReceipt, which adds a second factory that also takes the loan and line numbers.
 */
#include "app/reports/report_screens.h"

#include "app/core/screen_names.h"
#include "app/core/screen_registry.h"
#include "app/reports/circulation_reports.h"
#include "app/reports/collection_lists.h"
#include "app/reports/fine_lists.h"
#include "app/reports/form385_loan_receipt.h"
#include "app/reports/form387_return_receipt.h"
#include "app/reports/form440_item_sheet.h"
#include "app/reports/form472_reader_card.h"
#include "app/reports/form490_label_generator.h"
#include "app/reports/form492_card_generator.h"
#include "app/reports/form495_overdue_letter.h"
#include "app/reports/label_sheets.h"
#include "app/reports/register_lists.h"
#include "platform/ui/number_edits.h"

namespace {

// The lambda captures nothing and creates a new T at every call, so T must be a form CreateForm
// can build without arguments.
template <class T>
void Register(TScreenRegistry& registry, const char* action) {
  registry.RegisterScreen(action, [] { return CreateForm<T>(); });
}

// Registers the same form twice: under the action it opens with its own initial values, under
// `name` with the numbers the caller supplies. T needs the edits frNumero and frNumMovimento.
template <class T>
void RegisterReceipt(TScreenRegistry& registry, const char* action, const char* name) {
  Register<T>(registry, action);
  registry.RegisterNamedScreen(name, [](int loan_number, int line_number) {
    auto screen = CreateForm<T>();
    // The edits exist once CreateForm has returned, and they are set before the form is handed
    // over, so the caller receives it already filled in. A line number of 0 stands for every line
    // of the loan.
    screen->frNumero->SetValue(loan_number);
    screen->frNumMovimento->SetValue(line_number);
    // The explicit conversion makes the lambda return a pointer to the base form, passing
    // ownership of the screen to the caller.
    return std::unique_ptr<TForm>(std::move(screen));
  });
}

}  // namespace

// A new report needs its line here to be reachable by its action. The action's prefix does not
// follow from the form's number: TForm485 is under REL4, while its neighbours TForm480 and
// TForm490 are under REL6.
void RegisterReportScreens(TScreenRegistry& registry) {
  RegisterReceipt<TForm385>(registry, "REL6_ReciboEmprestimos", screen_name::TForm385);
  RegisterReceipt<TForm387>(registry, "REL6_ReciboDevolucao", screen_name::TForm387);
  Register<TForm300>(registry, "REL4_Leitor");
  Register<TForm302>(registry, "REL4_AniversariantesMes");
  Register<TForm305>(registry, "REL4_FichaLeitor");
  Register<TForm310>(registry, "REL4_Autor");
  Register<TForm320>(registry, "REL4_Editora");
  Register<TForm330>(registry, "REL4_ClassificaoLiteraria");
  Register<TForm340>(registry, "REL4_TiposItens");
  Register<TForm400>(registry, "REL5_AcervoGeral");
  Register<TForm402>(registry, "REL5_AcervoTombo");
  Register<TForm405>(registry, "REL5_AcervoAutor");
  Register<TForm408>(registry, "REL5_AcervoAutorMod2");
  Register<TForm409>(registry, "REL5_AcervoAutorMod3");
  Register<TForm410>(registry, "REL5_AcervoEditora");
  Register<TForm415>(registry, "REL5_AcervoClassif");
  Register<TForm416>(registry, "REL5_AcervoClassifMod2");
  Register<TForm417>(registry, "REL5_AcervoTotalClassiLit");
  Register<TForm420>(registry, "REL5_AcervoTipoItem");
  Register<TForm422>(registry, "REL5_AcervoTipoItemMod2");
  Register<TForm425>(registry, "REL5_AcervoBaixados");
  Register<TForm430>(registry, "REL5_AcervoTomboMod2");
  Register<TForm435>(registry, "REL5_AgrupadoTitulo");
  Register<TForm438>(registry, "REL5_AcervoLocal");
  Register<TForm440>(registry, "REL5_AcervoFichaLivro");
  Register<TForm450>(registry, "REL6_ItensEmprestados");
  Register<TForm455>(registry, "REL6_HistoricoEmprestimosPeriodo");
  Register<TForm456>(registry, "REL6_HistoricoEmprestimosItemAcervo");
  Register<TForm457>(registry, "REL6_HistoricoEmprestimosLeitor");
  Register<TForm458>(registry, "REL6_HistoricoEmprestimosTurma");
  Register<TForm460>(registry, "REL6_ItensMaisEmprestados");
  Register<TForm465>(registry, "REL6_ItensReservados");
  Register<TForm495>(registry, "REL6_CartaCobranca");
  Register<TForm500>(registry, "REL6_RelacaoMultasAReceber");
  Register<TForm505>(registry, "REL6_RelacaoMultasRecebidas");
  Register<TForm472>(registry, "REL6_CarteirinhaLeitor");
  Register<TForm475>(registry, "REL6_EtiquetaCodBarras");
  Register<TForm480>(registry, "REL6_EtiquetaCDD");
  Register<TForm485>(registry, "REL4_EtiquetaLeitores");
  Register<TForm490>(registry, "REL6_GeradorEtiquetas");
  Register<TForm492>(registry, "REL6_GeradorCarteirinha");
}

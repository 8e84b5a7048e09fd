/*
 * Collects the items of one loan in an in-memory table and shows them in a grid bound through a
 * data source. The table is opened by the constructor, and the queries treat a closed table as an
 * empty one. Inclui runs its two checks before it appends and answers with an enum value, so the
 * calling screen chooses the message.
 */
#include "app/circulation/loan_entry_list.h"

#include <QPalette>
#include <QStyle>
#include <QTableView>
#include <exception>
#include <vector>

#include "app/circulation/grid_columns.h"
#include "app/registers/register_template_base.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"
#include "platform/ui/db_grid.h"

TLoanEntryList::TLoanEntryList(QWidget* parent)
    : table_(std::make_unique<TMemTable>()), source_(std::make_unique<TDataSource>()) {
  MemTable1 = table_.get();
  MemTable1->SetName("MemTable1");
  MemTable1->FieldDefs().Add("MEM_NumAcervo", ftInteger);
  MemTable1->FieldDefs().Add("MEM_Titulo", ftString, 50);
  MemTable1->FieldDefs().Add("MEM_Previsao", ftDate);
  MemTable1->FieldDefs().Add("MEM_Tombo", ftInteger);
  MemTable1->Open();
  DataSource2 = source_.get();
  DataSource2->SetName("DataSource2");
  DataSource2->SetDataSet(MemTable1);

  DBGrid2 = new TDBGrid(parent);
  DBGrid2->setObjectName("DBGrid2");
  DBGrid2->SetReadOnly(true);
  DBGrid2->SetRowSelect(true);
  QPalette selecao = DBGrid2->View()->palette();
  selecao.setColor(QPalette::Highlight, ColorFromBgr(kSkyBlue));
  selecao.setColor(QPalette::HighlightedText, Qt::black);
  DBGrid2->View()->setPalette(selecao);
  DBGrid2->setFocusPolicy(Qt::NoFocus);
  const std::vector<TColumn> colunas = {Coluna("MEM_NumAcervo", "Número", 80),
                                        Coluna("MEM_Titulo", "Título", 430),
                                        Coluna("MEM_Previsao", "Devolver até", 120)};
  DBGrid2->SetColumns(colunas);
  // However the screen lays it out, the list shows its columns whole, its scroll bar beside them.
  int largura = 2 * DBGrid2->View()->frameWidth() +
                DBGrid2->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DBGrid2);
  // The columns add 80 + 430 + 120 = 630 pixels to the two frame edges and the scroll bar.
  for (const TColumn& coluna : colunas) largura += coluna.width;
  DBGrid2->setMinimumWidth(largura);
  DBGrid2->SetDataSource(DataSource2);
}

TLoanEntryList::~TLoanEntryList() {
  // The grid belongs to its parent widget and may outlive the table: unbind it first.
  if (DBGrid2 != nullptr) DBGrid2->SetDataSource(nullptr);
}

void TLoanEntryList::Esvazia() {
  // Closing drops the rows but keeps the field definitions made in the constructor, so the table
  // opens again with the same columns.
  MemTable1->Close();
  MemTable1->Open();
}

int TLoanEntryList::Quantidade() {
  return MemTable1->Active() ? MemTable1->RecordCount() : 0;
}

bool TLoanEntryList::Contem(int32_t numAcervo) {
  if (!MemTable1->Active() || MemTable1->IsEmpty()) return false;
  // A hit also makes the found row the current one, which is the row ExcluiAtual deletes next.
  return MemTable1->Locate("MEM_NumAcervo", Variant(numAcervo), {});
}

TLoanEntryList::TEntrada TLoanEntryList::Inclui(int32_t vLimite, int32_t numAcervo,
                                                const std::string& titulo, TDateTime previsao,
                                                int32_t tombo) {
  // The count is taken before the new row: with vLimite 3, the third item goes in and the fourth
  // is refused because 3 >= 3. A limit of zero or below refuses everything, and a full list
  // answers Limite even for an item it already holds.
  if (Quantidade() >= vLimite) return TEntrada::Limite;
  if (Contem(numAcervo)) return TEntrada::Repetido;
  try {
    MemTable1->Append();
    MemTable1->FieldByName("MEM_NumAcervo")->SetAsInteger(numAcervo);
    MemTable1->FieldByName("MEM_Previsao")->SetAsDateTime(DateOf(previsao));
    MemTable1->FieldByName("MEM_Titulo")->SetAsString(titulo);
    // Without an accession number the field stays null instead of holding 0.
    if (tombo > 0) MemTable1->FieldByName("MEM_Tombo")->SetAsInteger(tombo);
    MemTable1->Post();
  } catch (const std::exception&) {
    // The failed row is still being inserted at this point; cancelling takes the table out of
    // insert state so that the next Inclui starts from a normal one.
    try {
      MemTable1->Cancel();
    } catch (const EDatabaseError&) {
      // The row was refused already; the caller reports that failure.
    }
    return TEntrada::Erro;
  }
  return TEntrada::Incluido;
}

void TLoanEntryList::ExcluiAtual() {
  if (!MemTable1->Active() || MemTable1->IsEmpty()) return;
  MemTable1->Delete();
}

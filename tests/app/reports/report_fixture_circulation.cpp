// The circulation the circulation reports, the overdue letter, the fine lists and the item record
// sheet print from, added to the report library after its loans 1 to 5 ("today" 15/03/2024):
//
//   loan 6 (reader 1, 12/03/2024): item 30 due 12/03, item 31 due 15/03, both open
//   loan 7 (reader 3, 01/03/2024): item 41 due 08/03, open
//   loan 8 (reader 4, 01/03/2024): item 42 due 08/03, open
//   loan 9 (reader 5, 05/02/2024): the copies 20, 21, 22 of "Dom Casmurro": 20 returned 01/03
//             with a fine of 9,00 paid 14/03; 21 returned on time 16/02, its fine of 0 marked
//             paid that day; 22 returned on time 27/02, no fine
//   reservation 1: item 40 for reader 2 from 10/03/2024 to 20/03/2024
//   readers 1, 3 and 4 with a district and a postal code; language 1 "Português"
//   item 5 with its keywords, cover, ISBN, CDU, pages and notes
//   the letter's five lines "Linha 1 da carta" .. "Linha 5 da carta"
#include "app/core/shared_routines.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {

void ReportFixture::FillCirculation() {
  Run("Insert Into T14_IDIO (T14_Idioma) Values ('Português')");
  for (int reader : {1, 3, 4})
    Run("Update T04_LEIT Set T04_Bairro = 'Bairro " + StrZero(2, 0, reader) +
        "', T04_CEP = '13000-00" + std::to_string(reader) +
        "' Where T04_NumLeitor = " + std::to_string(reader));
  Run("Update T09_ACER Set T09_Palavras1 = 'Memória', T09_Palavras2 = 'Ciúme', "
      "T09_Palavras3 = 'Rio de Janeiro', T09_Foto = 'FotoAcervo/000005.jpg', "
      "T09_ISBN = '978-85-0000-005', T09_CDU = '821.134.3', T09_Paginas = 256, "
      "T09_OBS1 = 'Primeira observação', T09_OBS2 = 'Segunda observação' "
      "Where T09_NumAcervo = 5");

  auto loan = [this](int reader, TDateTime date) {
    Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (" + std::to_string(reader) +
            ", :D0)",
        {date});
  };
  auto open_line = [this](int loan_number, int item, TDateTime due) {
    Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (" +
            std::to_string(loan_number) + ", " + std::to_string(item) + ", :D0)",
        {due});
  };
  loan(1, EncodeDate(2024, 3, 12));
  open_line(6, 30, EncodeDate(2024, 3, 12));
  open_line(6, 31, EncodeDate(2024, 3, 15));
  loan(3, EncodeDate(2024, 3, 1));
  open_line(7, 41, EncodeDate(2024, 3, 8));
  loan(4, EncodeDate(2024, 3, 1));
  open_line(8, 42, EncodeDate(2024, 3, 8));
  loan(5, EncodeDate(2024, 2, 5));
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa, T11_PgtoMulta) Values (9, 20, :D0, :D1, 9, :D2)",
      {EncodeDate(2024, 2, 12), EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 14)});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa, T11_PgtoMulta) Values (9, 21, :D0, :D1, 0, :D1)",
      {EncodeDate(2024, 2, 19), EncodeDate(2024, 2, 16)});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa) Values (9, 22, :D0, :D1, 0)",
      {EncodeDate(2024, 2, 27), EncodeDate(2024, 2, 27)});
  Run("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo in (30, 31, 41, 42)");

  Run("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Data, T15_Validade1, "
      "T15_Validade2, T15_Utilizou) Values (2, 40, :D0, :D1, :D2, False)",
      {EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 20)});

  Run("Update T03_CONF Set T03_CartaCobranca1 = 'Linha 1 da carta', "
      "T03_CartaCobranca2 = 'Linha 2 da carta', T03_CartaCobranca3 = 'Linha 3 da carta', "
      "T03_CartaCobranca4 = 'Linha 4 da carta', T03_CartaCobranca5 = 'Linha 5 da carta'");
}

}  // namespace report_testing

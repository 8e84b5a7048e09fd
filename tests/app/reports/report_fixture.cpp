/*
 * Builds the library that the report tests print from and reads the printed result back as text.
 * The constructor points DM at the data module, swaps the screens' output for a capturing one and
 * then inserts the rows; the destructor undoes the swap and clears DM. Statements and queries both
 * go through the module's Query0, so each use closes it before or after its work. Captured
 * documents are exported to PDF and inspected with the pdftotext, pdfinfo and pdftoppm commands,
 * which must be installed. Rows are referred to by numbers that follow the order of insertion, so
 * new rows belong after the existing ones.
 */
#include "tests/app/reports/report_fixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/core/shared_routines.h"
#include "components/qdb_params.h"
#include "platform/report/report_output.h"
#include "platform/rtl/string_list.h"

namespace report_testing {

// Keeps a copy, so a test can read the document after the screen is gone. Both lists grow
// together: options[i] belongs to previews[i].
void TCapturedOutput::Preview(const TReportDocument& document, const TPreviewOptions& options_) {
  previews.push_back(document);
  options.push_back(options_);
}

// Returns true each time, so a screen under test never meets a false result here.
bool TCapturedOutput::Print(const TReportDocument& document) {
  prints.push_back(document);
  return true;
}

// The module comes first, because dm() and the inserts of FillLibrary go through module_.
ReportFixture::ReportFixture() {
  module_ = &Module();
  DM = module_;
  dm().vCliente = "Biblioteca Escola Modelo";
  dm().vCabecalho = "Pradimo 1.0";
  dm().vRodape = "Rua das Flores, 100 - Campinas/SP";
  dm().vMargemSuperior = 12;
  dm().vMultaDia = 0.5;
  auto output = std::make_unique<TCapturedOutput>();
  // The plain pointer is taken before the move, since ownership then passes to the report screens'
  // output and the test still needs to read what was captured.
  output_ = output.get();
  previous_output_ = SetReportScreenOutput(std::move(output));
  FillLibrary();
}

// Putting the earlier output back releases the capturing one, so output_ must not be used after
// this. DM is cleared so that it does not keep pointing at this test's module.
ReportFixture::~ReportFixture() {
  SetReportScreenOutput(std::move(previous_output_));
  DM = nullptr;
}

// Binds dates[i] to the parameter named D followed by i, so two dates fill :D0 and :D1. The
// statement must contain a parameter for each date passed.
void ReportFixture::Run(const std::string& sql, const std::vector<TDateTime>& dates) {
  qdb::TQDBQuery& query = *dm().Query0;
  query.Close();
  query.SetSQLText(sql);
  for (size_t i = 0; i < dates.size(); ++i)
    query.ParamByName("D" + std::to_string(i))->SetAsDate(dates[i]);
  query.ExecSQL();
}

namespace {
// Gives an SQL literal, with Null for empty text. The text goes between the quotes unchanged, so
// it must not contain an apostrophe.
std::string Quoted(const std::string& text) { return text.empty() ? "Null" : "'" + text + "'"; }
// Pads to two digits, 7 becoming "07", so that names built from it sort in the same order as their
// numbers.
std::string Two(int n) { return StrZero(2, 0, n); }
}  // namespace

// The inserts name no row numbers, yet later statements use them: the first class is 1, the second
// 2, and so on. Changing the order here would move readers, items and loans to other numbers.
void ReportFixture::FillLibrary() {
  Run("Insert Into T16_TURM (T16_Turma) Values ('1º ano A')");
  Run("Insert Into T16_TURM (T16_Turma) Values ('2º ano B')");
  for (int n = 1; n <= 12; ++n) {
    const int turma = n == 9 ? 3 : (n % 2 ? 1 : 2);
    const std::string cidade = n == 3 || n == 4 ? "" : "Campinas";
    const std::string estado = n == 3 ? "" : "SP";
    const bool nascido = n != 6;
    const TDateTime nascimento =
        n == 2 ? EncodeDate(2014, 2, 20) : n == 5 ? EncodeDate(2013, 2, 3) : EncodeDate(2014, 5, n);
    std::ostringstream sql;
    // The birth date column and its :D0 appear together or not at all. Reader 6 gets neither, and
    // Run then receives an empty list of dates.
    sql << "Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Cidade, T04_Estado, "
        << "T04_Internet, T04_Telefone1, T04_Desativado, T04_SEXO2, T04_Matricula, T04_Endereco"
        << (nascido ? ", T04_DataNasc" : "") << ") Values ('Leitor " << Two(n) << "', " << turma
        << ", " << Quoted(cidade) << ", " << Quoted(estado) << ", 'leitor" << Two(n)
        << "@escola.br', '(19) 3232-00" << Two(n) << "', " << (n == 7 ? "True" : "False")
        << ", '" << (n % 2 ? "F" : "M") << "', 'M00" << Two(n) << "', 'Rua " << n << "'"
        << (nascido ? ", :D0" : "") << ")";
    Run(sql.str(), nascido ? std::vector<TDateTime>{nascimento} : std::vector<TDateTime>{});
  }
  // Deletion is a date in the row, which stays in the table, so readers 9 to 12 keep their
  // numbers.
  Run("Update T04_LEIT Set T04_Exclusao = :D0 Where T04_NumLeitor = 8", {EncodeDate(2024, 1, 5)});

  for (const char* autor : {"Machado de Assis", "Clarice Lispector", "Jorge Amado", "Autor Excluído"})
    Run(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + autor + "')");
  Run("Update T05_AUTO Set T05_Exclusao = :D0 Where T05_NumAutor = 4", {EncodeDate(2024, 1, 5)});
  Run("Insert Into T06_EDIT (T06_Editora, T06_Localizacao) Values ('Editora Ática', 'São Paulo')");
  Run("Insert Into T06_EDIT (T06_Editora, T06_Localizacao) "
      "Values ('Companhia das Letras', 'Rio de Janeiro')");
  Run("Insert Into T07_CLAS (T07_Classificacao) Values ('Romance')");
  Run("Insert Into T07_CLAS (T07_Classificacao) Values ('Poesia')");
  Run("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('Livro', 7)");
  Run("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('Revista', 3)");

  for (int n = 1; n <= 45; ++n) {
    const bool copy = n >= 20 && n <= 24;
    // Serves as both publisher and item type. The copies 20 to 24 take 1 even when their number is
    // even.
    const int kind = copy ? 1 : (n % 2 ? 1 : 2);
    std::ostringstream sql;
    sql << "Insert Into T09_ACER (T09_Tombo, T09_Titulo, T09_SubTitulo, T09_NumEditora, "
        << "T09_NumClassific, T09_NumTipoItem, T09_Aquisicao, T09_Exemplar, T09_Volume, "
        << "T09_Local, T09_AnoEdicao, T09_AnoEdicao2, T09_Edicao, T09_CDD, T09_Cutter, "
        << "T09_NaoEmprestar, T09_Emprestado) Values (" << 1000 + n << ", '"
        << (copy ? std::string("Dom Casmurro") : "Título " + Two(n)) << "', "
        << (n % 5 == 0 ? "'Subtítulo " + Two(n) + "'" : std::string("Null")) << ", " << kind
        << ", " << (n % 3 == 0 ? 2 : 1) << ", " << kind << ", :D0, '" << (copy ? n - 19 : 1) << "', "
        << (n % 4 == 0 ? "'v. 2'" : "Null") << ", 'Estante " << (n % 3 + 1) << "', "
        << 2000 + n % 20 << ", '" << 2000 + n % 20 << "', '" << n % 3 + 1 << "a', '869."
        << n % 10 << "', " << (n % 2 ? "'M" + std::to_string(100 + n) + "'" : std::string("Null"))
        << ", False, False)";
    // The remainders keep the date valid for every item, as the day never passes 28. Item 45 gets
    // month 45 % 12 + 1 = 10 and day 45 % 28 + 1 = 18.
    Run(sql.str(), {EncodeDate(2023, 1 + n % 12, 1 + n % 28)});
    if (n == 11) continue;
    if (n == 10) {
      Run("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (10, 1)");
      Run("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (10, 2)");
      continue;
    }
    // Item 31 gets author 31 % 3 + 1 = 2. Items 10 and 11 have left the loop body by now, with two
    // authors and none.
    Run("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (" + std::to_string(n) + ", " +
        std::to_string(n % 3 + 1) + ")");
  }
  Run("Update T09_ACER Set T09_Baixa = :D0 Where T09_NumAcervo = 12", {EncodeDate(2024, 2, 1)});
  Run("Update T09_ACER Set T09_Exclusao = :D0 Where T09_NumAcervo = 13", {EncodeDate(2024, 2, 1)});
  // The pages go in out of order, so a list sorted by page differs from one in order of insertion.
  for (int page : {30, 10, 20})
    Run("Insert Into T12_INDC (T12_NumAcervo, T12_Indice, T12_Pagina) Values (5, 'Tópico " +
        std::to_string(page) + "', " + std::to_string(page) + ")");

  // Loans 1 and 2 come first so that the ones the tests read are 3, 4 and 5.
  const TDateTime today = app_testing::TestToday();
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (3, :D0)", {EncodeDate(2024, 1, 20)});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa) Values (1, 30, :D0, :D1, 0)",
      {EncodeDate(2024, 1, 27), EncodeDate(2024, 2, 1)});
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data, T13_Exclusao) Values (4, :D0, :D1)",
      {EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 2)});
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, :D0)", {EncodeDate(2024, 3, 3)});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (3, 45, :D0)",
      {EncodeDate(2024, 3, 10)});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (3, 10, :D0)",
      {EncodeDate(2024, 3, 20)});
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (2, :D0)", {EncodeDate(2021, 1, 4)});
  // The fine is stored as given, not worked out from the dates. At 1234.5 it shows the thousands
  // separator and both decimals when printed.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa) Values (4, 31, :D0, :D1, 1234.5)",
      {EncodeDate(2021, 1, 11), EncodeDate(2024, 3, 12)});
  // Four days late at 0.50 a day makes the fine of 2. The date in T11_PgtoMulta marks it as paid.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
      "T11_Multa, T11_PgtoMulta) Values (4, 32, :D0, :D1, 2, :D2)",
      {EncodeDate(2024, 3, 8), EncodeDate(2024, 3, 12), EncodeDate(2024, 3, 12)});
  // Dates counted from the test's today, 15/03/2024: lent on 13/03 and due on 20/03.
  Run("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (9, :D0)", {today - 2});
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (5, 33, :D0)",
      {today + 5});
  // Flags the items of the open loans 3 and 5. Items 30, 31 and 32 are back and stay False.
  Run("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo in (45, 10, 33)");
  // Runs after the loans above, so the further loans it adds cannot take the numbers 1 to 5.
  FillCirculation();
  FillCards();
}

std::vector<std::string> ReportFixture::Rows(const TReportSql& sql) {
  qdb::TQDBQuery& query = *dm().Query0;
  FillQuery(query, sql);
  query.Open();
  std::vector<std::string> rows;
  // A null first column gives an empty string, so the result does not tell null from empty text.
  for (query.First(); !query.Eof(); query.Next())
    rows.push_back(query.Fields()[0]->IsNull() ? std::string() : query.Fields()[0]->AsString());
  query.Close();
  return rows;
}

std::string ReportFixture::WritePdf(const TReportDocument& document, const std::string& name) {
  const std::string path = Folder() + "/" + name + ".pdf";
  ExportPdf(document, path, TPdfInfo{document.title, "Pradimo", document.title, false});
  return path;
}

namespace {
// Runs a shell command and returns its standard output. The exit status is not looked at: a
// command that fails or is missing shows up as empty or short text. Callers put paths between
// single quotes, so a document name must not contain one.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}
// Returns the rest of the line after the first occurrence of the key, leading blanks included, or
// nothing when the key is absent. On a last line without a line break, substr stops at the end of
// the text.
std::string Field(const std::string& info, const std::string& key) {
  const size_t at = info.find(key);
  if (at == std::string::npos) return {};
  const size_t end = info.find('\n', at);
  return info.substr(at + key.size(), end - at - key.size());
}
}  // namespace

std::string ReportFixture::PdfText(const std::string& pdf) {
  return Capture("pdftotext -layout '" + pdf + "' -");
}

int ReportFixture::PdfPages(const std::string& pdf) {
  // With no "Pages:" line the field is empty and atoi gives 0, so a PDF that could not be read
  // counts as having no pages.
  return std::atoi(Field(Capture("pdfinfo '" + pdf + "'"), "Pages:").c_str());
}

std::pair<double, double> ReportFixture::PdfPageSizeMm(const std::string& pdf) {
  // "Page size:      595.276 x 841.89 pts (A4)"
  const std::string size = Field(Capture("pdfinfo '" + pdf + "'"), "Page size:");
  double w = 0, h = 0;
  std::sscanf(size.c_str(), " %lf x %lf", &w, &h);
  // A point is 1/72 inch and an inch 25.4 mm, so 595.276 points give 210 mm. The sizes stay 0 when
  // nothing could be parsed.
  return {w * 25.4 / 72, h * 25.4 / 72};
}

std::string ReportFixture::RenderFirstPage(const std::string& pdf) {
  std::filesystem::path path(pdf);
  std::string folder = path.parent_path().string();
  if (const char* dir = std::getenv("QDB_REPORT_PNG_DIR")) folder = dir;
  const std::string stem = folder + "/" + path.stem().string();
  // With -singlefile pdftoppm adds no page number to the name, which is why the path returned
  // below is simply the stem plus ".png".
  Capture("pdftoppm -r 80 -f 1 -l 1 -singlefile -png '" + pdf + "' '" + stem + "'");
  return stem + ".png";
}

std::vector<std::string> ReportFixture::Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed = AllTrim(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  return lines;
}

::testing::AssertionResult InOrder(const std::string& text,
                                   const std::vector<std::string>& needles) {
  // Position from which the next text is sought.
  size_t from = 0;
  for (const std::string& needle : needles) {
    const size_t at = text.find(needle, from);
    if (at == std::string::npos)
      return ::testing::AssertionFailure()
             << "\"" << needle << "\" not found after offset " << from << " in:\n" << text;
    // Moving past the match means a text listed twice must occur twice, as "Multa por atraso:"
    // does on the return receipt.
    from = at + needle.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace report_testing

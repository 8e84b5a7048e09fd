/*
 * Builds a list of SQL statements taken from the application's screens, with fixed parameter
 * values, and checks that the engine and SQLite answer a statement alike. ChooseFromLibrary picks
 * a loan and an item from the data; AppStatements feeds the screens' own query builders into
 * TCatalogue, which turns named parameters into positional ones through Scan. RunAppStatement
 * executes a prepared statement on either side, and CompareAppStatement prepares both forms, runs
 * them and reports a difference as text. A statement whose parameters do not fit throws while the
 * list is made, before it can be run.
 */
#include "bench/app_statements.h"

#include <map>
#include <stdexcept>

#include "bench/library/library_queries.h"

#include "app/circulation/fine_list.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form236_returns_query.h"
#include "app/circulation/form240_renewals.h"
#include "app/circulation/form256_reservation_lists.h"
#include "app/circulation/loan_line_listing.h"
#include "app/circulation/open_line_screen.h"
#include "app/registers/collection_search.h"
#include "app/reports/circulation_report_sql.h"
#include "app/reports/collection_list_sql.h"
#include "app/reports/form472_reader_card.h"
#include "app/reports/form490_label_generator.h"
#include "app/reports/form492_card_generator.h"
#include "app/reports/label_sheets.h"
#include "app/reports/receipt_sql.h"
#include "app/reports/register_list_sql.h"
#include "app/reports/report_sql.h"
#include "components/qdb_params.h"
#include "components/statement_scanner.h"
#include "engine/base/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "platform/rtl/date_time.h"

namespace qdb::bench {
namespace {

// The reader and the class a librarian would ask about: the library's readers run from 1 to
// 5,000 in 40 classes.
constexpr int32_t kReader = 1234;
constexpr int32_t kClass = 7;

// The parameter takes a calendar date, so the time of day in a TDateTime is dropped here.
TCalendarDate CalendarDate(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return {year, month, day};
}

// The text as the query component hands it to the engine: the lines joined, each ":name" made a
// "?", and the values in the order of the references (a name used twice gives its value twice).
struct TScanned {
  std::string Text;
  std::vector<TParameterValue> Values;
};

// The scanner fills params while it reads the statement, so Next must run before the loop. With a
// = :x OR b = :x AND c = :y, and x = 7, y = 9, the text holds three marks and Values is 7, 7, 9.
TScanned Scan(const std::string& text, const std::map<std::string, TParameterValue>& values) {
  TQDBParams params;
  TStatementScanner scanner(text);
  TScanned scanned{scanner.Next(&params).Text, {}};
  // An entry holds one statement; a second one in the text would otherwise be left out unnoticed.
  if (!scanner.AtEnd()) throw std::logic_error("More than one statement in " + text);
  for (int i = 0; i < params.Count(); ++i) {
    // Names are looked up exactly, case included. A missing one throws here, as skipping it would
    // shift the later values to the wrong marks.
    const auto found = values.find(params.Items(i)->Name());
    if (found == values.end())
      throw std::logic_error("No value for :" + params.Items(i)->Name() + " in " + text);
    scanned.Values.push_back(found->second);
  }
  return scanned;
}

// Each line ends with a line break, so the last word of one line does not run into the first of
// the next.
std::string Lines(const TReportSql& sql) {
  std::string text;
  for (const std::string& line : sql.lines) text += line + "\n";
  return text;
}

// A parameter kind other than integer is taken as a date. If a name occurs twice in params, the
// later value stands.
std::map<std::string, TParameterValue> ValuesOf(const TReportSql& sql) {
  std::map<std::string, TParameterValue> values;
  for (const TReportParam& param : sql.params) {
    if (param.kind == TReportParam::TKind::kInteger)
      values[param.name] = param.integer;
    else
      values[param.name] = CalendarDate(param.date);
  }
  return values;
}

// Collects statements in call order through chained calls. Report and List append one through Add;
// Sqlite and Desk then change the one appended last, so they must follow it before the next is
// added. For example, Report(...).Desk().Report(...) marks the first of the two.
class TCatalogue {
 public:
  // A report screen's statement.
  TCatalogue& Report(std::string name, std::string screen, const TReportSql& sql,
                     std::string key) {
    return Add(std::move(name), std::move(screen), Lines(sql), ValuesOf(sql), std::move(key));
  }
  // A list screen's text, with the values of its parameters.
  TCatalogue& List(std::string name, std::string screen, const std::string& text,
                   std::string key, std::map<std::string, TParameterValue> values = {}) {
    // With the default empty values, a text that contains a :name makes Scan throw.
    return Add(std::move(name), std::move(screen), text, values, std::move(key));
  }
  // SQLite's form of the last statement's text.
  TCatalogue& Sqlite(const std::string& from, const std::string& to, std::string note) {
    TAppStatement& last = statements_.back();
    // Starts from the text as earlier calls left it, so replacements add up: Birthdays302 has its
    // month rewritten and then its day.
    const std::string before = last.TextForSqlite();
    std::string text = before;
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // is not replaced again: turning A into AB at position 0 continues at 2.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    // The search is exact, so if a screen's SQL changes its wording, this stops the list from
    // being built with an untranslated statement.
    if (text == before) throw std::logic_error(last.Name + " has no " + from);
    last.SqliteText = text;
    last.SqliteNote += (last.SqliteNote.empty() ? "" : "; ") + note;
    return *this;
  }
  // Needs a statement already added, as Sqlite does, because back() on an empty vector is
  // undefined.
  TCatalogue& Desk() {
    statements_.back().Desk = true;
    return *this;
  }
  // Moves the list out, so this is the last call to make on a catalogue.
  std::vector<TAppStatement> Take() { return std::move(statements_); }

 private:
  TCatalogue& Add(std::string name, std::string screen, const std::string& text,
                  const std::map<std::string, TParameterValue>& values, std::string key) {
    TScanned scanned = Scan(text, values);
    // The members are given by position, so this order must follow that of TAppStatement. SQLite's
    // text and note start empty and Desk starts false, until the chained calls set them.
    statements_.push_back({"App" + name, std::move(screen), std::move(scanned.Text),
                           std::move(scanned.Values), "", "", std::move(key), false});
    return *this;
  }

  std::vector<TAppStatement> statements_;
};

// Must match what Form302Sql produces letter for letter, since Sqlite finds it by exact
// comparison.
constexpr const char* kExtractMonth = "Extract(Month from T04_DataNasc)";
// strftime gives the month as text, such as 03; the cast makes it the number 3, which can be
// compared with an integer.
constexpr const char* kSqliteMonth = "CAST(strftime('%m', T04_DataNasc) AS INTEGER)";
constexpr const char* kExtractNote = "Extract(Month/Day from ...) as strftime";

// For 3 rows with a checksum of 6 the text is "3 rows, key sum 6"; without a key it stops after
// the row count.
std::string AnswerText(const TQueryAnswer& answer, bool withKey) {
  return std::to_string(answer.Rows) + " rows" +
         (withKey ? ", key sum " + std::to_string(answer.Checksum) : "");
}

// The text must hold one ? and select a number that is never 0. An aggregate such as min() returns
// a row even when nothing matches, with NULL in it, which sqlite3_column_int reads as 0; so 0
// means no match and throws.
int32_t FirstAtOrAfter(TSqliteLibrary& sqlite, const std::string& text, int32_t from) {
  sqlite3_stmt* statement = sqlite.Prepare(text);
  sqlite3_bind_int(statement, 1, from);
  int32_t found = 0;
  if (sqlite3_step(statement) == SQLITE_ROW) found = sqlite3_column_int(statement, 0);
  // The reset ends the read before the result is judged, so the throw below leaves no statement
  // half run.
  sqlite3_reset(statement);
  if (found == 0) throw std::runtime_error("The library has no row for " + text);
  return found;
}

}  // namespace

// Picks numbers from the middle of the range upwards, taking the row count as the range's size,
// and asks for rows that suit the queries: the loan needs a line with T11_Devolucao set, the item
// one where it is null. With 10,000 loans the search starts at number 5,000. An empty library
// throws.
TLibraryChoices ChooseFromLibrary(TSqliteLibrary& sqlite) {
  TLibraryChoices choices;
  sqlite3_stmt* counts = sqlite.Prepare("SELECT count(*) FROM T13_MOVM");
  int32_t loans = 0;
  if (sqlite3_step(counts) == SQLITE_ROW) loans = sqlite3_column_int(counts, 0);
  sqlite3_reset(counts);
  choices.Loan = FirstAtOrAfter(sqlite,
                                "SELECT min(T11_NumEmprestimo) FROM T11_MOVI "
                                "WHERE T11_NumEmprestimo >= ? AND T11_Devolucao IS NOT NULL",
                                loans / 2);
  choices.LentItem = FirstAtOrAfter(sqlite,
                                    "SELECT min(T11_NumAcervo) FROM T11_MOVI "
                                    "WHERE T11_NumAcervo >= ? AND T11_Devolucao IS NULL",
                                    ItemCount(sqlite) / 2);
  return choices;
}

// The dates are constants and the other values come from choices or are fixed too, so the same
// choices give the same statements in the same order on each run.
std::vector<TAppStatement> AppStatements(const TLibraryChoices& choices) {
  // The periods: the library's loans run from 2022 to 2025; the loan lists' default period is the
  // last 15 days, to a day late in the loans.
  const TDateTime kYearStart = EncodeDate(2024, 1, 1);
  const TDateTime kYearEnd = EncodeDate(2024, 12, 31);
  const TDateTime kTermStart = EncodeDate(2024, 3, 1);
  const TDateTime kTermEnd = EncodeDate(2024, 6, 30);
  const TDateTime kMonthStart = EncodeDate(2024, 3, 1);
  const TDateTime kMonthEnd = EncodeDate(2024, 3, 31);
  // A fixed day serves as today, since the real date would move past the end of the loans.
  const TDateTime kToday = EncodeDate(2025, 12, 15);
  // From 1 to 15 December is 15 days when both ends are counted.
  const TDateTime kFortnightAgo = EncodeDate(2025, 12, 1);
  // The searches take their filter as text, so the number is converted once here. The searches
  // table below keeps item.c_str(), so item must stay alive and unchanged until that loop has
  // ended.
  const std::string item = std::to_string(choices.LentItem);
  TCatalogue c;
  // The register lists.
  c.Report("ReadersList300", "TForm300 readers, active, by number", Form300Sql(0, 0),
           "T04_NumLeitor")
      .Report("Birthdays302", "TForm302 birthdays of March", Form302Sql(3), "T04_NumLeitor")
      .Sqlite(kExtractMonth, kSqliteMonth, kExtractNote)
      .Sqlite("Extract(Day from T04_DataNasc)", "CAST(strftime('%d', T04_DataNasc) AS INTEGER)",
              kExtractNote)
      .Report("ReaderSheet305", "TForm305 reader sheet of one reader", Form305Sql(1, kReader),
              "T04_NumLeitor")
      .Report("AuthorsRegister310", "TForm310 authors", Form310Sql(), "T05_NumAutor")
      .Report("Publishers320", "TForm320 publishers", Form320Sql(0), "T06_NumEditora")
      .Report("Classifications330", "TForm330 classifications", Form330Sql(), "T07_NumClassific")
      .Report("ItemTypes340", "TForm340 item types", Form340Sql(), "T08_NumTipoItem");
  // The collection lists, by their first order and with no lookup chosen: the whole collection.
  c.Report("Collection400", "TForm400 collection", Form400Sql(0), "T09_NumAcervo")
      .Report("ByPublisher402", "TForm402 by publisher", Form402Sql({}, {}), "T09_NumAcervo")
      .Report("Authors405", "TForm405 authors list", Form405Sql(0, {}, {}), "T09_NumAcervo")
      .Report("ByAuthor408", "TForm408 by author", Form408Sql(0, {}, {}), "T09_NumAcervo")
      .Report("AuthorPublisher409", "TForm409 author and publisher", Form409Sql({}, {}),
              "T09_NumAcervo")
      .Report("ByPublisher410", "TForm410 by publisher", Form410Sql(0, {}, {}), "T09_NumAcervo")
      .Report("ByClassification415", "TForm415 by classification", Form415Sql(0, {}, {}),
              "T09_NumAcervo")
      .Report("ByClassification416", "TForm416 by classification, authors",
              Form416Sql(0, {}, {}), "T09_NumAcervo")
      .Report("Classifications417", "TForm417 classification counts", Form417Sql({}), "")
      .Report("ByItemType420", "TForm420 by item type, authors", Form420Sql(0, {}, {}),
              "T09_NumAcervo")
      .Report("ByItemType422", "TForm422 by item type", Form422Sql(0, {}, {}), "T09_NumAcervo")
      .Report("WrittenOff425", "TForm425 written off", Form425Sql(0), "T09_NumAcervo")
      .Report("ByAccession430", "TForm430 by accession number", Form430Sql(0), "T09_NumAcervo")
      .Report("TitleCounts435", "TForm435 titles by publisher", Form435Sql(0), "vQtd")
      .Report("ByLocation438", "TForm438 by location", Form438Sql(0), "T09_NumAcervo")
      .Report("ItemSheet440", "TForm440 item sheet, items 1 to 100", Form440Sql(1, 100),
              "T09_NumAcervo");
  // The circulation reports.
  TOnLoanChoice everyLine;
  // Just the day is set; the other members of the choice keep their defaults.
  everyLine.today = kToday;
  // The last argument of an entry names the result column used as its key. It is left blank, as
  // for AddressLabels485, where just the row count is to be compared.
  c.Report("OnLoan450", "TForm450 on loan now, every line", Form450Sql(everyLine),
           "T11_NumMovimento")
      .Report("LoanHistory455", "TForm455 loans of March 2024",
              Form455Sql(kMonthStart, kMonthEnd, {}, {}), "T11_NumMovimento")
      .Report("ItemHistory456", "TForm456 one item, 2022 to 2025",
              Form456Sql(EncodeDate(2022, 1, 1), EncodeDate(2025, 12, 31), choices.LentItem),
              "T09_NumAcervo")
      .Report("ReaderHistory457", "TForm457 one reader, 2024",
              Form457Sql(kYearStart, kYearEnd, kReader), "T11_NumEmprestimo")
      .Desk()
      .Report("ClassHistory458", "TForm458 one class, March to June 2024",
              Form458Sql(kTermStart, kTermEnd, kClass), "T11_NumEmprestimo")
      .Report("MostLent460", "TForm460 most-lent titles, 2024",
              Form460Sql(kYearStart, kYearEnd, {}), "vQtd")
      .Report("Reservations465", "TForm465 reservations of March 2024",
              Form465Sql(kMonthStart, kMonthEnd, {}, {}), "T15_NumReserva")
      .Report("ReaderCards472", "TForm472 reader cards of one class",
              Form472Sql(true, kClass, 0, 0), "T04_NumLeitor")
      .Report("BarcodeLabels475", "TForm475 labels, items 1 to 65", Form475Sql(1, 65),
              "T09_NumAcervo")
      .Sqlite("Substring(T09_Titulo, 1, 20)", "substr(T09_Titulo, 1, 20)", "Substring as substr")
      .Report("SpineLabels480", "TForm480 labels, items 1 to 65", Form480Sql(1, 65),
              "T09_NumAcervo")
      .Report("AddressLabels485", "TForm485 address labels, readers 1 to 100",
              Form485Sql(false, 1, 100), "")
      .Report("ItemLabels490", "TForm490 label generator, items 1 to 100", Form490Sql(1, 100),
              "NumAcervo")
      .Report("CardGenerator492", "TForm492 card generator, one class",
              Form492Sql(true, kClass, 0, 0), "xNumLeitor")
      .Report("OverdueLetters495", "TForm495 overdue letters",
              Form495Sql(kToday, {}, {}), "T11_NumMovimento")
      .Report("UnpaidFinesReport", "fine list, unpaid, 2024",
              FineListSql(false, kYearStart, kYearEnd, {}, {}), "T13_NumEmprestimo")
      .Report("PaidFinesReport", "fine list, paid, 2024",
              FineListSql(true, kYearStart, kYearEnd, {}, {}), "T13_NumEmprestimo");
  // The receipts, for the loan the librarian has just lent or taken back.
  c.Report("LoanReceipt385", "TForm385 loan receipt, every line",
           LoanReceiptSql(choices.Loan, 0), "T11_NumAcervo")
      .Desk()
      .Report("ReturnReceipt387", "TForm387 return receipt", ReturnReceiptSql(choices.Loan),
              "T11_NumAcervo")
      .Desk();
  // The circulation lists.
  c.List("LoanLines", "TForm204/206 loan lines of one loan", kSQLItensDaNota, "T11_NumAcervo",
         {{"T13_NumEmprestimo", choices.Loan}})
      .Desk()
      .List("LoansOfFortnight", "TForm204/206 loans of the last 15 days",
            SQLNotasDoPeriodo(kFortnightAgo, kToday, ""), "T13_NumEmprestimo")
      .List("ReturnsOfFortnight", "TForm236 returns of the last 15 days",
            SQLDevolucoesDoPeriodo(kFortnightAgo, kToday, ""), "T13_NumEmprestimo")
      .List("ReturnByItem", "TForm230 return of one item",
            SQLLinhasAbertas({kSQLDevolucaoPorNumero, true}, TBuscaLinha::Numero, item, false),
            "T11_NumMovimento")
      .List("ReturnsByReaderName", "TForm234 returns by reader name SILVA",
            SQLLinhasAbertas({kSQLDevolucao, true}, TBuscaLinha::Nome, "SILVA", false),
            "T11_NumMovimento")
      .List("RenewalsByReaderName", "TForm244 renewals by reader name Silva",
            SQLLinhasAbertas({kSQLRenovacaoNome, false}, TBuscaLinha::Nome, "Silva", false),
            "T11_NumMovimento")
      .List("ReservationList", "TForm256 reservations not used", SQLReservas("", false),
            "T15_NumReserva")
      .List("FinesToPay", "TForm265 fines to pay", SQLMultas(TMultas::APagar, ""),
            "T13_NumEmprestimo")
      .List("PaidFines", "TForm266 paid fines", SQLMultas(TMultas::Pagas, ""),
            "T13_NumEmprestimo");
  // The collection search of TForm162 and TForm166, one mode each, and the side lists of an item.
  // The modes that compare in capitals are given capitals: SQLite's LIKE ignores the case of ASCII
  // letters, the engine's does not.
  const std::pair<const char*, const char*> searches[] = {
      {"Title", "floresta"}, {"Number", item.c_str()}, {"Lent", ""},
      {"Publisher", "Silva"}, {"ItemType", "Livro"},   {"Classification", "Romance"},
      {"Keyword", "floresta"}, {"IndexTopic", "GLOSS"}, {"Author", "SILVA"},
      {"Accession", item.c_str()}, {"CddCdu", "12"},   {"Cutter", "A12"}};
  // The table is indexed with the mode's own value, so its entries must stand in the order of the
  // modes, and a mode added before mpaCutter needs an entry at the same place.
  for (int mode = mpaTitulo; mode <= mpaCutter; ++mode) {
    const auto& [name, filter] = searches[mode];
    // Title becomes AppSearchTitle, since Add puts App in front of the name.
    c.List(std::string("Search") + name,
           "TForm162/166 search by mode " + std::to_string(mode) + ", filter \"" + filter + "\"",
           SqlPesquisaAcervo(mode, filter), kCampoChaveAcervo);
  }
  // The map's key must be the parameter name used in the text, without the colon, or Scan throws.
  c.List("ItemAuthors", "TForm162/166 authors of the item", kSqlAutoresDoItem, "T05_NumAutor",
         {{"pNumAcervo", choices.LentItem}})
      .List("ItemTopics", "TForm162/166 index topics of the item", kSqlIndiceDoItem,
            "T12_NumAcervo", {{"pNumAcervo", choices.LentItem}})
      .List("ItemTopicsFiltered", "TForm162/166 index topics of the item with \"GLOSS\"",
            SqlIndiceFiltrado("GLOSS"), "T12_NumAcervo", {{"pNumAcervo", choices.LentItem}});
  return c.Take();
}

// The statement must have been prepared from app.Text; preparing and freeing it are left to the
// caller.
TQueryAnswer RunAppStatement(TEngineLibrary& engine, TQueryStatement& statement,
                             const TAppStatement& app) {
  return engine.Run(statement, app.Values, app.KeyColumn);
}

// Here the statement must come from TextForSqlite(). The replacements made through Sqlite contain
// no ?, so the same Values fit both texts in the same order.
TQueryAnswer RunAppStatement(TSqliteLibrary& sqlite, sqlite3_stmt* statement,
                             const TAppStatement& app) {
  return sqlite.Run(statement, app.Values, app.KeyColumn);
}

// SQLite's answer is the reference. The result is empty when both agree and otherwise one line of
// text, so the results of many statements can simply be joined. An EQDBEngineError from the engine
// becomes such a line too, while a failure on SQLite's side is not caught here.
std::string CompareAppStatement(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                                const TAppStatement& app) {
  const TQueryAnswer expected =
      RunAppStatement(sqlite, sqlite.Prepare(app.TextForSqlite()), app);
  TQueryAnswer seen;
  try {
    TQueryStatement& statement = engine.Prepare(app.Text, false);
    seen = RunAppStatement(engine, statement, app);
    engine.Directory().FreeQueryStatement(&statement);
  } catch (const EQDBEngineError& e) {
    return app.Name + " (" + app.Screen + "): the engine failed: " + e.what() + "\n";
  }
  // Without a key column the row count is the sole test. With one, answers of equal length still
  // differ if their checksums do: 3 rows each with sums 6 and 7 are reported.
  const bool withKey = !app.KeyColumn.empty();
  if (seen.Rows == expected.Rows && (!withKey || seen.Checksum == expected.Checksum)) return {};
  return app.Name + " (" + app.Screen + "): engine " + AnswerText(seen, withKey) + "; SQLite " +
         AnswerText(expected, withKey) + "\n";
}

}  // namespace qdb::bench

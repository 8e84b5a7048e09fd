// The statements of the circulation reports, the overdue letter, the fine lists and the item
// sheet: every choice against the screens' lines, byte for byte, each opened on the fixture, and
// the rows that show the data rules (due today is not overdue, the reservation overlap, the most
// lent first, copies of a title counted together).
#include <algorithm>
#include <bitset>
#include <functional>

#include "app/reports/circulation_report_sql.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

using TextLines = std::vector<std::string>;

// Joins the parts in the order given, so a single line has to be passed as a part of its own, as
// in {kAll}. The result is compared element by element, which makes the order of the parts matter
// as much as their text.
TextLines Concat(std::initializer_list<TextLines> parts) {
  TextLines all;
  for (const TextLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The period most of the statements are built with, 01/01/2024 to 15/03/2024. kEnd also serves as
// the single date of TForm495 and TForm450.
const TDateTime kStart = EncodeDate(2024, 1, 1);
const TDateTime kEnd = EncodeDate(2024, 3, 15);

// The padding and the trailing "and " are part of what is compared. TForm495 takes these three
// lines by index, so reordering them changes its expected text as well as that of the statements
// that take the whole list.
const TextLines kLoanJoins = {"T13_NumEmprestimo = T11_NumEmprestimo and ",
                              "T11_NumAcervo     = T09_NumAcervo     and ",
                              "T13_NumLeitor     = T04_NumLeitor     and "};
// The last line ends in "and ", so another condition has to follow. TForm495 and TForm450 write
// their own lines instead, because they add T11_Devolucao is Null among them.
const TextLines kLive = {"Where", "T09_Baixa     is Null and ", "T13_Exclusao  is Null and ",
                         "T11_Exclusao  is Null and "};
// Closes the fixed conditions: the last line has no trailing "and", because each optional line
// brings its own "and" in front. TForm460 spells its period out, since its last line ends in a
// space that this one lacks.
const TextLines kPeriod = {"T13_Data         >= :pData1           and ",
                           "T13_Data         <= :pData2"};
const std::string kAll = "Select * From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T16_TURM ";
const std::string kClassJoin = "T04_NumTurma      = T16_NumTurma      and ";
const std::string kTypeJoin = "T09_NumTipoItem   = T08_NumTipoItem   and ";
const TextLines kReaderColumns = {
    "Select T13_Data, T09_Titulo, T04_Leitor, T04_NumLeitor, T08_TipoItem, ",
    "       T16_Turma, T11_Devolucao, T11_NumEmprestimo, T11_Previsao ",
    "  From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T08_TIPO, T16_TURM "};

// A statement: its lines before the optional ones, the optional lines in the screen's order,
// the lines after them, how many date parameters it sets, and the builder for the chosen keys.
struct Statement {
  std::string screen;
  TextLines head;
  // Position i here belongs to bit i of the chosen mask and to key k[i] in the builder, so a new
  // line needs the same place in all three.
  TextLines optional;
  TextLines tail;
  // Counts parameters, not their uses in the text: TForm465 names :pData1 and :pData2 three times
  // each and still has 2.
  size_t dates;
  // Indexes the keys without checking, so it must be given as many keys as there are optional
  // lines.
  std::function<TReportSql(const std::vector<TKey>&)> build;
};

// Seven screens with one statement each and six variants of TForm450. With all their lookup
// choices they give 20 + 6 * 16 = 116 statements to compare and run.
std::vector<Statement> Statements() {
  std::vector<Statement> all;
  const TextLines select455 = Concat({{kAll}, kLive, kLoanJoins, {kClassJoin}, kPeriod});
  all.push_back({"TForm455", select455,
                 {"and T09_NumTipoItem = :Parametro1 ", "and T04_NumLeitor = :Parametro2 "},
                 {"Order By T13_Data, T04_Leitor, T09_Titulo"}, 2,
                 [](const std::vector<TKey>& k) { return Form455Sql(kStart, kEnd, k[0], k[1]); }});
  all.push_back(
      {"TForm456",
       Concat({{"Select T13_Data, T09_Titulo, T04_Leitor, T09_NumAcervo, T08_TipoItem, ",
                "       T11_Devolucao, T11_Previsao ",
                "  From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T08_TIPO"},
               kLive, kLoanJoins, {kTypeJoin}, kPeriod}),
       {"and T09_NumAcervo = :pNumAcervo"},
       {"Order By T09_Titulo, T09_NumAcervo, T13_Data, T11_Previsao, T04_Leitor"}, 2,
       [](const std::vector<TKey>& k) { return Form456Sql(kStart, kEnd, k[0]); }});
  // TForm457 and TForm458 share everything up to the period; they differ in the lookup they offer
  // and in whether the class leads the order.
  const TextLines reader_history =
      Concat({kReaderColumns, kLive, kLoanJoins, {kTypeJoin, kClassJoin}, kPeriod});
  all.push_back({"TForm457", reader_history, {"and T04_NumLeitor = :pLeitor "},
                 {"Order By T04_Leitor, T04_NumLeitor, T13_Data, T09_Titulo"}, 2,
                 [](const std::vector<TKey>& k) { return Form457Sql(kStart, kEnd, k[0]); }});
  all.push_back({"TForm458", reader_history, {"and T16_NumTurma = :pTurma "},
                 {"Order By T16_Turma, T04_Leitor, T04_NumLeitor, T13_Data, T09_Titulo"}, 2,
                 [](const std::vector<TKey>& k) { return Form458Sql(kStart, kEnd, k[0]); }});
  // Only T11_Exclusao is tested here, not T13_Exclusao or T09_Baixa, so lines of deleted loans and
  // of written-off items are counted. The last test of this file shows that with rows.
  all.push_back({"TForm460",
                 {"Select Count(T11_NumAcervo) as vQtd, T09_Titulo",
                  "From T13_MOVM, T11_MOVI, T09_ACER ", "Where  ",
                  "T11_Exclusao     is Null              and ",
                  "T13_NumEmprestimo = T11_NumEmprestimo and ",
                  "T11_NumAcervo     = T09_NumAcervo     and ",
                  "T13_Data         >= :pData1           and ", "T13_Data         <= :pData2 "},
                 {"and T09_NumTipoItem = :Parametro1 "},
                 {"Group By T09_Titulo", "Order By vQtd Desc, T09_Titulo"}, 2,
                 [](const std::vector<TKey>& k) { return Form460Sql(kStart, kEnd, k[0]); }});
  // The three bracketed lines catch a period that starts inside the reservation, one that ends
  // inside it, and one that encloses it. Without the third, a period of 1 to 30 would miss a
  // reservation from 10 to 20, as neither of its ends falls inside.
  all.push_back({"TForm465",
                 {"Select * From T15_RESE, T09_ACER, T04_LEIT, T16_TURM ", "Where ",
                  "T09_Baixa    is Null and ", "T09_Exclusao is Null and ",
                  "T15_Exclusao is Null and ", "T04_Exclusao is Null and ",
                  "T15_NumAcervo = T09_NumAcervo and ", "T15_NumLeitor = T04_NumLeitor and ",
                  "T04_NumTurma  = T16_NumTurma  and ",
                  "((:pData1 >= T15_Validade1 and :pData1 <= T15_Validade2)  or ",
                  " (:pData2 >= T15_Validade1 and :pData2 <= T15_Validade2)  or  ",
                  " (:pData1 <= T15_Validade1 and :pData2 >= T15_Validade2))"},
                 {"and T09_NumTipoItem = :Parametro1 ", "and T04_NumLeitor = :Parametro2 "},
                 {"Order By T09_Titulo"}, 2,
                 [](const std::vector<TKey>& k) { return Form465Sql(kStart, kEnd, k[0], k[1]); }});
  // The condition on T11_Previsao uses <=, so a loan due on the given date is kept, whereas radio
  // 0 of TForm450 uses < and leaves it out.
  all.push_back({"TForm495",
                 {kAll, "Where", "T09_Baixa     is Null and ", "T11_Devolucao is Null and ",
                  "T11_Exclusao  is Null and ", "T13_Exclusao  is Null and ", kLoanJoins[0],
                  kLoanJoins[1], kLoanJoins[2], kClassJoin, "T11_Previsao     <= :DataHoje"},
                 {"and T09_NumTipoItem = :Parametro1 ", "and T04_NumLeitor = :Parametro2 "},
                 {"Order by T04_Leitor, T04_NumLeitor"}, 1,
                 [](const std::vector<TKey>& k) { return Form495Sql(kEnd, k[0], k[1]); }});
  // The items on loan now: each radio item and tick with every set of combos.
  const char* const which_lines[] = {"and  T11_Previsao <  :pData", "and  T11_Previsao >= :pData",
                                     nullptr};
  for (int which = 0; which < 3; ++which)
    for (bool by_class : {true, false}) {
      // The date condition comes after the lookup lines in the statement, so it belongs to the
      // tail and not to the head. Radio 2 has no such line, which leaves only the order in its
      // tail and 0 dates.
      TextLines tail;
      if (which_lines[which]) tail.push_back(which_lines[which]);
      tail.push_back(by_class ? "Order by T16_Turma, T04_Leitor " : "Order by T04_Leitor, T16_Turma ");
      // The builder copies which and by_class, because it is called after these loops have ended.
      all.push_back(
          {"TForm450 radio " + std::to_string(which) + (by_class ? " ticked" : " unticked"),
           Concat({{kAll, "Where", "T09_Baixa     is Null and ", "T11_Devolucao is Null and ",
                    "T13_Exclusao  is Null and ", "T11_Exclusao  is Null and "},
                   kLoanJoins,
                   {"T04_NumTurma      = T16_NumTurma      "}}),
           {"and T09_NumTipoItem = :pNumTipo ", "and T04_NumLeitor = :pNumLeitor ",
            "and T09_NumAcervo = :pNumAcervo ", "and T16_NumTurma  = :pNumTurma  "},
           tail, which < 2 ? 1u : 0u, [which, by_class](const std::vector<TKey>& k) {
             return Form450Sql({k[0], k[1], k[2], k[3], which, by_class, kEnd});
           }});
    }
  return all;
}

class CirculationSqlTest : public ReportFixture {};

TEST_F(CirculationSqlTest, EveryChoiceGivesTheScreensLinesAndRuns) {
  for (const Statement& s : Statements()) {
    const size_t n = s.optional.size();
    // Each bit of chosen stands for one lookup. For TForm455, chosen = 2 leaves k[0] empty and
    // sets k[1], so only the :Parametro2 line is expected, with 2 dates + 1 key = 3 parameters.
    for (unsigned chosen = 0; chosen < (1u << n); ++chosen) {
      // A default TKey means that nothing was chosen in that lookup, and its line must then be
      // absent.
      std::vector<TKey> keys(n);
      TextLines expected = s.head;
      for (size_t i = 0; i < n; ++i)
        if (chosen & (1u << i)) {
          keys[i] = 1;
          expected.push_back(s.optional[i]);
        }
      expected.insert(expected.end(), s.tail.begin(), s.tail.end());
      const TReportSql sql = s.build(keys);
      EXPECT_EQ(sql.lines, expected) << s.screen << " lookups " << chosen;
      // The bitset holds 8 bits, which caps a statement at 8 optional lines for this count;
      // TForm450 has the most, with 4.
      EXPECT_EQ(sql.params.size(), s.dates + std::bitset<8>(chosen).count())
          << s.screen << " lookups " << chosen;
      // Equal text does not show that the statement can be run, so it is also opened on the
      // fixture. The rows themselves are not looked at here; the tests below do that for chosen
      // cases.
      EXPECT_NO_THROW(Rows(sql)) << s.screen << " lookups " << chosen;
    }
  }
}

TEST_F(CirculationSqlTest, FineListsTakeTheClassBeforeTheReader) {
  const TextLines head = {
      "Select T13_NumEmprestimo, T13_Data  , T11_NumAcervo, T09_Titulo, T16_Turma,    ",
      "       T11_PgtoMulta    , T04_NumLeitor, T04_Leitor, T11_Multa , T11_Devolucao ",
      "From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T16_TURM ", "Where ",
      "T11_Exclusao  is     Null and ", "T11_Devolucao is not Null and "};
  const TextLines body = {"T11_Multa         > 0     and ",
                          "T13_NumEmprestimo = T11_NumEmprestimo and ",
                          "T13_NumLeitor     = T04_NumLeitor     and ",
                          "T11_NumAcervo     = T09_NumAcervo     and ",
                          "T04_NumTurma      = T16_NumTurma      and ",
                          "T11_Devolucao    >= :pData1           and ", "T11_Devolucao    <= :pData2"};
  const std::string order = " Order By T04_Leitor, T04_NumLeitor, T11_Devolucao, T09_Titulo ";
  const std::string by_class = "and T16_NumTurma  = :pNumTurma  ";
  const std::string by_reader = "and T04_NumLeitor = :pNumLeitor ";
  struct Case {
    TKey class_, reader;
    // The lookup line expected for the pair of keys. In the last case both keys are set but only
    // the class line is expected: the reader is dropped, not combined with the class.
    TextLines optional;
  } cases[] = {{{}, {}, {}}, {2, {}, {by_class}}, {{}, 5, {by_reader}}, {2, 5, {by_class}}};
  for (bool paid : {false, true})
    for (const Case& c : cases) {
      const TReportSql sql = FineListSql(paid, kStart, kEnd, c.class_, c.reader);
      const TextLines expected =
          Concat({head, {paid ? "T11_PgtoMulta is not Null and " : "T11_PgtoMulta is     Null and "},
                  body, c.optional, {order}});
      EXPECT_EQ(sql.lines, expected) << paid;
      // The two dates plus at most one key. With class 2 and reader 5 that is 3 and not 4, so the
      // ignored reader must not leave a parameter behind.
      EXPECT_EQ(sql.params.size(), 2 + c.optional.size());
      EXPECT_NO_THROW(Rows(sql));
    }
  // Class 2 and reader 5 chosen: the received fines of class 2 alone (reader 2's 2,00).
  EXPECT_EQ(Rows(FineListSql(true, kStart, kEnd, 2, 5)), (TextLines{"4"}));
}

TEST_F(CirculationSqlTest, ItemSheetIsOneStatementWithTheRange) {
  const TReportSql sql = Form440Sql(5, 7);
  // ASSERT stops the test here, because the next check reads lines[0]. The whole statement is one
  // string, unlike those of the other screens, so its inner spacing is compared too.
  ASSERT_EQ(sql.lines.size(), 1u);
  EXPECT_EQ(sql.lines[0],
            "Select DISTINCT * From T09_ACER, T06_EDIT, T07_CLAS, T08_TIPO, T14_IDIO Left Outer "
            "Join T12_INDC on T09_NumAcervo = T12_NumAcervo Where T09_Exclusao is Null and "
            "T09_Baixa    is Null and T09_NumEditora   = T06_NumEditora   and T09_NumClassific = "
            "T07_NumClassific and T09_NumTipoItem  = T08_NumTipoItem  and T09_NumIdioma    = "
            "T14_NumIdioma    and T09_NumAcervo   >= :pNumAcervo1     and T09_NumAcervo   <= "
            ":pNumAcervo2 order by T09_NumAcervo, T12_Pagina");
  ASSERT_EQ(sql.params.size(), 2u);
  EXPECT_EQ(sql.params[0].name, "pNumAcervo1");
  EXPECT_EQ(sql.params[1].name, "pNumAcervo2");
  // Item 5's three topics by page, item 6 once without a topic, item 7 once.
  EXPECT_EQ(Rows(sql), (TextLines{"5", "5", "5", "6", "7"}));
}

TEST_F(CirculationSqlTest, OnLoanNowComparesTheDueDateWithToday) {
  // Returns the item numbers found for one radio choice. They are sorted because the statement
  // orders by class and reader, which would otherwise tie the expected lists to names in the
  // fixture.
  auto items = [&](int which) {
    qdb::TQDBQuery& query = *dm().Query0;
    FillQuery(query, Form450Sql({{}, {}, {}, {}, which, true, app_testing::TestToday()}));
    query.Open();
    std::vector<int> found;
    for (query.First(); !query.Eof(); query.Next())
      found.push_back(query.FieldByName("T11_NumAcervo")->AsInteger());
    query.Close();
    std::sort(found.begin(), found.end());
    return found;
  };
  // Due 08/03, 10/03 and 12/03 are overdue; 15/03 (today) and 20/03 are not; item 33's reader
  // has no class row, so it is never listed.
  EXPECT_EQ(items(0), (std::vector<int>{30, 41, 42, 45}));
  EXPECT_EQ(items(1), (std::vector<int>{10, 31}));
  // Without the date line the result is the four overdue items and the two not yet due, 4 + 2 = 6,
  // so the first two choices split the list with no item lost or repeated.
  EXPECT_EQ(items(2), (std::vector<int>{10, 30, 31, 41, 42, 45}));
}

TEST_F(CirculationSqlTest, ReservationsSharingADayWithThePeriod) {
  // Item 40 is reserved from 10/03 to 20/03.
  struct Case {
    // Days of March 2024. The cases touch both edges: a period ending on the 10th or starting on
    // the 20th shares one day with the reservation, while one ending on the 9th or starting on the
    // 21st misses it by a day.
    int from, to;
    bool listed;
  } cases[] = {{5, 10, true}, {20, 25, true}, {12, 15, true}, {1, 30, true}, {21, 30, false},
               {1, 9, false}};
  for (const Case& c : cases) {
    const TextLines rows =
        Rows(Form465Sql(EncodeDate(2024, 3, c.from), EncodeDate(2024, 3, c.to), {}, {}));
    EXPECT_EQ(rows.size(), c.listed ? 1u : 0u) << c.from << " to " << c.to;
  }
}

TEST_F(CirculationSqlTest, MostLentCountsLinesOfDeletedLoansAndWrittenOffItems) {
  // A line of the deleted loan 2 with the written-off item 12 counts; so does a copy of the
  // title lent again.
  Run("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (2, 12, :D0)",
      {EncodeDate(2024, 2, 8)});
  // Reads the title and the count together, since both the grouping and the order are under test.
  qdb::TQDBQuery& query = *dm().Query0;
  FillQuery(query, Form460Sql(EncodeDate(2024, 2, 1), kEnd, {}));
  query.Open();
  std::vector<std::pair<std::string, int>> rows;
  for (query.First(); !query.Eof(); query.Next())
    rows.emplace_back(query.FieldByName("T09_Titulo")->AsString(),
                      query.FieldByName("vQtd")->AsInteger());
  query.Close();
  // Compared in order: the highest count first, then equal counts by title. Grouping is by
  // T09_Titulo and not by item number, so the copies of one title add up to 3. Título 12 appears
  // because of the line inserted above.
  const std::vector<std::pair<std::string, int>> expected = {
      {"Dom Casmurro", 3}, {"Título 10", 1}, {"Título 12", 1}, {"Título 30", 1},
      {"Título 31", 1},    {"Título 33", 1}, {"Título 41", 1}, {"Título 42", 1},
      {"Título 45", 1}};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace report_testing

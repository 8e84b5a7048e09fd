// The reservation check: each test in its order with its message and focus, and the period
// against another reader's reservation.
#include "app/circulation/reservation_checker.h"
#include "app/core/program_rules.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

// The reservation check is run over tables of cases, without any screen. ValidarCadastro returns
// whether the reservation is accepted and leaves the text in MSG_Mensagem and the number of the
// field to focus in MSG_Foco. The fixture makes ANA reader 1 and BRUNO reader 2, and the cases
// rely on those numbers. BRUNO holds item 1 from 10/04 to 20/04, the only reservation a period can
// clash with. Each case uses a new checker, so no message is carried over from the case before.
class ReservationCheckerTest : public CirculationTest {
 protected:
  ReservationCheckerTest() {
    Items(2);
    Reader("ANA");
    Reader("BRUNO");
    Reservation(2, 1, "'2024-04-10'", "'2024-04-20'");
  }
};

TEST_F(ReservationCheckerTest, EachRefusalHasItsMessageAndFocus) {
  // The values are strings as a screen would hold them, with the bare slashes standing for a date
  // left blank. Focus 1 is the reader, 2 the reservation date, 3 the item, 4 the start and 5 the
  // end; 0 marks a case that must pass.
  const struct {
    const char *reader, *item, *data, *from, *to;
    const char* message;
    int focus;
  } cases[] = {
      {"0", "1", "15/03/2024", "15/03/2024", "30/03/2024", "O leitor precisa ser informado.", 1},
      {"X", "1", "15/03/2024", "15/03/2024", "30/03/2024", "O leitor precisa ser informado.", 1},
      {"1", "1", "  /  /    ", "15/03/2024", "30/03/2024",
       "A data da reserva precisa ser informada.", 2},
      {"1", "1", "14/03/2024", "15/03/2024", "30/03/2024",
       "Não é possível realizar agendamento com data retroativa.", 2},
      {"1", "0", "15/03/2024", "15/03/2024", "30/03/2024",
       "O item do acervo precisa ser informado.", 3},
      {"1", "1", "15/03/2024", "  /  /    ", "30/03/2024",
       "A data inicial da reserva precisa ser informada.", 4},
      {"1", "1", "15/03/2024", "15/03/2024", "  /  /    ",
       "A data final da reserva precisa ser informada.", 5},
      {"1", "1", "16/03/2024", "15/03/2024", "30/03/2024",
       "A data do agendamento não pode ser anterior a data da reserva.", 4},
      {"1", "1", "15/03/2024", "20/03/2024", "19/03/2024",
       "A data final da reserva precisa ser posterior à inicial.", 5},
      {"1", "1", "15/03/2024", "05/04/2024", "25/04/2024",
       "Já existe um agendamento deste item do acervo para o período informado.", 3},
      // Passing: today, a start on the day it is made, a one-day period.
      {"1", "1", "15/03/2024", "15/03/2024", "15/03/2024", "", 0},
      {"1", "1", "20/03/2024", "20/03/2024", "30/03/2024", "", 0},
  };
  for (const auto& c : cases) {
    TContrT15_RESE checker(ProgramRules());
    // The expected result is taken from the focus, so a refusal without a focus, or a focus on
    // acceptance, cannot be written in the table.
    EXPECT_EQ(checker.ValidarCadastro(c.reader, c.item, c.data, c.from, c.to), c.focus == 0)
        << c.message;
    EXPECT_EQ(checker.MSG_Mensagem, c.message);
    EXPECT_EQ(checker.MSG_Foco, c.focus) << c.message;
  }
}

// Both ends of a period count. Against 10 to 20, the periods 5-10 and 20-25 share one day and are
// refused, while 1-9 and 21-25 just miss it.
TEST_F(ReservationCheckerTest, APeriodSharingADayWithAnotherReadersIsRefused) {
  const struct {
    int from, to;
    bool accepted;
  } cases[] = {{5, 10, false}, {20, 25, false}, {12, 18, false},
               {5, 25, false}, {1, 9, true},    {21, 25, true}};
  for (const auto& c : cases) {
    // Pads the day to two digits, so 5 becomes 05/04/2024.
    const auto day = [](int d) { return (d < 10 ? "0" : "") + std::to_string(d) + "/04/2024"; };
    TContrT15_RESE checker(ProgramRules());
    EXPECT_EQ(checker.ValidarCadastro("1", "1", "15/03/2024", day(c.from), day(c.to)), c.accepted)
        << c.from << "-" << c.to;
    // The same periods pass for reader 2, who owns the stored reservation, even where they overlap
    // it.
    TContrT15_RESE same(ProgramRules());
    EXPECT_TRUE(same.ValidarCadastro("2", "1", "15/03/2024", day(c.from), day(c.to)))
        << "the reader's own reservation never blocks him";
  }
}

}  // namespace
}  // namespace circulation_testing

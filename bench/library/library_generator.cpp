/*
 * Makes up the rows of a library from a fixed seed and hands them one by one to a sink, so a given
 * size leads to the same data at every run. GenerateLibrary writes the first three tables and
 * passes its random engine on to GenerateApplicationTables, which draws the rest from the same
 * sequence. Adding, dropping or moving a single draw therefore changes everything generated after
 * it. Draws are remainders of the engine's raw output, whose sequence the C++ standard fixes,
 * unlike the results of its distributions. The sizes come from the defaults or are scaled from an
 * item count.
 */
#include "bench/library/library_generator.h"

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <iterator>
#include <random>

namespace qdb::bench {
namespace {

// Titles are "<opener> <noun> <qualifier>", and some have a volume; kTitleWord is one of the
// nouns and occurs nowhere else.
const char* const kOpeners[] = {"A", "O", "Uma", "Um", "Nossa", "Minha", "Outra", "Velha"};
// With 8 openers, 16 nouns and 12 qualifiers there are 1536 different titles before volumes, so
// among 100000 items each occurs about 65 times. A longer or shorter list changes the remainder in
// Pick and with it the rows.
const char* const kNouns[] = {"casa",     "mar",     "sert\xE3o", "cora\xE7\xE3o", "rio",
                              "vento",    "hist\xF3ria", "floresta", "cidade",      "noite",
                              "estrada",  "ilha",    "can\xE7\xE3o", "janela",      "montanha",
                              "mem\xF3ria"};
const char* const kQualifiers[] = {"azul",       "antiga",      "perdida",     "do norte",
                                   "de ver\xE3o", "sem fim",     "encantada",   "do interior",
                                   "da inf\xE2ncia", "de papel",  "e o tempo",   "em S\xE3o Paulo"};
// Latin-1 text: an accented letter followed by a letter a hexadecimal escape would take in is
// written in octal, which ends after three digits.
const char* const kFirstNames[] = {"Jo\xE3o", "Maria",  "In\xEAs", "Concei\xE7\xE3o", "Andr\xE9",
                                   "Lu\xEDs", "Ana",    "Jos\xE9", "Ant\xF4nio",      "F\xE1tima",
                                   "Pedro",   "Let\355cia"};
// One name occurs in both lists, so it can be a first and a last name at once. 12 first names and
// 10 last names used twice give at most 1200 full names.
const char* const kLastNames[] = {"Silva",  "Ara\xFAjo", "Gon\347alves", "Concei\xE7\xE3o",
                                  "Souza",  "Pereira",   "Galv\xE3o",        "Lima",
                                  "Ribeiro", "Bra\xFAna"};

// Taking the array by reference lets the compiler supply its length, so a list can grow without a
// count to keep in step.
template <size_t N>
const char* Pick(std::mt19937& random, const char* const (&words)[N]) {
  return words[random() % N];
}

// Days from 1970-01-01 to the date, and back (the proleptic Gregorian calendar).
int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  // January and February are counted as the last months of the year before, which puts the leap
  // day at the end of a year. 2022-01-01 is thus handled as month 10, counted from March as 0, of
  // 2021.
  y -= m <= 2 ? 1 : 0;
  // The calendar repeats every 400 years, or 146097 days. Negative years are shifted first,
  // because C++ division rounds toward zero and not down.
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const int32_t yoe = y - era * 400;
  // From March on, the month lengths follow a pattern of 153 days in five months, which this
  // division reproduces. For 2022-01-01 it gives day 306 of the year that began in March.
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2022-01-01 the sum is 730485 +
  // 7976 - 719468 = 18993.
  return era * 146097 + doe - 719468;
}

TCalendarDate CivilFromDays(int32_t z) {
  z += 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365; otherwise the last days of a long cycle
  // would fall into the next year. Day 18993 gives 7976 here, and (7976 - 5) / 365 is year 21 of
  // its cycle.
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  const int32_t d = doy - (153 * mp + 2) / 5 + 1;
  const int32_t m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the shift of January and February to the year before: 18993 arrives here as month 1 of
  // 2021 and leaves as 2022-01-01.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Both years are included whole, because the span runs up to 1 January after toYear. From 2015 to
// 2025 that is 4018 possible days.
TCalendarDate DateBetween(std::mt19937& random, int32_t fromYear, int32_t toYear) {
  const int32_t first = DaysFromCivil(fromYear, 1, 1);
  return CivilFromDays(first + static_cast<int32_t>(random() % static_cast<uint32_t>(
                                   DaysFromCivil(toYear + 1, 1, 1) - first)));
}

// Both ends are included, and high must not be below low: with high = low - 1 the divisor would be
// 0. Counts used as the upper end must therefore be at least 1. One draw is taken even when low
// equals high.
int32_t Between(std::mt19937& random, int32_t low, int32_t high) {
  return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
}

std::string PersonName(std::mt19937& random) {
  return std::string(Pick(random, kFirstNames)) + " " + Pick(random, kLastNames) + " " +
         Pick(random, kLastNames);
}

const char* const kClassificationNames[] = {"Romance", "Poesia", "Conto", "Cr\xF4nica", "Teatro",
                                        "Biografia", "Did\xE1tico", "Refer\xEAncia"};
const char* const kItemTypeNames[] = {"Livro", "Revista", "Peri\363dico", "DVD", "Mapa",
                                  "Atlas", "Dicion\xE1rio", "Apostila", "CD", "Jornal"};
const char* const kLanguageNames[] = {"Portugu\xEAs", "Ingl\xEAs", "Espanhol", "Franc\xEAs",
                                  "Italiano", "Alem\xE3o", "Japon\xEAs", "Latim", "Guarani",
                                  "Tupi"};
// Where the letter after an escape is itself a hexadecimal digit, such as e or c, the literal is
// split in two so that the escape ends there.
const char* const kTopics[] = {"Introdu\xE7\xE3o", "Cap\xEDtulo", "Ilustra\xE7\xF5" "es",
                               "Gloss\xE1rio", "Bibliografia", "Ap\xEAndice", "Exerc\xED" "cios",
                               "Mapas", "Cronologia", "\xCDndice remissivo"};
const char* const kShifts[] = {"Matutino", "Vespertino", "Noturno"};
const char* const kCities[] = {"S\xE3o Paulo", "Bel\xE9m", "Macei\xF3", "Goi\xE2nia",
                               "Florian\xF3polis", "Cuiab\xE1", "Jo\xE3o Pessoa", "Curitiba"};

// The application's sixteen tables, after the first measures' three; the same seed runs on, so
// the three keep their rows.
void GenerateApplicationTables(const TLibrarySize& size, std::mt19937& random,
                               const TRowSink& sink) {
  // The rows up to the first loop are fixed and take no draws, so editing them leaves the
  // generated rows as they are.
  sink(kUsers, {1, std::string("ADMIN"), std::string("ADMIN"), {}, 1, true, true, true});
  sink(kUsers, {2, std::string("BIBLIOTECA"), std::string("1234"), {}, 1, true, true, false});
  sink(kAccessDenials, {1, 2, std::string("Configura\xE7\xE3o"), std::string("N")});
  sink(kAccessDenials, {2, 2, std::string("Reorganiza\xE7\xE3o"), std::string("N")});
  sink(kConfiguration,
       {false, 10, std::string("Biblioteca Escolar"), false, 4, 999, false, true, false, false,
        TLibraryValue{}, TLibraryValue{}, false, false, false, false, false, false, false, false,
        true, TLibraryValue{}, true, false, std::string("Prezado(a) leitor(a),"),
        std::string("consta em seu nome um empr\xE9stimo em atraso."), TLibraryValue{},
        TLibraryValue{}, std::string("A dire\xE7\xE3o."), 0.5, std::string("Escola Estadual"),
        std::string("S\xE3o Paulo"), 5});

  for (int32_t code = 1; code <= size.Readers; ++code) {
    // Sex and shift are drawn ahead of the row because each fills two fields, once as a number and
    // once as text, and the two must agree.
    const int32_t sex = Between(random, 0, 1);
    const int32_t shift = Between(random, 0, 2);
    // Values in braces are evaluated from left to right, so the order of the fields is also the
    // order of the draws. The empty values hold the places of fields without data and must stay,
    // or the later ones would move to other columns.
    sink(kAppReaders,
         {code, PersonName(random), Between(random, 1, size.Classes), TLibraryValue{},
          std::to_string(100000 + code), DateBetween(random, 1995, 2018), sex,
          std::string(sex == 0 ? "M" : "F"), shift, std::string(kShifts[shift]),
          std::string("Fundamental"), TLibraryValue{}, TLibraryValue{},
          std::string("Rua das Ac\xE1" "cias, ") + std::to_string(Between(random, 1, 999)),
          std::string("Centro"), std::string(Pick(random, kCities)), std::string("SP"),
          TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, TLibraryValue{},
          TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, PersonName(random), TLibraryValue{},
          TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, DateBetween(random, 2015, 2025),
          random() % 50 == 0, TLibraryValue{}});
  }
  // The code at the end keeps the names distinct, since there can be far more authors than
  // different person names.
  for (int32_t code = 1; code <= size.Authors; ++code)
    sink(kAuthors, {code, PersonName(random) + " " + std::to_string(code)});
  for (int32_t code = 1; code <= size.Publishers; ++code)
    sink(kPublishers, {code, "Editora " + std::string(Pick(random, kLastNames)) + " " +
                                 std::to_string(code),
                       std::string(Pick(random, kCities))});
  for (int32_t code = 1; code <= size.Classifications; ++code)
    sink(kClassifications,
         {code, std::string(Pick(random, kClassificationNames)) + " " + std::to_string(code)});
  // The first ten types have plain names; from the eleventh on the list starts again with the code
  // added, so code 11 is "Livro 11".
  for (int32_t code = 1; code <= size.ItemTypes; ++code)
    sink(kItemTypes, {code, std::string(kItemTypeNames[(code - 1) % std::size(kItemTypeNames)]) +
                                (code > static_cast<int32_t>(std::size(kItemTypeNames))
                                     ? " " + std::to_string(code)
                                     : std::string()),
                      Between(random, 3, 14)});

  // The loans are drawn before the items so that an item with an open loan is flagged lent.
  struct TLoan {
    int32_t Item, Reader, Lent;
    int32_t Returned;  // 0 while open
  };
  const int32_t first = DaysFromCivil(2022, 1, 1);
  const int32_t days = DaysFromCivil(2026, 1, 1) - first;
  std::vector<TLoan> loans(static_cast<size_t>(size.Loans));
  // One place more than there are items, so that an item's code is its index; place 0 stays
  // unused.
  std::vector<bool> lent(static_cast<size_t>(size.Items) + 1, false);
  for (TLoan& loan : loans) {
    loan.Item = Between(random, 1, size.Items);
    loan.Reader = Between(random, 1, size.Readers);
    loan.Lent = first + static_cast<int32_t>(random() % static_cast<uint32_t>(days));
    // One loan in twenty stays open. 0 can mark it because real days here start from 2022 and are
    // far above 0. The others come back 1 to 20 days after lending.
    loan.Returned = random() % 20 == 0 ? 0 : loan.Lent + Between(random, 1, 20);
    if (loan.Returned == 0) lent[static_cast<size_t>(loan.Item)] = true;
  }

  for (int32_t code = 1; code <= size.Items; ++code) {
    std::string title = std::string(Pick(random, kOpeners)) + " " + Pick(random, kNouns) + " " +
                        Pick(random, kQualifiers);
    TLibraryValue volume;
    // The second draw happens only for the one item in five that has a volume, so the number of
    // draws differs from item to item.
    if (random() % 5 == 0) volume = std::to_string(Between(random, 1, 4));
    // About one item in a hundred is written off, one in two hundred deleted.
    TLibraryValue writtenOff;
    if (random() % 100 == 0) writtenOff = DateBetween(random, 2010, 2025);
    TLibraryValue deleted;
    if (random() % 200 == 0) deleted = DateBetween(random, 2010, 2025);
    // Drawn once and kept, because the row holds the year both as a number and as text.
    const int32_t year = Between(random, 1950, 2025);
    // The lent flag comes from the loans drawn above. Its cast turns the proxy object that
    // vector<bool> returns into a real bool, which the row's value type can hold.
    sink(kAppItems,
         {code, code, title, TLibraryValue{}, Between(random, 1, size.Publishers),
          Between(random, 1, size.Classifications), Between(random, 1, size.ItemTypes),
          Between(random, 1, size.Languages), DateBetween(random, 2000, 2025), writtenOff,
          std::to_string(Between(random, 1, 3)), volume, std::to_string(Between(random, 1, 9)) +
          "\xAA", std::string("Estante ") + std::to_string(Between(random, 1, 40)),
          TLibraryValue{}, TLibraryValue{}, year, std::to_string(year), Between(random, 40, 600),
          TLibraryValue{}, std::to_string(Between(random, 0, 999)),
          TLibraryValue{}, std::string(1, static_cast<char>('A' + random() % 26)) +
          std::to_string(Between(random, 100, 999)), std::string(Pick(random, kNouns)),
          TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, TLibraryValue{}, TLibraryValue{},
          random() % 50 == 0, static_cast<bool>(lent[static_cast<size_t>(code)]), false,
          deleted});
  }
  int32_t link = 0;
  int32_t topic = 0;
  // Topics are drawn together with the author links but kept back here, because their table is
  // written after the loan lines.
  std::vector<TLibraryRow> topics;
  for (int32_t item = 1; item <= size.Items; ++item) {
    // The count is drawn once, when the loop starts. An item has one to three author links, and
    // the same author may be drawn twice for it.
    for (int32_t n = Between(random, 1, 3); n > 0; --n)
      sink(kItemAuthors, {++link, item, Between(random, 1, size.Authors)});
    // Zero is possible here, so some items have no topics at all.
    for (int32_t n = Between(random, 0, 4); n > 0; --n)
      topics.push_back({++topic, item, std::string(Pick(random, kTopics)),
                        Between(random, 1, 400)});
  }
  // Written in their table's order, after the item-author links.
  for (int32_t code = 1; code <= size.Loans; ++code) {
    const TLoan& loan = loans[static_cast<size_t>(code - 1)];
    // A loan is due seven days after it was lent.
    const int32_t due = loan.Lent + 7;
    TLibraryValue returned;
    TLibraryValue fine;
    TLibraryValue paid;
    // An open loan leaves the return date, the fine and the payment date empty. One returned in
    // time has a fine of 0.0 and no payment date.
    if (loan.Returned != 0) {
      returned = CivilFromDays(loan.Returned);
      fine = 0.0;
      if (loan.Returned > due) {
        // Half a unit for each day late, paid on the day of return: lent on day 100, due on 107
        // and returned on 110 gives 1.5. As loans last 20 days at most, the highest fine is 6.5.
        fine = 0.5 * (loan.Returned - due);
        paid = returned;
      }
    }
    // The code is used for both the line and its loan, so each loan has exactly one line, and the
    // headers below carry the same numbers.
    sink(kLoanLines, {code, code, loan.Item, CivilFromDays(due), returned, fine, paid});
  }
  for (const TLibraryRow& row : topics) sink(kIndexTopics, row);
  // A second pass over the same loans, so that each header agrees with its line about the day of
  // lending.
  for (int32_t code = 1; code <= size.Loans; ++code) {
    const TLoan& loan = loans[static_cast<size_t>(code - 1)];
    sink(kLoanHeaders, {code, loan.Reader, CivilFromDays(loan.Lent)});
  }
  // Names repeat after ten languages without a number added, unlike the item types.
  for (int32_t code = 1; code <= size.Languages; ++code)
    sink(kLanguages, {code, std::string(kLanguageNames[(code - 1) % std::size(kLanguageNames)])});
  for (int32_t code = 1; code <= size.Reservations; ++code) {
    const int32_t made = first + static_cast<int32_t>(random() % static_cast<uint32_t>(days));
    // The later two dates are fixed distances from the first, one and eight days on, so the three
    // are always in order.
    sink(kReservations, {code, Between(random, 1, size.Readers), Between(random, 1, size.Items),
                         CivilFromDays(made), CivilFromDays(made + 1), CivilFromDays(made + 8),
                         random() % 2 == 0});
  }
  // Nine school years share a letter: code 1 is year 1 A, code 9 is year 9 A and code 10 is year 1
  // B. The letter stays within A to Z up to 234 classes.
  for (int32_t code = 1; code <= size.Classes; ++code)
    sink(kReaderClasses, {code, std::to_string(1 + (code - 1) % 9) + "\xBA ano " +
                                    static_cast<char>('A' + (code - 1) / 9)});
}

}  // namespace

TLibrarySize LibrarySizeFor(int32_t items) {
  TLibrarySize size;
  const auto scaled = [&](int32_t atDefault) {
    // The product is formed in 64 bits, because 200000 times the items passes the 32-bit range
    // from 10738 items on. 1000 items give 2000 loans and 200 authors. The result is at least 1,
    // since these counts serve as divisors when codes are drawn.
    return std::max<int32_t>(1, static_cast<int32_t>(int64_t{atDefault} * items / 100000));
  };
  // Only the counts set here follow the items; readers, classes and the other sizes keep their
  // defaults.
  size.Items = items;
  size.Loans = scaled(200000);
  size.Authors = scaled(20000);
  size.Publishers = scaled(2000);
  size.Reservations = scaled(2000);
  return size;
}

void GenerateLibrary(const TLibrarySize& size, const TRowSink& sink) {
  std::mt19937 random(20231123);
  for (int32_t code = 1; code <= size.Items; ++code) {
    std::string title = std::string(Pick(random, kOpeners)) + " " + Pick(random, kNouns) + " " +
                        Pick(random, kQualifiers);
    // One title in five gets a volume from 1 to 4, drawn only when it is needed.
    if (random() % 5 == 0) title += " vol. " + std::to_string(1 + random() % 4);
    sink(kItems, {code, title, static_cast<int32_t>(1950 + random() % 76)});
  }
  for (int32_t code = 1; code <= size.Readers; ++code) {
    const std::string name = std::string(Pick(random, kFirstNames)) + " " +
                             Pick(random, kLastNames) + " " + Pick(random, kLastNames);
    sink(kReaders, {code, name, static_cast<int32_t>(1 + random() % size.Classes)});
  }
  // Loan dates over 2022 to 2025; one loan in ten is still open.
  const int32_t first = DaysFromCivil(2022, 1, 1);
  // From 2022-01-01 up to but not including 2026-01-01, which is 1461 days with the leap day of
  // 2024.
  const int32_t days = DaysFromCivil(2026, 1, 1) - first;
  for (int32_t code = 1; code <= size.Loans; ++code) {
    const auto item = static_cast<int32_t>(1 + random() % size.Items);
    const auto reader = static_cast<int32_t>(1 + random() % size.Readers);
    const auto lent = static_cast<int32_t>(first + random() % days);
    TLibraryValue returned;
    // Returned 1 to 30 days after lending, so a loan from late 2025 can come back in 2026. An open
    // loan keeps the empty value.
    if (random() % 10 != 0) returned = CivilFromDays(lent + 1 + static_cast<int32_t>(random() % 30));
    sink(kLoans, {code, item, reader, CivilFromDays(lent), returned});
  }
  // Runs last and takes the engine by reference, so its draws carry on from here and the three
  // tables above do not depend on it.
  GenerateApplicationTables(size, random, sink);
}

std::string DefaultLibraryRoot() {
  // A variable that is set but empty counts as unset and leads to the temporary folder.
  if (const char* root = std::getenv("QDB_BENCH_DATA"); root != nullptr && *root != '\0')
    return root;
  return (std::filesystem::temp_directory_path() / "qdb_library_bench").string();
}

}  // namespace qdb::bench

namespace qdb::bench {

TLibrarySize BenchLibrarySize() {
  // With a value given, the other counts are scaled from it; unset or empty leaves the default
  // sizes.
  if (const char* items = std::getenv("QDB_BENCH_ITEMS"); items != nullptr && *items != '\0')
    return LibrarySizeFor(static_cast<int32_t>(std::strtol(items, nullptr, 10)));
  return TLibrarySize{};
}

}  // namespace qdb::bench

#include "bench/library/library_generator.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace qdb::bench {
namespace {

// Titles are "<opener> <noun> <qualifier>", and some have a volume; kTitleWord is one of the
// nouns and occurs nowhere else.
const char* const kOpeners[] = {"A", "O", "Uma", "Um", "Nossa", "Minha", "Outra", "Velha"};
const char* const kNouns[] = {"casa",     "mar",     "sert\xE3o", "cora\xE7\xE3o", "rio",
                              "vento",    "hist\xF3ria", "floresta", "cidade",      "noite",
                              "estrada",  "ilha",    "can\xE7\xE3o", "janela",      "montanha",
                              "mem\xF3ria"};
const char* const kQualifiers[] = {"azul",       "antiga",      "perdida",     "do norte",
                                   "de ver\xE3o", "sem fim",     "encantada",   "do interior",
                                   "da inf\xE2ncia", "de papel",  "e o tempo",   "em S\xE3o Paulo"};
const char* const kFirstNames[] = {"Jo\xE3o", "Maria",  "In\xEAs", "Concei\xE7\xE3o", "Andr\xE9",
                                   "Lu\xEDs", "Ana",    "Jos\xE9", "Ant\xF4nio",      "F\xE1tima",
                                   "Pedro",   "Let\xED" "cia"};
const char* const kLastNames[] = {"Silva",  "Ara\xFAjo", "Gon\xE7" "alves", "Concei\xE7\xE3o",
                                  "Souza",  "Pereira",   "Galv\xE3o",        "Lima",
                                  "Ribeiro", "Bra\xFAna"};

template <size_t N>
const char* Pick(std::mt19937& random, const char* const (&words)[N]) {
  return words[random() % N];
}

// Days from 1970-01-01 to the date, and back (the proleptic Gregorian calendar).
int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  y -= m <= 2 ? 1 : 0;
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const int32_t yoe = y - era * 400;
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TCalendarDate CivilFromDays(int32_t z) {
  z += 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  const int32_t d = doy - (153 * mp + 2) / 5 + 1;
  const int32_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

}  // namespace

void GenerateLibrary(const TLibrarySize& size, const TRowSink& sink) {
  std::mt19937 random(20231123);
  for (int32_t code = 1; code <= size.Items; ++code) {
    std::string title = std::string(Pick(random, kOpeners)) + " " + Pick(random, kNouns) + " " +
                        Pick(random, kQualifiers);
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
  const int32_t days = DaysFromCivil(2026, 1, 1) - first;
  for (int32_t code = 1; code <= size.Loans; ++code) {
    const auto item = static_cast<int32_t>(1 + random() % size.Items);
    const auto reader = static_cast<int32_t>(1 + random() % size.Readers);
    const auto lent = static_cast<int32_t>(first + random() % days);
    TLibraryValue returned;
    if (random() % 10 != 0) returned = CivilFromDays(lent + 1 + static_cast<int32_t>(random() % 30));
    sink(kLoans, {code, item, reader, CivilFromDays(lent), returned});
  }
}

std::string DefaultLibraryRoot() {
  if (const char* root = std::getenv("QDB_BENCH_DATA"); root != nullptr && *root != '\0')
    return root;
  return (std::filesystem::temp_directory_path() / "qdb_library_bench").string();
}

}  // namespace qdb::bench

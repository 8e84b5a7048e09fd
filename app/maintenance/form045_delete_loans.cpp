/*
 * Deletes the reservations and loans after a confirmation, then notes the moment in an INI file.
 * Creating the form reconnects the database; OK asks first, runs the three deletions on the data
 * module's shared query inside one transaction, and reaches the success message and GravaValorIni
 * only when that transaction has ended without an exception. GravaValorIni works on the whole file
 * in memory: it reads the lines, finds the section, replaces or inserts one entry and writes
 * everything back.
 */
#include "app/maintenance/form045_delete_loans.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/maintenance_support.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/screen_work.h"
#include "app/core/shared_routines.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_query.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/message_service.h"

namespace {

constexpr char kSettingsFile[] = "Quorvel8.ini";

// The name of a "[Section]" line, upper-cased; empty for any other line.
std::string SectionOf(const std::string& line) {
  const std::string text = AllTrim(line);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return {};
  // A bare "[]" also gives an empty name, so the caller takes it for an ordinary line and not for
  // the start of a section.
  return UpperCase(AllTrim(text.substr(1, text.size() - 2)));
}

// `key` must arrive upper-cased, since only the line's side is folded here: "data = x" matches
// "DATA". A line without "=" never matches, nor does ";Data=x", whose name keeps the semicolon.
bool IsKeyLine(const std::string& line, const std::string& key) {
  const size_t equals = line.find('=');
  return equals != std::string::npos && UpperCase(AllTrim(line.substr(0, equals))) == key;
}

}  // namespace

bool GravaValorIni(const std::string& fileName, const std::string& section,
                   const std::string& key, const std::string& value) {
  std::vector<std::string> lines;
  {
    // A missing file yields no lines, and the section with its entry then becomes the whole
    // content.
    std::ifstream in(fileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // Binary mode leaves the "\r" of a CRLF ending on the line; it is taken off because the
      // write below adds "\r\n" to every line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  const std::string wantedSection = UpperCase(section);
  const std::string wantedKey = UpperCase(key);
  const std::string entry = key + "=" + value;
  // Where the section begins and ends (one past its last non-blank line).
  size_t begin = lines.size(), end = lines.size();
  // `begin` equal to lines.size() means not found yet. The first section of that name counts, and
  // the next header of whatever name ends it: "[Zera]", "Data=x", "", "[Tela]" give begin 0 and
  // end 3. For the last section `end` stays at lines.size().
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = SectionOf(lines[i]);
    if (name.empty()) continue;
    if (begin == lines.size() && name == wantedSection) {
      begin = i;
    } else if (begin != lines.size()) {
      end = i;
      break;
    }
  }
  if (begin == lines.size()) {
    if (!lines.empty() && !AllTrim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    bool replaced = false;
    for (size_t i = begin + 1; i < end && !replaced; ++i) {
      if (!IsKeyLine(lines[i], wantedKey)) continue;
      lines[i] = entry;
      replaced = true;
    }
    if (!replaced) {
      // The new entry goes above the blank lines that close the section: in the four lines above,
      // a key other than Data is inserted at 2, not 3. The search stops just under the header, so
      // an empty section works too.
      size_t at = end;
      while (at > begin + 1 && AllTrim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }
  std::ostringstream text;
  for (const std::string& line : lines) text << line << "\r\n";
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << text.str();
  // Closing flushes the buffer, so a write that fails only at that point still shows in the stream
  // state returned below.
  out.close();
  return static_cast<bool>(out);
}

TForm045::TForm045(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Apaga todas as reservas e todos os empréstimos cadastrados"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* pageColumn = new QVBoxLayout(page);
  auto* heading = new QLabel(QString::fromUtf8("Leia com atenção"), page);
  heading->setStyleSheet("font-weight: bold; color: #b00000;");
  pageColumn->addWidget(heading);
  for (const char* line : {"O programa não pode estar em uso neste momento em outro computador.",
                           "Esta operação irá apagar todas as reservas de livros e todos ",
                           "os lançamentos de empréstimos, devolvidos ou não.",
                           "Faça um ou mais backup´s dos dados antes de executar esta operação.",
                           "Com isso você irá perder todo o histórico desses empréstimos."})
    pageColumn->addWidget(new QLabel(QString::fromUtf8(line), page));
  pageColumn->addStretch(1);
  tabs->addTab(page, QString::fromUtf8("Exclusão de Dados"));
  column->addWidget(tabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoCancelar = new QPushButton("Cancelar", this);
  BotaoCancelar->setObjectName("BotaoCancelar");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoCancelar);
  column->addLayout(buttons);
  resize(520, 280);
  connect(BotaoOK, &QPushButton::clicked, this, [this] {
    const TScreenWork work(*this);
    BotaoOKClick();
  });
  connect(BotaoCancelar, &QPushButton::clicked, this, [this] { Close(); });

  OnCreate = [this] { FormCreate(); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm045::FormCreate() {
  ReconectaBanco(*DM);
}

void TForm045::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

// False covers both a refused confirmation and a failed deletion; the outcome of the settings note
// does not change the result.
bool TForm045::BotaoOKClick() {
  if (DM->MyMessage("Confirma a exclusão ?", kBotaoSN, mtConfirmation, this) != mrYes) return false;
  try {
    // Its scope is the try block, so it is destroyed before either the error or the success
    // message opens.
    THourglass hourglass;
    EmTransacao(*DM, [] {
      qdb::TQDBQuery& query = *DM->Query1;
      for (const char* sql : {"Delete From T15_RESE Where T15_NumReserva <> 0",
                              "Delete From T13_MOVM Where T13_NumEmprestimo <> 0",
                              "Delete From T11_MOVI Where T11_NumMovimento <> 0"}) {
        // The query is shared and Add appends, so without Clear each statement would be joined to
        // the one before it.
        query.Close();
        query.SQL().Clear();
        query.SQL().Add(sql);
        query.ExecSQL();
      }
    });
  } catch (const std::exception& error) {
    DM->MyMessage(
        MensagemDeGravacao(error, "Ocorreu um erro na exclusão dos lançamentos. Tente novamente."),
        kBotaoOK, mtError, this);
    return false;
  }
  DM->MyMessage("Operação realizada com sucesso.", kBotaoOK, mtInformation, this);
  try {
    // The key is replaced each time, so the file holds the latest deletion and no list of them. A
    // file that cannot be written gives false, which is dropped here.
    GravaValorIni(ProgramFolder() + kSettingsFile, "Zera", "Data",
                  "Emprestimos excluídos em " + DateTimeToStr(ServiceNow()));
  } catch (const Exception&) {
    // The settings line is read nowhere: a failure to write it is not reported.
  }
  return true;
}

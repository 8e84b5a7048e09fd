// The spreadsheet export read back from the file: title, captions, a blank row, then the rows
// with numbers, dates, Booleans and texts in their cells.
#include <regex>

#include "platform/data/field.h"
#include "platform/report/spreadsheet_export.h"
#include "platform/rtl/exceptions.h"
#include "tests/platform/report/report_fixture.h"
#include "tests/platform/report/zip_reader.h"

namespace {

// The cell `reference` ("B4") of a sheet's XML: its attributes and its value, empty when absent.
std::string Cell(const std::string& sheet, const std::string& reference) {
  const std::regex cell("<c r=\"" + reference + "\"([^>]*?)(/>|>(.*?)</c>)");
  std::smatch match;
  if (!std::regex_search(sheet, match, cell)) return {};
  return match[1].str() + "|" + match[3].str();
}

// The shared strings in order.
std::vector<std::string> Strings(const std::string& xml) {
  std::vector<std::string> strings;
  const std::regex item("<si><t[^>]*>(.*?)</t></si>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it)
    strings.push_back((*it)[1].str());
  return strings;
}

std::string TextOf(const std::vector<std::string>& strings, const std::string& cell) {
  const std::regex shared("t=\"s\".*\\|<v>(\\d+)</v>");
  std::smatch match;
  if (!std::regex_search(cell, match, shared)) return "(not text: " + cell + ")";
  return strings.at(std::stoul(match[1].str()));
}

TEST(SpreadsheetExport, TitleCaptionsBlankRowThenTypedCells) {
  RowSource rows({{"T04_NumLeitor", ftInteger}, {"T04_Leitor", ftString, 40},
                  {"T11_Multa", ftFloat}, {"T13_Data", ftDate}, {"T04_Desativado", ftBoolean}});
  rows.Add({7, "Ana & Bia", 1234.5, Variant::FromDate(EncodeDate(2026, 3, 9)), true});
  rows.Add({8, "José", Variant(), Variant(), false});
  rows.DataSet().FieldByName("T04_Leitor")->SetDisplayLabel("Nome do Leitor");
  rows.DataSet().Last();

  const std::string path = OutputPath("export_sem_extensao");
  std::filesystem::remove(path);
  TDataSetSpreadsheetExport exporter;
  exporter.SetDataSet(&rows.DataSet());
  exporter.SetFileName(path);
  exporter.SetTitle("Relação dos Leitores");
  exporter.Execute();
  EXPECT_EQ(rows.DataSet().FieldByName("T04_NumLeitor")->AsInteger(), 8);  // left where it stood

  const auto sheet = ReadZipMember(path, "xl/worksheets/sheet1.xml");
  const auto shared = ReadZipMember(path, "xl/sharedStrings.xml");
  const auto styles = ReadZipMember(path, "xl/styles.xml");
  ASSERT_TRUE(sheet && shared && styles);
  const std::vector<std::string> strings = Strings(*shared);

  EXPECT_EQ(TextOf(strings, Cell(*sheet, "A1")), "Relação dos Leitores");
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "A2")), "T04_NumLeitor");
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "B2")), "Nome do Leitor");
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "E2")), "T04_Desativado");
  for (const char* blank : {"A3", "B3", "E3"}) EXPECT_EQ(Cell(*sheet, blank), "") << blank;

  EXPECT_NE(Cell(*sheet, "A4").find("<v>7</v>"), std::string::npos);
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "B4")), "Ana &amp; Bia");
  EXPECT_NE(Cell(*sheet, "C4").find("<v>1234.5</v>"), std::string::npos);
  // 09/03/2026 is day 46090 counted from 30/12/1899, shown through a "dd/mm/yyyy" style.
  const std::string date = Cell(*sheet, "D4");
  EXPECT_NE(date.find("<v>46090</v>"), std::string::npos) << date;
  EXPECT_NE(date.find(" s=\""), std::string::npos);
  EXPECT_NE(styles->find("formatCode=\"dd/mm/yyyy\""), std::string::npos);
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "E4")), "True");
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "B5")), "José");
  EXPECT_EQ(Cell(*sheet, "C5"), "");  // null values leave the cell empty
  EXPECT_EQ(TextOf(strings, Cell(*sheet, "E5")), "False");
  EXPECT_EQ(Cell(*sheet, "A6"), "");
}

TEST(SpreadsheetExport, AFileThatCannotBeWrittenRaises) {
  RowSource rows({{"N", ftInteger}});
  rows.Add({1});
  TDataSetSpreadsheetExport exporter;
  exporter.SetDataSet(&rows.DataSet());
  exporter.SetFileName(OutputPath("no_such_folder") + "/x.xlsx");
  EXPECT_THROW(exporter.Execute(), EStreamError);

  TDataSetSpreadsheetExport without_data;
  EXPECT_THROW(without_data.Execute(), EDatabaseError);
}

}  // namespace

// The spreadsheet export read back from the file: title, captions, a blank row, then the rows
// with numbers, dates, Booleans and texts in their cells.
#include "platform/data/field.h"
#include "platform/report/spreadsheet_export.h"
#include "platform/rtl/exceptions.h"
#include "tests/platform/report/report_fixture.h"
#include "tests/platform/report/zip_reader.h"

namespace {

// The cell `reference` ("B4") of a sheet's XML as "attributes|content"; empty when absent.
std::string Cell(const std::string& sheet, const std::string& reference) {
  // The closing quote is part of the search, so "A1" does not match the cell "A10".
  const std::string open = "<c r=\"" + reference + "\"";
  const size_t at = sheet.find(open);
  if (at == std::string::npos) return {};
  const size_t tag_end = sheet.find('>', at);
  if (tag_end == std::string::npos) return {};
  // The text keeps its leading space, as in ' s="1"', so a test can look for an attribute by name
  // with the space before it.
  const std::string attributes = sheet.substr(at + open.size(), tag_end - at - open.size());
  // A self-closed cell has no content: its slash is dropped and the bar added. The result is at
  // least "|", so an empty string means that the sheet has no such cell element at all.
  if (sheet[tag_end - 1] == '/') return attributes.substr(0, attributes.size() - 1) + "|";
  const size_t close = sheet.find("</c>", tag_end);
  return attributes + "|" + sheet.substr(tag_end + 1, close - tag_end - 1);
}

// The text between `open` and `close` after `from`, and where it ends.
std::string Between(const std::string& xml, const std::string& open, const std::string& close,
                    size_t& from) {
  const size_t start = xml.find(open, from);
  // Sets the position and returns an empty text in one statement. A caller tells "not found" from
  // "found but empty" by the position, which is npos only when a tag is missing.
  if (start == std::string::npos) return from = std::string::npos, std::string();
  const size_t end = xml.find(close, start + open.size());
  // The position is left on the closing tag, so the next call goes on from there and finds the
  // following element.
  from = end;
  return xml.substr(start + open.size(), end - start - open.size());
}

// The shared strings in order.
std::vector<std::string> Strings(const std::string& xml) {
  std::vector<std::string> strings;
  size_t from = 0;
  while (true) {
    std::string item = Between(xml, "<si>", "</si>", from);
    if (from == std::string::npos) break;
    item = item.substr(item.find('>') + 1);  // past <t> or <t xml:space="preserve">
    // Entities are not decoded: "Ana & Bia" stays "Ana &amp; Bia" in the list, and the test
    // compares it in that form.
    strings.push_back(item.substr(0, item.find("</t>")));
  }
  return strings;
}

// A text cell is marked t="s" and holds an index into the shared strings: 't="s"|<v>3</v>' gives
// strings[3]. Other cells come back inside a "not text" message, so a failed comparison shows what
// the cell held.
std::string TextOf(const std::vector<std::string>& strings, const std::string& cell) {
  size_t from = 0;
  const std::string index = Between(cell, "<v>", "</v>", from);
  if (cell.find("t=\"s\"") == std::string::npos || from == std::string::npos)
    return "(not text: " + cell + ")";
  return strings.at(std::stoul(index));
}

TEST(SpreadsheetExport, TitleCaptionsBlankRowThenTypedCells) {
  // The order of the fields sets the columns, A to E. With the title in row 1, the captions in row
  // 2 and row 3 blank, the two records land in rows 4 and 5.
  RowSource rows({{"T04_NumLeitor", ftInteger}, {"T04_Leitor", ftString, 40},
                  {"T11_Multa", ftFloat}, {"T13_Data", ftDate}, {"T04_Desativado", ftBoolean}});
  rows.Add({7, "Ana & Bia", 1234.5, Variant::FromDate(EncodeDate(2026, 3, 9)), true});
  rows.Add({8, "José", Variant(), Variant(), false});
  // Only B2 changes with this: a field without a label of its own is captioned with its name.
  rows.DataSet().FieldByName("T04_Leitor")->SetDisplayLabel("Nome do Leitor");
  // Puts the cursor on reader 8, where the check after Execute expects to find it again.
  rows.DataSet().Last();

  const std::string path = OutputPath("export_sem_extensao");
  // A file left by an earlier run would let the reading below succeed without an export.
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
  // Stops the test before an empty optional is dereferenced.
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
  // Booleans are stored as texts, not as the Boolean cells of the format.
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
  // The folder does not exist and the exporter is expected not to create it, so opening the file
  // fails.
  exporter.SetFileName(OutputPath("no_such_folder") + "/x.xlsx");
  EXPECT_THROW(exporter.Execute(), EStreamError);

  // Neither a data set nor a file name is set; the missing data set is the error that must be
  // raised.
  TDataSetSpreadsheetExport without_data;
  EXPECT_THROW(without_data.Execute(), EDatabaseError);
}

}  // namespace

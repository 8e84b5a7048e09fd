// The lists of the collection (T09_ACER): in general (TForm400), by accession number (TForm402,
// landscape; TForm430), by author in three models (TForm405, TForm408, TForm409 landscape), by
// publisher (TForm410), by literary classification in two models and as totals (TForm415,
// TForm416, TForm417), by item type in two models (TForm420, TForm422), the written-off items
// (TForm425), grouped by title (TForm435) and by location (TForm438). Each is a TCollectionList
// with its choices, its statement (collection_list_sql.h) and its bands.
#pragma once

#include <string>
#include <vector>

#include "app/reports/collection_list_sql.h"
#include "app/reports/list_screen.h"

class TReportLine;

class TCollectionList : public TListScreen {
 public:
  TCollectionList(const std::string& caption, const std::string& title, QWidget* parent);

  TRadioGroup* RadioGroup1 = nullptr;
  TDBLookupCombo* T05_NUMAUTOR = nullptr;
  TDBLookupCombo* T06_NUMEDITORA = nullptr;
  TDBLookupCombo* T07_NUMCLASSIFIC = nullptr;
  TDBLookupCombo* T08_NUMTIPOITEM = nullptr;

 protected:
  int Order() const;
  TKey Author() const { return T05_NUMAUTOR ? KeyOf(T05_NUMAUTOR) : TKey(); }
  TKey Publisher() const { return T06_NUMEDITORA ? KeyOf(T06_NUMEDITORA) : TKey(); }
  TKey Classification() const { return T07_NUMCLASSIFIC ? KeyOf(T07_NUMCLASSIFIC) : TKey(); }
  TKey ItemType() const { return T08_NUMTIPOITEM ? KeyOf(T08_NUMTIPOITEM) : TKey(); }
  void AddAuthorLookup();
  void AddPublisherLookup(const char* caption = " Informe o nome da editora  (opcional) ");
  void AddClassificationLookup();
  void AddItemTypeLookup();

  // A Courier 9 field at the heading's columns (characters), `top` mm into the band.
  TReportText* Field(TReportBand& band, const char* field, int at, int chars, double top = 0.3,
                     TTextAlign align = TTextAlign::kLeft, const std::string& format = {});
  // The item number as six digits.
  TReportText* Number(TReportBand& band, int at = 0, double top = 0.3);
  // A column of a two-line item row: the field at the heading's columns (characters), on the
  // first line or on the second (whose columns hide, row by row, when empty).
  struct TColumn {
    const char* field;
    int at;
    int chars;
    bool second_line = false;
    TTextAlign align = TTextAlign::kLeft;
  };
  // The two-line item row, 8.6 mm: the item number at the left, then the columns in order.
  void ItemRow(TReportBand& band, const std::vector<TColumn>& columns);
  // Under an item row, one line per author: a dash at column `at`, the author two columns on.
  void AuthorLines(int at);
  // A group's bold, underlined caption (a field) and, on the right, the chosen filter's text.
  TReportText* GroupCaption(TReportBand& band, const char* field);
  TReportText* FilterCaption(TReportBand& band, const std::string& name);
  // Hides each of the second line's fields whose text is empty, row by row; with a separator,
  // puts it 7.938 mm under the band's top when any shows, else 3.969 mm.
  void SecondLine(TReportBand& band, std::vector<TReportText*> fields,
                  TReportLine* separator = nullptr);
  // A group on the name `field` kept together on a page: its header shows the name (bold,
  // underlined), at its right the text of the lookup `filter` (empty without a choice), and the
  // column heading under them.
  TReportGroup& NamedGroup(const char* field, const char* filter_name, TDBLookupCombo* filter,
                           const std::string& heading);
  // A thin separator line across the band.
  TReportLine* Separator(TReportBand& band, double top);
  // The landscape page of the wide lists.
  void Landscape();
};

class TForm400 : public TCollectionList {
 public:
  explicit TForm400(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm405 : public TCollectionList {
 public:
  explicit TForm405(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm408 : public TCollectionList {
 public:
  explicit TForm408(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm410 : public TCollectionList {
 public:
  explicit TForm410(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm416 : public TCollectionList {
 public:
  explicit TForm416(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm417 : public TCollectionList {
 public:
  explicit TForm417(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm420 : public TCollectionList {
 public:
  explicit TForm420(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm422 : public TCollectionList {
 public:
  explicit TForm422(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm425 : public TCollectionList {
 public:
  explicit TForm425(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm430 : public TCollectionList {
 public:
  explicit TForm430(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm435 : public TCollectionList {
 public:
  explicit TForm435(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

class TForm438 : public TCollectionList {
 public:
  explicit TForm438(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

// The landscape lists turn their page before each generation.
class TForm402 : public TCollectionList {
 public:
  explicit TForm402(QWidget* parent = nullptr);
  TReportSql Statement() const override;
  void ReportBeforeRun(TReport& report) override;
};

class TForm409 : public TCollectionList {
 public:
  explicit TForm409(QWidget* parent = nullptr);
  TReportSql Statement() const override;
  void ReportBeforeRun(TReport& report) override;
};

// The list by classification shows the chosen item type at the right of each classification.
class TForm415 : public TCollectionList {
 public:
  explicit TForm415(QWidget* parent = nullptr);
  TReportSql Statement() const override;
};

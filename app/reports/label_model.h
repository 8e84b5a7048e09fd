// TLabelModel: one label or card model of the designers, without widgets. The measures of the
// page and its labels, and the objects drawn on one label, each in a box in millimetres from the
// label's top-left corner: a text, a barcode, a line, a rectangle, a symbol, a paragraph, an
// image or a table. A text-like object prints a fixed text or, when it names one, a field of the
// row (a card's image may name the field "Foto" instead of holding a picture).
//
// The model files ("eti" for labels, "car" for cards) are our own versioned text format; see
// label_model_file.cpp for its grammar. A file is read whole into a new model before anything
// changes, so a damaged file raises EModelFile and leaves the caller's model as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/report_document.h"
#include "platform/rtl/exceptions.h"

enum class TModelKind { kText, kBarcode, kLine, kRect, kSymbol, kParagraph, kImage, kTable };

struct TModelFont {
  std::string name = "Arial";
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool operator==(const TModelFont&) const = default;
};

struct TModelCell {
  std::string text;
  std::string field;
  bool operator==(const TModelCell&) const = default;
};

struct TModelObject {
  TModelKind kind = TModelKind::kText;
  TMmRect box;
  double pen_width = 0.2;  // millimetres, lines and frames
  TModelFont font;
  TTextAlign align = TTextAlign::kLeft;
  std::string text;   // the fixed text (a symbol's character)
  std::string field;  // a field of the row; when set it prints instead of the text
  int symbology = 20;  // a barcode's libzint symbology (20: Code 128)
  std::vector<uint8_t> picture;  // an image's file bytes
  int rows = 0, columns = 0;     // a table's grid, its cells row by row
  std::vector<TModelCell> cells;

  bool operator==(const TModelObject& other) const;
};

// The measures of a model; the defaults describe an A4 page of 60 x 35 mm labels, 7 down and
// 3 across.
struct TModelMeasure {
  double page_width = 210, page_height = 297;
  double label_width = 60, label_height = 35;
  double margin_left = 5, margin_top = 10;
  double gap_horizontal = 4, gap_vertical = 4;
  int NuHor = 7;  // labels down a column
  int NuVer = 3;  // labels across the page
  bool frame = false;
  std::string name = "My Label";
  bool operator==(const TModelMeasure&) const = default;
};

enum class TModelFileKind { kLabel, kCard };

// The file extension of a kind, "eti" or "car".
const char* ModelExtension(TModelFileKind kind);

class EModelFile : public Exception {
 public:
  using Exception::Exception;
};

struct TLabelModel {
  TModelMeasure Measure;
  std::vector<TModelObject> Objects;
  bool operator==(const TLabelModel&) const = default;
};

// The text of a model file.
std::string WriteModelText(const TLabelModel& model, TModelFileKind kind);
// The model a file's text holds; a damaged text raises EModelFile naming `file_name` and the
// line.
TLabelModel ReadModelText(const std::string& text, const std::string& file_name);

// Whole files: SaveModelFile writes a new file beside the old one and puts it in its place, so
// a failed write leaves the old file whole. Both raise EModelFile.
void SaveModelFile(const TLabelModel& model, TModelFileKind kind, const std::string& path);
TLabelModel LoadModelFile(const std::string& path);

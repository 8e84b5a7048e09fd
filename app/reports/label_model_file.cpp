// The model file, a UTF-8 text of lines, each a key and its values separated by single spaces:
//
//   QDBMODEL 1 eti                      magic, format version, kind (eti or car)
//   measure PW PH LW LH ML MT GH GV NH NV F
//                                       page and label sizes, margins, gaps (mm), labels down
//                                       and across, frame 0/1
//   name S                              the model's name
//   object KIND                         text barcode line rect symbol paragraph image table
//     box L T W H                       mm from the label's top-left corner
//     pen W                             mm
//     font S SIZE BOLD ITALIC
//     align 0|1|2                       left, centre, right
//     text S / field S                  fixed text / the row's field
//     symbology N                       a barcode's libzint number
//     picture B64                       an image's bytes, base64
//     table ROWS COLS                   then one line per cell:
//     cell R C S S                      row, column, text, field
//   end                                 closes the object
//   end-of-model                        the last line: a file cut short lacks it
//
// A string S is written with "%" escapes for "%", space, and control characters ("%20"); an
// empty string is "%". Numbers use "." as the decimal point. Every value is checked: sizes
// within 0 and 2000 mm, counts within their limits, no unknown key; the first fault raises
// EModelFile with its line.
#include "app/reports/label_model.h"

#include <QByteArray>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The version written on a file's first line. The reader takes versions from 1 up to this one.
constexpr int kVersion = 1;
constexpr const char* kMagic = "QDBMODEL";
constexpr double kMaxMm = 2000;
constexpr size_t kMaxObjects = 10000;
constexpr int kMaxGrid = 100;
// The shift by 20 multiplies by 1048576, so a decoded picture may take 16 MiB and a file 64 MiB.
// Base64 spends four characters on three bytes, so two pictures of the largest size fit in one
// file and a third does not.
constexpr size_t kMaxPicture = size_t{16} << 20;
constexpr uintmax_t kMaxFile = uintmax_t{64} << 20;

// In the order of TModelKind: the writer indexes this list with the enum and the reader casts the
// index back. A new kind needs its word at the same place, and the count in Object's loop must
// follow.
const char* const kKindNames[] = {"text", "barcode", "line", "rect",
                                  "symbol", "paragraph", "image", "table"};

// Escapes what would split a word or a line, so the reader can cut lines at plain spaces: "50%
// off" becomes "50%25%20off". A literal percent sign becomes "%25", so a lone "%" can stand for
// the empty string. UTF-8 bytes from 0x80 up pass unchanged.
std::string Escape(const std::string& text) {
  if (text.empty()) return "%";
  std::string out;
  // Unsigned, because as a signed char a UTF-8 byte would be negative and pass the test for
  // control characters.
  for (unsigned char c : text) {
    if (c == '%' || c == ' ' || c < 0x20 || c == 0x7f) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Four decimals with the trailing zeros cut: 0.2 goes "0.2000", then "0.2"; 100 goes "100.0000",
// "100.", then "100". The point stops the loop before it eats zeros of the whole part. Finer
// digits are rounded off, so a third is read back as 0.3333.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// Reads one text in a single pass. Next puts the current line's words in words_, and the checking
// methods take a position in that line; the first check that fails throws, so no half-read model
// gets out. An instance serves for one Read, since the stream is used up.
class TModelReader {
 public:
  TModelReader(const std::string& text, std::string file) : in_(text), file_(std::move(file)) {}

  TLabelModel Read() {
    TLabelModel model;
    // The result can be ignored: with an empty text words_ stays empty, and the size test below
    // fails before words_[0] is touched.
    Next();
    Expect(words_.size() == 3 && words_[0] == kMagic, "não é um arquivo de modelo");
    // The upper bound lies far above kVersion so that a newer file gets the message about its
    // version, not the one about an invalid value.
    const int version = Integer(1, 1, 1000000);
    if (version > kVersion)
      Fail("versão " + std::to_string(version) + " do formato não é conhecida");
    Expect(words_[2] == "eti" || words_[2] == "car", "tipo de modelo desconhecido");
    bool ended = false;
    while (!ended && Next()) {
      // A reference into words_, which Object refills through Next; it must not be used after that
      // call.
      const std::string& key = words_[0];
      if (key == "measure") {
        Count(12);
        TModelMeasure& m = model.Measure;
        // Page and label sizes must be above zero, while margins and gaps may be zero. A file
        // without a measure line keeps the defaults of TModelMeasure.
        m.page_width = Mm(1, true);
        m.page_height = Mm(2, true);
        m.label_width = Mm(3, true);
        m.label_height = Mm(4, true);
        m.margin_left = Mm(5);
        m.margin_top = Mm(6);
        m.gap_horizontal = Mm(7);
        m.gap_vertical = Mm(8);
        m.NuHor = Integer(9, 1, kMaxGrid);
        m.NuVer = Integer(10, 1, kMaxGrid);
        m.frame = Integer(11, 0, 1) == 1;
      } else if (key == "name") {
        Count(2);
        model.Measure.name = Text(1);
      } else if (key == "object") {
        Count(2);
        Expect(model.Objects.size() < kMaxObjects, "objetos demais");
        // Object consumes the lines up to its "end", so this loop goes on with the line after it.
        model.Objects.push_back(Object());
      } else if (key == "end-of-model") {
        Count(1);
        ended = true;
      } else {
        Fail("chave desconhecida \"" + key + "\"");
      }
    }
    Expect(ended, "o arquivo termina antes do fim do modelo");
    return model;
  }

 private:
  // Starts with words_ still holding the "object" line, whose two words Read has counted. Keys may
  // come in any order, and a key left out keeps its default. Keys are not tied to the kind: a
  // "pen" inside a text object is stored as well.
  TModelObject Object() {
    TModelObject object;
    int kind = -1;
    for (int i = 0; i < 8; ++i)
      if (words_[1] == kKindNames[i]) kind = i;
    Expect(kind >= 0, "tipo de objeto desconhecido \"" + words_[1] + "\"");
    object.kind = static_cast<TModelKind>(kind);
    while (true) {
      Expect(Next(), "o arquivo termina dentro de um objeto");
      const std::string& key = words_[0];
      if (key == "end") {
        Count(1);
        break;
      } else if (key == "box") {
        Count(5);
        // A braced list is evaluated from left to right, so the values are checked in file order
        // and the message names the first wrong one.
        object.box = {Mm(1), Mm(2), Mm(3), Mm(4)};
      } else if (key == "pen") {
        Count(2);
        object.pen_width = Mm(1);
      } else if (key == "font") {
        Count(5);
        object.font.name = Text(1);
        object.font.size = Real(2, 1, 400);
        object.font.bold = Integer(3, 0, 1) == 1;
        object.font.italic = Integer(4, 0, 1) == 1;
      } else if (key == "align") {
        Count(2);
        // The range check keeps the cast within the three alignments. The file holds the enum's
        // own number, so reordering TTextAlign would change what existing files mean.
        object.align = static_cast<TTextAlign>(Integer(1, 0, 2));
      } else if (key == "text") {
        Count(2);
        object.text = Text(1);
      } else if (key == "field") {
        Count(2);
        object.field = Text(1);
      } else if (key == "symbology") {
        Count(2);
        object.symbology = Integer(1, 1, 1000);
      } else if (key == "picture") {
        Count(2);
        // Works out the decoded size before decoding, so an oversized picture costs no second
        // buffer: 8 characters give 8 / 4 * 3 = 6 bytes.
        Expect(words_[1].size() / 4 * 3 <= kMaxPicture, "imagem grande demais");
        // Without the abort option Qt skips characters that are not base64 and would return a
        // wrong picture instead of an error.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(words_[1]), QByteArray::AbortOnBase64DecodingErrors);
        Expect(static_cast<bool>(decoded), "imagem danificada");
        object.picture.assign(decoded.decoded.begin(), decoded.decoded.end());
      } else if (key == "table") {
        Count(3);
        object.rows = Integer(1, 1, kMaxGrid);
        object.columns = Integer(2, 1, kMaxGrid);
        // Gives the vector its full size, which the cell lines rely on when they index it. A
        // second table line drops the cells read so far.
        object.cells.assign(static_cast<size_t>(object.rows * object.columns), TModelCell{});
      } else if (key == "cell") {
        Count(5);
        Expect(object.rows > 0, "célula antes da tabela");
        const int row = Integer(1, 0, object.rows - 1);
        const int column = Integer(2, 0, object.columns - 1);
        // Row by row: in a table of 3 columns, row 2 and column 1 land at 2 * 3 + 1 = 7.
        object.cells[static_cast<size_t>(row * object.columns + column)] = {Text(3), Text(4)};
      } else {
        Fail("chave desconhecida \"" + key + "\"");
      }
    }
    return object;
  }

  // The next line that is not empty, split into words; false at the end.
  bool Next() {
    std::string line;
    while (std::getline(in_, line)) {
      // Blank lines count too, so the number in a message is the one a text editor shows.
      ++line_;
      // Drops the carriage return of a Windows line ending, which would otherwise stick to the
      // last word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      words_.clear();
      size_t from = 0;
      // Each single space ends a word, so two in a row leave an empty word between them and Count
      // then refuses the line. A line that is not empty gives at least one word, which makes
      // words_[0] valid after Next returns true.
      while (true) {
        const size_t space = line.find(' ', from);
        words_.push_back(line.substr(from, space == std::string::npos ? space : space - from));
        if (space == std::string::npos) break;
        from = space + 1;
      }
      return true;
    }
    return false;
  }

  // The line named is the last one Next read; when the text ends too early, that is its last line.
  [[noreturn]] void Fail(const std::string& why) const {
    throw EModelFile("O arquivo de modelo \"" + file_ + "\" está danificado (linha " +
                     std::to_string(line_) + ": " + why + ").");
  }
  void Expect(bool ok, const std::string& why) const {
    if (!ok) Fail(why);
  }
  // Has to run before a line's values are read, because Real and Text index words_ without a
  // bounds check. The key counts as a word: a measure line has 12.
  void Count(size_t words) const { Expect(words_.size() == words, "número de valores errado"); }

  // The number must fill the whole word, so "12mm" fails where strtod stops at the "m". Words such
  // as "inf" and "nan", which strtod accepts, fall to isfinite, and "1e999" sets errno.
  double Real(size_t at, double low, double high) const {
    const std::string& word = words_[at];
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    Expect(!word.empty() && end == word.c_str() + word.size() && errno == 0 &&
               std::isfinite(value) && value >= low && value <= high,
           "valor inválido \"" + word + "\"");
    return value;
  }
  double Mm(size_t at, bool positive = false) const {
    const double value = Real(at, 0, kMaxMm);
    Expect(!positive || value > 0, "medida nula");
    return value;
  }
  // Goes through Real, so "3.0" is taken as 3 and "3.5" is refused. The range is checked before
  // the cast, which therefore cannot overflow.
  int Integer(size_t at, int low, int high) const {
    const double value = Real(at, low, high);
    Expect(value == std::floor(value), "valor inteiro esperado");
    return static_cast<int>(value);
  }
  // Undoes Escape: "a%20b" gives "a b". The lone "%" must be handled first, since the loop would
  // refuse it as an escape cut short.
  std::string Text(size_t at) const {
    const std::string& word = words_[at];
    if (word == "%") return {};
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%') {
        out += word[i];
        continue;
      }
      Expect(i + 2 < word.size() && std::isxdigit(static_cast<unsigned char>(word[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(word[i + 2])),
             "texto danificado");
      out += static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16));
      // Steps over the two digits; the loop's own increment passes the percent sign.
      i += 2;
    }
    return out;
  }

  std::istringstream in_;
  std::string file_;
  int line_ = 0;
  std::vector<std::string> words_;
};

}  // namespace

// Also the third word of a file's first line. The reader accepts both words but does not return
// which one it found.
const char* ModelExtension(TModelFileKind kind) {
  return kind == TModelFileKind::kCard ? "car" : "eti";
}

// Each field is compared by hand here, so a field added to TModelObject must be added to this list
// or changes to it go unnoticed.
bool TModelObject::operator==(const TModelObject& other) const {
  auto same_box = [](const TMmRect& a, const TMmRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
  };
  return kind == other.kind && same_box(box, other.box) && pen_width == other.pen_width &&
         font == other.font && align == other.align && text == other.text &&
         field == other.field && symbology == other.symbology && picture == other.picture &&
         rows == other.rows && columns == other.columns && cells == other.cells;
}

// Writes the keys that TModelReader reads, and leaves out empty texts, fields, pictures and cells,
// which the reader's defaults restore. A symbology is written for barcodes alone; in other kinds
// it comes back as 20.
std::string WriteModelText(const TLabelModel& model, TModelFileKind kind) {
  std::ostringstream out;
  const TModelMeasure& m = model.Measure;
  out << kMagic << ' ' << kVersion << ' ' << ModelExtension(kind) << '\n';
  out << "measure";
  // The order is that of positions 1 to 8 in Read; the two must change together.
  for (double value : {m.page_width, m.page_height, m.label_width, m.label_height, m.margin_left,
                       m.margin_top, m.gap_horizontal, m.gap_vertical})
    out << ' ' << Number(value);
  out << ' ' << m.NuHor << ' ' << m.NuVer << ' ' << (m.frame ? 1 : 0) << '\n';
  out << "name " << Escape(m.name) << '\n';
  for (const TModelObject& o : model.Objects) {
    out << "object " << kKindNames[static_cast<int>(o.kind)] << '\n';
    out << "box " << Number(o.box.left) << ' ' << Number(o.box.top) << ' '
        << Number(o.box.width) << ' ' << Number(o.box.height) << '\n';
    out << "pen " << Number(o.pen_width) << '\n';
    out << "font " << Escape(o.font.name) << ' ' << Number(o.font.size) << ' '
        << (o.font.bold ? 1 : 0) << ' ' << (o.font.italic ? 1 : 0) << '\n';
    out << "align " << static_cast<int>(o.align) << '\n';
    if (!o.text.empty()) out << "text " << Escape(o.text) << '\n';
    if (!o.field.empty()) out << "field " << Escape(o.field) << '\n';
    if (o.kind == TModelKind::kBarcode) out << "symbology " << o.symbology << '\n';
    // Base64 contains neither spaces nor line breaks, so the picture stays one word on one line.
    if (!o.picture.empty())
      out << "picture "
          << QByteArray(reinterpret_cast<const char*>(o.picture.data()),
                        static_cast<qsizetype>(o.picture.size()))
                 .toBase64()
                 .toStdString()
          << '\n';
    // The reader refuses a grid of 0, so an object without one gets no table line.
    if (o.rows > 0 && o.columns > 0) {
      out << "table " << o.rows << ' ' << o.columns << '\n';
      for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.columns; ++c) {
          const size_t at = static_cast<size_t>(r * o.columns + c);
          if (at >= o.cells.size() || o.cells[at] == TModelCell{}) continue;
          out << "cell " << r << ' ' << c << ' ' << Escape(o.cells[at].text) << ' '
              << Escape(o.cells[at].field) << '\n';
        }
    }
    out << "end\n";
  }
  out << "end-of-model\n";
  return out.str();
}

TLabelModel ReadModelText(const std::string& text, const std::string& file_name) {
  return TModelReader(text, file_name).Read();
}

namespace fs = std::filesystem;

void SaveModelFile(const TLabelModel& model, TModelFileKind kind, const std::string& path) {
  const std::string text = WriteModelText(model, kind);
  const std::string temporary = path + ".tmp";
  {
    // The block closes the stream before the rename, which Windows can refuse for an open file.
    // Binary mode keeps the line ends as written.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out, so that a full disk shows in the stream's state before it is
    // tested.
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw EModelFile("Não foi possível gravar o arquivo de modelo \"" + path + "\".");
    }
  }
  std::error_code error;
  // Replaces an existing file at `path`. The temporary file lies in the same directory, so this is
  // a rename and not a copy between volumes.
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    throw EModelFile("Não foi possível gravar o arquivo de modelo \"" + path + "\".");
  }
}

TLabelModel LoadModelFile(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  // Tested before the size, because file_size returns the largest uintmax_t on error and that
  // would be reported as a file too large.
  if (error || !in) throw EModelFile("Não foi possível ler o arquivo de modelo \"" + path + "\".");
  if (size > kMaxFile)
    throw EModelFile("O arquivo de modelo \"" + path + "\" está danificado (grande demais).");
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank after it was measured gives fewer bytes than asked for, which sets the
  // stream's fail state.
  if (!in) throw EModelFile("Não foi possível ler o arquivo de modelo \"" + path + "\".");
  return ReadModelText(text, path);
}

// The card rows of the report fixture: reader photos in the program's "FotoLeitor" folder and an
// item without publisher or classification.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "tests/app/reports/report_fixture.h"

namespace report_testing {

namespace {

void WritePhoto(const std::string& path, QColor color) {
  QImage image(120, 160, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  painter.setBrush(Qt::white);
  painter.drawEllipse(30, 30, 60, 70);  // a face, so a picture shows which way up it is
  painter.end();
  image.save(QString::fromStdString(path), "JPG");
}

}  // namespace

void ReportFixture::FillCards() {
  const std::string photos = Folder() + "/FotoLeitor";
  std::filesystem::create_directories(photos);
  WritePhoto(photos + "/leitor01.jpg", QColor(200, 40, 40));
  WritePhoto(photos + "/leitor02.jpg", QColor(40, 40, 200));
  std::ofstream(photos + "/leitor03.jpg", std::ios::binary) << "not a picture at all";
  Run("Update T04_LEIT Set T04_Foto = '" + photos + "/leitor01.jpg' Where T04_NumLeitor = 1");
  Run("Update T04_LEIT Set T04_Foto = 'C:\\Fotos Antigas\\leitor02.jpg' Where T04_NumLeitor = 2");
  Run("Update T04_LEIT Set T04_Foto = '" + photos + "/leitor03.jpg' Where T04_NumLeitor = 3");
  Run("Update T09_ACER Set T09_NumEditora = Null, T09_NumClassific = Null Where T09_NumAcervo = 16");
}

}  // namespace report_testing

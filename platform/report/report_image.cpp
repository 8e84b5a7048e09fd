/*
 * Loads the picture at each Emit and appends one image item sized to the box. A bound field goes
 * before the bytes, and the bytes before the file name.
 */
#include "platform/report/report_image.h"

#include <algorithm>

#include <QString>

#include "platform/data/field.h"

void TReportImage::Emit(const TEmitContext& context, const TMmRect& at,
                        std::vector<TDrawItem>& out) const {
  auto image = std::make_shared<QImage>();
  if (const TField* field = FieldOf(context, data_field_)) {
    // A null field leaves the box blank instead of falling back to the fixed picture.
    if (field->IsNull()) return;
    const std::vector<uint8_t> bytes = field->AsBytes();
    image->loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)));
  } else if (!bytes_.empty()) {
    image->loadFromData(bytes_.data(), static_cast<int>(std::min<size_t>(bytes_.size(), INT32_MAX)));
  } else if (!file_name_.empty()) {
    image->load(QString::fromStdString(file_name_));
  }
  if (image->isNull() || image->width() <= 0 || image->height() <= 0) return;

  TDrawItem item;
  item.kind = TDrawKind::kImage;
  item.box = at;
  if (fit_ == TImageFit::kKeepAspect) {
    // The tighter side decides: an 800 x 400 picture in a 40 x 30 box has ratios 0.05 and 0.075,
    // so it becomes 40 x 20, centred 5 down.
    const double scale =
        std::min(at.width / image->width(), at.height / image->height());
    item.box.width = image->width() * scale;
    item.box.height = image->height() * scale;
    if (centered_) {
      item.box.left = at.left + (at.width - item.box.width) / 2;
      item.box.top = at.top + (at.height - item.box.height) / 2;
    }
  }
  item.image = std::move(image);
  out.push_back(std::move(item));
}

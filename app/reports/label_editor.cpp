/*
 * Draws one label of a model in millimetres and lets the user edit it with the mouse. Changes are
 * written to the model first, and Rebuild then throws the scene's items away and makes new ones,
 * so an item never holds state of its own that matters. The selection is a list of indexes into
 * the model's Objects, whose order is also the stacking order, so code that adds, removes or
 * reorders objects must put the indexes right before it rebuilds. A mouse press picks a drag mode
 * and stores the starting geometry, moves recompute from that start, and the release ends the drag
 * and notifies the owner through the callbacks.
 */
#include "app/reports/label_editor.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/reports/label_object.h"
#include "platform/report/barcode.h"

namespace {

constexpr double kMmPerPoint = 25.4 / 72;
// QFont takes whole pixel sizes, and one scene unit is a millimetre, so an 8 point text (2.82 mm)
// would round to 3. At ten times the scale it becomes 28 pixels, which is drawn as 2.8 mm.
constexpr double kTextScale = 10;  // texts are drawn at ten times the scene's scale
constexpr double kHandleMm = 2;
constexpr int kRulerPx = 18;

QRectF RectOf(const TMmRect& box) { return QRectF(box.left, box.top, box.width, box.height); }

QFont FontOf(const TModelFont& font) {
  QFont result(QString::fromStdString(font.name));
  // Points become tenths of a millimetre: 12 points give 12 * 0.3528 * 10 = 42.3, so 42. The lower
  // limit of 1 is there because Qt rejects a pixel size of zero or less.
  result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size * kMmPerPoint * kTextScale))));
  result.setBold(font.bold);
  result.setItalic(font.italic);
  return result;
}

// What a text object shows in the editor: its field's name in brackets, or its text.
QString Shown(const std::string& text, const std::string& field) {
  return QString::fromStdString(field.empty() ? text : "[" + field + "]");
}

// Shrinks the painter by kTextScale and enlarges the box by the same factor, so the text lands in
// the box given in millimetres while the font keeps its fine size. The save and restore pair keeps
// the scale, font and pen from leaking into the caller's later drawing.
void DrawText(QPainter& painter, const QRectF& box, const TModelFont& font, TTextAlign align,
              const QString& text, bool wrap) {
  painter.save();
  painter.scale(1 / kTextScale, 1 / kTextScale);
  painter.setFont(FontOf(font));
  painter.setPen(Qt::black);
  const int flags = (align == TTextAlign::kCenter ? Qt::AlignHCenter
                     : align == TTextAlign::kRight ? Qt::AlignRight
                                                   : Qt::AlignLeft) |
                    Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
  const QRectF scaled(box.left() * kTextScale, box.top() * kTextScale, box.width() * kTextScale,
                      box.height() * kTextScale);
  painter.drawText(scaled, flags, text);
  painter.restore();
}

// One object of the model as the editor draws it.
class TObjectItem : public QGraphicsItem {
 public:
  // The object is copied, so the item stays valid when the model's vector reallocates, but it
  // shows later edits only after a Rebuild.
  TObjectItem(const TModelObject& object, bool selected) : object_(object), selected_(selected) {}

  // Qt requires all painting to stay inside this rectangle. The extra 2 mm cover the selection
  // handle, which reaches 1 mm past the corner, and also give a line of zero height an area to be
  // repainted.
  QRectF boundingRect() const override {
    return RectOf(object_.box).adjusted(-kHandleMm, -kHandleMm, kHandleMm, kHandleMm);
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const QRectF box = RectOf(object_.box);
    // A pen of width 0 would be a one-pixel line at any zoom in Qt, so very thin pens are raised
    // to 0.05 mm and scale with the label.
    QPen pen(Qt::black, std::max(0.05, object_.pen_width));
    pen.setCapStyle(Qt::FlatCap);
    switch (object_.kind) {
      case TModelKind::kText:
      case TModelKind::kSymbol:
        DrawText(*painter, box, object_.font, object_.align, Shown(object_.text, object_.field), false);
        break;
      case TModelKind::kParagraph:
        DrawText(*painter, box, object_.font, object_.align, Shown(object_.text, object_.field), true);
        break;
      case TModelKind::kBarcode:
        PaintBarcode(*painter, box);
        break;
      case TModelKind::kLine:
        painter->setPen(pen);
        // The longer side gives the direction, and a tie runs across: a 20 x 0 box is a horizontal
        // line, a 0 x 20 box a vertical one.
        if (box.width() >= box.height())
          painter->drawLine(box.topLeft(), box.topRight());
        else
          painter->drawLine(box.topLeft(), box.bottomLeft());
        break;
      case TModelKind::kRect:
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(box);
        break;
      case TModelKind::kImage: {
        QImage image;
        if (!object_.picture.empty())
          image.loadFromData(object_.picture.data(), static_cast<int>(object_.picture.size()));
        // An empty picture and data that Qt cannot decode both leave the image null, and both get
        // the dashed placeholder.
        if (!image.isNull()) {
          painter->drawImage(box, image);
        } else {
          painter->setPen(QPen(Qt::gray, 0.2, Qt::DashLine));
          painter->drawRect(box);
          DrawText(*painter, box, TModelFont{}, TTextAlign::kCenter,
                   object_.field.empty() ? QString("Imagem") : Shown("", object_.field), false);
        }
        break;
      }
      case TModelKind::kTable:
        PaintTable(*painter, box, pen);
        break;
    }
    // Drawn last so that the frame and the handle lie over the object's own content.
    if (selected_) {
      painter->setPen(QPen(QColor(0, 90, 200), 0.2, Qt::DashLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(box);
      painter->fillRect(QRectF(box.right() - kHandleMm / 2, box.bottom() - kHandleMm / 2,
                               kHandleMm, kHandleMm),
                        QColor(0, 90, 200));
    }
  }

 private:
  // Lays the bars out inside the object's box through DrawBarcode, whose items come back in the
  // scene's millimetres. A barcode bound to a field has no value while designing, so a sample
  // value supplies the bars and the caption shows the field's name instead.
  void PaintBarcode(QPainter& painter, const QRectF& box) {
    TBarcodeStyle style;
    style.symbology = object_.symbology;
    std::vector<TDrawItem> items;
    try {
      DrawBarcode(style, object_.field.empty() ? object_.text : "000001",
                  {box.left(), box.top(), box.width(), box.height()}, items);
    } catch (const std::exception&) {
      // Discards any items added before the failure, so a text that cannot be encoded shows the
      // hatched box below and not half a barcode.
      items.clear();
    }
    if (items.empty()) {
      painter.fillRect(box, QBrush(Qt::gray, Qt::BDiagPattern));
      return;
    }
    for (const TDrawItem& item : items) {
      if (item.kind == TDrawKind::kBar)
        painter.fillRect(RectOf(item.box), Qt::black);
      else if (item.kind == TDrawKind::kText)
        DrawText(painter, RectOf(item.box), TModelFont{"Arial", item.font.size}, TTextAlign::kCenter,
                 Shown(object_.field.empty() ? item.Text() : "", object_.field), false);
    }
  }

  // Divides the box evenly, with at least one row and column so that the divisions are defined. A
  // 40 x 10 table of 2 x 2 has cells of 20 x 5 mm.
  void PaintTable(QPainter& painter, const QRectF& box, const QPen& pen) {
    const int rows = std::max(1, object_.rows), columns = std::max(1, object_.columns);
    const double w = box.width() / columns, h = box.height() / rows;
    painter.setPen(pen);
    for (int r = 0; r <= rows; ++r)
      painter.drawLine(QPointF(box.left(), box.top() + r * h), QPointF(box.right(), box.top() + r * h));
    for (int c = 0; c <= columns; ++c)
      painter.drawLine(QPointF(box.left() + c * w, box.top()), QPointF(box.left() + c * w, box.bottom()));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        // Cells are stored row by row: with two columns, row 1, column 0 is cell 2. A cell list
        // shorter than the grid leaves the remaining cells blank.
        const size_t at = static_cast<size_t>(r * columns + c);
        if (at >= object_.cells.size()) continue;
        DrawText(painter, QRectF(box.left() + c * w + 0.5, box.top() + r * h + 0.3, w - 1, h - 0.6),
                 object_.font, object_.align, Shown(object_.cells[at].text, object_.cells[at].field),
                 false);
      }
  }

  TModelObject object_;
  bool selected_;
};

// The default size of an object drawn with a click.
QSizeF DefaultSize(TModelKind kind) {
  switch (kind) {
    case TModelKind::kImage: return {TLabelEditor::kImageMm, TLabelEditor::kImageMm};
    case TModelKind::kLine: return {20, 0};
    case TModelKind::kBarcode: return {30, 10};
    case TModelKind::kTable: return {40, 10};
    case TModelKind::kParagraph: return {40, 15};
    default: return {30, 5};
  }
}

// dwText has no case of its own and takes the default.
TModelKind KindOf(TDrawTool tool) {
  switch (tool) {
    case dwBarCode: return TModelKind::kBarcode;
    case dwLine: return TModelKind::kLine;
    case dwRect: return TModelKind::kRect;
    case dwSymbol: return TModelKind::kSymbol;
    case dwParagraph: return TModelKind::kParagraph;
    case dwImage: return TModelKind::kImage;
    case dwLayout: return TModelKind::kTable;
    default: return TModelKind::kText;
  }
}

}  // namespace

// Keeps a reference to the label, which must therefore outlive the editor. The view owns the scene
// as its Qt parent, and the scene owns the items that Rebuild adds.
TLabelEditor::TLabelEditor(TLabelObject& label, QWidget* parent)
    : QGraphicsView(parent), label_(label) {
  setObjectName("PLEditor");
  setScene(new QGraphicsScene(this));
  setRenderHint(QPainter::Antialiasing, true);
  // ApplyZoom centres the label itself, so Qt must not also scroll when the transform changes.
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setMouseTracking(true);
  Rebuild();
  ApplyZoom();
}

TLabelEditor::~TLabelEditor() = default;

const std::vector<int>& TLabelEditor::ZoomSteps() {
  static const std::vector<int> steps = {50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400, 450, 500};
  return steps;
}

// Halves round away from zero: 12.4 becomes 10 and 12.5 becomes 15. Callers clamp the result where
// a negative position or size is not allowed.
double TLabelEditor::Snap(double mm) { return std::round(mm / kSnapMm) * kSnapMm; }

// Out-of-range levels are pulled to the nearest end. With 13 steps the valid range is 0 to 14, the
// last two being the fitted modes.
void TLabelEditor::SetZoom(int level) {
  zoom_ = std::clamp(level, 0, static_cast<int>(ZoomSteps().size()) + 1);
  ApplyZoom();
}

double TLabelEditor::Scale() const { return transform().m11(); }

// Sets the view's scale from the zoom level and the label's measures, so it must run again when
// either changes, and in the fitted modes when the viewport does. At 96 dots per inch a millimetre
// is 3.78 pixels, so level 6 (200 %) gives 7.56.
void TLabelEditor::ApplyZoom() {
  const TModelMeasure& m = label_.Model().Measure;
  const double dots_per_mm = logicalDpiX() / 25.4;
  const int steps = static_cast<int>(ZoomSteps().size());
  const double margin_px = 20;
  // Leaves 20 pixels free around a fitted label, and never goes below 10 so that the scale stays
  // positive in a tiny viewport. An 820 pixel wide view fits a 100 mm label at 800 / 100 = 8
  // pixels per millimetre.
  const QSizeF room(std::max(10.0, viewport()->width() - margin_px),
                    std::max(10.0, viewport()->height() - margin_px));
  double scale;
  if (zoom_ < steps)
    scale = ZoomSteps()[static_cast<size_t>(zoom_)] / 100.0 * dots_per_mm;
  else if (zoom_ == steps)
    scale = room.width() / m.label_width;
  else
    scale = std::min(room.width() / m.label_width, room.height() / m.label_height);
  setTransform(QTransform::fromScale(scale, scale));
  setSceneRect(QRectF(-5, -5, m.label_width + 10, m.label_height + 10));
  centerOn(m.label_width / 2, m.label_height / 2);
  viewport()->update();
}

void TLabelEditor::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // Percentage levels do not depend on the viewport, so only the two fitted levels are recomputed.
  if (zoom_ >= static_cast<int>(ZoomSteps().size())) ApplyZoom();
}

void TLabelEditor::SetDrawTool(TDrawTool tool) {
  // Setting the same tool again reports nothing, so a handler that sets the tool it was just told
  // about does not start a loop.
  if (tool == tool_) return;
  const TDrawTool old = tool_;
  tool_ = tool;
  setCursor(tool == dwSelection ? Qt::ArrowCursor : Qt::CrossCursor);
  if (OnChangeDrawTool) OnChangeDrawTool(this, old, tool);
}

// Replaces the selection, dropping indexes outside the model and duplicates. The order given is
// kept, because the first entry becomes Current(). The change is reported even when the selection
// ends up the same.
void TLabelEditor::Select(const std::vector<int>& objects) {
  selected_.clear();
  const int count = static_cast<int>(label_.Model().Objects.size());
  for (int index : objects)
    if (index >= 0 && index < count &&
        std::find(selected_.begin(), selected_.end(), index) == selected_.end())
      selected_.push_back(index);
  SelectionChanged();
}

// Rebuilds before calling the owner, so the handler finds the scene already matching the
// selection.
void TLabelEditor::SelectionChanged() {
  Rebuild();
  if (OnSelectionChange) OnSelectionChange();
}

// The pointer goes straight into the model's vector: use it at once and do not keep it, since
// adding, deleting or reordering objects invalidates it.
TModelObject* TLabelEditor::Current() {
  if (selected_.empty()) return nullptr;
  return &label_.Model().Objects[static_cast<size_t>(selected_.front())];
}

void TLabelEditor::Refresh() {
  const int count = static_cast<int>(label_.Model().Objects.size());
  // Indexes past the end are dropped: with 4 objects left, a selection of {1, 4} becomes {1}. This
  // does not call OnSelectionChange.
  std::erase_if(selected_, [count](int index) { return index >= count; });
  Rebuild();
  // The label's measures may have changed too, and the scale, scene rectangle and centre depend on
  // them.
  ApplyZoom();
}

void TLabelEditor::DeleteSelection() {
  auto& objects = label_.Model().Objects;
  std::vector<int> doomed = selected_;
  // Sorting through reverse iterators gives descending order. Erasing from the highest index down
  // leaves the lower ones valid; erasing 1 before 3 would shift the object at 3 to 2.
  std::sort(doomed.rbegin(), doomed.rend());
  for (int index : doomed) objects.erase(objects.begin() + index);
  selected_.clear();
  SelectionChanged();
}

// Moves the selected objects to the end of the list, keeping their order among themselves. With A
// B C D and {0, 2} selected, the result is B D A C with {2, 3} selected.
void TLabelEditor::SelecBringToFront() {
  auto& objects = label_.Model().Objects;
  std::vector<int> order = selected_;
  std::sort(order.begin(), order.end());
  std::vector<TModelObject> moved;
  // Removes from the highest index down so that the pending indexes stay right, and inserts each
  // object at the front of moved to restore the original order.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    moved.insert(moved.begin(), objects[static_cast<size_t>(*it)]);
    objects.erase(objects.begin() + *it);
  }
  selected_.clear();
  for (TModelObject& object : moved) {
    objects.push_back(std::move(object));
    selected_.push_back(static_cast<int>(objects.size()) - 1);
  }
  SelectionChanged();
}

// The counterpart of SelecBringToFront: the selected objects go to the start of the list in their
// old order. With A B C D and {1, 3} selected, the result is B D A C with {0, 1} selected.
void TLabelEditor::SelecSendToBack() {
  auto& objects = label_.Model().Objects;
  std::vector<int> order = selected_;
  std::sort(order.begin(), order.end());
  std::vector<TModelObject> moved;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    moved.insert(moved.begin(), objects[static_cast<size_t>(*it)]);
    objects.erase(objects.begin() + *it);
  }
  objects.insert(objects.begin(), moved.begin(), moved.end());
  selected_.clear();
  for (size_t i = 0; i < moved.size(); ++i) selected_.push_back(static_cast<int>(i));
  SelectionChanged();
}

void TLabelEditor::Rebuild() {
  QGraphicsScene& scene = *this->scene();
  // Clearing the scene deletes the rubber band along with every other item, so the pointer is
  // dropped first.
  rubber_ = nullptr;
  scene.clear();
  const TModelMeasure& m = label_.Model().Measure;
  auto* paper = scene.addRect(QRectF(0, 0, m.label_width, m.label_height),
                              QPen(m.frame ? Qt::black : Qt::darkGray, 0.2), QBrush(Qt::white));
  paper->setZValue(-1);
  const auto& objects = label_.Model().Objects;
  for (size_t i = 0; i < objects.size(); ++i) {
    const bool selected =
        std::find(selected_.begin(), selected_.end(), static_cast<int>(i)) != selected_.end();
    auto* item = new TObjectItem(objects[i], selected);
    // The index as Z value makes later objects cover earlier ones, in agreement with ObjectAt. The
    // paper lies at -1, below object 0.
    item->setZValue(static_cast<double>(i));
    scene.addItem(item);
  }
}

// Searches from the end of the list so that the topmost object wins, and answers -1 when nothing
// is hit.
int TLabelEditor::ObjectAt(QPointF mm) const {
  const auto& objects = label_.Model().Objects;
  for (int i = static_cast<int>(objects.size()) - 1; i >= 0; --i) {
    // The extra millimetre on each side makes lines clickable: a 20 x 0 line is tested as 22 x 2,
    // while a rectangle of zero height would contain no point.
    const QRectF box = RectOf(objects[static_cast<size_t>(i)].box).adjusted(-1, -1, 1, 1);
    if (box.contains(mm)) return i;
  }
  return -1;
}

// Decides what the drag will do, testing in this order: a drawing tool, the resize handle, then
// the object under the pointer. The base class is not called, so Qt's own item selection and
// dragging stay out of the way.
void TLabelEditor::mousePressEvent(QMouseEvent* event) {
  const QPointF mm = mapToScene(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    if (OnRightMouse) {
      const QPoint global = event->globalPosition().toPoint();
      OnRightMouse(this, SelectedCount() > 0, mm.x(), mm.y(), global.x(), global.y());
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  press_mm_ = mm;
  if (tool_ != dwSelection) {
    drag_ = Drag::kDraw;
    rubber_ = scene()->addRect(QRectF(mm, QSizeF(0, 0)), QPen(Qt::blue, 0.2, Qt::DashLine));
    return;
  }
  // The corner handle of a selected object resizes it.
  if (TModelObject* current = Current()) {
    const QPointF corner(current->box.Right(), current->box.Bottom());
    // Only the first selected object can be resized. Its handle is tested before ObjectAt, so it
    // can be grabbed even where another object covers it. With the corner at (40, 15), a press
    // from 38 to 42 across and 13 to 17 down counts.
    if (std::abs(mm.x() - corner.x()) <= kHandleMm && std::abs(mm.y() - corner.y()) <= kHandleMm) {
      drag_ = Drag::kResize;
      start_sizes_ = {QSizeF(current->box.width, current->box.height)};
      return;
    }
  }
  const int hit = ObjectAt(mm);
  const bool add = event->modifiers() & Qt::ShiftModifier;
  if (hit < 0) {
    // A Shift click that misses keeps the selection, so a slip while adding objects does not lose
    // it.
    if (!add) Select({});
    drag_ = Drag::kNone;
    return;
  }
  const bool already = std::find(selected_.begin(), selected_.end(), hit) != selected_.end();
  if (add) {
    // Works on a copy because Select clears selected_ before it reads its argument. Shift on an
    // object already selected takes it out.
    std::vector<int> now = selected_;
    if (already)
      std::erase(now, hit);
    else
      now.push_back(hit);
    Select(now);
  } else if (!already) {
    Select({hit});
  }
  // A plain press on an object already selected leaves the selection alone, so the whole group can
  // be dragged. The corners are recorded after any Select call because they are matched to
  // selected_ by position.
  drag_ = Drag::kMove;
  start_corners_.clear();
  for (int index : selected_) {
    const TMmRect& box = label_.Model().Objects[static_cast<size_t>(index)].box;
    start_corners_.emplace_back(box.left, box.top);
  }
}

void TLabelEditor::mouseMoveEvent(QMouseEvent* event) {
  const QPointF mm = mapToScene(event->position().toPoint());
  viewport()->update();  // the rulers follow the pointer
  auto& objects = label_.Model().Objects;
  switch (drag_) {
    case Drag::kNone:
      return;
    case Drag::kDraw:
      if (rubber_) rubber_->setRect(QRectF(press_mm_, mm).normalized());
      return;
    case Drag::kMove: {
      // Measured from the press and not from the previous move: steps of 1 mm would each snap back
      // to nothing. An object that started at 10 and is dragged 7 mm goes to Snap(17) = 15.
      const QPointF delta = mm - press_mm_;
      // The second bound protects the lookup if the selection grows during the drag.
      for (size_t i = 0; i < selected_.size() && i < start_corners_.size(); ++i) {
        TMmRect& box = objects[static_cast<size_t>(selected_[i])].box;
        box.left = std::max(0.0, Snap(start_corners_[i].x() + delta.x()));
        box.top = std::max(0.0, Snap(start_corners_[i].y() + delta.y()));
      }
      Rebuild();
      return;
    }
    case Drag::kResize: {
      TModelObject* current = Current();
      if (!current) return;
      const QPointF delta = mm - press_mm_;
      const bool line = current->kind == TModelKind::kLine;
      // Ordinary objects keep at least one grid step per side, while a line needs to be able to
      // reach 0 in one direction.
      current->box.width = std::max(line ? 0.0 : kSnapMm, Snap(start_sizes_[0].width() + delta.x()));
      current->box.height = std::max(line ? 0.0 : kSnapMm, Snap(start_sizes_[0].height() + delta.y()));
      // A 20 x 0 line dragged by (-12, 18) first becomes 10 x 20; the longer side wins, leaving a
      // vertical line of 20 mm.
      if (line) {  // a line stays across or down
        if (current->box.width >= current->box.height)
          current->box.height = 0;
        else
          current->box.width = 0;
      }
      Rebuild();
      return;
    }
  }
}

void TLabelEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The drag is ended before any callback runs, so a handler never sees the editor still in the
  // middle of one.
  const Drag drag = std::exchange(drag_, Drag::kNone);
  if (drag == Drag::kDraw) {
    FinishDrawing(press_mm_, mapToScene(event->position().toPoint()));
  } else if (drag == Drag::kMove || drag == Drag::kResize) {
    if (OnSelectionChange) OnSelectionChange();  // the property grid shows the new box
  }
}

// Turns the drag into a new object on top of the others, selects it and returns to the selection
// tool. A drag from (12, 11) to (43, 19) gives the corner (10, 10) and the size 30 x 10; the size
// is snapped on its own, not taken from the snapped corners.
void TLabelEditor::FinishDrawing(QPointF from, QPointF to) {
  TModelObject object;
  object.kind = KindOf(tool_);
  const QPointF start(std::max(0.0, Snap(from.x())), std::max(0.0, Snap(from.y())));
  QSizeF size(Snap(std::abs(to.x() - from.x())), Snap(std::abs(to.y() - from.y())));
  const QPointF corner(std::min(from.x(), to.x()), std::min(from.y(), to.y()));
  // The drag may run in any direction, so the upper left of its two ends is used. When both sides
  // snap to 0 it counts as a click and the press point is used.
  QPointF at = size.width() > 0 || size.height() > 0
                   ? QPointF(std::max(0.0, Snap(corner.x())), std::max(0.0, Snap(corner.y())))
                   : start;
  // An image ignores the length of the drag and sits at the press point.
  if (object.kind == TModelKind::kImage) {
    size = QSizeF(kImageMm, kImageMm);
    at = start;
  } else if (object.kind == TModelKind::kLine) {
    // The shorter side is dropped, so a drag of 21 x 8 gives a 20 x 0 line. Other kinds take their
    // full default size when either side snaps to 0.
    if (size.width() >= size.height())
      size.setHeight(0);
    else
      size.setWidth(0);
    if (size.width() == 0 && size.height() == 0) size = DefaultSize(object.kind);
  } else if (size.width() < kSnapMm || size.height() < kSnapMm) {
    size = DefaultSize(object.kind);
  }
  object.box = {at.x(), at.y(), size.width(), size.height()};
  switch (object.kind) {
    case TModelKind::kText: object.text = "Texto"; break;
    case TModelKind::kSymbol:
      object.text = "★";
      object.font.name = "DejaVu Sans";
      object.font.size = 14;
      break;
    case TModelKind::kParagraph: object.text = "Texto com\nvárias linhas"; break;
    case TModelKind::kBarcode: object.text = "000001"; break;
    case TModelKind::kTable:
      object.rows = 2;
      object.columns = 2;
      // One cell for each of the 2 x 2 positions, as PaintTable indexes them.
      object.cells.assign(4, TModelCell{});
      break;
    default: break;
  }
  auto& objects = label_.Model().Objects;
  objects.push_back(std::move(object));
  selected_ = {static_cast<int>(objects.size()) - 1};
  SelectionChanged();
  // Comes last: tool_ was needed above to choose the kind, and the OnChangeDrawTool handler now
  // finds the new object in place and selected.
  SetDrawTool(dwSelection);
}

void TLabelEditor::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, QColor(200, 200, 200));
}

// Paints over the items: first the grid in scene millimetres, then the rulers in pixels.
void TLabelEditor::drawForeground(QPainter* painter, const QRectF& rect) {
  (void)rect;
  const TModelMeasure& m = label_.Model().Measure;
  // The snap grid's points on the label.
  painter->setPen(QPen(QColor(150, 150, 150), 0));
  // The small tolerance keeps the last point when the label's size falls a rounding error short of
  // a grid multiple.
  for (double x = 0; x <= m.label_width + 1e-6; x += kSnapMm)
    for (double y = 0; y <= m.label_height + 1e-6; y += kSnapMm) painter->drawPoint(QPointF(x, y));

  // The rulers, in the viewport's pixels along its edges.
  painter->save();
  // Without the view's transform the rulers keep their thickness and stay at the edges at any zoom
  // or scroll position. mapFromScene still applies the view's own transform, so the ticks line up
  // with the label.
  painter->resetTransform();
  const QRect area = viewport()->rect();
  painter->fillRect(QRect(0, 0, area.width(), kRulerPx - 4), QColor(240, 240, 230));
  painter->fillRect(QRect(0, 0, kRulerPx - 4, area.height()), QColor(240, 240, 230));
  QFont font = painter->font();
  font.setPixelSize(9);
  painter->setFont(font);
  painter->setPen(Qt::black);
  const double longest = std::max(m.label_width, m.label_height);
  // One pass serves both rulers: the mapped point's x places the top tick and its y the left tick,
  // each drawn only up to that side's length.
  for (double mm = 0; mm <= longest + 1e-6; mm += 1) {
    const QPoint p = mapFromScene(QPointF(mm, mm));
    const bool ten = std::fmod(mm, 10) == 0, five = std::fmod(mm, 5) == 0;
    const int tick = ten ? 8 : five ? 5 : 2;
    if (mm <= m.label_width) {
      painter->drawLine(p.x(), kRulerPx - 4, p.x(), kRulerPx - 4 - tick);
      if (ten) painter->drawText(p.x() + 2, 8, QString::number(static_cast<int>(mm)));
    }
    if (mm <= m.label_height) {
      painter->drawLine(kRulerPx - 4, p.y(), kRulerPx - 4 - tick, p.y());
      if (ten) painter->drawText(1, p.y() + 9, QString::number(static_cast<int>(mm)));
    }
  }
  painter->restore();
}

// TLabelEditor: the designers' visual editor, a QGraphicsView over one label of a TLabelObject's
// model. The scene is in millimetres (the label's top-left corner at 0, 0) and is rebuilt from
// the model whenever the model changes; the model stays the truth.
//
// - Drawing tools (DrawTool): dwSelection selects (a click, Shift adds), moves the selection by
//   dragging and resizes an object by its bottom-right corner; the other tools draw their object
//   by dragging a box (a click gives a default size; an image is 50 x 50 mm), and the tool goes
//   back to dwSelection afterwards, which OnChangeDrawTool reports.
// - Everything snaps to a 5 mm grid; a line runs across or down, whichever its drag is longer.
// - Zoom levels: 50 % to 500 % in the zoom box's steps, then the label's width, then all of it.
// - Rulers along the top and the left edges show millimetres from the label's corner.
// - A right click reports OnRightMouse with whether objects are selected, the point in mm and
//   the point on the screen.
#pragma once

#include <QGraphicsView>
#include <functional>
#include <vector>

class TLabelObject;
struct TModelObject;

enum TDrawTool { dwSelection, dwText, dwBarCode, dwLine, dwRect, dwSymbol, dwParagraph, dwImage, dwLayout };

class TLabelEditor : public QGraphicsView {
 public:
  explicit TLabelEditor(TLabelObject& label, QWidget* parent = nullptr);
  ~TLabelEditor() override;

  static constexpr double kSnapMm = 5;
  static constexpr double kImageMm = 50;
  // The zoom box's percentages; positions 13 and 14 fit the label's width and the whole label.
  static const std::vector<int>& ZoomSteps();

  int Zoom() const { return zoom_; }
  void SetZoom(int level);
  // Pixels per millimetre at the current zoom.
  double Scale() const;

  TDrawTool DrawTool() const { return tool_; }
  void SetDrawTool(TDrawTool tool);

  int SelectedCount() const { return static_cast<int>(selected_.size()); }
  const std::vector<int>& Selected() const { return selected_; }
  void Select(const std::vector<int>& objects);
  void DeleteSelection();
  void SelecBringToFront();
  void SelecSendToBack();
  // The first selected object, or nullptr.
  TModelObject* Current();
  // The model changed from outside the editor (the property grid): redraw.
  void Refresh();

  static double Snap(double mm);

  std::function<void(TLabelEditor* sender, bool select, double x, double y, int pos_x, int pos_y)>
      OnRightMouse;
  std::function<void(TLabelEditor* sender, TDrawTool old_tool, TDrawTool new_tool)> OnChangeDrawTool;
  std::function<void()> OnSelectionChange;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  enum class Drag { kNone, kMove, kResize, kDraw };
  void Rebuild();
  void ApplyZoom();
  int ObjectAt(QPointF mm) const;
  void FinishDrawing(QPointF from, QPointF to);
  void SelectionChanged();

  TLabelObject& label_;
  int zoom_ = 6;
  TDrawTool tool_ = dwSelection;
  std::vector<int> selected_;
  Drag drag_ = Drag::kNone;
  QPointF press_mm_;
  std::vector<QPointF> start_corners_;  // of the dragged objects, as they were at the press
  std::vector<QSizeF> start_sizes_;
  QGraphicsRectItem* rubber_ = nullptr;
};

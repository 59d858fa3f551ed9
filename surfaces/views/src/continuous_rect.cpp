#include "kova/views/continuous_rect.h"

#include <QPainter>
#include <QPainterPath>
#include <QtQml>
#include <algorithm>

namespace kova::views {

namespace continuous_rect {

QPainterPath path_of(const Outline& outline) {
  QPainterPath path;
  path.moveTo(outline.start.x, outline.start.y);
  for (const OutlineSegment& s : outline.segments) {
    if (s.kind == OutlineSegment::Kind::Line) {
      path.lineTo(s.to.x, s.to.y);
    } else {
      path.cubicTo(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y);
    }
  }
  path.closeSubpath();
  return path;
}

// Sets `field` and says whether it changed.
template <typename T>
bool replace(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace continuous_rect

void ContinuousBorder::set_color(const QColor& color) {
  if (continuous_rect::replace(color_, color)) emit changed();
}

void ContinuousBorder::set_width(double width) {
  if (continuous_rect::replace(width_, width)) emit changed();
}

ContinuousRect::ContinuousRect(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &ContinuousRect::changed, this, [this] { update(); });
  connect(&border_, &ContinuousBorder::changed, this, [this] { update(); });
}

void ContinuousRect::set_color(const QColor& color) {
  if (continuous_rect::replace(color_, color)) emit changed();
}

void ContinuousRect::set_radius(double radius) {
  if (continuous_rect::replace(radius_, radius)) emit changed();
}

void ContinuousRect::set_corner(double& corner, double radius) {
  if (continuous_rect::replace(corner, radius)) emit changed();
}

Corners ContinuousRect::radii() const noexcept {
  const auto own = [&](double r) { return r < 0 ? radius_ : r; };
  return {own(corners_.top_left), own(corners_.top_right), own(corners_.bottom_right),
          own(corners_.bottom_left)};
}

void ContinuousRect::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickPaintedItem::geometryChange(now, before);
  if (now.size() != before.size()) update();
}

bool ContinuousRect::contains(const QPointF& point) const {
  const QPainterPath outline =
      continuous_rect::path_of(continuous_outline(Rect{0, 0, width(), height()}, radii()));
  return outline.contains(point);
}

void ContinuousRect::paint(QPainter* painter) {
  using continuous_rect::path_of;
  const Rect rect{0, 0, width(), height()};
  if (rect.width <= 0 || rect.height <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const Corners radii = this->radii();
  const QPainterPath outer = path_of(continuous_outline(rect, radii));
  const double line = std::clamp(border_.width(), 0.0, std::min(rect.width, rect.height) / 2);
  if (line <= 0 || border_.color().alpha() == 0) {
    if (color_.alpha() > 0) painter->fillPath(outer, color_);
    return;
  }
  // As Rectangle draws it: the border inside the edge, its inner corners
  // the radius less its width.
  const auto less = [&](double r) { return std::max(0.0, r - line); };
  const QPainterPath inner =
      path_of(continuous_outline(Rect{line, line, rect.width - 2 * line, rect.height - 2 * line},
                                 Corners{less(radii.top_left), less(radii.top_right),
                                         less(radii.bottom_right), less(radii.bottom_left)}));
  // Under an opaque border the fill may run to the edge, which leaves no
  // seam between the two where they meet on a curve.
  if (color_.alpha() > 0) painter->fillPath(border_.color().alpha() == 255 ? outer : inner, color_);
  QPainterPath ring = outer;
  ring.addPath(inner);
  ring.setFillRule(Qt::OddEvenFill);
  painter->fillPath(ring, border_.color());
}

void register_shape_types() {
  qmlRegisterType<ContinuousRect>("Kova.Shapes", 1, 0, "ContinuousRect");
  qmlRegisterAnonymousType<ContinuousBorder>("Kova.Shapes", 1);
}

}  // namespace kova::views

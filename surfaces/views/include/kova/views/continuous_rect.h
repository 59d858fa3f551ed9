// A filled and outlined rectangle with continuous corners (corners.h), for
// QML as Kova.Shapes' ContinuousRect. It takes Rectangle's properties where
// it has them: `color`, `radius`, `border.color`, `border.width` (drawn inside
// the edge, the fill within it) and one radius per corner, a negative one
// meaning `radius`:
//
//   import Kova.Shapes
//   ContinuousRect {
//       radius: 18; bottomRightRadius: 6
//       color: theme.bubble
//       border.color: theme.edge; border.width: 1
//   }
//
// It is painted again only when one of these or its size changes.
#pragma once

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>

#include "kova/views/corners.h"

namespace kova::views {

class ContinuousBorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY changed)
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY changed)

 public:
  using QObject::QObject;
  [[nodiscard]] QColor color() const { return color_; }
  void set_color(const QColor& color);
  [[nodiscard]] double width() const noexcept { return width_; }
  void set_width(double width);

 signals:
  void changed();

 private:
  QColor color_ = Qt::black;
  double width_ = 0;
};

class ContinuousRect : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY changed)
  Q_PROPERTY(double radius READ radius WRITE set_radius NOTIFY changed)
  Q_PROPERTY(double topLeftRadius READ top_left WRITE set_top_left NOTIFY changed)
  Q_PROPERTY(double topRightRadius READ top_right WRITE set_top_right NOTIFY changed)
  Q_PROPERTY(double bottomRightRadius READ bottom_right WRITE set_bottom_right NOTIFY changed)
  Q_PROPERTY(double bottomLeftRadius READ bottom_left WRITE set_bottom_left NOTIFY changed)
  Q_PROPERTY(kova::views::ContinuousBorder* border READ border CONSTANT)

 public:
  explicit ContinuousRect(QQuickItem* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  void set_color(const QColor& color);
  [[nodiscard]] double radius() const noexcept { return radius_; }
  void set_radius(double radius);
  [[nodiscard]] double top_left() const noexcept { return corners_.top_left; }
  void set_top_left(double radius) { set_corner(corners_.top_left, radius); }
  [[nodiscard]] double top_right() const noexcept { return corners_.top_right; }
  void set_top_right(double radius) { set_corner(corners_.top_right, radius); }
  [[nodiscard]] double bottom_right() const noexcept { return corners_.bottom_right; }
  void set_bottom_right(double radius) { set_corner(corners_.bottom_right, radius); }
  [[nodiscard]] double bottom_left() const noexcept { return corners_.bottom_left; }
  void set_bottom_left(double radius) { set_corner(corners_.bottom_left, radius); }
  [[nodiscard]] ContinuousBorder* border() noexcept { return &border_; }

  // The radii drawn: each corner's own, else `radius`.
  [[nodiscard]] Corners radii() const noexcept;

  void paint(QPainter* painter) override;
  // Inside the outline, so that the item can be a MouseArea's containmentMask.
  [[nodiscard]] bool contains(const QPointF& point) const override;

 signals:
  void changed();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  void set_corner(double& corner, double radius);

  QColor color_ = Qt::transparent;
  double radius_ = 0;
  Corners corners_{-1, -1, -1, -1};
  ContinuousBorder border_;
};

// Makes ContinuousRect known to QML as Kova.Shapes' type.
void register_shape_types();

}  // namespace kova::views

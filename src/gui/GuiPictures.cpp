/*
 * Paints every picture with QPainter at run time. The small icons start from Blank, a transparent
 * pixmap, are drawn 32 pixels square with antialiasing and are wrapped in QIcon. ActionIcon maps
 * the main window's image-list index to one of four private painters. DrawKey lays a key on a
 * 16-unit grid scaled to any box, so the password icon and KeyPicture share it at different sizes.
 * Each call paints anew; nothing is cached.
 */
#include "gui/GuiPictures.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace orv::gui {
namespace {

constexpr int kIconSize = 32;  // drawn large, scaled down crisply by the tool bar

// A new QPixmap's contents are undefined, so it is filled transparent first; whatever the painters
// leave untouched stays see-through.
QPixmap Blank(int w, int h) {
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawKey(QPainter& p, const QRectF& box, const QColor& color) {
  // Bow on the left, shaft to the right, two bits hanging down.
  const qreal u = box.width() / 16.0;
  p.setPen(QPen(color.darker(150), u * 0.6));
  p.setBrush(color);
  QPainterPath key;
  key.addEllipse(QPointF(box.left() + 4.5 * u, box.top() + 8 * u), 3.8 * u, 3.8 * u);
  key.addRect(QRectF(box.left() + 7.5 * u, box.top() + 7 * u, 7.5 * u, 2 * u));
  key.addRect(QRectF(box.left() + 11 * u, box.top() + 9 * u, 1.6 * u, 2.6 * u));
  key.addRect(QRectF(box.left() + 13.4 * u, box.top() + 9 * u, 1.6 * u, 3.4 * u));
  // Winding fill plus simplified merges the overlapping bow, shaft and bits into one outline, so
  // the pen draws no seams where they cross.
  key.setFillRule(Qt::WindingFill);
  p.drawPath(key.simplified());
  p.setBrush(Qt::white);
  // The hole is painted over the merged key in white, half a unit left of the bow's centre.
  p.drawEllipse(QPointF(box.left() + 4 * u, box.top() + 8 * u), 1.4 * u, 1.4 * u);
}

QPixmap OptionsIcon() {
  QPixmap pixmap = Blank(kIconSize, kIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(16, 16);
  QPainterPath gear;
  const int teeth = 8;
  QPolygonF outline;
  // The loop places 32 points, 11.25 degrees apart, four per tooth. Points with i % 4 of 0 or 1
  // lie on radius 14.5 (a tooth's top), and 2 or 3 on 10.5 (a gap), giving eight teeth.
  for (int i = 0; i < teeth * 4; ++i) {
    const double angle = (i / double(teeth * 4)) * 2 * M_PI;
    const double r = (i % 4 < 2) ? 14.5 : 10.5;
    outline << QPointF(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
  }
  gear.addPolygon(outline);
  gear.closeSubpath();
  gear.addEllipse(c, 4.5, 4.5);
  // Odd-even fill turns the inner circle, which lies wholly inside the outline, into the hole.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(QPen(QColor(60, 70, 90), 1.2));
  p.setBrush(QColor(130, 145, 170));
  p.drawPath(gear);
  return pixmap;
}

QPixmap PasswordIcon() {
  QPixmap pixmap = Blank(kIconSize, kIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // With the box moved 4 pixels down, u is 2 and the shaft spans y 18 to 22, leaving the top-right
  // corner free for the pencil stroke.
  DrawKey(p, QRectF(0, 4, 32, 32), QColor(225, 180, 40));
  // A small pencil stroke: the password is being changed.
  p.setPen(QPen(QColor(40, 110, 200), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(20, 4), QPointF(29, 13));
  return pixmap;
}

QPixmap AboutIcon() {
  QPixmap pixmap = Blank(kIconSize, kIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(20, 70, 150), 1.5));
  p.setBrush(QColor(60, 130, 220));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  // The pixel size is in the pixmap's own pixels, so the "?" fills the same share of the 28-pixel
  // circle on any screen.
  QFont font;
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
  return pixmap;
}

QPixmap ExitIcon() {
  QPixmap pixmap = Blank(kIconSize, kIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // An open door with an arrow leaving through it.
  p.setPen(QPen(QColor(90, 60, 30), 1.5));
  p.setBrush(QColor(150, 100, 50));
  p.drawRect(QRectF(4, 3, 14, 26));
  p.setBrush(QColor(240, 230, 210));
  p.drawPolygon(QPolygonF{QPointF(4, 3), QPointF(12, 6), QPointF(12, 31), QPointF(4, 29)});
  p.setPen(QPen(QColor(200, 40, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(15, 16), QPointF(29, 16));
  // The arrow head is two strokes meeting at the shaft's tip, (29, 16).
  p.drawPolyline(QPolygonF{QPointF(24, 11), QPointF(29, 16), QPointF(24, 21)});
  return pixmap;
}

}  // namespace

QIcon ActionIcon(int index) {
  switch (index) {
    case 0: return QIcon(OptionsIcon());
    case 1: return QIcon(PasswordIcon());
    case 2: return QIcon(AboutIcon());
    case 3: return QIcon(ExitIcon());
    default: return QIcon();
  }
}

QIcon ProgramIcon() {
  QPixmap pixmap = Blank(kIconSize, kIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 60, 110), 1.5));
  p.setBrush(QColor(70, 120, 190));
  p.drawRoundedRect(QRectF(3, 7, 26, 18), 3, 3);
  p.setBrush(QColor(230, 190, 60));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(6, 11, 7, 6));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(16, 13), QPointF(26, 13));
  p.drawLine(QPointF(16, 19), QPointF(23, 19));
  return QIcon(pixmap);
}

QPixmap KeyPicture(int size) {
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawKey(p, QRectF(0, 0, size, size), QColor(225, 180, 40));
  return pixmap;
}

QPixmap AboutPicture() {
  const int w = 132, h = 238;
  // Not cleared first, unlike the icons: the gradient below covers every pixel.
  QPixmap pixmap(w, h);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(40, 80, 150));
  sky.setColorAt(1, QColor(150, 190, 235));
  p.fillRect(QRect(0, 0, w, h), sky);

  // A hotel room door with its lock.
  p.setPen(QPen(QColor(70, 45, 25), 2));
  p.setBrush(QColor(160, 110, 60));
  p.drawRect(QRectF(26, 40, 80, 170));
  p.setBrush(QColor(120, 80, 45));
  p.drawRect(QRectF(36, 52, 60, 60));
  p.drawRect(QRectF(36, 124, 60, 72));
  p.setBrush(QColor(60, 60, 70));
  p.drawRoundedRect(QRectF(86, 110, 12, 30), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(80, 220, 90));
  p.drawEllipse(QPointF(92, 116), 2.5, 2.5);

  // The key card held up to it.
  p.save();
  p.translate(66, 150);
  p.rotate(-18);
  p.setPen(QPen(QColor(20, 40, 80), 1.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(-30, -19, 60, 38), 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 110, 200));
  p.drawRect(QRectF(-30, -10, 60, 8));
  p.setBrush(QColor(230, 190, 60));
  p.drawRect(QRectF(-22, 4, 12, 9));
  p.restore();

  // Room number plate.
  p.setPen(QPen(QColor(70, 45, 25), 1));
  p.setBrush(QColor(240, 225, 180));
  p.drawRoundedRect(QRectF(50, 18, 32, 16), 3, 3);
  QFont font;
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(70, 45, 25));
  p.drawText(QRectF(50, 18, 32, 16), Qt::AlignCenter, QStringLiteral("0101"));
  return pixmap;
}

}  // namespace orv::gui

#include "platform/qt/qt_support.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace ormile::platform::qt {

namespace {

// The offset of a table of a TrueType font, or -1.
qsizetype fontTable(const QByteArray& font, const char* tag) {
  if (font.size() < 12) return -1;
  const int count = qFromBigEndian<quint16>(font.constData() + 4);
  for (int i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const char* record = font.constData() + 12 + 16 * i;
    if (std::memcmp(record, tag, 4) == 0) return qsizetype(qFromBigEndian<quint32>(record + 8));
  }
  return -1;
}

// The width of the letter l's stem in a font, at 100 pixels.
qreal stemWidth(const QByteArray& font) {
  QRawFont raw(font, 100);
  if (!raw.isValid()) return 0;
  const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("l"));
  return glyphs.isEmpty() ? 0 : raw.pathForGlyph(glyphs.front()).boundingRect().width();
}

// The bold face of fonts-wine has the advances of Tahoma Bold but the strokes of the regular
// face, so bold text draws as regular. Such a face is registered as a semibold one without
// its bold flags: the family's heavier face is then taken for bold text, and Qt thickens its
// strokes itself (its synthetic bold keeps the advances), which gives bold text with Tahoma
// Bold's metrics. A face whose strokes are heavier than the regular face's is left as it is.
QByteArray boldFaceToRegister(const QByteArray& bold, const QByteArray& regular) {
  const qreal boldStem = stemWidth(bold), regularStem = stemWidth(regular);
  if (boldStem <= 0 || regularStem <= 0 || boldStem > regularStem * 1.05) return bold;
  const qsizetype head = fontTable(bold, "head"), os2 = fontTable(bold, "OS/2");
  if (head < 0 || os2 < 0 || head + 46 > bold.size() || os2 + 64 > bold.size()) return bold;
  QByteArray font = bold;
  char* d = font.data();
  qToBigEndian<quint16>(qFromBigEndian<quint16>(d + head + 44) & ~1u, d + head + 44);  // macStyle
  qToBigEndian<quint16>(600, d + os2 + 4);                                             // weight
  qToBigEndian<quint16>(qFromBigEndian<quint16>(d + os2 + 62) & ~(1u << 5), d + os2 + 62);
  return font;
}

QByteArray readFile(const char* path) {
  QFile f(QString::fromLatin1(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void registerWindowFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* kRegular = "/usr/share/wine/fonts/tahoma.ttf";
  const char* kBold = "/usr/share/wine/fonts/tahomabd.ttf";
  const char* kSansSerif = "/usr/share/wine/fonts/ms_sans_serif.ttf";
  std::error_code ec;
  for (const char* path : {kRegular, kSansSerif})
    if (std::filesystem::exists(path, ec))
      QFontDatabase::addApplicationFont(QString::fromLatin1(path));
  if (std::filesystem::exists(kBold, ec))
    QFontDatabase::addApplicationFontFromData(
        boldFaceToRegister(readFile(kBold), readFile(kRegular)));
  if (!QFontDatabase::families().contains(QStringLiteral("Verdana"), Qt::CaseInsensitive))
    QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
  QApplication::setFont(fontOf(Font{"Tahoma", 8, false}));
}

QFont fontOf(const Font& font, const Font& window) {
  std::string family = font.family.empty() ? window.family : font.family;
  int points = font.points > 0 ? font.points : (window.points > 0 ? window.points : 8);
  QFont f(qs(family.empty() ? std::string("Tahoma") : family), points);
  f.setBold(font.bold);
  // Vertical hinting keeps lines crisp and the letters at their designed advance widths,
  // which the layouts in dialog units were made for.
  f.setHintingPreference(QFont::PreferVerticalHinting);
  return f;
}

DialogBase dialogBaseOf(const QFont& font) {
  QFontMetrics fm(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  DialogBase base;
  base.x = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
  base.y = fm.height();
  // The system's character height comes from the font's OS/2 "Windows" ascent and descent,
  // which Qt does not use when the font asks for its typographic metrics (Tahoma does); the
  // vertical units follow the system's measure, or the layouts come out too short.
  QRawFont raw = QRawFont::fromFont(font);
  QByteArray os2 = raw.fontTable("OS/2"), head = raw.fontTable("head");
  if (raw.isValid() && os2.size() >= 78 && head.size() >= 20) {
    auto be16 = [](const QByteArray& t, int at) {
      return int((uchar(t[at]) << 8) | uchar(t[at + 1]));
    };
    int unitsPerEm = be16(head, 18);
    double ppem = raw.pixelSize();
    if (unitsPerEm > 0 && ppem > 0) {
      int ascent = int(std::lround(be16(os2, 74) * ppem / unitsPerEm));
      int descent = int(std::lround(be16(os2, 76) * ppem / unitsPerEm));
      if (ascent + descent > 0) base.y = ascent + descent;
    }
  }
  if (base.x < 1) base.x = 1;
  if (base.y < 1) base.y = 1;
  return base;
}

QString withoutMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // "&&" is an ampersand; so is one that marks no letter ("Header & Text").
      bool doubled = i + 1 < text.size() && text[i + 1] == u'&';
      bool marksNothing = i + 1 >= text.size() || text[i + 1].isSpace();
      if (doubled || marksNothing) out += u'&';
      if (doubled) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

namespace {

// Vertical arrows of the browse buttons: `count` triangles pointing up or down, with a bar at
// the far end for first and last.
void arrows(QPainter& p, bool up, int count, bool bar) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128));
  const int w = 10, h = 5, x0 = 3;
  int total = count * h + (count - 1) + (bar ? 3 : 0);
  int y = (16 - total) / 2;
  auto triangle = [&](int top) {
    QPolygon poly;
    if (up)
      poly << QPoint(x0 + w / 2, top) << QPoint(x0 + w, top + h) << QPoint(x0, top + h);
    else
      poly << QPoint(x0, top) << QPoint(x0 + w, top) << QPoint(x0 + w / 2, top + h);
    p.drawPolygon(poly);
  };
  if (bar && up) {
    p.drawRect(x0, y, w + 1, 2);
    y += 3;
  }
  for (int i = 0; i < count; ++i) {
    triangle(y);
    y += h + 1;
  }
  if (bar && !up) p.drawRect(x0, y, w + 1, 2);
}

// A small tree: a root box with two children; `sign` draws + or - in the root's box, `node`
// draws only one node with its box.
void tree(QPainter& p, int sign, bool node) {
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(Qt::white);
  if (!node) {
    p.drawLine(4, 7, 4, 13);
    p.drawLine(4, 10, 9, 10);
    p.drawLine(4, 13, 9, 13);
    p.setBrush(QColor(0, 128, 0));
    p.drawRect(9, 9, 4, 2);
    p.drawRect(9, 12, 4, 2);
  }
  p.setBrush(Qt::white);
  QRect box = node ? QRect(3, 3, 10, 10) : QRect(0, 1, 8, 8);
  p.drawRect(box);
  p.setPen(QPen(Qt::black, 1));
  QPoint c = box.center();
  int arm = node ? 3 : 2;
  p.drawLine(c.x() - arm, c.y(), c.x() + arm, c.y());
  if (sign > 0) p.drawLine(c.x(), c.y() - arm, c.x(), c.y() + arm);
}

}  // namespace

void drawCutLinkMark(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.topLeft());
  p.scale(box.width() / 16.0, box.height() / 16.0);
  const QColor loop(176, 40, 16);
  p.setPen(QPen(loop, 2.6, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(2.3, 2.8, 11.4, 11.4), 110 * 16, 270 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(loop);
  p.drawPolygon(QPolygonF() << QPointF(5.2, 0) << QPointF(11, 3.4) << QPointF(5.2, 6.8));
  // The cut: a stroke across the loop, edged in white so that it reads on any background.
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(2.5, 14.5), QPointF(14, 3));
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(2.5, 14.5), QPointF(14, 3));
  p.restore();
}

void drawKnotMark(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.topLeft());
  p.scale(box.width() / 16.0, box.height() / 16.0);
  p.setBrush(Qt::NoBrush);
  // Each ring edged in white, so that the second reads over the first and on any background.
  for (const QRectF& ring : {QRectF(1.5, 4, 8.5, 8.5), QRectF(6, 4, 8.5, 8.5)}) {
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor(24, 72, 176), 2));
    p.drawEllipse(ring);
  }
  p.restore();
}

namespace {

// A mark (the cut link's, the knot's) drawn at each size a list asks for, the same on a
// selected row.
QIcon markIcon(void (*draw)(QPainter&, const QRectF&)) {
  QIcon icon;
  for (int size : {12, 16, 24, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw(p, QRectF(0, 0, size, size));
    p.end();
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Selected);
  }
  return icon;
}

}  // namespace

QIcon drawIcon(const std::string& name) {
  if (name == "CUTLINK") return markIcon(drawCutLinkMark);
  if (name == "KNOT") return markIcon(drawKnotMark);
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (name == "VCRFIRST") {
    arrows(p, true, 2, true);
  } else if (name == "VCRPRIOR") {
    arrows(p, true, 2, false);
  } else if (name == "VCRUP") {
    arrows(p, true, 1, false);
  } else if (name == "VCRDOWN") {
    arrows(p, false, 1, false);
  } else if (name == "VCRNEXT") {
    arrows(p, false, 2, false);
  } else if (name == "VCRLAST") {
    arrows(p, false, 2, true);
  } else if (name == "FIND") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.drawLine(QPointF(9, 9), QPointF(14, 14));
  } else if (name == "MARK") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 128, 0), 2.5));
    p.drawPolyline(QPolygonF() << QPointF(2, 8) << QPointF(6, 12) << QPointF(14, 3));
  } else if (name == "INSERT") {
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 9, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    p.drawRect(10, 6, 2, 8);
    p.drawRect(7, 9, 8, 2);
  } else if (name == "EDIT") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 9, 12);
    p.setPen(QPen(QColor(200, 120, 0), 3));
    p.drawLine(QPointF(13, 2), QPointF(6, 10));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(6, 10), QPointF(4.5, 12.5));
  } else if (name == "DELETE") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(200, 0, 0), 2.5));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
  } else if (name == "DITTO") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(5, 3), QPointF(4, 9));
    p.drawLine(QPointF(11, 3), QPointF(10, 9));
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(QPointF(2, 13), QPointF(14, 13));
  } else if (name == "HELP") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
  } else if (name == "REFRESH2") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 100, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 100, 0));
    p.drawPolygon(QPolygonF() << QPointF(8, 0) << QPointF(12, 3) << QPointF(8, 6));
  } else if (name == "EXPTREE2") {
    tree(p, +1, false);
  } else if (name == "CONTREE2") {
    tree(p, -1, false);
  } else if (name == "EXPNODE2") {
    tree(p, +1, true);
  } else if (name == "CONNODE2") {
    tree(p, -1, true);
  } else if (name == "TREE") {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(90, 60, 20), 2));
    p.drawLine(8, 9, 8, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 0));
    p.drawEllipse(QRectF(2, 1, 12, 10));
  } else {
    p.setPen(QColor(96, 96, 96));
    p.drawRect(2, 2, 11, 11);
  }
  p.end();
  QIcon icon(pm);
  return icon;
}

}  // namespace ormile::platform::qt

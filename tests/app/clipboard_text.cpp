// Prints the text on the clipboard of the display in DISPLAY: what a program under test
// copied there, read back by an end-to-end test. Exits 1 when the clipboard holds no text.
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
  std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
  return text.isEmpty() ? 1 : 0;
}

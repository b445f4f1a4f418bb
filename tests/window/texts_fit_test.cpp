#include <QImage>
#include <QLabel>
#include <QTest>

#include "application.h"
#include "tform1.h"

// The window's labels sit in boxes of fixed size, and whether a caption fits
// its box depends on how the platform lays out and draws the font; so this
// test also runs on Windows.
class TextsFitTest : public QObject {
  Q_OBJECT

 private slots:
  void labelsShowTheirWholeText_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }

  void labelsShowTheirWholeText() {
    QFETCH(QString, name);
    const TForm1 form;
    const auto* label = form.findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    // The same caption drawn with room to spare: its rightmost dark column
    // must lie inside the label's own box.
    QLabel unbounded(label->text());
    unbounded.setFont(label->font());
    unbounded.resize(label->width() + 100, label->height());
    const QImage image = unbounded.grab().toImage();
    const auto inked = [&image](int x) {
      for (int y = 0; y < image.height(); ++y) {
        if (qGray(image.pixel(x, y)) < 128) return true;
      }
      return false;
    };
    int right = image.width() - 1;
    while (right >= 0 && !inked(right)) --right;
    QVERIFY(right >= 0);
    // Latin only: Windows writes the test's log in its own 8-bit code page.
    QVERIFY2(
        right < label->width(),
        qPrintable(
            QStringLiteral("drawn up to x = %1, in a box %2 pixels wide").arg(right).arg(label->width())));
  }
};

int main(int argc, char** argv) {
  Application application(argc, argv);
  TextsFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "texts_fit_test.moc"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <algorithm>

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

  // On Windows the error box's message is set in the system's sans-serif
  // dialog face, and not in a serif one that a missing face falls back to
  // (Wine without "MS Shell Dlg"): a serif "I" is wider at its top than along
  // its stem. Elsewhere the box takes the desktop's own font.
  void errorBoxIsSansSerif() {
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
      QSKIP("the box takes the desktop's own font here");
    }
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The box is made once the window is on screen.
    const QMessageBox* box = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (box = form.findChild<QMessageBox*>(QStringLiteral("ErrorBox"))) != nullptr; }, 10000));
    const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(message != nullptr);
    QFont font = message->font();
    font.setPixelSize(64);
    QImage image(64, 96, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("I"));
    }
    const auto inkedWidth = [&image](int y) {
      int left = image.width(), right = -1;
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
          left = std::min(left, x);
          right = x;
        }
      }
      return right < 0 ? 0 : right - left + 1;
    };
    int top = 0;
    while (top < image.height() && inkedWidth(top) == 0) ++top;
    int bottom = image.height() - 1;
    while (bottom > top && inkedWidth(bottom) == 0) --bottom;
    QVERIFY(bottom > top);
    const int capWidth = inkedWidth(top + 1);
    const int stemWidth = inkedWidth((top + bottom) / 2);
    QVERIFY2(capWidth <= stemWidth + 1,
             qPrintable(QStringLiteral("\"I\" in %1 is %2 pixels wide at the top, %3 along the stem")
                            .arg(QFontInfo(font).family())
                            .arg(capWidth)
                            .arg(stemWidth)));
  }
};

int main(int argc, char** argv) {
  Application application(argc, argv);
  TextsFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "texts_fit_test.moc"

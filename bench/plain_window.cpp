// The yardstick for the program's start: a plain Qt Widgets window with the
// same controls at the same places, in the same fonts, and nothing else.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// The size is in pixels, not points, so the text does not scale with the screen's font resolution
// and keeps fitting the fixed rectangles below.
QFont Font(const char* family, int pixels, bool bold = false) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Plain"));
  window.setGeometry(192, 114, 870, 640);
  const QFont sans = Font("Liberation Sans", 19);
  const QFont mono = Font("Liberation Mono", 19);
  const struct {
    QRect place;
    const char* text;
  } labels[] = {
      {{16, 40, 145, 24}, "Дата рождения:"},
      {{16, 88, 130, 24}, " Нач. периода:"},
      {{328, 88, 247, 24}, "Имя файла с результатами:"},
      {{328, 40, 143, 24}, "Конец периода:"},
      {{746, 91, 56, 27}, ".txt"},
      {{152, 8, 482, 24}, "Биоритмы человека.   Перемещайтесь клавишей Tab."},
      {{19, 141, 129, 24}, "Имя человека:"},
  };
  for (const auto& [place, text] : labels) {
    // The window owns the label as its parent and deletes it. The text goes through fromUtf8
    // because it is Cyrillic; the fields' texts are plain ASCII, for which fromLatin1 is enough.
    auto* label = new QLabel(QString::fromUtf8(text), &window);
    label->setGeometry(place);
    label->setFont(sans);
  }
  // Index 4 is the ".txt" label, as children are listed in the order they were created; reordering
  // the rows above would give the big bold font to another label.
  window.findChildren<QLabel*>()[4]->setFont(Font("Liberation Mono", 24, true));
  const struct {
    QRect place;
    const char* text;
    int pixels;
  } fields[] = {
      {{168, 40, 121, 29}, "01.01.2000", 19}, {{168, 88, 121, 29}, "01.01.2027", 19},
      {{496, 40, 121, 29}, "31.01.2027", 19}, {{600, 88, 137, 29}, "1", 19},
      {{168, 136, 425, 31}, "", 21},
  };
  // Creation order is also the default Tab order: the fields in the order of these rows, then the
  // button.
  for (const auto& [place, text, pixels] : fields) {
    auto* field = new QLineEdit(QString::fromLatin1(text), &window);
    field->setGeometry(place);
    field->setFont(Font("Liberation Mono", pixels));
  }
  auto* start = new QPushButton(QStringLiteral("Старт"), &window);
  start->setGeometry(640, 135, 97, 33);
  start->setFont(sans);
  window.show();
  return application.exec();
}

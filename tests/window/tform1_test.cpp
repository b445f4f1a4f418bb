#include "tform1.h"

#include <malloc.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "application.h"
#include "chart/cp1251.hpp"
#include "chart/day_number.hpp"
#include "error_box.h"
#include "mask_edit.h"

using namespace Qt::StringLiterals;

// Qt 6.7 to 6.10 keep the timeout of QTRY_COMPARE and QTRY_VERIFY in an int
// made from a std::chrono count (QTRY_IMPL in qtestcase.h), which -Wconversion
// reports at every use; Qt 6.11 no longer narrows it. The warning is silenced
// at the macros' uses alone, and only for those versions.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0) && QT_VERSION < QT_VERSION_CHECK(6, 11, 0)
#define WITHOUT_QT_NARROWING(check)                                                        \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wconversion\"") check; \
  _Pragma("GCC diagnostic pop")
#else
#define WITHOUT_QT_NARROWING(check) check
#endif
#define TRY_COMPARE(actual, expected) WITHOUT_QT_NARROWING(QTRY_COMPARE(actual, expected))
#define TRY_VERIFY(condition) WITHOUT_QT_NARROWING(QTRY_VERIFY(condition))

namespace {

constexpr const char* kRefusal = "Invalid input value.  Use escape key to abandon changes.";

// What a message box showed before it was closed.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int count = 0;
};

// Closes every modal message box that appears while it lives, recording the last.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), shown.count + 1};
        box->accept();
      }
    });
    timer_.start();
  }
  ShownBox shown;

 private:
  QTimer timer_;
};

// Types `text` into the focused widget, a real key event per character, also
// for characters no key of the test's keyboard makes.
void Type(const QString& text) {
  for (const QChar c : text) {
    Qt::Key key = Qt::Key_unknown;
    if (c >= u'0' && c <= u'9') key = Qt::Key(Qt::Key_0 + (c.unicode() - u'0'));
    if (c >= u'a' && c <= u'z') key = Qt::Key(Qt::Key_A + (c.unicode() - u'a'));
    if (c == u' ') key = Qt::Key_Space;
    if (c == u'.') key = Qt::Key_Period;
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c), Qt::NoModifier);
  }
}

// The report 1.txt, line by line, as Unicode.
QStringList ReportLines(const QString& name = QStringLiteral("1.txt")) {
  QFile report(name);
  if (!report.open(QIODevice::ReadOnly)) return {};
  QStringList lines;
  for (const QByteArray& line : report.readAll().split('\n')) {
    lines.append(
        QString::fromStdString(chart::Cp1251ToUtf8(line.chopped(line.endsWith('\r') ? 1 : 0).toStdString())));
  }
  return lines;
}

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

 private:
  template <typename Widget>
  Widget* field(const char* name) const {
    auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget %s", name);
    return widget;
  }
  MaskEdit* date(const char* name) const { return field<MaskEdit>(name); }

  // Presses Start from the keyboard, as a user tabbing to it would.
  void pressStart() {
    field<QPushButton>("Button1")->setFocus();
    QTest::keyClick(field<QPushButton>("Button1"), Qt::Key_Space);
  }

  void setDates(const char* birth, const char* start, const char* end) {
    date("MaskEdit1")->setText(QString::fromLatin1(birth));
    date("MaskEdit2")->setText(QString::fromLatin1(start));
    date("MaskEdit3")->setText(QString::fromLatin1(end));
  }

  QImage grab() const { return form_->grab().toImage(); }
  QImage grabChart() const { return grab().copy(0, 188, form_->width(), form_->height() - 188); }

  // Rows of the date cells (x from 55 to 155) that hold text, grouped into
  // runs of adjacent rows: one run per day line. In device pixels, which are
  // window pixels times the device pixel ratio.
  static QList<int> dateBandTops(const QImage& image) {
    const qreal ratio = image.devicePixelRatio();
    QList<int> tops;
    bool inBand = false;
    for (int y = qRound(189 * ratio); y < image.height(); ++y) {
      bool dark = false;
      for (int x = qRound(55 * ratio); x < qRound(155 * ratio) && !dark; ++x)
        dark = qGray(image.pixel(x, y)) < 128;
      if (dark && !inBand) tops.append(y);
      inBand = dark;
    }
    return tops;
  }

  QColor windowColour() const { return form_->palette().color(QPalette::Window); }

  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void init() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Once on screen the window fits its outer size to the frame around it.
    const QSize room = form_->screen()->availableGeometry().size();
    TRY_COMPARE(form_->frameGeometry().size(), QSize(870, 640).boundedTo(room));
  }

  void cleanup() { form_.reset(); }

  void defaults_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QString monthYear = QString::fromStdString(chart::FormatDateText(chart::Today())).mid(2);
    // clang-format off
    QTest::newRow("birth") << "MaskEdit1" << "01.01.1980";
    QTest::newRow("start") << "MaskEdit2" << "01" + monthYear;
    QTest::newRow("end") << "MaskEdit3" << "28" + monthYear;
    QTest::newRow("file") << "Edit1" << "1";
    QTest::newRow("person") << "Edit2" << "";
    // clang-format on
  }

  void defaults() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto* edit = form_->findChild<QLineEdit*>(name);
    QVERIFY(edit != nullptr);
    const auto* masked = qobject_cast<MaskEdit*>(edit);
    QCOMPARE(masked ? masked->dateText() : edit->text(), text);
  }

  // The window is one native window: the error box made early beside the
  // controls makes none of them native.
  void noNativeChildWindows() {
    QVERIFY(form_->findChild<QMessageBox*>(QStringLiteral("ErrorBox"))->internalWinId() != 0);
    for (const QWidget* widget : form_->findChildren<QWidget*>()) {
      if (widget->isWindow()) continue;
      QVERIFY2(!widget->testAttribute(Qt::WA_NativeWindow) && widget->internalWinId() == 0,
               qPrintable(widget->objectName() + " has a native window"));
    }
  }

  // Where the system holds two versions of a twin (Liberation 1.07 beside
  // 2.1 on Debian 12), every text is drawn with the newer one: the revision in
  // the face's own header is the highest fontconfig lists for its family.
  void twinsAreTheNewestFaces_data() {
    QTest::addColumn<QString>("name");
    // clang-format off
    QTest::newRow("sans label") << "Label1";
    QTest::newRow("bold mono .txt") << "Label5";
    QTest::newRow("mono field") << "MaskEdit1";
    // clang-format on
  }

  void twinsAreTheNewestFaces() {
    QFETCH(QString, name);
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    const QRawFont face = QRawFont::fromFont(widget->font());
    const QByteArray head = face.fontTable("head");
    QVERIFY(head.size() >= 8);
    // fontconfig's fontversion is the header's fontRevision, 0x10000 for 1.0.
    const auto revision = qFromBigEndian<quint32>(head.constData() + 4);
    QProcess list;
    list.start(QStringLiteral("fc-list"), {QStringLiteral("--format=%{fontversion}\\n"), face.familyName()});
    QVERIFY(list.waitForFinished());
    quint32 newest = 0;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
      newest = std::max(newest, line.toUInt());
    }
    QCOMPARE(revision, newest);
  }

  void layout_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    // clang-format off
    QTest::newRow("Label1") << QRect(16, 40, 145, 24) << "Дата рождения:" << 19;
    QTest::newRow("Label2") << QRect(16, 88, 130, 24) << " Нач. периода:" << 19;
    QTest::newRow("Label3") << QRect(328, 88, 247, 24) << "Имя файла с результатами:" << 19;
    QTest::newRow("Label4") << QRect(328, 40, 143, 24) << "Конец периода:" << 19;
    QTest::newRow("Label5") << QRect(746, 91, 56, 27) << ".txt" << 24;
    QTest::newRow("Label6") << QRect(152, 8, 482, 24)
                            << "Биоритмы человека.   Перемещайтесь клавишей Tab." << 19;
    QTest::newRow("Label7") << QRect(19, 141, 129, 24) << "Имя человека:" << 19;
    QTest::newRow("MaskEdit1") << QRect(168, 40, 121, 29) << "" << 19;
    QTest::newRow("MaskEdit2") << QRect(168, 88, 121, 29) << "" << 19;
    QTest::newRow("MaskEdit3") << QRect(496, 40, 121, 29) << "" << 19;
    QTest::newRow("Edit1") << QRect(600, 88, 137, 29) << "" << 19;
    QTest::newRow("Button1") << QRect(640, 135, 97, 33) << "Старт" << 19;
    QTest::newRow("Edit2") << QRect(168, 136, 425, 31) << "" << 21;
    // clang-format on
  }

  // Each control by its name, the row's tag.
  void layout() {
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      QCOMPARE(label->text(), text);
      if (name != "Label5" && name != "Label6") {
        QVERIFY(label->buddy() != nullptr);
        QCOMPARE(label->buddy()->accessibleName() + u':', label->text().trimmed());
      }
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
  }

  void titleAndIcon() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Tarvelo"));
    // Both sizes of the program's icon, read as it is drawn.
    QCOMPARE(form_->windowIcon().availableSizes(), (QList<QSize>{{48, 48}, {256, 256}}));
  }

  void tabOrder() {
    const QStringList order = {"MaskEdit1", "MaskEdit2", "MaskEdit3", "Edit1",
                               "Edit2",     "Button1",   "MaskEdit1"};
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
  }

  void typing_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("text");
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list,
                         const char* typed = "") {
      QTestEventList events;
      for (const auto& [key, modifiers] : list) events.addKeyClick(key, modifiers);
      events.addKeyClicks(QString::fromLatin1(typed));
      return events;
    };
    const auto selectAll = std::make_pair(Qt::Key_A, Qt::KeyboardModifiers(Qt::ControlModifier));
    const auto none = Qt::KeyboardModifiers();
    // clang-format off
    QTest::newRow("nothing") << QTestEventList() << "01.01.1980";
    QTest::newRow("a digit over the first") << keys({}, "5") << "51.01.1980";
    QTest::newRow("first day digit deleted") << keys({{Qt::Key_Delete, none}}) << " 1.01.1980";
    QTest::newRow("second day digit deleted") << keys({{Qt::Key_Right, none}, {Qt::Key_Delete, none}}) << " 0.01.1980";
    QTest::newRow("single digits typed") << keys({selectAll}, "5.3.1990") << " 5. 3.1990";
    QTest::newRow("all digits typed") << keys({selectAll}, "05031990") << "05.03.1990";
    QTest::newRow("everything deleted") << keys({selectAll, {Qt::Key_Delete, none}}) << "  .  .    ";
    QTest::newRow("two year digits erased") << keys({{Qt::Key_End, none}, {Qt::Key_Backspace, none}, {Qt::Key_Backspace, none}}) << "01.01.19  ";
    QTest::newRow("letters refused") << keys({}, "ab-/") << "01.01.1980";
    // Right skips the separator: Home, Right, Right stands just after the first ".".
    const auto right = std::make_pair(Qt::Key_Right, none);
    QTest::newRow("dot after Home, Right, Right: nothing") << keys({{Qt::Key_Home, none}, right, right}, ".5") << "01.51.1980";
    QTest::newRow("dot over a selection: nothing") << keys({selectAll}, ".") << "01.01.1980";
    // clang-format on
  }

  void typing() {
    QFETCH(QTestEventList, keys);
    QFETCH(QString, text);
    MaskEdit* edit = date("MaskEdit2");
    edit->setText("01.01.1980");
    edit->setFocus();
    edit->setCursorPosition(0);
    keys.simulate(edit);
    QCOMPARE(edit->dateText(), text);
  }

  // A typed "." ends the day or month only right after one of its digits;
  // before a separator it moves past it, and elsewhere it changes nothing.
  void dotTyped_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    // clang-format off
    QTest::newRow("at the start of the day") << 0 << 0 << "01.01.1980" << 0;
    QTest::newRow("after a day digit") << 1 << 0 << " 0.01.1980" << 3;
    QTest::newRow("on the first separator, selected") << 2 << 2 << "01.01.1980" << 3;
    QTest::newRow("after the first separator") << 3 << 0 << "01.01.1980" << 3;
    QTest::newRow("after a month digit") << 4 << 0 << "01. 0.1980" << 6;
    QTest::newRow("on the second separator, selected") << 5 << 1 << "01.01.1980" << 6;
    QTest::newRow("after the second separator") << 6 << 0 << "01.01.1980" << 6;
    QTest::newRow("in the year") << 8 << 0 << "01.01.1980" << 8;
    // clang-format on
  }

  void dotTyped() {
    QFETCH(int, at);
    QFETCH(int, selected);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    MaskEdit* edit = date("MaskEdit2");
    edit->setText("01.01.1980");
    edit->setFocus();
    edit->setCursorPosition(at);
    if (selected > 0) edit->setSelection(at, selected);
    QTest::keyClick(edit, Qt::Key_Period, Qt::NoModifier);
    QCOMPARE(edit->dateText(), text);
    QCOMPARE(edit->cursorPosition(), cursor);
  }

  // Pasted or dropped text goes in as its characters typed there would.
  void pastedAndDroppedLikeTyped_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    const QString arabicIndic = u"\u0661\u0669\u0668\u0660"_s;
    // clang-format off
    QTest::newRow("Ctrl+V at Home") << "Ctrl+V" << false << "5.3.1990" << " 5. 3.1990";
    QTest::newRow("Shift+Insert at Home") << "Shift+Insert" << false << "5.3.1990" << " 5. 3.1990";
    QTest::newRow("menu at Home") << "menu" << false << "5.3.1990" << " 5. 3.1990";
    QTest::newRow("drop at the start") << "drop" << false << "5.3.1990" << " 5. 3.1990";
    QTest::newRow("Ctrl+V over the selection") << "Ctrl+V" << true << "05031990" << "05.03.1990";
    QTest::newRow("menu over the selection") << "menu" << true << "7 4 2001" << " 7. 4.2001";
    QTest::newRow("Ctrl+V of letters over the selection") << "Ctrl+V" << true << "abc" << "01.01.1980";
    QTest::newRow("menu of letters over the selection") << "menu" << true << "abc" << "01.01.1980";
    QTest::newRow("drop of letters") << "drop" << false << "abc" << "01.01.1980";
    QTest::newRow("Ctrl+V of Arabic-Indic digits") << "Ctrl+V" << true << arabicIndic << "01.01.1980";
    QTest::newRow("Ctrl+V of digits among letters") << "Ctrl+V" << false << "x2y" << "21.01.1980";
    // clang-format on
  }

  void pastedAndDroppedLikeTyped() {
    QFETCH(QString, how);
    QFETCH(bool, selected);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    MaskEdit* edit = date("MaskEdit2");
    edit->setText("01.01.1980");
    edit->setFocus();
    edit->setCursorPosition(0);
    if (selected) edit->selectAll();
    QGuiApplication::clipboard()->setText(pasted);
    if (how == "Ctrl+V") QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (how == "Shift+Insert") QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    if (how == "menu") {
      QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) {
          if (action->text().remove(u'&').startsWith(QStringLiteral("Вставить"))) action->trigger();
        }
        menu->close();
      });
      QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(4, 4), edit->mapToGlobal(QPoint(4, 4)));
      QCoreApplication::sendEvent(edit, &menuEvent);
    }
    if (how == "drop") {
      QMimeData data;
      data.setText(pasted);
      const QPointF at(2, edit->height() / 2.0);
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(edit, &enter);
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(edit, &drop);
    }
    QCOMPARE(edit->dateText(), text);
  }

  void unfilledYearIsRefused_data() {
    QTest::addColumn<QString>("how");
    // clang-format off
    QTest::newRow("Tab") << "Tab";
    QTest::newRow("Shift+Tab") << "Backtab";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("mouse") << "mouse";
    // clang-format on
  }

  void unfilledYearIsRefused() {
    QFETCH(QString, how);
    MaskEdit* edit = date("MaskEdit3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edit);
    const QString atEntry = edit->dateText();
    edit->setCursorPosition(8);
    QTest::keyClick(edit, Qt::Key_Delete);  // the third year digit

    BoxCloser closer;
    if (how == "Tab") QTest::keyClick(edit, Qt::Key_Tab);
    if (how == "Backtab") QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    if (how == "Enter") QTest::keyClick(edit, Qt::Key_Return);
    if (how == "mouse") {
      // On the window, as a real click comes, which gives the focus away
      // before the widget under it sees the press.
      auto* name = field<QLineEdit>("Edit2");
      QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {},
                        name->mapTo(form_.get(), name->rect().center()));
    }
    QCOMPARE(closer.shown.count, 1);
    QCOMPARE(closer.shown.text, QString::fromLatin1(kRefusal));
    QCOMPARE(closer.shown.icon, QMessageBox::Critical);
    TRY_COMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->cursorPosition(), 8);

    // Escape abandons the change; then the field may be left.
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->dateText(), atEntry);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(closer.shown.count, 1);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Edit1"));
  }

  void emptyDayAndMonthMayBeLeft() {
    MaskEdit* edit = date("MaskEdit1");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    edit->setCursorPosition(6);
    QTest::keyClicks(edit, "1990");
    QCOMPARE(edit->dateText(), QStringLiteral("  .  .1990"));
    BoxCloser closer;
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(closer.shown.count, 0);
    QCOMPARE(QApplication::focusWidget(), date("MaskEdit2"));
  }

  void escapeRestoresTheTextAtEntry() {
    MaskEdit* edit = date("MaskEdit2");
    const QString before = edit->dateText();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(edit, "1207");
    QVERIFY(edit->dateText() != before);
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->dateText(), before);
  }

  void errorBoxes_data() {
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("diagnostic");  // what goes to the diagnostic output, where anything does
    // clang-format off
    QTest::newRow("impossible date") << "31.02.1980" << "bad" << "'31.02.1980' is not a valid date." << "";
    QTest::newRow("day deleted") << "  .01.1980" << "bad" << "'  .01.1980' is not a valid date." << "";
    QTest::newRow("missing directory") << "01.01.1980" << "missing/report" << "Invalid filename."
        << "Report file \"missing/report.txt\": fstatat failed, native code 2 (Invalid filename)";
    QTest::newRow("file name beyond its limit") << "01.01.1980" << QString(40000, u'a') << "Invalid filename."
        << "Report file \"" + QString(40000, u'a') + ".txt\": refused before any call, native code 36 (Invalid filename)";
    // clang-format on
  }

  void errorBoxes() {
    QFETCH(QString, birth);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, diagnostic);
    date("MaskEdit1")->setText(birth);
    field<QLineEdit>("Edit1")->setText(file);
    const QImage before = grabChart();
    if (!diagnostic.isEmpty()) QTest::ignoreMessage(QtWarningMsg, qUtf8Printable(diagnostic));
    BoxCloser closer;
    pressStart();
    QCOMPARE(closer.shown.count, 1);
    QCOMPARE(closer.shown.text, message);
    QCOMPARE(closer.shown.title, ErrorBoxTitle());
    QCOMPARE(closer.shown.title, QStringLiteral("tarvelo_window_tests"));
    QCOMPARE(closer.shown.icon, QMessageBox::Critical);
    QCOMPARE(closer.shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(form_->isVisible());
    QCOMPARE(date("MaskEdit1")->dateText(), birth);
    QCOMPARE(field<QLineEdit>("Edit1")->text(), file);
    TRY_COMPARE(QApplication::focusWidget(), field<QPushButton>("Button1"));
    QCOMPARE(grabChart(), before);  // nothing drawn
    QVERIFY(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  }

  void fullDiskLeavesTheWindowUsable() {
    // The small tmpfs is mounted in a child in a mount namespace of its own;
    // an ordinary user gets a user namespace for that.
    if (!qEnvironmentVariableIsSet("TARVELO_TEST_OWN_MOUNTS")) {
      // Capabilities in a user namespace outlive starting a program only for its root.
      QStringList unshare = {"--mount"};
      if (geteuid() != 0) unshare += QStringList{"--user", "--map-root-user"};
      QProcess probe;
      probe.start("unshare", unshare + QStringList{"true"});
      QVERIFY(probe.waitForFinished(30000));
      if (probe.exitCode() != 0) {
        QSKIP(qPrintable("the kernel refuses the namespaces: " +
                         QString::fromLocal8Bit(probe.readAllStandardError())));
      }
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("TARVELO_TEST_OWN_MOUNTS", "1");
      child.setProcessEnvironment(environment);
      child.start("unshare", unshare + QStringList{QCoreApplication::applicationFilePath(),
                                                   QTest::currentTestFunction()});
      QVERIFY(child.waitForFinished(60000));
      const QByteArray output = child.readAllStandardOutput();
      QVERIFY2(
          child.exitCode() == 0 && output.contains("PASS   : TForm1Test::fullDiskLeavesTheWindowUsable()"),
          output.constData());
      return;
    }
    QVERIFY(QDir().mkpath("disk"));
    QVERIFY2(mount("tarvelo-window-test", "disk", "tmpfs", 0, "size=256k") == 0, std::strerror(errno));
    // Unmounted however the test ends, so that its temporary folder can go.
    const auto unmount = qScopeGuard([] { umount2("disk", MNT_DETACH); });
    QFile earlier("disk/report.txt");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier report\r\n");
    earlier.close();

    field<QLineEdit>("Edit1")->setText("disk/report");
    setDates("01.01.1980", "01.01.0001", "31.12.9999");
    const QImage before = grabChart();
    {
      BoxCloser closer;
      pressStart();
      QCOMPARE(closer.shown.count, 1);
      QCOMPARE(closer.shown.text, QStringLiteral("I/O error 28."));
    }
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("an earlier report\r\n"));
    earlier.close();
    QCOMPARE(QDir("disk").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"report.txt"});
    // The room for the report was refused before anything was drawn.
    QCOMPARE(grabChart(), before);

    // The window goes on working: the next run succeeds.
    TRY_COMPARE(QApplication::focusWidget(), field<QPushButton>("Button1"));
    setDates("01.01.1980", "01.01.2024", "31.01.2024");
    BoxCloser closer;
    pressStart();
    QCOMPARE(closer.shown.count, 0);
    QCOMPARE(dateBandTops(grab()).size(), 25);
    QVERIFY(QFileInfo("disk/report.txt").size() > 1000);
  }

  void startWritesTheReport() {
    field<QLineEdit>("Edit1")->setText("отчёт по маю");
    field<QLineEdit>("Edit2")->setText("Łucja Ёлкина");
    setDates("01.01.1980", "01.05.2024", "31.05.2024");
    QTest::mouseClick(field<QPushButton>("Button1"), Qt::LeftButton);
    QFile report(QStringLiteral("отчётпомаю.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = report.readAll().split('\n');
    QCOMPARE(lines.size(), 31 + 8 + 1);
    // The name in Windows-1251, with "?" for the letter it lacks.
    QCOMPARE(lines[1], QByteArray(17, ' ') + "?ucja \xA8\xEB\xEA\xE8\xED\xE0\r");
    report.remove();
  }

  void longNameGoesIntoTheReportWhole() {
    field<QLineEdit>("Edit1")->setText("long");
    auto* name = field<QLineEdit>("Edit2");
    name->setFocus();
    QGuiApplication::clipboard()->setText(QString(1000000, u'я'));
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(name->text().size(), 1000000);
    pressStart();
    QFile report(QStringLiteral("long.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = report.readAll().split('\n');
    QCOMPARE(lines[1], QByteArray(17, ' ') + QByteArray(1000000, '\xFF') + '\r');
    report.remove();
  }

  void escapeEndsTheProgram_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("exitCode");
    // clang-format off
    QTest::newRow("birth date") << "MaskEdit1" << 0;
    QTest::newRow("Start") << "Button1" << 0;
    QTest::newRow("start date") << "MaskEdit2" << 3;
    QTest::newRow("end date") << "MaskEdit3" << 3;
    QTest::newRow("file name") << "Edit1" << 3;
    QTest::newRow("person") << "Edit2" << 3;
    // clang-format on
  }

  void escapeEndsTheProgram() {
    QFETCH(QString, where);
    QFETCH(int, exitCode);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TARVELO_ESCAPE_IN", where);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
  }

  // Also run with QT_SCALE_FACTOR=2, where every position doubles with the font.
  void chartShowsTheLastTwentyFiveDays() {
    const QImage plain = grab();
    for (int y = plain.height() - 1; y >= 188 * plain.devicePixelRatio(); y -= 7) {
      for (int x = 0; x < plain.width(); x += 7) QCOMPARE(plain.pixelColor(x, y), windowColour());
    }

    setDates("07.05.2024", "01.05.2024", "30.05.2024");  // the birth date is day 7
    pressStart();
    const QImage image = grab();
    const qreal ratio = image.devicePixelRatio();
    const auto device = [ratio](int pixels) { return qRound(pixels * ratio); };
    const QList<int> tops = dateBandTops(image);
    QCOMPARE(tops.size(), 25);
    const int offset = tops.first() - device(224);  // from a cell's top to its digits' top
    QVERIFY2(offset >= 0 && offset < device(8), qPrintable(QString::number(offset)));
    for (int n = 0; n < 25; ++n) QCOMPARE(tops[n], device(224 + 14 * n) + offset);
    QCOMPARE(tops.last(), device(560) + offset);

    // The frame: left, top and right edges black, the inside plain.
    QCOMPARE(image.pixelColor(0, device(400)), QColor(Qt::black));
    QCOMPARE(image.pixelColor(device(400), device(188)), QColor(Qt::black));
    QCOMPARE(image.pixelColor(device(800) - 1, device(400)), QColor(Qt::black));
    QCOMPARE(image.pixelColor(device(1), device(400)), windowColour());
    QCOMPARE(image.pixelColor(device(799) - 1, device(400)), windowColour());
    QCOMPARE(image.pixelColor(device(800), device(400)), windowColour());
    QCOMPARE(image.pixelColor(device(400), device(188) - 1), windowColour());

    // Cells are 10 pixels wide: the line of the birth date (day 7 of the
    // period, screen line 2) has U alone in the column of "!".
    const auto darkIn = [&](int left, int line) {
      for (int y = device(224 + 14 * line) + offset; y < device(224 + 14 * line + 11); ++y) {
        for (int x = device(left); x < device(left + 10); ++x) {
          if (qGray(image.pixel(x, y)) < 128) return true;
        }
      }
      return false;
    };
    const int critical = 35 + (12 + 31) * 10;
    QVERIFY(darkIn(critical, 1));
    QVERIFY(!darkIn(critical - 10, 1));
    QVERIFY(!darkIn(critical + 10, 1));

    // It stays through a repaint of the window, also after a resize.
    const QSize size = form_->size();
    form_->resize(300, 300);
    form_->resize(size);
    QCoreApplication::processEvents();  // the client area settles its scroll bars
    form_->repaint();
    QCOMPARE(grab(), image);

    // A shorter second run wipes the longer chart.
    setDates("07.05.2024", "01.05.2024", "03.05.2024");
    pressStart();
    QCOMPARE(dateBandTops(grab()).size(), 3);
  }

  void emptyPeriodLeavesOnlyTheFrame() {
    setDates("01.01.1980", "01.05.2024", "31.05.2024");
    pressStart();
    setDates("01.01.1980", "01.05.2024", "30.04.2024");
    pressStart();
    const QImage image = grab();
    for (int y = 189; y < image.height(); ++y) {
      for (int x = 1; x < 799; ++x) {
        if (image.pixelColor(x, y) != windowColour())
          QFAIL(qPrintable(QString("ink at %1, %2").arg(x).arg(y)));
      }
      QCOMPARE(image.pixelColor(0, y), QColor(Qt::black));
      QCOMPARE(image.pixelColor(799, y), QColor(Qt::black));
    }
  }

  // Also run with QT_SCALE_FACTOR=2, on a screen with room for the window and on one without.
  void placedOnScreen() {
    const QRect room = form_->screen()->availableGeometry();
    const QRect placed(192, 114, 870, 640);
    if (room.contains(placed)) {
      QCOMPARE(form_->frameGeometry(), placed);
    } else {
      // On screen whole, shrunk where the screen is smaller, and Start is on screen.
      QVERIFY(room.contains(form_->frameGeometry()));
      QCOMPARE(form_->frameGeometry().size(), placed.size().boundedTo(room.size()));
    }
    QCOMPARE(field<QPushButton>("Button1")->geometry(),
             QRect(640, 135, 97, 33));  // the controls keep their places
  }

  // Where the window is smaller than its controls and chart, its client area
  // scrolls both ways, and Tab brings each control into view; elsewhere
  // there is nothing to scroll.
  void scrollsToEveryControl() {
    auto* scroller = field<QScrollArea>("Scroller");
    QWidget* viewport = scroller->viewport();
    // To the right edge of ".txt", and below the last day line.
    const QRect txt = field<QLabel>("Label5")->geometry();
    const QSize needed(txt.x() + txt.width(), chart::DayLineTop(chart::kScreenLines) + chart::kDayLineStep);
    TRY_VERIFY(viewport->width() > 0);
    QCoreApplication::processEvents();
    const bool small = form_->width() < needed.width() || form_->height() < needed.height();
    QCOMPARE(scroller->horizontalScrollBar()->isVisible() || scroller->verticalScrollBar()->isVisible(),
             small);
    // Scrolled to its end each way, the whole of what is needed can be seen.
    QVERIFY(scroller->horizontalScrollBar()->maximum() + viewport->width() >= needed.width());
    QVERIFY(scroller->verticalScrollBar()->maximum() + viewport->height() >= needed.height());
    if (!small) return;

    const QStringList order = {"MaskEdit2", "MaskEdit3", "Edit1", "Edit2",     "Button1",   "MaskEdit1",
                               "Button1",   "Edit2",     "Edit1", "MaskEdit3", "MaskEdit2", "MaskEdit1"};
    for (int i = 0; i < order.size(); ++i) {
      const bool back = i > 5;
      QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                      back ? Qt::ShiftModifier : Qt::NoModifier);
      auto* focused = QApplication::focusWidget();
      QCOMPARE(focused->objectName(), order[i]);
      const QRect seen(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
      QVERIFY2(viewport->rect().contains(seen),
               qPrintable(order[i] + QString(" %1,%2 %3x%4 in %5x%6 at %7")
                                         .arg(seen.x())
                                         .arg(seen.y())
                                         .arg(seen.width())
                                         .arg(seen.height())
                                         .arg(viewport->width())
                                         .arg(viewport->height())
                                         .arg(scroller->horizontalScrollBar()->value())));
    }
  }

  void typedDates_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");  // at start, Tab, Shift+Tab or a click
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("runDate");  // the date the run takes from the field
    const QString monthYear = QString::fromStdString(chart::FormatDateText(chart::Today())).mid(2);
    // clang-format off
    QTest::newRow("at start, digits") << "MaskEdit1" << "start" << "15061975" << "15.06.1975" << "15.06.1975";
    QTest::newRow("at start, dots") << "MaskEdit1" << "start" << "5.3.1990" << " 5. 3.1990" << "05.03.1990";
    QTest::newRow("Tab, dots") << "MaskEdit2" << "Tab" << "5.3.1990" << " 5. 3.1990" << "05.03.1990";
    QTest::newRow("Tab, blank and digits") << "MaskEdit2" << "Tab" << " 5.03.1990" << " 5.03.1990" << "05.03.1990";
    QTest::newRow("Tab, blanks") << "MaskEdit2" << "Tab" << " 7 41990" << " 7. 4.1990" << "07.04.1990";
    QTest::newRow("Tab, a dot first changes nothing") << "MaskEdit2" << "Tab" << ".5.3.1990" << " 5. 3.1990" << "05.03.1990";
    QTest::newRow("Shift+Tab, digits") << "MaskEdit3" << "Backtab" << "28022030" << "28.02.2030" << "28.02.2030";
    QTest::newRow("Shift+Tab, blank in the year refused") << "MaskEdit3" << "Backtab" << "0101 2031" << "01.01.2031" << "01.01.2031";
    QTest::newRow("click, a digit where clicked") << "MaskEdit2" << "click" << "2" << "21" + monthYear << "21" + monthYear;
    QTest::newRow("Arabic-Indic digits refused") << "MaskEdit1" << "start" << u"\u0661\u0669\u0668\u0660"_s << "01.01.1980" << "01.01.1980";
    QTest::newRow("fullwidth digits refused") << "MaskEdit2" << "Tab" << u"\uFF11\uFF12"_s << "01" + monthYear << "01" + monthYear;
    QTest::newRow("superscript digit refused") << "MaskEdit2" << "click" << u"\u00B2"_s << "01" + monthYear << "01" + monthYear;
    QTest::newRow("letters refused") << "MaskEdit1" << "start" << "ab-/" << "01.01.1980" << "01.01.1980";
    // clang-format on
  }

  void typedDates() {
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QString, dateText);
    QFETCH(QString, runDate);
    MaskEdit* edit = date(qPrintable(name));
    if (entry == "Tab") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (entry == "Backtab") {
      field<QLineEdit>("Edit1")->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
    if (entry == "click") QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edit);
    Type(typed);
    QCOMPARE(edit->dateText(), dateText);

    BoxCloser closer;
    pressStart();
    if (runDate.isEmpty()) {
      QCOMPARE(closer.shown.text, "'" + dateText + "' is not a valid date.");
      return;
    }
    QCOMPARE(closer.shown.count, 0);
    const QStringList lines = ReportLines();
    QVERIFY(lines.size() > 9);
    const QString taken = name == "MaskEdit1"   ? lines[2].mid(31, 10)
                          : name == "MaskEdit2" ? lines[2].mid(59, 10)
                                                : lines[lines.size() - 3].mid(2, 10);
    QCOMPARE(taken, runDate);
  }

  void toolkitTextsAreRussian() {
    const std::unique_ptr<QMenu> menu(field<QLineEdit>("Edit2")->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts.append(action->text().remove(u'&').section(u'\t', 0, 0));
    }
    QCOMPARE(texts.first(), QStringLiteral("Отменить действие"));
    QCOMPARE(texts.last(), QStringLiteral("Выделить всё"));

    date("MaskEdit1")->setText("31.02.1980");
    BoxCloser closer;
    pressStart();
    QCOMPARE(closer.shown.text,
             QStringLiteral("'31.02.1980' is not a valid date."));  // the program's own, as it is
  }

  void chartIsReadableByScreenReaders() {
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(field<QWidget>("Chart"));
    QVERIFY(chart != nullptr);
    QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("График"));
    // Screen readers reach it from the window.
    QAccessibleInterface* ancestor = chart->parent();
    while (ancestor != nullptr && ancestor->object() != form_.get()) ancestor = ancestor->parent();
    QVERIFY(ancestor != nullptr);
    QCOMPARE(chart->role(), QAccessible::StaticText);
    QAccessibleTextInterface* text = chart->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 0);  // nothing before the first run

    const auto drawnLines = [](const QStringList& report, int days) {
      QStringList drawn = {report[4].mid(1) + "  ", report[6].mid(1) + " "};
      for (int day = std::max(0, days - 25); day < days; ++day) drawn.append(report[7 + day] + " ");
      return drawn.join(u'\n');
    };
    setDates("01.01.1980", "01.05.2024", "31.05.2024");
    pressStart();
    QCOMPARE(text->text(0, text->characterCount()), drawnLines(ReportLines(), 31));
    const QRect first = text->characterRect(0);
    QCOMPARE(text->offsetAtPoint(first.center()), 0);

    setDates("01.01.1980", "01.05.2024", "03.05.2024");  // renewed by every run
    pressStart();
    QCOMPARE(text->text(0, text->characterCount()), drawnLines(ReportLines(), 3));
  }

  // Each line drawn is a child of the chart, named as drawn; a day line is
  // described by where each cycle stands, in columns from the critical line.
  void chartLinesAreDescribed() {
    setDates("01.05.2024", "01.05.2024", "07.05.2024");
    pressStart();
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(field<QWidget>("Chart"));
    const QStringList drawn =
        chart->textInterface()->text(0, chart->textInterface()->characterCount()).split(u'\n');
    QCOMPARE(chart->childCount(), 2 + 7);
    for (int i = 0; i < chart->childCount(); ++i) {
      QCOMPARE(chart->child(i)->role(), QAccessible::StaticText);
      QCOMPARE(chart->child(i)->text(QAccessible::Name), drawn[i]);
      QCOMPARE(chart->indexOfChild(chart->child(i)), i);
    }
    QCOMPARE(chart->child(0)->text(QAccessible::Description), QString());  // the legend
    // The birth day itself: every cycle on the critical line.
    QCOMPARE(chart->child(2)->text(QAccessible::Description),
             QStringLiteral(
                 "01.05.2024: физический 0, эмоциональный 0, умственный 0 (столбцов от критической линии)"));
    // Six days later every cycle stands near its top, where the letters are drawn.
    QCOMPARE(
        chart->child(8)->text(QAccessible::Description),
        QStringLiteral(
            "07.05.2024: физический +17, эмоциональный +20, умственный +22 (столбцов от критической линии)"));
    const int critical = 2 + 10 + 32 - 1;  // indent, date, then the critical line's column
    QCOMPARE(drawn[8].indexOf(u'F'), critical + 17);
    QCOMPARE(drawn[8].indexOf(u'E'), critical + 20);
    QCOMPARE(drawn[8].indexOf(u'U'), critical + 22);
  }

  // A run that runs out of memory shows one box, however little is left,
  // and the program carries on.
  void outOfMemoryShowsItsBox_data() {
    QTest::addColumn<int>("headroom");  // KiB of address space beyond what the program uses
    // Every headroom is less than the megabyte the report's buffer takes at
    // once, and the child's allocator keeps no free room of its own (below),
    // so that every row runs out of memory, with more or less left for the box.
    for (const int kib : {256, 384, 512, 640, 768, 896}) {
      QTest::addRow("%d KiB", kib) << kib;
    }
  }

  void outOfMemoryShowsItsBox() {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer needs address space of its own beyond the limit this test sets");
#endif
    QFETCH(int, headroom);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TARVELO_TEST_OUT_OF_MEMORY", QString::number(headroom));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, output.constData());
    QCOMPARE(output, QByteArray("shown once: Out of memory.\nnext run: 36 lines\n"));
  }
};

// The child of escapeEndsTheProgram: presses Escape in the field
// TARVELO_ESCAPE_IN names and exits with 3 if the program is still there.
[[noreturn]] void PressEscapeIn(const QString& where) {
  TForm1 form;
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) std::_Exit(4);
  auto* widget = form.findChild<QWidget*>(where);
  if (widget == nullptr) std::_Exit(5);
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Escape);
  QCoreApplication::processEvents();
  std::_Exit(3);
}

// The child of outOfMemoryShowsItsBox: makes a run with its address space
// limited to little more than it uses, prints the box it showed, and then
// whether a run with room again succeeds.
[[noreturn]] void RunOutOfMemory() {
  TForm1 form;
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) std::_Exit(4);
  // A fixed threshold for mapping large blocks of their own, rather than one
  // that grows with each large block freed, and the heap's free top given
  // back: the run's megabyte then needs new address space.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) std::_Exit(5);
  rlim_t used = 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmSize:")) used = line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
  }
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlimit tight{used + (qEnvironmentVariable("TARVELO_TEST_OUT_OF_MEMORY").toULongLong() << 10),
                     limit.rlim_max};
  auto* start = form.findChild<QPushButton*>("Button1");
  start->setFocus();
  {
    BoxCloser closer;
    setrlimit(RLIMIT_AS, &tight);
    QTest::keyClick(start, Qt::Key_Space);
    setrlimit(RLIMIT_AS, &limit);
    std::printf("shown %s: %s\n",
                closer.shown.count == 1 ? "once" : qPrintable(QString::number(closer.shown.count) + " times"),
                qPrintable(closer.shown.text));
  }
  QTest::keyClick(start, Qt::Key_Space);
  std::printf("next run: %lld lines\n", static_cast<long long>(ReportLines().size() - 1));
  std::fflush(stdout);
  std::_Exit(0);
}

int main(int argc, char** argv) {
  Application application(argc, argv);
  if (qEnvironmentVariableIsSet("TARVELO_ESCAPE_IN"))
    PressEscapeIn(qEnvironmentVariable("TARVELO_ESCAPE_IN"));
  if (qEnvironmentVariableIsSet("TARVELO_TEST_OUT_OF_MEMORY")) RunOutOfMemory();
  TForm1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "tform1_test.moc"

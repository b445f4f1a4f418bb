#include <QMessageBox>
#include <QTest>

#include "application.h"
#include "tform1.h"

// The window makes at start only what its first frame needs; what only a
// failing run needs (the error box with its native window, the chart's
// image) comes once it is on screen, and before any key or click it
// handles, however early that comes.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void errorBoxReadyBeforeTheFirstInput_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("key") << "key";
    QTest::newRow("click") << "click";
  }

  void errorBoxReadyBeforeTheFirstInput() {
    QFETCH(QString, input);
    TForm1 form;
    const auto box = [&form] { return form.findChild<QMessageBox*>(QStringLiteral("ErrorBox")); };
    QVERIFY2(box() == nullptr, "the error box is made before the window is on screen");
    // The field sees the input only after the box is made.
    auto* field = form.findChild<QWidget*>(QStringLiteral("Edit2"));
    QVERIFY(field != nullptr);
    bool readyAtInput = false;
    Watch watch([&] { readyAtInput = box() != nullptr && box()->internalWinId() != 0; });
    field->installEventFilter(&watch);
    if (input == "key") {
      QTest::keyClick(field, Qt::Key_A);
    } else {
      QTest::mouseClick(field, Qt::LeftButton);
    }
    QVERIFY2(watch.seen, "the field saw no input");
    QVERIFY2(readyAtInput, "the error box and its native window were not ready when the input came");
  }

 private:
  // Calls `seen` at the first key press or mouse press `watched` receives.
  class Watch final : public QObject {
   public:
    explicit Watch(std::function<void()> check) : check_(std::move(check)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (!seen && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)) {
        seen = true;
        check_();
      }
      return false;
    }
    bool seen = false;

   private:
    std::function<void()> check_;
  };
};

int main(int argc, char** argv) {
  Application application(argc, argv);
  StartUpTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "start_up_test.moc"

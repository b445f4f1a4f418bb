#include "tform1.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "chart/chart_surface.hpp"
#include "chart/cp1251.hpp"
#include "chart/run.hpp"
#include "chart_canvas.h"
#include "error_box.h"
#include "fonts.h"
#include "frame.h"
#include "mask_edit.h"
#include "run_notice.h"

namespace {

constexpr QRect kOuterGeometry(192, 114, 870, 640);  // the frame's, where the screen has room
// What the client area must show: the controls, up to the right edge of
// ".txt", and the chart down to its last day line.
constexpr QSize kClientExtent(802, chart::DayLineTop(chart::kScreenLines) + chart::kDayLineStep);

// Start reaches Button1Click as an event of the window's own, so that an error
// it raises goes from the window straight to the application object's notify
// and never unwinds through the button's own click handling.
const auto kStartEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A family missing here falls back to a metric-compatible one where there is
// one, so that the texts fit the fixed layout.
QFont Font(const char* family, const char* metricCompatible, int pixels, QFont::StyleHint hint,
           bool bold = false) {
  QFont font;
  font.setFamilies({QString::fromLatin1(family), QString::fromLatin1(metricCompatible)});
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The labels' boxes fit their texts at the fonts' own advances. Windows' full
// hinting rounds each letter's advance to whole pixels, which at 19 pixels
// makes "Имя файла с результатами:" 252 pixels wide, too wide for its 247 and
// its colon is cut off. Hinting only the height keeps the advances, on
// Windows as on Linux.
QFont SansFont(int pixels) {
  QFont font = Font(kSansFamily, kSansTwin, pixels, QFont::SansSerif);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}
QFont MonoFont(int pixels, bool bold = false) {
  return Font(kMonoFamily, kMonoTwin, pixels, QFont::TypeWriter, bold);
}

template <typename Widget>
Widget* Place(QWidget* parent, const char* name, QRect geometry, const QFont& font) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  widget->setFont(font);
  return widget;
}

QLabel* Label(QWidget* parent, const char* name, QRect geometry, const QString& caption, const QFont& font) {
  auto* label = Place<QLabel>(parent, name, geometry, font);
  label->setText(caption);
  return label;
}

std::string ToCp1251(const QString& text) { return chart::Utf8ToCp1251(text.toStdString()); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tarvelo"));
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/48/tarvelo.png"));
  icon.addFile(QStringLiteral(":/icons/256/tarvelo.png"));
  setWindowIcon(icon);
  move(kOuterGeometry.topLeft());
  resize(kOuterGeometry.size());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(SansFont(11));

  // The controls keep their places on a client area of their own; where
  // the window is smaller than what they need, that area scrolls.
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName(QStringLiteral("Scroller"));
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setWidgetResizable(true);
  auto* client = new QWidget;
  client->setObjectName(QStringLiteral("Client"));
  client->setMinimumSize(kClientExtent);
  client->setAutoFillBackground(true);
  scroller_->setWidget(client);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(QMargins());
  layout->addWidget(scroller_);

  const QFont labelFont = SansFont(19);
  Label1 = Label(client, "Label1", {16, 40, 145, 24}, QStringLiteral("Дата рождения:"), labelFont);
  Label2 = Label(client, "Label2", {16, 88, 130, 24}, QStringLiteral(" Нач. периода:"), labelFont);
  Label3 =
      Label(client, "Label3", {328, 88, 247, 24}, QStringLiteral("Имя файла с результатами:"), labelFont);
  Label4 = Label(client, "Label4", {328, 40, 143, 24}, QStringLiteral("Конец периода:"), labelFont);
  Label5 = Label(client, "Label5", {746, 91, 56, 27}, QStringLiteral(".txt"), MonoFont(24, true));
  Label6 = Label(client, "Label6", {152, 8, 482, 24},
                 QStringLiteral("Биоритмы человека.   Перемещайтесь клавишей Tab."), labelFont);
  Label7 = Label(client, "Label7", {19, 141, 129, 24}, QStringLiteral("Имя человека:"), labelFont);
  MaskEdit1 = Place<MaskEdit>(client, "MaskEdit1", {168, 40, 121, 29}, MonoFont(19));
  MaskEdit2 = Place<MaskEdit>(client, "MaskEdit2", {168, 88, 121, 29}, MonoFont(19));
  MaskEdit3 = Place<MaskEdit>(client, "MaskEdit3", {496, 40, 121, 29}, MonoFont(19));
  Edit1 = Place<QLineEdit>(client, "Edit1", {600, 88, 137, 29}, MonoFont(19));
  Button1 = Place<QPushButton>(client, "Button1", {640, 135, 97, 33}, SansFont(19));
  Button1->setText(QStringLiteral("Старт"));
  Edit2 = Place<QLineEdit>(client, "Edit2", {168, 136, 425, 31}, MonoFont(21));
  // Texts of any length: the name goes into the report unchanged, and a file
  // name beyond its limit is refused with the message for it, not cut.
  for (QLineEdit* edit : {Edit1, Edit2}) edit->setMaxLength(std::numeric_limits<int>::max());
  canvas_ = new ChartCanvas(client);

  // Each label names its field, for the eye and for screen readers.
  const std::pair<QLabel*, QWidget*> named[] = {
      {Label1, MaskEdit1}, {Label2, MaskEdit2}, {Label4, MaskEdit3}, {Label3, Edit1}, {Label7, Edit2}};
  for (const auto& [label, field] : named) {
    label->setBuddy(field);
    field->setAccessibleName(label->text().trimmed().chopped(1));
    field->installEventFilter(this);
  }

  QWidget::setTabOrder(MaskEdit1, MaskEdit2);
  QWidget::setTabOrder(MaskEdit2, MaskEdit3);
  QWidget::setTabOrder(MaskEdit3, Edit1);
  QWidget::setTabOrder(Edit1, Edit2);
  QWidget::setTabOrder(Edit2, Button1);
  MaskEdit1->setFocus();

  // Enter presses the button as Space does.
  Button1->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] {
    QEvent start(kStartEvent);
    QCoreApplication::sendEvent(this, &start);
  });
  Button1->installEventFilter(this);

  FormCreate();
  PrepareErrorBox(this);
}

void TForm1::FormCreate() {
  chart::FillFixedFields(state_);
  chart::AssignDefaultDates(state_, chart::Today());
  MaskEdit1->setText(QString::fromStdString(chart::FormatDateText(state_.BirthDate)));
  MaskEdit2->setText(QString::fromStdString(chart::FormatDateText(state_.PeriodStart)));
  MaskEdit3->setText(QString::fromStdString(chart::FormatDateText(state_.PeriodEnd)));
  Edit1->setText(QStringLiteral("1"));
}

void TForm1::Button1Click() {
  chart::RunChart(state_, ToCp1251(MaskEdit1->dateText()), ToCp1251(MaskEdit2->dateText()),
                  ToCp1251(MaskEdit3->dateText()), Edit1->text().toStdString(), ToCp1251(Edit2->text()),
                  *canvas_);
  canvas_->describeDays(state_);
  AnnounceToScreenReaders(
      this, RunNoticeText(QString::fromStdString(state_.ResultFileName), chart::DayCount(state_)));
}

void TForm1::MaskEdit1KeyDown(int key) {
  if (key == Qt::Key_Escape) std::_Exit(EXIT_SUCCESS);
}

void TForm1::Button1KeyDown(int key) {
  if (key == Qt::Key_Escape) std::_Exit(EXIT_SUCCESS);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == kStartEvent) {
    Button1Click();
    return true;
  }
  // A window manager's frame is known only once the window is on screen, and
  // may come late: the window is fitted whenever it is moved or shown in a
  // frame it was not fitted to.
  if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize ||
      event->type() == QEvent::WindowActivate) {
    fitToScreen();
  }
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // A field entered with Tab or Shift+Tab selects its text only once the
    // focus has moved (focusNextPrevChild), so that screen readers hear of
    // the new focus first: a caret that moves before it carries a screen
    // reader's attention over silently, and the field goes unnamed.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field != nullptr && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
      QFocusEvent quiet(QEvent::FocusIn, Qt::OtherFocusReason);
      QCoreApplication::sendEvent(field, &quiet);
      enteredByKeyboard_ = field;
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == MaskEdit1) MaskEdit1KeyDown(key);
    if (watched == Button1) Button1KeyDown(key);
  }
  return QWidget::eventFilter(watched, event);
}

bool TForm1::focusNextPrevChild(bool next) {
  enteredByKeyboard_ = nullptr;
  const bool moved = QWidget::focusNextPrevChild(next);
  // Entered from the keyboard, a field's whole text is selected, so that the
  // first character typed replaces it.
  if (QLineEdit* entered = std::exchange(enteredByKeyboard_, nullptr);
      entered != nullptr && entered->hasFocus()) {
    entered->selectAll();
  }
  // The whole of the control comes into view where the client area scrolls.
  if (QWidget* focused = focusWidget();
      focused != nullptr && focused->parentWidget() == scroller_->widget()) {
    const QRect place = focused->geometry();
    constexpr int kMargin = 4;
    scroller_->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + kMargin,
                             place.height() / 2 + kMargin);
  }
  return moved;
}

void TForm1::fitToScreen() {
  const QMargins frame = FrameMargins(*this);
  if (!isVisible() || frame == fittedFrame_ || screen() == nullptr) return;
  fittedFrame_ = frame;
  // The frame keeps its place and size wherever the screen has room for it;
  // elsewhere it moves onto the screen and shrinks to the room there is.
  const QRect room = screen()->availableGeometry();
  QRect outer(kOuterGeometry.topLeft(), kOuterGeometry.size().boundedTo(room.size()));
  outer.moveLeft(std::clamp(outer.left(), room.left(), room.right() + 1 - outer.width()));
  outer.moveTop(std::clamp(outer.top(), room.top(), room.bottom() + 1 - outer.height()));
  PlaceFrame(*this, outer, frame);
}

#include "tform1.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "after_first_frame.h"
#include "chart/chart_surface.hpp"
#include "chart/run.hpp"
#include "chart_accessible.h"
#include "chart_canvas.h"
#include "error_box.h"
#include "fonts.h"
#include "frame.h"
#include "mask_edit.h"
#include "run_notice.h"
#include "writer/io_error.hpp"

namespace {

constexpr QRect kOuterGeometry(192, 114, 870, 640);  // the frame's, where the screen has room
// The ".txt" after the file-name field, the rightmost control.
constexpr QRect kTxtLabelBox(746, 91, 56, 27);
// What the client area must show: the controls, up to the right edge of
// ".txt", and the chart down to its last day line.
constexpr QSize kClientExtent(kTxtLabelBox.x() + kTxtLabelBox.width(),
                              chart::DayLineTop(chart::kScreenLines) + chart::kDayLineStep);

// Start reaches Button1Click as an event of the window's own, so that an error
// it raises goes from the window straight to the application object's notify
// and never unwinds through the button's own click handling.
const auto kStartEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A family missing here falls back to a metric-compatible one where there is
// one, so that the texts fit the fixed layout.
QFont MakeFont(const char* family, const char* metricCompatible, int pixels, QFont::StyleHint hint,
               bool bold = false) {
  QFont font;
  font.setFamilies(FamiliesOf(family, metricCompatible));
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
  QFont font = MakeFont(kSansFamily, kSansTwin, pixels, QFont::SansSerif);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}
QFont MonoFont(int pixels, bool bold = false) {
  return MakeFont(kMonoFamily, kMonoTwin, pixels, QFont::TypeWriter, bold);
}

// The program's icon in the two sizes the window takes. Read as the PNGs they
// are: a reader left to find the format asks every image plugin there is,
// and loads each.
QIcon WindowIcon() {
  QIcon icon;
  for (const QString& file :
       {QStringLiteral(":/icons/48/tarvelo.png"), QStringLiteral(":/icons/256/tarvelo.png")}) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

// Makes the control that `Member` of the window holds, of that member's type,
// with its caption where it has one.
template <auto Member>
QWidget* CreateControl(TForm1& window, QWidget* parent, const QString& caption) {
  using Control = std::remove_pointer_t<std::remove_reference_t<decltype(window.*Member)>>;
  auto* control = new Control(parent);
  if (!caption.isEmpty()) control->setText(caption);
  window.*Member = control;
  return control;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tarvelo"));
  setWindowIcon(WindowIcon());
  move(kOuterGeometry.topLeft());
  resize(kOuterGeometry.size());
  WatchFrame(*this, [this] { fitToScreen(); });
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

  createControls(client);
  // Texts of any length: the name goes into the report unchanged, and a file
  // name beyond its limit is refused with the message for it, not cut.
  for (QLineEdit* edit : {Edit1, Edit2}) edit->setMaxLength(std::numeric_limits<int>::max());
  InstallChartAccessibility();
  canvas_ = new ChartCanvas(client);

  // Each label names its field, for the eye and for screen readers.
  const std::pair<QLabel*, QWidget*> named[] = {
      {Label1, MaskEdit1}, {Label2, MaskEdit2}, {Label4, MaskEdit3}, {Label3, Edit1}, {Label7, Edit2}};
  for (const auto& [label, field] : named) {
    label->setBuddy(field);
    field->setAccessibleName(label->text().trimmed().chopped(1));
    field->installEventFilter(this);
  }

  QWidget* const tabOrder[] = {MaskEdit1, MaskEdit2, MaskEdit3, Edit1, Edit2, Button1};
  for (auto* from = std::begin(tabOrder); std::next(from) != std::end(tabOrder); ++from) {
    QWidget::setTabOrder(*from, *std::next(from));
  }
  MaskEdit1->setFocus();

  // Enter presses the button as Space does.
  Button1->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] {
    QEvent start(kStartEvent);
    QCoreApplication::sendEvent(this, &start);
  });
  Button1->installEventFilter(this);

  FormCreate();
  // What only a failing run needs, made once the window is on screen.
  AfterFirstFrame(*this, [this] {
    PrepareErrorBox(this);
    canvas_->reserveImage();
  });
}

void TForm1::createControls(QWidget* client) {
  // Each control of its own kind at its place, in its font and with its
  // caption; made in this order, which is also the order they stack in.
  const QFont labelFont = SansFont(19);
  const QFont fieldFont = MonoFont(19);
  const struct {
    QWidget* (*create)(TForm1&, QWidget*, const QString&);
    const char* name;
    QRect geometry;
    QFont font;
    QString caption;
  } controls[] = {
      {CreateControl<&TForm1::Label1>,
       "Label1",
       {16, 40, 145, 24},
       labelFont,
       QStringLiteral("Дата рождения:")},
      {CreateControl<&TForm1::Label2>,
       "Label2",
       {16, 88, 130, 24},
       labelFont,
       QStringLiteral(" Нач. периода:")},
      {CreateControl<&TForm1::Label3>,
       "Label3",
       {328, 88, 247, 24},
       labelFont,
       QStringLiteral("Имя файла с результатами:")},
      {CreateControl<&TForm1::Label4>,
       "Label4",
       {328, 40, 143, 24},
       labelFont,
       QStringLiteral("Конец периода:")},
      {CreateControl<&TForm1::Label5>, "Label5", kTxtLabelBox, MonoFont(24, true), QStringLiteral(".txt")},
      {CreateControl<&TForm1::Label6>,
       "Label6",
       {152, 8, 482, 24},
       labelFont,
       QStringLiteral("Биоритмы человека.   Перемещайтесь клавишей Tab.")},
      {CreateControl<&TForm1::Label7>,
       "Label7",
       {19, 141, 129, 24},
       labelFont,
       QStringLiteral("Имя человека:")},
      {CreateControl<&TForm1::MaskEdit1>, "MaskEdit1", {168, 40, 121, 29}, fieldFont, {}},
      {CreateControl<&TForm1::MaskEdit2>, "MaskEdit2", {168, 88, 121, 29}, fieldFont, {}},
      {CreateControl<&TForm1::MaskEdit3>, "MaskEdit3", {496, 40, 121, 29}, fieldFont, {}},
      {CreateControl<&TForm1::Edit1>, "Edit1", {600, 88, 137, 29}, fieldFont, {}},
      {CreateControl<&TForm1::Button1>, "Button1", {640, 135, 97, 33}, SansFont(19), QStringLiteral("Старт")},
      {CreateControl<&TForm1::Edit2>, "Edit2", {168, 136, 425, 31}, MonoFont(21), {}},
  };
  for (const auto& control : controls) {
    QWidget* widget = control.create(*this, client, control.caption);
    widget->setObjectName(QString::fromLatin1(control.name));
    widget->setGeometry(control.geometry);
    widget->setFont(control.font);
  }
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
  try {
    chart::RunChart(state_, MaskEdit1->dateText().toStdString(), MaskEdit2->dateText().toStdString(),
                    MaskEdit3->dateText().toStdString(), Edit1->text().toStdString(),
                    Edit2->text().toStdString(), *canvas_);
  } catch (const writer::IoError& error) {
    // The box shows the user's message; whoever looks closer (standard
    // error, a debugger's output) sees which call failed on which file.
    qWarning("Report file \"%s\": %s, native code %d (%s)", state_.ResultFileName.c_str(),
             error.Call().empty() ? "refused before any call" : (error.Call() + " failed").c_str(),
             error.Code(), error.what());
    throw;
  }
  canvas_->describeDays(std::span(state_.DrawnDays).first(state_.ScreenLineCount));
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

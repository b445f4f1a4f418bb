#pragma once

#include <QWidget>

#include "chart/chart_state.hpp"

class ChartCanvas;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class MaskEdit;

/// The program's one window: the five fields, the Start button and the chart.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  /// Makes a run from the five fields.
  void Button1Click();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void createControls(QWidget* client);
  void FormCreate();
  void MaskEdit1KeyDown(int key);
  void Button1KeyDown(int key);
  void fitToScreen();

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  MaskEdit* MaskEdit1;
  MaskEdit* MaskEdit2;
  MaskEdit* MaskEdit3;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QLineEdit* Edit2;

  chart::ChartState state_;
  QScrollArea* scroller_;
  ChartCanvas* canvas_;
  QMargins fittedFrame_{-1, -1, -1, -1};    // the frame the window was last fitted to
  QLineEdit* enteredByKeyboard_ = nullptr;  // the field Tab or Shift+Tab is entering
};

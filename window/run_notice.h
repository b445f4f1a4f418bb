#pragma once

#include <QString>

class QWidget;

/// Tells screen readers what a run made, without drawing anything: a
/// notification of `window`, which appears with `text` as its name.
void AnnounceToScreenReaders(QWidget* window, const QString& text);

/// What a finished run made, as a listener hears it: the report's name and
/// its number of days, for example "Записан отчёт 1.txt: 28 дней."
QString RunNoticeText(const QString& reportName, long long days);

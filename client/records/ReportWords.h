// The words of the line's files (plan items, results, events) as a report and the
// line window read them, in the application's language ("client::Report" texts).
#pragma once

#include "client/line/Record.h"

#include <QString>

namespace client {

// "input-type" is "Input type".
QString PlanItemTitle(const QString &item);
// A plan value by its title: an input type's or a parity's code name as its title.
QString PlanValueText(const QString &item, const QString &value);
// A check's, calibration's or loop check's result word: "as planned", "pass".
QString RecordResultTitle(const QString &result);
// What an event says: "CH1 above its high limit (85.3 °C)".
QString EventText(const RecordEvent &event);

} // namespace client

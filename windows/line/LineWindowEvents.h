// The line window's list of what happened on the line (a module lost and back, a
// sensor failed and repaired, a limit crossed and back, a configuration written,
// a module assigned, checked, calibrated or adopted), in the order it happened,
// for every module or for one.
#pragma once

#include "client/line/Record.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QTableWidget;

class LineEventList : public QWidget
{
    Q_OBJECT
public:
    explicit LineEventList(QWidget *parent = nullptr);

    // The line's modules, for the filter; a module no longer on the line is
    // shown no more by itself.
    void setModules(const QStringList &names);
    void setEvents(const QList<client::RecordEvent> &events);
    void addEvents(const QList<client::RecordEvent> &events);
    const QList<client::RecordEvent> &events() const { return m_events; }
    // Only `module`'s events; empty: every module's and the line's.
    void setFilter(const QString &module);
    QString filter() const;

    QTableWidget *table() const { return m_table; }
    // The rows shown, each its cells joined by tabs.
    QStringList shownRows() const;

private:
    bool shows(const client::RecordEvent &e) const;
    void appendRow(const client::RecordEvent &e);
    void fillRow(int row, const client::RecordEvent &e);
    void refill();
    void updateCount();

    QList<client::RecordEvent> m_events;
    QComboBox *m_filter;
    QTableWidget *m_table;
    QLabel *m_count;
};

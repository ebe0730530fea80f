// The line window's trend: chosen channels of several modules of the line on one
// chart, fed by every poll of the line window. The channels are checked in a
// list (module / CHn and its tag) or taken from the cells selected in the line
// window's table, at most LineTrendData::MaxSeries; the legend names each
// series' module and tag with its last value. Only the chosen series are held
// (LineTrendData); every value stays in the line's recording, which a trend
// window of its own opens again for the chosen modules and channels.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "windows/line/LineTrendData.h"
#include "windows/shared/Dialogs.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TrendView;

class LineTrend : public QWidget
{
    Q_OBJECT
public:
    explicit LineTrend(Dialogs dialogs, QWidget *parent = nullptr);

    // The line whose modules are listed. The choice and what it holds stay when
    // the modules are those of before (tags edited); another line starts empty.
    void setLine(const client::Line &line);
    // A reading of a module of the line, as a poll gives it.
    void take(const client::ModuleReading &reading);

    // The series shown, in this order; false (and nothing changes, the status
    // says why) beyond LineTrendData::MaxSeries.
    bool choose(const QList<LineTrendData::Series> &series);
    // Adds those not chosen yet, up to the bound.
    bool add(const QList<LineTrendData::Series> &series);
    // Where 添加表格所选 takes its channels from (the line window's selection).
    void setSelectionSource(std::function<QList<LineTrendData::Series>()> source)
    {
        m_selection = std::move(source);
    }
    // The chart's span while it follows the latest poll.
    void setFollowSpan(qint64 ms);

    // Asks for a line's recording and opens it (openRecording).
    void askRecording();
    // A line's recording in a trend window of its own, this one going on with the
    // polls: the line's modules and this choice, their rows read from the file
    // (matched by module name; a recording of another line lists its own
    // modules). Null, with a message, when the file cannot be read. In a window
    // that shows a recording, the recording opened there instead.
    LineTrend *openRecording(const QString &path);
    bool fromFile() const { return !m_file.isEmpty(); }
    QString recordingPath() const { return m_file; }

    // The chart as it is shown, with the line and the time range in its title
    // and every series in the legend; written as a PNG whole or not at all (a
    // message says why not).
    QImage exportImage() const;
    bool exportPng(const QString &path);
    // Asks for a file, proposing the line's name and the time.
    void askExportPng();

    // "线路 Kiln 2"; a name that says 线路 (Line) already stands alone.
    static QString lineTitle(const QString &name);
    // The time of a marker and each series' value there (its module's poll
    // nearest the marker, none where no poll is near).
    QString markerText() const;

    // "K2-A / CH3 TT-103": the module and the channel's tag.
    QString seriesName(int series) const;
    const LineTrendData &data() const { return m_data; }
    TrendView &chartView() const { return *m_view; }
    QTreeWidget *channelList() const { return m_channels; }
    QTableWidget *legend() const { return m_legend; }
    QString statusText() const;

    // The chart and legend brought up to the data now (they follow it a few
    // times a second on their own).
    void refresh();

signals:
    void choiceChanged();

private:
    void buildList();
    void checksFromChoice();
    void onItemChanged(QTreeWidgetItem *item);
    void updateLegend();
    // The poll of a series' module at msecs, within half the polls' spacing; -1 for none.
    int pollAt(int series, qint64 msecs) const;
    void updateStatus();
    // Reads the chosen modules' rows of m_file into the data, told in the status.
    bool readRecording();

    Dialogs m_dialogs;
    client::Line m_line;
    LineTrendData m_data;
    std::function<QList<LineTrendData::Series>()> m_selection;
    QString m_lastMessage;
    bool m_checking = false; // the list's checks are being set from the choice
    QString m_file; // the recording shown; empty: the line's polls

    QTreeWidget *m_channels;
    QTableWidget *m_legend;
    TrendView *m_view;
    QCheckBox *m_follow;
    QCheckBox *m_markers;
    QLabel *m_markerInfo;
    QLabel *m_status;
    QTimer *m_refresh;
};

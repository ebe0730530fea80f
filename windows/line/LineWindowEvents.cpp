// The line window's list of the line's events, filtered by module.
#include "windows/line/LineWindowEvents.h"

#include "client/base/Texts.h"
#include "client/records/ReportWords.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

// Keeps the complete event list in memory and shows the part that matches the module chosen in the
// combo box. Replacing the events, the modules or the filter rebuilds the table through refill,
// while addEvents appends only the new rows that match. Both paths write cells through fillRow and
// end in updateCount, so the count agrees with the rows.
LineEventList::LineEventList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lineEvents"));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("lineEventFilter"));
    m_filter->setToolTip(tr("只显示一个模块的事件"));
    // Entry 0 carries an empty module name, which shows() takes as no restriction; setModules
    // keeps this entry in place.
    m_filter->addItem(tr("全部模块"), QString());
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lineEventCount"));

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("lineEventTable"));
    m_table->setHorizontalHeaderLabels({ tr("时间"), tr("模块"), tr("事件") });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height, with word wrap off, spares measuring each row's contents in a long list.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    const QFontMetrics fm(m_table->font());
    m_table->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 16);
    m_table->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("M247-22 ")) + 16);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("事件"), this));
    top->addWidget(m_filter);
    top->addWidget(m_count);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    updateCount();
}

void LineEventList::setModules(const QStringList &names)
{
    // Read before the entries go, because removing the current one changes the selection.
    const QString chosen = filter();
    // Each removal or insertion could otherwise trigger a refill; the blocked signals are made up
    // for by the single refill at the end.
    const QSignalBlocker quiet(m_filter);
    while (m_filter->count() > 1)
        m_filter->removeItem(1);
    for (const QString &name : names)
        m_filter->addItem(name, name);
    const int at = m_filter->findData(chosen);
    // If the chosen module has left the line, findData gives -1 and the list falls back to all
    // modules. Its events stay in m_events.
    m_filter->setCurrentIndex(at < 0 ? 0 : at);
    refill();
}

void LineEventList::setEvents(const QList<client::RecordEvent> &events)
{
    m_events = events;
    refill();
}

void LineEventList::addEvents(const QList<client::RecordEvent> &events)
{
    // Measured before appending, since new rows raise the scroll bar's maximum and a view at the
    // end would no longer look like it.
    const bool atEnd = m_table->rowCount() == 0
            || m_table->verticalScrollBar()->value() == m_table->verticalScrollBar()->maximum();
    for (const client::RecordEvent &e : events) {
        m_events << e;
        if (shows(e))
            appendRow(e);
    }
    // The newest in sight, unless the user scrolled back to read older ones.
    if (atEnd)
        m_table->scrollToBottom();
    // Needed even when the filter hid every new event, because the total has grown.
    updateCount();
}

// Only moves the combo box; the rows follow through its change signal, so choosing the current
// entry again rebuilds nothing. An unknown name selects all modules.
void LineEventList::setFilter(const QString &module)
{
    const int at = m_filter->findData(module);
    m_filter->setCurrentIndex(at < 0 ? 0 : at);
}

QString LineEventList::filter() const
{
    return m_filter->currentData().toString();
}

QStringList LineEventList::shownRows() const
{
    QStringList rows;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m_table->columnCount(); ++c)
            cells << m_table->item(r, c)->text();
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows;
}

bool LineEventList::shows(const client::RecordEvent &e) const
{
    const QString module = filter();
    return module.isEmpty() || e.module == module;
}

void LineEventList::appendRow(const client::RecordEvent &e)
{
    // The count before insertion is the new row's index: with 4 rows, the event goes into row 4.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    fillRow(row, e);
}

// The row must already exist, as setItem adds none. An event without a module gets a dash.
void LineEventList::fillRow(int row, const client::RecordEvent &e)
{
    const QString what = client::EventText(e);
    // Local time as the table's polls show it; the zone in the tooltip.
    const QStringList cells { e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                              e.module.isEmpty() ? QStringLiteral("—") : e.module, what };
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        item->setToolTip(c == 0 ? client::ReadableLocalTime(e.time) : cells.at(c));
        m_table->setItem(row, c, item);
    }
}

void LineEventList::refill()
{
    // A record of a long watch holds thousands: the rows are made at once.
    QList<const client::RecordEvent *> shown;
    // The pointers refer into m_events, which stays unchanged until the rows are filled. Counting
    // the matches first lets the table be sized in one step.
    for (const client::RecordEvent &e : m_events)
        if (shows(e))
            shown << &e;
    m_table->setRowCount(0);
    m_table->setRowCount(int(shown.size()));
    for (int row = 0; row < shown.size(); ++row)
        fillRow(row, *shown.at(row));
    m_table->scrollToBottom();
    updateCount();
}

void LineEventList::updateCount()
{
    // With 5 events of which 2 match the filter, this reads 2 / 5; without a filter only the total
    // is shown.
    m_count->setText(filter().isEmpty()
                             ? tr("%n 个事件", nullptr, int(m_events.size()))
                             : tr("%1 / %2 个事件")
                                       .arg(QString::number(m_table->rowCount()),
                                            QString::number(m_events.size())));
}

// The calibration dialog: one channel against a reference instrument, test points
// read through the module client, the offset that removes their mean error written
// only when confirmed, read again as left, and the whole kept in the line's record,
// as the command line's calibrate does.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "windows/shared/Dialogs.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace client {
class ModuleClient;
}

// Where a calibration is kept: the record beside the line file, under the module's
// name in the line.
struct CalibrationRecordPlace
{
    QString linePath; // empty: the calibration is shown, not recorded
    QString lineName;
    QString operatorName;
};

// A module of an open line, with where its calibrations are kept.
struct LineModulePlace
{
    client::LineModule module;
    CalibrationRecordPlace place;
};

class CalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    // module: the line's module (name, station, tags); channel 1..20 proposed. The
    // client is open and stays the caller's; the dialog sets its station.
    CalibrationDialog(client::ModuleClient &client, const client::LineModule &module, int channel,
                      const CalibrationRecordPlace &place, Dialogs dialogs,
                      QWidget *parent = nullptr);
    ~CalibrationDialog() override;

    // The reference instrument of this run of the tool: asked at its first
    // calibration, then kept and shown for the next ones.
    static client::ReferenceInstrument sessionInstrument();
    static void forgetSessionInstrument();
    // Closes the calibrations open over `owner` before it closes, each recorded as
    // it stands; false while one writes its offset (its answer decides the record).
    static bool closeAllOver(QWidget *owner);

    // The steps, as the buttons take them.
    // Reads the channel (samples times) at the reference temperature: a test point.
    void readPoint();
    // Asks, writes the proposed offset and reads the channel again (as left).
    void writeOffset();
    // Ends without writing: the as-found values recorded.
    void finishWithoutWriting();
    // Stops a reading; nothing of it is kept.
    void cancelReading();

    bool working() const;
    // The calibration as it stands (the last one ended, once ended).
    const client::Calibration &calibration() const { return m_cal; }
    // The proposed offset in tenths, where there is one to write.
    std::optional<qint16> proposedOffset() const;
    bool recorded() const { return m_recorded; }
    QString recordPath() const;
    QString statusText() const;
    QTableWidget *pointsTable() const { return m_points; }

signals:
    // A reading, a write or the as-left reading ended (tests and the owner's refresh).
    void stepDone();
    // The module's offset of the channel changed.
    void offsetWritten(int channel, qint16 tenths);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    enum class Phase { Open, ReadingOffset, Sampling, Writing, AsLeft, Ended };
    void setPhase(Phase phase);
    void sample(std::function<void(const QList<qint16> &)> done);
    void takePoint(const QList<qint16> &readings);
    void takeAsLeft(const QList<qint16> &readings);
    // The calibration into the record (once); the status says where or why not.
    void record();
    void end(const QString &verdict);
    void startAfresh();
    void showPoints();
    bool steady(const client::CalibrationPoint &point) const;
    void showInstrument();
    void say(const QString &text, bool problem = false);
    QString where() const;
    bool instrumentGiven();

    client::ModuleClient &m_client;
    client::LineModule m_module;
    CalibrationRecordPlace m_place;
    Dialogs m_dialogs;
    client::Calibration m_cal;
    bool m_offsetKnown = false;
    bool m_recorded = false;
    QList<client::RecordEvent> m_events;
    Phase m_phase = Phase::Open;
    std::function<void()> m_stop;
    int m_run = 0; // the reading whose answers count; others are let go
    QString m_recordProblem; // the record cannot be read: nothing is recorded

    QComboBox *m_channel;
    QLineEdit *m_instrumentName;
    QLineEdit *m_instrumentSerial;
    QLineEdit *m_certificateDue;
    QLabel *m_instrumentNote;
    QPushButton *m_changeInstrument;
    QLineEdit *m_operator;
    QDoubleSpinBox *m_reference;
    QDoubleSpinBox *m_tolerance;
    QSpinBox *m_samples;
    QDoubleSpinBox *m_interval;
    QTableWidget *m_points;
    QLabel *m_offsetLine;
    QLabel *m_asLeft;
    QLabel *m_verdict;
    QLabel *m_status;
    QLabel *m_recordLine;
    QPushButton *m_read;
    QPushButton *m_write;
    QPushButton *m_noWrite;
    QPushButton *m_cancel;
    QPushButton *m_close;
};

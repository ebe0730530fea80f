// The connection panel's port list: it says when it is about to open, so that
// the window can list the ports anew (an adapter plugged in after the start).
#pragma once

#include <QComboBox>

class PortComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

signals:
    // Before the list opens, while its entries may still change.
    void aboutToShowPopup();
};

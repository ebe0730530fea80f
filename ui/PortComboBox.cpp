/*
 * Signals before opening the list, so directly connected slots finish first.
 */
#include "ui/PortComboBox.h"

void PortComboBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

// A captioned group box whose caption can be drawn in the palette's highlight
// colour; those groups act on the channel chosen in the channel list.
#pragma once

#include <QGroupBox>

class GroupFrame : public QGroupBox
{
    Q_OBJECT
public:
    explicit GroupFrame(QWidget *parent = nullptr);

    bool highlightCaption() const { return m_highlight; }
    void setHighlightCaption(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlight = false;
};

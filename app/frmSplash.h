// The borderless splash screen: the product picture, the product line and the maker's
// link. Its 100 ms timer shows the main window at the 15th tick and closes the splash
// at the 20th.
#pragma once

#include "app/Startup.h"

#include <QPixmap>
#include <QWidget>

class QGroupBox;
class QLabel;
class QTimer;

class frmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit frmSplash(ShowMainWindowFn showMainWindow, QWidget *parent = nullptr);

    // Ticks of Timer1 so far; back to 0 when the 20th tick closes the splash.
    int splashTicks() const { return SplashTicks; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void labURL_Click();
    void setTimer1Enabled(bool enabled);
    bool onPicture(const QPoint &pos) const;

    ShowMainWindowFn showMainWindow;
    QPixmap Picture;
    QTimer *Timer1;
    QGroupBox *Frame1;
    QLabel *Label1;
    QLabel *labURL;
    int SplashTicks = 0;
    bool shownOnce = false;
    bool pressedOnPicture = false;
    bool pressedOnLink = false;
};

#include "app/frmSplash.h"

#include "app/ModOpenFile.h"
#include "ui/Fonts.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

// The picture lives in a static library: register it before the first splash loads it.
static void initResources()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        Q_INIT_RESOURCE(app);
    }
}

namespace {

// The layout is drawn in twips, 15 to the pixel.
constexpr int px(int twips)
{
    return twips / 15;
}

QFont songFont(qreal points)
{
    QFont font(WindowFace());
    font.setPointSizeF(points);
    return font;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

frmSplash::frmSplash(ShowMainWindowFn showMainWindow, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , showMainWindow(std::move(showMainWindow))
    , Timer1(new QTimer(this))
    , Frame1(new QGroupBox(tr("版权信息"), this))
    , Label1(new QLabel(QStringLiteral("Label1"), Frame1))
    , labURL(new QLabel(MakerUrl(), Frame1))
{
    initResources();
    setObjectName(QStringLiteral("frmSplash"));
    // A tool window keeps out of the task bar, but Qt would not let it keep the
    // application running; the splash is the only window until the main window shows.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(px(12015), px(10680));
    Picture.load(QStringLiteral(":/app/splash.jpg"));

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(0), px(9630), px(12030), px(1005));
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(songFont(9));
    Label1->setGeometry(px(135), px(270), px(7260), px(285));

    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setFont(songFont(9));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColour(labURL, labURL->palette().color(QPalette::ButtonText));
    // Sized to its text; the right edge stays where the layout puts it.
    labURL->adjustSize();
    const int right = px(5190) + px(2160);
    labURL->move(right - labURL->width(), px(540));
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);

    Form_Load();
}

void frmSplash::Form_Load()
{
    Label1->setText(tr("TQM2410 温度变送模块调试软件 Velmora") + QStringLiteral(" ")
                    + QStringLiteral("V1.0"));
}

void frmSplash::setTimer1Enabled(bool enabled)
{
    // Enabling a running timer must not restart its interval.
    if (!enabled)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

void frmSplash::Form_Activate()
{
    setTimer1Enabled(StartingUp);
}

void frmSplash::Timer1_Timer()
{
    ++SplashTicks;
    if (SplashTicks == 15) {
        StartingUp = false;
        if (showMainWindow)
            showMainWindow();
    } else if (SplashTicks == 20) {
        setTimer1Enabled(false);
        SplashTicks = 0;
        close();
    }
}

void frmSplash::Form_Click()
{
    setTimer1Enabled(false);
    close();
}

void frmSplash::labURL_Click()
{
    ShellOpen(labURL->text());
}

bool frmSplash::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void frmSplash::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (shownOnce)
        return;
    shownOnce = true;
    if (QScreen *s = screen()) {
        QRect frame = geometry();
        frame.moveCenter(s->geometry().center());
        move(frame.topLeft());
    }
    // Not every window system activates a newly shown window (X11 without a window
    // manager, focus-stealing prevention); the timeline must not hang on that.
    if (StartingUp)
        setTimer1Enabled(true);
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Picture);
}

bool frmSplash::onPicture(const QPoint &pos) const
{
    return rect().contains(pos) && !Frame1->geometry().contains(pos);
}

void frmSplash::mousePressEvent(QMouseEvent *e)
{
    pressedOnPicture = e->button() == Qt::LeftButton && onPicture(e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void frmSplash::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = pressedOnPicture && e->button() == Qt::LeftButton
            && onPicture(e->position().toPoint());
    pressedOnPicture = false;
    if (click)
        Form_Click();
    else
        QWidget::mouseReleaseEvent(e);
}

bool frmSplash::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == labURL) {
        switch (e->type()) {
        case QEvent::MouseMove:
            setTextColour(labURL, QColor(0, 0, 255));
            return true; // the band under the link must not see it
        case QEvent::MouseButtonPress:
            pressedOnLink = static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(e);
            const bool click = pressedOnLink && me->button() == Qt::LeftButton
                    && labURL->rect().contains(me->position().toPoint());
            pressedOnLink = false;
            if (click)
                labURL_Click();
            return true;
        }
        default:
            break;
        }
    } else if (watched == Frame1 && e->type() == QEvent::MouseMove) {
        setTextColour(labURL, QColor(0, 0, 0));
    }
    return QWidget::eventFilter(watched, e);
}

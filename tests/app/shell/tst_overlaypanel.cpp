#include "shell/OverlayPanel.h"
#include "shell/X11Desktop.h"

#include "DisplayReport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

using namespace Tessary;

namespace {

// A full-screen window below the panel that counts the clicks it receives.
class Backdrop : public QWidget {
public:
    Backdrop()
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(200, 30, 30));
        setPalette(p);
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

QColor pixel(int x, int y)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
}

bool isBlack(const QColor &c)
{
    return c.red() < 20 && c.green() < 20 && c.blue() < 20;
}

bool isBackdrop(const QColor &c)
{
    return c.red() > 150 && c.green() < 80;
}

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute("xdotool", arguments), 0);
}

bool overrideRedirect(const QWindow &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window.winId())), nullptr);
    const bool result = reply && reply->override_redirect;
    free(reply);
    return result;
}

// The bounding box of the panel's input region, in window pixels.
QRect inputExtents(const QWindow &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_shape_get_rectangles_reply_t *reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, xcb_window_t(window.winId()), XCB_SHAPE_SK_INPUT), nullptr);
    QRect extents;
    if (reply) {
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            extents |= QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        free(reply);
    }
    return extents;
}

} // namespace

// The panel on a real X server with openbox: placement, stacking over a
// full-screen window, shaped input, keyboard focus taken and handed back,
// the delayed hiding and Escape.
class OverlayPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void opensAtTopCentreAboveFullScreen();
    void clicksOutsideTheIslandReachTheWindowBelow();
    void focusGoesBackAfterDismiss();
    void presentWithinTheHideDelayKeepsThePanel();
    void escapeCancelsOnce();

private:
    void presentAndSettle();
    void focusBackdrop();

    std::unique_ptr<Backdrop> m_backdrop;
    std::unique_ptr<OverlayPanel> m_panel;
    int m_cancels = 0;
};

void OverlayPanelTest::initTestCase()
{
    QVERIFY(X11Desktop::available());
    m_backdrop = std::make_unique<Backdrop>();
    m_backdrop->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get(), 10000));
    focusBackdrop();
    QVERIFY(!QTest::currentTestFailed());
    QTRY_VERIFY_WITH_TIMEOUT(isBackdrop(pixel(960, 20)), 10000);

    // A plain content: the panel does not depend on what the island shows.
    OverlayPanel::Content content{QStringLiteral("QtQuick"), QStringLiteral("Rectangle"),
                                  {{"implicitHeight", 150}, {"color", "transparent"}}};
    m_panel = std::make_unique<OverlayPanel>([this] { ++m_cancels; }, content);
}

void OverlayPanelTest::cleanup()
{
    TessaryTest::reportOnFailure();
    if (m_panel->isVisible()) {
        m_panel->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    }
}

// Through the window manager, and only when the backdrop does not hold the
// keyboard already: the window manager carries a request out when it gets to
// it, and one for what already holds could come after the panel took the
// keyboard, and take it away.
void OverlayPanelTest::focusBackdrop()
{
    const quint32 backdrop = quint32(m_backdrop->windowHandle()->winId());
    if (X11Desktop::inputFocus() == backdrop)
        return;
    m_backdrop->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::inputFocus(), backdrop, 10000);
}

void OverlayPanelTest::presentAndSettle()
{
    m_panel->present();
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->state().expanded() && !m_panel->state().isAnimating(), 10000);
    QCOMPARE(m_panel->state().progress(), 1.0);
}

void OverlayPanelTest::opensAtTopCentreAboveFullScreen()
{
    QSignalSpy presented(m_panel.get(), &OverlayPanel::presented);
    m_panel->present();
    QVERIFY(m_panel->isVisible());
    // Collapsed first, then opened on a later turn.
    QVERIFY(!m_panel->state().expanded());
    QCOMPARE(m_panel->state().progress(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->state().expanded() && !m_panel->state().isAnimating(), 10000);

    QCOMPARE(m_panel->window()->geometry(), QRect(960 - 280, 0, 560, 560));
    QVERIFY(overrideRedirect(*m_panel->window()));
    // No top panel on this display: the notch is 190 × 0, and the island is
    // the content's height.
    QCOMPARE(m_panel->state().notch(), QSizeF(190, 0));
    QCOMPARE(m_panel->state().islandHeight(), 150.0);

    // The island is drawn above the full-screen window; the rest of the
    // square shows what is below.
    QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixel(960, 60)), 10000);
    QVERIFY(isBackdrop(pixel(960, 400)));
    QVERIFY(isBackdrop(pixel(700, 60)));

    // The input region is the island: 460 wide, its content's height.
    QCOMPARE(inputExtents(*m_panel->window()), QRect(50, 0, 460, 150));
}

void OverlayPanelTest::clicksOutsideTheIslandReachTheWindowBelow()
{
    presentAndSettle();
    QTRY_COMPARE_WITH_TIMEOUT(inputExtents(*m_panel->window()), QRect(50, 0, 460, 150), 5000);
    m_backdrop->clicks = 0;
    xdotool({"mousemove", "960", "400", "click", "1"}); // transparent part of the square
    QTRY_COMPARE_WITH_TIMEOUT(m_backdrop->clicks, 1, 5000);
    xdotool({"mousemove", "960", "60", "click", "1"}); // the island
    QTest::qWait(300);
    QCOMPARE(m_backdrop->clicks, 1);
}

void OverlayPanelTest::focusGoesBackAfterDismiss()
{
    focusBackdrop();
    QVERIFY(!QTest::currentTestFailed());
    const quint32 backdrop = quint32(m_backdrop->windowHandle()->winId());

    presentAndSettle();
    QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::inputFocus(), quint32(m_panel->window()->winId()), 10000);

    QSignalSpy hidden(m_panel.get(), &OverlayPanel::hidden);
    // The keyboard has gone back by the time the panel leaves the screen:
    // left to the window manager, it would come back later, maybe over the
    // panel presented again.
    quint32 focusWhenHidden = 0;
    QObject whileDismissing;
    connect(m_panel.get(), &OverlayPanel::hidden, &whileDismissing,
            [&focusWhenHidden] { focusWhenHidden = X11Desktop::inputFocus(); });
    m_panel->dismiss();
    QVERIFY(!m_panel->state().expanded());
    QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::inputFocus(), backdrop, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(focusWhenHidden, backdrop);
    QTRY_VERIFY_WITH_TIMEOUT(isBackdrop(pixel(960, 60)), 5000);
}

void OverlayPanelTest::presentWithinTheHideDelayKeepsThePanel()
{
    presentAndSettle();
    QSignalSpy hidden(m_panel.get(), &OverlayPanel::hidden);
    m_panel->dismiss();
    m_panel->present();
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->state().expanded() && !m_panel->state().isAnimating(), 10000);
    QTest::qWait(600); // past the hide delay
    QVERIFY(m_panel->isVisible());
    QCOMPARE(hidden.count(), 0);
    QCOMPARE(m_panel->state().progress(), 1.0);
}

void OverlayPanelTest::escapeCancelsOnce()
{
    presentAndSettle();
    QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::inputFocus(), quint32(m_panel->window()->winId()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->window()->isActive(), 10000);
    m_cancels = 0;
    xdotool({"key", "Escape"});
    QTRY_COMPARE_WITH_TIMEOUT(m_cancels, 1, 5000);
    QTest::qWait(300);
    QCOMPARE(m_cancels, 1);
}

QTEST_MAIN(OverlayPanelTest)

#include "tst_overlaypanel.moc"

// Where windows open: the centring arithmetic, and a window centred over its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "framework/qt/window_placement.h"

TEST(CentredFrame, CentresOverTheTargetAndKeepsInsideTheArea) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        QSize frame;
        QRect over;
        QPoint topLeft;
    };
    const Case cases[] = {
        {{560, 172}, screen, {232, 298}},                // on the screen
        {{561, 173}, screen, {231, 297}},                // an odd size: one pixel either way
        {{200, 100}, {100, 100, 400, 300}, {200, 200}},  // over an owner
        {{400, 300}, {-150, -100, 200, 100}, {0, 0}},    // owner off the left and top edges
        {{400, 300}, {900, 700, 200, 100}, {624, 468}},  // and off the right and bottom
        {{1120, 324}, screen, {0, 222}},                 // wider than the screen
        {{1200, 900}, screen, {0, 0}},                   // larger: its top-left shows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredFrame(c.frame, c.over, screen).topLeft(), c.topLeft)
            << c.frame.width() << "x" << c.frame.height() << " over " << c.over.x() << ","
            << c.over.y();
        EXPECT_EQ(CentredFrame(c.frame, c.over, screen).size(), c.frame);
    }
    // An area that does not start at the origin, as a second screen's.
    EXPECT_EQ(CentredFrame({100, 100}, {1024, 0, 800, 600}, {1024, 0, 800, 600}).topLeft(),
              QPoint(1374, 250));
}

TEST(CentreWindow, PutsAWindowOnTheScreenOrOverItsOwner) {
    QWidget owner;
    owner.setGeometry(100, 150, 400, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QWidget owned(&owner, Qt::Dialog);
    owned.resize(120, 60);
    CentreWindow(owned, &owner);
    owned.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owned));
    EXPECT_EQ(owned.frameGeometry().center(), owner.frameGeometry().center());

    QWidget alone;
    alone.resize(300, 100);
    CentreWindow(alone);
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    EXPECT_EQ(alone.frameGeometry().center(), alone.screen()->availableGeometry().center());
}

// The native window is asked for once the window is shown: asked for earlier, it would make
// the owner's controls, its siblings, native windows too.
TEST(CentreWindow, LeavesTheOwnersControlsWithoutNativeWindows) {
    QWidget owner;
    owner.resize(400, 200);
    QWidget control(&owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QWidget owned(&owner, Qt::Dialog);
    owned.resize(120, 60);
    CentreWindow(owned, &owner);
    EXPECT_EQ(control.internalWinId(), 0U);
    owned.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owned));
    EXPECT_EQ(control.internalWinId(), 0U);
}

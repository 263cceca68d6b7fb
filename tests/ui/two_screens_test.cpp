// Where windows open on a desktop of two screens side by side (the offscreen platform's
// configuration file sets them up): on the owner's screen, or on the one under the pointer.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "framework/qt/window_placement.h"

namespace {

class TwoScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "QT_QPA_PLATFORM should name two_screens.json";
        m_pLeft = screens[0];
        m_pRight = screens[1];
        ASSERT_EQ(m_pLeft, QGuiApplication::primaryScreen());
    }

    QScreen* m_pLeft = nullptr;
    QScreen* m_pRight = nullptr;
};

}  // namespace

TEST_F(TwoScreensTest, ADialogOpensOverItsOwnerAndInsideTheOwnersScreen) {
    QCursor::setPos(m_pLeft->geometry().center());  // the pointer elsewhere
    const QRect area = m_pRight->availableGeometry();
    QWidget owner;
    owner.setGeometry(area.right() - 300, area.top() + 100, 280, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    ASSERT_EQ(owner.screen(), m_pRight);

    // Wider than the owner: centred over it, it would stick out past the screen's right edge.
    QWidget owned(&owner, Qt::Dialog);
    owned.resize(500, 100);
    CentreWindow(owned, &owner);
    owned.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owned));
    const QRect frame = owned.frameGeometry();
    EXPECT_EQ(owned.screen(), m_pRight);
    EXPECT_EQ(frame.right(), area.right());
    EXPECT_EQ(frame.center().y(), owner.frameGeometry().center().y());
}

TEST_F(TwoScreensTest, AWindowWithoutAnOwnerOpensInTheMiddleOfTheScreenUnderThePointer) {
    for (QScreen* pScreen : {m_pRight, m_pLeft}) {
        SCOPED_TRACE(pScreen->name().toStdString());
        QCursor::setPos(pScreen->geometry().topLeft() + QPoint(10, 10));
        QWidget alone;
        alone.resize(300, 100);
        CentreWindow(alone);
        alone.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
        EXPECT_EQ(alone.screen(), pScreen);
        EXPECT_EQ(alone.frameGeometry().center(), pScreen->availableGeometry().center());
    }
}

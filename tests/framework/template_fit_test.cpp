// Every text of every dialog template fits its control, in each style Qt offers and at font
// sizes from the desktop's default to twice it. ctest runs this at several QT_SCALE_FACTORs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <memory>
#include <string>
#include <vector>

#include "framework/dialog_builder.h"
#include "framework/icon.h"
#include "framework/qt/text_fit.h"
#include "res/dialog_resources.h"
#include "res/resource.h"
#include "tests/support/style_scope.h"

namespace {

// Whatever the resources hold, found the way the framework finds a dialog's template.
std::vector<const DialogTemplate*> AllTemplates() {
    std::vector<const DialogTemplate*> templates;
    for (int nId = 0; nId <= 0xFFFF; ++nId) {
        if (const DialogTemplate* pTemplate = FindDialogTemplate(nId)) {
            templates.push_back(pTemplate);
        }
    }
    return templates;
}

// The application's font and style for the length of a scope.
class CLook {
public:
    CLook(const QString& style, qreal pointScale) : m_font(QApplication::font()), m_style(style) {
        QFont font = m_font;
        font.setPointSizeF(m_font.pointSizeF() * pointScale);
        QApplication::setFont(font);
    }
    ~CLook() { QApplication::setFont(m_font); }  // and then the style, as m_style goes
    CLook(const CLook&) = delete;
    CLook& operator=(const CLook&) = delete;

private:
    QFont m_font;  // taken before the style is set
    CStyleScope m_style;
};

// The width the style itself asks for a push button around its text: frame, default-button
// indicator and margin. The option carries no text, so that a style's minimum width for a
// labelled button, a matter of looks, stays out of it.
int StyleWidthFor(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    if (button.isDefault() || button.autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const QSize text = QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text());
    return button.style()->sizeFromContents(QStyle::CT_PushButton, &option, text, &button).width();
}

}  // namespace

// The walk finds both dialogs, so that the fit below covers them.
TEST(TemplateFit, TheResourcesHoldBothDialogs) {
    std::vector<std::string> captions;
    for (const DialogTemplate* pTemplate : AllTemplates()) {
        captions.emplace_back(pTemplate->pszCaption);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"About Vantor", "Vantor"}));
}

TEST(TemplateFit, EveryTextFitsItsControlInEveryStyleAndFontSize) {
    // 1, 1.5 and 2 times the desktop's font: what a font DPI of 96, 144 or 192 gives.
    for (const QString& style : QStyleFactory::keys()) {
        for (const qreal pointScale : {1.0, 1.5, 2.0}) {
            const CLook look(style, pointScale);
            for (const DialogTemplate* pTemplate : AllTemplates()) {
                QDialog window;
                const std::vector<std::unique_ptr<CWnd>> controls =
                    BuildDialogWindow(window, *pTemplate, [](uint16_t, int) {});
                for (std::size_t i = 0; i < controls.size(); ++i) {
                    const QWidget& widget = *controls[i]->GetWidget();
                    const ControlTemplate& control = pTemplate->controls[i];
                    SCOPED_TRACE(testing::Message()
                                 << style.toStdString() << ", font x" << pointScale << ", "
                                 << pTemplate->pszCaption << ", control " << i << " \""
                                 << control.pszText << "\", " << widget.width() << " px");
                    if (!widget.isVisibleTo(&window) &&
                        control.controlClass != ControlClass::Static) {
                        continue;  // hidden at start, and shown only over its own text
                    }
                    EXPECT_LE(TextShortfall(widget), 0) << TextWidth(widget) << " px of text";
                    if (const auto* pButton = qobject_cast<const QPushButton*>(&widget)) {
                        EXPECT_LE(StyleWidthFor(*pButton), widget.width());
                    }
                    if (const auto* pLabel = qobject_cast<const QLabel*>(&widget)) {
                        EXPECT_LE(QFontMetrics(pLabel->font()).horizontalAdvance(pLabel->text()),
                                  pLabel->contentsRect().width());
                    }
                    // Nothing leaves the dialog's client area.
                    EXPECT_LE(widget.geometry().right(), window.width() - 1);
                }
            }
        }
    }
}

TEST(TextFit, APushButtonFitsItsTextAtTheWidthTheStyleAsksAndNoNarrower) {
    for (const QString& style : QStyleFactory::keys()) {
        const CStyleScope styleScope(style);
        for (const bool bDefault : {false, true}) {
            for (const char* pszText : {"&Create", "...", "Cl&ose", "OK"}) {
                SCOPED_TRACE(testing::Message() << style.toStdString() << ", \"" << pszText << "\""
                                                << (bDefault ? ", default" : ""));
                QDialog window;
                QPushButton button(pszText, &window);
                button.setDefault(bDefault);
                const int nWidth = StyleWidthFor(button);
                button.resize(nWidth, button.sizeHint().height());
                EXPECT_LE(TextShortfall(button), 0);
                button.resize(nWidth - 1, button.height());
                EXPECT_GT(TextShortfall(button), 0);
            }
        }
    }
}

TEST(AboutIcon, HasTheStylesLargeIconSizeInPixelsOfTheScreen) {
    const DialogTemplate* pAbout = FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(pAbout, nullptr);
    for (const QString& style : QStyleFactory::keys()) {
        SCOPED_TRACE(style.toStdString());
        const CStyleScope styleScope(style);
        const int nLarge = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
        const int nSmall = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        ASSERT_NE(nLarge, nSmall);
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), nLarge);
        EXPECT_EQ(GetSystemMetrics(SM_CYICON), nLarge);
        EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), nSmall);
        EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), nSmall);

        QDialog window;
        const std::vector<std::unique_ptr<CWnd>> controls =
            BuildDialogWindow(window, *pAbout, [](uint16_t, int) {});
        const QLabel* pIcon = nullptr;
        for (const QLabel* pLabel : window.findChildren<QLabel*>()) {
            if (!pLabel->pixmap().isNull()) {
                pIcon = pLabel;
            }
        }
        ASSERT_NE(pIcon, nullptr);
        // Sharp at any scale: as many pixels as the screen shows for it.
        const QPixmap pixmap = pIcon->pixmap();
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(nLarge, nLarge));
        EXPECT_EQ(pixmap.devicePixelRatio(), qApp->devicePixelRatio());
        EXPECT_EQ(pixmap.size(), QSize(nLarge, nLarge) * qApp->devicePixelRatio());
    }
}

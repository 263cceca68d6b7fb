#include "framework/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "framework/controls.h"
#include "framework/icon.h"
#include "framework/qt/control_widgets.h"
#include "framework/qt/dialog_units.h"
#include "framework/qt/edit_tooltip.h"
#include "framework/qt/progress_bar_widget.h"
#include "framework/qt/text_fit.h"
#include "framework/qt/up_down_widget.h"
#include "res/accessible_names.h"

QString ControlObjectName(int nId) {
    return QStringLiteral("control%1").arg(nId);
}

namespace {

struct CreatedControl {
    std::unique_ptr<CWnd> pWnd;
    QWidget* pWidget = nullptr;
};

// An icon static's image from the resources; a null icon for any other control.
QIcon IconOf(const ControlTemplate& control) {
    return IsIconStatic(control) ? QIconFromHandle(AfxLoadIcon(control.nImageId)) : QIcon();
}

CreatedControl CreateButton(const ControlTemplate& control, QWidget& parent,
                            const NotifyFunction& notify) {
    const QString text = QString::fromUtf8(control.pszText);
    const int nId = control.nId;
    QAbstractButton* pButton = nullptr;
    switch (control.dwStyle & BS_TYPEMASK) {
        case BS_GROUPBOX: {
            auto* pGroup = new QGroupBox(text, &parent);
            pGroup->setFocusPolicy(Qt::NoFocus);
            return {std::make_unique<CButton>(), pGroup};
        }
        case BS_AUTOCHECKBOX:
            pButton = new CCheckBoxWidget(text, &parent);
            break;
        default: {
            auto* pPush = new CPushButtonWidget(text, &parent);
            pPush->setAutoDefault(true);  // a focused button takes Enter, as on the platform
            pPush->setDefault((control.dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            pButton = pPush;
            break;
        }
    }
    QObject::connect(pButton, &QAbstractButton::clicked, &parent,
                     [notify, nId] { notify(BN_CLICKED, nId); });
    return {std::make_unique<CButton>(), pButton};
}

CreatedControl CreateControl(const ControlTemplate& control, QWidget& parent, QWidget* pPrevious,
                             const NotifyFunction& notify) {
    const QString text = QString::fromUtf8(control.pszText);
    const int nId = control.nId;
    switch (control.controlClass) {
        case ControlClass::Static:
            return {std::make_unique<CWnd>(),
                    CreateStaticWidget(
                        control, parent, IconOf(control),
                        QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)))};
        case ControlClass::Edit: {
            auto* pEdit = new CEditWidget(text, &parent);
            // Programmatic changes report too: the exchange's own writes are filtered later.
            QObject::connect(pEdit, &QLineEdit::textChanged, &parent,
                             [notify, nId] { notify(EN_CHANGE, nId); });
            if ((control.dwStyle & ES_AUTOHSCROLL) != 0) {
                ShowFullTextWhenCut(*pEdit);  // its text can scroll out of sight
            }
            return {std::make_unique<CEdit>(), pEdit};
        }
        case ControlClass::Button:
            return CreateButton(control, parent, notify);
        case ControlClass::ComboBox: {
            auto* pCombo = new QComboBox(&parent);
            // A drop-down list has no menu of its own; its context menu requests go to the
            // window, as a button's do.
            pCombo->setContextMenuPolicy(Qt::NoContextMenu);
            // Only the user's choices report, as a list's own selection calls do not.
            QObject::connect(pCombo, &QComboBox::activated, &parent,
                             [notify, nId] { notify(CBN_SELCHANGE, nId); });
            return {std::make_unique<CComboBox>(), pCombo};
        }
        case ControlClass::UpDown: {
            auto* pBuddy = (control.dwStyle & UDS_AUTOBUDDY) != 0
                               ? qobject_cast<QLineEdit*>(pPrevious)
                               : nullptr;
            if (pBuddy == nullptr) {
                return {std::make_unique<CSpinButtonCtrl>(), new QWidget(&parent)};
            }
            return {std::make_unique<CSpinButtonCtrl>(), new CUpDownWidget(pBuddy, &parent)};
        }
        case ControlClass::Progress: {
            // The widget paints the control's state; the control tells it when it goes. Its
            // template text is never shown, and names nothing.
            auto pProgress = std::make_unique<CProgressCtrl>();
            const CProgressCtrl* pState = pProgress.get();
            auto* pBar = new CProgressBarWidget([pState] { return pState->State(); }, &parent);
            return {std::move(pProgress), pBar};
        }
    }
    return {std::make_unique<CWnd>(), new QWidget(&parent)};
}

void Place(QWidget& widget, const ControlTemplate& control, DialogBaseUnits units,
           QWidget* pPrevious) {
    const PixelRect rect = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy, units);
    int nHeight = rect.cy;
    if (control.controlClass == ControlClass::ComboBox) {
        nHeight = widget.sizeHint().height();  // the template's height includes the dropped list
    }
    widget.setGeometry(rect.x, rect.y, rect.cx, nHeight);
    if (IsIconStatic(control)) {
        widget.resize(widget.sizeHint());  // an icon's static takes the icon's size
    }
    if (control.controlClass == ControlClass::UpDown && (control.dwStyle & UDS_ALIGNRIGHT) != 0 &&
        qobject_cast<CUpDownWidget*>(&widget) != nullptr && pPrevious != nullptr) {
        // At the buddy's right edge, with the buddy narrowed to make room.
        QRect buddy = pPrevious->geometry();
        buddy.setWidth(std::max(0, buddy.width() - rect.cx));
        pPrevious->setGeometry(buddy);
        widget.setGeometry(buddy.right() + 1, buddy.top(), rect.cx, buddy.height());
    }
}

// The width unit at which every control's text fits it: the font's own, or wider where the
// desktop's font sets a template's words wider than the template's font did.
DialogBaseUnits UnitsToFitTexts(const DialogTemplate& dialogTemplate,
                                const std::vector<QWidget*>& widgets, DialogBaseUnits units) {
    DialogBaseUnits fitted = units;
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        const int nText = TextWidth(*widgets[i]);
        if (nText == 0 || control.cx <= 0) {
            continue;
        }
        const int nWidth = DialogUnitsToPixels(0, 0, control.cx, 0, units).cx;
        const int nNeeded = nText + nWidth - TextRoom(*widgets[i], nWidth);
        fitted.cx = std::max(fitted.cx, 4.0 * nNeeded / control.cx);
    }
    return fitted;
}

void PlaceAll(QDialog& window, const DialogTemplate& dialogTemplate,
              const std::vector<QWidget*>& widgets, DialogBaseUnits units) {
    const PixelRect client = DialogUnitsToPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy, units);
    window.setFixedSize(client.cx, client.cy);
    QWidget* pPrevious = nullptr;
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        Place(*widgets[i], dialogTemplate.controls[i], units, pPrevious);
        pPrevious = widgets[i];
    }
}

// The names that the resources give controls without a label before them.
void ApplyAccessibleNames(QDialog& window, int nDialogId) {
    for (const AccessibleName& name : FindAccessibleNames(nDialogId)) {
        QWidget* pWidget = window.findChild<QWidget*>(ControlObjectName(name.nControlId));
        if (pWidget == nullptr) {
            continue;
        }
        pWidget->setAccessibleName(QString::fromUtf8(name.pszName));
        if (qobject_cast<QComboBox*>(pWidget) != nullptr) {
            // On Linux a list's accessible name is its current entry; readers take its label
            // from the label that names it as buddy: one that is never shown.
            auto* pLabel = new QLabel(QString::fromUtf8(name.pszName), &window);
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setBuddy(pWidget);
            pLabel->hide();
        }
    }
}

// A line of text inside a group box tells what the group's title says: readers announce it by
// that title, through a label that names it as buddy and is never shown.
void LabelLinesByTheirGroup(QDialog& window, const DialogTemplate& dialogTemplate,
                            const std::vector<QWidget*>& widgets) {
    const auto rectOf = [](const ControlTemplate& c) { return QRect(c.x, c.y, c.cx, c.cy); };
    for (std::size_t nGroup = 0; nGroup < widgets.size(); ++nGroup) {
        const auto* pGroup = qobject_cast<const QGroupBox*>(widgets[nGroup]);
        if (pGroup == nullptr || pGroup->title().isEmpty()) {
            continue;
        }
        const QRect area = rectOf(dialogTemplate.controls[nGroup]);
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const ControlTemplate& control = dialogTemplate.controls[i];
            if (control.controlClass != ControlClass::Static || IsIconStatic(control) ||
                !area.contains(rectOf(control))) {
                continue;
            }
            auto* pLabel = new QLabel(pGroup->title(), &window);
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setBuddy(widgets[i]);
            pLabel->hide();
        }
    }
}

}  // namespace

std::vector<std::unique_ptr<CWnd>> BuildDialogWindow(QDialog& window,
                                                     const DialogTemplate& dialogTemplate,
                                                     const NotifyFunction& notify) {
    window.setWindowTitle(QString::fromUtf8(dialogTemplate.pszCaption));
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    std::vector<std::unique_ptr<CWnd>> controls;
    std::vector<QWidget*> widgets;
    QWidget* pPrevious = nullptr;
    QLabel* pPendingLabel = nullptr;
    QWidget* pLastTabStop = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        CreatedControl created = CreateControl(control, window, pPrevious, notify);
        QWidget& widget = *created.pWidget;
        widget.setObjectName(ControlObjectName(control.nId));

        const bool bTabStop = (control.dwStyle & WS_TABSTOP) != 0;
        if (bTabStop) {
            widget.setFocusPolicy(Qt::StrongFocus);
            if (pLastTabStop != nullptr) {
                QWidget::setTabOrder(pLastTabStop, &widget);
            }
            pLastTabStop = &widget;
        } else if (control.controlClass == ControlClass::Edit ||
                   control.controlClass == ControlClass::Button) {
            widget.setFocusPolicy(widget.focusPolicy() == Qt::NoFocus ? Qt::NoFocus
                                                                      : Qt::ClickFocus);
        } else {
            widget.setFocusPolicy(Qt::NoFocus);
        }

        // Screen readers name a box by the label just before it.
        if (pPendingLabel != nullptr && (control.controlClass == ControlClass::Edit ||
                                         control.controlClass == ControlClass::ComboBox)) {
            pPendingLabel->setBuddy(&widget);
            widget.setAccessibleName(pPendingLabel->text());
        }
        pPendingLabel = IsBoxLabel(control) ? qobject_cast<QLabel*>(&widget) : nullptr;

        widget.setVisible((control.dwStyle & WS_VISIBLE) != 0);
        created.pWnd->Attach(&widget, control.nId);
        controls.push_back(std::move(created.pWnd));
        widgets.push_back(&widget);
        pPrevious = &widget;
    }
    ApplyAccessibleNames(window, dialogTemplate.nId);
    LabelLinesByTheirGroup(window, dialogTemplate, widgets);
    // Placed once every control exists with its text and style, so that each can be measured.
    PlaceAll(window, dialogTemplate, widgets,
             UnitsToFitTexts(dialogTemplate, widgets, BaseUnitsOf(window.font())));
    return controls;
}

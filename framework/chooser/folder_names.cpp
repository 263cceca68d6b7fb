#include "framework/chooser/folder_names.h"

namespace {

// The run of digits at nAt, its leading zeros left out.
QStringView DigitsAt(const QString& text, qsizetype& nAt) {
    while (nAt + 1 < text.size() && text[nAt] == u'0' && text[nAt + 1].isDigit()) {
        ++nAt;
    }
    const qsizetype nStart = nAt;
    while (nAt < text.size() && text[nAt].isDigit()) {
        ++nAt;
    }
    return QStringView(text).mid(nStart, nAt - nStart);
}

}  // namespace

int CompareNames(const QString& left, const QString& right) {
    qsizetype nLeft = 0;
    qsizetype nRight = 0;
    while (nLeft < left.size() && nRight < right.size()) {
        if (left[nLeft].isDigit() && right[nRight].isDigit()) {
            const QStringView leftDigits = DigitsAt(left, nLeft);
            const QStringView rightDigits = DigitsAt(right, nRight);
            if (leftDigits.size() != rightDigits.size()) {
                return leftDigits.size() < rightDigits.size() ? -1 : 1;
            }
            const int nOrder = leftDigits.compare(rightDigits);
            if (nOrder != 0) {
                return nOrder;
            }
            continue;
        }
        const QChar cLeft = left[nLeft].toCaseFolded();
        const QChar cRight = right[nRight].toCaseFolded();
        if (cLeft != cRight) {
            return cLeft < cRight ? -1 : 1;
        }
        ++nLeft;
        ++nRight;
    }
    const qsizetype nLeftRest = left.size() - nLeft;
    const qsizetype nRightRest = right.size() - nRight;
    return nLeftRest == nRightRest ? 0 : (nLeftRest < nRightRest ? -1 : 1);
}

/*
 * A label that turns into a red badge or back into an empty transparent one by swapping its style
 * sheet and text; both slots end in the text version.
 */
#include "CommonFunc/ZelkNewHintLabel.h"

ZelkNewHintLabel::ZelkNewHintLabel(QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(20, 20);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 0%); border-radius:10px;"));
}

ZelkNewHintLabel::~ZelkNewHintLabel() = default;

void ZelkNewHintLabel::slotSetNumber(QString num)
{
    // Compared as text, by character codes: "00" and "12" show, "0", "-1"
    // and "" do not.
    if (num > QLatin1String("0")) {
        // Half the width as radius makes the square a circle: 20 / 2 = 10.
        setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 100%); border-radius:%1px;"
                                     "font-family: 'Microsoft YaHei'; font-size: 11px; color:#ffffff;")
                          .arg(width() / 2));
        setText(num);
        show();
        raise();
    } else {
        // The label is emptied but not hidden, so it keeps its place.
        setText(QString());
        setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 0%);border-radius:10px;"));
    }
}

void ZelkNewHintLabel::slotSetNumber(int num)
{
    slotSetNumber(QString::number(num));
}

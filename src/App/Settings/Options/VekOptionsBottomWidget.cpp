/*
 * Lays out four buttons in a bar of fixed height and passes each click on as a signal of its own.
 * The bar neither reads nor stores settings; the effect of a click is up to whoever connects to
 * the signals.
 */
#include "App/Settings/Options/VekOptionsBottomWidget.h"

#include "Controls/TvSkinPaths.h"

#include <QHBoxLayout>
#include <QPushButton>

VekOptionsBottomWidget::VekOptionsBottomWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(38);
    // A plain QWidget subclass needs this attribute to paint the background given in its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background: notransparent; background-color: #FFFFFF; margin-top: 1px"));
    // Each half gets its own arg call before the two are joined; a single call on the joined text
    // would put the same image into both places.
    const QString style =
        QStringLiteral("QPushButton:hover{border-image:url(%1) 0px 0px no-repeat;}")
            .arg(skinImagePath(QStringLiteral("/Skin/Common/按扭底图激活.gif")))
        + QStringLiteral("QPushButton{border-image:url(%1) 0px 0px no-repeat;font-weight: 14px;}")
              .arg(skinImagePath(QStringLiteral("/Skin/Common/按扭底图.gif")));

    auto makeButton = [this, &style](const QString &text, int width) {
        auto *button = new QPushButton(text, this);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(style);
        button->setFixedSize(width, 23);
        return button;
    };
    QPushButton *restore = makeButton(QStringLiteral("恢复所有默认值"), 100);
    restore->setFlat(true);
    QPushButton *confirm = makeButton(QStringLiteral("确定"), 70);
    QPushButton *cancel = makeButton(QStringLiteral("取消"), 70);
    QPushButton *apply = makeButton(QStringLiteral("应用"), 70);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(10);
    layout->addWidget(restore);
    // Keeps the restore button at the left edge and pushes the other three to the right.
    layout->addStretch();
    layout->addWidget(confirm);
    layout->addWidget(cancel);
    layout->addWidget(apply);
    layout->addSpacing(50);

    // Signals are connected straight to signals, so no slots are needed in between.
    connect(restore, &QPushButton::clicked, this, &VekOptionsBottomWidget::Restore);
    connect(confirm, &QPushButton::clicked, this, &VekOptionsBottomWidget::Confirm);
    connect(cancel, &QPushButton::clicked, this, &VekOptionsBottomWidget::Cancle);
    connect(apply, &QPushButton::clicked, this, &VekOptionsBottomWidget::Apply);
}

/*
 * Builds a frameless dialog in steps that share one Widgets record. The caller stores the result
 * of buildFrame in base, then calls buildTitle, which needs base, and then buildBody, which needs
 * the title bar and its label. The style sheet is only returned as text, to be set by the caller,
 * and the close button is left unconnected here.
 */
#include "CommonFunc/ZelkBaseDialogFrame.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/PlatformPaths.h"
#include "CommonFunc/ZelkBaseDialogTitle.h"
#include "Base/ZelkConstants.h"

namespace ZelkBaseDialogFrame {

QWidget *buildFrame(QDialog *dialog, const QSize &size)
{
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint);
    // The window paints no background of its own, so the area outside the 5px rounded corners
    // shows what lies behind the dialog.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setFixedSize(size);
    auto *layout = new QHBoxLayout(dialog);
    // The margin takes one pixel on each side: a 400x300 dialog leaves 398x298 for the base
    // widget.
    layout->setContentsMargins(1, 1, 1, 1);
    auto *base = new QWidget(dialog);
    // The object names must match the # selectors in styleSheet(); a widget renamed on one side
    // only loses its styling.
    base->setObjectName(QStringLiteral("m_pbaseWdgt"));
    layout->addWidget(base);
    return base;
}

void buildTitle(QDialog *dialog, Widgets &w)
{
    w.title = new ZelkBaseDialogTitle(dialog, w.base);
    w.title->setObjectName(QStringLiteral("m_pTitleWidget"));
    w.icon = new QLabel(w.title);
    w.icon->setObjectName(QStringLiteral("m_pLabelIcon"));
    w.titleLabel = new QLabel(w.title);
    w.titleLabel->setObjectName(QStringLiteral("m_pLabelTitle"));
    w.close = new QPushButton(w.title);
    w.close->setObjectName(QStringLiteral("m_pBtnClose"));
    auto *layout = new QHBoxLayout(w.title);
    layout->addWidget(w.icon);
    layout->addWidget(w.titleLabel);
    // The stretch takes up the spare width, which keeps the close button at the right edge
    // whatever the title's length.
    layout->addStretch();
    layout->addWidget(w.close, 0, Qt::AlignVCenter);
    layout->setContentsMargins(0, 0, 2, 0);
}

void buildBody(QDialog *dialog, Widgets &w)
{
    w.title->setFixedHeight(35);
    w.titleLabel->setText(defaultTitle());
    dialog->setWindowTitle(defaultTitle());
    w.content = new QWidget(w.base);
    w.content->setObjectName(QStringLiteral("m_pContentWidget"));
    w.content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(w.base);
    layout->addWidget(w.title);
    layout->addWidget(w.content);
    // Without spacing the two parts join into one outline: the title bar draws its full border,
    // and the content area omits its top edge.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
}

QString defaultTitle()
{
    return QStringLiteral("权限设置");
}

QString styleSheet()
{
    // cleanPath leaves no trailing slash on the folder, so exactly one is added before the image
    // names.
    const QString images = QDir::cleanPath(QDir(PlatformPaths::applicationDir() + ZelkSkinImages::DocIconFolder).absolutePath())
                           + QLatin1Char('/');
    return QStringLiteral("* {font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85);}")
           + QStringLiteral("#m_pbaseWdgt {border: 0px solid #cbcbcb; border-radius: 5px; background-color : transparent;}")
           + QStringLiteral("#m_pTitleWidget {border: 1px solid #cbcbcb; border-top-left-radius: 5px; border-top-right-radius:5px; background-color : rgb(246,246,246);}")
           + QStringLiteral("#m_pLabelTitle { color: rgb(85,85,85); }")
           + QStringLiteral("#m_pBtnClose { height:27px;width:27px; border: 0px solid #cbcbcb; background:url(")
           + images + ZelkSkinImages::CloseForm + QStringLiteral(") no-repeat center transparent; }")
           + QStringLiteral("#m_pBtnClose:hover { background:url(") + images + ZelkSkinImages::CloseFormHover
           + QStringLiteral(") no-repeat center transparent; }")
           + QStringLiteral("#m_pContentWidget { border: solid #cbcbcb; border-width: 0px 1px 1px 1px; background:#ffffff; border-bottom-left-radius: 5px; border-bottom-right-radius:5px;}");
}

} // namespace ZelkBaseDialogFrame

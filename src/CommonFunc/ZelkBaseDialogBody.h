#pragma once

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/PlatformPaths.h"
#include "CommonFunc/ZelkBaseDialogTitle.h"
#include "Base/ZelkConstants.h"

// The one body of the two exported base dialogs, which differ only in what
// slotClose does. Each class keeps the widgets as its own members, in the
// order its export fixes, because subclasses in the other modules use them
// by name; both befriend this template so that it can fill them. Internal.
template <class Dialog>
class ZelkBaseDialogBody
{
public:
    static void construct(Dialog *d, const QSize &size)
    {
        d->setWindowFlags(d->windowFlags() | Qt::FramelessWindowHint);
        d->setAttribute(Qt::WA_TranslucentBackground);
        d->setFixedSize(size);
        auto *frame = new QHBoxLayout(d);
        frame->setContentsMargins(1, 1, 1, 1);
        d->m_pbaseWdgt = named(new QWidget(d), "m_pbaseWdgt");
        frame->addWidget(d->m_pbaseWdgt);

        d->createTitleWidget();
        d->m_pTitleWidget->setFixedHeight(35);
        d->SetTitleText(QStringLiteral("权限设置"));

        d->m_pContentWidget = named(new QWidget(d->m_pbaseWdgt), "m_pContentWidget");
        d->m_pContentWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto *column = new QVBoxLayout(d->m_pbaseWdgt);
        column->addWidget(d->m_pTitleWidget);
        column->addWidget(d->m_pContentWidget);
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        d->SetSimpleQSS();
    }

    // Icon, title, stretch and close button; the button ends in slotClose.
    static void createTitleWidget(Dialog *d)
    {
        d->m_pTitleWidget = named(new ZelkBaseDialogTitle(d, d->m_pbaseWdgt), "m_pTitleWidget");
        d->m_pLabelIcon = named(new QLabel(d->m_pTitleWidget), "m_pLabelIcon");
        d->m_pLabelTitle = named(new QLabel(d->m_pTitleWidget), "m_pLabelTitle");
        d->m_pBtnClose = named(new QPushButton(d->m_pTitleWidget), "m_pBtnClose");
        auto *row = new QHBoxLayout(d->m_pTitleWidget);
        row->addWidget(d->m_pLabelIcon);
        row->addWidget(d->m_pLabelTitle);
        row->addStretch();
        row->addWidget(d->m_pBtnClose, 0, Qt::AlignVCenter);
        row->setContentsMargins(0, 0, 2, 0);
        QObject::connect(d->m_pBtnClose, &QPushButton::clicked, d, &Dialog::slotClose);
    }

    static void setTitleText(Dialog *d, const QString &text)
    {
        d->m_pLabelTitle->setText(text);
        d->setWindowTitle(text);
    }

    static void setTitleHeight(Dialog *d, int height) { d->m_pTitleWidget->setFixedHeight(height); }

    static void setSimpleQss(Dialog *d) { d->m_pbaseWdgt->setStyleSheet(styleSheet()); }

    // Addresses the widgets by their object names, which are their member
    // names; the close images lie in the document channel's folder.
    static QString styleSheet()
    {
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

private:
    template <class Widget>
    static Widget *named(Widget *widget, const char *name)
    {
        widget->setObjectName(QLatin1String(name));
        return widget;
    }
};

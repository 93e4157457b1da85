#pragma once

#include "CommonFunc/VekMsgFrame.h"

#include <QColor>

// A native channel page for the demo and the tests: a product-like page (the
// channel's name in a band, cards of tasks or tools) on a light ground chosen
// by the channel id (also in the property "demoColor"). Every onMsg/onParam is
// appended to
// $ZELK_DEMO_PAGE_LOG as "onMsg <id> <text>" / "onParam <id> <text>".
// "isCanQuit" is answered from $ZELK_DEMO_PAGE_CANQUIT ("false" or "0"
// refuse; default true) with $ZELK_DEMO_PAGE_QUIT_MESSAGE as the reason.
// "demo:tip=N", "demo:login", "demo:post=T" and "demo:send=T" emit
// sigChangeChannelTipNum(id, N), sigLogin, postMsg(T) and sendMsg(T).
// $ZELK_DEMO_PAGE_SHOW_BUSY_MS keeps the program busy that long when the page
// is first shown, as a heavy page on a loaded machine does (logged as
// "busy <id> <ms>" when it begins).
class DemoPage : public VekMsgFrame
{
    Q_OBJECT

public:
    explicit DemoPage(QWidget *parent = nullptr);

    void onMsg(const QString &text) override;
    void onParam(const QString &text) override;

    static QColor colorForChannel(int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void remember(const QString &kind, const QString &text);
    QString channelName() const;
    bool m_shownOnce = false;
};

#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QWidget>

// Base of the native channel pages that page libraries build through their
// export createFrame. Exported here, so that the main program and every
// page library share one meta-object (qobject_cast works across them).
class ZELKCOMMONFUNC_EXPORT VekMsgFrame : public QWidget
{
    Q_OBJECT

public:
    explicit VekMsgFrame(QWidget *parent = nullptr);
    ~VekMsgFrame() override;

    // Written by the main window right after the page is created.
    int channelId() const { return m_channelId; }
    void setChannelId(int id) { m_channelId = id; }

    // The page's command entry ("isCanQuit", channel names, "TOOLS|3", ...).
    virtual void onMsg(const QString &text);
    // The page's setting entry ("skin=...", "icon=...").
    virtual void onParam(const QString &text);

signals:
    void sigLogin();
    // Commands for the main window; sendMsg is handled before emit returns.
    void postMsg(const QString &text);
    void sendMsg(const QString &text);
    void sigChangeChannelTipNum(int channelId, int number);

public slots:
    virtual void slotChangeSkin();

protected:
    int m_channelId = 0;

private:
    Q_DISABLE_COPY(VekMsgFrame)
};

#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

// The options dialog's page "代理设置": no proxy, the system proxy or a
// manual HTTP or SOCKS proxy. Reads and writes through the program's one
// set of proxy routines; a changed mode takes effect at the next start,
// which the page tells the user.
class VekProxyOptionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekProxyOptionWidget(QWidget *parent = nullptr);

    static QString restartNotice() { return QStringLiteral("检测到代理设置发生变化，请重启Vek！"); }
    static QString passwordRefused() { return QStringLiteral("代理密码过长或含有无法保存的字符，未保存。"); }

public slots:
    void selManualProxy(bool checked);
    void restoreSettings();
    void applySettings();

private:
    Q_DISABLE_COPY(VekProxyOptionWidget)
    void showNotice(const QString &text);

    QRadioButton *m_pNoProxy = nullptr;
    QRadioButton *m_pSystemProxy = nullptr;
    QRadioButton *m_pManualProxy = nullptr;
    QButtonGroup *m_pModeGroup = nullptr;
    QRadioButton *m_pHttp = nullptr;
    QRadioButton *m_pSocks = nullptr;
    QButtonGroup *m_pTypeGroup = nullptr;
    QLineEdit *m_pServer = nullptr;
    QLineEdit *m_pUser = nullptr;
    QLineEdit *m_pPort = nullptr;
    QLineEdit *m_pPassword = nullptr;
    QList<QWidget *> m_manualWidgets;
};

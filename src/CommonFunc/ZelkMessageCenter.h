#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QObject>
#include <QString>

class QTableWidget;
class QVBoxLayout;
class QWidget;

// Kind of a message-centre row: 1 is an error, any other value a warning.
enum msgType {
    msgWarning = 0,
    msgError = 1
};

// A small always-on-top table of the three latest event messages near the
// bottom right of the work area, shown for three seconds. Its widgets are
// created on first use and live until the process ends.
class ZELKCOMMONFUNC_EXPORT ZelkMessageCenter : public QObject
{
    Q_OBJECT
public:
    static void insertMsg(const QString &text, msgType type);
    // Does nothing.
    static void postMessageToCenter(const QString &text, msgType type);
    // The singleton that receives showMsgCenter, created on first use.
    static ZelkMessageCenter *getInstance();

    static const int Width = 380;
    static const int Height = 139;
    static const int MaxRows = 3;
    static const int HideAfterMs = 3000;

public slots:
    // Shows the popup with a new "mc_event" row and hides it three seconds
    // later; every call starts its own timer. The argument is not used.
    void showMsgCenter(QString str);

private slots:
    void slotHideMsgCenter();

private:
    ZelkMessageCenter();
    virtual ~ZelkMessageCenter();
    Q_DISABLE_COPY(ZelkMessageCenter)

    static QWidget *getMainWidget();
    static QVBoxLayout *getLayout();
    static QTableWidget *getTableWidget();
    static QString getCurrentTime();
    static QString getType(msgType type);
    void HideMsgCenter();

    static ZelkMessageCenter *m_instance;
    static QWidget *m_qWidget;
    static QVBoxLayout *m_qvboxLayout;
    static QTableWidget *m_tableWidget;
};

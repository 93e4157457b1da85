#pragma once

#include <QApplication>
#include <QPointer>

class VekMainWindow;

// The main program's application object. While a main window exists every
// key press and release of the process reaches it first (it turns the
// Control key into bus messages), whatever widget has the focus; an
// exception that escapes event delivery is swallowed.
class ZelkApplication : public QApplication
{
    Q_OBJECT

public:
    ZelkApplication(int &argc, char **argv);

    VekMainWindow *mainWindow() const { return m_mainWindow; }
    void setMainWindow(VekMainWindow *window) { m_mainWindow = window; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkApplication)
    QPointer<VekMainWindow> m_mainWindow;
};

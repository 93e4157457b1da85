#pragma once

#include <QString>
#include <QWidget>

class TvCustomDlgTitleWidget;

// Frameless base of the transfer windows with the skinned title bar. The
// bar is not laid out here: each window puts it on top of its own layout.
// The bar's close click reaches slotClose first, so a window's own close
// slot, connected later, finds the window hidden and may show it again.
class ZelkTransBaseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZelkTransBaseWidget(QWidget *parent = nullptr);

    TvCustomDlgTitleWidget *titleBar() const { return m_titleBar; }
    // Sets the text on the window and on its title bar.
    void setWindowTitleText(const QString &title);

    // Application folder + "/Skin/FileTransfer/titlebackground.png".
    static QString titleBackgroundPath();
    // A picture or style sheet below the application folder, where the
    // install tree puts the skins ("Skin/FileTransfer/wendang.png").
    static QString skinFile(const QString &relative);
    // The whole style sheet file of a window class; empty when missing.
    static QString readStyleSheet(const QString &className);

signals:
    void sigClose();

public slots:
    void slotClose();

private:
    Q_DISABLE_COPY(ZelkTransBaseWidget)

    TvCustomDlgTitleWidget *m_titleBar = nullptr;
};

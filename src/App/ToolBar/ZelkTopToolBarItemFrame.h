#pragma once

#include "Controls/TvClickLabel.h"

#include <QString>

class QFrame;
class QHBoxLayout;
class ZelkUserInfoWidget;

// One entry of the top toolbar or its handle: an icon and a caption on a
// tile with a faint divider at its right end. A click becomes, by the
// tile's id, a channel switch request, the user card or the main menu.
class ZelkTopToolBarItemFrame : public TvClickLabel
{
    Q_OBJECT

public:
    // What a click does.
    enum Id {
        UserItem = 0,
        ProjectBoardItem = 1,
        TaskItem = 2,
        ToolsItem = 3,
        CloudDocItem = 4,
        ServiceItem = 5,
        DesktopItem = 6,
        ZelkItem = 7,
        SkinItem = 8,
        MainMenuItem = 10,
    };
    // Codes of sigChangeChannl besides the channel ids 1 to 5.
    static constexpr int ShowMainWindowCode = 0;
    static constexpr int SkinCode = -1;
    static constexpr int DesktopCode = -2;
    // Module of the usage records of the top toolbar (its tiles and its
    // send-file button).
    static const QString RecordModule;

    ZelkTopToolBarItemFrame(int id, const QString &text, const QString &iconPath, QWidget *parent = nullptr);
    ~ZelkTopToolBarItemFrame() override;

    // Blue caption and the "Focus_" picture beside the icon.
    void showSelected();

    int id() const { return m_id; }
    QString iconPath() const { return m_iconPath; }
    // The caption as shown, with its count.
    QString shownText() const;
    TvClickLabel *captionLabel() const { return m_captionLabel; }
    TvClickLabel *iconLabel() const { return m_iconLabel; }
    // Only the user item has one.
    ZelkUserInfoWidget *userPopup() const { return m_userPopup; }
    // Width of a tile showing this text.
    int widthFor(const QString &text) const;

    // The picture of an item: the application folder's toolbar skin.
    static QString iconFile(const QString &fileName);

signals:
    void sigChangeChannl(int nIndex);
    void sigSetIsToolBarStay(bool bIsStay);
    void sigSetFocus();

public slots:
    void slotSingleClick();
    void slotShowUserInfoWidget();
    void slotOtherFocus();
    void slotChangeChannelTipNum(int id, int num);

private:
    Q_DISABLE_COPY(ZelkTopToolBarItemFrame)
    // The screen point under the tile's bottom-left corner.
    QPoint belowTile() const;

    int m_id;
    QString m_text;
    QString m_iconPath;
    QHBoxLayout *m_layout = nullptr;
    TvClickLabel *m_captionLabel = nullptr;
    TvClickLabel *m_iconLabel = nullptr;
    QFrame *m_divider = nullptr;
    ZelkUserInfoWidget *m_userPopup = nullptr;
};

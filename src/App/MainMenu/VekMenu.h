#pragma once

#include <QMenu>
#include <QPointer>

class QDialog;

// The function menu of the title band: options, what's new, the users'
// group, the feedback chat and the acknowledgements. It is also the one
// way the rest of the program opens the options dialog at a page.
class VekMenu : public QMenu
{
    Q_OBJECT

public:
    explicit VekMenu(QWidget *parent = nullptr);

    // Opens the options dialog on that category (0 is the first) and waits
    // for it to close; a request while one is open is dropped.
    void showOptionsPage(int page);
    bool isOptionsPageOpen() const { return m_optionsOpen; }

signals:
    void signalClearDeskTop();

public slots:
    void slotSetOptions(bool checked = false);
    void slotShowNewFeature();
    void slotEnterGroup();
    void slotFeedBack();
    void slotAcknowledgements();

private:
    Q_DISABLE_COPY(VekMenu)

    bool m_optionsOpen = false;
};

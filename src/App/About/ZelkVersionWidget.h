#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;
class QMovie;
class QPushButton;
class TvClickLabel;
class ZelkVersionTitle;

// The about box: the installed program's version and release time; when
// the on-demand version check finds a newer version, a new-version mark and
// the link that starts the updater.
class ZelkVersionWidget : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ZelkVersionWidget)

public:
    explicit ZelkVersionWidget(QWidget *parent = nullptr);

    // Asks the version check (one more connection per call); call it
    // before showing the box.
    void startUpdateCheck();

    QLabel *versionLabel() const { return m_version; }
    QLabel *releaseTimeLabel() const { return m_releaseTime; }
    QLabel *newVersionLabel() const { return m_newVersion; }
    TvClickLabel *updateLink() const { return m_updateLink; }
    QPushButton *okButton() const { return m_ok; }
    ZelkVersionTitle *titleBand() const { return m_title; }

public slots:
    void slotClose();
    void slotCheckUpdate();
    void slotHasNewUpdateVersion();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildForm();
    void fillVersion();

    ZelkVersionTitle *m_title = nullptr;
    QLabel *m_versionCaption = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_releaseCaption = nullptr;
    QLabel *m_releaseTime = nullptr;
    TvClickLabel *m_updateLink = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_dragging = false;
    QPoint m_pressPosition;
    QMovie *m_newVersionMovie = nullptr;
    QLabel *m_newVersion = nullptr;
};

#pragma once

#include <QFrame>
#include <QPoint>

class QHBoxLayout;
class QLabel;
class TvCustomButton;

// What the two dialog title bars share: icon, title, close button, the
// shadow line and dragging of the window they belong to.
class TvDlgTitleFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TvDlgTitleFrame(QWidget *parent = nullptr);

    void setTitleText(const QString &text);
    void setTitleFont(const QFont &font);
    void setTitleIcon(const QPixmap &pixmap);
    void setTitleFlag(bool bottomLine);
    void setFixedCursor(bool fixed) { m_fixedCursor = fixed; }
    // Sets the close button's picture strip and, only when the background
    // file exists, paints it as the bar's background (a missing file leaves
    // the background as it was).
    void setSkin(const QString &backgroundPath, const QString &closeStripPath, int stateCount);
    QString backgroundPath() const { return m_backgroundPath; }

    bool isDragging() const { return m_dragging; }
    bool bottomLine() const { return m_bottomLine; }
    TvCustomButton *closeButton() const { return m_closeButton; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *iconLabel() const { return m_iconLabel; }

signals:
    void signalClickClose();
    void signalDblClick();
    void sigClick();

protected:
    // Takes the picture when the file exists; false otherwise.
    bool setBackgroundPath(const QString &path);
    // Paints the background picture; false when there is none to paint.
    bool updateBackground();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setBarCursor(Qt::CursorShape shape);

    bool m_dragging = false;
    QPoint m_pressPoint;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_bottomLine = true;
    bool m_fixedCursor = false;
    TvCustomButton *m_closeButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QString m_backgroundPath;
};

#pragma once

#include <QLabel>
#include <QList>
#include <QUrl>

struct ST_EmployeeInfo;

// A person tile of the organisation panel: picture, name and department.
// An active tile (a colleague who is not offline) takes file drops and
// clicks; without a colleague the tile is a section header.
class ZelkDragLable : public QLabel
{
    Q_OBJECT

public:
    ZelkDragLable(const QString &name, const QString &department, int width, ST_EmployeeInfo *colleague,
                  QWidget *parent = nullptr);

    ST_EmployeeInfo *colleague() const { return m_colleague; }
    bool isActive() const;
    QLabel *pictureLabel() const { return m_picture; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *departmentLabel() const { return m_department; }

    static QString normalStyle();

signals:
    void sigDropEvent(ST_EmployeeInfo *pEmployee, QList<QUrl> urls);
    void sigDropMoveEvent(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkDragLable)

    ST_EmployeeInfo *m_colleague = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_department = nullptr;
    int m_width = 0;
    int m_height = 30;
};

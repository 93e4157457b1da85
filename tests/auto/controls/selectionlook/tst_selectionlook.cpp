/*
 * Opens windows, menus and dialogs one after another, selects something in each and checks the
 * colours the selection is drawn in. Each entry of cases() holds a function that brings up its
 * widget and returns a Shown: what to grab and where to look. The test grabs that widget, takes
 * the dominant colour of the background part and compares it with ZelkLook's selection colour or
 * the one the case names, then checks the text colour. Widgets made through keep() live until
 * cleanup() ends the row.
 */
#include "App/MainMenu/VekMenu.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/Settings/Feedback/QmTextEdit.h"
#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/Settings/Options/VekOptionsClickLabel.h"
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "App/Shared/ZelkMainWindowActions.h"
#include "CommonFunc/ZelkMessageCenter.h"
#include "Controls/ZelkLook.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Windows/ChooseRecipientForm.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchEdit.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Windows/ZelkRecieveFileForm.h"
#include "FileTrans/Windows/ZelkTransHistoryForm.h"
#include "Update/ZelkUpdateInfoDialog.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestWait.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Where a selection shows: the widget to grab, the part of it that only the
// selection's background covers (no text, grid or border) and the part that
// holds its text (none for a run of blanks).
struct Shown
{
    // Null in a default Shown, which is how a case reports failure, and also once the widget is
    // destroyed, so the test can check it before grabbing.
    QPointer<QWidget> surface;
    // Both rectangles are in the surface's own coordinates.
    QRect area;
    QRect text;
};

// The colour most of the area shows: glyphs and anti-aliased edges are few.
QColor dominantColour(const QImage &image, const QRect &area)
{
    // Pixels are counted by colour with alpha forced to opaque, so that two pixels differing in
    // alpha alone count as one colour.
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() within the image. If nothing is left, the loops do not run and the
    // result is black.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor(best);
}

// Sum of the channel differences, from 0 to 765; white against #222222 gives 3 * 221 = 663.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Whether the text on the ground is drawn in the colour: the pixel that
// stands out most from the ground lies nearer the colour than the ground
// (small glyphs are blended with the ground all over).
bool textDrawnIn(const QImage &image, const QRect &area, const QColor &ground, const QColor &colour)
{
    // With an empty area the loops do not run, most stays the ground and the answer is false.
    const QRect inside = area.intersected(image.rect());
    QColor most = ground;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (distance(pixel, ground) > distance(most, ground))
                most = pixel;
        }
    }
    // For white text on #222222, a blended pixel of (200, 200, 200) is 165 from white and 498 from
    // the ground, so it counts as white.
    return distance(most, colour) < distance(most, ground);
}

// The right end of a selected row: past its text, inside its grid lines.
Shown selectRow(QAbstractItemView *view, const QModelIndex &index)
{
    // The Rows flag widens the selection from the one index to its whole row.
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Clipped to the viewport because a column can reach past the visible part, where there would
    // be nothing to grab.
    const QRect cell = view->visualRect(index).intersected(view->viewport()->rect());
    // A cell with right edge 99, top 0 and height 30 gives x 89 to 94 and y 3 to 26. An invalid
    // index has an empty rectangle, so the area comes out empty and the test fails on it.
    return {view->viewport(), QRect(cell.right() - 10, cell.top() + 3, 6, cell.height() - 6), cell};
}

Shown selectTableRow(QTableWidget *table)
{
    // Cuts the table to a single row, so row 0 is the one filled here; the table takes ownership
    // of the item.
    table->setRowCount(1);
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("a")));
    return selectRow(table, table->model()->index(0, 0));
}

// All text selected; the area lies over the run of spaces in its middle.
Shown selectText(QTextEdit *edit)
{
    edit->setPlainText(QStringLiteral("a") + QString(40, QLatin1Char(' ')) + QStringLiteral("a"));
    edit->selectAll();
    QTextCursor at(edit->document());
    // Position 4 lies after the "a" and three blanks, with 37 more blanks to its right, so the 16
    // pixel wide area meets no glyph.
    at.setPosition(4);
    const QRect cursor = edit->cursorRect(at);
    // cursorRect() is in viewport coordinates, hence the viewport as surface. The empty text
    // rectangle makes the test skip the text colour.
    return {edit->viewport(), QRect(cursor.x() + 2, cursor.y() + 2, 16, cursor.height() - 4), QRect()};
}

// The menu open with its first enabled entry under the pointer.
Shown highlightEntry(QMenu *menu)
{
    // popup() returns at once, where exec() would block until the menu closed.
    menu->popup(QPoint(40, 40));
    QAction *entry = nullptr;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            entry = action;
            break;
        }
    }
    if (!entry || !QTest::qWaitForWindowExposed(menu))
        return {};
    // Highlights the entry without moving the real pointer.
    menu->setActiveAction(entry);
    // For an entry from x 0 to 199 the background part spans 185 to 192 and the text part 40 to
    // 179, so the two do not overlap.
    const QRect r = menu->actionGeometry(entry);
    // The text starts past the entry's picture.
    return {menu, QRect(r.right() - 14, r.top() + 3, 8, r.height() - 6), r.adjusted(40, 0, -20, 0)};
}

// The combo's list open, its current entry chosen.
Shown openList(QComboBox *combo)
{
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // The list opens in a window of its own, so that window is the one to wait for.
    if (!QTest::qWaitForWindowExposed(list->window()))
        return {};
    return selectRow(list, list->currentIndex());
}

// Enough of a main window for the shared main menu to be built.
class MainWindowStandIn : public QWidget, public ZelkMainWindowActions
{
public:
    QWidget *actionsWindow() override { return this; }
    // The entries are only highlighted, not triggered, so quitting and closing have nothing to do.
    void askPagesWhetherToQuit() override {}
    void closeFromMenu() override {}
};

} // namespace

// Every list, tree, table, combo list, menu and text of the programs shows
// the one selection look; a window that names its own colour keeps it.
class TestSelectionLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each row, also after a failed one, so no popup or window is carried
    // over into the next.
    void cleanup();
    void selectionTakesTheOneLookUnlessNamed_data();
    void selectionTakesTheOneLookUnlessNamed();

private:
    struct Case
    {
        const char *name;
        // Runs only when called: building the list of cases opens no window.
        std::function<Shown()> show;
        QColor named; // the window's own colours; invalid: the one look
        // Read only when named is valid.
        QColor namedText;
    };
    QVector<Case> cases();
    template<class W, class... Args>
    W *keep(Args &&...args)
    {
        // m_kept owns the widget; the returned pointer is good until cleanup() clears the list.
        auto *widget = new W(std::forward<Args>(args)...);
        m_kept.emplace_back(widget);
        return widget;
    }
    // Shown and laid out, as a user sees it.
    static bool shown(QWidget *window)
    {
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    // Declared before m_kept and so destroyed after it, which leaves the environment in place as
    // long as a kept widget exists.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::vector<std::unique_ptr<QWidget>> m_kept;
};

void TestSelectionLook::initTestCase()
{
    m_env = std::make_unique<ZelkTestEnvironment>();
    m_env->useSourceResources();
    ZelkLook::applyToApplication();
}

void TestSelectionLook::cleanup()
{
    // Closing one popup can bring another to the front, as with nested menus, so the active one is
    // asked for again until there is none.
    for (QWidget *popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
        popup->close();
    m_kept.clear();
}

// Called once for the row names and again in each row. The list is the same each time, so an index
// from the first call fits the later ones.
QVector<TestSelectionLook::Case> TestSelectionLook::cases()
{
    return {
        // The main program.
        {"main menu", [this] {
             auto *window = keep<MainWindowStandIn>();
             qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(window->winId())));
             return highlightEntry(ZelkMainWindowCommon::instance()->createMainMenu(window));
         }, QColor(0x22, 0x22, 0x22), Qt::white},
        {"function menu", [this] { return highlightEntry(new VekMenu(keep<QWidget>())); }, {}},
        {"options categories", [this] {
             auto *dialog = keep<VekOptionsSettingDialog>();
             if (!shown(dialog))
                 return Shown{};
             dialog->body()->slotShowCategor(1);
             // The categories are labels and not rows of a view, so the label of the category just
             // chosen is itself the surface. This case names its own grey and black.
             QWidget *label = dialog->body()->categories().at(1).first;
             return Shown{label, QRect(label->width() - 12, 4, 8, label->height() - 8), label->rect()};
         }, QColor(0xc1, 0xc1, 0xc1), Qt::black},
        {"feedback kinds", [this] {
             auto *frame = keep<VekFeedBackFrame>();
             return shown(frame) ? openList(frame->kindBox()) : Shown{};
         }, {}},
        {"feedback text", [this] {
             auto *frame = keep<VekFeedBackFrame>();
             return shown(frame) ? selectText(frame->descriptionEdit()) : Shown{};
         }, {}},
        {"feedback text menu", [this] {
             auto *frame = keep<VekFeedBackFrame>();
             return highlightEntry(frame->descriptionEdit()->createEditMenu());
         }, {}},
        {"message centre", [] {
             ZelkMessageCenter::insertMsg(QStringLiteral("a"), msgWarning);
             // insertMsg() hands back no widget, so the table is looked for among all widgets by
             // its three columns, a filled row and its first caption. It is not put in m_kept, so
             // cleanup() does not delete it.
             for (QWidget *widget : QApplication::allWidgets()) {
                 auto *table = qobject_cast<QTableWidget *>(widget);
                 if (table && table->columnCount() == 3 && table->rowCount() > 0
                     && table->horizontalHeaderItem(0)->text() == QStringLiteral("时间")) {
                     if (!shown(table->window()))
                         return Shown{};
                     // The whole row is selected but measured in its last column.
                     return selectRow(table, table->model()->index(0, 2));
                 }
             }
             return Shown{};
         }, {}},
        // The file-transfer plug-in's windows.
        {"send files", [this] {
             auto *window = keep<ZelkChooseFileForm>(nullptr, nullptr, nullptr);
             return shown(window) ? selectTableRow(window->findChild<QTableWidget *>(QStringLiteral("tableWidget")))
                                  : Shown{};
         }, {}},
        {"receive files", [this] {
             auto *window = keep<ZelkRecieveFileForm>(nullptr);
             return shown(window) ? selectTableRow(window->findChild<QTableWidget *>(QStringLiteral("tableWidget")))
                                  : Shown{};
         }, {}},
        {"history colleagues", [this] {
             auto *window = keep<ZelkTransHistoryForm>();
             if (!shown(window))
                 return Shown{};
             QTreeWidget *tree = window->treeWidget();
             // Emptied first, so the item added next is sure to be row 0.
             tree->clear();
             tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("a")}));
             return selectRow(tree, tree->model()->index(0, 0));
         }, {}},
        {"history transfers", [this] {
             auto *window = keep<ZelkTransHistoryForm>();
             return shown(window) ? selectTableRow(window->tableWidget()) : Shown{};
         }, {}},
        {"history text", [this] {
             auto *window = keep<ZelkTransHistoryForm>();
             return shown(window) ? selectText(window->findChild<QTextEdit *>()) : Shown{};
         }, {}},
        {"recipient tree", [this] {
             auto *window = keep<ChooseRecipientForm>(nullptr, nullptr, nullptr);
             if (!shown(window))
                 return Shown{};
             window->model()->appendRow(new QStandardItem(QStringLiteral("a")));
             QTreeView *tree = window->treeView();
             // The item was appended after any rows the model already had, so it is the last one
             // and not row 0.
             return selectRow(tree, window->model()->index(window->model()->rowCount() - 1, 0));
         }, {}},
        {"recipient table", [this] {
             auto *window = keep<ChooseRecipientForm>(nullptr, nullptr, nullptr);
             return shown(window) ? selectTableRow(window->tableWidget()) : Shown{};
         }, {}},
        {"colleague search menu", [this] {
             auto *edit = keep<ZelkEmployeeSearchEdit>();
             edit->setText(QStringLiteral("a"));
             return highlightEntry(edit->createContextMenu());
         }, {}},
        // The updater.
        {"update notes", [this] {
             auto *dialog = keep<ZelkUpdateInfoDialog>(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"));
             return shown(dialog) ? selectText(dialog->bodyTextEdit()) : Shown{};
         }, {}},
        // Qt's own dialogs, as the programs open them.
        {"file dialog", [this] {
             // Written before the dialog opens on the folder, so the listing has a row to select.
             m_env->writeFile(QStringLiteral("pick/a.txt"), "a");
             auto *dialog = keep<QFileDialog>(nullptr, QString(), m_env->path(QStringLiteral("pick")));
             // Has to be set before the dialog is shown: a native dialog would have no Qt views to
             // find or grab.
             dialog->setOption(QFileDialog::DontUseNativeDialog);
             if (!shown(dialog))
                 return Shown{};
             QAbstractItemView *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
             // Qt's dialog holds both a list and a detail view and shows one of them; a selection
             // can be grabbed only from the visible one.
             if (!view->isVisible())
                 view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
             // The listing loads in the background. If no row turns up in time, the case returns
             // an empty Shown and fails.
             if (!QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 0; }, ZelkTestHangMs))
                 return Shown{};
             return selectRow(view, view->model()->index(0, 0, view->rootIndex()));
         }, {}},
    };
}

void TestSelectionLook::selectionTakesTheOneLookUnlessNamed_data()
{
    QTest::addColumn<int>("which");
    const QVector<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).name) << i;
}

void TestSelectionLook::selectionTakesTheOneLookUnlessNamed()
{
    QFETCH(int, which);
    const Case c = cases().at(which);
    const Shown shown = c.show();
    // Catches a case that gave up, a surface destroyed meanwhile and an area squeezed to nothing.
    QVERIFY2(shown.surface && !shown.area.isEmpty(), "nothing selected to look at");
    const QImage image = shown.surface->grab().toImage();
    const QColor seen = dominantColour(image, shown.area);
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR")) {
        // Drawn on a copy, so the red mark cannot get into the pixels checked below.
        QImage marked = image;
        QPainter marker(&marked);
        marker.setPen(Qt::red);
        // Shifted by one pixel so that the frame runs just outside the measured area.
        marker.drawRect(shown.area.adjusted(-1, -1, 0, 0));
        marker.end();
        marked.save(qEnvironmentVariable("ZELK_SHOT_DIR") + QStringLiteral("/selection-")
                    + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png"));
    }
    const QColor expected = c.named.isValid() ? c.named : ZelkLook::selection();
    // An exact match, because the area is plain background. Comparing rgb() leaves alpha and
    // QColor's internal colour model out of it.
    QVERIFY2(seen.rgb() == expected.rgb(),
             qPrintable(QStringLiteral("%1 where %2 belongs").arg(seen.name(), expected.name())));
    // The background already matches here, so seen serves as the ground the text must stand out
    // from.
    const QColor text = c.named.isValid() ? c.namedText : ZelkLook::selectionText();
    QVERIFY2(shown.text.isEmpty() || textDrawnIn(image, shown.text, seen, text),
             qPrintable(QStringLiteral("selected text not in %1").arg(text.name())));
}

QTEST_MAIN(TestSelectionLook)
#include "tst_selectionlook.moc"

/*
 * Checks the XML helpers against real QDomDocument trees and real files: building elements,
 * leaving out attributes that hold their default, and saving a document. The save tests write into
 * a temporary folder, read the bytes back and parse them again, so both the file and the document
 * in memory are judged. The locale codec is set to GBK before the first test and stays so for the
 * rest, which makes a save that leans on the locale show up as wrong bytes.
 */
#include "Base/TvXmlUtils.h"
#include "ZelkTestEnvironment.h"
#include "../BaseTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using namespace BaseTestFiles;

class TestXmlUtils : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot once, before the first test. The codec is global to the process, so
    // it holds for the later tests too.
    void initTestCase()
    {
        // A machine whose locale is GBK: the file must still be UTF-8, as
        // its declaration says.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("GBK"));
    }

    void addChildElement()
    {
        // The leading comment gives the document a child that is not an element, so the root has
        // to be found as the document element and not as the first child.
        QDomDocument doc;
        doc.appendChild(doc.createComment("c"));
        // The leading :: is needed: inside the class the slot of the same name hides the global
        // helper.
        QDomElement root = ::addChildElement(doc, "root");
        QDomElement a = ::addChildElement(root, "a");
        QDomElement b = ::addChildElement(root, "b");
        QCOMPARE(doc.documentElement().tagName(), QString("root"));
        QCOMPARE(root.firstChildElement().tagName(), QString("a"));
        QCOMPARE(root.lastChildElement().tagName(), QString("b"));
        QCOMPARE(a.ownerDocument(), doc);
        QCOMPARE(b.parentNode(), QDomNode(root));
    }

    void setAttributeUnlessDefault_data()
    {
        QTest::addColumn<QString>("existing"); // empty: no attribute yet
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("defaultValue");
        // A separate column, because attribute() gives an empty string for a missing attribute and
        // for an empty one alike.
        QTest::addColumn<bool>("hasAfter");
        QTest::addColumn<QString>("valueAfter");
        QTest::newRow("default on new: nothing") << "" << "0" << "0" << false << "";
        // An attribute that is already there is overwritten and not removed: 5 becomes 0 although
        // 0 is the default.
        QTest::newRow("default on existing: set") << "5" << "0" << "0" << true << "0";
        QTest::newRow("other on new: added") << "" << "3" << "0" << true << "3";
        QTest::newRow("other on existing: set") << "5" << "3" << "0" << true << "3";
    }
    void setAttributeUnlessDefault()
    {
        QFETCH(QString, existing);
        QFETCH(QString, value);
        QFETCH(QString, defaultValue);
        QFETCH(bool, hasAfter);
        QFETCH(QString, valueAfter);
        QDomDocument doc;
        QDomElement e = doc.createElement("e");
        if (!existing.isEmpty())
            e.setAttribute("n", existing);
        ::setAttributeUnlessDefault(e, "n", value, defaultValue);
        QCOMPARE(e.hasAttribute("n"), hasAfter);
        QCOMPARE(e.attribute("n"), valueAfter);
    }

    void saveAddsDeclarationAndWritesUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.xml");
        QDomDocument doc;
        QDomElement root = doc.createElement("settings");
        doc.appendChild(root);
        QDomElement item = ::addChildElement(root, "item");
        item.setAttribute("name", QString::fromUtf8("默认皮肤"));
        QVERIFY(saveXmlFile(doc, path));
        // The save puts the declaration into the caller's document as well as into the file, which
        // is why a second save finds one and adds none.
        QVERIFY(doc.firstChild().isProcessingInstruction());
        const QByteArray bytes = readFile(path);
        // Qt writes the declaration from the stream's codec.
        QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n <item"), bytes.constData());
        QVERIFY(bytes.contains(QString::fromUtf8("默认皮肤").toUtf8()));
        QDomDocument back;
        QVERIFY(back.setContent(bytes));
        QCOMPARE(back.documentElement().firstChildElement("item").attribute("name"), QString::fromUtf8("默认皮肤"));
        // Saving again does not add a second declaration.
        QVERIFY(saveXmlFile(doc, path));
        QCOMPARE(readFile(path).count("<?xml"), 1);
    }

    void saveKeepsAnExistingDeclaration()
    {
        QTemporaryDir dir;
        QDomDocument doc;
        QVERIFY(doc.setContent(QByteArray("<?xml version=\"1.0\"?><r/>")));
        // Taken before the save, so the comparison below shows that a document with its own
        // declaration comes out of saving unaltered.
        const QString before = doc.toString();
        QVERIFY(saveXmlFile(doc, dir.filePath("r.xml")));
        QCOMPARE(doc.toString(), before);
    }

    void savedFileReadsBack_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("element only") << QByteArray("<r a=\"1\"><c/></r>");
        QTest::newRow("comment first") << QByteArray("<!-- kept --><r a=\"1\"><c/></r>");
        QTest::newRow("comments around") << QByteArray("<!-- one --><!-- two --><r a=\"1\"><c/></r><!-- after -->");
    }

    void savedFileReadsBack()
    {
        // Comments before the root survive a save: the declaration goes in
        // front of everything, and nothing ahead of it is dropped.
        QFETCH(QByteArray, source);
        QDomDocument doc;
        QVERIFY(doc.setContent(source));
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xml");
        QVERIFY(saveXmlFile(doc, path));
        const QByteArray bytes = readFile(path);
        QVERIFY2(bytes.startsWith("<?xml "), bytes.constData());
        QDomDocument back;
        QString why;
        QVERIFY2(back.setContent(bytes, &why), qPrintable(why + "\n" + QString::fromUtf8(bytes)));
        QCOMPARE(back.documentElement().tagName(), QString("r"));
        QCOMPARE(back.documentElement().attribute("a"), QString("1"));
        QVERIFY(!back.documentElement().firstChildElement("c").isNull());
        // Counts the comments on both sides, three in the last row, so a comment lost before or
        // after the root is noticed.
        QCOMPARE(bytes.count("<!--"), source.count("<!--"));
    }

    void failedSaveKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QDomDocument doc;
        doc.appendChild(doc.createElement("r"));
        // The parent folder does not exist and is not created by saving.
        QVERIFY(!saveXmlFile(doc, dir.filePath("missing-folder/r.xml")));
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        // A folder already has this name, so the save must fail and leave the folder standing.
        QVERIFY(!saveXmlFile(doc, dir.filePath("taken")));
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
        // Saving replaces the old file whole, leaving no temporary behind.
        const QString path = dir.filePath("keep.xml");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("<old/>");
        old.close();
        QVERIFY(saveXmlFile(doc, path));
        QVERIFY(readFile(path).contains("<r/>"));
        // QDir::Hidden also lists a temporary file whose name starts with a dot, while QDir::Files
        // leaves out the folder "taken" made above.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.xml"});
    }
};

ZELK_TEST_MAIN(TestXmlUtils)
#include "tst_xmlutils.moc"

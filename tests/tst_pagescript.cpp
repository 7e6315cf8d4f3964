/*
 * Evaluates the scripts PageScript builds in a real QJSEngine instead of comparing their text, so
 * any escaping passes if it yields the right value. One test feeds a table of awkward strings
 * through literal(); the other runs the page calls against stub functions and reads back the
 * recorded arguments. Each run makes its own engine, so no globals carry over.
 */
#include "import/pagescript.h"

#include <QJSEngine>
#include <QtTest>

// Texts from the page (post ids, prompts, addresses) go back into page
// scripts; a JavaScript engine must read each literal as exactly the text.
class TestPageScript : public QObject
{
    Q_OBJECT

private slots:
    void literalReadsBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("abc-123");
        QTest::newRow("empty") << QString();
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"");
        QTest::newRow("backslashes") << QStringLiteral("a\\b\\\\c\\");
        // Older JavaScript engines also treat U+2028 and U+2029 as line ends, which may not stand
        // raw inside a string literal.
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\u2028four\u2029");
        QTest::newRow("script end") << QStringLiteral("</script><script>alert(1)</script>");
        QTest::newRow("controls") << QString::fromUtf16(u"nul\u0000bell\u0007del\u007f");
        QTest::newRow("breakout") << QStringLiteral("'); window.evil = 1; ('");
        QTest::newRow("non-latin") << QStringLiteral("猫 🐈 ünïcode");
    }
    void literalReadsBackExactly()
    {
        QFETCH(QString, text);
        QJSEngine engine;
        const QJSValue value = engine.evaluate(PageScript::literal(text));
        // Checked first, so a syntax error is reported with its message and not as a mere
        // mismatch.
        QVERIFY2(!value.isError(), qPrintable(value.toString()));
        QCOMPARE(value.toString(), text);
        QVERIFY(engine.globalObject().property("evil").isUndefined());
    }

    void pageCallsPassEachArgumentAsOneString()
    {
        QJSEngine engine;
        engine.evaluate("var calls = [];"
                        "window = { grokCheckHD: function(a, b) { calls.push([a, b]); },"
                        "           grokUnlikePost: function(a) { calls.push([a]); },"
                        "           grokRequestUpscale: function(a) { calls.push([a]); } };");
        // Unescaped, the quotes would split this into two arguments and the final backslash would
        // swallow the closing quote.
        const QString odd = QStringLiteral("x', 'y\\");
        engine.evaluate(PageScript::checkHD(odd, QStringLiteral("https://h/a'b")));
        engine.evaluate(PageScript::unlikePost(odd));
        engine.evaluate(PageScript::requestUpscale(odd));
        QCOMPARE(engine.evaluate("JSON.stringify(calls)").toString(),
                 QStringLiteral("[[\"x', 'y\\\\\",\"https://h/a'b\"],[\"x', 'y\\\\\"],[\"x', 'y\\\\\"]]"));
    }
};

QTEST_GUILESS_MAIN(TestPageScript)
#include "tst_pagescript.moc"

/*
 * Checks that THalvexXMLBeanParser::ParseXMLToBean and THalvexXMLParser::LoadXML both refuse input
 * just past the size, node-count and attributes-per-element caps with the same error text. It also
 * checks that documents at or within those caps still parse. The helpers build the oversized
 * inputs by repetition.
 */
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include <gtest/gtest.h>

namespace {

QByteArray repeated(const QByteArray &part, qsizetype times)
{
    QByteArray out;
    // Reserving part.size() * times bytes up front means the loop never reallocates, even for
    // inputs near MaxDocumentBytes.
    out.reserve(part.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += part;
    return out;
}

// Builds one element e with count attributes named a0 to a{count-1}, each with value "v", inside
// root/body/response; count 2 gives <e a0="v" a1="v"/>.
QByteArray elementWithAttributes(qsizetype count)
{
    QByteArray tag = "<root><body><response><e";
    for (qsizetype i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "=\"v\"";
    return tag + "/></response></body></root>";
}

} // namespace

TEST(XmlBounds, InputsPastABoundAreRefusedNamingTheBound)
{
    struct Case
    {
        const char *what;
        QByteArray text;
        const char *error; // part of the error text
    };
    // Each "x<a/>" adds a text node and an element, so MaxNodeCount / 2 + 1 repetitions pass the
    // cap; with a cap of 10, six repetitions give twelve nodes before root and body are counted.
    const Case cases[] = {
        {"one byte past the size cap", QByteArray(THalvexXMLParser::MaxDocumentBytes + 1, ' '), "大小上限"},
        {"one element past the node cap",
         "<root><body>" + repeated("<a/>", THalvexXMLParser::MaxNodeCount) + "</body></root>",
         "节点数超过上限"},
        {"text runs count as nodes",
         "<root><body>" + repeated("x<a/>", THalvexXMLParser::MaxNodeCount / 2 + 1) + "</body></root>",
         "节点数"},
        {"one attribute past the cap", elementWithAttributes(THalvexXMLParser::MaxAttributesPerElement + 1),
         "属性数超过上限"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_EQ(THalvexXMLBeanParser::ParseXMLToBean(c.text, &error), nullptr);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        THalvexXMLParser parser;
        EXPECT_FALSE(parser.LoadXML(c.text));
        // Both entry points must report the same text, so the parser's LastError is compared with
        // the bean parser's message.
        EXPECT_EQ(parser.LastError(), error);
    }
}

TEST(XmlBounds, DocumentsWithinTheBoundsStillParse)
{
    struct Case
    {
        const char *what;
        QByteArray text;
    };
    const Case cases[] = {
        {"attributes up to the cap", elementWithAttributes(THalvexXMLParser::MaxAttributesPerElement)},
        {"markup characters in values, comments and CDATA are no attributes or elements",
         "<root><body><response><e a=\"x=y>z\" b='=\"='><!-- <a/><a/> = = --><![CDATA[<a/>=]]></e>"
         "</response></body></root>"},
        {"a blank-separated reply",
         "<root>\n  <head>\n    <service><replyCode>0</replyCode></service>\n  </head>\n"
         "  <body><response><n>1</n></response></body>\n</root>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The error starts non-empty so the test proves that a successful parse clears it.
        QString error = QStringLiteral("unset");
        EXPECT_NE(THalvexXMLBeanParser::ParseXMLToBean(c.text, &error), nullptr);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Exactly MaxNodeCount elements with no wrapper sit at the cap and pass; the refused case adds
    // root and body on top of that.
    EXPECT_TRUE(THalvexXMLParser::CheckBounds(repeated("<a/>", THalvexXMLParser::MaxNodeCount)).isEmpty());
}

/*
 * Tests the pull reader TXmlReader token by token, its error messages and exception classes, its
 * state and element path, and how long values are split into portions. It also covers the entity
 * helpers, the buffered TTextReader and reference-counted objects in lists. tokensOf drives a
 * reader to xrtEof and flattens each token to a letter, name and value, so one string compares a
 * whole token stream.
 */
#include "framework/core/xml/XUtils.h"
#include "framework/core/xml/XXml.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

// Indexed by TXmlReaderTokenType, so the letters follow the enum order. The cases show P for an
// instruction, D for a document type, C for a comment, X for CDATA, B and E for element begin and
// end, A for an attribute and T for text.
const char *const kTokenLetters = "PDCXBEAT";

// The tokens of a text as "<letter>name=value" joined by "|"; an error ends the list with
// "!<class>:<message without the common prefix>".
QByteArray tokensOf(const QByteArray &text)
{
    TXmlReader reader;
    reader.OpenXml(text);
    QList<QByteArray> tokens;
    try {
        for (TXmlReaderTokenType t = reader.ReadNextToken(); t != xrtEof; t = reader.ReadNextToken())
            tokens << kTokenLetters[t] + reader.Name() + "=" + reader.Value();
    } catch (const EHalvexError &e) {
        const QString prefix = QString::fromUtf8("Ошибка в XML-документе: ");
        QString message = e.Message();
        // The prefix is stripped only when present, so messages without it are kept whole.
        if (message.startsWith(prefix))
            message = message.mid(prefix.size());
        // The class name separates checks raised as EXmlReader from those raised as the base
        // EHalvexError.
        tokens << "!" + QByteArray(e.ClassName()) + ":" + message.toUtf8();
    }
    return tokens.join('|');
}

} // namespace

TEST(XmlReader, TokenStreams)
{
    struct Case
    {
        const char *name;
        const char *xml;
        const char *tokens;
    };
    const Case cases[] = {
        {"empty element with quoted and unquoted attributes", "<e x='1' y=2/>", "Be=|Ax=1|Ay=2|Ee="},
        {"entities stay undecoded", "<a>&lt;b&gt;</a>", "Ba=|T=&lt;b&gt;|Ea="},
        {"blanks outside skipped, inside kept", "  \r\n<r> <a/> <b></b> </r>\n ",
         "Br=|T= |Ba=|Ea=|T= |Bb=|Eb=|T= |Er="},
        {"document type keeps the inner declaration", "<!DOCTYPE r  [<!ENTITY e \"x\">]><r/>",
         "Dr=[<!ENTITY e \"x\">]|Br=|Er="},
        {"declaration, comment and CDATA", "<?xml version=\"1.0\"?><r><!--c-d--><![CDATA[<x>]]  ></r>",
         "Pxml=version=\"1.0\"|Br=|C=c-d|X=<x>|Er="},
        {"attributes with blanks around the equals sign", "<r a = \"1 2\" b='x\"y'>t</r>",
         "Br=|Aa=1 2|Ab=x\"y|T=t|Er="},
        {"end tag with blanks", "<r></r  >", "Br=|Er="},
        {"open elements at the end are no error", "<r><a>x", "Br=|Ba=|T=x"},
        {"empty text", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokensOf(c.xml), QByteArray(c.tokens)) << c.name;

    // A NUL byte is a character like any other.
    EXPECT_EQ(tokensOf(QByteArray("<r>a\0b</r>", 10)), QByteArray("Br=|T=a\0b|Er=", 13));
}

TEST(XmlReader, ErrorsWithMessageAndClass)
{
    struct Case
    {
        const char *xml;
        const char *error;
    };
    const Case cases[] = {
        {"<", "EHalvexError:неожидаемое завершение текста"},
        {"<!x>", "EHalvexError:неизвестная специальная инструкция"},
        {"x<r/>", "EHalvexError:текст вне элемента"},
        {"<r/>x", "EHalvexError:текст вне элемента"},
        {"<? ?>", "EXmlReader:не задано имя в обрабатывающей инструкции"},
        {"<?a b", "EXmlReader:ожидается \"?>\""},
        {"<!DOCTYPE >", "EXmlReader:не задано имя в типе документа"},
        {"<!DOCTYPE r [<x>", "EXmlReader:ожидается \">\" для типа документа"},
        {"<r><!--x->", "EXmlReader:ожидается \"-->\""},
        {"<r><![CDATA[x]]y", "EHalvexError:ожидается \"]]>\""},
        {"<r><![CDATA[x]", "EXmlReader:ожидается \"]]\""},
        {"<r", "EXmlReader:ожидается \">\" для открывающего тэга элемента"},
        {"< >", "EXmlReader:не задано имя открывающего тэга элемента"},
        {"<r></r x", "EXmlReader:ожидается \">\" для закрывающего тэга элемента"},
        {"<r></s>", "EHalvexError:несоответствие имени закрывающего тэга имени открывающему"},
        {"<r></R>", "EHalvexError:несоответствие имени закрывающего тэга имени открывающему"},
        {"</r>", "EHalvexError:несоответствие имени закрывающего тэга имени открывающему"},
        {"<r></>", "EXmlReader:не задано имя закрывающего тэга элемента"},
        {"<r/x>", "EXmlReader:ожидается \"/>\""},
        {"<r x>", "EXmlReader:ожидается \"=\" для атрибута элемента"},
        {"<r =1>", "EXmlReader:не задано имя атрибута элемента"},
        {"<r x= ", "EXmlReader:не задано значение атрибута элемента"},
        {"<r x='1", "EXmlReader:ожидается атрибут элемента"},
    };
    for (const Case &c : cases) {
        const QByteArray tokens = tokensOf(c.xml);
        // The error marker follows any tokens read before the failure; only the part after '!' is
        // compared.
        const qsizetype bang = tokens.indexOf('!');
        ASSERT_GE(bang, 0) << c.xml << " gave " << tokens.constData();
        EXPECT_EQ(QString::fromUtf8(tokens.mid(bang + 1)), QString::fromUtf8(c.error)) << c.xml;
    }
}

TEST(XmlReader, StateAndElementPath)
{
    TXmlReader reader;
    // The tags are never closed, which the reader allows. After a and b, reading c's begin leaves
    // the reader in xrsReadElement until its attribute is read.
    reader.OpenXml("<a><b><c x='1'>");
    EXPECT_FALSE(reader.EndOfXml());
    reader.ReadNextToken();
    reader.ReadNextToken();
    EXPECT_EQ(reader.State(), xrsScan);
    EXPECT_EQ(reader.ReadNextToken(), xrtElementBegin);
    EXPECT_EQ(reader.State(), xrsReadElement);
    EXPECT_EQ(reader.ElementLevel(), 3);
    // The path joins the open element names with backslashes, matching level 3.
    EXPECT_EQ(reader.ElementPath(), QByteArray("a\\b\\c"));
    EXPECT_EQ(reader.ReadNextToken(), xrtElementAttribute);
    EXPECT_EQ(reader.State(), xrsScan);
    EXPECT_EQ(reader.ReadNextToken(), xrtEof);
    EXPECT_TRUE(reader.EndOfXml());
    // Close resets the element level to 0.
    reader.Close();
    EXPECT_EQ(reader.ElementLevel(), 0);
}

// Long values in portions: the terminator may fall anywhere around a portion's end, and the
// portions joined give the whole value.
TEST(XmlReader, PortionsJoinToTheWholeValueWhereverTheTerminatorFalls)
{
    struct Kind
    {
        const char *name;
        QByteArray open, close;
        TXmlReaderTokenType type;
        char tailChar; // a character that starts the terminator, placed just before the end
    };
    const Kind kinds[] = {
        {"comment", "<!--", "-->", xrtComment, '-'},
        {"CDATA", "<![CDATA[", "]]>", xrtCData, ']'},
        {"text", "", "", xrtText, '>'},
    };
    for (const Kind &kind : kinds) {
        // The lengths sit around 8191 and 16383. With portion size 1, values from 8191 bytes up
        // arrive in more than one portion and shorter ones in a single portion.
        for (const int length : {8188, 8189, 8190, 8191, 8192, 8193, 16380, 16381, 16382, 16383, 16384}) {
            for (const bool tail : {false, true}) {
                QByteArray value(length, 'v');
                if (tail)
                    value[length - 2] = kind.tailChar;
                TXmlReader reader;
                reader.SetPortionSize(1);
                reader.OpenXml("<r>" + kind.open + value + kind.close + "</r>");
                ASSERT_EQ(reader.ReadNextToken(), xrtElementBegin);
                QByteArray joined;
                int portions = 0;
                for (;;) {
                    ASSERT_EQ(reader.ReadNextToken(), kind.type) << kind.name << " " << length;
                    // Only the first portion reports BeginOfValue; EndOfValue marks the last one
                    // and ends the loop.
                    EXPECT_EQ(reader.BeginOfValue(), portions == 0) << kind.name << " " << length;
                    joined += reader.Value();
                    ++portions;
                    if (reader.EndOfValue())
                        break;
                    // Caps the loop so a reader that never reports EndOfValue fails instead of
                    // hanging.
                    ASSERT_LT(portions, 10);
                }
                EXPECT_EQ(joined, value) << kind.name << " " << length << " tail " << tail;
                EXPECT_EQ(portions > 1, length >= 8191) << kind.name << " " << length;
                EXPECT_EQ(reader.ReadNextToken(), xrtElementEnd) << kind.name << " " << length;
                EXPECT_EQ(reader.ReadNextToken(), xrtEof);
            }
        }
    }
}

TEST(XmlReader, WholeValuesWithoutPortionSize)
{
    // Without SetPortionSize, the 20000-byte comment comes as one whole value.
    const QByteArray value(20000, 'c');
    TXmlReader reader;
    reader.OpenXml("<r><!--" + value + "--></r>");
    reader.ReadNextToken();
    EXPECT_EQ(reader.ReadNextToken(), xrtComment);
    EXPECT_TRUE(reader.EndOfValue());
    EXPECT_EQ(reader.Value(), value);
}

TEST(XmlUtils, Entities)
{
    // Encoding escapes the five characters & < > " '. Decoding reverses only those five, once, so
    // "&amp;lt;" becomes "&lt;" while numeric references and &nbsp; stay as written.
    EXPECT_EQ(EncodeHtmlString("a<b&c"), QByteArray("a&lt;b&amp;c"));
    EXPECT_EQ(DecodeHtmlString("&amp;lt;"), QByteArray("&lt;"));
    const QByteArray all = "&<>\"' &amp;";
    EXPECT_EQ(EncodeHtmlString(all), QByteArray("&amp;&lt;&gt;&quot;&apos; &amp;amp;"));
    EXPECT_EQ(DecodeHtmlString(EncodeHtmlString(all)), all);
    EXPECT_EQ(DecodeHtmlString("&#65;&nbsp;"), QByteArray("&#65;&nbsp;"));
}

TEST(XmlUtils, TextReaderLinesAcrossBufferEnds)
{
    // Buffer sizes 1 to 3 force line ends, including a CRLF pair, to fall across refills; 4096
    // holds the whole text.
    for (const quint16 size : {1, 2, 3, 4096}) {
        QBuffer stream;
        // CRLF, LF-CR, a lone CR and a lone LF each end exactly one line, which gives x, an empty
        // line, y, z and w.
        stream.setData("x\r\n\r\ny\n\rz\rw");
        stream.open(QIODevice::ReadOnly);
        TTextReader reader(&stream, size);
        QList<QByteArray> lines;
        while (!reader.Eof())
            lines << reader.ReadLine();
        EXPECT_EQ(lines, (QList<QByteArray>{"x", "", "y", "z", "w"})) << size;

        // Offset 3 is just past "x\r\n", so the next line read is the empty one.
        reader.SetPos(3);
        EXPECT_EQ(reader.GetPos(), 3);
        char buf[3];
        reader.ReadLineToBuf(buf, 2);
        EXPECT_STREQ(buf, "") << size;
        reader.ReadLineToBuf(buf, 2);
        EXPECT_STREQ(buf, "y") << size;
        // Reading "y" consumed its LF-CR pair, so the next character is 'z'.
        EXPECT_EQ(reader.ReadChar(), 'z');
    }
}

namespace {
// Logs OnFree and the destructor call, so the test can check that the last release runs both, and
// in which order.
struct Probe : TRefObject
{
    explicit Probe(QList<QByteArray> *log) : log(log) {}
    ~Probe() override { *log << "destroyed"; }
    void OnFree() override { *log << "OnFree"; }
    const char *ClassName() const override { return "Probe"; }
    QList<QByteArray> *log;
};
} // namespace

TEST(XmlUtils, ReferenceCountsAndLists)
{
    QList<QByteArray> log;
    Probe *held = nullptr;
    RO_Init(held, new Probe(&log));
    try {
        // Free on a reference-counted object raises an error instead of destroying it.
        held->Free();
        ADD_FAILURE() << "direct destruction allowed";
    } catch (const EHalvexError &e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8("Внутренняя ошибка: прямое уничтожение ссылочного объекта [Probe]"));
    }
    {
        TRefObjectList list;
        // Adding to the list takes a second reference, so the count reaches 2.
        list.Add(held);
        EXPECT_EQ(held->RefCount(), 2);
        // RO_Release drops the hold and nulls the pointer; the list still owns the probe, so
        // nothing is logged.
        RO_Release(held);
        EXPECT_TRUE(log.isEmpty());
        EXPECT_EQ(held, nullptr);
        // FreeItems drops the list's reference, which runs OnFree and then the destructor.
        list.FreeItems();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(log, (QList<QByteArray>{"OnFree", "destroyed"}));

    Probe *a = nullptr;
    RO_Init(a, new Probe(&log));
    Probe *b = a;
    // b aliases a, and AddRef gives that alias its own reference, so the count is 2.
    a->AddRef();
    // Replacing with the same object returns false and changes nothing; replacing with nullptr
    // drops b's reference and returns true.
    EXPECT_FALSE(RO_Replace(b, a));
    EXPECT_TRUE(RO_Replace(b, static_cast<Probe *>(nullptr)));
    EXPECT_EQ(a->RefCount(), 1);
    RO_Release(a);
    EXPECT_EQ(log.size(), 3);
}

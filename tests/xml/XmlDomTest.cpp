/*
 * Exercises the TXmlDDocument DOM: whitespace handling on load, decoded text and written forms,
 * file round trips, the refused hierarchy changes, moving, replacing and splitting nodes,
 * child-only selection, held nodes and the depth cap. Nodes are reference counted. RO_Init adds a
 * hold that RO_Release drops, so the tests hold fragments and detached nodes to keep them alive
 * while the tree lets go of them. load parses into a fresh document and saved writes a document
 * into a memory buffer.
 */
#include "framework/core/xml/XXmlDom.h"

#include "support/ErrorMessage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <functional>
#include <memory>

using halvex::test::errorOf;

namespace {

// Whitespace preservation is set before LoadXML because it decides whether layout-only text nodes
// are created at all.
std::unique_ptr<TXmlDDocument> load(const QByteArray &xml, bool preserve = false)
{
    auto doc = std::make_unique<TXmlDDocument>();
    doc->SetPreserveWhiteSpace(preserve);
    doc->LoadXML(xml);
    return doc;
}

QByteArray saved(const TXmlDDocument &doc)
{
    // A QBuffer with no data set writes into its own byte array, which data() returns after Save.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.Save(&out);
    return out.data();
}

} // namespace

TEST(XmlDom, WhitespaceTexts)
{
    struct Case
    {
        const char *name;
        const char *xml;
        bool preserve;
        const char *children; // node names of the root's children
    };
    // Whitespace-only text that holds a line end is dropped unless preserving; blanks on one line,
    // or text with any other character, stay as a #text node.
    const Case cases[] = {
        {"layout text dropped", "<r>\n  <a/>\n  <b/>\n</r>", false, "a,b"},
        {"layout text kept when preserving", "<r>\n  <a/>\n  <b/>\n</r>", true, "#text,a,#text,b,#text"},
        {"a blank on one line is kept", "<r><a/> <b/></r>", false, "a,#text,b"},
        {"blanks without a line end are kept", "<r>  </r>", false, "#text"},
        {"text with a line end is kept whole", "<r>\n x \n</r>", false, "#text"},
    };
    for (const Case &c : cases) {
        const auto doc = load(c.xml, c.preserve);
        QList<QByteArray> names;
        // Walks the sibling links rather than indexing, so the links are checked along with the
        // names.
        for (TXmlDNode *n = doc->DocumentElement()->FirstChild(); n; n = n->NextSibling())
            names << n->NodeName();
        EXPECT_EQ(names.join(','), QByteArray(c.children)) << c.name;
    }
    // A kept text run is stored whole, with its surrounding line ends and blanks.
    EXPECT_EQ(load("<r>\n x \n</r>")->DocumentElement()->Text(), QByteArray("\n x \n"));
}

TEST(XmlDom, LoadTextAndWrittenForms)
{
    const auto doc = load("<?xml version=\"1.0\" encoding=\"GBK\"?><!DOCTYPE r><!--top-->"
                          "<r a=\"&quot;&amp;\" p:b='2'>x&lt;<!--c--><i>y</i><![CDATA[<z>]]><?pi d?></r>");
    TXmlDNode *root = doc->DocumentElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(doc->Doctype()->NodeName(), QByteArray("r"));
    // Text joins the text, child element and CDATA contents with entities decoded, skipping the
    // comment and the processing instruction: "x<" + "y" + "<z>".
    EXPECT_EQ(root->Text(), QByteArray("x<y<z>"));
    auto *element = static_cast<TXmlDElement *>(root);
    EXPECT_EQ(element->GetAttributeValue("a"), QByteArray("\"&"));
    EXPECT_EQ(element->GetAttributeNode("p:b")->Prefix(), QByteArray("p"));
    EXPECT_EQ(element->GetAttributeNode("p:b")->BaseName(), QByteArray("b"));
    // Xml re-escapes text and attribute values and writes every attribute in double quotes; the
    // comment, CDATA and instruction are written as they were read.
    EXPECT_EQ(root->Xml(),
              QByteArray("<r a=\"&quot;&amp;\" p:b=\"2\">x&lt;<!--c--><i>y</i><![CDATA[<z>]]><?pi d?></r>"));
    // The loaded declaration is a child, so saving writes a second one.
    EXPECT_EQ(saved(*doc).count("<?xml"), 2);

    TXmlDDocument built;
    auto *r = new TXmlDElement("r");
    built.AppendChild(r);
    r->SetAttributeValue("k", "v");
    r->AppendChild(new TXmlDElement("e"));
    // Save prepends its own GBK declaration and a CRLF, and writes a childless element as <e/>.
    EXPECT_EQ(saved(built), QByteArray("<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n<r k=\"v\"><e/></r>"));

    // 8-bit text passes unchanged both ways.
    const QByteArray gbk = "\xC4\xE3\xBA\xC3";
    // Bytes above 0x7F come back from Text exactly as they went in, with no recoding.
    EXPECT_EQ(load("<r>" + gbk + "</r>")->DocumentElement()->Text(), gbk);
}

TEST(XmlDom, SaveAndLoadFiles)
{
    halvex::test::TempDir dir;
    const QString file = QString::fromStdString(dir.str()) + QStringLiteral("/a.xml");
    TXmlDDocument doc;
    doc.AppendChild(new TXmlDElement("r"));
    doc.DocumentElement()->SetText("t&");
    // Save escapes the ampersand, so Load reads the text back as "t&".
    doc.Save(file);
    TXmlDDocument again;
    again.Load(file);
    EXPECT_EQ(again.DocumentElement()->Text(), QByteArray("t&"));
    EXPECT_FALSE(errorOf([&] {
                     again.Load(QString::fromStdString(dir.str()) + QStringLiteral("/missing.xml"));
                 }).isEmpty());
}

TEST(XmlDom, HierarchyErrors)
{
    TXmlDDocument doc;
    auto *root = new TXmlDElement("r");
    doc.AppendChild(root);
    auto *text = new TXmlDText("t");
    root->AppendChild(text);
    struct Case
    {
        const char *name;
        std::function<void()> act;
        const char *message;
    };
    // Each action must raise exactly its message, compared by errorOf's result.
    const Case cases[] = {
        {"document refuses text", [&] { doc.AppendChild(new TXmlDText("x")); },
         "XML: узел \"document\" не может содержать подузел \"text\""},
        {"element refuses attribute", [&] { root->AppendChild(new TXmlDAttribute("a", "1")); },
         "XML: узел \"element\" не может содержать подузел \"attribute\""},
        {"text holds nothing", [&] { text->AppendChild(new TXmlDComment("c")); },
         "XML: узел \"text\" не может содержать подузлы"},
        {"a node cannot go below itself", [&] { root->AppendChild(root); },
         "XML: узел не может содержать сам себя или своего предка"},
        {"a list takes no node of another list", [&] { doc.ChildNodes()->Insert(text, -1); },
         "XML: Нельзя добавлять узел в два списка"},
        {"replace of a missing child", [&] { root->ReplaceChild(nullptr, root); },
         "XML: Не найден подузел для замены"},
        {"remove of a missing child", [&] { doc.RemoveChild(text); }, "XML: Не найден подузел для удаления"},
        {"document value", [&] { doc.SetNodeValue("v"); }, "XML: Нельзя изменять значение узла \"document\""},
        {"entity reference text",
         [&] {
             // The entity reference is accepted as a child of the element; only setting its text
             // is refused.
             auto *ref = new TXmlDEntityReference("e");
             root->AppendChild(ref);
             ref->SetText("x");
         },
         "XML: Нельзя изменять текст узла \"entityreference\""},
        {"missing attribute", [&] { root->NeedAttr("k"); }, "Не задан атрибут \"k\" у элемента \"r\"."},
        {"missing named item", [&] { root->Attributes()->GetValidNamedItem("k"); },
         "XML: в списке не найден узел с именем \"k\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.act), QString::fromUtf8(c.message)) << c.name;
    // After all the refused calls, the element still serializes as just the text "t".
    EXPECT_EQ(root->Xml(), QByteArray("<r>t</r>"));
}

TEST(XmlDom, MovingFragmentsReplacingAndSplitting)
{
    const auto doc = load("<r><a/><b/><c/></r>");
    TXmlDNode *r = doc->DocumentElement();
    // Moving within the same parent.
    r->AppendChild(r->FirstChild());
    EXPECT_EQ(r->Xml(), QByteArray("<r><b/><c/><a/></r>"));
    EXPECT_EQ(r->LastChild()->PreviousSibling()->NodeName(), QByteArray("c"));
    EXPECT_EQ(r->FirstChild()->PreviousSibling(), nullptr);

    auto *fragment = new TXmlDDocumentFragment();
    TXmlDNode *hold = nullptr;
    // The fragment is held because inserting it moves its children in at index 1 and leaves the
    // fragment itself empty and unlinked.
    RO_Init(hold, static_cast<TXmlDNode *>(fragment));
    fragment->AppendChild(new TXmlDElement("x"));
    fragment->AppendChild(new TXmlDElement("y"));
    EXPECT_EQ(r->InsertChild(fragment, 1), 1);
    EXPECT_EQ(r->Xml(), QByteArray("<r><b/><x/><y/><c/><a/></r>"));
    EXPECT_FALSE(fragment->HasChildNodes());
    RO_Release(hold);

    // Replacing a child by itself keeps it; by nothing removes it.
    EXPECT_EQ(r->ReplaceChild(r->LastChild(), r->LastChild()), 4);
    EXPECT_EQ(r->ReplaceChild(nullptr, r->LastChild()), 4);
    r->AppendChild(new TXmlDElement("a"));
    // b at index 0 gives way to the text, leaving "abcdef" followed by x, y, c and the re-added a.
    EXPECT_EQ(r->ReplaceChild(new TXmlDText("abcdef"), r->FirstChild()), 0);
    auto *text = static_cast<TXmlDText *>(r->FirstChild());
    // SplitText keeps the first two bytes and inserts a new sibling with the rest, so the written
    // form does not change.
    TXmlDNode *tail = text->SplitText(2);
    EXPECT_EQ(text->Data(), QByteArray("ab"));
    EXPECT_EQ(tail->NodeValue(), QByteArray("cdef"));
    EXPECT_EQ(text->NextSibling(), tail);
    EXPECT_EQ(r->Xml(), QByteArray("<r>abcdef<x/><y/><c/><a/></r>"));
    // A parentless text cannot be split. The unique_ptr guard drops the hold even while the
    // exception unwinds.
    EXPECT_EQ(errorOf([&] {
                  TXmlDNode *lone = nullptr;
                  RO_Init(lone, static_cast<TXmlDNode *>(new TXmlDText("q")));
                  std::unique_ptr<TXmlDNode, void (*)(TXmlDNode *)> guard(
                      lone, [](TXmlDNode *n) { TRefObject::Release(n); });
                  static_cast<TXmlDText *>(lone)->SplitText(1);
              }),
              QString::fromUtf8("XML: у узла не установлен родительский узел"));

    // "ab" becomes "aXY"; an insert offset past the end appends, giving "aXY!"; deleting the first
    // byte gives "XY!", whose substring at 1 of length 2 is "Y!".
    text->ReplaceData(1, 1, "XY");
    EXPECT_EQ(text->Data(), QByteArray("aXY"));
    text->InsertData(99, "!");
    text->DeleteData(0, 1);
    EXPECT_EQ(text->SubstringData(1, 2), QByteArray("Y!"));

    TXmlDNode *copy = nullptr;
    // Clones come back without a parent and are held. The deep clone copies the whole subtree; the
    // shallow clone copies only the element.
    RO_Init(copy, r->CloneNode(true));
    EXPECT_EQ(copy->Xml(), r->Xml());
    EXPECT_EQ(copy->ParentNode(), nullptr);
    TXmlDNode *shallow = nullptr;
    RO_Init(shallow, r->CloneNode(false));
    EXPECT_EQ(shallow->Xml(), QByteArray("<r/>"));
    RO_Release(copy);
    RO_Release(shallow);
}

TEST(XmlDom, ReplaceChildAnswersWhereTheReplacementStands)
{
    struct Case
    {
        const char *name;
        std::function<TXmlDNode *(TXmlDNode *r)> replacement;
        int old; // index of the child replaced
        int result;
        const char *xml;
    };
    // result is the index the replacement ends at. Moving a, index 0, onto c, index 2, first
    // removes a, so it lands at index 1. An empty fragment removes c and still answers 2.
    const Case cases[] = {
        {"a new element", [](TXmlDNode *) { return new TXmlDElement("z"); }, 1, 1, "<r><a/><z/><c/></r>"},
        {"a fragment of two",
         [](TXmlDNode *) {
             auto *fragment = new TXmlDDocumentFragment();
             fragment->AppendChild(new TXmlDElement("x"));
             fragment->AppendChild(new TXmlDElement("y"));
             return fragment;
         },
         1, 1, "<r><a/><x/><y/><c/></r>"},
        {"an empty fragment", [](TXmlDNode *) { return new TXmlDDocumentFragment(); }, 2, 2,
         "<r><a/><b/></r>"},
        {"an earlier sibling", [](TXmlDNode *r) { return r->FirstChild(); }, 2, 1, "<r><b/><a/></r>"},
        {"a later sibling", [](TXmlDNode *r) { return r->LastChild(); }, 0, 0, "<r><c/><b/></r>"},
    };
    for (const Case &c : cases) {
        const auto doc = load("<r><a/><b/><c/></r>");
        TXmlDNode *r = doc->DocumentElement();
        TXmlDNode *replacement = c.replacement(r);
        // A fragment is never inserted itself: the test keeps it alive across the call.
        TXmlDNode *hold = nullptr;
        // New elements and fragments have no parent yet, so they are held across the call;
        // releasing afterwards leaves only the tree's reference.
        if (!replacement->ParentNode())
            RO_Init(hold, replacement);
        EXPECT_EQ(r->ReplaceChild(replacement, r->ChildNodes()->Items(c.old)), c.result) << c.name;
        EXPECT_EQ(r->Xml(), QByteArray(c.xml)) << c.name;
        if (hold)
            RO_Release(hold);
    }
}

TEST(XmlDom, SelectionFindsChildrenOnly)
{
    // Selection looks only at direct children and matches names exactly, so the grandchild g and
    // the name "A" find nothing.
    const auto doc = load("<r><a><g/></a><b/><a>2</a></r>");
    TXmlDNode *r = doc->DocumentElement();
    EXPECT_EQ(r->SelectSingleNode("g"), nullptr);
    EXPECT_EQ(r->SelectSingleNode("A"), nullptr);
    EXPECT_EQ(r->SelectSingleNode("a"), r->FirstChild());
    TXmlDNodeList *list = nullptr;
    // SelectNodes returns a new list that does not own its items. Releasing it leaves the children
    // linked to r, so the count stays 3.
    RO_Init(list, r->SelectNodes("a"));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Items(1)->Text(), QByteArray("2"));
    EXPECT_FALSE(list->IsOwner());
    EXPECT_EQ(list->Items(1)->ParentNode(), r); // a plain list leaves the links alone
    RO_Release(list);
    EXPECT_EQ(r->ChildNodes()->Count(), 3);
}

TEST(XmlDom, HeldNodesOutliveTheirList)
{
    auto doc = load("<r><a x='1'><b>t</b></a></r>");
    TXmlDNode *a = nullptr;
    RO_Init(a, doc->DocumentElement()->FirstChild());
    // One reference comes from the tree, the other from the hold.
    EXPECT_EQ(a->RefCount(), 2);
    doc->DocumentElement()->RemoveChild(a);
    // Removal drops the tree's reference and clears the parent but keeps the subtree.
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(a->ParentNode(), nullptr);
    EXPECT_EQ(a->Xml(), QByteArray("<a x=\"1\"><b>t</b></a>"));
    doc->DocumentElement()->AppendChild(a);
    // Destroying the document drops its reference to the re-appended a, leaving the hold as the
    // only owner.
    doc.reset();
    // The document is gone; the held node lives on without a parent.
    EXPECT_EQ(a->ParentNode(), nullptr);
    EXPECT_EQ(a->Text(), QByteArray("t"));
    RO_Release(a);
}

TEST(XmlDom, DeepDocumentsAreRefusedNotOverflowed)
{
    // Nesting far beyond MaxDepth must raise an error instead of recursing until the stack
    // overflows.
    const int deep = 200000;
    const QByteArray tooDeep = QByteArray("<a>").repeated(deep) + QByteArray("</a>").repeated(deep);
    TXmlDDocument doc;
    EXPECT_FALSE(errorOf([&] { doc.LoadXML(tooDeep); }).isEmpty());
    // What was loaded before the error is freed with the document.

    const int depth = TXmlDDocument::MaxDepth;
    // Exactly MaxDepth nested elements still load and write back byte for byte.
    const QByteArray deepest = QByteArray("<a>").repeated(depth) + "x" + QByteArray("</a>").repeated(depth);
    TXmlDDocument ok;
    ok.LoadXML(deepest);
    EXPECT_EQ(ok.Text(), QByteArray("x"));
    EXPECT_EQ(ok.Xml(), deepest);
}

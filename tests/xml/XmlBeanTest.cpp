/*
 * Tests fix the behaviour of the XML bean layer at four levels: the item tree (TItem, TService,
 * properties, groups and sub-items), its bridge to and from records described by class info, the
 * writer's exact output and the names it refuses, and the reader's handling of replies, encodings
 * and refused documents, plus the lower THalvexXMLParser. Writer tests compare whole byte strings,
 * so any change in element order, escaping or encoding fails them. Reader tests parse a literal
 * reply and check where each part lands, including the body node that request and response can
 * share. Each test builds its own beans and files.
 */
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Every document the writer produces starts with this declaration, without an encoding attribute,
// so the expectations below prepend it.
const QByteArray kDecl = "<?xml version=\"1.0\"?>";

// Passes the bean's address to the static writer, which also accepts null.
QByteArray generate(const THalvexCommonXmlBean &bean)
{
    return THalvexXMLBeanParser::GenerateXMLFromBean(&bean);
}

// Only the empty string, a single space and "0" count as success: " 0" failing shows the code is
// not trimmed, and "00" failing shows it is not read as a number.
TEST(XmlBeanModel, ServiceSucceedsOnBlankOrZeroOnly)
{
    const struct
    {
        const char *code;
        bool succeed;
    } cases[] = {{"", true}, {" ", true}, {"0", true}, {"00", false}, {" 0", false}, {"1", false}};
    for (const auto &c : cases) {
        TService s;
        s.ReplyCode = QString::fromLatin1(c.code);
        // Streaming the code names the failing case in the test output.
        EXPECT_EQ(s.IsSucceed(), c.succeed) << '"' << c.code << '"';
    }
}

TEST(XmlBeanModel, PropertiesGroupsAndLookups)
{
    TItem item;
    item.AddProperty(QStringLiteral("userId"), QStringLiteral("1"));
    // Keys match without regard to case when added, so this replaces the value of the first entry
    // instead of adding a second one, and the count stays 1.
    item.AddProperty(QStringLiteral("USERID"), QStringLiteral("2")); // same key, other case
    EXPECT_EQ(item.ItemCount(), 1);
    EXPECT_EQ(item.GetProperty(QStringLiteral("USERID")), QStringLiteral("2"));
    // With false the lookup needs the exact case and "userid" matches no stored key; with true the
    // case is ignored.
    EXPECT_EQ(item.GetProperty(QStringLiteral("userid"), false), QString());
    EXPECT_EQ(item.GetProperty(QStringLiteral("userid"), true), QStringLiteral("2"));

    // The three-argument form adds into a group keyed "g"; the second call reuses that group, so
    // the item holds two entries: the plain property and one group of two.
    item.AddProperty(QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("1"));
    item.AddProperty(QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("2"));
    ASSERT_EQ(item.ItemCount(), 2);
    ASSERT_NE(item.Items()[1].Group(), nullptr);
    EXPECT_EQ(item.Items()[1].Group()->Properties.size(), 2u);

    // Index overload: an existing group by position, else a new one keyed by the number.
    item.AddProperty(1, QStringLiteral("b"), QStringLiteral("3"));
    EXPECT_EQ(item.Items()[1].Group()->Properties.size(), 3u);
    // Index 7 is past the two existing entries, so a third entry is made, a group keyed "7".
    item.AddProperty(7, QStringLiteral("c"), QStringLiteral("4"));
    EXPECT_EQ(item.Items()[2].Key, QStringLiteral("7"));

    // Node value sync: an existing node value of that name follows the property.
    item.SetNodeValue(QStringLiteral("userId"), QStringLiteral("old"));
    // SetProperty updates both the property and the node value already named "userId".
    item.SetProperty(QStringLiteral("userId"), QStringLiteral("9"));
    EXPECT_EQ(item.GetNodeValue(QStringLiteral("userId")), QStringLiteral("9"));
    EXPECT_EQ(item.GetProperty(QStringLiteral("userId")), QStringLiteral("9"));

    // Position 0 puts the property first; 99 lies past the end and appends it. PropertyCount is
    // then 3 (first, userId, last), because the groups are not counted.
    item.InsertProperty(0, QStringLiteral("first"), QStringLiteral("f"));
    item.InsertProperty(99, QStringLiteral("last"), QStringLiteral("l"));
    EXPECT_EQ(item.GetPropName(0), QStringLiteral("first"));
    EXPECT_EQ(item.GetProperty(2), QStringLiteral("l")); // counts property entries only
    EXPECT_EQ(item.PropertyCount(), 3);

    // GetValue gives the text value until a PropValue (the attribute) is set, and from then on the
    // attribute.
    TItemProperty p(QStringLiteral("n"), QStringLiteral("text"));
    EXPECT_EQ(p.GetValue(), QStringLiteral("text"));
    p.PropValue = QStringLiteral("attr");
    EXPECT_EQ(p.GetValue(), QStringLiteral("attr"));
    // A second SetExtProperty with the same key leaves the first value in place, and the lookup
    // ignores case, so "K" still finds "1".
    p.SetExtProperty(QStringLiteral("k"), QStringLiteral("1"));
    p.SetExtProperty(QStringLiteral("k"), QStringLiteral("2"));
    EXPECT_EQ(p.GetExtProperty(QStringLiteral("K")), QStringLiteral("1"));
}

TEST(XmlBeanModel, SubItemsFindAndDelete)
{
    TItem root;
    TItem *a = root.AddSubItem(QStringLiteral("items"));
    a->AddProperty(QStringLiteral("userId"), QStringLiteral("5"));
    // GetSubItem by name matches case exactly, while IndexOfKey below ignores it.
    EXPECT_EQ(root.GetSubItem(QStringLiteral("Items")), nullptr); // exact name
    EXPECT_EQ(root.GetListItem(), a);
    EXPECT_EQ(root.IndexOfKey(QStringLiteral("Items")), 0); // list lookup ignores case

    // Sub-item names may repeat; both "dup" items are kept.
    TItem *first = root.AddSubItem(QStringLiteral("dup"));
    TItem *second = root.AddSubItem(QStringLiteral("dup"));
    // An empty name gives a sub-item named "item", found through its attribute value; the count is
    // then 4 (items, dup, dup, item) and index 2 is the second "dup".
    root.AddItem(QString(), QStringLiteral("pop"));
    EXPECT_EQ(root.GetSubItemByAttr(QStringLiteral("pop"))->Name, QStringLiteral("item"));
    EXPECT_EQ(root.SubItemCount(), 4);
    EXPECT_EQ(root.GetSubItem(2), second);

    // Passing false hands the removed item back through unique_ptr; among several of a name, the
    // last one goes.
    std::unique_ptr<TItem> taken = root.DeleteSubItem(QStringLiteral("dup"), false);
    EXPECT_EQ(taken.get(), second); // from the end
    // This removes the remaining "dup" and returns null, giving no item back; first is not used
    // after it.
    EXPECT_EQ(root.DeleteSubItemBySeq(QStringLiteral("dup")), nullptr);
    EXPECT_EQ(root.GetSubItem(QStringLiteral("dup")), nullptr);
    (void)first;
    // Removal by pointer returns the same item, leaving only the "item" sub-item.
    EXPECT_EQ(root.DeleteSubItem(a, false).get(), a);
    EXPECT_EQ(root.SubItemCount(), 1);
}

TEST(XmlBeanModel, BridgeFillsRecordsByPropertyKind)
{
    TItem list;
    // " USERID " has spaces and other case yet fills userId, so the bridge trims names and ignores
    // case; "unknown" matches no record property and is skipped.
    const std::pair<const char *, QString> props[] = {
        {" USERID ", QStringLiteral("3.9")}, {"userName", QStringLiteral("张三")},
        {"enabled", QStringLiteral("True")}, {"birthday", QString()},
        {"taxNO", QStringLiteral("税号")},   {"unknown", QStringLiteral("x")},
    };
    for (const auto &[name, value] : props)
        list.AddProperty(QStringLiteral("HalvexUser"), QString::fromLatin1(name), value);

    HalvexUser rec;
    rec.birthday = QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5));
    // With a record given, it is filled and returned; the group "HalvexUser" is found under the
    // lowercase name.
    ASSERT_EQ(list.GetItemNodeAsObject(QStringLiteral("halvexuser"), HalvexUser::StaticClassInfo(), &rec),
              &rec);
    // "3.9" becomes 3 for the integer field.
    EXPECT_EQ(rec.userId, 3); // truncated
    EXPECT_EQ(rec.userName, QStringLiteral("张三"));
    EXPECT_TRUE(rec.enabled);
    EXPECT_EQ(rec.birthday, QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5))); // empty keeps
    EXPECT_EQ(rec.taxNO, QStringLiteral("税号"));

    // 4294967296 (2^32) lies outside userId's range and raises ERangeError; text that is no number
    // raises EConvertError, and "yes" is refused for the boolean although "True" was accepted
    // above.
    EXPECT_THROW(TItem::SetHalvexPropValue(&rec, QStringLiteral("userId"), QStringLiteral("4294967296")),
                 ERangeError);
    EXPECT_THROW(TItem::SetHalvexPropValue(&rec, QStringLiteral("userId"), QStringLiteral("abc")),
                 EConvertError);
    EXPECT_THROW(TItem::SetHalvexPropValue(&rec, QStringLiteral("enabled"), QStringLiteral("yes")),
                 EConvertError);
    TItem::SetHalvexPropValue(&rec, QStringLiteral("birthday"), QStringLiteral("2026-12-14T10:00:00"));
    EXPECT_EQ(rec.birthday->date(), QDate(2026, 12, 14));
    // A name the class does not publish is ignored, with no exception.
    TItem::SetHalvexPropValue(&rec, QStringLiteral("notThere"), QStringLiteral("1")); // ignored
    EXPECT_TRUE(TItem::IsAPropExist(&rec, QStringLiteral("userId")));
    // Unlike the bridge above, IsAPropExist matches the name case exactly.
    EXPECT_FALSE(TItem::IsAPropExist(&rec, QStringLiteral("userid")));

    // One bad value is skipped by GetItemNodeAsObject and raised by GetItemsAsObjects.
    TItem tolerant;
    // 99999999999 is out of range for userId: GetItemNodeAsObject skips it, leaving userId at 0,
    // while GetItemsAsObjects raises ERangeError for the same data.
    tolerant.AddProperty(QStringLiteral("u"), QStringLiteral("userId"), QStringLiteral("99999999999"));
    tolerant.AddProperty(QStringLiteral("u"), QStringLiteral("userName"), QStringLiteral("kept"));
    // Without a record a new object of the class is made, and the caller owns it.
    std::unique_ptr<TRemotable> made(
        tolerant.GetItemNodeAsObject(QStringLiteral("u"), HalvexUser::StaticClassInfo()));
    auto *user = dynamic_cast<HalvexUser *>(made.get());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->userId, 0);
    EXPECT_EQ(user->userName, QStringLiteral("kept"));
    EXPECT_THROW(tolerant.GetItemsAsObjects(HalvexUser::StaticClassInfo()), ERangeError);

    // Back from a record: one property per published property, in the class's order.
    TItem out;
    // A record given to AddSubItem becomes one property per published property; the boolean false
    // is written as "False".
    TItem *sub = out.AddSubItem(QStringLiteral("item"), QStringLiteral("HalvexUser"), user);
    EXPECT_EQ(sub->GetProperty(QStringLiteral("userName")), QStringLiteral("kept"));
    EXPECT_EQ(sub->GetProperty(QStringLiteral("enabled")), QStringLiteral("False"));
    QStringList names;
    // GetClassProperties lists the published names in class order, the same order the sub-item's
    // properties take.
    GetClassProperties(HalvexUser::StaticClassInfo(), names);
    EXPECT_EQ(names.first(), QStringLiteral("address"));
    EXPECT_EQ(sub->PropertyCount(), names.size());
    EXPECT_EQ(sub->GetPropName(0), QStringLiteral("address"));

    // Sub-item element texts by plain conversion; the same for every item under one key.
    TItem rows;
    for (const char *id : {"7", "8"})
        rows.AddSubItem(QStringLiteral("row"))
            ->AddProperty(QStringLiteral("userId"), QString::fromLatin1(id));
    // The key " row " is trimmed, and every sub-item named row becomes one object; index 1 holds
    // the second row, whose userId is 8.
    THalvexObjectMap all =
        rows.GetSubItemNodeAsObjects(QStringLiteral(" row "), HalvexUser::StaticClassInfo());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(dynamic_cast<HalvexUser &>(*all[1]).userId, 8);
}

TEST(XmlBeanWriter, LoginNameCheckRequest)
{
    // true builds the head with service and user; with false the head is written empty, as in
    // HeadFieldsSecurityAndUser.
    THalvexCommonXmlBean bean(true);
    bean.Service()->Handler = QStringLiteral("halvex.securityService");
    bean.Service()->Action = QStringLiteral("checkLoginName");
    bean.Service()->Synchronize = true;
    bean.Request()->AddSimpleProperty(QStringLiteral("loginName"), QStringLiteral("zhangsan"));
    // Unset fields come out as empty elements, synchronize as the word true or false, and the root
    // always carries identity="" and version="1.0".
    EXPECT_EQ(
        generate(bean),
        kDecl + "<root identity=\"\" version=\"1.0\"><head><service><handler>halvex.securityService</handler>"
                "<handleTime/><action>checkLoginName</action><replyCode/><replyMsg/>"
                "<synchronize>true</synchronize></service><user/></head><body><request>"
                "<loginName>zhangsan</loginName></request></body></root>");
}

// sessionId and extra node values follow synchronize only when set; the attribute's quote and the
// node value's markup characters are escaped, and the user's name is written as GBK bytes.
TEST(XmlBeanWriter, HeadFieldsSecurityAndUser)
{
    THalvexCommonXmlBean bean(true);
    TService &s = *bean.Service();
    s.Handler = QStringLiteral("h");
    s.SessionId = QStringLiteral("S1");
    s.Principal = QStringLiteral("p"); // no credentials: no security element
    s.SetAttributeValue(QStringLiteral("mode"), QStringLiteral("x\"y"));
    s.SetNodeValue(QStringLiteral("handler"), QStringLiteral("h2")); // overwrites
    s.SetNodeValue(QStringLiteral("extra"), QStringLiteral("a<b&c"));
    bean.User()->LoginName = QStringLiteral("李四");
    bean.User()->LoginType = QStringLiteral("0");
    bean.User()->EncryptedPassword = QStringLiteral("ABC");
    const QByteArray xml = generate(bean);
    EXPECT_EQ(xml,
              kDecl +
                  "<root identity=\"\" version=\"1.0\"><head><service mode=\"x&quot;y\"><handler>h2</handler>"
                  "<handleTime/><action/><replyCode/><replyMsg/><synchronize>false</synchronize>"
                  "<sessionId>S1</sessionId><extra>a&lt;b&amp;c</extra></service><user><loginName>" +
                  GbkEncode(QStringLiteral("李四")) +
                  "</loginName><loginType>0</loginType><encryptedPassword>ABC</encryptedPassword></user>"
                  "</head><body/></root>");

    // With Credentials set as well, principal and credentials are written inside a security
    // element.
    s.Credentials = QStringLiteral("c");
    EXPECT_TRUE(
        generate(bean).contains("<security><principal>p</principal><credentials>c</credentials></security>"));

    THalvexCommonXmlBean headless(false);
    EXPECT_EQ(generate(headless), kDecl + "<root identity=\"\" version=\"1.0\"><head/><body/></root>");
    // A null bean gives an empty byte array rather than a document.
    EXPECT_EQ(THalvexXMLBeanParser::GenerateXMLFromBean(nullptr), QByteArray());
}

TEST(XmlBeanWriter, BodyGroupsSubItemsAndResponse)
{
    THalvexCommonXmlBean bean(false);
    TItem *sub = bean.Body()->AddSubItem(QStringLiteral("acct"), QStringLiteral("A1"), nullptr);
    sub->AddProperty(QStringLiteral("code"), QStringLiteral("9"));
    // A name with '#' is left out of the output instead of raising, unlike the names refused in
    // BizFragmentAndRefusedNames.
    sub->AddProperty(QStringLiteral("skip#me"), QStringLiteral("never"));
    sub->SetAttributeValue(QStringLiteral("kind"), QStringLiteral("k"));
    // Grouped properties are written as items/item/prop with the group key as name; the keyless
    // group gets name="", and PropValue and Datatype become the value and dataType attributes of a
    // self-closing prop.
    bean.Request()->AddProperty(QStringLiteral("HalvexUser"), QStringLiteral("userId"), QStringLiteral("12"));
    auto group = std::make_unique<TItemPropertyGroup>();
    TItemProperty *typed = group->Add(QStringLiteral("n"), QString());
    typed->PropValue = QStringLiteral("v");
    typed->Datatype = QStringLiteral("int");
    bean.Request()->Add(std::move(group));
    // The plain response property goes under items; the simple properties follow it, sorted by
    // key, so alpha comes before zeta although it was added later.
    bean.Response()->AddProperty(QStringLiteral("r"), QStringLiteral("1"));
    bean.Response()->AddSimpleProperty(QStringLiteral("zeta"), QStringLiteral("z"));
    bean.Response()->AddSimpleProperty(QStringLiteral("alpha"), QStringLiteral("a"));
    EXPECT_EQ(generate(bean),
              kDecl +
                  "<root identity=\"\" version=\"1.0\"><head/><body>"
                  "<acct name=\"A1\" kind=\"k\"><code>9</code></acct>"
                  "<request><items><item name=\"HalvexUser\"><prop name=\"userId\">12</prop></item>"
                  "<item name=\"\"><prop name=\"n\" value=\"v\" dataType=\"int\"/></item></items></request>"
                  "<response><items><r>1</r></items><alpha>a</alpha><zeta>z</zeta></response>"
                  "</body></root>");
}

// A node value fills the first child element of its name, else appends one; a node of few values
// and one of many (looked up through a table) write the same, also past the names the writer keeps.
TEST(XmlBeanWriter, NodeValuesFillTheFirstChildOfTheirName)
{
    // Runs with 0, 12 and 80 extra names, so both lookup paths in the writer are covered; each
    // distinct name must be written once, with its last value.
    for (const int extra : {0, 12, 80}) {
        THalvexCommonXmlBean bean(false);
        TItem *row = bean.Body()->AddSubItem(QStringLiteral("row"));
        row->AddProperty(QStringLiteral("a"), QStringLiteral("old"));
        // The existing property a gets the node value "new", and the two b values give a single
        // element holding 2.
        QByteArray expected = "<row><a>new</a><b>2</b>";
        row->NodeProperties.append({QStringLiteral("a"), QStringLiteral("new")});
        row->NodeProperties.append({QStringLiteral("b"), QStringLiteral("1")});
        row->NodeProperties.append({QStringLiteral("b"), QStringLiteral("2")});
        for (int i = 0; i < extra; ++i) {
            row->NodeProperties.append({QStringLiteral("v%1").arg(i), QString::number(i)});
            expected += "<v" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</v" +
                        QByteArray::number(i) + ">";
        }
        // Repeating the last extra name changes that element's text instead of adding another
        // element.
        if (extra > 0)
            row->NodeProperties.append({QStringLiteral("v%1").arg(extra - 1), QStringLiteral("last")});
        // Only the last extra element matches "<vN>N<"; with extra 12 this turns "<v11>11<" into
        // "<v11>last<".
        if (extra > 0)
            expected.replace("<v" + QByteArray::number(extra - 1) + ">" + QByteArray::number(extra - 1) + "<",
                             "<v" + QByteArray::number(extra - 1) + ">last<");
        expected += "</row>";
        EXPECT_EQ(generate(bean),
                  kDecl + "<root identity=\"\" version=\"1.0\"><head/><body>" + expected + "</body></root>")
            << extra << " more values";
    }
}

TEST(XmlBeanWriter, BizFragmentAndRefusedNames)
{
    THalvexCommonXmlBean bean(false);
    // A well-formed fragment is copied as it stands, before the simple properties.
    bean.Request()->BizXmlString = QStringLiteral("<a x=\"1\">t</a><b/>");
    bean.Request()->AddSimpleProperty(QStringLiteral("s"), QStringLiteral("v"));
    EXPECT_EQ(generate(bean),
              kDecl + "<root identity=\"\" version=\"1.0\"><head/><body><request><a x=\"1\">t</a><b/>"
                      "<s>v</s></request></body></root>");

    // Each setup must make the writer raise EHalvexError: an unclosed fragment, one that closes
    // its own part, and names with a space, a leading digit, angle brackets or a slash.
    const struct
    {
        const char *what;
        std::function<void(THalvexCommonXmlBean &)> setup;
    } refused[] = {
        {"broken fragment", [](auto &b) { b.Request()->BizXmlString = QStringLiteral("<a>"); }},
        {"fragment closing the part",
         [](auto &b) { b.Response()->BizXmlString = QStringLiteral("</response><evil/><response>"); }},
        {"property name", [](auto &b) { b.Body()->AddProperty(QStringLiteral("a b"), QStringLiteral("1")); }},
        {"sub-item name", [](auto &b) { b.Body()->AddSubItem(QStringLiteral("1x")); }},
        {"simple key",
         [](auto &b) { b.Request()->AddSimpleProperty(QStringLiteral("<x>"), QStringLiteral("1")); }},
        {"node value name",
         [](auto &b) { b.Body()->AddSubItem(QStringLiteral("ok"))->SetNodeValue("x/y", "1"); }},
    };
    // A fresh bean per case keeps one refusal from affecting the next.
    for (const auto &c : refused) {
        THalvexCommonXmlBean b(false);
        c.setup(b);
        EXPECT_THROW(generate(b), EHalvexError) << c.what;
    }
}

TEST(XmlBeanReader, ReplyWithHeadResponseAndItems)
{
    // The reply declares GBK, so replyMsg is written as GBK bytes; lastGetTime, sessionId and a
    // non-leaf nested element sit in service, and createTime is a number in head.
    const QByteArray reply =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><root><head><service><handler>h</handler><action>a</action>"
        "<replyCode>0</replyCode><replyMsg>" +
        GbkEncode(QStringLiteral("成功")) +
        "</replyMsg>"
        "<lastGetTime>2026-12-14 "
        "10:00:00</lastGetTime><sessionId>S9</sessionId><nested><a>1</a></nested></service>"
        "<user><userId>7</userId><loginName>u</loginName></user><createTime>1765700000000</createTime></head>"
        "<body><response><code>5</code><items><item name=\"HalvexUser\"><prop name=\"userId\" value=\"v\" "
        "dataType=\"int\">12</prop><prop name=\"userName\">zs</prop></item><plain>p</plain></items>"
        "</response></body></root>";
    auto bean = THalvexXMLBeanParser::ParseXMLToBean(reply);
    ASSERT_NE(bean, nullptr);
    EXPECT_EQ(bean->Service()->ReplyMessage, QStringLiteral("成功"));
    EXPECT_TRUE(bean->Service()->IsSucceed());
    EXPECT_EQ(bean->Service()->LastServiceTime, QStringLiteral("2026-12-14 10:00:00"));
    EXPECT_EQ(bean->Service()->SessionId, QStringLiteral("S9"));
    EXPECT_EQ(bean->Service()->GetNodeValue(QStringLiteral("handler")), QStringLiteral("h")); // leaf child
    EXPECT_FALSE(bean->Service()->ExistsNode(QStringLiteral("nested")));                      // not a leaf
    EXPECT_EQ(bean->User()->UserId, QStringLiteral("7"));
    EXPECT_EQ(bean->CreateTime, 1765700000000LL);

    // The body tree is the response; the simple pairs went with the old response object.
    EXPECT_EQ(bean->Body()->Name, QStringLiteral("items"));
    // After parsing, the response part and the body are the same object.
    EXPECT_EQ(static_cast<TItem *>(bean->Response()), bean->Body());
    EXPECT_TRUE(bean->Response()->SimplePropertys.empty());
    // Items are found by group name and property name, or by position and property name.
    TItemProperty *userId =
        bean->GetPropFromResponeItems(QStringLiteral("HalvexUser"), QStringLiteral("userId"));
    ASSERT_NE(userId, nullptr);
    EXPECT_EQ(userId->NodeValue, QStringLiteral("12"));
    EXPECT_EQ(userId->PropValue, QStringLiteral("v"));
    EXPECT_EQ(userId->Datatype, QStringLiteral("int"));
    EXPECT_EQ(bean->GetPropFromResponeItems(0, QStringLiteral("userName"))->NodeValue, QStringLiteral("zs"));
    // A plain property at that position or name is not taken for an item.
    EXPECT_EQ(bean->GetPropFromResponeItems(1, QStringLiteral("plain")), nullptr);
    EXPECT_EQ(bean->GetPropFromResponeItems(QStringLiteral("plain"), QStringLiteral("plain")), nullptr);

    HalvexUser rec;
    // The value attribute "v" is used rather than the text 12, and it fails to convert.
    bean->Body()->GetItemNodeAsObject(QStringLiteral("HalvexUser"), HalvexUser::StaticClassInfo(), &rec);
    EXPECT_EQ(rec.userId, 0); // its value attribute "v" is no number: skipped, the rest is filled
    EXPECT_EQ(rec.userName, QStringLiteral("zs"));
}

TEST(XmlBeanReader, SimplePairsTextNodesAndOneBodyForBothParts)
{
    // Text directly inside request is kept under the key "#text", next to the simple child pairs.
    auto bean = THalvexXMLBeanParser::ParseXMLToBean(
        QStringLiteral("<root><head/><body><request>hello<code>0</code></request><response><n>1</n></"
                       "response></body></root>"));
    ASSERT_NE(bean, nullptr);
    EXPECT_EQ(bean->Request()->GetSimpleProperty(QStringLiteral("#text")), QStringLiteral("hello"));
    EXPECT_EQ(bean->Request()->GetSimpleProperty(QStringLiteral("code")), QStringLiteral("0"));
    EXPECT_EQ(bean->Response()->GetSimpleProperty(QStringLiteral("n")), QStringLiteral("1"));

    // Items on both sides read into one body node that both designate (freed once).
    bean = THalvexXMLBeanParser::ParseXMLToBean(QStringLiteral(
        "<root><body><request><items><a>1</a></items></request><response><items><b>2</b></items></response>"
        "</body></root>"));
    ASSERT_NE(bean, nullptr);
    EXPECT_EQ(static_cast<TItem *>(bean->Request()), bean->Body());
    EXPECT_EQ(static_cast<TItem *>(bean->Response()), bean->Body());
    // Items from both parts end up in the one body node.
    EXPECT_EQ(bean->Body()->GetProperty(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(bean->Body()->GetProperty(QStringLiteral("b")), QStringLiteral("2"));
    // A second reply object replaces the first without touching the body.
    bean->SetResponse(std::make_unique<TResponse>());
    EXPECT_NE(static_cast<TItem *>(bean->Response()), bean->Body());
    EXPECT_EQ(bean->Body()->GetProperty(QStringLiteral("b")), QStringLiteral("2"));

    // Without request or response, body itself is the tree.
    bean = THalvexXMLBeanParser::ParseXMLToBean(
        QStringLiteral("<root><body><x name=\"k\"><y>1</y></x></body></root>"));
    ASSERT_NE(bean, nullptr);
    // With neither part present, the body node keeps the name "body", and its first item is keyed
    // by the name attribute.
    EXPECT_EQ(bean->Body()->Name, QStringLiteral("body"));
    EXPECT_EQ(bean->Body()->Items()[0].Key, QStringLiteral("k"));
}

TEST(XmlBeanReader, EncodingsAndControlBytes)
{
    const QString name = QStringLiteral("张三"); // even CJK run: its UTF-8 is also well-formed GBK
    const QString odd = QStringLiteral("纳税人");
    // Each text is parsed as GBK bytes and as UTF-8 bytes, both without a declaration, and must
    // read back the same either way.
    for (const QString &text : {name, odd}) {
        const QString xml = QStringLiteral("<root><body><response><n>") + text +
                            QStringLiteral("</n></response></body></root>");
        for (const QByteArray &bytes : {GbkEncode(xml), xml.toUtf8()}) {
            auto bean = THalvexXMLBeanParser::ParseXMLToBean(bytes);
            ASSERT_NE(bean, nullptr);
            EXPECT_EQ(bean->Response()->GetSimpleProperty(QStringLiteral("n")), text);
        }
    }
    auto bean = THalvexXMLBeanParser::ParseXMLToBean(
        QByteArray("<root><body><response><n>a\x01\x08\x0e\x1f\tb</n></response></body></root>"));
    ASSERT_NE(bean, nullptr);
    EXPECT_EQ(bean->Response()->GetSimpleProperty(QStringLiteral("n")), QStringLiteral("a\tb"));
    // DoInvalidString keeps tab, CR, LF and bytes at or above 0x80 such as 0xff, and removes the
    // other control bytes.
    EXPECT_EQ(DoInvalidString(QByteArray("\x01x\ty\r\n\x1f\xff")), QByteArray("x\ty\r\n\xff"));

    // Text that is not XML, and empty input, both give null rather than a bean.
    EXPECT_EQ(THalvexXMLBeanParser::ParseXMLToBean(QByteArray("not xml")), nullptr);
    EXPECT_EQ(THalvexXMLBeanParser::ParseXMLToBean(QByteArray()), nullptr);
}

TEST(XmlBeanReader, WriteReadRoundTrip)
{
    THalvexCommonXmlBean bean(true);
    bean.Service()->Handler = QStringLiteral("halvex.securityService");
    bean.Service()->Action = QStringLiteral("loginCheck");
    // Markup characters, quotes and CJK text must survive a write followed by a read.
    bean.Service()->ReplyMessage = QStringLiteral("消息 <&> \"引号\"");
    bean.User()->LoginName = QStringLiteral("王五");
    bean.Response()->AddProperty(QStringLiteral("HalvexUser"), QStringLiteral("userName"),
                                 QStringLiteral("名字"));
    auto read = THalvexXMLBeanParser::ParseXMLToBean(generate(bean));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Service()->Handler, bean.Service()->Handler);
    EXPECT_EQ(read->Service()->Action, bean.Service()->Action);
    EXPECT_EQ(read->Service()->ReplyMessage, bean.Service()->ReplyMessage);
    EXPECT_EQ(read->User()->LoginName, QStringLiteral("王五"));
    TItemProperty *p =
        read->GetPropFromResponeItems(QStringLiteral("HalvexUser"), QStringLiteral("userName"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetValue(), QStringLiteral("名字"));
}

TEST(XmlBeanReader, HostileDocumentsAreRefusedWithoutExpansionOrAccess)
{
    halvex::test::TempDir dir;
    // A file with known content lets the test check that no parse reads it.
    const std::string secretFile = (dir.path() / "secret.txt").string();
    halvex::test::writeFile(secretFile, "TOPSECRET");

    // 5000 nested elements; the reader must refuse the document.
    QByteArray deep = "<root><body>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    deep += "x";
    for (int i = 0; i < 5000; ++i)
        deep += "</a>";
    deep += "</body></root>";

    // Entity a is 10 characters and each later entity holds ten references to the one before, so b
    // is 100 and j would be 10^10 characters; the parse must fail.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">";
    for (char name = 'b'; name <= 'j'; ++name) {
        laughs += QByteArray("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += QByteArray("&") + char(name - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><root><body><response><n>&j;</n></response></body></root>";

    // An external entity naming the temporary file through a file URL.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file://" +
                                QByteArray::fromStdString(secretFile) +
                                "\">]><root><body><response><n>&x;</n></response></body></root>";
    // An external DTD on loopback port 1, where nothing listens.
    const QByteArray network = "<!DOCTYPE root SYSTEM \"http://127.0.0.1:1/x.dtd\"><root/>";

    // Every document must give null; the first 60 bytes name the failing one.
    for (const QByteArray &hostile : {deep, laughs, external, network}) {
        auto bean = THalvexXMLBeanParser::ParseXMLToBean(hostile);
        EXPECT_EQ(bean, nullptr) << hostile.left(60).constData();
    }
    // The lower parser refuses the external entity too, and its text holds none of the file's
    // content.
    THalvexXMLParser parser;
    EXPECT_FALSE(parser.LoadXML(external));
    EXPECT_FALSE(parser.GetXMLDefinition().contains(QStringLiteral("TOPSECRET")));
}

TEST(XmlParser, PathsAttributesAndLocate)
{
    THalvexXMLParser p;
    ASSERT_TRUE(p.LoadXML(QStringLiteral("<rss><channel><title>T</title><item id=\"1\"><t>a</t></item>"
                                         "<item id=\"2\"><t>b</t></item><empty/></channel></rss>")));
    // Lookups below go by child name, by attribute value, or by a path; a null node or a path that
    // does not parse gives an empty value or null rather than an exception.
    THalvexXmlNode channel = p.GetNode(p.RootNode(), QStringLiteral("channel"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(p.GetNodeList(channel, QStringLiteral("item")).size(), 2);
    EXPECT_EQ(p.GetNodeValue(p.GetNodeByAttribute(channel, QStringLiteral("item"), QStringLiteral("id"),
                                                  QStringLiteral("2")),
                             QStringLiteral("t")),
              QStringLiteral("b"));
    EXPECT_EQ(p.GetNodeValue(nullptr, QStringLiteral("x")), QString());
    EXPECT_EQ(p.GetNode(channel, QStringLiteral("][bad")), nullptr);
    EXPECT_EQ(p.NodeLocate(p.RootNode(), QStringLiteral("item")), p.GetNode(channel, QStringLiteral("item")));
    // NodeLocate searches the descendants but passes over a node without children.
    EXPECT_EQ(p.NodeLocate(p.RootNode(), QStringLiteral("empty")), nullptr); // no children: passed over

    p.SetNodeValue(channel, QStringLiteral("title"), QStringLiteral("New"));
    // Numbers and booleans are stored as text: 3 becomes "3" and true becomes "true".
    p.SetNodeValue(channel, QStringLiteral("count"), 3);
    p.SetAttribute(channel, QStringLiteral("flag"), true);
    EXPECT_EQ(p.GetNodeValue(channel, QStringLiteral("title")), QStringLiteral("New"));
    EXPECT_EQ(p.GetNodeValue(channel, QStringLiteral("count")), QStringLiteral("3"));
    EXPECT_EQ(p.GetAttributeList(channel), (QList<QPair<QString, QString>>{{"flag", "true"}}));

    halvex::test::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "x.xml").string());
    // Saved, then loaded through the path constructor; "channel/title" is a path relative to the
    // root.
    ASSERT_TRUE(p.SaveToFile(file));
    THalvexXMLParser loaded(file);
    ASSERT_NE(loaded.RootNode(), nullptr);
    EXPECT_EQ(loaded.GetNodeValue(loaded.RootNode(), QStringLiteral("channel/title")), QStringLiteral("New"));
    // A file that does not exist leaves the root null.
    THalvexXMLParser missing(QStringLiteral("/nonexistent/file.xml"));
    EXPECT_EQ(missing.RootNode(), nullptr);
}

} // namespace
